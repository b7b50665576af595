// text/quillet/core/glyph_cache.cpp
#include "text/quillet/core/glyph_cache.h"

#include <cstddef>
#include <cstring>

#include "gc/system_alloc.h"
#include "text/quillet/core/normalising_transform.h"
#include "text/quillet/core/prepared_outline.h"

namespace quillet {

namespace {

// Finds, stores and drops cached values through two structures that share the same nodes: hash
// chains for finding a key and a recency list for choosing what to evict. A lookup hashes the key
// and walks one chain; on a miss it returns the pointer slot at the chain's end, which the
// insertion then fills. Insertion charges the entry to the running total and evicts from the
// oldest end, while eviction undoes the links, the charge and the count together. The cache's mode
// alone decides whether a value is handled as a prepared outline or as a reference-counted bitmap,
// so one cache must hold a single kind of value.
constexpr std::uint32_t kGoldenRatio = 0x9E3779B9;
constexpr std::uint32_t kChargedNodeHeader = 24;  // five pointers and a stamp on the device

// Each step can be undone from the other two words, so two different states never merge here.
// Shift amounts and order determine every hash value.
void mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

std::size_t pixelBytes(std::int32_t kind) { return kind != 0 ? 4 : 1; }

GlyphBitmap* asBitmap(void* value) { return static_cast<GlyphBitmap*>(value); }

// Handles a node at either end by moving newest or oldest instead of a neighbour's pointer. The
// node must be on the list; afterwards it is either linked again or freed.
void unlinkRecency(GlyphCache& cache, GlyphCacheNode& node) {
  if (node.newer != nullptr) {
    node.newer->older = node.older;
  } else {
    cache.newest = node.older;
  }
  if (node.older != nullptr) {
    node.older->newer = node.newer;
  } else {
    cache.oldest = node.newer;
  }
  node.older = node.newer = nullptr;
}

void linkNewest(GlyphCache& cache, GlyphCacheNode& node) {
  node.older = cache.newest;
  node.newer = nullptr;
  if (cache.newest != nullptr) {
    cache.newest->newer = &node;
  } else {
    cache.oldest = &node;
  }
  cache.newest = &node;
}

bool sameKey(const GlyphCacheNode& node, const std::uint32_t* key, std::uint32_t words) {
  return std::memcmp(node.key(), key, std::size_t(words) * sizeof(std::uint32_t)) == 0;
}

}  // namespace

std::uint32_t hashKeyWords(const std::uint32_t* words, std::uint32_t count, std::uint32_t initial) {
  std::uint32_t a = kGoldenRatio;
  std::uint32_t b = kGoldenRatio;
  std::uint32_t c = initial;
  std::uint32_t left = count;
  for (; left >= 3; left -= 3, words += 3) {
    a += words[0];
    b += words[1];
    c += words[2];
    mix(a, b, c);
  }
  // Adding the count separates keys that differ only by trailing zero words. With five words, the
  // loop takes words 0 to 2 and advances the pointer, so words[0] and words[1] here are words 3
  // and 4.
  c += count;
  if (left == 2) b += words[1];
  if (left >= 1) a += words[0];
  mix(a, b, c);
  return c;
}

std::uint64_t glyphBitmapChargedSize(std::int32_t kind, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t extraWords) {
  // Widening width first keeps the product in 64 bits, since a large four-byte bitmap passes 32
  // bits. For example, kind 1 at 10 x 12 with 3 extra words is charged 20 + 12 + 480 = 512.
  return kChargedBitmapHeader + 4ull * extraWords + std::uint64_t(width) * height * pixelBytes(kind);
}

GlyphBitmap* createGlyphBitmap(CoreContext*, std::int32_t kind, std::uint32_t width, std::uint32_t height,
                               std::uint32_t extraWords) {
  // Narrowing comes before the size is computed, so the allocation agrees with the stored fields:
  // a width of 65537 allocates and records one pixel per row.
  const auto k = std::int16_t(kind);
  const auto w = std::uint16_t(width);
  const auto h = std::uint16_t(height);
  const auto extra = std::uint16_t(extraWords);
  const std::size_t size = sizeof(GlyphBitmap) + 4 * std::size_t(extra) + std::size_t(w) * h * pixelBytes(k);
  auto* bitmap = static_cast<GlyphBitmap*>(Vxgc::systemAlloc(size, 0));
  if (bitmap == nullptr) return nullptr;
  bitmap->kind = k;
  bitmap->width = w;
  bitmap->height = h;
  bitmap->extraWords = extra;
  auto* words = reinterpret_cast<std::uint32_t*>(bitmap + 1);
  bitmap->extra = extra != 0 ? words : nullptr;
  bitmap->pixels = reinterpret_cast<std::uint8_t*>(words + extra);
  bitmap->refCount = 0;
  return bitmap;
}

void freeGlyphBitmap(CoreContext*, GlyphBitmap* bitmap) { Vxgc::systemFreeIfSet(bitmap); }

GlyphCache* createGlyphCache(CoreContext*, const GlyphCacheParams& params) {
  if (params.mode >= 2 || params.budget == 0 || params.maxEntries == 0 || params.keyWords == 0) return nullptr;
  if (params.log2Buckets > kMaxLog2Buckets || params.keyWords > kMaxKeyWords) return nullptr;
  const std::uint32_t buckets = 1u << params.log2Buckets;
  const std::size_t size = sizeof(GlyphCache) + buckets * sizeof(GlyphCacheNode*);
  auto* cache = static_cast<GlyphCache*>(Vxgc::systemAlloc(size, 0));
  if (cache == nullptr) return nullptr;
  cache->budget = params.budget;
  cache->used = 0;
  cache->maxEntries = params.maxEntries;
  cache->count = 0;
  cache->hits = 0;
  cache->misses = 0;
  cache->mode = params.mode;
  cache->log2Buckets = params.log2Buckets;
  cache->keyWords = params.keyWords;
  cache->bucketCount = buckets;
  // The bucket count is a power of two, so masking the hash replaces a division; log2Buckets 0
  // gives mask 0 and a single chain.
  cache->mask = buckets - 1;
  cache->nodeSize = kChargedNodeHeader + 4 * params.keyWords;
  cache->buckets = reinterpret_cast<GlyphCacheNode**>(cache + 1);
  // Lookups follow a chain until null, so every bucket has to start empty.
  for (std::uint32_t i = 0; i < buckets; ++i) cache->buckets[i] = nullptr;
  cache->newest = nullptr;
  cache->oldest = nullptr;
  return cache;
}

void destroyGlyphCache(CoreContext* context, GlyphCache* cache) {
  if (cache == nullptr) return;
  for (std::uint32_t i = 0; i < cache->bucketCount; ++i) {
    GlyphCacheNode* node = cache->buckets[i];
    while (node != nullptr) {
      // The successor is read before the node is freed. Links, charges and counts are left stale
      // because the whole cache goes next; a bitmap still referenced elsewhere only loses one
      // reference.
      GlyphCacheNode* next = node->chainNext;
      glyphCacheReleaseValue(context, cache, node->value);
      Vxgc::systemFree(node);
      node = next;
    }
  }
  Vxgc::systemFree(cache);
}

// The result is a value or a slot depending on found, so callers must test found before casting
// it.
void* glyphCacheLookup(CoreContext*, GlyphCache* cache, const std::uint32_t* key, bool counted, bool& found,
                       std::uint32_t now) {
  found = false;
  if (cache == nullptr) return nullptr;
  const std::uint32_t h = hashKeyWords(key, cache->keyWords, kGlyphCacheHashSeed);
  GlyphCacheSlot slot = &cache->buckets[h & cache->mask];
  for (GlyphCacheNode* node = *slot; node != nullptr; node = node->chainNext) {
    if (sameKey(*node, key, cache->keyWords)) {
      if (counted) {
        ++cache->hits;
        // Moving the node and restamping it together keeps the list in stamp order as long as now
        // does not go backwards, which expiry relies on.
        unlinkRecency(*cache, *node);
        linkNewest(*cache, *node);
        node->stamp = now;
      }
      found = true;
      return node->value;
    }
    // The slot ends up as the bucket itself or the last node's chainNext. In the latter case it
    // lies inside that node, so evicting the node before the insertion would leave the slot
    // dangling.
    slot = &node->chainNext;
  }
  if (counted) ++cache->misses;
  return slot;
}

int glyphCacheInsert(CoreContext* context, GlyphCache* cache, GlyphCacheSlot slot, const std::uint32_t* key,
                     void* value, std::uint32_t now) {
  if (cache == nullptr || value == nullptr || slot == nullptr) return 1;
  const std::uint64_t valueSize = glyphCacheValueSize(context, cache, value);
  // An entry that cannot fit even alone is refused: the budget eviction
  // below would otherwise end by evicting the new entry itself, releasing a
  // value the caller goes on using.
  if (valueSize + cache->nodeSize > cache->budget) return 1;
  auto* node = static_cast<GlyphCacheNode*>(
      Vxgc::systemAlloc(sizeof(GlyphCacheNode) + std::size_t(cache->keyWords) * sizeof(std::uint32_t), 0));
  if (node == nullptr) return 1;

  // Both limits are tested against the state before the new entry is added, but eviction waits
  // until the node is linked: evicting first could free the node that contains slot.
  const bool countFull = cache->count >= cache->maxEntries;
  const bool overBudget = cache->used + valueSize > cache->budget;
  node->chainNext = nullptr;
  // Remembering the slot lets eviction unhook the node without walking its chain.
  node->link = slot;
  *slot = node;
  std::memcpy(node->key(), key, std::size_t(cache->keyWords) * sizeof(std::uint32_t));
  node->value = value;
  linkNewest(*cache, *node);
  cache->used += cache->nodeSize + valueSize;
  ++cache->count;
  node->stamp = now;

  // One entry leaves for the one that came in. If the oldest is a bitmap in use elsewhere it
  // stays, and the count passes maxEntries.
  if (countFull && cache->oldest != node) glyphCacheEvict(context, cache, cache->oldest);
  if (overBudget) {
    while (cache->used > cache->budget && cache->oldest != node) {
      // A refused eviction leaves the same node oldest, so without the break this loop would never
      // end.
      if (glyphCacheEvict(context, cache, cache->oldest) == 0) break;
    }
  }
  return 0;
}

int glyphCacheEvict(CoreContext* context, GlyphCache* cache, GlyphCacheNode* node) {
  if (cache->mode == kBitmapCache && asBitmap(node->value)->refCount > 1) return 0;
  unlinkRecency(*cache, *node);
  // The successor's link points into the node about to be freed and must be redirected. With
  // bucket, A, B, evicting A makes B's link the bucket and the bucket point to B.
  if (node->chainNext != nullptr) node->chainNext->link = node->link;
  *node->link = node->chainNext;
  // The charge is recomputed from the value, so this must precede its release, and a cached
  // value's size must not change: a different result would leave used wrong or wrap it below zero.
  cache->used -= cache->nodeSize + glyphCacheValueSize(context, cache, node->value);
  --cache->count;
  glyphCacheReleaseValue(context, cache, node->value);
  Vxgc::systemFree(node);
  return 1;
}

void glyphCacheExpire(CoreContext* context, GlyphCache* cache, std::uint32_t cutoff) {
  if (cache == nullptr) return;
  // Only the oldest end is examined, which suffices while stamps rise towards the newest. With
  // stamps 5, 8 and 12 and cutoff 8, the first two go and 12 stays.
  while (cache->oldest != nullptr && cache->oldest->stamp <= cutoff) {
    if (glyphCacheEvict(context, cache, cache->oldest) == 0) return;
  }
}

std::uint64_t glyphCacheValueSize(const CoreContext* context, const GlyphCache* cache, const void* value) {
  if (value == nullptr) return 0;
  if (cache->mode == kOutlineCache) return preparedOutlineSize(context, static_cast<const PreparedOutline*>(value));
  const auto* bitmap = static_cast<const GlyphBitmap*>(value);
  return glyphBitmapChargedSize(bitmap->kind, bitmap->width, bitmap->height, bitmap->extraWords);
}

// A bitmap the caller still holds needs a count of 2 while cached, one for each side; at 1 it
// would be freed here under the caller.
void glyphCacheReleaseValue(CoreContext* context, GlyphCache* cache, void* value) {
  if (value == nullptr) return;
  if (cache->mode == kOutlineCache) {
    releasePreparedOutline(context, static_cast<PreparedOutline*>(value));
    return;
  }
  GlyphBitmap* bitmap = asBitmap(value);
  // The cache's own reference is the last one at 1 (or at 0, when the
  // caller never counted it).
  if (bitmap->refCount <= 1) {
    freeGlyphBitmap(context, bitmap);
  } else {
    --bitmap->refCount;
  }
}

}  // namespace quillet
