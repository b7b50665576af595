// player/core/number_text.cpp: number parsing, ToUint32, integer text and
// the double-byte lead-byte tests.
#include "player/core/number_text.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "gc/arm_numeric.h"
#include "gc/gc.h"
#include "gc/system_alloc.h"
#include "player/core/c_string_utils.h"
#include "player/core/text_encoding.h"
#include "vm/core/math_utils.h"

namespace {

// Reads integers and decimal numbers from text and writes integers back, with the char and UTF-16
// entry points sharing the templates for blanks, sign and integer digits. The integer parsers
// gather digits in unsigned arithmetic and apply the sign last, while stringToDouble scans the
// text itself and leaves the conversion to the virtual machine. Number value words, lead-byte
// tests and small rounding helpers stand beside them. No state is kept here between calls: parsers
// answer through an out pointer and a bool.
template <typename Unit>
bool isBlankUnit(Unit c) {
  return c == 9 || c == 32 || c == 13 || c == 10;
}

template <typename Unit>
const Unit* skipBlankUnits(const Unit* text) {
  while (isBlankUnit(*text)) ++text;
  return text;
}

// Moves the caller's pointer past the sign, so the text must not be null and a second call would
// accept a second sign.
template <typename Unit>
bool parseSignUnits(const Unit** text) {
  const Unit c = **text;
  if (c != '+' && c != '-') return false;
  ++*text;
  return c == '-';
}

template <typename Unit>
bool stringToIntRadixUnits(const Unit* text, std::int32_t* out, std::int32_t radix, bool strict) {
  if (radix < 2 || radix > 36 || text == nullptr) return false;
  text = skipBlankUnits(text);
  const bool negative = parseSignUnits(&text);
  // Catches texts that are empty, blank or a lone sign, so reaching the terminator later proves
  // that a digit was read.
  if (*text == 0) return false;
  std::uint64_t magnitude = 0;
  bool sawDigit = false;
  for (;; ++text) {
    // A byte above 127 widens to a value outside the digit ranges whether char is signed or not,
    // so it ends the number.
    const std::int32_t d = digitValue(static_cast<std::uint32_t>(*text));
    if (d < 0 || d >= radix) break;
    magnitude = magnitude * std::uint64_t(radix) + std::uint64_t(d);
    // Checked at each digit, so the next multiplication starts from at most 2^32-1 and cannot
    // overflow 64 bits. Lenient mode fails here too.
    if (magnitude > 0xFFFFFFFFull) return false;
    sawDigit = true;
  }
  if (*text != 0 && strict) return false;
  // Beyond the signed range only unsigned hexadecimal has a meaning: its bit
  // pattern (colours are written as 0xAARRGGBB).
  const std::uint64_t limit = negative ? 0x80000000ull : radix == 16 ? 0xFFFFFFFFull : 0x7FFFFFFFull;
  // The limit for negative values is one larger: decimal "-2147483648" passes and "2147483648"
  // fails. Nothing has been stored yet.
  if (magnitude > limit) return false;
  const std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  *out = static_cast<std::int32_t>(negative ? 0u - bits : bits);
  // Lenient "12px" in radix 10 stores 12 and answers true; "px" stores 0 and answers false.
  return *text == 0 || sawDigit;
}

}  // namespace

const char* skipBlanks(const char* text) { return skipBlankUnits(text); }
const char16_t* skipBlanks16(const char16_t* text) { return skipBlankUnits(text); }
bool parseSign(const char** text) { return parseSignUnits(text); }
bool parseSign16(const char16_t** text) { return parseSignUnits(text); }

