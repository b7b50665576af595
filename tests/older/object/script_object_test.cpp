// Tests of the older model's objects: slot arrays, their index and
// compaction, lookups under both name rules, prototypes, lengths, iteration.
#include "older/object/script_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "older/older_model.h"
#include "older/object/script_property_iterator.h"
#include "player/core/script_security_context.h"
#include "tests/older/object/object_test_support.h"
#include "tests/gc/gc_test_support.h"

namespace {

TEST(ScriptObjectTest, SlotsGrowKeepingValuesAndCounts) {
  vxgc_test::CollectorFixture collector;
  Dud1Model model;
  PlayerScriptCore core(collector.gc, &model);
  auto* o = static_cast<ScriptObject*>(core.newScriptObject(nullptr));
  auto* held = static_cast<ScriptObject*>(core.newScriptObject(nullptr));
  const ScriptAtom heldValue = ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(held) | ScriptAtom::kTagObject);
  o->setMemberByName("held", heldValue, 0);
  for (int i = 0; i < 40; ++i) {
    ScriptAtom v;
    v.setInt(i, core);
    o->setMemberByName(("m" + std::to_string(i)).c_str(), v, 0);
  }
  EXPECT_EQ(o->slotCount(), 41);
  EXPECT_EQ(held->getRefCount(), 1u);  // moved with its count, not doubled
  ASSERT_NE(o->findSlotByName("m39"), nullptr);
  EXPECT_EQ(o->findSlotByName("m39")->m_value.get().intValue(), 39);
  EXPECT_EQ(o->findSlotByName("held")->m_value.get().object(), held);
}

TEST(ScriptObjectTest, CaseRulesReadOnlyAndArrays) {
  vxgc_test::CollectorFixture collector;
  Dud1Model model;
  PlayerScriptCore core(collector.gc, &model);
  auto* o = static_cast<ScriptObject*>(core.newScriptObject(nullptr));
  ScriptAtom one, two;
  one.setInt(1, core);
  two.setInt(2, core);
  o->setMemberByName("Name", one, kSlotReadOnly);
  EXPECT_FALSE(o->setMemberByName("Name", two, 0));
  ScriptAtom lower = core.names().constant("name");
  EXPECT_EQ(o->findSlot(lower, true), nullptr);
  EXPECT_NE(o->findSlot(lower, false), nullptr);

  auto* array = static_cast<ScriptObject*>(core.newArrayObject());
  array->appendElement(one);
  array->appendElement(two);
  EXPECT_EQ(array->m_length, 2);
  EXPECT_EQ(array->findSlotByName("length")->m_value.get().intValue(), 2);
  EXPECT_EQ(array->findSlotByName("1")->m_value.get().intValue(), 2);
}

using object_test::ObjectFixture;

TEST(ScriptObjectTest, CapacityHintsAndTheIndex) {
  struct Case {
    std::uint32_t hint;
    std::int32_t capacity;
    std::uint32_t indexCapacity;  // 0: no index
  } const cases[] = {{0, 4, 0}, {7, 7, 0}, {8, 8, 8}, {12, 12, 16}};
  ObjectFixture f;
  for (const Case& c : cases) {
    ScriptObject* o = f.object(c.hint);
    EXPECT_EQ(o->capacity(), c.capacity) << c.hint;
    EXPECT_EQ(o->slotIndex() != nullptr ? o->slotIndex()->capacity() : 0u, c.indexCapacity) << c.hint;
    EXPECT_EQ(o->lastSlot(), o->slotArray()) << c.hint;
  }

  // The ninth member of an unindexed object builds an index of 16 over all nine.
  ScriptObject* o = f.object();
  f.addMembers(o, 0, 8);
  EXPECT_EQ(o->slotIndex(), nullptr);
  f.addMembers(o, 8, 9);
  ASSERT_NE(o->slotIndex(), nullptr);
  EXPECT_EQ(o->slotIndex()->capacity(), 16u);
  EXPECT_EQ(o->slotIndex()->usedCount(), 9u);
  for (std::int32_t i = 0; i < 9; ++i) {
    ScriptSlot* slot = o->findSlotByName(("m" + std::to_string(i)).c_str());
    ASSERT_NE(slot, nullptr) << i;
    EXPECT_EQ(slot->m_value.get().intValue(), i);
  }
}

