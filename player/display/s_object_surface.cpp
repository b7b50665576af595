// player/display/s_object_surface.cpp: the display list's side of cached
// surfaces: the object's bitmap surface and its setters, the surface settings
// of place records, the update pass's questions (does the cached image need
// redrawing, which surface and matrix the children draw with) and rendering
// through the cache. The surface's pixel work is render/surface's
// (cached_surface.h); everything here walks display objects.
#include "player/display/s_object.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/render_transform.h"
#include "player/display/scale9_mapping.h"
#include "player/display/surface_cache_budget.h"
#include "player/swf/place_info.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/bitmap/bitmap_cache.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/gpu/canvas.h"
#include "render/raster/rasterizer.h"
#include "render/surface/cached_surface.h"

namespace {

// Frees the drawings of the cached object's subtree, made for the cache's
// rasteriser. A script mask inside keeps its own: it may be clipping its
// partner in the pass that draws this cache, and it is made again whenever
// it is applied.
void freeSubtreeDrawings(SObject& object) {
  for (SObject* child = object.firstChild(); child != nullptr; child = child->nextSibling()) {
    if ((child->m_flags & SObject::kIsMask) == 0) child->freeRenderCache();
    freeSubtreeDrawings(*child);
  }
}

// Where a transform into `parent`'s units puts the object's origin on the
// stage of `displayList`: through the placements of the caches between
// them, or the translation itself when the stage is not reached.
SPOINT stagePlace(const SubDisp* parent, const DisplayList* displayList, const MATRIX& m) {
  const SubDisp* stage = displayList != nullptr ? displayList->mainSurface() : nullptr;
  if (stage == nullptr) return {m.tx, m.ty};
  const SRECT placed = coreplayer::Surface::focusBounds(parent, stage, SRECT{m.tx, m.tx, m.ty, m.ty});
  if (rectIsEmpty(placed)) return {m.tx, m.ty};
  return {placed.xmin, placed.ymin};
}

// Only alpha is scaled down: the cache survives such changes and the alpha
// is applied when it is composited.
bool onlyScalesAlphaDown(const ColorTransform& cx) {
  return cx.flags == 0 || (cx.aa <= 256 && cx.ra == 256 && cx.ga == 256 && cx.ba == 256 && cx.ab == 0 && cx.rb == 0 &&
                           cx.gb == 0 && cx.bb == 0);
}

// Character types whose own content change does not by itself redraw the
// cache (shapes, sprites, loaded movies: their changes arrive as dirty
// rectangles or moves).
bool changeNeedsNoRedraw(const SObject& object) {
  const std::int32_t type = object.m_characterType;
  return object.m_character != nullptr && (type == kCharShape || type == kCharSprite || type == kCharScriptSprite);
}

void addGrown(SubDisp* surface, const SRECT& rect) {
  if (surface != nullptr && !rectIsEmpty(rect)) surface->addDirtyRect(rect, true);
}

// Where the object's new canvases come from: its stage's display context
// (made as the view makes canvases), counted in the player's bitmap cache.
coreplayer::Surface::CanvasRequest surfaceCanvasRequest(const SObject& object) {
  coreplayer::Surface::CanvasRequest request;
  if (const DisplayList* displayList = object.getDisplayList()) {
    request.context = displayList->displayContext();
    if (ScriptPlayer* movie = displayList->rootMovie()) request.cache = movie->host().bitmapCache();
  } else if (const auto* main = dynamic_cast<const DisplayList*>(object.player().m_displayList)) {
    // Off the stage (a capture of it) its canvases still count against the
    // budget of the player's caches.
    if (ScriptPlayer* movie = main->rootMovie()) request.cache = movie->host().bitmapCache();
  }
  request.characterType = object.m_characterType;
  return request;
}

std::uint64_t canvasBytes(std::int32_t width, std::int32_t height) {
  return width > 0 && height > 0 ? std::uint64_t(width) * std::uint64_t(height) * 4 : 0;
}

std::uint64_t countedBytes(const Canvas* canvas) {
  return canvas != nullptr && canvas->counterItem != nullptr ? canvas->counterItem->size() : 0;
}

// Whether the surface's canvases, as it is placed now, fit in the budget
// for cached surfaces beside what the other caches hold and what surfaces
// decided earlier in this update pass will make. Canvases it holds are
// counted at their size; new ones at the size they will be made (the
// largest it had in each dimension). What it will make beyond what it
// holds is noted as pending for the rest of the pass.
bool claimCacheBudget(const SObject& object, coreplayer::Surface& s) {
  BitmapCache* cache = surfaceCanvasRequest(object).cache;
  if (cache == nullptr) return true;
  const std::uint64_t held = countedBytes(s.m_canvas) + countedBytes(s.m_filterCanvas);
  std::uint64_t wanted = 0;
  const bool canvasFits = s.m_canvas != nullptr && s.m_cacheAllocWidth >= s.m_cacheWidth &&
                          s.m_cacheAllocHeight >= s.m_cacheHeight;
  wanted += canvasFits ? countedBytes(s.m_canvas)
                       : canvasBytes(std::max(s.m_cacheAllocWidth, s.m_cacheWidth),
                                     std::max(s.m_cacheAllocHeight, s.m_cacheHeight));
  if (!s.m_filters.empty()) {
    const bool filterFits = s.m_filterCanvas != nullptr && s.m_filterAllocWidth >= s.m_filterWidth &&
                            s.m_filterAllocHeight >= s.m_filterHeight;
    wanted += filterFits ? countedBytes(s.m_filterCanvas)
                         : canvasBytes(std::max(s.m_filterAllocWidth, s.m_filterWidth),
                                       std::max(s.m_filterAllocHeight, s.m_filterHeight));
  }
  const std::uint64_t ownPending = s.m_pendingPass == cache->surfacePass ? s.m_pendingBytes : 0;
  const std::uint64_t othersPending = cache->pendingSurfaceBytes - std::min(ownPending, cache->pendingSurfaceBytes);
  const std::uint64_t made = cache->totalSize[kCacheKindSurface] + cache->totalSize[kCacheKindSurfaceAlternate];
  const bool fits = made - std::min(held, made) + othersPending + wanted <= kSurfaceCacheBudgetBytes;
  s.m_pendingBytes = fits && wanted > held ? wanted - held : 0;
  s.m_pendingPass = cache->surfacePass;
  cache->pendingSurfaceBytes = othersPending + s.m_pendingBytes;
  return fits;
}

// The stage's scale, at which filters draw: their pixels are stage pixels.
FilterScale surfaceFilterScale(const SObject& object) {
  FilterScale scale;
  if (const DisplayList* displayList = object.getDisplayList()) {
    double xy[2];
    displayList->getStageScale(xy);
    if (xy[0] > 0) scale.x = xy[0];
    if (xy[1] > 0) scale.y = xy[1];
  }
  return scale;
}

// The mask an object set by script is masked by through its own surface:
// as an alpha mask when both caches can be had, else as a clip.
SObject* surfaceMaskOf(const SObject& object) {
  if (object.m_flags & SObject::kIsMask) return nullptr;
  return object.extra().maskPartner;
}

// The colour transform the object is drawn with into `target`: its own and
// its parents' down from the object whose cache `target` is, where that
// cache's pass starts with what its own colour transform leaves to its
// content (nothing when it only scales alpha, which compositing the cache
// applies, or when it is filtered, whose colours change after the
// filters); the whole chain for the stage or a capture's bitmap.
ColorTransform colorTransformInto(const SObject& object, const SubDisp* target) {
  std::vector<const SObject*> chain;
  ColorTransform cx;
  for (const SObject* above = object.parent(); above != nullptr; above = above->parent()) {
    if (above->usesSurface() && static_cast<const SubDisp*>(above->drawSurface()) == target) {
      const coreplayer::Surface& cache = *above->drawSurface();
      const ColorTransform& own = cache.m_contentColorTransform;
      if (cache.m_filters.empty() && !onlyScalesAlphaDown(own)) cx = own;
      break;
    }
    chain.push_back(above);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) ColorTransform::concat(cx, cx, (*it)->extra().colorTransform);
  ColorTransform::concat(cx, cx, object.extra().colorTransform);
  return cx;
}

// Whether drawing the mask's cache draws the object's: the object, or what
// holds it, lies in the mask, or in the mask of something in the mask, and
// so on. The two caches would each wait on the other; decided on the tree
// alone, so every pass (the stage's, a capture's, from either end) decides
// alike.
bool maskDrawsObject(const SObject& object, const SObject& mask) {
  std::vector<const SObject*> pending{&mask};
  std::vector<const SObject*> masksTaken{&mask};
  while (!pending.empty()) {
    const SObject* at = pending.back();
    pending.pop_back();
    if (at == &object || object.isDescendantOf(at)) return true;
    for (const SObject* child = at->firstChild(); child != nullptr; child = child->nextSibling()) {
      pending.push_back(child);
    }
    const SObject* itsMask = surfaceMaskOf(*at);
    if (itsMask != nullptr && std::find(masksTaken.begin(), masksTaken.end(), itsMask) == masksTaken.end()) {
      masksTaken.push_back(itsMask);
      pending.push_back(itsMask);
    }
  }
  return false;
}

bool surfaceAlphaMasks(const SObject& object, const SObject& mask) {
  // A mask holding the object draws the object's cache into its own (also
  // through the masks of what it holds): the mask's cache cannot be had
  // before the object's, and the mask clips.
  if (!mask.usesSurface() || maskDrawsObject(object, mask)) return false;
  const coreplayer::Surface& own = *object.drawSurface();
  const coreplayer::Surface& other = *mask.drawSurface();
  // A mask whose cache is being drawn already (a pass of its own cache, or
  // of one it multiplies, reached this object: cached objects each holding
  // the partner of the other's mask) is not drawn again inside that pass,
  // which would never end: it clips.
  if (other.m_busy) return false;
  // Off the stage a mask's cache is drawn without the stage's rasteriser
  // and holds nothing (its canvases are released when it leaves): it clips,
  // as a mask never shown does.
  if (mask.getDisplayList() == nullptr) return false;
  constexpr std::uint32_t kBackground = coreplayer::Surface::kModeOpaqueBackground;
  if ((own.m_state.mode & kBackground) || (other.m_state.mode & kBackground)) return false;
  return other.m_cacheValid && other.m_cacheWidth > 0 && other.m_cacheHeight > 0 && own.m_cacheValid;
}

// The mask's parent transform in the units of the object's cache: its
// stage transform moved as far as the object's content matrix moves the
// object from its stage place.
void surfaceMaskParentTransform(SObject& object, SObject& mask, const MATRIX& content, MATRIX& out) {
  const bool swf8Rules = object.player().usesSwf8Rules();
  matrixSetIdentity(out, swf8Rules);
  MATRIX objectParent;
  matrixSetIdentity(objectParent, swf8Rules);
  if (mask.parent() == nullptr || !mask.parent()->concatParentTransforms(out, nullptr) ||
      object.parent() == nullptr || !object.parent()->concatParentTransforms(objectParent, nullptr)) {
    out = content;
    return;
  }
  MATRIX own = object.m_matrix, objectStage;
  matrixConcat(own, objectParent, objectStage);
  out.tx = wrapAdd(out.tx, wrapAdd(content.tx, -objectStage.tx));
  out.ty = wrapAdd(out.ty, wrapAdd(content.ty, -objectStage.ty));
}

// The corners of the object's own rectangle under m: the scroll rectangle
// (before its offset) or the subtree's local bounds.
void surfaceLocalCorners(SObject& object, const coreplayer::SurfaceState& state, const MATRIX& m, SPOINT out[4]) {
  SRECT local;
  if (state.mode & coreplayer::Surface::kModeScrollRect) {
    local = {state.scrollX, state.scrollX + state.scrollWidth, state.scrollY, state.scrollY + state.scrollHeight};
  } else {
    rectSetEmpty(local);
    object.getSubtreeBounds(MATRIX{}, local, true, false, true);
  }
  if (rectIsEmpty(local)) local = {0, 0, 0, 0};
  for (std::int32_t i = 0; i < 4; ++i) {
    SPOINT p;
    rectGetPoint(local, i, p);
    matrixTransformPoint(m, p, out[i]);
  }
}

// The object's own scaling grid for the matrix its content is drawn with
// (the transform above the object is what its own matrix leaves of it), in
// grid; null when it has none.
const Scale9Mapping* surfaceOwnScale9(SObject& object, const MATRIX& contentMatrix, Scale9Mapping& grid) {
  MATRIX inverseOwn;
  if (!matrixInvert(object.m_matrix, inverseOwn, object.player().usesSwf8Rules())) return nullptr;
  RenderTransform above;
  MATRIX content = contentMatrix;
  matrixConcat(inverseOwn, content, above.matrix);
  return SObject::getScale9Mapping(object, above, grid, nullptr);
}

}  // namespace

