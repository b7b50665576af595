// render/raster/glyph_coverage.h: glyph coverage fills. A text run drawn
// with the anti-aliased glyph renderer is one RColor of type 4 (one coverage
// byte a pixel) or 3 (red, green and blue coverage a pixel) whose record is
// an RDensityInfo: the placed glyphs, each with its colour and, once the
// player's glyph renderer made it, its coverage bitmap. Painting a span
// blends the coverage of the glyphs crossing the current row. The coverage
// bitmaps belong to the glyph renderer; the arrays to this record.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class GlyphCoverageRenderer;
class RasterPlayer;
class RColor;

// A rendered glyph: rows bottom-up (row y of the glyph is data row
// height - 1 - y). Type 4 data: a byte a pixel; type 3: a word a pixel,
// coverage red 16..23, green 8..15, blue 0..7, and in 24..31 a count of
// following pixels to skip.
struct GlyphCoverage {
  std::uint16_t width, height;
  const void* data;
};

struct GlyphEntry {
  std::int16_t left, right;  // first and last column
  std::int16_t top, bottom;  // first and last row
  std::uint32_t color;       // 0xAARRGGBB
  GlyphCoverage* coverage;   // null until rendered
  void* rendererData;        // the glyph renderer's record (Vxgc::systemAlloc), freed by clear()
};

struct GlyphKeyPair {
  std::int32_t key;
  GlyphEntry* entry;
};

// Quicksort of pairs [first, last] by key, ascending (middle pivot).
void sortKeyPairs(GlyphKeyPair* pairs, std::int32_t first, std::int32_t last);

class RDensityInfo {
 public:
  // Seven values a style: a float, a pointer and five floats.
  struct Style {
    float size;
    void* font;
    float values[5];
  };

  RDensityInfo() = default;
  // Releases nothing: clear() has returned the arrays before.
  virtual ~RDensityInfo() = default;
  RDensityInfo(const RDensityInfo&) = delete;
  RDensityInfo& operator=(const RDensityInfo&) = delete;

  // 32 entries and pairs, an active list of 8, two styles.
  void init();
  // Capacity for n entries (reserve: for m_count + n more); pairs re-pointed
  // and re-keyed, new entries without coverage.
  void grow(std::int32_t n);
  void reserve(std::int32_t n) { grow(m_count + n); }
  // Appends a glyph (growing as needed) and returns it.
  GlyphEntry& addGlyph(const GlyphEntry& glyph);
  // The index of a style equal to style in all seven values, appended when
  // new.
  std::uint16_t addStyle(const Style& style);
  // Returns the coverage bitmaps to the renderer and frees every array.
  void clear();
  // Builds the list of glyphs crossing row y, rendering missing coverage.
  void prepareRow(std::int32_t y, RasterPlayer* player);

  void* m_owner = nullptr;
  std::int32_t m_scanStart = 0;
  std::uint8_t m_isSorted = 0;
  std::int32_t m_count = 0;
  std::int32_t m_capacity = 0;
  GlyphEntry* m_entries = nullptr;
  GlyphKeyPair* m_sorted = nullptr;
  std::int32_t m_glyphRow = 0x7fff;
  std::int32_t m_rowFrom = -0x7fff, m_rowTo = -0x7fff;
  std::int32_t m_spanCursor = 0;
  std::int32_t m_spanX = 0;
  std::int32_t m_activeCount = 0, m_activeCapacity = 0;
  GlyphKeyPair* m_active = nullptr;  // ended by key 0x7fff, entry null
  Style* m_styles = nullptr;
  std::uint16_t m_styleCount = 0;
  std::int32_t m_styleCapacity = 0;
  GlyphCoverageRenderer* m_renderer = nullptr;

 private:
  void appendActive(GlyphEntry* entry);
};

// Blend the coverage of the active glyphs of fill's row into out[0..x1-x0).
void coverageSpan8(RDensityInfo& info, RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out);
void coverageSpanSubpixel(RDensityInfo& info, RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out);
// The m_blendSpan of types 4 and 3, and the one-pixel colour of both.
void glyph8BlendSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst);
void glyphSubpixelBlendSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst);
void glyphPixelColor(RColor& fill, std::int32_t x);
