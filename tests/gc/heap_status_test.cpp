// Out-of-memory protocol: hard and soft limits, reclaim requests, the abort
// and the enter frames it unwinds to.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gc/collector_hooks.h"
#include "gc/gc_heap.h"
#include "gc/system_alloc.h"
#include "tests/gc/heap_test_support.h"

// Huge requests must fail with null, as the C library's allocator does,
// rather than be reported by the sanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using Vxgc::EnterFrame;
using Vxgc::GCHeap;
using Vxgc::GCHeapConfig;
using Vxgc::MemoryStatus;
using vxgc_test::LogCapture;
using vxgc_test::RecordingListener;
using vxgc_test::ScopedEnv;
using vxgc_test::ScopedHeap;

// Drives the process-wide heap into its limits and checks what follows: which listeners are asked
// to free memory, when an allocation returns null and when the heap aborts. The limit tests fill
// the free pages so that the next request needs growth, and read listener events recorded as
// "from>to" numbers. An abort unwinds to the thread's outermost enter frame, whose run then
// returns false; without a frame the process ends. The limits travel through environment
// variables, which must still be set while the defaults are read.
GCHeapConfig configFromEnvironment(const char* limit, const char* softLimit) {
  ScopedEnv hard("VXGC_HEAP_LIMIT", limit);
  ScopedEnv soft("VXGC_HEAP_SOFT_LIMIT", softLimit);
  return ScopedHeap::defaults();
}

std::uint32_t freePages(GCHeap* heap) { return heap->getTotalHeapSize() - heap->getAllocatedPages(); }

TEST(HeapLimitTest, HardLimitAsksListenersThenFailsOrAbortsToTheOutermostFrame) {
  ScopedHeap heap(configFromEnvironment("600", nullptr));
  ASSERT_EQ(heap->getConfig().heapLimit, 600u);
  std::vector<std::string> journal;
  RecordingListener first("A", &journal), second("B", &journal);
  heap->addOOMCallback(&first);
  heap->addOOMCallback(&second);
  LogCapture log;
  bool innerFinished = false;
  {
    EnterFrame frame;
    ASSERT_TRUE(frame.isRegistered());
    const bool finished = frame.run([&] {
      heap->alloc(freePages(heap.operator->()));
      // The request needs growth beyond the limit. Each of the three tries
      // asks every listener, round robin: the next request starts with the
      // listener the last one ended with.
      EXPECT_EQ(heap->alloc(100, GCHeap::kAllowGrowth | GCHeap::kMayFail), nullptr);
      // Two listeners in three tries make six entries. Try one ends with B, so try two starts with
      // B and ends with A, and try three starts with A. The pair 0>0 is a plea to free memory, not
      // a change: the status read next is still kNormal.
      EXPECT_EQ(journal, (std::vector<std::string>{"A:0>0", "B:0>0", "B:0>0", "A:0>0", "A:0>0", "B:0>0"}));
      EXPECT_EQ(heap->getStatus(), MemoryStatus::kNormal);
      EXPECT_EQ(heap->verify(), "");

      EnterFrame inner;
      // This thread already has a registered frame, so the inner one does not register and the
      // abort cannot land in it.
      EXPECT_FALSE(inner.isRegistered());
      (void)inner.run([&] { heap->alloc(100); });
      innerFinished = true;
    });
    EXPECT_FALSE(finished);
    EXPECT_FALSE(innerFinished) << "the abort passes inner frames";
    EXPECT_EQ(heap->getStatus(), MemoryStatus::kAbort);
    EXPECT_EQ(LogCapture::text(), "error: out of memory\n");
    // Three from the request that returned null and three more from the one that aborted.
    EXPECT_EQ(first.count("0>0"), 6);
    // Entry is refused to threads without a frame, not to this one.
    EXPECT_FALSE(GCHeap::refusesEntry());
    bool otherThreadRefused = false;
    std::thread([&] { otherThreadRefused = GCHeap::refusesEntry(); }).join();
    EXPECT_TRUE(otherThreadRefused);
    EXPECT_EQ(first.count("3>3"), 0) << "told when the last frame leaves";
  }
  // The end of the block above ended the outermost frame, which sends 3>3 and destroys the heap.
  // The listeners are declared outside that block because they must still exist at that moment.
  EXPECT_EQ(first.count("3>3"), 1);
  EXPECT_EQ(second.count("3>3"), 1);
  EXPECT_EQ(GCHeap::getInstance(), nullptr) << "the aborted heap destroyed itself";
  EXPECT_TRUE(GCHeap::refusesEntry());
}

