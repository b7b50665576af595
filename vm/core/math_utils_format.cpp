// vm/core/math_utils_format.cpp: numbers to text. Digits come first, then the
// layout writes them. The shortest form is std::to_chars's scientific form
// laid out where it was written (shortestDigitsOf settles the rare values
// that can sit on a tie); the formatting modes take their digits from
// DoubleDigits, rounded once at the place the format asks for, with the carry
// carried through every digit, so a carry can never be lost or leave a digit
// too many.
#include "vm/core/math_utils.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cassert>
#include <cmath>
#include <cstring>

#include "gc/arm_numeric.h"
#include "vm/core/big_unsigned.h"
#include "vm/core/double_digits.h"
#include "vm/core/shortest_digits.h"

namespace zemplar {

namespace {

constexpr char kDigitChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr double kTwoPow53 = 9007199254740992.0;

// Decimal digits of a non-negative value: value ~ d0.d1d2... x 10^e10.
// Positions past count read as '0'.
struct Digits {
  // toFixed(20) of the largest double needs 309 + 20 digits and one carry.
  static constexpr std::int32_t kCapacity = 340;
  char chars[kCapacity];
  std::int32_t count = 0;
  std::int32_t e10 = 0;

  [[nodiscard]] char at(std::int32_t index) const { return index < count ? chars[index] : '0'; }
  void push(std::int32_t digit) {
    assert(count < kCapacity && digit >= 0 && digit <= 9 && "digit buffer");
    chars[count++] = static_cast<char>('0' + digit);
  }
};

// Adds one unit in the last place. On a carry out of the first digit the
// digits become 1 followed by zeros, one digit longer, and e10 grows.
void incrementLastDigit(Digits& digits) {
  for (std::int32_t i = digits.count - 1; i >= 0; --i) {
    if (digits.chars[i] != '9') {
      ++digits.chars[i];
      return;
    }
    digits.chars[i] = '0';
  }
  assert(digits.count < Digits::kCapacity && "digit buffer");
  if (digits.count > 0) std::memmove(digits.chars + 1, digits.chars, digits.count);
  digits.chars[0] = '1';
  ++digits.count;
  ++digits.e10;
}

void appendDecimal(DoubleText& out, std::int32_t value) {
  char reversed[12];
  std::int32_t length = 0;
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                      : static_cast<std::uint32_t>(value);
  do {
    reversed[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) out.append('-');
  while (length > 0) out.append(reversed[--length]);
}

// Digits [from, to) of the digit string.
void appendDigits(DoubleText& out, const Digits& digits, std::int32_t from, std::int32_t to) {
  for (std::int32_t i = from; i < to; ++i) out.append(digits.at(i));
}

void appendZeros(DoubleText& out, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) out.append('0');
}

// d0[.d1...d(n-1)]e+X: the exponent is always written, "e+0" included.
void appendExponentialLayout(DoubleText& out, const Digits& digits, std::int32_t count) {
  out.append(digits.at(0));
  if (count > 1) {
    out.append('.');
    appendDigits(out, digits, 1, count);
  }
  out.append('e');
  if (digits.e10 >= 0) out.append('+');
  appendDecimal(out, digits.e10);
}

// The longest shortest form: "0.00000", 17 digits and the slack of the
// fixed-size copies below.
constexpr std::size_t kShortestRoom = 8 + ShortestDigits::kCopyLength + 16;

// The shortest form's layout of digits: plain from 1e-6 to below 1e21,
// exponent form outside. Every digit is written: a shorter text would read
// back as another double. The digits move in fixed-size copies (the bytes
// past the text are slack), which beats a library call per piece.
std::size_t layOutShortest(char* at, const ShortestDigits& digits) {
  constexpr std::size_t kCopy = ShortestDigits::kCopyLength;
  const std::size_t rest = static_cast<std::size_t>(digits.count() - 1);  // digits after the first
  const std::int32_t e10 = digits.e10;
  if (e10 >= 0 && e10 <= 20) {
    const std::size_t whole = static_cast<std::size_t>(e10);  // digits before the point after the first
    at[0] = digits.chars[0];
    std::memcpy(at + 1, digits.chars + 2, kCopy);
    if (rest > whole) {
      at[1 + whole] = '.';
      std::memcpy(at + 2 + whole, digits.chars + 2 + whole, kCopy);
      return 2 + rest;
    }
    std::memset(at + 1 + rest, '0', kCopy);  // at most 20 zeros up to the units
    return 1 + whole;
  }
  if (e10 < 0 && e10 >= -6) {
    const std::size_t zeros = static_cast<std::size_t>(1 - e10);  // "0." and the zeros
    std::memcpy(at, "0.000000", 8);
    at[zeros] = digits.chars[0];
    std::memcpy(at + zeros + 1, digits.chars + 2, kCopy);
    return zeros + 1 + rest;
  }
  std::memcpy(at, digits.chars, kCopy);
  std::size_t length = static_cast<std::size_t>(digits.length);
  at[length++] = 'e';
  at[length++] = e10 < 0 ? '-' : '+';
  // Up to three exponent digits without a jump on their count: each digit
  // overwrites the place of a leading zero before it.
  const std::int32_t magnitude = e10 < 0 ? -e10 : e10;
  at[length] = static_cast<char>('0' + magnitude / 100);
  length += magnitude >= 100 ? 1 : 0;
  at[length] = static_cast<char>('0' + magnitude / 10 % 10);
  length += magnitude >= 10 ? 1 : 0;
  at[length++] = static_cast<char>('0' + magnitude % 10);
  return length;
}

void appendShortestLayout(DoubleText& out, const ShortestDigits& digits) {
  out.appendInPlace(kShortestRoom, [&digits](char* at) { return layOutShortest(at, digits); });
}

// The digits of the exact generator, in the form shortestDigitsOf gives.
ShortestDigits generatorDigits(double value) {
  DoubleDigits generator(value, MathUtils::DTOSTR_SHORTEST, 0);
  ShortestDigits digits;
  digits.e10 = generator.decimalExponent() - 1;
  for (std::int32_t digit = generator.nextDigit(); digit >= 0; digit = generator.nextDigit()) {
    assert(digits.length < 18 && "at most 17 digits");
    if (digits.length == 1) digits.chars[digits.length++] = '.';
    digits.chars[digits.length++] = static_cast<char>('0' + digit);
  }
  return digits;
}

// Mode 0 of NaN, the infinities and int32 values (-0 gives "0"); false for
// anything else. The int32 test takes no branch on the magnitude, which
// varies unpredictably from call to call.
bool appendSpecialShortest(DoubleText& out, double value) {
  if (!std::isfinite(value)) {
    if (value != value) {
      out.append("NaN");
    } else {
      out.append(value > 0 ? "Infinity" : "-Infinity");
    }
    return true;
  }
  // Positive doubles order as their bit patterns, and integers take a
  // conditional move where doubles would take a jump.
  const double magnitude = std::fabs(value);
  const std::uint64_t magnitudeBits = std::bit_cast<std::uint64_t>(magnitude);
  constexpr std::uint64_t kLimitBits = std::bit_cast<std::uint64_t>(2147483647.0);
  const double clamped = std::bit_cast<double>(magnitudeBits < kLimitBits ? magnitudeBits : kLimitBits);
  const auto integral = static_cast<std::int32_t>(clamped);
  if (static_cast<double>(integral) != magnitude) return false;
  appendDecimal(out, value < 0 ? -integral : integral);
  return true;
}

// Room for writeShortest: the sign, to_chars's scientific form (at most 24
// characters) and the slack of the fixed-size moves within it.
constexpr std::size_t kShortestInPlaceRoom = 72;

// The decimal text of an integer below 2^53 (at most 16 digits), written from
// the back of a small buffer and moved in one fixed-size copy.
std::size_t writeInteger(char* at, std::uint64_t integer) {
  char reversed[32];
  char* cursor = reversed + 16;
  do {
    *--cursor = static_cast<char>('0' + integer % 10);
    integer /= 10;
  } while (integer != 0);
  std::memcpy(at, cursor, 16);
  return static_cast<std::size_t>(reversed + 16 - cursor);
}

// A tie between two shortest texts needs a value whose own decimal expansion
// ends in 5 one place past the shortest digits (see takeTiesUpward): its
// number of fraction bits equals the number of places past the units that
// those digits reach plus one, count - e10. Values that pass this test (few
// do) take the digits of shortestDigitsOf, which settles the tie.
std::size_t writeShortestAfterTieTest(char* at, double magnitude, std::int32_t count, std::int32_t e10) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(magnitude);
  const std::int32_t biased = static_cast<std::int32_t>(bits >> 52);
  const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{biased != 0} << 52;
  const std::int32_t fractionBits = 1075 - std::max(biased, 1) - std::countr_zero(mantissa);
  if (count - e10 != fractionBits) return 0;
  return layOutShortest(at, shortestDigitsOf(magnitude));
}

// Mode 0 of a finite magnitude above zero that is not an integer below 2^53:
// to_chars writes its scientific shortest form in place, "d.ddde+XX" (two or
// three exponent digits), and the layout moves its pieces where they belong
// without another copy of the digits. Returns the length.
std::size_t writeShortestDigits(char* at, double magnitude) {
  const std::to_chars_result written =
      std::to_chars(at, at + 32, magnitude, std::chars_format::scientific);
  assert(written.ec == std::errc() && "shortest form fits");
  char* end = written.ptr;
  // The exponent's digits, read without a jump on their count.
  const bool threeDigits = end[-4] != 'e';
  char* const exponent = end - 4 - (threeDigits ? 1 : 0);
  assert(*exponent == 'e' && "to_chars writes two or three exponent digits");
  const std::int32_t length = static_cast<std::int32_t>(exponent - at);  // digits and point
  const std::int32_t hundreds = threeDigits ? end[-3] - '0' : 0;
  const std::int32_t e10Magnitude = hundreds * 100 + (end[-2] - '0') * 10 + (end[-1] - '0');
  const std::int32_t e10 = exponent[1] == '-' ? -e10Magnitude : e10Magnitude;
  const std::int32_t count = length > 2 ? length - 1 : 1;
  if (const std::size_t tie = writeShortestAfterTieTest(at, magnitude, count, e10); tie != 0) [[unlikely]] {
    return tie;
  }
  const std::size_t rest = static_cast<std::size_t>(count - 1);  // digits after the first
  if (e10 >= 0 && e10 <= 20) {
    // The digits after the point move one place left over it; the point goes
    // back behind the units, or zeros fill up to them.
    const std::size_t whole = static_cast<std::size_t>(e10);
    char fraction[32];
    std::memcpy(fraction, at + 2, sizeof fraction);
    std::memcpy(at + 1, fraction, 16);
    if (rest > whole) {
      at[1 + whole] = '.';
      std::memcpy(at + 2 + whole, fraction + whole, 16);
      return 2 + rest;
    }
    std::memset(at + 1 + rest, '0', 20);  // at most 20 zeros up to the units
    return 1 + whole;
  }
  if (e10 < 0 && e10 >= -6) {
    const std::size_t zeros = static_cast<std::size_t>(1 - e10);  // "0." and the zeros
    char digits[24];
    std::memcpy(digits, at, sizeof digits);
    std::memcpy(at, "0.000000", 8);
    at[zeros] = digits[0];
    std::memcpy(at + zeros + 1, digits + 2, 16);
    return zeros + 1 + rest;
  }
  // The exponent form is to_chars's but for the leading zero of a one-digit
  // exponent (e-7 to e-9 here: e+0 to e+9 are written plainly).
  if (!threeDigits && end[-2] == '0') {
    end[-2] = end[-1];
    --end;
  }
  return static_cast<std::size_t>(end - at);
}

// Mode 0 of any double ("NaN", "Infinity", "-Infinity", "0" for both zeros).
// Integers below 2^53 are written as integers: every one of them is its own
// shortest text. The integer test takes no branch on the magnitude, which
// varies unpredictably from call to call.
std::size_t writeShortest(char* at, double value) {
  if (!std::isfinite(value)) {
    if (value != value) {
      std::memcpy(at, "NaN", 3);
      return 3;
    }
    if (value > 0) {
      std::memcpy(at, "Infinity", 8);
      return 8;
    }
    std::memcpy(at, "-Infinity", 9);
    return 9;
  }
  at[0] = '-';
  const std::size_t sign = value < 0 ? 1 : 0;  // -0 is not negative here
  // Positive doubles order as their bit patterns, and integers take a
  // conditional move where doubles would take a jump.
  const double magnitude = std::fabs(value);
  const std::uint64_t magnitudeBits = std::bit_cast<std::uint64_t>(magnitude);
  constexpr std::uint64_t kLimitBits = std::bit_cast<std::uint64_t>(kTwoPow53);
  const double clamped = std::bit_cast<double>(magnitudeBits < kLimitBits ? magnitudeBits : kLimitBits);
  const auto integral = static_cast<std::int64_t>(clamped);
  if (static_cast<double>(integral) == magnitude) {
    return sign + writeInteger(at + sign, static_cast<std::uint64_t>(integral));
  }
  return sign + writeShortestDigits(at + sign, magnitude);
}

// Digits for modes 1-3, rounded half up at the format's last place.
Digits formattedDigits(double value, std::int32_t mode, std::int32_t precision) {
  Digits digits;
  if (value == 0) {
    digits.e10 = 0;  // zero is written with the exponent 0
    return digits;
  }
  DoubleDigits generator(value, mode, precision);
  digits.e10 = generator.decimalExponent() - 1;
  std::int32_t wanted = 0;
  switch (mode) {
    case MathUtils::DTOSTR_EXPONENTIAL: wanted = precision + 1; break;
    case MathUtils::DTOSTR_PRECISION: wanted = precision; break;
    default: wanted = digits.e10 + 1 + precision; break;  // places down to 10^-precision
  }
  // Once the generator has finished, the remaining places are zeros.
  std::int32_t roundingDigit = 0;
  if (wanted >= 0) {
    for (std::int32_t i = 0; i < wanted; ++i) digits.push(std::max(generator.nextDigit(), 0));
    roundingDigit = generator.nextDigit();
  }
  if (roundingDigit < 5) return digits;
  incrementLastDigit(digits);
  // A carry out of the first digit gave one digit more; toPrecision and
  // toExponential keep their digit count (toFixed keeps its places).
  if (mode != MathUtils::DTOSTR_FIXED && digits.count > wanted) digits.count = wanted;
  return digits;
}

void appendFixed(DoubleText& out, const Digits& digits, std::int32_t places) {
  const std::int32_t e10 = digits.e10;
  if (e10 >= 0) {
    appendDigits(out, digits, 0, e10 + 1);
  } else {
    out.append('0');
  }
  if (places == 0) return;
  out.append('.');
  // The digit of the place 10^-j sits at index e10 + j; indices below 0 are
  // the zeros in front of the first digit.
  for (std::int32_t j = 1; j <= places; ++j) {
    const std::int32_t index = e10 + j;
    out.append(index < 0 ? '0' : digits.at(index));
  }
}

void appendPrecision(DoubleText& out, const Digits& digits, std::int32_t precision) {
  const std::int32_t e10 = digits.e10;
  if (e10 < 0) {
    out.append("0.");
    appendZeros(out, -e10 - 1);
    appendDigits(out, digits, 0, precision);
    return;
  }
  if (e10 < precision) {
    appendDigits(out, digits, 0, e10 + 1);
    if (e10 < precision - 1) {
      out.append('.');
      appendDigits(out, digits, e10 + 1, precision);
    }
    return;
  }
  appendExponentialLayout(out, digits, precision);
}

// Writes the digits of magnitude (a uint32) in radix into the end of buffer.
template <typename Char>
std::int32_t writeDigitsBackwards(std::uint32_t magnitude, std::uint32_t radix, Char* end) {
  std::int32_t length = 0;
  do {
    *--end = kDigitChars[magnitude % radix];
    magnitude /= radix;
    ++length;
  } while (magnitude != 0);
  return length;
}

bool isValidRadix(std::int32_t radix) { return radix >= 2 && radix <= 36; }

std::uint32_t magnitudeOf(std::int32_t value, bool unsignedFlag, bool& negative) {
  negative = !unsignedFlag && value < 0;
  // Unsigned negation, so that -2^31 needs no special case.
  return negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
}

}  // namespace

