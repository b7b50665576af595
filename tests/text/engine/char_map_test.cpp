/*
 * Checks that character codes turn into the right glyph ids. The synthetic tests take a basic font
 * description, put their own cmap table into it, serialize it with writeSfnt, open the bytes
 * through OpenFont and query the result. An unmapped code is an ordinary answer, glyph 0 with the
 * error code still 0, so the tests look at both values. The last test builds nothing: it walks
 * installed fonts with FreeType and expects the same answers.
 */
#include "text/engine/font/char_map.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/text/engine/fixture_fonts.h"

namespace {

using fixture::basicFont;
using fixture::OpenFont;
using fontwriter::cmapTable;
using fontwriter::writeSfnt;

// Codes and glyph ids do not run in step: 0x41 and 0x42 both lie 63 above their glyph, but 0x43
// lies only 60 above glyph 7. One constant offset therefore cannot serve the whole 0x41 to 0x43
// run.
const fontwriter::CharMap kMap = {{0x20, 1}, {0x41, 2}, {0x42, 3}, {0x43, 7}, {0xE9, 5}, {0x100, 9}, {0x4E00, 11}};

// Puts the same map through one cmap format after another. Each case lists only the codes its
// format is expected to hold, and kMap.at supplies the expected glyph.
TEST(CharMapTest, EveryFormatMapsTheSameCodes) {
  struct Case {
    const char* name;
    fontwriter::Bytes subtable;
    std::vector<std::uint32_t> codes;  // codes of kMap the format covers
  };
  // Formats 6 and 10 take a gapless glyph array starting at code 0. With 0x101 entries the last
  // index is 0x100, so 0x4E00 is left out and codes without a glyph stay 0.
  std::vector<std::uint16_t> dense(0x101, 0);
  for (const auto& [code, glyph] : kMap)
    if (code <= 0x100) dense[code] = glyph;
  // Format 0 stops at 0xE9 because it covers single-byte codes only, and the two dense formats
  // stop at 0x100 with their array. The format 2 case leaves out 0xE9.
  const Case cases[] = {
      {"format0", fontwriter::cmapFormat0(kMap), {0x20, 0x41, 0x42, 0x43, 0xE9}},
      {"format2", fontwriter::cmapFormat2(kMap), {0x20, 0x41, 0x42, 0x43, 0x100, 0x4E00}},
      {"format4", fontwriter::cmapFormat4(kMap), {0x20, 0x41, 0x42, 0x43, 0xE9, 0x100, 0x4E00}},
      {"format6", fontwriter::cmapFormat6(0, dense), {0x20, 0x41, 0x42, 0x43, 0xE9, 0x100}},
      {"format8", fontwriter::cmapFormat8(kMap), {0x20, 0x41, 0x42, 0x43, 0xE9, 0x100, 0x4E00}},
      {"format10", fontwriter::cmapFormat10(0, dense), {0x20, 0x41, 0x42, 0x43, 0xE9, 0x100}},
      {"format12", fontwriter::cmapFormat12(kMap), {0x20, 0x41, 0x42, 0x43, 0xE9, 0x100, 0x4E00}},
  };
  for (const Case& c : cases) {
    fontwriter::SfntFont f = basicFont(kMap, 1000, 12);
    // The subtable under test is the only record, so no other subtable can answer in its place.
    f.tables["cmap"] = cmapTable({{3, 1, c.subtable}});
    OpenFont open(writeSfnt(f));
    ASSERT_NE(open.font(), nullptr) << c.name << " " << open.error();
    VQT_Error err = 0;
    for (std::uint32_t code : c.codes) EXPECT_EQ(fontGetGlyph(&err, open.font(), code), kMap.at(code)) << c.name << code;
    // The probes sit at edges: 0x21 in the gap after 0x20, 0x44 just past the 0x41 to 0x43 run,
    // 0x101 one past the dense array, 0x10000 the first code beyond 16 bits, and 0x110000 one past
    // the last Unicode code point.
    for (std::uint32_t unmapped : {0x21u, 0x44u, 0x101u, 0x10000u, 0x110000u})
      EXPECT_EQ(fontGetGlyph(&err, open.font(), unmapped), 0u) << c.name << unmapped;
    EXPECT_EQ(err, 0) << c.name;
  }
}

// Reuses one font description and swaps only its cmap between steps. Each step writes new bytes
// and opens a separate font.
TEST(CharMapTest, SubtableChoiceAndSegments) {
  // (3,10) beats (3,1) wherever it stands.
  fontwriter::SfntFont f = basicFont(kMap, 1000, 12);
  // The two subtables disagree about 0x41 on purpose, 1 against 4, so the glyph returned tells
  // which one was read.
  f.tables["cmap"] = cmapTable({{3, 1, fontwriter::cmapFormat4({{0x41, 1}})},
                                {3, 10, fontwriter::cmapFormat12({{0x41, 4}})}});
  OpenFont full(writeSfnt(f));
  ASSERT_NE(full.font(), nullptr);
  VQT_Error err = 0;
  EXPECT_EQ(fontGetGlyph(&err, full.font(), 0x41), 4u);
  // idRangeOffset 0 with idDelta -29 maps 0x41 to 0x24; 0xFFFF maps through the final segment.
  f.tables["cmap"] = cmapTable({{3, 1, fontwriter::cmapFormat4Segments({{0x41, 0x5A, -29, {}},
                                                                        {0x60, 0x62, 0, {5, 0, 6}},
                                                                        {0xFFFF, 0xFFFF, 3, {}}})}});
  OpenFont segments(writeSfnt(f));
  ASSERT_NE(segments.font(), nullptr);
  EXPECT_EQ(fontGetGlyph(&err, segments.font(), 0x41), 0x24u);
  // The second segment has delta 0 and its own glyph array, indexed by code minus 0x60: 0x60 takes
  // 5, 0x61 takes 0 and 0x62 takes 6.
  EXPECT_EQ(fontGetGlyph(&err, segments.font(), 0x60), 5u);
  EXPECT_EQ(fontGetGlyph(&err, segments.font(), 0x61), 0u);  // a zero in the glyph array
  EXPECT_EQ(fontGetGlyph(&err, segments.font(), 0x62), 6u);
  // The delta is added modulo 65536: 0xFFFF + 3 = 0x10002, which wraps to 2.
  EXPECT_EQ(fontGetGlyph(&err, segments.font(), 0xFFFF), 2u);
  // Windows Symbol is the last choice and marks the font.
  f.tables["cmap"] = cmapTable({{3, 0, fontwriter::cmapFormat4({{0xF041, 3}})}});
  OpenFont symbol(writeSfnt(f));
  ASSERT_NE(symbol.font(), nullptr);
  EXPECT_TRUE(symbol.font()->symbol);
  EXPECT_EQ(fontGetGlyph(&err, symbol.font(), 0xF041), 3u);
  EXPECT_EQ(err, 0);
}

TEST(CharMapTest, VariationSequences) {
  fontwriter::SfntFont f = basicFont(kMap, 1000, 12);
  // Each record holds a selector, its default ranges and its explicit glyphs. A default range
  // defers to the ordinary cmap, while an explicit entry overrides it: 0x41 with 0xE0100 gives 10,
  // not the base glyph 2.
  const fontwriter::Bytes variants = fontwriter::cmapFormat14({
      {0xFE00, {{0x4E00, 0}}, {}},
      {0xE0100, {}, {{0x4E00, 8}, {0x41, 10}}},
  });
  f.tables["cmap"] = cmapTable({{3, 1, fontwriter::cmapFormat4(kMap)}, {0, 5, variants}});
  OpenFont open(writeSfnt(f));
  ASSERT_NE(open.font(), nullptr) << open.error();
  VQT_Error err = 0;
  EXPECT_EQ(fontGetVariantGlyph(&err, open.font(), 0x4E00, 0xFE00), 11u);  // default: the base glyph
  EXPECT_EQ(fontGetVariantGlyph(&err, open.font(), 0x4E00, 0xE0100), 8u);
  EXPECT_EQ(fontGetVariantGlyph(&err, open.font(), 0x41, 0xE0100), 10u);
  // The selector exists but lists 0x41 in neither part, so the answer is 0 and not the base glyph
  // 2.
  EXPECT_EQ(fontGetVariantGlyph(&err, open.font(), 0x41, 0xFE00), 0u);
  EXPECT_EQ(err, 0);
  // A (0,5) record of another format fails the font.
  f.tables["cmap"] = cmapTable({{3, 1, fontwriter::cmapFormat4(kMap)}, {0, 5, fontwriter::cmapFormat0(kMap)}});
  OpenFont wrong(writeSfnt(f));
  // The same (3,1) subtable opened without trouble above, so the failure comes from the (0,5)
  // record.
  EXPECT_EQ(wrong.kind(), kEngineInvalidFont);
}

// Glyph ids, advances and units per em agree with FreeType for every code
// point a real font maps.
TEST(CharMapTest, RealFontsAgreeWithFreeType) {
  // These files must be installed on the host; a missing one fails the test instead of skipping
  // it.
  const char* paths[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                         "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"};
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (const char* path : paths) {
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    fontwriter::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FT_Face face = nullptr;
    // FreeType reads from this buffer without copying it, so bytes must stay alive and unchanged
    // until FT_Done_Face.
    ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face), 0) << path;
    OpenFont open(bytes);
    ASSERT_NE(open.font(), nullptr) << path;
    EXPECT_EQ(fontGetUnitsPerEm(open.font()), face->units_per_EM);
    VQT_Error err = 0;
    FT_UInt glyph = 0;
    std::size_t checked = 0;
    // FreeType sets glyph to 0 after the last mapped code, which ends the loop.
    for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0; code = FT_Get_Next_Char(face, code, &glyph)) {
      ASSERT_EQ(fontGetGlyph(&err, open.font(), std::uint32_t(code)), glyph) << path << " U+" << std::hex << code;
      // Unscaled loading gives advances in font units, the unit compared below, and needs no size
      // set on the face.
      ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
      ASSERT_EQ(fontGetAdvanceWidth(&err, open.font(), glyph), face->glyph->advance.x) << path << glyph;
      ++checked;
    }
    // Keeps the test from passing on a walk that ended almost at once.
    EXPECT_GT(checked, 100u) << path;
    EXPECT_EQ(err, 0);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
}

}  // namespace
