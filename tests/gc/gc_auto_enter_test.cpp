// Collector entry and exit, scratch memory, and the sweep's sequence around
// callbacks.
#include "gc/gc_auto_enter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gc/gc_alloc.h"
#include "gc/vxgc.h"
#include "tests/gc/gc_test_support.h"

namespace {

using namespace Vxgc;
using vxgc_test::CollectorFixture;
using vxgc_test::hide;
using vxgc_test::Journal;
using vxgc_test::Node;

// The collector needs the heap, so the heap is built first; the destructor body deletes the
// collector before the members are destroyed, so the heap outlives it.
struct Collector {
  vxgc_test::ScopedHeap heap;
  EnterFrame frame;
  GC* gc = new GC(heap.operator->(), CollectorMode::kIncremental);
  ~Collector() { delete gc; }
};

TEST(GCAutoEnterTest, OnlyTheOutermostGuardLocksAndDoesPendingWork) {
  Journal journal;
  Collector c;
  {
    GCAutoEnter outer(c.gc);
    EXPECT_EQ(c.gc->getOutermostGuard(), &outer);
    EXPECT_TRUE(c.gc->isLockHeld());
    EXPECT_EQ(c.frame.getCollector(), c.gc);
    {
      GCAutoEnter inner(c.gc);
      // The pointer is dropped at once, so nothing keeps the object alive, yet its destruction
      // waits until the outer guard exits.
      new (c.gc) vxgc_test::Counted(&journal, 1);
    }
    EXPECT_TRUE(journal.destroyed.empty()) << "an inner exit does no pending work";
    EXPECT_TRUE(c.gc->isLockHeld());
    EXPECT_EQ(c.frame.getCollector(), c.gc);
  }
  EXPECT_EQ(journal.destroyed, std::vector<int>{1}) << "the outermost exit reaps";
  EXPECT_FALSE(c.gc->isLockHeld());
  EXPECT_EQ(c.frame.getCollector(), nullptr);
  GCAutoEnter none(nullptr);
  EXPECT_EQ(none.getGC(), nullptr);
}

TEST(GCAutoEnterTest, ARequestedFullCollectionRunsAtTheNextEntry) {
  Journal journal;
  Collector c;
  { GCAutoEnter enter(c.gc); }
  const std::uint32_t sweeps = c.gc->getSweeps();
  c.gc->requestFullCollection();
  {
    GCAutoEnter enter(c.gc);
    // Read straight after construction, so the requested collection must have run inside the
    // guard's constructor.
    EXPECT_EQ(c.gc->getSweeps(), sweeps + 1);
    EXPECT_FALSE(c.gc->getPolicy().fullCollectionRequested);
  }
  EXPECT_EQ(c.gc->getSweeps(), sweeps + 1) << "the exit only reaps";
}

TEST(GCAutoEnterTest, AnotherThreadWaitsForTheHolder) {
  Collector c;
  std::atomic<int> stage{0};
  std::atomic<bool> workerInside{false};
  // Declared outside the block so that the join can follow the guard's release; joining while
  // holding the guard would deadlock, as the worker waits for it.
  std::thread worker;
  {
    GCAutoEnter enter(c.gc);
    worker = std::thread([&] {
      stage = 1;
      GCAutoEnter theirs(c.gc);
      workerInside = true;
    });
    while (stage.load() == 0) std::this_thread::yield();
    // The worker sets stage before it tries to enter, so the pause gives it time to reach the
    // lock. A slower worker still leaves workerInside false, so a slow machine cannot fail the
    // check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(workerInside.load());
  }
  worker.join();
  EXPECT_TRUE(workerInside.load());
  EXPECT_FALSE(c.gc->isLockHeld());
}

TEST(GCAutoEnterTest, AnExceptionThroughTheGuardReleasesTheCollector) {
  Collector c;
  try {
    GCAutoEnter enter(c.gc);
    // Unwinding destroys the guard before the handler is entered.
    throw 42;
  } catch (int) {
  }
  EXPECT_FALSE(c.gc->isLockHeld());
  EXPECT_EQ(c.gc->getOutermostGuard(), nullptr);
}

TEST(ScratchMemoryTest, PushAndPopAcrossChunks) {
  CollectorFixture f;
  GC* gc = f.gc;
  ScratchMark small;
  char* ten = static_cast<char*>(gc->allocaPush(10, &small));
  EXPECT_EQ(gc->getScratchTop() - ten, 16) << "rounded to 8";
  // Leave 904 bytes in the first chunk, then ask for more than that.
  ScratchMark filler;
  gc->allocaPush(GC::kFirstScratchChunk - 16 - 904, &filler);
  ASSERT_EQ(gc->getScratchChunks()->limit - gc->getScratchTop(), 904);
  ScratchMark big;
  // 4004 rounds up to 4008, more than the 904 bytes left, so a new chunk of exactly that size
  // becomes the head of the chunk list.
  char* chunk = static_cast<char*>(gc->allocaPush(4004, &big));
  EXPECT_EQ(gc->getScratchChunks()->start, chunk);
  EXPECT_EQ(gc->getScratchChunks()->limit - chunk, 4008);
  GC::allocaRelease(big);
  EXPECT_EQ(gc->getScratchChunks()->prev, nullptr) << "the new chunk is freed";
  // The saved top lies in the first chunk, so this release steps back across the chunk boundary.
  // Marks are released newest first.
  EXPECT_EQ(gc->getScratchTop(), big.savedTop);
  GC::allocaRelease(filler);
  GC::allocaRelease(small);
  EXPECT_EQ(gc->getScratchTop(), gc->getScratchChunks()->start);
}

TEST(ScratchMemoryTest, ScratchMemoryIsARootThatPins) {
  Journal journal;
  CollectorFixture f;
  ScratchMark mark;
  auto** slots = static_cast<Node**>(f.gc->allocaPush(2 * sizeof(Node*), &mark));
  slots[0] = new (f.gc) Node(&journal, 1);
  auto** counted = static_cast<vxgc_test::Counted**>(f.gc->allocaPush(sizeof(void*), &mark));
  *counted = new (f.gc) vxgc_test::Counted(&journal, 2);
  // The test stores its pointers to both objects only in scratch memory, so that is what must keep
  // them alive here.
  f.gc->collect(false);
  EXPECT_TRUE(journal.destroyed.empty());
  slots[0] = nullptr;
  *counted = nullptr;
  f.gc->collect(false);
  EXPECT_EQ(journal.counts.size(), 2u);
}

TEST(GCSweepTest, ACollectionWithoutGarbageStillCallsTheCallbacksOnce) {
  Vxgc::GCHeapConfig config = vxgc_test::ScopedHeap::defaults();
  config.collectorStats = true;
  vxgc_test::LogCapture log;
  CollectorFixture f(CollectorMode::kIncremental, config);
  f.gc->collect(false);
  struct Counter : GCCallback {
    using GCCallback::GCCallback;
    void presweep() override { ++pre; }
    void postsweep() override { ++post; }
    int pre = 0, post = 0;
  } counter(f.gc);
  // The first collection ran before counter existed and its log text is dropped here, so the
  // counts and the message belong to the second alone.
  log.text().clear();
  f.gc->collect(false);
  EXPECT_EQ(counter.pre, 1);
  EXPECT_EQ(counter.post, 1);
  EXPECT_NE(log.text().find("reclaimed 0 whole pages (0 kb)"), std::string::npos) << log.text();
}

TEST(GCSweepTest, PresweepCallbacksKeepObjectsOnlyByQueueingThem) {
  Journal journal;
  CollectorFixture f;
  Node* rootSlot[1] = {};
  GCRoot root(f.gc, rootSlot, sizeof rootSlot);
  // Tries two ways to save an object during presweep: queued is handed to the collector as work
  // and survives, while stored is only written to a root and dies.
  struct Keeper : GCCallback {
    Keeper(GC* gc, Node** rootSlot) : GCCallback(gc), rootSlot(rootSlot) {}
    void presweep() override {
      if (queued != nullptr) getGC()->queueWorkItem(queued, sizeof(Node) | 1);
      *rootSlot = stored;  // too late: roots are not scanned again
    }
    Node** rootSlot;
    Node* queued = nullptr;
    Node* stored = nullptr;
  } keeper(f.gc, rootSlot);
  keeper.queued = new (f.gc) Node(&journal, 1);
  keeper.stored = new (f.gc) Node(&journal, 2);
  f.gc->collect(false);
  EXPECT_FALSE(journal.died(1));
  EXPECT_TRUE(journal.died(2));
  // Comes before the slot is cleared, because another presweep would write stored, by now a dead
  // node, back into the root.
  keeper.destroy();
  rootSlot[0] = nullptr;
}

TEST(GCSweepTest, TheSweepFlagLeavesNoBlockToSweepLazily) {
  for (bool flag : {false, true}) {
    Journal journal;
    Vxgc::GCHeapConfig config = vxgc_test::ScopedHeap::defaults();
    config.collectorSweepFlag = flag;
    CollectorFixture f(CollectorMode::kIncremental, config);
    Node* roots[1];
    GCRoot root(f.gc, roots, sizeof roots);
    roots[0] = new (f.gc) Node(&journal, 0);
    for (int i = 1; i < 20; ++i) new (f.gc) Node(&journal, i);
    f.gc->collect(false);
    GCAlloc* owner = f.gc->getAllocator(kAllocScanned, sizeClassFor(sizeof(Node)));
    // Under both settings collect destroys nodes 1 to 19 and keeps the rooted node 0; the flag
    // decides only whether blocks of this size class still wait to be swept.
    EXPECT_EQ(owner->hasBlocksToSweep(), !flag);
    EXPECT_EQ(journal.destroyed.size(), 19u);
  }
}

}  // namespace
