// render/bitmap/bitmap_copy.h: moving pixels into a bitmap canvas: the
// rectangle copy behind copyPixels and clones (clipping both rectangles
// together, an optional alpha bitmap, replacing or compositing through the
// row-converter table), and the colour transform of a rectangle. Drawing
// through a bitmap fill is bitmap_draw.h's.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class BitmapBitsView;
class Canvas;
class SBitmapCore;

// Clips the source rectangle to the source size and the destination
// rectangle to the destination size, each losing on a side what the other
// lost there; false when nothing is left.
[[nodiscard]] bool clipCopyRects(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t destinationWidth,
                                 std::int32_t destinationHeight, SRECT& sourceRect, SRECT& destinationRect);
// Copies the source rectangle of the view to the destination point, through
// the alpha canvas at the alpha point when both are given and valid.
// replace writes the source as it is where the formats allow (both
// premultiplied); otherwise a premultiplied source composites over the
// destination. outRect (when given) receives the rectangle written. False
// when nothing was copied.
bool copyPixels(BitmapBitsView& view, Canvas* destination, SRECT sourceRect, SPOINT destinationPoint,
                Canvas* alphaCanvas, const SPOINT* alphaPoint, bool replace, SRECT* outRect);
// The row loop of copyPixels over clipped rectangles of locked pixels.
void copyBitmapRows(BitmapBitsView& view, Canvas* destination, const SRECT& sourceRect, SPOINT destinationPoint,
                    Canvas* alphaCanvas, SPOINT alphaPoint, bool replace, bool useAlpha);
// A pixel of a bitmap store's bits (restored first when purged) and its
// row step; null when the bits cannot be had.
[[nodiscard]] std::uint8_t* bitmapPixelAddress(SBitmapCore* bitmap, SPOINT point, std::ptrdiff_t* outRowBytes);
// Recolours the rectangle (clipped to the canvas) of a 32-bit canvas
// through the transform: premultiplied pixels are unpremultiplied, mapped
// and premultiplied again by their new alpha. An opaque canvas keeps alpha
// 0xFF (its colours darken as a lowered alpha would over black). Nothing
// for a transform without terms or a missing or invalid canvas. The caller
// announces the change.
void colorTransformRect(Canvas* canvas, const SRECT& rect, const ColorTransform& transform);
// Limits both coordinates to -32767..32767.
[[nodiscard]] SPOINT clampPointTo16(SPOINT point);
