// The run loop: tasks posted from other threads arrive in order and wake a
// waiting loop; timers fire on a virtual clock in due order, repeat, skip
// missed firings and can be cancelled; stop ends run() from anywhere.
#include "platform/host/run_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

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

}  // namespace
