// render/bitmap/bitmap_data_surface.cpp: BitmapDataSurface, the shared pixel
// helpers and BitmapBitsView (see the header).
#include "render/bitmap/bitmap_data_surface.h"

#include <algorithm>
#include <cstring>

#include "render/bitmap/bitmap_cache_counter.h"
#include "render/bitmap/bitmap_copy.h"
#include "render/bitmap/bitmap_draw.h"
#include "render/bitmap/mip_levels.h"
#include "render/bitmap/pixel_conversions.h"
#include "render/bitmap/pixel_lanes.h"
#include "render/gpu/canvas.h"

// Keeps a surface's pixels either in a canvas of its own or in a symbol's shared bitmap, and
// derives resampled and GPU copies from them. A surface starts empty, and one of the init methods
// gives it a canvas through adoptCanvas or a share through shareSymbol; detachFromSymbol later
// turns a share into a canvas. Pixel reads and writes need that canvas, so a sharing surface must
// be detached first. Writes end in invalidateRect, which marks the copies stale, and getScaledCopy
// and getGpuCopy redraw them on the next request. The free functions and BitmapBitsView give the
// same top-down addressing over either kind of storage.
std::uint8_t* canvasPixelAddress(Canvas* canvas, SPOINT point, std::ptrdiff_t* outStride) {
  std::uint8_t* base = canvas->getBaseAddress();
  const std::ptrdiff_t bytesPerPixel = canvasBytesPerPixel(canvas->pixelFormat);
  std::ptrdiff_t stride = canvas->rowBytes;
  std::ptrdiff_t row = point.y;
  // The base address is the lowest one in memory, which in a bottom-up canvas holds the last row.
  // With height 4, y = 0 becomes memory row 3, and the step handed back is negative so that adding
  // it still moves down the image.
  if (canvas->isBottomUp()) {
    row = canvas->height - 1 - point.y;
    stride = -stride;
  }
  if (outStride != nullptr) *outStride = stride;
  return base + point.x * bytesPerPixel + row * std::ptrdiff_t(canvas->rowBytes);
}

void canvasFillRect(Canvas* canvas, const SRECT& rect, std::uint32_t color) {
  if (canvas == nullptr || !canvas->isValid()) return;
  // The GPU side receives the rectangle unclipped and no lock is taken; clipping and locking below
  // serve the memory path only.
  if (IGPUCompositing* gpu = canvas->getGPUCompositing()) {
    (void)gpu->fillRect(rect.xmin, rect.ymin, rect.xmax, rect.ymax, color, nullptr);
    return;
  }
  const SRECT clipped = {std::max(rect.xmin, 0), std::min(rect.xmax, canvas->width), std::max(rect.ymin, 0),
                         std::min(rect.ymax, canvas->height)};
  if (clipped.xmin >= clipped.xmax || clipped.ymin >= clipped.ymax) return;
  if (canvasBytesPerPixel(canvas->pixelFormat) != 4) return;  // 16-bit canvases are not filled here
  if (!canvas->lock(&clipped)) return;
  std::ptrdiff_t stride = 0;
  std::uint8_t* row = canvasPixelAddress(canvas, {clipped.xmin, clipped.ymin}, &stride);
  const std::int32_t width = clipped.xmax - clipped.xmin;
  const std::int32_t height = clipped.ymax - clipped.ymin;
  // Full-width rows without padding are one run of words (in either row
  // order: the rows are all the same colour), filled with the C library's
  // widest stores in a single call instead of one call per row.
  if (stride == std::ptrdiff_t(width) * 4 || stride == -std::ptrdiff_t(width) * 4) {
    // In a bottom-up canvas the top row has the highest address, so the run has to begin at the
    // bottom row. With width 10, height 3 and stride -40, that is 80 bytes before row.
    std::uint8_t* first = stride < 0 ? row + std::ptrdiff_t(height - 1) * stride : row;
    fillWordRun(reinterpret_cast<std::uint32_t*>(first), std::size_t(width) * std::size_t(height), color);
  } else {
    for (std::int32_t y = 0; y < height; ++y, row += stride)
      fillWords(reinterpret_cast<std::uint32_t*>(row), width, color);
  }
  canvas->unlock(true);
}

