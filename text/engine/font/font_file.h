// text/engine/font/font_file.h: VQT_FCM_Font_, an opened SFNT font: the
// tables it reads (each through its own reader, null when absent), its line
// metrics and baselines with defaults for missing tables, and per-glyph
// metrics (advances, vertical origins, device advances, legacy kerning).
// Owns its readers and character map, not its source. All metric values are
// in font units.
#pragma once

#include <cstdint>

#include "text/engine/font/char_map.h"
#include "text/engine/font/engine_services.h"
#include "text/engine/font/table_reader.h"

struct VQT_MetricsAccessor {
  VQT_FCM_TableReader_* reader = nullptr;
  std::uint32_t longMetrics = 0;
  std::int32_t lastAdvance = 0;  // 0 when there are no long metrics
};

struct VQT_TrueTypeAccessor {
  VQT_FCM_TableReader_* loca = nullptr;
  VQT_FCM_TableReader_* glyf = nullptr;
  std::int32_t locaFormat = 0;
};

using VQT_FontDetach = void (*)(void* old, void* attachment, void* detach);

enum BaselineIndex : std::int32_t {
  kBaselineIdeographicTop = 0,
  kBaselineIdeographicCentre = 1,
  kBaselineIdeographicBottom = 2,
  kBaselineRoman = 3,
  kBaselineAscent = 4,
  kBaselineDescent = 5,
};

struct VQT_KernIndex;

struct VQT_FCM_Font_ {
  VQT_Memory_* memory = nullptr;
  VQT_FCM_FontSource_* source = nullptr;
  std::int32_t index = 0;
  void* attachment = nullptr;
  VQT_FontDetach detach = nullptr;

  VQT_CmapDirectory* cmapDirectory = nullptr;
  VQT_CmapSubtable* unicodeMap = nullptr;
  VQT_CmapSubtable* variantMap = nullptr;
  bool symbol = false;

  VQT_MetricsAccessor hmtxAccessor;
  VQT_MetricsAccessor vmtxAccessor;
  VQT_TrueTypeAccessor trueType;
  bool hasTrueTypeOutlines = false;

  VQT_FCM_TableReader_ *cmap = nullptr, *hmtx = nullptr, *vmtx = nullptr, *GSUB = nullptr, *GPOS = nullptr,
                       *GDEF = nullptr, *VORG = nullptr, *kern = nullptr, *name = nullptr, *CFF = nullptr,
                       *loca = nullptr, *glyf = nullptr, *hdmx = nullptr, *cvt = nullptr, *prep = nullptr,
                       *fpgm = nullptr, *maxp = nullptr;

  std::uint32_t headFlags = 0;
  std::int32_t unitsPerEm = 0;
  std::int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::int32_t indexToLocFormat = 0;
  std::int32_t ascender = 0, descender = 0, lineGap = 0;
  std::int32_t subscript[4] = {0, 0, 0, 0};    // x size, y size, x offset, y offset
  std::int32_t superscript[4] = {0, 0, 0, 0};
  std::int32_t underlinePosition = 0, underlineThickness = 0;
  std::int32_t strikeoutPosition = 0, strikeoutSize = 0;
  std::int32_t hheaDescender = 0;
  std::int32_t makerTool = -1;  // -1 not determined, 0 no, 1 yes
  std::int32_t baselines[2][6] = {};  // horizontal, vertical; BaselineIndex order

  // Characters lately mapped through the Unicode subtable, direct-mapped by
  // code (code 0xFFFFFFFF: empty); emptied whenever the subtables close.
  struct GlyphCacheEntry {
    std::uint32_t code = 0xFFFFFFFF;
    std::uint32_t glyph = 0;
  };
  static constexpr std::uint32_t kGlyphCacheSize = 256;
  GlyphCacheEntry glyphCache[kGlyphCacheSize];

  // The legacy kern table's qualifying subtables, gathered on the first
  // kerning asked (owned by font_file.cpp; null until then).
  VQT_KernIndex* kernIndex = nullptr;

  // Answers the layout engine derives from this font's own tables and keeps
  // for its next runs (owned by it, opaque here); released with the font.
  void* layoutCache = nullptr;
  void (*releaseLayoutCache)(VQT_Memory_* memory, void* cache) = nullptr;
};

