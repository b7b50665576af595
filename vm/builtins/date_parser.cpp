// vm/builtins/date_parser.cpp: the date-string reader, one template over
// 8- and 16-bit units. Each position is a separator, a sign or punctuation
// mark (remembered in prev for the number after it), a word, or a run of
// digits whose meaning follows from prev, the unit after it and the fields
// already set.
#include "vm/builtins/date_parser.h"

#include <cassert>
#include <limits>
#include <span>

#include "vm/builtins/date_value.h"

namespace zemplar {

namespace {

constexpr double kUnparsedDate = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kUnset = -1;

// Month names (indices 0-11), day names, then GMT and UTC.
constexpr const char* kWords = "JanFebMarAprMayJunJulAugSepOctNovDecSunMonTueWedThuFriSatGMTUTC";
constexpr int kWordCount = 21;
constexpr int kUtcWord = 20;

constexpr bool isDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiLetter(std::uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

template <typename Unit>
bool matchWord(std::span<const Unit> text, std::size_t start, std::size_t length, std::int32_t& hours,
               std::int32_t& month, double& offset) {
  assert(start <= text.size() && length <= text.size() - start && "word inside the text");
  if (length < 2 || length > 3) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (!isAsciiLetter(text[start + i])) return false;
  const std::uint32_t first = text[start];
  if (length == 2) {
    // The hours must already be read, as 0-12.
    if (text[start + 1] != 'M' || static_cast<std::uint32_t>(hours) >= 13) return false;
    if (first == 'A') {
      if (hours == 12) hours = 0;
      return true;
    }
    if (first == 'P') {
      if (hours != 12) hours += 12;
      return true;
    }
    return false;
  }
  for (int w = 0; w < kWordCount; ++w) {
    const char* word = kWords + 3 * w;
    if (first != std::uint8_t(word[0]) || text[start + 1] != std::uint8_t(word[1]) ||
        text[start + 2] != std::uint8_t(word[2]))
      continue;
    if (w < 12) month = w;
    if (w == kUtcWord) offset = 0;
    return true;
  }
  return false;
}

template <typename Unit>
double parseUnits(std::span<const Unit> s) {
  std::int32_t year = kUnset, month = kUnset, date = kUnset;
  std::int32_t hours = kUnset, minutes = kUnset, seconds = kUnset;
  double offset = kUnset;  // minutes to add to the UTC reading
  std::uint32_t prev = 0;  // '+', '-', '/', ':' or none
  const std::size_t size = s.size();
  std::size_t i = 0;
  while (i < size) {
    const std::uint32_t c = s[i];
    if (c == ',' || c == '-' || c <= 32) {
      // A '-' is a sign only before a digit.
      if (c == '-' && i + 1 < size && isDigit(s[i + 1])) prev = '-';
      ++i;
      continue;
    }
    if (c == '+' || c == '/' || c == ':') {
      prev = c;
      ++i;
      continue;
    }
    if (!isDigit(c)) {
      const std::size_t start = i++;
      while (i < size && isAsciiLetter(s[i])) ++i;
      if (i - start == 1 || !matchWord(s, start, i - start, hours, month, offset)) return kUnparsedDate;
      prev = 0;
      continue;
    }

    // The run of digits wraps in 32 bits, as the device accumulates it.
    std::uint32_t digits = 0;
    for (; i < size && isDigit(s[i]); ++i) digits = digits * 10 + (s[i] - '0');
    const auto n = static_cast<std::int32_t>(digits);
    const bool hasTerminator = i < size;
    const std::uint32_t terminator = hasTerminator ? std::uint32_t(s[i]) : 0;

    if (prev == '+' || prev == '-') {
      // 0-23: hours; larger: hhmm.
      const std::int64_t span = n <= 23 ? std::int64_t(n) * 60 : std::int64_t(n % 100) + std::int64_t(n / 100) * 60;
      // A zero offset (from "UTC") may be replaced, no other.
      if (offset != kUnset && offset != 0) return kUnparsedDate;
      offset = prev == '+' ? -double(span) : double(span);
    } else if (n > 69 || (prev == '/' && month != kUnset && date != kUnset && year == kUnset)) {
      if (year != kUnset) return kUnparsedDate;
      if (hasTerminator && terminator != '/' && terminator != ',' && terminator > 32) return kUnparsedDate;
      year = n < 100 ? n + 1900 : n;
    } else if (hasTerminator && terminator == ':') {
      if (hours == kUnset) {
        hours = n;
      } else if (minutes == kUnset) {
        minutes = n;
      } else {
        return kUnparsedDate;
      }
    } else if (hasTerminator && terminator == '/') {
      if (month == kUnset) {
        month = static_cast<std::int32_t>(digits - 1);
      } else {
        if (date != kUnset) return kUnparsedDate;
        date = n;
      }
    } else {
      if (hasTerminator && terminator != '-' && terminator > 32 && terminator != ',') return kUnparsedDate;
      if (hours != kUnset && minutes == kUnset) {
        minutes = n;
      } else if (minutes != kUnset && seconds == kUnset) {
        seconds = n;
      } else {
        if (date != kUnset) return kUnparsedDate;
        date = n;
      }
    }
    prev = 0;
  }

  if (year == kUnset || month == kUnset || date == kUnset) return kUnparsedDate;
  auto orZero = [](std::int32_t v) { return v == kUnset ? 0.0 : double(v); };
  if (offset != kUnset)
    return DateValue::fromFields(year, month, date, orZero(hours), orZero(minutes), orZero(seconds), 0, true) +
           offset * DateValue::kMsPerMinute;
  return DateValue::fromFields(year, month, date, orZero(hours), orZero(minutes), orZero(seconds), 0, false);
}

}  // namespace

double parseDateUnits(Latin1Units text) { return parseUnits(text); }
double parseDateUnits(Utf16Units text) { return parseUnits(text); }

bool matchDateWord(Latin1Units text, std::size_t start, std::size_t length, std::int32_t& hours,
                   std::int32_t& month, double& offset) {
  return matchWord(text, start, length, hours, month, offset);
}

bool matchDateWord(Utf16Units text, std::size_t start, std::size_t length, std::int32_t& hours,
                   std::int32_t& month, double& offset) {
  return matchWord(text, start, length, hours, month, offset);
}

}  // namespace zemplar
