// vm/core/math_utils_arith.cpp: integer truncation and index
// normalisation, pow, round and the random generator of Math. Every double to
// integer conversion goes through the ARM conversions.
#include "vm/core/math_utils.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

#include "gc/arm_numeric.h"
#include "gc/vmpi_clock.h"
#include "gc/vmpi_math.h"

namespace zemplar {

namespace {

constexpr double kArithNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kArithInfinity = std::numeric_limits<double>::infinity();
constexpr double kTwoPow52 = 4503599627370496.0;

[[nodiscard]] bool fitsInt32(double x) { return x > -2147483649.0 && x < 2147483648.0; }

[[nodiscard]] bool isIntegral(double x) { return std::isfinite(x) && std::floor(x) == x; }

// y integral and within int32: repeated squaring, dividing for negative y.
double integerPower(double x, std::int32_t y) {
  if (std::isinf(x)) {
    if (y < 0) return x > 0 ? 0.0 : 1 / x;  // -0 for -Infinity
    if (x < 0 && y % 2 == 0) return kArithInfinity;
    return x;
  }
  // The magnitude in 64 bits: -2^31 has no int32 negation.
  std::uint64_t remaining = y < 0 ? -static_cast<std::int64_t>(y) : y;
  double result = 1;
  double base = x;
  while (remaining != 0) {
    if ((remaining & 1) != 0) {
      if (y > 0) {
        result *= base;
      } else {
        result /= base;
        // Dividing by the growing powers underflows early; let the C library
        // find the value instead.
        if (result == 0 && x != 0) return vmpiPow(x, y);
      }
    }
    remaining >>= 1;
    if (remaining != 0) base *= base;
  }
  return result;
}

// One step of the generator; returns the 31-bit noise value.
std::uint32_t nextRandom(TRandomFast& state) {
  if (state.uValue == 0) MathUtils::initRandom(state);
  const std::uint32_t current = state.uValue;
  const std::uint32_t next = (current >> 1) ^ ((current & 1) != 0 ? state.uXorMask : 0);
  state.uValue = next;
  // Integer noise; >> is the arithmetic shift of signed 32-bit values and
  // everything else wraps modulo 2^32.
  const auto arithmeticShift21 = [](std::uint32_t v) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v) >> 21);
  };
  const std::uint32_t x = next * 71u;
  const std::uint32_t n = (x ^ (x << 13)) - arithmeticShift21(x);
  const std::uint32_t t = ((n * n * 15731u + 789221u) * n + 1376312589u) & 0x7FFFFFFFu;
  const std::uint32_t n2 = t + n;
  return ((n2 ^ (n2 << 13)) - arithmeticShift21(n2)) & 0x7FFFFFFFu;
}

}  // namespace

double MathUtils::toInteger(double x) {
  if (x != x) return 0;
  if (std::isinf(x)) return x;
  if (fitsInt32(x)) return static_cast<double>(vmpi::armToInt32(x));
  return std::copysign(std::floor(std::fabs(x)), x);
}

std::int32_t MathUtils::normalizeIndex(double x, std::int32_t length) {
  assert(length >= 0 && "length");
  if (x != x) return 0;
  const double limit = length;
  if (x > limit) x = limit;
  if (x < -limit) x = -limit;
  return vmpi::armToInt32(x);
}

std::int32_t MathUtils::isInfinite(double x) {
  if (!std::isinf(x)) return 0;
  return x > 0 ? 1 : -1;
}

bool MathUtils::isNegZero(double x) { return x == 0 && std::signbit(x); }

std::uint32_t MathUtils::nextPowerOfTwo(std::uint32_t n) {
  assert(n <= 0x80000000u && "power of two within 32 bits");
  std::uint32_t power = 2;
  while (power < n) power <<= 1;
  return power;
}

double MathUtils::pow(double x, double y) {
  if (y != y) return kArithNaN;
  if (y == 0) return 1;
  if (std::isinf(y)) {
    std::int32_t c = y > 0 ? 1 : -1;
    if (std::fabs(x) < 1) c = -c;  // a NaN x counts as not below 1
    if (std::fabs(x) == 1) return kArithNaN;
    return c == 1 ? kArithInfinity : 0.0;
  }
  if (isIntegral(y) && fitsInt32(y)) return integerPower(x, vmpi::armToInt32(y));
  if (std::isinf(x)) {
    if (y < 0) return 0;
    if (y >= 1) return x;
    return kArithInfinity;
  }
  if (x < 0) {
    if (!isIntegral(y)) return kArithNaN;
    // Beyond 2^53 every double is even.
    const bool odd = std::fabs(y) < 9007199254740992.0 && std::fmod(y, 2.0) != 0;
    const double magnitude = vmpiPow(-x, y);
    return odd ? -magnitude : magnitude;
  }
  if (x == 0) return y > 0 ? 0.0 : kArithInfinity;
  return vmpiPow(x, y);
}

double MathUtils::round(double x) {
  // From 2^52 up every double is integral (and NaN and the infinities stay);
  // adding 0.5 there would round to a different integer.
  if (!(std::fabs(x) < kTwoPow52)) return x;
  // floor(x + 0.5) without rounding the sum: x - floor(x) is exact, while
  // x + 0.5 rounds up for 0.49999999999999994.
  const double below = std::floor(x);
  const double result = x - below >= 0.5 ? below + 1 : below;
  return result == 0 ? 0.0 : result;  // +0, as floor(x + 0.5) gives for -0.5 <= x < 0.5
}

void MathUtils::initRandom(TRandomFast& state) { initRandom(state, vmpiGetTimeMillis()); }

void MathUtils::initRandom(TRandomFast& state, std::int64_t timeMillis) {
  state.uValue = static_cast<std::uint32_t>(timeMillis);
  state.uXorMask = 0x48000000u;
  state.uSequenceLength = 0x7FFFFFFFu;
}

double MathUtils::random(TRandomFast& state) {
  return static_cast<double>(nextRandom(state)) * (1.0 / 2147483648.0);
}

std::int32_t MathUtils::randomInt(std::int32_t n, TRandomFast& state) {
  if (n <= 0) return 0;
  return static_cast<std::int32_t>(nextRandom(state) % static_cast<std::uint32_t>(n));
}

}  // namespace zemplar