// The count stays 0 until an init method sets it to 1. The host must outlive the surface while a
// GPU copy exists, because dropping that copy calls back into it.
BitmapDataSurface::BitmapDataSurface(BitmapSurfaceHost* host) : m_host(host) {}

BitmapDataSurface::~BitmapDataSurface() {
  releaseSymbol(false);
  deleteMipLevels();
  releaseCanvas();
}

// Takes ownership even on failure: a canvas that is invalid or cannot be locked is deleted here,
// so callers never free it. A canvas already held is not released, so the surface must have none
// when this is called.
bool BitmapDataSurface::adoptCanvas(Canvas* canvas) {
  if (canvas == nullptr || !canvas->isValid() || !canvas->lock(nullptr)) {
    delete canvas;
    return false;
  }
  m_canvas = canvas;
  m_stride = canvas->rowBytes / 4;
  m_pixels = reinterpret_cast<std::uint32_t*>(canvas->getBaseAddress());
  // Moves m_pixels to the top image row so that pixelAt needs no case for row order. With 10 words
  // a row and height 3, m_pixels advances 20 words and m_stride becomes -10, so y = 2 lands on the
  // base address.
  if (canvas->isBottomUp()) {
    m_pixels += m_stride * (canvas->height - 1);
    m_stride = -m_stride;
  }
  initFromCanvas(canvas, canvas->width, canvas->height);
  return true;
}

// The unlock pairs with the lock taken when getScaledCopy created the copy. Calling this without a
// copy is harmless.
void BitmapDataSurface::releaseScaledCopy() {
  if (m_scaledCopy != nullptr) {
    m_scaledCopy->unlock(false);
    delete m_scaledCopy;
  }
  m_scaledCopy = nullptr;
  m_scaledCopyValid = false;
}

Canvas* BitmapDataSurface::getScaledCopy(std::int32_t width, std::int32_t height, bool smoothing,
                                         std::int32_t antialiasFactor) {
  // Detaching comes first because it may create m_canvas and mark the copies stale, and both are
  // tested below.
  detachFromSymbol();
  const bool sameSize = m_scaledCopy != nullptr && m_scaledCopy->width == width && m_scaledCopy->height == height;
  if (sameSize && m_scaledCopyValid) return m_scaledCopy;
  // A stale copy of the right size keeps its canvas and is only redrawn; another size needs a new
  // canvas.
  if (!sameSize) releaseScaledCopy();
  if (!hasValidCanvas() || width < 1 || height < 1 || !m_host->isBitmapSizeAllowed(width, height)) {
    releaseScaledCopy();
    return nullptr;
  }
  if (m_scaledCopy == nullptr) {
    Canvas* copy = m_host->createCanvas(width, height, m_canvas->pixelFormat, kCanvasMemory);
    if (copy == nullptr || !copy->isValid() || !copy->lock(nullptr)) {
      delete copy;
      return nullptr;
    }
    canvasAttachCounter(copy, m_host->bitmapCache(), kCacheKindResampledCopy);
    m_scaledCopy = copy;
  }
  const SRECT whole = {0, width, 0, height};
  // A reused canvas still holds the previous image, so it is cleared before the draw.
  canvasFillRect(m_scaledCopy, whole, 0);
  SBitmapCore pixels;
  pixels.initFromCanvas(m_canvas, m_canvas->width, m_canvas->height);
  // The bitmap's pixels are 20 twips; the copy spans width + 1 of its own
  // pixels per source width (the last one falls outside the clip).
  BitmapDrawTransform draw;
  draw.matrix.form = kMatrixFloat;
  // Example: a source 100 pixels wide (2000 twips), width 50 and factor 2 give 51 * 2 / 2000 =
  // 0.051. The source then spans 102 device units, or 51 pixels, of which whole keeps 50.
  draw.matrix._fp = {float((width + 1) * antialiasFactor) / float(20 * m_canvas->width), 0.0f, 0.0f,
                     float((height + 1) * antialiasFactor) / float(20 * m_canvas->height)};
  drawBitmapWithFill(m_scaledCopy, &pixels, draw, whole, smoothing, antialiasFactor, m_host->rasterPlayer());
  m_scaledCopyValid = true;
  return m_scaledCopy;
}

