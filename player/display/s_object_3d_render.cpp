// player/display/s_object_3d_render.cpp: drawing 3D display objects through
// their bitmap surfaces. The object's subtree is rendered flat into its
// cache (its own plane, antialias factor / 20 device units a twip); the
// update projects the cache's rectangle through the object's concatenated 3D
// matrix and its viewport onto the surface it draws into, and the render
// walk composites the cache there as a textured quad whose fill undoes the
// projection pixel by pixel. The dirty areas of such an object are its old
// and new projected bounds.
#include <cmath>
#include <memory>

#include "player/core/core_player.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "render/raster/rasterizer.h"
#include "render/surface/cached_surface.h"
#include "render/surface/perspective_quad.h"
#include "render/surface/surface_3d.h"
#include "render/surface/viewport_3d.h"

namespace {

// Rounds down to a multiple of aa (a power of two), negatives too.
std::int32_t sobject3DFloorTo(std::int32_t v, std::int32_t aa) { return v & ~(aa - 1); }

std::int32_t sobject3DClampToInt(double v) { return std::int32_t(std::fmax(-1e9, std::fmin(1e9, v))); }

// The subtree's bounds under t, every object flat by its 2D matrix: that is
// how the subtree is rendered into a 3D object's cache.
void sobject3DFlatBounds(SObject& o, const MATRIX& t, SRECT& out) {
  SRECT local, mapped;
  rectSetEmpty(local);
  if (o.m_characterType == kCharTextLine) {
    o.getTextLineBounds(local);
  } else {
    o.getLocalBounds(true, local);
  }
  if (!rectIsEmpty(local)) {
    matrixTransformRect(t, local, mapped);
    rectUnion(out, mapped, out);
  }
  for (SObject* child = o.firstChild(); child != nullptr; child = child->nextSibling()) {
    MATRIX own = child->m_matrix, outer = t, m;
    matrixConcat(own, outer, m);
    sobject3DFlatBounds(*child, m, out);
  }
}

// The object or a descendant has a 3D transform.
bool sobject3DSubtreeHas3D(const SObject& o) {
  if (o.hasMatrix3D()) return true;
  for (const SObject* child = o.firstChild(); child != nullptr; child = child->nextSibling()) {
    if (sobject3DSubtreeHas3D(*child)) return true;
  }
  return false;
}

}  // namespace

bool SObject::drawsProjectedQuad() const {
  const Surface3D* state = surface3D();
  return state != nullptr && state->m_flattened != 1;
}

bool SObject::isFlattened3D() const {
  const Surface3D* state = surface3D();
  return state != nullptr && state->m_flattened == 1;
}

bool SObject::drawsChildQuads() const {
  const Surface3D* state = surface3D();
  return state != nullptr && state->m_hasOwnQuad;
}

void SObject::prepare3D() {
  Surface3D* state = surface3D();
  if (state == nullptr) return;
  coreplayer::Surface& s = *drawSurface();
  bool child3D = false;
  for (const SObject* child = m_firstChild; child != nullptr && !child3D; child = child->m_nextSibling) {
    child3D = sobject3DSubtreeHas3D(*child);
  }
  if (child3D) {
    // Every child is drawn in 3D then, each through its own surface.
    for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
      if (child->hasMatrix3D() || child->m_extra->clipDepth != 0 || (child->m_flags & kIsMask)) continue;
      child->ensureMatrix3D(true);
    }
  }
  const bool flattened = child3D && (!s.m_filters.empty() || m_extra->blendMode >= 2);
  const bool ownQuad = child3D && !flattened;
  if (state->m_flattened != (flattened ? 1u : 0u) || state->m_hasOwnQuad != ownQuad) {
    // The cache holds other things now.
    state->m_flattened = flattened ? 1 : 0;
    state->m_hasOwnQuad = ownQuad;
    s.m_redrawAll = true;
    invalidate(kContentChanged);
  }
  if (state->m_drawPending) {
    // Visited again by the next update.
    m_flags |= kContentChanged;
    propagateDescendantChanged();
  }
}

void SObject::offsetOfHoldingCaches(double& dx, double& dy) const {
  dx = dy = 0;
  // A capture draws its subtree alone: no cache above the drawn object
  // holds anything of it.
  const SObject* top = captureRoot();
  const SObject* first = top == this ? nullptr : parent();
  for (const SObject* a = first; a != nullptr; a = a == top ? nullptr : a->parent()) {
    // An object that draws its children's quads beside its own holds none
    // of them in its cache.
    if (a->usesSurface() && a->drawSurface()->m_cacheValid && !a->drawsChildQuads()) {
      dx += a->drawSurface()->m_originX;
      dy += a->drawSurface()->m_originY;
    }
  }
}

