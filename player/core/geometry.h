// player/core/geometry.h: the geometry and colour records the whole player
// shares (SRECT, SPOINT, MATRIX, SRGB, RGBI, ColorTransform) and every
// operation on them, with the 16.16 helpers fixedMul and fixedDiv. All
// arithmetic that lands in a record follows the device's 32-bit rules
// (wrapping sums and products, ARM conversions), so results match pixel for
// pixel. Operations that create a matrix from nothing take `swf8Rules` (the
// player's answer for SWF 8 content; false without a player): they then make
// the float form. An output record may be one of the inputs unless a
// declaration says otherwise.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "gc/arm_numeric.h"

// Twips, pixels or supersampled units, as the caller decides. Both edges
// belong to the rectangle. The empty rectangle has all four fields
// kEmptyRectCoord; emptiness is tested on xmin alone. Plain aggregates (no
// member defaults), so they can sit in unions of character records.
struct SRECT {
  std::int32_t xmin, xmax, ymin, ymax;
};

struct SPOINT {
  std::int32_t x, y;
};

struct SPOINTF {
  float x, y;
};

inline constexpr std::int32_t kEmptyRectCoord = 0x7FFFFFF;  // not 0x7FFFFFFF

// The linear factors of a MATRIX in either form.
struct MatrixFixedFactors {
  std::int32_t a, b, c, d;  // 16.16
};
struct MatrixFloatFactors {
  float a, b, c, d;
};

inline constexpr std::uint32_t kMatrixFixed = 0;
inline constexpr std::uint32_t kMatrixFloat = 1;

// (x, y) maps to (a x + c y + tx, b x + d y + ty); tx and ty are integral in
// the caller's units. `form` says which member of the union holds a..d; the
// other member reads the same bits (tests of "bit pattern zero" use _fixed).
// A default-made MATRIX is the fixed identity.
struct MATRIX {
  union {
    MatrixFixedFactors _fixed = {0x10000, 0, 0, 0x10000};
    MatrixFloatFactors _fp;
  };
  std::int32_t tx = 0, ty = 0;
  std::uint32_t form = kMatrixFixed;
};

// A colour word 0xAARRGGBB.
struct SRGB {
  std::uint32_t all;
  [[nodiscard]] constexpr std::uint8_t alpha() const { return std::uint8_t(all >> 24); }
  [[nodiscard]] constexpr std::uint8_t red() const { return std::uint8_t(all >> 16); }
  [[nodiscard]] constexpr std::uint8_t green() const { return std::uint8_t(all >> 8); }
  [[nodiscard]] constexpr std::uint8_t blue() const { return std::uint8_t(all); }
};

// The rasteriser's compositing pixel: channels 0..255, premultiplied, in
// this order so that blue and green (and red and alpha) share one word.
struct RGBI {
  std::uint16_t blue, green, red, alpha;
};
static_assert(sizeof(RGBI) == 8);

// flags: bit 0 when some multiplier differs from 256, bit 1 when some add
// term is non-zero; 0 is the identity. Multipliers (`aa`, `ra`, `ga`, `ba`)
// are 8.8 fixed point, add terms (`ab`, `rb`, `gb`, `bb`) channel units.
struct ColorTransform {
  std::int32_t flags = 0;
  std::int16_t aa = 256, ab = 0;
  std::int16_t ra = 256, rb = 0;
  std::int16_t ga = 256, gb = 0;
  std::int16_t ba = 256, bb = 0;

  void setIdentity() { *this = ColorTransform{}; }
  void updateFlags();
  [[nodiscard]] bool equals(const ColorTransform& other) const;
  // This transform becomes `other` applied first, then this one.
  void prepend(const ColorTransform& other);
  // out = inner applied first, then outer (out may be either operand).
  static void concat(ColorTransform& out, const ColorTransform& outer, const ColorTransform& inner);
  // Applies the transform to `count` pixels in place; nothing for the identity.
  void applyToRGBI(RGBI* pixels, std::int32_t count) const;
};

// 32-bit arithmetic as the device does it: sums and products wrap.
[[nodiscard]] constexpr std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// rintf (nearest, ties to even) then the device's saturating conversion. In
// line: drawing and bounds walks round every point.
[[nodiscard]] inline std::int32_t roundToInt32(float v) { return vmpi::armConvert<std::int32_t>(std::rint(v)); }

