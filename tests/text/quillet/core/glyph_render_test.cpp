#include "text/quillet/core/glyph_render.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gc/enter_frame.h"
#include "tests/support/time_bounds.h"
#include "tests/text/quillet/core/quillet_test_support.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/core/glyph_placement.h"
#include "text/quillet/core/prepared_outline.h"
#include "tests/support/thread_cpu_clock.h"

namespace glyph_render_test {

using namespace quillet;
using quillet_test::bitsOf;
using quillet_test::BitmapPtr;
using quillet_test::makeBitmap;
using quillet_test::OutlinePtr;
using quillet_test::scaleParams;
using quillet_test::squarePath;
using quillet_test::TestPath;

std::vector<std::uint8_t> greyRow(const GlyphBitmap& bitmap, int row) {
  const std::uint8_t* at = bitmap.pixels + std::size_t(row) * bitmap.width;
  return {at, at + bitmap.width};
}

TEST(GlyphRenderTest, TwelvePixelSquareByteForByte) {
  const std::vector<std::uint8_t> empty(12, 0);
  const std::vector<std::uint8_t> bottom = {0, 0, 207, 207, 207, 207, 207, 207, 207, 207, 159, 0};
  const std::vector<std::uint8_t> middle = {0, 0, 207, 255, 255, 255, 255, 255, 255, 255, 159, 0};
  const std::vector<std::uint8_t> top = {0, 0, 159, 159, 159, 159, 159, 159, 159, 159, 159, 0};
  for (bool clockwise : {false, true}) {
    TestPath path = squarePath(clockwise);
    OutlinePtr outline(prepareOutline(nullptr, path.data()));
    ASSERT_EQ(toFixed(outline->xMin), 9215);
    ASSERT_EQ(toFixed(outline->xMax), 55295);
    BitmapPtr bitmap = makeBitmap(0, 12, 12);
    std::memset(bitmap->pixels, 0xEE, 144);
    RenderParams params = scaleParams(12.0f);
    renderGlyphBitmap(nullptr, outline.get(), params, *bitmap);
    for (int row = 0; row < 12; ++row) {
      const std::vector<std::uint8_t>& expected =
          row == 2 ? bottom : row == 10 ? top : (row >= 3 && row <= 9) ? middle : empty;
      EXPECT_EQ(greyRow(*bitmap, row), expected) << "row " << row << (clockwise ? " clockwise" : "");
    }
  }
}

TEST(GlyphRenderTest, KindsTwoToFourStayBlank) {
  TestPath path = squarePath();
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  for (std::int32_t kind : {2, 3, 4}) {
    BitmapPtr bitmap = makeBitmap(1, 12, 12);
    std::memset(bitmap->pixels, 0xEE, 12 * 12 * 4);
    RenderParams params = scaleParams(12.0f);
    params.kind = kind;
    renderGlyphBitmap(nullptr, outline.get(), params, *bitmap);
    const std::vector<std::uint8_t> pixels(bitmap->pixels, bitmap->pixels + 12 * 12 * 4);
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(12 * 12 * 4, 0)) << "kind " << kind;
  }
}

TEST(GlyphRenderTest, SubpixelSquareCoversThePixelsInside) {
  TestPath path = squarePath();
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  BitmapPtr bitmap = makeBitmap(1, 12, 12);
  RenderParams params = scaleParams(12.0f);
  params.kind = 1;
  renderGlyphBitmap(nullptr, outline.get(), params, *bitmap);
  const auto* pixels = reinterpret_cast<const std::uint32_t*>(bitmap->pixels);
  EXPECT_EQ(pixels[6 * 12 + 6], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[6 * 12 + 0], 0u);
  EXPECT_EQ(pixels[0], 0u);
  // The left edge lies at 12 * 9215/65536 = 1.687: pixel 1's samples at
  // 0.667 and 1.0 are beyond the cutoff, its blue one at 1.333 is 0.354
  // outside: coverage 37, also the alpha.
  EXPECT_EQ(pixels[6 * 12 + 1], 0x25000025u);
}

TEST(GlyphRenderTest, FailuresLeaveAClearedBitmap) {
  TestPath path = squarePath();
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  TestPath emptyPath(0, 0, 1024, 1024);
  OutlinePtr empty(prepareOutline(nullptr, emptyPath.data()));
  OutlinePtr foreign(prepareOutline(nullptr, path.data()));
  foreign->magic ^= 1;

  struct Case {
    const char* name;
    const PreparedOutline* outline;
    std::int32_t kind;
  };
  const Case cases[] = {
      {"null_outline", nullptr, 0},
      {"wrong_magic", foreign.get(), 0},
      {"no_elements", empty.get(), 0},
      {"kind_5", outline.get(), 5},
      {"kind_minus_1", outline.get(), -1},
  };
  for (const Case& c : cases) {
    BitmapPtr bitmap = makeBitmap(0, 12, 12);
    std::memset(bitmap->pixels, 0xEE, 144);
    RenderParams params = scaleParams(12.0f);
    params.kind = c.kind;
    renderGlyphBitmap(nullptr, c.outline, params, *bitmap);
    EXPECT_EQ(std::vector<std::uint8_t>(bitmap->pixels, bitmap->pixels + 144), std::vector<std::uint8_t>(144, 0))
        << c.name;
  }
}

