// player/swf/font_tags.cpp: the DefineFont, DefineFont2/3, DefineFontInfo/2
// and DefineFontAlignZones handlers.
#include "player/swf/font_tags.h"

#include <cstring>

#include "player/swf/movie_host.h"
#include "player/swf/script_player.h"
#include "player/swf/swf_tag_codes.h"

namespace {

// DefineFontInfo flags byte.
constexpr std::uint8_t kInfoSmallText = 0x20;
constexpr std::uint8_t kInfoShiftJis = 0x10;
constexpr std::uint8_t kInfoItalic = 0x04;
constexpr std::uint8_t kInfoBold = 0x02;

// A new font record for the id of the tag, or null when the id is taken.
SCharacter* beginFont(ScriptThread& t, FontCharacterObject*& font) {
  const std::uint16_t id = t.getWord();
  SCharacter* c = t.m_player->createCharacter(id);
  if (c == nullptr) return nullptr;
  c->type = kCharFont;
  c->tagCode = t.m_tagCode;
  // Stays null until the caller has checked the glyph offsets. A font that fails the check keeps
  // its id, but layoutOffsetOf then answers -1 for it.
  c->data = nullptr;
  c->dataLength = 0;
  font = new FontCharacterObject();
  c->typeData.object = font;
  c->flags |= SCharacter::kOwnsObject;
  // Spans the tag from just after the id, unlike the record's data, which later starts at the
  // glyph offsets.
  font->fontData = t.atPos();
  font->fontDataLength = t.bytesLeftInTag();
  return c;
}

// Reads FontNameLen and the name; registers the font under the style and
// name unless the name and style are taken. False (corrupt content) when
// the name runs past the tag.
bool registerFontName(ScriptThread& t, SCharacter& font, std::uint32_t style) {
  const std::int32_t length = t.getByteChecked();
  // The length is checked before any byte of the name is touched. On success the reader stands
  // after the name, where handleDefineFont2 goes on reading.
  if (t.m_error || t.bytesLeftInTag() < length) {
    t.host().flagCorruptContent();
    return false;
  }
  const char* bytes = reinterpret_cast<const char*>(t.atPos());
  t.m_pos += length;
  // A name stored with its terminator is the same name.
  const std::string name(bytes, strnlen(bytes, std::size_t(length)));
  // emplace leaves an existing entry alone, so the first font with a given style and name stays
  // registered.
  t.m_player->m_fontNames.emplace(fontNameKey(style, name), &font);
  return true;
}

// The CodeTableOffset entry of the font's offset table; -1 when the data
// is too short to hold it.
std::int64_t layoutOffsetOf(const FontCharacterObject& font, const SCharacter& c) {
  const std::int64_t entry = (font.fontFlags & FontCharacterObject::kWideOffsets) ? 4 : 2;
  // The entry follows one offset per glyph: with 100 glyphs it lies at byte 400 for wide offsets
  // and at byte 200 for narrow ones.
  const std::int64_t at = std::int64_t{font.glyphCount} * entry;
  if (c.data == nullptr || c.dataLength < at + entry) return -1;
  std::uint32_t v = 0;
  // Assembles the little-endian value from its highest byte down: bytes 34 12 (hex) give 0x1234.
  // The 64-bit result keeps -1 apart from every 32-bit offset.
  for (std::int64_t i = entry - 1; i >= 0; --i) v = v << 8 | c.data[at + i];
  return v;
}

void readLayout(ScriptThread& t, SCharacter& c, FontCharacterObject& font) {
  const std::int64_t layout = layoutOffsetOf(font, c);
  // The offset counts from the start of c.data. Once it is known not to exceed dataLength, the
  // narrowing casts below lose nothing.
  if (layout < 0 || c.dataLength < layout || font.fontDataLength >= t.m_player->m_totalLength) {
    t.host().flagCorruptContent();
    return;
  }
  const bool wideCodes = font.fontFlags & FontCharacterObject::kWideCodes;
  const std::int32_t glyphs = font.glyphCount;
  SParser r;
  r.attach(c.data, std::int32_t(layout), c.dataLength);
  // The three skips lead to the bounds: 100 glyphs with wide codes take 200 + 6 + 200 = 406 bytes.
  r.m_pos += glyphs * (wideCodes ? 2 : 1);  // code table
  r.m_pos += 6;                             // ascent, descent, leading
  r.m_pos += glyphs * 2;                    // advances
  // Sized for all glyphs in advance, so a table that ends early leaves empty rectangles and not a
  // shorter vector.
  font.glyphBounds.assign(std::size_t(glyphs), SRECT{0, 0, 0, 0});
  for (std::int32_t i = 0; i < glyphs && r.m_pos < c.dataLength; ++i) {
    r.getRect(font.glyphBounds[std::size_t(i)]);
  }
  if (c.dataLength - r.m_pos < 2) return;
  const std::uint16_t pairs = r.getWord();
  if (pairs == 0) return;
  font.kerning = std::make_unique<std::unordered_map<std::uint32_t, std::int16_t>>();
  font.kerning->reserve(pairs);
  // Two character codes and a 16-bit adjustment: 2 + 2 + 2 or 1 + 1 + 2 bytes. The loop stops
  // before an incomplete record, whatever count the tag claims.
  const std::int32_t recordBytes = wideCodes ? 6 : 4;
  for (std::uint32_t i = 0; i < pairs && c.dataLength - r.m_pos >= recordBytes; ++i) {
    // The two codes are read in separate statements to fix their order. They form one key, so the
    // pair 0x41, 0x56 is stored under 0x00410056; a repeated pair overwrites the earlier value.
    const std::uint32_t first = wideCodes ? r.getWord() : r.getByte();
    const std::uint32_t second = wideCodes ? r.getWord() : r.getByte();
    (*font.kerning)[first << 16 | second] = r.getSWord();
  }
}

}  // namespace

