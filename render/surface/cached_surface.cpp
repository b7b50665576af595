// render/surface/cached_surface.cpp: the cached surface's canvases, its
// placement in the parent, its filter passes and alpha mask, and its
// composition by copy or through a bitmap fill.
#include "render/surface/cached_surface.h"

#include <algorithm>

#include "player/core/core_player.h"
#include "render/bitmap/bitmap_copy.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/bitmap/bitmap_draw.h"
#include "render/bitmap/bitmap_queries.h"
#include "render/bitmap/pixel_conversions.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/filters/filter_support.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/gpu/display_context.h"
#include "render/raster/blend_modes.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "render/raster/rasterizer.h"
#include "render/surface/surface_cache_item.h"

namespace coreplayer {

namespace {

// Pixel count of a side from a span of rasteriser units (ceiling).
std::int32_t surfacePixels(std::int32_t lo, std::int32_t hi, std::int32_t aa) {
  // An empty or reversed span gives 0, which the size tests elsewhere take as nothing to cache.
  // With aa = 4, a span from 0 to 5 gives (4 + 5 - 1 - 0) / 4 = 2 pixels, so a partly covered
  // pixel still counts.
  return hi > lo ? (aa + hi - 1 - lo) / aa : 0;
}

// Rounds down to a multiple of aa (a power of two), negatives too.
std::int32_t surfaceFloorTo(std::int32_t v, std::int32_t aa) { return v & ~(aa - 1); }

// The colour transform only scales alpha down (or is the identity).
bool isAlphaScale(const ColorTransform& cx) {
  // Zero flags mean identity, and the other fields are then not read. blitCacheDirect follows the
  // same rule when it picks its scale.
  if (cx.flags == 0) return true;
  // 256 stands for a factor of one. With the colour factors at one and no offsets, a premultiplied
  // pixel can be faded by multiplying its four bytes by the same number, which is what the direct
  // copy does.
  return cx.aa <= 256 && cx.aa >= 0 && cx.ra == 256 && cx.ga == 256 && cx.ba == 256 && cx.ab == 0 && cx.rb == 0 &&
         cx.gb == 0 && cx.bb == 0;
}

// The pixel loops below read and write a pixel as one 32-bit word, so they may run on these two
// formats and not on kCanvasRgb555.
bool isWordFormat(std::int32_t format) { return format == kCanvasRgb32Opaque || format == kCanvasArgb32Premultiplied; }

// Rounds up to a multiple of aa (a power of two).
std::int32_t surfaceCeilTo(std::int32_t v, std::int32_t aa) { return -surfaceFloorTo(-v, aa); }

// rect grown by each filter's reach in list order; sourceBounds is the
// first filter's valid source area, each next one's the rectangle so far.
SRECT surfaceGrowByFilters(const SurfaceFilterList& filters, const SRECT& sourceBounds, const SRECT& rect,
                           std::int32_t units, const FilterScale& scale) {
  // With an empty filter list the loop does not run and rect comes back unchanged. Otherwise each
  // filter's output becomes both the area and the valid source of the next, so the reaches add up
  // along the list.
  SRECT r = rect, bounds = sourceBounds;
  for (const SurfaceFilter* f = filters.head(); f != nullptr; f = f->m_next) {
    SRECT out;
    f->outputBounds(bounds, r, out, units, scale);
    r = out;
    bounds = out;
  }
  return r;
}

}  // namespace

Surface::Surface(std::int32_t antialias, DisplayList* owner, CorePlayer* player, bool alwaysAlpha)
    : SubDisp(antialias, owner, player) {
  if (alwaysAlpha) m_flags |= kAlwaysAlpha;
  rectSetEmpty(m_cacheBounds);
  rectSetEmpty(m_contentBounds);
  rectSetEmpty(m_filterBounds);
  rectSetEmpty(m_screenBounds);
}

// Fills and bitmap go before the canvases whose pixels they read. The canvases are released
// without a reset, since the sizes are no longer needed, and the counted reference to the parent
// surface is given back last.
Surface::~Surface() {
  releaseBackgroundFill();
  delete[] m_backgroundEdges;
  m_backgroundEdges = nullptr;
  releaseScrollClip();
  delete[] m_scrollClipEdges;
  m_scrollClipEdges = nullptr;
  releaseDrawFill();
  delete[] m_drawFillEdges;
  m_drawFillEdges = nullptr;
  m_drawBitmap.reset();
  releaseCanvases(false);
  if (m_parentSurface != nullptr) m_parentSurface->release();
  m_parentSurface = nullptr;
}

// Filters, a background that is not opaque, forceAlpha or kAlwaysAlpha each require an alpha
// channel. Without them the cache can be opaque, and it follows a 555 parent or else uses the
// opaque 32-bit format.
std::int32_t Surface::chooseFormat(std::int32_t parentFormat, bool forceAlpha) const {
  if (!m_filters.empty() || !(m_state.mode & kModeOpaqueBackground) || forceAlpha || (m_flags & kAlwaysAlpha)) {
    return kCanvasArgb32Premultiplied;
  }
  return parentFormat == kCanvasRgb555 ? kCanvasRgb555 : kCanvasRgb32Opaque;
}

bool Surface::hasCacheCanvas() const { return m_canvas != nullptr && m_canvas->isValid(); }

// This is more than a query: when it finds the remembered allocation too large it zeroes
// m_cacheAllocWidth and m_cacheAllocHeight, so that the next canvas is sized from the present
// need. A zero or negative size asks for no canvas.
bool Surface::needsNewCacheCanvas(std::int32_t parentFormat, bool forceAlpha) {
  const std::int32_t w = m_cacheWidth, h = m_cacheHeight;
  if (w <= 0 || h <= 0) return false;
  if (hasCacheCanvas()) {
    if (m_canvas->width < w || m_canvas->height < h) return true;
    // A large enough canvas is kept while the needed area is at least three quarters of it. For a
    // 100 by 100 canvas the limit is 30000: 80 by 95 gives 30400 and stays, 80 by 90 gives 28800
    // and is remade smaller. The 64-bit products keep large sizes from overflowing.
    if (std::int64_t{w} * h * 4 >= std::int64_t{m_canvas->width} * m_canvas->height * 3) {
      // A canvas with a GPU compositor is kept whatever its format; the format comparison below
      // applies to the others.
      if (m_canvas->getGPUCompositing() != nullptr) return false;
      return chooseFormat(parentFormat, forceAlpha) != m_canvas->pixelFormat;
    }
    m_cacheAllocWidth = m_cacheAllocHeight = 0;
    return true;
  }
  // After a reset both remembered sides are -1, so the right side is 3 and the test fails for a
  // real size. The std::max in the callers then picks the current size over the -1.
  if (std::int64_t{w} * h * 4 < std::int64_t{m_cacheAllocWidth} * m_cacheAllocHeight * 3) {
    m_cacheAllocWidth = m_cacheAllocHeight = 0;
  }
  return true;
}

bool Surface::hasFilterCanvas() const { return m_filterCanvas != nullptr && m_filterCanvas->isValid(); }

// Unlike the cache canvas, which may have spare room, an existing filter canvas has to match the
// needed size exactly and be premultiplied ARGB. Like needsNewCacheCanvas, this may clear the
// remembered allocation.
bool Surface::needsNewFilterCanvas() {
  const std::int32_t w = m_filterWidth, h = m_filterHeight;
  if (w <= 0 || h <= 0) return false;
  if (hasFilterCanvas()) {
    if (m_filterCanvas->width < w || m_filterCanvas->height < h) return true;
    if (m_filterCanvas->width > w || m_filterCanvas->height > h) {
      // Never kept larger than needed: the filters write the whole canvas.
      m_filterAllocWidth = m_filterAllocHeight = 0;
      return true;
    }
    return m_filterCanvas->pixelFormat != kCanvasArgb32Premultiplied;
  }
  if (std::int64_t{w} * h * 4 < std::int64_t{m_filterAllocWidth} * m_filterAllocHeight * 3) {
    m_filterAllocWidth = m_filterAllocHeight = 0;
  }
  return true;
}

// The draw fill reads this canvas through the lock taken in lockDrawnCanvas, so it goes first,
// then the lock, then the canvas. A borrowed canvas is unlocked and forgotten but not deleted,
// because this surface does not own it.
void Surface::destroyCacheCanvas() {
  releaseDrawFill();
  if (m_canvas != nullptr && (m_flags & kCacheCanvasLocked)) m_canvas->unlock(false);
  m_flags &= ~kCacheCanvasLocked;
  if (!m_canvasBorrowed) delete m_canvas;
  m_canvas = nullptr;
}

void Surface::destroyFilterCanvas() {
  releaseDrawFill();
  if (m_filterCanvas != nullptr && (m_flags & kFilterCanvasLocked)) m_filterCanvas->unlock(false);
  m_flags &= ~kFilterCanvasLocked;
  delete m_filterCanvas;
  m_filterCanvas = nullptr;
}

// This step drops canvases and settles the next size and format; ensureCanvases does the
// allocating. The result is also true when there was no cache canvas to begin with, so it tells
// the caller that a new one is due.
bool Surface::dropStaleCanvases(std::int32_t parentFormat, bool forceAlpha) {
  if (m_cacheWidth <= 0 || m_cacheHeight <= 0) return false;
  const bool hadCanvas = m_canvas != nullptr;
  bool dropped = false;
  if (!hadCanvas || needsNewCacheCanvas(parentFormat, forceAlpha)) {
    destroyCacheCanvas();
    // Taking the larger of each side lets the canvas grow instead of switching between shapes. A
    // 300 by 50 canvas that must now hold 250 by 60 is remade as 300 by 60, unless
    // needsNewCacheCanvas has cleared the old sides.
    m_cacheAllocWidth = std::max(m_cacheAllocWidth, m_cacheWidth);
    m_cacheAllocHeight = std::max(m_cacheAllocHeight, m_cacheHeight);
    m_pixelFormat = chooseFormat(parentFormat, forceAlpha);
    dropped = true;
  }
  if (!m_filters.empty() && m_filterCanvas != nullptr && needsNewFilterCanvas()) {
    destroyFilterCanvas();
    m_filterAllocWidth = std::max(m_filterAllocWidth, m_filterWidth);
    m_filterAllocHeight = std::max(m_filterAllocHeight, m_filterHeight);
    dropped = true;
  }
  return dropped;
}

// Without a player there is no limit to ask about, so no size is refused.
bool Surface::cacheSizeRefused() const {
  return m_player != nullptr && !m_player->isBitmapSizeAllowed(m_cacheWidth, m_cacheHeight);
}

bool Surface::filterSizeRefused() const {
  return m_player != nullptr && !m_filters.empty() && !m_player->isBitmapSizeAllowed(m_filterWidth, m_filterHeight);
}

// True means the surface has to be drawn without a cache. With filters present, a refused filter
// canvas is reason enough even when the cache itself would fit, because both are needed for the
// result.
bool Surface::cannotCache() const {
  if (!(m_state.mode & kModeCaching) || (m_flags & kNoCache)) return true;
  if (m_cacheWidth <= 0 || m_cacheHeight <= 0) return true;
  return cacheSizeRefused() || filterSizeRefused();
}

// Only the pixel size changes here; the filter origin and the bounds keep their values. After
// releaseCanvases has reset the size to -1 the result is true for any rectangle, since
// surfacePixels does not give a negative count.
bool Surface::setFilterSize(const SRECT& rect) {
  const std::int32_t aa = m_antialias;
  const std::int32_t w = surfacePixels(rect.xmin, rect.xmax, aa), h = surfacePixels(rect.ymin, rect.ymax, aa);
  const bool changed = w != m_filterWidth || h != m_filterHeight;
  m_filterWidth = w;
  m_filterHeight = h;
  return changed;
}

bool Surface::isVisibleIn(const SubDisp& parent) const {
  // Empty screen bounds count as visible. That is the state before the first placement, when there
  // is nothing yet to compare with the parent's bounds, and also the state of a cache placed with
  // zero size.
  return rectIsEmpty(m_screenBounds) || rectTestOverlap(m_screenBounds, parent.m_bounds);
}

// Callers get a valid canvas that they own, or null: a canvas that was made but is not valid is
// deleted here. Without a display context the pixels come from a bitmap context in memory.
Canvas* Surface::makeCanvas(const CanvasRequest& request, std::int32_t width, std::int32_t height,
                            std::int32_t format, std::uint32_t flags, std::int32_t kind) {
  Canvas* canvas = nullptr;
  if (request.context != nullptr) {
    canvas = request.context->createCanvas(width, height, format, flags);
  } else {
    auto* memory = new ZRCoreGraphicsCanvas(nullptr, width, height, format, flags);
    if (memory->createBitmapContext()) {
      canvas = memory;
    } else {
      delete memory;
    }
  }
  if (canvas != nullptr && !canvas->isValid()) {
    delete canvas;
    canvas = nullptr;
  }
  if (canvas != nullptr) surfaceAttachCacheItem(request.cache, kind, this, canvas, request.characterType);
  return canvas;
}

bool Surface::ensureCanvases() { return ensureCanvases(CanvasRequest{}); }

// The two canvases are handled independently, so a failure with the cache does not stop the
// attempt at the filter canvas. False means that at least one requested canvas is missing, which
// includes a request made while its size is zero.
bool Surface::ensureCanvases(const CanvasRequest& request) {
  bool made = true;
  if (request.needCache) {
    // A canvas made for another use is made again for this one.
    if (m_canvas != nullptr && !m_canvasBorrowed && m_canvas->flags != request.cacheFlags) destroyCacheCanvas();
    if (!hasCacheCanvas()) {
      destroyCacheCanvas();
      const std::int32_t w = std::max(m_cacheAllocWidth, m_cacheWidth);
      const std::int32_t h = std::max(m_cacheAllocHeight, m_cacheHeight);
      // A cache is requested in one of the two 32-bit formats; another value in m_pixelFormat,
      // such as 555, turns into premultiplied ARGB. The format the new canvas reports is then
      // stored back.
      const std::int32_t format = isWordFormat(m_pixelFormat) ? m_pixelFormat : kCanvasArgb32Premultiplied;
      m_canvas = w > 0 && h > 0 ? makeCanvas(request, w, h, format, request.cacheFlags, kCacheKindSurfaceAlternate)
                                : nullptr;
      if (m_canvas == nullptr) {
        made = false;
      } else {
        m_pixelFormat = m_canvas->pixelFormat;
        m_cacheAllocWidth = w;
        m_cacheAllocHeight = h;
        m_canvasBorrowed = false;
        // A new canvas holds none of the content, so older dirty rectangles are dropped and
        // replaced by one that covers the whole surface.
        m_dirtyTracking = true;
        m_dirty.count = 0;
        addDirtyRect(m_bounds, false);
      }
    }
  }
  // A request for a filter canvas is ignored, and does not count as a failure, when the surface
  // has no filters.
  if (request.needFilter && !m_filters.empty()) {
    if (m_filterCanvas != nullptr && m_filterCanvas->flags != request.filterFlags) destroyFilterCanvas();
    if (!hasFilterCanvas()) {
      destroyFilterCanvas();
      const std::int32_t w = std::max(m_filterAllocWidth, m_filterWidth);
      const std::int32_t h = std::max(m_filterAllocHeight, m_filterHeight);
      m_filterCanvas = w > 0 && h > 0 ? makeCanvas(request, w, h, kCanvasArgb32Premultiplied, request.filterFlags,
                                                   kCacheKindSurface)
                                      : nullptr;
      if (m_filterCanvas == nullptr) {
        made = false;
      } else {
        m_filterAllocWidth = w;
        m_filterAllocHeight = h;
        // The cache holds what the filters need: only they run again.
        m_flags |= kRefilter;
      }
    }
  }
  return made;
}

void Surface::releaseCanvases(bool reset) {
  // The fill reads the canvas's pixels; the layer fills of a direct draw
  // were painted by now.
  releaseDrawFill();
  releaseBackgroundFill();
  releaseScrollClip();
  destroyFilterCanvas();
  destroyCacheCanvas();
  if (!reset) return;
  // -1 cannot come out of surfacePixels, so these values mark the sizes as not computed and let
  // the next real size win in the std::max calls.
  m_cacheWidth = m_cacheHeight = m_cacheAllocWidth = m_cacheAllocHeight = -1;
  m_filterWidth = m_filterHeight = m_filterAllocWidth = m_filterAllocHeight = -1;
  m_pixelFormat = kNoCanvasFormat;
  m_cacheValid = false;
  m_previousState = m_state;
}

// Brings the content rectangle into the frame of its own matrix, rounds it outwards to whole
// pixels and sets the translation so that its corner lands on (0, 0). It has to run before
// placeCache or placeCacheUnderMatrix, which both read the bounds it stores.
void Surface::setRenderRecord(const MATRIX& m, const ColorTransform& cx, const SRECT& inOutRect,
                              std::int32_t swfVersion, const FilterScale& filterScale) {
  m_matrix = m;
  m_contentColorTransform = cx;
  const std::int32_t aa = m_antialias;
  SRECT content = inOutRect;
  if (rectIsEmpty(content)) {
    content = {0, 0, 0, 0};
  } else {
    // With aa = 4, tx = 10 and a span from 5 to 30, the offset gives -5 to 20 and the rounding -8
    // to 20. m_matrix.tx then becomes 8, so content at -8 is drawn at 0.
    rectOffset(-m.tx, -m.ty, content);
    content.xmin = surfaceFloorTo(content.xmin, aa);
    content.ymin = surfaceFloorTo(content.ymin, aa);
    content.xmax = -surfaceFloorTo(-content.xmax, aa);
    content.ymax = -surfaceFloorTo(-content.ymax, aa);
    // Up to version 8 the content gets aa - 1 more units to the right and below. That is less than
    // a pixel, but surfacePixels rounds up: with aa = 4, the span -8 to 20 is 7 pixels and -8 to
    // 23 is 8.
    if (swfVersion <= 8) {
      content.xmax += aa - 1;
      content.ymax += aa - 1;
    }
  }
  m_contentBounds = content;
  m_matrix.tx = -content.xmin;
  m_matrix.ty = -content.ymin;
  m_filterScale = filterScale;
  m_filterBounds = content;
  // Content without area is not grown, so a filter's reach alone does not give an empty surface a
  // size.
  if (!m_filters.empty() && content.xmax > content.xmin && content.ymax > content.ymin) {
    m_filterBounds = surfaceGrowByFilters(m_filters, content, content, aa, filterScale);
  }
}

// Places the cache by translation alone: of m just tx and ty are used, so the cached pixels must
// already have the right scale and rotation. Positions are in the parent's rasteriser units, sizes
// in pixels.
void Surface::placeCache(const MATRIX& m) {
  const std::int32_t aa = m_antialias;
  const SRECT& cb = m_contentBounds;
  // The origin is pixel-aligned; the cache reaches over the whole content
  // even when the translation is not a whole pixel.
  m_originX = surfaceFloorTo(cb.xmin + m.tx, aa);
  m_originY = surfaceFloorTo(cb.ymin + m.ty, aa);
  // Measured from the rounded origin, not from the content's own edge. With aa = 4, content 0 to
  // 20 and tx = 6, the origin is 4 and the right edge 26, which takes 6 pixels although the
  // content is 5 wide.
  m_cacheWidth = surfacePixels(m_originX, cb.xmax + m.tx, aa);
  m_cacheHeight = surfacePixels(m_originY, cb.ymax + m.ty, aa);
  // SRECT lists xmin, xmax, ymin, ymax, so both horizontal values come before the vertical ones.
  m_cacheBounds = {m_originX, m_originX + m_cacheWidth * aa, m_originY, m_originY + m_cacheHeight * aa};
  if (m_cacheWidth == 0 || m_cacheHeight == 0) rectSetEmpty(m_cacheBounds);
  // The filters reach whole pixels around the cache.
  const SRECT& fb = m_filterBounds;
  // Without filters the two bounds are equal and this is just the cache origin. The drawing
  // methods can therefore use the filter origin in both cases.
  m_filterOriginX = m_originX + surfaceFloorTo(fb.xmin - cb.xmin, aa);
  m_filterOriginY = m_originY + surfaceFloorTo(fb.ymin - cb.ymin, aa);
  m_filterWidth = m_cacheWidth;
  m_filterHeight = m_cacheHeight;
  if (!m_filters.empty() && !rectIsEmpty(m_cacheBounds)) {
    m_filterWidth = surfacePixels(m_filterOriginX, m_cacheBounds.xmax + surfaceCeilTo(fb.xmax - cb.xmax, aa), aa);
    m_filterHeight = surfacePixels(m_filterOriginY, m_cacheBounds.ymax + surfaceCeilTo(fb.ymax - cb.ymax, aa), aa);
  }
  m_screenBounds = m_cacheBounds;
  if (!rectIsEmpty(m_cacheBounds)) {
    m_screenBounds = {m_filterOriginX, m_filterOriginX + m_filterWidth * aa, m_filterOriginY,
                      m_filterOriginY + m_filterHeight * aa};
  }
  // The two matrices are opposites: this one takes parent coordinates to the cache, where its
  // corner is (0, 0), and m_drawMatrix takes the cache back to its place in the parent.
  m_contentOffsetMatrix = MATRIX{};
  m_contentOffsetMatrix.tx = -m_originX;
  m_contentOffsetMatrix.ty = -m_originY;
  m_drawMatrix = MATRIX{};
  m_drawMatrix.tx = m_originX;
  m_drawMatrix.ty = m_originY;
  m_bounds = {0, m_cacheWidth * aa, 0, m_cacheHeight * aa};
  m_placedByMatrix = false;
  m_dirtyTracking = true;
}

// Used when the cached pixels were made under one matrix and are shown under another. The sizes
// come from the stored bounds, while the difference between the matrices goes into m_drawMatrix
// and is applied at drawing time.
void Surface::placeCacheUnderMatrix(const MATRIX& m, bool swf8Rules) {
  const std::int32_t aa = m_antialias;
  // setRenderRecord moved the content to start at the cache's (0, 0).
  m_cacheWidth = surfacePixels(m_contentBounds.xmin, m_contentBounds.xmax, aa);
  m_cacheHeight = surfacePixels(m_contentBounds.ymin, m_contentBounds.ymax, aa);
  m_filterWidth = surfacePixels(m_filterBounds.xmin, m_filterBounds.xmax, aa);
  m_filterHeight = surfacePixels(m_filterBounds.ymin, m_filterBounds.ymax, aa);
  m_bounds = {0, m_cacheWidth * aa, 0, m_cacheHeight * aa};
  MATRIX inverse;
  if (!matrixInvert(m_matrix, inverse, swf8Rules)) {
    // A flat cache matrix leaves nothing to show.
    m_cacheWidth = m_cacheHeight = m_filterWidth = m_filterHeight = 0;
  }
  MATRIX outer = m;
  // The inverse undoes the matrix the cache was rendered with, then m is applied. A cache rendered
  // at scale 2 and shown at scale 3 is thus drawn at 1.5.
  matrixConcat(inverse, outer, m_drawMatrix);
  SRECT screen;
  rectSetEmpty(screen);
  if (m_cacheWidth > 0 && m_cacheHeight > 0) {
    // The drawn canvas in the cache's units: the filters' reach around it.
    const SRECT drawn = {m_filterBounds.xmin - m_contentBounds.xmin, m_filterBounds.xmax - m_contentBounds.xmin,
                         m_filterBounds.ymin - m_contentBounds.ymin, m_filterBounds.ymax - m_contentBounds.ymin};
    matrixTransformRect(m_drawMatrix, m_filters.empty() ? m_bounds : drawn, screen);
    // Whole pixels, one more on each side for the smoothed edges.
    screen.xmin = surfaceFloorTo(screen.xmin, aa) - aa;
    screen.ymin = surfaceFloorTo(screen.ymin, aa) - aa;
    screen.xmax = -surfaceFloorTo(-screen.xmax, aa) + aa;
    screen.ymax = -surfaceFloorTo(-screen.ymax, aa) + aa;
  }
  m_cacheBounds = screen;
  m_screenBounds = screen;
  m_originX = m_filterOriginX = rectIsEmpty(screen) ? 0 : screen.xmin;
  m_originY = m_filterOriginY = rectIsEmpty(screen) ? 0 : screen.ymin;
  m_contentOffsetMatrix = MATRIX{};
  // focusBounds and propagateDirtyRects read this flag to choose between m_drawMatrix and a plain
  // offset by the origin.
  m_placedByMatrix = true;
  m_dirtyTracking = true;
}

// Carries a rectangle from one surface's coordinates up to those of an enclosing one, a parent at
// a time. When from and to are the same, the rectangle comes back as it was.
SRECT Surface::focusBounds(const SubDisp* from, const SubDisp* to, const SRECT& bounds) {
  SRECT r = bounds;
  SRECT none;
  rectSetEmpty(none);
  for (const SubDisp* s = from; s != to; ) {
    // Only cached surfaces are composited into another one.
    const auto* cached = dynamic_cast<const Surface*>(s);
    // The cast also gives null when the parent chain ends before reaching to, so an unrelated pair
    // of surfaces yields an empty rectangle instead of a null access.
    if (cached == nullptr || rectIsEmpty(r)) return none;
    SRECT placed;
    if (cached->m_placedByMatrix) {
      matrixTransformRect(cached->m_drawMatrix, r, placed);
    } else {
      placed = r;
      rectOffset(cached->m_originX, cached->m_originY, placed);
    }
    r = placed;
    s = cached->m_parentSurface;
  }
  return r;
}

// A change inside the cache has to be repainted in the parent wherever it can show: the rectangle
// is widened by the filters, moved into the parent's coordinates and cut to the screen bounds. The
// rectangles stay in m_dirty, where applyFiltersDirty reads them too.
void Surface::propagateDirtyRects(SubDisp& parent) {
  rectListNormalize(m_dirty);
  const SRECT content = {0, m_contentBounds.xmax - m_contentBounds.xmin, 0, m_contentBounds.ymax - m_contentBounds.ymin};
  for (std::int32_t i = 0; i < m_dirty.count; ++i) {
    SRECT r = m_dirty.rects[i];
    if (!m_filters.empty() && !rectIsEmpty(r)) r = surfaceGrowByFilters(m_filters, content, r, m_antialias, m_filterScale);
    if (m_placedByMatrix) {
      SRECT placed;
      matrixTransformRect(m_drawMatrix, r, placed);
      // One pixel more on each side covers the smoothed edges of a cache drawn through a matrix,
      // matching the margin in placeCacheUnderMatrix.
      rectInflate(m_antialias, placed);
      r = placed;
    } else {
      rectOffset(m_originX, m_originY, r);
    }
    if (!rectTestOverlap(r, m_screenBounds)) continue;
    SRECT clipped;
    rectIntersect(r, m_screenBounds, clipped);
    parent.addDirtyRect(clipped, !m_cacheValid);
  }
}

void Surface::applyPendingScroll() {
  if ((m_scrollDeltaX != 0 || m_scrollDeltaY != 0) && hasCacheCanvas()) {
    canvasScroll(m_canvas, m_scrollDeltaX, m_scrollDeltaY, m_cacheHeight, m_cacheWidth);
  }
  // The deltas are cleared even when there was no canvas to scroll. A canvas made later is marked
  // dirty as a whole, so an old scroll must not be applied to it.
  m_scrollDeltaX = m_scrollDeltaY = 0;
}

// The rasteriser is made on first use and then kept. It takes its player from the parent passed in
// that first call; later calls return the same object.
RRasterizer& Surface::rasterizer(const RRasterizer& parent) {
  if (!m_raster) {
    m_raster = std::make_unique<RRasterizer>(nullptr);
    m_raster->setPlayer(parent.m_player);
  }
  return *m_raster;
}

// These tests are the preconditions of the loop in blitCacheDirect: both sides 32-bit and stored
// top row first, a target with memory behind it and no compositor, and a colour transform that is
// a single alpha factor.
bool Surface::canBlitDirectly(const RRasterizer& parent) const {
  Canvas* target = parent.m_canvas;
  if (target == nullptr || target->getGPUCompositing() != nullptr || target->isBottomUp()) return false;
  if (parent.m_baseAddr == nullptr || !isWordFormat(target->pixelFormat)) return false;
  const Canvas* drawn = drawnCanvas();
  if (drawn == nullptr || !drawn->isValid() || !isWordFormat(drawn->pixelFormat) || drawn->isBottomUp()) return false;
  return isAlphaScale(m_drawColorTransform);
}

// False means nothing was drawn and another path has to be used. True also covers a cache that
// lies wholly outside the locked rectangle, where there is nothing to draw.
bool Surface::blitCacheDirect(RRasterizer& parent) {
  if (!canBlitDirectly(parent)) return false;
  Canvas* target = parent.m_canvas;
  Canvas* source = drawnCanvas();
  const std::int32_t aa = m_antialias;
  // The division is exact for origins set by placeCache, which are multiples of aa. That matters
  // for negative ones, as integer division would otherwise round them towards zero.
  const std::int32_t x0 = m_filterOriginX / aa, y0 = m_filterOriginY / aa;
  SRECT destination = {x0, x0 + drawnWidth(), y0, y0 + drawnHeight()};
  SRECT clipped;
  rectIntersect(destination, parent.m_lockRect, clipped);
  if (rectIsEmpty(clipped) || clipped.xmin >= clipped.xmax || clipped.ymin >= clipped.ymax) return true;
  const std::uint32_t scale = m_drawColorTransform.flags == 0 ? 256 : std::uint32_t(m_drawColorTransform.aa);
  if (source->counterItem != nullptr) source->counterItem->touch();
  const bool opaqueSource = source->pixelFormat == kCanvasRgb32Opaque;
  const bool opaqueTarget = target->pixelFormat == kCanvasRgb32Opaque;
  for (std::int32_t y = clipped.ymin; y < clipped.ymax; ++y) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(source->pixels + std::ptrdiff_t(source->rowBytes) * (y - y0));
    auto* dst = reinterpret_cast<std::uint32_t*>(parent.m_baseAddr + std::ptrdiff_t(parent.m_rowBytes) * y);
    for (std::int32_t x = clipped.xmin; x < clipped.xmax; ++x) {
      std::uint32_t s = src[x - x0];
      // An opaque source gives its top byte no meaning as alpha, so it is set to 255 before the
      // blend reads it.
      if (opaqueSource) s |= 0xFF000000u;
      if (scale != 256) {
        std::uint32_t scaled = 0;
        // Scaling the colour bytes along with alpha keeps the pixel premultiplied. With a scale of
        // 128, 0x80402010 becomes 0x40201008.
        for (int shift = 0; shift < 32; shift += 8) scaled |= (((s >> shift & 0xFF) * scale) >> 8) << shift;
        s = scaled;
      }
      const std::uint32_t inverse = 255 - (s >> 24);
      if (inverse == 255) continue;
      const std::uint32_t d = dst[x];
      std::uint32_t out = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const auto below = std::int32_t((d >> shift & 0xFF) * inverse);
        // The source is laid over the target: its premultiplied channel plus the target's share
        // that shows through. For a channel of 100 with alpha 128 over 255, inverse is 127 and the
        // sum is about 227. The limit of 255 below stops rounding from carrying into the next
        // channel.
        const std::uint32_t channel = (s >> shift & 0xFF) + std::uint32_t(div255(below));
        out |= std::min<std::uint32_t>(channel, 255) << shift;
      }
      if (opaqueTarget) out |= 0xFF000000u;
      dst[x] = out;
    }
  }
  return true;
}

