// text/quillet/core/fixed_point.cpp: the tables and the division, square-root,
// normalisation, trigonometric and power routines of 16.16 fixed point. Every
// division and root is a table seed refined by Newton steps on integers;
// 64-bit products are exact, wider ones go through 128 bits.
#include "text/quillet/core/fixed_point.h"

#include <cassert>

namespace quillet {

namespace {

// Computes reciprocal square roots, sines, cosines and powers on integers alone. The root
// functions turn zero away, normalise the argument, hand it to a shared core and undo the scaling
// with one final shift. Sine and cosine fold the angle into a quarter turn, note the sign, and
// interpolate between neighbouring entries of one table. The power goes through an approximate
// base-2 logarithm, a multiplication and an approximate power of two. The tables are constant and
// no call keeps state, so calls may come in any order.
constexpr std::array<std::int32_t, 256> makeLeadingZeroTable() {
  std::array<std::int32_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = 8 - int(std::bit_width(i));
  return table;
}

// nearest(65536 / (i + 128.5)) - 256 is nearest(131072 / (2i + 257)) - 256;
// the odd divisor never leaves a remainder of exactly one half.
constexpr std::array<std::uint8_t, 128> makeReciprocalSeedTable() {
  std::array<std::uint8_t, 128> table{};
  for (int i = 0; i < 128; ++i) {
    const int divisor = 2 * i + 257;
    // Entries fall from 510 - 256 = 254 at i = 0 (divisor 257) to 257 - 256 = 1 at i = 127
    // (divisor 511), so each fits a byte.
    table[i] = std::uint8_t((2 * 131072 + divisor) / (2 * divisor) - 256);
  }
  return table;
}

constexpr std::array<std::int32_t, 512> makeReciprocalTable() {
  std::array<std::int32_t, 512> table{};
  // Starting at 1 avoids a division by zero and leaves entry 0 at 0; quotients are truncated, so
  // entry 3 is 21845.
  for (int i = 1; i < 512; ++i) table[i] = 65536 / i;
  return table;
}

// floor(v * f / 65536) for a table difference v and a 16-bit fraction f.
std::int32_t interpolate(std::int32_t base, std::int32_t difference, std::int32_t fraction) {
  return base + fixedMul(difference, fraction);
}

// The table position of a reduced angle 0 <= n <= 102944: c = floor(n * 2/pi)
// in 16 bits, split into an entry and a 16.16 fraction.
struct SinePosition {
  int index;
  std::int32_t fraction;
};
SinePosition sinePosition(std::uint32_t n) {
  // The product needs 64 bits. The largest n, 102944, gives c = 65535, so the index stays at 255
  // or below and its upper neighbour is still in the table.
  const std::uint32_t c = std::uint32_t((std::uint64_t(n) * 41721) >> 16);
  return {int(c >> 8), std::int32_t((c & 255) << 8)};
}

constexpr std::uint32_t kTwoPi = 411774;
constexpr std::uint32_t kPi = 205887;
constexpr std::uint32_t kHalfPiLast = 102942;

}  // namespace

constinit const std::array<std::int32_t, 256> kLeadingZeroTable = makeLeadingZeroTable();
constinit const std::array<std::uint8_t, 128> kReciprocalSeedTable = makeReciprocalSeedTable();
constinit const std::array<std::uint8_t, 96> kRsqrtSeedTable = {
    254, 246, 239, 231, 225, 218, 212, 206, 200, 195, 189, 184, 179, 174, 170, 165,
    161, 156, 152, 148, 144, 141, 137, 133, 130, 127, 123, 120, 117, 114, 111, 108,
    105, 102, 100, 97,  94,  92,  89,  87,  85,  82,  80,  78,  76,  73,  71,  69,
    67,  65,  63,  61,  59,  58,  56,  54,  52,  50,  49,  47,  45,  44,  42,  41,
    39,  38,  36,  35,  33,  32,  30,  29,  28,  26,  25,  24,  22,  21,  20,  19,
    17,  16,  15,  14,  13,  11,  10,  9,   8,   7,   6,   5,   4,   3,   2,   1,
};
// Entry i is the sine of i/256 of a quarter turn in 16.16; the 257th entry, exactly 1.0, is the
// upper neighbour when the index is 255.
constinit const std::array<std::int32_t, 257> kQuarterSineTable = {
    0, 402, 804, 1206, 1608, 2010, 2412, 2814, 3215, 3617, 4018, 4420,
    4821, 5222, 5622, 6023, 6423, 6823, 7223, 7623, 8022, 8421, 8819, 9218,
    9616, 10013, 10410, 10807, 11204, 11600, 11995, 12390, 12785, 13179, 13573, 13966,
    14359, 14751, 15142, 15533, 15923, 16313, 16702, 17091, 17479, 17866, 18253, 18638,
    19024, 19408, 19792, 20175, 20557, 20938, 21319, 21699, 22078, 22456, 22833, 23210,
    23586, 23960, 24334, 24707, 25079, 25450, 25820, 26189, 26557, 26925, 27291, 27656,
    28020, 28383, 28745, 29105, 29465, 29824, 30181, 30538, 30893, 31247, 31600, 31952,
    32302, 32651, 32999, 33346, 33692, 34036, 34379, 34721, 35061, 35400, 35738, 36074,
    36409, 36743, 37075, 37406, 37736, 38064, 38390, 38716, 39039, 39362, 39682, 40002,
    40319, 40636, 40950, 41263, 41575, 41885, 42194, 42501, 42806, 43110, 43412, 43712,
    44011, 44308, 44603, 44897, 45189, 45480, 45768, 46055, 46340, 46624, 46906, 47186,
    47464, 47740, 48015, 48288, 48558, 48828, 49095, 49360, 49624, 49886, 50146, 50403,
    50660, 50914, 51166, 51416, 51665, 51911, 52155, 52398, 52639, 52877, 53114, 53348,
    53581, 53811, 54040, 54266, 54491, 54713, 54933, 55152, 55368, 55582, 55794, 56004,
    56212, 56417, 56621, 56822, 57022, 57219, 57414, 57606, 57797, 57986, 58172, 58356,
    58538, 58718, 58895, 59070, 59243, 59414, 59583, 59749, 59913, 60075, 60235, 60392,
    60547, 60700, 60850, 60998, 61144, 61288, 61429, 61568, 61705, 61839, 61971, 62100,
    62228, 62353, 62475, 62596, 62714, 62829, 62942, 63053, 63162, 63268, 63371, 63473,
    63571, 63668, 63762, 63854, 63943, 64030, 64115, 64197, 64276, 64353, 64428, 64501,
    64571, 64638, 64703, 64766, 64826, 64884, 64939, 64992, 65043, 65091, 65136, 65179,
    65220, 65258, 65294, 65327, 65358, 65386, 65412, 65436, 65457, 65475, 65491, 65505,
    65516, 65524, 65531, 65534, 65536,
};
constinit const std::array<std::int32_t, 512> kReciprocalTable = makeReciprocalTable();

std::uint32_t fixedRsqrt(std::uint32_t a) {
  if (a == 0) return 0;
  const int s = evenNormaliseShift(a);
  // Normalising multiplies a by 2^s and so divides its reciprocal root by 2^(s/2); shifting right
  // by s/2 fewer places makes up for that.
  return rsqrtCore(a << s) >> (22 - s / 2);
}

std::uint32_t fixedRsqrtQ12(std::uint32_t a) {
  if (a == 0) return 0;
  const int s = evenNormaliseShift(a);
  // Four places more than in fixedRsqrt, leaving a sixteenth of its value.
  return rsqrtCore(a << s) >> (26 - s / 2);
}

std::uint32_t fixedSqrtQ24(std::uint32_t a) { return sqrtShifted(a, 34); }

std::int32_t fixedSin(std::int32_t angle) {
  bool negative = angle < 0;
  std::uint32_t n = magnitude(angle) % kTwoPi;
  // The second half turn mirrors the first with the sign flipped. An n of exactly kPi maps to
  // itself here and to 0 in the next fold.
  if (n > kPi - 1) {
    n = kTwoPi - n;
    negative = !negative;
  }
  if (n > kHalfPiLast) n = kPi - n;
  const SinePosition at = sinePosition(n);
  const std::int32_t base = kQuarterSineTable[at.index];
  // For an angle of 1.0 (65536), c = 41721 gives entry 162 and fraction 63744: 54933 + 213 =
  // 55146.
  const std::int32_t v = interpolate(base, kQuarterSineTable[at.index + 1] - base, at.fraction);
  return negative ? -v : v;
}

std::int32_t fixedCos(std::int32_t angle) {
  std::uint32_t n = magnitude(angle) % kTwoPi;
  if (n > kPi - 1) n = kTwoPi - n;
  const bool negative = n > kHalfPiLast;
  if (negative) n = kPi - n;
  const SinePosition at = sinePosition(n);
  // Cosine reads the sine table backwards from its end: angle 0 takes entry 256, which is 1.0, and
  // the difference to the entry below is zero or negative.
  const std::int32_t base = kQuarterSineTable[256 - at.index];
  const std::int32_t v = interpolate(base, kQuarterSineTable[255 - at.index] - base, at.fraction);
  return negative ? -v : v;
}

std::int32_t fixedPow(std::int32_t x, std::int32_t p) {
  // log2 of x: exponent and mantissa in [1, 2), log2(1 + f) ~ f + 0.3466 f (1 - f).
  const std::uint32_t ux = std::uint32_t(x);
  const int zeros = countLeadingZeros(ux);
  const int e = 15 - zeros;
  const std::int64_t m = zeros >= 15 ? std::int64_t(std::uint64_t(ux) << (zeros - 15))
                                     : std::int64_t(ux >> (15 - zeros));
  const std::int64_t f = m & 0xFFFF;
  const std::int64_t curve = f - ((f * f) >> 16);
  // m still contains its leading 1.0, hence e - 1. For x = 0.5, e = -1 and m = 65536, which gives
  // -65536, or -1.0.
  const std::int32_t log2x = std::int32_t(std::int64_t(e - 1) * 65536 + m + ((22715 * curve) >> 16));

  const std::int32_t y = log2x == kFixedOne ? p : fixedMul(log2x, p);
  // The shift rounds down, so the fraction t is never negative, even for a negative y: -27090
  // splits into q = -1 and t = 38446.
  const std::int32_t q = y >> 16;
  const std::int64_t t = y & 0xFFFF;
  // 2^t ~ 1 + t - 0.3397 t (1 - t).
  const std::int32_t w = std::int32_t(65536 + t - ((22263 * (t - ((t * t) >> 16))) >> 16));
  // A shift by 32 or more would be undefined for a 32-bit value, so such tiny results return 0
  // directly.
  if (q <= 0) return -q >= 32 ? 0 : w >> -q;
  // Outside the domain: a power above 2.0; saturate instead of overflowing.
  if (q >= 15 || (std::int64_t(w) << q) > 0x7FFFFFFF) return 0x7FFFFFFF;
  // w is below 2.0, so q = 14 still fits, while q = 15 would reach 2^31 even for the smallest w,
  // 65536.
  return w << q;
}

}  // namespace quillet
