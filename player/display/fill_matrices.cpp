// player/display/fill_matrices.cpp: bitmap and gradient sampling matrices.
#include "player/display/fill_matrices.h"

#include <cmath>

#include "gc/arm_numeric.h"
#include "render/raster/r_color.h"

namespace {

// Written as a subtraction because 2147483648 does not fit an int, so its negated literal would
// have a wider type. An exact -2147483648.0 gives this value too, and callers treat it as overflow
// all the same.
constexpr std::int32_t kFillMatrixOverflow = -0x7FFFFFFF - 1;  // lrint's answer out of range

std::int32_t fillLrint(double v) {
  // The test is negated so that NaN, which fails both comparisons, also takes the overflow path.
  if (!(v >= -2147483648.0 && v < 2147483648.0)) return kFillMatrixOverflow;
  return std::int32_t(std::lrint(v));
}

// Only the fixed factors are written, so this relies on a default MATRIX being in fixed form with
// zero translation.
void fillSetFixedIdentity(MATRIX& out) {
  out = MATRIX{};
  out._fixed = {0x10000, 0, 0, 0x10000};
}

}  // namespace

// Inverts fill, then object, then division by divisor, giving 16.16 factors and translation that
// lead from device pixels back to bitmap pixels. out becomes the identity before the inputs are
// read, so it must not be the same object as fill or object. Every early return leaves that
// identity standing.
void computeBitmapFillInverse(const MATRIX& fill, const MATRIX& object, std::int32_t divisor, MATRIX& out,
                              bool swf8Rules) {
  const double n = divisor < 1 ? 1 : divisor;
  fillSetFixedIdentity(out);
  const double aF = matrixGetA(fill), bF = matrixGetB(fill), cF = matrixGetC(fill), dF = matrixGetD(fill);
  const double aO = matrixGetA(object), bO = matrixGetB(object), cO = matrixGetC(object), dO = matrixGetD(object);
  const double txF = fill.tx, tyF = fill.ty, txO = object.tx, tyO = object.ty;
  if (!swf8Rules) {
    // Fixed arithmetic of older content: the same product, inverted.
    MATRIX product;
    product.form = kMatrixFloat;
    product._fp = {float((aF * aO + bF * cO) / n), float((aF * bO + bF * dO) / n), float((cF * aO + dF * cO) / n),
                   float((cF * bO + dF * dO) / n)};
    // The translation is scaled to 16.16 before the inversion, so the inverse's translation is
    // copied below without scaling, unlike its factors.
    product.tx = vmpi::armToInt32((txF * aO + tyF * cO + txO) / n * 65536.0);
    product.ty = vmpi::armToInt32((txF * bO + tyF * dO + tyO) / n * 65536.0);
    MATRIX inverse;
    if (!matrixInvert(product, inverse, true)) return;
    out._fixed = {fillLrint(matrixGetA(inverse) * 65536.0), fillLrint(matrixGetB(inverse) * 65536.0),
                  fillLrint(matrixGetC(inverse) * 65536.0), fillLrint(matrixGetD(inverse) * 65536.0)};
    out.tx = inverse.tx;
    out.ty = inverse.ty;
    return;
  }
  if (bF != 0 || cF != 0 || bO != 0 || cO != 0) {
    const double a = (aF * aO + bF * cO) / n, b = (aF * bO + bF * dO) / n;
    const double c = (cF * aO + dF * cO) / n, d = (cF * bO + dF * dO) / n;
    const double tx = (txF * aO + tyF * cO + txO) / n, ty = (txF * bO + tyF * dO + tyO) / n;
    const double e = a * d - b * c;
    if (e == 0) return;
    const double ia = d / e, ib = -b / e, ic = -c / e, id = a / e;
    const MatrixFixedFactors f{fillLrint(ia * 65536), fillLrint(ib * 65536), fillLrint(ic * 65536),
                               fillLrint(id * 65536)};
    // All four factors are checked before out is touched, so a failure leaves a whole identity and
    // not a mixture.
    if (f.a == kFillMatrixOverflow || f.b == kFillMatrixOverflow || f.c == kFillMatrixOverflow ||
        f.d == kFillMatrixOverflow) {
      return;
    }
    const std::int32_t itx = fillLrint((ia * tx + ic * ty) * 65536), ity = fillLrint((id * ty + ib * tx) * 65536);
    out._fixed = f;
    // wrapSub because plain negation of the overflow value would be undefined.
    out.tx = wrapSub(0, itx);
    out.ty = wrapSub(0, ity);
    return;
  }
  // Without skew the axes invert separately; a zero scale on either would divide by zero below.
  if (aF * aO == 0 || dF * dO == 0) return;
  const std::int32_t a = fillLrint(n / (aF * aO) * 65536), d = fillLrint(n / (dF * dO) * 65536);
  if (a == kFillMatrixOverflow || d == kFillMatrixOverflow) return;
  out._fixed = {a, 0, 0, d};
  // Uses the rounded factor so that translation and scale agree. With n = 4, aF = 20, aO = 1, txF
  // = 100 and txO = 0, a is 13107 and tx is -327675, about -5 in 16.16.
  out.tx = wrapSub(0, fillLrint(a / 65536.0 * (txO + txF * aO) / n * 65536));
  out.ty = wrapSub(0, fillLrint(d / 65536.0 * (tyO + tyF * dO) / n * 65536));
}

