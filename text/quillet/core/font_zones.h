// text/quillet/core/font_zones.h: alignment hints measured from the glyphs
// themselves. Once per font, reference characters of several scripts are
// sampled into coarse distance fields and the zero crossings give the font's
// reference heights, stems and stroke baselines (FontZones); then each glyph
// is classified by its character, measures what its class asks for, falls
// back to the font's values otherwise, and gets four hint values and the hint
// word packed into its path data. Measurements are floats in path units. The
// glyphs come from the caller's source; walking a font and keeping the
// results is the renderer's.
#pragma once
#include <cstdint>

#include "text/quillet/sadf_path_data.h"

namespace quillet {

struct CoreContext;
struct PreparedOutline;

// The glyph of a character code from the caller's source, or null. client is
// the core context's client; request is what the caller passed in.
using GetGlyphFunction = SADFPathData* (*)(void* client, void* request, std::uint32_t code);
// Called after each use of a glyph the source returned (also for null).
using ReleaseGlyphFunction = void (*)(void* client, void* request, std::uint32_t code, SADFPathData* pathData);

// The grids of the analysis: 220 samples along the measured axis, 100 across.
inline constexpr std::uint16_t kZoneGridLong = 220;
inline constexpr std::uint16_t kZoneGridShort = 100;
inline constexpr std::uint32_t kZoneScratchFloats = std::uint32_t(kZoneGridLong) * kZoneGridShort + kZoneGridLong;

// A font's reference values, in path units; 0.0 where nothing could be
// measured. The scratch area follows the record in the same allocation.
struct FontZones {
  float latinBase;       // bottom of a stroked "Z"; 0.0 for filled glyphs
  float arabicBase;      // U+0637
  float devanagariBase;  // always 0.0
  float hebrewBase;      // U+05D1
  float thaiBase;        // U+0E1A
  float lowerStem;       // first vertical edge of "l"
  float upperStem;       // first vertical edge of "L"
  float xHeight;         // top of "z" above latinBase
  float capHeight;       // top of "Z" above latinBase
  float headline;        // U+0915 above devanagariBase
  float hebrewHeight;    // U+05D3 above hebrewBase
  float thaiHeight;      // U+0E1E above thaiBase
  float* scratch;        // kZoneScratchFloats floats: a sample grid and a profile
};

// Measures the font through getGlyph (releaseGlyph may be null). The record
// comes from Vxgc::systemAlloc without flags; null only if that yields
// nothing. reserved is not read.
FontZones* createFontZones(CoreContext* context, void* request, void* reserved, GetGlyphFunction getGlyph,
                           ReleaseGlyphFunction releaseGlyph);
// Frees the record; null is allowed; context is not read.
void destroyFontZones(CoreContext* context, FontZones* zones);

// Computes the glyph's hints and packs them into pathData (hint word 3).
// Null pathData does nothing; null zones, or an outline that cannot be
// prepared, set its zoneMask to 0.
void hintGlyphFromZones(CoreContext* context, FontZones* zones, SADFPathData* pathData);

// The bottom of a stroked centre line's glyph (minimum y - half the stroke
// width); 0.0 for a missing or filled glyph. Releases the glyph if asked.
float probeStrokeBaseline(void* client, void* request, std::uint32_t code, GetGlyphFunction getGlyph,
                          ReleaseGlyphFunction releaseGlyph);

// Axes of findProfileEdges.
inline constexpr std::int32_t kVerticalEdges = 0;    // profile over columns
inline constexpr std::int32_t kHorizontalEdges = 1;  // profile over rows
// At most this many edges are looked for; a larger wish is cut to it.
inline constexpr std::int32_t kMaxProfileEdges = 16;

// Finds up to *count edges of the outline along one axis from its distance
// field on a w x h grid (spread 4.0) and writes their positions (index /
// max(w, h), fractions of the unit square) to positions; *count becomes the
// number written. Only edges with the inside after them count: left edges
// for axis 0, top edges for axis 1 (y up). Peaks of the profile above
// threshold, at least 0.13 of the grid apart, are kept by size, the first
// of equal ones winning, in the order found. buffer holds w * h + max(w, h)
// floats. A null outline, an unknown axis or an empty grid give *count 0.
void findProfileEdges(CoreContext* context, const PreparedOutline* prepared, std::int32_t axis, std::uint16_t w,
                      std::uint16_t h, float threshold, float* buffer, std::int32_t* count, float* positions);

// How the analysis treats a character: the vertical and horizontal edges it
// measures and whether it falls back to capital or small-letter values.
struct ZoneCharacterClass {
  std::int32_t xWant;
  std::int32_t yWant;
  bool capitalLike;
};
ZoneCharacterClass classifyZoneCharacter(std::uint32_t code);

}  // namespace quillet
