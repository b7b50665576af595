// The convolution filter: kernels worked by hand (identity, doubling, the
// unnormalised divisor 0, even sizes), the edge rules, copies for empty
// matrices, the grow-only matrix storage, clones, and what the SWF reader
// refuses.
#include "render/filters/convolution_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/surface/surface_filter_list.h"
#include "tests/render/filters/filter_test_support.h"

namespace {

using filter_test::fields;
using filter_test::pixel;

void setKernel(ConvolutionFilter& f, std::int32_t columns, std::int32_t rows, const std::vector<float>& weights) {
  f.setMatrixSize(columns, rows);
  for (std::size_t i = 0; i < weights.size(); ++i) f.m_matrix[i] = weights[i];
}

// A source with a few colours and alphas; the filter over all of it into a
// destination of the output bounds.
struct ConvolutionRun {
  ConvolutionRun(filter_test::Scene& scene, Canvas* source, ConvolutionFilter& f) {
    const SRECT whole = {0, source->width, 0, source->height};
    f.outputBounds(whole, whole, bounds, 1, {});
    destination = scene.canvas(bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin);
    ok = f.apply(source, whole, destination, bounds, whole, {});
  }
  std::uint32_t at(std::int32_t x, std::int32_t y) const { return pixel(*destination, x - bounds.xmin, y - bounds.ymin); }
  SRECT bounds{};
  Canvas* destination = nullptr;
  bool ok = false;
};

Canvas* patterned(filter_test::Scene& scene) {
  Canvas* source = scene.canvas(6, 5);
  const std::uint32_t words[] = {0xFF102030, 0x80402010, 0xFF808080, 0x40201000, 0, 0xFFFFFFFF};
  for (std::int32_t y = 0; y < 5; ++y)
    for (std::int32_t x = 0; x < 6; ++x) pixel(*source, x, y) = words[(x + 2 * y) % 6];
  return source;
}

TEST(ConvolutionFilterTest, KernelsWorkedByHand) {
  filter_test::Scene scene;
  Canvas* source = patterned(scene);
  // A centred 1 in a 3 x 3 matrix reproduces the source (unpremultiplied
  // and premultiplied again).
  ConvolutionFilter identity;
  setKernel(identity, 3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0});
  ConvolutionRun same(scene, source, identity);
  ASSERT_TRUE(same.ok);
  EXPECT_EQ(fields(same.bounds), fields({-1, 7, -1, 6}));
  for (std::int32_t y = 0; y < 5; ++y)
    for (std::int32_t x = 0; x < 6; ++x) {
      const std::uint32_t p = pixel(*source, x, y);
      ASSERT_EQ(same.at(x, y), argbScale(argbUnpremultiply(p) | 0xFF000000u, p >> 24)) << x << "," << y;
    }
  // [2] doubles each channel, capped at 255; the alpha is kept.
  ConvolutionFilter twice;
  setKernel(twice, 1, 1, {2});
  ConvolutionRun doubled(scene, source, twice);
  EXPECT_EQ(doubled.at(0, 0), 0xFF204060u);
  // 0x80402010 un-premultiplies (factor 65280 / 128 = 510, rounded down) to
  // 127, 64, 32: doubled 254, 128, 64, premultiplied again by 128.
  EXPECT_EQ(doubled.at(1, 0), argbScale(0xFFFE8040u, 0x80));
  EXPECT_EQ(doubled.at(1, 0), 0x807F4020u);
  EXPECT_EQ(doubled.at(2, 0), 0xFFFFFFFFu);
  // All ones with divisor 0 is not normalised: the sum of nine opaque
  // 0x10 greys is 0x90.
  Canvas* grey = scene.canvas(5, 5);
  filter_test::fill(*grey, {0, 5, 0, 5}, 0xFF101010);
  ConvolutionFilter sum;
  setKernel(sum, 3, 3, std::vector<float>(9, 1.0f));
  sum.m_divisor = 0;
  EXPECT_EQ(ConvolutionRun(scene, grey, sum).at(2, 2), 0xFF909090u);
  // Bias and divisor: (9 x 16) / 9 + 10.
  sum.m_divisor = 9;
  sum.m_bias = 10;
  EXPECT_EQ(ConvolutionRun(scene, grey, sum).at(2, 2), 0xFF1A1A1Au);
}