// The counterpart of blitCacheDirect for a target with a GPU compositor. It needs a premultiplied
// ARGB source, and false leaves the target untouched so that the caller can draw with a fill.
bool Surface::blitThroughCompositor(RRasterizer& parent) {
  Canvas* target = parent.m_canvas;
  IGPUCompositing* compositor = target != nullptr ? target->getGPUCompositing() : nullptr;
  Canvas* source = drawnCanvas();
  if (compositor == nullptr || source == nullptr || !source->isValid() ||
      source->pixelFormat != kCanvasArgb32Premultiplied || !isAlphaScale(m_drawColorTransform)) {
    return false;
  }
  const std::int32_t aa = m_antialias;
  const std::int32_t x0 = m_filterOriginX / aa, y0 = m_filterOriginY / aa;
  SRECT destination;
  rectIntersect({x0, x0 + drawnWidth(), y0, y0 + drawnHeight()}, parent.m_lockRect, destination);
  if (rectIsEmpty(destination) || destination.xmin >= destination.xmax || destination.ymin >= destination.ymax) {
    return true;
  }
  // The same area in the source's own pixels. If the cache starts at 10 and the visible part at
  // 25, the copy starts at source column 15.
  const SRECT from = {destination.xmin - x0, destination.xmax - x0, destination.ymin - y0, destination.ymax - y0};
  // What lies below reaches the target first.
  parent.flushBlendSurface();
  if (source->counterItem != nullptr) source->counterItem->touch();
  RBlendState record{};
  record.colorTransform = m_drawColorTransform;
  (void)compositor->blitSurface(from, destination, source, &record);
  return true;
}

