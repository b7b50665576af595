// player/core/number_text.h: the player core's conversions between numbers
// and text, one implementation for every caller (results that reach scripts
// must agree everywhere). Blanks are exactly TAB, space, CR and LF; digits of
// radix up to 36 are '0'-'9' then either case of 'a'-'z'; in UTF-16 forms only
// units below 128 are digits or signs. Number-to-text is in number_format.h.
#pragma once

#include <cstdint>

namespace Vxgc {
class GC;
}

// Integer text in radix 2..36: leading blanks, one optional sign, digits.
// Strict: any other character answers false. Lenient: stops at the first
// other character, stores the value read so far and answers whether a digit
// was read. A value outside the signed 32-bit range answers false and leaves
// out untouched, except that unsigned radix-16 values up to 2^32-1 keep their
// 32-bit pattern, as hex colours need.
// A bad radix, a null text or nothing after the sign answers false.
bool stringToIntRadix(const char* text, std::int32_t* out, std::int32_t radix, bool strict);
bool stringToIntRadix16(const char16_t* text, std::int32_t* out, std::int32_t radix, bool strict);

// Decimal number text: blanks, sign, digits, '.', digits, 'e' or 'E' with an
// optional sign and digits (an 'e' without digits adds 0). The value is the
// nearest double; beyond the range it is Infinity, or 0 below it. False
// without a mantissa digit, or in strict mode with anything after the number.
bool stringToDouble(const char* text, double* out, bool strict);

// The older script model's decimal text: stringToDouble under its own name.
[[nodiscard]] inline bool parseDecimalNumber(const char* text, double* out, bool strict) {
  return stringToDouble(text, out, strict);
}
// After an optional sign, "0x" or "0X" (no blanks before).
[[nodiscard]] bool hasHexPrefix(const char* text);
// After an optional sign, "0" followed only by the digits 0 to 7.
[[nodiscard]] bool isOctalLiteral(const char* text);
// Integer digits of radix 2..36 after an optional sign, in 32-bit
// arithmetic that wraps (as integer literals of scripts do): "100000001"
// in radix 16 is 1. False for a bad radix, no digit, or any other
// character. stringToIntRadix refuses such values instead.
bool stringToIntRadixWrapping(const char* text, std::int32_t* out, std::int32_t radix);

// ECMAScript ToUint32: NaN and the infinities give 0, else the integer part
// modulo 2^32.
[[nodiscard]] std::uint32_t doubleToUInt32(double x);

// Radix 2..36 (else false and nothing written); '-' before negative values,
// digits above 9 lower case; NUL-terminated. out holds at least 34 units.
bool intToString16Radix(std::int32_t value, char16_t* out, std::int32_t radix);
// The same as a new C string from the system allocator; null for a bad radix.
[[nodiscard]] char* intToStringRadix(std::int32_t value, std::int32_t radix);

// The number value word of the older script model: an integer value (tag 0,
// the value shifted left by three) when x is integral and fits 29 bits (-0
// included), else the address of an 8-byte collected block holding x, tag 1.
inline constexpr std::uintptr_t kScriptAtomIntTag = 0;
inline constexpr std::uintptr_t kScriptAtomDoubleTag = 1;
void newNumberAtom(Vxgc::GC* gc, std::uintptr_t* out, double x);

// A whole-text number (strict): true when not 0; otherwise "true" or "yes"
// ignoring ASCII case.
[[nodiscard]] bool parseBooleanText(const char* text);

// The last position holding a or b; null for an empty text or no match.
[[nodiscard]] const char* findLastOfTwo(char a, char b, const char* text);
[[nodiscard]] const char16_t* findLastOfTwo16(char16_t a, char16_t b, const char16_t* text);

// Whether the system code page is a double-byte one (Japanese, traditional
// Chinese, Korean, simplified Chinese), and the lead bytes of their scripts
// (script codes 1, 2, 3 and 25).
[[nodiscard]] bool isSystemDoubleByte();
[[nodiscard]] bool isLeadByte(std::uint8_t byte);
[[nodiscard]] bool isLeadByteForScript(std::uint8_t byte, std::int32_t scriptCode);

// ---- helpers shared with the formatting ----
[[nodiscard]] const char* skipBlanks(const char* text);
[[nodiscard]] const char16_t* skipBlanks16(const char16_t* text);
// Consumes one '+' or '-'; true for '-'.
bool parseSign(const char** text);
bool parseSign16(const char16_t** text);
// 0..35 for a digit of radix up to 36, else -1.
[[nodiscard]] std::int32_t digitValue(std::uint32_t c);
// 0..15 for a hex digit unit, else -1.
[[nodiscard]] std::int32_t hexDigitValue16(char16_t c);
// Rounds halves away from zero; saturates at the int32 bounds, NaN gives 0.
[[nodiscard]] std::int32_t roundHalfAway(double x);
// d = trunc(*v), *v = (*v - d) * 10; returns d.
std::int32_t nextDigit(double* v);
// Each byte to one unit (sign-extended; used only for ASCII); out holds
// strlen + 1 units.
void widenASCII(const char* text, char16_t* out);
