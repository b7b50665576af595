// Atom-keyed hash tables: growth and rehashing, deletion and enumeration,
// don't-enumerate keys, the growth limit, and the weak-key and weak-value
// tables after collections.
#include "vm/core/inline_hashtable.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/vm/core/core_test_support.h"
#include "vm/core/heap_hashtable.h"

namespace {

using namespace zemplar;
using vm_test::CoreFixture;
using vm_test::KeptObjects;
using vm_test::text;

constexpr Atom intAtom(std::int32_t v) { return atom::fromInteger(v); }

class AtomHashtableTest : public ::testing::Test {
 protected:
  HeapHashtable* newTable() { return kept.keepPlain(new (f.gc) HeapHashtable(f.gc)); }
  // Collects the enumerable pairs into an ordered map, so that checks do not depend on where
  // hashing placed a key. next takes the previous index and returns the following one; 0 serves
  // both as the starting cursor and as the end mark.
  std::map<Atom, Atom> contents(const InlineHashtable& t) {
    std::map<Atom, Atom> out;
    for (std::int32_t i = 0; (i = t.next(i)) != 0;) out[t.keyAt(i)] = t.valueAt(i);
    return out;
  }

  // Must come first: core and kept are initialised from it, and kept is destroyed before it.
  CoreFixture f;
  DudCore* core = f.core;
  KeptObjects kept{f.gc};
};

TEST_F(AtomHashtableTest, GrowthFollowsTheLoadLimit) {
  HeapHashtable* h = newTable();
  InlineHashtable& t = h->table();
  // length counts atoms, two to a pair, so an empty table of length 4 has room for two pairs.
  EXPECT_EQ(t.length(), 4u);
  EXPECT_EQ(t.next(0), 0);
  h->add(intAtom(1), intAtom(10));
  EXPECT_EQ(t.length(), 4u);
  h->add(intAtom(2), intAtom(20));  // the second key grows 2 pairs to 4
  EXPECT_EQ(t.length(), 8u);
  h->add(intAtom(3), intAtom(30));
  EXPECT_EQ(t.length(), 8u);  // 4 pairs hold 3 keys
  // A fourth key would leave no free pair among the four, so the length doubles from 8 to 16.
  // Adding key 4 again below replaces its value and leaves the count alone.
  h->add(intAtom(4), intAtom(40));
  EXPECT_EQ(t.length(), 16u);
  EXPECT_EQ(t.count(), 4u);
  h->add(intAtom(4), intAtom(41));
  EXPECT_EQ(t.count(), 4u);
  EXPECT_EQ(h->get(intAtom(4)), intAtom(41));
  EXPECT_EQ(h->get(intAtom(5)), atom::kUndefined);
  EXPECT_TRUE(h->contains(intAtom(3)));
  EXPECT_EQ(contents(t), (std::map<Atom, Atom>{{intAtom(1), intAtom(10)}, {intAtom(2), intAtom(20)},
                                               {intAtom(3), intAtom(30)}, {intAtom(4), intAtom(41)}}));
}

TEST_F(AtomHashtableTest, RemovalLeavesDeletedSlotsUntilAFullAddRehashesInPlace) {
  HeapHashtable* h = newTable();
  InlineHashtable& t = h->table();
  for (int i = 1; i <= 3; ++i) h->add(intAtom(i), intAtom(i * 10));
  ASSERT_EQ(t.length(), 8u);
  EXPECT_EQ(h->remove(intAtom(2)), intAtom(20));
  EXPECT_EQ(h->remove(intAtom(2)), atom::kUndefined);
  EXPECT_EQ(h->remove(intAtom(9)), atom::kUndefined);
  EXPECT_TRUE(t.hasDeleted());
  // count includes deleted slots, so it stays at 3 although two keys are left.
  EXPECT_EQ(t.count(), 3u);
  EXPECT_FALSE(h->contains(intAtom(2)));
  // Removal during enumeration is safe.
  for (std::int32_t i = 0; (i = t.next(i)) != 0;) (void)h->remove(t.keyAt(i));
  EXPECT_EQ(t.next(0), 0);
  // All three keys are gone, but their slots still count, so the table is as full as it was with
  // three live keys. Because it has deleted slots, this add rehashes at length 8 instead of
  // doubling, which clears them and leaves a count of 1.
  h->add(intAtom(7), intAtom(70));
  EXPECT_EQ(t.length(), 8u);
  EXPECT_FALSE(t.hasDeleted());
  EXPECT_EQ(t.count(), 1u);
  EXPECT_EQ(contents(t), (std::map<Atom, Atom>{{intAtom(7), intAtom(70)}}));
}

TEST_F(AtomHashtableTest, StringAndObjectKeysAreCountedAndReleased) {
  HeapHashtable* h = newTable();
  String* key = kept.keep(core->internStringLatin1("key"));
  String* value = kept.keep(core->newStringLatin1("value"));
  // The baselines are taken after keep, so the checks below measure just the references the table
  // takes and gives back.
  const std::uint32_t keyCount = key->getRefCount();
  const std::uint32_t valueCount = value->getRefCount();
  h->add(key->toAtom(), value->toAtom());
  EXPECT_EQ(key->getRefCount(), keyCount + 1);
  EXPECT_EQ(value->getRefCount(), valueCount + 1);
  // Overwriting a value must release the old one; the key keeps its single reference.
  h->add(key->toAtom(), atom::kNullObject);
  EXPECT_EQ(value->getRefCount(), valueCount);
  h->add(key->toAtom(), value->toAtom());
  for (int i = 0; i < 100; ++i) h->add(intAtom(i), intAtom(i));  // growth moves references
  EXPECT_EQ(key->getRefCount(), keyCount + 1);
  EXPECT_EQ(h->get(key->toAtom()), value->toAtom());
  EXPECT_EQ(h->remove(key->toAtom()), value->toAtom());
  EXPECT_EQ(key->getRefCount(), keyCount);
  EXPECT_EQ(value->getRefCount(), valueCount);

  // Values held only by the table survive a collection.
  h->add(core->internStringLatin1("held")->toAtom(), core->newStringLatin1("only here")->toAtom());
  vm_test::collectWithoutStack(f.gc);
  // Interning "held" again has to yield the string the table already holds, or the lookup would
  // miss.
  EXPECT_EQ(text(atom::pointer<String>(h->get(core->internStringLatin1("held")->toAtom()))), "only here");
}

// A table with don't-enumerate support, as script objects embed theirs.
struct PropertyHolder : public Vxgc::GCObject {
  InlineHashtable table;
};

TEST_F(AtomHashtableTest, DontEnumerateKeysAreFoundButNotEnumerated) {
  auto* holder = kept.keepPlain(new (f.gc) PropertyHolder());
  InlineHashtable& t = holder->table;
  t.setDontEnumSupport();
  t.initialize(f.gc, 2);
  const Atom a = core->internStringLatin1("a")->toAtom();
  const Atom b = core->internStringLatin1("b")->toAtom();
  t.add(a, intAtom(1));
  t.add(b, intAtom(2));
  // The mark affects enumeration alone: contains still finds the key, while next skips it.
  t.setPropertyIsEnumerable(a, false);
  EXPECT_FALSE(t.propertyIsEnumerable(a));
  EXPECT_TRUE(t.propertyIsEnumerable(b));
  EXPECT_TRUE(t.contains(a));
  for (int i = 0; i < 20; ++i) t.add(intAtom(i), intAtom(i));  // the mark survives growth
  EXPECT_FALSE(t.propertyIsEnumerable(a));
  std::map<Atom, Atom> seen = contents(t);
  EXPECT_EQ(seen.count(a), 0u);
  EXPECT_EQ(seen.count(b), 1u);
  // The 20 integers and b make 21; a is left out.
  EXPECT_EQ(seen.size(), 21u);
  t.setPropertyIsEnumerable(a, true);
  EXPECT_TRUE(t.propertyIsEnumerable(a));
  // Marked again so that remove has to find the key in its marked state and still return its
  // value.
  t.setPropertyIsEnumerable(a, false);
  EXPECT_EQ(t.remove(a), intAtom(1));
  EXPECT_FALSE(t.contains(a));
  // A key that is not in the table reads as not enumerable.
  EXPECT_FALSE(t.propertyIsEnumerable(core->internStringLatin1("zz")->toAtom()));
  t.destroy();
  EXPECT_FALSE(t.isInitialized());
}

TEST_F(AtomHashtableTest, GrowthPastTheLimitAbortsInsteadOfDroppingTheEntry) {
  // The second argument tells whether the table has deleted slots: if so, the length is kept for a
  // rehash in place, otherwise it doubles. The function is static, so the limit can be tested
  // without allocating a table that large.
  EXPECT_EQ(InlineHashtable::grownLength(16, false), 32u);
  EXPECT_EQ(InlineHashtable::grownLength(16, true), 16u);
  EXPECT_EQ(InlineHashtable::grownLength(InlineHashtable::kMaxGrownLength / 2, false),
            InlineHashtable::kMaxGrownLength);
  EXPECT_EQ(InlineHashtable::grownLength(InlineHashtable::kMaxGrownLength, true), InlineHashtable::kMaxGrownLength);
  // One more doubling: the too-large abort, caught by the enter frame.
  Vxgc::EnterFrame* frame = f.frame.get();
  // The fixture's own GC entry is given up first, because the body run under the frame enters the
  // GC itself. The abort ends that body early, and run reports it by returning false.
  f.enter.reset();
  const bool completed = frame->run([&] {
    Vxgc::GCAutoEnter enter(f.gc);
    (void)InlineHashtable::grownLength(InlineHashtable::kMaxGrownLength, false);
  });
  EXPECT_FALSE(completed);
}

// A counted object for weak tables.
vm_test::TestObject* newObject(Vxgc::GC* gc) { return new (gc) vm_test::TestObject(nullptr, atom::kUndefined); }

TEST_F(AtomHashtableTest, WeakKeyTableDropsPairsOfDeadKeysAtTheNextFullAdd) {
  auto* h = kept.keepPlain(new (f.gc) WeakKeyHashtable(f.gc));
  EXPECT_TRUE(h->weakKeys());
  EXPECT_FALSE(h->weakValues());
  auto* liveKey = kept.keep(newObject(f.gc));
  String* released = kept.keep(core->newStringLatin1("value of a dead key"));
  const std::uint32_t releasedCount = released->getRefCount();
  h->add(liveKey->toAtom(), intAtom(1));
  // Nothing keeps these two key objects, so they can die in the collection below. Each pair holds
  // a counted reference to the same string, hence the rise of 2.
  for (int i = 0; i < 2; ++i) h->add(newObject(f.gc)->toAtom(), released->toAtom());
  h->add(intAtom(5), intAtom(50));  // integers stay strong
  EXPECT_EQ(released->getRefCount(), releasedCount + 2);
  EXPECT_EQ(h->get(liveKey->toAtom()), intAtom(1));
  EXPECT_EQ(h->table().count(), 4u);
  // Stored keys are weak references tagged 7.
  for (std::int32_t i = 0; (i = h->table().next(i)) != 0;) {
    const Atom k = h->table().keyAt(i);
    if (k != intAtom(5)) {
      // The stored form shares its kind with doubles, so a raw key from keyAt must not be read as
      // a number here. Lookups still take the object's ordinary atom.
      EXPECT_EQ(atom::kind(k), AtomKind::Double);
    }
  }

  vm_test::collectWithoutStack(f.gc);
  EXPECT_EQ(h->table().count(), 4u);  // nothing changes until the table fills up
  while (!h->table().isFull()) h->add(intAtom(100 + int(h->table().count())), intAtom(0));
  // The filler keys start above 100, so 99 is new and its add meets a full table. That add drops
  // the two dead pairs and releases their references to the string.
  h->add(intAtom(99), intAtom(0));
  EXPECT_EQ(released->getRefCount(), releasedCount);
  EXPECT_EQ(h->get(liveKey->toAtom()), intAtom(1));
  EXPECT_EQ(h->get(intAtom(5)), intAtom(50));
  EXPECT_TRUE(h->contains(liveKey->toAtom()));
  EXPECT_EQ(h->remove(liveKey->toAtom()), intAtom(1));
  EXPECT_FALSE(h->contains(liveKey->toAtom()));
  // A key that never had a weak reference is simply absent.
  EXPECT_EQ(h->get(kept.keep(newObject(f.gc))->toAtom()), atom::kUndefined);
}

TEST_F(AtomHashtableTest, WeakValueTableReadsDeadValuesAsUndefined) {
  auto* h = kept.keepPlain(new (f.gc) WeakValueHashtable(f.gc));
  EXPECT_TRUE(h->weakValues());
  auto* live = kept.keep(newObject(f.gc));
  const Atom deadKey = core->internStringLatin1("dead")->toAtom();
  // Keeps the key string alive so that deadKey stays usable after the collection; just the value
  // is meant to die.
  kept.keep(atom::pointer<String>(deadKey));
  h->add(core->internStringLatin1("live")->toAtom(), live->toAtom());
  h->add(deadKey, newObject(f.gc)->toAtom());
  // A double is boxed on the heap and so is held weakly like an object, whereas kTrue needs no
  // box.
  h->add(intAtom(1), core->allocDouble(2.5));
  h->add(intAtom(2), atom::kTrue);
  EXPECT_EQ(h->get(core->internStringLatin1("live")->toAtom()), live->toAtom());
  EXPECT_EQ(h->get(intAtom(2)), atom::kTrue);
  const Atom number = h->get(intAtom(1));
  ASSERT_EQ(atom::kind(number), AtomKind::Double);
  EXPECT_EQ(atom::doubleValue(number), 2.5);

  vm_test::collectWithoutStack(f.gc);
  // Read before the lookup because get itself changes the table: on finding a dead value it
  // deletes the entry. The deleted slot still counts, so the number must not move.
  const std::uint32_t before = h->table().count();
  EXPECT_EQ(h->get(deadKey), atom::kUndefined);
  EXPECT_TRUE(h->table().hasDeleted());
  EXPECT_FALSE(h->contains(deadKey));
  EXPECT_EQ(h->table().count(), before);
  EXPECT_EQ(h->get(core->internStringLatin1("live")->toAtom()), live->toAtom());
  EXPECT_EQ(h->get(intAtom(1)), atom::kUndefined);  // the box died too
  // remove gives back the object's own atom, as get does, and not a weak reference.
  EXPECT_EQ(h->remove(core->internStringLatin1("live")->toAtom()), live->toAtom());
}

}  // namespace
