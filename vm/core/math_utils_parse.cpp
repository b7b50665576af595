// vm/core/math_utils_parse.cpp: text to numbers (ToNumber, parseFloat,
// parseInt) over 8-bit or 16-bit code units. Plain decimal text goes through
// std::from_chars; whatever that does not read whole, the exact reading
// decides. The exact reading keeps at most 780 significant digits plus a
// sticky digit, so its arithmetic stays inside BigUnsigned's capacity
// whatever the length of the text, and the result is the correctly rounded
// double. Exponents saturate instead of overflowing.
#include "vm/core/math_utils.h"

#include <algorithm>
#include <charconv>
#include <cassert>
#include <cmath>
#include <limits>

#include "vm/core/big_unsigned.h"
#include "vm/core/powers_of_ten.h"

namespace zemplar {

namespace {

constexpr double kParsedNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kParsedInfinity = std::numeric_limits<double>::infinity();

// The doubles 10^0 to 10^22, all exact.
constexpr double kPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Exponents of decimal text saturate here: far beyond any double's range,
// and far from int64's limits however long the text is.
constexpr std::int64_t kExponentLimit = 1'000'000'000;

// Blanks around numbers: tab, LF, VT, FF, CR, space and the Unicode spaces
// U+2000-U+200B, U+2028, U+2029, U+205F, U+3000 (not U+00A0, not U+FEFF).
[[nodiscard]] bool isNumberBlank(std::uint32_t unit) {
  return (unit >= 9 && unit <= 13) || unit == 32 || (unit >= 0x2000 && unit <= 0x200B) ||
         unit == 0x2028 || unit == 0x2029 || unit == 0x205F || unit == 0x3000;
}

[[nodiscard]] bool isDecimalDigit(std::uint32_t unit) { return unit >= '0' && unit <= '9'; }

// Value of a digit in radix 36, or 36 for anything else.
[[nodiscard]] std::uint32_t digitValue(std::uint32_t unit) {
  if (unit >= '0' && unit <= '9') return unit - '0';
  if (unit >= 'a' && unit <= 'z') return unit - 'a' + 10;
  if (unit >= 'A' && unit <= 'Z') return unit - 'A' + 10;
  return 36;
}

// A cursor over code units; reading past the end gives 0, which is no digit,
// sign or blank, so the grammar never needs to check the end separately.
template <typename Unit>
class Reader {
 public:
  explicit Reader(std::span<const Unit> text) : m_text(text) {}
  [[nodiscard]] bool atEnd() const { return m_position >= m_text.size(); }
  [[nodiscard]] std::uint32_t peek(std::size_t ahead = 0) const {
    const std::size_t at = m_position + ahead;
    return at < m_text.size() ? static_cast<std::uint32_t>(m_text[at]) : 0;
  }
  void advance(std::size_t count = 1) { m_position = std::min(m_position + count, m_text.size()); }
  void skipBlanks() {
    while (!atEnd() && isNumberBlank(peek())) advance();
  }
  [[nodiscard]] std::size_t position() const { return m_position; }
  void seek(std::size_t position) { m_position = position; }
  [[nodiscard]] std::size_t remaining() const { return m_text.size() - m_position; }

 private:
  std::span<const Unit> m_text;
  std::size_t m_position = 0;
};

// The significant digits of decimal text: value = digits x 10^scale. Digits
// past the capacity are dropped and remembered by a sticky flag; 780 digits
// exceed the 767 that can ever decide the rounding of a double.
class DecimalMantissa {
 public:
  static constexpr std::int32_t kMaxDigits = 780;

  void addIntegerDigit(std::uint32_t digit) {
    if (m_count == 0 && digit == 0) return;
    if (m_count < kMaxDigits) {
      m_digits[m_count++] = static_cast<std::uint8_t>(digit);
      return;
    }
    ++m_scale;
    m_dropped |= digit != 0;
  }
  void addFractionDigit(std::uint32_t digit) {
    if (m_count == 0 && digit == 0) {
      --m_scale;
      return;
    }
    if (m_count < kMaxDigits) {
      m_digits[m_count++] = static_cast<std::uint8_t>(digit);
      --m_scale;
      return;
    }
    m_dropped |= digit != 0;
  }

