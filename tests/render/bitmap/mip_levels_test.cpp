/*
 * Checks the chain of half-size copies that hangs off a bitmap: when a level may exist, how its
 * pixels are averaged, refreshed, purged and rebuilt, and how they are decoded from character data
 * when the full-size pixels are absent. Asking for a level yields a descriptor without pixels; a
 * build or a lock fills it. Expected values come mostly from blockMean, run on the same pattern
 * function that filled the bitmap or the character, so builds, partial refreshes and lossless
 * decodes are held to one rounding rule.
 */
#include "render/bitmap/mip_levels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "tests/render/image/test_jpeg_writer.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

// Steps by m_rowBytes, not by width times 4, because rows can be padded: a built level two pixels
// wide has rows of 16 bytes. The bitmap must already have pixels.
std::uint32_t mipPixel(const SBitmapCore& b, std::int32_t x, std::int32_t y) {
  std::uint32_t p;
  std::memcpy(&p, b.m_bits + std::ptrdiff_t(y) * b.m_rowBytes + x * 4, 4);
  return p;
}

// Changes only this bitmap's own pixels. Levels made from it keep their old values until
// buildMipLevel or updateMipLevels runs.
void setMipPixel(SBitmapCore& b, std::int32_t x, std::int32_t y, std::uint32_t p) {
  std::memcpy(b.m_bits + std::ptrdiff_t(y) * b.m_rowBytes + x * 4, &p, 4);
}

// A full-size 32-bit bitmap whose pixel (x, y) is pattern(x, y).
template <typename Pattern>
void fillMipBitmap(SBitmapCore& b, std::int32_t w, std::int32_t h, Pattern pattern) {
  // A failed ASSERT leaves only this helper, and it compiles only in a function that returns void.
  ASSERT_TRUE(b.allocBits(kBitmapArgb32, w, h, nullptr, false, false));
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) setMipPixel(b, x, y, pattern(x, y));
}

using MipPattern = std::function<std::uint32_t(std::int32_t, std::int32_t)>;

// The value every path that makes a level must give: factor / 2 halvings
// of 2 x 2 truncated per-channel means.
std::uint32_t blockMean(const MipPattern& pattern, std::int32_t x, std::int32_t y, std::int32_t factor) {
  // Halves step by step instead of averaging the whole block at once, because truncating at each
  // step changes the result. Four blocks with sums 3, 3, 3 and 7 become 0, 0, 0 and 1, whose mean
  // is 0, while one mean over all 16 values would be 1. The factor has to be a power of two, at
  // least 2.
  if (factor > 2) {
    const MipPattern half = [&](std::int32_t hx, std::int32_t hy) { return blockMean(pattern, hx, hy, 2); };
    return blockMean(half, x, y, factor / 2);
  }
  std::uint32_t out = 0;
  // Channels are summed apart so that no carry reaches a neighbour; four bytes add up to 1020 at
  // most.
  for (int c = 0; c < 4; ++c) {
    std::uint32_t sum = 0;
    for (std::int32_t dy = 0; dy < 2; ++dy)
      for (std::int32_t dx = 0; dx < 2; ++dx) sum += pattern(2 * x + dx, 2 * y + dy) >> (8 * c) & 0xFF;
    out |= (sum / 4) << (8 * c);
  }
  return out;
}

// Red follows x, green follows y and blue follows both, so swapped axes or channels show up as
// wrong values. Pixel (1, 1) is 0xFF090D0A.
std::uint32_t gradientPattern(std::int32_t x, std::int32_t y) {
  return 0xFF000000u | std::uint32_t(x * 9 % 256) << 16 | std::uint32_t(y * 13 % 256) << 8 | std::uint32_t((x + y) * 5 % 256);
}

