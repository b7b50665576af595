// vm/core/frame_state.cpp: frame states and the block-state map.
#include "vm/core/frame_state.h"

#include <cstring>

#include "gc/system_alloc.h"

namespace zemplar {

namespace {

// One block: the state, then its values (FrameValue needs no more alignment
// than the state has).
static_assert(sizeof(FrameState) % alignof(FrameValue) == 0);

// A frame size of zero or less still gets room for one value: frameSize 0 takes the same bytes as
// 1, and 5 takes the header plus five values.
std::size_t blockSize(std::int32_t frameSize) {
  return sizeof(FrameState) + sizeof(FrameValue) * std::size_t(frameSize > 0 ? frameSize : 1);
}

FrameState* initialize(void* block, std::int32_t frameSize, std::int32_t localCount, std::int32_t stackBase) {
  std::memset(block, 0, blockSize(frameSize));
  auto* s = static_cast<FrameState*>(block);
  s->values = reinterpret_cast<FrameValue*>(s + 1);
  s->frameSize = frameSize;
  s->localCount = localCount;
  s->stackBase = stackBase;
  // Zero suits the depths and flags but not withBase, where 0 would name scope entry 0 as a with
  // scope.
  s->withBase = -1;
  return s;
}

}  // namespace

FrameState* FrameState::create(std::int32_t frameSize, std::int32_t localCount, std::int32_t stackBase) {
  return initialize(Vxgc::systemAlloc(blockSize(frameSize), 0), frameSize, localCount, stackBase);
}

FrameState* FrameState::recycle(FrameState* state) {
  // The three sizes are read as arguments before initialize zeroes the block they lie in, so they
  // survive the wipe.
  return initialize(state, state->frameSize, state->localCount, state->stackBase);
}

void FrameState::destroy(FrameState* state) {
  if (state == nullptr) return;
  Vxgc::systemFree(state);
}

// The target keeps its own pc, flags and values pointer. The length copied is this state's
// frameSize, so the other state must have at least as many values.
void FrameState::copyFrom(const FrameState& other) {
  scopeDepth = other.scopeDepth;
  stackDepth = other.stackDepth;
  withBase = other.withBase;
  std::memcpy(values, other.values, sizeof(FrameValue) * std::size_t(frameSize));
}

FrameState* BlockStateMap::put(std::uintptr_t key, FrameState* state) {
  if (!m_large) {
    const std::size_t i = smallLowerBound(key);
    if (i < m_smallCount && m_small[i].key == key) {
      FrameState* previous = m_small[i].state;
      m_small[i].state = state;
      return previous;
    }
    if (m_smallCount < kSmallCount) {
      std::memmove(&m_small[i + 1], &m_small[i], sizeof(Entry) * (m_smallCount - i));
      m_small[i] = {key, state};
      ++m_smallCount;
      return nullptr;
    }
    // A new key that finds all 16 slots taken moves the entries to the tree. They are sorted, so
    // each belongs at the end and the hint spares a search.
    for (std::size_t k = 0; k < m_smallCount; ++k) m_states.emplace_hint(m_states.end(), m_small[k].key, m_small[k].state);
    m_smallCount = 0;
    m_large = true;
  }
  // try_emplace leaves an existing entry as it was, so the displaced state can still be read and
  // returned.
  auto [it, inserted] = m_states.try_emplace(key, state);
  if (inserted) return nullptr;
  FrameState* previous = it->second;
  it->second = state;
  return previous;
}

FrameState* BlockStateMap::remove(std::uintptr_t key) {
  if (!m_large) {
    const std::size_t i = smallLowerBound(key);
    if (i == m_smallCount || m_small[i].key != key) return nullptr;
    FrameState* state = m_small[i].state;
    // Closes the gap to keep the array sorted; removing the last entry moves nothing.
    std::memmove(&m_small[i], &m_small[i + 1], sizeof(Entry) * (m_smallCount - i - 1));
    --m_smallCount;
    return state;
  }
  const auto it = m_states.find(key);
  if (it == m_states.end()) return nullptr;
  FrameState* state = it->second;
  m_states.erase(it);
  return state;
}

}  // namespace zemplar
