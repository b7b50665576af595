// render/bitmap/bitmap_draw.cpp: bitmaps drawn through a bitmap fill (see
// the header).
#include "render/bitmap/bitmap_draw.h"

#include <cmath>
#include <limits>
#include <utility>

#include "render/bitmap/bitmap_copy.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/gpu/canvas.h"
#include "render/raster/color_transform_table.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "render/raster/rasterizer.h"

namespace {

// The factors of a matrix as doubles: x' = a x + c y + tx, y' = b x + d y + ty.
struct BitmapDrawAffine {
  double a, b, c, d, tx, ty;
};

// The four factors come through the accessors as real numbers, while tx and ty keep the matrix's
// own integer units.
BitmapDrawAffine drawAffineOf(const MATRIX& m) {
  return {matrixGetA(m), matrixGetB(m), matrixGetC(m), matrixGetD(m), double(m.tx), double(m.ty)};
}

// first, then second.
BitmapDrawAffine drawAffineThen(const BitmapDrawAffine& first, const BitmapDrawAffine& second) {
  // Points are row vectors, so the order matters: the offset of `first` also passes through the
  // factors of `second` before that matrix's offset is added.
  return {first.a * second.a + first.b * second.c,
          first.a * second.b + first.b * second.d,
          first.c * second.a + first.d * second.c,
          first.c * second.b + first.d * second.d,
          first.tx * second.a + first.ty * second.c + second.tx,
          first.tx * second.b + first.ty * second.d + second.ty};
}

// Rounds to the nearest 1/65536, so 0.05 gives 3276.8 and is stored as 3277. The negated
// comparison also rejects NaN, and on failure `out` keeps its old value.
bool drawFactorToFixed16(double v, std::int32_t& out) {
  const double scaled = std::nearbyint(v * 65536.0);
  if (!(std::fabs(scaled) <= double(std::numeric_limits<std::int32_t>::max()))) return false;
  out = std::int32_t(scaled);
  return true;
}

}  // namespace

// Both inputs are read before `out` is written, so `out` may be one of them. Example: bitmap scale
// 20, draw scale 0.2 and antialias 4 give a product of 4, scaled to 1, whose inverse is stored as
// 65536; a draw offset of 40 becomes 10 and is stored as -655360.
bool computeBitmapFillMatrix(const MATRIX& drawMatrix, const MATRIX& bitmapMatrix, std::int32_t antialias,
                             MATRIX& out) {
  // Computed in double precision, so the draws of whole pixels (1:1 and
  // integral scales) come out exact whatever form the matrices are in.
  BitmapDrawAffine f = drawAffineThen(drawAffineOf(bitmapMatrix), drawAffineOf(drawMatrix));
  const double scale = 1.0 / double(antialias > 0 ? antialias : 1);
  f = {f.a * scale, f.b * scale, f.c * scale, f.d * scale, f.tx * scale, f.ty * scale};
  out = MATRIX{};
  const double det = f.a * f.d - f.b * f.c;
  // A tiny determinant that is not zero passes here; the range checks below then catch factors
  // that grew too large.
  if (det == 0.0 || !std::isfinite(det)) return false;
  const BitmapDrawAffine inverse = {f.d / det, -f.b / det, -f.c / det, f.a / det, (f.c * f.ty - f.d * f.tx) / det,
                                    (f.b * f.tx - f.a * f.ty) / det};
  MATRIX result;
  // Offsets share the 16.16 range, so they must stay within about 32768 bitmap pixels. Filling a
  // separate result keeps a half-converted matrix out of `out`.
  if (!drawFactorToFixed16(inverse.a, result._fixed.a) || !drawFactorToFixed16(inverse.b, result._fixed.b) ||
      !drawFactorToFixed16(inverse.c, result._fixed.c) || !drawFactorToFixed16(inverse.d, result._fixed.d) ||
      !drawFactorToFixed16(inverse.tx, result.tx) || !drawFactorToFixed16(inverse.ty, result.ty)) {
    return false;
  }
  out = result;
  return true;
}

std::int32_t buildQuadEdges(const SPOINT corners[4], RColor* fill, REdge edges[4]) {
  return buildPolygonEdges(corners, 4, fill, edges);
}