coreplayer::Surface* SObject::drawSurface() const {
  return static_cast<coreplayer::Surface*>(m_extra->bitmapSurface);
}

bool SObject::usesSurface() const {
  const coreplayer::Surface* s = drawSurface();
  return s != nullptr && (s->m_state.mode & coreplayer::Surface::kModeUsed) != 0 && m_extra->clipDepth == 0;
}

bool SObject::usedSurfaceLastRender() const {
  const coreplayer::Surface* s = drawSurface();
  return s != nullptr && (s->m_previousState.mode & coreplayer::Surface::kModeUsed) != 0 && m_extra->clipDepth == 0;
}

void SObject::queueDrawnArea() {
  if (usedSurfaceLastRender()) {
    addGrown(findSurface(), drawSurface()->m_screenBounds);
  } else if (m_flags & kDrawn) {
    findSurface()->addDirtyRect(m_deviceBounds, true);
  }
}

SubDisp* SObject::getTargetSurface() const {
  // Children drawing their own quads land where this object's quad does.
  if (usesSurface() && drawSurface()->m_cacheValid && !drawsChildQuads()) return drawSurface();
  return m_surface;
}

coreplayer::Surface& SObject::ensureDrawSurface() {
  m_player->m_surfacesInUse = true;
  if (coreplayer::Surface* s = drawSurface()) return *s;
  DisplayList* displayList = getDisplayList();
  const std::int32_t aa = displayList != nullptr ? displayList->antialias() : 2;
  auto* s = new coreplayer::Surface(aa, displayList, m_player, m_player->m_renderMode == 4);
  setSurfaceRef(s);
  return *s;
}

