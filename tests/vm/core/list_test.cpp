/*
 * Exercises the growable lists of the VM on their two kinds of storage. Lists built with a null
 * collector are checked for growth, zero filling and use as byte buffers. Lists inside a collected
 * Record are checked for reference counts and for survival through a collection. AtomList is
 * tested through the same Record, first for its bounds behaviour and then through a chain of edits
 * in which each step starts from the contents the previous one left.
 */
#include "vm/core/list.h"

#include <gtest/gtest.h>

#include "tests/vm/core/core_test_support.h"
#include "vm/core/atom_list.h"

namespace zemplar {
namespace {

using vm_test::CoreFixture;
using vm_test::str;
using vm_test::text;

// Capacity doubles below 16 and grows by half from there, rounded down: 15 gives 30, 16 gives 24,
// 101 gives 101 + 50 = 151. An empty list jumps straight to 128.
TEST(ListTest, GrowthRule) {
  struct Case {
    std::uint32_t max, grown;
  };
  const Case cases[] = {{0, 128}, {1, 2}, {10, 20}, {15, 30}, {16, 24}, {100, 150}, {101, 151}};
  for (const Case& c : cases) EXPECT_EQ((List<int>::grownCapacity(c.max)), c.grown) << c.max;

  List<int> list;
  list.add(7);
  EXPECT_EQ(list.capacity(), 128u);
  List<int> ten(nullptr, 10);
  // The eleventh add finds ten slots full and moves the list to 20.
  for (int i = 0; i < 11; ++i) ten.add(i);
  EXPECT_EQ(ten.capacity(), 20u);
  EXPECT_EQ(ten.get(10), 10);
  // Index 24 lies past both the length and the old capacity, so room for 25 elements is made
  // before the set.
  ten.ensureCapacity(25);
  ten.set(24, 99);
  EXPECT_EQ(ten.length(), 25u) << "set raises the length";
  EXPECT_EQ(ten.get(24), 99);
  EXPECT_EQ(ten.get(5), 5) << "growth keeps the elements";
}

// System storage is extended without clearing it again: what lay past the
// length, dropped elements included, must read as zero.
TEST(ListTest, SystemListsExtendWithZerosPastDroppedElements) {
  struct Case {
    const char* name;
    std::uint32_t initialCapacity, extendTo;
  };
  const Case cases[] = {
      {"within_capacity", 16, 16},
      {"after_growth", 16, 300},
      {"from_empty_storage", 0, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List<std::uintptr_t> words(nullptr, c.initialCapacity);
    List<double> numbers(nullptr, c.initialCapacity);
    // Nonzero patterns go into the slots that are dropped below, so a slot that was not zeroed
    // would show.
    for (int i = 0; i < 5; ++i) {
      words.add(std::uintptr_t(0xA5A5A5A5u) + i);
      numbers.add(-1.5 - i);
    }
    while (words.length() > 1) words.removeLast();
    while (numbers.length() > 1) numbers.removeLast();
    // Extending comes after reserving. The first case needs no new storage, so the four dropped
    // elements still lie in the block; the other two must grow first.
    words.ensureCapacity(c.extendTo);
    numbers.ensureCapacity(c.extendTo);
    words.extendWithNulls(c.extendTo);
    numbers.extendWithNulls(c.extendTo);
    ASSERT_EQ(words.length(), c.extendTo);
    ASSERT_EQ(numbers.length(), c.extendTo);
    EXPECT_EQ(words.get(0), std::uintptr_t(0xA5A5A5A5u));
    EXPECT_EQ(numbers.get(0), -1.5);
    for (std::uint32_t i = 1; i < c.extendTo; ++i) {
      ASSERT_EQ(words.get(i), 0u) << i;
      ASSERT_EQ(numbers.get(i), 0.0) << i;
    }
  }
}

// Seven bits go into each byte, lowest first, with the high bit set while more follow: 128 is 0x80
// and then 0x01. Each pair of neighbouring cases sits on a change of length. The last value shows
// that all 32 bits are written, the fifth byte carrying the top four.
TEST(ListTest, WriteU30) {
  struct Case {
    std::uint32_t value;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x80, 0x80, 0x01}},
      {(1u << 21) - 1, {0xFF, 0xFF, 0x7F}},
      {(1u << 28) - 1, {0xFF, 0xFF, 0xFF, 0x7F}},
      {1u << 28, {0x80, 0x80, 0x80, 0x80, 0x01}},
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const Case& c : cases) {
    List<std::uint8_t> bytes;
    writeU30(bytes, c.value);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.data(), bytes.data() + bytes.length()), c.bytes) << c.value;
  }
}

