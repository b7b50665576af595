// Size classes and the size-class allocator: figures derived from the 64-bit
// block layout, division by multiplication, quick lists, lazy sweeping,
// deferred frees and zeroing.
#include "gc/gc_alloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gc/vxgc.h"
#include "tests/gc/gc_test_support.h"

namespace {

using namespace Vxgc;
using vxgc_test::CollectorFixture;
using vxgc_test::hide;
using vxgc_test::Journal;
using vxgc_test::Node;
using vxgc_test::unhide;

TEST(SizeClassTest, ClassesFollowTheBlockLayout) {
  EXPECT_EQ(kBlockItemBytes, kBlockSize - sizeof(SizeClassBlock));
  EXPECT_EQ(kSizeClasses[0], 8u);
  EXPECT_EQ(kSizeClasses[15], 128u);
  EXPECT_EQ(kLargestSizeClass, (kBlockItemBytes / 2) & ~7u) << "two items per block";
  for (std::uint32_t i = 1; i < kNumSizeClasses; ++i) {
    EXPECT_GT(kSizeClasses[i], kSizeClasses[i - 1]);
    EXPECT_EQ(kSizeClasses[i] % 8, 0u);
    if (kSizeClasses[i] > 128) {
      // The largest multiple of 8 for its count of items per block.
      const std::uint32_t perBlock = kBlockItemBytes / kSizeClasses[i];
      EXPECT_LT(kBlockItemBytes - perBlock * kSizeClasses[i], perBlock * 8 + 8) << kSizeClasses[i];
    }
  }
  for (std::uint32_t n = 1; n <= kLargestSizeClass; ++n) {
    const std::uint32_t c = sizeClassFor(n);
    ASSERT_GE(kSizeClasses[c], n);
    ASSERT_TRUE(c == 0 || kSizeClasses[c - 1] < n) << n;
  }
}

TEST(SizeClassTest, ItemsBitsAndDivisionPerClass) {
  CollectorFixture f;
  struct Case {
    std::uint32_t itemSize;
    std::uint32_t itemsPerBlock, bitsBytes;
    bool tracedBitsInPage;
  };
  const Case cases[] = {
      {8, kBlockItemBytes / 8, ((kBlockItemBytes / 8 + 1) / 2 + 7) & ~7u, false},
      {kLargestSizeClass, 2, 8, false},  // two items leave no room for the bits
      {128, kBlockItemBytes / 128, 16, kBlockItemBytes - (kBlockItemBytes / 128) * 128 >= 16},
  };
  for (const Case& c : cases) {
    GCAlloc* traced = f.gc->getAllocator(kAllocScanned, sizeClassFor(c.itemSize));
    EXPECT_EQ(traced->getItemsPerBlock(), c.itemsPerBlock) << c.itemSize;
    EXPECT_EQ(traced->getBitsBytes(), c.bitsBytes) << c.itemSize;
    EXPECT_EQ(traced->isBitsInPage(), c.tracedBitsInPage) << c.itemSize;
    EXPECT_FALSE(f.gc->getAllocator(0, sizeClassFor(c.itemSize))->isBitsInPage()) << "opaque bits are never in the page";
  }
  // The index by multiplication equals the true index at every offset of
  // every item of every class.
  for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
    const GCAlloc* owner = f.gc->getAllocator(kAllocScanned, i);
    SizeClassBlock block{};
    block.items = reinterpret_cast<char*>(std::uintptr_t(1) << 20);
    const std::uint32_t size = owner->getItemSize();
    for (std::uint32_t offset = 0; offset < owner->getItemsPerBlock() * size; ++offset)
      ASSERT_EQ(GCAlloc::itemIndex(&block, owner, block.items + offset), offset / size) << size << " at " << offset;
  }
}