// 16.16 helpers. fixedMul rounds halves up (towards +infinity); fixedDiv
// rounds halves away from zero and saturates to 32 bits; a zero divisor
// gives 0 (the device's division).
[[nodiscard]] std::int32_t fixedMul(std::int32_t a, std::int32_t b);
[[nodiscard]] std::int32_t fixedDiv(std::int32_t a, std::int32_t b);

// Rectangles.
inline void rectSetEmpty(SRECT& r) { r.xmin = r.xmax = r.ymin = r.ymax = kEmptyRectCoord; }
[[nodiscard]] inline bool rectIsEmpty(const SRECT& r) { return r.xmin == kEmptyRectCoord; }
void rectSetHuge(SRECT& r);
inline void rectSetCorners(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, SRECT& r) {
  r.xmin = x1 < x2 ? x1 : x2;
  r.xmax = x1 < x2 ? x2 : x1;
  r.ymin = y1 < y2 ? y1 : y2;
  r.ymax = y1 < y2 ? y2 : y1;
}
void rectSetPoint(const SPOINT& p, SRECT& r);
inline void rectFromTwoPoints(const SPOINT& p1, const SPOINT& p2, SRECT& r) { rectSetCorners(p1.x, p1.y, p2.x, p2.y, r); }
// Empties a rectangle whose max lies below its min.
void rectValidate(SRECT& r);
void rectOffset(std::int32_t dx, std::int32_t dy, SRECT& r);
// A negative factor empties the rectangle; the raw form never tests.
void rectScale(SRECT& r, std::int32_t k);
void rectScaleRaw(SRECT& r, std::int32_t k);
void rectInflate(std::int32_t n, SRECT& r);
void rectDeflate(std::int32_t n, SRECT& r);
// Reference points: 0 (xmin, ymax), 1 (xmax, ymax), 2 (xmax, ymin), 3 (xmin,
// ymin), 4 (cx, ymax), 5 (xmax, cy), 6 (cx, ymin), 7 (xmin, cy), any other
// index the centre.
void rectGetPoint(const SRECT& r, std::int32_t index, SPOINT& p);
void rectUnionPoint(const SPOINT& p, SRECT& r);
void rectUnion(const SRECT& r1, const SRECT& r2, SRECT& out);
void rectIntersect(const SRECT& r1, const SRECT& r2, SRECT& out);
// Touching edges overlap; false when r1 is empty.
[[nodiscard]] bool rectTestOverlap(const SRECT& r1, const SRECT& r2);
[[nodiscard]] bool rectPointIn(const SRECT& r, const SPOINT& p);
[[nodiscard]] bool rectContains(const SRECT& r1, const SRECT& r2);
[[nodiscard]] bool rectApproxEqual(const SRECT& r1, const SRECT& r2, std::int32_t tolerance);
// Moves dst's edges by sub's offsets from src's, scaled from src to dst.
void rectMapProportional(const SRECT& src, const SRECT& sub, SRECT& dst);
[[nodiscard]] std::int32_t rectDistance(const SRECT& r1, const SRECT& r2);
[[nodiscard]] std::int32_t rectDiagonal(const SRECT& r);

// Points and vectors. Angles are 16.16 degrees.
[[nodiscard]] std::int32_t pointApproxLength(const SPOINT& p);
[[nodiscard]] std::int32_t pointApproxDistance(const SPOINT& p1, const SPOINT& p2);
// The length without a square root: table interpolation, within a unit or two.
[[nodiscard]] std::int32_t vectorLength(const SPOINT& v);
[[nodiscard]] std::int32_t pointDistance(const SPOINT& p1, const SPOINT& p2);
// The direction from p2 to p1.
[[nodiscard]] std::int32_t pointAngle(const SPOINT& p1, const SPOINT& p2);
void pointPolar(SPOINT& out, std::int32_t length, std::int32_t angle, const SPOINT& origin);
void vectorSetLength(SPOINT& v, std::int32_t length);

