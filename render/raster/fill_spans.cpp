// render/raster/fill_spans.cpp: gradient, perspective and shader spans and
// the perspective set-up geometry.
#include "render/raster/fill_spans.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/bitmap/sbitmap_core.h"
#include "render/raster/blend_modes.h"
#include "render/raster/color_transform_table.h"
#include "render/raster/rasterizer.h"
#include "render/raster/raster_tables.h"

namespace {

// Produces the pixels of gradient, perspective bitmap and shader fills for x0..x1 - 1 on the row
// in fill.m_raster->m_rowY, and derives the coefficients, bounds and clipped polygons of projected
// shapes. A gradient walk maps its first pixel through the fill's matrix, then only adds steps,
// handing ramp words to a callback so that one walk serves both RGBI and packed 32-bit output. The
// perspective span steps three linear functions and divides per pixel. The blend variants run a
// span function into a cleared stack buffer and then merge it into the destination. The row must
// be set before any span or pixel call.
RGBI rampPixel(std::uint32_t w) {
  return {std::uint16_t(w & 0xff), std::uint16_t((w >> 8) & 0xff), std::uint16_t((w >> 16) & 0xff),
          std::uint16_t(w >> 24)};
}

// Brings an unbounded index into the ramp. Reflect uses bit 256 to tell a mirrored period: 300
// becomes ~300 & 255 = 211, while 44 stays 44. The default case pads and can return 256, so a ramp
// needs 257 entries.
std::int32_t spreadIndex(std::int32_t i, std::uint8_t spreadInterp) {
  switch (spreadInterp & 0x0c) {
    case kSpreadReflect:
      return ((i & 256) ? ~i : i) & 255;
    case kSpreadRepeat:
      return i & 255;
    default:
      return std::clamp(i, 0, 256);
  }
}

// Start position and per-pixel step of a gradient span in gradient units.
struct GradientWalk {
  std::int32_t u, v, du, dv;
};

// The pixel is passed in 1/256 units and the matrix terms are 16.16, so one pixel to the right
// moves u by a * 256 / 65536, which is a >> 8. Only the x column is needed because a span never
// leaves its row.
GradientWalk gradientStart(const RGradientFill& g, std::int32_t x0, std::int32_t y) {
  SPOINT p{wrapMul(x0, 256), wrapMul(y, 256)};
  SPOINT uv;
  matrixTransformPoint(g.deviceMatrix, p, uv);
  std::int32_t a = 0, b = 0;
  // A float matrix is brought to 16.16 here so that both forms share the shift below.
  if (g.deviceMatrix.form == kMatrixFloat) {
    a = roundToInt32(g.deviceMatrix._fp.a * 65536.0f);
    b = roundToInt32(g.deviceMatrix._fp.b * 65536.0f);
  } else {
    a = g.deviceMatrix._fixed.a;
    b = g.deviceMatrix._fixed.b;
  }
  return {uv.x, uv.y, a >> 8, b >> 8};
}

// floor(sqrt(e)) for e < 65536.
std::int32_t isqrt16(std::uint32_t e) {
  // Tries the root's bits from 128 down to 1 and keeps each one whose square still fits. For e =
  // 200 it keeps 8, 4 and 2 (14 * 14 = 196) and rejects 1 (225). Eight bits are enough because e
  // stays below 65536.
  std::uint32_t root = 0;
  for (std::uint32_t bit = 1u << 7; bit != 0; bit >>= 1) {
    const std::uint32_t trial = root | bit;
    if (trial * trial <= e) root = trial;
  }
  return std::int32_t(root);
}

std::int32_t radialIndex(std::int32_t u, std::int32_t v) {
  // A radius of 2^22 units becomes 256 steps. The shifted values reach 2^17, so their squares need
  // 64 bits. A squared radius of 65536 or more gives slot 256, which also keeps isqrt16 within its
  // range.
  const std::int64_t su = u >> 14, sv = v >> 14;
  const std::int64_t e = su * su + sv * sv;
  return e < 65536 ? isqrt16(std::uint32_t(e)) : 256;
}

// The focal gradient's running quantities (see focalGradientSpan).
struct FocalWalk {
  // The ramp position is r + sqrt(q). r is linear in x with step t; q is quadratic, so k is its
  // first difference and w + s2 the constant change of k.
  double r, t, q, k, w, s2;
};

FocalWalk focalStart(const RGradientFill& g, const GradientWalk& walk) {
  double f = g.focalRatio / 256.0;
  double m = 0;
  // As the focus nears the edge, 1 - f * f goes to 0 and m grows without bound. Beyond 250/256 the
  // ratio is therefore held at 0.9765625, with m the matching 1 / (1 - f * f).
  if (g.focalRatio > 250 || g.focalRatio < -250) {
    f = g.focalRatio > 0 ? 0.9765625 : -0.9765625;
    m = 21.586297760210805;
  } else {
    m = 1.0 / (1.0 - f * f);
  }
  // Scales positions so that 2^22 units become 1.0, and measures X from the focus instead of the
  // centre.
  const double X = walk.u * std::ldexp(1.0, -22) - f, Y = walk.v * std::ldexp(1.0, -22);
  // The per-pixel step is the matrix's first column (a, b) in 2^-30 units.
  const double dX = (walk.du * 256.0) * std::ldexp(1.0, -30), dY = (walk.dv * 256.0) * std::ldexp(1.0, -30);
  FocalWalk fw{};
  fw.r = X * f * m;
  fw.t = dX * f * m;
  fw.q = fw.r * fw.r + (X * X + Y * Y) * m;
  fw.s2 = 2 * fw.t * fw.t;
  fw.w = 2 * m * (dX * dX + dY * dY);
  // This is exactly q(x + 1) - q(x): the cross terms of both squares plus half of each second
  // difference. Change q's formula and k, w and s2 must change with it, or the walk drifts from
  // the curve.
  fw.k = 2 * m * (X * dX + Y * dY) + fw.w / 2 + fw.s2 / 2 + 2 * fw.r * fw.t;
  return fw;
}

std::int32_t focalIndex(double r, double s) {
  const double v = (r + s) * 256;
  // The negated test also catches NaN, which ends up at the lowest integer. Saturating first keeps
  // lrint from seeing a value that does not fit in 32 bits.
  if (!(v > -2147483648.0 && v < 2147483647.0)) return v > 0 ? 0x7fffffff : std::int32_t(0x80000000);
  return std::int32_t(std::lrint(v));
}

// A null result covers both a fill without a gradient record and a gradient without a ramp. A
// non-null one therefore proves that gradientFill() may be dereferenced, which the walks rely on.
const std::uint32_t* rampOf(const RColor& fill) {
  const RGradientFill* g = fill.gradientFill();
  return g != nullptr && g->m_ramp != nullptr ? g->m_ramp->ramp : nullptr;
}

// The cursor starts at 0 and is advanced by nextLayerTransformTable. Each table works on the
// output of the one before, so their order matters.
void applyLayerTables(RColor& fill, RGBI* pixels, std::int32_t n) {
  if (fill.m_layers == nullptr) return;
  std::int32_t cursor = 0;
  while (ColorTransformTable* table = nextLayerTransformTable(*fill.m_layers, &cursor)) {
    applyColorTransformTable(*table, pixels, n);
  }
}

// The common m_blendSpan of fills that produce their pixels first.
void produceAndBlend(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst,
                     void (*produce)(RColor&, std::int32_t, std::int32_t, RGBI*)) {
  alignas(16) RGBI buffer[kMaxSpan];
  // One call handles at most kMaxSpan pixels; anything past that is left undrawn, so callers must
  // split longer spans.
  const std::int32_t n = std::min(x1 - x0, kMaxSpan);
  // Producers may return without writing, for example when there is no ramp. The cleared buffer
  // then stands for transparent pixels instead of stack contents.
  clearPixels(buffer, n);
  produce(fill, x0, x0 + n, buffer);
  // Modes up to normal composite the produced pixels directly; the layer tables are applied only
  // for the modes above.
  if (fill.m_blendMode <= kBlendNormal) {
    compositeOver(buffer, dst, n);
    return;
  }
  applyLayerTables(fill, buffer, n);
  blendSpan(buffer, dst, n, fill.m_blendMode, false, fill.m_blendShader);
}

}  // namespace

