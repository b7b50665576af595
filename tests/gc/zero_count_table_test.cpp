// Deferred reference counting: the count word, entering and leaving the
// zero-count table, reaps with stack and segment pinning, and the counting
// barriers with tagged words.
#include "gc/zero_count_table.h"

#include <gtest/gtest.h>

#include "gc/vxgc.h"
#include "tests/gc/gc_test_support.h"

namespace {

using namespace Vxgc;
using vxgc_test::CollectorFixture;
using vxgc_test::Counted;
using vxgc_test::hide;
using vxgc_test::Journal;
using vxgc_test::unhide;

// Follows counted objects into and out of the zero-count table and checks which of them a reap, a
// collection or the collector's end destroys. An object normally starts in the table with no
// references; a counted store or an increment takes it out, and a drop to zero enters it again. A
// reap deletes table entries unless a stack scan or a reference-counted root segment pins them.
// Each Journal is declared before its fixture, because objects finalised when the collector ends
// still write to it.
int plainDestroyed = 0;

struct Plain : RCObject {
  ~Plain() override { ++plainDestroyed; }
};

TEST(ZeroCountTableTest, LayoutFollowsTheIndexField) {
  EXPECT_EQ(ZeroCountTable::kEntriesPerBlock, kBlockSize / sizeof(void*));
  EXPECT_EQ(ZeroCountTable::kMaxEntries, (RCObject::kIndexMask >> RCObject::kIndexShift) + 1);
  EXPECT_EQ(ZeroCountTable::kDirectoryEntries * ZeroCountTable::kEntriesPerBlock, ZeroCountTable::kMaxEntries);
  EXPECT_EQ(sizeof(Plain), 16u) << "vtable and count word";
  CollectorFixture f;
  auto* object = new (f.gc) Plain;
  object->incrementRef();
  EXPECT_EQ(RCObject::countWordOf(object), object->getCountWord());
  // The stored count is one more than the references: a new object holds 1, and one reference
  // makes it 2.
  EXPECT_EQ(RCObject::countWordOf(object) & RCObject::kCountMask, 2u);
}

TEST(ZeroCountTableTest, AMillionUnstoredObjectsAreReclaimedByReapsAlone) {
  const int objects = vxgc_test::kReduced ? 200000 : 1000000;
  plainDestroyed = 0;
  // With the collector disabled no sweep can help. Reaps during the allocation loop keep the table
  // and the page count small, and the last one takes what is left.
  CollectorFixture f(CollectorMode::kDisabled);
  const std::uint32_t pagesBefore = f.gc->getPolicy().pagesInUse;
  for (int i = 0; i < objects; ++i) new (f.gc) Plain;
  f.gc->reap(false);
  EXPECT_EQ(plainDestroyed, objects);
  EXPECT_EQ(f.gc->getSweeps(), 0u);
  EXPECT_EQ(f.gc->getZeroCountTable().getCount(), 0u);
  // Memory was reused, not accumulated: a few blocks at most.
  EXPECT_LE(f.gc->getPolicy().maxPagesInUse, pagesBefore + 8);
  EXPECT_LE(f.gc->getZeroCountTable().blocksInUse(), 2u);
}

// Not inlined, so the reap gets a frame of its own below the test's, and the test's frame with its
// pointer lies in the part scanned.
[[gnu::noinline]] void reapScanningTheStack(GC* gc) { gc->reap(true); }

TEST(ZeroCountTableTest, AnObjectReferencedOnlyFromTheStackSurvivesAStackScanningReap) {
  Journal journal;
  CollectorFixture f;
  // The pointer itself is volatile, so it stays in memory on the stack where the scan can find it.
  Counted* volatile onStack = new (f.gc) Counted(&journal, 1);
  reapScanningTheStack(f.gc);
  EXPECT_FALSE(journal.died(1));
  EXPECT_EQ(onStack->id, 1);
  EXPECT_TRUE(onStack->isInTable());
  EXPECT_FALSE(onStack->isPinned()) << "kept and unpinned for the next reap";
  EXPECT_STREQ(f.gc->verify(), "");
  // The same reap without the stack deletes it.
  onStack = nullptr;
  f.gc->reap(false);
  EXPECT_TRUE(journal.died(1));
}

TEST(ZeroCountTableTest, CountsEnterAndLeaveTheTable) {
  Journal journal;
  CollectorFixture f;
  auto* a = new (f.gc) Counted(&journal, 1);
  auto* b = new (f.gc) Counted(&journal, 2);
  EXPECT_TRUE(b->isInTable());
  EXPECT_EQ(b->getRefCount(), 0u);
  const std::uint32_t index = b->tableIndex();
  a->next = b;
  EXPECT_FALSE(b->isInTable()) << "a counted store takes it out";
  EXPECT_EQ(f.gc->getZeroCountTable().entryAt(index), nullptr);
  EXPECT_EQ(b->getRefCount(), 1u);
  a->next = b;  // storing the value a field holds keeps the count
  EXPECT_EQ(b->getRefCount(), 1u);
  EXPECT_FALSE(b->isInTable());
  a->next = nullptr;
  EXPECT_TRUE(b->isInTable());
  EXPECT_EQ(f.gc->getZeroCountTable().entryAt(b->tableIndex()), b);
  EXPECT_STREQ(f.gc->verify(), "");
  // Deleting a releases what it counts; both go in one reap.
  a->next = b;
  f.gc->reap(false);
  EXPECT_EQ(journal.destroyed, (std::vector<int>{1, 2}));
}

TEST(ZeroCountTableTest, TheCountBecomesStickyAtItsMaximum) {
  Journal journal;
  CollectorFixture f;
  auto* target = new (f.gc) Counted(&journal, 1);
  // The stored count starts at 1, so 254 references bring it to 255, the largest the field holds.
  constexpr int kHolders = 254;
  std::uintptr_t holders[kHolders];
  GCRoot root(f.gc, holders, sizeof holders);
  for (int i = 0; i < kHolders; ++i) {
    auto* holder = new (f.gc) Counted(nullptr, 0);
    holder->incrementRef();  // kept alive by the test
    holder->next = target;
    holders[i] = reinterpret_cast<std::uintptr_t>(holder);
  }
  EXPECT_TRUE(target->isSticky());
  EXPECT_EQ(target->getCountWord() & RCObject::kCountMask, 255u);
  // A sticky count no longer goes down, so releasing all 254 references leaves the target alive.
  for (std::uintptr_t holder : holders) reinterpret_cast<Counted*>(holder)->next = nullptr;
  EXPECT_TRUE(target->isSticky());
  EXPECT_FALSE(target->isInTable()) << "never enters the table again";
  f.gc->reap(false);
  EXPECT_TRUE(journal.destroyed.empty());
}

TEST(ZeroCountTableTest, TagBitsAreStoredButNotCounted) {
  CollectorFixture f;
  struct Holder : GCFinalizedObject {
    std::uintptr_t field = 0;
  };
  auto* holder = new (f.gc) Holder;
  auto* target = new (f.gc) Counted(nullptr, 0);
  // 1 to 7 are the values of the three low tag bits with no pointer above them, so there is no
  // object to count.
  for (std::uintptr_t tag = 1; tag <= 7; ++tag) {
    GC::writeBarrierRC(&holder->field, reinterpret_cast<void*>(tag));
    EXPECT_EQ(holder->field, tag);
    GC::releaseRCField(&holder->field);
    EXPECT_EQ(holder->field, tag) << "a field of tag bits only is left unchanged";
  }
  // An atom: a pointer with tag bits counts its object.
  const std::uintptr_t atom = reinterpret_cast<std::uintptr_t>(target) | 5;
  GC::writeBarrierRC(&holder->field, reinterpret_cast<void*>(atom));
  EXPECT_EQ(target->getRefCount(), 1u);
  // Releasing the atom clears the whole field, tag included, and gives the count back.
  GC::releaseRCField(&holder->field);
  EXPECT_EQ(holder->field, 0u);
  EXPECT_EQ(target->getRefCount(), 0u);
  EXPECT_TRUE(target->isInTable());
}

TEST(ZeroCountTableTest, ReferenceCountedRootSegmentsPin) {
  Journal journal;
  CollectorFixture f;
  // A segment does not count what it holds; it pins whatever its slots contain at the time of the
  // reap, so clearing a slot is enough to let the object go.
  auto** segment = static_cast<Counted**>(f.gc->allocRCRootSegment(2 * sizeof(Counted*)));
  segment[1] = new (f.gc) Counted(&journal, 1);
  const std::uintptr_t gone = hide(new (f.gc) Counted(&journal, 2));
  f.gc->reap(false);
  EXPECT_EQ(journal.destroyed, std::vector<int>{2});
  segment[1] = nullptr;
  f.gc->reap(false);
  EXPECT_EQ(journal.destroyed, (std::vector<int>{2, 1}));
  f.gc->freeRCRootSegment(segment);
  (void)gone;
}

TEST(ZeroCountTableTest, ReapKeepsPinnedObjectsAndEntersThemAgain) {
  Journal journal;
  CollectorFixture f;
  auto** segment = static_cast<Counted**>(f.gc->allocRCRootSegment(3 * sizeof(Counted*)));
  for (int i = 0; i < 3; ++i) segment[i] = new (f.gc) Counted(&journal, i);
  // Nothing refers to these five, so they go while the three in the segment are kept and given
  // table slots that match their stored index.
  for (int i = 0; i < 5; ++i) new (f.gc) Counted(&journal, 10 + i);
  f.gc->reap(false);
  ZeroCountTable& table = f.gc->getZeroCountTable();
  EXPECT_EQ(journal.destroyed.size(), 5u);
  EXPECT_EQ(table.liveEntries(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(segment[i]->isInTable());
    EXPECT_FALSE(segment[i]->isPinned());
    EXPECT_EQ(table.entryAt(segment[i]->tableIndex()), segment[i]);
  }
  EXPECT_STREQ(f.gc->verify(), "");
  f.gc->freeRCRootSegment(segment);
}

// A destructor run by a reap stores a kept object into a counted field:
// the increment must not clear a table slot the walk is reusing.
TEST(ZeroCountTableTest, DestructorsDuringAReapMayCountKeptObjects) {
  Journal journal;
  CollectorFixture f;
  struct Storer : RCObject {
    Storer(Counted* into, Counted* value) : into(into), value(value) {}
    // Runs inside the reap: the store raises the count of value, which the walk may already have
    // kept.
    ~Storer() override { into->next = value; }
    Counted* into;
    Counted* value;
  };
  auto** segment = static_cast<Counted**>(f.gc->allocRCRootSegment(2 * sizeof(Counted*)));
  segment[1] = new (f.gc) Counted(&journal, 2);
  // With a count of 1 this object is left alone by the reaps, so its next field can hold a
  // reference throughout.
  segment[1]->incrementRef();  // out of the table
  auto* kept = new (f.gc) Counted(&journal, 1);
  // The walk runs from the last entry down: it keeps `kept` (pinned by the
  // segment) before it deletes the storer, entered earlier.
  new (f.gc) Storer(segment[1], kept);
  kept->decrementRef();  // no-op: a zero count stays zero
  Counted* later = new (f.gc) Counted(&journal, 9);
  segment[0] = later;
  for (int i = 0; i < 3; ++i) new (f.gc) Counted(&journal, 10 + i);
  // Re-enter `kept` last so the walk meets it before the storer.
  kept->incrementRef();
  kept->decrementRef();
  segment[0] = kept;
  f.gc->reap(false);
  // The walk keeps the pinned object first, then deletes the storer, whose store counts it: its
  // count is 1 and it has left the table.
  EXPECT_EQ(segment[0]->getRefCount(), 1u);
  EXPECT_FALSE(segment[0]->isInTable());
  EXPECT_STREQ(f.gc->verify(), "");
  segment[0] = nullptr;
  f.gc->reap(false);
  EXPECT_FALSE(journal.died(1)) << "counted by segment[1]'s field";
  EXPECT_TRUE(journal.died(9));
  segment[1]->next = nullptr;
  f.gc->reap(false);
  EXPECT_TRUE(journal.died(1));
  segment[1]->decrementRef();
  f.gc->freeRCRootSegment(segment);
}

TEST(ZeroCountTableTest, ObjectsThatCannotBeEnteredAreLeftToTheCollector) {
  Journal journal;
  CollectorFixture f;
  ZeroCountTable& table = f.gc->getZeroCountTable();
  f.gc->reap(false);
  // Without blocks the table can neither grow nor keep pinned objects:
  // they stay alive with a zero count and out of the table.
  table.refuseBlocksForTesting = true;
  // Ten more objects than one block has entries for, so some find no place.
  const int objects = int(ZeroCountTable::kEntriesPerBlock) + 10;
  auto** segment = static_cast<Counted**>(f.gc->allocRCRootSegment(objects * sizeof(Counted*)));
  for (int i = 0; i < objects; ++i) segment[i] = new (f.gc) Counted(&journal, i);
  int outside = 0;
  for (int i = 0; i < objects; ++i) outside += !segment[i]->isInTable();
  EXPECT_GT(outside, 0);
  EXPECT_TRUE(journal.destroyed.empty());
  EXPECT_STREQ(f.gc->verify(), "");
  table.refuseBlocksForTesting = false;
  // With the segment empty nothing refers to the objects, and the collection must finalise those
  // outside the table as well as those in it.
  for (int i = 0; i < objects; ++i) segment[i] = nullptr;
  f.gc->collect(false);
  EXPECT_EQ(journal.destroyed.size(), std::size_t(objects));
  EXPECT_EQ(journal.counts.size(), std::size_t(objects));
  for (int i = 0; i < objects; ++i) EXPECT_EQ(journal.counts.count(i), 1u);
  f.gc->freeRCRootSegment(segment);
}

TEST(ZeroCountTableTest, ReapCallbacksSeeEachDeletedObject) {
  CollectorFixture f;
  struct Listener : GCCallback {
    using GCCallback::GCCallback;
    void prereap() override { events.push_back("prereap"); }
    void postreap() override { events.push_back("postreap"); }
    // Reads the id, so it has to be called before the destructor runs.
    void prereapObject(void* object) override {
      events.push_back(static_cast<Counted*>(object)->id == 7 ? "object 7" : "object ?");
    }
    std::vector<std::string> events;
  } listener(f.gc);
  new (f.gc) Counted(nullptr, 7);
  f.gc->reap(false);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"prereap", "object 7", "postreap"}));
}

