// Tests of where the player core and the movies meet: the action lists and
// contexts, the frame cycle over the timeline registry (advance, streaming
// sound hold and pacing, actions joined and worked off in order, dropped
// older-model code reported once per movie, "onLoadInit"), and a movie
// written by the SWF writer driving the player through its host.
#include "player/swf/player_movies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gc/vmpi_diagnostics.h"
#include "platform/host/clock.h"
#include "player/core/url_variables.h"
#include "player/core/strict_mode_manager.h"
#include "player/swf/action_list.h"
#include "player/swf/load_helpers.h"
#include "player/swf/script_player.h"
#include "player/swf/sound_channel.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using player_test::CallLog;
using player_test::FakePlayer;

// Distinct security contexts, held by identity.
const ScriptSecurityContext* contextNumber(std::uintptr_t n) {
  // The number is scaled by 8 so that different numbers give different, pointer-aligned values: 1
  // becomes address 8 and 5 becomes address 40. No object stands behind them, so they may be
  // compared and stored but not dereferenced.
  return reinterpret_cast<const ScriptSecurityContext*>(n * 8);
}

// The movies' side with the later subsystems' work recorded or scripted.
class ScriptedMovies : public CorePlayerMovies {
 public:
  using CorePlayerMovies::CorePlayerMovies;
  // The visit is counted before the hook runs, because a hook may create or destroy timelines. The
  // count therefore stands whatever the hook does.
  void advanceTimeline(ScriptThread& t) override {
    ++advanced[&t];
    if (onAdvance) onAdvance(t);
  }
  // A timeline without an entry in `sounds` reports false and leaves `out` untouched. A test gives
  // a timeline a sound by adding an entry for it.
  bool streamSoundOf(ScriptThread& t, StreamSoundState& out) const override {
    auto it = sounds.find(&t);
    if (it == sounds.end()) return false;
    out = it->second;
    return true;
  }
  void refreshClipEventMask(ScriptThread& t) override { ++masks[&t]; }
  // The result decides whether the timeline stays in the "onLoadInit" list: true from frame 0 on,
  // false while the frame is still -1.
  bool sendLoadInit(ScriptThread& t) override { return t.m_currentFrame >= 0; }
  // The position is recorded first, then the hook runs, and the base class comes last. With
  // `passToBase` off, the base class's handling is skipped and the run order is the whole result.
  void runAction(const ActionEntry& entry) override {
    ran.push_back(entry.position);
    if (onRun) onRun(entry);
    if (passToBase) CorePlayerMovies::runAction(entry);
  }
  URLVariableTarget* rootVariables(ScriptPlayer&) override { return variables; }
  // The active movie must be captured during this call, since the player puts back the earlier one
  // afterwards and a later look would find nothing.
  int gotoFirstFrame(ScriptPlayer&) override {
    activeMovie = player().m_activeMovie;
    activeVersion = player().m_activeMovieVersion;
    return 0;
  }

  // Keys are bare addresses that are not followed. Reading with `[]` adds a zero entry, so tests
  // that expect no visit use `count()` instead.
  std::map<ScriptThread*, int> advanced, masks;
  std::map<ScriptThread*, StreamSoundState> sounds;
  std::vector<std::uintptr_t> ran;
  std::function<void(ScriptThread&)> onAdvance;
  std::function<void(const ActionEntry&)> onRun;
  bool passToBase = false;
  URLVariableTarget* variables = nullptr;
  const void* activeMovie = nullptr;
  // Starts at -1, which is no movie version, so a test can tell that `gotoFirstFrame` was not
  // reached.
  std::int32_t activeVersion = -1;
};

// Holds a player, its movies and some sprites on a virtual clock. Members are destroyed in reverse
// order, so the collector, declared first, outlives everything that uses it. The player is a plain
// pointer, freed by hand in the destructor.
struct MoviesFixture {
  vxgc_test::CollectorFixture fx;
  // The same instant as the `m_nextFrameTime` of 10000.0 set in the constructor, in a unit a
  // thousand times finer. The first `doPlay` therefore finds a frame due without the clock being
  // moved.
  VirtualClock clock{10000 * 1000};
  ScopedHostClock useClock{clock};
  ASyncManager async;
  CallLog log;
  FakePlayer* player;
  std::unique_ptr<ScriptedMovies> movies;
  std::vector<std::unique_ptr<ScriptThread>> sprites;

  // The player takes the async manager, the collector and the log, which are declared above it and
  // so already exist. The movies are built on the finished player.
  MoviesFixture() : player(new FakePlayer(async, fx.gc, log)) {
    movies = std::make_unique<ScriptedMovies>(*player);
    player->m_hasContent = true;
    player->m_nextFrameTime = 10000.0;
  }
  // The order matters: dying sprites take themselves off the movies' lists, so the movies must
  // still exist, and the movies refer to the player. A test that has already reset `movies` is
  // fine, as resetting an empty pointer does nothing.
  ~MoviesFixture() {
    sprites.clear();
    movies.reset();
    delete player;
  }
  MoviesFixture(const MoviesFixture&) = delete;
  MoviesFixture& operator=(const MoviesFixture&) = delete;