DoubleText MathUtils::convertDoubleToString(double value, std::int32_t mode,
                                            std::int32_t precision) {
  assert(mode >= DTOSTR_SHORTEST && mode <= DTOSTR_EXPONENTIAL && "formatting mode");
  assert((mode == DTOSTR_SHORTEST || (mode == DTOSTR_PRECISION ? precision >= 1 && precision <= 21
                                                               : precision >= 0 && precision <= 20)) &&
         "precision checked by the caller");
  DoubleText out;
  if (mode == DTOSTR_SHORTEST) {
    out.appendInPlace(kShortestInPlaceRoom, [value](char* at) { return writeShortest(at, value); });
    return out;
  }
  if (!std::isfinite(value)) {
    static_cast<void>(appendSpecialShortest(out, value));
    return out;
  }
  // -0 is not negative here: (-0).toFixed(2) is "0.00".
  if (value < 0) out.append('-');
  const Digits digits = formattedDigits(std::fabs(value), mode, precision);
  switch (mode) {
    case DTOSTR_FIXED: appendFixed(out, digits, precision); break;
    case DTOSTR_PRECISION: appendPrecision(out, digits, precision); break;
    default: appendExponentialLayout(out, digits, precision + 1); break;
  }
  return out;
}

DoubleText MathUtils::convertDoubleToStringByGenerator(double value) {
  DoubleText out;
  if (appendSpecialShortest(out, value)) return out;
  if (value < 0) out.append('-');
  appendShortestLayout(out, generatorDigits(std::fabs(value)));
  return out;
}