// With a limit of 80 pages, 40 held and the rest filled, 30 more do not fit until A gives the 40
// back. B is then not asked, and no second try is made, so the journal has one entry.
TEST(HeapLimitTest, ReclaimStopsWithTheFirstListenerThatFreesEnough) {
  GCHeapConfig config = configFromEnvironment("80", nullptr);
  config.initialPages = 32;
  ScopedHeap heap(config);
  std::vector<std::string> journal;
  RecordingListener freeing("A", &journal), idle("B", &journal);
  void* held = heap->alloc(40);
  heap->alloc(freePages(heap.operator->()));
  freeing.action = [&](MemoryStatus, MemoryStatus) {
    if (held != nullptr) heap->free(held);
    held = nullptr;
  };
  heap->addOOMCallback(&freeing);
  heap->addOOMCallback(&idle);
  // The listener's free lets the decommit pass give back more than the
  // request; the heap then grows within its limit.
  EXPECT_NE(heap->alloc(30), nullptr);
  EXPECT_EQ(journal, std::vector<std::string>{"A:0>0"});
  EXPECT_LE(heap->getTotalHeapSize(), 80u);
  EXPECT_EQ(heap->verify(), "");
}

TEST(HeapLimitTest, SoftLimitIsAnnouncedOnceAndRefusesMayFailAllocations) {
  ScopedHeap heap(configFromEnvironment(nullptr, "600"));
  ASSERT_EQ(heap->getConfig().heapSoftLimit, 600u);
  RecordingListener listener;
  heap->addOOMCallback(&listener);
  EnterFrame frame;
  const bool finished = frame.run([&] {
    heap->alloc(freePages(heap.operator->()));
    void* grown = heap->alloc(100);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(heap->getStatus(), MemoryStatus::kSoftLimit);
    EXPECT_EQ(listener.count("1>2"), 1);
    // One page either way: the request that may fail gets null above the soft limit, while the
    // plain one after it still succeeds.
    EXPECT_EQ(heap->alloc(1, GCHeap::kAllowGrowth | GCHeap::kMayFail), nullptr);
    void* more = heap->alloc(1);
    EXPECT_NE(more, nullptr);
    EXPECT_EQ(listener.count("1>2"), 1) << "told once";
    // Both blocks must be free before the decommit, which gives their pages back and so brings the
    // total down to 600 or less; the status then returns to kNormal and 2>1 is sent.
    heap->free(grown);
    heap->free(more);
    heap->decommitFreeRuns();
    EXPECT_LE(heap->getTotalHeapSize(), 600u);
    EXPECT_EQ(heap->getStatus(), MemoryStatus::kNormal);
    EXPECT_EQ(listener.count("2>1"), 1);
    EXPECT_EQ(heap->verify(), "");
  });
  EXPECT_TRUE(finished);
}

// Journals what the abort does, in order.
std::vector<std::string>& abortJournal() {
  static std::vector<std::string> journal;
  return journal;
}

struct JournalledObject : Vxgc::AbortUnwindObject {
  JournalledObject(std::string name, EnterFrame* frame, bool removesItself)
      : name(std::move(name)), frame(frame), removesItself(removesItself) {}
  void unwind() override {
    abortJournal().push_back("unwind " + name);
    // Removal happens while the frame is calling its objects, so the frame's walk has to survive
    // losing the current entry.
    if (removesItself) frame->removeAbortUnwindObject(this);
  }
  std::string name;
  EnterFrame* frame;
  bool removesItself;
};

TEST(HeapAbortTest, ReleasesCollectorsAndUnwindObjectsBeforeUnwinding) {
  ScopedHeap heap;
  char collecting = 0, current = 0;
  // Static because the hook below captures nothing and could not otherwise name it.
  static Vxgc::GC* collectingGc;
  collectingGc = reinterpret_cast<Vxgc::GC*>(&collecting);
  abortJournal().clear();
  Vxgc::CollectorHooks hooks;
  hooks.abortCollection = [](Vxgc::GC* gc) {
    const bool aborted = GCHeap::getInstance()->getStatus() == MemoryStatus::kAbort;
    abortJournal().push_back(std::string("abortCollection ") + (gc == collectingGc ? "collecting" : "current") +
                             (aborted ? " (status 3)" : ""));
  };
  // The hooks and the log callback are process-wide, so the previous ones are kept and put back at
  // the end for the tests that follow.
  Vxgc::CollectorHooks previous = Vxgc::installCollectorHooks(hooks);
  vmpiLogCallback previousLog = vmpiSetDebugLogCallback([](const char* message) {
    abortJournal().push_back(std::string("log ") + message);
  });
  {
    EnterFrame frame;
    JournalledObject first("first", &frame, true), second("second", &frame, false);
    const bool finished = frame.run([&] {
      frame.setCollector(reinterpret_cast<Vxgc::GC*>(&current));
      frame.setCollectingCollector(collectingGc);
      frame.addAbortUnwindObject(&first);
      frame.addAbortUnwindObject(&second);
      heap->signalObjectTooLarge();
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(frame.getCollectingCollector(), nullptr);
    // The status is already kAbort when the first hook runs. The collecting collector is released
    // before the current one, and unwind objects run newest first: second was added last and goes
    // first.
    EXPECT_EQ(abortJournal(), (std::vector<std::string>{
                                  "log Implementation limit exceeded: attempting to allocate too-large object\n",
                                  "log error: out of memory\n",
                                  "abortCollection collecting (status 3)",
                                  "abortCollection current (status 3)",
                                  "unwind second",
                                  "unwind first",
                              }));
  }
  vmpiSetDebugLogCallback(previousLog);
  Vxgc::installCollectorHooks(previous);
}

void logToStderr(const char* message) { std::fputs(message, stderr); }

TEST(HeapAbortDeathTest, ExitCodeEndsTheProcessWithoutUnwinding) {
  // The threadsafe style runs the test again in a fresh child process, so the heap is created
  // inside the statement, not before it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        vmpiSetDebugLogCallback(logToStderr);
        GCHeapConfig config = configFromEnvironment("600", nullptr);
        config.outOfMemoryExitCode = 3;
        GCHeap::init(config);
        EnterFrame frame;
        (void)frame.run([] { GCHeap::getInstance()->alloc(1000); });
        std::fputs("unwound", stderr);
      },
      testing::ExitedWithCode(3), "^error: out of memory\n$");
}

