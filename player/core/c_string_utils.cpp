// player/core/c_string_utils.cpp: C-string helpers.
#include "player/core/c_string_utils.h"

#include <cstring>
#include <type_traits>

#include "gc/system_alloc.h"
#include "vm/core/string_views.h"

namespace {

template <typename Unit>
const Unit* skipPrefixUnits(const Unit* text, const char* prefix, bool ignoreCase) {
  if (text == nullptr || prefix == nullptr) return nullptr;
  for (; *prefix != 0; ++prefix, ++text) {
    // Through the unsigned unit type: a byte of 0x80 or more is never sign
    // extended, whatever the signedness of char.
    const std::uint32_t unit = static_cast<std::make_unsigned_t<Unit>>(*text);
    // Text that ends before the prefix does stops here, so nothing past its terminator is read.
    if (unit == 0) return nullptr;
    // A wide unit is compared whole, not by its low byte: 0x0141 does not match 'A' (0x41).
    const std::uint8_t want = static_cast<std::uint8_t>(*prefix);
    if (!ignoreCase) {
      if (unit != want) return nullptr;
      continue;
    }
    // Only units that are bytes fold; a wider unit never equals a prefix byte.
    if (unit > 0xFF || foldToUpper(std::uint8_t(unit)) != foldToUpper(want)) return nullptr;
  }
  return text;
}

// Reads an optional '-' and then digits up to the first other unit: "-12x" gives -12, while "+5",
// " 5" and "-" give 0. Values wrap modulo 2^32, so "4294967297" gives 1.
template <typename Unit>
std::int32_t parseDecimalUnits(const Unit* text) {
  if (text == nullptr) return 0;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  // Unsigned arithmetic: the wrap-around is the documented result, not UB.
  std::uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + std::uint32_t(*text - '0');
  // Negating while unsigned also handles the lowest value: "-2147483648" reaches 2^31, whose
  // negation is the same bit pattern and converts to the int32 minimum.
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

}  // namespace

// The copy comes from Vxgc::systemAlloc and belongs to the caller, as with the other functions
// here that build strings.
char* duplicateString(const char* text) {
  if (text == nullptr) return nullptr;
  return duplicateStringN(text, static_cast<std::int32_t>(std::strlen(text)));
}

char* duplicateStringN(const char* text, std::int32_t n) {
  if (text == nullptr) return nullptr;
  assert(n >= 0 && "a byte count");
  char* copy = static_cast<char*>(Vxgc::systemAlloc(std::size_t(n) + 1, 0));
  // Copies exactly n bytes without looking for a terminator, so text must have n readable bytes
  // and a zero among them is kept.
  std::memcpy(copy, text, std::size_t(n));
  copy[n] = 0;
  return copy;
}

// The UTF-8 form lives only as long as the local object, hence the copy. Passing its length keeps
// a zero byte inside the string from cutting it short.
char* duplicateStringUTF8(zemplar::String* s) {
  zemplar::TempUtf8String utf8(s);
  return duplicateStringN(utf8.c_str(), utf8.length());
}

char* concatStrings(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return nullptr;
  const std::size_t na = std::strlen(a);
  const std::size_t nb = std::strlen(b);
  char* joined = static_cast<char*>(Vxgc::systemAlloc(na + nb + 1, 0));
  std::memcpy(joined, a, na);
  // The extra byte is b's terminator, which ends the joined string.
  std::memcpy(joined + na, b, nb + 1);
  return joined;
}

// Unlike strchr, a search for 0 finds nothing, because the loop stops at the terminator before
// comparing it; findLastChar behaves the same.
const char* findChar(const char* text, int c) {
  if (text == nullptr) return nullptr;
  const char want = static_cast<char>(c);
  for (; *text != 0; ++text) {
    if (*text == want) return text;
  }
  return nullptr;
}

const char* findLastChar(const char* text, int c) {
  if (text == nullptr) return nullptr;
  const char want = static_cast<char>(c);
  const char* found = nullptr;
  for (; *text != 0; ++text) {
    if (*text == want) found = text;
  }
  return found;
}

const char* findSubstring(const char* text, const char* needle) {
  // Tested before text, so a null or empty needle matches at the start and returns text, even a
  // null one.
  if (needle == nullptr || *needle == 0) return text;
  if (text == nullptr) return nullptr;
  return std::strstr(text, needle);
}

// Both strings must be non-null; equalsIgnoreCase and stringsEqual check that before calling. The
// result is the difference of the folded bytes, so "a" against "B" gives 97 - 98 = -1.
int compareIgnoreCase(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const std::uint8_t*>(a);
  const auto* y = reinterpret_cast<const std::uint8_t*>(b);
  for (;; ++x, ++y) {
    const int fx = foldToLower(*x);
    const int fy = foldToLower(*y);
    if (fx != fy) return fx - fy;
    if (fx == 0) return 0;
  }
}

int compareIgnoreCaseN(const char* a, const char* b, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    const auto x = static_cast<std::uint8_t>(a[i]);
    const auto y = static_cast<std::uint8_t>(b[i]);
    // Folding decides only whether the bytes differ; the result is taken from the unfolded bytes
    // as signed values. "a" against "B" gives 97 - 66 = 31, where compareIgnoreCase gives -1.
    if (foldToLower(x) != foldToLower(y)) return int(static_cast<std::int8_t>(x)) - int(static_cast<std::int8_t>(y));
    // The bytes matched, so a zero ends both strings; without this the loop would read on past the
    // terminators up to n.
    if (x == 0) return 0;
  }
  return 0;
}

bool equalsIgnoreCase(const char* a, const char* b) {
  return a != nullptr && b != nullptr && compareIgnoreCase(a, b) == 0;
}

// Null equals nothing, not even another null.
bool stringsEqual(const char* a, const char* b, bool exact) {
  if (a == nullptr || b == nullptr) return false;
  return exact ? std::strcmp(a, b) == 0 : compareIgnoreCase(a, b) == 0;
}

const char* skipPrefix(const char* text, const char* prefix) { return skipPrefixUnits(text, prefix, false); }
const char* skipPrefixIgnoreCase(const char* text, const char* prefix) {
  return skipPrefixUnits(text, prefix, true);
}
const char16_t* skipPrefixWide(const char16_t* text, const char* prefix) {
  return skipPrefixUnits(text, prefix, false);
}
const char16_t* skipPrefixIgnoreCaseWide(const char16_t* text, const char* prefix) {
  return skipPrefixUnits(text, prefix, true);
}

std::int32_t parseDecimalInt(const char* text) { return parseDecimalUnits(text); }
std::int32_t parseDecimalIntWide(const char16_t* text) { return parseDecimalUnits(text); }

// Only the low four bits count, so 0x1F gives 'F' and no value can index outside the digits.
char hexDigitChar(std::uint32_t v) { return "0123456789ABCDEF"[v & 0xF]; }

bool isHexDigit(char c) { return hexDigitValue(c) >= 0; }
