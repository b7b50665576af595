// render/bitmap/bitmap_pixel_ops.h: the per-pixel operations script runs on
// bitmap canvases that are not members of BitmapDataSurface: pixel dissolve
// (a maximal-length LFSR walk that visits every pixel of the rectangle once
// per cycle) and the scanline flood fill with its bounded segment stack.
// The callers announce the change (BitmapDataSurface::invalidateRect).
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class Canvas;

// The Galois tap mask of the maximal-length sequence over n bits, n 0..32.
[[nodiscard]] std::uint32_t dissolveTapMask(std::int32_t bits);
// Writes numPixels pixels of the clipped rectangle in the sequence's order,
// (0, 0) first: the source's pixel, or the fill colour when source and
// destination are one canvas. Returns the state to continue from (the seed
// unchanged when nothing could be written).
[[nodiscard]] std::int32_t canvasPixelDissolve(Canvas* source, SRECT sourceRect, Canvas* destination,
                                               SPOINT destinationPoint, std::int32_t randomSeed,
                                               std::uint32_t numPixels, std::uint32_t fillColor);
// Fills the 4-connected region of the word at (x, y) within bounds with the
// colour (premultiplied by the caller for format 8). changedRect receives the
// union of the filled pixels; false when nothing was filled.
[[nodiscard]] bool canvasFloodFill(Canvas* canvas, const SRECT& bounds, std::int32_t x, std::int32_t y,
                                   std::uint32_t color, SRECT& changedRect);
