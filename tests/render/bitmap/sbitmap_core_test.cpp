/*
 * Exercises a bitmap's pixel storage and the shared things that hang on it: row sizes, allocation,
 * locks, the purge and restore cycle, canvas views, video sources, fill handles and movie data.
 * The purge tests join a bitmap, a cache item and a BitmapCache: a lock without pixels calls the
 * item's restore, which allocates them and enters the item in the cache, and a purge takes them
 * away again once no lock is left. Each of those tests declares the cache before the bitmaps, so
 * the bitmaps and the items they own are destroyed while the cache still exists. The remaining
 * tests follow reference counts step by step, with small helper classes that record their own
 * deletion.
 */
#include "render/bitmap/sbitmap_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/bitmap/sbitmap_core_cache_item.h"
#include "tests/render/render_test_support.h"

namespace {

// Entries past the count stay zero because the table is value-initialized. The loop checks no
// limit, so callers must pass no more colors than the table has room for.
SColorTable tableOf(std::vector<std::uint32_t> colors) {
  SColorTable t{};
  t.count = static_cast<std::int32_t>(colors.size());
  for (std::size_t i = 0; i < colors.size(); ++i) t.colors[i] = colors[i];
  return t;
}

TEST(SBitmapCoreTest, RowBytesAndBitsPerFormat) {
  struct Case {
    std::int32_t format, width, bits;
    std::int64_t rowBytes;
  };
  // Rows are rounded up to whole 4-byte units: 33 pixels of 1 bit need 5 bytes and take 8, and 3
  // pixels of 16 bits need 6 and take 8. Formats 7 and -1 have no bits per pixel, so their rows
  // are 0 bytes. The last case, 0x40000000 pixels of 4 bytes, needs a 64-bit result; in 32 bits it
  // would wrap to 0.
  const Case cases[] = {
      {0, 1, 1, 4},  {0, 33, 1, 8},  {1, 16, 2, 4},  {1, 17, 2, 8},  {2, 8, 4, 4},
      {2, 9, 4, 8},  {3, 5, 8, 8},   {4, 3, 16, 8},  {4, 2, 16, 4},  {5, 3, 32, 12},
      {6, 3, 32, 12}, {7, 10, 0, 0}, {-1, 10, 0, 0}, {5, 0x40000000, 32, 0x100000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rowBytesFor(c.format, c.width), c.rowBytes) << c.format << " " << c.width;
    EXPECT_EQ(bitsPerPixel(c.format), c.bits) << c.format;
  }
  // The first index is the format and the second the pixel's place in its byte, with the leftmost
  // pixel in the highest bits. The shift is 8 - bits x (place + 1): 8 - 1 = 7 here, then 8 - 2 x 4
  // = 0 and 8 - 4 x 2 = 0.
  EXPECT_EQ(subPixelShiftTable[0][0], 7);
  EXPECT_EQ(subPixelShiftTable[1][3], 0);
  EXPECT_EQ(subPixelShiftTable[2][1], 0);
}

TEST(SBitmapCoreTest, AllocBitsSizesRowsAndRefusesBadSizes) {
  SBitmapCore b;
  ASSERT_TRUE(b.allocBits(kBitmapArgb32, 5, 3, nullptr, true, false));
  // Five pixels take 20 bytes, which the 16-byte alignment asked for raises to 32.
  EXPECT_EQ(b.m_rowBytes, 32);
  EXPECT_NE(b.m_bits, nullptr);
  // Allocation alone gives no base address; that appears with a lock.
  EXPECT_EQ(b.m_baseAddr, nullptr);
  EXPECT_FALSE(b.m_transparent);

  const SColorTable opaque = tableOf({0xFF000000, 0xFFFFFFFF});
  // One alpha of 0xFE, just below opaque, is enough to make the whole palette bitmap count as
  // transparent.
  const SColorTable oneTranslucent = tableOf({0xFF000000, 0xFE7F7F7F});
  ASSERT_TRUE(b.allocBits(kBitmapPalette8, 4, 4, &opaque, false, true));
  EXPECT_FALSE(b.m_transparent);
  EXPECT_TRUE(b.m_noMipmaps);
  ASSERT_NE(b.m_colorTable, nullptr);
  EXPECT_EQ(b.m_colorTable->count, 2);
  EXPECT_EQ(b.m_colorTable->colors[1], 0xFFFFFFFFu);
  EXPECT_EQ(b.m_colorTable->colors[2], 0u);
  ASSERT_TRUE(b.allocBits(kBitmapPalette1, 9, 1, &oneTranslucent, false, false));
  EXPECT_TRUE(b.m_transparent);

  struct Refused {
    const char* name;
    std::int32_t format, width, height;
  };
  // The sizes fail for different reasons: 40000 x 4 x 40000 is 6.4 billion bytes, and two negative
  // sides multiply to a positive size, so a check of the product alone would let them through.
  const Refused refused[] = {
      {"no_rows", kBitmapArgb32, 10, 0},
      {"no_row_bytes", 9, 10, 10},
      {"over_two_gigabytes", kBitmapArgb32, 40000, 40000},
      {"negative_height", kBitmapArgb32, 10, -1},
      {"both_negative", kBitmapArgb32, -1, -1},
      {"palette_without_table", kBitmapPalette8, 4, 4},
  };
  for (const Refused& r : refused) {
    EXPECT_FALSE(b.allocBits(r.format, r.width, r.height, nullptr, false, false)) << r.name;
    // The bitmap still had the palette pixels when the first refusal came, so a refused allocation
    // also drops the old pixels.
    EXPECT_EQ(b.m_bits, nullptr) << r.name;
  }
  // A video bitmap succeeds without pixels, so a true result does not by itself promise that
  // m_bits is set.
  EXPECT_TRUE(b.allocBits(kBitmapVideo, 10, 10, nullptr, false, false));
  EXPECT_EQ(b.m_bits, nullptr);
}

// Decoders write only the pixels of each row: the bytes past them up to the
// row's end start as zeros, so no earlier contents of the heap show through
// (and a decode gives the same bytes every time).
TEST(SBitmapCoreTest, RowPaddingStartsZero) {
  const SColorTable table = tableOf({0xFF000000});
  struct Case {
    std::int32_t format, width;
    bool align16;
  };
  // Each case leaves padding to look at: 1030 bytes in a row of 1032, 14 in 16, and 20 in 32 with
  // the wider alignment.
  for (const Case c : {Case{kBitmapPalette8, 1030, false}, Case{kBitmapRgb555, 7, false}, Case{kBitmapArgb32, 5, true}}) {
    SBitmapCore b;
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(b.allocBits(c.format, c.width, 3, &table, c.align16, false));
      // The division is exact because all three formats use whole bytes per pixel.
      const std::size_t used = std::size_t(c.width) * std::size_t(bitsPerPixel(c.format)) / 8;
      ASSERT_GT(std::size_t(b.m_rowBytes), used);
      for (std::int32_t y = 0; y < 3; ++y) {
        const std::uint8_t* row = b.m_bits + std::ptrdiff_t(y) * b.m_rowBytes;
        for (std::size_t i = used; i < std::size_t(b.m_rowBytes); ++i) EXPECT_EQ(row[i], 0) << c.format << " " << y << " " << i;
      }
      // Junk in the block, which the next allocation of the size is likely to reuse.
      std::memset(b.m_bits, 0xA5, std::size_t(b.m_rowBytes) * 3);
    }
  }
}

