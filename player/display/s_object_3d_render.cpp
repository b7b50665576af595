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

}  // namespace

bool SObject::drawsProjectedQuad() const { return hasMatrix3D() && findAncestor3D() == nullptr; }

bool SObject::place3DSurface(coreplayer::Surface& s) {
  Surface3D& state = *surface3D();
  const std::int32_t aa = s.antialias();
  const double perTwip = double(aa) / 20.0;

  // The content: the subtree in the object's own twips, at perTwip device
  // units a twip, aligned out to whole pixels with two pixels of margin for
  // the anti-aliased border.
  MATRIX unit;
  matrixSetIdentity(unit, m_player->usesSwf8Rules());
  SRECT local;
  rectSetEmpty(local);
  sobject3DFlatBounds(*this, unit, local);
  SRECT content{0, 0, 0, 0};
  if (!rectIsEmpty(local)) {
    content = {sobject3DFloorTo(sobject3DClampToInt(std::floor(local.xmin * perTwip)), aa) - 2 * aa,
               -sobject3DFloorTo(-sobject3DClampToInt(std::ceil(local.xmax * perTwip)), aa) + 2 * aa,
               sobject3DFloorTo(sobject3DClampToInt(std::floor(local.ymin * perTwip)), aa) - 2 * aa,
               -sobject3DFloorTo(-sobject3DClampToInt(std::ceil(local.ymax * perTwip)), aa) + 2 * aa};
  }
  s.m_contentBounds = content;
  s.m_filterBounds = content;
  s.m_cacheWidth = s.m_filterWidth = (content.xmax - content.xmin) / aa;
  s.m_cacheHeight = s.m_filterHeight = (content.ymax - content.ymin) / aa;
  MATRIX contentMatrix;
  matrixSetFloatScale(float(perTwip), float(perTwip), contentMatrix);
  contentMatrix.tx = -content.xmin;
  contentMatrix.ty = -content.ymin;
  s.m_contentOffsetMatrix = contentMatrix;
  s.m_matrix = contentMatrix;
  s.m_drawMatrix = MATRIX{};
  s.m_bounds = {0, s.m_cacheWidth * aa, 0, s.m_cacheHeight * aa};
  s.m_dirtyTracking = true;

  // The projection of the cache's rectangle (in twips: 20 a cache pixel).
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
  const SRECT texture{content.xmin * 20 / aa, content.xmax * 20 / aa, content.ymin * 20 / aa, content.ymax * 20 / aa};
  Vector4 outline[kProjectedPolygonMax];
  const std::int32_t n = projectPolygon3D(world, *viewport, texture, outline);
  if (n < 3) return false;

  // Cached ancestors between the object and the stage take the quad into
  // their own caches, whose origins the device units are moved by.
  double dx = 0, dy = 0;
  for (SObject* a = m_parent; a != nullptr; a = a->m_parent) {
    if (a->usesSurface() && a->drawSurface()->m_cacheValid) {
      dx += a->drawSurface()->m_originX;
      dy += a->drawSurface()->m_originY;
    }
  }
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

  // Cache pixels to device units: to the plane's twips, through the plane's
  // projective mapping (rows x, y, 1 and columns x, y, w of the full
  // matrix), then moved by the ancestors' origins.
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

bool SObject::drawSurfaceQuad(RRasterizer& raster, const RenderTransform& t, RColor* clip) {
  coreplayer::Surface& s = *drawSurface();
  Surface3D& state = *surface3D();
  if (!state.m_quad) state.m_quad = std::make_unique<PerspectiveQuad>();
  state.m_quad->draw(raster, s.m_canvas, s.m_cacheWidth, s.m_cacheHeight, state.m_texelToDevice, state.m_outline,
                     state.m_outlineCount, s.m_drawColorTransform, clip, t.hasLayers() ? &t.layers : nullptr);
  // Drawn or not, the object is done: a flat draw would be wrong.
  return true;
}