// A collected record holding lists of each kind, as the VM's records do.
struct Record : Vxgc::GCFinalizedObject {
  // The three lists get the collector here, which sets them apart from the null-collector lists of
  // the tests above.
  explicit Record(Vxgc::GC* gc) : plain(gc), traced(gc), counted(gc) {}
  List<std::int32_t> plain;
  List<Record*, LIST_GCObjects> traced;
  List<String*, LIST_RCObjects> counted;
  AtomList atoms;
};

class CollectedListTest : public ::testing::Test {
 protected:
  // Declaration order matters: the core and collector must exist before the record, and the record
  // before the root that points at it. Destruction runs the other way, so the root goes before the
  // collector.
  CoreFixture f;
  DudCore* core = f.core;
  Record* record = new (f.gc) Record(f.gc);
  // Keeps the record alive through collections; its lists are then scanned.
  Vxgc::GCRoot root{f.gc, &record, sizeof record};
};

// The count is that of the list entries alone: the local pointer adds nothing, so two adds of one
// string give 2.
TEST_F(CollectedListTest, CountedListsCountTheirElements) {
  String* s = core->newStringLatin1("element");
  record->counted.add(s);
  record->counted.add(s);
  EXPECT_EQ(s->getRefCount(), 2u);
  // Overwriting an entry releases the string it held.
  record->counted.set(1, nullptr);
  EXPECT_EQ(s->getRefCount(), 1u);
  // The list then holds 202 entries, one of them null, hence 201. Moving the entries to larger
  // storage must not count them again.
  for (int i = 0; i < 200; ++i) record->counted.add(s);  // grows past 128
  EXPECT_EQ(s->getRefCount(), 201u);
  EXPECT_EQ(record->counted.capacity(), 288u) << "128, then 192, then 288";
  record->counted.destroy();
  EXPECT_EQ(s->getRefCount(), 0u);
  EXPECT_EQ(record->counted.length(), 0u);
}

// Extending keeps the elements there are and adds nulls, also over storage
// that held elements before a clear, with no count changes; a large
// capacity takes the large-object path.
TEST_F(CollectedListTest, ExtendingWithNullsKeepsElementsAndCounts) {
  String* s = core->newStringLatin1("element");
  auto* child = new (f.gc) Record(f.gc);
  for (std::uint32_t capacity : {8u, 4096u}) {
    SCOPED_TRACE(capacity);
    // In the second round this drops what the first one left, including the string in the last
    // slot, so the counts start from 0 again.
    record->plain.clear();
    record->traced.clear();
    record->counted.clear();
    for (int i = 0; i < 3; ++i) {
      record->plain.add(i + 1);
      record->traced.add(child);
      record->counted.add(s);
    }
    // Slots 1 and 2 held elements before this clear; they must read as null once the list is
    // extended over them.
    record->plain.clear();
    record->traced.clear();
    record->counted.clear();
    record->plain.add(7);
    record->traced.add(child);
    record->counted.add(s);
    EXPECT_EQ(s->getRefCount(), 1u);
    record->plain.ensureCapacity(capacity);
    record->traced.ensureCapacity(capacity);
    record->counted.ensureCapacity(capacity);
    record->plain.extendWithNulls(capacity);
    record->traced.extendWithNulls(capacity);
    record->counted.extendWithNulls(capacity);
    ASSERT_EQ(record->plain.length(), capacity);
    ASSERT_EQ(record->traced.length(), capacity);
    ASSERT_EQ(record->counted.length(), capacity);
    EXPECT_EQ(record->plain.get(0), 7);
    EXPECT_EQ(record->traced.get(0), child);
    EXPECT_EQ(record->counted.get(0), s);
    for (std::uint32_t i = 1; i < capacity; ++i) {
      ASSERT_EQ(record->plain.get(i), 0) << i;
      ASSERT_EQ(record->traced.get(i), nullptr) << i;
      ASSERT_EQ(record->counted.get(i), nullptr) << i;
    }
    EXPECT_EQ(s->getRefCount(), 1u);
    record->counted.extendWithNulls(2);  // shorter: nothing changes
    EXPECT_EQ(record->counted.length(), capacity);
    // The slot holds null from the extension, so setting it releases nothing and adds one
    // reference.
    record->counted.set(capacity - 1, s);
    EXPECT_EQ(s->getRefCount(), 2u);
  }
  record->counted.destroy();
  EXPECT_EQ(s->getRefCount(), 0u);
}

TEST_F(CollectedListTest, ListsInCollectedRecordsSurviveACollection) {
  auto* child = new (f.gc) Record(f.gc);
  record->traced.add(child);
  record->plain.add(42);
  record->counted.add(core->newStringLatin1("kept by the list"));
  // With the local pointer gone, the traced list holds the reference that has to keep the child
  // alive.
  child = nullptr;
  f.gc->collect(false);
  f.gc->reap(false);
  ASSERT_EQ(record->traced.length(), 1u);
  EXPECT_EQ(record->traced.get(0)->plain.length(), 0u);
  EXPECT_EQ(record->plain.get(0), 42);
  EXPECT_EQ(text(record->counted.get(0)), "kept by the list");
}

