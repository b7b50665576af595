// What every filter class shares: type ids and class paths, clones (equal,
// unlinked, owning their storage), equality across classes, and the
// gradient filters' ramps as the SWF reader and clones leave them.
#include "render/filters/surface_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "render/filters/blur_filter.h"
#include "render/filters/color_matrix_filter.h"
#include "render/filters/convolution_filter.h"
#include "render/filters/displacement_map_filter.h"
#include "render/filters/drop_shadow_filter.h"
#include "render/raster/gradient_ramp.h"
#include "render/surface/surface_filter_list.h"
#include "tests/render/filters/filter_test_support.h"
#include "tools/swfwriter/swf_filters.h"

namespace {

// The order is part of the contract: each position equals the filterType() of the object placed
// there, 0 to 8. GradientGlowAndBevelFilter appears twice, at 4 with its flag false and at 7 with
// it true. A filter inserted in the middle would shift the ids and paths the tests expect after
// it.
std::vector<std::unique_ptr<SurfaceFilter>> oneOfEach() {
  std::vector<std::unique_ptr<SurfaceFilter>> all;
  all.push_back(std::make_unique<DropShadowFilter>());
  all.push_back(std::make_unique<BlurFilter>());
  all.push_back(std::make_unique<GlowFilter>());
  all.push_back(std::make_unique<BevelFilter>());
  all.push_back(std::make_unique<GradientGlowAndBevelFilter>(false));
  all.push_back(std::make_unique<ConvolutionFilter>());
  all.push_back(std::make_unique<ColorMatrixFilter>());
  all.push_back(std::make_unique<GradientGlowAndBevelFilter>(true));
  all.push_back(std::make_unique<DisplacementMapFilter>());
  return all;
}

TEST(SurfaceFilterTest, TypeIdsAndClassPaths) {
  // Runs parallel to oneOfEach(): the same index picks a filter, its id and its path.
  const char* paths[] = {"sprax.filters.DropShadowFilter",     "sprax.filters.BlurFilter",
                         "sprax.filters.GlowFilter",           "sprax.filters.BevelFilter",
                         "sprax.filters.GradientGlowFilter",   "sprax.filters.ConvolutionFilter",
                         "sprax.filters.ColorMatrixFilter",    "sprax.filters.GradientBevelFilter",
                         "sprax.filters.DisplacementMapFilter"};
  const auto all = oneOfEach();
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->filterType(), std::int32_t(i)) << paths[i];
    EXPECT_STREQ(all[i]->classPath(), paths[i]);
  }
  // One class, two kinds: the two-sided flag decides.
  GradientGlowAndBevelFilter gradient(false);
  // Flipping the flag after construction shows that both id and path are worked out from
  // m_twoSided at the time of the call, not fixed by the constructor.
  gradient.m_twoSided = true;
  EXPECT_EQ(gradient.filterType(), SurfaceFilter::kGradientBevel);
  EXPECT_STREQ(gradient.classPath(), "sprax.filters.GradientBevelFilter");
}

TEST(SurfaceFilterTest, ClonesAreEqualAndUnlinked) {
  const auto all = oneOfEach();
  for (const auto& f : all) {
    // The links point at the filter itself so that they are not null: a clone that copied them
    // would fail the null checks below.
    f->m_next = f.get();
    f->m_prev = f.get();
    std::unique_ptr<SurfaceFilter> copy(f->clone());
    EXPECT_EQ(copy->filterType(), f->filterType());
    EXPECT_TRUE(copy->equals(*f)) << f->classPath();
    EXPECT_TRUE(f->equals(*copy)) << f->classPath();
    EXPECT_EQ(copy->m_next, nullptr);
    EXPECT_EQ(copy->m_prev, nullptr);
    // Resets the links so that no filter is destroyed while still linked to itself.
    f->m_next = f->m_prev = nullptr;
  }
  // Different classes never compare equal, even with the same values (a
  // glow and a drop shadow share every field).
  for (const auto& a : all) {
    for (const auto& b : all) {
      // Compares addresses, so only an object paired with itself is skipped. Each pair is met in
      // both orders, which also covers an equals() that answers differently from the two sides.
      // The two gradient entries share a class and must differ through m_twoSided alone.
      if (a != b) {
        EXPECT_FALSE(a->equals(*b)) << a->classPath() << " vs " << b->classPath();
      }
    }
  }
}