TEST(GCAllocTest, BlocksFillAndEmptyThroughTheQuickList) {
  CollectorFixture f(CollectorMode::kDisabled);
  GCAlloc* owner = f.gc->getAllocator(kAllocScanned, sizeClassFor(kLargestSizeClass));
  void* first = f.gc->alloc(kLargestSizeClass, kAllocScanned);
  void* second = f.gc->alloc(kLargestSizeClass, kAllocScanned);
  EXPECT_EQ(pageOf(first), pageOf(second));
  EXPECT_EQ(owner->getNumBlocks(), 1u);
  void* third = f.gc->alloc(kLargestSizeClass, kAllocScanned);
  EXPECT_NE(pageOf(third), pageOf(first)) << "a full block is off the free-blocks list";
  EXPECT_EQ(owner->getNumBlocks(), 2u);
  std::memset(second, 0xAB, kLargestSizeClass);
  GC::free(second);
  EXPECT_TRUE(owner->hasQuickList());
  void* again = f.gc->alloc(kLargestSizeClass, kAllocScanned);
  EXPECT_EQ(again, second) << "the quick list serves the next request";
  const auto* bytes = static_cast<const unsigned char*>(again);
  EXPECT_TRUE(std::all_of(bytes, bytes + kLargestSizeClass, [](unsigned char b) { return b == 0; }));
  GC::free(first);
  GC::free(again);
  GC::free(third);
  owner->coalesceQuickList();
  EXPECT_EQ(owner->getNumBlocks(), 0u) << "empty blocks go back";
  EXPECT_STREQ(owner->verify(), "");
}

TEST(GCAllocTest, CountedItemsAreZeroedOnlyWhenAsked) {
  CollectorFixture f(CollectorMode::kDisabled);
  auto* item = static_cast<std::uint64_t*>(f.gc->alloc(64, kAllocRefCounted));
  std::fill(item, item + 8, 0x1234567812345678ull);
  GC::free(item);
  auto* dirty = static_cast<std::uint64_t*>(f.gc->alloc(64, kAllocRefCounted));
  ASSERT_EQ(dirty, item);
  EXPECT_EQ(dirty[0], 0u) << "the quick-list link is cleared";
  EXPECT_EQ(dirty[7], 0x1234567812345678ull) << "not zeroed when freed";
  GC::free(dirty);
  auto* zeroed = static_cast<std::uint64_t*>(f.gc->alloc(64, kAllocRefCounted | kAllocZeroed));
  ASSERT_EQ(zeroed, item);
  EXPECT_TRUE(std::all_of(zeroed, zeroed + 8, [](std::uint64_t w) { return w == 0; }));
}

int quickAllocsReported = 0;

// An allocation the quick list can serve takes the collector's short path
// only while the budget holds the item and no hooks are on; otherwise the
// allocator's own path runs. Either way the item is charged to the budget,
// a spent budget runs the collection work first, the hooks hear of it, and
// the item carries exactly the finaliser bit asked for.
TEST(GCAllocTest, AllocationFromTheQuickListChargesReportsAndSetsBits) {
  struct Case {
    const char* name;
    std::int32_t budgetOverItem;  // budget left before the allocation, less the item size
    bool hooks;
    std::uint32_t flags;
    bool collects;  // the budget runs out: a (non-incremental) collection runs first
  };
  const Case cases[] = {
      {"budget_exactly_enough", 0, false, kAllocScanned, false},
      {"budget_short_by_one", -1, false, kAllocScanned, true},
      {"finalised", 100, false, kAllocScanned | kAllocFinalized, false},
      {"hooks_on", 100, true, kAllocScanned, false},
      {"counted_zeroed", 100, false, kAllocRefCounted | kAllocZeroed, false},
  };
  for (const Case& c : cases) {
    CollectorFixture f(CollectorMode::kNonIncremental);
    GCAlloc* owner = f.gc->getAllocator(c.flags, sizeClassFor(64));
    // A live neighbour keeps the block (and so the freed item's place) alive.
    auto* keep = static_cast<std::uint64_t*>(f.gc->alloc(64, c.flags & ~kAllocFinalized));
    auto* item = static_cast<std::uint64_t*>(f.gc->alloc(64, c.flags & ~kAllocFinalized));
    GCRoot root(f.gc, &keep, sizeof keep);
    std::fill(item, item + 8, 0x1234567812345678ull);
    GC::free(item);
    ASSERT_TRUE(owner->hasQuickList()) << c.name;
    const std::uint32_t sweeps = f.gc->getSweeps();
    f.gc->getPolicy().incrementBudgetLeft = std::int32_t(owner->getItemSize()) + c.budgetOverItem;
    quickAllocsReported = 0;
    if (c.hooks)
      f.heap->setAllocationHooks({[](Vxgc::GC*, const void*, std::size_t, std::size_t) { ++quickAllocsReported; },
                                  nullptr});
    auto* again = static_cast<std::uint64_t*>(f.gc->alloc(64, c.flags));
    f.heap->setAllocationHooks({});
    EXPECT_EQ(f.gc->getSweeps(), sweeps + (c.collects ? 1u : 0u)) << c.name;
    if (!c.collects) {
      EXPECT_EQ(again, item) << c.name << ": served from the quick list";
      EXPECT_EQ(f.gc->getPolicy().incrementBudgetLeft, c.budgetOverItem) << c.name << ": charged the item size";
    }
    EXPECT_EQ(quickAllocsReported, c.hooks ? 1 : 0) << c.name;
    EXPECT_EQ(f.gc->isFinalizable(again), (c.flags & kAllocFinalized) != 0) << c.name;
    EXPECT_FALSE(f.gc->isMarked(again)) << c.name;
    EXPECT_TRUE(std::all_of(again, again + 8, [](std::uint64_t w) { return w == 0; })) << c.name;
    if (c.flags & kAllocFinalized) {
      // Leave the item without its finaliser: it was never constructed.
      auto* block = reinterpret_cast<SizeClassBlock*>(pageOf(again));
      GCAlloc::clearBits(block, GCAlloc::itemIndex(block, owner, again), kItemFinalize);
    }
    EXPECT_STREQ(owner->verify(), "") << c.name;
  }
}

