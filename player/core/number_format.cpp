// player/core/number_format.cpp: number to text with 15 significant digits.
// The digits are those of the exact decimal expansion; the 16th rounds the
// 15th half up, and a guard '0' in front absorbs a carry that runs through
// every digit.
#include "player/core/number_format.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/core/c_string_utils.h"
#include "player/core/number_text.h"

namespace {

constexpr int kSignificantDigits = 15;

// The ASCII text of x into buf (at least kNumberTextCapacity bytes).
void formatNumberText(double x, char* buf) {
  if (std::isnan(x)) {
    std::strcpy(buf, "NaN");
    return;
  }
  if (std::isinf(x)) {
    std::strcpy(buf, x < 0 ? "-Infinity" : "Infinity");
    return;
  }
  if (std::fabs(x) < 2147483648.0 && x == std::trunc(x) && x != -2147483648.0) {
    char16_t wide[kNumberTextCapacity];
    intToString16Radix(static_cast<std::int32_t>(x), wide, 10);
    for (int i = 0; (buf[i] = static_cast<char>(wide[i])) != 0; ++i) {
    }
    return;
  }
  char* out = buf;
  if (x < 0) {
    *out++ = '-';
    x = -x;
  }
  // The exact decimal expansion (far past the 16 digits the rounding looks
  // at), so that the digits do not depend on how a scaled value drifts.
  char exact[64];
  std::snprintf(exact, sizeof exact, "%.40e", x);
  std::int32_t k = std::atoi(std::strchr(exact, 'e') + 1);
  const char* nextExact = exact;
  auto digit = [&nextExact]() {
    if (*nextExact == '.') ++nextExact;
    return *nextExact >= '0' && *nextExact <= '9' ? *nextExact++ : '0';
  };

  char* guard = out;
  *out++ = '0';
  const bool fixedFraction = k >= -5 && k <= -1;
  const bool fixedInteger = k >= 1 && k <= 14;
  if (fixedFraction) {
    *out++ = '0';
    *out++ = '.';
    for (std::int32_t z = -k - 1; z > 0; --z) *out++ = '0';
    for (int i = 0; i < kSignificantDigits; ++i) *out++ = digit();
  } else {
    const std::int32_t integerDigits = fixedInteger ? k + 1 : 1;
    for (std::int32_t i = 0; i < integerDigits; ++i) *out++ = digit();
    *out++ = '.';
    for (std::int32_t i = integerDigits; i < kSignificantDigits; ++i) *out++ = digit();
  }
  if (digit() >= '5') {
    for (char* p = out - 1;; --p) {
      if (*p == '.') continue;
      if (*p != '9') {
        ++*p;
        break;
      }
      *p = '0';
      assert(p != guard && "the guard is a 0, never a 9");
    }
  }
  while (out[-1] == '0') --out;
  if (out[-1] == '.') --out;
  const bool exponentForm = !fixedFraction && !fixedInteger && k != 0;
  if (exponentForm) {
    if (*guard == '1') {
      // The carry made the mantissa 10: one digit, one more in the exponent.
      out = guard + 1;
      ++k;
    }
    *out++ = 'e';
    if (k >= 1) *out++ = '+';
    char16_t wide[16];
    intToString16Radix(k, wide, 10);
    for (int i = 0; wide[i] != 0; ++i) *out++ = static_cast<char>(wide[i]);
  }
  *out = 0;
  if (*guard == '0' && guard[1] != '.') std::memmove(guard, guard + 1, std::strlen(guard + 1) + 1);
}

}  // namespace

void numberToString16(double x, char16_t* out) {
  char text[kNumberTextCapacity];
  formatNumberText(x, text);
  widenASCII(text, out);
}

char* numberToString(double x) {
  char text[kNumberTextCapacity];
  formatNumberText(x, text);
  return duplicateString(text);
}