  // The fixture owns the sprite, and the returned pointer holds until the sprite is erased from
  // `sprites`. Creation order is index order, which tests use to destroy a chosen one.
  ScriptThread* sprite() {
    sprites.push_back(std::make_unique<ScriptThread>(*movies));
    // The sprite belongs to the root movie, so the movie's version and load flags, set on
    // `root()`, apply to it as well.
    sprites.back()->m_player = &movies->rootPlayer();
    return sprites.back().get();
  }
  ScriptPlayer& root() { return movies->rootPlayer(); }
  // Follows the `next` links from the head and does not look at the tail, so tests check the tail
  // separately. Neutralised entries still linked in the list are included.
  std::vector<std::uintptr_t> positions(const ActionList& list) const {
    std::vector<std::uintptr_t> out;
    for (ActionEntry* e = list.head(); e != nullptr; e = e->next.get()) out.push_back(e->position);
    return out;
  }
};

const std::uint8_t kCode[4] = {0x07, 0x00, 0x00, 0x00};  // bytes the runner never reads

// Whether code may be queued depends on the target movie's version, the kind of action, the
// context and whether the list is closed. The returned bool must agree with what the list then
// holds.
TEST(ActionListTest, QueueingRules) {
  MoviesFixture f;
  ScriptPlayer& movie = f.root();
  ActionList& list = f.movies->actionList(CorePlayerMovies::kFrameActions);
  struct Case {
    const char* name;
    std::int32_t version;
    std::int32_t kind;
    const ScriptSecurityContext* context;
    bool closed;
    bool queued;
  };
  // Kind -1 passes at version 4, while kinds 0 and 3 are refused at 4 and 5. Kind 3 passes at 6,
  // which puts the limit between 5 and 6. The closed case uses version 9 and a valid context, so
  // closing alone explains the refusal.
  const Case cases[] = {
      {"swf4_frame_actions", 4, -1, contextNumber(1), false, true},
      {"swf4_call", 4, 0, contextNumber(1), false, false},
      {"swf5_call", 5, 3, contextNumber(1), false, false},
      {"swf6_call", 6, 3, contextNumber(1), false, true},
      {"no_context_no_script_object", 6, -1, nullptr, false, false},
      {"closed", 9, -1, contextNumber(1), true, false},
  };
  for (const Case& c : cases) {
    movie.m_version = c.version;
    list.m_closed = c.closed;
    // Emptied for each case, so that `isEmpty` below speaks of this case and not of an entry left
    // by an earlier one.
    list.clear();
    EXPECT_EQ(f.movies->queueAction(CorePlayerMovies::kFrameActions, kCode, 17, &movie, c.kind, c.context), c.queued)
        << c.name;
    EXPECT_EQ(list.isEmpty(), !c.queued) << c.name;
  }
  // The last case left the list closed, and a closed list would refuse the entry that follows.
  list.m_closed = false;
  movie.m_version = 9;
  ASSERT_TRUE(f.movies->queueAction(CorePlayerMovies::kFrameActions, kCode, 17, &movie, 2, contextNumber(1)));
  ActionEntry* entry = list.head();
  // This call gives neither an origin nor a length. The origin then equals the position, 17, the
  // offset is 0, and the length is unbounded.
  EXPECT_EQ(entry->originPosition, 17u);
  EXPECT_EQ(entry->offset, 0);
  EXPECT_EQ(entry->length, ActionEntry::kUnbounded);
  EXPECT_EQ(entry->target, &movie);
}

// The rules of a security layer: contexts from script objects and the
// player's own context in place of one of the same domain.
class DomainRules : public ActionQueueRules {
 public:
  // Consulted when an entry is queued with no context. The answer, 5, is then replaced by 9 in
  // `contextForEntry`, so a test can see that both steps took place.
  const ScriptSecurityContext* contextOfTarget(ScriptThread&) override { return contextNumber(5); }
  const ScriptSecurityContext* contextForEntry(const ScriptSecurityContext* given) override {
    return given == contextNumber(5) ? contextNumber(9) : given;
  }
  std::uint8_t contextFlag(const ScriptSecurityContext* c) override { return c == contextNumber(9) ? 1 : 0; }
  // Claims the handler at position 2 and no other, which gives `removeTarget` one entry to keep
  // and one to drop.
  bool ownsHandler(ScriptThread&, std::uintptr_t position, std::int32_t) override { return position == 2; }
};