  // The nearest double to digits x 10^(scale + exponent).
  [[nodiscard]] double toDouble(std::int64_t exponent);

 private:
  [[nodiscard]] double exactQuotient(const BigUnsigned& numerator, std::int32_t tenPower) const;
  [[nodiscard]] static double wideQuotient(std::uint64_t digits, std::int32_t tenPower);
  [[nodiscard]] static double roundWide(unsigned __int128 value, bool sticky, std::int32_t exponent);

  std::uint8_t m_digits[kMaxDigits + 1];  // one more for the sticky digit
  std::int32_t m_count = 0;
  std::int64_t m_scale = 0;
  bool m_dropped = false;
};

double DecimalMantissa::toDouble(std::int64_t exponent) {
  if (m_count == 0) return 0;
  std::int64_t tenPower = m_scale + exponent;
  // Whole ranges first: 10^309 and more overflow, below 10^-324 is below
  // half the least subnormal.
  if (m_count + tenPower - 1 >= 309) return kParsedInfinity;
  if (m_count + tenPower <= -324) return 0;
  if (m_dropped) {
    // A digit 1 past the kept ones: strictly between the truncated value and
    // the next one, so a tie can never be seen where there is none.
    m_digits[m_count++] = 1;
    --tenPower;
  }
  // Up to 19 digits that fit 53 bits with a power of ten that is an exact
  // double: one correctly rounded operation.
  if (m_count <= 19 && tenPower >= -22 && tenPower <= 22) {
    std::uint64_t small = 0;
    for (std::int32_t i = 0; i < m_count; ++i) small = small * 10 + m_digits[i];
    if (small <= (std::uint64_t{1} << 53)) {
      const double mantissa = static_cast<double>(small);
      if (tenPower >= 0) return mantissa * kPowersOfTen[tenPower];
      return mantissa / kPowersOfTen[-tenPower];
    }
  }
  // Up to 19 digits with a power of ten below 2^64: exact in 128 bits.
  if (m_count <= 19 && tenPower >= -19 && tenPower <= 19) {
    std::uint64_t small = 0;
    for (std::int32_t i = 0; i < m_count; ++i) small = small * 10 + m_digits[i];
    return wideQuotient(small, static_cast<std::int32_t>(tenPower));
  }
  BigUnsigned value;
  std::int32_t i = 0;
  for (; i + 9 <= m_count; i += 9) {
    std::uint32_t chunk = 0;
    for (std::int32_t j = 0; j < 9; ++j) chunk = chunk * 10 + m_digits[i + j];
    value.multAndIncrementBy(1000000000u, chunk);
  }
  for (; i < m_count; ++i) value.multAndIncrementBy(10, m_digits[i]);
  if (tenPower >= 0) {
    BigUnsigned power;
    power.setPowerOfTen(static_cast<std::int32_t>(tenPower));
    BigUnsigned product;
    value.multBy(power, product);
    return product.toDouble();
  }
  return exactQuotient(value, static_cast<std::int32_t>(-tenPower));
}

// digits x 10^tenPower for |tenPower| <= 19, in 128-bit integers: the
// product, or the quotient scaled to 63 bits or more with the remainder as
// the sticky part. The results are normal doubles.
double DecimalMantissa::wideQuotient(std::uint64_t digits, std::int32_t tenPower) {
  using Wide = unsigned __int128;
  const std::uint64_t power = kPowersOfTen64[tenPower < 0 ? -tenPower : tenPower];
  if (tenPower >= 0) return roundWide(static_cast<Wide>(digits) * power, false, 0);
  const std::int32_t shift = __builtin_clzll(digits) + 64 - 1;  // digits at bit 126
  const Wide numerator = static_cast<Wide>(digits) << shift;
  return roundWide(numerator / power, numerator % power != 0, -shift);
}

// value x 2^exponent rounded to 53 bits (ties to even), with sticky standing
// for bits below value.
double DecimalMantissa::roundWide(unsigned __int128 value, bool sticky, std::int32_t exponent) {
  const std::uint64_t high = static_cast<std::uint64_t>(value >> 64);
  const std::int32_t bits = high != 0 ? 128 - __builtin_clzll(high)
                                      : 64 - __builtin_clzll(static_cast<std::uint64_t>(value) | 1);
  if (bits <= 53) return std::ldexp(static_cast<double>(static_cast<std::uint64_t>(value)), exponent);
  const std::int32_t dropped = bits - 53;
  std::uint64_t mantissa = static_cast<std::uint64_t>(value >> dropped);
  const bool half = ((value >> (dropped - 1)) & 1) != 0;
  const bool rest = sticky || (value & ((static_cast<unsigned __int128>(1) << (dropped - 1)) - 1)) != 0;
  if (half && (rest || (mantissa & 1) != 0)) ++mantissa;
  return std::ldexp(static_cast<double>(mantissa), dropped + exponent);
}

// numerator / 10^tenPower, correctly rounded (subnormals included).
double DecimalMantissa::exactQuotient(const BigUnsigned& numerator,
                                      std::int32_t tenPower) const {
  BigUnsigned remainder = numerator;
  BigUnsigned denominator;
  denominator.setPowerOfTen(tenPower);
  // Scale so that the quotient has 55 or 56 bits: enough for 53 bits, the
  // rounding bit and one more, with the remainder as the sticky part.
  const std::int32_t shift = 55 - (remainder.bitLength() - denominator.bitLength());
  if (shift > 0) remainder.lshift(shift, remainder);
  if (shift < 0) denominator.lshift(-shift, denominator);
  BigUnsigned quotientBig;
  remainder.divBy(denominator, quotientBig);
  const std::uint64_t quotient = quotientBig.low64();
  assert(quotientBig.bitLength() <= 57 && quotient >= (std::uint64_t{1} << 54) && "quotient scale");
  // value = quotient x 2^-shift (plus the remainder). Keep 53 bits, or fewer
  // where the result is subnormal (its last place is 2^-1074).
  const std::int32_t quotientBits = 64 - __builtin_clzll(quotient);
  const std::int32_t dropped = std::max(quotientBits - 53, shift - 1074);
  if (dropped > quotientBits) return 0;  // below half the least subnormal
  std::uint64_t mantissa = dropped >= 64 ? 0 : quotient >> dropped;
  const bool half = ((quotient >> (dropped - 1)) & 1) != 0;
  const bool rest = (quotient & ((std::uint64_t{1} << (dropped - 1)) - 1)) != 0 || !remainder.isZero();
  if (half && (rest || (mantissa & 1) != 0)) ++mantissa;
  return std::ldexp(static_cast<double>(mantissa), dropped - shift);
}

template <typename Unit>
bool matchesInfinity(const Reader<Unit>& reader) {
  constexpr char kWord[] = "Infinity";
  for (std::size_t i = 0; i < sizeof kWord - 1; ++i) {
    if (reader.peek(i) != static_cast<std::uint32_t>(kWord[i])) return false;
  }
  return true;
}

template <typename Unit>
bool readDecimalExact(std::span<const Unit> text, double& out, bool strict) {
  Reader<Unit> reader(text);
  reader.skipBlanks();
  if (reader.atEnd()) {
    if (!strict) return false;
    out = 0;
    return true;
  }
  bool negative = false;
  if (reader.peek() == '-' || reader.peek() == '+') {
    negative = reader.peek() == '-';
    reader.advance();
  }
  const std::size_t afterSign = reader.position();

  DecimalMantissa mantissa;
  std::int64_t digitCount = 0;
  for (; isDecimalDigit(reader.peek()); reader.advance(), ++digitCount)
    mantissa.addIntegerDigit(reader.peek() - '0');
  if (reader.peek() == '.') {
    reader.advance();
    for (; isDecimalDigit(reader.peek()); reader.advance(), ++digitCount)
      mantissa.addFractionDigit(reader.peek() - '0');
  }

  if (digitCount == 0) {
    // "Infinity" right after the sign, ending the text or followed by a
    // blank; whatever follows that blank is not examined.
    reader.seek(afterSign);
    if (!matchesInfinity(reader)) return false;
    reader.advance(8);
    if (!reader.atEnd() && !isNumberBlank(reader.peek())) return false;
    out = negative ? -kParsedInfinity : kParsedInfinity;
    return true;
  }

  std::int64_t exponent = 0;
  if (reader.peek() == 'e' || reader.peek() == 'E') {
    reader.advance();
    bool exponentNegative = false;
    if (reader.peek() == '-' || reader.peek() == '+') {
      exponentNegative = reader.peek() == '-';
      reader.advance();
      // "e-" without digits fails; "e" or "e+" without digits is exponent 0.
      if (exponentNegative && !isDecimalDigit(reader.peek())) return false;
    }
    for (; isDecimalDigit(reader.peek()); reader.advance())
      exponent = std::min(exponent * 10 + (reader.peek() - '0'), kExponentLimit);
    if (exponentNegative) exponent = -exponent;
  }

  reader.skipBlanks();
  if (strict && !reader.atEnd()) return false;
  const double magnitude = mantissa.toDouble(exponent);
  out = negative ? -magnitude : magnitude;
  return true;
}

// Characters std::from_chars may stop at where our grammar reads on (a
// fraction or an exponent it treats differently: "1e" is 1, "1e-" fails).
[[nodiscard]] bool mayContinueNumber(std::uint32_t unit) {
  return isDecimalDigit(unit) || unit == '.' || unit == 'e' || unit == 'E';
}

// The longest run of number characters that a fast reading copies from
// 16-bit text; longer numbers take the exact path.
constexpr std::size_t kFastNumberLength = 64;

// Decimal text through std::from_chars (correctly rounded, and far faster
// than digit-by-digit exact arithmetic). Handles only the plain case:
// blanks, a sign, then a number starting with a digit or ".digit" that
// from_chars reads whole, then blanks (strict) or anything (not strict).
// False for anything else, which the exact reading then decides.
template <typename Unit>
[[nodiscard]] bool readDecimalFast(std::span<const Unit> text, double& out, bool strict) {
  std::size_t at = 0;
  while (at < text.size() && isNumberBlank(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  if (at >= text.size()) return false;
  const std::uint32_t first = text[at];
  if (!isDecimalDigit(first) && !(first == '.' && at + 1 < text.size() && isDecimalDigit(text[at + 1])))
    return false;
  const char* begin = nullptr;
  const char* end = nullptr;
  char copied[kFastNumberLength];
  if constexpr (sizeof(Unit) == 1) {
    begin = reinterpret_cast<const char*>(text.data() + at);
    end = reinterpret_cast<const char*>(text.data() + text.size());
  } else {
    std::size_t length = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      const std::uint32_t unit = text[i];
      if (!mayContinueNumber(unit) && unit != '+' && unit != '-') break;
      if (length == kFastNumberLength) return false;
      copied[length++] = static_cast<char>(unit);
    }
    begin = copied;
    end = copied + length;
  }
  double magnitude = 0;
  const std::from_chars_result read = std::from_chars(begin, end, magnitude, std::chars_format::general);
  if (read.ec != std::errc()) return false;
  at += static_cast<std::size_t>(read.ptr - begin);
  if (at < text.size() && mayContinueNumber(text[at])) return false;
  if (strict) {
    while (at < text.size() && isNumberBlank(text[at])) ++at;
    if (at < text.size()) return false;
  }
  out = negative ? -magnitude : magnitude;
  return true;
}

template <typename Unit>
bool readDecimal(std::span<const Unit> text, double& out, bool strict) {
  return readDecimalFast(text, out, strict) || readDecimalExact(text, out, strict);
}

// The correctly rounded value of digits [first, last) of a power-of-two
// radix: the first 53 significant bits, the next bit and all bits after it
// decide the rounding (ties to even).
template <typename Unit>
double exactPowerOfTwoRadix(const Reader<Unit>& source, std::size_t first, std::size_t last,
                            std::uint32_t radix) {
  const std::int32_t bitsPerDigit = __builtin_ctz(radix);
  std::uint64_t mantissa = 0;
  std::int32_t mantissaBits = 0;
  std::int64_t extraBits = 0;  // significant bits after the first 53
  bool half = false;
  bool rest = false;
  Reader<Unit> reader = source;
  reader.seek(first);
  for (std::size_t at = first; at < last; ++at, reader.advance()) {
    const std::uint32_t digit = digitValue(reader.peek());
    for (std::int32_t b = bitsPerDigit - 1; b >= 0; --b) {
      const bool bit = ((digit >> b) & 1) != 0;
      if (mantissaBits == 0 && !bit) continue;  // leading zeros
      if (mantissaBits < 53) {
        mantissa = (mantissa << 1) | (bit ? 1 : 0);
        ++mantissaBits;
        continue;
      }
      if (extraBits == 0) {
        half = bit;
      } else {
        rest |= bit;
      }
      ++extraBits;
    }
  }
  if (half && (rest || (mantissa & 1) != 0)) ++mantissa;
  // ldexp gives +Infinity once the text is beyond the largest double.
  const std::int64_t scale = std::min<std::int64_t>(extraBits, 4096);
  return std::ldexp(static_cast<double>(mantissa), static_cast<int>(scale));
}

template <typename Unit>
double readInteger(std::span<const Unit> text, std::int32_t radix, bool strict) {
  Reader<Unit> reader(text);
  reader.skipBlanks();
  bool negative = false;
  if (reader.peek() == '-' || reader.peek() == '+') {
    negative = reader.peek() == '-';
    reader.advance();
  }
  if (reader.remaining() >= 2 && reader.peek() == '0' &&
      (reader.peek(1) == 'x' || reader.peek(1) == 'X')) {
    if (radix == 0 || radix == 16) {
      reader.advance(2);
      radix = 16;
    }
  }
  if (radix == 0) radix = 10;
  if (radix < 2 || radix > 36 || reader.atEnd()) return kParsedNaN;

  const std::uint32_t base = static_cast<std::uint32_t>(radix);
  const std::size_t first = reader.position();
  double value = 0;
  for (; digitValue(reader.peek()) < base; reader.advance())
    value = value * base + digitValue(reader.peek());
  const std::size_t last = reader.position();
  if (strict) {
    reader.skipBlanks();
    if (!reader.atEnd()) return kParsedNaN;
  }
  if (last == first) return kParsedNaN;
  const bool powerOfTwo = (base & (base - 1)) == 0;
  if (value >= 9007199254740992.0 && powerOfTwo)
    value = exactPowerOfTwoRadix(reader, first, last, base);
  return negative ? -value : value;
}

template <typename Unit>
double toNumber(std::span<const Unit> text) {
  if (text.empty()) return 0;
  double value = 0;
  if (readDecimal(text, value, true)) return value;
  return readInteger(text, 0, true);
}

Latin1Units asUnits(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

double MathUtils::convertStringToNumber(Latin1Units text) { return toNumber(text); }
double MathUtils::convertStringToNumber(Utf16Units text) { return toNumber(text); }
double MathUtils::convertStringToNumber(std::string_view text) { return toNumber(asUnits(text)); }

bool MathUtils::convertStringToDouble(Latin1Units text, double& out, bool strict) {
  return readDecimal(text, out, strict);
}
bool MathUtils::convertStringToDouble(Utf16Units text, double& out, bool strict) {
  return readDecimal(text, out, strict);
}
bool MathUtils::convertStringToDouble(std::string_view text, double& out, bool strict) {
  return readDecimal(asUnits(text), out, strict);
}
bool MathUtils::convertStringToDoubleExact(std::string_view text, double& out, bool strict) {
  return readDecimalExact(asUnits(text), out, strict);
}

double MathUtils::parseIntDigits(Latin1Units text, std::int32_t radix, bool strict) {
  return readInteger(text, radix, strict);
}
double MathUtils::parseIntDigits(Utf16Units text, std::int32_t radix, bool strict) {
  return readInteger(text, radix, strict);
}
double MathUtils::parseIntDigits(std::string_view text, std::int32_t radix, bool strict) {
  return readInteger(asUnits(text), radix, strict);
}

}  // namespace zemplar
