/*
 * Exercises the glyph cache through its free functions: create, look up, insert, evict, expire and
 * destroy. A lookup that misses hands back a slot, and the insert that follows uses it to link the
 * new entry; put and get wrap these calls for keys of two words. Each entry is charged for its
 * node plus its value against a byte budget, so the tests choose bitmap widths that give easily
 * checked sums. The time arguments are plain numbers that order the entries by age. Reference
 * counts decide whether a bitmap can be evicted, and the caller of the insert adds the cache's own
 * reference.
 */
#include "text/quillet/core/glyph_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/text/quillet/core/quillet_test_support.h"
#include "text/quillet/core/prepared_outline.h"

namespace glyph_cache_test {

using namespace quillet;
using quillet_test::squarePath;
using quillet_test::TestPath;

// Lets a unique_ptr own the cache, so that it is destroyed even when a failed ASSERT leaves a test
// early.
struct DestroyCache {
  void operator()(GlyphCache* cache) const { destroyGlyphCache(nullptr, cache); }
};
using CachePtr = std::unique_ptr<GlyphCache, DestroyCache>;

// A bitmap cache with keys of two words. Bitmaps of w x 1 pixels cost
// 20 + w bytes, nodes 32.
CachePtr bitmapCache(std::uint32_t budget, std::uint32_t maxEntries = 100, std::uint32_t log2Buckets = 4) {
  return CachePtr(createGlyphCache(nullptr, {budget, maxEntries, kBitmapCache, log2Buckets, 2}));
}

// Looks key up and stores a new bitmap of width pixels when it is missing,
// counting the cache's reference. Returns the insertion result (0 stored).
int put(GlyphCache* cache, std::uint32_t key, std::uint32_t width, std::uint32_t now,
        GlyphBitmap** stored = nullptr) {
  // The second word is the complement of the first, so two different keys differ in both words.
  const std::uint32_t words[2] = {key, ~key};
  bool found = false;
  void* slot = glyphCacheLookup(nullptr, cache, words, true, found, now);
  EXPECT_FALSE(found) << key;
  GlyphBitmap* bitmap = createGlyphBitmap(nullptr, 0, width, 1, 0);
  const int result = glyphCacheInsert(nullptr, cache, static_cast<GlyphCacheSlot>(slot), words, bitmap, now);
  if (result == 0) {
    // A new bitmap starts with a count of 0 and the insert does not raise it, so the cache's
    // reference is added here. Tests that hold the bitmap as well add a second one on top.
    ++bitmap->refCount;
  } else {
    // A refused bitmap still belongs to the caller, and a caller that asked for the pointer gets
    // null.
    freeGlyphBitmap(nullptr, bitmap);
    bitmap = nullptr;
  }
  if (stored != nullptr) *stored = bitmap;
  return result;
}

// On a miss the lookup returns a slot instead of a value, so its result may be used as a bitmap
// only when found is set. A counted call also renews the entry's stamp, which changes what is
// evicted next; pass false to look without disturbing the order.
GlyphBitmap* get(GlyphCache* cache, std::uint32_t key, std::uint32_t now, bool counted = true) {
  const std::uint32_t words[2] = {key, ~key};
  bool found = false;
  void* value = glyphCacheLookup(nullptr, cache, words, counted, found, now);
  return found ? static_cast<GlyphBitmap*>(value) : nullptr;
}

TEST(GlyphCacheTest, CreationNeedsAValidShape) {
  const struct {
    const char* name;
    GlyphCacheParams params;
    bool made;
  } cases[] = {
      {"outlines", {1000, 10, kOutlineCache, 13, 3}, true},
      {"bitmaps", {1000, 10, kBitmapCache, 0, 10}, true},
      {"mode_2", {1000, 10, 2, 4, 3}, false},
      {"zero_budget", {0, 10, kOutlineCache, 4, 3}, false},
      {"zero_entries", {1000, 0, kOutlineCache, 4, 3}, false},
      {"zero_key", {1000, 10, kOutlineCache, 4, 0}, false},
      {"too_many_buckets", {1000, 10, kOutlineCache, 40, 3}, false},
      {"key_too_long", {1000, 10, kOutlineCache, 4, 1u << 20}, false},
  };
  for (const auto& c : cases) {
    CachePtr cache(createGlyphCache(nullptr, c.params));
    EXPECT_EQ(cache != nullptr, c.made) << c.name;
    if (cache) {
      // The key is stored inside the node: 3 words make 24 + 12 = 36 bytes, 10 words make 64. A
      // log2Buckets of 0 is valid and gives a single bucket.
      EXPECT_EQ(cache->nodeSize, 24 + 4 * c.params.keyWords) << c.name;
      EXPECT_EQ(cache->bucketCount, 1u << c.params.log2Buckets) << c.name;
    }
  }
  // A null cache finds nothing and stores nothing.
  bool found = true;
  const std::uint32_t key[2] = {1, 2};
  EXPECT_EQ(glyphCacheLookup(nullptr, nullptr, key, true, found, 0), nullptr);
  EXPECT_FALSE(found);
  GlyphBitmap* bitmap = createGlyphBitmap(nullptr, 0, 1, 1, 0);
  // The refused insert does not take the bitmap, which is why it is freed below.
  EXPECT_EQ(glyphCacheInsert(nullptr, nullptr, nullptr, key, bitmap, 0), 1);
  freeGlyphBitmap(nullptr, bitmap);
  destroyGlyphCache(nullptr, nullptr);
  glyphCacheExpire(nullptr, nullptr, 0);
}

TEST(GlyphCacheTest, MissThenInsertThenHit) {
  CachePtr cache = bitmapCache(1000);
  const std::uint32_t key[2] = {7, 9};
  bool found = true;
  void* slot = glyphCacheLookup(nullptr, cache.get(), key, true, found, 1);
  EXPECT_FALSE(found);
  // In an empty bucket the slot of a miss is the address of the bucket head itself, found by
  // masking the hash of the key words.
  EXPECT_EQ(slot, &cache->buckets[hashKeyWords(key, 2, kGlyphCacheHashSeed) & cache->mask]);
  GlyphBitmap* bitmap = createGlyphBitmap(nullptr, 0, 10, 1, 0);
  ASSERT_EQ(glyphCacheInsert(nullptr, cache.get(), static_cast<GlyphCacheSlot>(slot), key, bitmap, 1), 0);
  ++bitmap->refCount;
  // The node takes 32 bytes and the bitmap 20 + 10.
  EXPECT_EQ(cache->used, 32u + 30u);
  EXPECT_EQ(cache->count, 1u);
  EXPECT_EQ(glyphCacheLookup(nullptr, cache.get(), key, true, found, 5), bitmap);
  EXPECT_TRUE(found);
  EXPECT_EQ(cache->hits, 1u);
  EXPECT_EQ(cache->misses, 1u);
  // The counted hit moved the stamp from 1, set at the insert, to 5.
  EXPECT_EQ(cache->newest->stamp, 5u);
  // Uncounted: no counter, no stamp.
  glyphCacheLookup(nullptr, cache.get(), key, false, found, 9);
  const std::uint32_t other[2] = {8, 9};
  glyphCacheLookup(nullptr, cache.get(), other, false, found, 9);
  EXPECT_EQ(cache->hits, 1u);
  EXPECT_EQ(cache->misses, 1u);
  EXPECT_EQ(cache->newest->stamp, 5u);
}

TEST(GlyphCacheTest, SharedBucketChainsAndUnlinks) {
  CachePtr cache = bitmapCache(1000, 100, 0);  // one bucket
  // With one bucket every key collides, so the lookups must compare the key words and follow the
  // chain.
  for (std::uint32_t key = 1; key <= 3; ++key) ASSERT_EQ(put(cache.get(), key, 4, key), 0);
  for (std::uint32_t key = 1; key <= 3; ++key) EXPECT_NE(get(cache.get(), key, 10), nullptr) << key;
  // Removing the middle and then the head of the chain keeps the rest
  // reachable.
  GlyphCacheNode* second = cache->buckets[0]->chainNext;
  EXPECT_EQ(glyphCacheEvict(nullptr, cache.get(), second), 1);
  EXPECT_EQ(glyphCacheEvict(nullptr, cache.get(), cache->buckets[0]), 1);
  EXPECT_EQ(get(cache.get(), 1, 11), nullptr);
  EXPECT_EQ(get(cache.get(), 2, 11), nullptr);
  // Key 3 is the one left after the first two nodes went, so a new entry is linked at the tail of
  // the chain, not at its head.
  EXPECT_NE(get(cache.get(), 3, 11), nullptr);
  EXPECT_EQ(cache->count, 1u);
  EXPECT_EQ(cache->used, 32u + 24u);
}

TEST(GlyphCacheTest, EntriesLargerThanTheBudgetAreRefused) {
  CachePtr cache = bitmapCache(100);
  EXPECT_EQ(put(cache.get(), 1, 81, 1), 1) << "value of 101 bytes";
  // 60 + a 32-byte node passes the budget of 100 on its own: evicting
  // everything else would end by evicting the new entry itself.
  EXPECT_EQ(put(cache.get(), 2, 49, 1), 1) << "entry of 101 bytes";
  // The limit is inclusive: 20 + 48 for the bitmap and 32 for the node make exactly 100.
  EXPECT_EQ(put(cache.get(), 3, 48, 1), 0) << "entry of exactly 100 bytes";
  EXPECT_EQ(cache->used, 100u);
}

TEST(GlyphCacheTest, BudgetEvictsFromTheOldestEnd) {
  CachePtr cache = bitmapCache(200);  // entries of 62 bytes
  for (std::uint32_t key = 1; key <= 3; ++key) ASSERT_EQ(put(cache.get(), key, 10, key), 0);
  EXPECT_EQ(cache->used, 186u);
  get(cache.get(), 1, 4);  // 1 becomes the newest
  // A fourth entry would bring the total to 186 + 62 = 248, over 200, so one entry has to go. The
  // lookup at time 4 made key 1 newer than key 3, which leaves key 2 as the oldest.
  ASSERT_EQ(put(cache.get(), 4, 10, 5), 0);
  EXPECT_EQ(get(cache.get(), 2, 6), nullptr);
  EXPECT_NE(get(cache.get(), 1, 6), nullptr);
  EXPECT_NE(get(cache.get(), 3, 6), nullptr);
  EXPECT_EQ(cache->used, 186u);
}

TEST(GlyphCacheTest, CountLimitEvictsOnce) {
  CachePtr cache = bitmapCache(10000, 2);
  // The byte budget is far from reached here; the third entry passes the limit of two, and key 1,
  // the oldest, makes room.
  for (std::uint32_t key = 1; key <= 3; ++key) ASSERT_EQ(put(cache.get(), key, 1, key), 0);
  EXPECT_EQ(cache->count, 2u);
  EXPECT_EQ(get(cache.get(), 1, 9), nullptr);
}

TEST(GlyphCacheTest, ExpiryByAge) {
  CachePtr cache = bitmapCache(10000);
  for (std::uint32_t key = 1; key <= 4; ++key) ASSERT_EQ(put(cache.get(), key, 1, key * 10), 0);
  glyphCacheExpire(nullptr, cache.get(), 20);  // stamps 10 and 20
  // The limit is inclusive: the entry stamped exactly 20 goes too, and 30 and 40 stay.
  EXPECT_EQ(cache->count, 2u);
  EXPECT_EQ(get(cache.get(), 2, 50, false), nullptr);
  EXPECT_NE(get(cache.get(), 3, 50, false), nullptr);
}

TEST(GlyphCacheTest, BitmapInUseBlocksEviction) {
  CachePtr cache = bitmapCache(200);
  GlyphBitmap* held = nullptr;
  ASSERT_EQ(put(cache.get(), 1, 10, 1, &held), 0);
  ++held->refCount;  // a reference of the renderer: refCount 2
  ASSERT_EQ(put(cache.get(), 2, 10, 2), 0);
  // Both stamps, 1 and 2, are old enough to expire. The held bitmap is the oldest, though, and the
  // sweep does not step over it to reach key 2.
  glyphCacheExpire(nullptr, cache.get(), 100);
  EXPECT_EQ(cache->count, 2u) << "expiry stops at the held bitmap";

  ASSERT_EQ(put(cache.get(), 3, 10, 3), 0);
  ASSERT_EQ(put(cache.get(), 4, 10, 4), 0);
  EXPECT_EQ(cache->count, 4u) << "budget eviction stops there too";
  // 248 bytes against a budget of 200: while the oldest entry is held, inserts still succeed and
  // the cache runs over its budget.
  EXPECT_EQ(cache->used, 4u * 62u);

  // Released, the bitmap goes with the next eviction.
  --held->refCount;
  // Stamps 1 and 2 now expire, which leaves keys 3 and 4.
  glyphCacheExpire(nullptr, cache.get(), 2);
  EXPECT_EQ(cache->count, 2u);
}

TEST(GlyphCacheTest, DestroyLeavesBitmapsHeldElsewhere) {
  CachePtr cache = bitmapCache(1000);
  GlyphBitmap* held = nullptr;
  ASSERT_EQ(put(cache.get(), 1, 10, 1, &held), 0);
  ++held->refCount;
  ASSERT_EQ(put(cache.get(), 2, 10, 1), 0);
  cache.reset();
  // Destroying the cache gave up its reference and left the other, so the test frees the bitmap
  // itself.
  EXPECT_EQ(held->refCount, 1u);
  freeGlyphBitmap(nullptr, held);
}

TEST(GlyphCacheTest, OutlineCacheChargesAndFreesPreparedOutlines) {
  CachePtr cache(createGlyphCache(nullptr, {1000, 10, kOutlineCache, 13, 3}));
  TestPath path = squarePath();
  PreparedOutline* outline = prepareOutline(nullptr, path.data());
  const std::uint32_t key[3] = {1, 'A', 12};
  bool found = false;
  void* slot = glyphCacheLookup(nullptr, cache.get(), key, true, found, 0);
  // No reference is added as for bitmaps: once stored, the outline is the cache's to free.
  ASSERT_EQ(glyphCacheInsert(nullptr, cache.get(), static_cast<GlyphCacheSlot>(slot), key, outline, 0), 0);
  EXPECT_EQ(glyphCacheValueSize(nullptr, cache.get(), outline), 80u + 5u * 20u);
  // The node is 24 + 3 * 4 = 36 bytes, the outline 80 + 5 * 20 = 180.
  EXPECT_EQ(cache->used, 36u + 180u);
  EXPECT_EQ(glyphCacheLookup(nullptr, cache.get(), key, true, found, 0), outline);
  // Destroying the cache frees the outline (the sanitizer build checks).
}

TEST(GlyphBitmapTest, LayoutAndCharge) {
  GlyphBitmap* bitmap = createGlyphBitmap(nullptr, 1, 3, 2, 12);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bitmap->extra), reinterpret_cast<std::uintptr_t>(bitmap + 1));
  // Header, extra words and pixels lie in one block in this order, with the pixels straight after
  // the 12 extra words.
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(bitmap->extra + 12), bitmap->pixels);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bitmap->pixels) % 4, 0u);
  EXPECT_EQ(bitmap->refCount, 0u);
  bitmap->pixels[3 * 2 * 4 - 1] = 1;  // the last byte is there
  CachePtr cache = bitmapCache(1000);
  // 12 extra words of 4 bytes are 48, and 3 x 2 pixels of 4 bytes are 24. The cache is here only
  // because the size query takes one; the bitmap is never inserted.
  EXPECT_EQ(glyphCacheValueSize(nullptr, cache.get(), bitmap), 20u + 48u + 24u);
  freeGlyphBitmap(nullptr, bitmap);

  GlyphBitmap* plain = createGlyphBitmap(nullptr, 0, 0x10005, 2, 0);  // width taken as 16 bits
  EXPECT_EQ(plain->width, 5);
  EXPECT_EQ(plain->extra, nullptr);
  // Kind 0 has one byte a pixel: 20 + 5 * 2 = 30, with nothing added for extra words.
  EXPECT_EQ(glyphBitmapChargedSize(0, 5, 2, 0), 30u);
  freeGlyphBitmap(nullptr, plain);
  freeGlyphBitmap(nullptr, nullptr);
}

}  // namespace glyph_cache_test