FontCharacterObject* fontCharacterData(const SCharacter& c) {
  // These tests guard the cast below: only a font record that owns its object and does not have
  // the outline font tag code reaches it.
  if (c.type != kCharFont || c.tagCode == SCharacter::kOutlineFontTag || !(c.flags & SCharacter::kOwnsObject))
    return nullptr;
  return static_cast<FontCharacterObject*>(c.typeData.object);
}

std::string fontNameKey(std::uint32_t style, const std::string& name) {
  // The style becomes one leading character, offset by 32: style 3 with the name Arial gives
  // "#Arial". Equal names in different styles therefore get different keys.
  std::string key(1, char(32 + (style & 0xFF)));
  key += name;
  return key;
}

std::int32_t getCodeTableOffset(const SCharacter& c) {
  const FontCharacterObject* font = fontCharacterData(c);
  if (font == nullptr) return -1;
  const std::int64_t offset = layoutOffsetOf(*font, c);
  // An offset that does not fit a signed 32-bit value is reported like a missing one.
  return offset > 0x7FFFFFFF ? -1 : std::int32_t(offset);
}

void handleDefineFont(ScriptThread& t) {
  FontCharacterObject* font = nullptr;
  SCharacter* c = beginFont(t, font);
  if (c == nullptr) return;
  if (!t.checkGlyphOffsets(0, 0)) {
    t.host().flagCorruptContent();
    return;
  }
  c->data = t.atPos();
  c->dataLength = t.bytesLeftInTag();
}

void handleDefineFont2(ScriptThread& t) {
  FontCharacterObject* font = nullptr;
  SCharacter* c = beginFont(t, font);
  if (c == nullptr) return;
  font->csmThicknessHint = 0;
  font->fontFlags = t.getByteChecked();
  // Read for every version, since the name follows it, although versions up to 5 take the language
  // from the flags.
  const std::uint8_t language = t.getByteChecked();
  // The header's version, or the one assumed while the header is not read.
  if (t.m_player->swfVersion() <= 5) {
    font->languageCode = (font->fontFlags & FontCharacterObject::kShiftJis) ? 2 : 1;
  } else {
    font->languageCode = language != 0 ? language : 1;
  }
  const std::int32_t nameStart = t.m_pos;
  if (!registerFontName(t, *c, font->fontFlags & 0x43)) return;
  // Also stops when the content was flagged as corrupt before this tag.
  if (t.host().isCorruptContent()) return;
  font->glyphCount = t.getWordChecked();
  // Covers the length byte, the name and the glyph count: 1 + 5 + 2 = 8 for a five-letter name.
  font->nameAreaLength = t.m_pos - nameStart;
  if (t.m_error || !t.checkGlyphOffsets(font->glyphCount, font->fontFlags)) {
    t.host().flagCorruptContent();
    return;
  }
  // Must be set before readLayout, which finds the layout through the offset table at the start of
  // this data.
  c->data = t.atPos();
  c->dataLength = t.bytesLeftInTag();
  if (font->fontFlags & FontCharacterObject::kHasLayout) readLayout(t, *c, *font);
}

