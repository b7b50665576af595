// player/core/geometry.cpp: rectangle, point, matrix and colour arithmetic
// with the device's 32-bit rules: sums and products wrap, float results are
// rounded with rintf and converted as ARM converts.
#include "player/core/geometry.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gc/arm_numeric.h"
#include "player/core/numeric_utils.h"

namespace {

constexpr std::int32_t geomAdd(std::int32_t a, std::int32_t b) { return wrapAdd(a, b); }
constexpr std::int32_t geomSub(std::int32_t a, std::int32_t b) { return wrapSub(a, b); }
constexpr std::int32_t geomMul(std::int32_t a, std::int32_t b) { return wrapMul(a, b); }
// The most negative value has no positive counterpart and wraps to itself, so geomAbs can return a
// negative number for it.
constexpr std::int32_t geomNeg(std::int32_t a) { return wrapSub(0, a); }
constexpr std::int32_t geomAbs(std::int32_t a) { return a < 0 ? geomNeg(a) : a; }
constexpr std::int32_t geomShl(std::int32_t a, int n) {
  // The shift is done unsigned so that bits leaving the top are simply lost. n must lie in 0..31.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << n);
}

std::int32_t geomRound(float v) { return roundToInt32(v); }

// sqrt(1 + (i/64)^2) * 2^20, rounded; the last entry repeats the one before
// so that index 64 can interpolate.
constexpr std::array<std::int32_t, 66> kGeomVectorLengthTable = {
    1048576, 1048704, 1049088, 1049727, 1050622, 1051771, 1053174, 1054829,
    1056736, 1058893, 1061299, 1063951, 1066849, 1069989, 1073371, 1076991,
    1080847, 1084938, 1089259, 1093808, 1098584, 1103581, 1108799, 1114232,
    1119880, 1125737, 1131801, 1138069, 1144537, 1151202, 1158060, 1165109,
    1172344, 1179762, 1187360, 1195134, 1203081, 1211198, 1219480, 1227926,
    1236531, 1245292, 1254206, 1263269, 1272479, 1281832, 1291325, 1300956,
    1310720, 1320615, 1330639, 1340788, 1351059, 1361450, 1371958, 1382581,
    1393314, 1404158, 1415107, 1426161, 1437317, 1448572, 1459924, 1471371,
    1482910, 1482910,
};

// 16.16 to float: 0x18000 becomes 1.5. A float has 24 significant bits, so large values lose their
// lowest ones.
float geomFixedToFloat(std::int32_t v) { return static_cast<float>(v) * (1.0f / 65536.0f); }

// The factors of either form as floats, without changing the matrix.
MatrixFloatFactors geomFloatFactorsOf(const MATRIX& m) {
  if (m.form == kMatrixFloat) return m._fp;
  return {geomFixedToFloat(m._fixed.a), geomFixedToFloat(m._fixed.b), geomFixedToFloat(m._fixed.c), geomFixedToFloat(m._fixed.d)};
}

// The i-th factor (0 a .. 3 d) as a word of either member.
std::int32_t& geomFixedFactor(MATRIX& m, int i) {
  switch (i) {
    case 0: return m._fixed.a;
    case 1: return m._fixed.b;
    case 2: return m._fixed.c;
    default: return m._fixed.d;
  }
}
float& geomFloatFactor(MATRIX& m, int i) {
  switch (i) {
    case 0: return m._fp.a;
    case 1: return m._fp.b;
    case 2: return m._fp.c;
    default: return m._fp.d;
  }
}

double geomGetFactor(const MATRIX& m, int i) {
  // The cast merely lets the shared accessors be reused; the matrix is read, never written.
  MATRIX& mm = const_cast<MATRIX&>(m);
  if (m.form == kMatrixFloat) return geomFloatFactor(mm, i);
  return geomFixedFactor(mm, i) / 65536.0;
}

void geomSetFactor(MATRIX& m, int i, double v) {
  if (m.form == kMatrixFloat) {
    geomFloatFactor(m, i) = static_cast<float>(v);
  } else {
    // The value is narrowed to float before scaling, so it keeps at most 24 significant bits.
    // matrixSetValues scales in double instead, so the two can differ in the last bits.
    geomFixedFactor(m, i) = geomRound(static_cast<float>(v) * 65536.0f);
  }
}

// Compares the bit pattern, so -0.0f does not count as zero.
bool geomFloatBitsZero(float f) { return std::bit_cast<std::uint32_t>(f) == 0; }

// |a - b| <= tolerance without overflow.
bool geomWithin(std::int32_t a, std::int32_t b, std::int64_t tolerance) {
  // The difference is taken in 64 bits, since two 32-bit values can lie further apart than 32 bits
  // can hold.
  return std::llabs(std::int64_t(a) - b) <= tolerance;
}

}  // namespace

// ---- 16.16 helpers ---------------------------------------------------------

std::int32_t fixedMul(std::int32_t a, std::int32_t b) {
  // Takes the 64-bit product down to 16.16 and adds the highest dropped bit, which rounds to
  // nearest with halves going up: 1 * 0x8000 gives 1, while -1 * 0x8000 gives 0. A result that
  // does not fit wraps to its low 32 bits.
  const std::int64_t p = std::int64_t(a) * b;
  return static_cast<std::int32_t>(static_cast<std::uint64_t>((p >> 16) + ((p >> 15) & 1)));
}

