// player/swf/font_tags.h: embedded fonts of a movie. DefineFont, DefineFont2
// and DefineFont3 make a font character that points into the movie buffer
// for its glyph shapes and code table; the per-glyph bounds, the kerning
// pairs and the alignment zones are taken out into tables; DefineFontInfo
// and DefineFontInfo2 complete an older font; every font is registered under
// its style and name in the movie's font-name table (the first of a name and
// style wins). Glyph shapes are parsed on demand by their users. Outline
// fonts (DefineFont4) and the lookups across movies are movie_assets.h's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "player/core/geometry.h"
#include "player/swf/s_character.h"

class ScriptThread;

// The first two ZoneData entries of a glyph's ZONERECORD (each coordinate
// and range, two 16-bit floats, as one raw word) and its mask.
struct FontZoneRecord {
  std::uint32_t zoneData[2] = {0, 0};
  bool hasZoneData = false;  // the record held at least two entries
  std::uint8_t mask = 0;
};

// What a font character of DefineFont, DefineFont2 or DefineFont3 owns.
class FontCharacterObject : public CharacterObject {
 public:
  // Font flags of DefineFont2/3.
  static constexpr std::uint8_t kHasLayout = 0x80;
  static constexpr std::uint8_t kShiftJis = 0x40;
  static constexpr std::uint8_t kSmallText = 0x20;
  static constexpr std::uint8_t kAnsi = 0x10;
  static constexpr std::uint8_t kWideOffsets = 0x08;
  static constexpr std::uint8_t kWideCodes = 0x04;
  static constexpr std::uint8_t kItalic = 0x02;
  static constexpr std::uint8_t kBold = 0x01;

  // DefineFontInfo/2 body after the font id (only the first tag's is kept).
  const std::uint8_t* fontInfoData = nullptr;
  std::int32_t fontInfoLength = 0;
  // DefineFont2/3: bytes from FontNameLen through NumGlyphs; 0 for DefineFont.
  std::int32_t nameAreaLength = 0;
  // The tag body after the font id.
  const std::uint8_t* fontData = nullptr;
  std::int32_t fontDataLength = 0;
  // Per glyph, in the tag's font units; empty without a layout.
  std::vector<SRECT> glyphBounds;
  // (code1 << 16 | code2) to the signed adjustment; null without pairs.
  std::unique_ptr<std::unordered_map<std::uint32_t, std::int16_t>> kerning;
  // Character code to the glyph's zones; null until DefineFontAlignZones.
  std::unique_ptr<std::unordered_map<std::uint32_t, FontZoneRecord>> zones;
  // 0 thin, 1 medium, 2 thick (DefineFontAlignZones); until then 1 for
  // DefineFont and 0 for DefineFont2/3. Picks the glyph renderer's fallback
  // anti-aliasing table.
  std::uint8_t csmThicknessHint = 1;
  // 13 or 62: the FontInfo tag that completed the font; 0 for none.
  std::uint16_t fontInfoTagCode = 0;
  std::uint16_t glyphCount = 0;  // 0 for DefineFont
  std::uint8_t fontFlags = 0;    // 0 for DefineFont
  std::int32_t languageCode = 0;
  // What the glyph renderer keeps for the font (its cached key and table,
  // zones it measured); made by the renderer on first use.
  std::unique_ptr<CharacterObject> rendererData;
  // The glyph indices of codes 0..127 as the search of the code table at
  // asciiTable (asciiCount codes, 16-bit when asciiWide) finds them; made by
  // the text device on first use, made again for another table.
  std::unique_ptr<std::uint16_t[]> asciiGlyphs;
  const std::uint8_t* asciiTable = nullptr;
  std::int32_t asciiCount = 0;
  bool asciiWide = false;
};

// The font object of a DefineFont/2/3 character; null for anything else
// (outline fonts included).
[[nodiscard]] FontCharacterObject* fontCharacterData(const SCharacter& character);

// DefineFont (10), DefineFont2 (48) and DefineFont3 (75).
void handleDefineFont(ScriptThread& thread);
void handleDefineFont2(ScriptThread& thread);
// DefineFontInfo (13) and DefineFontInfo2 (62); ignored unless the id is a font.
void handleDefineFontInfo(ScriptThread& thread);
void handleDefineFontAlignZones(ScriptThread& thread);

// The key of the font-name tables: the character 32 + style, then the name
// (style bit 0 bold, bit 1 italic, bit 6 the third flag).
[[nodiscard]] std::string fontNameKey(std::uint32_t style, const std::string& name);

// The offset stored after the glyph offsets of a DefineFont2/3 font (the
// code table's offset from the start of the offset table); -1 when the
// stored data is too short to hold it.
[[nodiscard]] std::int32_t getCodeTableOffset(const SCharacter& font);
