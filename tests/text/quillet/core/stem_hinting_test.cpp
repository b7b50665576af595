#include "text/quillet/core/stem_hinting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/text/quillet/core/quillet_test_support.h"

namespace stem_hinting_test {

using namespace quillet;
using quillet_test::TestDeviceOutline;

using quillet_test::kOne;

using quillet_test::px;
std::int32_t size(int pixelsPerEm) { return pixelsPerEm * kOne; }

int hint(TestDeviceOutline& outline, int pixelsPerEm) {
  DeviceOutline& o = outline.get();
  return hintOutlineStems(nullptr, o.elements, o.count, size(pixelsPerEm));
}

TEST(StemHintingTest, NullOrEmptyPathIsRefused) {
  DeviceElement element{0, 1, 2, 3, 4};
  EXPECT_EQ(hintOutlineStems(nullptr, nullptr, 3, size(30)), 0);
  EXPECT_EQ(hintOutlineStems(nullptr, &element, 0, size(30)), 0);
  EXPECT_EQ(hintOutlineStems(nullptr, &element, -1, size(30)), 0);
  EXPECT_EQ(element.x, 1);
}

// A 2.3-pixel square with its corner at (4.1, 3.2), either winding.
TEST(StemHintingTest, SquareMovesIntoPixelCentresAndKeepsItsWidth) {
  for (bool clockwise : {false, true}) {
    TestDeviceOutline outline;
    outline.rectangle(4.1, 3.2, 6.4, 5.5, clockwise);
    ASSERT_EQ(hint(outline, 30), 1);
    const std::int32_t dy = 3 * kOne + 0x8000 - px(3.2);
    const std::int32_t dx = 4 * kOne + 0x8000 - px(4.1);
    for (const DeviceElement& e : outline.elements) {
      const bool left = e.x < px(5);
      const bool bottom = e.y < px(4);
      EXPECT_EQ(e.x, (left ? px(4.1) : px(6.4)) + dx) << clockwise;
      EXPECT_EQ(e.y, (bottom ? px(3.2) : px(5.5)) + dy) << clockwise;
    }
    EXPECT_EQ(outline.elements[0].y, 3 * kOne + 0x8000);
  }
}

TEST(StemHintingTest, StemsWiderThanATenthOfTheSizeAreNoStems) {
  const struct {
    const char* name;
    double width;
    int pixelsPerEm;
  } cases[] = {
      {"square_2.3_at_20", 2.3, 20},   // maxStem just under 2.0
      {"edges_1.2_apart_at_10", 1.2, 10},  // maxStem just under 1.0
  };
  for (const auto& c : cases) {
    TestDeviceOutline outline;
    outline.rectangle(4.1, 3.2, 4.1 + c.width, 3.2 + c.width);
    const std::vector<DeviceElement> before = outline.elements;
    ASSERT_EQ(hint(outline, c.pixelsPerEm), 1) << c.name;
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(outline.elements[i].x, before[i].x) << c.name;
      EXPECT_EQ(outline.elements[i].y, before[i].y) << c.name;
    }
  }
}

TEST(StemHintingTest, ThinBarsGrowWithTheSize) {
  const struct {
    int pixelsPerEm;
    std::int32_t thickness;
  } cases[] = {
      {14, 0x8000},  // blend 0: half a pixel
      {22, 0xC000},  // blend 0.5
      {30, kOne},    // blend 1: a whole pixel
      {60, kOne},
  };
  for (const auto& c : cases) {
    TestDeviceOutline outline;
    outline.rectangle(1.0, 2.1, 11.0, 2.4);  // 10 long, 0.3 thick
    ASSERT_EQ(hint(outline, c.pixelsPerEm), 1);
    EXPECT_EQ(outline.elements[0].y, 2 * kOne + 0x8000) << c.pixelsPerEm;
    EXPECT_EQ(outline.elements[2].y - outline.elements[0].y, c.thickness) << c.pixelsPerEm;
    // Too long for a vertical stem: the ends stay.
    EXPECT_EQ(outline.elements[0].x, kOne) << c.pixelsPerEm;
  }
}

TEST(StemHintingTest, EdgesMustOverlapByAThirtySecond) {
  // Bottom edge 0..32, top edge from 31.2 (overlap 0.8 of the required
  // 1.0) or from 30.8 (overlap 1.2).
  for (double topStart : {31.2, 30.8}) {
    TestDeviceOutline outline;
    outline.moveTo(0, 0.2);
    outline.lineTo(32, 0.2);
    outline.lineTo(63, 2.2);
    outline.lineTo(topStart, 2.2);
    outline.lineTo(0, 0.2);
    ASSERT_EQ(hint(outline, 30), 1);
    const bool stem = topStart < 31;
    EXPECT_EQ(outline.elements[0].y, stem ? 0x8000 : px(0.2)) << topStart;
  }
}

