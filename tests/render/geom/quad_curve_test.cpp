/*
 * Checks quadratic curves with integer points, where a straight line is a curve with isLine set
 * and a control point halfway along. Most tests build a curve, run one operation and compare the
 * flattened points exactly, so rounding is part of what is pinned. The clipping tests collect the
 * pieces handed to a callback and, for a whole outline, use the parity of curveCrossings() as an
 * independent measure of what is filled. That links clipping to the crossing rule: an edge beside
 * the rectangle must still count for the points inside it.
 */
#include "render/geom/quad_curve.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

QuadCurve curve(std::int32_t ax1, std::int32_t ay1, std::int32_t cx, std::int32_t cy, std::int32_t ax2,
                std::int32_t ay2) {
  QuadCurve c;
  curveSet(c, {ax1, ay1}, {cx, cy}, {ax2, ay2});
  return c;
}

// Flattens a curve to start, control, end and, as the seventh value, the line flag, so one
// comparison covers them all.
std::vector<std::int32_t> pointsOf(const QuadCurve& c) { return {c.ax1, c.ay1, c.cx, c.cy, c.ax2, c.ay2, c.isLine}; }

// Symmetric, with its control point at y = 20 but its own peak at y = 10, halfway along. Many
// expected values below rest on that difference.
const QuadCurve kArch = curve(0, 0, 10, 20, 20, 0);