// An embedded glyph of 450,000 elements (filled, or a stroked centre line)
// drawn with outline hinting at text sizes: it took 42 seconds in the
// hinters, whose work grows with the square of the elements.
TEST(GlyphRenderTest, AGlyphOfFourHundredFiftyThousandElementsRendersUnderASecond) {
  for (const std::int32_t kind : {0, 1}) {
    TestPath path(0, 0, 1024, 1024);
    path.record.kind = kind;
    path.record.strokeWidth = kind == 1 ? 1.0f : 0.0f;
    for (int i = 0; i < 90000; ++i) {
      const float x = 8 + float(i % 300) * 3.3f, y = 8 + float(i / 300) * 3.3f;
      path.moveTo(x, y);
      path.lineTo(x + 2, y);
      path.lineTo(x + 2, y + 2);
      path.lineTo(x, y + 2);
      path.lineTo(x, y);
    }
    OutlinePtr outline(prepareOutline(nullptr, path.data()));
    ASSERT_NE(outline, nullptr) << kind;
    ASSERT_EQ(outline->elementCount, 450000u) << kind;
    for (const float size : {12.0f, 24.0f}) {
      BitmapPtr bitmap = makeBitmap(0, std::uint32_t(size), std::uint32_t(size));
      RenderParams params = scaleParams(size);
      params.hintMode = 3;
      params.deviceSize = size;
      const double start = test_support::threadCpuSeconds();  // this thread's processor time: load does not count
      renderGlyphBitmap(nullptr, outline.get(), params, *bitmap);
      EXPECT_LT(test_support::threadCpuSeconds() - start, 1.0 * time_bounds::kSanitizerSlowdown)
          << kind << " at " << size;
    }
  }
}

TEST(GlyphRenderTest, EmptyBitmapIsNotTouched) {
  TestPath path = squarePath();
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  // Room for pixels behind a bitmap that claims none: they must stay.
  BitmapPtr bitmap = makeBitmap(0, 12, 12);
  std::memset(bitmap->pixels, 0xEE, 144);
  bitmap->width = 0;
  RenderParams params = scaleParams(12.0f);
  renderGlyphBitmap(nullptr, outline.get(), params, *bitmap);
  EXPECT_EQ(bitmap->pixels[0], 0xEE);
  bitmap->width = 12;
  bitmap->height = 0;
  renderGlyphBitmap(nullptr, outline.get(), params, *bitmap);
  EXPECT_EQ(bitmap->pixels[0], 0xEE);
}

// A stroked centre line: a horizontal line through the middle of the square.
TestPath strokedLine(float width) {
  TestPath path(0, 512, 1024, 512);
  path.record.kind = 1;
  path.record.strokeWidth = width;
  path.moveTo(0, 512);
  path.lineTo(1024, 512);
  return path;
}

TEST(GlyphRenderTest, StrokedLineRestoresTheCutoffsBitForBit) {
  TestPath path = strokedLine(100.0f);
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  BitmapPtr bitmap = makeBitmap(0, 40, 40);
  RenderParams params = scaleParams(40.0f, -0.3141f, 0.4271f);
  renderGlyphBitmap(nullptr, outline.get(), params, *bitmap);
  EXPECT_EQ(bitsOf(params.outsideCutoff), bitsOf(-0.3141f));
  EXPECT_EQ(bitsOf(params.insideCutoff), bitsOf(0.4271f));
  // The stroke is covered along its centre row, not far from it.
  const std::int32_t centre = toFixed(40.0f * outline->yMin + 40.0f * outline->strokeWidth / 2) >> 16;
  EXPECT_EQ(bitmap->pixels[std::size_t(centre) * 40 + 20], 255);
  EXPECT_EQ(bitmap->pixels[0], 0);
}

// A stroke 300 pixels wide: a line of 100 path units with a 300-unit stroke
// has the box (-150, -150)-(250, 150), so the unit square is 560 units and a
// 560-pixel scale makes path units pixels (up to the 16.16 scale).
TestPath wideStroke() {
  TestPath path(0, 0, 100, 0);
  path.record.kind = 1;
  path.record.strokeWidth = 300.0f;
  path.moveTo(0, 0);
  path.lineTo(100, 0);
  return path;
}

