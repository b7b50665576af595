// Collector instance: allocation routing by size and kind, the page map,
// the collection loops, out-of-memory handling and the statistics messages.
#include "gc/gc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "gc/gc_alloc.h"
#include "gc/gc_large_alloc.h"
#include "gc/vxgc.h"
#include "tests/gc/gc_test_support.h"

namespace {

using namespace Vxgc;
using vxgc_test::CollectorFixture;
using vxgc_test::hide;
using vxgc_test::Journal;
using vxgc_test::Node;
using vxgc_test::unhide;

TEST(GCTest, SizesRouteToTheSmallestClassOrTheLargeAllocator) {
  CollectorFixture f;
  struct Case {
    std::size_t size;
    std::uint32_t flags;
    PageType page;
    std::uint32_t itemOrUsable;  // item size, or usable size of a large object
  };
  const std::uint32_t largest = kLargestSizeClass;
  const Case cases[] = {
      {1, kAllocScanned, kPageSizeClass, 8},
      {8, 0, kPageSizeClass, 8},
      {9, kAllocRefCounted, kPageSizeClass, 16},
      {129, kAllocScanned, kPageSizeClass, 136},
      {largest, kAllocScanned, kPageSizeClass, largest},
      // One past the largest class: a large object of one page.
      {largest + 1, kAllocScanned, kPageLargeHead, kBlockSize - kLargeHeaderSize},
      {kBlockSize - kLargeHeaderSize, 0, kPageLargeHead, kBlockSize - kLargeHeaderSize},
      {kBlockSize - kLargeHeaderSize + 1, 0, kPageLargeHead, 2 * kBlockSize - kLargeHeaderSize},
  };
  for (const Case& c : cases) {
    void* object = f.gc->alloc(c.size, c.flags);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(object) % 8, 0u);
    EXPECT_EQ(f.gc->pageType(object), c.page) << c.size;
    if (c.page == kPageSizeClass) {
      auto* block = reinterpret_cast<SizeClassBlock*>(pageOf(object));
      EXPECT_EQ(block->size, c.itemOrUsable) << c.size;
      EXPECT_EQ(block->alloc, f.gc->getAllocator(c.flags, sizeClassFor(c.size))) << c.size;
    } else {
      EXPECT_EQ(GCLargeAlloc::headerOf(object)->usableSize, c.itemOrUsable) << c.size;
      EXPECT_EQ(object, pageOf(object) + kLargeHeaderSize);
    }
    EXPECT_EQ(GC::getGC(object), f.gc);
  }
  EXPECT_STREQ(f.gc->verify(), "");
}

TEST(GCTest, AllocatorSetsFollowTheScannedAndCountedFlags) {
  CollectorFixture f;
  for (std::uint32_t flags = 0; flags < 32; ++flags) {
    GCAlloc* owner = f.gc->getAllocator(flags, 3);
    const bool counted = (flags & kAllocRefCounted) != 0;
    EXPECT_EQ(owner->isRC(), counted) << flags;
    EXPECT_EQ(owner->containsPointers(), counted || (flags & kAllocScanned) != 0) << flags;
  }
}

TEST(GCTest, FindObjectStartAndCountedObjects) {
  CollectorFixture f;
  char* small = static_cast<char*>(f.gc->alloc(40, kAllocScanned));
  char* counted = static_cast<char*>(f.gc->alloc(40, kAllocRefCounted));
  char* large = static_cast<char*>(f.gc->alloc(3 * kBlockSize - kLargeHeaderSize, kAllocRefCounted));
  ASSERT_EQ(GCLargeAlloc::pagesOf(GCLargeAlloc::headerOf(large)), 3u);
  EXPECT_EQ(f.gc->findObjectStart(small + 39), small);
  EXPECT_EQ(f.gc->findObjectStart(small), small);
  char* thirdPage = pageOf(large) + 2 * kBlockSize;
  EXPECT_EQ(f.gc->pageType(thirdPage), kPageLargeTail);
  for (std::uint32_t offset : {0u, 1u, 4095u}) EXPECT_EQ(f.gc->findObjectStart(thirdPage + offset), large);
  EXPECT_EQ(f.gc->findObjectStart(&f), nullptr);
  EXPECT_FALSE(f.gc->isCountedObject(small));
  EXPECT_TRUE(f.gc->isCountedObject(counted + 8));
  EXPECT_TRUE(f.gc->isCountedObject(large));
  EXPECT_FALSE(f.gc->isCountedObject(pageOf(large))) << "page-aligned";
  EXPECT_FALSE(f.gc->isCountedObject(thirdPage + 8)) << "continuation page";
  EXPECT_FALSE(f.gc->isCountedObject(&f));
}

