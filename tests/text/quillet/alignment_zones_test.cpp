/*
 * Exercises the path from a font's alignment zones to the four hint values and mask word that a
 * glyph outline carries. A movie is built in memory, an outline is built from one of its fonts,
 * analyseFont writes packed zone words into that outline, and unpackHints turns them back into
 * floats for checking. The zones come from the font's tag or, with m_analyseFonts set, from
 * measuring the glyphs. The table of zones lives with the font, so outlines of one font share it,
 * and buildFromSwfFont has to run before the outline is handed to analyseFont.
 */
#include "text/quillet/alignment_zones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/text/quillet/font_fixture.h"
#include "text/quillet/core/packed_hints.h"
#include "text/quillet/quillet.h"
#include "text/quillet/sadf_path.h"

namespace alignment_zones_test {

using namespace quillet;
using namespace quillet_fonts;

// A closed polygon glyph from path points (y up, em units), scaled into
// shape units (y down).
Bytes polygonGlyph(const std::vector<std::pair<int, int>>& points, int scale) {
  swfw::ShapeBuilder s;
  s.fill1(1).moveTo(points[0].first * scale, -points[0].second * scale);
  // Runs one step past the last point so the modulo closes the polygon: with 10 points, i = 10
  // draws from points[9] back to points[0]. The deltas are relative and therefore sum to zero.
  for (std::size_t i = 1; i <= points.size(); ++i) {
    const auto& from = points[i - 1];
    const auto& to = points[i % points.size()];
    s.lineBy((to.first - from.first) * scale, -(to.second - from.second) * scale);
  }
  return s.shape();
}

// Rectangles {x0, y0, x1, y1} (y up) as one glyph, all turning the same way.
Bytes boxesGlyph(const std::vector<std::vector<int>>& boxes, int scale) {
  swfw::ShapeBuilder s;
  s.fill1(1);
  // The rectangle takes both x values first, then both y values, negated because shapes are y
  // down. At scale 20 the box {0, 0, 100, 700} becomes {0, 2000, 0, -14000}.
  for (const auto& b : boxes) s.rectangle({b[0] * scale, b[2] * scale, -b[1] * scale, -b[3] * scale});
  return s.shape();
}

// A Z whose flat bars span 0 to 100 and 600 to 700, so its top edge gives a measured cap height of
// 700.
Bytes zGlyph(int scale) {
  return polygonGlyph({{0, 0}, {600, 0}, {600, 100}, {150, 100}, {600, 600}, {600, 700}, {0, 700}, {0, 600},
                       {450, 600}, {0, 100}},
                      scale);
}

// The axes are interleaved: values[0] and values[2] are the x zone's coordinate and range,
// values[1] and values[3] the y zone's. In word, bit 1 marks x and bit 2 marks y.
struct Hints {
  float values[4];
  std::uint32_t word;
};

Hints hintsOf(const SADFPathData& data) {
  PreparedOutline outline{};
  unpackHints(data, outline);
  return {{outline.hintValues[0], outline.hintValues[1], outline.hintValues[2], outline.hintValues[3]},
          outline.hintWord};
}

TEST(AlignmentZonesTest, HalfFloats) {
  // Every finite half is exact as a float, so plain equality works. 0x3555 has exponent field 13
  // and fraction 341, giving 0.25 * (1 + 341/1024) = 0.333251953125. With a zero exponent field
  // the fraction counts steps of 2^-24, so 0x03FF is 1023 of them.
  const struct {
    std::uint16_t half;
    float value;
  } cases[] = {
      {0x0000, 0.0f},   {0x3C00, 1.0f},        {0xC000, -2.0f},        {0x3400, 0.25f},
      {0x3555, 0.333251953125f}, {0x7BFF, 65504.0f}, {0x0001, 5.9604645e-8f}, {0x03FF, 6.0975552e-5f},
      {0x8000, -0.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(halfToFloat(c.half), c.value) << std::hex << c.half;
  EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)));
  // NaN compares unequal even to itself, so it cannot be a row in the table above.
  EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
}

