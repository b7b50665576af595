// vm/builtins/number_platform.h: the porting-layer services the number
// conversions call (mantissa split, the C library's pow, the millisecond
// clock that seeds the random generator). Kept here, under names of our own,
// until the memory manager's porting layer provides vmpiFrexpMantissa,
// vmpiPow and vmpiGetTimeMillis; then these forward to it.
#pragma once

#include <sys/time.h>

#include <cmath>
#include <cstdint>

#include "gc/arm_numeric.h"

namespace zemplar::numberplatform {

// The 53-bit integer mantissa f of a finite double and its binary exponent e,
// x = f * 2^e; f = 0 for zero. Subnormals come back normalised to 53 bits
// (e below -1074), as frexp gives them.
[[nodiscard]] inline std::uint64_t frexpMantissa(double x, std::int32_t& exponent) {
  int binaryExponent = 0;
  const double fraction = std::frexp(x, &binaryExponent);
  exponent = binaryExponent - 53;
  // The fraction has at most 53 significant bits, so the product is integral.
  return vmpi::armToUint64(fraction * 9007199254740992.0);
}

[[nodiscard]] inline double pow(double x, double y) { return std::pow(x, y); }

// Wall-clock milliseconds computed in 32-bit arithmetic (it wraps), widened
// with its sign; only ever used as a seed.
[[nodiscard]] inline std::int64_t timeMillis() {
  timeval now{};
  gettimeofday(&now, nullptr);
  const std::uint32_t millis = static_cast<std::uint32_t>(now.tv_sec) * 1000u +
                               static_cast<std::uint32_t>(now.tv_usec / 1000);
  return static_cast<std::int32_t>(millis);
}

}  // namespace zemplar::numberplatform
