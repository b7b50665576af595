/*
 * Checks how glyph outlines are measured for hinting, from single edges up to the hint words
 * stored with a glyph. Test glyphs are built mostly from rectangles, so the expected edges are
 * simply their coordinates. The edge tests call findProfileEdges on a prepared outline; the zone
 * tests let createFontZones fetch sample glyphs from a GlyphSet through callbacks and read the
 * font-wide values it derives. These zones then go to hintGlyphFromZones, which mixes them with
 * the glyph's own edges and writes packed words into the path record, and unpackHints turns these
 * back into numbers to compare.
 */
#include "text/quillet/core/font_zones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

#include "tests/text/quillet/core/quillet_test_support.h"
#include "text/quillet/core/core_context.h"
#include "text/quillet/core/packed_hints.h"

namespace font_zones_test {

using namespace quillet;
using quillet_test::OutlinePtr;
using quillet_test::TestPath;

// A filled "Z", 600 wide and height tall, bars 100 thick (y up).
TestPath zGlyph(float height = 700.0f) {
  TestPath p(0, 0, 600, height);
  p.moveTo(0, 0);
  p.lineTo(600, 0);
  p.lineTo(600, 100);
  p.lineTo(150, 100);
  // The diagonal's right side rises here, and its left side comes back down from (450, height -
  // 100) to (0, 100). The glyph thus has two top edges, at 100 and at height.
  p.lineTo(600, height - 100);
  p.lineTo(600, height);
  p.lineTo(0, height);
  p.lineTo(0, height - 100);
  p.lineTo(450, height - 100);
  p.lineTo(0, 100);
  p.lineTo(0, 0);
  return p;
}

// A filled rectangle.
TestPath box(float x0, float y0, float x1, float y1) {
  TestPath p(x0, y0, x1, y1);
  p.moveTo(x0, y0);
  p.lineTo(x1, y0);
  p.lineTo(x1, y1);
  p.lineTo(x0, y1);
  p.lineTo(x0, y0);
  return p;
}

// Several rectangles as one glyph.
TestPath boxes(const std::vector<std::vector<float>>& rects) {
  // The bounds start inside out so that the first rectangle replaces all four. An empty list would
  // leave them that way, so pass at least one.
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (const auto& r : rects) {
    // Each rectangle is given as left, bottom, right, top.
    x0 = std::min(x0, r[0]);
    y0 = std::min(y0, r[1]);
    x1 = std::max(x1, r[2]);
    y1 = std::max(y1, r[3]);
  }
  TestPath p(x0, y0, x1, y1);
  for (const auto& r : rects) {
    // Every rectangle is a closed contour of its own, all wound the same way, so overlapping ones
    // such as the two bars of an "L" add up to one filled shape.
    p.moveTo(r[0], r[1]);
    p.lineTo(r[2], r[1]);
    p.lineTo(r[2], r[3]);
    p.lineTo(r[0], r[3]);
    p.lineTo(r[0], r[1]);
  }
  return p;
}

// A glyph source over test paths, counting fetches and releases.
struct GlyphSet {
  std::map<std::uint32_t, TestPath> glyphs;
  int fetched = 0;
  int released = 0;

