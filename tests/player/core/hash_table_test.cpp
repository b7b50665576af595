/*
 * Checks growth, replacement, removal and iteration of the hash table, and the string-keyed
 * variant built on it. A recording subclass notes the pairs handed to destroyEntry, which shows
 * when the table lets go of an entry. Keys and values are plain words, so the tests use small
 * integers for both.
 */
#include "player/core/hash_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "player/core/c_string_utils.h"

namespace {

// Records every entry that leaves the table.
class RecordingTable : public HashTable {
 public:
  explicit RecordingTable(std::int32_t size) : HashTable(size) {}
  // The entries are removed here because, once the base destructor runs, a virtual call no longer
  // reaches this class's destroyEntry.
  ~RecordingTable() override { removeAll(); }
  std::vector<std::pair<Word, Word>> destroyed;

 protected:
  void destroyEntry(Word key, Word value) override { destroyed.emplace_back(key, value); }
};

TEST(HashTableTest, GrowsOneTwoFour) {
  HashTable table(1);
  std::vector<std::int32_t> sizes;
  for (HashTable::Word k = 1; k <= 5; ++k) {
    ASSERT_TRUE(table.insert(k, k * 10));
    sizes.push_back(table.chainCount());
  }
  // Counts 1, 2, 3 and 4 reach half of 1, 2, 4 and 8 chains and double them each time; the fifth
  // entry is below half of 16, so the table stays as it is.
  EXPECT_EQ(sizes, (std::vector<std::int32_t>{2, 4, 8, 16, 16})) << "the count reaching half the chains doubles them";
  for (HashTable::Word k = 1; k <= 5; ++k) {
    HashTable::Word v = 0;
    EXPECT_TRUE(table.lookup(k, &v));
    EXPECT_EQ(v, k * 10);
  }
}

TEST(HashTableTest, ReplacingAndRemovingReleaseEntries) {
  RecordingTable table(15);
  // The second insert under key 7 hands the old pair (7, 70) to destroyEntry and leaves the count
  // at 1.
  table.insert(7, 70);
  table.insert(7, 71);
  EXPECT_EQ(table.count(), 1);
  EXPECT_EQ(table.destroyed, (std::vector<std::pair<HashTable::Word, HashTable::Word>>{{7, 70}}));
  EXPECT_FALSE(table.remove(8));
  EXPECT_EQ(table.destroyed.size(), 1u) << "removing an absent key calls nothing";
  EXPECT_TRUE(table.remove(7));
  EXPECT_EQ(table.destroyed.back(), std::make_pair(HashTable::Word(7), HashTable::Word(71)));
  EXPECT_EQ(table.count(), 0);
  table.removeAll();
  EXPECT_EQ(table.chainCount(), 15) << "removeAll keeps the array";
}

TEST(HashTableTest, TableWithoutArray) {
  HashTable table(0);
  HashTable::Word v = 0;
  EXPECT_FALSE(table.insert(1, 2));
  EXPECT_FALSE(table.lookup(1, &v));
  EXPECT_FALSE(table.remove(1));
}

TEST(HashTableTest, IterationStopsAndMayRemoveTheVisitedEntry) {
  RecordingTable table(15);
  for (HashTable::Word k = 0; k < 20; ++k) table.insert(k, k);
  int visits = 0;
  // The walk goes on while the callback returns true; the third visit returns false and ends it.
  table.forEach(
      [](HashTable::Word, HashTable::Word, void* n) { return ++*static_cast<int*>(n) < 3; }, &visits);
  EXPECT_EQ(visits, 3);
  // Removing each entry as it is visited empties the table in one walk.
  table.forEach(
      [](HashTable::Word key, HashTable::Word, void* t) { return static_cast<HashTable*>(t)->remove(key); },
      &table);
  EXPECT_EQ(table.count(), 0);
  EXPECT_EQ(table.destroyed.size(), 20u);
}

TEST(HashTableTest, VarHashTableFoldsCaseUnlessExact) {
  VarHashTable folding(15, 0);
  folding.insert("US-ASCII", 20127);
  HashTable::Word v = 0;
  EXPECT_TRUE(folding.lookup("us-ascii", &v));
  EXPECT_EQ(v, 20127u);

  VarHashTable exact(15, VarHashTable::kExactKeys);
  exact.insert("US-ASCII", 20127);
  EXPECT_FALSE(exact.lookup("us-ascii", &v));
  EXPECT_TRUE(exact.lookup("US-ASCII", &v));
  EXPECT_EQ(hashStringIgnoreCase("abc"), hashStringIgnoreCase("ABC"));
}

TEST(HashTableTest, OwnedKeysAreFreed) {
  // Leak checks of the sanitizer build catch a key that is not freed.
  auto* table = new VarHashTable(2, VarHashTable::kOwnsKeys);
  table->insert(duplicateString("k"), 1);
  // With folded case "K" equals "k", so the count below is 1 for this pair plus 10 for n0 to n9.
  table->insert(duplicateString("K"), 2);  // replaces: the first key is freed
  for (int i = 0; i < 10; ++i) {
    char name[8] = {'n', char('0' + i), 0};
    table->insert(duplicateString(name), i);
  }
  EXPECT_EQ(table->count(), 11);
  delete table;
}

}  // namespace
