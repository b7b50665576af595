/*
 * Checks sets of 64-bit indices held as ascending, inclusive ranges that neither overlap nor
 * touch, and the counted variant that records how many additions cover each index. Results are
 * read back through the sets' own enumeration into plain vectors and compared with hand-written
 * ranges or with a std::set or array holding one entry per index. The cases lean on the ends of
 * the index space, where adding or subtracting 1 would wrap, on sets combined with themselves, on
 * refused memory and on limits to the number of ranges. One test also bounds the processor time of
 * operations on sets with 100000 ranges.
 */
#include "net/rtmfp/util/index_set.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tests/net/rtmfp/rtmfp_test_support.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"

namespace {

using RTMFPUtil::CountedIndexSet;
using RTMFPUtil::CountedRange;
using RTMFPUtil::IndexSet;
using RTMFPUtil::List;
using RTMFPUtil::Object;
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
using Counted = std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>>;
// The highest index. Its successor wraps to 0, so a merge test written as end + 1 == start would
// wrongly join the two ends of the space.
constexpr std::uint64_t kMax = ~std::uint64_t(0);

// The walk takes a plain function pointer, so the lambda captures nothing and gets the output
// vector through the context argument. Returning true keeps the walk going to the last range.
Ranges rangesOf(const IndexSet& set) {
  Ranges out;
  set.enumerateRanges(
      [](std::uint64_t start, std::uint64_t end, void* context) {
        static_cast<Ranges*>(context)->emplace_back(start, end);
        return true;
      },
      &out);
  return out;
}

// Asks for the counts over the query and copies each answer into a tuple. The list holds
// references to the CountedRange objects, so the numbers are taken out before it goes away at the
// end of the function.
Counted countsOf(const CountedIndexSet& counted, const IndexSet& query) {
  List output(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  EXPECT_TRUE(counted.getCountsForIndexSet(&query, &output));
  Counted out;
  // Index 0 is the list's head: the walk starts from it and is over when it comes back.
  for (std::int32_t node = output.nextIndex(0); node != 0; node = output.nextIndex(node)) {
    auto* range = static_cast<CountedRange*>(output.objectAt(node));
    out.emplace_back(range->start, range->end, range->getCount());
  }
  return out;
}

TEST(RtmfpIndexSetTest, AddAndRemoveMergeAndSplit) {
  // One call on the set, either addRange or removeRange, with both bounds included.
  struct Step {
    bool add;
    std::uint64_t start, end;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Ranges expected;
  };
  // In "one addition swallows several", [2, 7] touches 1 and covers 3 and 6, but 8 stays missing,
  // so 9 remains on its own. In "removal trims and drops", taking out 2 to 10 shortens [1, 3] to
  // [1, 1], drops [5, 7] and leaves [11, 12] of [9, 12].
  const Case cases[] = {
      {"adjacent ranges merge", {{true, 5, 7}, {true, 8, 9}}, {{5, 9}}},
      {"a gap filled joins both sides", {{true, 1, 3}, {true, 5, 7}, {true, 4, 4}}, {{1, 7}}},
      {"one addition swallows several", {{true, 1, 1}, {true, 3, 3}, {true, 6, 6}, {true, 9, 9}, {true, 2, 7}},
       {{1, 7}, {9, 9}}},
      {"ranges stay ascending", {{true, 20, 25}, {true, 1, 2}, {true, 10, 12}}, {{1, 2}, {10, 12}, {20, 25}}},
      {"reversed bounds do nothing", {{true, 1, 9}, {true, 10, 2}, {false, 10, 2}}, {{1, 9}}},
      {"removal splits", {{true, 1, 9}, {false, 3, 4}}, {{1, 2}, {5, 9}}},
      {"removal trims and drops", {{true, 1, 3}, {true, 5, 7}, {true, 9, 12}, {false, 2, 10}}, {{1, 1}, {11, 12}}},
      {"the only index goes with its range", {{true, 4, 4}, {false, 4, 4}}, {}},
      {"the whole space is one range", {{true, 3, 3}, {true, 7, 100}, {true, 0, kMax}}, {{0, kMax}}},
      {"ends of the space do not wrap", {{true, kMax, kMax}, {true, 0, 0}, {true, kMax - 1, kMax - 1}},
       {{0, 0}, {kMax - 1, kMax}}},
      {"removal at the top of the space", {{true, 0, kMax}, {false, kMax, kMax}, {false, 0, 0}}, {{1, kMax - 1}}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    IndexSet set;
    // Reversed bounds must also report success: they are an empty request and not an error.
    for (const Step& step : row.steps)
      EXPECT_TRUE(step.add ? set.addRange(step.start, step.end) : set.removeRange(step.start, step.end));
    EXPECT_EQ(rangesOf(set), row.expected);
  }
}

TEST(RtmfpIndexSetTest, QueriesAtTheEdgesOfTheSpace) {
  IndexSet set;
  EXPECT_TRUE(set.isEmpty());
  // An empty set answers 0 for its first and last index, the same as a set that holds index 0;
  // only isEmpty or a null firstRange tells the two apart.
  EXPECT_EQ(set.firstIndex(), 0u);
  EXPECT_EQ(set.lastIndex(), 0u);
  EXPECT_EQ(set.firstRange(), nullptr);
  set.addRange(0, kMax);
  // The full space has 2^64 indices, one more than the return type can hold, so the count stops at
  // kMax.
  EXPECT_EQ(set.indexCount(), kMax);
  EXPECT_EQ(set.rangeCount(), 1);
  set.removeAll();
  set.addRange(10, 19);
  set.addRange(30, 30);
  // Ten indices from 10 to 19 and one at 30.
  EXPECT_EQ(set.indexCount(), 11u);
  EXPECT_EQ(set.firstIndex(), 10u);
  EXPECT_EQ(set.lastIndex(), 30u);
  EXPECT_TRUE(set.containsIndex(19));
  EXPECT_FALSE(set.containsIndex(20));

  RTMFPUtil::Range low(0, 0), high(kMax, kMax);
  // Ranges touch when they overlap or are neighbours. 0 and kMax are neighbours only in wrapping
  // arithmetic, which must not count.
  EXPECT_FALSE(low.touchesRange(kMax, kMax));
  EXPECT_FALSE(high.touchesRange(0, 0));
  EXPECT_TRUE(high.touchesRange(kMax - 1, kMax - 1));

  // Enumeration of a range that ends at the top stops there.
  IndexSet top;
  top.addRange(kMax - 2, kMax);
  std::vector<std::uint64_t> seen;
  top.enumerateIndices(
      [](std::uint64_t index, void* context) {
        auto* out = static_cast<std::vector<std::uint64_t>*>(context);
        out->push_back(index);
        // Stops the walk after ten calls, so an index that wrapped past kMax would fail the
        // comparison and not loop without end.
        return out->size() < 10;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{kMax - 2, kMax - 1, kMax}));
  // A false answer stops the whole walk.
  int calls = 0;
  // The third call returns false while still inside [10, 19]. If that ended only the current
  // range, index 30 would bring a fourth call.
  set.enumerateIndices([](std::uint64_t, void* context) { return ++*static_cast<int*>(context) < 3; }, &calls);
  EXPECT_EQ(calls, 3);
}

// A walk's function may change the set it walks: removing the range it was
// given ends the walk instead of reading the freed range.
TEST(RtmfpIndexSetTest, WalkFunctionsThatRemoveTheirRangeEndTheWalk) {
  IndexSet set;
  set.addRange(1, 3);
  set.addRange(10, 12);
  // The first call removes [1, 3] and the walk stops there, so [10, 12] is not visited and stays,
  // although the function keeps returning true.
  set.enumerateRanges(
      [](std::uint64_t start, std::uint64_t end, void* context) {
        static_cast<IndexSet*>(context)->removeRange(start, end);
        return true;
      },
      &set);
  EXPECT_EQ(rangesOf(set), (Ranges{{10, 12}}));

  set.addRange(20, 21);
  // The first call gets index 10 and removes 10 to 15, which takes the whole range [10, 12]. The
  // walk ends before it reaches 20.
  set.enumerateIndices(
      [](std::uint64_t index, void* context) {
        static_cast<IndexSet*>(context)->removeRange(index, index + 5);
        return true;
      },
      &set);
  EXPECT_EQ(rangesOf(set), (Ranges{{20, 21}}));
}

TEST(RtmfpIndexSetTest, SetOperationsWithOthersAndItself) {
  IndexSet set;
  set.addRange(1, 5);
  set.addRange(10, 12);
  // Here the set is both source and target: the ranges being read are the ones being merged into,
  // and the result must not change.
  set.addIndexSet(&set);
  EXPECT_EQ(rangesOf(set), (Ranges{{1, 5}, {10, 12}}));

  IndexSet complement;
  complement.addComplementOf(&set);
  // The gaps before, between and after the ranges, up to the top of the space.
  EXPECT_EQ(rangesOf(complement), (Ranges{{0, 0}, {6, 9}, {13, kMax}}));

  IndexSet other;
  other.addRange(4, 11);
  IndexSet both;
  both.addIndexSet(&set);
  both.intersectWith(&other);
  EXPECT_EQ(rangesOf(both), (Ranges{{4, 5}, {10, 11}}));
  IndexSet empty;
  both.intersectWith(&empty);
  EXPECT_TRUE(both.isEmpty());

  // Each removal here also takes away a range of the set being read, so the operation must not
  // rely on its source staying in place.
  set.removeIndexSet(&set);
  EXPECT_TRUE(set.isEmpty());
}

// The limit bounds how many ranges the set may hold. Ranges that extend or join held ones are
// taken even at the limit, while separate ones need a free place.
TEST(RtmfpIndexSetTest, AddingUnderALimitTakesWhatMergesAndNewRangesWhileThereIsRoom) {
  struct Case {
    const char* name;
    std::int32_t limit;
    Ranges other;
    Ranges expected;
  };
  // Held: [10, 20] and [30, 40].
  const Case cases[] = {
      {"widening at the bound", 2, {{0, 5}, {21, 22}, {25, 25}, {41, 50}}, {{10, 22}, {30, 50}}},
      {"joining frees room for a new range", 3, {{0, 5}, {21, 29}}, {{0, 5}, {10, 40}}},
      {"new ranges while there is room", 3, {{0, 5}, {25, 25}, {60, 60}}, {{10, 20}, {30, 40}, {60, 60}}},
      {"everything below the held ones", 2, {{0, 1}, {3, 4}, {6, 8}}, {{10, 20}, {30, 40}}},
      {"no limit", INT32_MAX, {{0, 1}, {25, 25}}, {{0, 1}, {10, 20}, {25, 25}, {30, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexSet set;
    set.addRange(10, 20);
    set.addRange(30, 40);
    IndexSet other;
    for (const auto& [start, end] : c.other) other.addRange(start, end);
    // Leaving ranges out because of the limit still counts as success.
    EXPECT_TRUE(set.addIndexSet(&other, c.limit));
    EXPECT_EQ(rangesOf(set), c.expected);
  }
}

TEST(RtmfpIndexSetTest, RandomOperationsAgreeWithAModel) {
  // A fixed seed repeats the same operations in every run, so a failing step number can be
  // reproduced.
  std::mt19937_64 random(107);
  for (int round = 0; round < 20; ++round) {
    IndexSet set;
    std::set<std::uint64_t> model;
    for (int op = 0; op < 300; ++op) {
      const std::uint64_t start = random() % 200;
      const std::uint64_t end = start + random() % 12;
      // Two operations in three add, so the set keeps enough ranges for the removals to cut.
      if (random() % 3 != 0) {
        set.addRange(start, end);
        for (std::uint64_t i = start; i <= end; ++i) model.insert(i);
      } else {
        set.removeRange(start, end);
        for (std::uint64_t i = start; i <= end; ++i) model.erase(i);
      }
      ASSERT_TRUE(set.verify()) << op;
    }
    // Groups the ascending model into maximal runs: an index one past the last end extends that
    // run, any other starts a new one. 4, 5, 7 becomes [4, 5], [7, 7].
    Ranges expected;
    for (std::uint64_t i : model) {
      if (!expected.empty() && expected.back().second + 1 == i)
        expected.back().second = i;
      else
        expected.emplace_back(i, i);
    }
    ASSERT_EQ(rangesOf(set), expected);
    EXPECT_EQ(set.indexCount(), model.size());
    // Starts reach 199 and lengths add at most 11, so 210 is the highest index used; going up to
    // 214 also checks indices that were not added.
    for (std::uint64_t i = 0; i < 215; ++i) ASSERT_EQ(set.containsIndex(i), model.count(i) == 1) << i;
  }
}

TEST(RtmfpIndexSetTest, RefusedNodeLeavesTheSetAsItWas) {
  // Declared before the set, so it is destroyed after it and still stands when the set gives its
  // memory back.
  rtmfp_test::CountingAllocator allocator;
  IndexSet set;
  set.addRange(0, 1000000);
  allocator.setRefuseAll(true);
  // Split until the node array must grow and cannot.
  bool refused = false;
  // Each even index lies inside the last range and cuts it in two, so each removal needs one more
  // node: taking out 2 leaves [0, 1] and [3, 1000000], then 4 cuts the second again.
  for (std::uint64_t i = 1; i < 2000 && !refused; ++i) {
    const Ranges before = rangesOf(set);
    if (!set.removeIndex(i * 2)) {
      refused = true;
      EXPECT_EQ(rangesOf(set), before);
      // A separate range needs a node too, so this addition must fail in the same way and change
      // nothing.
      EXPECT_FALSE(set.addRange(5000000, 5000001));
      EXPECT_EQ(rangesOf(set), before);
    }
  }
  EXPECT_TRUE(refused);
  allocator.setRefuseAll(false);
}

Ranges rangesOfModel(const std::set<std::uint64_t>& model) {
  Ranges out;
  for (std::uint64_t i : model) {
    if (!out.empty() && out.back().second + 1 == i)
      out.back().second = i;
    else
      out.emplace_back(i, i);
  }
  return out;
}

TEST(RtmfpIndexSetTest, RandomSetOperationsAgreeWithAModel) {
  std::mt19937_64 random(1071);
  for (int round = 0; round < 200; ++round) {
    IndexSet sets[2];
    std::set<std::uint64_t> models[2];
    for (int which = 0; which < 2; ++which) {
      for (int op = 0; op < 12; ++op) {
        const std::uint64_t start = random() % 60;
        const std::uint64_t end = start + random() % 6;
        sets[which].addRange(start, end);
        for (std::uint64_t i = start; i <= end; ++i) models[which].insert(i);
      }
    }
    std::set<std::uint64_t> united = models[0], removed, common;
    united.insert(models[1].begin(), models[1].end());
    // Sorts each index of the first model by whether the second holds it: the shared ones form the
    // intersection, the others the difference.
    for (std::uint64_t i : models[0]) (models[1].count(i) != 0 ? common : removed).insert(i);

    IndexSet set;
    set.addIndexSet(&sets[0]);
    set.addIndexSet(&sets[1]);
    ASSERT_EQ(rangesOf(set), rangesOfModel(united));
    ASSERT_TRUE(set.verify());
    ASSERT_EQ(sets[0].intersects(&sets[1]), !common.empty());
    set.removeAll();
    set.addIndexSet(&sets[0]);
    set.removeIndexSet(&sets[1]);
    ASSERT_EQ(rangesOf(set), rangesOfModel(removed));
    ASSERT_TRUE(set.verify());
    set.removeAll();
    set.addIndexSet(&sets[0]);
    set.intersectWith(&sets[1]);
    ASSERT_EQ(rangesOf(set), rangesOfModel(common));
    ASSERT_TRUE(set.verify());

    CountedIndexSet counted;
    counted.addIndexSet(&sets[0]);
    counted.addIndexSet(&sets[1]);
    IndexSet query;
    query.addRange(0, 70);
    // Indices go up to 64, so the query from 0 to 70 covers them all. Each answer must equal the
    // number of sets that hold the index: 0, 1 or 2.
    for (const auto& [start, end, count] : countsOf(counted, query))
      for (std::uint64_t i = start; i <= end; ++i)
        ASSERT_EQ(count, models[0].count(i) + models[1].count(i)) << i;
  }
}

// A peer that acknowledges every other number makes sets of many ranges:
// operations between two such sets must not take time in the product of
// their sizes.
TEST(RtmfpIndexSetTest, SetOperationsOnManyRangesStayFast) {
  constexpr std::uint64_t kRanges = 100000;
  const double began = test_support::threadCpuSeconds();
  IndexSet pairs;   // [5i, 5i+1]
  IndexSet singles; // [5i+3]
  // Indices 5i + 2 and 5i + 4 stay free, so no single touches a pair and the union keeps all
  // 200000 ranges.
  for (std::uint64_t i = 0; i < kRanges; ++i) {
    pairs.addRange(5 * i, 5 * i + 1);
    singles.addIndex(5 * i + 3);
  }
  IndexSet both;
  both.addIndexSet(&pairs);
  both.addIndexSet(&singles);
  EXPECT_EQ(both.rangeCount(), std::int32_t(2 * kRanges));
  EXPECT_EQ(both.indexCount(), 3 * kRanges);

  IndexSet onlySingles;
  onlySingles.addIndexSet(&both);
  onlySingles.intersectWith(&singles);
  EXPECT_EQ(rangesOf(onlySingles), rangesOf(singles));
  both.removeIndexSet(&singles);
  EXPECT_EQ(rangesOf(both), rangesOf(pairs));

  IndexSet gaps;
  gaps.addComplementOf(&pairs);
  // Index 0 belongs to the first pair, so there is no gap before it. Each pair is followed by one
  // gap, the first being [2, 4] and the last running to kMax.
  ASSERT_EQ(gaps.rangeCount(), std::int32_t(kRanges));
  EXPECT_EQ(gaps.firstRange()->start, 2u);
  EXPECT_EQ(gaps.lastRange()->end, kMax);

  CountedIndexSet counted;
  counted.addIndexSet(&pairs);
  counted.addIndexSet(&singles);
  counted.addIndexSet(&pairs);
  // Adding the pairs a second time raises their counts without splitting a range, because the
  // bounds are the same.
  EXPECT_EQ(counted.rangeCount(), std::int32_t(2 * kRanges));
  IndexSet query;
  query.addRange(5 * 7, 5 * 8);
  // The query from 35 to 40 spans the pair at 35 and 36, counted twice, the single at 38 and the
  // start of the next pair at 40, cut off at the end of the query. Uncovered indices come back
  // with count 0.
  EXPECT_EQ(countsOf(counted, query), (Counted{{35, 36, 2}, {37, 37, 0}, {38, 38, 1}, {39, 39, 0}, {40, 40, 2}}));

  // Under a limit already reached, ranges that touch nothing held are left
  // out without a walk down the held ones for each, also when they all lie
  // below them.
  IndexSet capped;
  capped.addIndexSet(&pairs, std::int32_t(kRanges));
  capped.addIndexSet(&singles, std::int32_t(kRanges));
  EXPECT_EQ(rangesOf(capped), rangesOf(pairs));
  IndexSet high;
  // These start at 1000000, above the last pair, which ends at 499996.
  for (std::uint64_t i = 0; i < kRanges; ++i) high.addIndex(10 * kRanges + 2 * i);
  high.addIndexSet(&pairs, std::int32_t(kRanges));
  EXPECT_EQ(high.rangeCount(), std::int32_t(kRanges));
  EXPECT_EQ(high.firstIndex(), 10 * kRanges);

  // A single index added, looked up and taken out again anywhere among the
  // ranges starts next to its place, not at one end: a neighbour's one-index
  // have messages cost no walk over the ranges it holds.
  std::mt19937_64 random(5);
  for (std::uint64_t n = 0; n < kRanges; ++n) {
    // A place of the form 5i + 3 is free among the pairs, so adding it inserts a new range and
    // removing it deletes that range again. This leaves the range count as it was.
    const std::uint64_t at = 5 * (random() % kRanges) + 3;
    pairs.addIndex(at);
    ASSERT_TRUE(pairs.containsIndex(at));
    pairs.removeIndex(at);
  }
  EXPECT_EQ(pairs.rangeCount(), std::int32_t(kRanges));
  EXPECT_TRUE(pairs.verify());

  // Linear work takes a fraction of a second, some seconds instrumented; the
  // product of the sizes takes minutes. This thread's processor time, so a
  // loaded machine does not count.
  EXPECT_LT(test_support::threadCpuSeconds() - began, 10.0 * time_bounds::kSanitizerSlowdown);
}

TEST(RtmfpCountedIndexSetTest, CountsOverlapsAndAnswersQueries) {
  CountedIndexSet counted;
  counted.addRange(1, 10);
  counted.addRange(4, 6);
  IndexSet query;
  query.addRange(0, 12);
  // The second addition cuts [1, 10] into three parts, with 4 to 6 counted twice. Parts of the
  // query that no addition covers are reported too, with count 0.
  EXPECT_EQ(countsOf(counted, query), (Counted{{0, 0, 0}, {1, 3, 1}, {4, 6, 2}, {7, 10, 1}, {11, 12, 0}}));

  CountedIndexSet three;
  for (int i = 0; i < 3; ++i) three.addRange(5, 6);
  IndexSet twoParts;
  twoParts.addRange(1, 2);
  twoParts.addRange(5, 6);
  // Answers are cut to the query's own ranges: the gap at 3 and 4 was not asked for and does not
  // appear.
  EXPECT_EQ(countsOf(three, twoParts), (Counted{{1, 2, 0}, {5, 6, 3}}));

  // One counted range covering several query ranges answers each of them.
  CountedIndexSet wide;
  wide.addRange(0, 100);
  IndexSet spread;
  spread.addRange(1, 2);
  spread.addRange(5, 6);
  EXPECT_EQ(countsOf(wide, spread), (Counted{{1, 2, 1}, {5, 6, 1}}));

  // Additions that end where a counted range ends, and at the top of the space.
  CountedIndexSet edges;
  edges.addRange(5, 9);
  edges.addRange(3, 9);
  edges.addRange(20, 30);
  edges.addRange(kMax - 1, kMax);
  edges.addRange(kMax, kMax);
  IndexSet all;
  all.addRange(0, kMax);
  // [3, 9] laid over [5, 9] gives 3 to 4 once and 5 to 9 twice, with no empty piece behind the
  // shared end. At the top, the second addition of kMax cuts [kMax - 1, kMax] into two single
  // indices.
  EXPECT_EQ(countsOf(edges, all), (Counted{{0, 2, 0},
                                           {3, 4, 1},
                                           {5, 9, 2},
                                           {10, 19, 0},
                                           {20, 30, 1},
                                           {31, kMax - 2, 0},
                                           {kMax - 1, kMax - 1, 1},
                                           {kMax, kMax, 2}}));
}

TEST(RtmfpCountedIndexSetTest, RandomAdditionsAgreeWithAModel) {
  std::mt19937_64 random(7);
  CountedIndexSet counted;
  std::vector<std::uint32_t> model(120, 0);
  IndexSet added;
  for (int op = 0; op < 200; ++op) {
    // Starts stay below 100 and lengths add at most 14, so the highest index is 113, inside the
    // 120 entries of the model.
    const std::uint64_t start = random() % 100;
    const std::uint64_t end = start + random() % 15;
    counted.addRange(start, end);
    for (std::uint64_t i = start; i <= end; ++i) ++model[i];
  }
  IndexSet query;
  query.addRange(0, 119);
  // Checks each index in the returned ranges, including the untouched ones, whose count must be 0.
  for (const auto& [start, end, count] : countsOf(counted, query))
    for (std::uint64_t i = start; i <= end; ++i) ASSERT_EQ(model[i], count) << i;
}

}  // namespace