// Rebuilds its bitmap's pixels; the first `failures` restores find no memory.
class RebuildItem : public BitmapCacheItem {
 public:
  RebuildItem(BitmapCache* cache, SBitmapCore* bitmap) : BitmapCacheItem(cache, kCacheKindCharacterBitmap), bitmap(bitmap) {}
  // Leaving the cache here, not in the base destructor, means that virtual calls made on the way
  // still reach this class's overrides.
  ~RebuildItem() override { removeFromCache(); }
  std::uint64_t size() const override { return 64; }
  // Without pixels there is nothing to give back, and pixels under a lock may be in use through
  // m_baseAddr.
  bool canPurge() const override { return bitmap->m_bits != nullptr && bitmap->m_lockCount == 0; }
  void purge() override { bitmap->freeBits(false); }
  void restore() override {
    ++restores;
    // A failed restore leaves the bitmap without pixels and the item out of the cache, which is
    // how the caller can tell.
    if (failures > 0) {
      --failures;
      return;
    }
    // Like a character decode, the rebuild keeps the lock count allocBits clears.
    const std::int32_t locks = bitmap->m_lockCount;
    EXPECT_TRUE(bitmap->allocBits(kBitmapArgb32, 4, 4, nullptr, false, false));
    bitmap->m_lockCount = locks;
    std::memset(bitmap->m_bits, 0x5A, 64);
    // Entered once the pixels exist, so the cache's total counts 64 bytes that are really held.
    addToCache();
  }
  SBitmapCore* bitmap;
  int restores = 0;
  int failures = 0;
};

