// render/bitmap/bitmap_cache_counter.cpp: counting script-visible canvases in
// the bitmap cache.
#include "render/bitmap/bitmap_cache_counter.h"

#include "render/gpu/canvas.h"

// Gives a canvas a fresh counter item, deleting the old one first so that its destructor takes its
// bytes out of the totals.
void canvasAttachCounter(Canvas* canvas, BitmapCache* cache, std::int32_t kind) {
  if (canvas == nullptr || cache == nullptr) return;
  delete canvas->counterItem;
  auto* item = new BitmapCacheCounterItem(cache, kind, canvas->getByteSize());
  canvas->counterItem = item;
  item->addToCache();
}
