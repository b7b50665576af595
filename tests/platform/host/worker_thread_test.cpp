// Worker threads: cooperative stop, bodies that return at once, restarts,
// bodies the heap refuses, deadlines past 2^31 ms; events with timed waits.
#include "platform/host/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <sched.h>

#include "platform/host/clock.h"
#include "tests/gc/heap_test_support.h"

struct TThreadWaitTestAccess {
  static void wakeWithoutSignal(TThreadWait& event) {
    pthread_mutex_lock(&event.m_mutex);
    pthread_cond_broadcast(&event.m_condition);
    pthread_mutex_unlock(&event.m_mutex);
  }
};

namespace {

void returnAtOnce(void* ran) { static_cast<std::atomic<int>*>(ran)->fetch_add(1); }

struct PollingBody {
  TSafeThread* thread;
  std::atomic<bool> started{false};
  static void run(void* self) {
    auto* body = static_cast<PollingBody*>(self);
    body->started = true;
    while (!body->thread->isQuitRequested()) yieldThread();
  }
};

bool waitUntilStopped(TSafeThread& thread) { return thread.stop(5000); }

TEST(WorkerThreadTest, BodyThatReturnsLeavesBothFlagsClear) {
  vxgc_test::ScopedHeap heap;
  std::atomic<int> ran{0};
  TSafeThread thread;
  ASSERT_EQ(thread.start(returnAtOnce, &ran), 0);
  EXPECT_TRUE(waitUntilStopped(thread));
  EXPECT_FALSE(thread.isRunning());
  EXPECT_FALSE(thread.isQuitRequested());
  ASSERT_EQ(thread.start(returnAtOnce, &ran), 0) << "a finished wrapper starts again";
  EXPECT_TRUE(waitUntilStopped(thread));
  EXPECT_EQ(ran.load(), 2);
}

TEST(WorkerThreadTest, StopAfterTheBodyReturnedLeavesNoQuitForTheNextBody) {
  vxgc_test::ScopedHeap heap;
  std::atomic<int> ran{0};
  TSafeThread thread;
  ASSERT_EQ(thread.start(returnAtOnce, &ran), 0);
  while (thread.isRunning()) yieldThread();
  EXPECT_TRUE(thread.stop(5000));
  EXPECT_FALSE(thread.isQuitRequested());
  PollingBody body{&thread};
  ASSERT_EQ(thread.start(PollingBody::run, &body), 0);
  while (!body.started) yieldThread();
  sleepMilliseconds(20);
  EXPECT_TRUE(thread.isRunning()) << "the new body was told to quit before anyone asked";
  EXPECT_TRUE(thread.stop(5000));
}

TEST(WorkerThreadTest, StopIsCooperative) {
  vxgc_test::ScopedHeap heap;
  TSafeThread thread(7);
  PollingBody body{&thread};
  ASSERT_EQ(thread.start(PollingBody::run, &body, 1), 0);
  while (!body.started) yieldThread();
  EXPECT_EQ(thread.start(PollingBody::run, &body), EBUSY);
  EXPECT_TRUE(thread.stop(5000));
  EXPECT_FALSE(thread.isRunning());
  EXPECT_EQ(thread.threadType(), 7);
}

// A body blocked until the test releases it.
struct BlockedBody {
  TThreadWait release;
  static void run(void* self) { static_cast<BlockedBody*>(self)->release.wait(-1); }
};

// stop() on a body that does not return checks every 20 ms until its
// deadline. With a 32-bit millisecond clock a deadline past 2^31 ms would
// wrap below the start and stop() would give up at once, or never.
TEST(WorkerThreadTest, StopGivesUpAtItsDeadline) {
  struct Case {
    const char* name;
    std::uint64_t clockStartMs;
    std::int64_t timeoutMs;
    std::int64_t expectedWaitMs;
  };
  const Case cases[] = {
      {"stop_zero_checks_once", 0, 0, 20},
      {"deadline_past_2_to_31", 2147483648u - 50, 100, 100},
  };
  vxgc_test::ScopedHeap heap;
  for (const Case& c : cases) {
    TSafeThread thread;
    BlockedBody body;
    ASSERT_EQ(thread.start(BlockedBody::run, &body), 0);
    {
      VirtualClock clock(c.clockStartMs * 1000);
      ScopedHostClock installed(clock);
      EXPECT_FALSE(thread.stop(c.timeoutMs)) << c.name;
      EXPECT_EQ(getMillisecondClock() - std::int64_t(c.clockStartMs), c.expectedWaitMs) << c.name;
    }
    EXPECT_TRUE(thread.isQuitRequested());
    body.release.signal();
    EXPECT_TRUE(waitUntilStopped(thread));
  }
}

// Under a virtual clock stop() spends its time-out in yields; the real-time
// form waits for a body that takes real time to notice the request.
TEST(WorkerThreadTest, StopWithinRealTimeIgnoresAVirtualClock) {
  vxgc_test::ScopedHeap heap;
  VirtualClock clock(0);
  ScopedHostClock installed(clock);
  struct SlowBody {
    TSafeThread* thread;
    static void run(void* self) {
      auto* body = static_cast<SlowBody*>(self);
      while (!body->thread->isQuitRequested()) yieldThread();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  };
  TSafeThread thread;
  SlowBody body{&thread};
  ASSERT_EQ(thread.start(SlowBody::run, &body), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(thread.stopWithinRealTime(20)) << "the body is still in its 200 ms";
  EXPECT_TRUE(thread.stopWithinRealTime(5000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(getMillisecondClock(), 0) << "the virtual clock did not move";
}

TEST(WorkerThreadTest, BodyIsNotRunWhenTheHeapRefusesEntry) {
  std::atomic<int> ran{0};
  TSafeThread thread;
  ASSERT_EQ(thread.start(returnAtOnce, &ran), 0);
  EXPECT_TRUE(waitUntilStopped(thread));
  EXPECT_EQ(ran.load(), 0);
}

// Both ways of signalling: under the mutex, and waking after it.
using SignalWay = void (TThreadWait::*)();
const SignalWay kSignalWays[] = {&TThreadWait::signal, &TThreadWait::signalAfterUnlock};

TEST(ThreadWaitTest, SignalBeforeWaitIsKeptForOneWait) {
  for (SignalWay give : kSignalWays) {
    TThreadWait event;
    (event.*give)();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.wait(1000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(event.wait(10));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
    (event.*give)();
    event.reset();
    EXPECT_TRUE(event.wait(1));
  }
}

// A wake-up without a signal (the condition may wake spuriously) is no
// signal: the wait goes on to its time-out and reports it.
TEST(ThreadWaitTest, AWakeUpWithoutASignalKeepsWaiting) {
  TThreadWait event;
  std::atomic<bool> timedOut{false};
  std::chrono::steady_clock::duration waited{};
  std::thread waiter([&] {
    const auto start = std::chrono::steady_clock::now();
    timedOut = event.wait(300);
    waited = std::chrono::steady_clock::now() - start;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  TThreadWaitTestAccess::wakeWithoutSignal(event);
  waiter.join();
  EXPECT_TRUE(timedOut.load());
  EXPECT_GE(waited, std::chrono::milliseconds(300));
}

TEST(ThreadWaitTest, UnboundedWaitEndsOnSignal) {
  vxgc_test::ScopedHeap heap;
  for (SignalWay give : kSignalWays) {
    struct Signal {
      TThreadWait event;
      SignalWay give = nullptr;
    } signal;
    signal.give = give;
    TSafeThread signaller;
    ASSERT_EQ(signaller.start(
                  [](void* s) {
                    auto* e = static_cast<Signal*>(s);
                    (e->event.*(e->give))();
                  },
                  &signal),
              0);
    EXPECT_FALSE(signal.event.wait(-1));
    EXPECT_TRUE(waitUntilStopped(signaller));
  }
}

TEST(ThreadHelpersTest, ProcessorCountAndCurrentProcessorFollowTheThreadsAffinity) {
  // Run on a thread of its own, so the test's thread keeps its affinity.
  std::thread([] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(getThreadProcessorCount(), CPU_COUNT(&allowed));
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(getThreadProcessorCount(), 1);
    EXPECT_EQ(getCurrentProcessor(), first);
  }).join();
}

TEST(ThreadHelpersTest, ProcessorCountAndVirtualSleep) {
  EXPECT_GE(getProcessorCount(), 1);
  VirtualClock clock;
  ScopedHostClock installed(clock);
  sleepMilliseconds(0);
  sleepMilliseconds(35);
  EXPECT_EQ(getMillisecondClock(), 35);
}

}  // namespace
