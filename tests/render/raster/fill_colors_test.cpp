// Fill colours, colour lookup tables, gradient ramps, blend modes and the
// constant tables, as tables of cases.
#include <gtest/gtest.h>

#include <cmath>

#include <vector>

#include "gc/system_alloc.h"
#include "render/raster/blend_modes.h"
#include "render/raster/color_transform_table.h"
#include "render/raster/gradient_ramp.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_tables.h"
#include "render/raster/rasterizer.h"

namespace {

// A map entry works out as ((i x mul) >> 8) + add, held to 0..255, so a mul of 256 means 1.0. For
// "inverted", entry 100 is -100 + 255 = 155; for "halved", entry 255 is 32640 >> 8 = 127, so the
// fraction is dropped; for "all_white", 300 is cut to 255.
TEST(FillColorsTest, ChannelMaps) {
  struct Case {
    const char* name;
    std::int32_t mul, add;
    std::uint8_t at0, at100, at255;
  };
  const Case cases[] = {
      {"identity", 256, 0, 0, 100, 255},
      {"all_white", 0, 300, 255, 255, 255},
      {"inverted", -256, 255, 255, 155, 0},
      {"halved", 128, 0, 0, 50, 127},
  };
  for (const Case& c : cases) {
    std::uint8_t map[256];
    buildChannelMap(c.mul, c.add, map);
    EXPECT_EQ(map[0], c.at0) << c.name;
    EXPECT_EQ(map[100], c.at100) << c.name;
    EXPECT_EQ(map[255], c.at255) << c.name;
  }
}

TEST(FillColorsTest, ColorTransformTablesFollowTheContentVersion) {
  RRasterizer raster(nullptr);
  ColorTransform halfAlpha;
  halfAlpha.aa = 128;
  halfAlpha.updateFlags();
  // The content version alone picks the table's mode here: the same transform gives an alpha-scale
  // table at 7 and an unpremultiply table at 6.
  raster.m_swfVersion = 7;
  ColorTransformTable* table = buildColorTransformTable(raster, halfAlpha, 0);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->mode, kColorTableAlphaScale);
  EXPECT_EQ(table->alphaMul, 128);
  RGBI pixel = {200, 100, 50, 255};
  // In alpha-scale mode colour shrinks along with alpha, which keeps the pixel premultiplied: blue
  // (200 x 128) >> 8 = 100 and alpha (255 x 128) >> 8 = 127.
  applyColorTransformTable(*table, &pixel, 1);
  EXPECT_EQ(pixel.blue, 100);
  EXPECT_EQ(pixel.alpha, 127);
  // The caller owns the returned table and must release it before the pointer is reused for the
  // next one.
  Vxgc::systemFree(table);

  raster.m_swfVersion = 6;
  table = buildColorTransformTable(raster, halfAlpha, 0);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->mode, kColorTableUnpremultiply);
  EXPECT_EQ(table->alpha[0], 0);
  EXPECT_EQ(table->alpha[255], 127);
  // Unpremultiplied 200 at alpha 200 is 255; back at alpha 100: (255 x 101) >> 8.
  pixel = {200, 0, 0, 200};
  applyColorTransformTable(*table, &pixel, 1);
  EXPECT_EQ(pixel.alpha, 100);
  EXPECT_EQ(pixel.blue, 100);
  Vxgc::systemFree(table);

  ColorTransform identityAlpha;
  identityAlpha.flags = 1;  // flagged but changing nothing
  raster.m_swfVersion = 7;
  // The set flag is not enough to get a table: the builder has to notice that the terms change
  // nothing. Null therefore means there is nothing to apply and nothing to free.
  EXPECT_EQ(buildColorTransformTable(raster, identityAlpha, 0), nullptr);
  EXPECT_EQ(buildColorTransformTable(raster, ColorTransform{}, 0), nullptr);
}

TEST(FillColorsTest, SolidColorsAndTypeChanges) {
  RRasterizer raster(nullptr);
  RColor fill(&raster);
  fill.setColorType(kColorSolid);
  // Blend mode follows the final alpha: 255 gives 0, anything lower, such as the 128 below, gives
  // 1. The stored colour is premultiplied with a factor of alpha + 1.
  fill.setSolidColor(ColorTransform{}, 255, 10, 20, 255);
  EXPECT_EQ(fill.m_blendMode, 0);
  fill.setSolidColor(ColorTransform{}, 255, 10, 20, 128);
  EXPECT_EQ(fill.m_blendMode, 1);
  EXPECT_EQ(fill.m_rgb.red, 128);  // (255 x 129) >> 8

  // The same type keeps the record and the bounds pair.
  fill.setColorType(kColorGradient);
  void* record = fill.m_typeData;
  RBoundsPair* bounds = fill.boundsPair();
  // Repeating the type must not reallocate, so pointers taken earlier stay valid. Changing to the
  // clip type below drops both the record and the bounds.
  fill.setColorType(kColorGradient);
  EXPECT_EQ(fill.m_typeData, record);
  EXPECT_EQ(fill.m_boundsPair, bounds);
  fill.setColorType(kColorClip);
  EXPECT_EQ(fill.m_typeData, nullptr);
  EXPECT_EQ(fill.m_boundsPair, nullptr);
  // A solid fill without its pattern goes through the full change.
  fill.m_type = kColorSolid;
  // The type already matches, but the clip change left m_typeData null. A shortcut that compared
  // only the type would leave a solid fill with no record.
  fill.setColorType(kColorSolid);
  EXPECT_NE(fill.m_typeData, nullptr);
}