void Surface::releaseDrawFill() {
  delete m_drawFill;
  m_drawFill = nullptr;
}

// The lock is held after the call, because the fill reads the pixels when the rasteriser paints.
// The flag keeps a second call from locking again, and each canvas has its own, since the drawn
// one can be either; the destroy methods undo the lock.
bool Surface::lockDrawnCanvas() {
  Canvas* drawn = drawnCanvas();
  if (drawn == nullptr || !drawn->isValid() || drawnWidth() <= 0 || drawnHeight() <= 0) return false;
  const std::uint32_t locked = drawn == m_filterCanvas ? kFilterCanvasLocked : kCacheCanvasLocked;
  if (!(m_flags & locked)) {
    if (!drawn->lock(nullptr)) return false;
    m_flags |= locked;
  }
  if (drawn->counterItem != nullptr) drawn->counterItem->touch();
  return true;
}

// The old fill refers to m_drawBitmap, so it is released before the bitmap is set up anew. The
// bitmap gets the drawn size and not the canvas size, since a cache canvas may be larger than the
// part in use.
bool Surface::bindDrawBitmap() {
  releaseDrawFill();
  if (!lockDrawnCanvas()) return false;
  Canvas* drawn = drawnCanvas();
  if (!m_drawBitmap) m_drawBitmap = std::make_unique<SBitmapCore>();
  m_drawBitmap->initFromCanvas(drawn, drawnWidth(), drawnHeight());
  return m_drawBitmap->m_baseAddr != nullptr;
}

