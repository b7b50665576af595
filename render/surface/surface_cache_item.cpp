// render/surface/surface_cache_item.cpp: purging the canvases of cached
// surfaces.
#include "render/surface/surface_cache_item.h"

#include "render/gpu/canvas.h"
#include "render/surface/cached_surface.h"

namespace {

// Static text, edit text and type 14 keep their caches: their pixels are
// costly to make again.
bool surfaceCacheKeepsType(std::int32_t type) { return type == 4 || type == 9 || type == 14; }

}  // namespace

SurfaceBitmapCacheItem::SurfaceBitmapCacheItem(BitmapCache* cache, std::int32_t kind, coreplayer::Surface* surface,
                                               Canvas* canvas, std::int32_t characterType)
    : BitmapCacheItem(cache, kind),
      m_surface(surface),
      m_canvas(canvas),
      m_characterType(characterType),
      m_size(canvas != nullptr ? canvas->getByteSize() : 0) {}

bool SurfaceBitmapCacheItem::canPurge() const {
  if (m_surface->m_busy || surfaceCacheKeepsType(m_characterType)) return false;
  const std::uint32_t locked = m_canvas == m_surface->m_filterCanvas ? coreplayer::Surface::kFilterCanvasLocked
                                                                     : coreplayer::Surface::kCacheCanvasLocked;
  return (m_surface->m_flags & locked) == 0;
}

void SurfaceBitmapCacheItem::purge() {
  Canvas* canvas = m_canvas;
  if (canvas == m_surface->m_filterCanvas) {
    m_surface->m_filterCanvas = nullptr;
  } else if (canvas == m_surface->m_canvas) {
    m_surface->m_canvas = nullptr;
  } else {
    return;
  }
  // No fill reads it: a surface keeps a canvas locked while a fill is bound
  // to it.
  delete canvas;  // deletes this item too
}

void surfaceAttachCacheItem(BitmapCache* cache, std::int32_t kind, coreplayer::Surface* surface, Canvas* canvas,
                            std::int32_t characterType) {
  if (cache == nullptr || canvas == nullptr) return;
  delete canvas->counterItem;
  auto* item = new SurfaceBitmapCacheItem(cache, kind, surface, canvas, characterType);
  canvas->counterItem = item;
  item->addToCache();
}