namespace {

// The gradient walks: put(i, word) receives the ramp word of pixel x0 + i,
// for i = 0..x1 - x0 - 1 in order.
template <typename Put>
void walkLinearGradient(const RColor& fill, const std::uint32_t* ramp, std::int32_t x0, std::int32_t x1, Put put) {
  const RGradientFill& g = *fill.gradientFill();
  const GradientWalk walk = gradientStart(g, x0, fill.m_raster->m_rowY);
  const std::int32_t n = x1 - x0;
  // The float form recovers a from the step already computed. Either way, a value in 0..255 means
  // that walk.du is 0.
  const std::int32_t a = g.deviceMatrix.form == kMatrixFloat ? wrapMul(walk.du, 256) : g.deviceMatrix._fixed.a;
  // With a zero step the whole span has one colour, so a single lookup serves all pixels. A slot
  // is 2^15 units wide and u = 0 lies at slot 128, so u = -2^22 maps to 0 and u = 2^22 to 256.
  if (a >= 0 && a < 256) {
    const std::uint32_t w = ramp[spreadIndex((walk.u >> 15) + 128, g.spreadInterp)];
    for (std::int32_t i = 0; i < n; ++i) put(i, w);
    return;
  }
  std::int32_t u = walk.u;
  switch (g.spreadInterp & 0x0c) {
    case kSpreadReflect:
      // One reflect period is 512 slots of 2^15 units, or 2^24. Masking to 24 bits therefore
      // changes no index and keeps the sum from overflowing.
      u &= 0xffffff;
      for (std::int32_t i = 0; i < n; ++i) {
        put(i, ramp[spreadIndex(((u >> 15) + 128) & 511, kSpreadReflect)]);
        u = (u + walk.du) & 0xffffff;
      }
      return;
    case kSpreadRepeat:
      for (std::int32_t i = 0; i < n; ++i) {
        // Sign-extends the low 23 bits, one repeat period of 256 slots. u23 then lies in
        // -2^22..2^22 - 1, so the slot before masking is already 0..255.
        const std::int32_t u23 = std::int32_t(std::uint32_t(u) << 9) >> 9;
        put(i, ramp[((u23 >> 15) + 128) & 255]);
        u = wrapAdd(u23, walk.du);
      }
      return;
    default:
      for (std::int32_t i = 0; i < n; ++i) {
        // Padding has no period to reduce by, so u keeps its full value and the clamp selects the
        // end slots.
        put(i, ramp[std::clamp((u >> 15) + 128, 0, 256)]);
        u = wrapAdd(u, walk.du);
      }
      return;
  }
}

template <typename Put>
void walkRadialGradient(const RColor& fill, const std::uint32_t* ramp, std::int32_t x0, std::int32_t x1, Put put) {
  GradientWalk walk = gradientStart(*fill.gradientFill(), x0, fill.m_raster->m_rowY);
  for (std::int32_t i = 0; i < x1 - x0; ++i) {
    // The index needs no clamp, since radialIndex returns 0..256.
    put(i, ramp[radialIndex(walk.u, walk.v)]);
    walk.u = wrapAdd(walk.u, walk.du);
    walk.v = wrapAdd(walk.v, walk.dv);
  }
}

template <typename Put>
void walkFocalGradient(const RColor& fill, const std::uint32_t* ramp, std::int32_t x0, std::int32_t x1, Put put) {
  const RGradientFill& g = *fill.gradientFill();
  FocalWalk fw = focalStart(g, gradientStart(g, x0, fill.m_raster->m_rowY));
  double s = 0;
  const std::int32_t n = x1 - x0;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t left = n - i;
    // Rounding in the running sums can push q slightly below zero, where sqrt would give NaN.
    const double q = std::max(fw.q, 0.0);
    // An exact root is taken for the first pixel, while bit 16 of the remaining count is set, and
    // when s could not be divided by. With n = 20 that is pixels 0 to 4. The others refine the
    // previous root with two Newton steps, so error cannot build up over a long span.
    if ((left & 16) != 0 || i == 0 || s <= 0) {
      s = std::sqrt(q);
    } else {
      s = (q / s + s) / 2;
      s = (q / s + s) / 2;
    }
    put(i, ramp[spreadIndex(focalIndex(fw.r, s), g.spreadInterp)]);
    fw.r += fw.t;
    // q must take the old k before k advances; swapping these two lines would put every pixel
    // after the first off the curve.
    fw.q += fw.k;
    fw.k += fw.w + fw.s2;
  }
}

