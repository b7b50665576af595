// render/bitmap/bitmap_copy.h: moving pixels into a bitmap canvas: the
// rectangle copy behind copyPixels and clones (clipping both rectangles
// together, an optional alpha bitmap, replacing or compositing through the
// row-converter table), and the colour transform of a rectangle. Drawing
// through a bitmap fill is bitmap_draw.h's.
#pragma once

#include <cstdint>
#include <memory>

#include "player/core/geometry.h"

class BitmapBitsView;
class BitmapSurfaceHost;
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
// The pixels of canvas inside the rectangle (within the canvas, not empty)
// copied as they are into a new memory canvas of the canvas's format, made
// by host: what a copy that writes a canvas while it reads the same canvas
// (a bitmap copied onto itself) reads instead. Null when no canvas can be had.
[[nodiscard]] std::unique_ptr<Canvas> copyCanvasAside(BitmapSurfaceHost* host, Canvas* canvas, const SRECT& inside);
// A copy whose alpha bitmap is its destination would read alpha rows it has
// already written wherever the destination lies below the alpha point: the
// alpha rectangle (at alphaPoint, width by height, the part inside the
// canvas) is set aside into held, and alphaCanvas and alphaPoint move to
// it. Nothing when none of it lies inside. False when no canvas can be had.
[[nodiscard]] bool setAlphaAside(BitmapSurfaceHost* host, Canvas*& alphaCanvas, SPOINT& alphaPoint,
                                 std::int64_t width, std::int64_t height, std::unique_ptr<Canvas>& held);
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
