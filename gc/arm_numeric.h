// gc/arm_numeric.h: the device's numeric conversions, as ARM's instructions
// define them. x86_64 differs (cvttsd2si gives INT_MIN for NaN and out-of-range
// values; idiv traps on zero), so every conversion the runtime relies on for
// its results goes through these helpers, never through a raw cast.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

namespace vmpi {

// Double (or float) to a signed or unsigned integer type: truncates toward
// zero, saturates at the type's bounds, and gives 0 for NaN.
template <typename Int, typename Real>
[[nodiscard]] constexpr Int armConvert(Real value) {
  static_assert(std::numeric_limits<Int>::is_integer, "integer target");
  static_assert(std::is_floating_point_v<Real>, "floating source");
  if (value != value) return 0;
  // The bounds are exact powers of two, so the comparisons are exact.
  constexpr long double lo = static_cast<long double>(std::numeric_limits<Int>::min());
  constexpr long double hi = static_cast<long double>(std::numeric_limits<Int>::max());
  const long double v = value;
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

[[nodiscard]] constexpr std::int32_t armToInt32(double v) { return armConvert<std::int32_t>(v); }
[[nodiscard]] constexpr std::uint32_t armToUint32(double v) { return armConvert<std::uint32_t>(v); }
[[nodiscard]] constexpr std::int64_t armToInt64(double v) { return armConvert<std::int64_t>(v); }
[[nodiscard]] constexpr std::uint64_t armToUint64(double v) { return armConvert<std::uint64_t>(v); }

// Integer division as ARM's sdiv/udiv: a zero divisor gives 0, and the one
// overflowing quotient (min / -1) wraps to min.
[[nodiscard]] constexpr std::int32_t armDiv(std::int32_t a, std::int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
  return a / b;
}
[[nodiscard]] constexpr std::uint32_t armDiv(std::uint32_t a, std::uint32_t b) {
  return b == 0 ? 0 : a / b;
}
// Remainder as compiled code on the device computes it, a - (a / b) * b with
// the division above: a zero divisor leaves the dividend.
[[nodiscard]] constexpr std::int32_t armRem(std::int32_t a, std::int32_t b) {
  if (b == 0) return a;
  if (b == -1) return 0;
  return a % b;
}
[[nodiscard]] constexpr std::uint32_t armRem(std::uint32_t a, std::uint32_t b) {
  return b == 0 ? a : a % b;
}

}  // namespace vmpi