TEST(GCAllocTest, DeadItemsAreSweptLazilyAndEmptyBlocksReleasedAtOnce) {
  Journal journal;
  CollectorFixture f;
  GCAlloc* owner = f.gc->getAllocator(kAllocScanned, sizeClassFor(sizeof(Node)));
  Node* roots[1];
  GCRoot root(f.gc, roots, sizeof roots);
  f.gc->collect(false);
  const std::uint32_t blocksBefore = owner->getNumBlocks();
  roots[0] = new (f.gc) Node(&journal, 0);
  for (int i = 1; i < 10; ++i) new (f.gc) Node(&journal, i);
  // A block of garbage only.
  const std::uint32_t perBlock = owner->getItemsPerBlock();
  for (std::uint32_t i = 0; i < 2 * perBlock; ++i) new (f.gc) Node(&journal, 100 + int(i));
  const std::uint32_t blocksFull = owner->getNumBlocks();
  f.gc->collect(false);
  EXPECT_EQ(journal.destroyed.size(), 9 + 2 * perBlock) << "every dead item was finalised";
  EXPECT_LT(owner->getNumBlocks(), blocksFull) << "wholly dead blocks were released";
  EXPECT_TRUE(owner->hasBlocksToSweep()) << "the root's block awaits the lazy sweep";
  // Freeing into a block that awaits sweeping sweeps it at once.
  GC::free(roots[0]);
  roots[0] = nullptr;
  EXPECT_FALSE(owner->hasBlocksToSweep());
  EXPECT_LE(owner->getNumBlocks(), blocksBefore + 1);
  EXPECT_STREQ(owner->verify(), "");
}

// A node whose finaliser deletes another node: during the sweep that frees
// the other one explicitly, which drops its finaliser.
struct Killer : Node {
  Killer(Journal* journal, int id) : Node(journal, id) {}
  ~Killer() override { delete victim; }
  Killer* victim = nullptr;
};

int deadItemsReported = 0;
const char* reportedBlock = nullptr;

