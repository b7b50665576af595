/*
 * Follows text from characters to placed glyphs: mapping to glyph codes, composing and dropping
 * characters, scaling widths, placing carets inside ligatures, and editing the slot array. A store
 * holds count slots and count + 1 boundaries, and each boundary carries the source index of the
 * text behind it; many checks read that index to see that glyphs still lead back to their
 * characters. The mapping tests use the GlyphRun fixture over one shared font, while the
 * GlyphRunTest cases work on bare stores without a font, so there the slot codes are still
 * characters.
 */
#include "text/engine/layout/glyph_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/text/engine/fixture_fonts.h"
#include "tools/fontwriter/layout_writer.h"
#include "text/engine/layout/glyph_run.h"
#include "text/engine/layout/paragraph_analysis.h"
#include "text/engine/layout/shaping.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

// Glyph g advances 100·(g+1) of a 1000-unit em: 1 space, 2 'e', 3 'é',
// 4 'a', 5 'f', 6 'i', 9 U+FF08 (a full em).
fixture::OpenFont& testFont() {
  // Built on first use and kept until the program ends, because slots refer to the font by plain
  // pointer and must not outlive it.
  static fixture::OpenFont font(fontwriter::writeSfnt(
      fixture::basicFont({{' ', 1}, {'e', 2}, {0xE9, 3}, {'a', 4}, {'f', 5}, {'i', 6}, {0xFF08, 9}}, 1000, 10)));
  return font;
}

// Owns a store filled from one string, with the shared font set on each slot before the analysis
// runs. Call map before measure: mapping can shrink the store, and measure reads the new count and
// sizes the glyphs found. map returns the number of slots that remain.
struct GlyphRun {
  explicit GlyphRun(const std::u16string& text) {
    VQT_Error err = 0;
    store = textStoreCreate(fixture::mallocMemory(), &err);
    textStoreAppendText(store, text.data(), 0, text.size(), utf16Next, 0);
    for (std::int32_t i = 0; i < store->count; ++i) store->slots[i].font = testFont().font();
    paragraphAnalyse(store, 0, store->count, 0);
  }
  ~GlyphRun() { textStoreRelease(store); }
  GlyphRun(const GlyphRun&) = delete;
  GlyphRun& operator=(const GlyphRun&) = delete;
  std::int32_t map() { return runMapGlyphs(nullptr, store, 0, store->count); }
  void measure() {
    // The default metrics have to be in place first, since the second call scales what the slots
    // hold.
    glyphSetDefaultMetrics(store, 0, store->count, testFont().font(), 0);
    runScaleMetrics(store, 0, store->count);
  }
  VQT_TextStore_* store = nullptr;
};

TEST(GlyphMappingTest, MissingSpacesDrawTheSpaceGlyph) {
  struct Case {
    const char* name;
    char16_t character;
    std::int32_t advance;
  };
  // One em measures 2048 here. The em space is a full em and the thin space 2048 / 8 = 256,
  // whatever the drawn glyph's own width; the no-break space takes the space glyph's 200 of 1000
  // units, 409.6 rounded to 410.
  const Case cases[] = {
      {"em_space", u'\u2003', 2048},
      {"thin_space_eighth", u'\u2009', 256},
      {"zero_width_space", u'\u200B', 0},
      {"no_break_space_as_space", u'\u00A0', fixMulDiv(200, 2048, 1000)},
  };
  for (const Case& c : cases) {
    GlyphRun r(std::u16string(1, c.character));
    ASSERT_EQ(r.map(), 1) << c.name;
    r.measure();
    const VQT_Slot_& s = r.store->slots[0];
    EXPECT_EQ(slotKind(s), kSlotReplacedGlyph) << c.name;
    EXPECT_EQ(s.code, 1u) << c.name;
    EXPECT_EQ(s.advance, c.advance) << c.name;
  }
}

TEST(GlyphMappingTest, ClustersComposeOrDropSelectors) {
  {
    // The font has no glyph for U+0301 but has one for U+00E9, so the letter and its accent become
    // the single glyph 3.
    GlyphRun r(u"e\u0301a");
    EXPECT_EQ(r.map(), 2);
    ASSERT_EQ(r.store->count, 2);
    EXPECT_EQ(r.store->slots[0].code, 3u);
    EXPECT_EQ(slotKind(r.store->slots[0]), kSlotGlyph);
    EXPECT_EQ(r.store->slots[1].code, 4u);
    // Two characters went into slot 0, so the boundary after it points at source index 2, where
    // the 'a' stands.
    EXPECT_EQ(r.store->bounds[1].word0 & kBoundarySourceMask, 2u);
  }
  {
    GlyphRun r(u"a\uFE0F");
    EXPECT_EQ(r.map(), 1);
    EXPECT_EQ(r.store->slots[0].code, 4u);
  }
  {
    // No font maps it: the missing glyph, kind 1.
    GlyphRun r(u"\u0416");
    EXPECT_EQ(r.map(), 1);
    EXPECT_EQ(r.store->slots[0].code, 0u);
    EXPECT_EQ(slotKind(r.store->slots[0]), kSlotGlyph);
  }
}