// Matrices.
void matrixSetIdentity(MATRIX& m, bool swf8Rules);
// a..d stored in m's current form (fixed: truncated towards zero).
void matrixSetValues(MATRIX& m, double a, double b, double c, double d, std::int32_t tx, std::int32_t ty);
[[nodiscard]] double matrixGetA(const MATRIX& m);
[[nodiscard]] double matrixGetB(const MATRIX& m);
[[nodiscard]] double matrixGetC(const MATRIX& m);
[[nodiscard]] double matrixGetD(const MATRIX& m);
// In m's current form (fixed: rounded to nearest even).
void matrixSetA(MATRIX& m, double v);
void matrixSetB(MATRIX& m, double v);
void matrixSetC(MATRIX& m, double v);
void matrixSetD(MATRIX& m, double v);
void matrixToFloat(MATRIX& m);
void matrixToFixed(MATRIX& m);
void matrixSetScale(std::int32_t sx, std::int32_t sy, MATRIX& m);  // 16.16
void matrixSetFloatScale(float sx, float sy, MATRIX& m);
void matrixSetRotation(double degrees, MATRIX& m);  // float form
void matrixSetFixedRotation(std::int32_t angle, MATRIX& m);  // fixed form
void matrixTransformPoint(const MATRIX& m, const SPOINT& p, SPOINT& out);
// The same point returned, in registers: for hot callers that go on with it.
[[nodiscard]] SPOINT matrixTransformPoint(const MATRIX& m, const SPOINT& p);
void matrixDeltaTransformPoint(const MATRIX& m, const SPOINT& p, SPOINT& out);
// m must be in float form.
void matrixTransformFloatPoint(const MATRIX& m, const SPOINTF& p, SPOINTF& out);
void matrixTransformRect(const MATRIX& m, const SRECT& r, SRECT& out);
// out = m1 then m2. When the two differ in form, the fixed operand is turned
// into float form in place (callers rely on it) and the result is float.
void matrixConcat(MATRIX& m1, MATRIX& m2, MATRIX& out);
// Float result; the operands are read as floats without being changed.
void matrixConcatFloat(const MATRIX& m1, const MATRIX& m2, MATRIX& out, bool roundHalfUp);
// False for a singular matrix, and out becomes the identity. out must not be m.
[[nodiscard]] bool matrixInvert(const MATRIX& m, MATRIX& out, bool swf8Rules);
[[nodiscard]] bool matrixApproxEqualFixed(const MATRIX& m1, const MATRIX& m2, std::int32_t tolerance);
[[nodiscard]] bool matrixApproxEqualFloat(const MATRIX& m1, const MATRIX& m2, double tolerance);
// tolerance in 1/65536 units; m2 is brought to m1's form in place.
[[nodiscard]] bool matrixApproxEqual(const MATRIX& m1, MATRIX& m2, std::int32_t tolerance);
// a..d only; both are brought to one form in place (float under SWF 8 rules,
// where tolerance is a plain number, else fixed with 1/65536 units).
[[nodiscard]] bool matrixApproxEqualLinear(MATRIX& m1, MATRIX& m2, double tolerance, bool swf8Rules);
[[nodiscard]] bool matrixIsAxisAlignedPositive(const MATRIX& m);
[[nodiscard]] bool matrixIsNearIdentity(const MATRIX& m);
[[nodiscard]] bool matrixIsOblique(const MATRIX& m);
// How far n units along the diagonal travel under m (at least 1 for n > 0).
[[nodiscard]] std::int32_t matrixScaleDistance(const MATRIX& m, std::int32_t n);
// 16.16 scales along x and y, the 16.16 rotation in degrees, and whether a
// scale and rotation alone miss m by more than 1/16 (skewed may be null).
void matrixDecompose(const MATRIX& m, SPOINT& scale, std::int32_t& angle, bool* skewed);
// The scale and translation that map src onto dst (the y translation anchors
// the max edges).
void matrixMapRect(const SRECT& src, const SRECT& dst, MATRIX& m, bool swf8Rules);

// Colours.
// floor(mul * c / 256) + add, clamped to 0..255.
[[nodiscard]] std::int32_t colorChannelTransform(std::int32_t c, std::int16_t mul, std::int16_t add);
[[nodiscard]] std::int32_t colorChannelAdd(std::int32_t c, std::int16_t add);
// Scales the four channels of a premultiplied word by f / 255 (f: low 8 bits).
[[nodiscard]] std::uint32_t argbScale(std::uint32_t argb, std::uint32_t f);
// Undoes the premultiplication; alpha 0 gives 0, alpha 255 is unchanged.
[[nodiscard]] std::uint32_t argbUnpremultiply(std::uint32_t argb);

constexpr std::array<std::int32_t, 256> makeUnpremultiplyTable() {
  std::array<std::int32_t, 256> t{};
  for (std::int32_t a = 1; a < 256; ++a) t[a] = 65280 / a;
  return t;
}
// unpremultiplyTable[a] = floor(65280 / a) for a in 1..255 (65280 for 1,
// 256 for 255), 0 for 0: the 8.8 factor that undoes a premultiplication by a.
inline constexpr std::array<std::int32_t, 256> unpremultiplyTable = makeUnpremultiplyTable();
