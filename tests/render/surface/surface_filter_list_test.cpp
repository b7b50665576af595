// The FILTERLIST reader over records written by the SWF writer and over hand
// bytes at the fields' limits; every truncation is refused; list equality
// and copies.
#include "render/surface/surface_filter_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/filters/blur_filter.h"
#include "render/filters/color_matrix_filter.h"
#include "render/filters/convolution_filter.h"
#include "render/filters/drop_shadow_filter.h"
#include "tools/swfwriter/swf_filters.h"

namespace {

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The shifts put the low byte first whatever the host's byte order, as the list's float fields
// expect.
std::vector<std::uint8_t> floatBytes(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return {std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)};
}

TEST(SurfaceFilterListTest, FieldLimitsReadAsWritten) {
  // BLURFILTER: FF FF FF FF is the largest unsigned amount; the passes are
  // the top five bits of the flags byte.
  {
    SurfaceFilterList list;
    // One filter with id 1, then X, Y and the flags: 1 + 1 + 4 + 4 + 1 = 11 bytes. Y is 00 00 01
    // 00, low byte first, so 0x00010000 in 16.16, or 1.0. The flags 0xF8 hold 11111 in the top
    // five bits, giving 31 passes.
    const std::vector<std::uint8_t> bytes = {1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0, 0xF8};
    EXPECT_EQ(list.readFromSWF(bytes.data(), std::int32_t(bytes.size())), 11);
    ASSERT_EQ(list.count(), 1);
    const auto& blur = static_cast<const BlurFilter&>(*list.head());
    // 0xFFFFFFFF / 65536 is just below 65536. Read as a signed number it would be -1/65536.
    EXPECT_DOUBLE_EQ(blur.m_blurX, 65535.99998474121);
    EXPECT_DOUBLE_EQ(blur.m_blurY, 1.0);
    EXPECT_EQ(blur.m_quality, 31);
  }
  {
    SurfaceFilterList list;
    // 0x0F is 00001 followed by 111: one pass, and the three low bits must not leak into the
    // count.
    const std::vector<std::uint8_t> bytes = {1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0x0F};
    ASSERT_EQ(list.readFromSWF(bytes.data(), std::int32_t(bytes.size())), 11);
    EXPECT_EQ(static_cast<const BlurFilter&>(*list.head()).m_quality, 1);
  }
  // DROPSHADOWFILTER: a signed angle of FF FF FF FF is -1/65536 radians.
  {
    swfw::FilterRecord shadow = swfw::FilterRecord::dropShadow({1, 2, 3, 4}, 2u << 16, -1, 3 << 16);
    shadow.inner = true;
    shadow.compositeSource = false;
    shadow.passes = 31;
    shadow.strength = 0x180;
    SurfaceFilterList list;
    const std::vector<std::uint8_t> bytes = swfw::filterList({shadow});
    // The count and the id take 2 bytes, the colour 4, the two blurs, the angle and the distance
    // 16, the strength 2 and the flags with the passes 1, which makes 25.
    ASSERT_EQ(list.readFromSWF(bytes.data(), std::int32_t(bytes.size())), 25);
    ASSERT_EQ(list.head()->filterType(), SurfaceFilter::kDropShadow);
    const auto& f = static_cast<const DropShadowFilter&>(*list.head());
    // The record stores red, green, blue, alpha, while the filter packs alpha into the top byte:
    // {1, 2, 3, 4} becomes 0x04010203.
    EXPECT_EQ(f.m_color, 0x04010203u);
    // A drop shadow record carries a single colour, so the second one must keep opaque black.
    EXPECT_EQ(f.m_shadowColor, 0xFF000000u);
    EXPECT_DOUBLE_EQ(f.m_angle, -1.0 / 65536);
    EXPECT_DOUBLE_EQ(f.m_distance, 3.0);
    // The strength stays in its raw 8.8 form, where 0x180 means 1.5; the angle and the distance
    // are converted to doubles.
    EXPECT_EQ(f.m_strength, 0x180);
    EXPECT_TRUE(f.m_inner);
    EXPECT_FALSE(f.m_knockout);
    EXPECT_FALSE(f.m_compositeSource);
    EXPECT_EQ(f.m_quality, 31);
  }
}

