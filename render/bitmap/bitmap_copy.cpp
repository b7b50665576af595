// render/bitmap/bitmap_copy.cpp: rectangle copies into canvases (see the
// header).
#include "render/bitmap/bitmap_copy.h"

#include <algorithm>
#include <vector>

#include "render/bitmap/bitmap_data_surface.h"
#include "render/bitmap/pixel_conversions.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/gpu/canvas.h"
#include "render/raster/color_transform_table.h"
#include "render/image/decoder_buffer.h"

namespace {

// Copies pixel rectangles into canvases, converting formats and optionally masking with another
// canvas's alpha, and applies colour transforms in place. copyPixels cuts the source, destination
// and alpha rectangles to one common size, locks all the buffers involved, lets copyBitmapRows
// move the rows and unlocks in reverse order. copyBitmapRows does no clipping itself, so its
// rectangle and points must already lie inside their buffers. Rectangles are half-open and list
// xmin, xmax, ymin, ymax, so a width is xmax - xmin. copyCanvasAside and setAlphaAside build
// temporary copies on the same path.
bool copyRectIsEmpty(const SRECT& r) { return r.xmin >= r.xmax || r.ymin >= r.ymax; }

// Moves each side of `other` by what `clipped` lost on that side from `before`.
void shrinkLikeCopyRect(const SRECT& before, const SRECT& clipped, SRECT& other) {
  // If 0..10 was clipped to 3..8, another rectangle at 100..110 becomes 103..108.
  other.xmin += clipped.xmin - before.xmin;
  other.ymin += clipped.ymin - before.ymin;
  other.xmax -= before.xmax - clipped.xmax;
  other.ymax -= before.ymax - clipped.ymax;
}

// A rectangle wholly outside comes back inverted, for example 12..20 against width 10 gives
// 12..10, so callers must test the result with copyRectIsEmpty.
SRECT clipCopyRectTo(const SRECT& r, std::int32_t width, std::int32_t height) {
  return {std::max(r.xmin, 0), std::min(r.xmax, width), std::max(r.ymin, 0), std::min(r.ymax, height)};
}

}  // namespace

// Clips the source first, passes the loss on to the destination, clips that and passes its loss
// back. Take source x 0..100 in a width of 80 and destination 50..150 in a width of 100: the
// source becomes 0..80, the destination 50..130 and then 50..100, and the source ends as 0..50.
// Both rectangles stay untouched when the answer is false.
bool clipCopyRects(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t destinationWidth,
                   std::int32_t destinationHeight, SRECT& sourceRect, SRECT& destinationRect) {
  const SRECT source = clipCopyRectTo(sourceRect, sourceWidth, sourceHeight);
  if (copyRectIsEmpty(source)) return false;
  SRECT destination = destinationRect;
  shrinkLikeCopyRect(sourceRect, source, destination);
  const SRECT clippedDestination = clipCopyRectTo(destination, destinationWidth, destinationHeight);
  if (copyRectIsEmpty(clippedDestination)) return false;
  SRECT finalSource = source;
  shrinkLikeCopyRect(destination, clippedDestination, finalSource);
  if (copyRectIsEmpty(finalSource)) return false;
  sourceRect = finalSource;
  destinationRect = clippedDestination;
  return true;
}

SPOINT clampPointTo16(SPOINT point) {
  // The range is symmetric, so -32768 becomes -32767 and a negated coordinate still fits 16 bits.
  return {std::clamp(point.x, -32767, 32767), std::clamp(point.y, -32767, 32767)};
}

std::uint8_t* bitmapPixelAddress(SBitmapCore* bitmap, SPOINT point, std::ptrdiff_t* outRowBytes) {
  // Purged pixels are rebuilt on demand; if that fails the result is null and outRowBytes is left
  // unset. The point itself is not checked against the bitmap.
  if (bitmap->m_baseAddr == nullptr) bitmap->restoreBits();
  if (bitmap->m_baseAddr == nullptr) return nullptr;
  if (outRowBytes != nullptr) *outRowBytes = bitmap->m_rowBytes;
  const std::ptrdiff_t bytesPerPixel = bitsPerPixel(bitmap->m_format) / 8;
  return bitmap->m_baseAddr + point.x * bytesPerPixel + std::ptrdiff_t(point.y) * bitmap->m_rowBytes;
}