TEST(ActionListTest, ContextsFromTheRules) {
  MoviesFixture f;
  DomainRules rules;
  f.movies->setQueueRules(&rules);
  ActionList& list = f.movies->actionList(CorePlayerMovies::kFrameActions);
  // With a null context the target supplies 5, the rules turn it into 9, and 9 earns flag 1. The
  // next entry brings context 3, which passes through unchanged.
  EXPECT_TRUE(f.movies->queueAction(CorePlayerMovies::kFrameActions, kCode, 1, &f.root(), -1, nullptr));
  EXPECT_TRUE(f.movies->queueAction(CorePlayerMovies::kFrameActions, kCode, 2, &f.root(), -1, contextNumber(3)));
  EXPECT_EQ(list.head()->context, contextNumber(9));
  EXPECT_EQ(list.head()->contextFlag, 1);
  EXPECT_EQ(list.tail()->context, contextNumber(3));
  // A sprite being unloaded keeps its own handlers.
  list.removeTarget(&f.root(), true, rules);
  EXPECT_TRUE(list.head()->isNeutralised());
  EXPECT_FALSE(list.tail()->isNeutralised());
  // `rules` is declared after the fixture and is destroyed before it, so the movies must let go of
  // the pointer first.
  f.movies->setQueueRules(nullptr);
}

TEST(ActionListTest, JoinMoveAndNeutralise) {
  MoviesFixture f;
  ScriptThread* a = f.sprite();
  ScriptThread* b = f.sprite();
  auto& frame = f.movies->actionList(CorePlayerMovies::kFrameActions);
  auto& next = f.movies->actionList(CorePlayerMovies::kNextFrameActions);
  // `ASSERT_TRUE` returns from the enclosing function, here the lambda. A failure is reported, but
  // the test body carries on, and the lambda has to return void.
  auto queue = [&](CorePlayerMovies::ActionListIndex list, std::uintptr_t position, ScriptThread* target) {
    ASSERT_TRUE(f.movies->queueAction(list, kCode, position, target, -1, contextNumber(1)));
  };

  // Joining into an empty list takes the other's tail too.
  queue(CorePlayerMovies::kNextFrameActions, 1, a);
  queue(CorePlayerMovies::kNextFrameActions, 2, b);
  f.movies->joinActionLists();
  EXPECT_EQ(f.positions(frame), (std::vector<std::uintptr_t>{1, 2}));
  EXPECT_EQ(frame.tail()->position, 2u);
  EXPECT_TRUE(next.isEmpty());
  EXPECT_EQ(next.tail(), nullptr);

  // Work queued for the next frame goes before the work still waiting.
  queue(CorePlayerMovies::kNextFrameActions, 3, a);
  f.movies->joinActionLists();
  EXPECT_EQ(f.positions(frame), (std::vector<std::uintptr_t>{3, 1, 2}));
  EXPECT_EQ(frame.tail()->position, 2u);

  // Moving a target's entries, the first entry kept.
  frame.moveTargetEntries(a, next, true);
  EXPECT_EQ(f.positions(frame), (std::vector<std::uintptr_t>{3, 2}));
  EXPECT_EQ(f.positions(next), (std::vector<std::uintptr_t>{1}));
  // Without the exception for the first entry, 3 moves too and is added behind 1, giving 1, 3 in
  // the other list.
  frame.moveTargetEntries(a, next, false);
  EXPECT_EQ(f.positions(frame), (std::vector<std::uintptr_t>{2}));
  EXPECT_EQ(frame.tail()->position, 2u);
  EXPECT_EQ(f.positions(next), (std::vector<std::uintptr_t>{1, 3}));
  // Taking the last entry out must clear the tail as well as the head. A stale tail would make the
  // next append link onto an entry that has left the list.
  frame.moveTargetEntries(b, next, false);
  EXPECT_TRUE(frame.isEmpty());
  EXPECT_EQ(frame.tail(), nullptr);
  EXPECT_EQ(next.tail()->position, 2u);
}

TEST(ActionListTest, ActionsRunInOrderAndADyingTargetIsSkipped) {
  MoviesFixture f;
  ScriptThread* a = f.sprite();
  ScriptThread* b = f.sprite();
  auto queue = [&](CorePlayerMovies::ActionListIndex list, std::uintptr_t position, ScriptThread* target) {
    ASSERT_TRUE(f.movies->queueAction(list, kCode, position, target, -1, contextNumber(1)));
  };
  // Joining puts the next-frame work in front, so the order to work off is 1, 2, 10, 11, 12, with
  // 2 and 11 belonging to b.
  queue(CorePlayerMovies::kFrameActions, 10, a);
  queue(CorePlayerMovies::kFrameActions, 11, b);
  queue(CorePlayerMovies::kFrameActions, 12, a);
  queue(CorePlayerMovies::kNextFrameActions, 1, a);
  queue(CorePlayerMovies::kNextFrameActions, 2, b);
  // SWF 5 content: the frame-due decision runs no actions of its own.
  f.player->m_rootSwfVersion = 5;
  // The first action run removes timeline b and queues more work.
  f.movies->onRun = [&](const ActionEntry& entry) {
    // The hook runs for each action. Without this check every later action would erase a sprite
    // again and queue more work.
    if (entry.position != 1) return;
    f.sprites.erase(f.sprites.begin() + 1);  // b dies: its entries are neutralised in place
    queue(CorePlayerMovies::kFrameActions, 13, a);
  };
  f.player->doPlay();
  // Entries 2 and 11 went with b. Entry 13, queued while the list was being worked off, still runs
  // in the same `doPlay`.
  EXPECT_EQ(f.movies->ran, (std::vector<std::uintptr_t>{1, 10, 12, 13}));
  EXPECT_TRUE(f.movies->actionList(CorePlayerMovies::kFrameActions).isEmpty());
}

