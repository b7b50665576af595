// Goldens of the fills that sample: gradients in their three styles and
// spreads, bitmap fills repeated, clipped, smoothed and filtered, and a
// dithered 16-bit target; pixels checked against hand-worked values.
#include <gtest/gtest.h>

#include <vector>

#include "render/bitmap/sbitmap_core.h"
#include "render/raster/r_color.h"
#include "tests/render/raster/golden_png.h"
#include "tests/render/raster/raster_test_support.h"

namespace {

using raster_test::Paint;

// Device pixels to gradient units for a square of half-width 4 pixels
// centred on (cx, cy): 2^20 units a pixel (the square is +-2^22).
MATRIX gradientDeviceMatrix(std::int32_t cx, std::int32_t cy) {
  MATRIX m;
  m._fixed = {1 << 28, 0, 0, 1 << 28};
  m.tx = -cx * (1 << 20);
  m.ty = -cy * (1 << 20);
  return m;
}

TEST(FillGoldensTest, GradientsInEveryStyleAndSpread) {
  // Rows: linear, radial, focal (ratio 0.5); columns: pad, reflect, repeat.
  Paint p(48, 48, kCanvasArgb32Premultiplied, 1);
  const std::uint8_t spreads[] = {kSpreadPad, kSpreadReflect, kSpreadRepeat};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      RColor* fill = p.scene.fill(p.raster, 1);
      fill->setGradientFill(ColorTransform{}, row == 0, spreads[col], row == 2 ? 128 : 0, MATRIX{}, raster_test::redGreenBlueGradient());
      fill->gradientFill()->deviceMatrix = gradientDeviceMatrix(col * 16 + 8, row * 16 + 8);
      p.scene.rect(fill, col * 16, row * 16, col * 16 + 16, row * 16 + 16);
      p.shape({fill});
    }
  }
  p.run();
  // Linear pad: left of the square the first stop, at the centre ramp[128]
  // (the middle stop), right of it the last.
  EXPECT_EQ(p.pixel(0, 3), 0xffff0000u);
  EXPECT_EQ(p.pixel(8, 3), 0xff00ff00u);
  EXPECT_EQ(p.pixel(15, 3), 0xff0000ffu);
  // Linear repeat two pixels past the square's right end: i = 256 + 64
  // wraps to 64, halfway from red to green: 255 x 64 / 128 = 127 each.
  EXPECT_EQ(p.pixel(32 + 14, 3), 0xff7f7f00u);
  // Reflect at the same place mirrors to ~320 & 255 = 191: green
  // 255 x 64 / 127 = 128, blue 255 x 63 / 127 = 126.
  EXPECT_EQ(p.pixel(16 + 14, 3), 0xff00807eu);
  // Radial: the centre takes ramp[0]; beyond the radius the last stop.
  EXPECT_EQ(p.pixel(8, 24), 0xffff0000u);
  EXPECT_EQ(p.pixel(1, 17), 0xff0000ffu);
  // Radial reflect and repeat become focal gradients.
  EXPECT_EQ(p.scene.fills[4]->gradientFill()->style, kGradientFocal);
  EXPECT_EQ(raster_test::compareWithGolden(p.canvas, "gradients"), "");
}

// A 4 x 4 bitmap of four colours in quadrants, with a dark border column.
struct QuadBitmap {
  QuadBitmap(std::int32_t size) {
    EXPECT_TRUE(bitmap.allocBits(kBitmapArgb32, size, size, nullptr, false, true));
    for (std::int32_t y = 0; y < size; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(bitmap.m_bits + std::ptrdiff_t(bitmap.m_rowBytes) * y);
      for (std::int32_t x = 0; x < size; ++x) {
        const bool right = x >= size / 2, bottom = y >= size / 2;
        row[x] = right ? (bottom ? 0xff0000ff : 0xff00ff00) : (bottom ? 0xffffff00 : 0xffff0000);
      }
    }
  }
  SBitmapCore bitmap;
};

MATRIX bitmapMatrix(std::int32_t scale, std::int32_t originX, std::int32_t originY) {
  MATRIX m;
  m._fixed = {scale, 0, 0, scale};
  m.tx = -originX * scale;
  m.ty = -originY * scale;
  return m;
}

