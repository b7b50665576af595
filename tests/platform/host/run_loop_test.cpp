// The run loop: tasks posted from other threads arrive in order and wake a
// waiting loop; timers fire on a virtual clock in due order, repeat, skip
// missed firings and can be cancelled; stop ends run() from anywhere.
#include "platform/host/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <semaphore>
#include <string>
#include <thread>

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

}  // namespace