TEST(ActionListTest, OlderModelCodeIsDroppedWithOneLinePerMovie) {
  MoviesFixture f;
  // The log callback is a lambda without captures, so that it converts to a plain function
  // pointer. It can reach a static local but not an ordinary one, and a static keeps its content
  // between runs, hence the `clear`.
  static std::vector<std::string> lines;
  lines.clear();
  vmpiLogCallback previous = vmpiSetDebugLogCallback([](const char* m) { lines.emplace_back(m); });
  // Reporting is done by the base class's `runAction`, so the recorded actions have to be passed
  // on to it.
  f.movies->passToBase = true;
  f.root().m_version = 6;
  // A second movie with its own version should get its own line. The sprite's code counts towards
  // the root movie, so it adds none.
  ScriptPlayer other(*f.movies);
  other.m_version = 7;
  ScriptThread* sprite = f.sprite();
  for (std::uintptr_t i = 0; i < 3; ++i) {
    f.movies->queueAction(CorePlayerMovies::kFrameActions, kCode, i, &f.root(), -1, contextNumber(1));
    f.movies->queueAction(CorePlayerMovies::kFrameActions, kCode, i, sprite, -1, contextNumber(1));
    f.movies->queueAction(CorePlayerMovies::kFrameActions, kCode, i, &other, -1, contextNumber(1));
  }
  f.player->doPlay();
  // More code from a movie already reported: it is run and counted, but must not produce a third
  // line.
  f.movies->queueAction(CorePlayerMovies::kFrameActions, kCode, 9, &other, -1, contextNumber(1));
  f.player->notifyDoActionsManager(false);
  // Put back before the checks, because a failing `ASSERT` leaves the test at once and would keep
  // the callback installed for later tests.
  vmpiSetDebugLogCallback(previous);
  // Three rounds of three targets make nine, and the late entry makes ten. Dropped code still
  // reaches `runAction`.
  EXPECT_EQ(f.movies->ran.size(), 10u);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("SWF 6 movie"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("SWF 7 movie"), std::string::npos) << lines[1];
}

TEST(ActionContextTest, ADyingTargetLeavesTheContextChain) {
  MoviesFixture f;
  ScriptThread* a = f.sprite();
  CorePlayer& p = *f.player;
  // Two contexts are stacked, and a is referred to in three ways: as thread of the outer one, as
  // second thread of the inner one, and as target in the inner one's action list. Its death must
  // clear them all, not just those in the top context.
  auto outer = std::make_unique<ActionContext>(f.fx.gc);
  outer->m_thread = a;
  outer->m_pending = true;
  p.pushActionContext(outer.get());
  auto inner = std::make_unique<ActionContext>(f.fx.gc);
  inner->m_secondThread = a;
  inner->m_actions = new (f.fx.gc) ActionList();
  p.pushActionContext(inner.get());
  ASSERT_TRUE(inner->m_actions->queueAction(f.fx.gc, f.movies->queueRules(), kCode, 4, a, -1, contextNumber(1), nullptr,
                                            ActionEntry::kUnbounded));

  f.sprites.clear();  // a dies
  EXPECT_EQ(outer->m_thread, nullptr);
  EXPECT_FALSE(outer->m_pending);
  EXPECT_EQ(inner->m_secondThread, nullptr);
  EXPECT_TRUE(inner->m_actions->head()->isNeutralised());
  // Both contexts are popped while they still exist. The player's chain holds their addresses, and
  // the smart pointers destroy them at the end of the test.
  p.popActionContext();
  p.popActionContext();
}

