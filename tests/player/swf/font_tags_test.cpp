// tests/player/swf/font_tags_test.cpp: font characters of movies written by
// the SWF writer: registration by name and style, layouts with bounds and
// kerning, font info tags, alignment zones, and the corrupt cases.
#include <gtest/gtest.h>

#include <vector>

#include "player/swf/font_tags.h"
#include "player/swf/movie_assets.h"
#include "player/swf/script_player.h"
#include "tests/player/swf/test_movie_host.h"
#include "tools/swfwriter/shape_builder.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Members are destroyed in reverse order, so the player goes before the file bytes and the host it
// was given. Moving the player above either of them would leave it with references to destroyed
// objects while it is torn down.
struct FontMovie {
  TestMovieHost host;
  Bytes file;
  ScriptPlayer movie{host};

  // Appends ShowFrame and End itself, so callers pass definition tags alone. Going to frame 0 then
  // runs those tags, which is why the characters can be looked up as soon as the object is built.
  explicit FontMovie(const std::vector<swfw::Tag>& tags, std::uint8_t version = 10) {
    swfw::TagStream stream;
    for (const swfw::Tag& t : tags) stream.add(t);
    stream.add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = version;
    file = swfw::writeSwf(header, stream);
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
    movie.gotoFrame(0, false);
  }
  // Gives null both for an id that was never defined and for a character that is not a glyph font,
  // so a test that needs to tell them apart has to look at findCharacter as well.
  FontCharacterObject* font(std::uint16_t id) {
    SCharacter* c = movie.findCharacter(id);
    return c != nullptr ? fontCharacterData(*c) : nullptr;
  }
  SCharacter* byName(const std::string& name, std::uint32_t style) {
    return findFontByStyle(movie, name, style, false, false);
  }
};

std::vector<std::uint8_t> squareGlyph() {
  swfw::ShapeBuilder s;
  s.fill1(1).rectangle({0, 512, -512, 0});
  return s.shape();
}

// Glyph codes run upwards from 'A', and the advance and right edge grow with the index, so a value
// read from the wrong glyph shows. Glyph 2, for example, has the right edge 512 + 10 * 2 = 532.
swfw::Font fontOf(std::uint16_t id, const std::string& name, int glyphs, bool layout) {
  swfw::Font f;
  f.id = id;
  f.name = name;
  for (int i = 0; i < glyphs; ++i) {
    swfw::FontGlyph g;
    g.code = std::uint16_t('A' + i);
    g.shape = squareGlyph();
    g.advance = std::int16_t(600 + i);
    g.bounds = {0, 512 + 10 * i, -512, 0};
    f.glyphs.push_back(g);
  }
  // The kerning pairs name 'A', 'B' and 'C' whatever the glyph count, so a font with a layout
  // needs three glyphs for every pair to refer to one it has.
  if (layout) f.layout = swfw::Font::Layout{900, 200, 0, {{'A', 'B', -40}, {'B', 'C', 25}, {'C', 'A', 7}}};
  return f;
}

TEST(FontTagsTest, FontsRegisterByNameAndStyleTheFirstWinning) {
  swfw::Font empty = fontOf(1, "Empty", 0, false);
  swfw::Font bold = fontOf(2, "Empty", 1, false);
  bold.bold = true;
  swfw::Font second = fontOf(3, "Empty", 2, false);  // same name and style as the first
  // Fonts 1 and 3 compete for one name and style, while font 2 shares only the name. The lookup by
  // style must therefore separate 1 from 2, and the order of the tags must decide between 1 and 3.
  FontMovie m({swfw::defineFont2(empty), swfw::defineFont2(bold), swfw::defineFont3(second)});
  ASSERT_NE(m.font(1), nullptr);
  EXPECT_EQ(m.font(1)->glyphCount, 0);
  EXPECT_TRUE(m.movie.findCharacter(1)->hasData()) << "an empty font is a valid font";
  EXPECT_EQ(m.byName("Empty", 0), m.movie.findCharacter(1));
  EXPECT_EQ(m.byName("Empty", kFontStyleBold), m.movie.findCharacter(2));
  EXPECT_EQ(m.byName("Empty", kFontStyleItalic), nullptr);
  EXPECT_EQ(m.font(3)->glyphCount, 2) << "the later font exists, only its name is taken";
  // The name area is the length byte, the five letters of "Empty" and the two-byte glyph count, 8
  // bytes in all.
  EXPECT_EQ(m.font(1)->nameAreaLength, 1 + 5 + 2);
  EXPECT_EQ(m.host.corruptFlags, 0);
}