TEST(GCTest, TooLargeRequestsAbort) {
  struct Case {
    const char* name;
    std::size_t size, extra;
  };
  const Case cases[] = {
      {"rounding overflows 32 bits", 0xFFFFFFF9u, 0},
      {"large object pages overflow", 0xFFFFF000u, 0},
      {"size plus extra overflows", 0x80000000u, 0x80000000u},
      {"beyond 32 bits", std::size_t(1) << 40, 0},
  };
  for (const Case& c : cases) {
    vxgc_test::LogCapture log;
    CollectorFixture f;
    const bool finished = f.frame->run([&] { f.gc->allocExtra(c.size, c.extra, 0); });
    EXPECT_FALSE(finished) << c.name;
    EXPECT_NE(log.text().find("Implementation limit exceeded: attempting to allocate too-large object"), std::string::npos)
        << c.name;
  }
}

}  // namespace

namespace {

// A chunk of `bytes` bytes whose destructor counts its runs.
struct Chunk : GCFinalizedObject {
  Chunk(std::vector<int>* runs, int id) : runs(runs), id(id) {}
  ~Chunk() override { (*runs)[std::size_t(id)] += 1; }
  std::vector<int>* runs;
  int id;
};

TEST(GCTest, UnreachableMegabyteChunksStayWithinThePolicysBound) {
  // Sanitizer builds too: with fewer chunks the budgets, which grow with
  // the measured marking rate, come close to the whole allocation and the
  // bound would show nothing.
  const int chunks = 256;
  const std::size_t chunkBytes = 1 << 20;
  std::vector<int> runs(std::size_t(chunks), 0);
  std::vector<std::uint32_t> madeAtSweep(std::size_t(chunks), 0);
  CollectorFixture f;
  GC* gc = f.gc;
  // The increment budget follows the measured marking rate, which for chunks
  // that need no scanning depends on the machine and on what ran before in
  // the process; short increments keep every budget far below the
  // allocation, so the bound below means something anywhere.
  gc->getPolicy().incrementTime = 0.0005;
  const std::uint32_t pagesBefore = gc->getPolicy().pagesInUse;
  double largestBudget = 0;  // bytes the policy let the program allocate before a collection ends
  for (int i = 0; i < chunks; ++i) {
    madeAtSweep[std::size_t(i)] = gc->getSweeps();
    new (gc, 0, chunkBytes - sizeof(Chunk)) Chunk(&runs, i);
    const CollectionPolicy& policy = gc->getPolicy();
    const double budget = double(policy.incrementBudget) + (policy.collectionBudgetLeft > 0 ? policy.collectionBudgetLeft : 0);
    if (budget > largestBudget) largestBudget = budget;
  }
  // Between two sweeps the program allocates at most what the policy's
  // budgets grant (the collection budget left plus one increment's budget),
  // and each allocation may overshoot by itself: one chunk. Nothing else is
  // live but the chunk the loop last made, and garbage allocated since the
  // collection began floats until the next sweep.
  const std::size_t chunkPages = (chunkBytes + kLargeHeaderSize + kBlockSize - 1) / kBlockSize;
  const std::size_t bound = pagesBefore + std::size_t(largestBudget / kBlockSize) + 3 * chunkPages + 16;
  EXPECT_LE(gc->getPolicy().maxPagesInUse, bound);
  EXPECT_LT(bound * kBlockSize, std::size_t(chunks) * chunkBytes / 4) << "the bound is far below what was allocated";
  EXPECT_LE(f.heap->getPeakCommittedBytes() / kBlockSize, bound + f.heap->getConfig().initialPages);
  EXPECT_GT(gc->getSweeps(), std::uint32_t(chunks / 32));
  // A chunk made before sweep k is garbage when the collection that ends
  // with sweep k + 2 starts. The collections scan the machine stack
  // conservatively, though: a stale word in a slot the allocation path
  // leaves unwritten (from this test, or from the test before it in the
  // process, whose heap had the same addresses) may keep any chunk, even by
  // an interior address. So no particular chunk must be gone, only all but
  // a few of those old enough.
  int oldEnough = 0, kept = 0;
  for (int i = 0; i < chunks; ++i) {
    if (madeAtSweep[std::size_t(i)] + 2 > gc->getSweeps()) continue;
    ++oldEnough;
    if (runs[std::size_t(i)] == 0) ++kept;
  }
  EXPECT_GT(oldEnough, chunks / 2);
  EXPECT_LE(kept, 3) << "unreachable chunks were swept";
  gc->collect(false);
  gc->collect(false);
  f.enter.reset();
  delete f.gc;
  f.gc = nullptr;
  for (int i = 0; i < chunks; ++i) ASSERT_EQ(runs[std::size_t(i)], 1) << "chunk " << i;
}

TEST(GCTest, TheFirstCollectionWaitsForTheCollectThreshold) {
  // The threshold is named after the collector was made, as the player does.
  // Marking begins once the load factor's share of the threshold has been
  // charged, or of the first megabyte (256 pages) where that is larger: the
  // allocation before it grows with the threshold above 256 pages.
  const auto allocatedBeforeMarking = [](std::uint32_t thresholdPages) {
    CollectorFixture f;
    GC* gc = f.gc;
    EXPECT_EQ(gc->getPolicy().loadFactor, 2.0);
    gc->setCollectThreshold(thresholdPages);
    std::size_t allocated = 0;
    while (!gc->isMarking() && allocated < std::size_t(64) << 20) {
      gc->alloc(1024, 0);
      allocated += 1024;
    }
    EXPECT_TRUE(gc->isMarking()) << thresholdPages;
    gc->collect(false);
    EXPECT_EQ(gc->getSweeps(), 1u) << thresholdPages;
    return double(allocated);
  };
  const double firstMegabyte = allocatedBeforeMarking(256);
  const std::uint32_t thresholds[] = {16, 255, 257, 768, 4096};
  for (const std::uint32_t pages : thresholds) {
    const double expected = firstMegabyte * std::max(pages, 256u) / 256.0;
    EXPECT_NEAR(allocatedBeforeMarking(pages), expected, expected * 0.01 + 4 * kBlockSize) << pages;
  }
}

TEST(GCTest, ModeDisabledNeverCollectsButStillReaps) {
  Journal journal;
  CollectorFixture f(CollectorMode::kDisabled);
  const std::uintptr_t node = hide(new (f.gc) Node(&journal, 1));
  const std::uintptr_t counted = hide(new (f.gc) vxgc_test::Counted(&journal, 2));
  for (int i = 0; i < 4000; ++i) f.gc->alloc(1024, kAllocScanned);
  f.gc->collect(false);
  EXPECT_EQ(f.gc->getSweeps(), 0u);
  f.gc->reap(false);
  EXPECT_EQ(journal.destroyed, std::vector<int>{2});
  EXPECT_EQ(unhide<Node>(node)->id, 1);
  (void)counted;
}

TEST(GCTest, CollectReturnsAtOnceInsideAMarkLoopASweepOrAReap) {
  CollectorFixture f;
  struct Nested : GCCallback {
    using GCCallback::GCCallback;
    void presweep() override { nested(); }
    void prereap() override { nested(); }
    void nested() {
      const std::uint32_t sweeps = getGC()->getSweeps();
      getGC()->collect(false);
      calls += 1;
      unchanged += getGC()->getSweeps() == sweeps;
    }
    int calls = 0, unchanged = 0;
  } callback(f.gc);
  new (f.gc) vxgc_test::Counted(nullptr, 0);
  f.gc->collect(false);
  EXPECT_EQ(callback.calls, 2) << "one reap and one sweep";
  EXPECT_EQ(callback.unchanged, 2);
}

TEST(GCTest, MemoryStatusChangeCollectsOnlyOnTheOwningThread) {
  Journal journal;
  CollectorFixture f;
  new (f.gc) Node(&journal, 1);
  const std::uint32_t sweeps = f.gc->getSweeps();
  f.gc->memoryStatusChange(MemoryStatus::kNormal, MemoryStatus::kSoftLimit);
  EXPECT_EQ(f.gc->getSweeps(), sweeps) << "a status change is not a request";
  // Another thread asks while this thread holds the collector: nothing runs
  // there; the owner collects at its next outermost exit.
  std::thread worker([&] { f.gc->memoryStatusChange(MemoryStatus::kReclaim, MemoryStatus::kReclaim); });
  worker.join();
  EXPECT_EQ(f.gc->getSweeps(), sweeps);
  EXPECT_TRUE(journal.destroyed.empty());
  f.enter.reset();
  EXPECT_EQ(f.gc->getSweeps(), sweeps + 1);
  EXPECT_EQ(journal.destroyed, std::vector<int>{1});
  // The owning thread's request collects at once.
  f.enter = std::make_unique<GCAutoEnter>(f.gc);
  f.gc->memoryStatusChange(MemoryStatus::kReclaim, MemoryStatus::kReclaim);
  EXPECT_EQ(f.gc->getSweeps(), sweeps + 2);
}

TEST(GCTest, RequestsFromOtherThreadsRunFinalisersOnTheOwner) {
  vxgc_test::ScopedHeap heap;
  Vxgc::EnterFrame frame;
  GC* gc = new GC(heap.operator->(), CollectorMode::kIncremental);
  std::thread::id finalisedOn;
  struct Recorder : GCFinalizedObject {
    explicit Recorder(std::thread::id* where) : where(where) {}
    ~Recorder() override { *where = std::this_thread::get_id(); }
    std::thread::id* where;
  };
  {
    GCAutoEnter enter(gc);
    new (gc) Recorder(&finalisedOn);
  }
  // The collector is free; a worker that runs out of memory asks it to
  // free memory.
  std::thread worker([&] { gc->memoryStatusChange(MemoryStatus::kReclaim, MemoryStatus::kReclaim); });
  worker.join();
  EXPECT_EQ(finalisedOn, std::thread::id());
  { GCAutoEnter enter(gc); }
  EXPECT_EQ(finalisedOn, std::this_thread::get_id());
  delete gc;
}

TEST(GCTest, LogMessagesAreBoundedAndFollowedByStatistics) {
  Vxgc::GCHeapConfig config = vxgc_test::ScopedHeap::defaults();
  config.collectorStats = true;
  vxgc_test::LogCapture log;
  CollectorFixture f(CollectorMode::kIncremental, config);
  log.text().clear();
  const std::string longText(10000, 'x');
  f.gc->log("%s%s\n", longText.c_str(), longText.c_str());
  EXPECT_EQ(log.text().find_first_not_of('x'), 4095u) << "cut at the 4 KB buffer";
  EXPECT_NE(log.text().find("[mem] ------- gross stats -----"), std::string::npos);
  EXPECT_NE(log.text().find("[mem] \tmark increments"), std::string::npos);
  log.text().clear();
  new (f.gc) Node(nullptr, 0);
  f.gc->collect(false);
  EXPECT_NE(log.text().find("[mem] sweep(1) reclaimed "), std::string::npos) << log.text();
}

}  // namespace

