// What every filter class shares: type ids and class paths, clones (equal,
// unlinked, owning their storage), equality across classes, and the
// gradient filters' ramps as the SWF reader and clones leave them.
#include "render/filters/surface_filter.h"

#include <gtest/gtest.h>

#include <cstring>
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
#include "tools/swfwriter/swf_filters.h"

namespace {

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
  gradient.m_twoSided = true;
  EXPECT_EQ(gradient.filterType(), SurfaceFilter::kGradientBevel);
  EXPECT_STREQ(gradient.classPath(), "sprax.filters.GradientBevelFilter");
}

TEST(SurfaceFilterTest, ClonesAreEqualAndUnlinked) {
  const auto all = oneOfEach();
  for (const auto& f : all) {
    f->m_next = f.get();
    f->m_prev = f.get();
    std::unique_ptr<SurfaceFilter> copy(f->clone());
    EXPECT_EQ(copy->filterType(), f->filterType());
    EXPECT_TRUE(copy->equals(*f)) << f->classPath();
    EXPECT_TRUE(f->equals(*copy)) << f->classPath();
    EXPECT_EQ(copy->m_next, nullptr);
    EXPECT_EQ(copy->m_prev, nullptr);
    f->m_next = f->m_prev = nullptr;
  }
  // Different classes never compare equal, even with the same values (a
  // glow and a drop shadow share every field).
  for (const auto& a : all) {
    for (const auto& b : all) {
      if (a != b) {
        EXPECT_FALSE(a->equals(*b)) << a->classPath() << " vs " << b->classPath();
      }
    }
  }
}

TEST(SurfaceFilterTest, GradientRampsReadAndCloned) {
  swfw::FilterRecord record;
  record.kind = swfw::FilterRecord::kGradientGlow;
  record.gradientColors = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}};
  record.gradientRatios = {0, 100, 255};
  const std::vector<std::uint8_t> bytes = swfw::filterList({record});
  SurfaceFilterList list;
  ASSERT_EQ(list.readFromSWF(bytes.data(), std::int32_t(bytes.size())), std::int32_t(bytes.size()));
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
  a.m_gradient = {2, {0, 255, 7}, {0xFF000000, 0xFFFFFFFF, 1}};
  b.m_gradient = {2, {0, 255, 9}, {0xFF000000, 0xFFFFFFFF, 2}};
  EXPECT_TRUE(a.equals(b));
  b.m_gradient.ratios[1] = 254;
  EXPECT_FALSE(a.equals(b));
}

}  // namespace