// Unlike getScaledCopy this does not detach: a shared symbol is drawn straight into the copy, so
// showing a bitmap on the GPU leaves the sharing intact. A copy whose content was lost is rebuilt
// even if its flag still says valid.
Canvas* BitmapDataSurface::getGpuCopy() {
  if (m_gpuCopy != nullptr && m_gpuCopyValid) {
    IGPUCompositing* gpu = m_gpuCopy->getGPUCompositing();
    if (gpu != nullptr && !gpu->contentLost) return m_gpuCopy;
  }
  releaseGpuCopy();
  SBitmapCore* symbol = symbolBitmap();
  if (!isValid() || (m_canvas == nullptr && symbol == nullptr)) return nullptr;
  const std::int32_t width = getWidth(), height = getHeight();
  const std::int32_t format = m_canvas != nullptr   ? m_canvas->pixelFormat
                              : symbol->m_transparent ? kCanvasArgb32Premultiplied
                                                      : kCanvasRgb32Opaque;
  Canvas* copy = m_host->createCanvas(width, height, format, kGpuCopyCanvasFlags);
  IGPUCompositing* gpu = copy != nullptr ? copy->getGPUCompositing() : nullptr;
  if (gpu == nullptr) {
    delete copy;
    return nullptr;
  }
  const SRECT whole = {0, width, 0, height};
  if (m_canvas != nullptr) {
    gpu->uploadFromCanvas(m_canvas, whole, 0, 0);
  } else {
    if (symbol->m_cacheItem != nullptr) symbol->m_cacheItem->touch();
    const std::int32_t antialias = m_host->antialiasFactor();
    BitmapDrawTransform draw;
    // At factor 2 the scale is 0.1, so a 20-twip bitmap pixel covers 2 device units, which is one
    // pixel of the copy.
    const float scale = float(antialias) / 20.0f;
    draw.matrix.form = kMatrixFloat;
    draw.matrix._fp = {scale, 0.0f, 0.0f, scale};
    drawBitmapWithFill(copy, symbol, draw, whole, false, antialias, m_host->rasterPlayer());
    // A copy of a symbol's pixels is memory of its own; one of the surface's
    // canvas is the texture side of pixels already counted.
    canvasAttachCounter(copy, m_host->bitmapCache(), kCacheKindSharedSymbolGpuCopy);
  }
  gpu->markContentRedrawn();
  m_gpuCopy = copy;
  m_gpuCopyValid = true;
  // Reported only once the copy is stored, so each report is matched by one gpuCopyDropped from
  // releaseGpuCopy.
  m_host->gpuCopyMade(this);
  return m_gpuCopy;
}

void BitmapDataSurface::releaseGpuCopy() {
  m_gpuCopyValid = false;
  // Without a copy the host is not told again, so repeated releases are harmless.
  if (m_gpuCopy == nullptr) return;
  delete m_gpuCopy;
  m_gpuCopy = nullptr;
  m_host->gpuCopyDropped(this);
}

// Drops the derived copies along with the canvas and undoes adoptCanvas's lock before deleting.
// Safe to repeat, as when the destructor runs after dispose.
void BitmapDataSurface::releaseCanvas() {
  releaseScaledCopy();
  releaseGpuCopy();
  if (m_canvas != nullptr) {
    m_canvas->unlock(true);
    delete m_canvas;
  }
  m_canvas = nullptr;
  m_pixels = nullptr;
  m_stride = 0;
  m_scaledCopyValid = m_gpuCopyValid = false;
}

