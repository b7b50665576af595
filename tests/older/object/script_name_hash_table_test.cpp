// Tests of the name tables: capacities, growth and rebuilds after removals,
// the two name rules, and walking the live values.
#include "older/object/script_name_hash_table.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/older/object/object_test_support.h"

namespace {

using object_test::ObjectFixture;

ScriptNameHashTable* makeTable(ObjectFixture& f, std::uint32_t requested) {
  return new (f.collector.gc) ScriptNameHashTable(f.core.names(), requested);
}

ScriptAtom numbered(ObjectFixture& f, std::int32_t i) { return f.name(("n" + std::to_string(i)).c_str()); }

TEST(ScriptNameHashTableTest, CapacityIsAPowerOfTwoOfAtLeastTwo) {
  ObjectFixture f;
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 2}, {1, 2}, {2, 2}, {16, 16}, {17, 32}};
  for (const auto& [requested, capacity] : cases) EXPECT_EQ(makeTable(f, requested)->capacity(), capacity) << requested;
}

TEST(ScriptNameHashTableTest, GrowthAndRebuilds) {
  ObjectFixture f;
  // A put that would leave less than a fifth empty rebuilds first: 13 x 5 >= 64.
  ScriptNameHashTable* table = makeTable(f, 16);
  for (std::int32_t i = 0; i < 12; ++i) table->put(numbered(f, i), std::uintptr_t(i), true);
  EXPECT_EQ(table->capacity(), 16u);
  table->put(numbered(f, 12), 12, true);
  EXPECT_EQ(table->capacity(), 32u);
  EXPECT_EQ(table->count(), 13u);

  // A rebuild after more than 4 removals keeps the capacity.
  struct Case {
    std::int32_t removed;
    std::uint32_t capacityAfter;
  } const cases[] = {{5, 16}, {4, 32}};
  for (const Case& c : cases) {
    ScriptNameHashTable* t = makeTable(f, 16);
    for (std::int32_t i = 0; i < 7; ++i) t->put(numbered(f, i), std::uintptr_t(i + 1), true);
    for (std::int32_t i = 0; i < c.removed; ++i) EXPECT_TRUE(t->remove(numbered(f, i), true));
    EXPECT_FALSE(t->remove(numbered(f, 0), true));
    for (std::int32_t i = 7; t->capacity() == 16 && t->removedCount() != 0; ++i)
      t->put(numbered(f, i), std::uintptr_t(i + 1), true);
    EXPECT_EQ(t->capacity(), c.capacityAfter) << c.removed;
    EXPECT_EQ(t->removedCount(), 0u);
    std::uintptr_t out = 0;
    EXPECT_FALSE(t->find(numbered(f, 0), out, true));
    EXPECT_TRUE(t->find(numbered(f, 6), out, true));
    EXPECT_EQ(out, 7u);
  }
}

// Puts and removes in turn fill the table with removed markers; the rebuild
// they cause keeps the capacity only while the live names fill at most half
// of it, so a nearly full table is not rebuilt again every few puts.
TEST(ScriptNameHashTableTest, RebuildAfterRemovalsKeepsRoom) {
  ObjectFixture f;
  const std::pair<std::int32_t, std::uint32_t> cases[] = {{20, 64}, {45, 128}};
  for (const auto& [live, capacityAfter] : cases) {
    ScriptNameHashTable* t = makeTable(f, 64);
    for (std::int32_t i = 0; i < live; ++i) t->put(numbered(f, i), std::uintptr_t(i + 1), true);
    // The put that would make 52 entries rebuilds first: (51 + 1) x 5 >= 256.
    for (std::int32_t i = 100; i < 100 + 52 - live; ++i) {
      t->put(numbered(f, i), 1, true);
      EXPECT_TRUE(t->remove(numbered(f, i), true));
    }
    EXPECT_EQ(t->capacity(), capacityAfter) << live;
    std::uintptr_t out = 0;
    for (std::int32_t i = 0; i < live; ++i) EXPECT_TRUE(t->find(numbered(f, i), out, true)) << live << " " << i;
  }
}

TEST(ScriptNameHashTableTest, NameRulesAndRemovedMarkers) {
  ObjectFixture f;
  ScriptNameHashTable* table = makeTable(f, 8);
  table->put(f.name("Key"), 1, true);
  std::uintptr_t out = 0;
  EXPECT_FALSE(table->find(f.name("key"), out, true));
  EXPECT_TRUE(table->find(f.name("KEY"), out, false));
  // A case-insensitive put replaces the entry and takes the new spelling.
  const std::uint32_t at = table->probe(f.name("Key"), true);
  table->put(f.name("key"), 2, false);
  EXPECT_EQ(table->count(), 1u);
  EXPECT_EQ(table->entryAt(at).name, reinterpret_cast<std::uintptr_t>(f.name("key").pointer()));
  EXPECT_EQ(table->entryAt(at).value, 2u);
  // A removed marker is not reused before the next rebuild.
  EXPECT_TRUE(table->remove(f.name("key"), true));
  table->put(f.name("key"), 3, true);
  EXPECT_NE(table->probe(f.name("key"), true), at);
  EXPECT_EQ(table->entryAt(at).name, ScriptNameHashTable::kRemoved);
  EXPECT_EQ(table->count(), 2u);
}

TEST(ScriptNameHashTableTest, NextValueWalksLiveEntries) {
  ObjectFixture f;
  ScriptNameHashTable* table = makeTable(f, 16);
  for (std::int32_t i = 0; i < 5; ++i) table->put(numbered(f, i), std::uintptr_t(100 + i), true);
  EXPECT_TRUE(table->remove(numbered(f, 2), true));
  ScriptNameHashTable::Cursor cursor{0, table};
  std::uintptr_t sum = 0;
  std::int32_t seen = 0;
  while (std::uintptr_t v = ScriptNameHashTable::nextValue(cursor)) {
    sum += v;
    ++seen;
  }
  EXPECT_EQ(seen, 4);
  EXPECT_EQ(sum, 100u + 101 + 103 + 104);
  EXPECT_EQ(cursor.position, table->capacity());
  table->clear();
  cursor = {0, table};
  EXPECT_EQ(ScriptNameHashTable::nextValue(cursor), 0u);
  EXPECT_EQ(table->removedCount(), 1u) << "clear keeps the removed count";
}

}  // namespace
