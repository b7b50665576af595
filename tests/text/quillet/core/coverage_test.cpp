#include "text/quillet/core/coverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/text/quillet/core/quillet_test_support.h"
#include "text/quillet/core/distance_grid.h"
#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/core/glyph_placement.h"

namespace coverage_test {

using namespace quillet;
using quillet_test::BitmapPtr;
using quillet_test::makeBitmap;
using quillet_test::scaleParams;

using quillet_test::kOne;

// Grey coverage of one row of sample values.
std::vector<std::uint8_t> grey(const std::vector<std::int32_t>& samples, const RenderParams& params) {
  std::vector<std::int32_t> values = samples;
  DistanceGrid grid{std::int32_t(values.size()), 1, kOne, kOne, kOne, kOne, values.data()};
  BitmapPtr bitmap = makeBitmap(0, std::uint32_t(values.size()), 1);
  std::memset(bitmap->pixels, 0, values.size());
  convertToCoverage(grid, params, 0, *bitmap);
  return {bitmap->pixels, bitmap->pixels + values.size()};
}

// Sub-pixel coverage of one row: three samples per pixel.
std::vector<std::uint32_t> subpixel(const std::vector<std::int32_t>& samples, const RenderParams& params) {
  std::vector<std::int32_t> values = samples;
  const std::uint32_t width = std::uint32_t(values.size() / 3);
  DistanceGrid grid{std::int32_t(values.size()), 1, 0x5555, kOne, 3 * kOne, kOne, values.data()};
  BitmapPtr bitmap = makeBitmap(1, width, 1);
  std::memset(bitmap->pixels, 0, width * 4);
  convertToCoverage(grid, params, 1, *bitmap);
  const auto* pixels = reinterpret_cast<const std::uint32_t*>(bitmap->pixels);
  return {pixels, pixels + width};
}

TEST(CoverageTest, LinearRampBetweenTheCutoffs) {
  const RenderParams params = scaleParams(1.0f, -0.5f, 0.5f);
  EXPECT_EQ(grey({-kOne, -kOne / 2, 0, kOne / 4, kOne / 2, kOne, kFarDistance, -kFarDistance}, params),
            (std::vector<std::uint8_t>{0, 0, 127, 191, 255, 255, 0, 255}));
}

TEST(CoverageTest, NarrowCutoffsGiveAHardEdgeAtTheirMean) {
  const struct {
    const char* name;
    float outside, inside;
  } cases[] = {
      {"two_units_apart", 0.25f, 0.25f + 2.0f / 65536},
      {"equal", 0.25f, 0.25f},
      {"reversed", 0.375f, 0.125f},
  };
  for (const auto& c : cases) {
    const RenderParams params = scaleParams(1.0f, c.outside, c.inside);
    EXPECT_EQ(grey({0, kOne / 4, kOne / 4 + 2, kOne}, params), (std::vector<std::uint8_t>{0, 0, 255, 255}))
        << c.name;
  }
}

TEST(CoverageTest, ExponentBendsTheRampButKeepsItsEnds) {
  RenderParams params = scaleParams(1.0f, -0.5f, 0.5f);
  params.coverageExponent = 2.0f;
  const std::vector<std::uint8_t> bent = grey({-kOne / 2, 0, kOne / 2}, params);
  EXPECT_EQ(bent[0], 0);
  EXPECT_EQ(bent[2], 255);
  EXPECT_NEAR(bent[1], 63, 1);  // 0.5 squared
}

TEST(CoverageTest, SubpixelPixelsFromThreeSamples) {
  const RenderParams params = scaleParams(1.0f, -0.5f, 0.5f);
  const std::int32_t out = -kOne;
  const std::int32_t in = kOne;
  // Pixel i takes samples 3i - 1, 3i and 3i + 1. Pixel 0 is outside
  // (untouched); pixel 1 is R 127, G 0, B 127; pixel 2 is fully inside;
  // pixel 3 is R 255, G 255, B 127. Alpha is the largest channel.
  const std::vector<std::uint32_t> pixels =
      subpixel({out, out, 0, out, 0, in, in, in, in, in, 0, out}, params);
  EXPECT_EQ(pixels[0], 0u);
  EXPECT_EQ(pixels[1], 0x7F7F007Fu);
  EXPECT_EQ(pixels[2], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[3], 0xFFFFFF7Fu);

  // The first pixel of a row starts with red 0 whatever came before.
  const std::vector<std::uint32_t> first = subpixel({in, in, in}, params);
  EXPECT_EQ(first[0], 0xFF00FFFFu);
}

TEST(CoverageTest, FringeFilter) {
  RenderParams params = scaleParams(1.0f, -0.5f, 0.5f);
  const std::vector<std::int32_t> samples = {-kOne, -kOne, -kOne, kOne, kOne, kOne};  // pixel 1: R 0, G 255, B 255
  // Off: the channels as computed.
  EXPECT_EQ(subpixel(samples, params)[1], 0xFF00FFFFu);
  // Strength 1.0 (limit 0): grey at the luma I = 149 + 29 = 178.
  params.subpixelFilter = 1;
  params.subpixelFilterStrength = 1.0f;
  EXPECT_EQ(subpixel(samples, params)[1], 0xB2B2B2B2u);
  // Strength 0.0 means the default limit of 64; 0.5 a limit of 32. Total
  // deviation from the luma drops to about the limit.
  for (float strength : {0.0f, 0.5f}) {
    params.subpixelFilterStrength = strength;
    const std::uint32_t pixel = subpixel(samples, params)[1];
    const int r = int(pixel >> 16 & 0xFF), g = int(pixel >> 8 & 0xFF), b = int(pixel & 0xFF);
    const int luma = 178;
    const int limit = strength == 0.0f ? 64 : 32;
    EXPECT_NEAR(std::abs(r - luma) + std::abs(g - luma) + std::abs(b - luma), limit, 3) << strength;
    EXPECT_EQ(int(pixel >> 24), std::max({r, g, b})) << strength;
  }
}

TEST(CoverageTest, OtherKindsWriteNothing) {
  const RenderParams params = scaleParams(1.0f, -0.5f, 0.5f);
  std::vector<std::int32_t> values(6, kOne);
  DistanceGrid grid{6, 1, 0x5555, kOne, 3 * kOne, kOne, values.data()};
  for (std::int32_t kind : {2, 3, 4, 7, -1}) {
    BitmapPtr bitmap = makeBitmap(1, 2, 1);
    std::memset(bitmap->pixels, 0, 8);
    convertToCoverage(grid, params, kind, *bitmap);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bitmap->pixels[i], 0) << kind;
  }
  // A sub-pixel render into a one-byte bitmap would write past its pixels:
  // nothing is written.
  BitmapPtr narrow = makeBitmap(0, 2, 1);
  std::memset(narrow->pixels, 0, 2);
  convertToCoverage(grid, params, 1, *narrow);
  EXPECT_EQ(narrow->pixels[0], 0);
}

TEST(CoverageTest, LumaTables) {
  EXPECT_EQ(kLumaRed[255] + kLumaGreen[255] + kLumaBlue[255], 254);
  EXPECT_EQ(kLumaRed[100], 29);
  EXPECT_EQ(kLumaGreen[100], 58);
  EXPECT_EQ(kLumaBlue[100], 11);
}

}  // namespace coverage_test