void BitmapDataSurface::init(std::int32_t width, std::int32_t height, bool transparent, std::uint32_t fillColor) {
  // Set before any check, so a surface left empty by a refused size still has one reference for
  // its creator to release.
  m_refCount = 1;
  if (width < 1 || height < 1 || !m_host->isBitmapSizeAllowed(width, height)) return;
  const std::int32_t format = transparent ? kCanvasArgb32Premultiplied : kCanvasRgb32Opaque;
  if (!adoptCanvas(m_host->createCanvas(width, height, format, kCanvasMemory))) return;
  canvasAttachCounter(m_canvas, m_host->bitmapCache(), kCacheKindNewBitmapData);
  // Alpha is forced to 0xFF before scaling so that argbScale by the requested alpha yields that
  // alpha together with matching colours. A fill of 0x80FF0000 ends with alpha and red both near
  // 0x80 when transparent, and as 0xFFFF0000 when opaque.
  const std::uint32_t opaque = fillColor | 0xFF000000u;
  canvasFillRect(m_canvas, {0, width, 0, height}, transparent ? argbScale(opaque, fillColor >> 24) : opaque);
}

void BitmapDataSurface::initFrom(BitmapDataSurface* source) {
  m_refCount = 1;
  if (source == nullptr || !source->isValid()) return;
  if (SBitmapCore* symbol = source->symbolBitmap()) {
    shareSymbol(symbol);
    return;
  }
  // Not null here: the source is valid and shares no symbol, so its validity came from its canvas.
  Canvas* from = source->m_canvas;
  if (!adoptCanvas(m_host->createCanvas(from->width, from->height, from->pixelFormat, kCanvasMemory))) return;
  canvasAttachCounter(m_canvas, m_host->bitmapCache(), kCacheKindClonedBitmapData);
  BitmapBitsView view(from);
  (void)copyPixels(view, m_canvas, {0, from->width, 0, from->height}, {0, 0}, nullptr, nullptr, true, nullptr);
}

// Takes two separate counts, the handle share and the use, which releaseSymbol gives back
// together. An earlier m_symbolRef would be overwritten, so the surface must share nothing yet.
void BitmapDataSurface::shareSymbol(SBitmapCore* bitmap) {
  m_symbolRef = bitmap->takeFillHandle();
  bitmap->addUse();
}

void BitmapDataSurface::releaseSymbol(bool freeUnusedBits) {
  if (m_symbolRef == nullptr) return;
  if (SBitmapCore* bitmap = m_symbolRef->bitmap) {
    // This surface's own use goes first; otherwise isInUse below would still count it and the bits
    // would never be freed.
    bitmap->removeUse();
    // Only bits the character can decode again may go.
    if (freeUnusedBits && !bitmap->isInUse() && bitmap->m_cacheItem != nullptr) bitmap->freeBits(false);
  }
  // The last share frees the handle, and with it a bitmap nobody holds.
  releaseFillHandle(m_symbolRef, false);
  m_symbolRef = nullptr;
}

SBitmapCore* BitmapDataSurface::symbolBitmap() const { return m_symbolRef != nullptr ? m_symbolRef->bitmap : nullptr; }

void BitmapDataSurface::initFromSymbol(const BitmapSymbol& symbol) {
  m_refCount = 1;
  SBitmapCore* bitmap = symbol.bitmap;
  if (bitmap == nullptr) return;
  // Decodes only when there are no bits, the bitmap is not external and a decoder is given. The
  // bitmap is shared whatever the outcome.
  if (bitmap->m_bits == nullptr && !bitmap->m_external && symbol.decoder != nullptr)
    bitmap->decode(*symbol.decoder, symbol.character, symbol.movie, 0);
  shareSymbol(bitmap);
}