TEST(SBitmapCoreTest, NestedLocksRestoreOnceAndPurgedBitsComeBack) {
  BitmapCache cache;
  SBitmapCore b;
  auto* item = new RebuildItem(&cache, &b);
  b.m_cacheItem = item;  // owned by the bitmap
  b.lockBits();
  b.lockBits();
  // The first lock finds no pixels and restores them; the second finds them and just counts.
  EXPECT_EQ(item->restores, 1);
  EXPECT_EQ(b.m_lockCount, 2);
  ASSERT_NE(b.m_baseAddr, nullptr);
  EXPECT_EQ(b.m_baseAddr[0], 0x5A);
  b.unlockBits();
  EXPECT_NE(b.m_baseAddr, nullptr);
  b.unlockBits();
  // The last unlock withdraws the address but keeps the pixels, which stay counted in the cache
  // until a purge.
  EXPECT_EQ(b.m_baseAddr, nullptr);
  EXPECT_EQ(cache.totalSize[0], 64u);

  EXPECT_EQ(cache.purge(64), 64u);
  EXPECT_EQ(b.m_bits, nullptr);
  EXPECT_EQ(cache.totalSize[0], 0u);
  b.lockBits();
  EXPECT_EQ(item->restores, 2);
  EXPECT_NE(b.m_baseAddr, nullptr);
  b.unlockBits();
  EXPECT_TRUE(cache.verify());
}

TEST(SBitmapCoreTest, RestoreUnderMemoryPressurePurgesOthersOnce) {
  BitmapCache cache;
  SBitmapCore other;
  auto* otherItem = new RebuildItem(&cache, &other);
  other.m_cacheItem = otherItem;
  other.lockBits();
  other.unlockBits();  // other's pixels exist and are purgeable
  SBitmapCore b;
  auto* item = new RebuildItem(&cache, &b);
  b.m_cacheItem = item;
  // The first restore returns empty-handed, so lockBits has to purge other items and call restore
  // a second time: two restores in all.
  item->failures = 1;
  b.lockBits();
  EXPECT_EQ(item->restores, 2);
  EXPECT_EQ(other.m_bits, nullptr);  // purged to make room
  EXPECT_NE(b.m_baseAddr, nullptr);
  b.unlockBits();
}

