// render/surface/cached_surface.h: coreplayer::Surface, the private drawing
// surface of a display object cached as a bitmap or filtered: the object and
// its subtree are rendered into an off-screen canvas (the SubDisp canvas) in
// rasteriser units whose (0, 0) is the cache origin, only the dirty parts are
// rendered again, the object's filters turn the cache into the filter canvas,
// and the result is composited into the surface the object's parent draws
// into. This file owns the surface's state, the two canvases and their sizes
// (each counted in the player's bitmap cache, which may purge them), the
// placement of the cache in its parent, the filter passes, the alpha mask
// and the composition; walking the display objects that fill the cache is
// the display list's (player/display/s_object_surface.cpp). Player thread.
#pragma once

#include <cstdint>
#include <memory>

#include "player/core/geometry.h"
#include "render/filters/surface_filter.h"
#include "render/surface/sub_disp.h"
#include "render/surface/surface_filter_list.h"

class BitmapCache;
class DisplayContext;
class RColor;
class RRasterizer;
class SBitmapCore;
struct ClipLayerList;
struct REdge;

namespace coreplayer {

// The reasons for a surface and their parameters; copied as a whole.
struct SurfaceState {
  std::uint32_t mode = 0;
  std::int32_t scrollX = 0, scrollY = 0, scrollWidth = 0, scrollHeight = 0;  // twips
  std::uint32_t background = 0xFFFFFFFF;                                     // bytes blue, green, red, alpha
  [[nodiscard]] bool operator==(const SurfaceState&) const = default;
};

class Surface : public SubDisp {
 public:
  // Mode bits.
  static constexpr std::uint32_t kModeCacheAsBitmap = 0x02;
  static constexpr std::uint32_t kModeOpaqueBackground = 0x04;
  static constexpr std::uint32_t kModeScrollRect = 0x08;
  static constexpr std::uint32_t kModeFilters = 0x10;
  static constexpr std::uint32_t kModeThreeD = 0x20;
  // An object draws through its surface when one of these is set.
  static constexpr std::uint32_t kModeUsed = 0x3E;
  // The modes that cache pixels (cacheAsBitmap, filters, 3D).
  static constexpr std::uint32_t kModeCaching = 0x32;
  // Bits of m_flags.
  static constexpr std::uint32_t kAlwaysAlpha = 0x01;
  static constexpr std::uint32_t kNoCache = 0x02;
  static constexpr std::uint32_t kWasVisible = 0x04;
  static constexpr std::uint32_t kRefilter = 0x08;
  static constexpr std::uint32_t kHadFilters = 0x10;
  static constexpr std::uint32_t kRedrawRequested = 0x20;
  static constexpr std::uint32_t kSizeWarned = 0x40;
  // A fill reads the canvas: it stays locked, and the bitmap cache leaves it.
  static constexpr std::uint32_t kCacheCanvasLocked = 0x80;
  static constexpr std::uint32_t kFilterCanvasLocked = 0x100;
  // The cache holds an object cut by a mask drawn outside it, or a mask of
  // an object drawn outside it: where the cache moves, the cut moves too.
  static constexpr std::uint32_t kHoldsMaskedFromOutside = 0x200;
  // Creation flags of the two canvases.
  static constexpr std::uint32_t kCacheCanvasFlags = 0x4100;
  static constexpr std::uint32_t kFilterCanvasFlags = 0x2100;

  // Sets kHoldsMaskedFromOutside on what an object is drawn into, when that
  // is a cache, and on each cache that one is composited into up to the
  // surface the other side of the mask pair is drawn into (left unmarked;
  // the stage's main surface keeps no such mark): a move of any of them
  // moves the cut against the mask, whichever is visited that frame.
  static void markHoldsMaskedFromOutside(SubDisp* drawnInto, const SubDisp* otherSideDrawnInto = nullptr) {
    for (SubDisp* s = drawnInto; s != nullptr && s != otherSideDrawnInto;) {
      auto* cache = dynamic_cast<Surface*>(s);
      if (cache == nullptr) return;
      cache->m_flags |= kHoldsMaskedFromOutside;
      s = cache->m_parentSurface;
    }
  }

  // antialias: the factor of the display list's rasteriser; alwaysAlpha
  // when the player renders through the GPU (render mode 4).
  Surface(std::int32_t antialias, DisplayList* owner, CorePlayer* player, bool alwaysAlpha);
  ~Surface() override;

