// text/engine/unicode/unicode_properties.cpp: property lookups over the
// generated tables, the fallback-class table, composition and case mapping.
#include "text/engine/unicode/unicode_properties.h"

#include <algorithm>
#include <iterator>

namespace {

// Font-fallback classes: first code point << 11 | class is not needed; the
// table is small enough to keep as pairs.
struct FallbackRange {
  // A range runs up to the first code point of the next row.
  std::uint32_t first;
  std::int32_t fallbackClass;
};
// Rows must stay in ascending order of first, as ucdFallbackClass searches them by halves. The
// last row gives class 0 to values past the Unicode range.
constexpr FallbackRange kFallbackClasses[] = {
    {0x0000, 0}, {0x0370, 1}, {0x0400, 2}, {0x0530, 3}, {0x0590, 5}, {0x0600, 6}, {0x0700, 7}, {0x0750, 6},
    {0x0780, 8}, {0x07C0, 9}, {0x0900, 10}, {0x0980, 11}, {0x0A00, 12}, {0x0A80, 13}, {0x0B00, 14},
    {0x0B80, 15}, {0x0C00, 16}, {0x0C80, 17}, {0x0D00, 18}, {0x0D80, 19}, {0x0E00, 20}, {0x0E80, 21},
    {0x0F00, 22}, {0x1000, 23}, {0x10A0, 4}, {0x1100, 24}, {0x1200, 25}, {0x13A0, 26}, {0x1400, 27},
    {0x1680, 28}, {0x16A0, 29}, {0x1700, 30}, {0x1720, 31}, {0x1740, 32}, {0x1760, 33}, {0x1780, 34},
    {0x1800, 35}, {0x1900, 36}, {0x1950, 37}, {0x1980, 38}, {0x19E0, 34}, {0x1A00, 39}, {0x1B00, 40},
    {0x1B80, 41}, {0x1C00, 42}, {0x1C50, 43}, {0x1D00, 0}, {0x1F00, 1}, {0x2000, 44}, {0x2070, 45},
    {0x20D0, 46}, {0x2100, 45}, {0x2190, 46}, {0x2200, 47}, {0x2300, 46}, {0x2440, 48}, {0x2460, 60},
    {0x2500, 46}, {0x27C0, 47}, {0x27F0, 46}, {0x2800, 49}, {0x2900, 46}, {0x2980, 47}, {0x2B00, 46},
    {0x2C00, 50}, {0x2C60, 0}, {0x2C80, 1}, {0x2D00, 4}, {0x2D30, 51}, {0x2D80, 25}, {0x2DE0, 2},
    {0x2E00, 44}, {0x2E80, 52}, {0x2F00, 53}, {0x2FF0, 54}, {0x3000, 55}, {0x3040, 56}, {0x3100, 57},
    {0x3130, 24}, {0x3190, 58}, {0x31A0, 57}, {0x31C0, 59}, {0x31F0, 56}, {0x3200, 24}, {0x3220, 60},
    {0x3260, 24}, {0x3280, 60}, {0x3400, 61}, {0x4DC0, 62}, {0x4E00, 61}, {0xA000, 63}, {0xA500, 64},
    {0xA640, 2}, {0xA700, 65}, {0xA720, 0}, {0xA800, 66}, {0xA840, 67}, {0xA880, 68}, {0xA900, 69},
    {0xA930, 70}, {0xAA00, 71}, {0xAC00, 24}, {0xF900, 61}, {0xFB00, 0}, {0xFB10, 3}, {0xFB1D, 5},
    {0xFB50, 6}, {0xFE10, 72}, {0xFE20, 0}, {0xFE30, 55}, {0xFE70, 6}, {0xFF00, 55}, {0xFFA0, 24},
    {0xFFE0, 55}, {0xFFF0, 73}, {0x10000, 74}, {0x10100, 75}, {0x10190, 45}, {0x101D0, 76}, {0x10280, 77},
    {0x102A0, 78}, {0x10300, 79}, {0x10330, 80}, {0x10380, 81}, {0x103A0, 82}, {0x10400, 83}, {0x10450, 84},
    {0x10480, 85}, {0x10800, 86}, {0x10900, 87}, {0x10920, 88}, {0x10A00, 89}, {0x12000, 90}, {0x1D000, 91},
    {0x1D300, 92}, {0x1D360, 93}, {0x1D400, 47}, {0x1F000, 94}, {0x1F030, 95}, {0x20000, 96}, {0x110000, 0},
};
// Catches a row lost or added by an edit; it does not check the order.
static_assert(std::size(kFallbackClasses) == 141);

// Finds the entry whose range holds the code, or 0 when none starts at or before it. The code must
// be at most 0x10FFFF, and since the last block reads blocks[0x1100], the index needs one slot
// more than there are blocks.
std::uint32_t search(const UcdRangeTable& t, std::uint32_t code) {
  // The block index narrows the search to the entries of one block.
  const std::uint32_t block = code >> 8;
  const std::uint32_t* begin = t.entries + t.blocks[block];
  // The + 1 keeps the entry that covers the start of the next block, because that entry may begin
  // inside this one.
  const std::uint32_t* end = t.entries + t.blocks[block + 1] + 1;
  const std::uint32_t* at =
      std::upper_bound(begin, end, code, [](std::uint32_t v, std::uint32_t e) { return v < (e & 0x1FFFFF); });
  return at == begin ? 0 : *(at - 1);
}

// Text repeats its characters: a small direct-mapped cache per thread
// answers most lookups of every table without the search.
struct CachedLookup {
  // Null marks an empty slot, so a fresh cache matches no lookup.
  const UcdRangeTable* table = nullptr;
  std::uint32_t code = 0;
  std::uint32_t entry = 0;
};
// One cache per thread needs no lock. The size must stay a power of two to fit the mask 1023 in
// lookup.
thread_local CachedLookup tCache[1024];

std::uint32_t lookup(const UcdRangeTable& t, std::uint32_t code) {
  // Also keeps search from indexing past the end of the block table.
  if (code > 0x10FFFF) return 0;
  // The table's address is mixed in so that one character's entries in several tables tend to land
  // in different slots. A collision just overwrites the slot, since table and code are both
  // compared before a hit counts.
  CachedLookup& c = tCache[(code ^ (reinterpret_cast<std::uintptr_t>(&t) >> 4) * 31) & 1023];
  if (c.table == &t && c.code == code) return c.entry;
  const std::uint32_t entry = search(t, code);
  c = {&t, code, entry};
  return entry;
}

std::uint32_t value(const UcdRangeTable& t, std::uint32_t code) { return lookup(t, code) >> 21; }

// Codes from 0x10000 become a surrogate pair: 0x10400 leaves 0x400, which gives 0xD801 and 0xDC00.
std::int32_t writeUnits(std::uint32_t code, char16_t out[3]) {
  if (code < 0x10000) {
    out[0] = char16_t(code);
    return 1;
  }
  code -= 0x10000;
  out[0] = char16_t(0xD800 + (code >> 10));
  out[1] = char16_t(0xDC00 + (code & 0x3FF));
  return 2;
}

// which: 0 upper, 2 lower.
std::int32_t mapCase(std::uint32_t code, std::uint32_t conditions, int which, char16_t out[3]) {
  // The 11-bit value splits into a 3-bit kind and an 8-bit parameter. Kinds without a case below
  // leave the code as it is. A negative result means the parameter points outside the special
  // tables, so callers must not take the result as a length unchecked.
  const std::uint32_t v = value(kUcdCase, code);
  const std::uint32_t kind = v >> 8, p = v & 0xFF;
  std::uint32_t mapped = code;
  switch (kind) {
    // Here p is the place in three neighbouring code points, the first being upper case and the
    // last lower: with p = 1, upper is code - 1 and lower is code + 1.
    case 3: mapped = which == 0 ? code - p : code + 2 - p; break;
    // Kind 4 changes on upper-casing alone and kind 5 on lower-casing alone. The deltas are
    // signed; the unsigned arithmetic wraps, so a negative delta moves the code the other way.
    case 4: if (which == 0 && p < kUcdCaseDeltaCount) mapped = code - std::uint32_t(kUcdCaseDelta[p]); break;
    case 5: if (which == 2 && p < kUcdCaseDeltaCount) mapped = code + std::uint32_t(kUcdCaseDelta[p]); break;
    case 6: {
      if (2 * p + 1 >= kUcdCaseSpecialCount) return -1;
      std::uint32_t d = kUcdCaseSpecial[2 * p];
      const std::uint32_t second = kUcdCaseSpecial[2 * p + 1];
      // The second descriptor replaces the first when one of its condition bits is among those
      // asked for; kCaseTurkic matches bit 28.
      if (((second >> 28) & conditions) != 0) d = second;
      const std::uint32_t start = d & 0xFFFF;
      const std::uint32_t upper = (d >> 26) & 3, title = (d >> 24) & 3, lower = (d >> 22) & 3;
      // The strings lie in the order upper, title, lower. With start 10 and lengths 2, 2 and 1,
      // upper is at 10-11 and lower at 14. A length has two bits, so it never exceeds the three
      // units of out.
      const std::uint32_t from = which == 0 ? start : start + upper + title;
      const std::uint32_t length = which == 0 ? upper : lower;
      if (from + length > kUcdCaseStringsCount) return -1;
      for (std::uint32_t i = 0; i < length; ++i) out[i] = char16_t(kUcdCaseStrings[from + i]);
      return std::int32_t(length);
    }
    default: break;
  }
  return writeUnits(mapped, out);
}

}  // namespace