TEST(FontTagsTest, LayoutGivesBoundsAndKerning) {
  swfw::Tag tag = swfw::defineFont2(fontOf(1, "Laid", 3, true));
  swfw::Tag cut = swfw::defineFont2(fontOf(2, "Cut", 3, true));
  // A pair takes six bytes here, two 16-bit codes and a 16-bit adjustment, so this removes exactly
  // the last one and leaves the declared count of three as it was.
  cut.body.resize(cut.body.size() - 6);  // three pairs declared, two stored
  FontMovie m({tag, cut});
  FontCharacterObject* font = m.font(1);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->glyphBounds.size(), 3u);
  EXPECT_EQ(font->glyphBounds[2].xmax, 532);
  EXPECT_EQ(font->glyphBounds[1].ymin, -512);
  ASSERT_NE(font->kerning, nullptr);
  EXPECT_EQ(font->kerning->size(), 3u);
  // The key holds the left code in its upper 16 bits and the right code in the lower ones: 'A'
  // then 'B' is 0x00410042. Swapping them would look up a different pair.
  EXPECT_EQ(font->kerning->at(std::uint32_t('A') << 16 | 'B'), -40);
  EXPECT_EQ(font->kerning->at(std::uint32_t('C') << 16 | 'A'), 7);
  // The offset table has four two-byte entries, one for each of the three glyphs and one for the
  // code table, and the three shapes follow it. The code table starts right after them.
  EXPECT_EQ(getCodeTableOffset(*m.movie.findCharacter(1)), 4 * 2 + 3 * std::int32_t(squareGlyph().size()));
  ASSERT_NE(m.font(2)->kerning, nullptr);
  EXPECT_EQ(m.font(2)->kerning->size(), 2u) << "only the whole records that fit";
  EXPECT_EQ(m.host.corruptFlags, 0);
}

TEST(FontTagsTest, FontInfoCompletesAnOlderFont) {
  // Two info tags complete the same font with different flags, so the checks can tell which fields
  // stay from the first tag and which follow the last. The tags for ids 5 and 9 must have no
  // effect and must not count as corruption either.
  FontMovie m({swfw::defineFont(1, {squareGlyph(), squareGlyph()}),
               swfw::defineShape(1, 5, {0, 20, 0, 20}, swfw::ShapeBuilder()),
               swfw::defineFontInfo(false, 1, "Old", 0x02 | 0x01, 0, {'a', 'b'}),
               swfw::defineFontInfo(true, 1, "Old", 0x04 | 0x20, 7, {'a', 'b'}),
               swfw::defineFontInfo(false, 5, "Shape", 0, 0, {}),    // not a font: ignored
               swfw::defineFontInfo(false, 9, "Nothing", 0, 0, {})});  // not defined: ignored
  FontCharacterObject* font = m.font(1);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->glyphCount, 0) << "DefineFont leaves the count to the text code";
  // The data is two glyph offsets of two bytes each, followed by both shapes; the id is not
  // counted.
  EXPECT_EQ(m.movie.findCharacter(1)->dataLength, 4 + 2 * std::int32_t(squareGlyph().size()));
  // That is the name's length byte, the three letters of "Old", the flags byte and two codes of
  // two bytes each, 9 in all.
  EXPECT_EQ(font->fontInfoLength, 1 + 3 + 1 + 4) << "the first info is kept";
  EXPECT_EQ(font->fontInfoTagCode, 62) << "the last info tag is noted";
  EXPECT_EQ(font->languageCode, 7);
  EXPECT_EQ(m.byName("Old", kFontStyleBold), m.movie.findCharacter(1));
  // The second tag's flags 0x04 | 0x20 are found as italic with style bit 0x40, so flag bits and
  // style bits are not the same numbers. The bold entry from the first tag stays beside it.
  EXPECT_EQ(m.byName("Old", kFontStyleItalic | 0x40), m.movie.findCharacter(1)) << "the second info adds a style";
  EXPECT_EQ(m.byName("Shape", 0), nullptr);
  EXPECT_EQ(m.host.corruptFlags, 0);
}