// A ring: the hole is wound the other way and shares the outer contour's
// root, so its edges pair with the outer ones into four bars.
TEST(StemHintingTest, RingMakesFourBars) {
  TestDeviceOutline outline;
  outline.rectangle(0.2, 0.2, 10.2, 10.2);
  outline.rectangle(3.2, 3.2, 7.2, 7.2, true);
  ASSERT_EQ(hint(outline, 40), 1);
  const std::int32_t shift = 0x8000 - px(0.2);
  for (const DeviceElement& e : outline.elements) {
    EXPECT_EQ(e.x & 0xFFFF, 0x8000) << e.x;
    EXPECT_EQ(e.y & 0xFFFF, 0x8000) << e.y;
  }
  EXPECT_EQ(outline.elements[0].x, px(0.2) + shift);
  EXPECT_EQ(outline.elements[5].x, px(3.2) + shift);
}

TEST(StemHintingTest, ClosingCurveGetsItsControlPointInterpolated) {
  TestDeviceOutline outline;
  outline.moveTo(1.2, 1.2);
  outline.lineTo(4.2, 1.2);
  outline.lineTo(4.2, 4.2);
  outline.lineTo(1.2, 4.2);
  outline.curveTo(0.5, 2.7, 1.2, 1.2);
  ASSERT_EQ(hint(outline, 40), 1);
  const DeviceElement& closing = outline.elements[4];
  EXPECT_EQ(outline.elements[0].y, kOne + 0x8000);
  EXPECT_EQ(outline.elements[3].y, 4 * kOne + 0x8000);
  // Half way between the moved bottom (1.5) and top (4.5).
  EXPECT_NEAR(closing.cy, 3 * kOne, 4);
  EXPECT_EQ(closing.cx, px(0.5)) << "no vertical stem: x stays";
  EXPECT_EQ(closing.x, outline.elements[0].x);
  EXPECT_EQ(closing.y, outline.elements[0].y);
}

TEST(StemHintingTest, TrailingMoveIsIgnored) {
  TestDeviceOutline outline;
  outline.rectangle(4.1, 3.2, 6.4, 5.5);
  outline.moveTo(9.3, 9.3);
  ASSERT_EQ(hint(outline, 30), 1);
  EXPECT_EQ(outline.elements[0].y, 3 * kOne + 0x8000);
  EXPECT_EQ(outline.elements[5].x, px(9.3));
  EXPECT_EQ(outline.elements[5].y, px(9.3));
}

// Outlines that break the path rules are fitted without harm (the
// sanitizer build checks every access).
TEST(StemHintingTest, IllFormedPathsAreSafe) {
  const struct {
    const char* name;
    std::vector<DeviceElement> elements;
  } cases[] = {
      {"starts_with_lines", {{1, px(1), px(1), 0, 0}, {1, px(2), px(1), 0, 0}, {0, px(3), px(3), 0, 0}}},
      {"lone_move_between", {{0, px(1), px(1), 0, 0}, {0, px(2), px(2), 0, 0}, {1, px(4), px(2), 0, 0},
                             {1, px(4), px(4), 0, 0}, {1, px(2), px(2), 0, 0}}},
      {"unknown_types", {{0, px(1), px(1), 0, 0}, {7, px(9), px(9), 0, 0}, {1, px(4), px(1), 0, 0},
                         {-3, 0, 0, 0, 0}, {1, px(4), px(1.2), 0, 0}, {1, px(1), px(1), 0, 0}}},
      {"unclosed", {{0, px(1), px(1), 0, 0}, {1, px(4), px(1), 0, 0}, {1, px(4), px(3), 0, 0}}},
      {"only_moves", {{0, px(1), px(1), 0, 0}, {0, px(2), px(2), 0, 0}}},
      {"single_line", {{0, px(1), px(1), 0, 0}, {1, px(1), px(1), 0, 0}}},
      {"degenerate_curve", {{0, px(1), px(1), 0, 0}, {2, px(1), px(1), px(1), px(1)}}},
  };
  for (const auto& c : cases) {
    std::vector<DeviceElement> elements = c.elements;
    EXPECT_EQ(hintOutlineStems(nullptr, elements.data(), std::int32_t(elements.size()), size(30)), 1) << c.name;
  }
}

TEST(StemHintingTest, InterpolationBetweenTwoMovedPoints) {
  // A ring a -> p -> q -> b -> a with a and b moved: p and q move linearly
  // in between, or by a's or b's shift outside them.
  HintPoint a{}, p{}, q{}, b{};
  a.next = &p;
  p.next = &q;
  q.next = &b;
  b.next = &a;
  a.origY = 0;
  a.fitY = kOne / 4;
  b.origY = 4 * kOne;
  b.fitY = 4 * kOne + kOne / 2;
  p.origY = p.fitY = 2 * kOne;  // half way: moves by the mean of both shifts
  q.origY = q.fitY = 6 * kOne;  // beyond b: moves with b
  interpolateUntouchedY(&a, &b);
  EXPECT_NEAR(p.fitY, 2 * kOne + 3 * kOne / 8, 16);  // within the reciprocal's error
  EXPECT_EQ(q.fitY, 6 * kOne + kOne / 2);
  // Neighbours have nothing between them.
  interpolateUntouchedY(&a, &p);
  interpolateUntouchedX(&b, &b);
}

}  // namespace stem_hinting_test