std::optional<RadixText> MathUtils::convertDoubleToStringRadix(double value, std::int32_t radix) {
  if (!isValidRadix(radix)) return std::nullopt;
  RadixText out;
  if (!std::isfinite(value)) {
    out.append(convertDoubleToString(value, DTOSTR_SHORTEST, 15).view());
    return out;
  }
  double integral = std::floor(std::fabs(value));
  if (integral < 1) {
    out.append('0');
    return out;
  }
  // 1024 binary digits for the largest double, and the sign.
  char buffer[1026];
  char* const end = buffer + sizeof buffer;
  char* cursor = end;
  if (integral < kTwoPow53) {
    // Exact in doubles: every quotient and product stays below 2^53.
    while (integral > 0) {
      const double quotient = std::floor(integral / radix);
      *--cursor = kDigitChars[vmpi::armToInt32(integral - quotient * radix)];
      integral = quotient;
    }
  } else {
    // Above 2^53 division in doubles rounds; divide the exact integer instead.
    BigUnsigned exact;
    exact.setFromDouble(integral);
    while (!exact.isZero()) *--cursor = kDigitChars[exact.divModSmall(static_cast<std::uint32_t>(radix))];
  }
  if (value < 0) *--cursor = '-';
  assert(cursor >= buffer && "radix buffer");
  out.append(std::string_view(cursor, static_cast<std::size_t>(end - cursor)));
  return out;
}

