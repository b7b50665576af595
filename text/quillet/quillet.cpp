// text/quillet/quillet.cpp: the renderer instance, its caches and tables,
// the cache keys, glyph requests and the font hash.
#include "text/quillet/quillet.h"

#include <cmath>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "player/swf/font_tags.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "text/quillet/core/core_context.h"
#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/core/glyph_placement.h"
#include "text/engine/unicode/unicode_properties.h"

namespace quillet {

namespace {

constexpr std::uint16_t kDefineFontTag = 10;
constexpr std::uint16_t kDefineFont4Tag = 91;

// value * 65536 to the nearest integer, ties to even, saturating.
std::uint32_t fixedKey(float value) {
  // For example, 1.5 becomes 98304 (0x18000). A negative value keeps its two's complement bits, so
  // -0.25 becomes 0xFFFFC000.
  return std::uint32_t(vmpi::armToInt32(std::nearbyint(double(value) * 65536.0)));
}

// Reads byte by byte, low byte first, so the data needs no alignment and the result does not
// depend on the machine's byte order.
std::uint32_t littleWord(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }

// The fallback table of a font's two-bit alignment-zone hint.
const char* hintTableName(std::uint32_t hint) {
  switch (hint) {
    case 0:
      return "Courier New";
    case 1:
      return "Arial";
    case 2:
      return "Arial Black";
    default:
      return "default";
  }
}

// Without font character data the tag decides: a DefineFont font gets hint 1 (Arial), others get 0
// (Courier New).
std::uint32_t tableHintOf(const SCharacter& font) {
  if (const FontCharacterObject* object = fontCharacterData(font)) return object->csmThicknessHint;
  return font.tagCode == kDefineFontTag ? 1u : 0u;
}

}  // namespace

// Only the core context and the default tables are made here; each cache waits for the first call
// of its accessor.
Quillet::Quillet(CorePlayer*, std::int32_t contentVersion) : m_contentVersion(contentVersion) {
  m_core = createCoreContext(nullptr);
  loadDefaultTables();
}

// The caches are destroyed before the core context, because destroying them needs it.
Quillet::~Quillet() {
  if (m_core != nullptr) {
    if (m_outlineCache != nullptr) destroyGlyphCache(m_core, m_outlineCache);
    if (m_bitmapCache != nullptr) destroyGlyphCache(m_core, m_bitmapCache);
    m_outlineCache = m_bitmapCache = nullptr;
    destroyCoreContext(m_core);
    m_core = nullptr;
  }
}

void* Quillet::operator new(std::size_t size) { return Vxgc::systemAlloc(size, Vxgc::kZero); }
void Quillet::operator delete(void* block) { Vxgc::systemFree(block); }

GlyphCache* Quillet::outlineCache() { return m_outlineCache != nullptr ? m_outlineCache : createOutlineCache(); }

GlyphCache* Quillet::bitmapCache() { return m_bitmapCache != nullptr ? m_bitmapCache : createBitmapCache(); }

// Replaces an existing cache, dropping its contents, so pointers into the old one must not be kept
// across this call.
GlyphCache* Quillet::createOutlineCache() {
  if (m_outlineCache != nullptr) destroyGlyphCache(m_core, m_outlineCache);
  // Cleared before the new cache is made, so that if creation is abandoned the member does not
  // still name the destroyed one.
  m_outlineCache = nullptr;
  m_outlineCache = createGlyphCache(m_core, {m_outlineBudget, kMaxCacheEntries, kOutlineCache, kCacheLog2Buckets, 3});
  return m_outlineCache;
}

GlyphCache* Quillet::createBitmapCache() {
  if (m_bitmapCache != nullptr) destroyGlyphCache(m_core, m_bitmapCache);
  m_bitmapCache = nullptr;
  m_bitmapCache = createGlyphCache(m_core, {m_bitmapBudget, kMaxCacheEntries, kBitmapCache, kCacheLog2Buckets, 10});
  return m_bitmapCache;
}

// Drops one reference and frees the bitmap with the last: a count of 2 falls to 1 and the pixels
// stay, a count of 1 falls to 0 and they go.
void Quillet::releaseBitmap(GlyphBitmap* bitmap) {
  if (bitmap == nullptr) return;
  if (--bitmap->refCount == 0) freeGlyphBitmap(m_core, bitmap);
}

// Tries the movie's tables before the built-in ones, first in the font's own style and then in
// regular. A bold font thus prefers a built-in bold table to the movie's regular one. If no name
// matches, the font's hint picks a fallback. DefineFont4 fonts skip the search and use regular
// Arial.
CSMTable* Quillet::findTableForFont(ScriptPlayer* movie, const SpraxString& fontName, const SCharacter& font) {
  if (font.tagCode == kDefineFont4Tag) return m_tables.find("Arial", kStyleRegular);
  CSMTables* movieTables = movie != nullptr ? dynamic_cast<CSMTables*>(movie->getCsmTables()) : nullptr;
  const std::int32_t style = fontTableStyle(font);
  for (std::int32_t tried : {style, kStyleRegular}) {
    if (movieTables != nullptr) {
      if (CSMTable* table = movieTables->find(fontName, tried)) return table;
    }
    if (CSMTable* table = m_tables.find(fontName, tried)) return table;
  }
  return m_tables.find(hintTableName(tableHintOf(font)), kStyleRegular);
}

// Scales that round to the same 1/65536 step share an outline, and only the low 16 bits of the
// code count.
void makeOutlineKey(OutlineKey& key, std::uint32_t fontKey, std::uint32_t code, float scale) {
  key.words[0] = fontKey;
  key.words[1] = code & 0xFFFF;
  key.words[2] = fixedKey(scale);
  key.made = 1;
}

void makeBitmapKey(BitmapKey& key, std::uint32_t fontKey, std::uint32_t code, float penX, float penY, float size,
                   float xScale, float yScale, std::uint8_t kind, std::uint8_t gridFit, float adjustedInside,
                   float adjustedOutside, std::uint16_t movieVersion, std::uint16_t playerVersion) {
  key.words[0] = fontKey;
  key.words[1] = code & 0xFFFF;
  // Keeps only the fraction of each pen coordinate, so glyphs a whole pixel apart share a bitmap.
  // A penX of 3.25 gives 0x34000, whose low half moves to the top as 0x4000; with a penY of 0.5
  // (0x8000) the word is 0x40008000. A penX of 0.25 gives the same word.
  key.words[2] = fixedKey(penX) << 16 | (fixedKey(penY) & 0xFFFF);
  key.words[3] = fixedKey(size);
  key.words[4] = fixedKey(xScale);
  key.words[5] = fixedKey(yScale);
  key.words[6] = std::uint32_t(gridFit) | std::uint32_t(kind) << 8;
  key.words[7] = fixedKey(adjustedInside);
  key.words[8] = fixedKey(adjustedOutside);
  key.words[9] = std::uint32_t(movieVersion) | std::uint32_t(playerVersion) << 16;
  key.made = 1;
}

void makeGlyphRequest(GlyphRequest& request, float penX, float penY, float size, float xScale, float yScale,
                      float angle, std::int32_t kind, std::int32_t gridFit, float insideCutoff, float outsideCutoff,
                      std::int32_t playerVersion, std::int32_t movieVersion, std::uint32_t code) {
  request.penX = penX;
  request.penY = penY;
  request.size = size;
  request.dpi = 72;
  request.xScale = xScale;
  request.yScale = yScale;
  request.pivotX = penX;
  request.pivotY = penY;
  request.angle = angle;
  request.kind = kind;
  request.hintMode = gridFit;
  request.outsideCutoff = outsideCutoff;
  request.insideCutoff = insideCutoff;
  request.coverageExponent = 1.0f;
  // Version 8 gives filter 0 with strength 0.5, version 9 filter 1 with 1.0, and version 10 filter
  // 1 with 0.5.
  request.subpixelFilter = playerVersion > 8 ? 1 : 0;
  request.subpixelFilterStrength = playerVersion == 9 ? 1.0f : 0.5f;
  // A rotated glyph loses its hinting whatever grid fit was asked for, and returns before the
  // script test can set another mode.
  if (angle != 0.0f) {
    request.hintMode = 0;
    return;
  }
  // The script is looked up only for mode 1 in movies of version 10 or later; other modes pass
  // through unchanged.
  if (request.hintMode == 1 && movieVersion > 9) {
    const std::int32_t script = ucdScript(code);
    if (script == kScriptCodeHan || script == kScriptCodeHiragana) request.hintMode = 3;
  }
}

// The length seeds the hash, so inputs that differ only in trailing zero bytes start from
// different values. With length 0 nothing is read and the hash is 0. The result pointer may be
// null, as the value is also returned.
std::uint32_t hashBytes(const std::uint8_t* data, std::uint32_t length, std::uint32_t* result) {
  std::uint32_t h = length;
  const std::uint8_t* p = data;
  for (std::uint32_t groups = length / 4; groups > 0; --groups, p += 4) {
    h += littleWord(p);
    h ^= h << 16;
    h ^= littleWord(p + 2) << 11;
    h += h >> 11;
  }
  // Mixes in the bytes left after the groups of four: a length of 11 makes two groups and leaves
  // three bytes at p. Each case reads no further than its own count.
  switch (length % 4) {
    case 3:
      h += littleWord(p);
      h ^= h << 16;
      h ^= std::uint32_t(p[2]) << 18;
      h += h >> 11;
      break;
    case 2:
      h += littleWord(p);
      h ^= h << 11;
      h += h >> 17;
      break;
    case 1:
      h += p[0];
      h ^= h << 10;
      h += h >> 1;
      break;
    default:
      break;
  }
  // Final mixing, so that the last bytes read also affect bits far from where they were added. The
  // arithmetic is unsigned and wraps at 32 bits.
  h ^= h << 3;
  h += h >> 5;
  h ^= h << 2;
  h += h >> 15;
  h ^= h << 10;
  if (result != nullptr) *result = h;
  return h;
}

}  // namespace quillet
