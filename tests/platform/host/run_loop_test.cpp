// The run loop: tasks posted from other threads arrive in order and wake a
// waiting loop; timers fire on a virtual clock in due order, repeat, skip
// missed firings and can be cancelled; stop ends run() from anywhere.
#include "platform/host/run_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "platform/host/clock.h"

namespace {

TEST(RunLoopTest, PostsFromAnotherThreadArriveInOrderAndWakeTheLoop) {
  RunLoop loop;
  std::string seen;
  std::thread poster([&] {
    for (char c : std::string("abc")) loop.post([&seen, c] { seen += c; });
  });
  while (seen.size() < 3) loop.runOnce(1000);
  poster.join();
  EXPECT_EQ(seen, "abc");
  EXPECT_EQ(loop.runOnce(0), 0);
}

TEST(RunLoopTest, TimersFireOnTheVirtualClock) {
  VirtualClock clock;
  ScopedHostClock installed(clock);
  RunLoop loop;
  std::string fired;
  const RunLoop::TimerId repeating = loop.addTimer(100, true, [&] { fired += 'r'; });
  loop.addTimer(50, false, [&] { fired += 'o'; });
  const RunLoop::TimerId cancelled = loop.addTimer(10, false, [&] { fired += 'x'; });
  loop.cancelTimer(cancelled);
  EXPECT_EQ(loop.runOnce(0), 0);
  clock.advanceMilliseconds(100);
  EXPECT_EQ(loop.runOnce(0), 2);
  EXPECT_EQ(fired, "or") << "due order";
  clock.advanceMilliseconds(350);  // three firings missed: one runs
  loop.runOnce(0);
  EXPECT_EQ(fired, "orr");
  clock.advanceMilliseconds(99);
  loop.runOnce(0);
  EXPECT_EQ(fired, "orr");
  clock.advanceMilliseconds(1);
  loop.runOnce(0);
  EXPECT_EQ(fired, "orrr");
  loop.cancelTimer(repeating);
  EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(RunLoopTest, ATimerMayCancelAnotherThatIsDue) {
  VirtualClock clock;
  ScopedHostClock installed(clock);
  RunLoop loop;
  int fired = 0;
  RunLoop::TimerId second = 0;
  loop.addTimer(10, false, [&] {
    ++fired;
    loop.cancelTimer(second);
  });
  second = loop.addTimer(10, false, [&] { ++fired; });
  clock.advanceMilliseconds(10);
  loop.runOnce(0);
  EXPECT_EQ(fired, 1);
}

TEST(RunLoopTest, StopEndsRunFromAnotherThread) {
  RunLoop loop;
  int ran = 0;
  loop.post([&] { ++ran; });
  std::thread stopper([&] { loop.stop(); });
  loop.run();
  stopper.join();
  EXPECT_EQ(ran, 1);
}

TEST(RunLoopTest, SourcesAreAddedAndRemovedByTheirOwners) {
  RunLoop loop;
  EXPECT_EQ(loop.sourceCount(), 0u);
  const RunLoop::SourceId first = loop.addSource();
  const RunLoop::SourceId second = loop.addSource();
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(loop.sourceCount(), 2u);
  loop.removeSource(first);
  loop.removeSource(first);  // already gone: ignored
  EXPECT_EQ(loop.sourceCount(), 1u);
  EXPECT_EQ(loop.runOnce(0), 0) << "a source runs nothing by itself";
  loop.removeSource(second);
  EXPECT_EQ(loop.sourceCount(), 0u);
}

// A poster whose posts race with the loop going to sleep: bursts of one to
// four posts, each followed by no pause, a yield or a short sleep, so that
// posts land before, while and after the loop settles into its wait. A lost
// wake-up leaves the loop waiting out its whole (long) wait with a task
// queued; no wait comes near that length otherwise.
TEST(RunLoopTest, PostsRacingWithTheLoopGoingToSleepAlwaysWakeIt) {
  constexpr int kPosts = 20000;
  constexpr std::int64_t kLongWaitMs = 30000;
  RunLoop loop;
  int ran = 0;
  bool ordered = true;
  std::thread poster([&] {
    std::uint32_t random = 12345;
    for (int i = 0; i < kPosts;) {
      random = random * 1664525u + 1013904223u;
      for (int burst = 1 + int(random >> 30); burst > 0 && i < kPosts; --burst, ++i) {
        loop.post([&ran, &ordered, i] {
          ordered = ordered && i == ran;
          ++ran;
        });
      }
      const std::uint32_t pause = (random >> 16) % 3;
      if (pause == 1) std::this_thread::yield();
      if (pause == 2) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  bool stalled = false;
  while (ran < kPosts && !stalled) {
    const auto start = std::chrono::steady_clock::now();
    loop.runOnce(kLongWaitMs);
    stalled = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kLongWaitMs / 2);
  }
  poster.join();
  EXPECT_FALSE(stalled) << "a post did not wake the waiting loop";
  EXPECT_TRUE(ordered);
}

// The scheduling state of a thread of this process: 'R' runnable (running or
// waiting for a core), 'S' asleep, ...
char threadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t afterName = line.rfind(')');
  return afterName == std::string::npos || afterName + 2 >= line.size() ? '?' : line[afterName + 2];
}

// A loop that has just run posted tasks yields its core before it waits, and
// a thread sharing that core may hold it for a whole time slice. Here that
// thread moves the (virtual) clock past a timer while the loop yields: the
// loop counts its wait from the end of the yield, so the timer runs at once,
// not after the wait reckoned before the yield (a long one, which is what a
// stall means). Both threads run on one core, so the mover runs only while
// the loop is off it; a round shows something only when the loop was still
// runnable after the move (yielding, or set aside before it reckoned its
// wait). When it slept (napping, or already waiting), the mover wakes it and
// the round counts for nothing.
TEST(RunLoopTest, ATimerThatCameDueWhileTheLoopYieldedRunsAtOnce) {
  constexpr std::int64_t kDueMs = 20000;
  constexpr int kRounds = 20;
  cpu_set_t allowed;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);
  cpu_set_t oneCore;
  CPU_ZERO(&oneCore);
  CPU_SET(sched_getcpu(), &oneCore);
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof oneCore, &oneCore), 0);
  VirtualClock clock;
  ScopedHostClock installed(clock);
  RunLoop loop;
  const pid_t loopThread = gettid();
  std::binary_semaphore go{0};
  std::atomic<bool> done{false};
  std::atomic<bool> movedWhileRunnable{false};
  std::thread mover([&] {
    pthread_setaffinity_np(pthread_self(), sizeof oneCore, &oneCore);
    for (;;) {
      go.acquire();
      if (done.load()) return;
      clock.advanceMilliseconds(kDueMs);
      movedWhileRunnable.store(threadState(loopThread) == 'R');
      if (!movedWhileRunnable.load()) loop.post([] {});
    }
  });
  bool stalled = false;
  for (int round = 0; round < kRounds && !stalled; ++round) {
    bool fired = false;
    loop.addTimer(kDueMs, false, [&] { fired = true; });
    loop.post([&] { go.release(); });
    loop.runOnce(0);  // runs the post: the mover is let go
    const auto start = std::chrono::steady_clock::now();
    while (!fired) loop.runOnce(3 * kDueMs);
    if (!movedWhileRunnable.load()) continue;
    stalled = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kDueMs / 2);
  }
  done.store(true);
  go.release();
  mover.join();
  pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
  EXPECT_FALSE(stalled) << "the loop waited out a timer that came due while it yielded";
}

