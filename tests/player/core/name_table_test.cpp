// Tests of the interned names and the SWF version rule.
#include "player/core/name_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gc/gc_roots.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"

#include "tests/player/core/script_core_test_support.h"

namespace {

using script_core_test::ScriptCoreFixture;

TEST(NameTableTest, Swf5FoldsCaseAndSwf6DoesNot) {
  ScriptCoreFixture f;
  NameTable& names = f.core->names();
  ScriptAtom a, b;
  f.core->m_rootSwfVersion = 5;
  names.newStringAtomForVersion(a, "Speed", 5);
  names.newStringAtomForVersion(b, "SPEED", 5);
  EXPECT_EQ(a, b);

  f.core->m_rootSwfVersion = 6;
  names.newStringAtomForVersion(a, "Velocity", 6);
  names.newStringAtomForVersion(b, "velocity", 6);
  EXPECT_NE(a, b);
  ScriptAtom again;
  names.newStringAtomForVersion(again, "Velocity", 6);
  EXPECT_EQ(again, a);
  EXPECT_EQ(a.tag(), ScriptAtom::kTagInternedString);
}

TEST(NameTableTest, TheVersionRuleFollowsTheRunningBlock) {
  ScriptCoreFixture f;
  EXPECT_EQ(f.core->getSwfVersion(), 10);  // no movie, no block
  f.core->m_rootSwfVersion = 7;
  EXPECT_EQ(f.core->getSwfVersion(), 7);
  f.inVersion(5, [&] { EXPECT_EQ(f.core->getSwfVersion(), 5); });
  f.inVersion(0, [&] { EXPECT_EQ(f.core->getSwfVersion(), 7); });
  f.core->m_rootUsesSwf8Rules = false;
  EXPECT_FALSE(f.core->usesSwf8Rules());
  f.inVersion(8, [&] { EXPECT_TRUE(f.core->usesSwf8Rules()); });
}

TEST(NameTableTest, GrowsWhenTheTableWouldPassFourFifths) {
  ScriptCoreFixture f;
  NameTable& names = f.core->names();
  const std::uint32_t constants = names.count();
  std::vector<ScriptAtom> kept;  // on the stack, so nothing is collected
  ScriptAtom a;
  // Four fifths of the first capacity, rounded down, fit; the next name
  // (with no capital, which would intern its folded twin too) doubles it.
  const std::uint32_t fits = NameTable::kInitialCapacity * 4 / 5;
  ASSERT_LT(constants, fits);
  for (std::uint32_t i = constants; i < fits; ++i) {
    names.newStringAtomForVersion(a, ("name" + std::to_string(i)).c_str(), 10);
    kept.push_back(a);
  }
  EXPECT_EQ(names.count(), fits);
  EXPECT_EQ(names.capacity(), NameTable::kInitialCapacity);
  names.newStringAtomForVersion(a, "onemore", 10);
  EXPECT_EQ(names.capacity(), 2 * NameTable::kInitialCapacity);
  EXPECT_EQ(names.count(), fits + 1);
  // Every name is still found after the rehash.
  ScriptAtom again;
  names.newStringAtomForVersion(again, ("name" + std::to_string(constants)).c_str(), 10);
  EXPECT_EQ(again, kept.front());
}

// Growing moves every entry of both arrays: each name is found again by its
// exact text, and, in SWF 5 content, by a spelling in other cases.
TEST(NameTableTest, EveryNameIsFoundAfterTheArraysGrow) {
  ScriptCoreFixture f;
  NameTable& names = f.core->names();
  f.core->m_rootSwfVersion = 6;
  const std::uint32_t capacity = names.capacity();
  std::vector<ScriptAtom> kept(5000);
  const Vxgc::GCRoot root(f.fixture->gc, kept.data(), kept.size() * sizeof(ScriptAtom));
  for (int i = 0; i < 5000; ++i) names.newStringAtomForVersion(kept[std::size_t(i)], ("Name" + std::to_string(i)).c_str(), 6);
  EXPECT_GE(names.capacity(), 8 * capacity);
  for (int i = 0; i < 5000; ++i) {
    ScriptAtom exact, caseless;
    names.newStringAtomForVersion(exact, ("Name" + std::to_string(i)).c_str(), 6);
    EXPECT_EQ(exact, kept[std::size_t(i)]) << i;
    f.core->m_rootSwfVersion = 5;
    names.newStringAtomForVersion(caseless, ("NAME" + std::to_string(i)).c_str(), 5);
    f.core->m_rootSwfVersion = 6;
    EXPECT_EQ(caseless, kept[std::size_t(i)]) << i;
  }
}

// Interning a name with capitals interns its lower-case twin too, which
// can grow the table while the name itself is being placed.
TEST(NameTableTest, ANameWhoseTwinGrowsTheTableIsStillReturned) {
  ScriptCoreFixture f;
  NameTable& names = f.core->names();
  for (int i = 0; i < 5000; ++i) {
    const std::string text = "Name" + std::to_string(i);
    ScriptAtom a;
    names.newStringAtomForVersion(a, text.c_str(), 6);
    ASSERT_NE(a.stringRep(), nullptr) << text;
    ASSERT_EQ(a.stringRep()->length(), std::int32_t(text.size())) << text;
  }
}

// Texts made to share one probe run cost what as many ordinary names cost:
// the 2^15 spellings of one 15-letter text in SWF 7 content (distinct names
// there), and texts of two-unit blocks that a shift-and-xor hash without a
// key maps alike ("bp" and "c`" give (c1 << 4) ^ c2 = 0x650), behind one
// first unit so that no probe is rejected before its text is compared.
TEST(NameTableTest, CollidingNamesInternInLinearTime) {
  struct Case {
    const char* name;
    std::string (*text)(std::uint32_t bits);
  };
  const Case cases[] = {
      {"case variants",
       [](std::uint32_t bits) {
         std::string t = "attributenamexy";
         for (std::size_t i = 0; i < t.size(); ++i)
           if ((bits >> i & 1) != 0) t[i] = char(t[i] - 32);
         return t;
       }},
      {"xor blocks",
       [](std::uint32_t bits) {
         std::string t = "x";
         for (int i = 0; i < 15; ++i) t += (bits >> i & 1) != 0 ? "c`" : "bp";
         return t;
       }},
  };
  constexpr std::uint32_t kNames = 1u << 15;
  for (const Case& c : cases) {
    ScriptCoreFixture f;
    f.core->m_rootSwfVersion = 7;
    NameTable& names = f.core->names();
    std::vector<ScriptAtom> kept(kNames);
    // The strings are kept from the collector through a root over them.
    std::vector<StringRep16*> strings(kNames, nullptr);
    const Vxgc::GCRoot root(f.fixture->gc, strings.data(), strings.size() * sizeof(StringRep16*));
    const double started = test_support::threadCpuSeconds();
    for (std::uint32_t bits = 0; bits < kNames; ++bits) {
      names.newStringAtomForVersion(kept[bits], c.text(bits).c_str(), 7);
      strings[bits] = kept[bits].stringRep();
    }
    // About 0.09 s, 0.5 s under the address sanitizer; one chain of all the
    // names takes half a billion comparisons.
    EXPECT_LT(test_support::threadCpuSeconds() - started, 1.0 * time_bounds::kSanitizerSlowdown) << c.name;
    // Each text is its own name, found again.
    for (const std::uint32_t bits : {0u, 1u, 12345u, kNames - 1}) {
      ScriptAtom again;
      names.newStringAtomForVersion(again, c.text(bits).c_str(), 7);
      EXPECT_EQ(again, kept[bits]) << c.name << " " << bits;
      EXPECT_EQ(script_core_test::atomText(again), c.text(bits));
    }
    EXPECT_NE(kept[1], kept[2]) << c.name;
    // SWF 5 content takes the first spelling of the text for any spelling.
    f.core->m_rootSwfVersion = 5;
    ScriptAtom caseless;
    names.newStringAtomForVersion(caseless, c.text(kNames - 1).c_str(), 5);
    EXPECT_EQ(caseless, c.name[0] == 'c' ? kept[0] : kept[kNames - 1]) << c.name;
  }
}

TEST(NameTableTest, IndexNamesAreCachedWithinTheGrowthStep) {
  ScriptCoreFixture f;
  NameTable& names = f.core->names();
  ScriptAtom a, b;
  names.indexName(a, 125);  // beyond one growth step of 100: not cached
  EXPECT_EQ(names.indexNamesCapacity(), 100);
  EXPECT_EQ(script_core_test::atomText(a), "125");
  names.indexName(a, 124);
  EXPECT_EQ(names.indexNamesCapacity(), 125);
  EXPECT_EQ(names.cachedIndexName(124), a.stringRep());
  names.indexName(b, 124);
  EXPECT_EQ(a, b);
  names.indexName(a, -1);
  EXPECT_EQ(names.cachedIndexName(-1), nullptr);
  EXPECT_EQ(script_core_test::atomText(a), "-1");
  // Decimal names carry their value.
  names.newStringAtomForVersion(a, "42", 10);
  ASSERT_NE(a.stringRep()->cachedInteger(), nullptr);
  EXPECT_EQ(*a.stringRep()->cachedInteger(), 42);
  names.newStringAtomForVersion(a, "4x", 10);
  EXPECT_EQ(a.stringRep()->cachedInteger(), nullptr);
  names.numberName(a, 1.5);
  EXPECT_EQ(script_core_test::atomText(a), "1.5");
}

TEST(NameTableTest, CollectedNamesLeaveTheTable) {
  ScriptCoreFixture f;
  NameTable& names = f.core->names();
  {
    ScriptAtom a;
    names.newStringAtomForVersion(a, "transient_name", 10);
  }
  const std::uint32_t before = names.count();
  f.fixture->gc->collect(false);
  EXPECT_EQ(names.count(), before - 1);
  EXPECT_EQ(names.deleted(), 1u);
  ScriptAtom fresh;
  names.newStringAtomForVersion(fresh, "transient_name", 10);
  EXPECT_EQ(names.count(), before);
  EXPECT_EQ(names.deleted(), 0u);  // the new name took the deleted entry
}

// When the spelling SWF 5 content finds a text by is collected while
// another spelling lives, the next SWF 5 use of the living one makes it the
// text's spelling: every case of the text finds it again.
TEST(NameTableTest, ALivingSpellingTakesTheCollectedOnesPlace) {
  ScriptCoreFixture f;
  NameTable& names = f.core->names();
  ScriptAtom kept[1];
  const Vxgc::GCRoot root(f.fixture->gc, kept, sizeof(kept));
  f.core->m_rootSwfVersion = 6;
  {
    ScriptAtom first;  // the first spelling, held nowhere the collector looks
    names.newStringAtomForVersion(first, "SPEED", 6);
    first = ScriptAtom();
  }
  names.newStringAtomForVersion(kept[0], "Speed", 6);
  f.fixture->gc->collect(false);
  f.core->m_rootSwfVersion = 5;
  for (const char* spelling : {"Speed", "SPEED", "speed", "sPEED"}) {
    ScriptAtom found;
    names.newStringAtomForVersion(found, spelling, 5);
    EXPECT_EQ(found, kept[0]) << spelling;
  }
}

TEST(NameTableTest, EventHandlerIndices) {
  ScriptCoreFixture f;
  EXPECT_EQ(f.core->eventHandlerIndex(f.name("onLoad")), 0);
  EXPECT_EQ(f.core->eventHandlerIndex(f.name("onDragOut")), 16);
  EXPECT_EQ(f.core->eventHandlerIndex(f.name("onConstruct")), 18);
  EXPECT_EQ(f.core->eventHandlerIndex(f.name("onLoadInit")), 25);
  EXPECT_EQ(f.core->eventHandlerIndex(f.name("onLoa")), -1);
}

}  // namespace