void copyBitmapRows(BitmapBitsView& view, Canvas* destination, const SRECT& sourceRect, SPOINT destinationPoint,
                    Canvas* alphaCanvas, SPOINT alphaPoint, bool replace, bool useAlpha) {
  registerBlitters();
  // With a mask, each row first goes through a premultiplied 32-bit buffer, so the final converter
  // is chosen for that format and not for the view's own.
  const std::int32_t sourceFormat = useAlpha ? kCanvasArgb32Premultiplied : view.m_format;
  const std::int32_t destinationFormat = destination->pixelFormat;
  RowConverter converter = blitterFor(destinationFormat, sourceFormat);
  if (replace && destinationFormat == kCanvasArgb32Premultiplied && sourceFormat == kCanvasArgb32Premultiplied)
    converter = blitterFor(kCanvasRgb32Opaque, kCanvasRgb32Opaque);  // the plain 32-bit copy
  if (converter == nullptr) return;
  const std::int32_t width = sourceRect.xmax - sourceRect.xmin;
  if (width <= 0 || sourceRect.ymax <= sourceRect.ymin || !destination->isValid() || !view.isValid()) return;
  std::ptrdiff_t sourceStep = 0, destinationStep = 0, alphaStep = 0;
  const std::uint8_t* source = view.pixelAddress({sourceRect.xmin, sourceRect.ymin}, &sourceStep);
  std::uint8_t* target = canvasPixelAddress(destination, destinationPoint, &destinationStep);
  if (source == nullptr || target == nullptr) return;
  const std::int32_t x = destinationPoint.x + destination->spareQuery1();
  if (!useAlpha) {
    for (std::int32_t y = sourceRect.ymin; y < sourceRect.ymax; ++y) {
      converter({target, source, width, destinationPoint.y + (y - sourceRect.ymin), x});
      source += sourceStep;
      target += destinationStep;
    }
    return;
  }
  // Brings a source row into the buffer as premultiplied pixels; a row already in that form is
  // just copied, so that the mask never changes the source itself.
  RowConverter toPremultiplied = view.m_format == kCanvasArgb32Premultiplied
                                     ? blitterFor(kCanvasRgb32Opaque, kCanvasRgb32Opaque)
                                     : blitterFor(kCanvasArgb32Premultiplied, view.m_format);
  DecoderBuffer row;
  // One pixel more than the row is allocated: a width of 100 takes 404 bytes. If this fails, no
  // row has been written yet.
  if (toPremultiplied == nullptr || !row.allocate(std::size_t(width + 1) * 4, false)) return;
  auto* buffer = reinterpret_cast<std::uint32_t*>(row.data());
  const std::uint8_t* alpha = canvasPixelAddress(alphaCanvas, alphaPoint, &alphaStep);
  for (std::int32_t y = sourceRect.ymin; y < sourceRect.ymax; ++y) {
    const std::int32_t destinationY = destinationPoint.y + (y - sourceRect.ymin);
    toPremultiplied({buffer, source, width, destinationY, x});
    // The mask is applied between the two conversions, while the row is premultiplied and still
    // apart from the target.
    maskRowByAlpha(buffer, reinterpret_cast<const std::uint32_t*>(alpha), width);
    converter({target, buffer, width, destinationY, x});
    source += sourceStep;
    target += destinationStep;
    alpha += alphaStep;
  }
}

std::unique_ptr<Canvas> copyCanvasAside(BitmapSurfaceHost* host, Canvas* canvas, const SRECT& inside) {
  std::unique_ptr<Canvas> aside(
      host->createCanvas(inside.xmax - inside.xmin, inside.ymax - inside.ymin, canvas->pixelFormat, kCanvasMemory));
  if (aside == nullptr) return nullptr;
  BitmapBitsView whole(canvas);
  (void)copyPixels(whole, aside.get(), inside, {0, 0}, nullptr, nullptr, true, nullptr);
  return aside;
}