// Names added and deleted in turn fill the index with removed markers. A
// rebuild after more than 4 of them keeps the capacity only while the live
// entries fill at most half of it: a nearly full index kept at its size
// would be rebuilt again after every few adds.
TEST(ScriptObjectTest, IndexRebuiltAfterRemovalsKeepsRoom) {
  struct Case {
    std::int32_t live;
    std::uint32_t capacityAfter;
  } const cases[] = {{20, 64}, {45, 128}, {48, 128}};
  for (const Case& c : cases) {
    ObjectFixture f;
    ScriptObject* o = f.object(64);
    ASSERT_EQ(o->slotIndex()->capacity(), 64u);
    f.addMembers(o, 0, c.live);
    // The index rebuilds on the add that would make 52 entries: (51 + 1) x 5 >= 256.
    for (std::int32_t i = 0; i < 52 - c.live; ++i) {
      const std::string name = "x" + std::to_string(i);
      EXPECT_TRUE(o->setMember(f.name(name.c_str()), f.integer(i), 0));
      EXPECT_TRUE(o->deleteMember(f.name(name.c_str())));
    }
    EXPECT_EQ(o->slotIndex()->capacity(), c.capacityAfter) << c.live;
    for (std::int32_t i = 0; i < c.live; ++i)
      EXPECT_NE(o->findSlot(f.name(("m" + std::to_string(i)).c_str()), true), nullptr) << c.live << " " << i;
  }
}

TEST(ScriptObjectTest, FullArraysCompactOrDouble) {
  // 12 slots, all counted: with 8 used (36 > 32) the holes are squeezed out
  // in place; with 9 used (36 is not above 36) the array doubles.
  struct Case {
    std::int32_t deleted;
    std::int32_t capacityAfter;
  } const cases[] = {{4, 12}, {3, 24}};
  for (const Case& c : cases) {
    ObjectFixture f;
    ScriptObject* o = f.object(12);
    f.addMembers(o, 0, 12);
    for (std::int32_t i = 0; i < c.deleted; ++i)
      EXPECT_TRUE(o->deleteMember(f.name(("m" + std::to_string(2 * i)).c_str())));
    EXPECT_EQ(o->slotCount(), 12);
    f.addMembers(o, 12, 13);
    EXPECT_EQ(o->capacity(), c.capacityAfter) << c.deleted;
    EXPECT_EQ(o->slotCount(), 13 - c.deleted) << c.deleted;
    // Order survives the move and the rebuilt index finds every member.
    std::vector<std::int32_t> order;
    for (std::int32_t i = 0; i < o->slotCount(); ++i) order.push_back(o->ownSlotAt(i)->m_value.get().intValue());
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 0; i < 13; ++i)
      if (i >= 2 * c.deleted || i % 2 == 1) expected.push_back(i);
    EXPECT_EQ(order, expected) << c.deleted;
    for (std::int32_t v : expected)
      EXPECT_NE(o->findSlotByName(("m" + std::to_string(v)).c_str()), nullptr) << v;
    EXPECT_EQ(o->findSlotByName("m0"), nullptr);
  }
}

TEST(ScriptObjectTest, NameRulesWithAndWithoutIndex) {
  for (std::uint32_t hint : {0u, 16u}) {
    ObjectFixture f;
    ScriptObject* o = f.object(hint);
    o->setMember(f.name("Name"), f.integer(1), 0);
    EXPECT_EQ(o->findSlot(f.name("name"), true), nullptr) << hint;
    ASSERT_NE(o->findSlot(f.name("name"), false), nullptr) << hint;
    EXPECT_EQ(o->findSlot(f.name("NAME"), false)->m_value.get().intValue(), 1) << hint;
    EXPECT_NE(o->findSlotByNameIgnoringCase("nAmE"), nullptr) << hint;
    // The member setter's search is exact and remembers its hit.
    EXPECT_EQ(o->findSlotAndCache(f.name("name")), nullptr);
    ScriptSlot* hit = o->findSlotAndCache(f.name("Name"));
    EXPECT_EQ(o->lastSlot(), hit);
  }
}