// A thread that keeps a core busy shares the loop's; posts come from another
// core, and each task posts a follow-up to its own loop. The loop gives its
// core up after posted tasks only to a poster on that core: its own
// follow-up is no such poster, and yielding to the busy thread would hold
// the next post from the other core back until that thread's time slice
// ends. Measured in the busy thread's processor time from the post until
// the task runs: a loop waiting for the post takes the core back at once,
// a loop that yielded only when the slice is spent.
TEST(RunLoopTest, ALoopPostingToItselfIsNotHeldBackByABusyThreadSharingItsCore) {
  constexpr int kRounds = 41;
  cpu_set_t allowed;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);
  const int loopCore = sched_getcpu();
  int posterCore = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && posterCore < 0; ++cpu)
    if (cpu != loopCore && CPU_ISSET(cpu, &allowed)) posterCore = cpu;
  if (posterCore < 0) GTEST_SKIP() << "needs a second core";
  cpu_set_t oneCore;
  CPU_ZERO(&oneCore);
  CPU_SET(loopCore, &oneCore);
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof oneCore, &oneCore), 0);
  RunLoop loop;
  std::atomic<bool> done{false};
  std::thread busy([&] {
    pthread_setaffinity_np(pthread_self(), sizeof oneCore, &oneCore);
    while (!done.load(std::memory_order_relaxed)) {
    }
  });
  clockid_t busyClock;
  ASSERT_EQ(pthread_getcpuclockid(busy.native_handle(), &busyClock), 0);
  const auto busySeconds = [busyClock] {
    timespec now{};
    clock_gettime(busyClock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
  };
  std::vector<double> held(kRounds);
  std::thread poster([&] {
    cpu_set_t other;
    CPU_ZERO(&other);
    CPU_SET(posterCore, &other);
    pthread_setaffinity_np(pthread_self(), sizeof other, &other);
    for (int round = 0; round < kRounds; ++round) {
      std::atomic<bool> followed{false};
      const double posted = busySeconds();
      loop.post([&, round, posted] {
        held[round] = busySeconds() - posted;
        loop.post([&] { followed.store(true); });
      });
      while (!followed.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
      // The loop has run the follow-up and settles into its wait.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    loop.stop();
  });
  loop.run();
  poster.join();
  done.store(true);
  busy.join();
  pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
  std::sort(held.begin(), held.end());
  // Waking the loop costs the busy thread tens of microseconds at most; a
  // time slice is milliseconds.
  EXPECT_LT(held[kRounds / 2], 0.0005) << "busy thread's processor seconds while a post waited";
}

}  // namespace