  // ---- sizes and canvases ----
  // What new canvases come from and where they are counted.
  struct CanvasRequest {
    ::DisplayContext* context = nullptr;  // the view's; null: memory canvases of our own
    BitmapCache* cache = nullptr;       // null: not counted
    std::int32_t characterType = 0;     // the object's, for the purge rules
    bool needCache = true;
    bool needFilter = true;             // only with filters
    std::uint32_t cacheFlags = kCacheCanvasFlags;
    std::uint32_t filterFlags = kFilterCanvasFlags;
  };

  // 8 with filters, without an opaque background, with forceAlpha or
  // alwaysAlpha; else 4 in a 16-bit parent, 7 otherwise.
  [[nodiscard]] std::int32_t chooseFormat(std::int32_t parentFormat, bool forceAlpha) const;
  // The cache canvas is missing, too small, more than a third too large,
  // or of another format.
  [[nodiscard]] bool needsNewCacheCanvas(std::int32_t parentFormat, bool forceAlpha);
  // The filter canvas is missing, of another size than needed (never kept
  // larger) or not of format 8. False while no filter canvas is needed.
  [[nodiscard]] bool needsNewFilterCanvas();
  // Destroys the canvases that must be made again and sets the format;
  // true when one was dropped or there is no cache canvas.
  bool dropStaleCanvases(std::int32_t parentFormat, bool forceAlpha);
  // No caching mode, the no-cache flag, or a size the player refuses.
  [[nodiscard]] bool cannotCache() const;
  // The player refuses the cache size or (with filters) the filter size.
  [[nodiscard]] bool cacheSizeRefused() const;
  [[nodiscard]] bool filterSizeRefused() const;
  // The surface's area meets the parent's drawable bounds (or is empty):
  // off-screen surfaces give their canvas back.
  [[nodiscard]] bool isVisibleIn(const SubDisp& parent) const;
  // Makes the canvases asked for that are missing or were made with other
  // creation flags, each of the size allocated (the cache canvas in
  // m_pixelFormat, the filter canvas in format 8) and counted in the cache.
  // A new cache canvas resets the dirty list to the whole cache; a new
  // filter canvas asks for the whole filter chain. False when a canvas
  // asked for cannot be made.
  bool ensureCanvases(const CanvasRequest& request);
  // Memory canvases of our own, uncounted.
  bool ensureCanvases();
  // Frees the canvases; with reset also the sizes, the format, validity and
  // the previous state (the surface is no longer used).
  void releaseCanvases(bool reset);
  // Whether a canvas is there and usable.
  [[nodiscard]] bool hasCacheCanvas() const;
  [[nodiscard]] bool hasFilterCanvas() const;
  // The canvas composited into the parent (the filter canvas with filters,
  // else the cache canvas), its size in pixels and, in the parent's units,
  // its top-left corner (m_filterOriginX, m_filterOriginY).
  [[nodiscard]] Canvas* drawnCanvas() const { return m_filters.empty() ? m_canvas : m_filterCanvas; }
  [[nodiscard]] std::int32_t drawnWidth() const { return m_filters.empty() ? m_cacheWidth : m_filterWidth; }
  [[nodiscard]] std::int32_t drawnHeight() const { return m_filters.empty() ? m_cacheHeight : m_filterHeight; }
  // Locks the drawn canvas for as long as fills may read it (the bitmap
  // cache leaves a locked canvas alone) and touches its cache item; false
  // without a usable drawn canvas.
  bool lockDrawnCanvas();
  // The filter canvas size for a rectangle in the surface's units (pixels,
  // rounded up); true when it changed.
  bool setFilterSize(const SRECT& rect);

  // ---- filters and masks ----
  // Runs the whole chain over the whole cache into the filter canvas
  // (temporary canvases between two filters), then applies the colour
  // transform (when it has terms) to the result. False without both
  // canvases or when a filter fails.
  bool applyFiltersFull(const ColorTransform& cx);
  // Runs the one filter over each dirty rectangle of the cache into the
  // part of the filter canvas it reaches, then the colour transform there.
  bool applyFiltersDirty(const ColorTransform& cx);
  // Multiplies the cache by the alpha of the mask's drawn pixels where the
  // two overlap in the parent (this cache at (0, 0) with atOrigin, else at
  // its origin) and clears the rest of the cache; a mask without pixels or
  // one that misses clears the whole cache.
  void applyMask(const Surface& mask, bool atOrigin);
  // The cache moved by (dx, dy) in the parent's units along with its
  // parent's scrolled pixels: origins, bounds and offsets follow.
  void offsetBounds(std::int32_t dx, std::int32_t dy);

