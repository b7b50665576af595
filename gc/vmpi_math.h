// gc/vmpi_math.h: the porting layer's maths, each a direct call of the C
// library function of the same meaning, and the exact mantissa split the
// number-to-string conversion relies on.
#pragma once
#include <cmath>
#include <cstdint>

#include "gc/arm_numeric.h"

inline double vmpiTan(double x) { return std::tan(x); }
inline double vmpiSqrt(double x) { return std::sqrt(x); }
inline double vmpiSin(double x) { return std::sin(x); }
inline double vmpiCos(double x) { return std::cos(x); }
inline double vmpiPow(double x, double y) { return std::pow(x, y); }
inline double vmpiFmod(double x, double y) { return std::fmod(x, y); }
inline double vmpiLog(double x) { return std::log(x); }
inline double vmpiExp(double x) { return std::exp(x); }
inline double vmpiFloor(double x) { return std::floor(x); }
inline double vmpiCeil(double x) { return std::ceil(x); }
inline double vmpiAtan(double x) { return std::atan(x); }
inline double vmpiAtan2(double y, double x) { return std::atan2(y, x); }
inline double vmpiAsin(double x) { return std::asin(x); }
inline double vmpiAcos(double x) { return std::acos(x); }

// For finite non-zero x: result * 2^exponent == x exactly, with the result
// below 2^53. 0 gives 0 (exponent -53). The conversion is the device's, so a
// negative x gives 0: callers pass magnitudes.
inline std::uint64_t vmpiFrexpMantissa(double x, std::int32_t* exponent) {
  int e = 0;
  double fraction = std::frexp(x, &e);
  *exponent = e - 53;
  return vmpi::armToUint64(fraction * 9007199254740992.0);
}