TEST(AlignmentZonesTest, TagZonesBecomeHintValues) {
  swfw::AlignZone zone;
  zone.coordinate[0] = 0x3400;  // x at 0.25
  zone.range[0] = 0x3800;       // 0.5 wide
  zone.coordinate[1] = 0x3000;  // y at 0.125
  zone.range[1] = 0x3A00;       // 0.75 high
  zone.maskX = zone.maskY = true;
  swfw::AlignZone yOnly;
  yOnly.coordinate[1] = 0xB000;  // -0.125
  yOnly.range[1] = 0x7C00;       // infinite: no packed value
  swfw::Font zoned = fontOf(1, "Zoned", {glyph('A', rectangleGlyph(0, 0, 20, -20)),
                                          glyph('B', rectangleGlyph(0, 0, 20, -20))});
  swfw::Font plain = fontOf(2, "Plain", {glyph('A', rectangleGlyph(0, 0, 20, -20))});
  FontMovie m({swfw::defineFont3(zoned), swfw::defineFontAlignZones(1, 0, {zone, yOnly}), swfw::defineFont2(plain)});
  Quillet q(nullptr, 10);
  ASSERT_FALSE(q.m_analyseFonts) << "the analysis is off unless an embedding turns it on";

  SADFPath a(&q, m.character(1), 'A');
  ASSERT_TRUE(a.buildFromSwfFont(nullptr));
  q.analyseFont(m.character(1), a.outline(), nullptr);
  const Hints got = hintsOf(*a.outline());
  EXPECT_EQ(got.word, 3u) << "the tag's mask";
  EXPECT_EQ(got.values[0], 0.25f) << "x zone: hint values 1 and 3";
  EXPECT_EQ(got.values[2], 0.5f);
  EXPECT_EQ(got.values[1], 0.125f) << "y zone: hint values 2 and 4";
  EXPECT_EQ(got.values[3], 0.75f);

  SADFPath b(&q, m.character(1), 'B');
  ASSERT_TRUE(b.buildFromSwfFont(nullptr));
  q.analyseFont(m.character(1), b.outline(), nullptr);
  EXPECT_EQ(b.outline()->zoneMask, 2u);
  EXPECT_EQ(hintsOf(*b.outline()).values[1], -0.125f);
  // The high half of zoneWord1 holds the y range, which the tag gave as infinity.
  EXPECT_EQ(b.outline()->zoneWord1 >> 16, 0u) << "a value the packed form cannot hold is 0";

  // A code without a record, and a font without the tag: zeros.
  SADFPath other(&q, m.character(1), 'A');
  ASSERT_TRUE(other.buildFromSwfFont(nullptr));
  // The zone record is looked up by the outline's code, so changing it forces a miss. The mask is
  // filled with junk first to prove that a miss writes zeros instead of leaving the fields alone.
  other.outline()->code = 'Q';
  other.outline()->zoneMask = 0xFF;
  q.analyseFont(m.character(1), other.outline(), nullptr);
  EXPECT_EQ(other.outline()->zoneMask, 0u);
  EXPECT_EQ(other.outline()->zoneWord0, 0u);
  SADFPath plainA(&q, m.character(2), 'A');
  ASSERT_TRUE(plainA.buildFromSwfFont(nullptr));
  plainA.outline()->zoneWord0 = plainA.outline()->zoneWord1 = plainA.outline()->zoneMask = 7;
  q.analyseFont(m.character(2), plainA.outline(), nullptr);
  EXPECT_EQ(plainA.outline()->zoneWord0, 0u);
  EXPECT_EQ(plainA.outline()->zoneWord1, 0u);
  EXPECT_EQ(plainA.outline()->zoneMask, 0u);
  EXPECT_FALSE(fontRendererData(*m.character(1))->zonesAnalysed);
}