TEST(PlayerMoviesTest, EveryTimelineAdvancesOncePerFrame) {
  MoviesFixture f;
  ScriptThread* a = f.sprite();
  ScriptThread* b = f.sprite();
  ScriptThread* c = f.sprite();
  // Advancing c (slots are walked downward) removes b, not yet visited, and
  // makes a new sprite, which waits for the next frame.
  ScriptThread* late = nullptr;
  // The `first` flag matters in the second frame. By then `sprites` holds a, c, late, so erasing
  // index 1 again would destroy c in the middle of its own advance.
  f.movies->onAdvance = [&, first = true](ScriptThread& t) mutable {
    if (&t == c && first) {
      first = false;
      f.sprites.erase(f.sprites.begin() + 1);  // b
      late = f.sprite();
    }
  };
  f.player->doPlay();
  EXPECT_EQ(f.movies->advanced[c], 1);
  EXPECT_EQ(f.movies->advanced.count(b), 0u);
  EXPECT_EQ(f.movies->advanced[a], 1);
  EXPECT_EQ(f.movies->advanced[&f.root()], 1);
  EXPECT_EQ(f.movies->advanced.count(late), 0u);
  f.clock.advanceMilliseconds(100);
  // Marks the event masks as out of date. The next frame must refresh the mask of each timeline,
  // the new sprite included, and then clear the flag.
  f.player->m_eventFlagsDirty = true;
  f.player->doPlay();
  EXPECT_EQ(f.movies->advanced[late], 1);
  EXPECT_EQ(f.movies->masks[late], 1);
  EXPECT_EQ(f.movies->masks[&f.root()], 1);
  EXPECT_FALSE(f.player->m_eventFlagsDirty);
}

// A movie its handle's keepers still read is kept after it unloads, but
// as data only: its sounds stop, its frames do not play, and it goes on the
// frame after the last keeper lets go. Keepers may outlive the player.
TEST(PlayerMoviesTest, AKeptMovieStaysInertAfterItUnloads) {
  struct StopRecorder : SoundMixer {
    bool addChannel(CSoundChannel&, std::int32_t) override { return false; }
    void stopChannel(CSoundChannel&) override {}
    void stopMovieSounds(const ScriptPlayer* movie) override { stopped.push_back(movie); }
    std::vector<const ScriptPlayer*> stopped;
  };
  // The keeper lets go either while the movies still exist or after they are gone. The second
  // order shows that the handle does not depend on them.
  for (const bool keptAtTeardown : {false, true}) {
    SCOPED_TRACE(keptAtTeardown ? "kept at teardown" : "let go first");
    MoviesFixture f;
    StopRecorder mixer;
    f.movies->setSoundMixer(&mixer);
    auto* movie = static_cast<ScriptPlayer*>(f.movies->findOrCreateLevel(2, false, true));
    ASSERT_NE(movie, nullptr);
    ScriptPlayerHandle* handle = movie->getHandle();
    handle->keep();
    // Drops anything recorded while the level was set up, so the count below belongs to the
    // unload.
    mixer.stopped.clear();
    f.movies->unloadLevel(2);
    // The handle loses its movie at the unload, even with a keeper left. The movie itself waits
    // among the retired ones.
    EXPECT_EQ(handle->player, nullptr);
    EXPECT_EQ(std::count(mixer.stopped.begin(), mixer.stopped.end(), movie), 1) << "its sounds stop at the unload";
    f.movies->advanceTimelines(nullptr);
    EXPECT_EQ(f.movies->advanced.count(movie), 0u);
    EXPECT_EQ(f.movies->retiredMovieCount(), 1u);
    if (keptAtTeardown) {
      // The mixer is a local declared after the fixture and dies first, so it is detached on both
      // paths before the loop body ends.
      f.movies->setSoundMixer(nullptr);
      f.movies.reset();
      handle->unkeep();
      continue;
    }
    handle->unkeep();
    f.movies->advanceTimelines(nullptr);
    EXPECT_EQ(f.movies->retiredMovieCount(), 0u);
    f.movies->setSoundMixer(nullptr);
  }
}

TEST(PlayerMoviesTest, StreamingSoundHoldsItsTimelineBack) {
  struct Case {
    const char* name;
    StreamSoundState sound;
    bool soundSync;           // this timeline paced the cycle
    std::uint32_t loadFlags;  // its movie's load-method flags
    bool advances;
  };
  auto sound = [](std::uint32_t perFrame, std::int32_t position, bool catchUp, bool ended = false,
                  bool decoder = true) {
    StreamSoundState s;
    s.hasChannel = true;
    s.decoderAttached = decoder;
    s.ended = ended;
    s.catchUp = catchUp;
    s.samplesPerFrame = perFrame;
    s.framePosition = position;
    return s;
  };
  // The timeline stands at frame 5. Sound at 3 is behind and holds it, unless catch-up is set; at
  // 5 it is level and lets it go. With no samples per frame, position 9 and catch-up do not help.
  // The last four cases show what lifts the hold: pacing the cycle, an ended sound, no decoder, or
  // the load flag.
  const Case cases[] = {
      {"sound_behind", sound(100, 3, false), false, 0, false},
      {"sound_behind_catch_up", sound(100, 3, true), false, 0, true},
      {"sound_level", sound(100, 5, false), false, 0, true},
      {"no_samples_per_frame", sound(0, 9, true), false, 0, false},
      {"sync_timeline", sound(100, 3, false), true, 0, true},
      {"ended", sound(100, 3, false, true), false, 0, true},
      {"no_decoder", sound(100, 3, false, false, false), false, 0, true},
      {"streaming_sound_load", sound(100, 3, false), false, ScriptPlayer::kStreamingSoundLoad, true},
  };
  for (const Case& c : cases) {
    MoviesFixture f;
    ScriptThread* t = f.sprite();
    t->m_currentFrame = 5;
    f.movies->sounds[t] = c.sound;
    f.root().m_loadMethodFlags = c.loadFlags;
    f.movies->advanceTimelines(c.soundSync ? t : nullptr);
    EXPECT_EQ(f.movies->advanced.count(t), c.advances ? 1u : 0u) << c.name;
    // The root movie has no sound of its own, so a held sprite must not hold it back.
    EXPECT_EQ(f.movies->advanced[&f.root()], 1) << c.name;
  }
}

