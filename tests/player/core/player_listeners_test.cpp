// Tests of the player's listener lists: render registrations with SWF 10 use
// counts, snapshots that drop dead listeners, removal of a movie's display
// objects, and the clean-up when a movie unloads.
#include <gtest/gtest.h>

#include <string>

#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/core/interval_manager.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"

namespace {

using player_test::CallLog;
using player_test::FakePlayer;
using player_test::RecordingServices;
using vxgc_test::hide;
using vxgc_test::unhide;

// Lists the collector scans (a root covers them).
struct ScannedLists {
  explicit ScannedLists(Vxgc::GC* gc) : entries(gc), out(gc), weak(gc) {}
  ListenerEntryList entries;
  ListenerEntryList out;
  WeakRefList weak;
};

class UnloadServices : public RecordingServices {
 public:
  using RecordingServices::RecordingServices;
  void closeNetConnectionsOf(const void*) override { log.note("closeNetConnections"); }
};

// engine and services are built from log, so log has to be declared before them. The collector
// comes first and is therefore destroyed last, after the destructor body has freed what lives on
// it.
struct ListenerFixture {
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  CallLog log;
  Dud1Model model;
  player_test::RecordingEngine engine{log};
  UnloadServices services{log};
  FakePlayer* player;
  ScannedLists* lists;
  // Covers the memory of lists, so the collector finds what the three lists refer to.
  Vxgc::GCRoot* root;
  ListenerFixture()
      : player(new FakePlayer(async, fx.gc, log, &model)), lists(new ScannedLists(fx.gc)),
        root(new Vxgc::GCRoot(fx.gc, lists, sizeof *lists)) {
    player->attachScriptEngine(&engine);
    player->attachServices(&services);
  }
  // The root goes first because it points at the memory of lists; deleting lists before it would
  // leave the collector a root over freed memory.
  ~ListenerFixture() {
    delete root;
    delete lists;
    delete player;
  }
  // A counted object the test keeps alive.
  Vxgc::RCObject* object() {
    ScriptObjectBase* o = player->newScriptObject(nullptr);
    // This count keeps the object alive without a root. A test that calls object() gives the count
    // back with decrementRef at its end.
    o->incrementRef();
    return o;
  }
};

TEST(PlayerListenersTest, RepeatedRegistrationsCountFromSwf10) {
  const struct {
    std::int32_t version;
    std::int32_t useCount;
    int removalsToDrop;
  } cases[] = {{10, 2, 2}, {11, 2, 2}, {9, 1, 1}, {6, 1, 1}};
  for (const auto& c : cases) {
    ListenerFixture f;
    // addListener takes the version from the player, whereas removeListener is passed it; both
    // must be given the same one for the counts to match.
    f.player->m_rootSwfVersion = c.version;
    Vxgc::RCObject* listener = f.object();
    int key = 0;
    f.player->addListener(f.lists->entries, listener, &key);
    f.player->addListener(f.lists->entries, listener, &key);
    ASSERT_EQ(f.lists->entries.length(), 1u) << c.version;
    EXPECT_EQ(f.lists->entries.get(0)->useCount, c.useCount) << c.version;
    // Runs one time fewer than the entry needs: once for version 10, where the use count falls
    // from 2 to 1, and not at all for version 9. The entry must still be there before the final
    // removal.
    for (int i = 1; i < c.removalsToDrop; ++i) removeListener(f.lists->entries, listener, &key, c.version);
    EXPECT_EQ(f.lists->entries.length(), 1u) << c.version;
    removeListener(f.lists->entries, listener, &key, c.version);
    EXPECT_EQ(f.lists->entries.length(), 0u) << c.version;
    listener->decrementRef();
  }
}

// An entry is identified by listener and key together, so a second key adds an entry where a
// repeated key would not.
TEST(PlayerListenersTest, OneListenerWithTwoKeysHasTwoEntries) {
  ListenerFixture f;
  Vxgc::RCObject* listener = f.object();
  int a = 0, b = 0;
  f.player->addListener(f.lists->entries, listener, &a);
  f.player->addListener(f.lists->entries, listener, &b);
  EXPECT_EQ(f.lists->entries.length(), 2u);
  listener->decrementRef();
}

TEST(PlayerListenersTest, SnapshotsDropCollectedListeners) {
  ListenerFixture f;
  Vxgc::RCObject* kept[1] = {f.object()};
  Vxgc::GCRoot keptRoot(f.fx.gc, kept, sizeof kept);
  int key = 0;
  {
    // An object nothing keeps: only the lists' weak references see it.
    const std::uintptr_t gone = hide(new (f.fx.gc) vxgc_test::Node(nullptr, 1));
    f.player->addListener(f.lists->entries, unhide<void>(gone), &key);
    f.lists->weak.add(unhide<void>(gone));
  }
  f.player->addListener(f.lists->entries, kept[0], &key);
  f.lists->weak.add(kept[0]);

  // An empty list leaves the snapshot untouched.
  ListenerEntryList empty(f.fx.gc);
  f.player->collectListeners(empty, f.lists->out);
  EXPECT_EQ(f.lists->out.length(), 0u);

  // Has to run after both lists were filled and before they are read: it is what turns the
  // unreferenced node's weak references dead.
  f.fx.gc->collect(false);
  f.player->collectListeners(f.lists->entries, f.lists->out);
  // The list held two entries before. The dead one is taken out of the list itself, not just left
  // out of the snapshot.
  ASSERT_EQ(f.lists->entries.length(), 1u);
  ASSERT_EQ(f.lists->out.length(), 1u);
  EXPECT_EQ(f.lists->out.get(0)->listener->get(), kept[0]);

  zemplar::List<Vxgc::RCObject*, zemplar::LIST_RCObjects> live(f.fx.gc);
  f.player->collectLiveObjects(f.lists->weak, live);
  EXPECT_EQ(f.lists->weak.length(), 1u);
  ASSERT_EQ(live.length(), 1u);
  EXPECT_EQ(live.get(0), kept[0]);
  // The list of live objects is emptied before the test gives up its own count on kept[0].
  live.destroy();
  kept[0]->decrementRef();
}

TEST(PlayerListenersTest, RemovingAMoviesObjectsKeepsEveryOtherObject) {
  ListenerFixture f;
  int movie = 0, otherMovie = 0;
  Vxgc::RCObject* objects[5] = {f.object(), f.object(), f.object(), f.object(), f.object()};
  // 0 and 1: the movie's, side by side; 2: another movie's; 3: not a display
  // object of any movie; 4: the movie's again.
  f.engine.movieOf = {{objects[0], &movie}, {objects[1], &movie}, {objects[2], &otherMovie}, {objects[4], &movie}};
  for (Vxgc::RCObject* o : objects) f.lists->weak.add(o);
  // Objects 0 and 1 are neighbours on purpose: a loop that steps forward after removing index 0
  // would skip the one that moved into its place. Object 3 has no entry in movieOf and must
  // survive, and the survivors keep their order.
  f.player->removeMovieObjects(f.lists->weak, &movie);
  ASSERT_EQ(f.lists->weak.length(), 2u);
  EXPECT_EQ(f.lists->weak.get(0)->get(), objects[2]);
  EXPECT_EQ(f.lists->weak.get(1)->get(), objects[3]);
  for (Vxgc::RCObject* o : objects) o->decrementRef();
}

TEST(PlayerListenersTest, UnloadEndsTheMoviesIntervalsListenersAndConnections) {
  ListenerFixture f;
  int movie = 0, other = 0;
  // The owner is just an address to compare, so local ints can stand for movies. The interval
  // never needs to fire here.
  class OwnedInterval : public IntervalMgr::Interval {
   public:
    OwnedInterval(CorePlayer* player, const void* owner) : Interval(100, true, player, owner, nullptr) {}
    void fire() override {}
  };
  std::int32_t mine = 0, theirs = 0;
  // addInterval writes the new interval's id into its second argument; the checks below use that
  // id to tell the two apart.
  ASSERT_TRUE(f.player->intervals().addInterval(new OwnedInterval(f.player, &movie), mine));
  ASSERT_TRUE(f.player->intervals().addInterval(new OwnedInterval(f.player, &other), theirs));
  f.player->cleanUpUnloadedMovie(&movie);
  EXPECT_FALSE(f.player->intervals().hasInterval(mine));
  EXPECT_TRUE(f.player->intervals().hasInterval(theirs));
  EXPECT_EQ(f.log.count("activationListeners"), 1);
  // Noted by UnloadServices above, which records the call but ignores which owner it was given.
  EXPECT_EQ(f.log.count("closeNetConnections"), 1);

  // A movie with nothing of its own changes nothing.
  int empty = 0;
  f.player->cleanUpUnloadedMovie(&empty);
  EXPECT_TRUE(f.player->intervals().hasInterval(theirs));
  // Still one live interval, so cleaning up for an owner without intervals did not touch the other
  // movie's.
  EXPECT_EQ(f.player->intervals().liveCount(), 1);
}

}  // namespace
