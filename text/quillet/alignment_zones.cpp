// text/quillet/alignment_zones.cpp: the zone copy, the tag zones' packing
// and the driver of a font's zone analysis.
#include "text/quillet/alignment_zones.h"

#include <bit>
#include <memory>

#include "text/quillet/core/core_context.h"
#include "text/quillet/core/font_zones.h"
#include "text/quillet/quillet.h"
#include "text/quillet/sadf_path.h"

namespace quillet {

namespace {

// What the analysis asks its glyphs of: the font, the renderer, the player
// that hears of corrupt shapes, and the path data handed out, kept until the
// analysis ends.
struct ZoneGlyphSource {
  SCharacter* font;
  Quillet* quillet;
  CorePlayer* player;
  PathDataStore outlines;
};

struct DestroyZones {
  CoreContext* context;
  void operator()(FontZones* zones) const { destroyFontZones(context, zones); }
};

std::uint32_t packedOrZero(float value) {
  std::uint16_t packed = 0;
  return packHintValue(value, packed) == kHintPacked ? packed : 0u;
}

// Measures every glyph of the font into a new zone table, which replaces
// what the font had.
void measureFont(Quillet& quillet, SCharacter& font, FontRendererData& data, CorePlayer* player) {
  data.zonesAnalysed = true;
  SwfGlyphTable table;
  const bool hasGlyphs = swfGlyphTableOf(font, table);
  data.zones = std::make_unique<ZoneTable>();
  if (hasGlyphs) data.zones->reserve(table.glyphCount);
  ZoneGlyphSource source{&font, &quillet, player, {}};
  std::unique_ptr<FontZones, DestroyZones> zones(
      createFontZones(quillet.m_core, &source, nullptr, &Quillet::zoneGlyphSource, nullptr),
      DestroyZones{quillet.m_core});
  if (!zones || !hasGlyphs) return;
  const std::int64_t codeTable = table.offset(table.glyphCount);
  for (std::uint32_t i = 0; i < table.glyphCount; ++i) {
    const std::int64_t code = table.code(codeTable, i);
    if (code < 0) break;  // the code table runs out of the font's data
    SADFPath path(&quillet, &font, std::uint32_t(code));
    if (!path.buildFromSwfFont(player) || path.outline()->elementCount <= 1) continue;
    SADFPathData* glyph = path.outline();
    hintGlyphFromZones(quillet.m_core, zones.get(), glyph);
    if (glyph->zoneMask != 0) (*data.zones)[glyph->code] = {glyph->zoneWord0, glyph->zoneWord1, glyph->zoneMask};
  }
}

}  // namespace

float halfToFloat(std::uint16_t half) {
  const std::uint32_t sign = std::uint32_t(half >> 15) << 31;
  const std::uint32_t exponent = half >> 10 & 0x1F;
  std::uint32_t fraction = half & 0x3FF;
  if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000u | fraction << 13);
  if (exponent != 0) return std::bit_cast<float>(sign | (exponent + 112) << 23 | fraction << 13);
  if (fraction == 0) return std::bit_cast<float>(sign);
  // Subnormal: normalise into the float's range.
  std::uint32_t e = 113;
  while ((fraction & 0x400) == 0) {
    fraction <<= 1;
    --e;
  }
  return std::bit_cast<float>(sign | e << 23 | (fraction & 0x3FF) << 13);
}

ZoneRecord packTagZones(const FontZoneRecord& record) {
  const auto value = [&](int axis, int half) {
    return packedOrZero(halfToFloat(std::uint16_t(record.zoneData[axis] >> (16 * half))));
  };
  // Axis 0 is x (hint values 1 and 3), axis 1 is y (2 and 4); each word
  // holds the coordinate in its low half and the range in its high half.
  return {value(0, 0) | value(1, 0) << 16, value(0, 1) | value(1, 1) << 16, record.mask};
}

void Quillet::analyseFont(SCharacter* font, SADFPathData* pathData, CorePlayer* player) {
  FontRendererData* data = font != nullptr ? fontRendererData(*font) : nullptr;
  if (data != nullptr && !data->zonesAnalysed && m_analyseFonts) measureFont(*this, *font, *data, player);
  if (pathData == nullptr) return;
  ZoneRecord zones{0, 0, 0};
  if (data != nullptr && data->zones != nullptr) {
    if (auto it = data->zones->find(pathData->code); it != data->zones->end()) zones = it->second;
  } else if (const FontCharacterObject* object = font != nullptr ? fontCharacterData(*font) : nullptr;
             object != nullptr && object->zones != nullptr) {
    if (auto it = object->zones->find(pathData->code); it != object->zones->end()) zones = packTagZones(it->second);
  }
  pathData->zoneWord0 = zones.zoneWord0;
  pathData->zoneWord1 = zones.zoneWord1;
  pathData->zoneMask = zones.zoneMask;
}

SADFPathData* Quillet::zoneGlyphSource(void*, void* request, std::uint32_t code) {
  auto* source = static_cast<ZoneGlyphSource*>(request);
  SADFPath path(source->quillet, source->font, code & 0xFFFF);
  path.fileHandedOverDataIn(&source->outlines);
  path.buildFromSwfFont(source->player);
  path.handOverData();
  return path.outline();
}

}  // namespace quillet
