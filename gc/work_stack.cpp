// gc/work_stack.cpp
#include "gc/work_stack.h"

#include <cstring>

#include "gc/gc_heap.h"

namespace Vxgc {

void WorkStack::init(GCHeap* owner) {
  base = top = limit = nullptr;
  // With topSegment null, pushSegment adds nothing to hiddenCount and makes the first segment the
  // bottom one.
  topSegment = spareSegment = nullptr;
  hiddenCount = 0;
  heap = owner;
  pushSegment(true);
}

void WorkStack::makeTop(WorkSegment* segment, bool full) {
  topSegment = segment;
  base = segment->items;
  limit = base + kItemsPerSegment;
  // A segment uncovered from below is always full, so its top needs no stored position.
  top = full ? limit : base;
}

WorkSegment* WorkStack::newSegment(bool mayFail) {
  // The spare comes back uncleared, with old items and an old link; callers set `below`
  // themselves.
  if (WorkSegment* spare = spareSegment) {
    spareSegment = nullptr;
    return spare;
  }
  std::uint32_t flags = GCHeap::kAllowGrowth | GCHeap::kZeroFill | GCHeap::kProfiled;
  if (mayFail) flags |= GCHeap::kMayFail | GCHeap::kNoReclaim;
  return static_cast<WorkSegment*>(heap->alloc(1, flags));
}

void WorkStack::releaseSegment(WorkSegment* segment) {
  if (spareSegment == nullptr) spareSegment = segment;
  else heap->free(segment, true, false);
}

bool WorkStack::pushSegment(bool mustSucceed) {
  // The quotient plus one is the current segment count: with 255 items a segment and 510 hidden,
  // 3.
  if (!mustSucceed && segmentLimit != 0 && topSegment != nullptr &&
      hiddenCount / kItemsPerSegment + 1 >= segmentLimit)
    return false;
  WorkSegment* segment = newSegment(!mustSucceed);
  if (segment == nullptr) return false;
  // Counts the old top as full, so growth is valid only once `top` has reached `limit`.
  if (topSegment != nullptr) hiddenCount += kItemsPerSegment;
  segment->below = topSegment;
  makeTop(segment, false);
  return true;
}

void WorkStack::popSegment() {
  assert(hiddenCount != 0 && topSegment->below != nullptr);
  hiddenCount -= kItemsPerSegment;
  WorkSegment* emptied = topSegment;
  makeTop(emptied->below, true);
  releaseSegment(emptied);
}

// Popping refills the spare, so the spare is freed last.
void WorkStack::clear() {
  while (hiddenCount != 0) popSegment();
  top = base;
  if (spareSegment != nullptr) {
    heap->free(spareSegment, true, false);
    spareSegment = nullptr;
  }
}

void WorkStack::destroy() {
  while (WorkSegment* segment = topSegment) {
    // Read the link first, since releasing may free the page.
    topSegment = segment->below;
    releaseSegment(segment);
  }
  if (spareSegment != nullptr) heap->free(spareSegment, true, false);
  spareSegment = nullptr;
  base = top = limit = nullptr;
  hiddenCount = 0;
}

std::size_t WorkStack::segmentCount() const {
  std::size_t n = 0;
  for (WorkSegment* segment = topSegment; segment != nullptr; segment = segment->below) ++n;
  return n;
}

// Prefers the full segment under source's top. A lone top moves even when partly filled and counts
// as full: 10 items arrive as 255, of which 245 are empty.
bool WorkStack::transferFullSegment(WorkStack& destination, WorkStack& source) {
  WorkSegment* taken;
  if (WorkSegment* below = source.topSegment->below) {
    source.topSegment->below = below->below;
    source.hiddenCount -= kItemsPerSegment;
    taken = below;
  } else {
    WorkSegment* fresh = source.newSegment(true);
    if (fresh == nullptr) return false;
    taken = source.topSegment;
    // The slots never pushed since the segment was last reused may still hold
    // old items; the destination would scan them as work.
    std::memset(source.top, 0, std::size_t(source.limit - source.top) * sizeof(WorkItem));
    fresh->below = nullptr;
    source.makeTop(fresh, false);
  }
  // Linked beneath destination's top, so its push position stays put.
  taken->below = destination.topSegment->below;
  destination.topSegment->below = taken;
  destination.hiddenCount += kItemsPerSegment;
  // An empty top must not sit over hidden items, because pop would then read below `base`;
  // dropping it makes the taken segment the top.
  if (destination.top == destination.base) destination.popSegment();
  return true;
}

}  // namespace Vxgc