bool Surface::drawCacheWithFill(RRasterizer& parent, const ColorTransform& cx, RColor* clip,
                                const ClipLayerList* layers) {
  if (!bindDrawBitmap()) return false;
  const std::int32_t aa = m_antialias;
  const std::int32_t px = m_filterOriginX / aa, py = m_filterOriginY / aa;
  // The device-to-bitmap matrix is a translation by whole pixels in 16.16.
  constexpr std::int32_t kReach = 0x7FFF;
  // 32767 * 0x10000 is 2147418112 and still fits in 32 bits, while 32768 would not. Farther
  // positions return false before a fill is made.
  if (px < -kReach || px > kReach || py < -kReach || py > kReach) return false;
  MATRIX toBitmap;
  toBitmap.tx = -px * 0x10000;
  toBitmap.ty = -py * 0x10000;
  m_drawFill = new RColor(&parent);
  m_drawFill->setBitmapFill(cx, m_drawBitmap.get(), toBitmap, true, false);
  m_drawFill->buildCache();
  if (m_drawFillEdges == nullptr) m_drawFillEdges = new REdge[4];
  const SRECT area = {m_filterOriginX, m_filterOriginX + drawnWidth() * aa, m_filterOriginY,
                      m_filterOriginY + drawnHeight() * aa};
  SPOINT corners[4];
  for (std::int32_t i = 0; i < 4; ++i) rectGetPoint(area, i, corners[i]);
  // A quad that yields no edges is not attached, yet the method still reports success: nothing is
  // visible, and another drawing path would not change that.
  if (buildQuadEdges(corners, m_drawFill, m_drawFillEdges) > 0) {
    parent.attachColors(m_drawFillEdges, m_drawFill, clip, layers != nullptr && layers->count > 0 ? layers : nullptr);
  }
  return true;
}