TEST(ConvolutionFilterTest, EdgeRules) {
  filter_test::Scene scene;
  Canvas* grey = scene.canvas(5, 5);
  filter_test::fill(*grey, {0, 5, 0, 5}, 0xFF909090);
  ConvolutionFilter box;
  setKernel(box, 3, 3, std::vector<float>(9, 1.0f));
  box.m_divisor = 9;
  box.m_preserveAlpha = false;
  // Clamped, the border repeats: a flat image stays flat, in the bounds too.
  ConvolutionRun clamped(scene, grey, box);
  EXPECT_EQ(clamped.at(0, 0), 0xFF909090u);
  EXPECT_EQ(clamped.at(-1, -1), 0xFF909090u);
  // Without clamping the edge colour (transparent black) darkens and
  // clears the border: a corner sees 4 of 9 taps inside.
  box.m_clamp = false;
  ConvolutionRun edged(scene, grey, box);
  EXPECT_EQ(edged.at(2, 2), 0xFF909090u);
  EXPECT_EQ(edged.at(0, 0), argbScale(0xFF404040u, 0x71));  // 144 x 4 / 9 = 64; 255 x 4 / 9 = 113.3
  EXPECT_EQ(edged.at(-1, -1), argbScale(0xFF101010u, 0x1C)); // one tap inside: 16 and 28.3
  // Preserved alpha outside the source is the edge colour's.
  box.m_preserveAlpha = true;
  box.m_edgeColor = 0x80FFFFFF;
  EXPECT_EQ(ConvolutionRun(scene, grey, box).at(-1, 2) >> 24, 0x80u);
}

