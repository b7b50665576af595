// text/quillet/font_renderer_data.h: what the glyph renderer keeps on a font
// character of DefineFont, DefineFont2 or DefineFont3: the font's cache key,
// the cutoff table found for its own movie, and the alignment zones it
// measured. The record hangs off the font's own object and dies with the
// character; the zones a DefineFontAlignZones tag gave stay with the font
// and are used until the font has been measured.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "player/swf/s_character.h"

namespace quillet {

class CSMTable;

// The three packed hint words of one glyph, in the order of its path data.
struct ZoneRecord {
  std::uint32_t zoneWord0;
  std::uint32_t zoneWord1;
  std::uint32_t zoneMask;
};

// Character code to the glyph's zones.
using ZoneTable = std::unordered_map<std::uint32_t, ZoneRecord>;

class FontRendererData : public CharacterObject {
 public:
  std::uint32_t fontKey = 0;    // 0 until computed
  // The table found for the font's own movie's text; not owned. Text of
  // other movies looks its table up each time.
  CSMTable* csmTable = nullptr;
  bool zonesAnalysed = false;    // the font's glyphs have been measured
  // Once the font has been measured: the zones found, which replace the
  // tag's. Null before.
  std::unique_ptr<ZoneTable> zones;
};

// The record of a DefineFont/2/3 font, made on first use; null for any other
// character (outline fonts included).
FontRendererData* fontRendererData(SCharacter& font);
// The record when it exists; never makes one.
FontRendererData* existingFontRendererData(const SCharacter& font);

}  // namespace quillet