template <typename Put>
void walkGradient(const RColor& fill, const std::uint32_t* ramp, std::int32_t x0, std::int32_t x1, Put put) {
  // The style is read without a null check, so callers must first have obtained a ramp from
  // rampOf. Any style other than focal or radial is walked as linear.
  switch (fill.gradientFill()->style) {
    case kGradientFocal:
      walkFocalGradient(fill, ramp, x0, x1, put);
      return;
    case kGradientRadial:
      walkRadialGradient(fill, ramp, x0, x1, put);
      return;
    default:
      walkLinearGradient(fill, ramp, x0, x1, put);
      return;
  }
}

}  // namespace

void linearGradientSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out) {
  if (const std::uint32_t* ramp = rampOf(fill)) {
    // out is indexed from the start of the span, not by device x: out[0] is the pixel at x0.
    walkLinearGradient(fill, ramp, x0, x1, [out](std::int32_t i, std::uint32_t w) { out[i] = rampPixel(w); });
  }
}

void radialGradientSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out) {
  if (const std::uint32_t* ramp = rampOf(fill)) {
    walkRadialGradient(fill, ramp, x0, x1, [out](std::int32_t i, std::uint32_t w) { out[i] = rampPixel(w); });
  }
}

void focalGradientSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out) {
  if (const std::uint32_t* ramp = rampOf(fill)) {
    walkFocalGradient(fill, ramp, x0, x1, [out](std::int32_t i, std::uint32_t w) { out[i] = rampPixel(w); });
  }
}

