// text/fields/rich_edit_draw.h: what the drawing of a classic text field
// keeps between frames besides its glyph renderer: the canvas a device-font
// field is drawn into and the bitmap view through which the rasteriser
// composites it. The field owns one (RichEdit::m_canvasCache) from its first
// device-text drawing until the size changes or its caches are released;
// the display object's drawing refers to the bitmap, so the object's drawing
// goes before the canvas does.
#pragma once

#include <memory>

#include "render/bitmap/sbitmap_core.h"
#include "render/gpu/core_graphics_canvas.h"

struct RichEditCanvas {
  std::unique_ptr<ZRCoreGraphicsCanvas> canvas;
  SBitmapCore bitmap;  // a view of the canvas's pixels
};
