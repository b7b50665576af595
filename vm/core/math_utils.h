// vm/core/math_utils.h: the conversions between numbers and text that the
// whole virtual machine shares (number text for String conversion and property
// names, the toFixed/toPrecision/toExponential formats, radix text, ToNumber,
// parseInt, parseFloat), integer truncation and index normalisation, pow,
// round and the random generator of Math.
//
// This is the kernel below the VM's String type: text comes in as spans of
// 8-bit (Latin-1) or 16-bit code units and goes out as Latin-1 bytes held in
// place (NumberText), so String-returning forms are thin wrappers. Parsing
// never fails loudly: a failed reading is NaN or a false result.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace zemplar {

class DudCore;
class String;

// The Latin-1 text of a number, held in place without allocation. Capacity
// is the longest text its producer can write.
template <std::size_t Capacity>
class NumberText {
 public:
  [[nodiscard]] std::string_view view() const { return {m_chars, m_length}; }
  [[nodiscard]] const char* data() const { return m_chars; }
  [[nodiscard]] std::size_t size() const { return m_length; }

  void append(char c) {
    assert(m_length < Capacity && "number text capacity");
    m_chars[m_length++] = c;
  }
  void append(std::string_view text) {
    assert(text.size() <= Capacity - m_length && "number text capacity");
    std::memcpy(m_chars + m_length, text.data(), text.size());
    m_length += text.size();
  }
  // Lets writer(char* at) fill up to room characters in place past the text;
  // it returns how many it wrote.
  template <typename Writer>
  void appendInPlace(std::size_t room, Writer&& writer) {
    assert(room <= Capacity - m_length && "number text capacity");
    const std::size_t written = writer(m_chars + m_length);
    assert(written <= room && "writer kept to its room");
    m_length += written;
  }

 private:
  std::size_t m_length = 0;
  char m_chars[Capacity];
};

// Longest texts: toFixed(20) of -1.8e308 takes 331 characters, toPrecision(21)
// of a negative subnormal 347; -1.8e308 in radix 2 takes 1025.
using DoubleText = NumberText<380>;
using RadixText = NumberText<1040>;
using IntegerText = NumberText<40>;

// Text as the String type stores it: 8-bit units (Latin-1) or 16-bit units.
using Latin1Units = std::span<const std::uint8_t>;
using Utf16Units = std::span<const char16_t>;

// State of the random generator: a linear-feedback shift register (value,
// tap mask) whose steps go through an integer noise function. uValue 0 means
// not seeded yet.
struct TRandomFast {
  std::uint32_t uValue = 0;
  std::uint32_t uXorMask = 0;
  std::uint32_t uSequenceLength = 0;
};

class MathUtils {
 public:
  // Formatting modes, the values of the Number class constants.
  static constexpr std::int32_t DTOSTR_SHORTEST = 0;
  static constexpr std::int32_t DTOSTR_FIXED = 1;
  static constexpr std::int32_t DTOSTR_PRECISION = 2;
  static constexpr std::int32_t DTOSTR_EXPONENTIAL = 3;

  // ---- Numbers to text ----

  // Mode 0: the shortest text that reads back to the same double ("NaN",
  // "Infinity", "-Infinity", "0" for both zeros, exponent form below 1e-6 and
  // from 1e21); precision is not used. Modes 1-3: toFixed (precision 0-20
  // places), toPrecision (1-21 digits), toExponential (0-20 places); the
  // caller has checked the precision.
  [[nodiscard]] static DoubleText convertDoubleToString(double value, std::int32_t mode,
                                                        std::int32_t precision);
  // Mode 0 with the digits of the exact digit generator (DoubleDigits) in
  // place of the standard library's: the reference tests hold mode 0 to.
  [[nodiscard]] static DoubleText convertDoubleToStringByGenerator(double value);
  // The integral part in a radix of 2-36, lower-case letters; |value| below 1
  // gives "0". Nothing for another radix. NaN and the infinities give their
  // shortest texts.
  [[nodiscard]] static std::optional<RadixText> convertDoubleToStringRadix(double value,
                                                                           std::int32_t radix);
  // Decimal text of an int (unsignedFlag false) or of the same bits as a uint.
  [[nodiscard]] static IntegerText convertIntegerToString(std::int32_t value, bool unsignedFlag);
  // Text in radix 2-36 ('-' for negative signed values); empty for another radix.
  [[nodiscard]] static IntegerText convertIntegerToStringRadix(std::int32_t value,
                                                               std::int32_t radix,
                                                               bool unsignedFlag);
  // Writes the text backwards from the end of buffer, NUL-terminated, and
  // returns its first character with its length in length. Null (buffer
  // untouched past the NUL) for a radix outside 2-36 or a buffer too short.
  [[nodiscard]] static char* convertIntegerToStringBuffer(std::int32_t value,
                                                          std::span<char> buffer,
                                                          std::int32_t& length,
                                                          std::int32_t radix, bool unsignedFlag);