TEST(ConvolutionFilterTest, EvenSizesAndEmptyMatrices) {
  filter_test::Scene scene;
  Canvas* source = scene.canvas(9, 9);
  pixel(*source, 4, 4) = 0xFFFFFFFF;
  // A 4 x 4 kernel with one tap in the top-left corner reads 2 pixels left
  // and above: the dot moves 2 right and down. The bounds grow by 2 on
  // every side all the same.
  ConvolutionFilter corner;
  std::vector<float> weights(16, 0.0f);
  weights[0] = 1;
  setKernel(corner, 4, 4, weights);
  corner.m_preserveAlpha = false;
  ConvolutionRun moved(scene, source, corner);
  EXPECT_EQ(fields(moved.bounds), fields({-2, 11, -2, 11}));
  EXPECT_EQ(moved.at(6, 6), 0xFFFFFFFFu);
  EXPECT_EQ(filter_test::alphaSum(*moved.destination), 255);
  // The bottom-right tap reads 1 right and below.
  weights[0] = 0;
  weights[15] = 1;
  setKernel(corner, 4, 4, weights);
  EXPECT_EQ(ConvolutionRun(scene, source, corner).at(3, 3), 0xFFFFFFFFu);
  // No columns: a copy, placed as the bounds place it (one row down for
  // the three rows' margin).
  ConvolutionFilter empty;
  empty.setMatrixSize(0, 3);
  ConvolutionRun copied(scene, source, empty);
  EXPECT_EQ(fields(copied.bounds), fields({0, 9, -1, 10}));
  EXPECT_EQ(copied.at(4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(*copied.destination, 4, 5), 0xFFFFFFFFu);
  EXPECT_EQ(filter_test::alphaSum(*copied.destination), 255);
  // Formats other than 7 and 8 are refused.
  Canvas* sixteen = scene.canvas(9, 9, kCanvasRgb555);
  const SRECT whole = {0, 9, 0, 9};
  EXPECT_FALSE(corner.apply(source, whole, sixteen, whole, whole, {}));
  // Source and destination the same canvas: the result of two canvases.
  Canvas* other = scene.canvas(9, 9);
  ConvolutionFilter sharpen;
  setKernel(sharpen, 3, 3, {0, -1, 0, -1, 5, -1, 0, -1, 0});
  for (std::int32_t i = 0; i < 81; ++i) pixel(*source, i % 9, i / 9) = 0xFF000000u | std::uint32_t(i * 3) << 8;
  ASSERT_TRUE(sharpen.apply(source, whole, other, whole, whole, {}));
  ASSERT_TRUE(sharpen.apply(source, whole, source, whole, whole, {}));
  // The destination's (1, 1) shows the source's (0, 0): row and column 0
  // are not written.
  for (std::int32_t y = 1; y < 9; ++y)
    for (std::int32_t x = 1; x < 9; ++x) ASSERT_EQ(pixel(*source, x, y), pixel(*other, x, y)) << x << "," << y;
  EXPECT_EQ(pixel(*other, 1, 1), 0xFF000000u | std::uint32_t(std::clamp(0 * 5 - 3 - 27, 0, 255)) << 8);
}

TEST(ConvolutionFilterTest, MatrixStorageGrowsOnlyAndKeepsWeights) {
  ConvolutionFilter f;
  setKernel(f, 2, 2, {1, 2, 3, 4});
  EXPECT_EQ(f.m_matrixCapacity, 4);
  f.setMatrixSize(3, 3);
  EXPECT_EQ(f.m_matrixCapacity, 9);
  EXPECT_EQ((std::vector<float>(f.m_matrix.get(), f.m_matrix.get() + 9)),
            (std::vector<float>{1, 2, 3, 4, 0, 0, 0, 0, 0}));
  const float* kept = f.m_matrix.get();
  f.setMatrixSize(1, 2);
  EXPECT_EQ(f.m_matrix.get(), kept) << "a smaller size keeps the array";
  EXPECT_EQ(f.m_matrixCapacity, 9);
  f.setMatrixSize(0, 0);
  EXPECT_EQ(f.m_matrixCapacity, 9);
  // A clone owns an equal copy; any difference (a weight past the sizes
  // included) makes them unequal.
  f.setMatrixSize(3, 3);
  std::unique_ptr<SurfaceFilter> copy(f.clone());
  auto& c = static_cast<ConvolutionFilter&>(*copy);
  EXPECT_TRUE(c.equals(f));
  EXPECT_NE(c.m_matrix.get(), f.m_matrix.get());
  c.m_matrix[8] = 1;
  EXPECT_FALSE(c.equals(f));
  c.copyFrom(f);
  EXPECT_TRUE(c.equals(f));
  c.copyFrom(c);
  EXPECT_TRUE(c.equals(f)) << "copying onto itself changes nothing";
  c.m_edgeColor = 1;
  EXPECT_FALSE(c.equals(f));
}

TEST(ConvolutionFilterTest, KernelsWiderThanScriptsAllowAreSkipped) {
  // MatrixX 16 (or 255) is read whole, weights included, and appends no
  // filter; the next record is read as usual.
  for (const std::uint8_t columns : {std::uint8_t(16), std::uint8_t(255)}) {
    std::vector<std::uint8_t> bytes = {2, 5, columns, 1, 0, 0, 0x80, 0x3F, 0, 0, 0, 0};
    bytes.insert(bytes.end(), std::size_t(columns) * 4, 0);
    bytes.insert(bytes.end(), {1, 2, 3, 4, 0x03});
    bytes.insert(bytes.end(), {1, 0, 0, 1, 0, 0, 0, 1, 0, 0x08});
    SurfaceFilterList list;
    EXPECT_EQ(list.readFromSWF(bytes.data(), std::int32_t(bytes.size())), std::int32_t(bytes.size()));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.head()->filterType(), SurfaceFilter::kBlur);
  }
  std::vector<std::uint8_t> fifteen = {1, 5, 15, 15, 0, 0, 0x80, 0x3F, 0, 0, 0, 0};
  fifteen.insert(fifteen.end(), 225 * 4, 0);
  fifteen.insert(fifteen.end(), {1, 2, 3, 4, 0x03});
  SurfaceFilterList list;
  ASSERT_EQ(list.readFromSWF(fifteen.data(), std::int32_t(fifteen.size())), std::int32_t(fifteen.size()));
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(static_cast<const ConvolutionFilter&>(*list.head()).m_matrixCapacity, 225);
}

}  // namespace