bool setAlphaAside(BitmapSurfaceHost* host, Canvas*& alphaCanvas, SPOINT& alphaPoint, std::int64_t width,
                   std::int64_t height, std::unique_ptr<Canvas>& held) {
  const auto clamp = [](std::int64_t v, std::int32_t limit) { return std::int32_t(std::clamp<std::int64_t>(v, 0, limit)); };
  // The sums are made in 64 bits and clamped afterwards, so a large width cannot overflow. A point
  // at -5 with width 20 on a canvas 50 wide gives 0..15.
  const SRECT inside = {clamp(alphaPoint.x, alphaCanvas->width), clamp(std::int64_t(alphaPoint.x) + width, alphaCanvas->width),
                        clamp(alphaPoint.y, alphaCanvas->height),
                        clamp(std::int64_t(alphaPoint.y) + height, alphaCanvas->height)};
  // No alpha pixel would be read, so the caller's canvas and point stay as they are.
  if (copyRectIsEmpty(inside)) return true;
  held = copyCanvasAside(host, alphaCanvas, inside);
  if (held == nullptr) return false;
  // From here alphaCanvas points into held, which must outlive each use of it. The point moves to
  // the copy's coordinates: 10 with inside.xmin 10 becomes 0.
  alphaCanvas = held.get();
  alphaPoint = {alphaPoint.x - inside.xmin, alphaPoint.y - inside.ymin};
  return true;
}

bool copyPixels(BitmapBitsView& view, Canvas* destination, SRECT sourceRect, SPOINT destinationPoint,
                Canvas* alphaCanvas, const SPOINT* alphaPoint, bool replace, SRECT* outRect) {
  if (destination == nullptr) return false;
  // A GPU render target takes the pixels as they are and composites them
  // itself afterwards.
  IGPUCompositing* gpu = destination->getGPUCompositing();
  const bool gpuTarget = gpu != nullptr && (destination->flags & kCanvasRenderTarget) != 0;
  // Records what the caller asked for before replace is forced on for a GPU target; the later blit
  // composites by it.
  const bool blend = !replace;
  if (gpuTarget) replace = true;
  // A mask that is invalid, lacks a point or is not 32-bit is ignored, and the copy goes on
  // without it.
  const bool useAlpha = alphaCanvas != nullptr && alphaCanvas->isValid() && alphaPoint != nullptr &&
                        canvasBytesPerPixel(alphaCanvas->pixelFormat) == 4;
  if (copyRectIsEmpty(sourceRect) || !view.isValid()) return false;
  const SRECT original = sourceRect;
  SRECT destinationRect = {destinationPoint.x, destinationPoint.x + (sourceRect.xmax - sourceRect.xmin),
                           destinationPoint.y, destinationPoint.y + (sourceRect.ymax - sourceRect.ymin)};
  if (!clipCopyRects(view.m_width, view.m_height, destination->width, destination->height, sourceRect, destinationRect))
    return false;
  SRECT alphaRect = {};
  if (useAlpha) {
    alphaRect = {alphaPoint->x, alphaPoint->x + (original.xmax - original.xmin), alphaPoint->y,
                 alphaPoint->y + (original.ymax - original.ymin)};
    // The alpha rectangle starts at the size first asked for, so it must lose the same edges that
    // clipping just took from the source.
    shrinkLikeCopyRect(original, sourceRect, alphaRect);
    const SRECT before = sourceRect;
    if (!clipCopyRects(view.m_width, view.m_height, alphaCanvas->width, alphaCanvas->height, sourceRect, alphaRect))
      return false;
    // Clipping against the mask can shrink the source once more, and the destination has to
    // follow. If the mask covers only the first 30 of 50 columns, all three end 30 wide.
    shrinkLikeCopyRect(before, sourceRect, destinationRect);
  }
  if (outRect != nullptr) *outRect = destinationRect;
  if (!view.lock(sourceRect)) return false;
  // Each failed lock releases the ones already taken, so no path returns with a buffer still
  // locked.
  if (!destination->lock(&destinationRect)) {
    view.unlock();
    return false;
  }
  if (useAlpha && !alphaCanvas->lock(&alphaRect)) {
    destination->unlock(false);
    view.unlock();
    return false;
  }
  copyBitmapRows(view, destination, sourceRect, {destinationRect.xmin, destinationRect.ymin}, alphaCanvas,
                 {alphaRect.xmin, alphaRect.ymin}, replace, useAlpha);
  if (useAlpha) alphaCanvas->unlock(false);
  destination->unlock(true);
  view.unlock();
  // Runs after the unlock, when the written pixels are complete, and covers only the clipped
  // destination.
  if (gpuTarget) (void)gpu->blitTexture(&destinationRect, nullptr, nullptr, blend, 0, 0);
  return true;
}

