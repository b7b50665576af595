// player/core/c_string_utils.h: the player core's functions on plain
// NUL-terminated byte strings (C strings) and UTF-16 prefixes: duplication,
// search, ASCII case-insensitive comparison and prefix tests, decimal parsing,
// hex digits and the two ASCII case tables. Strings returned here come from
// Vxgc::systemAlloc and are freed by the caller with Vxgc::systemFree. Null
// inputs are accepted everywhere: searches and copies of null give null,
// comparisons with null give false. Bytes 0x80-0xFF are never case-folded.
#pragma once

#include <array>
#include <cstdint>

namespace zemplar {
class String;
}

// XOR masks that fold one byte: 0x20 at 'A'..'Z' (lower) or 'a'..'z' (upper).
[[nodiscard]] constexpr std::array<std::uint8_t, 256> makeCaseXorTable(char first, char last) {
  std::array<std::uint8_t, 256> table{};
  for (int b = first; b <= last; ++b) table[std::size_t(b)] = 0x20;
  return table;
}
inline constexpr std::array<std::uint8_t, 256> kLowerCaseXorTable = makeCaseXorTable('A', 'Z');
inline constexpr std::array<std::uint8_t, 256> kUpperCaseXorTable = makeCaseXorTable('a', 'z');

[[nodiscard]] inline std::uint8_t foldToLower(std::uint8_t b) { return b ^ kLowerCaseXorTable[b]; }
[[nodiscard]] inline std::uint8_t foldToUpper(std::uint8_t b) { return b ^ kUpperCaseXorTable[b]; }

// Copies; null for a null text. duplicateStringN copies n (>= 0) bytes and a NUL.
[[nodiscard]] char* duplicateString(const char* text);
[[nodiscard]] char* duplicateStringN(const char* text, std::int32_t n);
// The VM string's UTF-8 form (lone surrogates become U+FFFD); a null string
// gives an empty copy.
[[nodiscard]] char* duplicateStringUTF8(zemplar::String* s);
// a followed by b; null when either is null.
[[nodiscard]] char* concatStrings(const char* a, const char* b);

// First or last byte equal to c (as a byte) before the NUL; null when absent.
[[nodiscard]] const char* findChar(const char* text, int c);
[[nodiscard]] const char* findLastChar(const char* text, int c);
// First occurrence of needle; a null or empty needle gives text itself.
[[nodiscard]] const char* findSubstring(const char* text, const char* needle);

// ASCII case-insensitive order: the difference of the first differing folded
// bytes. Callers test only for zero. compareIgnoreCaseN looks at most n bytes.
[[nodiscard]] int compareIgnoreCase(const char* a, const char* b);
[[nodiscard]] int compareIgnoreCaseN(const char* a, const char* b, std::int32_t n);
// Both present and equal (bytewise when exact, else ignoring ASCII case).
[[nodiscard]] bool equalsIgnoreCase(const char* a, const char* b);
[[nodiscard]] bool stringsEqual(const char* a, const char* b, bool exact);

// The position in text behind prefix when text starts with it, else null
// (also when either is null).
[[nodiscard]] const char* skipPrefix(const char* text, const char* prefix);
[[nodiscard]] const char* skipPrefixIgnoreCase(const char* text, const char* prefix);
[[nodiscard]] const char16_t* skipPrefixWide(const char16_t* text, const char* prefix);
[[nodiscard]] const char16_t* skipPrefixIgnoreCaseWide(const char16_t* text, const char* prefix);

// A decimal integer at the very start of the text: an optional '-' directly
// followed by digits, in 32-bit arithmetic that wraps on overflow. No blanks,
// no '+'; anything else (and null) gives 0.
[[nodiscard]] std::int32_t parseDecimalInt(const char* text);
[[nodiscard]] std::int32_t parseDecimalIntWide(const char16_t* text);

// The low 4 bits of v as '0'-'9' or 'A'-'F'.
[[nodiscard]] char hexDigitChar(std::uint32_t v);
// 0-15 for a hex digit of either case, -1 otherwise. Inline: address and
// URL parsers call it per character.
[[nodiscard]] inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
[[nodiscard]] bool isHexDigit(char c);
