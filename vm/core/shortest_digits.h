// vm/core/shortest_digits.h: the shortest decimal digits that read back to a
// double, taken from the standard library's shortest form (std::to_chars)
// and corrected where our rule differs: of two shortest candidates exactly
// as near, the runtime takes the upper one, where to_chars takes the even one
// (567544605408544.25 gives ...5443, not ...5442). The digit generator of
// DoubleDigits, mode 0, gives the same digits and serves as the reference in
// tests; the layout of the digits is the caller's (MathUtils), which asks
// for them only for values that can sit on a tie.
#pragma once

#include <cstdint>
#include <string_view>

namespace zemplar {

// The digits as to_chars writes them: the first digit, then a point and the
// others if there are any ("5", "1.25"); no trailing zero.
struct ShortestDigits {
  // 17 digits and the point, then room for to_chars's exponent, and slack:
  // a layout may copy kCopyLength characters from any place up to the 22nd
  // in one fixed-size move (the bytes past length mean nothing).
  static constexpr std::int32_t kCopyLength = 24;
  char chars[48];
  std::int32_t length = 0;  // of the digits and the point
  std::int32_t e10 = 0;     // value = d0.d1d2... x 10^e10

  [[nodiscard]] char first() const { return chars[0]; }
  // The digits after the first one.
  [[nodiscard]] std::string_view rest() const {
    return length > 2 ? std::string_view(chars + 2, static_cast<std::size_t>(length - 2)) : std::string_view();
  }
  [[nodiscard]] std::int32_t count() const { return length > 2 ? length - 1 : 1; }
};

// value is finite and above zero.
[[nodiscard]] ShortestDigits shortestDigitsOf(double value);

}  // namespace zemplar