struct VQT_BBox {
  std::int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// Opens the font at index of the source; null on failure (the error word says why).
[[nodiscard]] VQT_FCM_Font_* fontOpen(VQT_Memory_* memory, VQT_Error* err, VQT_FCM_FontSource_* source,
                                      std::int32_t index);
// Releases the readers and the font (calling the attachment's detach first);
// not the source.
void fontClose(VQT_FCM_Font_* font);

void fontSetClientData(VQT_FCM_Font_* font, void* attachment, VQT_FontDetach detach);
[[nodiscard]] void* fontGetClientData(VQT_FCM_Font_* font);
// Every reader drops its fetched bytes, then the source is purged.
void fontPurgeTables(VQT_FCM_Font_* font);

[[nodiscard]] std::int32_t fontGetSourceKind(VQT_FCM_Font_* font);
[[nodiscard]] bool fontHasCFF(VQT_FCM_Font_* font);
[[nodiscard]] std::int32_t fontGetUnitsPerEm(VQT_FCM_Font_* font);  // 0 for a null font
[[nodiscard]] VQT_BBox fontGetBBox(VQT_FCM_Font_* font);
void fontGetLineMetrics(VQT_Error* err, VQT_FCM_Font_* font, std::int32_t* ascender, std::int32_t* descender,
                        std::int32_t* lineGap);
void fontGetSubscript(VQT_Error* err, VQT_FCM_Font_* font, std::int32_t out[4]);
void fontGetSuperscript(VQT_Error* err, VQT_FCM_Font_* font, std::int32_t out[4]);
void fontGetUnderline(VQT_Error* err, VQT_FCM_Font_* font, std::int32_t* position, std::int32_t* thickness);
void fontGetStrikeout(VQT_Error* err, VQT_FCM_Font_* font, std::int32_t* position, std::int32_t* size);
[[nodiscard]] std::int32_t fontGetBaseline(VQT_Error* err, VQT_FCM_Font_* font, std::int32_t which, bool vertical);
// vertical bottom, horizontal bottom, vertical top, horizontal top
void fontGetIdeographicBaselines(VQT_Error* err, VQT_FCM_Font_* font, std::int32_t out[4]);
[[nodiscard]] std::int32_t fontGetAdvanceWidth(VQT_Error* err, VQT_FCM_Font_* font, std::uint32_t glyph);
[[nodiscard]] std::int32_t fontGetAdvanceHeight(VQT_Error* err, VQT_FCM_Font_* font, std::uint32_t glyph);
[[nodiscard]] std::int32_t fontGetVertOriginY(VQT_Error* err, VQT_FCM_Font_* font, std::uint32_t glyph);
[[nodiscard]] std::int32_t fontGetDeviceAdvance(VQT_Error* err, VQT_FCM_Font_* font, std::uint32_t glyph,
                                                std::int32_t pixelSize);
// The legacy kern table's value for the pair, summed over its qualifying
// subtables (saturated). The subtables are found once per font: the
// format-0 pairs merged into one sorted list, the format-2 class ranges
// kept. A table whose format-0 pairs or format-2 subtables could not fit
// in it without overlapping is invalid (kind 7).
[[nodiscard]] std::int32_t fontGetKerning(VQT_Error* err, VQT_FCM_Font_* font, std::uint32_t left,
                                          std::uint32_t right);
// The subtables one kerning pair reads once they are gathered (at least 1):
// the format-2 ones, each checked for the pair.
[[nodiscard]] std::int64_t fontKerningCost(VQT_FCM_Font_* font);
[[nodiscard]] bool fontIsBuiltWithMakerTool(VQT_Error* err, VQT_FCM_Font_* font);
[[nodiscard]] bool fontHasGSUB(VQT_FCM_Font_* font);
[[nodiscard]] bool fontHasGPOS(VQT_FCM_Font_* font);
[[nodiscard]] bool fontHasKern(VQT_FCM_Font_* font);
// Finds a BASE coordinate; false when there is none.
bool baseFindCoordinate(VQT_Memory_* memory, VQT_Error* err, VQT_FCM_TableReader_* base, std::uint32_t script,
                        std::uint32_t baselineTag, bool vertical, std::int32_t* out);