TEST(HeapAbortDeathTest, AbortWithoutAFrameEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        vmpiSetDebugLogCallback(logToStderr);
        GCHeap::init(configFromEnvironment("600", nullptr));
        GCHeap::getInstance()->alloc(1000);
      },
      "error: out of memory");
}

TEST(SystemAllocTest, FailureAsksListenersOnceThenAborts) {
  ScopedHeap heap;
  RecordingListener listener;
  heap->addOOMCallback(&listener);
  // 2^60 bytes is far more than a 64-bit process can address, so the request is bound to fail.
  const std::size_t impossible = std::size_t(1) << 60;
  EXPECT_EQ(Vxgc::systemAlloc(impossible, Vxgc::kCanFail), nullptr);
  EXPECT_TRUE(listener.events.empty()) << "a failure that is allowed asks nobody";

  auto* zeroed = static_cast<unsigned char*>(Vxgc::systemAlloc(64, Vxgc::kZero));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(zeroed[i], 0);
  Vxgc::systemFree(zeroed);

  LogCapture log;
  EnterFrame frame;
  // Flags of 0 mean the call may not fail: the listener is asked once, not in three tries as for
  // heap pages, and then the heap aborts.
  EXPECT_FALSE(frame.run([&] { Vxgc::systemAlloc(impossible, 0); }));
  EXPECT_EQ(listener.events, std::vector<std::string>{"0>0"});
}

TEST(EnterFrameTest, NoHeapMeansEntryIsRefusedAndFramesAreInert) {
  ASSERT_EQ(GCHeap::getInstance(), nullptr);
  EXPECT_TRUE(GCHeap::refusesEntry());
  EnterFrame frame;
  EXPECT_FALSE(frame.isRegistered());
  // Refused and not registered are different: a plain frame without a heap is merely inert and its
  // run still calls the body.
  EXPECT_FALSE(frame.refused());
  bool ran = false;
  EXPECT_TRUE(frame.run([&] { ran = true; }));
  EXPECT_TRUE(ran);
  // The platform's entry, which tests the refusal as it registers, runs
  // nothing without a heap.
  EnterFrame entry(EnterFrame::kUnlessRefused);
  EXPECT_TRUE(entry.refused());
  ran = false;
  EXPECT_FALSE(entry.run([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

// The platform's entry registers exactly when refusesEntry would answer
// false: a healthy heap admits it, an aborted one refuses a thread without a
// frame (which then holds nothing of the heap: the last frame still
// destroys it), and a thread inside its frame is admitted as an inner frame.
TEST(EnterFrameTest, TheUnlessRefusedEntryRegistersOnlyWhereEntryIsAllowed) {
  ScopedHeap heap(configFromEnvironment("600", nullptr));
  {
    EnterFrame entry(EnterFrame::kUnlessRefused);
    EXPECT_FALSE(entry.refused());
    EXPECT_TRUE(entry.isRegistered());
  }
  LogCapture log;
  {
    EnterFrame frame;
    EXPECT_FALSE(frame.run([&] { heap->alloc(100000); }));
    ASSERT_EQ(heap->getStatus(), MemoryStatus::kAbort);
    EnterFrame inner(EnterFrame::kUnlessRefused);
    EXPECT_FALSE(inner.refused()) << "this thread is inside its frame";
    EXPECT_FALSE(inner.isRegistered());
    // refused and registered start as the opposite of what is expected, so a thread that set
    // nothing would fail the test.
    bool refused = false, registered = true, ran = false;
    std::thread([&] {
      EnterFrame entry(EnterFrame::kUnlessRefused);
      refused = entry.refused();
      registered = entry.isRegistered();
      static_cast<void>(entry.run([&] { ran = true; }));
    }).join();
    EXPECT_TRUE(refused);
    EXPECT_FALSE(registered);
    EXPECT_FALSE(ran);
  }
  EXPECT_EQ(GCHeap::getInstance(), nullptr) << "the refused entry kept nothing alive";
}

}  // namespace
