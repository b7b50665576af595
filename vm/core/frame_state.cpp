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

FrameState* BlockStateMap::put(std::uintptr_t key, FrameState* state) {
  auto [it, inserted] = m_states.try_emplace(key, state);
  if (inserted) return nullptr;
  FrameState* previous = it->second;
  it->second = state;
  return previous;
}

FrameState* BlockStateMap::remove(std::uintptr_t key) {
  const auto it = m_states.find(key);
  if (it == m_states.end()) return nullptr;
  FrameState* state = it->second;
  m_states.erase(it);
  return state;
}

}  // namespace zemplar
