// render/surface/surface_cache_item.h: SurfaceBitmapCacheItem, the bitmap
// cache entry of one canvas of a cached surface (its object canvas, kind 12,
// or its filter canvas, kind 5). The cache may purge it under memory
// pressure: the canvas is destroyed and the surface's slot cleared, and the
// surface makes and redraws the canvas at its next render. The item lives in
// the canvas's cache-item slot and dies with the canvas.
#pragma once

#include <cstdint>

#include "render/bitmap/bitmap_cache.h"

class Canvas;

namespace coreplayer {
class Surface;
}

class SurfaceBitmapCacheItem final : public BitmapCacheItem {
 public:
  // The item counts the canvas's size as it is now (a canvas never changes
  // size), so that leaving the cache takes off what joining added.
  SurfaceBitmapCacheItem(BitmapCache* cache, std::int32_t kind, coreplayer::Surface* surface, Canvas* canvas,
                         std::int32_t characterType);
  ~SurfaceBitmapCacheItem() override { removeFromCache(); }

  [[nodiscard]] std::uint64_t size() const override { return m_size; }
  // Not while the surface renders or composites itself, not for static and
  // edit text (types 4 and 9) and type 14, and not while the canvas is
  // locked by the surface.
  [[nodiscard]] bool canPurge() const override;
  // Clears the surface's slot holding the canvas and destroys the canvas,
  // and with it this item. A canvas in neither slot is left alone.
  void purge() override;

  coreplayer::Surface* m_surface;  // not counted: the surface outlives its canvases
  Canvas* m_canvas;
  std::int32_t m_characterType;
  std::uint64_t m_size;
};

// Makes the item for a new canvas of the surface, stores it in the canvas's
// cache-item slot and adds it to the cache (nothing without a cache).
void surfaceAttachCacheItem(BitmapCache* cache, std::int32_t kind, coreplayer::Surface* surface, Canvas* canvas,
                            std::int32_t characterType);
