// render/bitmap/mip_levels.h: the chain of smaller copies of a bitmap (each
// half the width and height of the one above) that scaled-down bitmap fills
// paint from. Levels are made empty on demand, get their pixels by 2 x 2
// averaging of the nearest larger level that has pixels (or, when the
// full-size pixels are purged, straight from the movie character's data),
// live in the player's BitmapCache as purgeable MipMapCacheItems, and are
// refreshed over a rectangle when the full-size pixels change. A level is
// owned by the next larger level's m_child.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "render/bitmap/bitmap_cache.h"
#include "render/bitmap/sbitmap_core.h"

// The cache entry of one level: purging frees the level's pixels, restoring
// rebuilds the whole level.
class MipMapCacheItem final : public BitmapCacheItem {
 public:
  MipMapCacheItem(BitmapCache* cache, SBitmapCore* level) : BitmapCacheItem(cache, kCacheKindMipLevel), m_level(level) {}
  ~MipMapCacheItem() override { removeFromCache(); }

  // Rows times row bytes of the level (width x 4 once purged).
  [[nodiscard]] std::uint64_t size() const override;
  [[nodiscard]] bool canPurge() const override;
  void purge() override;
  // Rebuilds the whole level; a restore that the rebuild itself triggers
  // (through a lock of the level) does nothing.
  void restore() override;

  SBitmapCore* m_level;
  bool m_restoring = false;
};

// The next smaller level, made empty (no pixels) when there is none yet and
// the bitmap's width and height are both even and above 1; null for bitmaps
// that never get levels.
[[nodiscard]] SBitmapCore* getMipLevel(SBitmapCore* bitmap, BitmapCache* cache);
// Fills the level's pixels: all of them without a rectangle, else the
// level-coordinate rectangle with inclusive upper bounds, clipped to the
// level. Ends by (re)adding the level's item at the cache's recent end.
void buildMipLevel(SBitmapCore* level, const SRECT* rect);
// After pixels of a bitmap changed: each existing level with pixels is
// rebuilt over the rectangle, halved once per level.
void updateMipLevels(SBitmapCore* bitmap, const SRECT& rect);
// 2 x 2 averaging into format-5 pixels: destination (x, y) of rect (upper
// bounds exclusive) is the truncated mean of source (2x, 2y) .. (2x + 1,
// 2y + 1). Sources of format 5, 4 (5-bit channels widened) and 3 (entries of
// the colour table); other formats write nothing. Row steps may be negative.
void downsampleRows(const std::uint8_t* source, std::ptrdiff_t sourceRowBytes, std::int32_t sourceFormat,
                    std::uint8_t* destination, std::ptrdiff_t destinationRowBytes, const SRECT& rect,
                    const SColorTable* colorTable);
// Decodes the level straight from the full-size bitmap's character data at
// 1 / factor (2, 4 or 8) of its size: lossless tags through zlib, JPEG tags
// through the JPEG decoder's reduced scales with their alpha planes. False,
// leaving the level without pixels, for other tags, other factors, data that
// is really PNG or GIF, and damaged data.
[[nodiscard]] bool decodeMipLevelFromCharacter(SBitmapCore* level, const SBitmapCore* bitmap, std::int32_t factor);