// Works on a bare table, without block index or cache. The bounds a and b cut the search by code
// size, and the lower bound steps back one entry because the range covering the first code of a
// section may start before it: with a = 5 and b = 9, code 200 is searched in [4, 9).
std::uint32_t ucdLookupRange(const std::uint32_t* table, std::uint32_t a, std::uint32_t b, std::size_t c,
                             std::uint32_t code) {
  if (code > 0x10FFFF) return 0;
  std::size_t lo = 0, hi = c;
  if (code <= 127) hi = a;
  else if (code <= 255) lo = a > 0 ? a - 1 : 0, hi = b;
  else lo = b > 0 ? b - 1 : 0;
  // The last entry in [lo, hi) whose first code point is <= code.
  const std::uint32_t* begin = table + lo;
  const std::uint32_t* at = std::upper_bound(begin, table + hi, code,
                                             [](std::uint32_t v, std::uint32_t e) { return v < (e & 0x1FFFFF); });
  if (at == begin) return 0;
  return *(at - 1);
}

std::int32_t ucdGeneralCategory(std::uint32_t code) { return std::int32_t(lookup(kUcdGeneralCategory, code) >> 26); }
bool ucdIsNonSpacingMark(std::uint32_t code) { return ucdGeneralCategory(code) == kMn; }