bool gradientSpanTo32(RColor& fill, std::int32_t x0, std::int32_t x1, std::uint32_t* out, bool opaque) {
  const std::uint32_t* ramp = rampOf(fill);
  if (ramp == nullptr || fill.m_blendMode > kBlendNormal) return false;
  // The span composited over a clear buffer keeps every word whose alpha is
  // not 0 and nothing of the others; the 32-bit writer then sets the alpha.
  const std::uint32_t alphaOr = opaque ? 0xff000000u : 0;
  walkGradient(fill, ramp, x0, x1, [out, alphaOr](std::int32_t i, std::uint32_t w) {
    // When opaque, 0x80402010 becomes 0xff402010, while 0x00402010 loses its colour and becomes
    // 0xff000000.
    out[i] = ((w >> 24) != 0 ? w : 0) | alphaOr;
  });
  return true;
}

void gradientSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out) {
  // The style is read before any ramp test, so the fill must carry a gradient record here, even
  // though a missing ramp is tolerated.
  switch (fill.gradientFill()->style) {
    case kGradientFocal:
      focalGradientSpan(fill, x0, x1, out);
      return;
    case kGradientRadial:
      radialGradientSpan(fill, x0, x1, out);
      return;
    default:
      linearGradientSpan(fill, x0, x1, out);
      return;
  }
}