TEST(SurfaceFilterTest, GradientRampsReadAndCloned) {
  swfw::FilterRecord record;
  record.kind = swfw::FilterRecord::kGradientGlow;
  // Three RGBA stops at ratios 0, 100 and 255: opaque red, green at alpha 128 and fully
  // transparent blue.
  record.gradientColors = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}};
  record.gradientRatios = {0, 100, 255};
  const std::vector<std::uint8_t> bytes = swfw::filterList({record});
  SurfaceFilterList list;
  // The reader returns the number of bytes it consumed, which must be the whole encoded list.
  // ASSERT stops here on failure, since the head read next would not be dependable.
  ASSERT_EQ(list.readFromSWF(bytes.data(), std::int32_t(bytes.size())), std::int32_t(bytes.size()));
  // The cast relies on the record kind written above. The reference points into list, so list has
  // to outlive it.
  const auto& read = static_cast<const GradientGlowAndBevelFilter&>(*list.head());
  // The reader rebuilt the ramp from the stops it kept.
  std::uint32_t expected[257];
  buildGradientRamp(expected, read.m_gradient, 0);
  EXPECT_EQ(std::memcmp(read.m_ramp, expected, sizeof expected), 0);
  EXPECT_EQ(read.m_ramp[0], 0xFFFF0000u);
  EXPECT_EQ(read.m_ramp[100], 0x80008000u);  // (255 x 128 + 255) >> 8
  std::unique_ptr<SurfaceFilter> copy(read.clone());
  const auto& cloned = static_cast<const GradientGlowAndBevelFilter&>(*copy);
  EXPECT_EQ(std::memcmp(cloned.m_ramp, read.m_ramp, sizeof read.m_ramp), 0);
  EXPECT_FALSE(cloned.m_twoSided);
  // Stops beyond the count take no part in equality.
  GradientGlowAndBevelFilter a(true), b(true);
  // Two stops count; the third entries (7 and 1 against 9 and 2) are leftovers beyond the count.
  a.m_gradient = {2, {0, 255, 7}, {0xFF000000, 0xFFFFFFFF, 1}};
  b.m_gradient = {2, {0, 255, 9}, {0xFF000000, 0xFFFFFFFF, 2}};
  EXPECT_TRUE(a.equals(b));
  // Writing the ratio directly does not rebuild a ramp, so the difference has to be found in the
  // counted stops themselves.
  b.m_gradient.ratios[1] = 254;
  EXPECT_FALSE(a.equals(b));
}

}  // namespace