TEST(SBitmapCoreTest, CanvasViewsAndVideoBitmapsIgnoreLocks) {
  render_test::MemoryCanvas premultiplied(6, 2, kCanvasArgb32Premultiplied);
  SBitmapCore view;
  view.initFromCanvas(&premultiplied, 6, 2);
  EXPECT_TRUE(view.m_external);
  EXPECT_TRUE(view.m_transparent);
  EXPECT_EQ(view.m_format, kBitmapArgb32);
  EXPECT_EQ(view.m_baseAddr, premultiplied.pixels);
  EXPECT_EQ(view.m_rowBytes, 24);
  EXPECT_EQ(view.m_lockCount, 1);
  EXPECT_EQ(premultiplied.lockCount, 0);  // the description's lock is returned
  // One lock and two unlocks would bring a counted bitmap to 0; a canvas view stays at 1 and keeps
  // its address.
  view.lockBits();
  view.unlockBits();
  view.unlockBits();
  EXPECT_EQ(view.m_lockCount, 1);

  render_test::MemoryCanvas rgb565(4, 4, kCanvasRgb565);
  // The same view is set up anew, so the transparent flag from the premultiplied canvas must not
  // linger.
  view.initFromCanvas(&rgb565, 4, 4);
  EXPECT_EQ(view.m_format, kBitmapRgb555);
  EXPECT_FALSE(view.m_transparent);
  view.initFromCanvas(nullptr, 3, 3);
  EXPECT_EQ(view.m_format, kBitmapArgb32);
  EXPECT_EQ(view.m_baseAddr, nullptr);

  SBitmapCore video;
  ASSERT_TRUE(video.allocBits(kBitmapVideo, 8, 8, nullptr, false, false));
  video.lockBits();
  EXPECT_EQ(video.m_lockCount, 0);
}

// A reference-counted source that deletes itself at zero. It reports through a pointer to the
// test's own counter, since its fields cannot be read after that.
class CountedVideo : public BitmapVideoSource {
 public:
  explicit CountedVideo(int* deleted) : deleted(deleted) {}
  void addRef() override { ++refs; }
  void release() override {
    if (--refs == 0) delete this;
  }
  bool getPixel32(std::int32_t, std::int32_t, std::uint32_t*) override { return false; }
  bool getRow32(std::int32_t, std::int32_t, std::int32_t, std::uint32_t*) override { return false; }
  ~CountedVideo() override { ++*deleted; }
  int refs = 1;  // the creator's
  int* deleted;
};

TEST(SBitmapCoreTest, VideoSourceReferences) {
  int deleted = 0;
  auto* decoder = new CountedVideo(&deleted);
  {
    SBitmapCore b;
    b.setVideoSource(decoder);
    EXPECT_EQ(decoder->refs, 2);
    b.setVideoSource(decoder);  // the same decoder again survives
    EXPECT_EQ(decoder->refs, 2);
    decoder->release();  // the creator lets go; the bitmap holds the last one
    EXPECT_EQ(deleted, 0);
  }
  EXPECT_EQ(deleted, 1);
}

// A bitmap that reports its deletion.
class WatchedBitmap : public SBitmapCore {
 public:
  explicit WatchedBitmap(bool* deleted) : deleted(deleted) {}
  // The base destructor is virtual, so a delete through an SBitmapCore pointer sets the flag too.
  ~WatchedBitmap() override { *deleted = true; }
  bool* deleted;
};

TEST(SBitmapCoreTest, FillHandleReleases) {
  // Fills let go while the bitmap still has its share: the bitmap stays.
  bool deleted = false;
  auto* bitmap = new WatchedBitmap(&deleted);
  SBitmapFillHandle* h = bitmap->takeFillHandle();
  EXPECT_EQ(bitmap->takeFillHandle(), h);
  // One share is the bitmap's own and two come from the takes, so two releases leave 1.
  EXPECT_EQ(h->count, 3);
  releaseFillHandle(h, false);
  releaseFillHandle(h, false);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(h->count, 1);

  // The bitmap goes first: the handle forgets it; the last fill frees the record.
  h = bitmap->takeFillHandle();
  // The count is 2 here. The destructor must clear the handle's pointer, or the fill's later
  // release would reach a deleted bitmap.
  delete bitmap;
  EXPECT_TRUE(deleted);
  EXPECT_EQ(h->bitmap, nullptr);
  releaseFillHandle(h, false);

  // A handle whose last share is a fill's: the fill-side release deletes a
  // bitmap nothing else holds...
  deleted = false;
  bitmap = new WatchedBitmap(&deleted);
  h = bitmap->takeFillHandle();
  // Removes the bitmap's own share by hand, 2 to 1, so that the next release is the last.
  h->count = 1;
  releaseFillHandle(h, false);
  EXPECT_TRUE(deleted);

  // ...but never one a surface still shares or someone has locked.
  for (const bool locked : {false, true}) {
    deleted = false;
    bitmap = new WatchedBitmap(&deleted);
    if (locked) {
      ASSERT_TRUE(bitmap->allocBits(kBitmapArgb32, 2, 2, nullptr, false, false));
      bitmap->lockBits();
    } else {
      bitmap->addUse();
    }
    h = bitmap->takeFillHandle();
    h->count = 1;
    releaseFillHandle(h, false);
    EXPECT_FALSE(deleted) << locked;
    // The bitmap outlives the handle, so it must forget it; otherwise the delete below would use a
    // freed record.
    EXPECT_EQ(bitmap->m_fillHandle, nullptr) << locked;
    delete bitmap;
  }
}