bool SObject::place3DSurface(coreplayer::Surface& s) {
  Surface3D& state = *surface3D();
  const std::int32_t aa = s.antialias();
  const double perTwip = double(aa) / 20.0;
  state.m_drawPending = true;

  // The content: the subtree in the object's own twips (its own drawing
  // alone when the children draw their own quads), at perTwip device units
  // a twip, aligned out to whole pixels with two pixels of margin for the
  // anti-aliased border.
  MATRIX unit;
  matrixSetIdentity(unit, m_player->usesSwf8Rules());
  SRECT local;
  rectSetEmpty(local);
  if (state.m_hasOwnQuad) {
    if (m_characterType == kCharTextLine) {
      getTextLineBounds(local);
    } else {
      getLocalBounds(true, local);
    }
  } else {
    sobject3DFlatBounds(*this, unit, local);
  }
  SRECT content{0, 0, 0, 0};
  if (!rectIsEmpty(local)) {
    content = {sobject3DFloorTo(sobject3DClampToInt(std::floor(local.xmin * perTwip)), aa) - 2 * aa,
               -sobject3DFloorTo(-sobject3DClampToInt(std::ceil(local.xmax * perTwip)), aa) + 2 * aa,
               sobject3DFloorTo(sobject3DClampToInt(std::floor(local.ymin * perTwip)), aa) - 2 * aa,
               -sobject3DFloorTo(-sobject3DClampToInt(std::ceil(local.ymax * perTwip)), aa) + 2 * aa};
  }
  s.m_contentBounds = content;
  SRECT grown = content;
  (void)state.growByFilters(float(aa), grown, s.m_filterScale);
  const SRECT drawn = s.m_filterBounds;
  s.m_cacheWidth = (content.xmax - content.xmin) / aa;
  s.m_cacheHeight = (content.ymax - content.ymin) / aa;
  (void)s.setFilterSize(drawn);
  MATRIX contentMatrix;
  matrixSetFloatScale(float(perTwip), float(perTwip), contentMatrix);
  contentMatrix.tx = -content.xmin;
  contentMatrix.ty = -content.ymin;
  s.m_contentOffsetMatrix = contentMatrix;
  s.m_matrix = contentMatrix;
  s.m_drawMatrix = MATRIX{};
  s.m_bounds = {0, s.m_cacheWidth * aa, 0, s.m_cacheHeight * aa};
  s.m_dirtyTracking = true;

  // The projection of the drawn canvas's rectangle (in twips: 20 a pixel).
  state.m_outlineCount = 0;
  rectSetEmpty(state.m_projectedBounds);
  rectSetEmpty(state.m_quadBounds);
  rectSetEmpty(s.m_screenBounds);
  rectSetEmpty(s.m_cacheBounds);
  Viewport3D* viewport = findViewport3D();
  Matrix4x4 world;
  if (s.m_cacheWidth <= 0 || s.m_cacheHeight <= 0 || viewport == nullptr ||
      !getConcatenatedMatrix3D(world, nullptr, viewport)) {
    return false;
  }
  state.m_worldMatrix = world;
  const SRECT texture{drawn.xmin * 20 / aa, drawn.xmax * 20 / aa, drawn.ymin * 20 / aa, drawn.ymax * 20 / aa};
  double dx = 0, dy = 0;
  offsetOfHoldingCaches(dx, dy);
  // What the GPU draws the quad with.
  state.m_modelView = world;
  state.m_projection = viewport->m_projection;
  state.m_quadRect = texture;
  state.m_offsetX = float(dx);
  state.m_offsetY = float(dy);
  state.m_textureWidth = s.drawnWidth();
  state.m_textureHeight = s.drawnHeight();
  state.m_projectionScale = viewport->m_scale / 20.0f;
  state.m_projectionDistance = viewport->m_focalLength;

  Vector4 outline[kProjectedPolygonMax];
  const std::int32_t n = projectPolygon3D(world, *viewport, texture, outline);
  if (n < 3) return false;

  // Cached ancestors holding the quad take it into their own caches, whose
  // origins the device units are moved by.
  double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
  for (std::int32_t i = 0; i < n; ++i) {
    const double x = outline[i].x - dx, y = outline[i].y - dy;
    state.m_outline[2 * i] = float(x);
    state.m_outline[2 * i + 1] = float(y);
    minX = std::fmin(minX, x), maxX = std::fmax(maxX, x);
    minY = std::fmin(minY, y), maxY = std::fmax(maxY, y);
  }
  state.m_outlineCount = n;
  state.m_projectedBounds = {sobject3DClampToInt(std::floor(minX)), sobject3DClampToInt(std::ceil(maxX)),
                             sobject3DClampToInt(std::floor(minY)), sobject3DClampToInt(std::ceil(maxY))};
  state.m_quadBounds = state.m_projectedBounds;

  // Drawn-canvas pixels to device units: to the plane's twips, through the
  // plane's projective mapping (rows x, y, 1 and columns x, y, w of the
  // full matrix), then moved by the ancestors' origins.
  Matrix4x4 full = world;
  full.multiply(viewport->m_projection);
  double h[3][3];
  planeHomography(full, h);
  for (int j = 0; j < 3; ++j) {
    state.m_texelToDevice[0][j] = 20.0 * h[0][j];
    state.m_texelToDevice[1][j] = 20.0 * h[1][j];
    state.m_texelToDevice[2][j] = texture.xmin * h[0][j] + texture.ymin * h[1][j] + h[2][j];
  }
  for (auto& row : state.m_texelToDevice) {
    row[0] -= dx * row[2];
    row[1] -= dy * row[2];
  }

  // The area the cache covers in the surface it draws into, with a unit of
  // margin for the anti-aliased edges.
  SRECT screen = state.m_projectedBounds;
  rectInflate(aa, screen);
  s.m_screenBounds = screen;
  s.m_cacheBounds = screen;
  s.m_originX = s.m_filterOriginX = screen.xmin;
  s.m_originY = s.m_filterOriginY = screen.ymin;
  return true;
}