void SObject::setCacheAsBitmap(bool on) {
  coreplayer::Surface& s = ensureDrawSurface();
  const std::uint32_t mode = on ? s.m_state.mode | coreplayer::Surface::kModeCacheAsBitmap
                                : s.m_state.mode & ~coreplayer::Surface::kModeCacheAsBitmap;
  if (mode == s.m_state.mode) return;
  s.m_state.mode = mode;
  s.m_redrawAll = true;
  invalidate(kContentChanged);
}

void SObject::setFilters(const SurfaceFilterList& filters) {
  coreplayer::Surface& s = ensureDrawSurface();
  if (s.m_filters.equals(filters)) return;
  s.m_filters.copyFrom(filters);
  if (s.m_filters.empty()) {
    s.m_state.mode &= ~coreplayer::Surface::kModeFilters;
  } else {
    s.m_state.mode |= coreplayer::Surface::kModeFilters;
  }
  s.m_flags |= coreplayer::Surface::kRefilter;
  s.m_redrawAll = true;
  invalidate(kContentChanged);
}

bool SObject::applyPlacedSurface(const PlaceInfo& info, bool move) {
  SurfaceFilterList filters;
  const bool hasFilters = (info.flags & PlaceInfo::kHasFilterList) != 0 && info.filterList != nullptr;
  if (hasFilters && filters.readFromSWF(info.filterList, info.filterListLength) < 0) return false;
  const bool cache = (info.flags & PlaceInfo::kHasCacheAsBitmap) != 0;
  if (move) {
    if (cache && (info.cacheAsBitmap != 0 || drawSurface() != nullptr)) setCacheAsBitmap(info.cacheAsBitmap != 0);
    if (hasFilters && (!filters.empty() || drawSurface() != nullptr)) setFilters(filters);
    return true;
  }
  if (!(cache && info.cacheAsBitmap != 0) && filters.empty()) return true;
  coreplayer::Surface& s = ensureDrawSurface();
  if (cache) {
    s.m_state.mode = info.cacheAsBitmap != 0 ? s.m_state.mode | coreplayer::Surface::kModeCacheAsBitmap
                                             : s.m_state.mode & ~coreplayer::Surface::kModeCacheAsBitmap;
  }
  if (!filters.empty()) {
    // A placed filter list makes the mode exactly "filters".
    s.m_state.mode = coreplayer::Surface::kModeFilters;
    s.m_filters.copyFrom(filters);
    s.m_flags |= coreplayer::Surface::kRefilter;
  }
  s.m_redrawAll = true;
  return true;
}

void SObject::updateForStage(const MATRIX& parentMatrix, std::uint32_t inherited) {
  constexpr std::uint32_t kChanges = kContentChanged | kTransformChanged | kBitmapPixelsChanged;
  if (inherited == 0 && !(m_flags & (kChanges | kDescendantChanged))) return;
  MATRIX own = m_matrix, outer = parentMatrix, m;
  matrixConcat(own, outer, m);
  prepare3D();
  if (usesSurface()) {
    coreplayer::Surface& s = *drawSurface();
    DisplayList* displayList = getDisplayList();
    if (displayList != nullptr && displayList->antialias() != s.antialias()) {
      s.setAntialias(displayList->antialias());
      s.m_redrawAll = true;
    }
    s.m_state.mode = s.m_filters.empty() ? s.m_state.mode & ~coreplayer::Surface::kModeFilters
                                         : s.m_state.mode | coreplayer::Surface::kModeFilters;
    // The content is rendered with the object's transform, or with its
    // cache-as-bitmap matrix (to stage pixels) scaled to the cache's units.
    MATRIX recordMatrix = m;
    const CacheAsBitmapMatrixRecord* record = cacheAsBitmapMatrixInUse();
    if (record != nullptr) {
      const float toUnits = float(s.antialias()) / 20.0f;
      MATRIX cacheMatrix = record->matrix, scale;
      matrixSetFloatScale(toUnits, toUnits, scale);
      matrixConcat(cacheMatrix, scale, recordMatrix);
    }
    SRECT bounds;
    rectSetEmpty(bounds);
    const coreplayer::SurfaceState& state = s.m_state;
    s.m_scrollOffsetMatrix = MATRIX{};
    if (state.mode & coreplayer::Surface::kModeScrollRect) {
      // The scroll rectangle is the content: what lies outside is cut off.
      s.m_scrollOffsetMatrix.tx = -state.scrollX;
      s.m_scrollOffsetMatrix.ty = -state.scrollY;
      if (state.scrollWidth > 0 && state.scrollHeight > 0) {
        matrixTransformRect(recordMatrix, {0, state.scrollWidth, 0, state.scrollHeight}, bounds);
      }
    } else {
      // The subtree's bounds, with a pixel of margin for anti-aliasing.
      if (record != nullptr) {
        SRECT local;
        rectSetEmpty(local);
        getSubtreeBounds(MATRIX{}, local, true, false, true);
        if (!rectIsEmpty(local)) matrixTransformRect(recordMatrix, local, bounds);
      } else {
        getSubtreeBounds(parentMatrix, bounds, false, false, true);
      }
      if (!rectIsEmpty(bounds)) rectInflate(s.antialias(), bounds);
    }
    ColorTransform cx;
    getConcatenatedColorTransform(cx);
    s.setRenderRecord(recordMatrix, cx, bounds, swfVersion(), surfaceFilterScale(*this));
  }
  const std::uint32_t f = inherited | (m_flags & kChanges);
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) child->updateForStage(m, f);
}

