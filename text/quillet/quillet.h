// text/quillet/quillet.h: Quillet, the anti-aliased glyph renderer of one
// player. It owns the distance-field core's context, the caches of prepared
// outlines and of rendered glyph bitmaps (made on first use), the player's
// own cutoff tables (the built-in ones) and a few player-wide defaults. Also
// the small builders used for every glyph: the two cache keys, the glyph
// request handed to the core, and the byte hash that identifies a font. Used
// on the player's thread only, under the player globals' critical section;
// it has no lock of its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "player/core/glyph_renderer_home.h"
#include "text/quillet/csm_tables.h"

class CorePlayer;
class SCharacter;
class ScriptPlayer;

namespace quillet {

struct CoreContext;
struct GlyphBitmap;
struct GlyphCache;
struct GlyphRequest;
struct SADFPathData;

class Quillet : public CoreGlyphRenderer {
 public:
  static constexpr std::uint32_t kOutlineBudget = 3145728;  // bytes
  static constexpr std::uint32_t kBitmapBudget = 10480000;  // bytes
  static constexpr std::uint32_t kMaxCacheEntries = 13631488;
  static constexpr std::uint32_t kCacheLog2Buckets = 13;
  static constexpr std::int32_t kGridFitUnset = 999;

  // Makes the core context (no client) and loads the built-in tables. The
  // player is not kept.
  Quillet(CorePlayer* player, std::int32_t contentVersion);
  // Destroys the caches and the core context, then the tables.
  ~Quillet() override;
  Quillet(const Quillet&) = delete;
  Quillet& operator=(const Quillet&) = delete;
  // Instances come zero-filled from Vxgc::systemAlloc.
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  // The caches, made on first call; null while one cannot be made (the
  // next call tries again).
  GlyphCache* outlineCache();
  GlyphCache* bitmapCache();
  // Replace the cache of that kind with a new, empty one.
  GlyphCache* createOutlineCache();
  GlyphCache* createBitmapCache();
  // Drops one reference to a bitmap; the last one frees it.
  void releaseBitmap(GlyphBitmap* bitmap);

  // Fills the instance's tables with the built-in ones unless it has a table.
  void loadDefaultTables();
  // The table for a font character of a movie: a DefineFont4 font gets the
  // built-in "Arial"; another font the movie's table of its name and style,
  // then the built-in one, then the same for the regular style, and last the
  // built-in table its alignment-zone hint picks (0 "Courier New", 1
  // "Arial", 2 "Arial Black", else "default"). Null when even that is
  // missing. movie may be null (its tables are then skipped).
  CSMTable* findTableForFont(ScriptPlayer* movie, const SpraxString& fontName, const SCharacter& font);

  // Measures the font's alignment zones once when m_analyseFonts is set,
  // then copies the zones of pathData's code into its zone words (zeros
  // when the font has none for it). player hears of corrupt glyph shapes.
  void analyseFont(SCharacter* font, SADFPathData* pathData, CorePlayer* player);
  // The glyph source of the zone analysis: the path data of a code built
  // from the font's glyph shape, filed with the running analysis; null when
  // none can be built. source is the analysis's glyph source record.
  static SADFPathData* zoneGlyphSource(void* client, void* source, std::uint32_t code);

  CoreContext* m_core = nullptr;
  GlyphCache* m_outlineCache = nullptr;
  GlyphCache* m_bitmapCache = nullptr;
  std::int32_t m_contentVersion = 0;  // the root movie's SWF version when made
  CSMTables m_tables;
  std::uint32_t m_outlineBudget = kOutlineBudget;
  std::uint32_t m_bitmapBudget = kBitmapBudget;
  std::int32_t m_subpixelDefault = 0;
  std::int32_t m_gridFitDefault = kGridFitUnset;
  bool m_analyseFonts = false;  // measure fonts' zones from their glyphs
  std::uint32_t m_now = 0;      // milliseconds, stamped on cache entries
};

// Cache keys: words, then a flag set once the key is made. Floats become
// 16.16 by the nearest integer, ties to even.
struct OutlineKey {
  std::uint32_t words[3];  // font key, code, outline scale (0 for SWF fonts)
  std::uint8_t made;
};
struct BitmapKey {
  // font key, code, pen phases (x high half, y low half), size, x scale,
  // y scale, kind << 8 | grid fit, adjusted inside and outside cutoffs,
  // player version << 16 | movie version.
  std::uint32_t words[10];
  std::uint8_t made;
};

void makeOutlineKey(OutlineKey& key, std::uint32_t fontKey, std::uint32_t code, float scale);
void makeBitmapKey(BitmapKey& key, std::uint32_t fontKey, std::uint32_t code, float penX, float penY, float size,
                   float xScale, float yScale, std::uint8_t kind, std::uint8_t gridFit, float adjustedInside,
                   float adjustedOutside, std::uint16_t movieVersion, std::uint16_t playerVersion);

// The core's request for a glyph. A turned glyph is never fitted; grid fit
// 1 becomes outline hinting (3) for Han and Hiragana characters in movies
// above SWF 9. The sub-pixel filter is on for players above SWF 8, at full
// strength for SWF 9 exactly.
void makeGlyphRequest(GlyphRequest& request, float penX, float penY, float size, float xScale, float yScale,
                      float angle, std::int32_t kind, std::int32_t gridFit, float insideCutoff, float outsideCutoff,
                      std::int32_t playerVersion, std::int32_t movieVersion, std::uint32_t code);

// The 32-bit hash of length bytes (a SuperFastHash body seeded with the
// length, with a shorter final mix), stored through result when it is not
// null and returned. An empty range hashes to 0.
std::uint32_t hashBytes(const std::uint8_t* data, std::uint32_t length, std::uint32_t* result);

}  // namespace quillet