std::int32_t ucdGraphemeBreak(std::uint32_t code) {
  const std::int32_t v = std::int32_t(lookup(kUcdClusterScript, code) >> 28);
  // The table gives the precomposed Hangul syllables one value. A syllable at a multiple of 28
  // from 0xAC00 has no final consonant and is 8 (LV); the others are 9 (LVT), so 0xAC00 gives 8
  // and 0xAC01 gives 9.
  if (v == 8 && code >= 0xAC00 && code <= 0xD7A3) return (code - 0xAC00) % 28 == 0 ? 8 : 9;
  return v;
}

std::int32_t ucdScript(std::uint32_t code) { return std::int32_t((lookup(kUcdClusterScript, code) >> 21) & 0x7F); }

// Must give the same results as the two single functions, Hangul split included.
void ucdGraphemeBreakAndScript(std::uint32_t code, std::int32_t* graphemeBreak, std::int32_t* script) {
  const std::uint32_t entry = lookup(kUcdClusterScript, code);
  std::int32_t v = std::int32_t(entry >> 28);
  if (v == 8 && code >= 0xAC00 && code <= 0xD7A3) v = (code - 0xAC00) % 28 == 0 ? 8 : 9;
  *graphemeBreak = v;
  *script = std::int32_t((entry >> 21) & 0x7F);
}

std::int32_t ucdLineBreak(std::uint32_t code) {
  // The direct array answers first; the table and its Hangul split serve codes past the array's
  // end.
  if (code < kUcdLineBreakBmpCount) return kUcdLineBreakBmp[code];
  const std::int32_t v = std::int32_t(lookup(kUcdLineWord, code) >> 25);
  if (v == kLbH2 && code >= 0xAC00 && code <= 0xD7A3) return (code - 0xAC00) % 28 == 0 ? kLbH2 : kLbH3;
  return v;
}

std::int32_t ucdWordBreak(std::uint32_t code) { return std::int32_t((lookup(kUcdLineWord, code) >> 21) & 0xF); }
std::int32_t ucdBidiClass(std::uint32_t code) { return std::int32_t(value(kUcdBidi, code)); }
bool ucdIsWide(std::uint32_t code) { return value(kUcdWidth, code) & 1; }
std::int32_t ucdJoiningType(std::uint32_t code) { return std::int32_t(value(kUcdJoining, code)); }
bool ucdIsWhiteSpace(std::uint32_t code) { return value(kUcdSpace, code) & 1; }
// Nothing below the soft hyphen is default-ignorable: Latin text needs no lookup.
bool ucdIsDefaultIgnorable(std::uint32_t code) { return code >= 0xAD && (value(kUcdIgnorable, code) & 1) != 0; }
bool ucdIsVariationSelector(std::uint32_t code) { return value(kUcdIgnorable, code) & 2; }

// Takes the last row that starts at or before the code: for 0x0760 that is the row of 0x0750,
// class 6.
std::int32_t ucdFallbackClass(std::uint32_t code) {
  const auto* at = std::upper_bound(std::begin(kFallbackClasses), std::end(kFallbackClasses), code,
                                    [](std::uint32_t c, const FallbackRange& r) { return c < r.first; });
  return at == std::begin(kFallbackClasses) ? 0 : (at - 1)->fallbackClass;
}

