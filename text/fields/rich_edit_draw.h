// text/fields/rich_edit_draw.h: what the drawing of a classic text field
// keeps between frames besides its glyph renderer: the canvas a device-font
// field is drawn into and the bitmap view through which the rasteriser
// composites it. The field owns one (RichEdit::m_canvasCache) from its first
// device-text drawing until the size changes or its caches are released;
// the display object's drawing refers to the bitmap, so the object's drawing
// goes before the canvas does.
#pragma once

#include <memory>

#include "render/bitmap/bitmap_cache.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/gpu/core_graphics_canvas.h"

class CorePlayer;
class RichEdit;
class SObject;
struct ColorTransform;

// The entry by which the player's bitmap cache may purge a field's canvas
// when memory runs short: never while a stage renders (the canvas may be
// in the pass), and the field draws it again when it is next drawn.
class RichEditTempBitmapCacheItem final : public BitmapCacheItem {
 public:
  RichEditTempBitmapCacheItem(BitmapCache* cache, Canvas* canvas, RichEdit& field, CorePlayer* player)
      : BitmapCacheItem(cache, kCacheKindTextBitmap), m_canvas(canvas), m_field(field), m_player(player) {}
  ~RichEditTempBitmapCacheItem() override { removeFromCache(); }

  [[nodiscard]] std::uint64_t size() const override;
  [[nodiscard]] bool canPurge() const override;
  // Releases the field's canvas, and this item with it.
  void purge() override;

 private:
  Canvas* m_canvas;
  RichEdit& m_field;
  CorePlayer* m_player;
};

struct RichEditCanvas {
  std::unique_ptr<ZRCoreGraphicsCanvas> canvas;
  SBitmapCore bitmap;  // a view of the canvas's pixels
  // Listed in the player's bitmap cache while the canvas lives (null when
  // the player has none); goes first.
  std::unique_ptr<RichEditTempBitmapCacheItem> cacheItem;

  ~RichEditCanvas() { cacheItem.reset(); }
};

// Adds to the object's drawing, above its other fills, a quad over area
// (device pixels) filled pixel for pixel with bitmap (a view of a canvas of
// the area's size) under the colour transform; aa: the rasteriser's
// antialias factor. Device-font text lines composite their canvas so too.
void addCanvasBitmapQuad(SObject& object, SBitmapCore& bitmap, const SRECT& area, std::int32_t aa,
                         const ColorTransform& colorTransform);
