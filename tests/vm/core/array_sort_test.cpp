/*
 * Exercises an in-place range sort that rearranges an array of indices and leaves the keys where
 * they are. The record supplies the index array and a comparison callback, which receives two
 * positions in that array. The tests read the result through the permutation and the course of the
 * work through the log of compared positions. Both bounds of a range are inclusive.
 */
#include "vm/core/array_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace zemplar {
namespace {

// Sorts keys through an index permutation, as the Array natives do, and logs
// every comparison by position.
struct KeySort : ArraySortRecord {
  std::vector<int> keys;
  // Declared after keys because the constructor sizes it from the vector already moved into keys.
  // index points into this buffer, so resizing it would leave index dangling.
  std::vector<std::uint32_t> permutation;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> comparisons;

  explicit KeySort(std::vector<int> k) : keys(std::move(k)), permutation(keys.size()) {
    std::iota(permutation.begin(), permutation.end(), 0u);
    index = permutation.data();
    // a and b are positions, so the same position can stand for different keys as entries are
    // swapped. The cast requires the record given to sortRange to be a KeySort.
    compare = [](ArraySortRecord* record, std::uint32_t a, std::uint32_t b) {
      auto* self = static_cast<KeySort*>(record);
      self->comparisons.emplace_back(a, b);
      const int x = self->keys[self->index[a]];
      const int y = self->keys[self->index[b]];
      return x < y ? -1 : (x > y ? 1 : 0);
    };
  }
  std::vector<int> sortedKeys() const {
    std::vector<int> out;
    for (std::uint32_t i : permutation) out.push_back(keys[i]);
    return out;
  }
};

TEST(ArraySortTest, EmptyAndSingleRangesTouchNothing) {
  struct Case {
    const char* name;
    std::uint32_t low, high;
  };
  for (const Case& c : {Case{"one entry", 2, 2}, Case{"low above high", 3, 1}}) {
    KeySort s({5, 4, 3, 2, 1});
    ArraySortRecord::sortRange(&s, c.low, c.high);
    EXPECT_TRUE(s.comparisons.empty()) << c.name;
    EXPECT_EQ(s.sortedKeys(), (std::vector<int>{5, 4, 3, 2, 1})) << c.name;
  }
}

TEST(ArraySortTest, ThreeDescendingTakeThreeComparisonsEachWithASwap) {
  KeySort s({3, 2, 1});
  ArraySortRecord::sortRange(&s, 0, 2);
  EXPECT_EQ(s.sortedKeys(), (std::vector<int>{1, 2, 3}));
  // By position: 3 and 2 swap to give 2 3 1, then 3 and 1 swap to give 2 1 3, then 2 and 1 swap to
  // give 1 2 3.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{{0, 1}, {1, 2}, {0, 1}};
  EXPECT_EQ(s.comparisons, expected);
}

TEST(ArraySortTest, EqualEntriesFinishAfterOnePartitionPass) {
  const std::uint32_t n = 9;
  KeySort s(std::vector<int>(n, 7));
  ArraySortRecord::sortRange(&s, 0, n - 1);
  // n - 1 comparisons against the pivot from each side, nothing after.
  ASSERT_EQ(s.comparisons.size(), 2 * (n - 1));
  // For nine keys that is 16 comparisons, each with the pivot waiting at position 0.
  for (const auto& [a, b] : s.comparisons) EXPECT_EQ(b, 0u);
}

TEST(ArraySortTest, EqualHalvesContinueWithTheRightAndKeepTheLeftPending) {
  // Middle entry (position 3, key 4) is the median: three keys on each side.
  KeySort s({6, 1, 7, 4, 2, 5, 3});
  ArraySortRecord::sortRange(&s, 0, 6);
  EXPECT_EQ(s.sortedKeys(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  // After the partition (every comparison against position 0), the first
  // comparisons of a sub-range touch the right half [4, 6] before the left [0, 2].
  auto firstSub = std::find_if(s.comparisons.begin(), s.comparisons.end(),
                               [](const auto& c) { return c.second != 0; });
  ASSERT_NE(firstSub, s.comparisons.end());
  EXPECT_GE(firstSub->first, 4u);
  // The search starts at firstSub because partition comparisons against position 0 can match this
  // condition too.
  auto firstLeft = std::find_if(firstSub, s.comparisons.end(),
                                [](const auto& c) { return c.first <= 2 && c.second <= 2; });
  ASSERT_NE(firstLeft, s.comparisons.end());
  EXPECT_TRUE(std::all_of(firstSub, firstLeft, [](const auto& c) { return c.first >= 4; }));
}

TEST(ArraySortTest, RandomRangesSortLikeTheStandardSort) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 1 + rng() % 200;
    const int spread = 1 + int(rng() % 50);  // small spreads give many equal keys
    std::vector<int> keys(n);
    for (int& k : keys) k = int(rng() % spread);
    KeySort s(keys);
    const std::uint32_t low = std::uint32_t(rng() % n);
    // With n = 10 and low = 7 this gives 7 to 9, so high stays below n. Comparing whole arrays
    // also catches a key moved outside the range.
    const std::uint32_t high = low + std::uint32_t(rng() % (n - low));
    ArraySortRecord::sortRange(&s, low, high);
    std::vector<int> expected = keys;
    std::sort(expected.begin() + low, expected.begin() + high + 1);
    ASSERT_EQ(s.sortedKeys(), expected) << "round " << round;
  }
}

TEST(ArraySortTest, SortedAndReversedInputsStayWithinThePendingStack) {
  for (bool reversed : {false, true}) {
    std::vector<int> keys(20000);
    std::iota(keys.begin(), keys.end(), 0);
    if (reversed) std::reverse(keys.begin(), keys.end());
    KeySort s(keys);
    ArraySortRecord::sortRange(&s, 0, std::uint32_t(keys.size() - 1));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(s.sortedKeys(), keys);
  }
}

}  // namespace
}  // namespace zemplar