TEST(MipLevelsTest, LevelsExistOnlyForEvenSizes) {
  BitmapCache cache;
  SBitmapCore b;
  // Only the size and flags are set: creating a level needs no pixels in its parent.
  b.m_width = 6, b.m_height = 4, b.m_transparent = true;
  SBitmapCore* level = getMipLevel(&b, &cache);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->m_width, 3);
  EXPECT_EQ(level->m_height, 2);
  // Three pixels of 4 bytes, without padding yet, as no pixels are allocated. The cache item
  // exists already but joins the cache's list only once the level is built.
  EXPECT_EQ(level->m_rowBytes, 12);
  EXPECT_EQ(level->m_format, kBitmapArgb32);
  EXPECT_TRUE(level->m_transparent);
  EXPECT_EQ(level->m_parent, &b);
  EXPECT_EQ(level->m_bits, nullptr);
  ASSERT_NE(level->m_cacheItem, nullptr);
  EXPECT_EQ(level->m_cacheItem->kind(), kCacheKindMipLevel);
  EXPECT_FALSE(level->m_cacheItem->isInList());
  EXPECT_EQ(getMipLevel(&b, &cache), level);
  EXPECT_EQ(getMipLevel(level, &cache), nullptr);  // odd width

  struct Case {
    std::int32_t w, h;
    bool noMipmaps;
  };
  // The first two have an odd side, and half a pixel cannot be stored; the third has even sides
  // and is refused by its flag alone.
  for (const Case& c : {Case{1, 1, false}, Case{2, 1, false}, Case{4, 4, true}}) {
    SBitmapCore other;
    other.m_width = c.w, other.m_height = c.h, other.m_noMipmaps = c.noMipmaps;
    EXPECT_EQ(getMipLevel(&other, &cache), nullptr) << c.w << "x" << c.h;
  }
}

TEST(MipLevelsTest, DownsampleEveryFormat) {
  const std::uint32_t argb[4] = {0xFF102030, 0x00000000, 0x80FFFFFF, 0x40010203};
  std::uint32_t out = 0;
  downsampleRows(reinterpret_cast<const std::uint8_t*>(argb), 8, kBitmapArgb32, reinterpret_cast<std::uint8_t*>(&out),
                 4, {0, 1, 0, 1}, nullptr);
  // Red is (0x10 + 0 + 0xFF + 0x01) / 4 = 272 / 4 = 0x44. The clear pixel counts as a full quarter
  // of the mean in every channel, as premultiplied colour requires.
  EXPECT_EQ(out, 0x6F44484Cu);  // alpha (0xFF + 0x80 + 0x40) / 4 = 0x6F, ...

  const std::uint16_t rgb555[4] = {0x7FFF, 0x0000, 0x7C00, 0x001F};  // white, black, red, blue
  downsampleRows(reinterpret_cast<const std::uint8_t*>(rgb555), 4, kBitmapRgb555, reinterpret_cast<std::uint8_t*>(&out),
                 4, {0, 1, 0, 1}, nullptr);
  // Each 5-bit maximum widens to 255. Red and blue are each full in two of the four pixels, 510 /
  // 4 = 0x7F; green is full only in white, 255 / 4 = 0x3F.
  EXPECT_EQ(out, 0xFF7F3F7Fu);

  SColorTable table{};
  table.count = 2;
  table.colors[0] = 0xFF000000, table.colors[1] = 0xFFFFFFFF;
  const std::uint8_t palette[8] = {0, 1, 9, 9, 1, 1, 9, 9};  // rows of 4 bytes, index 9 unused
  downsampleRows(palette, 4, kBitmapPalette8, reinterpret_cast<std::uint8_t*>(&out), 4, {0, 1, 0, 1}, &table);
  // The indices are 0, 1 in the first row and 1, 1 in the second: three whites and one black, 765
  // / 4 = 0xBF. Colours are averaged after the table lookup, never the indices.
  EXPECT_EQ(out, 0xFFBFBFBFu);

  // Preset to a known value, so that a format for which nothing is written can be told from one
  // that writes zeros.
  out = 0x12345678;
  downsampleRows(palette, 4, kBitmapPalette4, reinterpret_cast<std::uint8_t*>(&out), 4, {0, 1, 0, 1}, &table);
  EXPECT_EQ(out, 0x12345678u);
}

