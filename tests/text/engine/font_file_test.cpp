/*
 * Builds small fonts in memory, removes, damages or adds single tables, and checks what the font
 * reader makes of them: metrics, outline choice, error kinds, kerning, baselines and collections.
 * Except for the built-in font's test, each one starts from basicFont and edits its table map
 * before serialising it, since later edits to the map do not reach bytes already written. OpenFont
 * keeps bytes, source and font together for a scope and holds the error of opening; the getters
 * report into a separate err that the test passes in. The kerning tests on huge tables also limit
 * the CPU time spent.
 */
#include "text/engine/font/font_file.h"

#include <gtest/gtest.h>
#include <time.h>

#include <vector>

#include "tests/text/engine/fixture_fonts.h"
#include "text/engine/font/builtin_font.h"

namespace {

using fixture::basicFont;
using fixture::OpenFont;
using fontwriter::writeSfnt;

TEST(FontFileTest, DefaultLineMetricsWithoutOs2AndHhea) {
  fontwriter::SfntFont f = basicFont({{'A', 1}}, 2048);
  // basicFont writes no OS/2 table, so without hhea the font has no table left to take line
  // metrics from. The 2048-unit em lets the defaults, which are 2048ths of an em, come out
  // unscaled.
  f.tables.erase("hhea");
  f.tables.erase("hmtx");
  OpenFont open(writeSfnt(f));
  ASSERT_NE(open.font(), nullptr) << open.error();
  VQT_Error err = 0;
  std::int32_t a = 0, d = 0, g = 0;
  fontGetLineMetrics(&err, open.font(), &a, &d, &g);
  EXPECT_EQ(a, 1481);
  EXPECT_EQ(d, -558);
  EXPECT_EQ(g, 410);
  std::int32_t sub[4], sup[4];
  fontGetSubscript(&err, open.font(), sub);
  fontGetSuperscript(&err, open.font(), sup);
  EXPECT_EQ(sub[3], 154);
  EXPECT_EQ(sup[3], 717);
  std::int32_t position = 0, size = 0;
  fontGetStrikeout(&err, open.font(), &position, &size);
  EXPECT_EQ(position, 537);
  EXPECT_EQ(size, 102);
  // Without BASE: horizontal roman 0, vertical roman minus the descender,
  // ideographic centre halfway between ascent and descent.
  EXPECT_EQ(fontGetBaseline(&err, open.font(), kBaselineRoman, false), 0);
  EXPECT_EQ(fontGetBaseline(&err, open.font(), kBaselineRoman, true), 558);
  // The sum 1481 - 558 = 923 is odd; the integer division drops the half and expects 461.
  EXPECT_EQ(fontGetBaseline(&err, open.font(), kBaselineIdeographicCentre, false), (1481 - 558) / 2);
  // The two missing tables have different fallbacks: a width becomes 0, a height becomes the whole
  // em.
  EXPECT_EQ(fontGetAdvanceWidth(&err, open.font(), 1), 0);  // no hmtx
  EXPECT_EQ(fontGetAdvanceHeight(&err, open.font(), 1), 2048);  // no vmtx
  EXPECT_EQ(err, 0);
}

TEST(FontFileTest, TypoMetricsRules) {
  struct Case {
    const char* name;
    std::int16_t typoAscender, typoDescender;
    std::int32_t ascender, descender;
  };
  // The first check compares the two values as stored: 100 is not above 100, so both come from the
  // hhea table, where basicFont puts 750 and -250. In the last case 800 is above 200, so the
  // typographic pair is kept and only the descender's sign is turned.
  const Case cases[] = {
      {"typo_kept", 800, -200, 800, -200},
      {"ascender_not_above_descender_takes_hhea", 100, 100, 750, -250},
      {"positive_typo_descender_negated", 800, 200, 800, -200},
  };
  for (const Case& c : cases) {
    fontwriter::SfntFont f = basicFont({{'A', 1}});
    fontwriter::Os2Fields os2;
    os2.typoAscender = c.typoAscender;
    os2.typoDescender = c.typoDescender;
    f.tables["OS/2"] = fontwriter::os2Table(os2);
    OpenFont open(writeSfnt(f));
    ASSERT_NE(open.font(), nullptr) << c.name;
    EXPECT_EQ(open.font()->ascender, c.ascender) << c.name;
    EXPECT_EQ(open.font()->descender, c.descender) << c.name;
  }
}

TEST(FontFileTest, TrueTypeOutlinesWinOverCff) {
  fontwriter::SfntFont f = basicFont({{'A', 1}});
  const fontwriter::GlyfTables glyf = fontwriter::glyfTables({{}, {{{0, 0}, {100, 0}, {100, 100}}}}, false);
  f.tables["glyf"] = glyf.glyf;
  f.tables["loca"] = glyf.loca;
  fontwriter::CffFont cff;
  cff.charstrings = {{14}, {14}};
  f.tables["CFF "] = fontwriter::cffTable(cff);
  OpenFont open(writeSfnt(f));
  ASSERT_NE(open.font(), nullptr);
  // Both kinds of outline are present here, and fontHasCFF answers false although the table
  // exists: it tells which outlines are in use, not which tables are there.
  EXPECT_TRUE(open.font()->hasTrueTypeOutlines);
  EXPECT_FALSE(fontHasCFF(open.font()));
  // Glyph data cannot be found without loca, so glyf alone does not count as TrueType outlines and
  // the same font falls back to its CFF table.
  f.tables.erase("loca");
  OpenFont cffOnly(writeSfnt(f));
  ASSERT_NE(cffOnly.font(), nullptr);
  EXPECT_TRUE(fontHasCFF(cffOnly.font()));
}

TEST(FontFileTest, OpenFailsWithItsKind) {
  struct Case {
    const char* name;
    fontwriter::SfntFont font;
    std::int32_t kind;
  };
  fontwriter::SfntFont noHead = basicFont({{'A', 1}});
  noHead.tables.erase("head");
  fontwriter::SfntFont badHhea = basicFont({{'A', 1}});
  // Table numbers are big-endian, so byte 1 is the low byte of the 16-bit major version.
  badHhea.tables["hhea"][1] = 2;  // major version 2
  fontwriter::SfntFont macOnly = basicFont({{'A', 1}});
  macOnly.tables["cmap"] = fontwriter::cmapTable({{1, 0, fontwriter::cmapFormat0({{'A', 1}})}});
  fontwriter::SfntFont truncatedCmap = basicFont({{'A', 1}});
  // The directory entry written later agrees with the shortened table; only the length inside the
  // subtable still claims the 4 bytes cut off. That gives the read-past-end kind instead of the
  // invalid-font kind.
  truncatedCmap.tables["cmap"].resize(truncatedCmap.tables["cmap"].size() - 4);
  fontwriter::SfntFont unknownFormat = basicFont({{'A', 1}});
  unknownFormat.tables["cmap"] = fontwriter::cmapTable({{3, 1, {0, 7, 0, 8, 0, 0, 0, 0}}});
  fontwriter::SfntFont variationsOnly = basicFont({{'A', 1}});
  // Format 14 lists variation sequences and gives no plain mapping from code to glyph, so it
  // cannot serve as the Unicode map even under platform 3, encoding 1.
  variationsOnly.tables["cmap"] = fontwriter::cmapTable({{3, 1, fontwriter::cmapFormat14({{0xFE00, {{'A', 0}}, {}}})}});
  fontwriter::SfntFont noCmap = basicFont({{'A', 1}});
  noCmap.tables.erase("cmap");
  const Case cases[] = {
      {"no_head", noHead, kEngineInvalidFont},
      {"hhea_version", badHhea, kEngineInvalidFont},
      {"macintosh_cmap_only", macOnly, kEngineInvalidFont},
      {"cmap_subtable_past_table", truncatedCmap, kEngineReadPastEnd},
      {"cmap_format_unknown", unknownFormat, kEngineUnsupported},
      {"no_cmap", noCmap, kEngineInvalidFont},
      {"variation_sequences_as_unicode_map", variationsOnly, kEngineUnsupported},  // found by fuzzing
  };
  for (const Case& c : cases) {
    OpenFont open(writeSfnt(c.font));
    EXPECT_EQ(open.font(), nullptr) << c.name;
    EXPECT_EQ(open.kind(), c.kind) << c.name;
  }
}

TEST(FontFileTest, HostileDirectoryEntriesReadAsAbsent) {
  fontwriter::SfntFont f = basicFont({{'A', 1}});
  f.tables["kern"] = fontwriter::kernFormat0Table({{1, 2, -40}});
  fontwriter::Bytes bytes = writeSfnt(f);
  // Point the kern entry (tags sorted: OS/2 absent, cmap head hhea hmtx kern ...) far past the data.
  for (std::size_t e = 12; e + 16 <= 12 + 16 * f.tables.size(); e += 16) {
    if (bytes[e] == 'k') {
      // A directory entry is tag, checksum, offset and length, four bytes each. With 0x7F as top
      // byte, offset and length are both at least 0x7F000000: each still fits a signed 32-bit
      // integer, but their sum does not, so a bounds check that simply adds them would overflow.
      bytes[e + 8] = 0x7F;
      bytes[e + 12] = 0x7F;
    }
  }
  OpenFont open(bytes);
  ASSERT_NE(open.font(), nullptr);
  EXPECT_FALSE(fontHasKern(open.font()));
  // Source of garbage and of a truncated header: kind 7 from the source.
  const std::uint8_t junk[3] = {0, 1, 0};
  VQT_Error err = 0;
  EXPECT_EQ(fontSourceCreateFromMemory(fixture::mallocMemory(), &err, junk, 3, 0, nullptr), nullptr);
  EXPECT_EQ(engineErrorKind(err), kEngineInvalidFont);
}

TEST(FontFileTest, KerningFormats) {
  fontwriter::SfntFont f = basicFont({{'A', 1}}, 1000, 8);
  f.tables["kern"] = fontwriter::kernFormat0Table({{1, 2, -40}, {2, 3, 25}, {5, 1, 7}});
  OpenFont pairs(writeSfnt(f));
  ASSERT_NE(pairs.font(), nullptr);
  VQT_Error err = 0;
  EXPECT_EQ(fontGetKerning(&err, pairs.font(), 1, 2), -40);
  EXPECT_EQ(fontGetKerning(&err, pairs.font(), 5, 1), 7);
  // Pairs are ordered: the table holds (1, 2) but not (2, 1), and a pair that is not listed kerns
  // by 0 without raising an error.
  EXPECT_EQ(fontGetKerning(&err, pairs.font(), 2, 1), 0);
  // Format 2: left glyphs 1..2 in classes 0 and 1, right glyphs 3..4 in classes 0 and 1.
  f.tables["kern"] = fontwriter::kernFormat2Table(1, {0, 1}, 3, {0, 1}, {{10, 20}, {30, 40}});
  OpenFont classes(writeSfnt(f));
  ASSERT_NE(classes.font(), nullptr);
  // Left glyph 2 is the second from 1 and right glyph 4 the second from 3, so both have class 1,
  // which selects row 1, column 1 of the matrix: 40.
  EXPECT_EQ(fontGetKerning(&err, classes.font(), 2, 4), 40);
  EXPECT_EQ(fontGetKerning(&err, classes.font(), 1, 3), 10);
  EXPECT_EQ(fontGetKerning(&err, classes.font(), 1, 5), 0);  // right glyph outside its range
  EXPECT_EQ(err, 0);
}

// Kerning values of every qualifying subtable add up; an Apple table can
// hold more subtables than a 32-bit sum of 16-bit values survives, so the
// sum saturates.
TEST(FontFileTest, KerningSumSaturates) {
  // Half the subtables add 32767 and half 32766: 35000 * 65533 = 2293655000, above the limit of
  // 2147483647. The 16-bit count of a Microsoft table could not get there, as 65535 * 32767 =
  // 2147385345 still fits.
  constexpr std::uint32_t kSubtables = 70000;
  fontwriter::ByteOut kern;
  kern.u32(0x00010000);
  kern.u32(kSubtables);
  for (std::uint32_t i = 0; i < kSubtables; ++i) {
    // The length covers 8 bytes of subtable header, 8 bytes of pair count and search fields, and
    // one 6-byte pair.
    kern.u32(22);  // length, coverage horizontal format 0, tuple index 0
    kern.u16(0);
    kern.u16(0);
    kern.u16(1);  // one pair, no search fields used
    kern.u16(6);
    kern.u16(0);
    kern.u16(0);
    kern.u16(1);
    kern.u16(2);
    kern.s16(i % 2 == 0 ? 32767 : 32766);
  }
  fontwriter::SfntFont f = basicFont({{'A', 1}}, 1000, 8);
  f.tables["kern"] = kern.bytes;
  OpenFont font(writeSfnt(f));
  ASSERT_NE(font.font(), nullptr);
  VQT_Error err = 0;
  EXPECT_EQ(fontGetKerning(&err, font.font(), 1, 2), 0x7FFFFFFF);
  EXPECT_EQ(err, 0);
}

// CPU time used by the calling thread, in seconds. Time spent waiting while other processes run is
// not counted, so a busy machine does not eat into the tests' limits; only differences between two
// calls mean anything.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A Microsoft table of 65535 subtables (393 KB): one pair, then headers
// that qualify and hold nothing. Each pair once walked all of them.
TEST(FontFileTest, KerningFindsTheSubtablesOnce) {
  fontwriter::ByteOut kern;
  for (std::uint32_t v : {0u, 0xFFFFu}) kern.u16(v);
  for (std::uint32_t v : {0u, 20u, 0x0001u, 1u, 6u, 0u, 0u, 1u, 2u}) kern.u16(v);  // format 0, horizontal
  kern.s16(-40);
  // Each of these subtables is just its 6-byte header. The word behind it, where format 0 has its
  // pair count, is the version 0 of the next header, which is why the last one needs an extra zero
  // word.
  for (int i = 1; i < 0xFFFF; ++i)
    for (std::uint32_t v : {0u, 6u, 0x0001u}) kern.u16(v);
  kern.u16(0);  // the last one's empty pair count
  fontwriter::SfntFont f = basicFont({{'A', 1}}, 1000, 8);
  f.tables["kern"] = kern.bytes;
  OpenFont font(writeSfnt(f));
  ASSERT_NE(font.font(), nullptr);
  VQT_Error err = 0;
  const double before = threadSeconds();
  std::int64_t sum = 0;
  // The grid asks for 100 * 200 = 20000 pairs and contains (1, 2) exactly once, hence a total of
  // -40. Walking the whole table for each pair would mean about 1.3 billion header visits.
  for (std::uint32_t left = 0; left < 100; ++left)
    for (std::uint32_t right = 0; right < 200; ++right) sum += fontGetKerning(&err, font.font(), left, right);
  const double spent = threadSeconds() - before;
  EXPECT_EQ(err, 0);
  EXPECT_EQ(sum, -40);
  // 20000 pairs walked 65535 subtables each for seconds; now one walk.
  EXPECT_LT(spent, 1.0);
}

TEST(FontFileTest, KerningRefusesOverlappingSubtables) {
  // 30000 Apple subtables 16 bytes apart, each claiming 65535 pairs that
  // run over the ones after it: gathered whole they would be read 30000
  // times over.
  fontwriter::ByteOut kern;
  kern.u32(0x00010000);
  kern.u32(30000);
  for (int i = 0; i < 30000; ++i)
    for (std::uint32_t v : {0u, 16u, 0u, 0u, 0xFFFFu, 0u, 0u, 0u}) kern.u16(v);  // length, coverage, tuple, pairs
  // A pair takes 6 bytes, so this padding lets even the last subtable's 65535 pairs end exactly at
  // the end of the table. No claim runs out of bounds, which leaves the overlap as the reason to
  // refuse.
  kern.bytes.resize(kern.bytes.size() + 6 * 0xFFFF, 0);
  fontwriter::SfntFont f = basicFont({{'A', 1}}, 1000, 8);
  f.tables["kern"] = kern.bytes;
  OpenFont font(writeSfnt(f));
  ASSERT_NE(font.font(), nullptr);
  VQT_Error err = 0;
  const double before = threadSeconds();
  // Opening the font succeeded; the refusal comes with the first kerning request, which returns 0
  // and sets the error.
  EXPECT_EQ(fontGetKerning(&err, font.font(), 1, 2), 0);
  EXPECT_LT(threadSeconds() - before, 1.0);
  EXPECT_EQ(engineErrorKind(err), kEngineInvalidFont);
}

TEST(FontFileTest, BaseIdeographicTopAndVerticalOrigins) {
  fontwriter::SfntFont f = basicFont({{'A', 1}});
  f.tables["BASE"] = fontwriter::baseTable(false, {{"ideo", -120}, {"romn", 0}});
  f.tables["VORG"] = fontwriter::vorgTable(880, {{1, 700}, {3, 650}});
  OpenFont open(writeSfnt(f));
  ASSERT_NE(open.font(), nullptr);
  VQT_Error err = 0;
  // BASE has no entry for the top, so it is derived from the bottom line plus one em of 1000
  // units, giving 880.
  EXPECT_EQ(fontGetBaseline(&err, open.font(), kBaselineIdeographicTop, false), -120 + 1000);
  EXPECT_EQ(fontGetBaseline(&err, open.font(), kBaselineIdeographicBottom, false), -120);
  EXPECT_EQ(fontGetVertOriginY(&err, open.font(), 3), 650);
  // Glyph 2 has no entry of its own in VORG and takes the table's default origin.
  EXPECT_EQ(fontGetVertOriginY(&err, open.font(), 2), 880);
  EXPECT_EQ(fontGetDeviceAdvance(&err, open.font(), 1, 12), 2);  // 200 units at 12 px of 1000: 2.4
  EXPECT_EQ(err, 0);
}

TEST(FontFileTest, CollectionsOpenTheFirstFont) {
  fontwriter::SfntFont a = basicFont({{'A', 1}});
  fontwriter::SfntFont b = basicFont({{'B', 2}}, 2048);
  const fontwriter::Bytes bytes = fontwriter::writeCollection({a, b});
  VQT_Error err = 0;
  std::int32_t count = 0;
  VQT_FCM_FontSource_* source =
      fontSourceCreateFromMemory(fixture::mallocMemory(), &err, bytes.data(), std::int32_t(bytes.size()), 0, &count);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(count, 2);
  // The two fonts differ in em size and in the character they map, so the checks below can only
  // hold for the first one.
  VQT_FCM_Font_* font = fontOpen(fixture::mallocMemory(), &err, source, 0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(fontGetUnitsPerEm(font), 1000);
  EXPECT_EQ(fontGetGlyph(&err, font, 'A'), 1u);
  // The font is closed before its source is released, the same order as in OpenFont's destructor.
  fontClose(font);
  source->release(source);
}

TEST(FontFileTest, BuiltinFontMapsEveryCharacterToTheBox) {
  VQT_Error err = 0;
  VQT_FCM_FontSource_* source = fontSourceCreateBuiltin(fixture::mallocMemory(), &err);
  VQT_FCM_Font_* font = fontOpen(fixture::mallocMemory(), &err, source, 0);
  ASSERT_NE(font, nullptr) << err;
  // The codes reach from the space through ASCII and a CJK ideograph to the last 16-bit code and
  // one beyond it. Glyph 0 is the usual mark of a missing character, but here it is the box
  // itself, with a real advance of 500.
  for (std::uint32_t code : {0x20u, 0x41u, 0x4E00u, 0xFFFFu, 0x1F600u}) EXPECT_EQ(fontGetGlyph(&err, font, code), 0u);
  EXPECT_EQ(fontGetAdvanceWidth(&err, font, 0), 500);
  EXPECT_EQ(fontGetUnitsPerEm(font), 1000);
  EXPECT_TRUE(fontHasCFF(font));
  EXPECT_EQ(font->ascender, 678);
  EXPECT_EQ(fontGetVertOriginY(&err, font, 0), 700);
  EXPECT_EQ(err, 0);
  fontClose(font);
  source->release(source);
}

}  // namespace