std::int32_t digitValue(std::uint32_t c) {
  if (c >= '0' && c <= '9') return std::int32_t(c - '0');
  if (c >= 'a' && c <= 'z') return std::int32_t(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return std::int32_t(c - 'A' + 10);
  return -1;
}

// The range test comes before the narrowing, which would turn unit 0x0141 into 0x41, the letter
// 'A'.
std::int32_t hexDigitValue16(char16_t c) { return c < 128 ? hexDigitValue(static_cast<char>(c)) : -1; }

bool stringToIntRadix(const char* text, std::int32_t* out, std::int32_t radix, bool strict) {
  return stringToIntRadixUnits(text, out, radix, strict);
}

bool stringToIntRadix16(const char16_t* text, std::int32_t* out, std::int32_t radix, bool strict) {
  return stringToIntRadixUnits(text, out, radix, strict);
}

// Moves only its own copy of the pointer. text[1] is read only after a '0', so a shorter text is
// not overrun.
bool hasHexPrefix(const char* text) {
  if (text == nullptr) return false;
  static_cast<void>(parseSign(&text));
  return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// A lone "0" passes because the loop has nothing to refuse; "-017" passes, "08" does not.
bool isOctalLiteral(const char* text) {
  if (text == nullptr) return false;
  static_cast<void>(parseSign(&text));
  if (*text != '0') return false;
  for (++text; *text != 0; ++text) {
    if (*text < '0' || *text > '7') return false;
  }
  return true;
}

bool stringToIntRadixWrapping(const char* text, std::int32_t* out, std::int32_t radix) {
  if (radix < 2 || radix > 36 || text == nullptr) return false;
  const bool negative = parseSign(&text);
  if (*text == 0) return false;
  std::uint32_t value = 0;
  for (; *text != 0; ++text) {
    const std::int32_t d = digitValue(static_cast<std::uint32_t>(static_cast<unsigned char>(*text)));
    if (d < 0 || d >= radix) return false;
    // Unsigned, because the wrap is wanted and signed overflow would be undefined: decimal
    // "4294967297" ends as 1.
    value = value * std::uint32_t(radix) + std::uint32_t(d);
  }
  *out = static_cast<std::int32_t>(negative ? 0u - value : value);
  return true;
}

bool stringToDouble(const char* text, double* out, bool strict) {
  if (text == nullptr) return false;
  const char* p = skipBlanks(text);
  // The sign is taken off here and put back on the finished magnitude, so "-0" gives negative
  // zero.
  const bool negative = parseSign(&p);
  const char* mantissa = p;
  bool sawDigit = false;
  for (; *p >= '0' && *p <= '9'; ++p) sawDigit = true;
  if (*p == '.') {
    ++p;
    for (; *p >= '0' && *p <= '9'; ++p) sawDigit = true;
  }
  // Accepts ".5" and "5." but refuses "." and "e5". out is untouched on this and the strict
  // failure below.
  if (!sawDigit) return false;
  // The value's text ends before an exponent without digits, which adds 0.
  const char* valueEnd = p;
  if (*p == 'e' || *p == 'E') {
    ++p;
    static_cast<void>(parseSign(&p));
    const char* exponentDigits = p;
    while (*p >= '0' && *p <= '9') ++p;
    // "1e+" keeps valueEnd behind the 1, yet p has passed the exponent mark, so strict mode
    // accepts the text as 1.
    if (p != exponentDigits) valueEnd = p;
  }
  if (strict && *p != 0) return false;
  // The virtual machine's reading gives the nearest double, also for digits or
  // exponents far beyond the double range (Infinity or 0).
  double magnitude = 0;
  const bool read = zemplar::MathUtils::convertStringToDouble(
      std::string_view(mantissa, static_cast<std::size_t>(valueEnd - mantissa)), magnitude, true);
  // The cast below keeps read in use when assert compiles to nothing.
  assert(read && "a scanned number reads");
  static_cast<void>(read);
  *out = negative ? -magnitude : magnitude;
  return true;
}

std::uint32_t doubleToUInt32(double x) {
  if (std::isnan(x) || std::isinf(x)) return 0;
  // Flooring the magnitude cuts toward zero: -1.5 becomes -1, which ends as 4294967295.
  const double magnitude = std::floor(std::fabs(x));
  double t = x < 0 ? -magnitude : magnitude;
  // fmod keeps the sign of its first operand, so a negative remainder is lifted by 2^32 in the
  // next step: -4294967297 leaves -1 and gives 4294967295.
  if (magnitude > 4294967295.0) t = std::fmod(t, 4294967296.0);
  if (t < 0) t += 4294967296.0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(t));
}

bool intToString16Radix(std::int32_t value, char16_t* out, std::int32_t radix) {
  if (radix < 2 || radix > 36) return false;
  char digits[40];
  std::int32_t n = 0;
  // Negating as unsigned gives -2^31 its magnitude 2147483648, which has no int32 form.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // The body runs once even for 0, giving "0". Digits come out lowest first and are copied out in
  // reverse.
  do {
    digits[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % std::uint32_t(radix)];
    magnitude /= std::uint32_t(radix);
  } while (magnitude != 0);
  if (value < 0) *out++ = '-';
  while (n > 0) *out++ = static_cast<char16_t>(digits[--n]);
  *out = 0;
  return true;
}

// Radix 2 needs the most room: -2^31 takes a sign, 32 digits and the terminator, 34 units of the
// 40. Null can also mean that the allocation failed.
char* intToStringRadix(std::int32_t value, std::int32_t radix) {
  char16_t wide[40];
  if (!intToString16Radix(value, wide, radix)) return nullptr;
  char* text = static_cast<char*>(Vxgc::systemAlloc(40, Vxgc::kCanFail));
  if (text == nullptr) return nullptr;
  std::int32_t i = 0;
  do {
    text[i] = static_cast<char>(wide[i]);
  } while (wide[i++] != 0);
  return text;
}

void newNumberAtom(Vxgc::GC* gc, std::uintptr_t* out, double x) {
  // Integral values of 29 bits; -0 is integral and becomes integer 0.
  if (x >= -268435456.0 && x <= 268435455.0 && x == std::trunc(x)) {
    // 5 becomes the word 40. NaN, 1.5 and 268435456 fail the test above and are boxed.
    const auto v = static_cast<std::int32_t>(x);
    *out = (static_cast<std::uintptr_t>(static_cast<std::intptr_t>(v)) << 3) | kScriptAtomIntTag;
    return;
  }
  auto* box = static_cast<double*>(gc->alloc(sizeof(double), 0));
  *box = x;
  *out = reinterpret_cast<std::uintptr_t>(box) | kScriptAtomDoubleTag;
}

// Any text that reads wholly as a number is decided by its value, so "0.0" is false and "2" is
// true, while "1x" falls through to the words and is false.
bool parseBooleanText(const char* text) {
  double value = 0;
  if (stringToDouble(text, &value, true)) return value != 0;
  return equalsIgnoreCase(text, "true") || equalsIgnoreCase(text, "yes");
}

const char* findLastOfTwo(char a, char b, const char* text) {
  if (text == nullptr) return nullptr;
  // i stays one past the tested byte, so the unsigned counter can stop at 0 without wrapping.
  for (std::size_t i = std::strlen(text); i > 0; --i) {
    if (text[i - 1] == a || text[i - 1] == b) return text + i - 1;
  }
  return nullptr;
}

// One forward pass that remembers the latest match, so the length is not needed first.
const char16_t* findLastOfTwo16(char16_t a, char16_t b, const char16_t* text) {
  if (text == nullptr) return nullptr;
  const char16_t* found = nullptr;
  for (; *text != 0; ++text) {
    if (*text == a || *text == b) found = text;
  }
  return found;
}

bool isSystemDoubleByte() { return systemScriptCode() != 0; }

bool isLeadByte(std::uint8_t byte) {
  const std::int32_t script = systemScriptCode();
  return script != 0 && isLeadByteForScript(byte, script);
}

bool isLeadByteForScript(std::uint8_t byte, std::int32_t scriptCode) {
  switch (scriptCode) {
    case 1:
      // Japanese has two lead ranges; the gap between them includes the single-byte half-width
      // katakana.
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 2:
      return byte >= 0xA1 && byte <= 0xF9;
    case 3:
    case 25:
      return byte >= 0xA1 && byte <= 0xFE;
    default:
      return false;
  }
}

// Negative values are mirrored before the floor, so -2.5 gives -3 as 2.5 gives 3; floor(x + 0.5)
// alone would give -2.
std::int32_t roundHalfAway(double x) {
  return vmpi::armToInt32(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

// Takes the integer part off and brings the next decimal place up: 2.5 returns 2 and leaves 5. The
// integer part must fit an int32.
std::int32_t nextDigit(double* v) {
  const auto d = static_cast<std::int32_t>(std::trunc(*v));
  *v = (*v - d) * 10;
  return d;
}

// The test follows the copy, so the terminator is written too. A byte such as 0xE9 would become
// 0xFFE9.
void widenASCII(const char* text, char16_t* out) {
  do {
    *out++ = static_cast<char16_t>(static_cast<std::int8_t>(*text));
  } while (*text++ != 0);
}