// Finalisation reads a block's bits eight items (a word) at a time: live
// items at a word's edges and in the block's last, partial word; a finaliser
// that deletes a dead neighbour in its own word, which is finalised once; and
// the allocation hooks, which hear of every dead item.
TEST(GCAllocTest, FinalisationByWordsFindsEveryDeadItemOnce) {
  for (bool hooks : {false, true}) {
    Journal journal;
    CollectorFixture f;
    GCAlloc* owner = f.gc->getAllocator(kAllocScanned, sizeClassFor(sizeof(Killer)));
    const std::uint32_t perBlock = owner->getItemsPerBlock();
    ASSERT_NE(perBlock % 8, 0u) << "the last word is a partial one";
    // Fill what the allocator has, so the items below fill one new block in order.
    while (owner->hasQuickList() || owner->getMaxAlloc() > owner->itemsInUse()) new (f.gc) Killer(nullptr, -1);
    std::vector<Killer*> items;
    for (std::uint32_t i = 0; i < perBlock; ++i) items.push_back(new (f.gc) Killer(&journal, int(i)));
    ASSERT_EQ(pageOf(items.front()), pageOf(items.back()));
    const std::vector<std::uint32_t> live = {0, 7, 8, perBlock - 1};
    std::vector<Node*> roots;
    for (std::uint32_t i : live) roots.push_back(items[i]);
    GCRoot root(f.gc, roots.data(), roots.size() * sizeof(Node*));
    items[3]->victim = items[5];
    const std::uintptr_t block = hide(pageOf(items.front()));
    items.clear();
    deadItemsReported = 0;
    reportedBlock = unhide<const char>(block);
    if (hooks) {
      f.heap->setAllocationHooks({nullptr, [](Vxgc::GC*, const void* item, std::size_t) {
                                    if (pageOf(item) == reportedBlock) ++deadItemsReported;
                                  }});
    }
    f.gc->collect(false);
    f.heap->setAllocationHooks({});
    for (std::uint32_t i = 0; i < perBlock; ++i) {
      const bool isLive = std::find(live.begin(), live.end(), i) != live.end();
      EXPECT_EQ(journal.counts.count(int(i)), isLive ? 0u : 1u) << "item " << i << (hooks ? " with hooks" : "");
    }
    EXPECT_EQ(deadItemsReported, hooks ? int(perBlock - live.size()) : 0);
    EXPECT_STREQ(owner->verify(), "");
  }
}

TEST(GCAllocTest, FreeingAQueuedObjectDuringMarkingIsDeferred) {
  Journal journal;
  CollectorFixture f;
  Node* roots[1];
  GCRoot root(f.gc, roots, sizeof roots);
  roots[0] = new (f.gc) Node(&journal, 1);
  GCWeakRef* weak = f.gc->getWeakRef(roots[0]);
  GCRoot weakRoot(f.gc, &weak, sizeof weak);
  f.gc->startMarking();  // the root's object is now queued
  Node* freed = roots[0];
  roots[0] = nullptr;
  delete freed;  // runs the destructor, then frees
  EXPECT_EQ(journal.destroyed, std::vector<int>{1});
  EXPECT_TRUE(weak->isNull()) << "its weak reference is cleared at once";
  void* next = f.gc->alloc(sizeof(Node), kAllocScanned);
  EXPECT_NE(next, static_cast<void*>(freed)) << "the memory is kept while the marker may scan it";
  f.gc->completeMarking(false);
  f.gc->collect(false);
  EXPECT_EQ(journal.destroyed, std::vector<int>{1}) << "its destructor does not run again";
  EXPECT_STREQ(f.gc->verify(), "");
}

TEST(GCAllocTest, AFinaliserMayAllocateFromTheAllocatorBeingFinalised) {
  Journal journal;
  CollectorFixture f;
  Node* roots[1] = {};
  GCRoot root(f.gc, roots, sizeof roots);
  struct Padded : Node {
    Padded(Journal* journal, int id, Node** into) : Node(journal, id), into(into) {}
    Node** into;
  };
  struct Reviver : Padded {
    using Padded::Padded;
    ~Reviver() override { *into = new (GC::getGC(this)) Padded(journal, 2, nullptr); }
  };
  static_assert(sizeof(Reviver) == sizeof(Padded));
  // Fill the reviver's block, so the replacement lands in a new block made
  // during the finalisation pass.
  GCAlloc* owner = f.gc->getAllocator(kAllocScanned, sizeClassFor(sizeof(Reviver)));
  new (f.gc) Reviver(&journal, 1, &roots[0]);
  while (owner->hasQuickList() || owner->getMaxAlloc() > owner->itemsInUse()) new (f.gc) Padded(nullptr, 0, nullptr);
  f.gc->collect(false);
  ASSERT_NE(roots[0], nullptr);
  EXPECT_EQ(journal.destroyed, std::vector<int>{1}) << "the new object is not taken for a dead one";
  EXPECT_EQ(roots[0]->id, 2);
  f.gc->collect(false);
  EXPECT_EQ(journal.destroyed, std::vector<int>{1});
  EXPECT_STREQ(f.gc->verify(), "");
}

}  // namespace
