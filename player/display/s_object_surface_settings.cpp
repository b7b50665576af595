// player/display/s_object_surface_settings.cpp: the surface settings of a
// display object beyond cache-as-bitmap and filters: the opaque background,
// the scroll rectangle and the cache-as-bitmap matrix, with the stage's list
// of objects whose cache must be rendered again at once for a new
// cache-as-bitmap matrix.
#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "render/surface/cached_surface.h"

const CacheAsBitmapMatrixRecord* SObject::cacheAsBitmapMatrixInUse() const {
  const coreplayer::Surface* s = drawSurface();
  if (s == nullptr || m_extra->cacheAsBitmapMatrix == nullptr) return nullptr;
  const std::uint32_t mode = s->m_state.mode;
  if (!(mode & coreplayer::Surface::kModeCacheAsBitmap) || (mode & coreplayer::Surface::kModeThreeD)) return nullptr;
  return m_extra->cacheAsBitmapMatrix;
}

void SObject::setOpaqueBackground(bool on, std::uint32_t rgb) {
  coreplayer::Surface& s = ensureDrawSurface();
  if (on) {
    s.m_state.mode |= coreplayer::Surface::kModeOpaqueBackground;
    s.m_state.background = (s.m_state.background & 0xFF000000u) | (rgb & 0xFFFFFFu);
  } else {
    s.m_state.mode &= ~coreplayer::Surface::kModeOpaqueBackground;
  }
  s.m_redrawAll = true;
  invalidate(kContentChanged);
}

void SObject::setScrollRect(const SRECT* rect) {
  coreplayer::Surface& s = ensureDrawSurface();
  coreplayer::SurfaceState& state = s.m_state;
  if (rect != nullptr && !rectIsEmpty(*rect)) {
    state.mode |= coreplayer::Surface::kModeScrollRect;
    state.scrollX = rect->xmin;
    state.scrollY = rect->ymin;
    state.scrollWidth = rect->xmax - rect->xmin;
    state.scrollHeight = rect->ymax - rect->ymin;
  } else {
    state.mode &= ~coreplayer::Surface::kModeScrollRect;
  }
  // The update compares the state with the last one: a new position alone
  // may shift the cached pixels rather than draw them again.
  invalidate(kContentChanged);
}

void SObject::refreshCachedSurface(RRasterizer& raster) {
  if (CacheAsBitmapMatrixRecord* record = m_extra->cacheAsBitmapMatrix) record->registered = false;
  if (!usesSurface() || cacheAsBitmapMatrixInUse() == nullptr) return;
  coreplayer::Surface& s = *drawSurface();
  if (!s.m_cacheValid || s.m_cacheWidth <= 0 || s.m_cacheHeight <= 0) return;
  RenderTransform t;
  t.matrix = s.m_objectMatrix;
  t.colorTransform = s.m_contentColorTransform;
  renderSurfaceCache(raster, t);
}

SRECT SObject::focusBounds(const SubDisp* target) const {
  return coreplayer::Surface::focusBounds(m_surface, target, m_deviceBounds);
}

bool SObject::scrollRectAdmits(MATRIX& m, const SPOINT& p) const {
  if (!usesSurface()) return true;
  const coreplayer::SurfaceState& state = drawSurface()->m_state;
  if (!(state.mode & coreplayer::Surface::kModeScrollRect)) return true;
  MATRIX inverse;
  if (!matrixInvert(m, inverse, m_player->usesSwf8Rules())) return false;
  SPOINT local;
  matrixTransformPoint(inverse, p, local);
  if (local.x < 0 || local.y < 0 || local.x >= state.scrollWidth || local.y >= state.scrollHeight) return false;
  MATRIX scroll, outer = m;
  scroll.tx = -state.scrollX;
  scroll.ty = -state.scrollY;
  matrixConcat(scroll, outer, m);
  return true;
}

void DisplayList::refreshCachedMatrixObjects(RRasterizer& raster) {
  const std::uint32_t n = m_cachedMatrixObjects.length();
  for (std::uint32_t i = 0; i < n; ++i) {
    auto* object = static_cast<SObject*>(m_cachedMatrixObjects.get(i)->get());
    if (object != nullptr) object->refreshCachedSurface(raster);
  }
  m_cachedMatrixObjects.clear();
}
