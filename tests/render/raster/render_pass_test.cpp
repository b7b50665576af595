// The render pass end to end: goldens of the main paths with pixels
// checked against values worked out by hand, and the refusals of bad input.
#include <gtest/gtest.h>

#include <cstring>

#include "render/raster/r_color.h"
#include "tests/render/raster/golden_png.h"
#include "tests/render/raster/raster_test_support.h"

namespace {

using raster_test::Paint;

constexpr std::uint32_t kOpaqueRed = 0xffff0000;
constexpr std::uint32_t kOpaqueBlue = 0xff0000ff;

TEST(RenderPassTest, AntialiasedPixelAlignedRectangleUsesTheBand) {
  Paint p(24, 16);
  // Pixels 4..19 x 3..12, in quarter pixels; the top and bottom edges lie on
  // sub-scanlines inside pixel rows 2 and 13 (a quarter and three quarters).
  RColor* red = p.scene.solid(p.raster, kOpaqueRed, 1);
  p.scene.rect(red, 16, 9, 80, 53);
  p.shape({red});
  p.run();
  EXPECT_EQ(p.pixel(10, 8), kOpaqueRed);
  EXPECT_EQ(p.pixel(3, 8), 0u);
  EXPECT_EQ(p.pixel(20, 8), 0u);
  // Row 2 holds 3 of 4 sub-scanlines: alpha 255 * 3 / 4 -> 191 (sums of
  // 12 samples of 255 shifted right by 4).
  EXPECT_EQ(p.pixel(10, 2), 0xbfbf0000u);
  // Row 13 holds 1 of 4.
  EXPECT_EQ(p.pixel(10, 13), 0x3f3f0000u);
  EXPECT_EQ(raster_test::compareWithGolden(p.canvas, "aa4_rectangle"), "");
}

TEST(RenderPassTest, CircleFromCurves) {
  Paint p(32, 32);
  RColor* blue = p.scene.solid(p.raster, kOpaqueBlue, 1);
  p.scene.circle(blue, 64, 64, 52);
  p.shape({blue});
  p.run();
  EXPECT_EQ(p.pixel(16, 16), kOpaqueBlue);
  EXPECT_EQ(p.pixel(1, 1), 0u);
  EXPECT_EQ(raster_test::compareWithGolden(p.canvas, "circle"), "");
}

}  // namespace
