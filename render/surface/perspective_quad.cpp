// render/surface/perspective_quad.cpp: the textured quad of a 3D display
// object's cache: the perspective fill's coefficients from the projection,
// the outline's edges and their attachment to the target rasteriser.
#include "render/surface/perspective_quad.h"

#include <algorithm>
#include <cmath>

#include "render/bitmap/bitmap_draw.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/gpu/canvas.h"
#include "render/raster/r_color.h"
#include "render/raster/rasterizer.h"
#include "render/surface/viewport_3d.h"

namespace {

// Edge coordinates are 16-bit: the outline is cut at these lines first.
constexpr float kPerspectiveQuadLimit = 16382.0f;

// Keeps the part of the outline (x, y pairs) with sign x coordinate[axis] at
// most the limit; the crossings are interpolated. out has room for count + 1
// points. Returns the new count.
std::int32_t perspectiveQuadClip(const float* in, std::int32_t count, std::int32_t axis, float sign, float* out) {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const float* a = in + 2 * i;
    const float* b = in + 2 * ((i + 1) % count);
    const float da = sign * a[axis] - kPerspectiveQuadLimit, db = sign * b[axis] - kPerspectiveQuadLimit;
    if (da <= 0) {
      out[2 * n] = a[0];
      out[2 * n + 1] = a[1];
      ++n;
    }
    if ((da <= 0) == (db <= 0)) continue;
    const float t = da / (da - db);
    out[2 * n] = a[0] + (b[0] - a[0]) * t;
    out[2 * n + 1] = a[1] + (b[1] - a[1]) * t;
    ++n;
  }
  return n;
}

}  // namespace

bool perspectiveFillCoefficients(const double texelToDevice[3][3], std::int32_t antialias, float out[9]) {
  if (antialias <= 0) return false;
  // Texels to device pixels.
  double h[3][3];
  for (int i = 0; i < 3; ++i) {
    h[i][0] = texelToDevice[i][0] / antialias;
    h[i][1] = texelToDevice[i][1] / antialias;
    h[i][2] = texelToDevice[i][2];
  }
  // Its inverse up to a factor (the adjugate): the factor cancels in U / W.
  double g[3][3];
  const double det = adjugate3x3(h, g);
  if (!std::isfinite(det) || det == 0.0) return false;
  // The fill is evaluated at whole pixels x, y: their centres are x + 0.5,
  // y + 0.5; the texel it reads is the rounded result, so the texture
  // coordinate is taken half a texel back, in 16.16.
  double m[3][3];
  for (int j = 0; j < 3; ++j) {
    m[0][j] = g[0][j];
    m[1][j] = g[1][j];
    m[2][j] = 0.5 * g[0][j] + 0.5 * g[1][j] + g[2][j];
  }
  double scale = 0;
  for (int i = 0; i < 3; ++i) {
    const double w = m[i][2];
    m[i][0] = (m[i][0] - 0.5 * w) * 65536.0;
    m[i][1] = (m[i][1] - 0.5 * w) * 65536.0;
    scale = std::max(scale, std::abs(w));
  }
  if (!(scale > 0) || !std::isfinite(scale)) return false;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      const double v = m[i][j] / scale;
      if (!std::isfinite(v)) return false;
      out[3 * j + i] = float(v);
    }
  }
  return true;
}

PerspectiveQuad::PerspectiveQuad() = default;

PerspectiveQuad::~PerspectiveQuad() { release(); }

void PerspectiveQuad::release() {
  delete m_fill;
  m_fill = nullptr;
}

bool PerspectiveQuad::draw(RRasterizer& parent, Canvas* cache, std::int32_t width, std::int32_t height,
                           const double texelToDevice[3][3], const float* outlineXY, std::int32_t count,
                           const ColorTransform& cx, RColor* clip, const ClipLayerList* layers) {
  release();
  if (cache == nullptr || width <= 0 || height <= 0 || count < 3 || count > 5) return false;
  float coefficients[9];
  if (!perspectiveFillCoefficients(texelToDevice, parent.m_antialias, coefficients)) return false;
  // Cut at the 16-bit limits on both axes.
  float a[2 * kMaxPoints], b[2 * kMaxPoints];
  std::copy(outlineXY, outlineXY + 2 * count, a);
  std::int32_t n = count;
  n = perspectiveQuadClip(a, n, 0, -1.0f, b);
  n = perspectiveQuadClip(b, n, 0, 1.0f, a);
  n = perspectiveQuadClip(a, n, 1, -1.0f, b);
  n = perspectiveQuadClip(b, n, 1, 1.0f, a);
  if (n < 3) return false;

  if (!m_bitmap) m_bitmap = std::make_unique<SBitmapCore>();
  m_bitmap->initFromCanvas(cache, width, height);
  if (m_bitmap->m_baseAddr == nullptr) return false;
  m_fill = new RColor(&parent);
  m_fill->setColorType(kColorPerspective);
  RPerspectiveFill& p = *m_fill->perspectiveFill();
  p.flags = 1;  // smoothing
  p.bitmap = m_bitmap.get();
  p.uX = coefficients[0], p.uY = coefficients[1], p.uC = coefficients[2];
  p.vX = coefficients[3], p.vY = coefficients[4], p.vC = coefficients[5];
  p.wX = coefficients[6], p.wY = coefficients[7], p.wC = coefficients[8];
  // Clamped to the last texel (a one-texel side never wraps).
  p.maxU = std::max((width - 1) << 16, 0x7FFF);
  p.maxV = std::max((height - 1) << 16, 0x7FFF);
  p.colorTransform = cx;
  const bool blends = m_bitmap->m_transparent || (cx.flags != 0 && (cx.aa < 256 || cx.ab < 0));
  m_fill->m_blendMode = blends ? 1 : 0;
  m_fill->buildCache();

  SPOINT corners[kMaxPoints];
  for (std::int32_t i = 0; i < n; ++i) {
    corners[i] = {std::int32_t(std::lround(a[2 * i])), std::int32_t(std::lround(a[2 * i + 1]))};
  }
  const std::int32_t edges = buildPolygonEdges(corners, n, m_fill, m_edges);
  if (edges == 0) return false;
  parent.attachColors(m_edges, m_fill, clip, layers);
  return true;
}