TEST(GlyphMappingTest, FullWidthPunctuationIsHalvedByItsPosition) {
  struct Case {
    const char* name;
    std::uint32_t property;
    std::int32_t advance, xPlacement;
  };
  // The glyph is a full em, 2048. Where space in front of the ink is dropped, the placement moves
  // the glyph left by that amount: 1024 for the first half, 512 when a quarter goes from each
  // side, nothing when only the end is cut.
  const Case cases[] = {
      {"opening_drops_first_half", 0, 1024, -1024},
      {"middle_drops_quarters", 1, 1024, -512},
      {"closing_drops_second_half", 2, 1024, 0},
      {"no_position_keeps_the_em", 3, 2048, 0},
  };
  for (const Case& c : cases) {
    GlyphRun r(u"\uFF08");
    // The low two bits of props hold the position. Overwriting them after the analysis and before
    // mapping lets one character stand for all four cases.
    r.store->slots[0].props = (r.store->slots[0].props & ~3u) | c.property;
    r.map();
    r.measure();
    EXPECT_EQ(r.store->slots[0].advance, c.advance) << c.name;
    EXPECT_EQ(r.store->slots[0].format->xPlacement, c.xPlacement) << c.name;
  }
}

TEST(GlyphMappingTest, LigatureCaretsDivideTheBox) {
  GlyphRun r(u"ffi");
  r.map();
  r.measure();
  textStoreLigateRange(r.store, 0, 3, 7);
  ASSERT_EQ(r.store->count, 1);
  // The list starts with the component count; the boundary word of component e is at index 2 + 2 *
  // e, and one more pair after the last component marks the end. So index 6 belongs to component 2
  // and index 8 to the end.
  const std::int32_t* list = r.store->slots[0].format->caretList;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], 3);
  EXPECT_EQ(std::uint32_t(list[6]) & kBoundarySourceMask, 2u);  // third component starts at 2
  EXPECT_EQ(std::uint32_t(list[8]) & kBoundarySourceMask, 3u);  // the end
  textStoreSetExtents(r.store, 0, 0, 3000);
  std::int32_t carets[2];
  // The font has no carets of its own, so the width of 3000 is split evenly among three
  // components: 100 + 1000 and 100 + 2000.
  ligatureCaretPositions(r.store, 0, 2, 100, carets);
  EXPECT_EQ(carets[0], 1100);
  EXPECT_EQ(carets[1], 2100);
}

TEST(GlyphMappingTest, FontCaretsFarAlongALineStayInRange) {
  // A tiny em and a caret at the far end of the glyph scale past the
  // range of positions: the caret saturates instead of wrapping around.
  fontwriter::SfntFont f = fixture::basicFont({{'a', 1}}, 16);
  fontwriter::GdefFields gdef;
  gdef.glyphClasses[1] = 2;
  gdef.ligatureCarets[1] = {32767};
  f.tables["GDEF"] = fontwriter::gdefTable(gdef);
  fixture::OpenFont font(fontwriter::writeSfnt(f));
  GlyphRun r(u"a");
  // The run came with the shared font and map is not called, so font and glyph number are written
  // by hand.
  r.store->slots[0].font = font.font();
  r.store->slots[0].code = 1;
  // The caret scales to 32767 * 1228800 / 16 = 2516505600, above the 32-bit limit of 2147483647
  // even before x is added. A wrapped result would be negative and fail the comparison with x.
  r.store->slots[0].size = 600 * 2048;
  const std::int32_t x = 0x3FFFFFFF;
  std::int32_t caret = 0;
  ligatureCaretPositions(r.store, 0, 1, x, &caret);
  EXPECT_GE(caret, x);
}

TEST(GlyphMappingTest, PlatformFontsTakeDeviceAdvances) {
  // Glyph 2 advances 300 of 1000 units; the hdmx table gives it 9 pixels
  // at 24 pixels per em.
  fontwriter::SfntFont f = fixture::basicFont({{'e', 2}}, 1000, 4);
  f.tables["hdmx"] = {0, 0, 0, 1, 0, 0, 0, 8, 24, 9, 0, 0, 9, 0, 0, 0};
  fixture::OpenFont font(fontwriter::writeSfnt(f));
  struct Case {
    const char* name;
    std::int32_t sourceKind, pixelSize, units;
  };
  // A pixelSize of 2048 gives the 12-unit text 12 pixels per em, and 4096 gives it 24; 0 means no
  // device. Pixel widths are turned back into font units: 4 / 12 of 1000 is 333, 9 / 24 is 375.
  // Source kind 0 keeps the font's 300 even with a device.
  const Case cases[] = {
      {"font_data", 0, 2048, 300},
      {"no_device", 1, 0, 300},
      {"whole_pixels", 1, 2048, 333},  // 3.6 pixels at 12 per em round to 4
      {"hdmx_width", 1, 4096, 375},    // 9 pixels at 24 per em
  };
  for (const Case& c : cases) {
    font.font()->source->kind = c.sourceKind;
    GlyphRun r(u"e");
    r.store->slots[0].font = font.font();
    r.store->slots[0].size = 12 * 2048;
    paragraphShape(r.store, 0, 1, nullptr, c.pixelSize);
    EXPECT_EQ(r.store->slots[0].advance, fixMulDiv(c.units * 2048, 12 * 2048, 1000 * 2048)) << c.name;
  }
  // The cases share this one font, so the last kind is undone before the font and its source are
  // torn down.
  font.font()->source->kind = 0;
}

