// render/bitmap/bitmap_draw.h: drawing a bitmap into a canvas through a
// clipped bitmap fill of the rasteriser: the bitmap's rectangle under a
// transform becomes a quad of edges, and a temporary rasteriser paints it
// over the canvas's pixels (or, for a GPU-composited canvas, into its
// memory and then through its compositor). Used when a surface leaves its
// symbol and when script draws bitmaps.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class Canvas;
class RasterPlayer;
class RColor;
class SBitmapCore;
struct ClipLayerList;
struct REdge;

// Where and how a bitmap is drawn.
struct BitmapDrawTransform {
  // Twips to device units (pixels times the anti-alias factor).
  MATRIX matrix;
  ColorTransform colorTransform;
  // The layer stack the draw is painted inside; null (or no levels): none.
  const ClipLayerList* layers = nullptr;
};

// Paints `bitmap` (its pixels scaled by 20 into twips, then through the
// transform) into the canvas within `clip` (pixels). Smoothing allows
// bitmap smoothing; `antialias` is 1, 2 or 4. The player gives the
// rasteriser its rules and allocators (null: defaults). Nothing for a
// missing bitmap or an invalid canvas.
void drawBitmapWithFill(Canvas* canvas, SBitmapCore* bitmap, const BitmapDrawTransform& transform, const SRECT& clip,
                        bool smoothing, std::int32_t antialias, RasterPlayer* player);
// The device-to-bitmap matrix of a bitmap fill: the inverse of the bitmap
// matrix followed by the draw matrix, scaled down by the anti-alias factor,
// in 16.16 (offsets in 1/65536 bitmap pixels). False, with the identity,
// when the product cannot be inverted or the result does not fit 16.16.
bool computeBitmapFillMatrix(const MATRIX& drawMatrix, const MATRIX& bitmapMatrix, std::int32_t antialias,
                             MATRIX& out);
// Line edges for the sides of a quad that are not horizontal, oriented
// downwards, each filling `fill` on one side, linked in order; corners are
// clamped to 16 bits. Returns how many were written (0 to 4).
std::int32_t buildQuadEdges(const SPOINT corners[4], RColor* fill, REdge edges[4]);
// The same for a closed polygon of `points` corners; edges has room for
// that many. Returns how many were written.
std::int32_t buildPolygonEdges(const SPOINT* corners, std::int32_t points, RColor* fill, REdge* edges);