void BitmapDataSurface::detachFromSymbol() {
  if (m_symbolRef == nullptr) return;
  if (SBitmapCore* symbol = m_symbolRef->bitmap) {
    // The view lives only in this block, so its destructor unlocks the bits before releaseSymbol
    // below can free the bitmap.
    BitmapBitsView bits(symbol);  // brings purged pixels back for the copy
    const std::int32_t width = symbol->m_width, height = symbol->m_height;
    const bool hasPixels = symbol->m_baseAddr != nullptr || symbol->m_format == kBitmapVideo;
    const std::int32_t format = symbol->m_transparent ? kCanvasArgb32Premultiplied : kCanvasRgb32Opaque;
    if (hasPixels && width > 0 && height > 0 &&
        adoptCanvas(m_host->createCanvas(width, height, format, kCanvasMemory))) {
      canvasAttachCounter(m_canvas, m_host->bitmapCache(), kCacheKindDetachedBitmapData);
      const SRECT whole = {0, width, 0, height};
      canvasFillRect(m_canvas, whole, 0);
      // 1:1: a bitmap pixel is 20 twips, and a twip 1/20 of a device pixel
      // times the anti-alias factor.
      const std::int32_t antialias = m_host->antialiasFactor();
      BitmapDrawTransform draw;
      const float scale = float(antialias) / 20.0f;
      draw.matrix.form = kMatrixFloat;
      draw.matrix._fp = {scale, 0.0f, 0.0f, scale};
      drawBitmapWithFill(m_canvas, symbol, draw, whole, false, antialias, m_host->rasterPlayer());
      // The clear to 0 also zeroed the top byte, while getPixel32 returns opaque words unchanged;
      // setting it here makes each of them read as alpha 0xFF.
      if (format == kCanvasRgb32Opaque) {
        for (std::int32_t y = 0; y < height; ++y)
          for (std::int32_t x = 0; x < width; ++x) pixelAt(x, y) |= 0xFF000000u;
      }
    }
  }
  // The symbol is let go even when no canvas could be made; the surface is then empty and isValid
  // returns false.
  releaseSymbol(false);
  if (m_canvas != nullptr) invalidateRect({0, m_canvas->width, 0, m_canvas->height});
}

// Passing true lets the symbol's bits go if nobody else uses them, where the destructor leaves
// them decoded. The final initFromCanvas clears the base class's binding to the canvas just
// deleted. References and dependents stay registered.
void BitmapDataSurface::dispose() {
  releaseSymbol(true);
  deleteMipLevels();
  releaseCanvas();
  initFromCanvas(nullptr, 0, 0);
}

// The count rises on every call, but a dependent is listed once, so a change reaches it once.
void BitmapDataSurface::addRef(BitmapSurfaceDependent* dependent) {
  ++m_refCount;
  if (dependent != nullptr && std::find(m_dependents.begin(), m_dependents.end(), dependent) == m_dependents.end())
    m_dependents.push_back(dependent);
}

void BitmapDataSurface::release(BitmapSurfaceDependent* dependent) {
  if (dependent != nullptr) std::erase(m_dependents, dependent);
  // The object may be gone after this line, so callers must not touch it after releasing their
  // reference.
  if (--m_refCount == 0) delete this;
}

std::int32_t BitmapDataSurface::getWidth() const {
  if (m_canvas != nullptr) return m_canvas->width;
  const SBitmapCore* symbol = symbolBitmap();
  return symbol != nullptr ? symbol->m_width : 0;
}

std::int32_t BitmapDataSurface::getHeight() const {
  if (m_canvas != nullptr) return m_canvas->height;
  const SBitmapCore* symbol = symbolBitmap();
  return symbol != nullptr ? symbol->m_height : 0;
}

// A canvas, once present, decides alone. A symbol whose bits were purged still counts as valid
// while it has a cache item.
bool BitmapDataSurface::isValid() const {
  if (m_canvas != nullptr) return m_canvas->width > 0 && m_canvas->height > 0 && m_canvas->isValid();
  const SBitmapCore* symbol = symbolBitmap();
  return symbol != nullptr && (symbol->m_bits != nullptr || symbol->m_cacheItem != nullptr || symbol->m_external);
}