TEST(MipLevelsTest, BuildAveragesFromTheNearestLevelWithPixels) {
  BitmapCache cache;
  SBitmapCore b;
  fillMipBitmap(b, 16, 8, gradientPattern);
  SBitmapCore* half = getMipLevel(&b, &cache);
  SBitmapCore* quarter = getMipLevel(half, &cache);
  SBitmapCore* eighth = getMipLevel(quarter, &cache);
  // The eighth is built straight from the full size (half and quarter have
  // no pixels), through the temporary buffer.
  buildMipLevel(eighth, nullptr);
  ASSERT_NE(eighth->m_bits, nullptr);
  EXPECT_EQ(half->m_bits, nullptr);
  EXPECT_EQ(eighth->m_rowBytes, 16);  // two pixels, rows aligned to 16 bytes
  for (std::int32_t y = 0; y < 1; ++y)
    for (std::int32_t x = 0; x < 2; ++x) EXPECT_EQ(mipPixel(*eighth, x, y), blockMean(gradientPattern, x, y, 8));
  EXPECT_EQ(eighth->m_cacheItem, cache.bmHead);
  // Only the eighth counts: the two levels between it and the bitmap are still descriptors without
  // pixels.
  EXPECT_EQ(cache.totalCount[kCacheKindMipLevel], 1u);

  buildMipLevel(half, nullptr);
  for (std::int32_t y = 0; y < 4; ++y)
    for (std::int32_t x = 0; x < 8; ++x) ASSERT_EQ(mipPixel(*half, x, y), blockMean(gradientPattern, x, y, 2));

  // A pixel change refreshes the levels with pixels over the halved
  // rectangle (inclusive bounds); the quarter, without pixels, stays empty.
  setMipPixel(b, 14, 6, 0xFFFFFFFF);
  // Both changed pixels lie in one 2 x 2 block, which lands in pixel (7, 3) of the half and (1, 0)
  // of the eighth.
  setMipPixel(b, 15, 7, 0xFFFFFFFF);
  const auto changed = [](std::int32_t x, std::int32_t y) {
    return (x == 14 && y == 6) || (x == 15 && y == 7) ? 0xFFFFFFFFu : gradientPattern(x, y);
  };
  // The bounds run left, right, top, bottom. They halve at each level even where one has no
  // pixels: columns 14 to 15 become 7, then 3, then 1, and rows 6 to 7 become 3, 1 and 0.
  updateMipLevels(&b, {14, 15, 6, 7});
  EXPECT_EQ(mipPixel(*half, 7, 3), blockMean(changed, 7, 3, 2));
  EXPECT_EQ(quarter->m_bits, nullptr);
  EXPECT_EQ(mipPixel(*eighth, 1, 0), blockMean(changed, 1, 0, 8));
  EXPECT_EQ(cache.totalCount[kCacheKindMipLevel], 2u);
}

TEST(MipLevelsTest, RectangleBoundsAreInclusiveAndClipped) {
  BitmapCache cache;
  SBitmapCore b;
  fillMipBitmap(b, 8, 4, gradientPattern);
  SBitmapCore* level = getMipLevel(&b, &cache);
  buildMipLevel(level, nullptr);
  // Blackens the source without refreshing the level, so each level pixel shows whether the next
  // build touched it: black if it did, the old gradient mean if not.
  for (std::int32_t y = 0; y < 4; ++y)
    for (std::int32_t x = 0; x < 8; ++x) setMipPixel(b, x, y, 0xFF000000);
  // With an exclusive right bound, 3 to 3 would be empty and nothing would change. The top of -5
  // must be clipped to 0 before any row address is formed from it.
  const SRECT lastColumn = {3, 3, -5, 0};  // only column 3 (the last) of row 0
  buildMipLevel(level, &lastColumn);
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 4; ++x) {
      const std::uint32_t expected = x == 3 && y == 0 ? 0xFF000000u : blockMean(gradientPattern, x, y, 2);
      EXPECT_EQ(mipPixel(*level, x, y), expected) << x << "," << y;
    }
  }
}

TEST(MipLevelsTest, CacheItemPurgesAndRebuildsOnLock) {
  BitmapCache cache;
  SBitmapCore b;
  fillMipBitmap(b, 4, 4, gradientPattern);
  SBitmapCore* level = getMipLevel(&b, &cache);
  level->lockBits();  // restores through the item
  ASSERT_NE(level->m_baseAddr, nullptr);
  EXPECT_EQ(level->m_lockCount, 1);
  EXPECT_EQ(mipPixel(*level, 1, 1), blockMean(gradientPattern, 1, 1, 2));
  EXPECT_EQ(level->m_cacheItem->size(), 2u * 16u);
  level->unlockBits();
  EXPECT_TRUE(level->m_cacheItem->canPurge());
  // One byte is asked for, but a level is released whole: two rows of 16 bytes. The descriptor
  // survives with null pixels, and then has nothing left to purge.
  EXPECT_EQ(cache.purge(1), 32u);
  EXPECT_EQ(level->m_bits, nullptr);
  EXPECT_FALSE(level->m_cacheItem->canPurge());
  EXPECT_EQ(cache.totalSize[0], 0u);
}