  // ---- placement ----
  // The object's transform (m, to the parent surface's units) and colour
  // transform as the render walk has them, with the bounds of the subtree
  // under m in inOutRect: the content bounds relative to m's translation,
  // snapped out to the anti-alias factor, and the filter bounds.
  // Every filter grows the filter bounds by its reach at filterScale (the
  // stage's scale: the filters' pixels are stage pixels).
  void setRenderRecord(const MATRIX& m, const ColorTransform& cx, const SRECT& inOutRect, std::int32_t swfVersion,
                       const FilterScale& filterScale = FilterScale{});
  // Sizes, origin and the content offset for a transform (2D): the cache's
  // top-left corner in the parent lies at (m_originX, m_originY), the
  // filter canvas's at (m_filterOriginX, m_filterOriginY).
  void placeCache(const MATRIX& m);
  // Placement under a cache-as-bitmap matrix: the content was rendered
  // with m_matrix (set by setRenderRecord from that matrix), so the cache
  // is composited with m_drawMatrix = the inverse of m_matrix followed by
  // the object's transform m; the screen bounds are the cache's rectangle
  // under it.
  void placeCacheUnderMatrix(const MATRIX& m, bool swf8Rules);
  // The cache's dirty rectangles grown by the filters' reach and moved to
  // the parent's units, added there.
  void propagateDirtyRects(SubDisp& parent);
  // A rectangle in the units of surface `from` mapped into those of `to`
  // through the placements of the cached surfaces between them (each
  // surface into the one it was composited into). Empty when `to` is not
  // reached.
  [[nodiscard]] static SRECT focusBounds(const SubDisp* from, const SubDisp* to, const SRECT& bounds);
  // The opaque background as a 32-bit word (alpha 255).
  [[nodiscard]] std::uint32_t backgroundWord() const { return m_state.background | 0xFF000000u; }
  // Shifts the cached pixels by the pending scroll; both deltas become 0.
  void applyPendingScroll();
  // The rasteriser that renders the cache (made on first use with the
  // parent's player).
  RRasterizer& rasterizer(const RRasterizer& parent);
  // That rasteriser, or null before the first use.
  [[nodiscard]] const RRasterizer* ownRasterizer() const { return m_raster.get(); }

  // ---- composition ----
  // Whether the drawn canvas can be copied 1:1 over that target: a 32-bit
  // memory canvas on both sides and a draw colour transform that at most
  // scales alpha.
  [[nodiscard]] bool canBlitDirectly(const RRasterizer& parent) const;
  // Copies the drawn canvas over the target (source over, the draw colour
  // transform's alpha applied), clipped to the rasteriser's clip; false
  // when canBlitDirectly says no.
  bool blitCacheDirect(RRasterizer& parent);
  // On a GPU-composited target: paints what lies below, then has the
  // target's compositor copy the drawn canvas (premultiplied) at its
  // origin, cut to the rasteriser's clip, faded by the draw colour
  // transform's alpha. False when the target has no compositor or the
  // drawn canvas is not of that kind.
  bool blitThroughCompositor(RRasterizer& parent);
  // Paints the drawn canvas through a clipped bitmap fill of the parent
  // rasteriser at its origin, with the colour transform, inside the clip fill
  // (null: none) and the layers; the fill lives until the next call. False
  // without a cache canvas or when the origin is out of the fill's reach.
  bool drawCacheWithFill(RRasterizer& parent, const ColorTransform& cx, RColor* clip, const ClipLayerList* layers);
  // As drawCacheWithFill, the cache placed by m_drawMatrix (a cache-as-
  // bitmap matrix: scaled, rotated or skewed), smoothed.
  bool drawCacheThroughMatrix(RRasterizer& parent, const ColorTransform& cx, RColor* clip,
                              const ClipLayerList* layers);

  // Adds the opaque background as a solid quad (the object's rectangle
  // under the content matrix) inside the clip fill (null: none); it lives
  // until releaseBackgroundFill or the next call.
  void addBackground(RRasterizer& raster, const SPOINT corners[4], RColor* clip);
  void releaseBackgroundFill();
  // Adds the scroll rectangle's quad as a clip fill inside `clip` (null:
  // none) and answers it: the content drawn with it is cut to the quad.
  // Without edges `clip` is answered. It lives until releaseScrollClip or
  // the next call.
  RColor* beginScrollClip(RRasterizer& raster, const SPOINT corners[4], RColor* clip);
  void releaseScrollClip();