void handleDefineFontInfo(ScriptThread& t) {
  SCharacter* c = t.m_player->findOwnDefinition(t.getWordChecked());
  if (t.m_error || c == nullptr) return;
  FontCharacterObject* font = fontCharacterData(*c);
  if (font == nullptr) return;
  // The first info tag's data is kept; a later one for the same font still updates the tag code,
  // the language and the name registration.
  if (font->fontInfoData == nullptr) {
    font->fontInfoData = t.atPos();
    font->fontInfoLength = t.bytesLeftInTag();
  }
  font->fontInfoTagCode = t.m_tagCode;
  // The name comes before the flags that give the style: the flags byte is
  // read first, past the name.
  const std::int32_t nameAt = t.m_pos;
  const std::int32_t nameLength = t.getByteChecked();
  // The extra byte is the flags byte behind the name.
  if (t.m_error || t.bytesLeftInTag() < nameLength + 1) {
    t.host().flagCorruptContent();
    return;
  }
  t.m_pos += nameLength;
  const std::uint8_t flags = t.getByteChecked();
  std::uint32_t style = 0;
  if (flags & kInfoBold) style |= 1;
  if (flags & kInfoItalic) style |= 2;
  if (flags & kInfoSmallText) style |= 0x40;
  if (t.m_tagCode == swftag::kDefineFontInfo2) {
    font->languageCode = t.getByteChecked();
  } else {
    font->languageCode = (flags & kInfoShiftJis) ? 2 : 1;
  }
  // Back to the length byte, because registerFontName reads the length and the name itself.
  t.m_pos = nameAt;
  registerFontName(t, *c, style);
}

void handleDefineFontAlignZones(ScriptThread& t) {
  SCharacter* c = t.m_player->findOwnDefinition(t.getWordChecked());
  if (t.m_error || c == nullptr) return;
  FontCharacterObject* font = fontCharacterData(*c);
  if (font == nullptr) return;
  // Keeps the top two bits, a value from 0 to 3: 0x80 gives 2. It is stored even when the zones
  // themselves are not read again.
  font->csmThicknessHint = std::uint8_t(t.getByteChecked() >> 6);
  if (font->zones != nullptr || font->glyphCount == 0) return;
  const std::int64_t codeTable = layoutOffsetOf(*font, *c);
  if (codeTable < 0 || c->dataLength < codeTable) {
    t.host().flagCorruptContent();
    return;
  }
  const bool wideCodes = font->fontFlags & FontCharacterObject::kWideCodes;
  SParser codes;
  codes.attach(c->data, std::int32_t(codeTable), c->dataLength);
  // Bounds the checked reads of codes by the end of the font's data.
  codes.m_tagEnd = c->dataLength;
  font->zones = std::make_unique<std::unordered_map<std::uint32_t, FontZoneRecord>>();
  font->zones->reserve(font->glyphCount);
  // Two readers advance together: the nth zone record of this tag belongs to the nth code of the
  // font's code table, and the map is keyed by that code.
  for (std::uint32_t glyph = 0; glyph < font->glyphCount && !t.m_error; ++glyph) {
    const std::uint32_t code = wideCodes ? codes.getWordChecked() : codes.getByteChecked();
    FontZoneRecord record;
    const std::uint8_t count = t.getByteChecked();
    // All the words are read, though only two are kept, so that the mask and the next glyph are
    // found: a count of 3 consumes 12 bytes and stores 8.
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t word = t.getWordChecked();
      word |= std::uint32_t{t.getWordChecked()} << 16;
      if (i < 2) record.zoneData[i] = word;
    }
    record.hasZoneData = count >= 2;
    if (count < 2) record.zoneData[0] = record.zoneData[1] = 0;
    record.mask = t.getByteChecked();
    (*font->zones)[code] = record;
  }
  // The loop watches only the tag's reader, so an overrun of the code table shows up here. Either
  // error drops the glyph data along with the zones, and the zero count makes later zone tags
  // return early.
  if (t.m_error || codes.m_error) {
    font->zones.reset();
    c->data = nullptr;
    c->dataLength = 0;
    font->glyphCount = 0;
    t.host().flagCorruptContent();
  }
}
