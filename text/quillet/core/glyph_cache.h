// text/quillet/core/glyph_cache.h: the budgeted caches of the glyph renderer
// (prepared outlines keyed by font, character and scale; rendered glyph
// bitmaps keyed by everything that made them) and the glyph bitmap record.
// One container serves both: chained hashing over fixed-length keys of 32-bit
// words, a recency list, a byte budget charged with values and nodes, an entry
// limit, hit and miss counters and eviction by age. The cache owns one
// reference to each value; a bitmap also referenced elsewhere (refCount > 1)
// is never evicted. Charges use the record sizes of the 32-bit device (a
// 20-byte bitmap header, a node of 24 + 4 * keyWords bytes), so eviction
// happens where it did there.
#pragma once
#include <cstdint>

namespace quillet {

struct CoreContext;

// A rendered glyph: header, attached words and pixels in one block.
struct GlyphBitmap {
  std::int16_t kind;         // 0: one coverage byte per pixel; else four bytes per pixel
  std::uint16_t width;       // pixels per row
  std::uint16_t height;      // rows
  std::uint16_t extraWords;  // attached 32-bit words (the renderer's placement record)
  std::uint32_t* extra;      // directly after the header; null without extra words
  std::uint8_t* pixels;      // directly after the extra words, rows without gaps
  std::uint32_t refCount;    // 0 on creation
};

// Charged size: 20 + 4 * extraWords + width * height * (4 unless kind 0, else 1).
inline constexpr std::uint32_t kChargedBitmapHeader = 20;
std::uint64_t glyphBitmapChargedSize(std::int32_t kind, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t extraWords);

// A new bitmap (pixels not cleared), or null when the allocation yields
// nothing. The four values are taken as unsigned 16-bit; a zero width or
// height makes a bitmap without pixels.
GlyphBitmap* createGlyphBitmap(CoreContext* context, std::int32_t kind, std::uint32_t width,
                               std::uint32_t height, std::uint32_t extraWords);
// Frees the block whatever its refCount; null is allowed.
void freeGlyphBitmap(CoreContext* context, GlyphBitmap* bitmap);

enum GlyphCacheMode : std::uint32_t {
  kOutlineCache = 0,  // values are PreparedOutlines
  kBitmapCache = 1,   // values are GlyphBitmaps
};

struct GlyphCacheParams {
  std::uint32_t budget;      // bytes
  std::uint32_t maxEntries;
  std::uint32_t mode;
  std::uint32_t log2Buckets;  // at most kMaxLog2Buckets
  std::uint32_t keyWords;     // at most kMaxKeyWords
};
inline constexpr std::uint32_t kMaxLog2Buckets = 24;
inline constexpr std::uint32_t kMaxKeyWords = 1024;

struct GlyphCacheNode;

struct GlyphCache {
  std::uint32_t budget;
  std::uint64_t used;  // may pass the budget while an in-use bitmap blocks eviction
  std::uint32_t maxEntries;
  std::uint32_t count;
  std::uint32_t hits;
  std::uint32_t misses;
  std::uint32_t mode;
  std::uint32_t log2Buckets;
  std::uint32_t keyWords;
  std::uint32_t bucketCount;
  std::uint32_t mask;
  std::uint32_t nodeSize;  // charged per entry: 24 + 4 * keyWords
  GlyphCacheNode** buckets;  // directly after the header
  GlyphCacheNode* newest;
  GlyphCacheNode* oldest;
};

// One entry; the key words follow the record in the same allocation.
struct GlyphCacheNode {
  GlyphCacheNode* chainNext;
  GlyphCacheNode** link;  // the pointer that points at this node
  GlyphCacheNode* older;
  GlyphCacheNode* newer;
  void* value;
  std::uint32_t stamp;  // time of the last counted use

  std::uint32_t* key() { return reinterpret_cast<std::uint32_t*>(this + 1); }
  const std::uint32_t* key() const { return reinterpret_cast<const std::uint32_t*>(this + 1); }
};

// The slot a lookup that found nothing returns: where an insertion of the
// same key links its node.
using GlyphCacheSlot = GlyphCacheNode**;

inline constexpr std::uint32_t kGlyphCacheHashSeed = 0x12311998;

// Bob Jenkins' lookup2 hash of count 32-bit words.
std::uint32_t hashKeyWords(const std::uint32_t* words, std::uint32_t count, std::uint32_t initial);

// Null unless mode < 2, budget, maxEntries and keyWords are non-zero and
// log2Buckets and keyWords within their limits.
GlyphCache* createGlyphCache(CoreContext* context, const GlyphCacheParams& params);
// Releases every value, frees every node and the cache; null is allowed.
void destroyGlyphCache(CoreContext* context, GlyphCache* cache);

// The value stored under key (found = true), or the insertion slot for key
// (found = false; null for a null cache). A counted lookup updates the hit
// or miss counter, and a hit becomes the newest entry, stamped now; an
// uncounted one changes nothing.
void* glyphCacheLookup(CoreContext* context, GlyphCache* cache, const std::uint32_t* key, bool counted,
                       bool& found, std::uint32_t now);

// Stores value under key at slot, which a lookup of the same key returned
// with no change to the cache since. Returns 0 when stored, 1 when refused
// (null cache or value, an entry larger than the whole budget): a refused
// value stays with the caller. Storing may evict the oldest entries to keep
// the count and budget limits, never the new one. The value's refCount is
// not touched: the caller adds the cache's reference to a stored bitmap.
int glyphCacheInsert(CoreContext* context, GlyphCache* cache, GlyphCacheSlot slot, const std::uint32_t* key,
                     void* value, std::uint32_t now);

// Removes node and releases its value: 1, or 0 when the value is a bitmap in
// use elsewhere.
int glyphCacheEvict(CoreContext* context, GlyphCache* cache, GlyphCacheNode* node);
// Evicts from the oldest end while the stamp is at or before cutoff
// (unsigned), stopping at the first entry that cannot be evicted.
void glyphCacheExpire(CoreContext* context, GlyphCache* cache, std::uint32_t cutoff);
// Bytes charged for a value (the prepared outline's size, or the bitmap's
// charged size).
std::uint64_t glyphCacheValueSize(const CoreContext* context, const GlyphCache* cache, const void* value);
// Drops the cache's reference: frees a prepared outline; decrements a
// bitmap's refCount and frees it at 0.
void glyphCacheReleaseValue(CoreContext* context, GlyphCache* cache, void* value);

}  // namespace quillet
