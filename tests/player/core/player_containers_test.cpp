// Tests of the player's small containers and frame helpers: the stage list
// and its cursor, the sorted map of touch points, the regular-expression
// string containers, the running average and the stream sound's lag
// corrector.
#include <gtest/gtest.h>

#include "player/core/display_list_manager.h"
#include "player/core/gc_sorted_map.h"
#include "player/core/qpcre_strings.h"
#include "player/core/running_average.h"
#include "player/core/sound_lag_corrector.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"

namespace {

using player_test::FakeDisplayList;

// Both the order and the end of a walk are checked here. add() puts a stage in front, so after a
// and b the first step gives b. A change to the list, whether an add or a remove, makes the next
// step of an open cursor return null, and a new cursor starts again from the newest stage.
TEST(DisplayListManagerTest, IteratesNewestFirstAndEndsOnChange) {
  vxgc_test::CollectorFixture fx;
  DisplayListManager manager(fx.gc);
  auto* a = new (fx.gc) FakeDisplayList(nullptr, "a");
  auto* b = new (fx.gc) FakeDisplayList(nullptr, "b");
  auto* c = new (fx.gc) FakeDisplayList(nullptr, "c");
  manager.add(a);
  manager.add(b);

  DisplayListManager::Cursor cursor = manager.beginIteration();
  EXPECT_EQ(manager.nextDisplayList(cursor), b);
  manager.add(c);  // ends the walk
  EXPECT_EQ(manager.nextDisplayList(cursor), nullptr);
  manager.endIteration(cursor);

  cursor = manager.beginIteration();
  EXPECT_EQ(manager.nextDisplayList(cursor), c);
  manager.remove(a);  // ends the walk too
  EXPECT_EQ(manager.nextDisplayList(cursor), nullptr);
  manager.endIteration(cursor);

  // With a removed, the helper visits c and then b, the same newest-first order as a hand-written
  // cursor loop.
  std::vector<CoreDisplayList*> seen;
  forEachDisplayList(manager, [&](CoreDisplayList& d) { seen.push_back(&d); });
  EXPECT_EQ(seen, (std::vector<CoreDisplayList*>{c, b}));
  manager.remove(a);  // absent: nothing
  manager.remove(c);
  EXPECT_FALSE(manager.contains(c));
  EXPECT_TRUE(manager.contains(b));
}

TEST(DisplayListManagerTest, ListedStagesSurviveCollection) {
  vxgc_test::Journal journal;  // outlives the collector, which finalises the stages
  vxgc_test::CollectorFixture fx;
  // A stage that writes its id to the journal when it is destroyed, so an empty journal after the
  // collection proves that neither stage was finalised.
  struct Stage : FakeDisplayList {
    Stage(vxgc_test::Journal* j, int id) : FakeDisplayList(nullptr, "s"), journal(j), id(id) {}
    ~Stage() override { journal->record(id); }
    vxgc_test::Journal* journal;
    int id;
  };
  // The manager lies in a root, as it does inside the player.
  auto* manager = new DisplayListManager(fx.gc);
  // The root covers the manager's own memory, so its links are what keep the stages alive. The
  // test holds no other variable for them.
  Vxgc::GCRoot root(fx.gc, manager, sizeof(*manager));
  manager->add(new (fx.gc) Stage(&journal, 1));
  manager->add(new (fx.gc) Stage(&journal, 2));
  fx.gc->collect(false);
  EXPECT_TRUE(journal.destroyed.empty());
  delete manager;
}

TEST(GCSortedMapTest, KeepsKeysSorted) {
  vxgc_test::CollectorFixture fx;
  using Map = GCSortedMap<vxgc_test::Node*>;
  auto* map = new (fx.gc) Map(fx.gc, 64);
  EXPECT_EQ(map->keyCapacity(), 64u);
  auto* n1 = new (fx.gc) vxgc_test::Node(nullptr, 1);
  auto* n2 = new (fx.gc) vxgc_test::Node(nullptr, 2);
  auto* n3 = new (fx.gc) vxgc_test::Node(nullptr, 3);
  // The keys go in as 30, -5, 12 and are read back as -5, 12, 30, so they are ordered as signed
  // numbers and not by insertion.
  map->put(30, n3);
  map->put(-5, n1);
  map->put(12, n2);
  ASSERT_EQ(map->count(), 3u);
  EXPECT_EQ(map->keyAt(0), -5);
  EXPECT_EQ(map->keyAt(1), 12);
  EXPECT_EQ(map->keyAt(2), 30);
  EXPECT_EQ(map->get(12), n2);
  EXPECT_EQ(map->get(13), nullptr);
  map->put(12, n3);  // replaces
  EXPECT_EQ(map->count(), 3u);
  // remove() hands back the value it took out, and null when the key is absent. The later entries
  // then move down: key 12, now holding n3, is at index 0 and key 30 at index 1.
  EXPECT_EQ(map->remove(-5), n1);
  EXPECT_EQ(map->remove(-5), nullptr);
  EXPECT_EQ(map->valueAt(0), n3);
  EXPECT_EQ(map->keyAt(1), 30);
  delete map;

  // A map whose lists never allocated frees nothing.
  auto* empty = new (fx.gc) Map(fx.gc, 0);
  EXPECT_EQ(empty->keyCapacity(), 0u);
  delete empty;
}

TEST(QpcreStringsTest, ListOwnsItsStrings) {
  auto* list = new qpcre_string_list;
  // Each string takes the first i % 7 characters of the source, so item 4 is "abcd" and items 0, 7
  // and 14 have length 0. The list is to free both the string objects and their text.
  for (int i = 0; i < 20; ++i) list->append(new qpcre_string("abcdef", i % 7));
  list->append(new qpcre_string(nullptr, 3));
  EXPECT_EQ(list->count, 21);
  EXPECT_STREQ(list->items[4]->text, "abcd");
  EXPECT_EQ(list->items[4]->length, 4);
  // A null source keeps a null text even though a length of 3 was passed, so a reader has to test
  // the text before using it.
  EXPECT_EQ(list->items[20]->text, nullptr);
  delete list;  // the sanitizers report anything left behind
  delete new qpcre_string_list;
}

TEST(RunningAverageTest, FirstSampleFillsEverySlot) {
  RunningAverage average;
  EXPECT_TRUE(average.isEmpty());
  average.add(30001);  // a stall: ignored
  EXPECT_TRUE(average.isEmpty());
  average.add(40);
  EXPECT_EQ(average.average(), 40u);
  // There are eight slots, all holding 40 after the first sample. Replacing one gives (7 * 40 +
  // 120) / 8 = 50.
  average.add(120);
  EXPECT_EQ(average.average(), 50u);
  // Eight more samples replace every slot, so nothing of 40 or 120 is left in the average.
  for (int i = 0; i < 8; ++i) average.add(8);
  EXPECT_EQ(average.average(), 8u);
  average.add(30000);  // the largest sample kept
  EXPECT_EQ(average.sum, 30000u + 7 * 8u);
}

// The second number is a rate code, not a frequency: 2205 samples in 50 ms make 44100 a second for
// code 3, and each lower code halves that. Fractions are dropped, so 1102 samples at 22050 give 49
// and not 50. The largest count shows that samples times 1000 must not wrap at 32 bits.
TEST(SoundLagCorrectorTest, StreamSoundDuration) {
  const struct {
    std::uint32_t samples;
    std::int32_t rate;
    std::int32_t ms;
  } cases[] = {{2205, 3, 50}, {1102, 2, 49}, {551, 1, 49}, {276, 0, 50}, {0, 3, 0}, {0xFFFFFFFFu, 0, 779132389},
               {441, 7, 10}};
  for (const auto& c : cases) EXPECT_EQ(streamSoundDurationMs(c.samples, c.rate), c.ms) << c.samples << "/" << c.rate;
}

TEST(SoundLagCorrectorTest, Table) {
  struct Case {
    const char* name;
    std::int32_t before[5];  // the ring, the newest sample goes to slot 4
    std::int32_t lag;
    double interval;
    std::int32_t duration;
    std::int32_t added;
    bool cleared;
  };
  const Case cases[] = {
      {"steady_lag", {20, 20, 20, 20, 0}, 100, 100, 50, 3, false},
      {"small_lag_clears", {5, 5, 5, 5, 0}, 5, 100, 50, 0, true},
      {"no_lag_keeps", {0, 0, 0, 0, 0}, 0, 100, 50, 0, false},
      {"early_keeps", {-30, -30, -30, -30, 0}, -30, 100, 50, 0, false},
      {"zero_duration_refused", {20, 20, 20, 20, 0}, 100, 100, 0, 0, false},
      {"huge_lag_clears", {2000, 2000, 2000, 2000, 0}, 2000, 100, 50, 0, true},
      {"fractional_interval", {40, 40, 40, 40, 0}, 40, 33.5, 25, 3, false},
  };
  // Starting at index 4 lets one call show both effects: the lag is written to the last slot and
  // the index wraps to 0. For steady_lag the ring becomes 20, 20, 20, 20, 100, an average of 36.
  for (const Case& c : cases) {
    SoundLagCorrector corrector;
    for (int i = 0; i < 5; ++i) corrector.samples[i] = c.before[i];
    corrector.index = 4;
    EXPECT_EQ(corrector.correct(c.lag, c.interval, c.duration), c.added) << c.name;
    EXPECT_EQ(corrector.index, 0) << c.name;
    bool allZero = true;
    for (std::int32_t s : corrector.samples) allZero = allZero && s == 0;
    if (c.cleared) {
      EXPECT_TRUE(allZero) << c.name;
    }
    // A ring that is kept must hold the new lag even when no buffers are added, as with the early
    // sample of -30 and the refused zero duration.
    if (!c.cleared) {
      EXPECT_EQ(corrector.samples[4], c.lag) << c.name;
    }
  }
}

}  // namespace
