#include "text/quillet/core/distance_bands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/text/quillet/core/quillet_test_support.h"
#include "text/quillet/core/distance_grid.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/glyph_placement.h"

namespace distance_bands_test {

using namespace quillet;
using quillet_test::scaleParams;
using quillet_test::TestDeviceOutline;
using quillet_test::TestGrid;

using quillet_test::kOne;

using quillet_test::px;

TEST(DistanceGridTest, ShapeFollowsTheKind) {
  const struct {
    std::int32_t kind;
    std::int32_t columns, rows, cellWidth, cellHeight, inverseWidth, inverseHeight;
  } cases[] = {
      {0, 10, 4, kOne, kOne, kOne, kOne},
      {1, 30, 4, 0x5555, kOne, 3 * kOne, kOne},
      {2, 30, 4, 0x5555, kOne, 3 * kOne, kOne},
      {3, 10, 12, kOne, 0x5555, kOne, 3 * kOne},
      {4, 10, 12, kOne, 0x5555, kOne, 3 * kOne},
  };
  for (const auto& c : cases) {
    DistanceGrid grid{};
    ASSERT_TRUE(shapeGridForKind(c.kind, 10, 4, grid)) << c.kind;
    EXPECT_EQ(grid.columns, c.columns) << c.kind;
    EXPECT_EQ(grid.rows, c.rows) << c.kind;
    EXPECT_EQ(grid.cellWidth, c.cellWidth) << c.kind;
    EXPECT_EQ(grid.cellHeight, c.cellHeight) << c.kind;
    EXPECT_EQ(grid.inverseCellWidth, c.inverseWidth) << c.kind;
    EXPECT_EQ(grid.inverseCellHeight, c.inverseHeight) << c.kind;
  }
  DistanceGrid grid{};
  EXPECT_FALSE(shapeGridForKind(5, 10, 4, grid));
  EXPECT_FALSE(shapeGridForKind(-1, 10, 4, grid));
}

TEST(PointStampTest, UnitCellsAroundAWholePoint) {
  TestGrid g(6, 6);
  stampPointDistance(2 * kOne, 2 * kOne, g.grid, kOne);
  EXPECT_EQ(g.at(2, 2), 0);
  EXPECT_EQ(g.at(3, 2), -65535);
  EXPECT_EQ(g.at(2, 3), -65535);
  EXPECT_NEAR(g.at(3, 3), -92681, 2);  // -sqrt(2)
  // Exactly at the lower bounds (1.0): left out.
  EXPECT_EQ(g.at(1, 2), kFarDistance);
  EXPECT_EQ(g.at(2, 1), kFarDistance);
  EXPECT_EQ(g.at(4, 4), kFarDistance);
}

TEST(PointStampTest, BoxesOffTheGridAndNearerValues) {
  TestGrid above(4, 4);
  stampPointDistance(2 * kOne, -3 * kOne, above.grid, kOne);
  TestGrid left(4, 4);
  stampPointDistance(-3 * kOne, 2 * kOne, left.grid, kOne);
  for (std::int32_t v : above.values) EXPECT_EQ(v, kFarDistance);
  for (std::int32_t v : left.values) EXPECT_EQ(v, kFarDistance);

  // Cut at the last row and column.
  TestGrid edge(4, 4);
  stampPointDistance(3 * kOne + kOne / 2, 3 * kOne + kOne / 2, edge.grid, 2 * kOne);
  EXPECT_NEAR(edge.at(3, 3), -46340, 2);

  // A nearer or equally near value is kept.
  TestGrid kept(5, 4);
  kept.values[1 * 5 + 1] = -kOne / 4;
  kept.values[1 * 5 + 3] = -kOne;
  stampPointDistance(2 * kOne, kOne, kept.grid, 2 * kOne);
  EXPECT_EQ(kept.at(1, 1), -kOne / 4);
  EXPECT_EQ(kept.at(3, 1), -kOne);
  EXPECT_EQ(kept.at(2, 1), 0);
  EXPECT_EQ(kept.at(4, 1), -2 * kOne + 1);
}

// A 128-pixel radius (a 108-pixel half stroke and a 20-pixel cutoff) forms
// squares of 32768.0 in the box's corners, past what 16.16 holds. They must
// not pass for small distances.
TEST(PointStampTest, RadiusOf128NeverOverflows) {
  TestGrid g(260, 260);
  stampPointDistance(130 * kOne, 130 * kOne, g.grid, 128 * kOne);
  EXPECT_EQ(g.at(258, 258), kFarDistance) << "181 pixels away";
  EXPECT_EQ(g.at(3, 3), kFarDistance) << "179.6 pixels away";
  EXPECT_EQ(g.at(130, 130), 0);
  EXPECT_NEAR(g.at(130 + 90, 130), -90 * kOne, 2);
  EXPECT_NEAR(g.at(130 + 80, 130 + 80), -std::int32_t(std::sqrt(2.0) * 80 * kOne), 4);
  EXPECT_EQ(g.at(258, 130), kFarDistance) << "exactly as far as the far value";
}

TEST(DistanceBandsTest, NothingWithoutRadiusOrElements) {
  TestDeviceOutline outline;
  outline.rectangle(1, 1, 3, 3);
  TestGrid g(5, 5);
  rasterizeDistanceBands(outline.get(), scaleParams(1.0f, 0.0f, 0.0f), g.grid);
  for (std::int32_t v : g.values) EXPECT_EQ(v, kFarDistance);
  TestDeviceOutline empty;
  rasterizeDistanceBands(empty.get(), scaleParams(1.0f), g.grid);
  for (std::int32_t v : g.values) EXPECT_EQ(v, kFarDistance);
}

TEST(DistanceBandsTest, HorizontalBandIncludesItsLowerEdge) {
  // y = 3 from x = 1 to 5, r = 1: rows 3 and 4 (not 2), columns 1 to 4.
  TestDeviceOutline outline;
  outline.moveTo(1, 3);
  outline.lineTo(5, 3);
  TestGrid g(7, 7);
  rasterizeDistanceBands(outline.get(), scaleParams(1.0f, -1.0f, 1.0f), g.grid);
  EXPECT_EQ(g.at(2, 3), 0);
  EXPECT_EQ(g.at(2, 4), -kOne);
  EXPECT_EQ(g.at(2, 2), kFarDistance);
  // The stamp of the line's end vertex rounds it off.
  EXPECT_EQ(g.at(6, 3), -65535);
}

TEST(DistanceBandsTest, BandSidesOfAxisSegments) {
  // Sides exactly r away: the larger-coordinate side is written by the
  // band, the smaller one is not. Vertex stamps are kept off these samples
  // by short segments far from them.
  const struct {
    const char* name;
    double x0, y0, x1, y1;
    int column, row;  // a sample exactly r = 1 away
    bool written;
  } cases[] = {
      {"horizontal_larger_y", 1, 4, 9, 4, 5, 5, true},
      {"horizontal_smaller_y", 1, 4, 9, 4, 5, 3, false},
      {"vertical_larger_x", 4, 1, 4, 9, 5, 5, true},
      {"vertical_smaller_x", 4, 1, 4, 9, 3, 5, false},
  };
  for (const auto& c : cases) {
    TestDeviceOutline outline;
    outline.moveTo(c.x0, c.y0);
    outline.lineTo(c.x1, c.y1);
    TestGrid g(10, 10);
    rasterizeDistanceBands(outline.get(), scaleParams(1.0f, -1.0f, 0.5f), g.grid);
    EXPECT_EQ(g.at(c.column, c.row), c.written ? -kOne : kFarDistance) << c.name;
  }
}

// Distances of a general segment against the exact perpendicular distance,
// in every direction.
TEST(DistanceBandsTest, SlantedSegmentGivesPerpendicularDistances) {
  const struct {
    double x0, y0, x1, y1;
  } cases[] = {
      {3, 4, 17, 9}, {3, 4, 17, 18}, {8, 2, 12, 21}, {3, 18, 17, 11},
      {9, 2, 5, 21}, {17, 9, 3, 4}, {12, 21, 8, 2}, {17, 11, 3, 18},
  };
  const double r = 2.0;
  for (const auto& c : cases) {
    TestDeviceOutline outline;
    outline.moveTo(c.x0, c.y0);
    outline.lineTo(c.x1, c.y1);
    TestGrid g(20, 24);
    rasterizeDistanceBands(outline.get(), scaleParams(1.0f, -2.0f, 2.0f), g.grid);
    const double dx = c.x1 - c.x0, dy = c.y1 - c.y0, length = std::hypot(dx, dy);
    for (int j = 0; j < 24; ++j) {
      for (int i = 0; i < 20; ++i) {
        const double t = ((i - c.x0) * dx + (j - c.y0) * dy) / (length * length);
        const double d = std::fabs((i - c.x0) * dy - (j - c.y0) * dx) / length;
        const double nearVertex = std::min(std::hypot(i - c.x0, j - c.y0), std::hypot(i - c.x1, j - c.y1));
        const double got = -g.at(i, j) / 65536.0;
        if (t > 0.02 && t < 0.98 && d < r - 0.01) {
          EXPECT_NEAR(got, d, 2e-3) << c.x0 << "," << c.y0 << " sample " << i << "," << j;
        } else if (d > r + 0.01 && nearVertex > r * 1.5) {
          EXPECT_EQ(g.at(i, j), kFarDistance) << c.x0 << "," << c.y0 << " sample " << i << "," << j;
        }
      }
    }
  }
}

TEST(DistanceBandsTest, StrokedLinesStampTheirStart) {
  // An open line from (2, 2) to (6, 2): the sample (1, 2) is a pixel beyond
  // its start. A filled outline stamps only the vertex ending the line; a
  // stroked centre line also stamps where its contour starts.
  for (std::int32_t kind : {0, 1}) {
    TestDeviceOutline outline(kind);
    outline.moveTo(2, 2);
    outline.lineTo(6, 2);
    TestGrid g(9, 5);
    rasterizeDistanceBands(outline.get(), scaleParams(1.0f, -1.5f, 1.5f), g.grid);
    EXPECT_EQ(g.at(1, 2), kind == 1 ? -65535 : kFarDistance) << kind;
    EXPECT_EQ(g.at(7, 2), -65535) << kind;
  }
}

TEST(DistanceBandsTest, RepeatedPointsAndMissingMoves) {
  // A line to the current point draws and stamps nothing.
  TestDeviceOutline still;
  still.moveTo(2, 2);
  still.lineTo(2, 2);
  TestGrid g(5, 5);
  rasterizeDistanceBands(still.get(), scaleParams(1.0f), g.grid);
  for (std::int32_t v : g.values) EXPECT_EQ(v, kFarDistance);

  // Without a move the first line starts at the origin.
  TestDeviceOutline fromOrigin;
  fromOrigin.lineTo(4, 0);
  TestGrid h(6, 3);
  rasterizeDistanceBands(fromOrigin.get(), scaleParams(1.0f), h.grid);
  EXPECT_EQ(h.at(0, 0), 0);
  EXPECT_EQ(h.at(3, 0), 0);
}

TEST(DistanceBandsTest, CrossingSegmentsKeepTheNearer) {
  TestDeviceOutline outline;
  outline.moveTo(0, 2.25);
  outline.lineTo(8, 2.25);
  outline.moveTo(4.5, 0);
  outline.lineTo(4.5, 8);
  TestGrid g(9, 9);
  rasterizeDistanceBands(outline.get(), scaleParams(1.0f, -2.0f, 2.0f), g.grid);
  EXPECT_EQ(g.at(4, 2), -kOne / 4);  // 0.25 from the horizontal, 0.5 from the vertical
  EXPECT_EQ(g.at(5, 4), -kOne / 2);  // 0.5 from the vertical, 1.75 from the horizontal
}

TEST(DistanceBandsTest, NearlyHorizontalSegmentFallsBackToHorizontal) {
  // The ends of the band are almost horizontal: their slope overflows, and
  // the segment is drawn as a horizontal one at its first point's y.
  TestDeviceOutline outline;
  outline.moveTo(1, 3);
  outline.lineTo(20000, 3 + 1.0 / 65536);
  TestGrid g(8, 6);
  rasterizeDistanceBands(outline.get(), scaleParams(1.0f), g.grid);
  EXPECT_EQ(g.at(4, 3), 0);
  EXPECT_EQ(g.at(4, 2), kFarDistance);
}

TEST(DistanceBandsTest, ThirdPixelCells) {
  // Kind 1 cells: a vertical line at x = 2 over a 3-samples-per-pixel grid.
  TestDeviceOutline outline;
  outline.moveTo(2, 0);
  outline.lineTo(2, 4);
  TestGrid g(12, 4, 0x5555, kOne, 3 * kOne, kOne);
  rasterizeDistanceBands(outline.get(), scaleParams(1.0f), g.grid);
  EXPECT_EQ(g.at(6, 1), -2) << "6 thirds fall 2 units short of 2.0";
  EXPECT_NEAR(g.at(7, 1), -0x5555, 4);
  EXPECT_EQ(g.at(8, 1), kFarDistance) << "two thirds away, beyond r = 0.5";
}

}  // namespace distance_bands_test