// The fill and its edges are members because the rasteriser goes on using them after this call.
// Calling it again replaces the fill, so the earlier one must have been painted by then.
void Surface::addBackground(RRasterizer& raster, const SPOINT corners[4], RColor* clip) {
  releaseBackgroundFill();
  m_backgroundFill = new RColor(&raster);
  const std::uint32_t word = backgroundWord();
  // The word is split as 0xRRGGBB: 0x336699 gives 0x33, 0x66 and 0x99. Its top byte is ignored and
  // alpha is set to 255, so the background is opaque.
  m_backgroundFill->setSolidColor(ColorTransform{}, std::int32_t(word >> 16 & 0xFF), std::int32_t(word >> 8 & 0xFF),
                                  std::int32_t(word & 0xFF), 255);
  m_backgroundFill->buildCache();
  if (m_backgroundEdges == nullptr) m_backgroundEdges = new REdge[4];
  if (buildQuadEdges(corners, m_backgroundFill, m_backgroundEdges) > 0) {
    raster.attachColors(m_backgroundEdges, m_backgroundFill, clip, nullptr);
  }
}

void Surface::releaseBackgroundFill() {
  delete m_backgroundFill;
  m_backgroundFill = nullptr;
}

// The caller has to draw the scrolled content with the clip returned here. It is the new clip,
// linked to the outer one, or the outer clip itself when the quad has no edges.
RColor* Surface::beginScrollClip(RRasterizer& raster, const SPOINT corners[4], RColor* clip) {
  releaseScrollClip();
  m_scrollClipFill = new RColor(&raster);
  m_scrollClipFill->setColorType(kColorClip);
  if (m_scrollClipEdges == nullptr) m_scrollClipEdges = new REdge[4];
  if (buildQuadEdges(corners, m_scrollClipFill, m_scrollClipEdges) == 0) return clip;
  raster.attachColors(m_scrollClipEdges, m_scrollClipFill, clip != nullptr ? clip : RColor::clipChainEnd(), nullptr);
  return m_scrollClipFill;
}