bool SObject::needsRedraw(const MATRIX& m, bool visible) {
  coreplayer::Surface& s = *drawSurface();
  SubDisp* parent = findSurface();
  // A surface made off stage learns its stage here.
  s.m_owner = parent->m_owner;
  SubDisp* oldParent = s.m_parentSurface != nullptr ? s.m_parentSurface : parent;
  const SRECT oldScreen = s.m_screenBounds;
  const bool wasVisible = (s.m_flags & coreplayer::Surface::kWasVisible) != 0;
  const bool swf8Rules = m_player->usesSwf8Rules();

  // The colour transform the cache is drawn with, split so that an
  // alpha-only change is applied at composition. Computed from the tree each
  // time: a pass walked again in the same frame places the cache again.
  const ColorTransform cx = colorTransformInto(*this, parent);
  s.m_contentColorTransform = cx;
  s.m_drawColorTransform.setIdentity();
  if (onlyScalesAlphaDown(cx)) {
    s.m_contentColorTransform.setIdentity();
    s.m_drawColorTransform = cx;
  }
  // A 3D object's cache holds its subtree flat and is composited through
  // its projection.
  const bool quad = drawsProjectedQuad();
  const MATRIX oldContentMatrix = s.m_contentOffsetMatrix;
  const std::int32_t oldWidth = s.m_cacheWidth, oldHeight = s.m_cacheHeight;
  MATRIX oldObjectMatrix = s.m_objectMatrix;
  s.m_objectMatrix = m;
  const SPOINT oldStagePlace = s.m_objectStagePlace;
  if (quad) {
    s.m_placedByMatrix = false;
    place3DSurface(s);
  } else if (isFlattened3D()) {
    placeFlattened3D(s);
  } else if (cacheAsBitmapMatrixInUse() != nullptr) {
    s.placeCacheUnderMatrix(m, swf8Rules);
  } else {
    s.placeCache(m);
  }

  bool redraw = false;
  // Past the budget of the player's caches it is drawn directly.
  const bool cached = !s.cannotCache() && s.isVisibleIn(*parent) && !(quad && rectIsEmpty(s.m_screenBounds)) &&
                      claimCacheBudget(*this, s);
  if (!cached && !(s.m_flags & coreplayer::Surface::kSizeWarned)) {
    // Too large to cache: drawn directly (flat, unfiltered), said once.
    std::int32_t code = 0;
    if (hasMatrix3D() && s.cacheSizeRefused()) {
      code = 98;
    } else if (s.filterSizeRefused()) {
      code = 99;
    }
    if (code != 0) {
      s.m_flags |= coreplayer::Surface::kSizeWarned;
      const std::string width = std::to_string(s.m_filterWidth), height = std::to_string(s.m_filterHeight);
      m_player->sendDebuggerWarning(code, width.c_str(), height.c_str(), nullptr, nullptr);
    }
  }
  if (!cached) {
    s.releaseCanvases(false);
    if (s.m_cacheValid) addGrown(oldParent, oldScreen);
    s.m_cacheValid = false;
    s.m_contentOffsetMatrix = MATRIX{};
    // Drawn directly, it shows where its layers paint too (a background's
    // turned quad reaches past the children's box): what is repainted for
    // it as it changes or leaves.
    uniteSurfaceLayerBounds(m, s.m_screenBounds);
  } else {
    redraw = s.dropStaleCanvases(parent->m_pixelFormat, matrixIsOblique(m));
    s.m_flags &= ~coreplayer::Surface::kSizeWarned;
    if (!s.m_cacheValid) {
      redraw = true;
      s.m_cacheValid = true;
    }
  }

  // Moves: a cache moved by whole pixels is composited at its new place.
  if (rectApproxEqual(s.m_screenBounds, oldScreen, 0)) {
    MATRIX draw = s.m_drawMatrix, previousDraw = s.m_previousDrawMatrix;
    const bool turned = !matrixApproxEqualLinear(draw, previousDraw, 0, swf8Rules);
    if ((turned || !s.m_drawColorTransform.equals(s.m_previousDrawColorTransform)) && (wasVisible || visible)) {
      addGrown(oldParent, oldScreen);
    }
  } else {
    if (wasVisible) addGrown(oldParent, oldScreen);
    if (visible) addGrown(parent, s.m_screenBounds);
    const bool resized = rectIsEmpty(oldScreen) || rectIsEmpty(s.m_screenBounds) ||
                         oldScreen.xmax - oldScreen.xmin != s.m_screenBounds.xmax - s.m_screenBounds.xmin ||
                         oldScreen.ymax - oldScreen.ymin != s.m_screenBounds.ymax - s.m_screenBounds.ymin;
    // A projected cache changes its place and shape on screen, not its
    // pixels; a cache under its own matrix keeps its size whatever the
    // transform.
    if (resized && !quad && !s.m_placedByMatrix) redraw = true;
  }

  // Redraw reasons.
  if (cached) {
    if (!s.m_contentColorTransform.equals(s.m_previousContentColorTransform)) redraw = true;
    // With filters the colour transform is applied after them, without
    // before them: a change of either kind recolours the cache.
    const bool hadFilters = (s.m_flags & coreplayer::Surface::kHadFilters) != 0;
    if (hadFilters != !s.m_filters.empty() && s.m_previousContentColorTransform.flags != 0) redraw = true;
    if (!matrixApproxEqualLinear(s.m_matrix, s.m_previousMatrix, 0, swf8Rules)) redraw = true;
    // The content moved within the cache: a part of the subtree grew or
    // shrank past the cache's edge while the object stayed, so what did not
    // change lies elsewhere in the cache's pixels.
    if (!quad && !isFlattened3D() && !s.m_placedByMatrix &&
        (s.m_matrix.tx != s.m_previousMatrix.tx || s.m_matrix.ty != s.m_previousMatrix.ty)) {
      redraw = true;
    }
    // The content grew, shrank or moved in the object's plane.
    if (quad && (s.m_cacheWidth != oldWidth || s.m_cacheHeight != oldHeight ||
                 s.m_contentOffsetMatrix.tx != oldContentMatrix.tx || s.m_contentOffsetMatrix.ty != oldContentMatrix.ty)) {
      redraw = true;
    }
  }
  if (s.m_flags & coreplayer::Surface::kRedrawRequested) {
    s.m_flags &= ~coreplayer::Surface::kRedrawRequested;
    redraw = true;
  }
  // The cut of a mask drawn outside the cache lies where the mask does: a
  // move on the stage moves it, a move of the caches holding this one too
  // (the parent's placement is this frame's by now: the pass goes down).
  s.m_objectStagePlace = stagePlace(parent, getDisplayList(), m);
  if ((s.m_flags & coreplayer::Surface::kHoldsMaskedFromOutside) &&
      (s.m_objectStagePlace.x != oldStagePlace.x || s.m_objectStagePlace.y != oldStagePlace.y ||
       !matrixApproxEqualLinear(s.m_objectMatrix, oldObjectMatrix, 0, swf8Rules))) {
    redraw = true;
  }
  if (s.m_redrawAll) {
    s.m_redrawAll = false;
    redraw = true;
  }
  if ((m_flags & (kContentChanged | kBitmapPixelsChanged)) && !changeNeedsNoRedraw(*this)) redraw = true;
  // A scroll alone under an upright matrix shifts the cached pixels.
  coreplayer::SurfaceState unscrolled = s.m_state;
  unscrolled.scrollX = s.m_previousState.scrollX;
  unscrolled.scrollY = s.m_previousState.scrollY;
  const bool scrolled = !(s.m_state == s.m_previousState) && unscrolled == s.m_previousState &&
                        (s.m_state.mode & coreplayer::Surface::kModeScrollRect) != 0;
  if (!(s.m_state == s.m_previousState) && (!scrolled || matrixIsOblique(s.m_previousMatrix))) redraw = true;
  if (!redraw && cached && scrolled && (quad || s.m_placedByMatrix || !shiftCacheForScroll(m))) redraw = true;
  // Drawn directly, an object with a background or a scroll rectangle
  // repaints its area for a new setting.
  constexpr std::uint32_t kLayers = coreplayer::Surface::kModeOpaqueBackground | coreplayer::Surface::kModeScrollRect;
  if (redraw && (cached || ((s.m_state.mode | s.m_previousState.mode) & kLayers))) {
    if (cached) {
      s.m_dirty.count = 0;
      s.addDirtyRect(s.m_bounds, false);
      // Drawn whole, the cache learns again what it holds.
      s.m_flags &= ~coreplayer::Surface::kHoldsMaskedFromOutside;
    }
    if (wasVisible) addGrown(oldParent, oldScreen);
    if (visible) addGrown(parent, s.m_screenBounds);
  }

  if (visible != wasVisible) {
    if (wasVisible) addGrown(oldParent, oldScreen);
    if (visible) addGrown(parent, s.m_screenBounds);
  }
  if ((s.m_flags & coreplayer::Surface::kRefilter) && visible) addGrown(parent, s.m_screenBounds);
  s.m_flags = visible ? s.m_flags | coreplayer::Surface::kWasVisible : s.m_flags & ~coreplayer::Surface::kWasVisible;
  if (cached) s.m_pixelFormat = s.chooseFormat(parent->m_pixelFormat, matrixIsOblique(m));

  s.m_previousMatrix = s.m_matrix;
  s.m_previousContentColorTransform = s.m_contentColorTransform;
  s.m_previousDrawMatrix = s.m_drawMatrix;
  s.m_previousDrawColorTransform = s.m_drawColorTransform;
  s.m_flags = s.m_filters.empty() ? s.m_flags & ~coreplayer::Surface::kHadFilters
                                  : s.m_flags | coreplayer::Surface::kHadFilters;
  VuzuverUZ::storeCounted(s.m_parentSurface, parent);
  s.m_previousState = s.m_state;
  return !s.m_cacheValid || redraw;
}