TEST(SurfaceFilterListTest, EveryFilterKindRoundTrips) {
  swfw::FilterRecord glow;
  glow.kind = swfw::FilterRecord::kGlow;
  glow.color = {0, 255, 0, 200};
  glow.knockout = true;
  swfw::FilterRecord bevel;
  bevel.kind = swfw::FilterRecord::kBevel;
  bevel.shadowColor = {9, 8, 7, 6};
  bevel.onTop = true;
  bevel.passes = 15;
  swfw::FilterRecord gradient;
  gradient.kind = swfw::FilterRecord::kGradientBevel;
  gradient.gradientColors = {{255, 0, 0, 255}, {0, 0, 255, 128}};
  gradient.gradientRatios = {0, 255};
  swfw::FilterRecord convolution;
  convolution.kind = swfw::FilterRecord::kConvolution;
  convolution.matrixX = 3;
  convolution.matrixY = 2;
  convolution.matrix = {1, 2, 3, 4, 5, 6};
  convolution.divisor = 21;
  convolution.preserveAlpha = false;
  convolution.defaultColor = {1, 1, 1, 1};
  std::vector<float> identity(20, 0.0f);
  // Four rows of five weights, so these indices are the diagonal: each channel passes through
  // unchanged.
  identity[0] = identity[6] = identity[12] = identity[18] = 1;
  const std::vector<std::uint8_t> bytes = swfw::filterList(
      {glow, bevel, gradient, convolution, swfw::FilterRecord::colorMatrix(identity), swfw::FilterRecord::blur(0, 0, 0)});
  SurfaceFilterList list;
  // Consuming the exact length shows that each body was read at its right size; a slip in one
  // filter would shift those after it.
  ASSERT_EQ(list.readFromSWF(bytes.data(), std::int32_t(bytes.size())), std::int32_t(bytes.size()));
  const std::int32_t types[] = {SurfaceFilter::kGlow,        SurfaceFilter::kBevel,       SurfaceFilter::kGradientBevel,
                                SurfaceFilter::kConvolution, SurfaceFilter::kColorMatrix, SurfaceFilter::kBlur};
  std::int32_t i = 0;
  // The filters hang on m_next in the order of the record. The casts below walk the same chain and
  // depend on that order, so a new filter in the list above must also be added to types.
  for (const SurfaceFilter* f = list.head(); f != nullptr; f = f->m_next) EXPECT_EQ(f->filterType(), types[i++]);
  ASSERT_EQ(i, 6);
  const auto& g = static_cast<const GlowFilter&>(*list.head());
  EXPECT_EQ(g.m_color, 0xC800FF00u);
  EXPECT_TRUE(g.m_knockout);
  const auto& b = static_cast<const BevelFilter&>(*list.head()->m_next);
  EXPECT_EQ(b.m_shadowColor, 0x06090807u);
  EXPECT_TRUE(b.m_onTop && b.m_twoSided);
  EXPECT_EQ(b.m_quality, 15);
  // The gradient glow and the gradient bevel share this class; m_twoSided tells them apart, and
  // the test of id 4 further down expects it to be false.
  const auto& gb = static_cast<const GradientGlowAndBevelFilter&>(*b.m_next);
  EXPECT_EQ(gb.m_gradient.count, 2);
  EXPECT_EQ(gb.m_gradient.colours[1], 0x800000FFu);
  EXPECT_EQ(gb.m_gradient.ratios[1], 255);
  const auto& c = static_cast<const ConvolutionFilter&>(*gb.m_next);
  EXPECT_EQ(c.m_matrixX, 3);
  EXPECT_EQ(c.m_matrixY, 2);
  EXPECT_EQ(c.m_matrix[5], 6.0f);
  EXPECT_EQ(c.m_divisor, 21.0f);
  EXPECT_FALSE(c.m_preserveAlpha);
  EXPECT_TRUE(c.m_clamp);
  EXPECT_EQ(c.m_edgeColor, 0x01010101u);

  SurfaceFilterList copy;
  copy.copyFrom(list);
  EXPECT_TRUE(copy.equals(list));
  // Copying must cope with the source being the target: clearing the target first would destroy
  // the filters still to be copied.
  copy.copyFrom(copy);
  EXPECT_EQ(copy.count(), 6) << "copying a list onto itself changes nothing";
}