  // ---- state ----
  SurfaceState m_state;
  SurfaceState m_previousState;
  std::uint32_t m_flags = 0;
  bool m_cacheValid = false;
  // Set by the setters: the next update redraws the whole cache.
  bool m_redrawAll = false;
  SurfaceFilterList m_filters;
  // The stage's scale the filter bounds were taken at.
  FilterScale m_filterScale;
  // Set while the surface renders its cache or composites itself (its
  // canvases are not purged then).
  bool m_busy = false;
  // What this surface added to its bitmap cache's pending canvas bytes, and
  // in which update pass.
  std::uint64_t m_pendingBytes = 0;
  std::uint32_t m_pendingPass = 0;
  // The canvas the filter chain writes (format 8), or null.
  Canvas* m_filterCanvas = nullptr;
  // Renders of the cache so far; an alpha mask's count, origin and surface
  // as this cache was last masked with them (compared, never followed).
  std::uint32_t m_renderCount = 0;
  const Surface* m_maskSurface = nullptr;
  std::uint32_t m_maskRenderCount = 0;
  std::int32_t m_maskOriginX = 0, m_maskOriginY = 0;

  std::int32_t m_cacheWidth = -1, m_cacheHeight = -1;            // pixels
  std::int32_t m_cacheAllocWidth = -1, m_cacheAllocHeight = -1;  // -1: none
  std::int32_t m_filterWidth = -1, m_filterHeight = -1;
  std::int32_t m_filterAllocWidth = -1, m_filterAllocHeight = -1;
  // Rectangle of the cache in the parent's units.
  SRECT m_cacheBounds{};
  // The subtree's bounds relative to the transform's translation.
  SRECT m_contentBounds{};
  SRECT m_filterBounds{};
  // The surface's area in the parent (visibility, clip tests, repainting).
  SRECT m_screenBounds{};
  MATRIX m_matrix, m_previousMatrix;
  ColorTransform m_contentColorTransform, m_previousContentColorTransform;
  MATRIX m_drawMatrix, m_previousDrawMatrix;
  ColorTransform m_drawColorTransform, m_previousDrawColorTransform;
  // The translation that moves the cache origin to the canvas's (0, 0);
  // identity while the surface is not cached.
  MATRIX m_contentOffsetMatrix;
  MATRIX m_scrollOffsetMatrix;
  std::int32_t m_originX = 0, m_originY = 0;
  // Pending shift of the cached pixels for a scroll (pixels), 0 when none.
  std::int32_t m_scrollDeltaX = 0, m_scrollDeltaY = 0;
  // The cache is placed by m_drawMatrix rather than at the origin (a
  // cache-as-bitmap matrix is in use).
  bool m_placedByMatrix = false;
  // The object's transform of the last update (to the parent's units).
  MATRIX m_objectMatrix;
  // Where that transform put the object's origin on the stage (through the
  // placements of the caches holding it), in the stage's units.
  SPOINT m_objectStagePlace{};
  std::int32_t m_filterOriginX = 0, m_filterOriginY = 0;
  // The surface the cache was composited into (counted).
  SubDisp* m_parentSurface = nullptr;

 private:
  void releaseDrawFill();
  // Releases the draw fill and binds the draw bitmap to the drawn canvas
  // (locked from now on); false without pixels to draw.
  bool bindDrawBitmap();
  // A new canvas from the request's context (or of our own), counted.
  Canvas* makeCanvas(const CanvasRequest& request, std::int32_t width, std::int32_t height, std::int32_t format,
                     std::uint32_t flags, std::int32_t kind);
  void destroyCacheCanvas();
  void destroyFilterCanvas();

  std::unique_ptr<RRasterizer> m_raster;
  // The bitmap fill, its edges and the bitmap over the cache canvas that
  // drawCacheWithFill attaches to the parent rasteriser.
  RColor* m_drawFill = nullptr;
  RColor* m_backgroundFill = nullptr;
  REdge* m_backgroundEdges = nullptr;
  RColor* m_scrollClipFill = nullptr;
  REdge* m_scrollClipEdges = nullptr;
  REdge* m_drawFillEdges = nullptr;
  std::unique_ptr<SBitmapCore> m_drawBitmap;
};

}  // namespace coreplayer