std::int32_t buildPolygonEdges(const SPOINT* corners, std::int32_t points, RColor* fill, REdge* edges) {
  std::int32_t count = 0;
  for (std::int32_t j = 0; j < points; ++j) {
    SPOINT from = corners[j];
    // The modulo closes the shape: with 4 points, side 3 runs from corner 3 back to corner 0.
    SPOINT to = corners[(j + 1) % points];
    if (std::int16_t(from.y) == std::int16_t(to.y)) continue;
    from = clampPointTo16(from);
    to = clampPointTo16(to);
    REdge& e = edges[count];
    e = REdge{};
    e.dir = 1;
    // A side from y 50 up to y 10 is stored as 10 to 50 with dir -1, so its original direction
    // survives the swap.
    if (from.y > to.y) {
      std::swap(from, to);
      e.dir = -1;
    }
    e.color1 = fill;
    e.x1 = std::int16_t(from.x);
    e.y1 = std::int16_t(from.y);
    e.x2 = std::int16_t(to.x);
    e.y2 = std::int16_t(to.y);
    // The control point is the midpoint of the clamped ends, which keeps the edge straight.
    e.cx = std::int16_t((from.x + to.x) / 2);
    e.cy = std::int16_t((from.y + to.y) / 2);
    e.isLine = 1;
    e.fillRule = kFillRuleTwoFills;
    // Links point into the caller's array, so it must stay in place while the list is used.
    // Skipped sides leave no gap.
    if (count > 0) edges[count - 1].next = &e;
    ++count;
  }
  return count;
}

void drawBitmapWithFill(Canvas* canvas, SBitmapCore* bitmap, const BitmapDrawTransform& transform, const SRECT& clip,
                        bool smoothing, std::int32_t antialias, RasterPlayer* player) {
  if (canvas == nullptr || bitmap == nullptr || !canvas->isValid()) return;
  RRasterizer raster(nullptr);
  raster.setPlayer(player);
  raster.attachDisplayContext(canvas, clip, antialias);
  raster.beginEdges();
  raster.m_targetValid = 1;  // the canvas's pixels are composited over
  raster.m_quality = smoothing ? 1 : 0;

  // There are 20 twips to a pixel, so a bitmap 100 pixels wide spans 0 to 2000.
  const SRECT area = {0, bitmap->m_width * 20, 0, bitmap->m_height * 20};
  SPOINT corners[4];
  // Each corner is transformed separately, so rotation and skew give a true quad instead of a
  // bounding box.
  for (std::int32_t i = 0; i < 4; ++i) {
    SPOINT p;
    rectGetPoint(area, i, p);
    matrixTransformPoint(transform.matrix, p, corners[i]);
  }
  // 20 in 16.16, matching the twips rectangle above, so the fill lines up with the quad's edges.
  MATRIX bitmapMatrix;
  matrixSetScale(20 << 16, 20 << 16, bitmapMatrix);
  MATRIX fillMatrix;
  (void)computeBitmapFillMatrix(transform.matrix, bitmapMatrix, raster.m_antialias, fillMatrix);

  RColor color(&raster);
  color.setBitmapFill(transform.colorTransform, bitmap, fillMatrix, true, smoothing);
  color.buildCache();
  REdge edges[4];
  // A quad flattened to a horizontal line yields no edges, and nothing is painted.
  if (buildQuadEdges(corners, &color, edges) > 0) {
    const ClipLayerList* layers =
        transform.layers != nullptr && transform.layers->count != 0 ? transform.layers : nullptr;
    raster.attachColors(edges, &color, nullptr, layers);
    if (canvas->getGPUCompositing() != nullptr) {
      raster.flushBlendSurface();
    } else if (canvas->lock(&raster.m_lockRect)) {
      // The address and row size are read only once the lock has succeeded; if it fails, nothing
      // is painted.
      raster.m_baseAddr = canvas->getBaseAddress();
      raster.m_rowBytes = canvas->getRowBytes();
      raster.enterBlendSurface();
      canvas->unlock(true);
    }
  }
  // Runs whether or not anything was painted, pairing with buildCache; the edges point at `color`,
  // so this must follow the painting.
  color.freeCache();
}