TEST_F(CollectedListTest, AtomListBasics) {
  AtomList& list = record->atoms;
  // Asking for one atom may give more room, so the test reads the real capacity and fills exactly
  // that.
  list.init(1);
  EXPECT_EQ(list.length(), 0u);
  EXPECT_GE(list.capacity(), AtomList::kMinStorage) << "the smallest block holds four atoms";
  const std::uint32_t first = list.capacity();
  for (std::uint32_t i = 0; i < first; ++i) list.push(core->intToAtom(std::int32_t(i)));
  EXPECT_EQ(list.capacity(), first) << "no growth while it fits";
  list.push(atom::kTrue);
  EXPECT_GT(list.capacity(), first);

  // Reading past the end gives null, whereas pop and shift on an empty list give undefined, as
  // checked below.
  EXPECT_EQ(list.get(list.length()), atom::kNullObject);
  const std::uint32_t before = list.length();
  list.set(before, atom::kFalse);
  EXPECT_EQ(list.length(), before) << "set past the end changes nothing";
  EXPECT_EQ(list.pop(), atom::kTrue);
  EXPECT_EQ(list.shift(), atom::kZero);
  EXPECT_EQ(list.get(0), core->intToAtom(1));
  list.clear();
  EXPECT_EQ(list.pop(), atom::kUndefined);
  EXPECT_EQ(list.shift(), atom::kUndefined);
  EXPECT_EQ(list.capacity(), 0u);
}

// Joins the atoms' texts with commas, so one string compares both order and values; the integer
// atom 5 reads as "5".
std::string contents(DudCore* core, const AtomList& list) {
  std::string out;
  for (std::uint32_t i = 0; i < list.length(); ++i) {
    if (i > 0) out += ",";
    out += text(core->atomToString(list.get(i)));
  }
  return out;
}

TEST_F(CollectedListTest, AtomListEditsKeepCountsRight) {
  AtomList& list = record->atoms;
  String* a = core->newStringLatin1("a");  // shared one-unit strings are counted too
  String* b = core->newStringLatin1("bb");
  String* c = core->newStringLatin1("ccc");
  const Atom three[] = {a->toAtom(), b->toAtom(), c->toAtom()};
  // The shared string may already have references elsewhere, so its count is compared with this
  // starting value; the other two are checked absolutely.
  const std::uint32_t aBefore = a->getRefCount();
  list.push(three, 3);
  EXPECT_EQ(contents(core, list), "a,bb,ccc");
  list.unshift(three + 1, 2);
  EXPECT_EQ(contents(core, list), "bb,ccc,a,bb,ccc");
  EXPECT_EQ(b->getRefCount(), 2u);
  list.insert(1, core->intToAtom(5));
  EXPECT_EQ(contents(core, list), "bb,5,ccc,a,bb,ccc");
  list.removeAt(0);
  EXPECT_EQ(contents(core, list), "5,ccc,a,bb,ccc");
  EXPECT_EQ(b->getRefCount(), 1u);
  list.reverse();
  EXPECT_EQ(contents(core, list), "ccc,bb,a,ccc,5");
  EXPECT_EQ(c->getRefCount(), 2u);

  // Replace two atoms with three from the list itself.
  EXPECT_EQ(list.splice(1, 3, 2, &list, 2), 6u);
  // The arguments are position, insert count, delete count, source and source offset. From
  // "ccc,bb,a,ccc,5" the atoms a, ccc and 5 are taken at offset 2, while bb and a are deleted at
  // position 1. One source atom is thus also a deleted one and must be kept through the edit.
  EXPECT_EQ(contents(core, list), "ccc,a,ccc,5,ccc,5");
  EXPECT_EQ(b->getRefCount(), 0u) << "the deleted atom is released";
  EXPECT_EQ(c->getRefCount(), 3u);
  // Shrink: delete three, insert none.
  EXPECT_EQ(list.splice(2, 0, 3, nullptr, 0), 3u);
  EXPECT_EQ(contents(core, list), "ccc,a,5");
  EXPECT_EQ(c->getRefCount(), 1u);
  EXPECT_EQ(a->getRefCount(), aBefore + 1);
  // Clipped: a delete count past the end.
  EXPECT_EQ(list.splice(9, 0, 9, nullptr, 0), 3u);
  // The list is its own source here, so the three atoms must be appended once although the list
  // grows meanwhile.
  list.push(list);
  EXPECT_EQ(contents(core, list), "ccc,a,5,ccc,a,5");
  list.clear();
  EXPECT_EQ(c->getRefCount(), 0u);
  EXPECT_EQ(a->getRefCount(), aBefore);
}

}  // namespace
}  // namespace zemplar
