// vm/core/shortest_digits.cpp: std::to_chars's shortest scientific form read
// back into digits and exponent, with the tie taken upward.
#include "vm/core/shortest_digits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace zemplar {

namespace {

// 5^0 to 5^27, the largest below 2^64.
constexpr std::array<std::uint64_t, 28> kShortestPowersOfFive = [] {
  std::array<std::uint64_t, 28> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 5;
  return powers;
}();

// The digits of number (1 to 10^18) written as to_chars writes them:
// "d.ddd", without trailing zeros. Returns how many digits number has.
std::int32_t setShortestDigits(ShortestDigits& digits, std::uint64_t number) {
  char reversed[20];
  std::int32_t length = 0;
  do {
    reversed[length++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  const std::int32_t written = length;
  std::int32_t last = 0;  // the last digit that is not '0'
  while (reversed[last] == '0') ++last;
  digits.length = 0;
  digits.chars[digits.length++] = reversed[--length];
  if (length > last) digits.chars[digits.length++] = '.';
  while (length > last) digits.chars[digits.length++] = reversed[--length];
  return written;
}

// An exact tie happens only when the value's own decimal expansion is one
// digit longer than the shortest form and ends in 5: value = m x 2^e with m
// odd and e < 0 is N x 10^e for N = m x 5^-e, whose last digit is 5, so the
// shortest n digits sit half a unit on either side of it exactly when N has
// n + 1 digits. n is at most 17, so N stays below 10^18: only values with
// few fraction bits (0.5, 12.25, ...) qualify. The two candidates are equally
// near; the interval of doubles reading back to value is symmetric (or wider
// above, at a power of two), so the upper one qualifies whenever the lower one
// does. The test is written without branches until its (rare) outcome, since
// on varied values each branch would be a coin toss for the processor.
void takeTiesUpward(ShortestDigits& digits, double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const std::int32_t biased = static_cast<std::int32_t>(bits >> 52);
  std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{biased != 0} << 52;
  std::int32_t exponent = std::max(biased, 1) - 1075;
  const std::int32_t trailing = std::countr_zero(mantissa);
  mantissa >>= trailing;
  exponent += trailing;
  const std::uint32_t fives = static_cast<std::uint32_t>(-exponent);
  const bool inTable = fives - 1 < kShortestPowersOfFive.size() - 1;  // e from -27 to -1
  const unsigned __int128 exact = static_cast<unsigned __int128>(mantissa) * kShortestPowersOfFive[inTable ? fives : 0];
  if (!(inTable & (exact < 1'000'000'000'000'000'000ull))) return;
  const std::uint64_t expansion = static_cast<std::uint64_t>(exact);
  std::int32_t expansionDigits = 1;
  for (std::uint64_t rest = expansion / 10; rest != 0; rest /= 10) ++expansionDigits;
  if (digits.count() != expansionDigits - 1) return;
  // The upper candidate, (N / 10 + 1) x 10^(e + 1); 99...95 becomes 10...0,
  // one digit longer.
  digits.e10 = setShortestDigits(digits, expansion / 10 + 1) + exponent;
}

}  // namespace

ShortestDigits shortestDigitsOf(double value) {
  assert(std::isfinite(value) && value > 0 && "finite and above zero");
  ShortestDigits digits;
  // "d.ddde+XX" or "d.ddde-XXX", at most 17 digits.
  const std::to_chars_result written =
      std::to_chars(digits.chars, digits.chars + sizeof digits.chars, value, std::chars_format::scientific);
  assert(written.ec == std::errc() && "shortest form fits");
  // The exponent's digits, read without a jump on their count (see
  // takeTiesUpward).
  const char* const end = written.ptr;
  const bool threeDigits = end[-4] != 'e';
  const char* const exponent = end - 4 - (threeDigits ? 1 : 0);
  assert(*exponent == 'e' && "to_chars writes two or three exponent digits");
  digits.length = static_cast<std::int32_t>(exponent - digits.chars);
  const std::int32_t hundreds = threeDigits ? end[-3] - '0' : 0;
  const std::int32_t e10 = hundreds * 100 + (end[-2] - '0') * 10 + (end[-1] - '0');
  digits.e10 = exponent[1] == '-' ? -e10 : e10;
  takeTiesUpward(digits, value);
  return digits;
}

}  // namespace zemplar
