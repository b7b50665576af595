// vm/core/frame_state.h: what the verifier knows about a frame at one code
// position (zemplar::FrameState: the type, not-null, with and killed flags of
// every local register, scope-stack entry and operand-stack entry, with the
// two depths), and the sorted map of the block states it keeps for branch
// targets, handler targets and labels (zemplar::BlockStateMap).
//
// Frame states are plain unmanaged memory (Vxgc::systemAlloc): the collector
// never sees them; the types they name are kept alive by their pools. The
// map does not own its states: the verifier frees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace zemplar {

class Traits;

// One entry of a frame: its static type (null: untyped, *), whether it is
// known not to be null, whether it is a scope pushed by pushwith, and (in a
// handler's entry state only) whether a kill inside the try range untyped it.
struct FrameValue {
  Traits* traits;
  bool notNull;
  bool isWith;
  bool killed;
};

struct FrameState {
  // values[0, localCount) the locals (0 the receiver), then scopeCapacity
  // scope entries, then stackCapacity operand entries.
  FrameValue* values;
  std::int32_t frameSize;
  std::int32_t localCount;
  std::int32_t stackBase;
  std::int32_t pc;          // code offset the state describes
  std::int32_t scopeDepth;
  std::int32_t stackDepth;
  std::int32_t withBase;    // scope index of the lowest with scope, -1 when none
  bool initialized;         // a block state that has received its first edge
  bool loopHeader;          // stays in the map: later edges into it are backward
  bool inTry;               // an instruction inside a handler's range was seen

  // A zeroed state with a zero-filled value array; freed with destroy.
  [[nodiscard]] static FrameState* create(std::int32_t frameSize, std::int32_t localCount, std::int32_t stackBase);
  static void destroy(FrameState* state);
  // The state made as create makes it, with the same sizes (in place).
  static FrameState* recycle(FrameState* state);

  // Copies the depths, withBase and the value array (nothing else).
  void copyFrom(const FrameState& other);

  [[nodiscard]] FrameValue& local(std::int32_t i) { return values[i]; }
  [[nodiscard]] FrameValue& scope(std::int32_t i) { return values[localCount + i]; }
  [[nodiscard]] FrameValue& stack(std::int32_t i) { return values[stackBase + i]; }
  // Entry k from the top (1 = top).
  [[nodiscard]] FrameValue& fromTop(std::int32_t k) { return values[stackBase + stackDepth - k]; }
  [[nodiscard]] std::int32_t indexFromTop(std::int32_t k) const { return stackBase + stackDepth - k; }
  void push(Traits* t, bool notNull) { values[stackBase + stackDepth++] = {t, notNull, false, false}; }
  void pop(std::int32_t n = 1) { stackDepth -= n; }
  void replaceTop(Traits* t, bool notNull) { values[stackBase + stackDepth - 1] = {t, notNull, false, false}; }
};

// Code address -> block state (addresses as integers: a branch may name one
// outside the code, which then never starts a block). Puts, lookups and
// removals take logarithmic time whatever order the branches name their
// targets in: a hostile table of a million cases must not make them
// quadratic. Most bodies have a handful of blocks: up to kSmallCount states
// live in a sorted array inside the map (no allocation, a short scan); past
// that the map moves them all into a balanced tree for good.
class BlockStateMap {
 public:
  static constexpr std::size_t kSmallCount = 16;

  [[nodiscard]] std::size_t count() const { return m_large ? m_states.size() : m_smallCount; }
  // The state of the key, or null.
  [[nodiscard]] FrameState* get(std::uintptr_t key) const {
    if (!m_large) {
      const std::size_t i = smallLowerBound(key);
      return i < m_smallCount && m_small[i].key == key ? m_small[i].state : nullptr;
    }
    const auto it = m_states.find(key);
    return it != m_states.end() ? it->second : nullptr;
  }
  // The least key above the given one, or ~0 when there is none.
  [[nodiscard]] std::uintptr_t firstKeyAfter(std::uintptr_t key) const {
    if (!m_large) {
      for (std::size_t i = 0; i < m_smallCount; ++i) {
        if (m_small[i].key > key) return m_small[i].key;
      }
      return ~std::uintptr_t(0);
    }
    const auto it = m_states.upper_bound(key);
    return it != m_states.end() ? it->first : ~std::uintptr_t(0);
  }
  // Stores the state under the key; the previous state of that key, or null.
  FrameState* put(std::uintptr_t key, FrameState* state);
  // Removes the key; its state, or null when it had none.
  FrameState* remove(std::uintptr_t key);
  // Calls f with every state (in ascending key order).
  template <typename F>
  void forEachState(F f) const {
    if (!m_large) {
      for (std::size_t i = 0; i < m_smallCount; ++i) f(m_small[i].state);
      return;
    }
    for (const auto& [key, state] : m_states) f(state);
  }

 private:
  struct Entry {
    std::uintptr_t key;
    FrameState* state;
  };
  // The first small entry whose key is not below the key.
  [[nodiscard]] std::size_t smallLowerBound(std::uintptr_t key) const {
    std::size_t i = 0;
    while (i < m_smallCount && m_small[i].key < key) ++i;
    return i;
  }

  Entry m_small[kSmallCount];
  std::size_t m_smallCount = 0;
  bool m_large = false;  // the states are in m_states (the array is unused)
  std::map<std::uintptr_t, FrameState*> m_states;
};

}  // namespace zemplar
