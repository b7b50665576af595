// render/bitmap/bitmap_data_draw.cpp: one script bitmap drawn into another
// through a bitmap fill (BitmapData.draw with a bitmap source).
#include <algorithm>

#include "render/bitmap/bitmap_data_surface.h"
#include "render/bitmap/bitmap_draw.h"
#include "render/gpu/canvas.h"

void BitmapDataSurface::drawBitmap(BitmapDataSurface* source, const BitmapDrawTransform& transform,
                                   const SRECT& clip, bool smoothing, std::int32_t antialiasFactor) {
  if (source == nullptr || !hasValidCanvas() || !source->isValid()) return;
  SBitmapCore* pixels = source->symbolBitmap();
  if (pixels == nullptr) {
    if (source->m_canvas == nullptr) return;
    pixels = source;
  }
  // The clip stays inside this bitmap whatever script asked for.
  const SRECT inside = {std::max(clip.xmin, 0), std::min(clip.xmax, getWidth()), std::max(clip.ymin, 0),
                        std::min(clip.ymax, getHeight())};
  if (inside.xmin >= inside.xmax || inside.ymin >= inside.ymax) return;
  // The source's rectangle in twips through the transform, back in pixels.
  SRECT area;
  matrixTransformRect(transform.matrix, {0, source->getWidth() * 20, 0, source->getHeight() * 20}, area);
  const std::int32_t aa = std::max(antialiasFactor, 1);
  SRECT changed = {area.xmin / aa - 1, area.xmax / aa + 1, area.ymin / aa - 1, area.ymax / aa + 1};
  changed = {std::max(changed.xmin, inside.xmin), std::min(changed.xmax, inside.xmax),
             std::max(changed.ymin, inside.ymin), std::min(changed.ymax, inside.ymax)};
  drawBitmapWithFill(m_canvas, pixels, transform, inside, smoothing, aa, m_host->rasterPlayer());
  if (changed.xmin < changed.xmax && changed.ymin < changed.ymax) invalidateRect(changed);
}