namespace {

class SmallMapHost : public BitmapSurfaceHost {
 public:
  bool isBitmapSizeAllowed(std::int32_t w, std::int32_t h) const override { return w <= 64 && h <= 64; }
  Canvas* createCanvas(std::int32_t w, std::int32_t h, std::int32_t format, std::uint32_t) override {
    return new render_test::MemoryCanvas(w, h, format);
  }
};

// Filters whose parameters reach the ends of their types.
std::vector<std::unique_ptr<SurfaceFilter>> extremeFilters(SmallMapHost& host) {
  std::vector<std::unique_ptr<SurfaceFilter>> all;
  // Five values for six kinds of filter give 30 filters. NaN is neither above nor below zero, so
  // in the comparisons below it takes the false side: not inner, not clamped, and INT32_MIN as the
  // map point.
  const double values[] = {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), -1e9};
  for (const double v : values) {
    auto blur = std::make_unique<BlurFilter>();
    blur->m_blurX = v;
    blur->m_quality = 3;
    all.push_back(std::move(blur));
    auto shadow = std::make_unique<DropShadowFilter>();
    shadow->m_distance = v;
    shadow->m_angle = 0.3;
    shadow->m_inner = v < 0;
    all.push_back(std::move(shadow));
    auto bevel = std::make_unique<GradientGlowAndBevelFilter>(true);
    bevel->m_distance = 3;
    bevel->m_blurY = v;
    bevel->m_strength = 65280;
    all.push_back(std::move(bevel));
    auto convolution = std::make_unique<ConvolutionFilter>();
    // The size comes first so that index 4 lies within the 3 x 2 = 6 cells.
    convolution->setMatrixSize(3, 2);
    convolution->m_matrix[4] = float(v);
    convolution->m_bias = float(v);
    convolution->m_clamp = v > 0;
    all.push_back(std::move(convolution));
    auto matrix = std::make_unique<ColorMatrixFilter>();
    matrix->m_matrix[3] = float(v);
    matrix->m_matrix[19] = float(v);
    // Has to follow the writes to m_matrix, so that the preparation sees the extreme cells.
    matrix->prepareMatrix();
    all.push_back(std::move(matrix));
    // The map keeps a pointer to the host, so the host must outlive the returned filters. The
    // creator's reference is released only after setMapBitmap(), which leaves the filter to keep
    // the map alive.
    auto* map = new BitmapDataSurface(&host);
    map->init(5, 4, true, 0x12FF00C0u);
    auto displacement = std::make_unique<DisplacementMapFilter>();
    displacement->setMapBitmap(map);
    map->release(nullptr);
    displacement->m_scaleX = float(v);
    displacement->m_scaleY = float(-v);
    displacement->m_componentX = DisplacementMapFilter::kRed;
    displacement->m_componentY = DisplacementMapFilter::kAlpha;
    displacement->m_mode = DisplacementMapFilter::kColor;
    displacement->m_mapPointX = v > 0 ? INT32_MAX : INT32_MIN;
    all.push_back(std::move(displacement));
  }
  return all;
}

// No result is compared: the point is that 30 filters x 4 scales x 7 x 7 rectangle pairs, 5880
// rounds, run through without a fault.
TEST(SurfaceFilterTest, AnyRectangleAndParameter) {
  // Rectangles from callers and parameters may take any value: bounds and
  // application never overflow (the sanitizers check) and stay within the
  // canvases.
  SmallMapHost host;
  filter_test::Scene scene;
  scene.player.maxSide = 64;
  Canvas* source = scene.canvas(8, 6);
  filter_test::fill(*source, {2, 5, 1, 4}, 0xFF102030u);
  // Half of INT32_MAX rounded down, so the distance from -limit to limit still fits in 32 bits.
  // The full-range rectangle below goes further: its width does not.
  const std::int32_t limit = 0x3FFFFFFF;
  // In order: the exact source area, the full range, small areas at either end, an inverted
  // rectangle, a corner with x and y at opposite ends, and one that overhangs both canvases on
  // every side.
  const SRECT rects[] = {{0, 8, 0, 6},
                         {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},
                         {limit - 3, limit, limit - 3, limit},
                         {-limit, -limit + 3, -limit, -limit + 3},
                         {limit, -limit, limit, -limit},
                         {INT32_MAX - 1, INT32_MAX, INT32_MIN, INT32_MIN + 1},
                         {-5, 20, -7, 30}};
  const FilterScale scales[] = {{1, 1}, {1e300, 1e300}, {-3, 0.5}, {std::numeric_limits<double>::quiet_NaN(), 1}};
  // The range-for keeps the returned vector alive for the whole loop, and host is declared outside
  // it, as the displacement maps require.
  for (const auto& f : extremeFilters(host)) {
    for (const FilterScale& scale : scales) {
      for (const SRECT& a : rects) {
        for (const SRECT& b : rects) {
          SRECT out;
          f->outputBounds(a, b, out, 20, scale);
          f->outputBounds(a, b, out, 1, scale);
          // A fresh canvas for each round, appended to scene.canvases and dropped again by
          // pop_back(), so thousands do not pile up; source sits earlier in the list and survives.
          // The last apply() reads and writes this same canvas, which covers filtering in place.
          Canvas* destination = scene.canvas(10, 9);
          (void)f->apply(source, a, destination, b, a, scale);
          (void)f->applyToSurface(source, a, destination, b, a, scale, nullptr, nullptr);
          (void)f->apply(destination, a, destination, b, b, scale);
          scene.canvases.pop_back();
        }
      }
    }
  }
}

}  // namespace