bool BitmapDataSurface::isTransparent() const {
  if (m_canvas != nullptr) return m_canvas->pixelFormat == kCanvasArgb32Premultiplied;
  const SBitmapCore* symbol = symbolBitmap();
  return symbol != nullptr && symbol->m_transparent;
}

// Returns 0 for a surface still sharing a symbol too, since there is no canvas to read.
std::uint32_t BitmapDataSurface::getPixel32(std::int32_t x, std::int32_t y) const {
  if (!hasValidCanvas() || x < 0 || y < 0 || x >= getWidth() || y >= getHeight()) return 0;
  const std::uint32_t word = pixelAt(x, y);
  return isTransparent() ? argbUnpremultiply(word) : word;
}

void BitmapDataSurface::setPixel32(std::int32_t x, std::int32_t y, std::uint32_t argb) {
  if (!hasValidCanvas() || x < 0 || y < 0 || x >= getWidth() || y >= getHeight()) return;
  const std::uint32_t opaque = argb | 0xFF000000u;
  // Half-transparent white, 0x80FFFFFF, is stored with all four channels near 0x80; an opaque
  // surface ignores the given alpha and stores 0xFFFFFFFF.
  pixelAt(x, y) = isTransparent() ? argbScale(opaque, argb >> 24) : opaque;
  invalidateRect({x, x + 1, y, y + 1});
}

void BitmapDataSurface::invalidateRect(const SRECT& rect) {
  // Cleared before the lock test, so copies requested while script holds the bitmap locked are
  // still redrawn from current pixels.
  m_scaledCopyValid = m_gpuCopyValid = false;
  if (m_locked) return;
  updateMipLevels(this, rect);
  // A dependent must not add or remove dependents from inside this call, since that would
  // invalidate the vector's iteration.
  for (BitmapSurfaceDependent* dependent : m_dependents) dependent->surfacePixelsChanged(rect);
}

// Only records the canvas; the caller must call lock before using addresses and unlock afterwards,
// unlike a store's view, which locks in its constructor.
BitmapBitsView::BitmapBitsView(Canvas* canvas)
    : m_width(canvas->width), m_height(canvas->height), m_format(canvas->pixelFormat), m_canvas(canvas) {}

BitmapBitsView::BitmapBitsView(SBitmapCore* bitmap)
    : m_width(bitmap->m_width), m_height(bitmap->m_height), m_bitmap(bitmap) {
  bitmap->lockBits();
  // Palette pixels (one byte or less each) have no canvas format: a copy
  // reading them as words would run past every row.
  const bool palette = bitmap->m_format <= kBitmapPalette8;
  // The palette test comes first so that such a store gets no format, whatever its transparency
  // flag; isValid then rejects the view.
  m_format = palette                         ? kNoCanvasFormat
             : bitmap->m_format == kBitmapRgb555 ? kCanvasRgb555
             : bitmap->m_transparent      ? kCanvasArgb32Premultiplied
                                          : kCanvasRgb32Opaque;
}

BitmapBitsView::~BitmapBitsView() {
  if (m_bitmap != nullptr) m_bitmap->unlockBits();
}

bool BitmapBitsView::isValid() const {
  if (m_canvas != nullptr) return m_canvas->isValid();
  if (m_format == kNoCanvasFormat) return false;
  return m_bitmap->m_bits != nullptr || m_bitmap->m_external || m_bitmap->m_cacheItem != nullptr;
}

// A store's bits are already locked by the constructor, so this succeeds at once and unlock leaves
// them held until the destructor.
bool BitmapBitsView::lock(const SRECT& rect) { return m_canvas == nullptr || m_canvas->lock(&rect); }

void BitmapBitsView::unlock() {
  if (m_canvas != nullptr) m_canvas->unlock(false);
}

std::uint8_t* BitmapBitsView::pixelAddress(SPOINT point, std::ptrdiff_t* outStride) {
  if (m_canvas != nullptr) return canvasPixelAddress(m_canvas, point, outStride);
  return bitmapPixelAddress(m_bitmap, point, outStride);
}
