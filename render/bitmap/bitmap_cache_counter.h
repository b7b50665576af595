// render/bitmap/bitmap_cache_counter.h: BitmapCacheCounterItem, the bitmap
// cache entry of a canvas whose pixels script can see (the canvases of
// bitmap data surfaces and their copies): it only counts the canvas's bytes
// in the cache's totals, for the canvas cannot be rebuilt and is never
// purged. The item lives in the canvas's cache-item slot and dies with it.
#pragma once

#include <cstdint>

#include "render/bitmap/bitmap_cache.h"

class Canvas;

class BitmapCacheCounterItem final : public BitmapCacheItem {
 public:
  BitmapCacheCounterItem(BitmapCache* cache, std::int32_t kind, std::uint64_t size)
      : BitmapCacheItem(cache, kind), m_size(size) {}
  ~BitmapCacheCounterItem() override { removeFromCache(); }

  // The canvas's byte size when the item was made.
  [[nodiscard]] std::uint64_t size() const override { return m_size; }

  std::uint64_t m_size;
};

// Gives the canvas a counter item of the kind (3, 4, 6, 7 or 8) in the
// cache, replacing one it had. Nothing for a null canvas or cache.
void canvasAttachCounter(Canvas* canvas, BitmapCache* cache, std::int32_t kind);