TEST(GlyphRunTest, EditsKeepBoundariesInStep) {
  // Writes a store as its slot codes, a colon and one digit for each boundary's source index. The
  // second loop runs to count inclusive because the end has a boundary too.
  auto sources = [](const VQT_TextStore_* s) {
    std::string out;
    for (std::int32_t i = 0; i < s->count; ++i) out += char(s->slots[i].code);
    out += ':';
    for (std::int32_t i = 0; i <= s->count; ++i) out += char('0' + (s->bounds[i].word0 & kBoundarySourceMask));
    return out;
  };
  struct Case {
    const char* name;
    void (*edit)(VQT_TextStore_*);
    const char* expected;
  };
  // The move target is a slot index from before the move: taking slot 1 to 4 puts 'b' between 'd'
  // and 'e'. A target at the edge of the moved range changes nothing.
  const Case cases[] = {
      {"move_one_back", [](VQT_TextStore_* s) { textStoreMoveSlots(s, 3, 4, 1); }, "adbce:012245"},
      {"move_one_forward", [](VQT_TextStore_* s) { textStoreMoveSlots(s, 1, 2, 4); }, "acdbe:013345"},
      {"move_two_back", [](VQT_TextStore_* s) { textStoreMoveSlots(s, 3, 5, 0); }, "deabc:042125"},
      {"move_inside_is_nothing", [](VQT_TextStore_* s) { textStoreMoveSlots(s, 1, 2, 2); }, "abcde:012345"},
      {"remove", [](VQT_TextStore_* s) { textStoreRemoveSlot(s, 1); }, "acde:02345"},
      {"insert",
       [](VQT_TextStore_* s) {
         const std::uint32_t glyphs[] = {'x', 'y'};
         // The new glyphs take the place of slot 1, so five slots become six; the boundary between
         // 'x' and 'y' reads 0.
         textStoreInsertGlyphs(s, 1, glyphs, 2);
       },
       "axycde:0102345"},
      {"ligate_over_a_skipped_slot",
       [](VQT_TextStore_* s) {
         // Slot 2 lies between the two components and is not part of the ligature: 'c' stays, now
         // behind 'L', and the boundary of the absorbed 'd' disappears.
         const std::int32_t slots[] = {1, 3};
         textStoreLigate(s, slots, 2, 'L');
       },
       "aLce:01245"},
  };
  for (const Case& c : cases) {
    VQT_Error err = 0;
    VQT_TextStore_* s = textStoreCreate(fixture::mallocMemory(), &err);
    textStoreAppendText(s, u"abcde", 0, 5, utf16Next, 0);
    c.edit(s);
    EXPECT_EQ(s->err, 0) << c.name;
    EXPECT_EQ(sources(s), c.expected) << c.name;
    textStoreRelease(s);
  }
}

TEST(GlyphRunTest, LigatingALigatureAgainGrowsItsCaretsInPlace) {
  // A ligature takes the next glyph again and again (a hostile font's
  // chain of ligature lookups): each step adds one caret entry, so 200000
  // steps finish at once instead of copying the growing list every time.
  VQT_Error err = 0;
  VQT_TextStore_* store = textStoreCreate(fixture::mallocMemory(), &err);
  textStoreAppendText(store, u"a", 0, 1, utf16Next, 0);
  constexpr std::int32_t kSteps = 200000;
  for (std::int32_t n = 0; n < kSteps && store->err == 0; ++n) {
    // The last argument is the new character's source index, so component e of the final ligature
    // carries index e.
    textStoreAppendText(store, u"a", 0, 1, utf16Next, n + 1);
    store->bounds[store->count - 1].word0 |= kBoundaryCluster;
    // The store holds two slots at this point, the ligature so far and the new letter, and is back
    // to one afterwards.
    textStoreLigateRange(store, store->count - 2, store->count, 'L');
  }
  ASSERT_EQ(store->err, 0);
  ASSERT_EQ(store->count, 1);
  const std::int32_t* carets = store->slots[0].format->caretList;
  ASSERT_NE(carets, nullptr);
  EXPECT_EQ(carets[0], kSteps + 1);
  // Every component's entry keeps its source index; the end pair follows.
  for (std::int32_t e = 0; e <= kSteps + 1; e += 40000)
    EXPECT_EQ(std::uint32_t(carets[2 + 2 * e]) & kBoundarySourceMask, std::uint32_t(e)) << e;
  EXPECT_EQ(std::uint32_t(carets[2 + 2 * (kSteps + 1)]) & kBoundarySourceMask, std::uint32_t(kSteps + 1));
  textStoreRelease(store);
}

}  // namespace