std::int32_t fixedDiv(std::int32_t a, std::int32_t b) {
  // Division by zero answers 0 instead of trapping, so callers that need to tell the cases apart
  // must test the divisor first.
  if (b == 0) return 0;
  // The quotient carries one extra bit, which the halving below uses to round away from zero. For
  // 1 / 3, 131072 / 3 = 43690 and (43690 + 1) / 2 = 21845. Results outside 32 bits saturate,
  // unlike in fixedMul.
  const std::int64_t q = std::int64_t(a) * 131072 / b;
  const std::int64_t half = q >= 0 ? (q + 1) / 2 : -((-q + 1) / 2);
  if (half > INT32_MAX) return INT32_MAX;
  if (half < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(half);
}

// ---- rectangles ------------------------------------------------------------

void rectSetHuge(SRECT& r) {
  // The bounds are -2^22 and 2^22 - 1, so width and height are 2^23 - 1 and far from wrapping.
  r.xmin = r.ymin = -4194304;
  r.xmax = r.ymax = 4194303;
}

void rectSetPoint(const SPOINT& p, SRECT& r) {
  r.xmin = r.xmax = p.x;
  r.ymin = r.ymax = p.y;
}

void rectValidate(SRECT& r) {
  // Inverted edges on either axis make the whole rectangle empty. Equal edges are kept, so a
  // single point or a line survives.
  if (r.xmax < r.xmin || r.ymax < r.ymin) rectSetEmpty(r);
}

void rectOffset(std::int32_t dx, std::int32_t dy, SRECT& r) {
  // An empty rectangle is returned unchanged, because moving its edges could turn the empty
  // marking into ordinary coordinates.
  if (rectIsEmpty(r)) return;
  r.xmin = geomAdd(r.xmin, dx);
  r.xmax = geomAdd(r.xmax, dx);
  r.ymin = geomAdd(r.ymin, dy);
  r.ymax = geomAdd(r.ymax, dy);
}

// Multiplies the edges without looking for emptiness or restoring their order. rectScale adds both
// checks: 0..10 scaled by -1 gives 0..-10, which it turns into the empty rectangle.
void rectScaleRaw(SRECT& r, std::int32_t k) {
  r.xmin = geomMul(r.xmin, k);
  r.xmax = geomMul(r.xmax, k);
  r.ymin = geomMul(r.ymin, k);
  r.ymax = geomMul(r.ymax, k);
}

void rectScale(SRECT& r, std::int32_t k) {
  if (rectIsEmpty(r)) return;
  rectScaleRaw(r, k);
  rectValidate(r);
}

// A negative n shrinks the rectangle, and shrinking past the middle empties it: 0..10 with n = -6
// becomes 6..4, which rectValidate clears.
void rectInflate(std::int32_t n, SRECT& r) {
  if (rectIsEmpty(r)) return;
  r.xmin = geomSub(r.xmin, n);
  r.ymin = geomSub(r.ymin, n);
  r.xmax = geomAdd(r.xmax, n);
  r.ymax = geomAdd(r.ymax, n);
  rectValidate(r);
}

void rectDeflate(std::int32_t n, SRECT& r) { rectInflate(geomNeg(n), r); }

// Indices 0 to 3 are the corners in order around the rectangle, 4 to 7 the middles of its edges,
// and any other index the centre. matrixTransformRect depends on 0 to 3 being the corners. Middles
// round down: edges -3 and 0 give -2.
void rectGetPoint(const SRECT& r, std::int32_t index, SPOINT& p) {
  const std::int32_t cx = geomAdd(r.xmin, r.xmax) >> 1;
  const std::int32_t cy = geomAdd(r.ymin, r.ymax) >> 1;
  switch (index) {
    case 0: p = {r.xmin, r.ymax}; break;
    case 1: p = {r.xmax, r.ymax}; break;
    case 2: p = {r.xmax, r.ymin}; break;
    case 3: p = {r.xmin, r.ymin}; break;
    case 4: p = {cx, r.ymax}; break;
    case 5: p = {r.xmax, cy}; break;
    case 6: p = {cx, r.ymin}; break;
    case 7: p = {r.xmin, cy}; break;
    default: p = {cx, cy}; break;
  }
}

void rectUnionPoint(const SPOINT& p, SRECT& r) {
  // The first point replaces an empty rectangle outright, so the empty marking never takes part in
  // the comparisons below.
  if (rectIsEmpty(r)) {
    rectSetPoint(p, r);
    return;
  }
  // The else is enough because min is not above max here, so one coordinate cannot lie outside on
  // both sides.
  if (p.x < r.xmin) {
    r.xmin = p.x;
  } else if (p.x > r.xmax) {
    r.xmax = p.x;
  }
  if (p.y < r.ymin) {
    r.ymin = p.y;
  } else if (p.y > r.ymax) {
    r.ymax = p.y;
  }
}

void rectUnion(const SRECT& r1, const SRECT& r2, SRECT& out) {
  // An empty operand contributes nothing and the other is returned as it is, which makes the empty
  // rectangle a neutral start for accumulating bounds.
  if (rectIsEmpty(r1)) {
    out = r2;
    return;
  }
  if (rectIsEmpty(r2)) {
    out = r1;
    return;
  }
  out = {std::min(r1.xmin, r2.xmin), std::max(r1.xmax, r2.xmax), std::min(r1.ymin, r2.ymin),
         std::max(r1.ymax, r2.ymax)};
}

void rectIntersect(const SRECT& r1, const SRECT& r2, SRECT& out) {
  if (rectIsEmpty(r1) || rectIsEmpty(r2)) {
    rectSetEmpty(out);
    return;
  }
  out = {std::max(r1.xmin, r2.xmin), std::min(r1.xmax, r2.xmax), std::max(r1.ymin, r2.ymin),
         std::min(r1.ymax, r2.ymax)};
  // Rectangles that do not meet give inverted edges, which become empty here. If they merely
  // touch, a line or a point remains.
  rectValidate(out);
}

bool rectTestOverlap(const SRECT& r1, const SRECT& r2) {
  if (rectIsEmpty(r1)) return false;
  // Edges belong to the rectangle, so two that share just an edge or a corner do overlap.
  return r1.xmin <= r2.xmax && r2.xmin <= r1.xmax && r1.ymin <= r2.ymax && r2.ymin <= r1.ymax;
}

bool rectPointIn(const SRECT& r, const SPOINT& p) {
  return r.xmin <= p.x && p.x <= r.xmax && r.ymin <= p.y && p.y <= r.ymax;
}

bool rectContains(const SRECT& r1, const SRECT& r2) {
  return r1.xmin <= r2.xmin && r2.xmax <= r1.xmax && r1.ymin <= r2.ymin && r2.ymax <= r1.ymax;
}

bool rectApproxEqual(const SRECT& r1, const SRECT& r2, std::int32_t tolerance) {
  // Two empty rectangles are equal whatever the tolerance, and an empty one never equals a
  // non-empty one.
  if (rectIsEmpty(r1) || rectIsEmpty(r2)) return rectIsEmpty(r1) && rectIsEmpty(r2);
  return geomWithin(r1.xmin, r2.xmin, tolerance) && geomWithin(r1.xmax, r2.xmax, tolerance) &&
         geomWithin(r1.ymin, r2.ymin, tolerance) && geomWithin(r1.ymax, r2.ymax, tolerance);
}

// Shrinks or grows dst so that it relates to its old self as sub does to src. With src 0..100, sub
// 25..75 and dst 0..200, xmin becomes 0 + 200 * 25 / 100 = 50 and xmax 200 + 200 * -25 / 100 =
// 150.
void rectMapProportional(const SRECT& src, const SRECT& sub, SRECT& dst) {
  // Both sizes are taken before dst is written, since each edge is computed from the old size.
  const std::int32_t W = geomSub(dst.xmax, dst.xmin);
  const std::int32_t H = geomSub(dst.ymax, dst.ymin);
  std::int32_t w = geomSub(src.xmax, src.xmin);
  std::int32_t h = geomSub(src.ymax, src.ymin);
  // A source without extent is treated as 1 wide, which avoids dividing by zero.
  if (w == 0) w = 1;
  if (h == 0) h = 1;
  dst.xmin = geomAdd(dst.xmin, vmpi::armDiv(geomMul(W, geomSub(sub.xmin, src.xmin)), w));
  dst.xmax = geomAdd(dst.xmax, vmpi::armDiv(geomMul(W, geomSub(sub.xmax, src.xmax)), w));
  dst.ymin = geomAdd(dst.ymin, vmpi::armDiv(geomMul(H, geomSub(sub.ymin, src.ymin)), h));
  dst.ymax = geomAdd(dst.ymax, vmpi::armDiv(geomMul(H, geomSub(sub.ymax, src.ymax)), h));
}

// An axis on which the rectangles overlap or touch adds a gap of 0, so the result is the straight
// distance between the nearest edges, or between corners when they are apart on both axes.
std::int32_t rectDistance(const SRECT& r1, const SRECT& r2) {
  SPOINT gap{0, 0};
  if (r1.xmax < r2.xmin) {
    gap.x = geomSub(r2.xmin, r1.xmax);
  } else if (r2.xmax < r1.xmin) {
    gap.x = geomSub(r1.xmin, r2.xmax);
  }
  if (r1.ymax < r2.ymin) {
    gap.y = geomSub(r2.ymin, r1.ymax);
  } else if (r2.ymax < r1.ymin) {
    gap.y = geomSub(r1.ymin, r2.ymax);
  }
  return vectorLength(gap);
}

std::int32_t rectDiagonal(const SRECT& r) { return vectorLength({geomSub(r.xmax, r.xmin), geomSub(r.ymax, r.ymin)}); }

// ---- points and vectors ----------------------------------------------------

std::int32_t pointApproxLength(const SPOINT& p) {
  // Equals the larger coordinate plus half the smaller, without a root or a division. For (3, 4)
  // it is 7 - 1 = 6 against a true length of 5; unless the sums wrap, it does not fall below the
  // true length.
  const std::int32_t x = geomAbs(p.x);
  const std::int32_t y = geomAbs(p.y);
  return geomSub(geomAdd(x, y), std::min(x, y) >> 1);
}

std::int32_t pointApproxDistance(const SPOINT& p1, const SPOINT& p2) {
  return pointApproxLength({geomSub(p1.x, p2.x), geomSub(p1.y, p2.y)});
}

// Computes big * sqrt(1 + (small / big)^2), with the root read from the table. For (3, 4) the
// ratio is 49152, the index 48 and the fraction 0; 1310720 >> 4 = 81920 is 1.25 in 16.16, and 4 *
// 1.25 = 5.
std::int32_t vectorLength(const SPOINT& v) {
  const std::int32_t x = geomAbs(v.x);
  const std::int32_t y = geomAbs(v.y);
  const std::int32_t big = std::max(x, y);
  const std::int32_t small = std::min(x, y);
  if (big == 0) return 0;
  if (small == 0) return fixedMul(big, kGeomVectorLengthTable[0] >> 4);
  const std::int32_t ratio = fixedDiv(small, big);
  // The ratio runs from 0 to 65536, so its upper part picks one of 64 steps and its low 10 bits
  // the place within the step. Equal coordinates give index 64 with fraction 0, which is why the
  // table needs an entry 65.
  const std::int32_t index = ratio >> 10;
  const std::int32_t frac = ratio & 1023;
  if (index < 0 || index > 64) return big;  // only an INT_MIN coordinate gets here
  // The shift by 14 removes the weight of 1024 and a further 16, bringing the table's 2^20 scale
  // down to 16.16.
  const std::int64_t s = (std::int64_t(frac) * kGeomVectorLengthTable[index + 1] +
                          std::int64_t(1024 - frac) * kGeomVectorLengthTable[index]) >> 14;
  return fixedMul(big, static_cast<std::int32_t>(s));
}

std::int32_t pointDistance(const SPOINT& p1, const SPOINT& p2) {
  return vectorLength({geomSub(p1.x, p2.x), geomSub(p1.y, p2.y)});
}

std::int32_t pointAngle(const SPOINT& p1, const SPOINT& p2) {
  // The differences are p1 - p2, so the angle is that of the arrow from p2 to p1. Swapping the
  // points turns it round.
  return fixedAtan2(geomSub(p1.y, p2.y), geomSub(p1.x, p2.x), 16, 16);
}

void pointPolar(SPOINT& out, std::int32_t length, std::int32_t angle, const SPOINT& origin) {
  // The copy lets out and origin be the same point.
  const SPOINT o = origin;
  out.x = geomAdd(fixedMul(length, fixedCos(angle, 16, 16)), o.x);
  out.y = geomAdd(fixedMul(length, fixedSin(angle, 16, 16)), o.y);
}

// Short vectors are scaled in float and longer ones in 16.16. The limit INT32_MAX on the sum of
// squares corresponds to a length of about 46340. Setting (3, 4) to length 10 gives k = 2 and (6,
// 8). A zero vector has no direction and stays as it is.
void vectorSetLength(SPOINT& v, std::int32_t length) {
  const std::uint64_t sumOfSquares =
      std::uint64_t(std::int64_t(v.x) * v.x) + std::uint64_t(std::int64_t(v.y) * v.y);
  if (sumOfSquares <= INT32_MAX) {
    const float d = static_cast<float>(std::sqrt(static_cast<double>(sumOfSquares)));
    if (d > 0) {
      const float k = static_cast<float>(length) / d;
      v.x = geomRound(static_cast<float>(v.x) * k);
      v.y = geomRound(k * static_cast<float>(v.y));
    }
    return;
  }
  const std::int32_t current = vectorLength(v);
  if (current <= 0) return;
  const std::int32_t k = length != 0 ? fixedDiv(length, current) : 0;
  v.x = fixedMul(k, v.x);
  v.y = fixedMul(k, v.y);
}

// ---- matrices --------------------------------------------------------------

void matrixSetIdentity(MATRIX& m, bool swf8Rules) {
  // The flag selects the representation as well as the values, so later setters that follow m.form
  // will write floats or 16.16 accordingly.
  if (swf8Rules) {
    m._fp = {1.0f, 0.0f, 0.0f, 1.0f};
    m.form = kMatrixFloat;
  } else {
    m._fixed = {0x10000, 0, 0, 0x10000};
    m.form = kMatrixFixed;
  }
  m.tx = m.ty = 0;
}

// Writes the factors in whichever form m already has, so the form must be set before the call. The
// translation is an integer in both forms and is stored directly.
void matrixSetValues(MATRIX& m, double a, double b, double c, double d, std::int32_t tx, std::int32_t ty) {
  const double values[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) {
    if (m.form == kMatrixFloat) {
      geomFloatFactor(m, i) = static_cast<float>(values[i]);
    } else {
      geomFixedFactor(m, i) = vmpi::armToInt32(values[i] * 65536.0);
    }
  }
  m.tx = tx;
  m.ty = ty;
}

double matrixGetA(const MATRIX& m) { return geomGetFactor(m, 0); }
double matrixGetB(const MATRIX& m) { return geomGetFactor(m, 1); }
double matrixGetC(const MATRIX& m) { return geomGetFactor(m, 2); }
double matrixGetD(const MATRIX& m) { return geomGetFactor(m, 3); }
void matrixSetA(MATRIX& m, double v) { geomSetFactor(m, 0, v); }
void matrixSetB(MATRIX& m, double v) { geomSetFactor(m, 1, v); }
void matrixSetC(MATRIX& m, double v) { geomSetFactor(m, 2, v); }
void matrixSetD(MATRIX& m, double v) { geomSetFactor(m, 3, v); }

void matrixToFloat(MATRIX& m) {
  if (m.form == kMatrixFloat) return;
  // Both forms share storage. The factors are returned by value, so all four are read before the
  // first is overwritten, and the form tag changes last.
  m._fp = geomFloatFactorsOf(m);
  m.form = kMatrixFloat;
}

void matrixToFixed(MATRIX& m) {
  if (m.form == kMatrixFixed) return;
  // Copied first because writing the fixed factors overwrites the floats they come from.
  const MatrixFloatFactors f = m._fp;
  m._fixed = {geomRound(f.a * 65536.0f), geomRound(f.b * 65536.0f), geomRound(f.c * 65536.0f),
              geomRound(f.d * 65536.0f)};
  m.form = kMatrixFixed;
}

void matrixSetScale(std::int32_t sx, std::int32_t sy, MATRIX& m) {
  // The scales are 16.16, so 0x10000 is 1. Any earlier translation or rotation is discarded.
  m._fixed = {sx, 0, 0, sy};
  m.tx = m.ty = 0;
  m.form = kMatrixFixed;
}

void matrixSetFloatScale(float sx, float sy, MATRIX& m) {
  m._fp = {sx, 0.0f, 0.0f, sy};
  m.tx = m.ty = 0;
  m.form = kMatrixFloat;
}

void matrixSetRotation(double degrees, MATRIX& m) {
  // The device's constant is 3.141592654 / 180, a little above pi / 180.
  const double theta = degrees * 0.017453292522222223;
  const float cosine = static_cast<float>(std::cos(theta));
  const float sine = static_cast<float>(std::sin(theta));
  // With this layout x' = x * cos - y * sin and y' = x * sin + y * cos, so 90 degrees takes (1, 0)
  // to (0, 1).
  m._fp = {cosine, sine, -sine, cosine};
  m.tx = m.ty = 0;
  m.form = kMatrixFloat;
}

void matrixSetFixedRotation(std::int32_t angle, MATRIX& m) {
  const std::int32_t cosine = fixedCos(angle, 16, 16);
  const std::int32_t sine = fixedSin(angle, 16, 16);
  m._fixed = {cosine, sine, geomNeg(sine), cosine};
  m.tx = m.ty = 0;
  m.form = kMatrixFixed;
}

namespace {

// The point comes back by value and goes to the caller's point in one
// store: a caller reading the point whole (as one 8-byte word) right after
// would otherwise wait for two 4-byte stores to reach memory.
SPOINT geomTransform(const MATRIX& m, const SPOINT& p, std::int32_t tx, std::int32_t ty) {
  // Both forms compute x' = a * x + c * y + tx and y' = b * x + d * y + ty. The delta variant
  // passes 0, 0 for the translation.
  const std::int32_t x = p.x;
  const std::int32_t y = p.y;
  if (m.form == kMatrixFloat) {
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const MatrixFloatFactors& f = m._fp;
    // Tests the shared storage as integers, so only all-zero bits take the short path. A -0.0f,
    // such as matrixSetRotation(0) puts in c, takes the full one.
    if (m._fixed.b == 0 && m._fixed.c == 0) {
      return {geomAdd(tx, geomRound(fx * f.a)), geomAdd(ty, geomRound(fy * f.d))};
    }
    // The sum is rounded once and the translation added as an integer, so a large translation
    // loses no precision to float.
    return {geomAdd(tx, geomRound(fx * f.a + fy * f.c)), geomAdd(ty, geomRound(fy * f.d + fx * f.b))};
  }
  const MatrixFixedFactors& f = m._fixed;
  // Each product is rounded on its own before the sum, which can differ by a unit from rounding
  // the sum. The cross products are skipped only when b and c are both zero.
  return {geomAdd(geomAdd(fixedMul(f.a, x), tx), f.c == 0 && f.b == 0 ? 0 : fixedMul(f.c, y)),
          geomAdd(geomAdd(fixedMul(f.d, y), ty), f.c == 0 && f.b == 0 ? 0 : fixedMul(f.b, x))};
}

}  // namespace

void matrixTransformPoint(const MATRIX& m, const SPOINT& p, SPOINT& out) { out = geomTransform(m, p, m.tx, m.ty); }

SPOINT matrixTransformPoint(const MATRIX& m, const SPOINT& p) { return geomTransform(m, p, m.tx, m.ty); }

void matrixDeltaTransformPoint(const MATRIX& m, const SPOINT& p, SPOINT& out) { out = geomTransform(m, p, 0, 0); }

void matrixTransformFloatPoint(const MATRIX& m, const SPOINTF& p, SPOINTF& out) {
  // The factors are read straight from the float member, so a fixed matrix must be converted with
  // matrixToFloat beforehand.
  assert(m.form == kMatrixFloat && "float points need a float matrix");
  // Copied because out may be the same point, and the new x would otherwise feed into y.
  const SPOINTF in = p;
  const MatrixFloatFactors& f = m._fp;
  out.x = in.x * f.a + in.y * f.c + static_cast<float>(m.tx);
  out.y = in.y * f.d + in.x * f.b + static_cast<float>(m.ty);
}

// The result is the upright box around the four transformed corners, so after a rotation it is
// generally larger than the shape itself. An empty input stays empty and is not transformed.
void matrixTransformRect(const MATRIX& m, const SRECT& r, SRECT& out) {
  if (rectIsEmpty(r)) {
    rectSetEmpty(out);
    return;
  }
  const SRECT in = r;
  SRECT bounds;
  for (std::int32_t i = 0; i < 4; ++i) {
    SPOINT corner;
    rectGetPoint(in, i, corner);
    matrixTransformPoint(m, corner, corner);
    if (i == 0) {
      // The first corner starts the box, since bounds holds no usable value before that.
      rectSetPoint(corner, bounds);
    } else {
      rectUnionPoint(corner, bounds);
    }
  }
  out = bounds;
}

// The product applies m1 first and m2 second. Two fixed matrices stay fixed; in any other pairing
// both inputs are converted to float in place, so the caller's matrices may change form. The
// result is built in a local, so out may be either input.
void matrixConcat(MATRIX& m1, MATRIX& m2, MATRIX& out) {
  MATRIX r;
  if (m1.form == kMatrixFixed && m2.form == kMatrixFixed) {
    const MatrixFixedFactors& f1 = m1._fixed;
    const MatrixFixedFactors& f2 = m2._fixed;
    if (f1.b != 0 || f1.c != 0 || f2.b != 0 || f2.c != 0) {
      r.tx = geomAdd(geomAdd(fixedMul(m1.tx, f2.a), fixedMul(m1.ty, f2.c)), m2.tx);
      r.ty = geomAdd(geomAdd(fixedMul(m1.ty, f2.d), fixedMul(m1.tx, f2.b)), m2.ty);
      r._fixed = {geomAdd(fixedMul(f1.a, f2.a), fixedMul(f1.b, f2.c)),
                  geomAdd(fixedMul(f1.a, f2.b), fixedMul(f1.b, f2.d)),
                  geomAdd(fixedMul(f1.c, f2.a), fixedMul(f1.d, f2.c)),
                  geomAdd(fixedMul(f1.c, f2.b), fixedMul(f1.d, f2.d))};
    } else {
      // Without cross terms the result is a pure scale, and four of the products can be left out.
      r._fixed = {fixedMul(f1.a, f2.a), 0, 0, fixedMul(f1.d, f2.d)};
      r.tx = geomAdd(fixedMul(m1.tx, f2.a), m2.tx);
      r.ty = geomAdd(fixedMul(m1.ty, f2.d), m2.ty);
    }
    r.form = kMatrixFixed;
    out = r;
    return;
  }
  matrixToFloat(m1);
  matrixToFloat(m2);
  const MatrixFloatFactors& f1 = m1._fp;
  const MatrixFloatFactors& f2 = m2._fp;
  const float tx1 = static_cast<float>(m1.tx);
  const float ty1 = static_cast<float>(m1.ty);
  if (!geomFloatBitsZero(f1.b) || !geomFloatBitsZero(f1.c) || !geomFloatBitsZero(f2.b) || !geomFloatBitsZero(f2.c)) {
    r._fp = {f1.a * f2.a + f1.b * f2.c, f1.a * f2.b + f1.b * f2.d, f1.c * f2.a + f1.d * f2.c,
             f1.c * f2.b + f1.d * f2.d};
    // Just the transformed translation of m1 is rounded; that of m2 is added as an integer.
    r.tx = geomAdd(m2.tx, geomRound(ty1 * f2.c + tx1 * f2.a));
    r.ty = geomAdd(m2.ty, geomRound(tx1 * f2.b + ty1 * f2.d));
  } else {
    r._fp = {f1.a * f2.a, 0.0f, 0.0f, f1.d * f2.d};
    r.tx = geomAdd(m2.tx, geomRound(tx1 * f2.a));
    r.ty = geomAdd(m2.ty, geomRound(ty1 * f2.d));
  }
  r.form = kMatrixFloat;
  out = r;
}

// Same product as matrixConcat, but the inputs are left untouched and the result is float whatever
// their forms. Here the translation of m2 joins the float sum before rounding, so the two
// functions can differ for large translations.
void matrixConcatFloat(const MATRIX& m1, const MATRIX& m2, MATRIX& out, bool roundHalfUp) {
  const MatrixFloatFactors f1 = geomFloatFactorsOf(m1);
  const MatrixFloatFactors f2 = geomFloatFactorsOf(m2);
  const float tx1 = static_cast<float>(m1.tx);
  const float ty1 = static_cast<float>(m1.ty);
  const float vy = static_cast<float>(m2.ty) + f2.d * ty1 + f2.b * tx1;
  const float vx = static_cast<float>(m2.tx) + f2.a * tx1 + f2.c * ty1;
  MATRIX r;
  r._fp = {f1.a * f2.a + f1.b * f2.c, f1.a * f2.b + f1.b * f2.d, f1.c * f2.a + f1.d * f2.c,
           f1.c * f2.b + f1.d * f2.d};
  if (roundHalfUp) {
    // floor(v + 0.5) sends halves upwards: 2.5 gives 3 and -2.5 gives -2. The other branch rounds
    // halves to even, so 2.5 gives 2 there.
    r.ty = vmpi::armToInt32(std::floor(static_cast<double>(vy) + 0.5));
    r.tx = vmpi::armToInt32(std::floor(static_cast<double>(vx) + 0.5));
  } else {
    r.ty = geomRound(vy);
    r.tx = geomRound(vx);
  }
  r.form = kMatrixFloat;
  out = r;
}

namespace {

bool geomInvertFloat(const MATRIX& m, MATRIX& out) {
  const MatrixFloatFactors& f = m._fp;
  const float tx = static_cast<float>(m.tx);
  const float ty = static_cast<float>(m.ty);
  if (f.b != 0.0f || f.c != 0.0f) {
    const float det = f.d * f.a - f.b * f.c;
    // A false return leaves out unwritten; matrixInvert then fills it.
    if (det == 0.0f) return false;
    const float a = f.d / det;
    const float b = -f.b / det;
    const float c = -f.c / det;
    const float d = f.a / det;
    out._fp = {a, b, c, d};
    // The inverse translation is the old one taken through the inverse factors and negated.
    out.tx = geomNeg(geomRound(a * tx + ty * c));
    out.ty = geomNeg(geomRound(d * ty + tx * b));
  } else {
    const auto exponent = [](float v) { return (std::bit_cast<std::uint32_t>(v) >> 23) & 0xFF; };
    // An exponent field of 0 means zero or a subnormal number. Both count as not invertible, so
    // the reciprocals below work on normal magnitudes.
    if (exponent(f.a) == 0 || exponent(f.d) == 0) return false;
    const float a = 1.0f / f.a;
    const float d = 1.0f / f.d;
    out._fp = {a, 0.0f, 0.0f, d};
    out.tx = geomNeg(geomRound(tx * a));
    out.ty = geomNeg(geomRound(ty * d));
  }
  out.form = kMatrixFloat;
  return true;
}

// Shifts left for positive n, arithmetically right for negative n.
std::int32_t geomShift(std::int32_t v, std::int32_t n) { return n >= 0 ? geomShl(v, n) : v >> -n; }

bool geomInvertFixed(const MATRIX& m, MATRIX& out) {
  const MatrixFixedFactors& f = m._fixed;
  if (f.b == 0 && f.c == 0) {
    if (f.a == 0 || f.d == 0) return false;
    // Each factor is a plain reciprocal in 16.16: 2.0 is 131072 and gives 32768, or 0.5.
    const std::int32_t a = fixedDiv(0x10000, f.a);
    const std::int32_t d = fixedDiv(0x10000, f.d);
    out._fixed = {a, 0, 0, d};
    out.tx = geomNeg(fixedMul(a, m.tx));
    out.ty = geomNeg(fixedMul(d, m.ty));
    out.form = kMatrixFixed;
    return true;
  }
  // Normalise so that the largest factor has its top bit near bit 29: the
  // determinant then keeps full precision whatever the scale.
  std::uint32_t e = static_cast<std::uint32_t>(geomAbs(f.a) | geomAbs(f.b) | geomAbs(f.c) | geomAbs(f.d));
  std::int32_t s = 0;
  // Steps of 6 bits, then of 1, bring the top bit to bit 29; a value already there or above is not
  // shifted. The loops end because b or c is non-zero here, so e is not 0.
  while ((e & 0xFF000000u) == 0) {
    e <<= 6;
    s += 6;
  }
  while (e < (1u << 29)) {
    e <<= 1;
    s += 1;
  }
  // The products are shifted down by h instead of shifting the factors up by s. For a largest
  // factor of 1.0 (bit 16), s = 13 and h = 6, so a product of 2^32 becomes 2^26.
  std::int32_t h = 32 - 2 * s;
  std::int32_t det;
  if (h > 0) {
    const std::int64_t round = std::int64_t(1) << (h - 1);
    det = static_cast<std::int32_t>(((std::int64_t(f.a) * f.d + round) >> h) -
                                    ((std::int64_t(f.b) * f.c + round) >> h));
  } else {
    // Reached when s is 16 or more, so the factors are below 2^14 and their products fit in 32
    // bits without scaling.
    det = geomSub(geomMul(f.a, f.d), geomMul(f.b, f.c));
    h = 0;
  }
  if (det == 0) return false;
  const auto divided = [&](std::int32_t numerator) {
    // The numerator gets the scale of det, so that the quotient is 16.16 again. With h = 6, 1.0
    // shifts left by 10 to 2^26, and dividing by a det of 2^26 gives 1.0.
    const std::int32_t shifted = geomShift(numerator, 16 - h);
    return shifted == 0 ? 0 : fixedDiv(shifted, det);
  };
  out._fixed = {divided(f.d), geomNeg(divided(f.b)), geomNeg(divided(f.c)), divided(f.a)};
  out.form = kMatrixFixed;
  SPOINT t;
  // The factors and the form of out must be set by now, because the old translation is taken
  // through the finished inverse and then negated.
  matrixDeltaTransformPoint(out, {m.tx, m.ty}, t);
  out.tx = geomNeg(t.x);
  out.ty = geomNeg(t.y);
  return true;
}

}  // namespace

bool matrixInvert(const MATRIX& m, MATRIX& out, bool swf8Rules) {
  // The inversion reads m's factors and translation while writing out, so the two must be
  // different objects.
  assert(&m != &out && "matrixInvert cannot work in place");
  const bool ok = m.form == kMatrixFloat ? geomInvertFloat(m, out) : geomInvertFixed(m, out);
  // A singular matrix still yields a usable result, the identity in the form that swf8Rules
  // selects. Only the return value tells it from a real inverse.
  if (!ok) matrixSetIdentity(out, swf8Rules);
  return ok;
}

// Reads the fixed members without looking at the form, so both matrices must be fixed already. The
// tolerance is in raw units and applies to the translation too.
bool matrixApproxEqualFixed(const MATRIX& m1, const MATRIX& m2, std::int32_t tolerance) {
  const MatrixFixedFactors& f1 = m1._fixed;
  const MatrixFixedFactors& f2 = m2._fixed;
  return geomWithin(f1.a, f2.a, tolerance) && geomWithin(f1.b, f2.b, tolerance) &&
         geomWithin(f1.c, f2.c, tolerance) && geomWithin(f1.d, f2.d, tolerance) &&
         geomWithin(m1.tx, m2.tx, tolerance) && geomWithin(m1.ty, m2.ty, tolerance);
}

bool matrixApproxEqualFloat(const MATRIX& m1, const MATRIX& m2, double tolerance) {
  // Both matrices must be in float form. The one tolerance serves the factors and the integer
  // translation alike.
  const MatrixFloatFactors& f1 = m1._fp;
  const MatrixFloatFactors& f2 = m2._fp;
  const auto near = [tolerance](double x, double y) { return std::fabs(x - y) <= tolerance; };
  return near(f1.a, f2.a) && near(f1.b, f2.b) && near(f1.c, f2.c) && near(f1.d, f2.d) && near(m1.tx, m2.tx) &&
         near(m1.ty, m2.ty);
}

// Compares in the form of m1 and converts m2 to it in place. In float form the tolerance is
// divided by 65536, so with any tolerance below 65536 the integer translations must match exactly.
bool matrixApproxEqual(const MATRIX& m1, MATRIX& m2, std::int32_t tolerance) {
  if (m1.form == kMatrixFloat) {
    matrixToFloat(m2);
    return matrixApproxEqualFloat(m1, m2, tolerance * (1.0 / 65536.0));
  }
  matrixToFixed(m2);
  return matrixApproxEqualFixed(m1, m2, tolerance);
}

// Leaves the translation out, and converts both matrices in place to the form that swf8Rules
// selects. The tolerance counts in units of that form: plain numbers for float, 1/65536 steps for
// fixed.
bool matrixApproxEqualLinear(MATRIX& m1, MATRIX& m2, double tolerance, bool swf8Rules) {
  if (swf8Rules) {
    matrixToFloat(m1);
    matrixToFloat(m2);
    for (int i = 0; i < 4; ++i) {
      if (std::fabs(double(geomFloatFactor(m1, i)) - double(geomFloatFactor(m2, i))) > tolerance) return false;
    }
    return true;
  }
  matrixToFixed(m1);
  matrixToFixed(m2);
  for (int i = 0; i < 4; ++i) {
    if (double(std::llabs(std::int64_t(geomFixedFactor(m1, i)) - geomFixedFactor(m2, i))) > tolerance) return false;
  }
  return true;
}

bool matrixIsAxisAlignedPositive(const MATRIX& m) {
  if (m.form == kMatrixFloat) {
    const MatrixFloatFactors& f = m._fp;
    // 1/4096 equals 16/65536, so both forms apply the same limit to b and c. The scales must be
    // strictly positive, so a mirrored or collapsed matrix is refused.
    constexpr float kLimit = 1.0f / 4096.0f;
    return std::fabs(f.b) <= kLimit && std::fabs(f.c) <= kLimit && f.a > 0 && f.d > 0;
  }
  const MatrixFixedFactors& f = m._fixed;
  return f.b >= -16 && f.b <= 16 && f.c >= -16 && f.c <= 16 && f.a > 0 && f.d > 0;
}

bool matrixIsNearIdentity(const MATRIX& m) {
  if (m.form == kMatrixFloat) {
    const MatrixFloatFactors& f = m._fp;
    constexpr float kLimit = 1.0f / 4096.0f;
    return std::fabs(f.a - 1.0f) <= kLimit && std::fabs(f.b) <= kLimit && std::fabs(f.c) <= kLimit &&
           std::fabs(f.d - 1.0f) <= kLimit;
  }
  const MatrixFixedFactors& f = m._fixed;
  // The limits are 65536 - 16 and 65536 + 16, the fixed form of 1 plus or minus 1/4096. The
  // translation is not examined.
  return f.a >= 65520 && f.a <= 65552 && f.d >= 65520 && f.d <= 65552 && f.b >= -16 && f.b <= 16 && f.c >= -16 &&
         f.c <= 16;
}

// True when an axis term and a cross term are both present. A pure scale has b = c = 0 and a
// quarter turn a = d = 0; both keep upright rectangles upright and answer false.
bool matrixIsOblique(const MATRIX& m) {
  if (m.form == kMatrixFloat) {
    const MatrixFloatFactors& f = m._fp;
    return (f.b != 0.0f || f.c != 0.0f) && (f.a != 0.0f || f.d != 0.0f);
  }
  const MatrixFixedFactors& f = m._fixed;
  return (f.b != 0 || f.c != 0) && (f.a != 0 || f.d != 0);
}

std::int32_t matrixScaleDistance(const MATRIX& m, std::int32_t n) {
  SPOINT v;
  // Transforms the diagonal (n, n), whose length is n * sqrt(2) under the identity, then divides
  // the root out again. For n = 100 the length is 141, and 141 * 46341 / 65536 rounds to 100.
  matrixDeltaTransformPoint(m, {n, n}, v);
  const std::int32_t length = fixedMul(vectorLength(v), 46341);  // 46341 / 65536 ~ 1 / sqrt(2)
  // A positive distance never shrinks to 0, however small the scale.
  return n > 0 ? std::max(length, 1) : length;
}

void matrixDecompose(const MATRIX& m, SPOINT& scale, std::int32_t& angle, bool* skewed) {
  const auto fixedOf = [](double v) { return vmpi::armToInt32(std::rint(v * 65536.0)); };
  const std::int32_t A = fixedOf(matrixGetA(m));
  const std::int32_t B = fixedOf(matrixGetB(m));
  const std::int32_t C = fixedOf(matrixGetC(m));
  const std::int32_t D = fixedOf(matrixGetD(m));
  // The scales are the lengths of the transformed x and y unit vectors, in 16.16 and without sign.
  // The angle is that of the x vector alone.
  scale.x = vectorLength({A, B});
  scale.y = vectorLength({C, D});
  angle = fixedAtan2(B, A, 16, 16);
  if (skewed == nullptr) return;
  MATRIX copy = m;
  copy.tx = copy.ty = 0;
  if (copy.form == kMatrixFloat) {
    // The form must change first, since the setters choose their storage by it. The values come
    // from m and not from copy, whose floats are being overwritten.
    copy.form = kMatrixFixed;
    matrixSetA(copy, matrixGetA(m));
    matrixSetB(copy, matrixGetB(m));
    matrixSetC(copy, matrixGetC(m));
    matrixSetD(copy, matrixGetD(m));
  }
  MATRIX scaling;
  MATRIX rotation;
  matrixSetScale(scale.x, scale.y, scaling);
  matrixSetFixedRotation(angle, rotation);
  MATRIX rebuilt;
  // Scales first and rotates second, then compares with a tolerance of 4096, or 1/16. A mirrored
  // matrix is reported as skewed too: with a = 1 and d = -1 both scales are 1 and the angle 0, so
  // the rebuilt d is 1.
  matrixConcat(scaling, rotation, rebuilt);
  *skewed = !matrixApproxEqualFixed(rebuilt, copy, 4096);
}

void matrixMapRect(const SRECT& src, const SRECT& dst, MATRIX& m, bool swf8Rules) {
  // A source without extent counts as 1, which keeps the divisions defined.
  const std::int32_t srcWidth = std::max(geomSub(src.xmax, src.xmin), 1);
  const std::int32_t srcHeight = std::max(geomSub(src.ymax, src.ymin), 1);
  const std::int32_t dstWidth = geomSub(dst.xmax, dst.xmin);
  const std::int32_t dstHeight = geomSub(dst.ymax, dst.ymin);
  if (swf8Rules) {
    const float a = static_cast<float>(dstWidth) / static_cast<float>(srcWidth);
    const float d = static_cast<float>(dstHeight) / static_cast<float>(srcHeight);
    m._fp = {a, 0.0f, 0.0f, d};
    // The mapping is anchored at xmin on one axis and at ymax on the other, so any rounding error
    // gathers at the opposite edges. Taking 0..100 to 50..250 gives a = 2 and tx = 50.
    m.tx = geomRound(static_cast<float>(dst.xmin) - static_cast<float>(src.xmin) * a);
    m.ty = geomRound(static_cast<float>(dst.ymax) - static_cast<float>(src.ymax) * d);
    m.form = kMatrixFloat;
    return;
  }
  const std::int32_t a = dstWidth == 0 ? 0 : fixedDiv(dstWidth, srcWidth);
  const std::int32_t d = dstHeight == 0 ? 0 : fixedDiv(dstHeight, srcHeight);
  m._fixed = {a, 0, 0, d};
  m.tx = geomSub(dst.xmin, fixedMul(a, src.xmin));
  m.ty = geomSub(dst.ymax, fixedMul(d, src.ymax));
  m.form = kMatrixFixed;
}

// ---- colours ---------------------------------------------------------------

std::int32_t colorChannelTransform(std::int32_t c, std::int16_t mul, std::int16_t add) {
  // The multiplier has 8 fraction bits, so 256 is 1. For c = 200, mul = 128 and add = 10, 25600 >>
  // 8 = 100 and the result is 110. Clamping comes last, so the add term can bring an intermediate
  // value back into range.
  return std::clamp(geomAdd(geomMul(mul, c) >> 8, add), 0, 255);
}

std::int32_t colorChannelAdd(std::int32_t c, std::int16_t add) { return std::clamp(geomAdd(c, add), 0, 255); }

// Bit 1 means that some multiplier is not 1, bit 2 that some add term is not 0. concat and
// applyToRGBI choose their path by these bits alone, so this must run after a change to the
// fields.
void ColorTransform::updateFlags() {
  flags = 0;
  if (aa != 256 || ra != 256 || ga != 256 || ba != 256) flags |= 1;
  if (ab != 0 || rb != 0 || gb != 0 || bb != 0) flags |= 2;
}

bool ColorTransform::equals(const ColorTransform& o) const {
  // The flags are compared too, so equal terms with outdated flags count as different.
  return flags == o.flags && aa == o.aa && ab == o.ab && ra == o.ra && rb == o.rb && ga == o.ga && gb == o.gb &&
         ba == o.ba && bb == o.bb;
}

namespace {

// One channel of "inner, then outer": the add term first (it uses the outer
// multiplier as it was), then the multiplier; 32-bit sums kept to 16 bits.
void geomConcatColorChannel(std::int16_t& mulOut, std::int16_t& addOut, std::int16_t outerMul, std::int16_t outerAdd,
                        std::int16_t innerMul, std::int16_t innerAdd) {
  // An inner add of 100 under an outer multiplier of 128 and an outer add of 5 gives 50 + 5 = 55.
  // Nothing is clamped here, only cut to 16 bits; the clamping happens when a colour is
  // transformed.
  addOut = static_cast<std::int16_t>(geomAdd(outerAdd, geomMul(innerAdd, outerMul) >> 8));
  mulOut = static_cast<std::int16_t>(geomMul(outerMul, innerMul) >> 8);
}

}  // namespace

// Builds the transform that applies inner first and outer second. If either has no effect, the
// other is copied whole. The local result lets out be one of the inputs, which prepend relies on.
void ColorTransform::concat(ColorTransform& out, const ColorTransform& outer, const ColorTransform& inner) {
  if (inner.flags == 0) {
    out = outer;
    return;
  }
  if (outer.flags == 0) {
    out = inner;
    return;
  }
  ColorTransform r;
  geomConcatColorChannel(r.aa, r.ab, outer.aa, outer.ab, inner.aa, inner.ab);
  geomConcatColorChannel(r.ra, r.rb, outer.ra, outer.rb, inner.ra, inner.rb);
  geomConcatColorChannel(r.ga, r.gb, outer.ga, outer.gb, inner.ga, inner.gb);
  geomConcatColorChannel(r.ba, r.bb, outer.ba, outer.bb, inner.ba, inner.bb);
  r.updateFlags();
  out = r;
}

// The other transform takes effect before the existing one.
void ColorTransform::prepend(const ColorTransform& other) { concat(*this, *this, other); }

void ColorTransform::applyToRGBI(RGBI* pixels, std::int32_t count) const {
  if (flags == 0) return;
  // With any multiplier present all channels take the full formula, which also covers the add
  // terms. Otherwise the loop below merely adds. An identity transform returns before touching a
  // pixel.
  if (flags & 1) {
    for (std::int32_t i = 0; i < count; ++i) {
      RGBI& p = pixels[i];
      p.alpha = static_cast<std::uint16_t>(colorChannelTransform(p.alpha, aa, ab));
      p.red = static_cast<std::uint16_t>(colorChannelTransform(p.red, ra, rb));
      p.green = static_cast<std::uint16_t>(colorChannelTransform(p.green, ga, gb));
      p.blue = static_cast<std::uint16_t>(colorChannelTransform(p.blue, ba, bb));
    }
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    RGBI& p = pixels[i];
    p.alpha = static_cast<std::uint16_t>(colorChannelAdd(p.alpha, ab));
    p.red = static_cast<std::uint16_t>(colorChannelAdd(p.red, rb));
    p.green = static_cast<std::uint16_t>(colorChannelAdd(p.green, gb));
    p.blue = static_cast<std::uint16_t>(colorChannelAdd(p.blue, bb));
  }
}

std::uint32_t argbScale(std::uint32_t argb, std::uint32_t f) {
  // Only the low byte of the factor counts, so 255 is full strength and 256 would act as 0.
  f &= 0xFF;
  if (f == 0) return 0;
  if (f == 255) return argb;
  std::uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t x = ((argb >> shift) & 0xFF) * f;
    // Divides by 255 with rounding, without a division. For 200 * 128 = 25600 the inner shift
    // gives 100, and (25600 + 100 + 128) >> 8 = 100, against an exact 100.39. The alpha byte is
    // scaled like the colours.
    result |= ((x + ((x + 127) >> 8) + 128) >> 8) << shift;
  }
  return result;
}

std::uint32_t argbUnpremultiply(std::uint32_t argb) {
  const std::uint32_t alpha = argb >> 24;
  // Opaque pixels already hold their plain colours, and a fully zero pixel has none to recover, so
  // both return unchanged.
  if (argb == 0 || alpha == 255) return argb;
  const std::uint32_t factor = static_cast<std::uint32_t>(unpremultiplyTable[alpha]);
  std::uint32_t result = alpha << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    // A colour above its alpha is not a premultiplied value; it saturates
    // rather than spilling into the next channel.
    const std::uint32_t c = std::min<std::uint32_t>((((argb >> shift) & 0xFF) * factor + 127) >> 8, 255);
    // The alpha byte was placed beforehand and the loop covers only the three lower channels, each
    // shifted back to its own place.
    result |= c << shift;
  }
  return result;
}