TEST(GlyphRenderTest, StrokeCountsAs216PixelsAtMost) {
  TestPath path = wideStroke();
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  BitmapPtr bitmap = makeBitmap(0, 560, 560);
  RenderParams params = scaleParams(560.0f);
  renderGlyphBitmap(nullptr, outline.get(), params, *bitmap);
  ASSERT_NEAR(560.0f * outline->strokeWidth, 300.0f, 1.0f);
  const int line = int(560.0f * (outline->yMin + outline->strokeWidth / 2));
  auto pixel = [&](int row) { return bitmap->pixels[std::size_t(row) * 560 + 250]; };
  EXPECT_EQ(pixel(line), 255);
  EXPECT_EQ(pixel(line + 100), 255);
  EXPECT_EQ(pixel(line - 100), 255);
  // Within the 300-pixel stroke but beyond 108 pixels of its centre line.
  EXPECT_EQ(pixel(line + 120), 0);
  EXPECT_EQ(pixel(line - 120), 0);
  EXPECT_EQ(params.outsideCutoff, -0.5f);
  EXPECT_EQ(params.insideCutoff, 0.5f);

  // Sampled, every value rises by 108 rather than 150.
  std::vector<float> out(560 * 560);
  sampleDistanceField(nullptr, outline.get(), 4.0f, out.data(), 560, 560);
  const float centre = 560.0f * (outline->yMin + outline->strokeWidth / 2);
  EXPECT_NEAR(out[std::size_t(line + 10) * 560 + 250], 108.0f - (float(line + 10) - centre), 0.01f);
  EXPECT_EQ(out[0], -128.0f + 108.0f);
}

TEST(DistanceFieldSamplingTest, TenByFiveSquareWorkedExample) {
  TestPath path = squarePath();
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  std::vector<float> out(50, 77.0f);
  sampleDistanceField(nullptr, outline.get(), 4.0f, out.data(), 10, 5);
  auto at = [&](int i, int j) { return out[std::size_t(j) * 10 + std::size_t(i)]; };
  const std::int32_t edge = -5 * 9215;
  for (int i = 2; i <= 8; ++i) EXPECT_EQ(toFixed(at(i, 0)), edge) << i;
  EXPECT_EQ(toFixed(at(0, 1)), edge);
  EXPECT_NEAR(at(0, 0), -0.994f, 1e-3f);
  EXPECT_NEAR(at(4, 2), 1.297f, 1e-3f);
  EXPECT_NEAR(at(4, 3), 1.219f, 1e-3f);
}

TEST(DistanceFieldSamplingTest, EmptyGridsAndNullOutlines) {
  TestPath path = squarePath();
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  std::vector<float> out(4, 77.0f);
  sampleDistanceField(nullptr, outline.get(), 4.0f, out.data(), 0, 2);
  sampleDistanceField(nullptr, outline.get(), 4.0f, out.data(), 2, 0);
  EXPECT_EQ(out, std::vector<float>(4, 77.0f));
  sampleDistanceField(nullptr, nullptr, 4.0f, out.data(), 2, 2);
  for (float v : out) EXPECT_EQ(bitsOf(v), 0u);
}

TEST(DistanceFieldSamplingTest, FarSamplesHoldTheFarValue) {
  TestPath path = squarePath();
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  // 100 samples across the unit square: the square runs from about 14 to
  // 84, so with a spread of 4 the corner is far outside and the centre far
  // inside.
  std::vector<float> out(100 * 100);
  sampleDistanceField(nullptr, outline.get(), 4.0f, out.data(), 100, 100);
  EXPECT_EQ(out[0], -128.0f);
  EXPECT_EQ(out[50 * 100 + 50], 128.0f);
  EXPECT_NEAR(out[50 * 100 + 15], 15.0f - 100.0f * 9215 / 65536, 0.01f);
}

TEST(DistanceFieldSamplingTest, WideGridCells) {
  // m = 100: cells of 100/220 across (about 0.4545) and 1.0 down.
  TestPath path = squarePath();
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  std::vector<float> out(220 * 100);
  sampleDistanceField(nullptr, outline.get(), 4.0f, out.data(), 220, 100);
  // Column 110 lies at x = 50, inside; row 50 at y = 50.
  EXPECT_EQ(out[50 * 220 + 110], 128.0f);
  // The left edge at 100 * 9215/65536 = 14.06; column 33 at 33 * 0.4545 = 15.0.
  EXPECT_NEAR(out[50 * 220 + 33], 15.0f - 14.06f, 0.02f);
}

TEST(DistanceFieldSamplingTest, StrokedLineComesOutHalfAWidthHigher) {
  TestPath path = strokedLine(100.0f);
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  const int n = 50;
  std::vector<float> out(n * n);
  sampleDistanceField(nullptr, outline.get(), 4.0f, out.data(), n, n);
  // The unit square is n wide: the stroke is n * strokeWidth samples wide
  // and lies along y = n * yCentre.
  const float width = float(n) * outline->strokeWidth;
  const float centre = float(n) * (outline->yMin + outline->strokeWidth / 2);
  const int row = int(std::floor(centre));
  EXPECT_NEAR(out[std::size_t(row) * n + 25], width / 2 - (centre - float(row)), 0.01f);
  // Far samples: -128 + half the width.
  EXPECT_NEAR(out[0], -128.0f + width / 2, 0.01f);
}

}  // namespace glyph_render_test
