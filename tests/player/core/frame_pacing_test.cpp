// Tests of the player's frame admission, adaptive render rate, render pass
// and frame statistics, on a virtual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/host_settings.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/profiler.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"

namespace {

using player_test::FakeDisplayList;
using player_test::FakeMovies;

// Puts the player into a chosen state by writing its fields directly, calls one entry point and
// checks the fields, the call log or the written files afterwards. Time moves only through the
// fixture's advance, so intervals, averages and profile stamps are exact numbers. PacingFixture
// adds globals and a plain stage to the clocked player. QualityFixture uses a stage that records
// the quality it is told. Each test, and often each table row, builds a fresh fixture so that no
// average or counter carries over.
constexpr std::uint64_t kPacingStartMs = 10000;

struct PacingFixture : player_test::ClockedPlayer {
  CoreGlobals globals;
  FakeDisplayList* stage;
  PacingFixture() : ClockedPlayer(kPacingStartMs) {
    player->attachGlobals(&globals);
    // The stage lives in the collector's heap, so the fixture has no delete for it. The log it
    // points to belongs to the base and outlives this struct's own members.
    stage = new (fx.gc) FakeDisplayList(&log, "stage");
    player->attachMainDisplayList(stage);
  }
  // The globals are a member here and are destroyed before the base destructor deletes the player,
  // so the player has to let go of them first.
  ~PacingFixture() { player->attachGlobals(nullptr); }
};

// Each row changes a single field of a fresh player. The check before the change shows that the
// frame would have been admitted, so the refusal can come only from that field.
TEST(FrameAdmissionTest, RefusedWhilePausedSuspendedNotReadyOrInAScriptCall) {
  const struct {
    const char* name;
    void (*set)(CorePlayer&);
  } cases[] = {
      {"paused", [](CorePlayer& p) { p.m_paused = true; }},
      {"suspended", [](CorePlayer& p) { p.m_suspendCount = 1; }},
      {"movie_not_ready", [](CorePlayer& p) { p.m_hasContent = false; }},
      {"script_call_on_the_stack", [](CorePlayer& p) { p.m_callDepth = 1; }},
  };
  for (const auto& c : cases) {
    PacingFixture f;
    EXPECT_TRUE(f.player->canEnterFrame()) << c.name;
    c.set(*f.player);
    EXPECT_FALSE(f.player->canEnterFrame()) << c.name;
  }
}

// A soft limit asks for no purge, while a reclaim only sets a flag. The cached drawings are
// released later, inside canEnterFrame, and only when it admits the frame.
TEST(FrameAdmissionTest, ReclaimRequestPurgesAtTheNextAdmittedFrame) {
  PacingFixture f;
  f.player->memoryStatusChange(Vxgc::MemoryStatus::kNormal, Vxgc::MemoryStatus::kSoftLimit);
  EXPECT_FALSE(f.player->m_purgePending);
  f.player->memoryStatusChange(Vxgc::MemoryStatus::kNormal, Vxgc::MemoryStatus::kReclaim);
  EXPECT_TRUE(f.player->m_purgePending);
  // A refused frame must leave the request pending: with a script call on the stack nothing is
  // released, and the same request is honoured once the depth is back to 0.
  f.player->m_callDepth = 1;
  EXPECT_FALSE(f.player->canEnterFrame());
  EXPECT_EQ(f.log.count("stage.release"), 0);
  f.player->m_callDepth = 0;
  EXPECT_TRUE(f.player->canEnterFrame());
  EXPECT_EQ(f.log.count("stage.release"), 1);
  EXPECT_FALSE(f.player->m_purgePending);

  // Abort is the terminal status: it marks the content corrupt and also raises the flag in the
  // shared globals, which is why the fixture has to attach them.
  f.player->memoryStatusChange(Vxgc::MemoryStatus::kNormal, Vxgc::MemoryStatus::kAbort);
  EXPECT_TRUE(f.player->hasCorruptContent());
  EXPECT_TRUE(f.globals.m_heapAborted);
}

TEST(RenderViewsTest, SkippedRenderFeedsOnlyTheWorkTimes) {
  PacingFixture f;
  f.player->m_frameClock = f.now();
  f.advance(7);  // work before the render
  f.player->m_renderInterval = 150;
  // The last render was 100 ms ago and the interval is 150 ms, so this pass is skipped. The 7 ms
  // since m_frameClock still count as work, but no render time may be recorded.
  f.player->m_lastRenderTime = f.now() - 100;
  f.player->renderViews();
  EXPECT_EQ(f.log.count("stage.render"), 0);
  EXPECT_EQ(f.player->m_statsSkips, 1);
  EXPECT_TRUE(f.player->m_renderTimes.isEmpty());
  EXPECT_EQ(f.player->m_workTimes.average(), 7u);

  // Another 60 ms makes 160 ms since the last render, past the 150 ms interval, so this time the
  // stage is drawn and the render time is sampled.
  f.advance(60);
  f.player->m_frameClock = f.now();
  f.player->renderViews();
  EXPECT_EQ(f.log.count("stage.render"), 1);
  EXPECT_EQ(f.player->m_lastRenderTime, f.now());
  EXPECT_FALSE(f.player->m_renderTimes.isEmpty());
}

TEST(AdaptFrameRateTest, Table) {
  struct Case {
    const char* name;
    bool enabled;
    std::int32_t adaptMax;
    std::int32_t framesToRun;
    bool checkDue;
    std::uint32_t interval, render, work;  // averages
    std::int16_t divisorBefore;
    std::int32_t renderIntervalBefore;
    std::int16_t divisor;
    std::int32_t renderInterval;
  };
  // The estimate is T(n) = 8 * work + n * render for n renders in eight frames, compared with 8 *
  // interval as measured. In the last row work counts as 8 in total, so T(3) = 8 + 900 = 908 and
  // the render interval is 908 / 3 = 302 in whole milliseconds.
  const Case cases[] = {
      {"disabled_never_limits", false, 100, 1, true, 400, 300, 50, 8, 77, 8, 0},
      {"frames_behind_render_all", true, 100, 2, true, 400, 300, 50, 3, 500, 8, 0},
      {"not_time_to_check", true, 100, 1, false, 400, 300, 50, 8, 0, 8, 0},
      {"fast_enough", true, 100, 1, true, 200, 300, 50, 8, 0, 8, 0},
      // T(n) = 400 + 300 n; the search stops at n = 2 (1000 / 2 ties 500);
      // measured 3200 exceeds T by more than a quarter.
      {"slow_render_two_of_eight", true, 100, 1, true, 400, 300, 50, 8, 0, 2, 500},
      // With AdaptRateMax 300, 6 frames would fit the wanted rate: n = 7,
      // and 3200 - 2500 is not above 800: only the divisor moves.
      {"max_rate_bounds_the_search", true, 300, 1, true, 400, 300, 50, 8, 0, 7, 0},
      // Rendering became cheap: back to every frame.
      {"recovers_to_eight", true, 100, 1, true, 250, 10, 20, 2, 500, 8, 0},
      // No work measured counts as 8 ms per eight frames.
      {"zero_work_is_eight", true, 100, 1, true, 400, 300, 0, 8, 0, 3, 302},
  };
  for (const Case& c : cases) {
    PacingFixture f;
    CorePlayer& p = *f.player;
    f.globals.m_adaptRateEnable = c.enabled;
    f.globals.m_adaptRateMax = c.adaptMax;
    // With a single sample in a fresh player, each average is exactly the figure from the table.
    p.m_frameIntervals.add(c.interval);
    p.m_renderTimes.add(c.render);
    p.m_workTimes.add(c.work);
    p.m_renderDivisor = c.divisorBefore;
    p.m_renderInterval = c.renderIntervalBefore;
    p.m_framesToRun = c.framesToRun;
    // adaptFrameRate adds the gap between these two clocks to the frame intervals. Making the gap
    // equal to the average already there keeps that average unchanged.
    p.m_frameStartClock = f.now() - std::int32_t(c.interval);
    p.m_frameClock = f.now();
    // A check time equal to now is not yet due; it has to lie at least 1 ms in the past. The row
    // that is not due has the same slow figures as the slow render row, yet keeps 8 and 0.
    p.m_nextRateCheck = c.checkDue ? f.now() - 1 : f.now();
    p.adaptFrameRate();
    EXPECT_EQ(p.m_renderDivisor, c.divisor) << c.name;
    EXPECT_EQ(p.m_renderInterval, c.renderInterval) << c.name;
    // Only a check that really ran books the next one, 500 ms ahead. The rows that leave early are
    // not held to this.
    if (c.enabled && c.framesToRun == 1 && c.checkDue) {
      EXPECT_EQ(p.m_nextRateCheck, f.now() + 500) << c.name;
    }
  }
}

TEST(AdaptFrameRateTest, FrameGapsFeedTheIntervalsUnlessAStall) {
  PacingFixture f;
  CorePlayer& p = *f.player;
  f.globals.m_adaptRateEnable = true;
  p.m_frameStartClock = f.now() - 40;
  p.m_frameClock = f.now();
  p.adaptFrameRate();
  EXPECT_EQ(p.m_frameIntervals.average(), 40u);
  // The virtual clock starts at 10000, so this start time is -20001. The signed difference is
  // still 30001 ms, which is treated as a stall and must not drag the average away from 40.
  p.m_frameStartClock = f.now() - 30001;
  p.adaptFrameRate();
  EXPECT_EQ(p.m_frameIntervals.average(), 40u);
}

// A scratch user-data directory for the core log.
struct LogDirectory {
  LogDirectory() {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/sprax-pacing-XXXXXX";
    path = mkdtemp(pattern);
    // Starts from the current settings and changes only the directory, so everything else the host
    // reports stays as it was.
    HostSettings settings = currentHostSettings();
    settings.userDataDirectory = path;
    scoped = std::make_unique<ScopedHostSettings>(settings);
  }
  ~LogDirectory() {
    // The previous settings come back before the directory is deleted, so the host settings never
    // name a directory that is gone.
    scoped.reset();
    static_cast<void>(std::system(("rm -rf '" + path + "'").c_str()));
  }
  // A log that was never written reads as an empty string, so the comparison in the test fails
  // instead of the read.
  std::string read(const char* file) const {
    std::ifstream in(path + "/Logs/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string path;
  std::unique_ptr<ScopedHostSettings> scoped;
};

TEST(FrameStatisticsTest, CollectedWhileLoggedAndWrittenWhenPlayingStops) {
  // Declared before the fixture, so the scratch directory outlasts the player.
  LogDirectory logs;
  PacingFixture f;
  class FactMovies : public FakeMovies {
   public:
    using FakeMovies::FakeMovies;
    bool rootMovieFacts(RootMovieFacts& out) const override {
      out.actionScript3 = true;
      out.headerRead = true;
      out.widthPixels = 480;
      out.heightPixels = 320;
      out.frameRate = 24;
      return true;
    }
  } movies(f.log);
  f.player->attachMovies(&movies);
  f.player->m_movieURL.resolve("app:/game.swf", nullptr, true);
  f.globals.m_logMask = 1 | 4;
  f.player->m_playing = true;
  // Frames run at 10000, 10250, 10500 and 10750 ms, and the clock stands at 11000 when playing
  // stops.
  for (int i = 0; i < 4; ++i) {
    f.player->doPlay();
    f.advance(250);
  }
  EXPECT_EQ(f.player->m_statsStartTime, std::int32_t(kPacingStartMs));
  EXPECT_EQ(f.player->m_statsFrames, 4);
  f.player->stopPlaying();
  EXPECT_FALSE(f.player->m_playing);
  EXPECT_EQ(f.player->m_statsFrames, 0);
  EXPECT_EQ(f.log.count("stopPlatformTimer"), 1);
  EXPECT_EQ(f.log.count("stopTimelineSounds"), 1) << "every timeline's streaming sound stops";
  const std::string line = logs.read("playerstats.txt");
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(line.rfind("ver=10,mode=cpu,vm=3,w=480,h=320,expfps=24.000000,", 0), 0u) << line;
  // The time runs from the first frame to the last, 10750 - 10000 = 750 ms. The 250 ms after the
  // last frame are not counted.
  EXPECT_NE(line.find(",time=750,frames=4,skips=0,"), std::string::npos) << line;
  // 4 frames in 0.75 s are 5.333 a second, cut to two decimals before being printed with six.
  EXPECT_NE(line.find("avgfps=5.330000"), std::string::npos) << line;
  EXPECT_NE(line.find("url=\"app:/game.swf\"\r\n"), std::string::npos) << line;

  f.player->pause();
  f.player->resume();
  EXPECT_EQ(logs.read("playerlifeevents.txt"), "Player paused [game.swf]\r\nPlayer resumed [game.swf]\r\n");
  // The local movies object is destroyed before the fixture, so the player goes back to the
  // fixture's own movies before the test ends.
  f.player->attachMovies(&f.movies);
}

}  // namespace

namespace {

// A stage that records the quality bytes it is given and its invalidations.
class QualityStage : public FakeDisplayList {
 public:
  using FakeDisplayList::FakeDisplayList;
  void setQualityBytes(std::uint8_t q, std::uint8_t s) override {
    quality = q;
    smoothing = s;
  }
  void invalidateAll() override { ++invalidations; }
  void refreshStageMatrix(const SRECT* fixed) override {
    ++matrixRefreshes;
    // Copies the rectangle, so the test can look at it after the caller's has gone; a null pointer
    // is kept as an empty optional.
    fixedRect = fixed != nullptr ? std::optional<SRECT>(*fixed) : std::nullopt;
  }
  // The quality bytes arrive as 0 to 255, so -1 can only mean that none was ever given.
  std::int32_t quality = -1, smoothing = -1, invalidations = 0, matrixRefreshes = 0;
  std::optional<SRECT> fixedRect;  // of the last refresh
};

struct QualityFixture : player_test::ClockedPlayer {
  QualityStage* stage;
  QualityFixture() : ClockedPlayer(kPacingStartMs) {
    stage = new (fx.gc) QualityStage(&log, "stage");
    player->attachMainDisplayList(stage);
  }
  // One rendered frame cycle that took ms of the 100 ms frame interval.
  void frame(std::int32_t ms) {
    // The adaptation measures from m_frameClock to now, so the start is stamped before the clock
    // moves.
    player->m_frameClock = getMillisecondClock();
    advance(std::uint64_t(ms));
    player->updateAdaptiveQuality();
  }
};

TEST(RenderQualityTest, NamesSetQualityAndAdaptationUnknownNamesNothing) {
  const struct {
    const char* name;
    std::int32_t quality;
    bool automatic;
  } cases[] = {
      {"medium", 1, false}, {"HIGH", 1, false}, {"BEST", 1, false}, {"low", 0, false},
      {"AUTOLOW", 0, true}, {"autoHigh", 1, true},
  };
  for (const auto& c : cases) {
    QualityFixture f;
    // Set beforehand so that the check below proves the name cleared it. The mixed spellings in
    // the table show that case does not matter.
    f.player->m_adaptUp = true;
    ASSERT_TRUE(f.player->setQualityByName(c.name)) << c.name;
    EXPECT_EQ(f.player->m_adaptMode, c.quality) << c.name;
    EXPECT_EQ(f.player->m_adaptOn, c.automatic) << c.name;
    EXPECT_FALSE(f.player->m_adaptUp) << c.name << ": no name gives best rendering";
  }
  QualityFixture f;
  f.player->m_adaptMode = 0;
  f.player->m_adaptOn = true;
  // Only whole names count: HIGHEST extends a known name and LO shortens one, and both are refused
  // without touching mode 0 or the adaptation flag.
  for (const char* unknown : {"", "ULTRA", "HIGHEST", "LO"}) {
    EXPECT_FALSE(f.player->setQualityByName(unknown)) << unknown;
    EXPECT_EQ(f.player->m_adaptMode, 0) << unknown;
    EXPECT_TRUE(f.player->m_adaptOn) << unknown;
  }
  EXPECT_FALSE(f.player->setQualityByName(nullptr));
}

TEST(RenderQualityTest, TheStageViewTakesTheQualityBytes) {
  QualityFixture f;
  f.player->m_rootSwfVersion = 9;
  f.player->m_adaptMode = 0;
  f.player->m_adaptUp = true;
  f.player->updateStageView(CorePlayer::kStageViewInvalidate);
  // The byte runs opposite to the mode here: mode 0 gives the stage 1, and mode 1 further down
  // gives it 0.
  EXPECT_EQ(f.stage->quality, 1);
  EXPECT_EQ(f.stage->smoothing, 1);
  EXPECT_EQ(f.stage->invalidations, 1);
  EXPECT_EQ(f.stage->matrixRefreshes, 1) << "the stage matrix is laid out again";
  f.player->m_adaptMode = 1;
  f.player->m_adaptUp = false;
  f.player->updateStageView(CorePlayer::kStageViewRedraw);
  EXPECT_EQ(f.stage->quality, 0);
  EXPECT_EQ(f.stage->smoothing, 0);
  EXPECT_EQ(f.stage->invalidations, 1) << "mode 1 redraws instead";
  EXPECT_EQ(f.log.counts["stage.render"], 1);
  f.player->m_rootSwfVersion = 7;
  f.player->m_adaptMode = 0;
  f.player->updateStageView(0);
  EXPECT_EQ(f.stage->quality, 0) << "content before SWF 8 keeps full quality";
}

TEST(RenderQualityTest, EarlyFramesRaiseAutomaticLowQualityAfterTenFrames) {
  QualityFixture f;
  ASSERT_TRUE(f.player->setQualityByName("AUTOLOW"));
  f.player->m_adaptCount = 0;
  // Frames under a quarter of the 100 ms interval are early.
  for (int i = 0; i < 11; ++i) {
    f.frame(10);
    EXPECT_EQ(f.player->m_adaptMode, 0) << "frame " << i << ": not before more than ten frames";
  }
  // The count stands at 11 after the loop, which is more than ten, so this twelfth frame makes the
  // change. The count restarts and becomes 1, while the early total keeps running to 12.
  f.frame(10);
  EXPECT_EQ(f.player->m_adaptMode, 1);
  EXPECT_EQ(f.player->m_adaptCount, 1) << "reset by the change, then counted";
  EXPECT_EQ(f.stage->invalidations, 1) << "every stage's view is updated";
  EXPECT_EQ(f.player->m_adaptEarly, 12);
}

// The counters of a player that has adapted for a very long time: the
// early share is still compared exactly and no count wraps.
TEST(RenderQualityTest, LongRunningCountersNeitherWrapNorMisjudge) {
  QualityFixture f;
  ASSERT_TRUE(f.player->setQualityByName("AUTOLOW"));
  // Large enough that tripling the early count gives 2,700,000,000, beyond the 32-bit maximum of
  // 2,147,483,647. A comparison with a third done in 32 bits would go wrong here.
  f.player->m_adaptFrames = 1'000'000'000;
  f.player->m_adaptEarly = 900'000'000;
  f.player->m_adaptCount = INT32_MAX;
  f.frame(10);
  EXPECT_EQ(f.player->m_adaptMode, 1) << "nine tenths of the frames were early";
  EXPECT_EQ(f.player->m_adaptCount, 1);

  // Back to low quality, so that a second raise can be seen with every counter already at its
  // maximum. The totals must stay there and not turn negative.
  f.player->m_adaptMode = 0;
  f.player->m_adaptFrames = INT32_MAX;
  f.player->m_adaptEarly = INT32_MAX;
  f.player->m_adaptCount = INT32_MAX;
  f.frame(10);
  EXPECT_EQ(f.player->m_adaptMode, 1);
  EXPECT_EQ(f.player->m_adaptFrames, INT32_MAX);
  EXPECT_EQ(f.player->m_adaptEarly, INT32_MAX);
  for (int i = 0; i < 12; ++i) f.frame(10);
  f.player->m_adaptCount = INT32_MAX;
  f.frame(150);
  // A wrapped count would be negative. A count held at the maximum passes, and so does one
  // restarted by a quality change.
  EXPECT_GT(f.player->m_adaptCount, 0) << "the frames since the last change stop counting at the top";
}

TEST(RenderQualityTest, SlowFramesKeepLowQualityAndNoAdaptationWhenOff) {
  {
    QualityFixture f;
    ASSERT_TRUE(f.player->setQualityByName("AUTOLOW"));
    f.player->m_adaptCount = 0;
    // At 60 ms a frame is neither early, under 25 ms, nor late, over 100 ms. Each early frame
    // comes third in its group, so the share reaches exactly a third, as with 2 of 6, but never
    // passes it.
    for (int i = 0; i < 30; ++i) f.frame(i % 3 == 2 ? 10 : 60);  // a third early: never more than a third
    EXPECT_EQ(f.player->m_adaptMode, 0);
    for (int i = 0; i < 5; ++i) f.frame(150);
    EXPECT_EQ(f.player->m_adaptLate, 5);
  }
  QualityFixture off;
  ASSERT_TRUE(off.player->setQualityByName("LOW"));
  off.player->m_adaptCount = 0;
  // At 1 ms all of these frames would be early and would have raised the quality, had adaptation
  // been on.
  for (int i = 0; i < 20; ++i) off.frame(1);
  EXPECT_EQ(off.player->m_adaptMode, 0);
  EXPECT_EQ(off.player->m_adaptFrames, 0) << "nothing is counted without adaptation";
}

}  // namespace

namespace {

// The profile recorder's marks of a played frame and of a step with no
// frame due: tag and time of each nine-byte record.
TEST(FrameProfilingTest, FrameScriptAndRenderMarks) {
  {
    // Off by default: nothing is recorded.
    PacingFixture quiet;
    quiet.player->m_playing = true;
    quiet.advance(250);
    quiet.player->doPlay();
    EXPECT_TRUE(quiet.player->profiler().pr.bytes().empty());
  }
  PacingFixture f;
  f.globals.m_profilingEnabled = true;
  f.globals.m_profileFrame = true;
  f.globals.m_profileRenderer = true;
  // The fixture attached the globals while the flags were still off, so this second attach is the
  // first to see them set.
  f.player->attachGlobals(&f.globals);
  f.player->m_playing = true;
  f.advance(250);
  f.player->doPlay();  // a frame is due
  // Puts the next frame at 20000 ms while the clock is at 10250, so the second step finds nothing
  // due and adds only the closing 39 and 40.
  f.player->m_nextFrameTime.store(double(kPacingStartMs + 10000));
  f.player->doPlay();  // none is
  const std::vector<std::uint8_t>& bytes = f.player->profiler().pr.bytes();
  ASSERT_EQ(bytes.size() % 9, 0u);
  std::vector<int> tags;
  std::vector<std::uint64_t> times;
  for (std::size_t at = 0; at < bytes.size(); at += 9) {
    tags.push_back(bytes[at]);
    std::uint64_t time = 0;
    // The time follows the tag with its lowest byte first, so the loop starts at the highest. For
    // example 90 D0 03 and five zero bytes give 0x03D090, which is 250000.
    for (int i = 7; i >= 0; --i) time = time << 8 | bytes[at + 1 + std::size_t(i)];
    times.push_back(time);
  }
  EXPECT_EQ(tags, (std::vector<int>{39, 41, 42, 75, 76, 40, 39, 40}));
  // Frame marks count from the player's start; render marks from the
  // clock's origin.
  ASSERT_EQ(times.size(), 8u);
  // Stamps are in microseconds: 250 ms since the start is 250,000, and the render mark at 10250 ms
  // on the clock is 10,250,000.
  EXPECT_EQ(times[0], 250'000u);
  EXPECT_EQ(times[3], (kPacingStartMs + 250) * 1000);
}

}  // namespace