void Surface::releaseScrollClip() {
  delete m_scrollClipFill;
  m_scrollClipFill = nullptr;
}

bool Surface::drawCacheThroughMatrix(RRasterizer& parent, const ColorTransform& cx, RColor* clip,
                                     const ClipLayerList* layers) {
  if (!bindDrawBitmap()) return false;
  // The cache is a bitmap of 20 units a pixel: to the cache's units, then
  // through the draw matrix to the parent's.
  const float toCache = float(m_antialias) / 20.0f;
  MATRIX place, drawMatrix = m_drawMatrix, toParent;
  matrixSetFloatScale(toCache, toCache, place);
  if (!m_filters.empty()) {
    // The filter canvas starts the filters' reach before the cache.
    place.tx = surfaceFloorTo(m_filterBounds.xmin - m_contentBounds.xmin, m_antialias);
    place.ty = surfaceFloorTo(m_filterBounds.ymin - m_contentBounds.ymin, m_antialias);
  }
  matrixConcat(place, drawMatrix, toParent);
  MATRIX bitmapMatrix, fillMatrix;
  matrixSetScale(20 << 16, 20 << 16, bitmapMatrix);
  // Checked before the fill is created, so a matrix that cannot be turned into a fill matrix
  // leaves no fill behind.
  if (!computeBitmapFillMatrix(toParent, bitmapMatrix, parent.m_antialias, fillMatrix)) return false;
  m_drawFill = new RColor(&parent);
  m_drawFill->setBitmapFill(cx, m_drawBitmap.get(), fillMatrix, true, true);
  m_drawFill->buildCache();
  if (m_drawFillEdges == nullptr) m_drawFillEdges = new REdge[4];
  const SRECT area = {0, drawnWidth() * 20, 0, drawnHeight() * 20};
  SPOINT corners[4];
  for (std::int32_t i = 0; i < 4; ++i) {
    SPOINT p;
    rectGetPoint(area, i, p);
    // The corners take the same matrix as the pixels, so under rotation or skew the quad still
    // fits the drawn bitmap.
    matrixTransformPoint(toParent, p, corners[i]);
  }
  if (buildQuadEdges(corners, m_drawFill, m_drawFillEdges) > 0) {
    parent.attachColors(m_drawFillEdges, m_drawFill, clip, layers != nullptr && layers->count > 0 ? layers : nullptr);
  }
  return true;
}

