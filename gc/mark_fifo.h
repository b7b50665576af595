// gc/mark_fifo.h: the marker's prefetch window in front of the mark stack's
// pop. An item popped from the stack waits here while the few items popped
// before it are scanned; its object and its block header are fetched into
// the cache when it enters, so its scan does not stall on the first word.
// The window only reorders the scans: its items are grey like those on the
// stack, and whatever it still holds when marking stops goes back on the stack.
// Owns no memory.
#pragma once
#include <cassert>
#include <cstdint>

#include "gc/gc_layout.h"
#include "gc/work_stack.h"

namespace Vxgc {

class MarkFifo {
 public:
  // Deep enough to cover a miss to memory with the scans of a few small
  // objects, small enough to stay in registers and one cache line or two.
  static constexpr std::uint32_t kDepth = 8;

  [[nodiscard]] bool isEmpty() const { return count == 0; }
  [[nodiscard]] bool isFull() const { return count == kDepth; }

  void push(const WorkItem& item) {
    assert(!isFull());
    // A null item is an unused slot of a transferred segment.
    if (item.ptr != nullptr) {
      __builtin_prefetch(item.ptr);
      __builtin_prefetch(pageOf(item.ptr));
    }
    items[(head + count) % kDepth] = item;
    ++count;
  }
  // The oldest item.
  WorkItem pop() {
    assert(!isEmpty());
    const WorkItem item = items[head];
    head = (head + 1) % kDepth;
    --count;
    return item;
  }
  // Tops the window up from the stack; false when both are empty.
  bool refill(WorkStack& stack) {
    while (!isFull() && !stack.isEmpty()) push(stack.pop());
    return !isEmpty();
  }

 private:
  WorkItem items[kDepth];
  std::uint32_t head = 0;
  std::uint32_t count = 0;
};

}  // namespace Vxgc
