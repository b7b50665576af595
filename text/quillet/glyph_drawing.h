// text/quillet/glyph_drawing.h: drawing glyphs with the player's renderer.
// The renderer lives in the player's glyph renderer home (the globals'),
// made on first use and guarded by the home's recursive lock, which every
// use of its caches and tables holds (by RAII; a heap abort leaves it). Text
// is drawn in two phases: while a text object builds its drawing, an
// SQuilletRenderer places each glyph and appends a GlyphRecord to the glyph
// run of its colour; when the rasteriser paints a row, renderGlyphRecord
// makes the pixels of the records that reach it, through the bitmap cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/core/geometry.h"
#include "render/raster/glyph_coverage.h"
#include "text/quillet/core/glyph_placement.h"

class CorePlayer;
class CSMSettings;
class DisplayTextField;
class PlatformCriticalSection;
class RColor;
class RDensityInfo;
class SCharacter;
class SObject;
class ScriptPlayer;
class ScriptThread;

namespace quillet {

class CSMTable;
class Quillet;
struct CSMEntry;
struct GlyphBitmap;

// Holds the player's glyph lock for a scope.
class GlyphLockScope {
 public:
  explicit GlyphLockScope(CorePlayer& player);
  ~GlyphLockScope();
  GlyphLockScope(const GlyphLockScope&) = delete;
  GlyphLockScope& operator=(const GlyphLockScope&) = delete;

 private:
  PlatformCriticalSection& m_lock;
};

// The player's renderer, made on first use (never null). A renderer that
// exists is returned without the lock.
Quillet* getQuilletForPlayer(CorePlayer& player);
[[nodiscard]] bool hasQuilletForPlayer(CorePlayer& player);
// The frame step's expiry: stamps now and drops cache entries last used at
// or before cutoff (ms). Nothing without a renderer.
void ageGlyphCaches(CorePlayer& player, std::int32_t now, std::int32_t cutoff);

// The content hash of a font's glyph shapes (DefineFont4: of its font
// program), cached on DefineFont/2/3 fonts; 0 (not cached) for a font
// without glyph data or, flagged as corrupt content, one whose offset table
// or code-table offset lies outside its data. player may be null.
std::uint32_t getFontKey(SCharacter& font, CorePlayer* player);

// One placed glyph.
struct GlyphRecord {
  std::uint16_t columnStart;  // set at paint time
  std::uint16_t columnEnd;
  std::int16_t rowStart;
  std::int16_t rowEnd;  // rowStart + height
  std::uint32_t color;  // 0xAARRGGBB
  GlyphBitmap* bitmap;  // set at paint time
  SCharacter* font;
  float angle;
  float xScale;
  float yScale;
  std::uint8_t subpixel;
  std::uint8_t gridFit;
  std::uint16_t charCode;
  std::uint32_t fontKey;
  float x;     // device x after snapping
  float negY;  // device y after snapping, negated
  std::int16_t size;  // twips / 5, nearest
  std::uint16_t csmIndex;
};

// A run's record as it rides on a GlyphEntry (rendererData): the coverage the
// rasteriser reads first, so that the coverage pointer finds its record.
struct RunGlyph {
  GlyphCoverage coverage;
  GlyphRecord record;
};

// Appends the record to the glyph run (emptied first when it was painted),
// with its CSM row deduplicated into the run's styles.
void appendGlyphRecord(RDensityInfo& run, const GlyphRecord& record, const CSMEntry& row);
// The record of a run entry.
GlyphRecord* recordOf(GlyphEntry& entry);

// The two CSM rows bracketing size for the display object (see the .cpp).
void findCSMEntries(Quillet* quillet, CSMTable* table, SObject* object, ScriptThread* timeline, float size, bool light,
                    const CSMEntry** lower, const CSMEntry** upper);

// Snaps a device position as the glyph's font kind, angle (radians) and grid
// fit ask.
void snapGlyphPosition(bool defineFont4, float angle, std::int32_t gridFit, float& x, float& y);

class SQuilletRenderer {
 public:
  SQuilletRenderer(Quillet* quillet, SObject* object, DisplayTextField* richEdit, const MATRIX* matrix,
                   const MATRIX* boundsContext);
  virtual ~SQuilletRenderer() = default;
  SQuilletRenderer(const SQuilletRenderer&) = delete;
  SQuilletRenderer& operator=(const SQuilletRenderer&) = delete;
  // Instances come zero-filled from Vxgc::systemAlloc.
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  // The colour that collects the text's records (made, with its bounds
  // rectangle, unless reuse finds one).
  RColor* beginGlyphRun(bool forceGrey, std::int32_t& order, bool reuse);
  void computeBounds();
  [[nodiscard]] std::int32_t gridFitType();
  // Places one glyph and, unless prepareOnly, records it in the run of
  // colors' first glyph colour of the renderer's kind.
  void renderGlyph(SCharacter* font, RColor* colors, std::uint32_t fontKey, std::uint32_t code, std::uint32_t argb,
                   std::int32_t height, float penX, float penY, bool prepareOnly);

  SObject* object;
  DisplayTextField* richEdit;
  const MATRIX* matrix;
  const MATRIX* boundsContext;
  Quillet* renderer;
  SRECT bounds;
  std::int32_t subpixel;  // 7 until beginGlyphRun
  float a, b, c, d, tx, ty;
  float xScale, yScale;
  float angle;
  GlyphAdjustment adjustment;
};

// Makes the pixels of one record (see the .cpp); a record left without a
// bitmap is not drawn.
void renderGlyphRecord(Quillet* quillet, RDensityInfo& run, GlyphRecord& record);
// Rewrites a four-byte glyph bitmap's top bytes as skip counts.
void encodeSkipCounts(GlyphBitmap& bitmap);

// The largest glyph bitmap side.
inline constexpr std::int32_t kMaxGlyphBitmapSide = 1023;

}  // namespace quillet
