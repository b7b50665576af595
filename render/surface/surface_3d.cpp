// render/surface/surface_3d.cpp: the 3D state record of a display object.
#include "render/surface/surface_3d.h"

#include <cmath>

#include "render/gpu/canvas.h"
#include "render/gpu/render_view.h"
#include "render/raster/rasterizer.h"
#include "render/surface/cached_surface.h"

// Holds the 3D transform of a display object and paints the object's bitmap cache as a projected
// quad. Filter growth rewrites the owner surface's content and filter bounds, while drawing reads
// the outline and texture mapping that must already be stored in the state. Both cast the owner to
// coreplayer::Surface, so a state used with them has to belong to such a surface.
Surface3D::Surface3D(SubDisp* owner) : m_owner(owner) {
  m_matrix.setDiagonal(1.0f);
  m_worldMatrix.setDiagonal(1.0f);
  rectSetEmpty(m_projectedBounds);
  rectSetEmpty(m_quadBounds);
}

// Stores the parts only and does not touch m_matrix, so the caller must keep the two in step. An
// angle of pi / 2 is stored as 90.
void Surface3D::setRotationScale(const double rotationRadians[3], const double scale[3]) {
  constexpr double kDegreesPerRadian = 57.29577951308232;
  m_rotationX = rotationRadians[0] * kDegreesPerRadian;
  m_rotationY = rotationRadians[1] * kDegreesPerRadian;
  m_rotationZ = rotationRadians[2] * kDegreesPerRadian;
  m_scaleX = scale[0];
  m_scaleY = scale[1];
  m_scaleZ = scale[2];
  m_decomposed = true;
}

Surface3D::~Surface3D() = default;

bool Surface3D::growByFilters(float scale, SRECT& rect, const FilterScale& filterScale) {
  auto* surface = static_cast<coreplayer::Surface*>(m_owner);
  const std::int32_t aa = surface->antialias();
  SRECT& content = surface->m_contentBounds;
  if (rectIsEmpty(content)) {
    content = {0, 0, 0, 0};
  } else {
    // Masking rounds a minimum down, and negating before and after the mask rounds a maximum up;
    // this needs a power-of-two factor. At factor 4 the span 5..9 becomes 4..12.
    content = {content.xmin & ~(aa - 1), -(-content.xmax & ~(aa - 1)), content.ymin & ~(aa - 1),
               -(-content.ymax & ~(aa - 1))};
  }
  surface->m_filterBounds = content;
  if (surface->m_filters.empty() || content.xmax <= content.xmin || content.ymax <= content.ymin) return true;
  const auto units = std::int32_t(std::lround(scale));
  SRECT bounds = content, grown = rect;
  // Two rectangles pass through the chain, each filter starting from the output of the one before:
  // the content in the surface's units, and rect in the rounded scale's units. An empty rect stays
  // as it is.
  for (const SurfaceFilter* f = surface->m_filters.head(); f != nullptr; f = f->m_next) {
    SRECT out;
    f->outputBounds(bounds, surface->m_filterBounds, out, aa, filterScale);
    surface->m_filterBounds = out;
    bounds = out;
    if (!rectIsEmpty(grown)) {
      f->outputBounds(grown, grown, out, units, filterScale);
      grown = out;
    }
  }
  rect = grown;
  return true;
}

bool drawPerspectiveQuad(Surface3D& state, RRasterizer& raster, const ColorTransform& cx, RColor* clip,
                         const ClipLayerList* layers) {
  auto* surface = static_cast<coreplayer::Surface*>(state.m_owner);
  Canvas* source = surface->drawnCanvas();
  if (source == nullptr || !source->isValid()) return false;
  Canvas* target = raster.m_canvas;
  IGPUCompositing* compositor = target != nullptr ? target->getGPUCompositing() : nullptr;
  IGPUThreeD* threeD = target != nullptr ? target->getThreeD() : nullptr;
  if (compositor != nullptr && threeD != nullptr && source->getGPUCompositing() != nullptr) {
    // What lies below reaches the target first.
    raster.flushBlendSurface();
    return threeD->drawQuad3D(&state, raster.m_blendState);
  }
  // Locked before the fill is bound, because the fill goes on reading the canvas after this
  // function returns.
  if (!surface->lockDrawnCanvas()) return false;
  if (!state.m_quad) state.m_quad = std::make_unique<PerspectiveQuad>();
  const bool drawn = state.m_quad->draw(raster, source, surface->drawnWidth(), surface->drawnHeight(),
                                        state.m_texelToDevice, state.m_outline, state.m_outlineCount, cx, clip,
                                        layers);
  if (drawn && compositor != nullptr) {
    renderLog(target->player, "[GPU-BLEND]Blend flushes 2.5D quad on %p\n", static_cast<void*>(compositor));
    raster.flushBlendSurface();
  }
  return drawn;
}
