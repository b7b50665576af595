// gc/work_stack.h: the collector's stacks of work items (mark stack, barrier
// stack): a chain of one-page segments from the page heap, so the stack grows
// without a large contiguous allocation and shrinks back without copying. One
// emptied segment is kept as a spare so that a marker oscillating around a
// segment boundary does not allocate and free a page on every push and pop.
// Invariant: every slot of a segment below `top` holds an item, and every slot
// that was never pushed is an empty item (both words zero).
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "gc/gc_heap_constants.h"

namespace Vxgc {

class GCHeap;

struct WorkItem {
  const void* ptr;    // object or range to scan
  std::uintptr_t size;  // size word; its low bits are the marker's flags
};

// 64-bit layout: items fill the page up to the link to the segment below.
constexpr std::uint32_t kItemsPerSegment = (kBlockSize - sizeof(void*)) / sizeof(WorkItem);

struct WorkSegment {
  WorkItem items[kItemsPerSegment];
  WorkSegment* below;  // null for the bottom segment
};
static_assert(sizeof(WorkSegment) <= kBlockSize);

class WorkStack {
 public:
  WorkStack() = default;
  WorkStack(const WorkStack&) = delete;
  WorkStack& operator=(const WorkStack&) = delete;

  // Clears the fields and pushes a first segment (aborts when no page can be had).
  void init(GCHeap* heap);
  // Returns every segment to the heap; the stack has none afterwards.
  void destroy();
  // Leaves one empty segment and no spare.
  void clear();

  // False only when the stack must grow, mustSucceed is false and no page can
  // be had; the stack is unchanged then.
  bool push(const void* ptr, std::uintptr_t size, bool mustSucceed = true) {
    if (top == limit && !pushSegment(mustSucceed)) return false;
    *top++ = WorkItem{ptr, size};
    return true;
  }
  WorkItem pop() {
    assert(!isEmpty());
    WorkItem item = *--top;
    if (top == base && hiddenCount != 0) popSegment();
    return item;
  }
  [[nodiscard]] bool isEmpty() const { return top == base && hiddenCount == 0; }
  [[nodiscard]] std::size_t count() const { return hiddenCount + std::size_t(top - base); }
  [[nodiscard]] std::size_t segmentCount() const;
  [[nodiscard]] bool hasSpare() const { return spareSegment != nullptr; }
  // Tests force failed pushes: a push that may fail is refused once the
  // stack holds this many segments (0: no limit).
  void setSegmentLimitForTesting(std::size_t segments) { segmentLimit = segments; }

  // Called when `top` reaches `limit`.
  bool pushSegment(bool mustSucceed);
  // Called when `top` reaches `base` with segments below.
  void popSegment();

  // Moves one segment's worth of items from source to the destination by
  // relinking, not copying. False when the source's only segment cannot be
  // replaced; both stacks are unchanged then.
  static bool transferFullSegment(WorkStack& destination, WorkStack& source);

 private:
  WorkSegment* newSegment(bool mayFail);
  void releaseSegment(WorkSegment* segment);
  void makeTop(WorkSegment* segment, bool full);

  WorkItem* base = nullptr;
  WorkItem* top = nullptr;
  WorkItem* limit = nullptr;
  WorkSegment* topSegment = nullptr;
  std::size_t hiddenCount = 0;  // items in the segments below the top one
  std::size_t segmentLimit = 0;
  WorkSegment* spareSegment = nullptr;
  GCHeap* heap = nullptr;
};

}  // namespace Vxgc