bool SObject::shiftCacheForScroll(const MATRIX& m) {
  coreplayer::Surface& s = *drawSurface();
  const std::int32_t aa = s.antialias();
  // The content moves by the change of scroll under m; only whole pixels
  // can be shifted.
  SPOINT moved;
  matrixDeltaTransformPoint(m, {s.m_previousState.scrollX - s.m_state.scrollX,
                                s.m_previousState.scrollY - s.m_state.scrollY}, moved);
  if (moved.x % aa != 0 || moved.y % aa != 0) return false;
  const std::int32_t dx = moved.x / aa, dy = moved.y / aa;
  if (dx == 0 && dy == 0) return true;
  if (std::abs(dx) >= s.m_cacheWidth || std::abs(dy) >= s.m_cacheHeight) return false;
  s.m_scrollDeltaX += dx;
  s.m_scrollDeltaY += dy;
  for (std::int32_t i = 0; i < s.m_dirty.count; ++i) rectOffset(dx * aa, dy * aa, s.m_dirty.rects[i]);
  // The drawings are placed for the old scroll; what the children cover,
  // and the caches composited among them, move with the pixels.
  freeRenderCache();
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    child->scrollSurfaceTree(&s, dx * aa, dy * aa);
  }
  const SRECT whole = {0, s.m_cacheWidth * aa, 0, s.m_cacheHeight * aa};
  if (m_characterType != kCharSprite || drawingCommands() != nullptr) {
    s.addDirtyRect(whole, false);
  } else {
    SRECT strip = whole;
    if (dx > 0) strip.xmax = dx * aa;
    if (dx < 0) strip.xmin = whole.xmax + dx * aa;
    if (dx != 0) s.addDirtyRect(strip, false);
    strip = whole;
    if (dy > 0) strip.ymax = dy * aa;
    if (dy < 0) strip.ymin = whole.ymax + dy * aa;
    if (dy != 0) s.addDirtyRect(strip, false);
  }
  addGrown(findSurface(), s.m_screenBounds);
  return true;
}

bool SObject::subtreeUsesSurface() const {
  if (usedSurfaceLastRender() || usesSurface()) return true;
  for (const SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    if (child->subtreeUsesSurface()) return true;
  }
  return false;
}

void SObject::scrollSurfaceTree(const SubDisp* surface, std::int32_t dx, std::int32_t dy) {
  freeRenderCache();
  if (!rectIsEmpty(m_deviceBounds)) rectOffset(dx, dy, m_deviceBounds);
  coreplayer::Surface* own = drawSurface();
  if (own != nullptr && own != surface && usedSurfaceLastRender() && own->m_cacheValid) {
    // Its cache moves as a whole; what lies in it stays where it is. The
    // next update finds it placed for the new scroll already.
    own->offsetBounds(dx, dy);
    return;
  }
  if (own != nullptr && !rectIsEmpty(own->m_screenBounds)) rectOffset(dx, dy, own->m_screenBounds);
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    child->scrollSurfaceTree(surface, dx, dy);
  }
}