  // The same texts as Strings of the core (math_utils_string.cpp). The radix
  // form gives null for a radix outside 2-36; the integer radix form the
  // empty string.
  [[nodiscard]] static String* convertDoubleToString(DudCore* core, double value,
                                                     std::int32_t mode, std::int32_t precision);
  [[nodiscard]] static String* convertDoubleToStringRadix(DudCore* core, double value,
                                                          std::int32_t radix);
  [[nodiscard]] static String* convertIntegerToString(DudCore* core, std::int32_t value,
                                                      bool unsignedFlag);
  [[nodiscard]] static String* convertIntegerToStringRadix(DudCore* core, std::int32_t value,
                                                           std::int32_t radix, bool unsignedFlag);

  // ---- Text to numbers ----

  // ECMAScript ToNumber of a string: empty or blank text gives 0; a decimal
  // number with blanks around it; "Infinity" with an optional sign; a
  // hexadecimal integer after "0x"/"0X" (optionally signed); NaN otherwise.
  [[nodiscard]] static double convertStringToNumber(Latin1Units text);
  [[nodiscard]] static double convertStringToNumber(Utf16Units text);
  [[nodiscard]] static double convertStringToNumber(std::string_view text);
  [[nodiscard]] static double convertStringToNumber(const String* text);

  // A decimal number, correctly rounded. strict: blanks around the number and
  // nothing else (blank-only text gives 0 and succeeds); not strict
  // (parseFloat): the longest valid prefix after leading blanks (blank-only
  // text fails). out is written only on success.
  [[nodiscard]] static bool convertStringToDouble(Latin1Units text, double& out, bool strict);
  [[nodiscard]] static bool convertStringToDouble(Utf16Units text, double& out, bool strict);
  [[nodiscard]] static bool convertStringToDouble(std::string_view text, double& out, bool strict);
  [[nodiscard]] static bool convertStringToDouble(const String* text, double& out, bool strict);
  // The same reading without the standard library's fast path: exact
  // arithmetic on every digit. Tests hold the two against each other.
  [[nodiscard]] static bool convertStringToDoubleExact(std::string_view text, double& out,
                                                       bool strict);

  // parseInt: radix 0 means automatic (16 after "0x"/"0X", else 10); a radix
  // outside 2-36 or no digit gives NaN; strict allows only blanks after the
  // digits.
  [[nodiscard]] static double parseIntDigits(Latin1Units text, std::int32_t radix, bool strict);
  [[nodiscard]] static double parseIntDigits(Utf16Units text, std::int32_t radix, bool strict);
  [[nodiscard]] static double parseIntDigits(std::string_view text, std::int32_t radix,
                                             bool strict);
  [[nodiscard]] static double parseIntDigits(const String* text, std::int32_t radix, bool strict);

  // ---- Integers and indices ----

  // NaN gives 0, infinities stay, anything else is truncated toward zero.
  [[nodiscard]] static double toInteger(double x);
  // NaN gives 0, +Infinity length, -Infinity -length; otherwise x clamped to
  // [-length, length] and truncated toward zero.
  [[nodiscard]] static std::int32_t normalizeIndex(double x, std::int32_t length);
  [[nodiscard]] static bool isNaN(double x) { return x != x; }
  // 1 for +Infinity, -1 for -Infinity, 0 otherwise.
  [[nodiscard]] static std::int32_t isInfinite(double x);
  [[nodiscard]] static bool isNegZero(double x);
  // The smallest power of two that is at least 2 and not below n (n <= 2^31).
  [[nodiscard]] static std::uint32_t nextPowerOfTwo(std::uint32_t n);

  // ---- Arithmetic of Math ----

  [[nodiscard]] static double pow(double x, double y);
  // floor(x + 0.5) computed without the rounding of the addition.
  [[nodiscard]] static double round(double x);

  // Seeds from the millisecond clock, or from the given time in tests.
  static void initRandom(TRandomFast& state);
  static void initRandom(TRandomFast& state, std::int64_t timeMillis);
  // In [0, 1); an unseeded state is seeded from the clock first.
  [[nodiscard]] static double random(TRandomFast& state);
  // In [0, n); 0 when n is 0 or less.
  [[nodiscard]] static std::int32_t randomInt(std::int32_t n, TRandomFast& state);
};

}  // namespace zemplar