  // The request pointer carries the GlyphSet itself. A fetch is counted before the lookup, so
  // codes the set lacks count too and return null.
  static SADFPathData* get(void*, void* request, std::uint32_t code) {
    auto* set = static_cast<GlyphSet*>(request);
    ++set->fetched;
    auto it = set->glyphs.find(code);
    if (it == set->glyphs.end()) return nullptr;
    SADFPathData* data = it->second.data();
    // The record is stamped with the code it was asked for, as the test paths are built without
    // one.
    data->code = code;
    return data;
  }
  // Only counts: the paths stay in the map, so the same glyph can be fetched again.
  static void release(void*, void* request, std::uint32_t, SADFPathData*) {
    ++static_cast<GlyphSet*>(request)->released;
  }
};

// Destroys the zones at the end of the scope, also when a failed ASSERT leaves the test early. It
// must not be copied, since each copy would destroy them again.
struct ZonesPtr {
  FontZones* zones;
  ~ZonesPtr() { destroyFontZones(nullptr, zones); }
};

// Each class gives the number of vertical edges to look for, the number of horizontal ones, and
// whether the character is treated like a capital. "=" wants two horizontal edges and "m" three
// vertical ones. The neighbours 0x1FE and 0x1FF are a capital and its small letter, so they differ
// only in the last field. The later rows sample Devanagari, Arabic, Hebrew and Thai; the Thai
// marks 0xE31 and 0xE47 and the ideograph 0x4E00 want no edges.
TEST(FontZonesTest, CharacterClasses) {
  const struct {
    std::uint32_t code;
    ZoneCharacterClass expected;
  } cases[] = {
      {'-', {0, 1, true}},      {'Z', {0, 0, true}},     {'L', {0, 0, true}},     {':', {1, 2, true}},
      {'=', {0, 2, true}},      {'H', {2, 0, true}},     {'I', {1, 0, true}},     {'"', {2, 1, true}},
      {'n', {2, 0, false}},     {'l', {0, 0, false}},    {'z', {0, 0, false}},    {'m', {3, 0, false}},
      {'+', {1, 1, true}},      {'a', {1, 0, false}},    {0x1FF, {2, 0, false}},  {0x1FE, {2, 0, true}},
      {0x20, {0, 0, true}},     {0x7F, {0, 0, true}},    {0x180, {0, 0, true}},   {0x915, {2, 0, true}},
      {0x637, {1, 0, true}},    {0xFE70, {1, 0, true}},  {0x5D3, {2, 0, true}},   {0xFB1F, {2, 0, true}},
      {0xE1E, {2, 0, true}},    {0xE31, {0, 0, true}},   {0xE32, {2, 0, true}},   {0xE47, {0, 0, true}},
      {0x4E00, {0, 0, true}},
  };
  for (const auto& c : cases) {
    const ZoneCharacterClass got = classifyZoneCharacter(c.code);
    EXPECT_EQ(got.xWant, c.expected.xWant) << std::hex << c.code;
    EXPECT_EQ(got.yWant, c.expected.yWant) << std::hex << c.code;
    EXPECT_EQ(got.capitalLike, c.expected.capitalLike) << std::hex << c.code;
  }
}

TEST(FontZonesTest, ProfileEdgesFindLeftAndTopEdgesOnly) {
  TestPath path = box(100, 0, 400, 700);
  OutlinePtr outline(createPreparedOutline(nullptr, path.data()));
  std::vector<float> scratch(kZoneScratchFloats);
  float positions[kMaxProfileEdges];
  // The left edge of the box, in unit-square units.
  std::int32_t count = 2;
  // The count goes in as the number of edges wished for and comes out as the number found, so it
  // has to be set again before each call. The sizes 220 and 100 swap with the axis: the finer one
  // lies along the direction in which positions are measured.
  findProfileEdges(nullptr, outline.get(), kVerticalEdges, 220, 100, 0.04f, scratch.data(), &count, positions);
  ASSERT_EQ(count, 1) << "a right edge (inside before it) is no edge";
  // The outline's scale and offset take the glyph's x = 100 into the unit square. The result may
  // be off by one and a half of the 220 steps.
  EXPECT_NEAR(positions[0], outline->scale * 100 + outline->offsetX, 1.5f / 220);
  // The top edge.
  count = 2;
  findProfileEdges(nullptr, outline.get(), kHorizontalEdges, 100, 220, 0.04f, scratch.data(), &count, positions);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(positions[0], outline->scale * 700 + outline->offsetY, 1.5f / 220);

  // Starting from 3 makes sure the 0 below is written by the call and not left over.
  count = 3;
  findProfileEdges(nullptr, nullptr, kVerticalEdges, 220, 100, 0.04f, scratch.data(), &count, positions);
  EXPECT_EQ(count, 0) << "no outline";
  count = 3;
  findProfileEdges(nullptr, outline.get(), 2, 220, 100, 0.04f, scratch.data(), &count, positions);
  EXPECT_EQ(count, 0) << "no such axis";
}

TEST(FontZonesTest, ProfileEdgesKeepTheLargestPeaksInTheOrderFound) {
  // Three stems; the middle one short, so its edge is the weakest.
  TestPath path = boxes({{0, 0, 100, 700}, {400, 0, 500, 200}, {800, 0, 900, 700}});
  OutlinePtr outline(createPreparedOutline(nullptr, path.data()));
  std::vector<float> scratch(kZoneScratchFloats);
  float all[kMaxProfileEdges];
  std::int32_t count = 5;
  // Five edges are wished for but only three exist, so this run gives the full list, in order of
  // position.
  findProfileEdges(nullptr, outline.get(), kVerticalEdges, 220, 100, 0.04f, scratch.data(), &count, all);
  ASSERT_EQ(count, 3);
  EXPECT_LT(all[0], all[1]);
  EXPECT_LT(all[1], all[2]);
  float two[kMaxProfileEdges];
  count = 2;
  findProfileEdges(nullptr, outline.get(), kVerticalEdges, 220, 100, 0.04f, scratch.data(), &count, two);
  // The remaining positions must equal the first run's exactly: a smaller wish drops peaks but
  // does not move the others.
  ASSERT_EQ(count, 2);
  EXPECT_EQ(two[0], all[0]) << "the short stem's edge is dropped";
  EXPECT_EQ(two[1], all[2]);
}

TEST(FontZonesTest, ProfileEdgesOfNoWishWriteNothing) {
  // Three stems give three peaks; a wish of none (or less) keeps none and
  // leaves the positions as they were.
  TestPath path = boxes({{0, 0, 100, 700}, {400, 0, 500, 200}, {800, 0, 900, 700}});
  OutlinePtr outline(createPreparedOutline(nullptr, path.data()));
  std::vector<float> scratch(kZoneScratchFloats);
  for (const std::int32_t wish : {0, -3}) {
    float positions[kMaxProfileEdges];
    // Positions lie in the unit square, so -1 cannot be mistaken for one that was written.
    std::fill(std::begin(positions), std::end(positions), -1.0f);
    std::int32_t count = wish;
    findProfileEdges(nullptr, outline.get(), kVerticalEdges, 220, 100, 0.04f, scratch.data(), &count, positions);
    EXPECT_EQ(count, 0) << wish;
    EXPECT_TRUE(std::all_of(std::begin(positions), std::end(positions), [](float p) { return p == -1.0f; })) << wish;
  }
}

TEST(FontZonesTest, FilledZGivesItsCapHeight) {
  GlyphSet set;
  set.glyphs.emplace('Z', zGlyph());
  // The stem values are positions of left edges, not thicknesses. This "L" starts at x = 50 with a
  // stem 100 wide, and 50 is expected for upperStem; the "l" below starts at 60, which is expected
  // for lowerStem.
  set.glyphs.emplace('L', boxes({{50, 0, 150, 700}, {50, 0, 500, 100}}));
  set.glyphs.emplace('l', box(60, 0, 140, 740));
  ZonesPtr zones{createFontZones(nullptr, &set, nullptr, &GlyphSet::get, &GlyphSet::release)};
  ASSERT_NE(zones.zones, nullptr);
  EXPECT_EQ(zones.zones->latinBase, 0.0f) << "filled glyphs have no stroke baseline";
  // Of the two top edges of the "Z", 100 and 700, the upper one gives the height.
  EXPECT_NEAR(zones.zones->capHeight, 700.0f, 8.0f);
  EXPECT_NEAR(zones.zones->upperStem, 50.0f, 8.0f);
  EXPECT_NEAR(zones.zones->lowerStem, 60.0f, 8.0f);
  EXPECT_EQ(zones.zones->xHeight, 0.0f) << "no \"z\" in the font";
  EXPECT_EQ(zones.zones->headline, 0.0f);
  EXPECT_EQ(set.fetched, 11) << "four baselines and seven measurements";
  EXPECT_EQ(set.released, set.fetched) << "every fetch is released, missing glyphs too";
}

TEST(FontZonesTest, AHeightBelowSevenTenthsOfItsGlyphIsNoHeight) {
  // The top edges of this "Z" lie at 100 and 300; a tall thin post makes the
  // glyph 1000 high, so the second edge (300) is below 0.7 of it.
  GlyphSet set;
  // The post runs from -700 to 300, so the limit is 0.7 * 1000 = 700, and 300 falls short of it.
  set.glyphs.emplace('Z', boxes({{0, 0, 600, 100}, {0, 200, 600, 300}, {700, -700, 710, 300}}));
  // The release callback may be null, as here.
  ZonesPtr zones{createFontZones(nullptr, &set, nullptr, &GlyphSet::get, nullptr)};
  EXPECT_EQ(zones.zones->capHeight, 0.0f);
}

TEST(FontZonesTest, StrokedGlyphsGiveTheirBaseline) {
  GlyphSet set;
  TestPath stroked = box(0, -40, 600, 700);
  stroked.record.kind = 1;
  // Half the stroke lies outside the path, so the lowest ink is at -40 - 30 / 2 = -55.
  stroked.record.strokeWidth = 30.0f;
  set.glyphs.emplace(0x5D1, stroked);
  ZonesPtr zones{createFontZones(nullptr, &set, nullptr, &GlyphSet::get, nullptr)};
  EXPECT_EQ(zones.zones->hebrewBase, -55.0f);
  EXPECT_EQ(zones.zones->latinBase, 0.0f);
  // The probe for a single character gives the same value as the zones hold.
  EXPECT_EQ(probeStrokeBaseline(nullptr, &set, 0x5D1, &GlyphSet::get, nullptr), -55.0f);
}

struct HintedGlyph {
  std::uint32_t word0, word1, mask;
  PreparedOutline unpacked{};
};

// Runs one glyph through hinting and reads the result back. The code must be set first, because it
// decides which edges are measured, and unpacking must come last, because it reads the words that
// hinting stores in the record.
HintedGlyph hint(FontZones* zones, TestPath& path, std::uint32_t code) {
  SADFPathData* data = path.data();
  data->code = code;
  hintGlyphFromZones(nullptr, zones, data);
  HintedGlyph out{data->zoneWord0, data->zoneWord1, data->zoneMask};
  unpackHints(*data, out.unpacked);
  return out;
}

// Sends a value through the 16-bit form and back, so that expected values lose the same precision
// as the stored hints and can be compared for equality.
float packed(float value) {
  std::uint16_t bits = 0;
  packHintValue(value, bits);
  return unpackHintValue(bits);
}

TEST(FontZonesTest, GlyphHintsFallBackToTheFontsValues) {
  GlyphSet set;
  set.glyphs.emplace('Z', zGlyph());
  set.glyphs.emplace('L', boxes({{50, 0, 150, 700}, {50, 0, 500, 100}}));
  set.glyphs.emplace('l', box(60, 0, 140, 740));
  set.glyphs.emplace('z', zGlyph(500));
  ZonesPtr zones{createFontZones(nullptr, &set, nullptr, &GlyphSet::get, nullptr)};
  const FontZones& z = *zones.zones;
  // With an x-height of 0 the fallback checks below would also pass for a hint that was never
  // filled in.
  ASSERT_NE(z.xHeight, 0.0f);

  // "l" measures nothing: the font's small-letter stem and x-height.
  TestPath l = box(60, 0, 140, 740);
  HintedGlyph got = hint(zones.zones, l, 'l');
  EXPECT_EQ(got.mask, 3u);
  // Hints are stored as fractions of 1024 font units. Value 0 is the first vertical edge, 1 the
  // baseline, 2 the distance to the second edge and 3 the height.
  EXPECT_EQ(got.unpacked.hintValues[0], packed(z.lowerStem / 1024.0f));
  EXPECT_EQ(got.unpacked.hintValues[1], 0.0f) << "the Latin baseline";
  EXPECT_EQ(got.unpacked.hintValues[2], 0.0f);
  EXPECT_EQ(got.unpacked.hintValues[3], packed(z.xHeight / 1024.0f));

  // "m" measures three stems: the first edge and the gap to the second.
  TestPath m = boxes({{0, 0, 100, 500}, {300, 0, 400, 500}, {600, 0, 700, 500}});
  got = hint(zones.zones, m, 'm');
  EXPECT_NEAR(got.unpacked.hintValues[0] * 1024.0f, 0.0f, 8.0f);
  EXPECT_NEAR(got.unpacked.hintValues[2] * 1024.0f, 300.0f, 8.0f);
  EXPECT_EQ(got.unpacked.hintValues[3], packed(z.xHeight / 1024.0f)) << "no horizontal edges asked";

  // "_" lies just below the baseline: its small height is kept.
  TestPath bar = box(0, -120, 600, -70);
  got = hint(zones.zones, bar, '_');
  EXPECT_GT(got.unpacked.hintValues[3], 0.0f);
  // The top of the bar is at y = -70, yet the hint holds +70: the distance from the baseline is
  // kept without its sign.
  EXPECT_NEAR(got.unpacked.hintValues[3] * 1024.0f, 70.0f, 8.0f);
  // The same bar as "-" is too small a height: 0.
  TestPath dash = box(0, -120, 600, -70);
  // Only the code differs from the case before, so the exception for low bars hangs on the
  // character and not on the shape.
  got = hint(zones.zones, dash, '-');
  EXPECT_EQ(got.unpacked.hintValues[3], 0.0f);

  // An Arabic glyph: one vertical edge, the capital height.
  TestPath tah = box(200, 0, 300, 600);
  got = hint(zones.zones, tah, 0x637);
  // The box starts at x = 200, and this character wants just one vertical edge.
  EXPECT_NEAR(got.unpacked.hintValues[0] * 1024.0f, 200.0f, 8.0f);
  EXPECT_EQ(got.unpacked.hintValues[3], packed(z.capHeight / 1024.0f));
}

TEST(FontZonesTest, NoZonesOrNoOutlineMeanNoHints) {
  TestPath l = box(60, 0, 140, 740);
  SADFPathData* data = l.data();
  // A mask left from earlier hinting must be cleared when no hints can be made, or the old words
  // would still count as valid.
  data->zoneMask = 3;
  hintGlyphFromZones(nullptr, nullptr, data);
  EXPECT_EQ(data->zoneMask, 0u);
  hintGlyphFromZones(nullptr, nullptr, nullptr);  // nothing to do

  GlyphSet empty;
  ZonesPtr zones{createFontZones(nullptr, &empty, nullptr, &GlyphSet::get, nullptr)};
  TestPath broken = box(0, 0, 10, 10);
  // The record is filled in by hand and passed directly, with a negative element count, so
  // preparing the outline fails although zones were requested.
  broken.record.elementCount = -1;  // cannot be prepared
  broken.record.elements = broken.elements.data();
  broken.record.zoneMask = 3;
  hintGlyphFromZones(nullptr, zones.zones, &broken.record);
  EXPECT_EQ(broken.record.zoneMask, 0u);
}

}  // namespace font_zones_test