bool SObject::updateSurfaceBeforeChildren(const MATRIX& m, std::uint32_t ownFlags, std::uint32_t inherited,
                                          std::uint32_t& f, MATRIX& childMatrix) {
  coreplayer::Surface* s = drawSurface();
  if (s == nullptr) return true;
  if (!usesSurface()) {
    if (usedSurfaceLastRender()) {
      // Dropped: its area is repainted by what now draws there directly.
      // The area lies in the surface the cache was composited into, which
      // the pass may have just replaced as this object's (a parent that
      // started caching in the same frame).
      addGrown(s->m_parentSurface != nullptr ? s->m_parentSurface : findSurface(), s->m_screenBounds);
      rectSetEmpty(s->m_screenBounds);
      s->releaseCanvases(true);
      f |= kContentChanged;
    }
    return true;
  }
  // A script mask is drawn into the cache where it lies relative to the
  // object: a move of the object or of what holds it draws the cache again.
  if ((f & (kContentChanged | kTransformChanged)) && surfaceMaskOf(*this) != nullptr) {
    s->m_flags |= coreplayer::Surface::kRedrawRequested;
  }
  // A mask, and what lies in one, is drawn whatever its visibility.
  const bool visible = ((m_flags & (kVisible | kIsMask)) != 0 || (f & kInheritInMask)) && !(f & kInheritInvisible);
  const bool redraw = needsRedraw(m, visible);
  surfaceContentMatrix(m, childMatrix);
  if (redraw) {
    f |= kContentChanged;
    return true;
  }
  m_flags &= ~(kContentChanged | kTransformChanged | kBitmapPixelsChanged);
  // A change above (a mask set or dropped, a mask role taken) shows in
  // the whole area the cache is composited in, as it would in the areas
  // of the children drawn directly.
  constexpr std::uint32_t kChangedAbove = kContentChanged | kTransformChanged | kBitmapPixelsChanged;
  if ((((f | ownFlags) & kSurfaceRerender) || (inherited & kChangedAbove)) && visible) {
    addGrown(findSurface(), s->m_screenBounds);
  }
  // The children's areas in the cache did not move.
  f &= ~(kContentChanged | kTransformChanged | kBitmapPixelsChanged);
  if (s->m_cacheValid && !(ownFlags & kDescendantChanged)) {
    m_flags &= ~kSurfaceRerender;
    return false;
  }
  return true;
}

void SObject::updateSurfaceAfterChildren(std::uint32_t f) {
  if (!usesSurface() || !((m_flags & (kVisible | kIsMask)) != 0 || (f & kInheritInMask)) || (f & kInheritInvisible)) {
    return;
  }
  coreplayer::Surface& s = *drawSurface();
  if (s.m_cacheValid && drawsProjectedQuad()) {
    // A change anywhere in the cache shows through the whole projection.
    if (s.m_dirty.count > 0) addGrown(findSurface(), s.m_screenBounds);
  } else if (s.m_cacheValid) {
    s.propagateDirtyRects(*findSurface());
  }
  // A cache it is drawn into moves the cut with it too.
  if (s.m_flags & coreplayer::Surface::kHoldsMaskedFromOutside) {
    coreplayer::Surface::markHoldsMaskedFromOutside(findSurface());
  }
}

void SObject::surfaceContentMatrix(const MATRIX& m, MATRIX& out) const {
  const coreplayer::Surface& s = *drawSurface();
  // A projected 3D cache holds its subtree flat under its own content
  // matrix; a flattened one its own drawing where it is projected.
  if (drawsProjectedQuad() || isFlattened3D()) {
    out = s.m_contentOffsetMatrix;
    return;
  }
  MATRIX placed;
  if (!s.m_cacheValid) {
    placed = m;
  } else if (s.m_placedByMatrix) {
    placed = s.m_matrix;
  } else {
    MATRIX own = m, offset = s.m_contentOffsetMatrix;
    matrixConcat(own, offset, placed);
  }
  if (s.m_state.mode & coreplayer::Surface::kModeScrollRect) {
    MATRIX scroll = s.m_scrollOffsetMatrix;
    matrixConcat(scroll, placed, out);
  } else {
    out = placed;
  }
}

void SObject::renderSurfaceCache(RRasterizer& raster, const RenderTransform& t) {
  coreplayer::Surface& s = *drawSurface();
  if (!(s.m_state.mode & coreplayer::Surface::kModeCaching) || s.m_cacheWidth <= 0 || s.m_cacheHeight <= 0) return;
  // Drawing already (reached again from inside its own pass): what it holds
  // is being drawn; drawn again it would recurse without end.
  if (s.m_busy) return;
  s.m_busy = true;
  const bool filters = !s.m_filters.empty();
  coreplayer::Surface::CanvasRequest request = surfaceCanvasRequest(*this);
  request.needFilter = filters;
  (void)s.ensureCanvases(request);
  // A GPU canvas that lost its texture is drawn whole again.
  IGPUCompositing* cacheTexture = s.m_canvas != nullptr ? s.m_canvas->getGPUCompositing() : nullptr;
  if (cacheTexture != nullptr && cacheTexture->contentLost) {
    s.m_dirty.count = 0;
    s.addDirtyRect(s.m_bounds, false);
  }
  IGPUCompositing* filterTexture = s.m_filterCanvas != nullptr ? s.m_filterCanvas->getGPUCompositing() : nullptr;
  if (filterTexture != nullptr && filterTexture->contentLost) s.m_flags |= coreplayer::Surface::kRefilter;
  const bool scrolled = s.m_scrollDeltaX != 0 || s.m_scrollDeltaY != 0;
  s.applyPendingScroll();

  // A mask set by script: its own cache brought up to date first when it
  // multiplies this one by its alpha, which then needs the whole cache
  // drawn again whenever the mask changed.
  SObject* mask = surfaceMaskOf(*this);
  const bool alphaMask = mask != nullptr && surfaceAlphaMasks(*this, *mask);
  coreplayer::Surface* maskSurface = alphaMask ? mask->drawSurface() : nullptr;
  bool maskWasBusy = false;
  if (alphaMask) {
    RenderTransform maskTransform;
    maskTransform.matrix = maskSurface->m_objectMatrix;
    maskTransform.colorTransform = maskSurface->m_contentColorTransform;
    mask->renderSurfaceCache(raster, maskTransform);
    maskWasBusy = maskSurface->m_busy;
    maskSurface->m_busy = true;
    // The mask multiplies the whole cache after a render: drawn in part,
    // the pixels left as they were would be multiplied twice (a mask of
    // partial alpha, as text is, darkens them).
    if (s.m_maskSurface != maskSurface || s.m_maskRenderCount != maskSurface->m_renderCount ||
        s.m_maskOriginX != maskSurface->m_filterOriginX || s.m_maskOriginY != maskSurface->m_filterOriginY ||
        s.m_dirty.count > 0) {
      s.m_dirty.count = 0;
      s.addDirtyRect(s.m_bounds, false);
    }
  }

  const bool rendered = s.m_dirty.count > 0 && s.hasCacheCanvas();
  if (rendered) renderSurfacePasses(raster, t, alphaMask ? nullptr : mask);
  if (rendered && alphaMask) {
    // A descendant mask lies in this cache's units from SWF 10 on.
    const bool atOrigin = swfVersion() >= 10 && mask->isDescendantOf(this);
    s.applyMask(*maskSurface, atOrigin);
    s.m_maskSurface = maskSurface;
    s.m_maskRenderCount = maskSurface->m_renderCount;
    s.m_maskOriginX = maskSurface->m_filterOriginX;
    s.m_maskOriginY = maskSurface->m_filterOriginY;
  }
  if (maskSurface != nullptr) maskSurface->m_busy = maskWasBusy;

  // One filter is run again over what was drawn; a chain, a new filter
  // list or shifted pixels take the whole cache. The colour transform of a
  // filtered object applies to the filtered pixels.
  if (filters && ((s.m_flags & coreplayer::Surface::kRefilter) || rendered)) {
    const ColorTransform after = onlyScalesAlphaDown(t.colorTransform) ? ColorTransform{} : t.colorTransform;
    if ((s.m_flags & coreplayer::Surface::kRefilter) || scrolled || s.m_filters.count() > 1) {
      (void)s.applyFiltersFull(after);
    } else {
      (void)s.applyFiltersDirty(after);
    }
  }
  if (rendered) ++s.m_renderCount;
  if (cacheTexture != nullptr && rendered) cacheTexture->contentLost = false;
  if (filterTexture != nullptr && (s.m_flags & coreplayer::Surface::kRefilter)) filterTexture->markContentRedrawn();
  s.m_flags &= ~coreplayer::Surface::kRefilter;
  s.clearDirty();
  s.m_busy = false;
}