std::vector<std::uint8_t> tagBytes(const swfw::Tag& tag) {
  swfw::TagStream stream;
  stream.add(tag);
  return stream.bytes();
}

// A bitmap whose pixels are purged and cannot be restored: its levels must
// come from the character data.
struct CharacterBitmap {
  explicit CharacterBitmap(std::vector<std::uint8_t> bytes, std::int32_t w, std::int32_t h) : data(std::move(bytes)) {
    bitmap.m_width = w, bitmap.m_height = h, bitmap.m_format = kBitmapArgb32;
    // The bitmap borrows the bytes of this object's own vector, so the vector must not be resized
    // and the object must outlive any decode. A copy would still point into the original.
    bitmap.m_charData = data.data();
    bitmap.m_charDataLen = std::int32_t(data.size());
  }
  std::vector<std::uint8_t> data;
  SBitmapCore bitmap;
};

// The pixels of a lossless character as the big-endian ARGB words it stores.
std::vector<std::uint8_t> losslessArgb(std::int32_t w, std::int32_t h, std::uint32_t (*pattern)(std::int32_t, std::int32_t)) {
  // Shifting from 24 down to 0 writes alpha first whatever the byte order of the machine:
  // 0xFF090D0A becomes FF 09 0D 0A.
  std::vector<std::uint8_t> bytes;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(pattern(x, y) >> shift));
  return bytes;
}

// Colours are fractions of alpha, so no channel exceeds it and the pixel is validly premultiplied.
// At (2, 1) alpha is 40, with red 20, green 13 and blue 10. Alpha wraps near the far corner: 296
// becomes 40 at (15, 7).
std::uint32_t translucentPattern(std::int32_t x, std::int32_t y) {
  const std::uint32_t a = std::uint32_t(x * 16 + y * 8) & 0xFF;
  return a << 24 | (a / 2) << 16 | (a / 3) << 8 | (a / 4);
}