TEST(PlayerMoviesTest, FirstLiveStreamSoundPacesTheFrames) {
  MoviesFixture f;
  ScriptThread* quiet = f.sprite();
  ScriptThread* playing = f.sprite();
  StreamSoundState live;
  live.hasChannel = live.decoderAttached = true;
  live.samplesPerFrame = 441;
  live.framePosition = 8;
  live.timeInFrameMs = 7;
  // An exact copy apart from the `held` flag, so nothing else can explain why this timeline is
  // passed over.
  StreamSoundState held = live;
  held.held = true;
  f.movies->sounds[quiet] = held;
  f.movies->sounds[playing] = live;
  f.movies->m_streamSoundThreads.push(playing);
  f.movies->m_streamSoundThreads.push(quiet);
  playing->m_currentFrame = 6;
  StreamSoundSync sync;
  ASSERT_TRUE(f.movies->findStreamSoundSync(sync));
  EXPECT_EQ(sync.timeline, playing);
  // The sound is at frame 8 and the timeline at 6, so the cycle is two frames short. The `doPlay`
  // below makes up both in one call.
  EXPECT_EQ(sync.framePosition - sync.currentFrame, 2);

  // Through the player: two frames, and the paced timeline is never held.
  struct Mixer : FrameServices {
    bool serviceSoundMixer() override { return true; }
  } mixer;
  f.player->attachServices(&mixer);
  f.player->m_rootSwfVersion = 5;  // no lag corrector
  f.player->doPlay();
  EXPECT_EQ(f.player->m_frameCount, 2);
  EXPECT_EQ(f.movies->advanced[playing], 2);
  // `mixer` is destroyed before the fixture, so the player must not keep its address.
  f.player->attachServices(nullptr);
}

TEST(PlayerMoviesTest, LoadInitLeavesTheListOnceSent) {
  MoviesFixture f;
  ScriptThread* ready = f.sprite();
  ScriptThread* waiting = f.sprite();
  ready->m_currentFrame = 0;
  waiting->m_currentFrame = -1;
  f.movies->m_loadInitThreads.push(ready);
  f.movies->m_loadInitThreads.push(waiting);
  f.player->doPlay();
  EXPECT_FALSE(f.movies->m_loadInitThreads.contains(ready));
  EXPECT_TRUE(f.movies->m_loadInitThreads.contains(waiting));
  f.sprites.clear();
  EXPECT_TRUE(f.movies->m_loadInitThreads.isEmpty()) << "a dying timeline leaves every list";
}

TEST(PlayerMoviesTest, ARootMovieFromTheSwfWriterStartsThePlayer) {
  MoviesFixture f;
  // The fixture claims content from the start. Here the claim is withdrawn, so that it can come
  // from the pushed file.
  f.player->m_hasContent = false;
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3));
  tags.add(swfw::showFrame()).add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  // The frame rate is 8.8 fixed point: 0x0A in the high byte is 10, and 1000 ms / 10 gives the
  // interval of 100 ms checked below.
  header.frameRate = 0x0A00;  // 10 fps
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, tags);

  f.player->doPlay();
  EXPECT_EQ(f.player->m_frameCount, 0) << "no content yet";
  f.root().pushSwfData(file.data(), std::int32_t(file.size()));
  EXPECT_TRUE(f.player->m_hasContent);
  EXPECT_DOUBLE_EQ(f.player->rootFrameInterval(), 100.0);
  f.player->doPlay();
  f.clock.advanceMilliseconds(100);
  f.player->doPlay();
  EXPECT_EQ(f.player->m_frameCount, 2);
  EXPECT_EQ(f.movies->advanced[&f.root()], 2);
  EXPECT_TRUE(f.movies->isRootMovie(f.root()));
  EXPECT_EQ(f.player->getSwfVersion(), 10);
  EXPECT_EQ(f.player->m_rootClip, &f.root());

  // Corrupt content reported by a movie quits the player once.
  f.movies->flagCorruptContent();
  EXPECT_TRUE(f.movies->checkCorruptContentQuit());
  // Asking again still answers true, but the quit command is sent once: the log holds one command
  // after both calls.
  EXPECT_TRUE(f.movies->checkCorruptContentQuit());
  EXPECT_EQ(f.player->commands.size(), 1u);
}