TEST(FillColorsTest, GradientRecordsFromArrays) {
  GradientRecord g{};
  const std::int32_t ratios[] = {0, 300};
  // The top byte of each colour is discarded and replaced by the percentage: 0xaa gives way to 50%
  // of 255, cut to 127 (0x7f).
  const std::uint32_t rgbs[] = {0xaa123456, 0xffffff};
  const double alphas[] = {50, 100};
  gradientBuildFromArrays(g, 2, ratios, rgbs, alphas);
  EXPECT_EQ(g.count, 2);
  EXPECT_EQ(g.colours[0], 0x7f123456u);
  EXPECT_EQ(g.colours[1], 0xffffffffu);
  // Ratios wrap to their low byte, 300 becoming 44, unlike the alpha percentages, which clamp.
  EXPECT_EQ(g.ratios[1], 300 & 0xff);
  // Percentages outside 0..100 clamp; none wraps the alpha byte.
  const std::int32_t fourRatios[] = {0, 1, 2, 3};
  const std::uint32_t fourRgbs[] = {0x010203, 0x010203, 0x010203, 0x010203};
  // The first two end at 255, the negative one and the NaN at 0. Clamping has to come before the
  // integer conversion, because converting an out-of-range double or a NaN is undefined in C++.
  const double outside[] = {150, 1e12, -5, std::nan("")};
  GradientRecord clamped{};
  gradientBuildFromArrays(clamped, 4, fourRatios, fourRgbs, outside);
  EXPECT_EQ(clamped.colours[0], 0xff010203u);
  EXPECT_EQ(clamped.colours[1], 0xff010203u);
  EXPECT_EQ(clamped.colours[2], 0x00010203u);
  EXPECT_EQ(clamped.colours[3], 0x00010203u);
  // A radial gradient that does not pad is painted as a focal one; the
  // 9-bit focal value is signed.
  RRasterizer raster(nullptr);
  RColor fill(&raster);
  fill.setGradientFill(ColorTransform{}, false, kSpreadRepeat, 0, MATRIX{}, g);
  EXPECT_EQ(fill.gradientFill()->style, kGradientFocal);
  // All nine bits set is 511, which sign-extends to 511 - 512 = -1.
  fill.setGradientFill(ColorTransform{}, false, kSpreadPad, 0x1ff, MATRIX{}, g);
  EXPECT_EQ(fill.gradientFill()->focalRatio, -1);
  EXPECT_EQ(fill.m_blendMode, 1);  // the first stop is not opaque
}

TEST(FillColorsTest, GradientRamps) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> stops;
    std::int32_t mode;
    std::vector<std::pair<std::int32_t, std::uint32_t>> entries;  // index, value
  };
  // Ramp entries are premultiplied, so a stop with zero alpha gives 0 whatever its colour, and
  // 0x80ff0000 gives red (255 x 129) >> 8 = 0x80. Two stops may share a ratio: the span between
  // them is empty, and the colour switches between entries 101 and 102. Entries before the first
  // stop and after the last repeat that stop's colour.
  const Case cases[] = {
      {"one_stop", {{128, 0xffff0000}}, 0, {{0, 0xffff0000}, {128, 0xffff0000}, {256, 0xffff0000}}},
      {"black_to_white",
       {{0, 0xff000000}, {255, 0xffffffff}},
       0,
       {{0, 0xff000000}, {1, 0xff010101}, {255, 0xffffffff}, {256, 0xffffffff}}},
      {"transparent_is_zero", {{0, 0x00ff8040}}, 0, {{0, 0}, {200, 0}, {256, 0}}},
      {"hard_step",
       {{100, 0xff000000}, {100, 0xffffffff}},
       0,
       {{0, 0xff000000}, {101, 0xff000000}, {102, 0xffffffff}, {256, 0xffffffff}}},
      {"premultiplied", {{0, 0x80ff0000}}, 0, {{0, 0x80800000}}},
      {"mode_2_is_plain", {{0, 0xff000000}, {255, 0xffffffff}}, 2, {{1, 0xff010101}}},
      {"linear_light", {{0, 0xff000000}, {255, 0xffffffff}}, 1, {{0, 0xff000000}, {256, 0xffffffff}}},
  };
  for (const Case& c : cases) {
    GradientRecord g{};
    g.count = std::uint8_t(c.stops.size());
    for (std::size_t i = 0; i < c.stops.size(); ++i) {
      g.ratios[i] = c.stops[i].first;
      g.colours[i] = c.stops[i].second;
    }
    // Index 256 is read by several cases, so the ramp must hold at least 257 entries.
    std::uint32_t ramp[kRampEntries];
    buildGradientRamp(ramp, g, c.mode);
    for (const auto& [index, value] : c.entries) EXPECT_EQ(ramp[index], value) << c.name << " entry " << index;
  }
  buildGradientRamp(nullptr, GradientRecord{}, 0);  // does nothing
  EXPECT_EQ(srgbToLinear(0xff808080), 0xff373737u);  // 128 -> 55
  // The two conversions do not round-trip exactly: 128 goes to 55 and comes back as 127.
  EXPECT_EQ(linearToSrgb(0x40373737), 0x407f7f7fu);  // 55 -> 127, alpha untouched
}