void SObject::renderSurfacePasses(RRasterizer& raster, const RenderTransform& t, SObject* clipMask) {
  coreplayer::Surface& s = *drawSurface();
  if (s.m_canvas->counterItem != nullptr) s.m_canvas->counterItem->touch();
  RRasterizer& cacheRaster = s.rasterizer(raster);
  DisplayList* displayList = getDisplayList();
  RRasterizer* previous = displayList != nullptr ? displayList->rasterizer() : nullptr;
  if (displayList != nullptr) displayList->setRasterizer(&cacheRaster);
  RenderTransform content;
  surfaceContentMatrix(t.matrix, content.matrix);
  // A filtered object's colours change after the filters.
  const bool filtered = !s.m_filters.empty();
  content.colorTransform =
      filtered || onlyScalesAlphaDown(t.colorTransform) ? ColorTransform{} : t.colorTransform;
  // An opaque background fills the cache where the content leaves it
  // uncovered (under a rotation or skew only the object's own rectangle).
  const bool background = (s.m_state.mode & coreplayer::Surface::kModeOpaqueBackground) != 0;
  const bool oblique = matrixIsOblique(content.matrix);
  // Under a rotation or skew the cache's rectangle is larger than the
  // scroll rectangle: the content is cut to it.
  const bool scrollClip = oblique && (s.m_state.mode & coreplayer::Surface::kModeScrollRect) != 0;
  SPOINT corners[4] = {};
  if ((background || scrollClip) && oblique) surfaceLocalCorners(*this, s.m_state, content.matrix, corners);
  Scale9Mapping grid;
  const Scale9Mapping* scale9 = surfaceOwnScale9(*this, content.matrix, grid);
  RenderTransform maskParent;
  if (clipMask != nullptr) surfaceMaskParentTransform(*this, *clipMask, content.matrix, maskParent.matrix);
  // The fills are made for the rasteriser they paint with. A pass drawing
  // this object as its content (a capture of it) may still hold its drawing.
  releaseDrawing();
  freeSubtreeDrawings(*this);
  std::optional<DrawingItself> drawingItself(std::in_place, *this);
  const std::int32_t aa = s.antialias();
  rectListNormalize(s.m_dirty);
  for (std::int32_t i = 0; i < s.m_dirty.count; ++i) {
    SRECT pixels = s.m_dirty.rects[i];
    if (rectIsEmpty(pixels)) continue;
    rectScaleDownForAntialias(pixels, aa);
    const SRECT cache = {0, s.m_cacheWidth, 0, s.m_cacheHeight};
    if (!rectTestOverlap(pixels, cache)) continue;
    cacheRaster.attachDisplayContext(s.m_canvas, pixels, aa);
    cacheRaster.m_quality = raster.m_quality;
    cacheRaster.beginEdges();
    canvasFillRect(s.m_canvas, cacheRaster.m_lockRect, background && !oblique ? s.backgroundWord() : 0);
    cacheRaster.m_targetValid = 1;
    if (background && oblique) s.addBackground(cacheRaster, corners, nullptr);
    RColor* clip = scrollClip ? s.beginScrollClip(cacheRaster, corners, nullptr) : nullptr;
    if (clipMask != nullptr) applyMask(*this, cacheRaster, *clipMask, clip, &maskParent);
    RenderTransform pass;
    pass.copyFrom(content);
    // The object's own bounds are in the parent's units: it is drawn
    // into its cache whatever they say.
    const SRECT saved = m_deviceBounds;
    rectSetEmpty(m_deviceBounds);
    render(cacheRaster, pass, clip, scale9);
    m_deviceBounds = saved;
    pass.freeLayerRecords();
    if (m_player->hasCorruptContent()) {
      // Nothing painted.
    } else if (s.m_canvas->getGPUCompositing() != nullptr) {
      // A texture: painted in its memory and uploaded.
      cacheRaster.flushBlendSurface();
    } else {
      cacheRaster.paintAll();
    }
    cacheRaster.beginEdges();
    s.releaseBackgroundFill();
    s.releaseScrollClip();
    // The mask's drawing made for this cache: a mask drawn as content by
    // the pass this cache is drawn in keeps its drawings until that ends.
    if (clipMask != nullptr) clipMask->releaseDrawing();
  }
  releaseDrawing();
  freeSubtreeDrawings(*this);
  // What this pass set aside goes before its rasteriser is released.
  drawingItself.reset();
  cacheRaster.release();
  if (displayList != nullptr) displayList->setRasterizer(previous);
}