IntegerText MathUtils::convertIntegerToString(std::int32_t value, bool unsignedFlag) {
  return convertIntegerToStringRadix(value, 10, unsignedFlag);
}

IntegerText MathUtils::convertIntegerToStringRadix(std::int32_t value, std::int32_t radix,
                                                   bool unsignedFlag) {
  IntegerText out;
  if (!isValidRadix(radix)) return out;
  bool negative = false;
  const std::uint32_t magnitude = magnitudeOf(value, unsignedFlag, negative);
  char buffer[33];
  const std::int32_t length =
      writeDigitsBackwards(magnitude, static_cast<std::uint32_t>(radix), buffer + sizeof buffer);
  if (negative) out.append('-');
  out.append(std::string_view(buffer + sizeof buffer - length, static_cast<std::size_t>(length)));
  return out;
}

char* MathUtils::convertIntegerToStringBuffer(std::int32_t value, std::span<char> buffer,
                                              std::int32_t& length, std::int32_t radix,
                                              bool unsignedFlag) {
  if (!isValidRadix(radix)) return nullptr;
  bool negative = false;
  const std::uint32_t magnitude = magnitudeOf(value, unsignedFlag, negative);
  char digits[33];
  const std::int32_t digitCount =
      writeDigitsBackwards(magnitude, static_cast<std::uint32_t>(radix), digits + sizeof digits);
  const std::size_t needed = static_cast<std::size_t>(digitCount) + (negative ? 1 : 0) + 1;
  if (buffer.size() < needed) return nullptr;
  char* const end = buffer.data() + buffer.size() - 1;
  *end = '\0';
  char* const first = end - (needed - 1);
  char* cursor = first;
  if (negative) *cursor++ = '-';
  std::memcpy(cursor, digits + sizeof digits - digitCount, static_cast<std::size_t>(digitCount));
  length = static_cast<std::int32_t>(needed - 1);
  return first;
}

}  // namespace zemplar
