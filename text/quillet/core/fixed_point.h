// text/quillet/core/fixed_point.h: signed 16.16 fixed point, the only number
// format of the distance-field core, with its float conversions (done on the
// bits, never with floating-point instructions), its product rule and the
// small arithmetic library every core stage calls. Keeps no state; the only
// data are five constant tables. Sums and products that may leave 32 bits
// wrap (two's complement) through the wrap* helpers, never by signed overflow.
#pragma once
#include <array>
#include <cassert>
#include <bit>
#include <cstdint>

namespace quillet {

inline constexpr std::int32_t kFixedOne = 0x10000;  // 1.0 in 16.16
inline constexpr std::int32_t kFixedHalf = 0x8000;
inline constexpr std::int32_t kFixedThird = 0x5555;  // truncated
inline constexpr std::int32_t kFixedSixth = 0x2AAA;  // truncated

// The five constant tables.
// Leading zero bits of a byte: 8 minus its bit length (entry 0 is 8).
extern const std::array<std::int32_t, 256> kLeadingZeroTable;
// Division seeds: nearest(65536 / (i + 128.5)) - 256.
extern const std::array<std::uint8_t, 128> kReciprocalSeedTable;
// Reciprocal-square-root seeds: nearest(256 / sqrt((i + 32.3) / 128)) - 256.
extern const std::array<std::uint8_t, 96> kRsqrtSeedTable;
// floor(65536 * sin(i * pi / 512)) for i = 0 to 256.
extern const std::array<std::int32_t, 257> kQuarterSineTable;
// 16.16 reciprocals of small integers: 0, then floor(65536 / i). Stages that
// divide by a small count look it up instead of dividing.
extern const std::array<std::int32_t, 512> kReciprocalTable;

// Two's-complement 32-bit arithmetic: wraps where plain int arithmetic would
// overflow (undefined behaviour in C++).
constexpr std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
}
constexpr std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
  return std::int32_t(std::uint32_t(a) - std::uint32_t(b));
}
constexpr std::int32_t wrapNeg(std::int32_t a) { return std::int32_t(0u - std::uint32_t(a)); }
constexpr std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
  return std::int32_t(std::uint32_t(a) * std::uint32_t(b));
}
// |a| as an unsigned word: the most negative integer gives 2^31.
constexpr std::uint32_t magnitude(std::int32_t a) {
  return a < 0 ? 0u - std::uint32_t(a) : std::uint32_t(a);
}

// Leading zero bits of v; 32 for 0. The same count the byte table gives
// (two halvings and a table entry), from the processor's own instruction.
inline int countLeadingZeros(std::uint32_t v) { return std::countl_zero(v); }

// Float to 16.16, truncating toward zero. Zero, subnormals, infinities, NaNs
// and magnitudes whose shift falls outside 31 bits give 0; magnitudes of
// 32768 or more keep the low 31 bits of the shifted significand (they do not
// fit the format).
inline std::int32_t toFixed(float f) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  const int exponent = int(bits >> 23 & 0xFF);
  const std::uint32_t significand = (bits & 0x7FFFFF) | 0x800000;
  // Zero and subnormals (exponent 0) shift by 134: out of both ranges below.
  const int shift = 134 - exponent;
  std::uint32_t magnitudeBits = 0;
  if (shift >= 0 && shift <= 31) {
    magnitudeBits = significand >> shift;
  } else if (shift < 0 && shift >= -31) {
    magnitudeBits = (significand << -shift) & 0x7FFFFFFF;
  }
  const std::int32_t value = std::int32_t(magnitudeBits);
  const std::int32_t sign = -std::int32_t(bits >> 31);  // 0 or -1: negates without a branch
  return (value ^ sign) - sign;
}

// 16.16 to float without rounding: exact below 256.0 in magnitude, truncated
// toward zero above. 0 gives +0.0.
inline float toFloat(std::int32_t r) {
  if (r == 0) return std::bit_cast<float>(0u);
  const std::uint32_t a = magnitude(r);
  const int e = 8 - countLeadingZeros(a);
  const std::uint32_t fraction = (e >= 0 ? a >> e : a << -e) & 0x7FFFFF;
  const std::uint32_t sign = r < 0 ? 0x80000000u : 0u;
  return std::bit_cast<float>(sign | std::uint32_t(134 + e) << 23 | fraction);
}