TEST(QuadCurveTest, SplitHalvesAndSplitsAtParameter) {
  QuadCurve first, second;
  // Midpoints of the two legs are (5, 10) and (15, 10), and the midpoint of those, (10, 10), is
  // the shared anchor.
  curveSplitHalf(kArch, first, second);
  EXPECT_EQ(pointsOf(first), (std::vector<std::int32_t>{0, 0, 5, 10, 10, 10, 0}));
  EXPECT_EQ(pointsOf(second), (std::vector<std::int32_t>{10, 10, 15, 10, 20, 0, 0}));

  QuadCurve a, b;
  // 0x8000 is one half when 0x10000 stands for 1, so the result must match curveSplitHalf()
  // exactly.
  curveSplitAt(kArch, 0x8000, a, b);
  EXPECT_EQ(pointsOf(a), pointsOf(first));
  EXPECT_EQ(pointsOf(b), pointsOf(second));
  curveSplitAt(kArch, 0, a, b);  // the first half is the start point
  EXPECT_EQ(pointsOf(a), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(pointsOf(b), pointsOf(kArch));

  QuadCurve line;
  curveSetLine(line, {0, 0}, {7, 3});  // control (3, 1): arithmetic halving
  curveSplitHalf(line, a, b);
  EXPECT_EQ(pointsOf(line), (std::vector<std::int32_t>{0, 0, 3, 1, 7, 3, 1}));
  // The flag has to survive the split, or the halves of a line would be handled as curves.
  EXPECT_EQ(a.isLine, 1);
  EXPECT_EQ(b.isLine, 1);
}

TEST(QuadCurveTest, BoundsLooseAndTight) {
  SRECT loose, tight;
  curveBounds(kArch, loose);
  curveTightBounds(kArch, tight);
  // The loose bounds take in the control point, the tight ones only what the curve reaches.
  EXPECT_EQ(loose.ymax, 20);
  EXPECT_EQ(tight.ymax, 10);
  EXPECT_EQ(tight.xmin, 0);
  EXPECT_EQ(tight.xmax, 20);
  // The extremum beyond an anchor: a curve whose x overshoots its end.
  curveTightBounds(curve(0, 0, 40, 10, 20, 20), tight);
  // x(t) = 80t - 60t^2 is largest at t = 2/3, where it is 26.67; the bound of 27 still encloses
  // it, although both anchors stop at 20.
  EXPECT_EQ(tight.xmax, 27);  // 0 + (4/9)(-40)... : x(t) peaks at 26.67
  QuadCurve line;
  // The line runs towards smaller coordinates, so the bounds have to sort the ends.
  curveSetLine(line, {5, 9}, {1, 2});
  curveBounds(line, loose);
  EXPECT_EQ((std::vector<std::int32_t>{loose.xmin, loose.xmax, loose.ymin, loose.ymax}),
            (std::vector<std::int32_t>{1, 5, 2, 9}));
}

TEST(QuadCurveTest, FlatnessAndSharpness) {
  QuadCurve line;
  curveSetLine(line, {0, 0}, {100, 0});
  EXPECT_EQ(curveFlatness(line), 0);
  EXPECT_FALSE(curveIsSharp(line));
  EXPECT_EQ(curveFlatness(kArch), 20);  // control (10, 20) against midpoint (10, 0)
  EXPECT_TRUE(curveIsSharp(kArch));     // anchors 20 apart, below twice 20
  // Just as far from its chord as the arch, 20, but the anchors are 100 apart, well above twice
  // that. Sharpness depends on the ratio, not on the height alone.
  EXPECT_FALSE(curveIsSharp(curve(0, 0, 50, 20, 100, 0)));
  EXPECT_FALSE(curveIsSharp(curve(0, 0, 10, 6, 20, 0)));  // within 6 of the chord
  // Anchors 2 apart against a height of about 100 make a spike.
  EXPECT_TRUE(curveIsSharp(curve(0, 0, 0, 100, 2, 0)));
}

TEST(QuadCurveTest, CrossingsCountRowsHalfOpen) {
  QuadCurve vertical;
  curveSetLine(vertical, {10, 0}, {10, 20});
  // Crossings are counted to the right of the point and returned as a parity. At y = 5 the arch
  // passes x = 2.9 and 17.1, so (-5, 5) sees two, which gives 0, and (10, 5) sees one. A line
  // covers its lower y but not its upper one, so two edges that meet at an anchor count once in
  // that row.
  const struct {
    const char* name;
    QuadCurve c;
    SPOINT p;
    std::uint16_t expected;
  } cases[] = {
      {"curve_left_of_point", kArch, {30, 5}, 0},
      {"lower_anchor_counts", vertical, {0, 0}, 1},
      {"upper_anchor_does_not", vertical, {0, 20}, 0},
      {"middle", vertical, {0, 10}, 1},
      {"arch_from_the_left_crosses_twice_even", kArch, {-5, 5}, 0},
      {"inside_the_arch", kArch, {10, 5}, 1},
      {"above_the_arch", kArch, {10, 15}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(curveCrossings(c.c, c.p, 0), c.expected) << c.name;
}

TEST(QuadCurveTest, BuildersReverseAndFit) {
  QuadCurve c;
  curveSetFromFloats(c, {0.5f, 1.5f}, {2.5f, -0.5f}, {3.49f, 3.51f});
  EXPECT_EQ(pointsOf(c), (std::vector<std::int32_t>{0, 2, 2, 0, 3, 4, 0}));  // ties to even
  curveSetLineFromFloats(c, {0.5f, 1.5f}, {2.5f, 3.5f});
  // The control point is the midpoint of the unrounded ends, (1.5, 2.5), rounded to (2, 2).
  // Halving the rounded ends would give (1, 3).
  EXPECT_EQ(pointsOf(c), (std::vector<std::int32_t>{0, 2, 2, 2, 2, 4, 1}));

  QuadCurve reversed;
  // Reversing swaps the anchors and keeps the control point, so doing it twice gives back the
  // original.
  curveReverseCopy(kArch, reversed);
  EXPECT_EQ(pointsOf(reversed), (std::vector<std::int32_t>{20, 0, 10, 20, 0, 0, 0}));
  curveReverse(reversed);
  EXPECT_EQ(pointsOf(reversed), pointsOf(kArch));

  QuadCurve fitted;
  // The new anchors are twice as far apart, so the control offset doubles from (10, 10) to (20,
  // 20).
  curveFitToAnchors(fitted, curve(0, 0, 10, 10, 20, 0), {0, 0}, {40, 0});
  EXPECT_EQ(pointsOf(fitted), (std::vector<std::int32_t>{0, 0, 20, 20, 40, 0, 0}));
  // At scale 1 the offset from either anchor lands on the same point.
  curveFitToAnchors(fitted, curve(0, 0, 2, 10, 20, 0), {100, 100}, {120, 100});
  EXPECT_EQ(pointsOf(fitted), (std::vector<std::int32_t>{100, 100, 102, 110, 120, 100, 0}));
}

TEST(QuadCurveTest, PathCommandChecks) {
  const std::uint8_t data[32] = {};
  // A curve needs 16 bytes, a line or move 8 and a no-op none, each tried at or just below its
  // limit. Unknown commands are refused however much data remains.
  EXPECT_FALSE(pathCommandHasData(kPathCurveTo, data, data + 15));
  EXPECT_TRUE(pathCommandHasData(kPathCurveTo, data, data + 16));
  EXPECT_TRUE(pathCommandHasData(kPathNoOp, data, data));
  EXPECT_TRUE(pathCommandHasData(kPathLineTo, data, data + 8));
  EXPECT_FALSE(pathCommandHasData(kPathMoveTo, data, data + 7));
  EXPECT_FALSE(pathCommandHasData(6, data, data + 32));
  EXPECT_FALSE(pathCommandHasData(-1, data, data + 32));

  const std::int32_t drawing[] = {kPathLineTo, kPathCurveTo, kPathMoveTo};
  const std::int32_t moving[] = {kPathLineTo, kPathMoveTo};
  const std::int32_t wide[] = {kPathWideLineTo, kPathWideLineTo};
  // Only the first two commands matter, so the move in third place does no harm; a range of one
  // command is too short. Wide lines count as drawing.
  EXPECT_TRUE(pathStartsWithTwoDrawingCommands(drawing, drawing + 3));
  EXPECT_FALSE(pathStartsWithTwoDrawingCommands(drawing, drawing + 1));
  EXPECT_FALSE(pathStartsWithTwoDrawingCommands(moving, moving + 2));
  EXPECT_TRUE(pathStartsWithTwoDrawingCommands(wide, wide + 2));
}

// Clips the edges one after another and gathers copies of the pieces in the order they are
// emitted, so a test can check direction as well as position.
std::vector<QuadCurve> clipped(const std::vector<QuadCurve>& outline, const SRECT& rect) {
  std::vector<QuadCurve> pieces;
  for (const QuadCurve& c : outline) {
    curveClipToRect(
        c, rect, [](const QuadCurve& piece, void* to) { static_cast<std::vector<QuadCurve>*>(to)->push_back(piece); },
        &pieces);
  }
  return pieces;
}

TEST(QuadCurveTest, ClipToRectKeepsInsideMovesSidesDropsAboveAndBelow) {
  const SRECT rect{0, 100, 0, 100};
  QuadCurve inside, across, back, above;
  curveSetLine(inside, {10, 10}, {90, 50});
  // Meets x = 0 halfway, at y = 15. The outer half becomes a vertical edge on x = 0 from 10 to 15,
  // because dropping it would leave the outline open in those rows.
  curveSetLine(across, {-50, 10}, {50, 20});
  curveSetLine(back, {150, 80}, {50, 59});
  curveSetLine(above, {-50, -10}, {150, -20});
  using Points = std::vector<std::vector<std::int32_t>>;
  const auto pointsOfAll = [](const std::vector<QuadCurve>& pieces) {
    Points out;
    for (const QuadCurve& c : pieces) out.push_back(pointsOf(c));
    return out;
  };
  EXPECT_EQ(pointsOfAll(clipped({kArch}, rect)), Points{pointsOf(kArch)}) << "unchanged inside";
  EXPECT_EQ(pointsOfAll(clipped({inside}, rect)), Points{pointsOf(inside)});
  EXPECT_EQ(pointsOfAll(clipped({across}, rect)), (Points{{0, 10, 0, 12, 0, 15, 1}, {0, 15, 25, 17, 50, 20, 1}}))
      << "the part left of the rectangle runs down its left side, in the edge's direction";
  EXPECT_EQ(pointsOfAll(clipped({back}, rect)), (Points{{100, 80, 100, 74, 100, 69, 1}, {100, 69, 75, 64, 50, 59, 1}}))
      << "the part right of it runs up its right side (the meeting point 69.5 rounds to 69)";
  // An edge wholly outside the rectangle's rows can never be crossed by a ray from a point inside,
  // so it may vanish without a replacement.
  EXPECT_TRUE(clipped({above}, rect).empty());
  EXPECT_TRUE(clipped({kArch}, SRECT{kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord}).empty());
}

// A closed outline of curves and lines partly outside the rectangle: after
// the cut every point inside it is filled as before (even-odd), every point
// outside is not, and no piece leaves the rectangle. Points next to the
// outline, where a re-stepped curve may move by a unit, are skipped.
TEST(QuadCurveTest, ClipToRectKeepsTheCoverageInsideAndNoneOutside) {
  std::vector<QuadCurve> outline = {curve(-300, 500, -300, -300, 500, -300), curve(500, -300, 1300, -300, 1300, 500),
                                    curve(1300, 500, 1300, 1300, 500, 1300)};
  QuadCurve back;
  curveSetLine(back, {500, 1300}, {-300, 500});
  outline.push_back(back);
  const SRECT rect{0, 1000, 100, 900};
  const std::vector<QuadCurve> pieces = clipped(outline, rect);
  for (const QuadCurve& c : pieces) {
    // These are the loose bounds, so the control points have to stay inside the rectangle too.
    SRECT b;
    curveBounds(c, b);
    EXPECT_TRUE(b.xmin >= rect.xmin && b.xmax <= rect.xmax && b.ymin >= rect.ymin && b.ymax <= rect.ymax);
  }
  // Even-odd rule: the point is filled when the edges together give an odd number of crossings.
  const auto filled = [](const std::vector<QuadCurve>& edges, SPOINT p) {
    std::int32_t crossings = 0;
    for (const QuadCurve& c : edges) crossings += curveCrossings(c, p, 0);
    return crossings % 2 == 1;
  };
  std::int32_t checked = 0, insideFilled = 0;
  for (std::int32_t y = -400; y <= 1400; y += 23) {
    for (std::int32_t x = -400; x <= 1400; x += 23) {
      const SPOINT p{x, y};
      const bool before = filled(outline, p);
      // A point is near the outline if moving 4 units in one of four directions changes whether it
      // is filled.
      bool nearOutline = false;
      for (SPOINT d : {SPOINT{4, 0}, SPOINT{-4, 0}, SPOINT{0, 4}, SPOINT{0, -4}})
        nearOutline = nearOutline || filled(outline, {x + d.x, y + d.y}) != before;
      if (nearOutline || x == rect.xmin || y == rect.ymin) continue;
      // Half-open like the crossing rule: the left and top edges belong to the rectangle, the
      // right and bottom ones do not.
      const bool within = x >= rect.xmin && x < rect.xmax && y >= rect.ymin && y < rect.ymax;
      EXPECT_EQ(filled(pieces, p), within && before) << x << ", " << y;
      ++checked;
      if (within && before) ++insideFilled;
    }
  }
  // The grid has 79 x 79 = 6241 points. These minimums keep the test from passing because nearly
  // everything was skipped or nothing inside was filled.
  EXPECT_GT(checked, 4000);
  EXPECT_GT(insideFilled, 500);
}

}  // namespace
