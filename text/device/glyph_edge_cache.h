// text/device/glyph_edge_cache.h: the edges a glyph's shape made in a text
// field's drawing, kept so that a glyph drawn again the same way (a field
// that changes part of its text every frame redraws the rest unchanged) is
// not parsed and cut into edges again. An entry is found only by everything
// the edges come from: the glyph's shape bytes themselves (compared, so a
// changed or replaced font can never match), the amount of font data the
// parse was given, the device matrix (scale, skew and place), the cut
// rectangle, the anti-alias factor, the content's version, the display
// list's splitting bypass and whether there is a fill. Replayed edges carry
// the fill of the current draw. At most kMaxEntries entries and kMaxEdges
// edges and kMaxShapeTotal shape bytes are held (and no glyph of more than
// kMaxGlyphEdges edges or kMaxShapeBytes shape bytes); the least recently
// used goes first. The cache belongs to
// one text device and goes with it.
#pragma once

#include <cstdint>
#include <vector>

#include "player/core/geometry.h"

class RColor;
struct REdge;

class GlyphEdgeCache {
 public:
  // Every text field has a device and so a cache: the bounds keep a full
  // one within about 60 KB (edges of 18 bytes, shape bytes, entries).
  static constexpr std::size_t kMaxEntries = 64;
  static constexpr std::size_t kMaxEdges = 2048;
  static constexpr std::size_t kMaxShapeTotal = 16384;  // shape bytes held
  // Glyphs of more edges, or whose shape reads more bytes, are not kept.
  static constexpr std::size_t kMaxGlyphEdges = 512;
  static constexpr std::int32_t kMaxShapeBytes = 2048;

  struct Key {
    const std::uint8_t* data = nullptr;  // the font's data
    MATRIX matrix;                        // glyph to device
    SRECT clip{0, 0, 0, 0};               // all 0 when not cut
    std::int32_t offset = 0;              // of the glyph's shape in data
    std::int32_t available = 0;           // bytes the parse may read from offset
    std::int32_t antialias = 1;
    std::int32_t version = 0;
    std::uint8_t clipped = 0;
    std::uint8_t bypassSplitting = 0;
    std::uint8_t filled = 0;
    std::uint8_t swf8Rules = 0;
  };

  // The edges kept for key, when its shape bytes still match: copies
  // linked at the head of *edges in the order they were first made, their
  // fills set to fill, and bounds set to what the shape's edges covered.
  // False (nothing changed) when none is kept.
  bool replay(const Key& key, RColor* fill, REdge** edges, SRECT& bounds);
  // Keeps the edges from *head up to (not including) before, made for key
  // from length bytes of shape at key.data + key.offset with fill, and the
  // bounds they covered. Edges of any other fill, and glyphs of too many
  // edges, are not kept.
  void record(const Key& key, std::int32_t length, RColor* fill, const REdge* head, const REdge* before,
              const SRECT& bounds);
  void clear();

  // Off: replay finds nothing and record keeps nothing.
  bool m_enabled = true;

 private:
  struct Edge {
    std::int16_t x1, y1, cx, cy, x2, y2;
    std::uint8_t isLine, fillRule;
    std::int8_t dir;
    std::uint8_t fills;  // bit 0: color1 is the fill, bit 1: color2 is
    std::uint16_t aux;
  };
  struct Entry {
    Key key;
    std::uint64_t hash = 0;
    std::vector<std::uint8_t> shape;
    std::vector<Edge> edges;  // head first
    SRECT bounds{0, 0, 0, 0};
    std::uint64_t lastUse = 0;
  };

  Entry* find(const Key& key, std::uint64_t hash);
  void remove(Entry* entry);

  std::vector<Entry> m_entries;
  std::size_t m_edgeCount = 0;
  std::size_t m_shapeBytes = 0;
  std::uint64_t m_clock = 0;
};