// A name remembers where a lookup last found it: objects holding the same
// names in other orders, and slots deleted, re-added or moved by growth,
// must never answer another name's slot or a cleared one, under either rule.
TEST(ScriptObjectTest, NamePositionHintsNeverAnswerAnotherSlot) {
  ObjectFixture f;
  ScriptObject* forward = f.object(16);
  ScriptObject* reversed = f.object(16);
  constexpr std::int32_t kNames = 12;
  f.addMembers(forward, 0, kNames);
  for (std::int32_t i = kNames - 1; i >= 0; --i)
    reversed->setMember(f.name(("m" + std::to_string(i)).c_str()), f.integer(100 + i), 0);
  auto valueOf = [&](ScriptObject* o, std::int32_t i, bool caseSensitive) {
    ScriptSlot* slot = o->findSlot(f.name(("m" + std::to_string(i)).c_str()), caseSensitive);
    return slot != nullptr ? slot->m_value.get().intValue() : -1;
  };
  for (const bool rule : {true, false}) {
    for (std::int32_t i = 0; i < kNames; ++i) {
      EXPECT_EQ(valueOf(forward, i, rule), i) << i;
      EXPECT_EQ(valueOf(reversed, i, rule), 100 + i) << i;
    }
  }
  // m3 leaves its position (found there a moment ago) and comes back last;
  // m4 goes; growth moves every slot.
  ASSERT_TRUE(forward->deleteMember(f.name("m3")));
  ASSERT_TRUE(forward->deleteMember(f.name("m4")));
  EXPECT_EQ(valueOf(forward, 3, true), -1);
  forward->setMember(f.name("m3"), f.integer(33), 0);
  EXPECT_EQ(valueOf(forward, 4, false), -1);
  f.addMembers(forward, kNames, 40);
  for (const bool rule : {true, false}) {
    EXPECT_EQ(valueOf(forward, 3, rule), 33);
    EXPECT_EQ(valueOf(forward, 4, rule), -1);
    for (std::int32_t i = 5; i < 40; ++i) EXPECT_EQ(valueOf(forward, i, rule), i) << i;
    for (std::int32_t i = 0; i < kNames; ++i) EXPECT_EQ(valueOf(reversed, i, rule), 100 + i) << i;
  }
}