TEST(AlignmentZonesTest, MeasuredZonesReplaceTheTagsOnce) {
  const int scale = 20;  // DefineFont3
  swfw::Font font = fontOf(
      1, "Measured",
      {glyph('H', boxesGlyph({{0, 0, 100, 700}, {400, 0, 500, 700}, {100, 300, 400, 400}}, scale)),
       glyph('L', boxesGlyph({{50, 0, 150, 700}, {150, 0, 500, 100}}, scale)),
       glyph('Z', zGlyph(scale)),
       glyph('l', boxesGlyph({{60, 0, 140, 740}}, scale)),
       glyph('z', polygonGlyph({{0, 0}, {400, 0}, {400, 80}, {110, 80}, {400, 420}, {400, 500}, {0, 500},
                                {0, 420}, {290, 420}, {0, 80}},
                               scale))});
  // Deliberately unlike anything measured: coordinate 1.0 and mask 1, where measuring H must give
  // 0 and mask 3. A tag value leaking through would show at once.
  swfw::AlignZone tagZone;
  tagZone.coordinate[0] = 0x3C00;
  tagZone.maskX = true;
  tagZone.maskY = false;
  FontMovie m({swfw::defineFont3(font),
               swfw::defineFontAlignZones(1, 1, {tagZone, tagZone, tagZone, tagZone, tagZone})});
  Quillet q(nullptr, 10);
  q.m_analyseFonts = true;
  SCharacter* character = m.character(1);

  SADFPath h(&q, character, 'H');
  ASSERT_TRUE(h.buildFromSwfFont(nullptr));
  // One call with the outline of H measures the whole font and sets zonesAnalysed; later outlines
  // only look up their record.
  q.analyseFont(character, h.outline(), nullptr);
  FontRendererData* data = fontRendererData(*character);
  ASSERT_TRUE(data->zonesAnalysed);
  ASSERT_NE(data->zones, nullptr);
  EXPECT_EQ(data->zones->size(), 5u) << "every glyph measured";
  const Hints hHints = hintsOf(*h.outline());
  EXPECT_EQ(hHints.word, 3u) << "measured, not the tag's mask (1)";
  // Hint values are fractions of the em, so multiplying by 1024 returns them to the units the
  // glyphs were drawn in. The tolerance of 8 units is 1/128 em.
  EXPECT_NEAR(hHints.values[0] * 1024.0f, 0.0f, 8.0f) << "the first stem";
  EXPECT_NEAR(hHints.values[2] * 1024.0f, 400.0f, 8.0f) << "to the second stem";
  EXPECT_NEAR(hHints.values[3] * 1024.0f, 700.0f, 8.0f) << "the font's cap height, from the filled Z";
  EXPECT_EQ(hHints.values[1], 0.0f) << "the Latin baseline of a filled font";

  SADFPath l(&q, character, 'l');
  ASSERT_TRUE(l.buildFromSwfFont(nullptr));
  q.analyseFont(character, l.outline(), nullptr);
  const Hints lHints = hintsOf(*l.outline());
  EXPECT_NEAR(lHints.values[0] * 1024.0f, 60.0f, 8.0f) << "the font's small-letter stem";
  // The l itself is 740 high, so 500 shows that the height comes from the font's z and not from
  // the glyph's own box.
  EXPECT_NEAR(lHints.values[3] * 1024.0f, 500.0f, 8.0f) << "the x-height, from the z";

  // A second outline only copies: a record removed stays removed.
  data->zones->erase('l');
  q.analyseFont(character, l.outline(), nullptr);
  EXPECT_EQ(l.outline()->zoneMask, 0u);
  EXPECT_EQ(m.host.corruptFlags, 0);
}

TEST(AlignmentZonesTest, AFontWithoutGlyphsGetsAnEmptyTable) {
  FontMovie m({swfw::defineFont2(fontOf(1, "Empty", {}))});
  Quillet q(nullptr, 10);
  q.m_analyseFonts = true;
  SADFPathData data{};
  data.code = 'A';
  // A nonzero start value, so the zero checked below must have been written by analyseFont.
  data.zoneMask = 3;
  q.analyseFont(m.character(1), &data, nullptr);
  FontRendererData* rendererData = fontRendererData(*m.character(1));
  EXPECT_TRUE(rendererData->zonesAnalysed);
  ASSERT_NE(rendererData->zones, nullptr);
  EXPECT_TRUE(rendererData->zones->empty());
  EXPECT_EQ(data.zoneMask, 0u);
  q.analyseFont(nullptr, &data, nullptr);  // no font: zeros
  // With no outline there is nothing to write; the call only has to return.
  q.analyseFont(m.character(1), nullptr, nullptr);
}

}  // namespace alignment_zones_test
