// Bitmaps drawn through a clipped bitmap fill: the quad's edges, the fill's
// device-to-bitmap matrix, and pixels painted 1:1, scaled, faded, over
// transparent content and clipped, on small memory canvases.
#include "render/bitmap/bitmap_draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/bitmap/sbitmap_core.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "tests/render/raster/raster_test_player.h"
#include "tests/render/render_test_support.h"

namespace {

using render_test::MemoryCanvas;

// A 4 x 4 bitmap in quadrants: red, green / yellow, blue; `alpha` applied
// (premultiplied) to the right half.
struct DrawQuadrantBitmap {
  explicit DrawQuadrantBitmap(std::uint32_t rightAlpha = 255) {
    EXPECT_TRUE(bitmap.allocBits(kBitmapArgb32, 4, 4, nullptr, false, true));
    bitmap.m_transparent = rightAlpha != 255;
    for (std::int32_t y = 0; y < 4; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(bitmap.m_bits + std::ptrdiff_t(bitmap.m_rowBytes) * y);
      for (std::int32_t x = 0; x < 4; ++x) {
        const bool right = x >= 2, bottom = y >= 2;
        const std::uint32_t opaque = right ? (bottom ? 0xff0000ff : 0xff00ff00) : (bottom ? 0xffffff00 : 0xffff0000);
        row[x] = right ? argbScale(opaque, rightAlpha) : opaque;
      }
    }
  }
  SBitmapCore bitmap;
};

// Twips to device units: `pixelsPerTexel` device pixels a bitmap pixel at
// the anti-alias factor, moved by (dx, dy) pixels.
BitmapDrawTransform drawScaled(float pixelsPerTexel, std::int32_t antialias, std::int32_t dx = 0, std::int32_t dy = 0) {
  BitmapDrawTransform t;
  const float s = pixelsPerTexel * float(antialias) / 20.0f;
  t.matrix.form = kMatrixFloat;
  t.matrix._fp = {s, 0.0f, 0.0f, s};
  t.matrix.tx = dx * antialias;
  t.matrix.ty = dy * antialias;
  return t;
}

struct DrawTarget {
  DrawTarget(std::int32_t w, std::int32_t h, std::uint32_t fill) : canvas(w, h, kCanvasArgb32Premultiplied) {
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) at(x, y) = fill;
  }
  std::uint32_t& at(std::int32_t x, std::int32_t y) {
    return reinterpret_cast<std::uint32_t*>(canvas.pixels + std::ptrdiff_t(canvas.rowBytes) * y)[x];
  }
  MemoryCanvas canvas;
};

TEST(BitmapDrawTest, QuadEdges) {
  RColor fill(nullptr);
  REdge edges[4];
  struct Case {
    const char* name;
    SPOINT corners[4];
    std::int32_t count;
  };
  const Case cases[] = {
      {"axis_aligned", {{0, 40}, {80, 40}, {80, 0}, {0, 0}}, 2},
      {"rotated", {{20, 40}, {40, 20}, {20, 0}, {0, 20}}, 4},
      {"flat", {{0, 5}, {80, 5}, {80, 5}, {0, 5}}, 0},
      // Equal as 16-bit values: no edge.
      {"flat_mod_16_bits", {{0, 5}, {80, 5 + 65536}, {80, 5 + 65536}, {0, 5}}, 0},
  };
  for (const Case& c : cases) {
    const std::int32_t n = buildQuadEdges(c.corners, &fill, edges);
    ASSERT_EQ(n, c.count) << c.name;
    for (std::int32_t i = 0; i < n; ++i) {
      EXPECT_LE(edges[i].y1, edges[i].y2) << c.name;
      EXPECT_EQ(edges[i].color1, &fill) << c.name;
      EXPECT_EQ(edges[i].color2, nullptr) << c.name;
      EXPECT_EQ(edges[i].next, i + 1 < n ? &edges[i + 1] : nullptr) << c.name;
    }
  }
  // The upward right side of the rectangle is turned round.
  ASSERT_EQ(buildQuadEdges(cases[0].corners, &fill, edges), 2);
  EXPECT_EQ(edges[0].dir, -1);
  EXPECT_EQ(edges[0].x1, 80);
  EXPECT_EQ(edges[0].y1, 0);
  EXPECT_EQ(edges[1].dir, 1);
  // Far corners are clamped to 16 bits.
  const SPOINT far[4] = {{-70000, 90000}, {70000, 90000}, {70000, 0}, {-70000, 0}};
  ASSERT_EQ(buildQuadEdges(far, &fill, edges), 2);
  EXPECT_EQ(edges[0].x1, 32767);
  EXPECT_EQ(edges[0].y2, 32767);
  EXPECT_EQ(edges[1].x1, -32767);
}

