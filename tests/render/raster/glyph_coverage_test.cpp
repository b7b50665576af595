// Glyph coverage fills: per-row glyph selection, the two coverage blends,
// the span cursor, glyphs without coverage and the x limit; and the clamped
// single reads of bitmaps and the polygon helpers of perspective drawing.
#include "render/raster/glyph_coverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "render/bitmap/sbitmap_core.h"
#include "render/raster/blend_modes.h"
#include "render/raster/fill_spans.h"
#include "render/raster/r_color.h"
#include "render/raster/span_painters.h"
#include "tests/render/raster/raster_test_support.h"

namespace {

// Renders every glyph as a block of one coverage value, except glyphs whose
// colour has alpha 1 (left without coverage).
class BlockGlyphs final : public GlyphCoverageRenderer {
 public:
  void renderGlyphCoverage(RDensityInfo&, GlyphEntry& entry) override {
    ++rendered;
    if ((entry.color >> 24) == 1) return;
    const std::int32_t w = entry.right - entry.left + 1, h = entry.bottom - entry.top + 1;
    // 8-bit coverage reads bytes: every byte of the words is 128.
    auto& data = store.emplace_back(std::size_t(w) * h, subpixel ? 0x00ff8000u : 0x80808080u);
    if (subpixel && data.size() >= 5) {
      // Skip four pixels after the first; they are empty, as a renderer's
      // skipped pixels are, so spans starting among them paint nothing too.
      data[1] = 0x03000000u;
      std::fill_n(data.begin() + 2, 3, 0u);
    }
    coverages.push_back({std::uint16_t(w), std::uint16_t(h), data.data()});
    entry.coverage = &coverages.back();
  }
  void releaseGlyphCoverage(void*) override { ++released; }