void gradientPixel(RColor& fill, std::int32_t x) {
  const std::uint32_t* ramp = rampOf(fill);
  if (ramp == nullptr) return;
  const RGradientFill& g = *fill.gradientFill();
  // Maps x through the matrix directly instead of stepping from a span's start. As the step drops
  // the low 8 bits of a, a pixel far into a span can get a slightly different index there.
  const GradientWalk walk = gradientStart(g, x, fill.m_raster->m_rowY);
  std::int32_t i = 0;
  switch (g.style) {
    case kGradientFocal: {
      const FocalWalk fw = focalStart(g, walk);
      i = focalIndex(fw.r, std::sqrt(std::max(fw.q, 0.0)));
      break;
    }
    case kGradientRadial:
      i = radialIndex(walk.u, walk.v);
      break;
    default:
      i = (walk.u >> 15) + 128;
      break;
  }
  fill.m_rgb = rampPixel(ramp[spreadIndex(i, g.spreadInterp)]);
}

void gradientBlendSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst) {
  produceAndBlend(fill, x0, x1, dst, gradientSpan);
}

// ---- perspective bitmaps ----------------------------------------------------------

void perspectiveSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out) {
  RPerspectiveFill* p = fill.perspectiveFill();
  if (p == nullptr || p->bitmap == nullptr) return;
  SBitmapCore& bitmap = *p->bitmap;
  if (bitmap.m_width <= 0 || bitmap.m_height <= 0) return;
  if (bitmap.m_format != kBitmapArgb32 && bitmap.m_format != kBitmapRgb555) return;
  // Bits that are not in memory are restored on demand. The pointer is tested again afterwards,
  // and out stays as it was if there still are none.
  if (bitmap.m_baseAddr == nullptr && bitmap.m_bits == nullptr) bitmap.restoreBits();
  const std::uint8_t* base = bitmap.m_baseAddr != nullptr ? bitmap.m_baseAddr : bitmap.m_bits;
  if (base == nullptr) return;
  const float px = float(x0) + p->offsetX, py = float(fill.m_raster->m_rowY) + p->offsetY;
  // U, V and W are linear in device x and y, so they are evaluated once here and only stepped
  // afterwards. The texel position U / W is not linear, which is why the loop divides at each
  // pixel.
  float U = px * p->uX + py * p->uY + p->uC;
  float V = px * p->vX + py * p->vY + p->vC;
  float W = px * p->wX + py * p->wY + p->wC;
  // The size of the limit tells the mapping kind. setUpTriangleMapping stores width - 1, at most
  // 8190, when wrapping and a 16.16 value of at least 65535 when clamping.
  const bool wrapping = p->maxU < 32767;
  const bool smooth = (p->flags & 1) != 0 && bitmap.m_format == kBitmapArgb32;
  const std::int32_t w = bitmap.m_width, h = bitmap.m_height;
  auto texel = [&](std::int32_t cx, std::int32_t cy) -> RGBI {
    // Clamping here lets the bilinear branch ask for cx + 1 and cy + 1 at the last column or row:
    // the edge texel is simply repeated.
    cx = std::clamp(cx, 0, w - 1);
    cy = std::clamp(cy, 0, h - 1);
    const std::uint8_t* row = base + std::ptrdiff_t(bitmap.m_rowBytes) * cy;
    if (bitmap.m_format == kBitmapRgb555) {
      const std::uint16_t c = reinterpret_cast<const std::uint16_t*>(row)[cx];
      return {expand5to8[c & 31], expand5to8[(c >> 5) & 31], expand5to8[(c >> 10) & 31], 255};
    }
    return rampPixel(reinterpret_cast<const std::uint32_t*>(row)[cx]);
  };
  for (std::int32_t i = 0; i < x1 - x0; ++i) {
    // W = 0 would divide by zero; an inverse of 0 sends the pixel to texel position 0 instead.
    const float inv = W != 0 ? 1.0f / W : 0.0f;
    std::int32_t su = roundToInt32(inv * U), sv = roundToInt32(inv * V);
    if (wrapping) {
      // The low 16 bits are the fraction of one repeat, also for negative su. With maxU = 64, a
      // fraction of 0x8000 gives 0x200000, which is texel 32 in 16.16.
      su = std::int32_t((std::int64_t(su & 0xffff) * std::int64_t(p->maxU)));
      sv = std::int32_t((std::int64_t(sv & 0xffff) * std::int64_t(p->maxV)));
    } else {
      su = std::clamp(su, 0, std::max(p->maxU, 0));
      sv = std::clamp(sv, 0, std::max(p->maxV, 0));
    }
    if (smooth) {
      const std::int32_t fx = (su >> 8) & 0xff, fy = (sv >> 8) & 0xff;
      const std::int32_t cx = su >> 16, cy = sv >> 16;
      const RGBI a = texel(cx, cy), b = texel(cx + 1, cy), c = texel(cx, cy + 1), d = texel(cx + 1, cy + 1);
      auto lerp2 = [&](std::int32_t ca, std::int32_t cb, std::int32_t cc, std::int32_t cd) {
        // Weights are 8-bit fractions: the horizontal step scales by 256 and the vertical by
        // another 256, removed by the shift. Between 0 and 255 with fx = 128 and fy = 0 the result
        // is 127.
        const std::int32_t top = ca * 256 + fx * (cb - ca), bottom = cc * 256 + fx * (cd - cc);
        return std::uint16_t((top * 256 + fy * (bottom - top)) >> 16);
      };
      out[i] = {lerp2(a.blue, b.blue, c.blue, d.blue), lerp2(a.green, b.green, c.green, d.green),
                lerp2(a.red, b.red, c.red, d.red), lerp2(a.alpha, b.alpha, c.alpha, d.alpha)};
    } else {
      // Adding 0x7fff rounds to the nearest texel, with an exact half going down: 0x18000 gives 1
      // and 0x18001 gives 2.
      out[i] = texel(wrapAdd(su, 0x7fff) >> 16, wrapAdd(sv, 0x7fff) >> 16);
    }
    U += p->uX;
    V += p->vX;
    W += p->wX;
  }
  if (p->colorTable != nullptr) applyColorTransformTable(*p->colorTable, out, x1 - x0);
}