namespace {

// Every channel (alpha and the premultiplied colours) times factor / 256.
void colorTransformScaleRow(std::uint32_t* row, std::int32_t width, std::uint32_t factor, std::uint32_t keepMask) {
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint32_t w = row[x];
    // With factor 128, 0x80FF4020 becomes 0x407F2010. Scaling alpha and the premultiplied colours
    // alike keeps the visible colour while it fades.
    row[x] = ((((w >> 24) & 0xff) * factor >> 8) << 24 | (((w >> 16) & 0xff) * factor >> 8) << 16 |
              (((w >> 8) & 0xff) * factor >> 8) << 8 | ((w & 0xff) * factor >> 8)) |
             keepMask;
  }
}

void colorTransformMapRow(std::uint32_t* row, std::int32_t width, const ColorTransformTable& table, RGBI* buffer,
                        std::uint32_t keepMask) {
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint32_t w = row[x];
    // Widens each channel to 16 bits for the table step; the buffer must hold at least width
    // entries.
    buffer[x] = {std::uint16_t(w & 0xff), std::uint16_t((w >> 8) & 0xff), std::uint16_t((w >> 16) & 0xff),
                 std::uint16_t(w >> 24)};
  }
  applyColorTransformTable(table, buffer, width);
  for (std::int32_t x = 0; x < width; ++x) {
    const RGBI& p = buffer[x];
    row[x] = (std::uint32_t(p.alpha) << 24 | std::uint32_t(p.red) << 16 | std::uint32_t(p.green) << 8 | p.blue) |
             keepMask;
  }
}

}  // namespace

void colorTransformRect(Canvas* canvas, const SRECT& rect, const ColorTransform& transform) {
  if (transform.flags == 0 || canvas == nullptr || !canvas->isValid()) return;
  if (canvasBytesPerPixel(canvas->pixelFormat) != 4) return;
  const SRECT clipped = clipCopyRectTo(rect, canvas->width, canvas->height);
  if (copyRectIsEmpty(clipped) || !canvas->lock(&clipped)) return;
  const bool opaque = canvas->pixelFormat == kCanvasRgb32Opaque;
  // An opaque canvas stores alpha 0xFF whatever the alpha terms do.
  const std::uint32_t keepMask = opaque ? 0xFF000000u : 0;
  const std::int32_t width = clipped.xmax - clipped.xmin;
  std::ptrdiff_t stride = 0;
  std::uint8_t* row = canvasPixelAddress(canvas, {clipped.xmin, clipped.ymin}, &stride);
  // When only the alpha multiplier differs from identity, premultiplied pixels just need scaling,
  // so no tables are built and no colour is unmultiplied.
  const bool colorIdentity = transform.ra == 256 && transform.ga == 256 && transform.ba == 256 && transform.rb == 0 &&
                             transform.gb == 0 && transform.bb == 0;
  if (colorIdentity && transform.ab == 0) {
    // The limit of 256 keeps every product within 8 bits after the shift, so no channel spills
    // into its neighbour; a multiplier of 512 acts as 256.
    const std::uint32_t factor = std::uint32_t(std::clamp<std::int32_t>(transform.aa, 0, 256));
    for (std::int32_t y = clipped.ymin; y < clipped.ymax; ++y, row += stride)
      colorTransformScaleRow(reinterpret_cast<std::uint32_t*>(row), width, factor, keepMask);
    canvas->unlock(true);
    return;
  }
  ColorTransformTable table{};
  buildChannelMap(transform.ra, transform.rb, table.red);
  buildChannelMap(transform.ga, transform.gb, table.green);
  buildChannelMap(transform.ba, transform.bb, table.blue);
  buildChannelMap(transform.aa, transform.ab, table.alpha);
  // A fully transparent pixel stays transparent even when the alpha offset would raise it, since
  // it has no colour to show.
  table.alpha[0] = 0;
  // The direct mode is taken only on an opaque canvas whose alpha terms cannot lower 255, that is
  // a multiplier of at least 256 and no negative offset.
  const bool premultiplied = !(transform.aa >= 256 && transform.ab >= 0 && opaque);
  table.mode = premultiplied ? kColorTableUnpremultiply : kColorTableDirect;
  // One row's worth of entries, reused for every row.
  std::vector<RGBI> buffer(static_cast<std::size_t>(width));
  for (std::int32_t y = clipped.ymin; y < clipped.ymax; ++y, row += stride)
    colorTransformMapRow(reinterpret_cast<std::uint32_t*>(row), width, table, buffer.data(), keepMask);
  canvas->unlock(true);
}