// Clip actions of a movie's root timeline go to the player's lists for the
// timeline, under the context the block was read with.
TEST(BehaviorListTimelineTest, ClipActionsQueueOnThePlayersLists) {
  MoviesFixture f;
  BehaviorList* behaviors = f.root().behaviorList();
  ASSERT_NE(behaviors, nullptr);
  EXPECT_EQ(f.sprite()->behaviorList(), nullptr) << "a plain timeline has no clip actions";
  // Reserved word, all-event flags (load | initialize); a load record and an
  // initialize record of two action bytes each; the end record.
  const std::uint8_t clip[] = {0, 0, 0x01, 0x02, 0, 0, 0x01, 0, 0, 0, 2, 0, 0, 0, 0x07, 0x00,
                               0x00, 0x02, 0, 0, 2, 0, 0, 0, 0x06, 0x00, 0, 0, 0, 0};
  behaviors->addClipActions(clip, 1000, 6, contextNumber(4));
  EXPECT_EQ(behaviors->dispatch(0x1, 0, false, nullptr), 1);
  // The initialize event goes to the init list, not the frame list, so the two dispatches leave
  // one entry in each.
  EXPECT_EQ(behaviors->dispatch(0x200, 0, false, nullptr), 1);
  ActionList& frame = f.movies->actionList(CorePlayerMovies::kFrameActions);
  ActionList& init = f.movies->actionList(CorePlayerMovies::kInitActions);
  ASSERT_FALSE(frame.isEmpty());
  ASSERT_FALSE(init.isEmpty());
  EXPECT_EQ(frame.head()->target, &f.root());
  EXPECT_EQ(frame.head()->code, clip + 14);
  // The position is the base given to `addClipActions`, 1000, plus the code's offset of 14 in the
  // block.
  EXPECT_EQ(frame.head()->position, 1000u + 14);
  EXPECT_EQ(frame.head()->kind, ActionEntry::kFrameActions);
  EXPECT_EQ(frame.head()->context, contextNumber(4));
  EXPECT_EQ(init.head()->code, clip + 24);
}

TEST(BehaviorListTimelineTest, TimelinesOwnActionListLivesWithIt) {
  MoviesFixture f;
  ScriptThread* sprite = f.sprite();
  ActionList* own = sprite->getActionList();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(sprite->getActionList(), own);
  ASSERT_TRUE(own->queueAction(f.fx.gc, f.movies->queueRules(), kCode, 3, sprite, -1, contextNumber(1), nullptr,
                               ActionEntry::kUnbounded));
  f.fx.gc->collect();
  EXPECT_EQ(own->head()->position, 3u) << "the list and its entries survive a collection";
  f.sprites.clear();
}

class SecurityContextForTest : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
};

class RecordingVariables : public URLVariableTarget {
 public:
  explicit RecordingVariables(CorePlayer& p) : player(p) {}
  void setStringMemberByName(const char* name, const char* value) override {
    pairs.push_back(std::string(name) + "=" + value);
    // Taken at the moment of each assignment, because the movie's context is in force only while
    // the variables are being set.
    contexts.push_back(player.m_currentSecurityContext);
  }
  CorePlayer& player;
  std::vector<std::string> pairs;
  std::vector<ScriptSecurityContext*> contexts;
};

TEST(LoadHelpersOnThePlayerTest, QueryVariablesUnderTheMoviesContext) {
  MoviesFixture f;
  RecordingVariables variables(*f.player);
  f.movies->variables = &variables;
  SecurityContextForTest movieContext, playerContext;
  f.root().m_securityContext = &movieContext;
  f.player->setCurrentSecurityContext(&playerContext);
  applyQueryVariables(f.root(), "http://a.test/m.swf");
  EXPECT_TRUE(variables.pairs.empty()) << "no query, no variables";
  // The query starts at the first question mark. The second one is part of y's value, and %20 is
  // decoded to a space.
  applyQueryVariables(f.root(), "http://a.test/m.swf?x=1&y=a%20b?c");
  EXPECT_EQ(variables.pairs, (std::vector<std::string>{"x=1", "y=a b?c"}));
  EXPECT_EQ(variables.contexts, (std::vector<ScriptSecurityContext*>{&movieContext, &movieContext}));
  EXPECT_EQ(f.player->m_currentSecurityContext, &playerContext);
  f.player->setCurrentSecurityContext(nullptr);

  // A movie loaded by URL takes the query of its address once its first tag
  // has been examined.
  ScriptPlayer loaded(*f.movies);
  // Set before any data is pushed, since the query is applied while the data is being examined.
  // The scripted `rootVariables` returns the same target for any movie, so the pair lands in
  // `variables`.
  loaded.m_url.text = "http://a.test/loaded.swf?level=3";
  swfw::TagStream tags;
  tags.add(swfw::showFrame()).add(swfw::endTag());
  const std::vector<std::uint8_t> file = swfw::writeSwf(swfw::MovieHeader{}, tags);
  loaded.pushSwfData(file.data(), std::int32_t(file.size()));
  EXPECT_EQ(variables.pairs.back(), "level=3");
}