// Factors come out in 16.16, but the translation carries only a scale of 256, with the gradient's
// own part scaled by k. An offset of 10 under identity factors, with k 256 and antialias 1, gives
// -2560.
void computeGradientInverse(const MATRIX& gradient, bool reflectOrRepeat, bool linear, const MATRIX& object,
                            std::int32_t antialias, MATRIX& out) {
  const double k = reflectOrRepeat ? 255.0 : 256.0;
  const double n = antialias < 1 ? 1 : antialias;
  const double aG = matrixGetA(gradient), bG = matrixGetB(gradient), cG = matrixGetC(gradient);
  double dG = matrixGetD(gradient);
  const double aO = matrixGetA(object), bO = matrixGetB(object), cO = matrixGetC(object), dO = matrixGetD(object);
  const double txG = gradient.tx * k, tyG = gradient.ty * k;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Gradient then object then the scale to pixels.
    const double a = (aG * aO + bG * cO) / n, b = (aG * bO + bG * dO) / n;
    const double c = (cG * aO + dG * cO) / n, d = (cG * bO + dG * dO) / n;
    const double tx = (txG * aO + tyG * cO + object.tx * 256.0) / n;
    const double ty = (txG * bO + tyG * dO + object.ty * 256.0) / n;
    const double e = a * d - b * c;
    if (e != 0 && std::isfinite(e)) {
      const double ia = d / e, ib = -b / e, ic = -c / e, id = a / e;
      out = MATRIX{};
      out._fixed = {vmpi::armToInt32(std::rint(ia * 65536)), vmpi::armToInt32(std::rint(ib * 65536)),
                    vmpi::armToInt32(std::rint(ic * 65536)), vmpi::armToInt32(std::rint(id * 65536))};
      out.tx = vmpi::armToInt32(std::rint(-(ia * tx + ic * ty)));
      out.ty = vmpi::armToInt32(std::rint(-(ib * tx + id * ty)));
      return;
    }
    // A linear gradient varies along one axis only, so a zero d may be replaced to make the matrix
    // invertible. With a = 2, d = 0, no skew and an identity object, the retry has determinant 2
    // and an x factor of 32768.
    if (!linear || dG != 0) break;
    dG = 1.0;
  }
  fillSetFixedIdentity(out);
}

// The result goes to deviceMatrix and gradientMatrix stays as it was, so this can be repeated for
// a new object matrix.
void setupGradientMatrix(RColor& colour, const MATRIX& object, const MATRIX* grid, std::int32_t antialias) {
  RGradientFill* fill = colour.gradientFill();
  MATRIX gradient = fill->gradientMatrix;
  if (grid != nullptr) matrixConcatFloat(fill->gradientMatrix, *grid, gradient, false);
  computeGradientInverse(gradient, (fill->spreadInterp & 0x0C) != 0, fill->style == kGradientLinear, object,
                         antialias, fill->deviceMatrix);
}

void setupBitmapMatrix(RColor& colour, const MATRIX& object, const MATRIX* grid, std::int32_t antialias,
                       bool swf8Rules) {
  RBitmapFill* fill = colour.bitmapFill();
  MATRIX matrix = fill->m_matrix;
  if (grid != nullptr) matrixConcatFloat(fill->m_matrix, *grid, matrix, false);
  // The inverse replaces the fill's own matrix, so a second call would start from the inverse;
  // m_matrix must hold the forward matrix again first. The local copy keeps input and output
  // apart.
  computeBitmapFillInverse(matrix, object, antialias, fill->m_matrix, swf8Rules);
}

// Handles the fills from first up to but not including stop; a null stop means the whole chain.
// The bounds pairs must be gathered beforehand, as EdgeBuilder does in its bounds modes.
void setupScale9FillMatrices(RColor* first, const RColor* stop, const MATRIX& object, std::int32_t antialias,
                             bool swf8Rules, bool makeCaches) {
  for (RColor* c = first; c != nullptr && c != stop; c = c->m_next) {
    if (c->m_type == kColorBitmap || c->m_type == kColorGradient) {
      const RBoundsPair* bounds = c->m_boundsPair;
      MATRIX stretch;
      // With no bounds, or either rectangle empty, there is no usable stretch and the fill follows
      // the object matrix alone.
      const bool stretched = bounds != nullptr && !rectIsEmpty(bounds->defined) && !rectIsEmpty(bounds->current);
      if (stretched) matrixMapRect(bounds->defined, bounds->current, stretch, true);
      if (c->m_type == kColorGradient) {
        setupGradientMatrix(*c, object, stretched ? &stretch : nullptr, antialias);
      } else {
        setupBitmapMatrix(*c, object, stretched ? &stretch : nullptr, antialias, swf8Rules);
      }
    }
    // Comes after the matrix setup, and applies to fills of the other types as well.
    if (makeCaches) c->buildCache();
  }
}