namespace {

// After an abort the collector is idle, unlocked and consistent; in the same
// frame it allocates and collects again, keeping what is reachable and
// finalising every dead object exactly once.
void expectUsableAfterAbort(GC* gc, EnterFrame& frame, Node** roots, Journal& journal, int liveIds) {
  EXPECT_FALSE(gc->isMarking());
  EXPECT_FALSE(gc->isSweeping());
  EXPECT_FALSE(gc->isLockHeld());
  EXPECT_EQ(gc->getOutermostGuard(), nullptr);
  EXPECT_EQ(gc->getMarkDepth(), 0);
  EXPECT_STREQ(gc->verify(), "");
  const bool finished = frame.run([&] {
    GCAutoEnter enter(gc);
    roots[1] = new (gc) Node(&journal, 100);
    gc->collect(false);
    gc->collect(false);
  });
  ASSERT_TRUE(finished);
  for (int id = 0; id < liveIds; ++id) EXPECT_FALSE(journal.died(id)) << id;
  EXPECT_EQ(roots[0]->id, 0);
  EXPECT_EQ(roots[0]->left->id, 1);
  EXPECT_EQ(roots[1]->id, 100);
  for (int id : journal.counts) EXPECT_EQ(journal.counts.count(id), 1u) << "finalised twice: " << id;
  EXPECT_STREQ(gc->verify(), "");
}

// Builds root -> 0 -> 1 (live) and 2..11 (garbage).
void buildGraph(GC* gc, Node** roots, Journal& journal) {
  roots[0] = new (gc) Node(&journal, 0);
  roots[0]->left = new (gc) Node(&journal, 1);
  for (int id = 2; id < 12; ++id) new (gc) Node(&journal, id);
}

TEST(GCAbortTest, AnAbortDuringIncrementalMarkingLeavesTheCollectorUsable) {
  Journal journal;
  vxgc_test::LogCapture log;
  vxgc_test::ScopedHeap heap;
  {
    EnterFrame frame;
    GC* gc = new GC(heap.operator->(), CollectorMode::kIncremental);
    Node* roots[2] = {};
    GCRoot root(gc, roots, sizeof roots);
    const bool finished = frame.run([&] {
      GCAutoEnter enter(gc);
      buildGraph(gc, roots, journal);
      gc->startMarking();
      gc->mark();
      ASSERT_TRUE(gc->isMarking());
      gc->alloc(std::size_t(1) << 40, 0);  // too large: the out-of-memory abort
    });
    EXPECT_FALSE(finished);
    expectUsableAfterAbort(gc, frame, roots, journal, 2);
    for (int id = 2; id < 12; ++id) EXPECT_TRUE(journal.died(id)) << id;
    delete gc;
  }
}

TEST(GCAbortTest, RunningOutOfMemoryDuringTheSweepLeavesTheCollectorUsable) {
  Journal journal;
  vxgc_test::LogCapture log;
  Vxgc::GCHeapConfig config = vxgc_test::ScopedHeap::defaults();
  config.heapLimit = 4096;  // 16 MB
  vxgc_test::ScopedHeap heap(config);
  {
    EnterFrame frame;
    GC* gc = new GC(heap.operator->(), CollectorMode::kIncremental);
    Node* roots[2] = {};
    GCRoot root(gc, roots, sizeof roots);
    // Allocates during the sweep until the heap's hard limit aborts.
    struct Hog : GCCallback {
      using GCCallback::GCCallback;
      void presweep() override {
        if (!armed) return;
        armed = false;
        sweeping = getGC()->isSweeping();
        void** chain = nullptr;
        for (;;) {
          auto** link = static_cast<void**>(getGC()->alloc(1 << 20, kAllocScanned));
          *link = chain;
          chain = link;
        }
      }
      bool armed = true;
      bool sweeping = false;
    } hog(gc);
    const bool finished = frame.run([&] {
      GCAutoEnter enter(gc);
      buildGraph(gc, roots, journal);
      gc->collect(false);
    });
    EXPECT_FALSE(finished);
    EXPECT_TRUE(hog.sweeping);
    EXPECT_NE(log.text().find("error: out of memory"), std::string::npos);
    EXPECT_TRUE(journal.destroyed.empty()) << "the abort came before finalisation";
    expectUsableAfterAbort(gc, frame, roots, journal, 2);
    for (int id = 2; id < 12; ++id) EXPECT_TRUE(journal.died(id)) << id;
    hog.destroy();
    delete gc;
  }
}

}  // namespace