TEST(LoadHelpersOnThePlayerTest, FirstFrameRunsAsTheActiveMovie) {
  MoviesFixture f;
  f.player->m_hasContent = false;
  swfw::TagStream tags;
  tags.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 7;
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, tags);
  f.root().pushSwfData(file.data(), std::int32_t(file.size()));
  f.root().m_loadMethodFlags = ScriptPlayer::kLoadedByNewerLoader;  // shows its first frame itself
  f.root().processData();
  EXPECT_EQ(f.movies->activeMovie, &f.root());
  EXPECT_EQ(f.movies->activeVersion, 7);
  EXPECT_EQ(f.player->m_activeMovie, nullptr) << "restored after the first frame";
}

}  // namespace

namespace {

// The guard that makes a movie active and executing puts back the movies it
// displaced; one that went meanwhile comes back as the root movie (active)
// or as none (executing).
TEST(StrictModeManagerTest, MoviesThatWentAreNotBroughtBack) {
  MoviesFixture f;
  // Held by pointer so that it can be destroyed in the middle of the test, while a guard still
  // remembers it.
  auto other = std::make_unique<ScriptPlayer>(*f.movies);
  PlayerScriptCore& core = *f.player;
  StrictModeManager outer(&core, other.get(), 6, nullptr);
  EXPECT_EQ(core.m_executingMovie, other.get());
  {
    StrictModeManager inner(&core, &f.root(), 9, nullptr);
    EXPECT_EQ(core.m_activeMovie, &f.root());
    EXPECT_EQ(core.m_activeMovieVersion, 9);
    other.reset();  // the displaced movie goes while the guard holds
  }
  EXPECT_EQ(core.m_activeMovie, &f.root());
  // Version 6 was saved along with the movie that went. As the root movie takes its place, the
  // version must be the root's own.
  EXPECT_EQ(core.m_activeMovieVersion, f.root().swfVersion());
  EXPECT_EQ(core.m_executingMovie, nullptr);
  outer.leave();  // nothing was active before it: nothing is after
  EXPECT_EQ(core.m_activeMovie, nullptr);
  EXPECT_EQ(core.m_executingMovie, nullptr);
  outer.leave();  // leaving twice changes nothing
  EXPECT_EQ(core.m_activeMovie, nullptr);
}

// enterForTarget makes the movie whose data holds the action code the
// executing movie (none while the global objects are built), and enters once.
TEST(StrictModeManagerTest, EnterForTargetFindsTheMovieOfTheCode) {
  MoviesFixture f;
  swfw::TagStream tags;
  tags.add(swfw::showFrame()).add(swfw::endTag());
  const std::vector<std::uint8_t> file = swfw::writeSwf(swfw::MovieHeader{}, tags);
  f.root().pushSwfData(file.data(), std::int32_t(file.size()));
  // The cases below add 8 to this pointer to get an address inside the root movie's data, so it
  // has to exist first.
  ASSERT_NE(f.root().buffer(), nullptr);
  const std::uint8_t elsewhere = 0;
  // The active movie is the one passed in, whatever the code. The executing movie is looked up
  // from the code's address: the root movie if its data contains it, none for a foreign or null
  // address, and none while globals are built even if the address matches.
  struct Case {
    const char* name;
    const void* code;
    bool buildingGlobals;
    const void* executing;
  } const cases[] = {
      {"code in the root movie", f.root().buffer() + 8, false, &f.root()},
      {"code in no movie", &elsewhere, false, nullptr},
      {"no code", nullptr, false, nullptr},
      {"while globals are built", f.root().buffer() + 8, true, nullptr},
  };
  PlayerScriptCore& core = *f.player;
  for (const Case& c : cases) {
    core.m_buildingGlobals = c.buildingGlobals;
    ScriptPlayer loaded(*f.movies);
    // Declared after `loaded`, so it is destroyed first and the movie is still there when it
    // leaves. Built without arguments, it changes nothing until it is entered.
    StrictModeManager guard;
    guard.enterForTarget(&core, &loaded, 8, nullptr, c.code);
    EXPECT_EQ(core.m_activeMovie, &loaded) << c.name;
    EXPECT_EQ(core.m_executingMovie, c.executing) << c.name;
    // Had this second call taken effect, the root movie would be active. The guard keeps its first
    // entry, so a single `leave` undoes everything.
    guard.enterForTarget(&core, &f.root(), 8, nullptr, nullptr);  // already entered
    EXPECT_EQ(core.m_activeMovie, &loaded) << c.name;
    guard.leave();
    EXPECT_EQ(core.m_activeMovie, nullptr) << c.name;
    EXPECT_EQ(core.m_executingMovie, nullptr) << c.name;
  }
  // The last case leaves the flag set, and it is cleared before the fixture is torn down.
  core.m_buildingGlobals = false;
}

}  // namespace