// The fixed product floor(a * b / 65536), taken to 32 bits.
constexpr std::int32_t fixedMul(std::int32_t a, std::int32_t b) {
  return std::int32_t(std::uint32_t(std::uint64_t((std::int64_t(a) * b) >> 16)));
}

// The fixed square floor(r * r / 65536), taken to 32 bits.
constexpr std::int32_t fixedSquare(std::int32_t r) {
  const std::uint64_t m = magnitude(r);
  return std::int32_t(std::uint32_t((m * m) >> 16));
}

// Statuses of fixedDiv.
enum : std::int32_t {
  kDivDone = 0,
  kDivOverflow = 1,    // quotient of magnitude 32768.0 or more
  kDivUnderflow = 2,   // quotient too small to show one unit
  kDivByZero = 3,
};

// num / den in 16.16: the quotient of the magnitudes, truncated (up to two
// units low, rarely one high), then signed. The result is 0 whenever status
// is not kDivDone; division by exactly 1.0 is exact. Inline: the distance
// stages divide several times per segment, and the calls' Newton chains
// overlap when the compiler sees them together.
inline std::int32_t fixedDiv(std::int32_t num, std::int32_t den, std::int32_t& status) {
  if (den == 0) {
    status = kDivByZero;
    return 0;
  }
  status = kDivDone;
  if (num == 0) return 0;
  if (den == kFixedOne) return num;

  const std::uint32_t a = magnitude(num);
  const std::uint32_t d = magnitude(den);
  const int cn = countLeadingZeros(a);
  const int cd = countLeadingZeros(d);
  // -17 to 45: the shift of the normalised quotient into 16.16.
  const int g = cn - cd + 14;

  // D has its top bit set; N has bit 30 as its top bit (a of 2^31 has no
  // leading zero and moves right by one).
  const std::uint32_t big = d << cd;
  const std::uint32_t numerator = (a << cn) >> 1;

  const std::uint64_t y0 = 256 + kReciprocalSeedTable[(big >> 24) - 128];
  const std::uint64_t y1 = 512 * y0 - ((std::uint64_t(big) * (y0 * y0)) >> 32);
  const std::uint64_t half = (y1 * y1 + 1) >> 1;  // ceil(y1^2 / 2)
  // big * half stays below 2^64 for every normalised big (y1 lies in
  // [2^16, 2^17), and the product peaks at about 0.99998 * 2^64), so the
  // product needs no wider multiply.
  const std::uint32_t y2 = std::uint32_t((y1 << 16) - ((std::uint64_t(big) * half) >> 32));
  // Below 2^31 (N < 2^31, y2 < 2^32), and at least 2^29 - 1.
  const std::uint64_t q = (std::uint64_t(numerator) * y2) >> 32;

  // A quotient that shifts out entirely is too small to show one unit; one
  // that reaches 2^31 does not fit the format.
  const std::uint64_t r = g >= 0 ? q >> g : q << -g;
  if (r == 0) {
    status = kDivUnderflow;
    return 0;
  }
  if (r >= 0x80000000u) {
    status = kDivOverflow;
    return 0;
  }
  const std::int32_t quotient = std::int32_t(r);
  return (num ^ den) < 0 ? -quotient : quotient;
}

// The even shift that brings a non-zero a into [2^30, 2^32).
inline int evenNormaliseShift(std::uint32_t a) { return countLeadingZeros(a) & ~1; }