bool SObject::drawSurfaceIntoParent(RRasterizer& raster, const RenderTransform& t, RColor* clip) {
  coreplayer::Surface& s = *drawSurface();
  // A 3D object is drawn as its quad or not at all: flat it would be in the
  // wrong place.
  if (drawsProjectedQuad()) return drawSurfaceQuad(raster, t, clip);
  if (!s.m_cacheValid) return drawSurfaceLayers(raster, t, clip);
  if (s.m_cacheWidth <= 0 || s.m_cacheHeight <= 0 || rectIsEmpty(s.m_screenBounds)) return true;
  if (!rectTestOverlap(s.m_screenBounds, raster.m_clip) || m_player->hasCorruptContent()) return true;
  renderSurfaceCache(raster, t);
  const Canvas* drawn = s.drawnCanvas();
  if (drawn == nullptr || !drawn->isValid()) return false;
  s.m_busy = true;
  bool drawn2D;
  if (s.m_placedByMatrix) {
    drawn2D = s.drawCacheThroughMatrix(raster, s.m_drawColorTransform, clip, t.hasLayers() ? &t.layers : nullptr);
  } else if (clip == nullptr && !t.hasLayers() && s.blitThroughCompositor(raster)) {
    // Copied by the target's compositor.
    drawn2D = true;
  } else if (clip == nullptr && !t.hasLayers() && s.canBlitDirectly(raster)) {
    // What lies below is painted before the cache is copied over it.
    raster.enterBlendSurface();
    drawn2D = s.blitCacheDirect(raster);
  } else {
    drawn2D = s.drawCacheWithFill(raster, s.m_drawColorTransform, clip, t.hasLayers() ? &t.layers : nullptr);
  }
  s.m_busy = false;
  return drawn2D;
}

bool SObject::drawSurfaceLayers(RRasterizer& raster, const RenderTransform& t, RColor* clip) {
  coreplayer::Surface& s = *drawSurface();
  constexpr std::uint32_t kLayers = coreplayer::Surface::kModeOpaqueBackground | coreplayer::Surface::kModeScrollRect;
  if (!(s.m_state.mode & kLayers)) return false;
  RenderTransform direct;
  direct.copyFrom(t);
  surfaceContentMatrix(t.matrix, direct.matrix);
  SPOINT corners[4];
  surfaceLocalCorners(*this, s.m_state, direct.matrix, corners);
  if (s.m_state.mode & coreplayer::Surface::kModeOpaqueBackground) s.addBackground(raster, corners, clip);
  const SRECT saved = m_deviceBounds;
  if (s.m_state.mode & coreplayer::Surface::kModeScrollRect) {
    clip = s.beginScrollClip(raster, corners, clip);
    // What the object draws of its own lies in the scroll rectangle.
    m_deviceBounds = s.m_screenBounds;
  }
  Scale9Mapping grid;
  render(raster, direct, clip, surfaceOwnScale9(*this, direct.matrix, grid));
  m_deviceBounds = saved;
  direct.freeLayerRecords();
  return true;
}

void SObject::uniteSurfaceLayerBounds(const MATRIX& m, SRECT& bounds) {
  constexpr std::uint32_t kLayers = coreplayer::Surface::kModeOpaqueBackground | coreplayer::Surface::kModeScrollRect;
  if (!usesSurface() || drawsProjectedQuad() || isFlattened3D()) return;
  const coreplayer::Surface& s = *drawSurface();
  if (!(s.m_state.mode & kLayers)) return;
  MATRIX content = m;
  if (s.m_state.mode & coreplayer::Surface::kModeScrollRect) {
    MATRIX scroll = {}, placed = m;
    scroll.tx = -s.m_state.scrollX;
    scroll.ty = -s.m_state.scrollY;
    matrixConcat(scroll, placed, content);
  }
  SPOINT corners[4];
  surfaceLocalCorners(*this, s.m_state, content, corners);
  SRECT quad = {corners[0].x, corners[0].x, corners[0].y, corners[0].y};
  for (const SPOINT& p : corners) {
    quad.xmin = std::min(quad.xmin, p.x);
    quad.xmax = std::max(quad.xmax, p.x);
    quad.ymin = std::min(quad.ymin, p.y);
    quad.ymax = std::max(quad.ymax, p.y);
  }
  if (quad.xmin == quad.xmax || quad.ymin == quad.ymax) return;
  // A pixel around it for anti-aliasing.
  rectInflate(s.antialias(), quad);
  if (rectIsEmpty(bounds)) {
    bounds = quad;
  } else {
    rectUnion(bounds, quad, bounds);
  }
}

std::size_t SObject::surfaceStateCount() const {
  std::size_t n = 1;
  for (const SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    n += child->surfaceStateCount();
  }
  return n;
}

void SObject::saveSurfaceState(SurfaceSaveRecord& r) const {
  r = SurfaceSaveRecord{};
  r.deviceBounds = m_deviceBounds;
  r.flags = m_flags;
  rectSetEmpty(r.screenBounds);
  rectSetEmpty(r.cacheBounds);
  if (usesSurface() && drawSurface()->m_cacheValid) {
    const coreplayer::Surface& s = *drawSurface();
    r.screenBounds = s.m_screenBounds;
    r.cacheBounds = s.m_cacheBounds;
    r.contentOffsetMatrix = s.m_contentOffsetMatrix;
    r.originX = s.m_originX;
    r.originY = s.m_originY;
    r.filterOriginX = s.m_filterOriginX;
    r.filterOriginY = s.m_filterOriginY;
  }
}

void SObject::restoreSurfaceState(const SurfaceSaveRecord& r) {
  m_deviceBounds = r.deviceBounds;
  m_flags = r.flags;
  if (!usesSurface()) return;
  coreplayer::Surface& s = *drawSurface();
  if (!s.m_cacheValid) {
    s.m_redrawAll = true;
    invalidate(kContentChanged);
    return;
  }
  s.m_screenBounds = r.screenBounds;
  s.m_cacheBounds = r.cacheBounds;
  s.m_contentOffsetMatrix = r.contentOffsetMatrix;
  s.m_originX = r.originX;
  s.m_originY = r.originY;
  s.m_filterOriginX = r.filterOriginX;
  s.m_filterOriginY = r.filterOriginY;
}

SObject::SurfaceSaveRecord* SObject::saveSurfaceStates(SurfaceSaveRecord* out) {
  saveSurfaceState(*out++);
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    out = child->saveSurfaceStates(out);
  }
  return out;
}

const SObject::SurfaceSaveRecord* SObject::restoreSurfaceStates(const SurfaceSaveRecord* in) {
  restoreSurfaceState(*in++);
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    in = child->restoreSurfaceStates(in);
  }
  return in;
}