TEST(MipLevelsTest, LosslessCharactersDecodeStraightIntoLevels) {
  for (std::int32_t factor : {2, 4, 8}) {
    for (bool withAlpha : {false, true}) {
      const auto pattern = withAlpha ? translucentPattern : gradientPattern;
      CharacterBitmap c(tagBytes(swfw::defineBitsLossless(withAlpha, 7, 5, 16, 8, losslessArgb(16, 8, pattern))), 16, 8);
      SBitmapCore level;
      level.m_width = 16 / factor, level.m_height = 8 / factor;
      // The caller gives only the level's size; a successful decode supplies the pixels and the
      // transparent flag.
      ASSERT_TRUE(decodeMipLevelFromCharacter(&level, &c.bitmap, factor)) << factor;
      EXPECT_EQ(level.m_transparent, withAlpha);
      for (std::int32_t y = 0; y < level.m_height; ++y)
        for (std::int32_t x = 0; x < level.m_width; ++x)
          ASSERT_EQ(mipPixel(level, x, y), blockMean(pattern, x, y, factor)) << factor << " " << x << "," << y;
    }
  }
  // A colour-mapped character with 8-bit indices, rows of 6 padded to 8.
  std::vector<std::uint8_t> mapped = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};  // black, white
  // The 9s are row padding and lie outside the two-entry table. If the decoder ignored the
  // padding, the second row would start two indices early and the means below would change.
  mapped.insert(mapped.end(), {0, 1, 1, 1, 0, 0, 9, 9, 1, 1, 1, 1, 0, 0, 9, 9});
  CharacterBitmap c(tagBytes(swfw::defineBitsLossless(false, 7, 3, 6, 2, mapped, 2)), 6, 2);
  SBitmapCore level;
  level.m_width = 3, level.m_height = 1;
  ASSERT_TRUE(decodeMipLevelFromCharacter(&level, &c.bitmap, 2));
  EXPECT_EQ(mipPixel(level, 0, 0), 0xFFBFBFBFu);
  EXPECT_EQ(mipPixel(level, 1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(mipPixel(level, 2, 0), 0xFF000000u);
}

TEST(MipLevelsTest, JpegCharactersDecodeAtReducedScaleWithAlphaPlanes) {
  image_test::JpegFixture f;
  f.width = 16, f.height = 16;
  f.fill[0] = 200, f.fill[1] = 100, f.fill[2] = 50;
  const std::vector<std::uint8_t> jpeg = image_test::encodeJpeg(f);
  BitmapCache cache;
  std::vector<std::uint8_t> alpha(256);
  // The left eight columns get alpha 60 and the right eight 255. At factor 4 that is a clean split
  // between level columns 1 and 2, so no mean mixes the two.
  for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = std::uint8_t(i % 16 < 8 ? 60 : 255);
  CharacterBitmap c(tagBytes(swfw::defineBitsJpeg3(3, jpeg, alpha)), 16, 16);
  SBitmapCore level;
  level.m_width = level.m_height = 4;
  ASSERT_TRUE(decodeMipLevelFromCharacter(&level, &c.bitmap, 4));
  EXPECT_TRUE(level.m_transparent);
  EXPECT_EQ(level.m_width, 4);
  for (std::int32_t x = 0; x < 4; ++x) {
    const std::uint32_t p = mipPixel(level, x, 2);
    const std::uint32_t a = p >> 24;
    EXPECT_EQ(a, x < 2 ? 60u : 255u) << x;
    // No channel above alpha: the pixel stays premultiplied.
    EXPECT_LE(p >> 16 & 0xFF, a);
    EXPECT_LE(p >> 8 & 0xFF, a);
    EXPECT_LE(p & 0xFF, a);
  }
  // Colour is capped at alpha, not multiplied by it: scaling red 200 by 60 / 255 would give 47,
  // not 60.
  EXPECT_EQ(mipPixel(level, 0, 0) >> 8 & 0xFFFF, 0x3C3Cu);  // red and green lowered to 60

  // Through the level's own rebuild: full-size pixels are absent and the
  // level comes from the character.
  SBitmapCore* half = getMipLevel(&c.bitmap, &cache);
  buildMipLevel(half, nullptr);
  ASSERT_NE(half->m_bits, nullptr);
  EXPECT_EQ(mipPixel(*half, 7, 7) >> 24, 255u);
}

TEST(MipLevelsTest, CharactersThatCannotMakeALevel) {
  const std::uint8_t png[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  const std::uint8_t gif[6] = {'G', 'I', 'F', '8', '9', 'a'};
  const std::vector<std::uint8_t> jpeg = image_test::encodeJpeg({});
  image_test::JpegFixture wide;
  wide.width = 24;
  const std::vector<std::uint8_t> wideJpeg = image_test::encodeJpeg(wide);
  std::vector<std::uint8_t> truncatedLossless = tagBytes(swfw::defineBitsLossless(false, 7, 5, 16, 16, losslessArgb(16, 16, gradientPattern)));
  // Cutting the end leaves the length recorded in the tag larger than the bytes that follow, which
  // has to be noticed before reading.
  truncatedLossless.resize(truncatedLossless.size() - 20);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::int32_t factor;
  };
  // The size mismatches matter because the level is allocated from the bitmap's size: a picture 24
  // wide gives 3 columns at factor 8, where the level has room for 2.
  const Case cases[] = {
      {"png inside a jpeg tag", tagBytes(swfw::defineBitsJpeg2(1, png)), 2},
      {"gif inside a jpeg tag", tagBytes(swfw::defineBitsJpeg2(1, gif)), 2},
      {"jpeg at factor 3", tagBytes(swfw::defineBitsJpeg2(1, jpeg)), 3},
      {"jpeg of another size", tagBytes(swfw::defineBitsJpeg2(1, wideJpeg)), 8},
      {"tag 6", tagBytes(swfw::defineBits(1, jpeg)), 2},
      {"length past the data", truncatedLossless, 2},
      {"lossless of another size", tagBytes(swfw::defineBitsLossless(false, 7, 5, 8, 8, losslessArgb(8, 8, gradientPattern))), 2},
  };
  for (const Case& c : cases) {
    CharacterBitmap character(c.bytes, 16, 16);
    SBitmapCore level;
    level.m_width = level.m_height = 16 / c.factor;
    // A refusal must also leave m_bits null, so that a failed level is not mistaken for one with
    // pixels.
    EXPECT_FALSE(decodeMipLevelFromCharacter(&level, &character.bitmap, c.factor)) << c.name;
    EXPECT_EQ(level.m_bits, nullptr) << c.name;
  }
}

}  // namespace
