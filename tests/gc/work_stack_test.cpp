// Mark stack: segments grow and shrink with one spare, transfers relink
// segments, and a push that may fail leaves the stack unchanged.
#include "gc/work_stack.h"

#include <gtest/gtest.h>

#include "gc/gc_heap.h"
#include "tests/gc/heap_test_support.h"

namespace {

using Vxgc::kItemsPerSegment;
using Vxgc::WorkItem;
using Vxgc::WorkStack;
using vxgc_test::ScopedHeap;

// Fills and empties mark stacks one segment at a time and checks item counts, segment counts and
// the heap pages behind them. Items are numbered: item i gets the address (i + 1) * 16, which is
// never followed, and in the bulk pushes the size i, so a pop can be identified and no pushed item
// is null. Each stack must be initialised with the heap before use and destroyed before the heap
// goes.
const void* itemAddress(std::size_t i) { return reinterpret_cast<const void*>((i + 1) * 16); }

void pushItems(WorkStack& stack, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) ASSERT_TRUE(stack.push(itemAddress(i), i));
}

TEST(WorkStackTest, SegmentsGrowAndShrinkKeepingOneSpare) {
  // A block holds one pointer and as many items as fit in the rest.
  EXPECT_EQ(kItemsPerSegment, (Vxgc::kBlockSize - sizeof(void*)) / sizeof(WorkItem));
  ScopedHeap heap;
  const std::uint32_t baseline = heap->getAllocatedPages();
  WorkStack stack;
  stack.init(heap.operator->());
  EXPECT_TRUE(stack.isEmpty());
  pushItems(stack, 0, kItemsPerSegment);
  EXPECT_EQ(stack.segmentCount(), 1u);
  pushItems(stack, kItemsPerSegment, 1);
  EXPECT_EQ(stack.segmentCount(), 2u);
  EXPECT_EQ(stack.count(), kItemsPerSegment + 1);

  WorkItem top = stack.pop();
  EXPECT_EQ(top.ptr, itemAddress(kItemsPerSegment));
  EXPECT_EQ(stack.count(), kItemsPerSegment);
  EXPECT_EQ(stack.segmentCount(), 1u) << "the first segment is the top again";
  EXPECT_TRUE(stack.hasSpare());
  // Two pages although one segment is in use: the emptied one is kept as the spare.
  EXPECT_EQ(heap->getAllocatedPages(), baseline + 2);
  for (std::size_t i = kItemsPerSegment; i-- > 0;) ASSERT_EQ(stack.pop().size, i);
  EXPECT_TRUE(stack.isEmpty());
  stack.destroy();
  EXPECT_EQ(heap->getAllocatedPages(), baseline);
}

TEST(WorkStackTest, ClearLeavesOneEmptySegmentAndNoSpare) {
  ScopedHeap heap;
  const std::uint32_t baseline = heap->getAllocatedPages();
  WorkStack stack;
  stack.init(heap.operator->());
  pushItems(stack, 0, 3 * kItemsPerSegment);
  ASSERT_EQ(stack.segmentCount(), 3u);
  // Of three segments two go back to the heap and none is kept as a spare.
  stack.clear();
  EXPECT_TRUE(stack.isEmpty());
  EXPECT_EQ(stack.segmentCount(), 1u);
  EXPECT_FALSE(stack.hasSpare());
  EXPECT_EQ(heap->getAllocatedPages(), baseline + 1);
  stack.destroy();
}

TEST(WorkStackTest, TransferMovesAFullSegmentBelowTheDestinationTop) {
  ScopedHeap heap;
  WorkStack source, destination;
  source.init(heap.operator->());
  destination.init(heap.operator->());
  pushItems(source, 0, kItemsPerSegment + 2);
  pushItems(destination, 1000, 1);
  // The full lower segment moves and the two items above it stay behind. In the destination it
  // goes under the segment holding item 1000, so that item is popped first.
  ASSERT_TRUE(WorkStack::transferFullSegment(destination, source));
  EXPECT_EQ(source.count(), 2u);
  EXPECT_EQ(destination.count(), kItemsPerSegment + 1);
  EXPECT_EQ(destination.pop().ptr, itemAddress(1000)) << "the destination's own top stays on top";
  EXPECT_EQ(destination.pop().ptr, itemAddress(kItemsPerSegment - 1));
  source.destroy();
  destination.destroy();
}

// A partly filled only segment moves with its free slots as empty items, even
// when the segment was reused and those slots held items before.
TEST(WorkStackTest, TransferOfAPartialSegmentLeavesOnlyEmptyItemsAboveItsTop) {
  ScopedHeap heap;
  WorkStack source, destination;
  source.init(heap.operator->());
  destination.init(heap.operator->());
  pushItems(source, 0, kItemsPerSegment);
  // Items 0 to 2 remain, and the slots above them have held items before.
  for (std::size_t i = 0; i < kItemsPerSegment - 3; ++i) source.pop();
  ASSERT_EQ(source.count(), 3u);
  ASSERT_TRUE(WorkStack::transferFullSegment(destination, source));
  EXPECT_TRUE(source.isEmpty());
  EXPECT_EQ(source.segmentCount(), 1u);
  ASSERT_EQ(destination.count(), kItemsPerSegment) << "the whole segment counts";
  std::size_t real = 0, empty = 0;
  while (!destination.isEmpty()) {
    WorkItem item = destination.pop();
    // Segments below the top count as full, so the free slots of the moved one come out as null
    // items of size 0, which a consumer has to tell from real ones.
    if (item.ptr == nullptr && item.size == 0) ++empty;
    else ++real;
  }
  EXPECT_EQ(real, 3u);
  EXPECT_EQ(empty, kItemsPerSegment - 3);
  source.destroy();
  destination.destroy();
}

TEST(WorkStackTest, PushThatMayFailLeavesTheStackUnchangedWithoutPages) {
  Vxgc::GCHeapConfig config = ScopedHeap::defaults();
  config.initialPages = 32;
  config.heapLimit = 64;  // the initial heap: no growth
  ScopedHeap heap(config);
  WorkStack stack;
  stack.init(heap.operator->());
  pushItems(stack, 0, kItemsPerSegment);
  void* rest = heap->alloc(heap->getTotalHeapSize() - heap->getAllocatedPages());
  // The only segment is full and the heap has no page left, so the push returns false instead of
  // aborting.
  EXPECT_FALSE(stack.push(itemAddress(0), 0, false));
  EXPECT_EQ(stack.count(), kItemsPerSegment);
  EXPECT_EQ(stack.segmentCount(), 1u);
  heap->free(rest);
  EXPECT_TRUE(stack.push(itemAddress(0), 0, false));
  EXPECT_EQ(stack.count(), kItemsPerSegment + 1);
  stack.destroy();
}

}  // namespace
