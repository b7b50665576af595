// player/core/wide_string.cpp: NUL-terminated UTF-16 helpers.
#include "player/core/wide_string.h"

#include <cstring>

#include "gc/system_alloc.h"
#include "vm/core/string.h"

// Handles UTF-16 text one unit at a time, so a surrogate pair counts as two units in lengths,
// comparisons and case mapping. Lengths leave out the terminator, and the copying functions add
// room for it when they turn units into bytes. The ASCII tests accept null, while the length and
// copy functions read through the pointer at once.
std::int32_t wideStringLength(const char16_t* text) {
  std::int32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

std::int32_t wideStringCompare(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    // Equal units that are zero mean both texts ended together, giving 0. If one ends first, its
    // zero differs from the other's unit, so the shorter text sorts first.
    if (*a != *b || *a == 0) return std::int32_t(*a) - std::int32_t(*b);
  }
}

std::int32_t wideStringCompareN(const char16_t* a, const char16_t* b, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    if (a[i] != b[i] || a[i] == 0) return std::int32_t(a[i]) - std::int32_t(b[i]);
  }
  return 0;
}

char16_t* wideStringCopy(char16_t* dest, const char16_t* text) {
  // The two ranges must not overlap, as memcpy requires.
  std::memcpy(dest, text, (std::size_t(wideStringLength(text)) + 1) * sizeof(char16_t));
  return dest;
}

void wideStringToUpper(char16_t* text) {
  for (; *text != 0; ++text) *text = zemplar::String::unicharToUpper(*text);
}

void wideStringToLower(char16_t* text) {
  for (; *text != 0; ++text) *text = zemplar::String::unicharToLower(*text);
}

std::int32_t wideStringCompareNoCase(const char16_t* a, const char16_t* b, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    const char16_t x = zemplar::String::unicharToLower(a[i]);
    const char16_t y = zemplar::String::unicharToLower(b[i]);
    if (x != y || x == 0) return std::int32_t(x) - std::int32_t(y);
  }
  return 0;
}

bool isAsciiText(const char* text) {
  if (text == nullptr) return true;
  for (; *text != 0; ++text) {
    if ((static_cast<std::uint8_t>(*text) & 0x80) != 0) return false;
  }
  return true;
}

bool isAsciiUnits(const char16_t* units, std::int32_t count) {
  if (units == nullptr) return true;
  // A negative count scans to the terminator; otherwise a zero unit does not stop the scan.
  for (std::int32_t i = 0; count < 0 ? units[i] != 0 : i < count; ++i) {
    if (units[i] >= 128) return false;
  }
  return true;
}

bool isUtf16CodePage(std::int32_t codePage) { return codePage == 1200 || codePage == 1201; }

char16_t* copyWideForCodePage(const char16_t* units, std::int32_t codePage) {
  const std::int32_t n = wideStringLength(units);
  auto* copy = static_cast<char16_t*>(Vxgc::systemAlloc((std::size_t(n) + 1) * sizeof(char16_t), 0));
  // Runs to n inclusive to copy the terminator, which stays zero when swapped.
  for (std::int32_t i = 0; i <= n; ++i) {
    // For 1201, 0x0041 becomes 0x4100.
    copy[i] = codePage == 1201 ? char16_t((units[i] << 8) | (units[i] >> 8)) : units[i];
  }
  return copy;
}