// Names differing only in case are distinct slots: the exact rule finds each,
// the case-insensitive rule the exact one when present, else the
// lowest-placed variant; deleting variants and growing the array (which
// rebuilds the index) keep that, with and without the index.
TEST(ScriptObjectTest, CaseVariantsUnderBothRules) {
  for (std::uint32_t hint : {0u, 16u}) {
    ObjectFixture f;
    ScriptObject* o = f.object(hint);
    // 64 variants of "abcdef": bit k of i upper-cases letter k.
    std::vector<std::string> variants;
    for (std::int32_t i = 0; i < 64; ++i) {
      std::string text = "abcdef";
      for (std::int32_t k = 0; k < 6; ++k)
        if ((i >> k & 1) != 0) text[std::size_t(k)] = char(text[std::size_t(k)] - 32);
      variants.push_back(text);
    }
    for (std::int32_t i = 1; i < 64; ++i) o->setMember(f.name(variants[std::size_t(i)].c_str()), f.integer(i), 0);
    for (std::int32_t i = 1; i < 64; ++i) {
      ScriptSlot* exact = o->findSlot(f.name(variants[std::size_t(i)].c_str()), true);
      ASSERT_NE(exact, nullptr) << hint << " " << i;
      EXPECT_EQ(exact->m_value.get().intValue(), i);
      EXPECT_EQ(o->findSlot(f.name(variants[std::size_t(i)].c_str()), false), exact) << hint << " " << i;
    }
    EXPECT_EQ(o->findSlot(f.name("abcdef"), true), nullptr) << hint;
    struct Step {
      const char* deleted;  // null: only look up
      std::int32_t found;   // value found for "abcdef" case-insensitively, -1 none
    } const steps[] = {{nullptr, 1}, {"Abcdef", 2}, {"aBcdef", 3}, {"ABCDEF", 3}};
    for (const Step& step : steps) {
      if (step.deleted != nullptr) EXPECT_TRUE(o->deleteMember(f.name(step.deleted))) << step.deleted;
      ScriptSlot* slot = o->findSlot(f.name("abcdef"), false);
      ASSERT_NE(slot, nullptr) << hint;
      EXPECT_EQ(slot->m_value.get().intValue(), step.found) << hint;
    }
    // Growth moves the slots and rebuilds the index.
    f.addMembers(o, 0, 200);
    EXPECT_EQ(o->findSlot(f.name("abcdef"), false)->m_value.get().intValue(), 3) << hint;
    for (std::int32_t i = 3; i < 63; ++i) EXPECT_TRUE(o->deleteMember(f.name(variants[std::size_t(i)].c_str())));
    EXPECT_EQ(o->findSlot(f.name("abcdef"), false), nullptr) << hint;
    EXPECT_NE(o->findSlot(f.name("M199"), false), nullptr) << hint;
  }
}

TEST(ScriptObjectTest, PrototypeSlotVersionsAndKinds) {
  ObjectFixture f;
  ScriptObject* proto = f.object();
  ScriptObject* o = f.object();
  ScriptSlot* slot = o->addSlot(f.core.m_name.proto, kSlotSwf8Up);
  RCScriptAtom::writeBarrier(f.collector.gc, nullptr, &slot->m_value, ObjectFixture::value(proto));
  struct Case {
    std::int32_t version;
    bool visible;
  } const cases[] = {{5, false}, {6, true}, {7, false}, {8, true}, {10, true}};
  for (const Case& c : cases) {
    f.core.m_rootSwfVersion = c.version;
    EXPECT_EQ(o->getPrototypeObject(), c.visible ? proto : nullptr) << c.version;
  }
  f.core.m_rootSwfVersion = 10;
  RCScriptAtom::writeBarrier(f.collector.gc, nullptr, &slot->m_value, f.integer(3));
  EXPECT_EQ(o->getPrototypeObject(), nullptr) << "a number is no prototype";
}

TEST(ScriptObjectTest, LengthConversionsAndElements) {
  ObjectFixture f;
  ScriptObject* o = f.object();
  ScriptAtom seven;
  seven.setString(f.core, "7", 10);
  ScriptAtom big;
  big.setDouble(4294967297.0, f.core);
  struct Case {
    const char* name;
    ScriptAtom value;
    std::int32_t length;
  } const cases[] = {{"negative integer", f.integer(-3), -3}, {"string", seven, 7}, {"number", big, 1}};
  EXPECT_EQ(o->getLength(), 0) << "no length member";
  for (const Case& c : cases) {
    o->setMember(f.core.m_name.length, c.value, 0);
    EXPECT_EQ(o->getLength(), c.length) << c.name;
  }
  o->setMember(f.core.m_name.length, f.integer(2), 0);
  o->setMember(f.name("1"), f.integer(11), 0);
  ScriptAtom out = f.integer(99);
  o->getElement(1, out);
  EXPECT_EQ(out.intValue(), 11);
  for (std::int32_t index : {-1, 0, 2}) {
    out = f.integer(99);
    o->getElement(index, out);
    EXPECT_EQ(out.intValue(), 99) << index;
  }
}

