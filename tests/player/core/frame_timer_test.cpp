// Tests of the player's frame timer: starting and stopping it, suspension,
// pause and resume, the timer thread's waits and hand-shake, the next-event
// time and the finished-sound list. The clock is virtual; the thread's waits
// are real, so its tests poll with generous limits.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/host/clock.h"
#include "platform/host/worker_thread.h"
#include "player/core/core_player.h"
#include "player/core/interval_manager.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"

namespace {


constexpr std::uint64_t kTimerStartMs = 20000;

struct TimerFixture : player_test::ClockedPlayer {
  player_test::RecordingEngine engine{log};
  explicit TimerFixture(std::uint64_t startMs = kTimerStartMs) : ClockedPlayer(startMs) {}
  [[nodiscard]] double nowMs() const { return double(getMillisecondClock()); }
  // Starts the timer on the player's own timer thread, which drives frames.
  void startDrivenThread() {
    player->threadMode = true;
    player->m_timerRunning = true;
    ASSERT_TRUE(player->restartFrameTimer());
    ASSERT_TRUE(player->m_timerThread != nullptr);
  }
};

// Polls (real time) until the condition holds; false after five seconds.
template <typename Condition>
bool timerWaitFor(Condition condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

TEST(FrameTimerTest, RestartUsesThePlatformTimerWithTheRoundedFrameDelay) {
  const struct {
    double interval;
    std::int32_t period;
  } cases[] = {{33.4, 33}, {0.4, 1}, {41.5, 42}, {1000.0 / 24, 42}};
  for (const auto& c : cases) {
    TimerFixture f;
    f.movies.interval = c.interval;
    EXPECT_FALSE(f.player->restartFrameTimer()) << "the timer is not running yet";
    f.player->m_timerRunning = true;
    EXPECT_TRUE(f.player->restartFrameTimer());
    EXPECT_EQ(f.player->timerPeriod, c.period) << c.interval;
    EXPECT_EQ(f.player->m_frameDelay, c.period);
    EXPECT_FALSE(f.player->m_timerThreadDrives.load());
  }
}

TEST(FrameTimerTest, StartPlayingOnce) {
  {
    TimerFixture f;
    EXPECT_DOUBLE_EQ(f.player->startPlaying(), f.nowMs() + 500);
    EXPECT_TRUE(f.player->m_started);
    EXPECT_DOUBLE_EQ(f.player->m_nextFrameTime.load(), f.nowMs());
    EXPECT_NE(f.player->startPlaying(), 0.0);
    EXPECT_EQ(f.log.count("startPlatformTimer"), 1);
  }
  TimerFixture g;
  g.player->platformTimerStarts = false;
  EXPECT_EQ(g.player->startPlaying(), 0.0);
  EXPECT_FALSE(g.player->m_started);
}

TEST(FrameTimerTest, NestedSuspensionsStopAndRestartOnce) {
  TimerFixture f;
  f.player->attachScriptEngine(&f.engine);
  f.player->m_timerRunning = true;
  f.player->suspendPlayback();
  f.player->suspendPlayback();
  EXPECT_EQ(f.log.count("stopPlatformTimer"), 1);
  EXPECT_EQ(f.log.count("suspendWatchdog"), 1);
  EXPECT_EQ(f.player->m_suspendCount, 2);
  f.player->endSuspension();
  EXPECT_EQ(f.log.count("startPlatformTimer"), 0);
  f.player->endSuspension();
  EXPECT_EQ(f.log.count("startPlatformTimer"), 1);
  EXPECT_EQ(f.log.count("resumeWatchdog"), 1);
  f.player->endSuspension();  // not suspended: nothing
  EXPECT_EQ(f.player->m_suspendCount, 0);
  EXPECT_EQ(f.log.count("startPlatformTimer"), 1);
}

TEST(FrameTimerTest, ResumeOnlyAfterAPause) {
  TimerFixture f;
  f.player->m_timerRunning = true;
  f.player->resume();
  EXPECT_EQ(f.log.count("startPlatformTimer"), 0);
  f.player->pause();
  EXPECT_TRUE(f.player->m_paused);
  EXPECT_FALSE(f.player->canEnterFrame());
  f.player->resume();
  EXPECT_FALSE(f.player->m_paused);
  EXPECT_EQ(f.log.count("startPlatformTimer"), 1);
}

TEST(FrameTimerTest, FinishedSoundsAreTakenLastFirst) {
  TimerFixture f;
  int a = 0, b = 0;
  f.player->queueFinishedSound(&a);
  f.player->queueFinishedSound(&b);
  EXPECT_EQ(f.player->takeFinishedSound(), &b);
  EXPECT_EQ(f.player->takeFinishedSound(), &a);
  EXPECT_EQ(f.player->takeFinishedSound(), nullptr);
}

// An interval that only counts its firings.
class CountingInterval : public IntervalMgr::Interval {
 public:
  CountingInterval(std::int32_t delay, CorePlayer* player) : Interval(delay, true, player, nullptr, nullptr) {}
  void fire() override { reschedule(); }
};

TEST(NextEventTimeTest, SoonestOfNetworkSoundIntervalsAndLocalConnections) {
  struct Case {
    const char* name;
    double network;        // ms after the last frame tick
    double soundWake;      // ms after the last frame tick; 0: none
    std::int32_t interval; // delay of an interval made at the tick; 0: none
    bool locked;
    bool localConnections;
    double nextFrame;      // ms after the last frame tick
    double expected;       // ms after the last frame tick; -1: none
    bool wakesThread;
  };
  const double none = CorePlayer::kNoEventTime;
  const Case cases[] = {
      {"nothing", none, 0, 0, false, false, 40, -1, false},
      {"network", 30, 0, 0, false, false, 40, 30, true},
      {"network_after_the_frame", 50, 0, 0, false, false, 40, 50, false},
      {"interval_due", none, 0, 5, false, false, 40, 5, true},
      {"interval_clamped_in_locked_mode", none, 0, 5, true, false, 40, 16.6666, true},
      {"interval_later_than_the_clamp", none, 0, 25, true, false, 40, 25, true},
      {"sound_wake_earliest", 30, 12, 25, false, false, 40, 12, true},
      {"network_earliest", 8, 12, 25, false, false, 40, 8, true},
      // The frame is overdue by more than the gap: connections are polled.
      {"local_connections_poll", none, 0, 0, false, true, -20, 3 + 16.6666, false},
      {"local_connections_frame_soon", none, 0, 0, false, true, 40, -1, false},
  };
  for (const Case& c : cases) {
    TimerFixture f;
    f.movies.interval = 40;
    const double tick = f.nowMs();
    f.player->m_lastFrameTick = std::int32_t(tick);
    f.player->m_nextFrameTime = tick + c.nextFrame;
    f.player->m_lockedIntervalMode = c.locked;
    f.services.networkEventTime = c.network == none ? none : tick + c.network;
    f.services.localConnectionsActive = c.localConnections;
    if (c.soundWake > 0) f.player->noteSoundEventTime(tick + c.soundWake);
    std::int32_t id = 0;
    if (c.interval > 0) {
      ASSERT_TRUE(f.player->intervals().addInterval(new CountingInterval(c.interval, f.player), id));
    }
    f.clock.advanceMilliseconds(3);
    f.player->computeNextEventTime();
    const double expected = c.expected < 0 ? none : tick + c.expected;
    EXPECT_NEAR(f.player->m_nextEventTime.load(), expected, 1e-9) << c.name;
    // Earlier than the next frame: the timer thread is woken.
    EXPECT_EQ(!f.player->m_timerWait->wait(0), c.wakesThread) << c.name;
  }
}

TEST(NextEventTimeTest, PastTimesMoveToTheNextGapAndWakeTimesAreUsedOnce) {
  TimerFixture f;
  const double tick = f.nowMs();
  f.player->m_lastFrameTick = std::int32_t(tick);
  f.services.networkEventTime = tick - 5;  // already at or before the last frame
  f.player->computeNextEventTime();
  EXPECT_NEAR(f.player->m_nextEventTime.load(), tick + 16.6666, 1e-9);

  f.services.networkEventTime = CorePlayer::kNoEventTime;
  f.player->noteSoundEventTime(tick + 50);
  f.player->noteSoundEventTime(tick + 60);  // the earlier one stays
  f.player->computeNextEventTime();
  EXPECT_DOUBLE_EQ(f.player->m_nextEventTime.load(), tick + 50);
  f.player->computeNextEventTime();
  EXPECT_DOUBLE_EQ(f.player->m_nextEventTime.load(), CorePlayer::kNoEventTime);

  f.player->m_closing = true;
  f.services.networkEventTime = tick + 1;
  f.player->computeNextEventTime();
  EXPECT_DOUBLE_EQ(f.player->m_nextEventTime.load(), CorePlayer::kNoEventTime);
}

// The frame cycle and the timer thread read one 64-bit clock: past 2^31 ms
// of uptime (about 25 days) frames still fall due on time and the schedule
// the thread waits for stays in the clock's range.
TEST(FrameTimerThreadTest, FramesKeepTheirScheduleAfterTwoToTheThirtyOneMilliseconds) {
  for (const std::uint64_t start : {std::uint64_t(0x7FFFFFF0), std::uint64_t(0x80000010), std::uint64_t(3000000000)}) {
    TimerFixture f(start);
    f.movies.interval = 40;
    f.player->doPlay();
    EXPECT_EQ(f.player->m_frameCount, 1) << start << ": the first frame is due at once";
    EXPECT_EQ(f.player->m_lastFrameTick.load(), std::int64_t(start)) << start;
    EXPECT_DOUBLE_EQ(f.player->m_nextFrameTime.load(), double(start) + 40) << start;
    f.advance(39);
    f.player->doPlay();
    EXPECT_EQ(f.player->m_frameCount, 1) << start << ": not yet";
    f.advance(1);
    f.player->doPlay();
    EXPECT_EQ(f.player->m_frameCount, 2) << start;
    EXPECT_DOUBLE_EQ(f.player->m_nextFrameTime.load(), double(start) + 80) << start;
  }
}

TEST(FrameTimerThreadTest, IdleThreadSleepsASecondAndWakesAtOnceOnASignal) {
  TimerFixture f;
  f.startDrivenThread();
  f.player->stopFrameTimer();  // the platform drives frames: the thread idles
  ASSERT_TRUE(timerWaitFor([&] { return f.player->lastSleepMs.load() == 1000.0; }));
  const int requests = f.player->playRequests.load();
  const int sleeps = f.player->sleeps.load();
  const auto signalled = std::chrono::steady_clock::now();
  f.player->wakeTimerThread();
  ASSERT_TRUE(timerWaitFor([&] { return f.player->sleeps.load() > sleeps; }));
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(500));
  EXPECT_EQ(f.player->lastSleepMs.load(), 1000.0);
  EXPECT_EQ(f.player->playRequests.load(), requests) << "an idle thread never requests frames";
}

TEST(FrameTimerThreadTest, DrivenFramesAreRequestedAndAnswered) {
  TimerFixture f;
  f.startDrivenThread();
  EXPECT_TRUE(f.player->m_timerThreadDrives.load());
  EXPECT_EQ(f.log.count("startPlatformTimer"), 0);
  // Unanswered, a request is made again after each 100 ms slice.
  ASSERT_TRUE(timerWaitFor([&] { return f.player->playRequests.load() >= 2; }));
  f.player->doPlay();
  EXPECT_EQ(f.player->m_frameCount, 1);
  EXPECT_GE(f.player->m_frameDoneTime.load(), f.player->m_frameRequestTime.load());
  // The frame's end computed the next event: the next frame comes first.
  EXPECT_DOUBLE_EQ(f.player->m_nextEventTime.load(), CorePlayer::kNoEventTime);
}

TEST(FrameTimerThreadTest, StopFrameTimerWakesAThreadWaitingForAFrame) {
  TimerFixture f;
  f.startDrivenThread();
  f.player->stopFrameTimer();
  ASSERT_TRUE(timerWaitFor([&] { return f.player->lastSleepMs.load() == 1000.0; }));
  // The timer thread sleeps its idle second; this waiter stands in for it
  // waiting for a requested frame.
  f.player->m_timerThreadDrives = true;
  f.player->m_frameDoneWait->reset();
  std::atomic<int> outcome{-1};
  std::thread waiter([&] { outcome = f.player->m_frameDoneWait->wait(5000) ? 0 : 1; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  f.player->stopFrameTimer();
  waiter.join();
  EXPECT_EQ(outcome.load(), 1) << "woken by the signal, not by the time-out";
  EXPECT_FALSE(f.player->m_timerThreadDrives.load());
}

}  // namespace
