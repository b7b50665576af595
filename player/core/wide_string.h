// player/core/wide_string.h: helpers on NUL-terminated UTF-16 strings (the
// player's wide strings), ASCII tests and the UTF-16 code pages (Windows
// numbering: 1200 little-endian, 1201 big-endian). Case mapping is the
// virtual machine's Unicode mapping, unit by unit.
#pragma once

#include <cstdint>

[[nodiscard]] std::int32_t wideStringLength(const char16_t* text);
// Difference of the first differing units; 0 when equal.
[[nodiscard]] std::int32_t wideStringCompare(const char16_t* a, const char16_t* b);
// The same over at most n units (n 0 gives 0).
[[nodiscard]] std::int32_t wideStringCompareN(const char16_t* a, const char16_t* b, std::int32_t n);
// Copies text and its terminator; returns dest.
char16_t* wideStringCopy(char16_t* dest, const char16_t* text);
void wideStringToUpper(char16_t* text);
void wideStringToLower(char16_t* text);
// Compares the lower-case mappings of at most n units (n 0 gives 0).
[[nodiscard]] std::int32_t wideStringCompareNoCase(const char16_t* a, const char16_t* b, std::int32_t n);

// No byte with bit 7 set; null is ASCII.
[[nodiscard]] bool isAsciiText(const char* text);
// No unit of 128 or more within count (up to the terminator for -1); null,
// an empty text and a count of 0 are ASCII.
[[nodiscard]] bool isAsciiUnits(const char16_t* units, std::int32_t count);
[[nodiscard]] bool isUtf16CodePage(std::int32_t codePage);
// New copy of NUL-terminated units for a code page: for 1201 the two bytes of
// every unit are swapped. Freed with Vxgc::systemFree.
[[nodiscard]] char16_t* copyWideForCodePage(const char16_t* units, std::int32_t codePage);