  bool subpixel = false;
  int rendered = 0, released = 0;
  std::deque<std::vector<std::uint32_t>> store;
  std::deque<GlyphCoverage> coverages;
};

struct GlyphScene {
  explicit GlyphScene(std::int32_t type) : fill(&raster) {
    player.renderer = &glyphs;
    glyphs.subpixel = type == kColorGlyphSubpixel;
    raster.setPlayer(&player);
    fill.setColorType(type);
    fill.densityInfo()->init();
    fill.densityInfo()->m_owner = &fill;
  }
  void add(std::int16_t left, std::int16_t top, std::int16_t width, std::int16_t height, std::uint32_t color) {
    fill.densityInfo()->addGlyph({left, std::int16_t(left + width - 1), top, std::int16_t(top + height - 1), color, nullptr, nullptr});
  }
  std::vector<RGBI> span(std::int32_t row, std::int32_t x0, std::int32_t x1) {
    raster.m_rowY = row;
    std::vector<RGBI> out(std::size_t(x1 - x0), RGBI{0, 0, 0, 0});
    fill.m_blendSpan(fill, x0, x1, out.data());
    return out;
  }
  raster_test::FakeRasterPlayer player;
  BlockGlyphs glyphs;
  RRasterizer raster{nullptr};
  RColor fill;
};

TEST(GlyphCoverageTest, RowsSelectTheGlyphsThatCrossThem) {
  GlyphScene s(kColorGlyph8);
  s.fill.m_blendSpan = glyph8BlendSpan;
  s.add(10, 0, 4, 3, 0xffff0000);
  s.add(2, 5, 3, 2, 0xff0000ff);
  s.add(20, 1, 2, 2, 0x01ffffff);  // cannot be rendered
  const std::vector<RGBI> row1 = s.span(1, 0, 24);
  // Coverage 128 of opaque red: 0 + (128 x (255 - 0)) >> 8 = 127.
  EXPECT_EQ(row1[10].red, 127);
  EXPECT_EQ(row1[10].alpha, 127);
  EXPECT_EQ(row1[14].alpha, 0);
  EXPECT_EQ(row1[20].alpha, 0);  // the glyph without coverage paints nothing
  const std::vector<RGBI> row5 = s.span(5, 0, 24);
  EXPECT_EQ(row5[2].blue, 127);
  EXPECT_EQ(row5[10].alpha, 0);
  // Going back up restarts from the first glyph; a span left of the
  // previous one restarts the search.
  EXPECT_EQ(s.span(0, 11, 24)[0].red, 127);
  EXPECT_EQ(s.span(0, 0, 24)[10].red, 127);
  // Nothing from x 32767 on.
  EXPECT_EQ(s.span(0, 32767, 32770)[0].alpha, 0);
  // Coverage is kept: only the glyph that could not be rendered is tried
  // again when the row's list is rebuilt.
  const int rendered = s.glyphs.rendered;
  s.span(2, 0, 24);
  EXPECT_EQ(s.glyphs.rendered, rendered + 1);
  s.fill.freeCache();
  EXPECT_EQ(s.glyphs.released, 0);  // no cache built: nothing released
  s.fill.m_cacheBuilt = 0x80;
  s.fill.freeCache();
  EXPECT_EQ(s.glyphs.released, 2);
}

TEST(GlyphCoverageTest, SubpixelWordsBlendChannelsAndSkip) {
  GlyphScene s(kColorGlyphSubpixel);
  s.fill.m_blendSpan = glyphSubpixelBlendSpan;
  s.add(0, 0, 8, 1, 0xffffffff);
  const std::vector<RGBI> row = s.span(0, 0, 8);
  // Word 0: red coverage 255 and green 128 of white: (255 x 255) >> 8 =
  // 254 and (128 x 255) >> 8 = 127; alpha untouched.
  EXPECT_EQ(row[0].red, 254);
  EXPECT_EQ(row[0].green, 127);
  EXPECT_EQ(row[0].blue, 0);
  EXPECT_EQ(row[0].alpha, 0);
  // Word 1 has top byte 3: pixels 1 to 4 are skipped; 5 blends again.
  for (int x = 1; x <= 4; ++x) EXPECT_EQ(row[x].red, 0) << x;
  EXPECT_EQ(row[5].red, 254);
}

// A frame repainted through two areas, the second starting on the first's
// last pixel row (the pixel rows of two supersampled areas whose shared
// edge falls inside a pixel), shows what one paint of the whole frame
// shows. The fill spans the frame behind an opaque bar, so each row is
// asked for in several spans, the first of them in a gap between glyphs.
TEST(GlyphCoverageTest, RowsRepaintedByASecondAreaMatchOnePaint) {
  struct Case {
    const char* name;
    SRECT first, second;             // pixels
    std::int32_t barLeft, barRight;  // sub-pixels
  };
  const Case cases[] = {
      {"second starts on the last row, further left", {40, 64, 0, 12}, {0, 64, 11, 24}, 24, 32},
      {"the same, the bar's edges inside pixels", {40, 64, 0, 12}, {0, 64, 11, 24}, 25, 31},
      {"second starts on the last row, inside the first's left", {44, 64, 0, 12}, {36, 58, 11, 24}, 154, 162},
      {"second starts on the last row, right of the first", {0, 30, 0, 12}, {20, 64, 11, 24}, 24, 32},
      {"second above the first", {0, 64, 11, 24}, {40, 64, 0, 12}, 24, 32},
      {"side by side", {32, 64, 0, 24}, {0, 32, 0, 24}, 25, 31},
  };
  constexpr std::int32_t kWidth = 64, kHeight = 24, kAntialias = 4;
  // A shape's bitmap fill, smoothed, takes the same pairs of areas.
  SBitmapCore picture;
  ASSERT_TRUE(picture.allocBits(kBitmapArgb32, 5, 3, nullptr, false, true));
  for (std::int32_t i = 0; i < picture.m_rowBytes * 3; ++i) picture.m_bits[i] = std::uint8_t(i * 37 + 11);
  MATRIX stretch;
  stretch._fixed = {0xc0000, 0, 0, 0x70000};
  for (const std::int32_t type : {kColorGlyph8, kColorGlyphSubpixel, kColorBitmap}) {
    // One paint per area with the same fill.
    const auto paint = [&](const Case& c, const std::vector<SRECT>& areas) {
      auto p = std::make_unique<raster_test::Paint>(kWidth, kHeight, kCanvasArgb32Premultiplied, kAntialias);
      auto glyphs = std::make_unique<BlockGlyphs>();
      glyphs->subpixel = type == kColorGlyphSubpixel;
      p->player.renderer = glyphs.get();
      RColor* text = p->scene.fill(p->raster, 1);
      if (type == kColorBitmap) text->setBitmapFill(ColorTransform{}, &picture, stretch, true, false);
      if (type != kColorBitmap) text->setColorType(type);
      text->m_blendMode = kBlendNormal;  // glyph fills paint only as a blend
      if (type != kColorBitmap) {
        text->densityInfo()->init();
        text->densityInfo()->m_owner = text;
      }
      // Three columns of glyphs a row band, the bands overlapping.
      for (std::int16_t top = 0; type != kColorBitmap && top < kHeight; top += 5) {
        for (const std::int16_t left : {10, 30, 50}) {
          const std::int16_t x = std::int16_t(left + top % 3);
          text->densityInfo()->addGlyph({x, std::int16_t(x + 4), top, std::int16_t(top + 6), 0xff204080u, nullptr, nullptr});
        }
      }
      for (const SRECT& area : areas) {
        p->raster.attachDisplayContext(&p->canvas, area, kAntialias);
        p->raster.beginEdges();
        RColor* paper = p->scene.solid(p->raster, 0xffffffffu, 0);
        p->scene.rect(paper, 0, 0, kWidth * kAntialias, kHeight * kAntialias);
        p->shape({paper});
        p->scene.rect(text, 0, 0, kWidth * kAntialias, kHeight * kAntialias);
        p->shape({text});
        RColor* bar = p->scene.solid(p->raster, 0xff00c000u, 2);
        p->scene.rect(bar, c.barLeft, 0, c.barRight, kHeight * kAntialias);
        p->shape({bar});
        p->run();
      }
      text->freeCache();
      return p;
    };
    for (const Case& c : cases) {
      const auto whole = paint(c, {{0, kWidth, 0, kHeight}});
      const auto parts = paint(c, {c.first, c.second});
      std::int32_t differing = 0;
      for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
          bool painted = false;
          for (const SRECT& r : {c.first, c.second}) painted |= x >= r.xmin && x < r.xmax && y >= r.ymin && y < r.ymax;
          if (!painted || whole->pixel(x, y) == parts->pixel(x, y)) continue;
          if (differing++ == 0) ADD_FAILURE() << c.name << ", type " << type << ": first difference at " << x << ", " << y;
        }
      }
      EXPECT_EQ(differing, 0) << c.name << ", type " << type;
    }
  }
}