TEST(FontTagsTest, LanguageCodeFollowsTheVersion) {
  swfw::Tag tag = swfw::defineFont2(fontOf(1, "Jp", 1, false));
  // The body starts with the two-byte id, so byte 2 holds the flags and byte 3 the language. Both
  // are patched after writing, which gives a font whose flag and language byte disagree.
  tag.body[2] |= 0x40;  // ShiftJIS
  tag.body[3] = 9;      // language byte
  swfw::Tag zero = swfw::defineFont2(fontOf(2, "Zero", 1, false));
  // Both movies load identical tags, so a difference between their results can come only from the
  // version in the header.
  FontMovie swf5({tag, zero}, 5);
  FontMovie swf6({tag, zero}, 6);
  EXPECT_EQ(swf5.font(1)->languageCode, 2) << "ShiftJIS decides before version 6";
  EXPECT_EQ(swf5.font(2)->languageCode, 1);
  EXPECT_EQ(swf6.font(1)->languageCode, 9);
  EXPECT_EQ(swf6.font(2)->languageCode, 1) << "language 0 reads as 1";
}

TEST(FontTagsTest, AlignZonesPerGlyphCode) {
  swfw::AlignZone zone;
  zone.coordinate[0] = 0x1111;
  zone.range[0] = 0x2222;
  zone.coordinate[1] = 0x3333;
  zone.range[1] = 0x4444;
  swfw::AlignZone other;
  // The first tag carries hint 2 and the second hint 1 with the two zones swapped. If the second
  // replaced the records, 'A' would read as zero below.
  FontMovie m({swfw::defineFont3(fontOf(1, "Zoned", 2, false)), swfw::defineFontAlignZones(1, 2, {zone, other}),
               swfw::defineFontAlignZones(1, 1, {other, zone})});
  FontCharacterObject* font = m.font(1);
  ASSERT_NE(font, nullptr);
  ASSERT_NE(font->zones, nullptr);
  EXPECT_EQ(font->csmThicknessHint, 1) << "a second tag changes only the hint";
  const FontZoneRecord& a = font->zones->at('A');
  // Each entry packs the coordinate in the low half and the range in the high half: 0x1111 and
  // 0x2222 make 0x22221111.
  EXPECT_EQ(a.zoneData[0], 0x22221111u);
  EXPECT_EQ(a.zoneData[1], 0x44443333u);
  EXPECT_EQ(a.mask, 2);
  EXPECT_EQ(font->zones->at('B').zoneData[0], 0u);
  EXPECT_EQ(m.host.corruptFlags, 0);

  // The font has two glyphs but the tag brings one record. Glyphs that were already read are
  // dropped too, so a failing zone tag costs the whole font and not just its zones.
  FontMovie bad({swfw::defineFont3(fontOf(1, "Zoned", 2, false)), swfw::defineFontAlignZones(1, 2, {zone})});
  EXPECT_EQ(bad.font(1)->zones, nullptr) << "a zone record missing empties the font";
  EXPECT_EQ(bad.font(1)->glyphCount, 0);
  EXPECT_FALSE(bad.movie.findCharacter(1)->hasData());
  EXPECT_GT(bad.host.corruptFlags, 0);
}

TEST(FontTagsTest, ABadOffsetTableKeepsAFontWithoutGlyphs) {
  swfw::Tag tag = swfw::defineFont2(fontOf(1, "Bad", 2, false));
  // For "Bad" this comes to 10, the first byte of the offset table. A name of another length moves
  // it.
  const std::size_t offsets = 2 + 1 + 1 + 1 + 3 + 2;  // id, flags, language, name, count
  // The offset is little-endian, so these two bytes read as 0x7FFF, or 32767, far beyond this
  // small tag.
  tag.body[offsets] = 0xFF;                            // the first glyph's offset runs past the tag
  tag.body[offsets + 1] = 0x7F;
  FontMovie m({tag});
  // The character keeps its font object after the failure, so code that finds one must still ask
  // hasData before using glyphs.
  ASSERT_NE(m.font(1), nullptr);
  EXPECT_FALSE(m.movie.findCharacter(1)->hasData());
  EXPECT_GT(m.host.corruptFlags, 0);
}

}  // namespace