namespace {

// Tries neighbours first: if the table holds 0x28, then 0x28 gives 0x29 and 0x29 gives 0x28. Other
// pairs come from a linear scan, which is why ucdMirror caches the result, including a code that
// mirrors to itself.
std::uint32_t searchMirror(std::uint32_t code) {
  const std::uint32_t* next = kUcdMirrorNext;
  const std::uint32_t* nextEnd = next + kUcdMirrorNextCount;
  if (std::binary_search(next, nextEnd, code)) return code + 1;
  if (code > 0 && std::binary_search(next, nextEnd, code - 1)) return code - 1;
  for (std::size_t i = 0; i < kUcdMirrorPairsCount; ++i)
    if ((kUcdMirrorPairs[i] >> 16) == code) return kUcdMirrorPairs[i] & 0xFFFF;
  return code;
}

struct CachedMirror {
  std::uint32_t key = 0;  // code + 1, so the zeroed cache holds nothing
  std::uint32_t mirror = 0;
};
thread_local CachedMirror tMirrors[256];

}  // namespace

std::uint32_t ucdMirror(std::uint32_t code) {
  // Also keeps code + 1 from wrapping to 0, the key of an empty slot.
  if (code > 0x10FFFF) return code;
  CachedMirror& c = tMirrors[code & 255];
  if (c.key == code + 1) return c.mirror;
  const std::uint32_t mirror = searchMirror(code);
  c = {code + 1, mirror};
  return mirror;
}

// Folds the sequence from the left, replacing the result so far and the next code by their
// composition. One missing pair drops the partial result, and the Hangul arithmetic is tried on
// the original codes.
std::int32_t ucdCompose(const std::uint32_t* codes, std::size_t count) {
  if (codes == nullptr || count < 2) return -1;
  for (std::size_t i = 0; i < count; ++i)
    if (codes[i] > 0x10FFFF) return -1;
  std::uint32_t result = codes[0];
  bool composed = true;
  for (std::size_t i = 1; i < count && composed; ++i) {
    const std::uint64_t key = std::uint64_t(result) << 42 | std::uint64_t(codes[i]) << 21;
    const std::uint64_t* end = kUcdCompositions + kUcdCompositionsCount;
    // The key's low 21 bits are zero, so the search lands on the entry of this pair, if there is
    // one, whatever it composes to.
    const std::uint64_t* at = std::lower_bound(kUcdCompositions, end, key);
    composed = at != end && (*at >> 21) == (key >> 21);
    if (composed) result = std::uint32_t(*at & 0x1FFFFF);
  }
  if (composed) return std::int32_t(result);
  // Hangul: L + V (+ T), or LV + T.
  const std::uint32_t first = codes[0], second = codes[1];
  if (first >= 0x1100 && first <= 0x1112 && second >= 0x1161 && second <= 0x1175) {
    // A leading consonant spans 21 vowels times 28 finals, 588 syllables. 0x1112, 0x1161, 0x11AB
    // gives 0xAC00 + 18 * 588 = 0xD558, plus 4 for the final: 0xD55C.
    std::uint32_t s = 0xAC00 + (first - 0x1100) * 588 + (second - 0x1161) * 28;
    if (count == 2) return std::int32_t(s);
    if (count == 3 && codes[2] >= 0x11A7 && codes[2] <= 0x11C2) return std::int32_t(s + codes[2] - 0x11A7);
    return -1;
  }
  // The first code must be a syllable without a final, or a second final would be added to it.
  if (count == 2 && first >= 0xAC00 && first <= 0xD7A3 && (first - 0xAC00) % 28 == 0 && second > 0x11A7 &&
      second <= 0x11C2)
    return std::int32_t(first + second - 0x11A7);
  return -1;
}

std::int32_t ucdToUpper(std::uint32_t code, std::uint32_t conditions, char16_t out[3]) {
  return mapCase(code, conditions, 0, out);
}

std::int32_t ucdToLower(std::uint32_t code, std::uint32_t conditions, char16_t out[3]) {
  return mapCase(code, conditions, 2, out);
}

std::int32_t utf16Next(const char16_t* text, std::size_t* position, std::size_t end) {
  if (*position >= end) return -1;
  const char16_t u = text[(*position)++];
  if (u < 0xD800 || u > 0xDFFF) return u;
  // A high surrogate followed by a low one is decoded here, so the skipping below has work to do
  // just after a stray low surrogate: a run of those counts as one error.
  if (u <= 0xDBFF && *position < end && text[*position] >= 0xDC00 && text[*position] <= 0xDFFF) {
    const char16_t low = text[(*position)++];
    return 0x10000 + ((std::int32_t(u) - 0xD800) << 10) + (std::int32_t(low) - 0xDC00);
  }
  while (*position < end && text[*position] >= 0xDC00 && text[*position] <= 0xDFFF) ++*position;
  return -2;
}