TEST(FillColorsTest, BlendModeRules) {
  struct Case {
    const char* name;
    std::int32_t mode;
    RGBI src, dst, expected;
  };
  // Subtract takes the source from the destination, so blue 100 - 200 stops at 0, yet alpha is
  // added: 200 + 100 stops at 255. Multiply on opaque pixels is S x D / 255, as in 128 x 200 / 255
  // = 100.
  const Case cases[] = {
      {"over_opaque_replaces", 1, {10, 20, 30, 255}, {200, 200, 200, 255}, {10, 20, 30, 255}},
      {"add_saturates", 8, {200, 100, 50, 200}, {100, 200, 250, 100}, {255, 255, 255, 255}},
      {"subtract_floors_and_adds_alpha", 9, {200, 10, 0, 200}, {100, 20, 5, 100}, {0, 10, 5, 255}},
      {"erase_opaque_clears", 12, {0, 0, 0, 255}, {90, 80, 70, 200}, {0, 0, 0, 0}},
      {"alpha_transparent_clears", 11, {0, 0, 0, 0}, {90, 80, 70, 200}, {0, 0, 0, 0}},
      // Overlay with Da = 0 takes the multiply branch: div255(S x 255) = S.
      {"overlay_empty_destination", 13, {40, 50, 60, 100}, {0, 0, 0, 0}, {40, 50, 60, 100}},
      {"multiply_opaque", 3, {128, 255, 0, 255}, {200, 100, 50, 255}, {100, 100, 0, 255}},
  };
  for (const Case& c : cases) {
    // Blending writes its result over the destination, so each case works on a copy.
    RGBI dst = c.dst;
    blendSpan(&c.src, &dst, 1, c.mode, true, nullptr);
    EXPECT_EQ(dst.blue, c.expected.blue) << c.name;
    EXPECT_EQ(dst.green, c.expected.green) << c.name;
    EXPECT_EQ(dst.red, c.expected.red) << c.name;
    EXPECT_EQ(dst.alpha, c.expected.alpha) << c.name;
  }
  // A missing blend shader marks the pixel in the one-pixel form only.
  RGBI pixel = {1, 2, 3, 4};
  blendPixel(RGBI{9, 9, 9, 9}, pixel, kBlendShader, nullptr);
  EXPECT_EQ(pixel.blue, 255);
  EXPECT_EQ(pixel.red, 0);
  // compositeOver skips a transparent source; compositeColorOver does not.
  RGBI src = {50, 0, 0, 0};
  RGBI dst = {10, 10, 10, 10};
  compositeOver(&src, &dst, 1);
  EXPECT_EQ(dst.blue, 10);
  // The destination is still 10 here, since the call above left it alone. With zero source alpha
  // all of it is kept and the source blue is added: 50 + 10 = 60.
  compositeColorOver(src, &dst, 1);
  EXPECT_EQ(dst.blue, 60);
}

TEST(FillColorsTest, ConstantTables) {
  // These entries fit 255 x 256 / alpha, a factor with 8 fraction bits: 65280 / 2 = 32640. The
  // reciprocals fit 2^24 / n: 2^24 / 512 = 32768.
  EXPECT_EQ(unpremultiplyTable[255], 256);
  EXPECT_EQ(unpremultiplyTable[2], 32640);
  EXPECT_EQ(reciprocalTable[1], 1 << 24);
  EXPECT_EQ(reciprocalTable[512], 32768);
  // 103 is 12 x 8 + 7, with the low three bits filled with ones; repeating the top bits would give
  // 99.
  EXPECT_EQ(expand5to8[12], 103);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      const std::int32_t* w = bilinearWeights.w[i][j];
      // The four weights must total 8 at every position, or a flat area would change brightness
      // when filtered.
      EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 8) << i << "," << j;
    }
  }
  EXPECT_EQ(bilinearWeights.w[0][0][0], 8);
  // Halfway on both axes the four samples share equally, 8 / 4 = 2; at position 0, 0 the first
  // sample takes all 8.
  EXPECT_EQ(bilinearWeights.w[4][4][0], 2);
}

}  // namespace
