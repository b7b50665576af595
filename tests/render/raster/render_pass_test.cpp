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
  // The pass reported itself to the sampler once.
  EXPECT_EQ(p.player.samplesEntered, 1);
  EXPECT_EQ(p.player.samplesLeft, 1);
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

namespace {

// Premultiplied source-over of one colour word on another, as the rasteriser
// composites a solid fill.
std::uint32_t overWord(std::uint32_t src, std::uint32_t dst) {
  std::uint32_t out = 0;
  const std::uint32_t k = 256 - (src >> 24);
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t s = (src >> shift) & 0xff, d = (dst >> shift) & 0xff;
    out |= ((s + ((d * k) >> 8)) & 0xff) << shift;
  }
  return out;
}

TEST(RenderPassTest, EvenOddAgainstNonZeroWinding) {
  Paint p(40, 20, kCanvasArgb32Premultiplied, 1);
  // Two overlapping squares, both clockwise: the overlap is a hole under
  // even-odd (left) and filled under non-zero winding (right).
  RColor* evenOdd = p.scene.solid(p.raster, kOpaqueRed, 1);
  p.scene.polygon(evenOdd, {{2, 2}, {12, 2}, {12, 12}, {2, 12}}, kFillRuleEvenOdd);
  p.scene.polygon(evenOdd, {{7, 7}, {17, 7}, {17, 17}, {7, 17}}, kFillRuleEvenOdd);
  p.shape({evenOdd});
  RColor* nonZero = p.scene.solid(p.raster, kOpaqueBlue, 1);
  p.scene.polygon(nonZero, {{22, 2}, {32, 2}, {32, 12}, {22, 12}}, kFillRuleNonZero);
  p.scene.polygon(nonZero, {{27, 7}, {37, 7}, {37, 17}, {27, 17}}, kFillRuleNonZero);
  p.shape({nonZero});
  p.run();
  EXPECT_EQ(p.pixel(4, 4), kOpaqueRed);
  EXPECT_EQ(p.pixel(9, 9), 0u);
  EXPECT_EQ(p.pixel(15, 15), kOpaqueRed);
  EXPECT_EQ(p.pixel(24, 4), kOpaqueBlue);
  EXPECT_EQ(p.pixel(29, 9), kOpaqueBlue);
  EXPECT_EQ(raster_test::compareWithGolden(p.canvas, "even_odd_non_zero"), "");
}

TEST(RenderPassTest, StackedTransparentFillsKeepTheTopOnesAndTheOpaqueBottom) {
  struct Case {
    std::int32_t version;
    std::int32_t kept;  // transparent fills painted over the opaque one
    const char* golden;
  };
  const Case cases[] = {{10, 23, "stacked_fills_v10"}, {7, 11, "stacked_fills_v7"}};
  for (const Case& c : cases) {
    Paint p(16, 16, kCanvasArgb32Premultiplied, 4, c.version);
    RColor* black = p.scene.solid(p.raster, 0xff000000, 0);
    p.scene.rect(black, 8, 8, 56, 56);
    std::vector<RColor*> fills = {black};
    for (int i = 1; i <= 30; ++i) {
      RColor* white = p.scene.solid(p.raster, 0x20ffffff, i);
      p.scene.rect(white, 8, 8, 56, 56);
      fills.push_back(white);
    }
    p.shape(fills);
    p.run();
    std::uint32_t expected = 0xff000000;
    // Alpha 0x20 premultiplies white to 255 * 33 >> 8 = 32 per channel.
    for (int i = 0; i < c.kept; ++i) expected = overWord(0x20202020, expected);
    EXPECT_EQ(p.pixel(8, 8), expected) << c.version;
    EXPECT_EQ(raster_test::compareWithGolden(p.canvas, c.golden), "") << c.version;
  }
}