// Runs the whole list on the whole cache, in pixels rather than rasteriser units. On false the
// filter canvas may hold no complete result, because it is cleared and written by the last filter
// alone.
bool Surface::applyFiltersFull(const ColorTransform& cx) {
  if (!hasCacheCanvas() || !hasFilterCanvas() || m_filters.empty()) return false;
  if (m_canvas->counterItem != nullptr) m_canvas->counterItem->touch();
  if (m_filterCanvas->counterItem != nullptr) m_filterCanvas->counterItem->touch();
  Canvas* source = m_canvas;
  std::unique_ptr<Canvas> temporary;
  SRECT sourceRect = {0, m_cacheWidth, 0, m_cacheHeight};
  for (SurfaceFilter* f = m_filters.head(); f != nullptr; f = f->m_next) {
    SRECT reach;
    f->outputBounds(sourceRect, sourceRect, reach, 1, m_filterScale);
    Canvas* target = m_filterCanvas;
    std::unique_ptr<Canvas> next;
    if (f->m_next != nullptr) {
      // Each filter between the first and the last writes a canvas of its
      // reach, whose (0, 0) is the reach's top-left corner.
      next.reset(filter_support::createTemporaryCanvas(*source, filter_support::width(reach),
                                                       filter_support::height(reach), kCanvasArgb32Premultiplied));
      if (next == nullptr) return false;
      target = next.get();
    }
    canvasFillRect(target, {0, target->width, 0, target->height}, 0);
    if (!f->apply(source, sourceRect, target, reach, sourceRect, m_filterScale)) return false;
    if (next != nullptr) {
      // The move frees the previous intermediate canvas, which apply has finished reading, and
      // keeps the new one alive while source points to it. A filter reaching 5 pixels each way
      // turns a 100 by 50 source into 110 by 60, and the next one starts from that at (0, 0).
      temporary = std::move(next);
      source = temporary.get();
      sourceRect = {0, filter_support::width(reach), 0, filter_support::height(reach)};
    }
  }
  // The colour transform belongs to the finished picture, so it runs once after the last filter.
  // Applied earlier, it would change what the later filters read.
  if (cx.flags != 0) colorTransformRect(m_filterCanvas, {0, m_filterWidth, 0, m_filterHeight}, cx);
  return true;
}

