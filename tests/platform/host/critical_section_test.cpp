// Critical sections: recursion, release by an out-of-memory abort, frames
// entered and left, destruction while held, and monitors whose conditions
// hand the section to other threads while they wait.
#include "platform/host/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gc/gc_heap.h"
#include "platform/host/clock.h"
#include "platform/host/monitor.h"
#include "tests/gc/heap_test_support.h"

namespace {

bool otherThreadCanEnter(CoreCriticalSectionBase& section) {
  bool entered = false;
  std::thread([&] {
    entered = section.tryEnter();
    if (entered) section.leave();
  }).join();
  return entered;
}

TEST(CriticalSectionTest, RecursiveEntriesNeedAsManyExits) {
  PlatformCriticalSection section;
  section.enter();
  section.enter();
  EXPECT_EQ(section.recursionDepth(), 2u);
  EXPECT_FALSE(otherThreadCanEnter(section));
  section.leave();
  EXPECT_TRUE(section.isHeldByCurrentThread());
  EXPECT_FALSE(otherThreadCanEnter(section));
  section.leave();
  EXPECT_FALSE(section.isHeldByCurrentThread());
  EXPECT_TRUE(otherThreadCanEnter(section));
  section.leave();  // not held: nothing happens
  EXPECT_TRUE(otherThreadCanEnter(section));
}

TEST(CriticalSectionTest, AbortReleasesEveryLevelAndUnlinks) {
  vxgc_test::ScopedHeap heap;
  vxgc_test::LogCapture log;
  PlatformCriticalSection held, released;
  Vxgc::EnterFrame frame;
  const bool finished = frame.run([&] {
    CriticalSectionScope first(held);
    CriticalSectionScope second(held);
    CriticalSectionScope third(held);
    EXPECT_EQ(held.recursionDepth(), 3u);
    EXPECT_TRUE(held.isRegisteredWithFrame());
    {
      CriticalSectionScope done(released);
    }
    EXPECT_FALSE(released.isRegisteredWithFrame());
    heap->signalInconsistentHeapState("test");
  });
  EXPECT_FALSE(finished);
  EXPECT_FALSE(held.isHeldByCurrentThread());
  EXPECT_EQ(held.recursionDepth(), 0u);
  EXPECT_FALSE(held.isRegisteredWithFrame());
  EXPECT_TRUE(otherThreadCanEnter(held));
  EXPECT_TRUE(otherThreadCanEnter(released));
  EXPECT_EQ(vxgc_test::LogCapture::text(), "Inconsistent heap state: test\nerror: out of memory\n");
}

TEST(CriticalSectionTest, FrameRegistrationFollowsTheOutermostLevel) {
  vxgc_test::ScopedHeap heap;
  PlatformCriticalSection section;
  Vxgc::EnterFrame frame;
  ASSERT_TRUE(frame.run([&] {
    section.enter();
    section.enter();
    section.leave();
    EXPECT_TRUE(section.isRegisteredWithFrame()) << "still held once";
    section.leave();
    EXPECT_FALSE(section.isRegisteredWithFrame());
  }));
}

TEST(CriticalSectionTest, SectionsEnteredOutsideAFrameAreNotRegistered) {
  vxgc_test::ScopedHeap heap;
  PlatformCriticalSection section;
  section.enter();
  EXPECT_FALSE(section.isRegisteredWithFrame());
  Vxgc::EnterFrame frame;
  {
    vxgc_test::LogCapture log;
    EXPECT_FALSE(frame.run([&] { heap->signalObjectTooLarge(); }));
  }
  EXPECT_TRUE(section.isHeldByCurrentThread()) << "only sections held inside the frame are unwound";
  section.leave();
}

// A recursive mutex would let its holder's own try-lock succeed, and the
// section would destroy a mutex still in use and leave the frame pointing at
// freed memory; under ASan the abort below would then read freed memory.
TEST(CriticalSectionTest, DestroyingASectionItsThreadHoldsLeavesTheFrame) {
  vxgc_test::ScopedHeap heap;
  vxgc_test::LogCapture log;
  Vxgc::EnterFrame frame;
  EXPECT_FALSE(frame.run([&] {
    auto* section = new PlatformCriticalSection;
    section->enter();
    section->enter();
    EXPECT_TRUE(section->isValid());
    delete section;
    heap->signalObjectTooLarge();
  }));
}

struct QueueState {
  int items = 0;
  Condition notEmpty;
};

TEST(MonitorTest, AWaiterLetsOtherThreadsInAndGetsItsLevelsBack) {
  vxgc_test::ScopedHeap heap;
  Monitor<QueueState> monitor;
  Vxgc::EnterFrame frame;
  ASSERT_TRUE(frame.run([&] {
    MonitorScope outer(monitor);
    MonitorScope inner(monitor);
    std::thread producer([&] {
      Vxgc::EnterFrame producerFrame;
      ASSERT_TRUE(producerFrame.run([&] {
        MonitorScope scope(monitor);
        EXPECT_TRUE(monitor.isRegisteredWithFrame());
        ++monitor.items;
        monitor.notEmpty.signal();
      }));
    });
    while (monitor.items == 0) monitor.notEmpty.wait(monitor);
    EXPECT_EQ(monitor.recursionDepth(), 2u);
    EXPECT_TRUE(monitor.isHeldByCurrentThread());
    EXPECT_TRUE(monitor.isRegisteredWithFrame());
    producer.join();
  }));
  EXPECT_FALSE(monitor.isHeldByCurrentThread());
}

TEST(MonitorTest, TimedWaitAnswersFalseWhenTimeRunsOut) {
  Monitor<QueueState> monitor;
  MonitorScope scope(monitor);
  EXPECT_FALSE(monitor.notEmpty.waitFor(monitor, 5));
  EXPECT_TRUE(monitor.isHeldByCurrentThread());
}

// Under a virtual clock the wait ends when the clock has moved far enough,
// however little real time passed, and a signal still ends it at once.
TEST(MonitorTest, HostTimeWaitFollowsAVirtualClock) {
  VirtualClock clock;
  ScopedHostClock installed(clock);
  Monitor<QueueState> monitor;
  std::atomic<int> outcome{-1};
  std::atomic<bool> waiting{false};
  std::thread waiter([&] {
    MonitorScope scope(monitor);
    waiting = true;  // the monitor is free again only inside the wait
    outcome = monitor.notEmpty.waitForHostTime(monitor, 10000) ? 1 : 0;
  });
  while (true) {
    MonitorScope scope(monitor);
    if (waiting) break;
  }
  clock.advanceMilliseconds(9999);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(outcome.load(), -1) << "one virtual millisecond short";
  clock.advanceMilliseconds(1);
  waiter.join();
  EXPECT_EQ(outcome.load(), 0);

  outcome = -1;
  std::thread signalled([&] {
    MonitorScope scope(monitor);
    while (monitor.items == 0 && outcome.load() != 0)
      outcome = monitor.notEmpty.waitForHostTime(monitor, 10000) ? 1 : 0;
  });
  {
    MonitorScope scope(monitor);
    ++monitor.items;
    monitor.notEmpty.signal();
  }
  signalled.join();
  EXPECT_NE(outcome.load(), 0) << "woken, not timed out";
}

}  // namespace
