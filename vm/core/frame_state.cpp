// vm/core/frame_state.cpp: frame states and the block-state map.
#include "vm/core/frame_state.h"

#include <cstring>

#include "gc/system_alloc.h"

namespace zemplar {

FrameState* FrameState::create(std::int32_t frameSize, std::int32_t localCount, std::int32_t stackBase) {
  auto* s = static_cast<FrameState*>(Vxgc::systemAlloc(sizeof(FrameState), Vxgc::kZero));
  s->values = static_cast<FrameValue*>(
      Vxgc::systemAlloc(sizeof(FrameValue) * std::size_t(frameSize > 0 ? frameSize : 1), Vxgc::kZero));
  s->frameSize = frameSize;
  s->localCount = localCount;
  s->stackBase = stackBase;
  s->withBase = -1;
  return s;
}

void FrameState::destroy(FrameState* state) {
  if (state == nullptr) return;
  Vxgc::systemFree(state->values);
  Vxgc::systemFree(state);
}

void FrameState::copyFrom(const FrameState& other) {
  scopeDepth = other.scopeDepth;
  stackDepth = other.stackDepth;
  withBase = other.withBase;
  std::memcpy(values, other.values, sizeof(FrameValue) * std::size_t(frameSize));
}

std::int32_t BlockStateMap::find(std::uintptr_t key) const {
  std::int32_t low = 0;
  std::int32_t high = std::int32_t(m_keys.length()) - 1;
  while (low <= high) {
    const std::int32_t mid = (low + high) / 2;
    const std::uintptr_t k = m_keys.get(std::uint32_t(mid));
    if (k < key) {
      low = mid + 1;
    } else if (k > key) {
      high = mid - 1;
    } else {
      return mid;
    }
  }
  return ~low;
}

FrameState* BlockStateMap::put(std::uintptr_t key, FrameState* state) {
  const std::uint32_t n = m_keys.length();
  if (n == 0 || m_keys.get(n - 1) < key) {
    m_keys.add(key);
    m_states.add(state);
    return nullptr;
  }
  const std::int32_t i = find(key);
  if (i >= 0) {
    FrameState* previous = m_states.get(std::uint32_t(i));
    m_states.set(std::uint32_t(i), state);
    return previous;
  }
  m_keys.insert(std::uint32_t(~i), key);
  m_states.insert(std::uint32_t(~i), state);
  return nullptr;
}

FrameState* BlockStateMap::removeAt(std::uint32_t i) {
  FrameState* state = m_states.get(i);
  const std::uint32_t n = m_keys.length();
  for (std::uint32_t j = i + 1; j < n; ++j) {
    m_keys.set(j - 1, m_keys.get(j));
    m_states.set(j - 1, m_states.get(j));
  }
  m_keys.removeLast();
  m_states.removeLast();
  return state;
}

}  // namespace zemplar
