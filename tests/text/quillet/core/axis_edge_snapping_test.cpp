#include "text/quillet/core/axis_edge_snapping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/text/quillet/core/quillet_test_support.h"

namespace axis_edge_snapping_test {

using namespace quillet;
using quillet_test::TestDeviceOutline;

using quillet_test::kOne;

using quillet_test::px;

// Snaps with the anchors (0, 0) and (20, 20); returns the rounded width.
std::int32_t snap(TestDeviceOutline& outline, double strokeWidth = 1.0) {
  std::int32_t width = px(strokeWidth);
  DeviceOutline& o = outline.get();
  EXPECT_EQ(hintAxisAlignedOutline(nullptr, o.elements, o.count, &width, 0, 0, 20 * kOne, 20 * kOne), 1);
  return width;
}

TEST(AxisEdgeSnappingTest, NullOrEmptyChangesNothing) {
  std::int32_t width = px(2.5);
  DeviceElement element{0, 7, 7, 0, 0};
  EXPECT_EQ(hintAxisAlignedOutline(nullptr, nullptr, 2, &width, 0, 0, kOne, kOne), 0);
  EXPECT_EQ(hintAxisAlignedOutline(nullptr, &element, 0, &width, 0, 0, kOne, kOne), 0);
  EXPECT_EQ(width, px(2.5));
  EXPECT_EQ(element.x, 7);
}

TEST(AxisEdgeSnappingTest, PointsOnAnEdgeJumpToItsRow) {
  TestDeviceOutline outline;
  outline.moveTo(2, 10.3);
  outline.lineTo(8, 10.3);
  outline.moveTo(5, 10.45);  // within 0.2 of the edge, inside its extent
  outline.moveTo(9, 10.45);  // beyond its extent
  snap(outline);
  EXPECT_EQ(outline.elements[0].y, 10 * kOne);
  EXPECT_EQ(outline.elements[1].y, 10 * kOne);
  EXPECT_EQ(outline.elements[2].y, 10 * kOne);
  // Interpolated between the edge (10.3 -> 10.0) and the top anchor (20).
  const double expected = 10.0 + (10.45 - 10.3) / (20.0 - 10.3) * 10.0;
  EXPECT_NEAR(outline.elements[3].y / 65536.0, expected, 1e-4);
  // No vertical edges: x maps onto itself between the anchors.
  EXPECT_NEAR(outline.elements[3].x, px(9), 64);
  EXPECT_EQ(outline.elements[3].type, 0);
}

TEST(AxisEdgeSnappingTest, WithoutAxisLinesOnlyTheWidthIsRounded) {
  TestDeviceOutline outline;
  outline.moveTo(1.3, 2.7);
  outline.lineTo(5.1, 7.9);
  outline.curveTo(9.2, 3.3, 12.6, 11.1);
  const std::vector<DeviceElement> before = outline.elements;
  EXPECT_EQ(snap(outline, 3.2), 3 * kOne);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_NEAR(outline.elements[i].x, before[i].x, 64) << i;
    EXPECT_NEAR(outline.elements[i].y, before[i].y, 64) << i;
  }
  EXPECT_NEAR(outline.elements[2].cx, before[2].cx, 64);
}

TEST(AxisEdgeSnappingTest, StrokeWidthRounding) {
  const struct {
    double width;
    std::int32_t rounded;
    bool shifted;  // an even width moves the outline by half a pixel
  } cases[] = {
      {2.50, 2 * kOne, true},
      {2.51, 3 * kOne, false},
      {0.4, kOne, false},
      {-3.0, kOne, false},
      {33280.0 / 65536 + 1, 2 * kOne, true},   // fraction 0x8200 rounds up
      {33279.0 / 65536 + 1, kOne, false},
  };
  for (const auto& c : cases) {
    TestDeviceOutline outline;
    outline.moveTo(1.3, 2.7);
    outline.curveTo(4.4, 6.6, 7.7, 3.1);
    const std::vector<DeviceElement> before = outline.elements;
    EXPECT_EQ(snap(outline, c.width), c.rounded) << c.width;
    const std::int32_t shift = c.shifted ? 0x8000 : 0;
    EXPECT_NEAR(outline.elements[0].x, before[0].x + shift, 64) << c.width;
    EXPECT_NEAR(outline.elements[1].cy, before[1].cy + shift, 64) << c.width;
  }
}

TEST(AxisEdgeSnappingTest, MergedEdgeSnapsButAnchorsNothing) {
  // Lines at 3.0 and 3.8 (rows 3 and 4) cannot move apart: the upper one
  // joins row 3 and is not used as an anchor, so a point at 3.4 between
  // them keeps its place instead of collapsing onto 3.0.
  TestDeviceOutline outline;
  outline.moveTo(1, 3.0);
  outline.lineTo(9, 3.0);
  outline.moveTo(1, 3.8);
  outline.lineTo(9, 3.8);
  outline.moveTo(12, 3.4);
  snap(outline);
  EXPECT_EQ(outline.elements[2].y, 3 * kOne);
  EXPECT_EQ(outline.elements[3].y, 3 * kOne);
  EXPECT_NEAR(outline.elements[4].y, px(3.4), 64);
}

TEST(AxisEdgeSnappingTest, VerticalLinesSnapX) {
  TestDeviceOutline outline;
  outline.moveTo(4.4, 1);
  outline.lineTo(4.4, 9);
  outline.lineTo(6.7, 9);
  snap(outline);
  EXPECT_EQ(outline.elements[0].x, 4 * kOne);
  EXPECT_EQ(outline.elements[1].x, 4 * kOne);
  // The horizontal line at 9 is an edge too.
  EXPECT_EQ(outline.elements[2].y, 9 * kOne);
  // 6.7 is interpolated between the edge at 4.4 (-> 4) and the anchor 20.
  EXPECT_NEAR(outline.elements[2].x / 65536.0, 4.0 + (6.7 - 4.4) / (20 - 4.4) * 16.0, 1e-4);
}

TEST(AxisEdgeSnappingTest, EdgeLookupsSkipMergedEdges) {
  AxisEdge edges[3] = {};
  edges[0].position = 2 * kOne;
  edges[0].row = 2;
  edges[1].position = 3 * kOne;
  edges[1].row = 2;
  edges[1].merged = 1;
  edges[2].position = 5 * kOne;
  edges[2].row = 6;
  std::int32_t position, target;
  findSnappedEdgeBelow(4 * kOne, edges, 3, -1, position, target);
  EXPECT_EQ(position, 2 * kOne);
  EXPECT_EQ(target, 2 * kOne);
  findSnappedEdgeAbove(4 * kOne, edges, 3, -1, position, target);
  EXPECT_EQ(position, 5 * kOne);
  EXPECT_EQ(target, 6 * kOne);
  findSnappedEdgeAbove(6 * kOne, edges, 3, -7, position, target);
  EXPECT_EQ(position, -7);
  EXPECT_EQ(target, -7);
  findSnappedEdgeBelow(kOne, edges, 3, -9, position, target);
  EXPECT_EQ(position, -9);
}

}  // namespace axis_edge_snapping_test