void SObject::placeFlattened3D(coreplayer::Surface& s) {
  Surface3D& state = *surface3D();
  const std::int32_t aa = s.antialias();
  state.m_drawPending = false;
  state.m_outlineCount = 0;
  rectSetEmpty(state.m_projectedBounds);
  rectSetEmpty(state.m_quadBounds);
  double dx = 0, dy = 0;
  offsetOfHoldingCaches(dx, dy);
  // Its own drawing lies flat where its origin is projected.
  MATRIX own;
  matrixSetFloatScale(float(aa) / 20.0f, float(aa) / 20.0f, own);
  Viewport3D* viewport = findViewport3D();
  Matrix4x4 world;
  SRECT bounds;
  rectSetEmpty(bounds);
  if (viewport != nullptr && getConcatenatedMatrix3D(world, nullptr, viewport)) {
    state.m_worldMatrix = world;
    Vector4 origin;
    world.transformPoint({0.0f, 0.0f, 0.0f, 1.0f}, origin);
    if (origin.z >= viewport->m_focalLength / 20.0f) {
      viewport->projectPoints(&origin, 1);
      own.tx = sobject3DClampToInt(std::lround(origin.x - dx));
      own.ty = sobject3DClampToInt(std::lround(origin.y - dy));
      SRECT local;
      rectSetEmpty(local);
      getLocalBounds(true, local);
      if (!rectIsEmpty(local)) matrixTransformRect(own, local, bounds);
    }
    // The children's quads where the surface drawn into shows them.
    SRECT projected;
    rectSetEmpty(projected);
    getSubtreeBounds3D(nullptr, projected, false, true);
    if (!rectIsEmpty(projected)) {
      rectOffset(sobject3DClampToInt(-dx), sobject3DClampToInt(-dy), projected);
      rectUnion(bounds, projected, bounds);
    }
  }
  state.m_quadBounds = bounds;
  if (!rectIsEmpty(bounds)) rectInflate(2 * aa, bounds);
  // Cached like a 2D object at no transform: its content is placed already.
  MATRIX identity;
  matrixSetIdentity(identity, m_player->usesSwf8Rules());
  const ColorTransform cx = s.m_contentColorTransform;
  s.setRenderRecord(identity, cx, bounds, swfVersion(), s.m_filterScale);
  s.placeCache(identity);
  MATRIX content = own, offset = s.m_contentOffsetMatrix;
  matrixConcat(content, offset, s.m_contentOffsetMatrix);
}

bool SObject::drawSurfaceQuad(RRasterizer& raster, const RenderTransform& t, RColor* clip) {
  coreplayer::Surface& s = *drawSurface();
  Surface3D& state = *surface3D();
  // Not cached this frame (behind the eye, off screen or too large), off
  // the clip or the content corrupt: no quad.
  const bool shown = s.m_cacheValid && s.m_cacheWidth > 0 && s.m_cacheHeight > 0 && !rectIsEmpty(s.m_screenBounds) &&
                     rectTestOverlap(s.m_screenBounds, raster.m_clip) && !m_player->hasCorruptContent();
  if (shown) {
    renderSurfaceCache(raster, t);
    s.m_busy = true;
    (void)drawPerspectiveQuad(state, raster, s.m_drawColorTransform, clip, t.hasLayers() ? &t.layers : nullptr);
    s.m_busy = false;
  }
  state.m_drawPending = false;
  // The children draw their own quads over it.
  if (state.m_hasOwnQuad && !m_player->hasCorruptContent()) {
    for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
      if (child->m_extra->clipDepth == 0) renderChild(*child, raster, t, clip, nullptr);
    }
  }
  return true;
}