TEST(ZeroCountTableTest, ZeroCountsDuringTheSweepEnterOnlyMarkedObjects) {
  Journal journal;
  CollectorFixture f;
  Counted* roots[2];
  GCRoot root(f.gc, roots, sizeof roots);
  roots[0] = new (f.gc) Counted(&journal, 1);
  roots[0]->incrementRef();
  roots[1] = new (f.gc) Counted(&journal, 2);
  roots[1]->incrementRef();
  auto* unreachable = new (f.gc) Counted(&journal, 3);
  unreachable->incrementRef();
  struct Release : GCCallback {
    Release(GC* gc, Counted* live, Counted* dead) : GCCallback(gc), live(live), dead(dead) {}
    // Marking is over and the sweep has not begun. Both counts fall to zero here, but only the
    // marked object may enter the table; the other would be finalised by the sweep while a table
    // slot still named it.
    void presweep() override {
      live->decrementRef();
      dead->decrementRef();
      liveEntered = live->isInTable();
      deadEntered = dead->isInTable();
    }
    Counted* live;
    Counted* dead;
    // Each flag starts as the opposite of what is expected, so a callback that did not run would
    // fail the test.
    bool liveEntered = false, deadEntered = true;
  } release(f.gc, roots[0], unreachable);
  unreachable = nullptr;
  f.gc->collect(false);
  EXPECT_TRUE(release.liveEntered) << "marked: through the second cursor";
  EXPECT_FALSE(release.deadEntered) << "unmarked: the sweep finalises it";
  EXPECT_EQ(journal.destroyed, std::vector<int>{3});
  EXPECT_STREQ(f.gc->verify(), "");
  release.destroy();
  roots[1]->decrementRef();
}

TEST(ZeroCountTableTest, DestroyingTheCollectorFinalisesEachCountedObjectOnce) {
  // A chain held by a count: destroying the collector drops each link's
  // count to zero while it finalises, several table blocks' worth.
  const int links = 3 * int(ZeroCountTable::kEntriesPerBlock) + 1;
  Journal journal;
  {
    CollectorFixture f;
    Counted* head = new (f.gc) Counted(&journal, 0);
    // Only this count holds the chain; each later link is counted by the next field before it.
    head->incrementRef();
    Counted* last = head;
    for (int id = 1; id < links; ++id) {
      last->next = new (f.gc) Counted(&journal, id);
      last = last->next;
    }
    EXPECT_EQ(last->getRefCount(), 1u);
  }
  ASSERT_EQ(journal.destroyed.size(), std::size_t(links));
  // As many deaths as links, with every id present, means that none was finalised twice.
  for (int id = 0; id < links; ++id) EXPECT_EQ(journal.counts.count(id), 1u) << id;
}

}  // namespace