TEST(SBitmapCoreTest, CharacterBitmapsAreDecodedAgainAfterAPurge) {
  struct Decoder : BitmapCharacterDecoder {
    void decodeCharacter(SBitmapCore& bitmap, SCharacter*, ScriptPlayer*, std::int32_t) override {
      ++decodes;
      ASSERT_TRUE(bitmap.allocBits(kBitmapArgb32, 8, 2, nullptr, false, false));
      bitmap.m_cacheItem->addToCache();
    }
    int decodes = 0;
  } decoder;
  BitmapCache cache;
  SBitmapCore bitmap;
  bitmap.m_cacheItem = new SBitmapCoreCacheItem(&cache, &bitmap, &decoder, nullptr, nullptr, 0);
  bitmap.lockBits();
  EXPECT_EQ(decoder.decodes, 1);
  // Unlike RebuildItem, this decoder does not save the lock count that allocBits clears, so the
  // code that calls it has to.
  EXPECT_EQ(bitmap.m_lockCount, 1);
  EXPECT_NE(bitmap.m_baseAddr, nullptr);
  EXPECT_EQ(cache.totalSize[kCacheKindCharacterBitmap], 64u);
  bitmap.unlockBits();
  bitmap.m_pinned = true;
  EXPECT_EQ(cache.purge(64), 0u);  // pinned bits stay
  bitmap.m_pinned = false;
  EXPECT_EQ(cache.purge(64), 64u);
  EXPECT_EQ(bitmap.m_bits, nullptr);
  EXPECT_EQ(cache.totalCount[kCacheKindCharacterBitmap], 0u);
  bitmap.lockBits();
  EXPECT_EQ(decoder.decodes, 2);
  EXPECT_NE(bitmap.m_baseAddr, nullptr);
  bitmap.unlockBits();
  EXPECT_TRUE(cache.verify());
}

// A decoder that locks the bitmap before it has pixels reaches the item's
// restore again; that inner restore must return at once instead of decoding
// without end.
TEST(SBitmapCoreTest, ARestoreReachedFromItsOwnDecodeReturnsAtOnce) {
  struct Decoder : BitmapCharacterDecoder {
    void decodeCharacter(SBitmapCore& bitmap, SCharacter*, ScriptPlayer*, std::int32_t) override {
      ++decodes;
      bitmap.lockBits();  // no pixels yet: back into the item's restore
      bitmap.unlockBits();
      // The inner lock and unlock come before the allocation, so they cannot disturb the lock
      // count of the new pixels.
      ASSERT_TRUE(bitmap.allocBits(kBitmapArgb32, 2, 2, nullptr, false, false));
    }
    int decodes = 0;
  } decoder;
  BitmapCache cache;
  SBitmapCore bitmap;
  auto* item = new SBitmapCoreCacheItem(&cache, &bitmap, &decoder, nullptr, nullptr, 0);
  bitmap.m_cacheItem = item;
  item->restore();
  EXPECT_EQ(decoder.decodes, 1);
  EXPECT_NE(bitmap.m_bits, nullptr);
  EXPECT_FALSE(item->m_restoring);
  // Takes the pixels away so that the decoder's inner lock again finds none and reaches the guard
  // a second time.
  bitmap.freeBits(false);
  item->restore();  // the guard is down again afterwards
  EXPECT_EQ(decoder.decodes, 2);
}