void perspectivePixel(RColor& fill, std::int32_t x) {
  // perspectiveSpan can return without writing, so the colour is cleared first and an unusable
  // bitmap yields a transparent pixel.
  fill.m_rgb = {0, 0, 0, 0};
  perspectiveSpan(fill, x, x + 1, &fill.m_rgb);
}

void perspectiveBlendSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst) {
  produceAndBlend(fill, x0, x1, dst, perspectiveSpan);
}

// ---- shader fills ---------------------------------------------------------------------

void shaderSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out) {
  // Without a machine nothing computes the pixels: they stay transparent.
  clearPixels(out, x1 - x0);
  RShaderFill* s = fill.shaderFill();
  // The colour table still runs over the cleared pixels, so the result is whatever it makes of
  // transparent ones.
  if (s != nullptr && s->colorTable != nullptr) applyColorTransformTable(*s->colorTable, out, x1 - x0);
}

void shaderPixel(RColor& fill, std::int32_t x) { shaderSpan(fill, x, x + 1, &fill.m_rgb); }

void shaderBlendSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst) {
  produceAndBlend(fill, x0, x1, dst, shaderSpan);
}

// ---- perspective geometry ---------------------------------------------------------------

namespace {

Vector3F cross3(const Vector3F& a, const Vector3F& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot3(const Vector3F& a, const Vector3F& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void setUpPerspectiveMapping(PerspectiveMapping& mapping, const Vector3F& p0, const Vector3F& e1, const Vector3F& e2,
                             float focal, std::int32_t width, std::int32_t height, const PerspectiveViewport& vp) {
  // Inverts the matrix whose columns are e1, e2 and their normal n. After division by det, a1 and
  // a2 read off how far a point lies along each edge: a1 · e1 = 1 and a1 · e2 = 0.
  Vector3F n = cross3(e1, e2);
  Vector3F a1 = cross3(e2, n);
  Vector3F a2 = cross3(n, e1);
  const float det = e1.x * a1.x + e2.x * a2.x + n.x * n.x;
  float su = 1.0f, sv = 1.0f;
  mapping.maxU = mapping.maxV = 0;
  // det is zero when the edges are parallel or one has no length. The division is then skipped and
  // both limits stay 0.
  if (det != 0) {
    for (Vector3F* v : {&a1, &a2, &n}) {
      v->x /= det;
      v->y /= det;
      v->z /= det;
    }
    if (width >= 2 && width <= 32767) {
      su = float((width - 1) << 16);
      // One less than the last texel's position keeps su >> 16 at width - 2 or below, so a
      // right-hand neighbour exists. For width 64 the limit shifts down to 62. Widths above 32767
      // would overflow the 16.16 value.
      mapping.maxU = ((width - 1) << 16) - 1;
    }
    if (height >= 2 && height <= 32767) {
      sv = float((height - 1) << 16);
      mapping.maxV = ((height - 1) << 16) - 1;
    }
  }
  // A ray d = (x, y, focal) meets the plane at d * (p0 · n) / (n · d). Hence W is n · d, and U
  // starts as k * (a1 · d).
  const float k = dot3(p0, n);
  float u[3] = {k * a1.x * su, k * a1.y * su, k * focal * a1.z * su};
  float v[3] = {k * a2.x * sv, k * a2.y * sv, k * focal * a2.z * sv};
  float w[3] = {n.x, n.y, focal * n.z};
  for (float* c : {u, v, w}) {
    c[0] *= vp.scaleX;
    c[1] *= vp.scaleY;
    // Uses c[0] and c[1] after scaling, so the offset is added to the device coordinate before the
    // scale: c * scaleX * (x + offsetX).
    c[2] += c[1] * vp.offsetY + c[0] * vp.offsetX;
  }
  // Measures the hit point from p0 instead of the eye. The shift is multiplied by W because U is
  // divided by W later, so w must already include the viewport.
  const float eU = -dot3(p0, a1) * su, eV = -dot3(p0, a2) * sv;
  for (int i = 0; i < 3; ++i) {
    u[i] += eU * w[i];
    v[i] += eV * w[i];
  }
  mapping.uX = u[0], mapping.uY = u[1], mapping.uC = u[2];
  mapping.vX = v[0], mapping.vY = v[1], mapping.vC = v[2];
  mapping.wX = w[0], mapping.wY = w[1], mapping.wC = w[2];
}

bool setUpTriangleMapping(const float* screen, const float* uvt, std::int32_t width, std::int32_t height,
                          TriangleMapping& mapping, bool wrap) {
  const float x0 = screen[0], y0 = screen[1], x1 = screen[2], y1 = screen[3], x2 = screen[4], y2 = screen[5];
  // Twice the signed area. Either winding works, because the sign cancels in the plane equations.
  const float area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
  if (area == 0) return false;
  const float e = 1.0f / area;
  float su = 1.0f, sv = 1.0f;
  if (wrap) {
    // When wrapping, coordinates are scaled by 65536 so that the low 16 bits hold the fraction of
    // a repeat, and the limit is a plain texel count. The 8191 bound keeps fraction times limit
    // inside 32 bits.
    mapping.maxU = width >= 2 && width <= 8191 ? width - 1 : 0;
    mapping.maxV = height >= 2 && height <= 8191 ? height - 1 : 0;
    su = sv = 65536.0f;
  } else {
    mapping.maxU = width >= 2 && width <= 32767 ? ((width - 1) << 16) - 1 : 0;
    mapping.maxV = height >= 2 && height <= 32767 ? ((height - 1) << 16) - 1 : 0;
    su = width >= 2 && width <= 32767 ? float((width - 1) << 16) : 1.0f;
    sv = height >= 2 && height <= 32767 ? float((height - 1) << 16) : 1.0f;
  }
  auto plane = [&](float q0, float q1, float q2, float scale, float* out) {
    // Solves for the plane through the three corner values. With corners (0,0), (4,0), (0,4) and
    // values 0, 1, 0 the area term is 16, giving dx = 0.25, dy = 0 and 0 at the origin.
    const float dx = ((q1 - q0) * (y2 - y0) - (q2 - q0) * (y1 - y0)) * e;
    const float dy = ((q2 - q0) * (x1 - x0) - (q1 - q0) * (x2 - x0)) * e;
    out[0] = dx * scale;
    out[1] = dy * scale;
    out[2] = (q0 - dx * x0 - dy * y0) * scale;
  };
  // u and v are interpolated as given; they are not multiplied by t here.
  plane(uvt[0], uvt[3], uvt[6], su, mapping.u);
  plane(uvt[1], uvt[4], uvt[7], sv, mapping.v);
  plane(uvt[2], uvt[5], uvt[8], 1.0f, mapping.t);
  return true;
}

std::int32_t projectedBounds(const Vector3F* points, std::int32_t count, SRECT& out, PerspectiveViewport& vp,
                             const SRECT& clip) {
  if (count <= 0) {
    rectSetEmpty(out);
    return 0;
  }
  float minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
  for (std::int32_t i = 0; i < count; ++i) {
    // The z range widens from what the viewport already holds, so the caller must initialise it
    // before the first call.
    vp.zMin = std::min(vp.zMin, points[i].z);
    vp.zMax = std::max(vp.zMax, points[i].z);
    minX = std::min(minX, points[i].x);
    maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y);
    maxY = std::max(maxY, points[i].y);
  }
  const std::int32_t g = vp.grid > 0 ? vp.grid : 1;
  out.xmin = roundToInt32(minX) & -g;
  // Minima round down to the grid and maxima up, so the box never shrinks by aligning: with a grid
  // of 4, 9 becomes 8 as a minimum and 12 as a maximum. The mask needs a power of 2.
  out.xmax = wrapAdd(roundToInt32(maxX), g - 1) & -g;
  out.ymin = roundToInt32(minY) & -g;
  out.ymax = wrapAdd(roundToInt32(maxY), g - 1) & -g;
  std::int32_t code = 0;
  // The outcode compares the raw float extents, not the aligned box, so alignment alone never sets
  // a bit.
  if (minX < float(clip.xmin)) code |= 1;
  if (maxX > float(clip.xmax)) code |= 2;
  if (minY < float(clip.ymin)) code |= 4;
  if (maxY > float(clip.ymax)) code |= 8;
  return code;
}

std::int32_t clipPolygonToPlane(float value, std::int32_t axis, const float* in, std::int32_t count, float* out) {
  std::int32_t made = 0;
  for (std::int32_t j = 0; j < count; ++j) {
    const float* a = in + 4 * j;
    // The modulo joins the last vertex to the first, so the closing edge is clipped too. out must
    // not overlap in, since two vertices may be written for each one read.
    const float* b = in + 4 * ((j + 1) % count);
    const bool keepA = a[axis] >= value, keepB = b[axis] >= value;
    if (keepA) std::memcpy(out + 4 * made++, a, sizeof(float) * 4);
    if (keepA != keepB) {
      // The two ends lie on different sides, so the divisor cannot be 0. From -1 to 3 with value
      // 0, t is 0.25.
      const float t = std::fabs((value - a[axis]) / (b[axis] - a[axis]));
      float* c = out + 4 * made++;
      for (int k = 0; k < 4; ++k) c[k] = a[k] + (b[k] - a[k]) * t;
      // Stores the plane value exactly, so interpolation error cannot put the new vertex on the
      // wrong side.
      c[axis] = value;
    }
  }
  return made;
}

void offsetPolygon(float* polygon, std::int32_t count, float dx, float dy) {
  for (std::int32_t i = 0; i < count; ++i) {
    polygon[4 * i] += dx;
    polygon[4 * i + 1] += dy;
  }
}
