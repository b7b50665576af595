// Tests of the player's frame timer: starting and stopping it, suspension,
// pause and resume, the timer thread's waits and hand-shake, the next-event
// time and the finished-sound list. The clock is virtual; the thread's waits
// are real, so its tests poll with generous limits.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/host/clock.h"
#include "platform/host/worker_thread.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/platform_sound_mix.h"
#include "player/core/interval_manager.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"

namespace frame_timer_test {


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

// The player's sounds are in the globals' sound mix: pausing and resuming
// reach them only when the globals have a mixer.
TEST(FrameTimerTest, PauseAndResumeReachThePlayersSoundsOnlyWithAMixer) {
  class IdleMix final : public PlatformSoundMix {
    [[nodiscard]] bool isOutputActive() const override { return false; }
    void serviceOutput() override {}
  } mix;
  const struct {
    const char* name;
    bool globals;
    bool mixer;
    int soundCalls;
  } cases[] = {{"no_globals", false, false, 0}, {"no_mixer", true, false, 0}, {"mixer", true, true, 1}};
  for (const auto& c : cases) {
    TimerFixture f;
    CoreGlobals globals;
    if (c.mixer) globals.setSoundMix(&mix);
    if (c.globals) f.player->m_globals = &globals;
    f.player->pause();
    f.player->resume();
    EXPECT_EQ(f.log.count("pauseSounds"), c.soundCalls) << c.name;
    EXPECT_EQ(f.log.count("resumeSounds"), c.soundCalls) << c.name;
    EXPECT_FALSE(f.player->m_paused) << c.name;
    f.player->m_globals = nullptr;
  }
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
  // The idle timer thread is held before its next sleep, so that it cannot
  // end that sleep, request a frame and take the signal meant for this
  // waiter, which stands in for it waiting for a requested frame.
  f.player->holdSleeps = true;
  f.player->wakeTimerThread();
  ASSERT_TRUE(timerWaitFor([&] { return f.player->heldInSleep.load(); }));
  f.player->m_timerThreadDrives = true;
  f.player->m_frameDoneWait->reset();
  std::atomic<int> outcome{-1};
  std::thread waiter([&] { outcome = f.player->m_frameDoneWait->wait(5000) ? 0 : 1; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  f.player->stopFrameTimer();
  waiter.join();
  f.player->holdSleeps = false;
  EXPECT_EQ(outcome.load(), 1) << "woken by the signal, not by the time-out";
  EXPECT_FALSE(f.player->m_timerThreadDrives.load());
}

}  // namespace frame_timer_test

namespace frame_timer_test {

// Movies that note the player's closing flag when they are unloaded.
class ClosingMovies : public player_test::FakeMovies {
 public:
  ClosingMovies(player_test::CallLog& log, CorePlayer*& player) : FakeMovies(log), m_player(player) {}
  void unloadAllMovies() override {
    ++unloads;
    closingAtUnload = m_player != nullptr && m_player->m_closing;
  }
  int unloads = 0;
  bool closingAtUnload = false;

 private:
  CorePlayer*& m_player;
};

// A stage that counts the roots made for it.
class CountingStage : public CoreDisplayList {
 public:
  bool hasView() const override { return false; }
  bool isRenderTargetBusy() const override { return false; }
  bool hasCapture() const override { return false; }
  void updateCursor(std::int32_t, std::int32_t) override {}
  void updateView() override {}
  void render() override {}
  void releaseCachedDrawings() override {}
  void recreateRoot() override { ++freshRoots; }
  void resetRootGeometry() override { ++rootResets; }
  int freshRoots = 0;
  int rootResets = 0;
};

TEST(PlayerTeardownTest, CloseStopsATimerThreadWaitingForItsFrame) {
  TimerFixture f;
  f.startDrivenThread();
  // The thread has asked for a frame and waits in its 100 ms slices.
  ASSERT_TRUE(timerWaitFor([&] { return f.player->playRequests.load() >= 1; }));
  const auto start = std::chrono::steady_clock::now();
  f.player->close();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(2));
  EXPECT_EQ(f.player->m_timerThread, nullptr);
  EXPECT_EQ(f.player->m_timerWait, nullptr);
  EXPECT_EQ(f.player->m_frameDoneWait, nullptr);
  EXPECT_TRUE(f.player->isClosed());
  // Nothing left to signal: the timer's entry points are harmless now.
  f.player->wakeTimerThread();
  f.player->stopFrameTimer();
  f.player->close();
}

TEST(PlayerTeardownTest, DestructorClosesOnceWithoutAFreshRoot) {
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  player_test::CallLog log;
  CorePlayer* seen = nullptr;
  ClosingMovies movies(log, seen);
  auto* stage = new (fx.gc) CountingStage;
  auto* player = new player_test::FakePlayer(async, fx.gc, log);
  seen = player;
  player->attachMovies(&movies);
  player->m_displayList = stage;
  delete player;
  EXPECT_EQ(movies.unloads, 1);
  EXPECT_TRUE(movies.closingAtUnload) << "a player never closed is closing when its movies go";
  EXPECT_EQ(stage->freshRoots, 0);
  delete stage;

  // A reset of a running player makes the fresh root and resets the root's
  // geometry.
  player_test::CallLog log2;
  CorePlayer* seen2 = nullptr;
  ClosingMovies movies2(log2, seen2);
  auto* stage2 = new (fx.gc) CountingStage;
  auto* running = new player_test::FakePlayer(async, fx.gc, log2);
  seen2 = running;
  running->attachMovies(&movies2);
  running->m_displayList = stage2;
  running->resetPlayer(false);
  EXPECT_EQ(stage2->freshRoots, 1);
  EXPECT_EQ(stage2->rootResets, 1);
  EXPECT_FALSE(movies2.closingAtUnload);
  EXPECT_FALSE(running->m_resetting);
  running->close();
  EXPECT_EQ(stage2->freshRoots, 1) << "a close makes none";
  delete running;
  EXPECT_EQ(movies2.unloads, 2) << "once by the reset, once by the close";
  delete stage2;
}

// A player whose frame requests block until the test lets them go.
class BlockingPlayer : public player_test::FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  // The timer body may still run this class's requestFrame: it is joined
  // before this part of the player goes.
  ~BlockingPlayer() override {
    block = false;
    stopFrameTimerThread();
  }
  void requestFrame(TThreadWait*) override {
    ++playRequests;
    while (block.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::atomic<bool> block{true};
};

TEST(PlayerTeardownTest, ATimerBodyOutlivingTheStopKeepsItsWaits) {
  player_test::ClockedPlayer base(kTimerStartMs);
  auto* player = new BlockingPlayer(base.async, base.fx.gc, base.log);
  player->attachServices(&base.services);
  player->attachMovies(&base.movies);
  player->threadMode = true;
  player->m_timerRunning = true;
  ASSERT_TRUE(player->restartFrameTimer());
  ASSERT_TRUE(timerWaitFor([&] { return player->playRequests.load() >= 1; }));
  // The body is stuck in its request: the close gives up after its wait and
  // drops the player's pointers to the waits.
  player->close();
  EXPECT_EQ(player->m_timerWait, nullptr);
  // Let go: the body goes on with its own references and ends.
  player->block = false;
  delete player;
}

}  // namespace frame_timer_test
