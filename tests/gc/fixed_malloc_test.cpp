// Fixed-size malloc: size classes derived from the block layout, blocks
// filled and given back, the large path, usage and allocation hooks.
#include "gc/fixed_malloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "gc/gc_heap.h"
#include "gc/system_alloc.h"
#include "tests/gc/heap_test_support.h"

namespace {

using Vxgc::FixedAlloc;
using Vxgc::FixedMalloc;
using Vxgc::GCHeap;
using Vxgc::kBlockSize;
using Vxgc::kFixedBlockItemBytes;
using vxgc_test::ScopedHeap;

TEST(FixedMallocTest, SizeClassesPackTheirBlocks) {
  EXPECT_EQ(kFixedBlockItemBytes, kBlockSize - sizeof(Vxgc::FixedBlock));
  std::uint32_t previous = 0;
  for (std::uint32_t size : FixedMalloc::kSizeClasses) {
    EXPECT_EQ(size % 8, 0u) << size;
    EXPECT_GE(size, sizeof(void*)) << "a free item holds its list link";
    EXPECT_GT(size, previous);
    // Above 128 bytes a class is the largest size for its item count.
    if (size > 128) {
      // Growing the class by one 8-byte step must cost the block an item. If it did not, the class
      // could be larger for the same count and the block would waste space.
      EXPECT_LT(kFixedBlockItemBytes / (size + 8), kFixedBlockItemBytes / size) << size;
    }
    previous = size;
  }
  EXPECT_EQ(FixedMalloc::kSizeClasses[0], 8u);
  // The mask rounds half of the item space down to a multiple of 8, which keeps two items in a
  // block.
  EXPECT_EQ(FixedMalloc::kLargestSmallSize, (kFixedBlockItemBytes / 2) & ~7u);
  EXPECT_EQ(kFixedBlockItemBytes / FixedMalloc::kLargestSmallSize, 2u);
}

TEST(FixedMallocTest, EveryRequestGetsTheSmallestSufficientClass) {
  for (std::size_t n = 0; n <= FixedMalloc::kLargestSmallSize; ++n) {
    const std::size_t index = FixedMalloc::sizeClassIndex(n);
    // A request for 0 bytes is treated as 1 and must still get a real class. With the check on the
    // class below, this pins the index exactly: large enough, and no smaller class would do.
    ASSERT_GE(FixedMalloc::kSizeClasses[index], std::max<std::size_t>(n, 1)) << n;
    if (index > 0) {
      ASSERT_LT(FixedMalloc::kSizeClasses[index - 1], n) << n;
    }
  }
}

TEST(FixedMallocTest, EachClassFillsBlocksAndGivesEmptyOnesBack) {
  ScopedHeap heap;
  FixedMalloc& malloc = heap->getFixedMalloc();
  const std::uint32_t baseline = heap->getAllocatedPages();
  for (std::uint32_t size : FixedMalloc::kSizeClasses) {
    const std::uint32_t perBlock = kFixedBlockItemBytes / size;
    std::vector<unsigned char*> items;
    // The loop runs once more than a block has room for, so the last item forces a second block.
    for (std::uint32_t i = 0; i <= perBlock; ++i) {
      auto* item = static_cast<unsigned char*>(malloc.alloc(size));
      // The block's header comes first, so a small item never starts on a block boundary, whereas
      // a large run does.
      ASSERT_NE(reinterpret_cast<std::uintptr_t>(item) % kBlockSize, 0u) << size;
      ASSERT_EQ(malloc.size(item), size);
      // Neighbours get different fill bytes. They are checked only after every item has been
      // written, so an item reaching into the next one shows up as a changed last byte.
      std::memset(item, int(i & 0xFF), size);
      items.push_back(item);
    }
    EXPECT_EQ(heap->getAllocatedPages(), baseline + 2) << size << ": one full block and one more item";
    for (std::uint32_t i = 0; i <= perBlock; ++i)
      ASSERT_EQ(items[i][size - 1], i & 0xFF) << size << ": items overlap";
    // An item freed from the full block is the next one handed out.
    malloc.free(items[1]);
    // The item is live again after this call at the same address, so the loop below frees each
    // entry exactly once.
    EXPECT_EQ(malloc.alloc(size), items[1]) << size;
    for (unsigned char* item : items) malloc.free(item);
    EXPECT_EQ(heap->getAllocatedPages(), baseline) << size << ": empty blocks go back at once";
  }
  EXPECT_EQ(heap->verify(), "");
}

TEST(FixedMallocTest, LargeRequestsArePageRuns) {
  struct Case {
    std::size_t size;
    std::uint32_t pages;
  };
  // Sizes round up to whole pages: 100000 / 4096 is about 24.4, so 25 pages. The first case is one
  // byte too big for the largest class and therefore takes a full page.
  const Case cases[] = {
      {FixedMalloc::kLargestSmallSize + 1, 1}, {kBlockSize, 1}, {kBlockSize + 1, 2}, {100000, 25}};
  ScopedHeap heap;
  FixedMalloc& malloc = heap->getFixedMalloc();
  for (const Case& c : cases) {
    const std::uint32_t before = heap->getAllocatedPages();
    void* run = malloc.alloc(c.size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(run) % kBlockSize, 0u) << c.size;
    EXPECT_EQ(malloc.size(run), std::size_t(c.pages) * kBlockSize) << c.size;
    // Equals this run's pages alone because each earlier run was freed before the next case.
    EXPECT_EQ(malloc.getTotalSize(), c.pages) << c.size;
    EXPECT_EQ(heap->getAllocatedPages(), before + c.pages) << c.size;
    malloc.free(run);
    EXPECT_EQ(heap->getAllocatedPages(), before) << c.size;
  }
  auto* zeroed = static_cast<unsigned char*>(malloc.largeAlloc(3 * kBlockSize, Vxgc::kZero));
  EXPECT_TRUE(std::all_of(zeroed, zeroed + 3 * kBlockSize, [](unsigned char b) { return b == 0; }));
  malloc.free(zeroed);
  malloc.free(nullptr);
}

TEST(FixedMallocTest, UsageAndLeakReport) {
  // The heap is created by hand instead of through ScopedHeap, because the test needs the leaked
  // byte count that destroyInstance returns.
  Vxgc::GCHeap::init(ScopedHeap::defaults());
  FixedMalloc& malloc = GCHeap::getInstance()->getFixedMalloc();
  EXPECT_EQ(FixedMalloc::getInstance(), &malloc);
  void* small = malloc.alloc(20);  // a 24-byte item
  void* large = malloc.alloc(2 * kBlockSize);
  std::size_t requested = 0, allocated = 0;
  malloc.getUsage(&requested, &allocated);
  EXPECT_EQ(requested, 0u);
  // Usage counts the item's class size and not the 20 bytes asked for.
  EXPECT_EQ(allocated, 24 + 2 * kBlockSize);
  // One page for the block holding the small item plus two for the large run.
  EXPECT_EQ(malloc.getTotalSize(), 3u);
  malloc.free(large);
  (void)small;  // left allocated: destroying the heap reports it
  // Only the small item is still allocated, and the leak is counted at its class size of 24 bytes.
  EXPECT_EQ(GCHeap::destroyInstance(), 24u);
  EXPECT_EQ(FixedMalloc::getInstance(), nullptr);
}

TEST(FixedMallocTest, ClassesAreSafeAcrossThreads) {
  ScopedHeap heap;
  FixedMalloc& malloc = heap->getFixedMalloc();
  const std::uint32_t baseline = heap->getAllocatedPages();
  // Each thread keeps its own list and frees only items it allocated, so the allocator is the only
  // thing they share. The fixed seeds repeat the same request sequence per thread, though not the
  // interleaving.
  auto churn = [&malloc](unsigned seed) {
    std::vector<void*> live;
    for (int i = 0; i < 20000; ++i) {
      seed = seed * 1103515245 + 12345;
      if (live.size() < 200 && (seed >> 16) % 3 != 0) {
        // Sizes run from 8 to 307 bytes, so both threads keep meeting in the same small classes.
        live.push_back(malloc.alloc(8 + (seed >> 8) % 300));
      } else if (!live.empty()) {
        malloc.free(live.back());
        live.pop_back();
      }
    }
    for (void* item : live) malloc.free(item);
  };
  std::thread other(churn, 1);
  churn(2);
  // The join must come before the checks, since the page count returns to the baseline only when
  // both threads have freed their items.
  other.join();
  EXPECT_EQ(heap->getAllocatedPages(), baseline);
  EXPECT_EQ(heap->verify(), "");
}

TEST(FixedAllocTest, MayFailReturnsNullWhenNoPageCanBeHad) {
  Vxgc::GCHeapConfig config = ScopedHeap::defaults();
  config.initialPages = 32;
  config.heapLimit = 64;  // exactly the initial heap: it cannot grow
  ScopedHeap heap(config);
  ASSERT_EQ(heap->getTotalHeapSize(), 64u);
  // Declared after the heap, so it is destroyed first, while the heap it draws pages from still
  // exists.
  FixedAlloc allocator(256, heap.operator->());
  EXPECT_EQ(allocator.getItemsPerBlock(), kFixedBlockItemBytes / 256);
  // Takes every page still unallocated, so the allocator cannot get its first block and kCanFail
  // has to return null.
  void* rest = heap->alloc(heap->getTotalHeapSize() - heap->getAllocatedPages());
  EXPECT_EQ(allocator.alloc(256, Vxgc::kCanFail), nullptr);
  heap->free(rest);
  auto* item = static_cast<unsigned char*>(allocator.alloc(256, Vxgc::kZero | Vxgc::kCanFail));
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(std::all_of(item, item + 256, [](unsigned char b) { return b == 0; }));
  EXPECT_EQ(allocator.getBlockCount(), 1u);
  // Called without an allocator, so the owner must be found from the item itself. Freeing the only
  // item empties the block, which is given back.
  FixedAlloc::free(item);
  EXPECT_EQ(allocator.getBlockCount(), 0u);
}

// The hooks are lambdas without captures, so they need a log reachable from anywhere. It lives as
// long as the process, so a test must clear it before use.
struct HookLog {
  static std::vector<std::string>& entries() {
    static std::vector<std::string> log;
    return log;
  }
};

TEST(FixedMallocTest, AllocationHooksSeeEveryItemAndRun) {
  ScopedHeap heap;
  HookLog::entries().clear();
  Vxgc::AllocationHooks hooks;
  hooks.allocated = [](Vxgc::GC* owner, const void*, std::size_t requested, std::size_t actual) {
    EXPECT_EQ(owner, nullptr) << "not a collector's item";
    HookLog::entries().push_back("alloc " + std::to_string(requested) + "/" + std::to_string(actual));
  };
  hooks.freed = [](Vxgc::GC* owner, const void*, std::size_t size) {
    EXPECT_EQ(owner, nullptr);
    HookLog::entries().push_back("free " + std::to_string(size));
  };
  heap->setAllocationHooks(hooks);
  EXPECT_TRUE(heap->hooksEnabled());
  FixedMalloc& malloc = heap->getFixedMalloc();
  malloc.free(malloc.alloc(20));
  malloc.free(malloc.alloc(5000));
  // Allocation reports both the requested and the actual size, while freeing reports only the
  // actual one: 20 becomes a 24-byte item, and 5000 becomes two pages, 8192 bytes.
  EXPECT_EQ(HookLog::entries(), (std::vector<std::string>{"alloc 20/24", "free 24", "alloc 5000/8192", "free 8192"}));
  heap->setAllocationHooks({});
  EXPECT_FALSE(heap->hooksEnabled());
}

}  // namespace