TEST(ScriptObjectTest, IteratorSkipsHolesBothWays) {
  ObjectFixture f;
  ScriptPropertyIterator none(nullptr, false);
  EXPECT_EQ(none.next(), nullptr);
  ScriptObject* o = f.object();
  f.addMembers(o, 0, 4);
  EXPECT_TRUE(o->deleteMember(f.name("m1")));
  for (bool backward : {false, true}) {
    std::vector<std::int32_t> seen;
    ScriptPropertyIterator it(o, backward);
    while (ScriptSlot* slot = it.next()) seen.push_back(slot->m_value.get().intValue());
    const std::vector<std::int32_t> expected = backward ? std::vector<std::int32_t>{3, 2, 0} : std::vector<std::int32_t>{0, 2, 3};
    EXPECT_EQ(seen, expected);
  }
}

TEST(ScriptObjectTest, ClearEmptiesInPlace) {
  ObjectFixture f;
  ScriptObject* o = f.object();
  ScriptObject* held = f.object();
  held->incrementRef();  // kept alive by the test
  o->setMember(f.name("held"), ObjectFixture::value(held), 0);
  o->setMember(f.name("onLoad"), f.integer(1), 0);
  o->setPrototype(ObjectFixture::value(held));
  EXPECT_EQ(held->getRefCount(), 3u);
  f.addMembers(o, 0, 10);
  const std::int32_t capacity = o->capacity();
  o->clear();
  EXPECT_EQ(held->getRefCount(), 1u);
  EXPECT_EQ(o->capacity(), capacity);
  EXPECT_EQ(o->findSlotByName("held"), nullptr);
  EXPECT_EQ(o->findSlotByName("m9"), nullptr);
  EXPECT_EQ(o->getPrototypeObject(), nullptr);
  EXPECT_EQ(o->m_eventFlags, 0u);
}

// A context that may access nothing but its own objects.
class RefusingContext : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext* other, bool) override { return other == this; }
};

TEST(ScriptObjectTest, RefusedCodeAddsNoSecondSlotOfAName) {
  for (std::uint32_t hint : {0u, 16u}) {
    ObjectFixture f;
    RefusingContext owner, stranger;
    ScriptObject* o = f.object(hint);
    o->setSecurityContext(&owner);
    o->setMember(f.name("a"), f.integer(1), 0);
    f.core.m_currentSecurityContext = &stranger;
    EXPECT_FALSE(o->setMember(f.name("a"), f.integer(2), 0)) << hint;
    o->setAccessor(f.name("a"), ScriptAtom(), ScriptAtom(), 0);
    f.core.m_currentSecurityContext = nullptr;
    EXPECT_EQ(o->slotCount(), 1) << hint;
    ASSERT_NE(o->findSlot(f.name("a"), true), nullptr) << hint;
    EXPECT_EQ(o->findSlot(f.name("a"), true)->m_value.get().intValue(), 1) << hint;
    EXPECT_EQ(o->findSlot(f.name("a"), true)->m_accessor.get(), nullptr) << hint;
  }
}

}  // namespace

namespace {

class VersionedContext : public ScriptSecurityContext {
 public:
  explicit VersionedContext(int version) : m_version(version) {}
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  int swfVersion() const override { return m_version; }

 private:
  int m_version;
};

// Objects made while content of SWF 8 or older runs leave the zero-count
// table at once: the next reap does not free them.
TEST(ScriptObjectTest, OlderContentKeepsNewObjectsFromTheReap) {
  struct Case {
    int version;  // 0: no current context
    bool inTable;
  } const cases[] = {{0, true}, {6, false}, {8, false}, {9, true}};
  for (const Case& c : cases) {
    ObjectFixture f;
    VersionedContext context(c.version);
    f.core.m_currentSecurityContext = c.version != 0 ? &context : nullptr;
    ScriptObject* o = f.object();
    f.core.m_currentSecurityContext = nullptr;
    EXPECT_EQ(o->isInTable(), c.inTable) << c.version;
    EXPECT_EQ(o->getRefCount(), 0u) << c.version;
  }
}

}  // namespace