TEST(FillGoldensTest, BitmapFillsRepeatedClippedSmoothedFiltered) {
  QuadBitmap small(4);
  QuadBitmap large(32);
  Paint p(64, 16, kCanvasArgb32Premultiplied, 1);
  p.raster.m_quality = 1 | 4;  // smoothing and high-quality filtering allowed
  struct Tile {
    SBitmapCore* bitmap;
    std::int32_t scale;  // device to bitmap, 16.16
    bool clipped, smooth;
    std::int32_t inset;  // where the bitmap's origin lies inside the tile
  };
  const Tile tiles[] = {
      {&small.bitmap, 0x8000, false, false, 0},   // repeated, two pixels a texel
      {&small.bitmap, 0x5555, true, false, 2},    // clipped, three pixels a texel
      {&small.bitmap, 0x4000, true, true, 0},     // smoothed, four pixels a texel
      {&large.bitmap, 0x20000, true, true, 0},    // filtered: two texels a pixel
  };
  for (int i = 0; i < 4; ++i) {
    RColor* fill = p.scene.fill(p.raster, 1);
    fill->setBitmapFill(ColorTransform{}, tiles[i].bitmap, bitmapMatrix(tiles[i].scale, i * 16 + tiles[i].inset, 0),
                        tiles[i].clipped, tiles[i].smooth);
    p.scene.rect(fill, i * 16, 0, i * 16 + 16, 16);
    p.shape({fill});
  }
  p.run();
  // Repeated: texel (0, 0) at pixel 0, the bitmap again from pixel 8.
  EXPECT_EQ(p.pixel(0, 0), 0xffff0000u);
  EXPECT_EQ(p.pixel(4, 0), 0xff00ff00u);
  EXPECT_EQ(p.pixel(8, 0), 0xffff0000u);
  // Clipped: left of the origin the edge colour, past the bitmap's right
  // end (12 pixels on) the last column.
  EXPECT_EQ(p.pixel(16, 0), 0xffff0000u);
  EXPECT_EQ(p.pixel(31, 0), 0xff00ff00u);
  EXPECT_EQ(p.pixel(31, 15), 0xff0000ffu);
  // Filtered: a pixel inside a quadrant averages a 3 x 3 footprint of one
  // colour; the division by the total weight (below 65536) multiplies by
  // floor(2^24 / total) and loses one: 254. The fill is opaque: alpha 255.
  EXPECT_EQ(p.pixel(52, 4), 0xfffe0000u);
  EXPECT_EQ(raster_test::compareWithGolden(p.canvas, "bitmap_fills"), "");
}

// A bitmap whose every texel is a distinct opaque colour (column in the
// middle byte pair, row in the low byte).
struct NumberedBitmap {
  NumberedBitmap(std::int32_t width, std::int32_t height) {
    EXPECT_TRUE(bitmap.allocBits(kBitmapArgb32, width, height, nullptr, false, true));
    for (std::int32_t y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(bitmap.m_bits + std::ptrdiff_t(bitmap.m_rowBytes) * y);
      for (std::int32_t x = 0; x < width; ++x) row[x] = texel(x, y);
    }
  }
  static std::uint32_t texel(std::int32_t x, std::int32_t y) {
    return 0xff000000u | std::uint32_t(x) << 8 | std::uint32_t(y);
  }
  SBitmapCore bitmap;
};