TEST(GlyphCoverageTest, SortKeyPairs) {
  std::vector<GlyphKeyPair> pairs;
  for (int k : {5, -3, 9, 0, 5, 1}) pairs.push_back({k, nullptr});
  sortKeyPairs(pairs.data(), 0, std::int32_t(pairs.size()) - 1);
  std::vector<int> keys;
  for (const auto& p : pairs) keys.push_back(p.key);
  EXPECT_EQ(keys, (std::vector<int>{-3, 0, 1, 5, 5, 9}));
}

TEST(BitmapReadsTest, ClampedSingleReads) {
  SBitmapCore empty;
  RGBI out{};
  bitmapGetPixel(empty, 3, 3, out);
  EXPECT_EQ(out.alpha, 255);
  EXPECT_EQ(out.red, 0);

  SBitmapCore column;
  ASSERT_TRUE(column.allocBits(kBitmapRgb555, 1, 2, nullptr, false, true));
  reinterpret_cast<std::uint16_t*>(column.m_bits)[0] = 12 << 5;  // green 12
  reinterpret_cast<std::uint16_t*>(column.m_bits + column.m_rowBytes)[0] = 31 << 10;
  bitmapGetPixel(column, -5, 0, out);
  EXPECT_EQ(out.green, 103);
  // A one-pixel-wide bitmap gives its column's colour for any x.
  bitmapGetPixelBilinear(column, 0x7ffff, 0, out);
  EXPECT_EQ(out.green, 103);
  EXPECT_EQ(out.red, 0);
}

TEST(PolygonHelpersTest, ClipAgainstAPlane) {
  const float square[] = {0, 0, 1, 1, 4, 0, 1, 1, 4, 4, 1, 1, 0, 4, 1, 1};
  float out[32];
  EXPECT_EQ(clipPolygonToPlane(-1.0f, 0, square, 4, out), 4);
  EXPECT_EQ(std::vector<float>(out, out + 16), std::vector<float>(square, square + 16));
  EXPECT_EQ(clipPolygonToPlane(5.0f, 0, square, 4, out), 0);
  ASSERT_EQ(clipPolygonToPlane(2.0f, 0, square, 4, out), 4);
  EXPECT_FLOAT_EQ(out[0], 2.0f);   // the crossing on the bottom edge
  EXPECT_FLOAT_EQ(out[12], 2.0f);  // and on the top edge
  offsetPolygon(out, 4, 1.0f, -1.0f);
  EXPECT_FLOAT_EQ(out[0], 3.0f);
  EXPECT_FLOAT_EQ(out[1], -1.0f);
}

}  // namespace