TEST(BitmapDrawTest, FillMatrixInvertsTheDrawPerPixel) {
  MATRIX bitmapMatrix;
  matrixSetScale(20 << 16, 20 << 16, bitmapMatrix);
  struct Case {
    const char* name;
    float pixelsPerTexel;
    std::int32_t antialias, dx, dy;
    std::int32_t a, tx, ty;  // expected, 16.16
  };
  const Case cases[] = {
      {"one_to_one", 1.0f, 1, 0, 0, 0x10000, 0, 0},
      {"one_to_one_aa4", 1.0f, 4, 0, 0, 0x10000, 0, 0},
      {"double_moved", 2.0f, 2, 3, 1, 0x8000, -3 * 0x8000, -1 * 0x8000},
      {"half", 0.5f, 1, 0, 0, 0x20000, 0, 0},
  };
  for (const Case& c : cases) {
    MATRIX out;
    ASSERT_TRUE(computeBitmapFillMatrix(drawScaled(c.pixelsPerTexel, c.antialias, c.dx, c.dy).matrix, bitmapMatrix,
                                        c.antialias, out))
        << c.name;
    EXPECT_EQ(out.form, kMatrixFixed) << c.name;
    EXPECT_EQ(out._fixed.a, c.a) << c.name;
    EXPECT_EQ(out._fixed.d, c.a) << c.name;
    EXPECT_EQ(out._fixed.b, 0) << c.name;
    EXPECT_EQ(out.tx, c.tx) << c.name;
    EXPECT_EQ(out.ty, c.ty) << c.name;
  }
  // A draw that flattens the bitmap cannot be inverted; one that shrinks it
  // to nothing would need a factor beyond 16.16.
  MATRIX out;
  MATRIX flat;
  matrixSetScale(0x10000, 0, flat);
  EXPECT_FALSE(computeBitmapFillMatrix(flat, bitmapMatrix, 1, out));
  EXPECT_EQ(out._fixed.a, 0x10000);
  MATRIX tiny;
  tiny.form = kMatrixFloat;
  tiny._fp = {1e-7f, 0.0f, 0.0f, 1e-7f};
  EXPECT_FALSE(computeBitmapFillMatrix(tiny, bitmapMatrix, 1, out));
}

TEST(BitmapDrawTest, OneToOneScaledClippedAndFaded) {
  raster_test::FakeRasterPlayer player;
  DrawQuadrantBitmap quadrants;
  struct Case {
    const char* name;
    float pixelsPerTexel;
    std::int32_t antialias, dx, dy;
    SRECT clip;
    std::int16_t alphaMultiplier;
    std::vector<std::pair<SPOINT, std::uint32_t>> expected;
  };
  const std::uint32_t grey = 0xff404040;
  const Case cases[] = {
      {"one_to_one", 1.0f, 1, 2, 1, {0, 8, 0, 8}, 256,
       {{{2, 1}, 0xffff0000}, {{5, 1}, 0xff00ff00}, {{2, 4}, 0xffffff00}, {{5, 4}, 0xff0000ff},
        {{1, 1}, grey}, {{6, 1}, grey}, {{2, 0}, grey}, {{2, 5}, grey}}},
      // Whole pixels of the edge at every anti-alias factor: no blending.
      {"one_to_one_aa4", 1.0f, 4, 2, 1, {0, 8, 0, 8}, 256,
       {{{2, 1}, 0xffff0000}, {{5, 4}, 0xff0000ff}, {{1, 1}, grey}, {{6, 4}, grey}}},
      {"doubled", 2.0f, 2, 0, 0, {0, 8, 0, 8}, 256,
       {{{0, 0}, 0xffff0000}, {{3, 3}, 0xffff0000}, {{4, 3}, 0xff00ff00}, {{7, 7}, 0xff0000ff}}},
      {"clipped", 1.0f, 1, 2, 1, {3, 8, 0, 3}, 256,
       {{{2, 1}, grey}, {{3, 1}, 0xffff0000}, {{4, 2}, 0xff00ff00}, {{3, 3}, grey}}},
      // Alpha 128: (128 x c) >> 8 over grey times (256 - 128) / 256.
      {"faded", 1.0f, 1, 0, 0, {0, 8, 0, 8}, 128, {{{0, 0}, 0xff9f2020}, {{3, 3}, 0xff20209f}}},
  };
  for (const Case& c : cases) {
    DrawTarget target(8, 8, grey);
    BitmapDrawTransform t = drawScaled(c.pixelsPerTexel, c.antialias, c.dx, c.dy);
    t.colorTransform.aa = c.alphaMultiplier;
    t.colorTransform.updateFlags();
    drawBitmapWithFill(&target.canvas, &quadrants.bitmap, t, c.clip, false, c.antialias, &player);
    for (const auto& [p, word] : c.expected)
      EXPECT_EQ(target.at(p.x, p.y), word) << c.name << " at " << p.x << "," << p.y;
    EXPECT_EQ(target.canvas.lockCount, 0) << c.name;
  }
}

TEST(BitmapDrawTest, TransparentBitmapCompositesOverTheCanvas) {
  DrawQuadrantBitmap halfRight(0x80);
  DrawTarget target(4, 4, 0xff0000ff);
  drawBitmapWithFill(&target.canvas, &halfRight.bitmap, drawScaled(1.0f, 1), {0, 4, 0, 4}, false, 1, nullptr);
  EXPECT_EQ(target.at(0, 0), 0xffff0000u);
  // Green at alpha 0x80 (premultiplied 0x80) over blue: blue 255 x 128 / 256.
  EXPECT_EQ(target.at(3, 0), 0xff00807fu);
  // Nothing is drawn without a bitmap or into an invalid canvas.
  drawBitmapWithFill(&target.canvas, nullptr, drawScaled(1.0f, 1), {0, 4, 0, 4}, false, 1, nullptr);
  MemoryCanvas invalid(4, 4, kCanvasArgb32Premultiplied);
  invalid.pixels = nullptr;
  drawBitmapWithFill(&invalid, &halfRight.bitmap, drawScaled(1.0f, 1), {0, 4, 0, 4}, false, 1, nullptr);
  EXPECT_EQ(target.at(0, 0), 0xffff0000u);
}

}  // namespace
