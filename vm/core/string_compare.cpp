// vm/core/string_compare.cpp: comparison, equality, hashing and searching
// of strings, by UTF-16 code unit. Each operation runs one loop per pair of
// unit widths (template instances) instead of widening.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "vm/core/string.h"
#include "vm/core/unicode_utils.h"

namespace zemplar {

namespace {

using U8 = std::uint8_t;
using U16 = char16_t;

// Calls f with the units of s as a typed pointer.
template <typename F>
decltype(auto) withUnits(const String* s, F&& f) {
  // The lambda is instantiated for both pointer types and must return the same type from each.
  // Nesting two calls picks one of four width pairs once, before the loop runs.
  if (s->is8Bit()) return f(s->latin1Units());
  return f(s->utf16Units());
}

// The result is other minus self, so "a" against "c" gives 99 - 97 = 2. Units are at most 0xFFFF,
// so the subtraction cannot overflow.
template <typename A, typename B>
[[nodiscard]] std::int32_t firstDifference(const A* self, const B* other, std::int32_t n,
                                           bool& found) {
  for (std::int32_t i = 0; i < n; ++i) {
    if (self[i] != other[i]) {
      found = true;
      return std::int32_t(other[i]) - std::int32_t(self[i]);
    }
  }
  found = false;
  return 0;
}

template <typename A, typename B>
[[nodiscard]] bool sameUnits(const A* a, const B* b, std::int32_t n) {
  // Equal widths can compare raw bytes, since only equality is asked and byte order plays no part.
  // Mixed widths must compare by value, unit by unit. The n == 0 test keeps memcmp from receiving
  // the null pointer an empty string may hold.
  if constexpr (std::is_same_v<A, B>) {
    return n == 0 || std::memcmp(a, b, std::size_t(n) * sizeof(A)) == 0;
  } else {
    for (std::int32_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
}

// Hashes unit values, not bytes, so the same text gives the same hash in either width. For "ab", h
// is 97, then 0 ^ 1552 ^ 98 = 1650.
template <typename T>
[[nodiscard]] std::int32_t hashUnits(const T* units, std::int32_t count) {
  std::int32_t h = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    // The left shift goes through unsigned to discard high bits without signed overflow. The right
    // shift stays signed, so a negative h spreads its sign bits over the word; changing that would
    // change the hashes.
    h = (h >> 28) ^ std::int32_t(std::uint32_t(h) << 4) ^ std::int32_t(units[i]);
  }
  return h;
}

// Needs a pattern of at least one unit, from >= 0, and lastStart + patternLength within the units
// of s, because nothing here checks bounds. lastStart itself is still tried.
template <typename S, typename P>
[[nodiscard]] std::int32_t searchForward(const S* s, std::int32_t from, std::int32_t lastStart,
                                         const P* pattern, std::int32_t patternLength) {
  const P first = pattern[0];
  for (std::int32_t i = from; i <= lastStart; ++i) {
    if (s[i] != first) continue;
    if (sameUnits(s + i + 1, pattern + 1, patternLength - 1)) return i;
  }
  return -1;
}

// Finds the last match starting at or before from. The caller must keep from + patternLength
// within s, and the pattern must not be empty.
template <typename S, typename P>
[[nodiscard]] std::int32_t searchBackward(const S* s, std::int32_t from, const P* pattern,
                                          std::int32_t patternLength) {
  for (std::int32_t i = from; i >= 0; --i) {
    if (s[i] == pattern[0] && sameUnits(s + i + 1, pattern + 1, patternLength - 1)) return i;
  }
  return -1;
}

[[nodiscard]] std::int32_t measuredLength(const char* bytes, std::int32_t length) {
  return length < 0 ? checkedStrlen(bytes) : length;
}

}  // namespace

std::int32_t String::compareRange(const String* other, std::int32_t start,
                                  std::int32_t length) const {
  if (this == other) return 0;
  // Two empty strings are equal, whichever objects hold them.
  if (m_length == 0 && other->m_length == 0 && start <= 0) return 0;
  // An empty other leaves here with -1 for start 0, which agrees with a shorter text sorting
  // first.
  if (start >= other->m_length) return -1;
  start = std::max(start, 0);
  std::int32_t rangeLength = other->m_length - start;
  // Comparing with the remaining length avoids computing start + length, which could overflow.
  if (length >= 1 && length < rangeLength) rangeLength = length;
  const std::int32_t n = std::min(m_length, rangeLength);
  bool found = false;
  const std::int32_t difference = withUnits(this, [&](auto* self) {
    return withUnits(other, [&](auto* theirs) { return firstDifference(self, theirs + start, n, found); });
  });
  if (found) return difference;
  const std::int32_t d = rangeLength - m_length;
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

std::int32_t String::compare(const String* s, const String* other) {
  if (other == nullptr) return s->m_length == 0 ? 1 : 0;
  // The operands are swapped because compareRange yields its argument minus its receiver: "b"
  // against "a" gives 98 - 97 = 1. Length 0 takes all of s.
  return other->compareRange(s, 0, 0);
}

bool String::equals(const String* a, const String* b) {
  if (a == b) return true;
  if (a->m_length != b->m_length) return false;
  return withUnits(a, [&](auto* x) {
    return withUnits(b, [&](auto* y) { return sameUnits(x, y, a->m_length); });
  });
}

bool String::equalsUTF16(const char16_t* units, std::int32_t count) const {
  if (count != m_length) return false;
  return withUnits(this, [&](auto* x) { return sameUnits(x, units, count); });
}

bool String::equalsLatin1(const char* bytes, std::int32_t length) const {
  length = measuredLength(bytes, length);
  if (length != m_length) return false;
  // Plain char may be signed; as U8 the byte 0xE9 is 233 and matches unit 0xE9, where a negative
  // value would not.
  const auto* b = reinterpret_cast<const U8*>(bytes);
  return withUnits(this, [&](auto* x) { return sameUnits(x, b, length); });
}

bool String::matchesLatin1(const char* bytes, std::int32_t length, std::int32_t position) const {
  if (bytes == nullptr) return false;
  position = std::max(position, 0);
  if (position >= m_length) return false;
  length = measuredLength(bytes, length);
  // Written as a subtraction so that a large length cannot overflow. With 5 units and position 3,
  // two bytes fit and three do not.
  if (length > m_length - position) return false;
  const auto* b = reinterpret_cast<const U8*>(bytes);
  return withUnits(this, [&](auto* x) { return sameUnits(x + position, b, length); });
}

bool String::matchesLatin1CaseInsensitive(const char* bytes, std::int32_t length,
                                          std::int32_t position) const {
  if (bytes == nullptr) return false;
  position = std::max(position, 0);
  if (position >= m_length) return false;
  length = measuredLength(bytes, length);
  if (length > m_length - position) return false;
  for (std::int32_t i = 0; i < length; ++i) {
    // Both sides are mapped to upper case one unit at a time, so a match always covers exactly
    // length units.
    if (unicharToUpper(codeUnitAt(position + i)) != unicharToUpper(U8(bytes[i]))) return false;
  }
  return true;
}

std::int32_t String::hashCode() const {
  return withUnits(this, [&](auto* x) { return hashUnits(x, m_length); });
}

std::int32_t String::hashLatin1(const char* bytes, std::int32_t length) {
  return hashUnits(reinterpret_cast<const U8*>(bytes), measuredLength(bytes, length));
}

std::int32_t String::hashUTF16(const char16_t* units, std::int32_t count) {
  return hashUnits(units, count);
}

std::int32_t String::indexOfCharCode(char16_t code, std::int32_t start, std::int32_t end) const {
  end = std::clamp(end, 0, m_length);
  start = std::max(start, 0);
  return withUnits(this, [&](auto* x) {
    for (std::int32_t i = start; i < end; ++i) {
      if (x[i] == code) return i;
    }
    return std::int32_t(-1);
  });
}

std::int32_t String::indexOfString(const String* sub, std::int32_t start) const {
  if (sub == nullptr) return -1;
  start = std::max(start, 0);
  // An empty sub matches where the search starts, limited to the end: start 9 in 5 units gives 5.
  // It must return here, as searchForward reads pattern[0].
  if (sub->m_length == 0) return std::min(start, m_length);
  if (sub->m_length > m_length) return -1;
  const std::int32_t lastStart = m_length - sub->m_length;
  if (start > lastStart) return -1;
  return withUnits(this, [&](auto* x) {
    return withUnits(sub, [&](auto* p) { return searchForward(x, start, lastStart, p, sub->m_length); });
  });
}

std::int32_t String::lastIndexOfString(const String* sub, std::int32_t start) const {
  if (sub == nullptr) return -1;
  if (sub->m_length == 0) return std::clamp(start, 0, m_length);
  if (sub->m_length > m_length) return -1;
  // Starts too far right move back to the last place sub fits: 5 units, a sub of 2 and start 9
  // give 3. A negative start still tries position 0.
  const std::int32_t from = std::min(std::max(start, 0), m_length - sub->m_length);
  return withUnits(this, [&](auto* x) {
    return withUnits(sub, [&](auto* p) { return searchBackward(x, from, p, sub->m_length); });
  });
}

std::int32_t String::indexOfLatin1(const char* bytes, std::int32_t length, std::int32_t start,
                                   std::int32_t end) const {
  end = std::clamp(end, 0, m_length);
  start = std::max(start, 0);
  if (start >= end || bytes == nullptr) return -1;
  length = measuredLength(bytes, length);
  if (length == 0) return start;
  // The whole match must lie before end, not just its first unit: end 5 and length 2 allow starts
  // up to 3.
  const std::int32_t lastStart = end - length;
  if (lastStart < start) return -1;
  const auto* p = reinterpret_cast<const U8*>(bytes);
  return withUnits(this, [&](auto* x) { return searchForward(x, start, lastStart, p, length); });
}

}  // namespace zemplar