TEST(SurfaceFilterListTest, CountsAndUnknownIds) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::int32_t consumed;
    std::int32_t filters;
  };
  std::vector<std::uint8_t> twentyStops = {1, 4, 20};
  for (int i = 0; i < 20; ++i) twentyStops.insert(twentyStops.end(), {std::uint8_t(i), 0, 0, 255});
  for (int i = 0; i < 20; ++i) twentyStops.push_back(std::uint8_t(i * 10));
  // The rest of the body after the stops: two blurs, angle and distance at 4 bytes each, strength
  // 2, flags 1, together 19. The whole list is 3 + 80 + 20 + 19 = 122 bytes.
  twentyStops.insert(twentyStops.end(), 19, 0);
  const Case cases[] = {
      {"no_filters", {0, 0xAA}, 1, 0},
      // An id above 7 makes nothing and reads no body.
      {"unknown_id_then_blur", {2, 9, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0x08}, 12, 1},
      {"twenty_gradient_stops", twentyStops, std::int32_t(twentyStops.size()), 1},
      {"convolution_without_weights", concat({{1, 5, 0, 0}, floatBytes(1), floatBytes(0), {0, 0, 0, 0, 3}}), 17, 1},
  };
  for (const Case& c : cases) {
    SurfaceFilterList list;
    // An unknown id costs only its own byte: count 1, id 9 1, blur id 1 and blur body 9 give 12
    // bytes and one filter. A 0 by 0 convolution still reads divisor, bias, colour and flags, so 4
    // + 8 + 4 + 1 = 17. An empty list stops after its count and leaves 0xAA alone.
    EXPECT_EQ(list.readFromSWF(c.bytes.data(), std::int32_t(c.bytes.size())), c.consumed) << c.name;
    EXPECT_EQ(list.count(), c.filters) << c.name;
  }
  SurfaceFilterList list;
  ASSERT_EQ(list.readFromSWF(twentyStops.data(), std::int32_t(twentyStops.size())), std::int32_t(twentyStops.size()));
  const auto& g = static_cast<const GradientGlowAndBevelFilter&>(*list.head());
  // The four surplus colours and ratios must still be consumed, or the blur fields would start
  // inside them. The last ratio kept is that of stop 15, so 150.
  EXPECT_EQ(g.m_gradient.count, 16) << "all 20 stops are read, 16 kept";
  EXPECT_EQ(g.m_gradient.ratios[15], 150);
  EXPECT_FALSE(g.m_twoSided);
}

TEST(SurfaceFilterListTest, EveryTruncationIsRefused) {
  swfw::FilterRecord convolution;
  convolution.kind = swfw::FilterRecord::kConvolution;
  convolution.matrixX = convolution.matrixY = 2;
  convolution.matrix = {1, 1, 1, 1};
  const std::vector<std::uint8_t> bytes =
      swfw::filterList({swfw::FilterRecord::blur(1u << 16, 1u << 16, 1), convolution,
                        swfw::FilterRecord::colorMatrix(std::vector<float>(20, 0.5f))});
  // Runs through each proper prefix, including no bytes at all, so the cut falls inside counts,
  // ids and bodies alike.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SurfaceFilterList list;
    EXPECT_EQ(list.readFromSWF(bytes.data(), std::int32_t(n)), -1) << n << " bytes";
    // Filters completed before the cut may stay in the list, so after a failed read the caller
    // must go by the -1 and not by the count. Of the three filters here, two at most can be
    // complete.
    EXPECT_LE(list.count(), 2) << "a filter cut short is not appended";
  }
}

TEST(SurfaceFilterListTest, ListsAreEqualOnlyInTheSameOrder) {
  const std::vector<std::uint8_t> ab = swfw::filterList(
      {swfw::FilterRecord::blur(1u << 16, 1u << 16, 1), swfw::FilterRecord::blur(2u << 16, 1u << 16, 1)});
  const std::vector<std::uint8_t> ba = swfw::filterList(
      {swfw::FilterRecord::blur(2u << 16, 1u << 16, 1), swfw::FilterRecord::blur(1u << 16, 1u << 16, 1)});
  SurfaceFilterList first, second, empty;
  ASSERT_GT(first.readFromSWF(ab.data(), std::int32_t(ab.size())), 0);
  ASSERT_GT(second.readFromSWF(ba.data(), std::int32_t(ba.size())), 0);
  // Both lists hold the same two blurs, so only their order can make them differ.
  EXPECT_FALSE(first.equals(second));
  EXPECT_TRUE(first.equals(first));
  second.copyFrom(empty);
  EXPECT_TRUE(second.empty()) << "copying an empty list clears the target";
  EXPECT_FALSE(first.equals(second));
}

}  // namespace