// About 2^46 / sqrt(x) for a normalised 2^30 <= x < 2^32; 0 for any other x.
inline std::uint32_t rsqrtCore(std::uint32_t x) {
  assert(x >= 0x40000000u && "rsqrtCore needs a normalised argument");
  if (x < 0x40000000u) return 0;  // its seed index would fall outside the table
  const std::uint64_t y0 = 256 + kRsqrtSeedTable[(x >> 25) - 32];
  const std::int64_t step = 98304 - std::int64_t((std::uint64_t(x >> 17) * (y0 * y0)) >> 16);
  const std::uint32_t y1 = std::uint32_t(std::uint64_t(step) * 128 * y0);
  const std::uint64_t p = (std::uint64_t(x) * y1) >> 32;
  const std::uint32_t z = std::uint32_t(3u * 0x40000000u - std::uint32_t((p * y1) >> 32));
  return std::uint32_t((std::uint64_t(z) * y1) >> 32);
}
// About 2^24 / sqrt(a): the reciprocal square root of a 16.16 a. 0 for a = 0.
std::uint32_t fixedRsqrt(std::uint32_t a);
// About 2^20 / sqrt(a): the reciprocal square root of a 24.8 a in 16.16.
// 0 for a = 0.
std::uint32_t fixedRsqrtQ12(std::uint32_t a);
// About sqrt(a) * 2^(46 - k), taken to 32 bits; 0 for a = 0. k is 34 or 38
// (any k from 31 to 63 is accepted).
inline std::uint32_t sqrtShifted(std::uint32_t a, int k) {
  assert(k >= 31 && k <= 63 && "shift outside the supported range");
  if (a == 0) return 0;
  const int s = evenNormaliseShift(a);
  const std::uint32_t r = rsqrtCore(a << s);
  return std::uint32_t((std::uint64_t(a) * r) >> (k - s / 2));
}
// sqrt(a) in 16.16 of a 16.16 a (1.0 gives 65535, one unit low).
inline std::uint32_t fixedSqrt(std::uint32_t a) { return sqrtShifted(a, 38); }
// About sqrt(a) * 2^12: the square root of a 24.8 a in 16.16.
std::uint32_t fixedSqrtQ24(std::uint32_t a);

// Unit vector along (x, y), each component floor(c * 65536 / length) up to
// the error of the reciprocal square root. Returns 0 for the zero vector and
// leaves ux and uy untouched; 1 otherwise.
[[gnu::always_inline]] inline int fixedNormalize(std::int32_t x, std::int32_t y, std::int32_t& ux, std::int32_t& uy) {
  if (x == 0 && y == 0) return 0;
  if (x == 0) {
    ux = 0;
    uy = y < 0 ? -kFixedOne : kFixedOne;
    return 1;
  }
  if (y == 0) {
    ux = x < 0 ? -kFixedOne : kFixedOne;
    uy = 0;
    return 1;
  }
  const std::uint64_t mx = magnitude(x);
  const std::uint64_t my = magnitude(y);
  const std::uint64_t sum = mx * mx + my * my;  // at most 2^63, not 0
  // The top 32 bits of sum moved left by an even count into [2^30, 2^32):
  // one 64-bit shift whether or not sum has bits above its low word.
  const int b = std::countl_zero(sum) & ~1;
  const std::uint32_t normalised = std::uint32_t((sum << b) >> 32);
  const std::uint64_t r = rsqrtCore(normalised);
  const int shift = 46 - b / 2;
  auto component = [&](std::int32_t c, std::uint64_t m) {
    const std::uint64_t product = m * r;
    const std::uint32_t value = std::uint32_t(product >> shift);
    if (c >= 0) return std::int32_t(value);
    const bool lost = (product & ((std::uint64_t(1) << shift) - 1)) != 0;
    return wrapSub(wrapNeg(std::int32_t(value)), lost ? 1 : 0);
  };
  ux = component(x, mx);
  uy = component(y, my);
  return 1;
}

// Sine and cosine of a 16.16 angle in radians (2 pi is 411774), from the
// quarter-sine table with linear interpolation.
std::int32_t fixedSin(std::int32_t angle);
std::int32_t fixedCos(std::int32_t angle);

// About x^p for 0 <= x < 2.0 and p * log2(x) below 1.0, as 2^(p * log2 x)
// with quadratic approximations of log2 and exp2. Outside that domain the
// result is defined but not meaningful; results beyond the format saturate
// at its largest value.
std::int32_t fixedPow(std::int32_t x, std::int32_t p);

}  // namespace quillet