// A plain function used as a callback carries no state, so the count lives outside it and the test
// resets it first.
int freedMovieBuffers = 0;
void freeMovieBuffer(void* data) {
  ++freedMovieBuffers;
  delete[] static_cast<std::uint8_t*>(data);
}

TEST(SBitmapCoreTest, MovieDataIsSharedUntilTheLastHolder) {
  freedMovieBuffers = 0;
  MovieDataShare movie{nullptr, new std::uint8_t[16], freeMovieBuffer};
  // The tag points into the shared buffer, bytes 4 to 11 of 16, and the bitmaps keep that pointer,
  // not a copy. The buffer must therefore outlive each of them.
  const std::uint8_t* tag = static_cast<std::uint8_t*>(movie.data) + 4;
  auto* first = new SBitmapCore(movie, tag, 8);
  ASSERT_NE(movie.useCount, nullptr);
  EXPECT_EQ(*movie.useCount, 2);  // the first share is doubled: one is the movie's
  auto* second = new SBitmapCore(movie, tag, 8);
  EXPECT_EQ(*movie.useCount, 3);
  EXPECT_EQ(second->m_charData, tag);
  EXPECT_EQ(second->m_charDataLen, 8);
  delete first;
  // The shares go 3, 2, 1 with this call. It clears the caller's count pointer even though the
  // buffer lives on for the second bitmap.
  SBitmapCore::releaseMovieData(movie.useCount, movie.data, movie.freeData);  // the movie's share
  EXPECT_EQ(movie.useCount, nullptr);
  EXPECT_EQ(freedMovieBuffers, 0);
  delete second;
  EXPECT_EQ(freedMovieBuffers, 1);
}

TEST(SBitmapCoreTest, DecodeKeepsCountsAndSwapBytes) {
  struct Decoder : BitmapCharacterDecoder {
    void decodeCharacter(SBitmapCore& bitmap, SCharacter*, ScriptPlayer*, std::int32_t flag) override {
      // Wipes the bitmap as thoroughly as a decoder might, so the counts checked below survive
      // only if decode keeps them itself.
      bitmap.freeBits(true);
      bitmap.reset(false);
      EXPECT_TRUE(bitmap.allocBits(kBitmapArgb32, 1, 1, nullptr, false, false));
      seenFlag = flag;
    }
    std::int32_t seenFlag = 0;
  } decoder;
  SBitmapCore b;
  b.addUse();
  ASSERT_TRUE(b.allocBits(kBitmapArgb32, 1, 1, nullptr, false, false));
  b.lockBits();
  b.decode(decoder, nullptr, nullptr, 5);
  EXPECT_EQ(decoder.seenFlag, 5);
  EXPECT_EQ(b.m_lockCount, 1);
  EXPECT_EQ(b.m_useCount, 1);
  b.unlockBits();

  std::uint8_t words[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  SBitmapCore::swapPixelBytes(words, 8, kBitmapArgb32);
  EXPECT_EQ((std::vector<int>(words, words + 8)), (std::vector<int>{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
  // Works on the bytes already reversed above: the pair 0x44, 0x33 becomes 0x33, 0x44.
  SBitmapCore::swapPixelBytes(words, 8, kBitmapRgb555);
  EXPECT_EQ((std::vector<int>(words, words + 8)), (std::vector<int>{0x33, 0x44, 0x11, 0x22, 0x77, 0x88, 0x55, 0x66}));
  // One-byte pixels have no byte order, so the data stays as it was.
  SBitmapCore::swapPixelBytes(words, 8, kBitmapPalette8);
  EXPECT_EQ(words[0], 0x33);
}

}  // namespace
