// tests/support/test_numbers.h: the non-finite doubles the tests compare with,
// in one place, so that test files compiled in one unity batch share them.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// The same double: any NaN matches any NaN, and otherwise the bits agree (so
// 0 and -0 differ).
inline bool sameNumber(double a, double b) {
  if (a != a) return b != b;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
