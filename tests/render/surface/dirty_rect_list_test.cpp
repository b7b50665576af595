// Dirty-rectangle lists and a surface's additions: merging the cheapest
// pair, splitting overlaps, clipping to the surface.
#include "render/surface/dirty_rect_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/surface/sub_disp.h"

namespace {

// The braces in the tables below give xmin, xmax, ymin, ymax in that order, so {10, 20, 0, 10}
// lies to the right of {0, 10, 0, 10}. Reading them as two corner points gives wrong cases.
bool sameRect(const SRECT& a, const SRECT& b) {
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

std::vector<SRECT> rectsOf(const DirtyRectList& list) { return {list.rects, list.rects + list.count}; }

::testing::AssertionResult listIs(const DirtyRectList& list, const std::vector<SRECT>& expected) {
  const std::vector<SRECT> actual = rectsOf(list);
  bool same = actual.size() == expected.size();
  // The size test seeds the flag, so the loop does not run when the lengths differ and expected[i]
  // stays in range. Position counts as well: the right rectangles in another order fail.
  for (std::size_t i = 0; same && i < actual.size(); ++i) same = sameRect(actual[i], expected[i]);
  if (same) return ::testing::AssertionSuccess();
  auto out = ::testing::AssertionFailure();
  for (const SRECT& r : actual) out << "{" << r.xmin << "," << r.xmax << "," << r.ymin << "," << r.ymax << "} ";
  return out;
}

// Relies on append storing each rectangle as given: the merge cases start from identical and
// overlapping pairs, which must still be separate when the pass under test sees them.
DirtyRectList makeList(const std::vector<SRECT>& rects) {
  DirtyRectList list;
  for (const SRECT& r : rects) list.append(r);
  return list;
}

TEST(DirtyRectListTest, StrictOverlapIgnoresTouchingEdges) {
  struct Case {
    const char* name;
    SRECT a, b;
    bool overlap;
  };
  const Case cases[] = {
      {"shared_interior", {0, 10, 0, 10}, {5, 15, 5, 15}, true},
      {"touching_right_edge", {0, 10, 0, 10}, {10, 20, 0, 10}, false},
      {"touching_bottom_edge", {0, 10, 0, 10}, {0, 10, 10, 20}, false},
      {"touching_corner", {0, 10, 0, 10}, {10, 20, 10, 20}, false},
      {"contained", {0, 10, 0, 10}, {2, 3, 2, 3}, true},
      {"apart", {0, 10, 0, 10}, {20, 30, 0, 10}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rectsOverlapStrict(c.a, c.b), c.overlap) << c.name;
    // The swapped call checks that the answer does not depend on which rectangle comes first.
    EXPECT_EQ(rectsOverlapStrict(c.b, c.a), c.overlap) << c.name;
  }
}

TEST(DirtyRectListTest, MergePass) {
  struct Case {
    const char* name;
    bool force;
    std::vector<SRECT> in;
    bool merged;
    std::vector<SRECT> out;
  };
  const Case cases[] = {
      {"one_rect", true, {{0, 10, 0, 10}}, false, {{0, 10, 0, 10}}},
      {"identical_pair_merges", false, {{0, 10, 0, 10}, {0, 10, 0, 10}}, true, {{0, 10, 0, 10}}},
      {"touching_pair_cost_zero_stays", false, {{0, 10, 0, 10}, {10, 20, 0, 10}}, false,
       {{0, 10, 0, 10}, {10, 20, 0, 10}}},
      {"touching_pair_forced", true, {{0, 10, 0, 10}, {10, 20, 0, 10}}, true, {{0, 20, 0, 10}}},
      {"small_overlap_unforced_stays", false, {{0, 10, 0, 10}, {9, 19, 9, 19}}, false,
       {{0, 10, 0, 10}, {9, 19, 9, 19}}},
      {"cheapest_pair_forced", true, {{0, 10, 0, 10}, {100, 110, 0, 10}, {0, 10, 12, 22}}, true,
       {{0, 10, 0, 22}, {100, 110, 0, 10}}},
      // Every pair costs the same: the first pair in scan order wins.
      {"tie_takes_lowest_indices", true, {{0, 10, 0, 10}, {20, 30, 0, 10}, {40, 50, 0, 10}, {60, 70, 0, 10}}, true,
       {{0, 30, 0, 10}, {40, 50, 0, 10}, {60, 70, 0, 10}}},
      // Coordinates whose areas overflow 32 bits still merge the cheap pair.
      {"huge_coordinates", true, {{0, 100000, 0, 100000}, {200000, 300000, 0, 100000}, {0, 100000, 100001, 200000}},
       true, {{0, 100000, 0, 200000}, {200000, 300000, 0, 100000}}},
  };
  // The expected lists fit a cost of the joined box's area minus both single areas. Identical
  // squares cost 100 - 200 = -100 and merge unforced; touching ones cost 200 - 200 = 0 and stay;
  // the corner overlap costs 19 * 19 - 200 = 161 and stays. In cheapest_pair_forced, the first and
  // third cost 220 - 200 = 20, against 1100 - 200 = 900 for the first and second. In the tie case
  // each neighbouring pair costs 300 - 200 = 100.
  for (const Case& c : cases) {
    DirtyRectList list = makeList(c.in);
    EXPECT_EQ(rectListMergePass(c.force, list), c.merged) << c.name;
    // One pass joins one pair at most: four tied rectangles leave three. The joined box takes the
    // lower index of the pair and the later entries close the gap.
    EXPECT_TRUE(listIs(list, c.out)) << c.name;
    // The list keeps an area beside each rectangle, so a merge has to refresh the joined entry and
    // move the others along with their rectangles.
    for (std::int32_t i = 0; i < list.count; ++i) EXPECT_EQ(list.areas[i], rectArea(list.rects[i])) << c.name;
  }
}

TEST(DirtyRectListTest, PairSplit) {
  struct Case {
    const char* name;
    SRECT a, b;
    SRECT outA, outB;
  };
  const Case cases[] = {
      // The middle band joins the top band (the top saves more).
      {"wide_top_narrow_bottom", {0, 100, 0, 50}, {40, 60, 40, 60}, {0, 100, 0, 50}, {40, 60, 50, 60}},
      // Ties keep the top band alone and join the middle to the bottom.
      {"diagonal_overlap", {0, 10, 0, 10}, {5, 15, 5, 15}, {0, 10, 0, 5}, {0, 15, 5, 15}},
      // B above A: B is the top band.
      {"b_above", {5, 15, 5, 15}, {0, 10, 0, 10}, {0, 10, 0, 5}, {0, 15, 5, 15}},
      // A contains B with equal tops: the top band has zero height, still stored.
      {"contained_equal_top", {0, 10, 0, 10}, {2, 4, 0, 5}, {2, 4, 0, 0}, {0, 10, 0, 10}},
  };
  for (const Case& c : cases) {
    SRECT a = c.a, b = c.b;
    // The split works in place, hence the copies. It cuts the pair into top, middle and bottom
    // bands and joins the middle to one neighbour. In the first case, joining it to the top covers
    // 5000 + 200 = 5200 units, and joining it to the bottom 4000 + 2000 = 6000, so the top wins.
    // The diagonal case gives 200 either way. Afterwards a holds the upper part and b the lower.
    rectPairSplit(a, b);
    EXPECT_TRUE(sameRect(a, c.outA)) << c.name << " a={" << a.xmin << "," << a.xmax << "," << a.ymin << "," << a.ymax << "}";
    EXPECT_TRUE(sameRect(b, c.outB)) << c.name << " b={" << b.xmin << "," << b.xmax << "," << b.ymin << "," << b.ymax << "}";
    EXPECT_FALSE(rectsOverlapStrict(a, b)) << c.name;
  }
}

TEST(DirtyRectListTest, NormalizeLeavesDisjointRectangles) {
  // Joining the first two would cost 15 * 15 - 200 = 25, so they are split rather than merged; the
  // third touches neither and comes through unchanged.
  DirtyRectList list = makeList({{0, 10, 0, 10}, {5, 15, 5, 15}, {100, 110, 100, 110}});
  rectListNormalize(list);
  ASSERT_EQ(list.count, 3);
  for (std::int32_t i = 0; i < list.count; ++i) {
    for (std::int32_t j = i + 1; j < list.count; ++j) EXPECT_FALSE(rectsOverlapStrict(list.rects[i], list.rects[j]));
  }
  EXPECT_TRUE(listIs(list, {{0, 10, 0, 5}, {0, 15, 5, 15}, {100, 110, 100, 110}}));
}

TEST(DirtyRectListTest, ScaleDownForAntialiasCoversEveryUnit) {
  struct Case {
    const char* name;
    SRECT in;
    std::int32_t factor;
    SRECT out;
  };
  const Case cases[] = {
      {"factor_one", {3, 7, 1, 9}, 1, {3, 7, 1, 9}},
      {"factor_four_rounds_outward", {3, 7, 1, 9}, 4, {0, 2, 0, 3}},
      {"negative_min", {-3, 4, -8, 8}, 4, {-1, 1, -2, 2}},
      {"factor_two", {2, 5, 2, 6}, 2, {1, 3, 1, 3}},
  };
  for (const Case& c : cases) {
    SRECT r = c.in;
    // Minimum edges round down and maximum edges round up, so no touched unit is lost: with factor
    // 4, 3 to 7 becomes 0 to 2. A minimum of -3 must become -1; plain integer division would give
    // 0 and drop a unit.
    rectScaleDownForAntialias(r, c.factor);
    EXPECT_TRUE(sameRect(r, c.out)) << c.name;
  }
  SRECT empty;
  rectSetEmpty(empty);
  // Dividing the edges of an empty rectangle must not turn it into one that covers something.
  rectScaleDownForAntialias(empty, 4);
  EXPECT_TRUE(rectIsEmpty(empty));
}

TEST(SubDispTest, WithoutCanvasBoundsAreTwoThousandTimesFactorAndNothingIsTracked) {
  auto* surface = new SubDisp(4, nullptr, nullptr);
  // The surface is reference counted: each test takes a reference here and gives it back with
  // release instead of deleting the object.
  surface->addRef();
  EXPECT_TRUE(sameRect(surface->m_bounds, {0, 8000, 0, 8000}));
  surface->addDirtyRect({10, 20, 10, 20}, false);
  EXPECT_EQ(surface->m_dirty.count, 0);
  EXPECT_EQ(surface->m_pixelFormat, SubDisp::kNoCanvasFormat);
  surface->release();
}

TEST(SubDispTest, AddDirtyRect) {
  struct Case {
    const char* name;
    std::vector<SRECT> added;
    bool inflate;
    std::vector<SRECT> listed;
  };
  const Case cases[] = {
      // The fourth disjoint rectangle forces a merge of the cheapest pair.
      {"fourth_disjoint_merges_cheapest",
       {{0, 10, 0, 10}, {500, 510, 0, 10}, {0, 10, 14, 24}, {1000, 1010, 1000, 1010}},
       false,
       {{0, 10, 0, 24}, {500, 510, 0, 10}, {1000, 1010, 1000, 1010}}},
      {"three_disjoint_stay", {{0, 10, 0, 10}, {500, 510, 0, 10}, {0, 10, 14, 24}}, false,
       {{0, 10, 0, 10}, {500, 510, 0, 10}, {0, 10, 14, 24}}},
      {"touching_stay_apart", {{0, 10, 0, 10}, {10, 20, 0, 10}}, false, {{0, 10, 0, 10}, {10, 20, 0, 10}}},
      {"outside_dropped", {{2100, 2200, 0, 10}}, false, {}},
      {"partly_outside_clipped", {{1990, 2100, -5, 10}}, false, {{1990, 2000, 0, 10}}},
      // Inflation grows by twice the antialias factor (1 here).
      {"inflated", {{100, 110, 100, 110}}, true, {{98, 112, 98, 112}}},
  };
  for (const Case& c : cases) {
    auto* surface = new SubDisp(1, nullptr, nullptr);
    surface->addRef();
    surface->setCanvas(nullptr);
    // setCanvas lists the whole bounds, even for a null canvas. Without this reset that entry
    // would cover whatever the case adds, and the expected lists could not appear.
    surface->m_dirty.count = 0;
    // The list settles at three entries here. On the fourth addition, the first and third cost 240
    // - 200 = 40 to join, against 5100 - 200 = 4900 for the first and second, so they become {0,
    // 10, 0, 24}.
    for (const SRECT& r : c.added) surface->addDirtyRect(r, c.inflate);
    EXPECT_TRUE(listIs(surface->m_dirty, c.listed)) << c.name;
    surface->release();
  }
}

TEST(SubDispTest, SetCanvasReplacesTheListByTheWholeBounds) {
  auto* surface = new SubDisp(2, nullptr, nullptr);
  surface->addRef();
  surface->setCanvas(nullptr);
  EXPECT_TRUE(surface->m_dirtyTracking);
  EXPECT_TRUE(listIs(surface->m_dirty, {{0, 4000, 0, 4000}}));
  EXPECT_TRUE(sameRect(surface->m_dirtyBounds, {0, 4000, 0, 4000}));
  surface->m_dirtyTrackingSuspended = true;
  // Empties the list that setCanvas filled, so the zero count below shows that the suspended
  // surface ignored the new rectangle.
  surface->clearDirty();
  surface->addDirtyRect({0, 10, 0, 10}, false);
  EXPECT_EQ(surface->m_dirty.count, 0);
  surface->release();
}

}  // namespace