// Repeats the filter for the changed areas and leaves the rest of the filter canvas as it was.
// Only the first filter runs, straight into the filter canvas, so it serves a list of one; a
// longer list needs applyFiltersFull.
bool Surface::applyFiltersDirty(const ColorTransform& cx) {
  SurfaceFilter* f = m_filters.head();
  if (!hasCacheCanvas() || !hasFilterCanvas() || f == nullptr) return false;
  if (m_canvas->counterItem != nullptr) m_canvas->counterItem->touch();
  if (m_filterCanvas->counterItem != nullptr) m_filterCanvas->counterItem->touch();
  const SRECT cache = {0, m_cacheWidth, 0, m_cacheHeight};
  // Where the filter puts the cache's (0, 0) in the filter canvas.
  SRECT probe;
  // A test square shows how far the filter reaches to the left and above. If probe.xmin is -5, an
  // area with a reach from 15 to 35 is written at 20 to 40 in the filter canvas.
  f->outputBounds({0, 100, 0, 100}, {0, 100, 0, 100}, probe, 1, m_filterScale);
  bool applied = true;
  for (std::int32_t i = 0; i < m_dirty.count; ++i) {
    SRECT pixels = m_dirty.rects[i];
    if (rectIsEmpty(pixels)) continue;
    rectScaleDownForAntialias(pixels, m_antialias);
    const SRECT area = filter_support::intersect(pixels, cache);
    if (!filter_support::hasArea(area)) continue;
    SRECT reach;
    f->outputBounds(cache, area, reach, 1, m_filterScale);
    const SRECT written = filter_support::offset(reach, -probe.xmin, -probe.ymin);
    // The old result is wiped first, so that neither the filter's output nor the colour transform
    // is applied on top of earlier pixels.
    canvasFillRect(m_filterCanvas, written, 0);
    if (!f->apply(m_canvas, area, m_filterCanvas, reach, cache, m_filterScale)) {
      // A failed area does not stop the others, but the false result tells the caller that the
      // filter canvas is not fully up to date.
      applied = false;
      continue;
    }
    if (cx.flags != 0) colorTransformRect(m_filterCanvas, written, cx);
  }
  return applied;
}

// Keeps the cache where the mask covers it, in proportion to the mask's alpha, and clears the
// rest. With atOrigin the cache's corner is taken as (0, 0) instead of its place in the parent.
void Surface::applyMask(const Surface& mask, bool atOrigin) {
  if (!hasCacheCanvas() || m_cacheWidth <= 0 || m_cacheHeight <= 0) return;
  const std::int32_t aa = m_antialias;
  const SRECT mine = atOrigin ? SRECT{0, m_cacheWidth, 0, m_cacheHeight}
                              : SRECT{m_originX / aa, m_originX / aa + m_cacheWidth, m_originY / aa,
                                      m_originY / aa + m_cacheHeight};
  const std::int32_t maskAa = mask.m_antialias;
  Canvas* pixels = mask.drawnCanvas();
  // The mask is used as it is drawn, so its filter origin and drawn size count, and they are
  // divided by its own antialias factor, which may differ from this surface's.
  const SRECT theirs = {mask.m_filterOriginX / maskAa, mask.m_filterOriginX / maskAa + mask.drawnWidth(),
                        mask.m_filterOriginY / maskAa, mask.m_filterOriginY / maskAa + mask.drawnHeight()};
  const SRECT overlap = filter_support::intersect(mine, theirs);
  const SRECT whole = {0, m_cacheWidth, 0, m_cacheHeight};
  const bool usable = pixels != nullptr && pixels->isValid() && isWordFormat(pixels->pixelFormat) &&
                      isWordFormat(m_canvas->pixelFormat);
  // Without readable mask pixels or a common area nothing shows through the mask, so the cache is
  // emptied rather than left unmasked.
  if (!usable || !filter_support::hasArea(overlap)) {
    canvasFillRect(m_canvas, whole, 0);
    return;
  }
  // The overlap in this cache's pixels; the rest of the cache is cleared.
  const SRECT kept = filter_support::offset(overlap, -mine.xmin, -mine.ymin);
  if (m_canvas->lock(&kept)) {
    if (pixels->lock(nullptr)) {
      const bool opaqueMask = pixels->pixelFormat == kCanvasRgb32Opaque;
      for (std::int32_t y = overlap.ymin; y < overlap.ymax; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(
            canvasPixelAddress(m_canvas, {overlap.xmin - mine.xmin, y - mine.ymin}, nullptr));
        const auto* alpha = reinterpret_cast<const std::uint32_t*>(
            canvasPixelAddress(pixels, {overlap.xmin - theirs.xmin, y - theirs.ymin}, nullptr));
        // An opaque mask has no alpha to apply, so the pixels under it stay as they are.
        if (!opaqueMask) maskRowByAlpha(row, alpha, overlap.xmax - overlap.xmin);
      }
      pixels->unlock(false);
    }
    m_canvas->unlock(true);
  }
  SRECT outside[4];
  // What remains of the cache around the kept part is at most four rectangles. With the cache at
  // 10 to 110 and the mask from 30 to 200, columns 20 to 100 are kept and 0 to 20 cleared.
  const std::int32_t n = filter_support::subtract(whole, kept, outside);
  for (std::int32_t i = 0; i < n; ++i) canvasFillRect(m_canvas, outside[i], 0);
}

// Moves an already placed surface within its parent without placing it again. The values measured
// in the parent shift together; m_bounds and m_contentBounds stay, as they do not depend on the
// place.
void Surface::offsetBounds(std::int32_t dx, std::int32_t dy) {
  m_originX += dx;
  m_originY += dy;
  m_filterOriginX += dx;
  m_filterOriginY += dy;
  // Empty rectangles are left alone, because shifting their values could destroy the mark that
  // rectIsEmpty looks for.
  if (!rectIsEmpty(m_cacheBounds)) rectOffset(dx, dy, m_cacheBounds);
  if (!rectIsEmpty(m_screenBounds)) rectOffset(dx, dy, m_screenBounds);
  // This matrix leads from the parent into the cache, so it moves the opposite way.
  m_contentOffsetMatrix.tx -= dx;
  m_contentOffsetMatrix.ty -= dy;
  m_drawMatrix.tx += dx;
  m_drawMatrix.ty += dy;
  // The previous draw matrix moves by the same amount, so its difference from the current one
  // stays the same.
  m_previousDrawMatrix.tx += dx;
  m_previousDrawMatrix.ty += dy;
  m_objectMatrix.tx += dx;
  m_objectMatrix.ty += dy;
}

}  // namespace coreplayer
