// The colour matrix: which of the three paths each matrix takes, their
// results worked by hand, transparent pixels, limits, and the formats.
#include "render/filters/color_matrix_filter.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "tests/render/filters/filter_test_support.h"

namespace {

using filter_test::pixel;

std::unique_ptr<ColorMatrixFilter> matrix(const std::array<float, 20>& m) {
  auto f = std::make_unique<ColorMatrixFilter>();
  std::copy(m.begin(), m.end(), f->m_matrix);
  f->prepareMatrix();
  return f;
}

constexpr std::array<float, 20> kIdentity = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

// The filter over a one-row canvas of the given pixels; the results.
std::vector<std::uint32_t> run(ColorMatrixFilter& f, const std::vector<std::uint32_t>& words,
                               std::int32_t sourceFormat = kCanvasArgb32Premultiplied,
                               std::int32_t destinationFormat = kCanvasArgb32Premultiplied) {
  filter_test::Scene scene;
  const std::int32_t n = std::int32_t(words.size());
  Canvas* source = scene.canvas(n, 1, sourceFormat);
  Canvas* destination = scene.canvas(n, 1, destinationFormat);
  for (std::int32_t x = 0; x < n; ++x) pixel(*source, x, 0) = words[std::size_t(x)];
  const SRECT whole = {0, n, 0, 1};
  EXPECT_TRUE(f.apply(source, whole, destination, whole, whole, {}));
  std::vector<std::uint32_t> out;
  for (std::int32_t x = 0; x < n; ++x) out.push_back(pixel(*destination, x, 0));
  return out;
}

TEST(ColorMatrixFilterTest, PathsChosenByPrepareMatrix) {
  struct Case {
    const char* name;
    std::array<float, 20> m;
    bool alphaOnly, fixed;
  };
  std::array<float, 20> half = kIdentity, oneAndHalf = kIdentity, heavy = kIdentity, offsetAlpha = kIdentity,
                        bigOffset = kIdentity, negative = kIdentity;
  half[18] = 0.5f;
  oneAndHalf[18] = 1.5f;
  heavy[0] = 15.0f;
  heavy[1] = 0.7f;  // 15.7 x 2048 = 32153.6 > 32000
  offsetAlpha[18] = 0.5f;
  offsetAlpha[19] = 1.0f;
  bigOffset[4] = 8001;  // 4 x 8001 = 32004
  negative[5] = -15.7f;
  const Case cases[] = {
      {"identity", kIdentity, true, false},
      {"alpha_half", half, true, false},
      {"alpha_one_and_half", oneAndHalf, false, true},
      {"alpha_half_with_offset", offsetAlpha, false, true},
      {"row_above_15.625", heavy, false, false},
      {"offset_above_8000", bigOffset, false, false},
      {"negative_row", negative, false, false},
  };
  for (const Case& c : cases) {
    auto f = matrix(c.m);
    EXPECT_EQ(f->m_alphaOnly, c.alphaOnly) << c.name;
    EXPECT_EQ(f->m_useFixed, c.fixed) << c.name;
  }
  auto f = matrix(oneAndHalf);
  EXPECT_EQ(f->m_fixedMatrix[18], 3072);
  EXPECT_EQ(f->m_fixedMatrix[0], 2048);
}

TEST(ColorMatrixFilterTest, ResultsOfEachPath) {
  // Alpha only: every stored channel times trunc(0.5 x 256) = 128, >> 8.
  std::array<float, 20> half = kIdentity;
  half[18] = 0.5f;
  EXPECT_EQ(run(*matrix(half), {0xFF804020, 0x81818181}), (std::vector<std::uint32_t>{0x7F402010, 0x40404040}));
  // Fixed: the identity through the fixed path gives the source back up
  // to un-premultiplying and premultiplying again.
  std::array<float, 20> nearIdentity = kIdentity;
  nearIdentity[3] = 0.0001f;  // not the identity, still fixed: red += alpha x 0.0001 rounds to 0
  auto fixed = matrix(nearIdentity);
  ASSERT_TRUE(fixed->m_useFixed);
  const std::vector<std::uint32_t> words = {0xFF102030, 0x80402010, 0x01010101, 0xFFFFFFFF};
  std::vector<std::uint32_t> expected;
  for (const std::uint32_t w : words) expected.push_back(argbScale(argbUnpremultiply(w) | 0xFF000000u, w >> 24));
  EXPECT_EQ(run(*fixed, words), expected);
  // Alpha 1.5 is fixed point and saturates: 128 x 1.5 = 192; 255 stays.
  std::array<float, 20> oneAndHalf = kIdentity;
  oneAndHalf[18] = 1.5f;
  EXPECT_EQ(run(*matrix(oneAndHalf), {0x80800000, 0xFF00FF00}),
            (std::vector<std::uint32_t>{argbScale(0xFFFF0000u, 192), 0xFF00FF00}));
  // Float: a red factor of 16 over the limit; 0x0C x 16 = 192.
  std::array<float, 20> heavy = kIdentity;
  heavy[0] = 16.0f;
  auto floating = matrix(heavy);
  ASSERT_FALSE(floating->m_useFixed || floating->m_alphaOnly);
  EXPECT_EQ(run(*floating, {0xFF0C0000, 0xFF100000}), (std::vector<std::uint32_t>{0xFFC00000, 0xFFFF0000}));
}

TEST(ColorMatrixFilterTest, TransparentPixelsAndLimits) {
  // A transparent black pixel takes the offsets: 255, 0, 0, 255 is opaque
  // red; the float path gives the same.
  std::array<float, 20> red = kIdentity;
  red[4] = 255;
  red[19] = 255;
  EXPECT_EQ(run(*matrix(red), {0})[0], 0xFFFF0000u);
  red[0] = 20;  // float path
  ASSERT_FALSE(matrix(red)->m_useFixed);
  EXPECT_EQ(run(*matrix(red), {0})[0], 0xFFFF0000u);
  // Half the alpha offset gives a premultiplied half red (lrint(127.5) = 128).
  red[0] = 1;
  red[19] = 127.5f;
  EXPECT_EQ(run(*matrix(red), {0})[0], argbScale(0xFFFF0000u, 128));
  // Offset 300 for red gives 255; a negative result gives 0.
  std::array<float, 20> limits = kIdentity;
  limits[4] = 300;
  limits[9] = -300;
  EXPECT_EQ(run(*matrix(limits), {0xFF102030})[0], 0xFFFF0030u);
  limits[0] = 20;  // float path, same limits
  EXPECT_EQ(run(*matrix(limits), {0xFF102030})[0], 0xFFFF0030u);
  // An opaque destination gets the colour with alpha 0xFF, whatever the
  // alpha row says.
  std::array<float, 20> clear = kIdentity;
  clear[18] = 0;
  clear[19] = 0;
  clear[0] = 2;
  EXPECT_EQ(run(*matrix(clear), {0xFF102030}, kCanvasArgb32Premultiplied, kCanvasRgb32Opaque)[0], 0xFF202030u);
  EXPECT_EQ(run(*matrix(clear), {0xFF102030})[0], 0u);
}

TEST(ColorMatrixFilterTest, FormatsCloneAndEquality) {
  filter_test::Scene scene;
  Canvas* sixteen = scene.canvas(4, 4, kCanvasRgb555);
  Canvas* words = scene.canvas(4, 4);
  const SRECT whole = {0, 4, 0, 4};
  ColorMatrixFilter f;
  EXPECT_FALSE(f.apply(words, whole, sixteen, whole, whole, {}));
  SRECT out;
  f.outputBounds(whole, {1, 3, 1, 3}, out, 20, {});
  EXPECT_EQ(filter_test::fields(out), filter_test::fields({1, 3, 1, 3}));
  std::array<float, 20> m = kIdentity;
  m[0] = 20;
  auto g = matrix(m);
  std::unique_ptr<SurfaceFilter> copy(g->clone());
  auto& c = static_cast<ColorMatrixFilter&>(*copy);
  EXPECT_TRUE(c.equals(*g));
  EXPECT_EQ(c.m_useFixed, g->m_useFixed);
  EXPECT_EQ(c.m_alphaOnly, g->m_alphaOnly);
  c.m_matrix[19] = 1;
  EXPECT_FALSE(c.equals(*g));
}

}  // namespace