// Repeated (tiled) bitmap fills against a per-pixel reference: along a row
// the position starts where the fill's matrix puts the row's first pixel
// and moves by the sampler's step each pixel; each position wraps into the
// bitmap (floor modulo) and picks its texel.
TEST(FillGoldensTest, RepeatedBitmapFillsFollowThePositionAcrossWrapsAndLongSpans) {
  struct Case {
    const char* name;
    std::int32_t bitmapWidth, bitmapHeight, canvasWidth, canvasHeight;
    MATRIX matrix;  // device to bitmap, 16.16
  };
  const auto fixedMatrix = [](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t tx,
                              std::int32_t ty) {
    MATRIX m;
    m._fixed = {a, b, c, d};
    m.tx = tx;
    m.ty = ty;
    return m;
  };
  const Case cases[] = {
      // Starts at column 2 of 4: 2 3 0 1 2 3 ...
      {"wraps_inside_a_span", 4, 4, 16, 4, fixedMatrix(0x10000, 0, 0, 0x10000, 2 << 16, 0)},
      // Wider than the 256-pixel pieces: column 256 at pixel 256.
      {"span_longer_than_a_piece", 1000, 2, 600, 2, fixedMatrix(0x10000, 0, 0, 0x10000, 0, 0)},
      {"half_steps_over_long_spans", 300, 2, 700, 2, fixedMatrix(0x8000, 0, 0, 0x10000, 3 << 15, 0)},
      // Mirrored at whole pixels (the sampler's half-pixel offset taken
      // back): column 0, then w - 1 down to 0 again.
      {"mirrored_whole_pixels", 5, 3, 23, 3, fixedMatrix(-0x10000, 0, 0, 0x10000, 1 << 15, 0)},
      {"mirrored_from_inside", 5, 3, 23, 3, fixedMatrix(-0x10000, 0, 0, -0x10000, 7 << 15, 1 << 16)},
      {"mirrored_between_pixels", 5, 3, 23, 3, fixedMatrix(-0x10000, 0, 0, 0x10000, 0, 0)},
      // Turned and scaled: both coordinates wrap along the row.
      {"rotated", 7, 5, 40, 30, fixedMatrix(56756, 32768, -32768, 56756, 5 << 16, 2 << 16)},
      {"rotated_mirrored", 7, 5, 40, 30, fixedMatrix(-56756, 32768, 32768, 56756, 0, 0)},
  };
  for (const Case& c : cases) {
    NumberedBitmap picture(c.bitmapWidth, c.bitmapHeight);
    Paint p(c.canvasWidth, c.canvasHeight, kCanvasArgb32Premultiplied, 1);
    RColor* fill = p.scene.fill(p.raster, 1);
    fill->setBitmapFill(ColorTransform{}, &picture.bitmap, c.matrix, false, false);
    p.scene.rect(fill, 0, 0, c.canvasWidth, c.canvasHeight);
    p.shape({fill});
    p.run();
    const RBitmapFill& record = *fill->bitmapFill();
    const RSamplerState& state = record.m_samplerState;
    ASSERT_EQ(state.bitmap, &picture.bitmap) << c.name;
    const std::int64_t periodX = std::int64_t(c.bitmapWidth) << 16, periodY = std::int64_t(c.bitmapHeight) << 16;
    const auto wrap = [](std::int64_t v, std::int64_t period) { return ((v % period) + period) % period; };
    std::int32_t wrong = 0;
    for (std::int32_t y = 0; y < c.canvasHeight; ++y) {
      SPOINT start;
      matrixTransformPoint(record.m_levelMatrix, SPOINT{0, y << 16}, start);
      if (record.m_state & kBitmapVersion8) {
        start.x += state.offsetX;
        start.y += state.offsetY;
      }
      for (std::int32_t x = 0; x < c.canvasWidth; ++x) {
        const std::int64_t px = wrap(start.x + std::int64_t(state.a) * x, periodX);
        const std::int64_t py = wrap(start.y + std::int64_t(state.b) * x, periodY);
        const std::uint32_t expected = NumberedBitmap::texel(std::int32_t(px >> 16), std::int32_t(py >> 16));
        if (p.pixel(x, y) != expected && ++wrong <= 3) {
          ADD_FAILURE() << c.name << " pixel " << x << "," << y << ": " << std::hex << p.pixel(x, y) << " instead of "
                        << expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST(FillGoldensTest, DitheredSixteenBitTarget) {
  Paint p(64, 8, kCanvasRgb555, 1);
  GradientRecord g{};
  g.count = 2;
  g.ratios[1] = 255;
  g.colours[0] = 0xff000000;
  g.colours[1] = 0xffffffff;
  RColor* fill = p.scene.fill(p.raster, 1);
  fill->setGradientFill(ColorTransform{}, true, 0, 0, MATRIX{}, g);
  // i = 4 x: ramp[i] = i on every channel.
  fill->gradientFill()->deviceMatrix._fixed.a = 1 << 25;
  fill->gradientFill()->deviceMatrix.tx = -(1 << 22);
  p.scene.rect(fill, 0, 0, 64, 8);
  p.shape({fill});
  p.run();
  auto at = [&](std::int32_t x, std::int32_t y) {
    return reinterpret_cast<const std::uint16_t*>(p.canvas.pixels + p.canvas.rowBytes * y)[x];
  };
  // x = 25: 100 on every channel; row 0, column 1 adds 5 to red only:
  // red 105 >> 3 = 13, green and blue 100 >> 3 = 12.
  EXPECT_EQ(at(25, 0), 13 << 10 | 12 << 5 | 12);
  // Row 1, column 1 adds 6 to blue and green, 4 to red: 13 on each.
  EXPECT_EQ(at(25, 1), 13 << 10 | 13 << 5 | 13);
  EXPECT_EQ(raster_test::compareWithGolden(p.canvas, "dither_555"), "");
}

}  // namespace

namespace {

TEST(FillCacheTest, QuarterSizeBitmapSamplesTwoLevelsDown) {
  SBitmapCore bitmap;
  ASSERT_TRUE(bitmap.allocBits(kBitmapArgb32, 16, 16, nullptr, false, false));
  // Levels a bitmap outside any cache was given (owned by their parents).
  auto* half = new SBitmapCore();
  ASSERT_TRUE(half->allocBits(kBitmapArgb32, 8, 8, nullptr, false, false));
  auto* quarter = new SBitmapCore();
  ASSERT_TRUE(quarter->allocBits(kBitmapArgb32, 4, 4, nullptr, false, false));
  bitmap.m_child = half;
  half->m_child = quarter;
  raster_test::Paint p(8, 8, kCanvasArgb32Premultiplied, 1);
  RColor* fill = p.scene.fill(p.raster, 1);
  MATRIX m;
  m._fixed = {0x40000, 0, 0, 0x40000};
  fill->setBitmapFill(ColorTransform{}, &bitmap, m, true, false);
  fill->buildCache();
  const RBitmapFill& record = *fill->bitmapFill();
  EXPECT_EQ(record.m_mipLevels, 2);
  EXPECT_EQ(record.m_samplerState.bitmap, quarter);
  EXPECT_EQ(record.m_samplerState.a, 0x10000);
  // Built once; freed and built again.
  fill->buildCache();
  EXPECT_EQ(quarter->m_lockCount, 1);
  fill->freeCache();
  EXPECT_EQ(quarter->m_lockCount, 0);
  fill->buildCache();
  EXPECT_EQ(record.m_mipLevels, 2);
  EXPECT_EQ(record.m_levelMatrix._fixed.a, 0x10000);
  EXPECT_EQ(record.m_matrix._fixed.a, 0x40000);
}

}  // namespace