TEST(RenderPassTest, ClipShapeAndLayerGroup) {
  Paint p(48, 24, kCanvasArgb32Premultiplied, 4);
  RColor* grey = p.scene.solid(p.raster, 0xff808080, 0);
  p.scene.rect(grey, 0, 0, 192, 96);
  p.shape({grey});
  // Left: a bar clipped by a circle.
  RColor* clip = p.scene.fill(p.raster, 1);
  clip->setColorType(kColorClip);
  p.scene.circle(clip, 48, 48, 36);
  p.shape({clip}, RColor::clipChainEnd());
  RColor* bar = p.scene.solid(p.raster, 0xff00c000, 2);
  p.scene.rect(bar, 4, 32, 92, 64);
  p.shape({bar}, clip);
  // Right: a red and a half-transparent blue square in one layer whose blend
  // mode is multiply.
  ClipLayerList layers{};
  layers.count = 1;
  layers.ids[0] = 1;
  layers.blendModes[0] = 3;
  RColor* red = p.scene.solid(p.raster, kOpaqueRed, 1);
  p.scene.rect(red, 104, 16, 152, 64);
  p.shape({red}, nullptr, &layers);
  RColor* blue = p.scene.solid(p.raster, 0x800000ff, 2);
  p.scene.rect(blue, 128, 40, 176, 88);
  p.shape({blue}, nullptr, &layers);
  p.run();
  EXPECT_EQ(p.pixel(12, 12), 0xff00c000u);  // inside the circle and the bar
  EXPECT_EQ(p.pixel(2, 12), 0xff808080u);   // on the bar, outside the circle
  EXPECT_EQ(p.pixel(12, 4), 0xff808080u);   // inside the circle, off the bar
  // Multiply with opaque red over grey: red div255(255 * 128) = 128, the
  // other channels 0.
  EXPECT_EQ(p.pixel(28, 6), 0xff800000u);
  EXPECT_EQ(raster_test::compareWithGolden(p.canvas, "clip_and_layer"), "");
}

TEST(RenderPassTest, BlendModes) {
  // Twelve tiles, modes 3..14, of a half-transparent orange over grey (top
  // half) and over a black-to-white gradient (bottom half).
  Paint p(48, 16, kCanvasArgb32Premultiplied, 1);
  RColor* grey = p.scene.solid(p.raster, 0xff808080, 0);
  p.scene.rect(grey, 0, 0, 48, 8);
  p.shape({grey});
  GradientRecord ramp{};
  ramp.count = 2;
  ramp.ratios[1] = 255;
  ramp.colours[0] = 0xff000000;
  ramp.colours[1] = 0xffffffff;
  RColor* gradient = p.scene.fill(p.raster, 0);
  gradient->setGradientFill(ColorTransform{}, true, 0, 0, MATRIX{}, ramp);
  // i = (u >> 15) + 128 = 32 x (x mod 8): u = 2^20 (x - 4) over each tile is
  // not affine; one ramp across the canvas instead: i = 5.33 x.
  gradient->gradientFill()->deviceMatrix._fixed.a = 0x2AAAAAA;
  gradient->gradientFill()->deviceMatrix.tx = -(128 << 15);
  p.scene.rect(gradient, 0, 8, 48, 16);
  p.shape({gradient});
  for (int mode = 3; mode <= 14; ++mode) {
    RColor* orange = p.scene.solid(p.raster, 0x80ff8000, 1);
    orange->m_blendMode = std::uint8_t(mode);
    const int x = (mode - 3) * 4;
    p.scene.rect(orange, x, 0, x + 4, 16);
    p.shape({orange});
  }
  p.run();
  // S = (128, 64, 0, 128) premultiplied, D = (128, 128, 128, 255).
  struct Expect {
    std::int32_t mode;
    std::uint32_t pixel;
  };
  const Expect expects[] = {
      {4, 0xffbf9f80},   // screen: div255(256 * 255 - 128 * 128) = 191, div255(192 * 255 - 128 * 64) = 159, 128
      {8, 0xffffc080},   // add: saturated red, 192, 128
      {9, 0xff004080},   // subtract: 0, 64, 128; alphas added
      {12, 0x7f3f3f3f},  // erase: div255(127 * 128) = 63, alpha div255(127 * 255) = 127
  };
  for (const Expect& e : expects) EXPECT_EQ(p.pixel((e.mode - 3) * 4 + 1, 2), e.pixel) << "mode " << e.mode;
  EXPECT_EQ(raster_test::compareWithGolden(p.canvas, "blend_modes"), "");
}

}  // namespace
