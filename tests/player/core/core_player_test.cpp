// Tests of the player object and its frame cycle on a virtual clock: the
// entry's paths, the frame-due decision with and without a streaming sound,
// the frame step's catch-up and services, the quit of corrupt content, the
// name table and the virtual operations' limits.
#include "player/core/core_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/host/clock.h"
#include "platform/host/worker_thread.h"
#include "player/core/network_detector.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"

namespace {

using player_test::CallLog;
using player_test::FakeDisplayList;
using player_test::FakeMovies;
using player_test::FakePlayer;
using player_test::RecordingServices;

// Clock readings are milliseconds from the virtual clock's origin.
constexpr std::uint64_t kStartMs = 10000;

// Each test builds its own fixture, so the log, the fakes and the clock start fresh, with the
// clock at 10000 ms. The stage is allocated through the collector and attached as the player's
// main display list, which is why the log shows names such as "stage.render".
struct PlayerFixture : player_test::ClockedPlayer {
  FakeDisplayList* stage;
  PlayerFixture() : ClockedPlayer(kStartMs) {
    stage = new (fx.gc) FakeDisplayList(&log, "stage");
    player->attachMainDisplayList(stage);
  }
};

// The defaults checked here are the baseline for the other tests. The start time is the virtual
// clock's reading, not the real time of day, so an exact comparison holds.
TEST(CorePlayerTest, ConstructionBuildsNamesAndDefaults) {
  PlayerFixture f;
  CorePlayer& p = *f.player;
  EXPECT_EQ(p.m_playerVersion, 670);
  EXPECT_FALSE(p.m_aborted);
  EXPECT_EQ(p.m_buttonPressState, -1);
  EXPECT_EQ(p.m_keyFocusSerial, -1);
  EXPECT_EQ(p.m_maxRecursion, 256);
  EXPECT_EQ(p.m_scriptTimeout, 15000);
  EXPECT_EQ(p.m_debuggerMode, 2);
  EXPECT_EQ(p.m_renderDivisor, 8);
  EXPECT_DOUBLE_EQ(p.m_startTime, double(kStartMs));

  const PlayerNameTable& names = p.fixedNames();
  // The entry for an event without a handler is the empty string, while an event number with no
  // name, 26 here, gives a default-constructed atom. Callers can tell the two apart.
  EXPECT_EQ(names.eventName(PlayerNameTable::kEventWithoutHandler), names.emptyString);
  EXPECT_EQ(names.emptyString.stringRep(), p.emptyString());
  EXPECT_EQ(names.booleans[0], names.name(FixedName::kFalse));
  EXPECT_EQ(names.booleans[1], names.name(FixedName::kTrue));
  EXPECT_EQ(names.eventName(26), ScriptAtom());
  // The text is copied into a std::u16string so that the comparisons below look at characters and
  // not at string pointers.
  auto text = [](const ScriptAtom& atom) { return std::u16string(atom.stringRep()->getBuffer()); };
  EXPECT_EQ(text(names.name(FixedName::kNull)), u"null");
  EXPECT_EQ(text(names.name(FixedName::kCloseStream)), u"closeStream");
  EXPECT_EQ(text(names.name(FixedName::kProto)), u"__proto__");
  EXPECT_EQ(text(names.eventName(0)), u"onLoad");
  EXPECT_EQ(text(names.eventName(16)), u"onDragOut");
  EXPECT_EQ(text(names.eventName(18)), u"onConstruct");
  EXPECT_EQ(text(names.eventName(25)), u"onLoadInit");

  // The names survive a collection: the player is a root.
  f.fx.gc->collect();
  // This reads through the reference taken before the collection, so it also shows that the table
  // itself stayed in place.
  EXPECT_EQ(text(names.name(FixedName::kVersion)), u"$version");
}

// Zero is the answer for a name that is no property. "_X" gives 1 like "_x", so case does not
// matter, while "_ymouses" and "x" give 0 because the whole name with its underscore must match.
TEST(CorePlayerTest, PropertyNumbers) {
  PlayerFixture f;
  const struct {
    const char* name;
    std::int32_t number;
  } cases[] = {{"_x", 1},       {"_y", 2}, {"_currentframe", 5}, {"_name", 14}, {"_soundbuftime", 19},
               {"_ymouse", 22}, {"_X", 1}, {"_ymouses", 0},      {"", 0},       {"x", 0}};
  for (const auto& c : cases) EXPECT_EQ(f.player->propertyNumber(c.name), c.number) << c.name;
}

// Version 9 limits each side, with 2880 still allowed. Version 10 limits the sides and the pixel
// count: 4096 x 4095 is 16773120 pixels and passes, 4096 x 4096 is 16777216 and fails, and 8191 x
// 2048 is 16775168 and passes.
TEST(CorePlayerTest, BitmapLimitsFollowTheSwfVersion) {
  PlayerFixture f;
  const struct {
    std::int32_t version, width, height;
    bool allowed;
  } cases[] = {
      {9, 2880, 2880, true},   {9, 2881, 1, false},  {9, -1, 5, false},      {10, 4096, 4095, true},
      {10, 4096, 4096, false}, {10, 8192, 1, false}, {10, 8191, 2048, true}, {10, 0, 0, true},
  };
  for (const auto& c : cases) {
    f.player->m_rootSwfVersion = c.version;
    EXPECT_EQ(f.player->isBitmapSizeAllowed(c.width, c.height), c.allowed)
        << c.version << " " << c.width << "x" << c.height;
  }
  // The reported maximum is inclusive for version 9, where 2880 is accepted. For version 10 the
  // reported 8192 is itself refused, as the 8192 x 1 case above shows, so the two numbers cannot
  // be used in the same comparison.
  f.player->m_rootSwfVersion = 9;
  EXPECT_EQ(f.player->maxBitmapWidth(), 2880);
  f.player->m_rootSwfVersion = 10;
  EXPECT_EQ(f.player->maxBitmapHeight(), 8192);
}

// Three frames due in one cycle (the streaming sound is three frames ahead).
TEST(CorePlayerTest, ThreeFramesInOneCycle) {
  PlayerFixture f;
  f.services.mixerOpen = true;
  f.player->m_rootSwfVersion = 5;  // no lag corrector
  f.movies.hasSoundSync = true;
  // Position 7 less current frame 4 makes three frames due at once.
  f.movies.sync.framePosition = 7;
  f.movies.sync.currentFrame = 4;
  f.player->doPlay();

  // Three frames were stepped but the stage is drawn once, so the two that were never shown count
  // as skipped. The count of frames to run is back at zero when the cycle ends.
  EXPECT_EQ(f.player->m_frameCount, 3);
  EXPECT_EQ(f.player->m_skippedFrames, 2);
  EXPECT_EQ(f.player->m_framesToRun, 0);
  // Timelines, actions and load events belong to each frame and run three times. The services in
  // the list below belong to the cycle and run once, however many frames it caught up.
  EXPECT_EQ(f.log.count("advanceTimelines"), 3);
  EXPECT_EQ(f.log.count("joinActions"), 3);
  EXPECT_EQ(f.log.count("loadInits"), 3);
  for (const char* once : {"sharedObjects", "remoting", "asyncResults", "urlRequests", "policyFiles", "boundTextFields",
                           "bitmapCacheFrame", "glyphCaches", "stage.render", "adaptiveQuality"})
    EXPECT_EQ(f.log.count(once), 1) << once;
  EXPECT_EQ(f.movies.lastSoundSyncTimeline, f.movies.sync.timeline);
  EXPECT_FALSE(f.player->m_inFrame);
}

// This test pins the order of the calls as well as their number. "runActions" stands in the list
// twice: once before the frame, and once after the frame's actions are joined.
TEST(CorePlayerTest, OneFrameStepRunsInOrder) {
  PlayerFixture f;
  f.player->doPlay();
  // Between-frame services, then the frame in its order, then the services.
  const std::vector<std::string> expected = {
      "sockets",          "shaderJobs",  "netConnectionIO",  "netConnections",   "localConnections",
      "fileReferences",   "soundMixer",  "runActions",       "bitmapCacheFrame", "glyphCaches",
      "advanceTimelines", "frameHook",   "soundCompletions", "joinActions",      "runActions",
      "loadInits",        "sharedObjects", "remoting",       "asyncResults",     "urlRequests",
      "policyFiles",      "boundTextFields", "stage.render", "adaptiveQuality"};
  // The whole log is compared, so one added, dropped or moved call fails here. A new service that
  // writes to the log needs its place in the list above.
  EXPECT_EQ(f.log.order, expected);
  EXPECT_EQ(f.player->m_frameCount, 1);
  EXPECT_EQ(f.player->m_skippedFrames, 0);
}

// The frame interval is 100 ms. A cycle up to 300 ms late still steps the schedule by one
// interval, to 10100, and so keeps the rhythm. At 401 ms late the schedule is dropped and set to
// the clock, 10401, so a long stall is not followed by a burst of frames.
TEST(CorePlayerTest, FrameClockAndRebase) {
  const struct {
    const char* name;
    double nextFrame;       // before the cycle
    std::uint64_t elapsed;  // ms after kStartMs when the cycle runs
    double expectedNext;
  } cases[] = {
      {"on_time", kStartMs, 0, kStartMs + 100},
      {"a_little_late", kStartMs, 150, kStartMs + 100},
      {"two_intervals_late", kStartMs, 300, kStartMs + 100},
      {"stall", kStartMs, 301 + 100, kStartMs + 401},
      {"long_stall", kStartMs, 5000, kStartMs + 5000},
  };
  for (const auto& c : cases) {
    PlayerFixture f;
    f.player->m_nextFrameTime = c.nextFrame;
    f.advance(c.elapsed);
    f.player->doPlay();
    // Without a streaming sound a late cycle runs one frame only, even 5000 ms behind.
    EXPECT_EQ(f.player->m_frameCount, 1) << c.name;
    EXPECT_DOUBLE_EQ(f.player->m_nextFrameTime.load(), c.expectedNext) << c.name;
  }
}

TEST(CorePlayerTest, ScheduleFarAheadOfTheClockIsRebased) {
  PlayerFixture f;
  // The frame step is called directly, without the decision that normally comes before it, so the
  // test sets the clock reading, the schedule and the number of frames by hand.
  f.player->m_frameClock = f.now();
  f.player->m_nextFrameTime = double(f.now()) + 50;
  f.player->m_framesToRun = 5;  // a sound that ran ahead: 500 ms of frames
  f.player->runFrames();
  // Five frames of 100 ms would put the schedule 550 ms ahead of the clock, and the player would
  // stand still that long. It is pulled back to the clock instead.
  EXPECT_DOUBLE_EQ(f.player->m_nextFrameTime.load(), double(f.now()));
}

// A cycle before the due time steps no timeline and draws nothing, yet sound completions are still
// delivered. Once the clock reaches the due time, 60 ms later, the same call runs the frame.
TEST(CorePlayerTest, NotDueRunsTheServicesBetweenFrames) {
  PlayerFixture f;
  f.player->m_nextFrameTime = double(kStartMs) + 60;
  f.player->doPlay();
  EXPECT_EQ(f.player->m_frameCount, 0);
  EXPECT_EQ(f.log.count("advanceTimelines"), 0);
  EXPECT_EQ(f.log.count("soundCompletions"), 1);
  EXPECT_EQ(f.log.count("stage.render"), 0);
  f.advance(60);
  f.player->doPlay();
  EXPECT_EQ(f.player->m_frameCount, 1);
}

TEST(CorePlayerTest, RoundsTheScheduleToNearestEven) {
  PlayerFixture f;
  // The clock reads 10000 and the schedule 10000.5. Rounding halves upward would give 10001, and
  // the frame would not be due yet.
  f.player->m_nextFrameTime = double(kStartMs) + 0.5;  // rounds to kStartMs (even)
  f.player->doPlay();
  EXPECT_EQ(f.player->m_frameCount, 1);
}

// The abort flag outlives cycles that run no frame. Only the cycle that completes a frame clears
// it, so scripts stay stopped until then.
TEST(CorePlayerTest, AbortedScriptsRunAgainAfterTheFrame) {
  PlayerFixture f;
  f.player->abortScripts();  // a runaway recursion between frames
  f.player->m_nextFrameTime = double(kStartMs) + 60;
  f.player->doPlay();  // not due: still aborted
  EXPECT_TRUE(f.player->m_scriptsAborted);
  f.advance(60);
  f.player->doPlay();
  EXPECT_EQ(f.player->m_frameCount, 1);
  EXPECT_FALSE(f.player->m_scriptsAborted);
}

TEST(CorePlayerTest, PausedAndSuspendedCycles) {
  {
    // Paused and unable to enter: nothing but the timer hand-shake.
    PlayerFixture f;
    // Here the player is paused through its method, and the cycle does not even reach the services
    // between frames, so the log stays empty.
    f.player->pause();
    f.player->m_timerThreadDrives = true;
    f.services.networkEventTime = kStartMs + 40;
    f.advance(5);
    f.player->doPlay();
    EXPECT_TRUE(f.log.order.empty());
    // The timer hand-shake still has to happen: the cycle records when it finished, 10005, and the
    // next network event, 10040, as the time to wake. Without these a timer thread would have
    // nothing to wait for while the player is paused.
    EXPECT_DOUBLE_EQ(f.player->m_frameDoneTime.load(), double(kStartMs + 5));
    EXPECT_DOUBLE_EQ(f.player->m_nextEventTime.load(), double(kStartMs + 40));
    // A wait of zero polls without blocking, and false is the result for an event that has been
    // signalled.
    EXPECT_FALSE(f.player->m_frameDoneWait->wait(0)) << "the cycle signalled its end";
  }
  {
    // Suspended: the services between frames run, no frame does.
    PlayerFixture f;
    // Suspension is a count. At one it holds back frames but not the sockets and connections,
    // unlike the pause above.
    f.player->m_suspendCount = 1;
    f.player->doPlay();
    EXPECT_EQ(f.log.count("sockets"), 1);
    EXPECT_EQ(f.log.count("netConnections"), 1);
    EXPECT_EQ(f.player->m_frameCount, 0);
    EXPECT_EQ(f.log.count("advanceTimelines"), 0);
  }
  {
    // A paused decision starts at zero frames: due, but nothing advances.
    PlayerFixture f;
    // The flag is set directly so that the decision can be looked at alone. It answers true with
    // zero frames to run, so the frame step must accept a count of zero and do nothing.
    f.player->m_paused = true;
    EXPECT_TRUE(f.player->isFrameDue());
    EXPECT_EQ(f.player->m_framesToRun, 0);
    f.player->runFrames();
    EXPECT_EQ(f.log.count("advanceTimelines"), 0);
    EXPECT_EQ(f.player->m_frameCount, 0);
  }
}

// Each case sets one hold on an otherwise ready player, so each hold is enough by itself to refuse
// the frame. The lambdas capture nothing, which lets them convert to the plain function pointer in
// the table.
TEST(CorePlayerTest, EntryRefusedWhileHeldOrWithoutContent) {
  const struct {
    const char* name;
    void (*hold)(CorePlayer&);
  } cases[] = {
      {"blocking", [](CorePlayer& p) { p.m_blockingDepth = 1; }},
      {"modal", [](CorePlayer& p) { p.m_modalHold = true; }},
      {"no_content", [](CorePlayer& p) { p.m_hasContent = false; }},
      {"frame_hold", [](CorePlayer& p) { p.m_frameHold = 3; }},
  };
  for (const auto& c : cases) {
    PlayerFixture f;
    c.hold(*f.player);
    f.player->doPlay();
    EXPECT_EQ(f.player->m_frameCount, 0) << c.name;
    EXPECT_EQ(f.log.count("sockets"), 1) << c.name << ": the services between frames still run";
  }
}

TEST(CorePlayerTest, MemoryReliefRunsOnceAtTheNextEntry) {
  PlayerFixture f;
  // The first argument decides: a report with 3 leaves the purge flag clear, one with 0 asks for
  // memory relief.
  f.player->reportError(3, 0);
  EXPECT_FALSE(f.player->m_purgePending);
  f.player->reportError(0, 0);
  // The relief waits for the next entry into the player and uses up its request, so the second
  // cycle runs a frame but releases and collects nothing more.
  f.player->doPlay();
  f.advance(100);
  f.player->doPlay();
  EXPECT_EQ(f.log.count("stage.release"), 1);
  EXPECT_EQ(f.log.count("collectAtSoftLimit"), 1);
  EXPECT_EQ(f.player->m_frameCount, 2);
}

// The quit is sent once although the check is made again and again. Four cycles and two direct
// checks leave one command and one reset, while the check itself goes on answering true.
TEST(CorePlayerTest, CorruptContentQuitsOnce) {
  PlayerFixture f;
  EXPECT_FALSE(f.player->checkCorruptContentQuit());
  f.player->flagCorruptContent();
  for (int i = 0; i < 4; ++i) {
    f.player->doPlay();
    f.advance(100);
  }
  EXPECT_TRUE(f.player->checkCorruptContentQuit());
  EXPECT_TRUE(f.player->checkCorruptContentQuit());
  EXPECT_EQ(f.player->commands, std::vector<std::string>{"SXCommand:quit"});
  EXPECT_EQ(f.log.count("resetPlayer"), 1);
  EXPECT_EQ(f.player->m_frameCount, 0);
  EXPECT_EQ(f.log.count("sockets"), 0) << "a corrupt player runs no services";
}

// A script engine reduced to what the player asks of it: whether an uncaught exception is being
// handled, which the test switches, and counters for the two calls a frame makes.
class ExceptionHandlingCore : public FrameScriptEngine {
 public:
  bool inUncaughtExceptionHandler() const override { return inHandler; }
  void dispatchEnterFrame(CoreDisplayList&) override { ++enterFrames; }
  void executeQueued() override { ++queued; }
  bool inHandler = false;
  int enterFrames = 0, queued = 0;
};

TEST(CorePlayerTest, NoQuitFromInsideTheUncaughtExceptionHandler) {
  PlayerFixture f;
  ExceptionHandlingCore core;
  f.player->attachScriptEngine(&core);
  f.player->flagCorruptContent();
  core.inHandler = true;
  // The check reports the corrupt content even while the quit is held back, so callers still stop.
  // The command is put off, not lost: the first check after the handler has ended sends it.
  EXPECT_TRUE(f.player->checkCorruptContentQuit());
  EXPECT_TRUE(f.player->commands.empty());
  core.inHandler = false;
  EXPECT_TRUE(f.player->checkCorruptContentQuit());
  EXPECT_EQ(f.player->commands.size(), 1u);
}

TEST(CorePlayerTest, ScriptCoreGetsEnterFrameForEveryStage) {
  PlayerFixture f;
  ExceptionHandlingCore core;
  f.player->attachScriptEngine(&core);
  auto* window = new (f.fx.gc) FakeDisplayList(&f.log, "window");
  f.player->m_displayListManager.add(window);
  f.player->doPlay();
  // The enter-frame event goes out once for each display list, the main stage and the window,
  // while the queued scripts run once for the frame.
  EXPECT_EQ(core.enterFrames, 2);
  EXPECT_EQ(core.queued, 1);
  EXPECT_EQ(f.log.count("window.render"), 1);
}

// With the mixer open and a streaming sound present, the sound decides and not the schedule. The
// frames to run are its position less the current frame: 9 - 7 = 2 is due, while 7 - 7 = 0 and 5 -
// 7 = -2 are not. The negative count is kept as it is.
TEST(CorePlayerTest, StreamSoundPacesTheFrames) {
  struct Case {
    const char* name;
    std::int32_t version;
    std::int32_t position, current;
    bool threadMode;
    bool due;
    std::int32_t frames;
  };
  const Case cases[] = {
      {"two_ahead", 10, 9, 7, false, true, 2},          {"level", 10, 7, 7, false, false, 0},
      {"behind", 10, 5, 7, false, false, -2},           {"swf5_two_ahead", 5, 9, 7, false, true, 2},
      {"level_timer_thread", 10, 7, 7, true, false, 0},
  };
  for (const Case& c : cases) {
    PlayerFixture f;
    f.services.mixerOpen = true;
    f.player->m_rootSwfVersion = c.version;
    f.movies.hasSoundSync = true;
    f.movies.sync.framePosition = c.position;
    f.movies.sync.currentFrame = c.current;
    f.movies.sync.timeInFrameMs = 12.5;
    f.player->m_timerThreadDrives = c.threadMode;
    EXPECT_EQ(f.player->isFrameDue(), c.due) << c.name;
    EXPECT_EQ(f.player->m_framesToRun, c.frames) << c.name;
    // When the timer thread drives the player, the decision also sets the next wake-up, here 12.5
    // ms after the clock, from the sound's time within the frame.
    if (c.threadMode) {
      EXPECT_DOUBLE_EQ(f.player->m_nextFrameTime.load(), kStartMs + 12.5) << c.name;
    }
  }
}

// Both versions get the same sound and the same lag. The sound alone asks for 3 - 2 = 1 frame.
// Version 5 stays at that, while version 6 adds three more to catch up.
TEST(CorePlayerTest, LagCorrectorAddsFramesOnlyForNewerContent) {
  for (std::int32_t version : {5, 6}) {
    PlayerFixture f;
    f.services.mixerOpen = true;
    f.player->m_rootSwfVersion = version;
    f.movies.hasSoundSync = true;
    f.movies.sync.framePosition = 3;
    f.movies.sync.currentFrame = 2;
    f.movies.sync.sampleCount = 2205;  // 50 ms at 44 kHz
    f.movies.sync.rateCode = 3;
    // The clock ran 20 ms behind schedule four times; now it is 100 ms behind.
    for (std::int32_t i = 0; i < 4; ++i) f.player->m_soundLag.samples[i] = 20;
    // The index stands just past the four entries filled above, 0 to 3.
    f.player->m_soundLag.index = 4;
    f.player->m_nextFrameTime = double(kStartMs) - 100;
    EXPECT_TRUE(f.player->isFrameDue());
    EXPECT_EQ(f.player->m_framesToRun, version > 5 ? 1 + 3 : 1) << version;
  }
}

TEST(CorePlayerTest, NewVideoFrameUpdatesViewsBetweenFrames) {
  PlayerFixture f;
  // A decoded video frame should reach the screen without waiting for the next timeline frame, so
  // a cycle that is not due updates the views. A display list without a view is passed over.
  f.services.newVideoFrame = true;
  f.stage->view = true;
  auto* hidden = new (f.fx.gc) FakeDisplayList(&f.log, "hidden");
  hidden->view = false;
  f.player->m_displayListManager.add(hidden);
  f.player->m_nextFrameTime = double(kStartMs) + 50;
  f.player->doPlay();
  EXPECT_EQ(f.log.count("stage.updateView"), 1);
  EXPECT_EQ(f.log.count("hidden.updateView"), 0);
  EXPECT_EQ(f.player->m_frameCount, 0);
  f.advance(50);
  f.player->doPlay();
  // The count is still the one from the first cycle.
  EXPECT_EQ(f.log.count("stage.updateView"), 1) << "a due frame does not update the views early";
}

// The first case meets all the conditions for the resend, and each later case breaks exactly one
// of them. A change that drops a condition therefore fails under that condition's name.
TEST(CorePlayerTest, MouseMoveIsResentWhileThePointerIsHeld) {
  const struct {
    const char* name;
    void (*set)(CorePlayer&, FakeDisplayList&);
    bool resent;
  } cases[] = {
      {"held", [](CorePlayer&, FakeDisplayList&) {}, true},
      {"not_pressed", [](CorePlayer& p, FakeDisplayList&) { p.m_buttonPressState = 0; }, false},
      {"mouse_hold", [](CorePlayer& p, FakeDisplayList&) { p.m_mouseHold = true; }, false},
      {"captured", [](CorePlayer&, FakeDisplayList& d) { d.capture = true; }, false},
      {"busy", [](CorePlayer&, FakeDisplayList& d) { d.busy = true; }, false},
      {"no_view", [](CorePlayer&, FakeDisplayList& d) { d.view = false; }, false},
      {"other_stage", [](CorePlayer& p, FakeDisplayList&) { p.m_mouseDisplayList = nullptr; }, false},
  };
  for (const auto& c : cases) {
    PlayerFixture f;
    f.player->m_buttonPressState = 1;
    f.player->m_mouseDisplayList = f.stage;
    f.player->m_lastMousePos.x = 200;
    f.player->m_lastMousePos.y = 340;
    c.set(*f.player, *f.stage);
    f.player->doPlay();
    EXPECT_EQ(f.log.count("mouseMove"), c.resent ? 1 : 0) << c.name;
    EXPECT_EQ(f.log.count("stage.cursor"), c.resent ? 1 : 0) << c.name;
    if (c.resent) {
      // Both coordinates are folded into one number, 200 * 1000 + 340 = 200340, so a swapped or
      // stale value shows up in a single comparison.
      EXPECT_EQ(f.services.mouseX * 1000 + f.services.mouseY, 200340) << c.name;
    }
  }
}

TEST(CorePlayerTest, GlyphCachesAgeWithTheFrameClock) {
  for (std::uint64_t elapsed : {std::uint64_t(0), std::uint64_t(25000)}) {
    PlayerFixture f;
    f.advance(elapsed);
    // The schedule moves along with the clock so that the frame is due exactly on time in both
    // rounds.
    f.player->m_nextFrameTime = double(f.now());
    f.player->doPlay();
    // The threshold trails the clock by 30000 ms and stops at zero. At 10000 it is 0 and nothing
    // is old enough; at 35000 it is 5000.
    const std::int32_t expected = f.now() > 30000 ? f.now() - 30000 : 0;
    EXPECT_EQ(f.services.glyphThreshold, expected) << elapsed;
  }
}

TEST(CorePlayerTest, CollectorCallbackCountsSweepsAndDropsDeadStrings) {
  PlayerFixture f;
  CorePlayer& p = *f.player;
  const std::uint32_t before = p.m_gcInterfaceCount;
  // The cache does not keep its strings alive. Nothing else refers to this one, so the collection
  // must clear its slot, or the cache would be left pointing at freed memory.
  p.m_stringCache[7] = StringRep16::newFromCString(p.names(), "gone", 10);
  StringRep16* kept = p.fixedNames().name(FixedName::kLength).stringRep();  // alive through the player
  p.m_stringCache[8] = kept;
  // The slots were written directly, so the count of used slots is set to match. The callback
  // lowers it by one for the slot it clears.
  p.m_stringCacheUsed = 2;
  f.fx.gc->collect(false);
  EXPECT_EQ(p.m_gcInterfaceCount, before + 1);
  EXPECT_EQ(p.m_stringCache[7], nullptr);
  EXPECT_EQ(p.m_stringCache[8], kept);
  EXPECT_EQ(p.m_stringCacheUsed, 1u);
}

// A socket whose connect thread still runs when the player is destroyed
// without a shutdown: the manager keeps nothing of the player, delivers
// nothing more to the socket, and deletes it once the thread has ended.
TEST(CorePlayerTest, APlayerDestroyedWhileAnOperationWorksLeavesItToTheManager) {
  struct Connecting final : NetworkASync {
    Connecting(ASyncManager& manager, ASyncOwner* owner, int* destroyed)
        : NetworkASync(manager, owner), destroyed(destroyed) {}
    ~Connecting() override { ++*destroyed; }
    // The operation is finished only when the manager holds it, it has been closed, and its thread
    // has ended. The last condition keeps the object from being deleted under a running thread.
    bool isFinished() override { return m_managed && m_closed.load() && !working.load(); }
    ASyncStream* getStream() override { return nullptr; }
    ASyncCancelTarget* getTarget() override { return nullptr; }
    std::atomic<bool> working{true};
    int* destroyed;
  };
  PlayerFixture f;
  int destroyed = 0;
  // The test never deletes the socket. From here on the manager owns it.
  auto* socket = new Connecting(f.async, f.player, &destroyed);
  delete f.player;
  // The pointer is cleared so that the fixture is not left holding a destroyed player.
  f.player = nullptr;
  EXPECT_EQ(socket->m_player.load(), nullptr);
  EXPECT_TRUE(socket->m_closed.load());
  // The manager no longer finds the operation by its number, though the object still exists until
  // its thread ends.
  EXPECT_EQ(f.async.findByID(socket->m_id), nullptr);
  f.async.processMessages(0);
  EXPECT_EQ(destroyed, 0) << "its thread still runs";
  socket->working = false;
  // This pass deletes the socket, so from here only the counter outside it may be read.
  f.async.processMessages(0);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(f.async.operationCount(), 0u);
}

// A detector that counts its installs and its destruction.
struct CountingDetector final : NetworkDetector {
  // The counters are references into the factory, so they can still be read after the detector is
  // gone. The factory must therefore outlive each detector it made.
  CountingDetector(CorePlayer& player, int& installs, int& destroyed)
      : NetworkDetector(player), installs(installs), destroyed(destroyed) {}
  ~CountingDetector() override { ++destroyed; }
  void installChangeNotification() override { ++installs; }
  bool isLocalAddress(const PlatformSocketAddress*) override { return true; }
  std::int32_t usableIPv4AddressCount() override { return 0; }
  int& installs;
  int& destroyed;
};

struct CountingDetectorFactory final : NetworkDetectorFactory {
  NetworkDetector* createDetector(CorePlayer& player) override {
    ++made;
    return new CountingDetector(player, installs, destroyed);
  }
  int made = 0, installs = 0, destroyed = 0;
};

TEST(CorePlayerTest, NetworkDetectorIsMadeOnFirstDemandAndGoesWithThePlayer) {
  // The factory is declared outside the block because destroying the player in there still writes
  // to its counters.
  CountingDetectorFactory factory;
  {
    PlayerFixture f;
    EXPECT_EQ(f.player->getNetworkDetector(), nullptr) << "no factory, no detector";
    f.player->attachNetworkDetectorFactory(&factory);
    EXPECT_EQ(factory.made, 0) << "nothing is made before the first demand";
    NetworkDetector* detector = f.player->getNetworkDetector();
    ASSERT_NE(detector, nullptr);
    EXPECT_EQ(detector->player(), f.player);
    EXPECT_EQ(f.player->getNetworkDetector(), detector);
    EXPECT_EQ(f.player->getNetworkDetector(), detector);
    EXPECT_EQ(factory.made, 1);
    EXPECT_EQ(factory.installs, 1) << "the notification starts once";
    EXPECT_EQ(factory.destroyed, 0);
  }
  EXPECT_EQ(factory.destroyed, 1) << "the player destroys its detector";

  // A player that never asked for one destroys nothing.
  { PlayerFixture f; f.player->attachNetworkDetectorFactory(&factory); }
  // The totals are those of the first player, so attaching the factory alone made nothing.
  EXPECT_EQ(factory.made, 1);
  EXPECT_EQ(factory.destroyed, 1);
}

// The output's thread reads the player's sound transform while the main
// thread sets it: it sees one transform or the other, never a mix of both.
TEST(CorePlayerTest, SoundTransformIsReadWhole) {
  PlayerFixture f;
  CorePlayer& p = *f.player;
  // The two transforms differ in all five fields, so a mix of them equals neither and is counted.
  const SoundXform a{100, 100, 0, 0, 100};
  const SoundXform b{50, 0, 100, 100, 0};
  // One of the two values is set before the thread starts. Otherwise an early read could return
  // the player's initial transform and be counted as torn.
  p.setSoundTransform(a);
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (int i = 0; !done; ++i) p.setSoundTransform(i % 2 != 0 ? b : a);
  });
  int torn = 0;
  for (int i = 0; i < 1000000; ++i) {
    const SoundXform x = p.soundTransform();
    if (!(x == a) && !(x == b)) ++torn;
  }
  // The setter loops until it sees this flag, so it has to be set before the join.
  done = true;
  setter.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
