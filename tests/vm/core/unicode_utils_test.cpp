/*
 * Checks the UTF-8 and UTF-16 conversions with tables of valid and malformed input, with outputs
 * that are too short and with random round trips. The helpers toUtf8 and toUtf16 call a converter
 * twice, first with a null output to count and then to write, expect the same result from both
 * calls and turn a negative one into nullopt. The short-output tests call the converters directly,
 * because the helpers size the buffer from the count. The single-character functions and the
 * length functions have tests of their own.
 */
#include "vm/core/unicode_utils.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

namespace zemplar {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Units = std::vector<char16_t>;

std::optional<Bytes> toUtf8(const Units& units) {
  const std::int32_t counted = utf16ToUtf8(units.data(), std::int32_t(units.size()), nullptr, 0);
  // Four spare bytes let the writing call go past the count, so a count that is too small shows as
  // a mismatch and not as a refusal. They also keep the pointer non-null when the count is 0,
  // since null asks for counting.
  Bytes out(std::max<std::int32_t>(counted, 0) + 4, 0xEE);
  const std::int32_t written =
      utf16ToUtf8(units.data(), std::int32_t(units.size()), out.data(), std::int32_t(out.size()));
  EXPECT_EQ(counted, written) << "counting and writing forms agree";
  if (written < 0) return std::nullopt;
  out.resize(written);
  return out;
}

std::optional<Units> toUtf16(const Bytes& bytes, bool strict) {
  const std::int32_t counted =
      utf8ToUtf16(bytes.data(), std::int32_t(bytes.size()), nullptr, 0, strict);
  // No spare room here, so the writing form must also accept a buffer that fits exactly.
  Units out(std::max<std::int32_t>(counted, 0));
  const std::int32_t written = utf8ToUtf16(bytes.data(), std::int32_t(bytes.size()), out.data(),
                                           std::int32_t(out.size()), strict);
  EXPECT_EQ(counted, written) << "counting and writing forms agree";
  if (written < 0) return std::nullopt;
  return out;
}

TEST(UnicodeUtilsTest, Utf16ToUtf8) {
  struct Case {
    const char* name;
    Units units;
    std::optional<Bytes> expected;  // nullopt: -1
  };
  // A lone surrogate becomes U+FFFD (EF BF BD), but a high one at the very end fails the whole
  // text, even after a valid 'A'. In D800 D801 DC00 the first unit is replaced and the other two
  // still pair up: 0x10000 + (1 << 10) is U+10400, or F0 90 90 80.
  const Case cases[] = {
      {"empty", {}, Bytes{}},
      {"ascii", {u'A', u'b'}, Bytes{0x41, 0x62}},
      {"two bytes", {0xE9, 0x7FF}, Bytes{0xC3, 0xA9, 0xDF, 0xBF}},
      {"three bytes", {0x800, 0x20AC, 0xFFFF}, Bytes{0xE0, 0xA0, 0x80, 0xE2, 0x82, 0xAC, 0xEF, 0xBF, 0xBF}},
      {"surrogate pair", {0xD83D, 0xDE00}, Bytes{0xF0, 0x9F, 0x98, 0x80}},
      {"highest pair", {0xDBFF, 0xDFFF}, Bytes{0xF4, 0x8F, 0xBF, 0xBF}},
      {"lone low surrogate", {0xDC00, u'x'}, Bytes{0xEF, 0xBF, 0xBD, 0x78}},
      // The unit after a lone high surrogate is kept, not swallowed.
      {"high before non-low", {0xD800, u'<', u'>'}, Bytes{0xEF, 0xBF, 0xBD, 0x3C, 0x3E}},
      {"high before high", {0xD800, 0xD801, 0xDC00}, Bytes{0xEF, 0xBF, 0xBD, 0xF0, 0x90, 0x90, 0x80}},
      {"trailing high surrogate", {u'A', 0xD800}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(toUtf8(c.units), c.expected) << c.name;
}

TEST(UnicodeUtilsTest, Utf16ToUtf8RefusesAShortOutput) {
  const Units units{u'a', 0x20AC};
  std::uint8_t out[3] = {};
  // 'a' takes one byte and U+20AC three, so four are needed and three are refused. The next line
  // shows that an exact fit is accepted.
  EXPECT_EQ(utf16ToUtf8(units.data(), 2, out, 3), -1);
  EXPECT_EQ(utf16ToUtf8(units.data(), 1, out, 1), 1);
}

TEST(UnicodeUtilsTest, Utf8ToUtf16) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<Units> lenient;  // non-strict result
    bool strictFails;              // strict gives -1; otherwise the same units
  };
  // In lenient mode each byte of a malformed sequence becomes a unit of the same value, so C0 80
  // gives 0x00C0 0x0080, while strict mode fails the whole text. An encoded surrogate such as ED
  // A0 80 passes in both modes.
  const Case cases[] = {
      {"empty", {}, Units{}, false},
      {"ascii", {0x41, 0x00, 0x7F}, Units{0x41, 0x00, 0x7F}, false},
      {"two bytes", {0xC3, 0xA9}, Units{0xE9}, false},
      {"three bytes", {0xE2, 0x82, 0xAC}, Units{0x20AC}, false},
      {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, Units{0xD83D, 0xDE00}, false},
      {"U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, Units{0xDBFF, 0xDFFF}, false},
      {"encoded surrogate", {0xED, 0xA0, 0x80}, Units{0xD800}, false},
      {"overlong NUL", {0xC0, 0x80}, Units{0xC0, 0x80}, true},
      {"overlong three", {0xE0, 0x80, 0xAF}, Units{0xE0, 0x80, 0xAF}, true},
      {"overlong four", {0xF0, 0x8F, 0xBF, 0xBF}, Units{0xF0, 0x8F, 0xBF, 0xBF}, true},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, Units{0xF4, 0x90, 0x80, 0x80}, true},
      {"stray continuation", {0x80, 0x41}, Units{0x80, 0x41}, true},
      {"truncated three", {0xE2, 0x82}, Units{0xE2, 0x82}, true},
      {"truncated four at end", {0x41, 0xF0, 0x9F, 0x98}, Units{0x41, 0xF0, 0x9F, 0x98}, true},
      {"broken by ascii", {0xC3, 0x41}, Units{0xC3, 0x41}, true},
      {"five-byte lead", {0xF8, 0x88, 0x80, 0x80, 0x80}, Units{0xF8, 0x88, 0x80, 0x80, 0x80}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUtf16(c.bytes, false), c.lenient) << c.name;
    EXPECT_EQ(toUtf16(c.bytes, true), c.strictFails ? std::nullopt : c.lenient) << c.name;
  }
}

TEST(UnicodeUtilsTest, Utf8ToUtf16RefusesAFullOutput) {
  const Bytes bytes{0x41, 0xF0, 0x9F, 0x98, 0x80};
  char16_t out[2] = {};
  // One unit for 0x41 and two for the pair make three, one more than the output holds.
  EXPECT_EQ(utf8ToUtf16(bytes.data(), 5, out, 2, true), -1) << "the pair does not fit";
  EXPECT_EQ(utf8ToUtf16(bytes.data(), 1, out, 1, true), 1);
}

TEST(UnicodeUtilsTest, ValidTextRoundTrips) {
  // The fixed seed repeats the same texts on every run, so a reported round can be reproduced.
  std::mt19937 rng(99);
  for (int round = 0; round < 2000; ++round) {
    Units units;
    const int n = int(rng() % 20);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t pick = rng() % 4;
      if (pick == 0) units.push_back(char16_t(rng() % 0x80));
      else if (pick == 1) units.push_back(char16_t(0x80 + rng() % 0x780));
      else if (pick == 2) units.push_back(char16_t(0xE000 + rng() % 0x2000));
      else {
        const std::uint32_t code = 0x10000 + rng() % 0x100000;
        // The shift binds tighter than the or. For 0x1F600, 0xF600 >> 10 is 0x3D, giving 0xD83D,
        // and the low ten bits 0x200 give 0xDE00.
        units.push_back(char16_t(0xD800 | (code - 0x10000) >> 10));
        units.push_back(char16_t(0xDC00 | (code & 0x3FF)));
      }
    }
    const auto bytes = toUtf8(units);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(toUtf16(*bytes, true), units) << "round " << round;
  }
}

TEST(UnicodeUtilsTest, Utf8DecodeChar) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::int32_t consumed;
    std::uint32_t code;
  };
  // A result of 0 means refused. This decoder stops at three bytes, so even the well-formed F0 90
  // 80 80 is refused.
  const Case cases[] = {
      {"ascii", {0x41, 0x42}, 1, 0x41},
      {"two bytes", {0xC2, 0x80}, 2, 0x80},
      {"three bytes", {0xEF, 0xBF, 0xBF}, 3, 0xFFFF},
      {"overlong two", {0xC1, 0xBF}, 0, 0},
      {"overlong three", {0xE0, 0x9F, 0xBF}, 0, 0},
      {"four-byte lead", {0xF0, 0x90, 0x80, 0x80}, 0, 0},
      {"bad continuation", {0xE2, 0x41, 0x80}, 0, 0},
      {"short", {0xE2, 0x82}, 0, 0},
      {"stray continuation", {0x80}, 0, 0},
      {"empty", {}, 0, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t code = 0;
    EXPECT_EQ(utf8DecodeChar(c.bytes.data(), std::int32_t(c.bytes.size()), code), c.consumed) << c.name;
    // The code is compared after a success only, which leaves open what a refused call stores.
    if (c.consumed > 0) {
      EXPECT_EQ(code, c.code) << c.name;
    }
  }
}

TEST(UnicodeUtilsTest, Utf8EncodeChar) {
  struct Case {
    std::uint32_t code;
    Bytes expected;
  };
  // The rows sit on both sides of each length limit. The encoder goes beyond U+10FFFF up to 31
  // bits in six bytes, and 0x80000000 gives no bytes.
  const Case cases[] = {
      {0x00, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0xC2, 0x80}},
      {0x7FF, {0xDF, 0xBF}},
      {0x800, {0xE0, 0xA0, 0x80}},
      {0xFFFF, {0xEF, 0xBF, 0xBF}},
      {0x10000, {0xF0, 0x90, 0x80, 0x80}},
      {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
      {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
      {0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
      {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
      {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
      {0x80000000, {}},
  };
  for (const Case& c : cases) {
    // Six bytes is the longest sequence in the table.
    std::uint8_t out[6] = {};
    const std::int32_t n = utf8EncodeChar(c.code, out);
    EXPECT_EQ(Bytes(out, out + n), c.expected) << std::hex << c.code;
  }
}

TEST(UnicodeUtilsTest, Lengths) {
  EXPECT_EQ(utf16Length(u""), 0);
  // Counting stops at the first zero unit, so the 'c' behind it is not counted.
  EXPECT_EQ(utf16Length(u"ab\0c"), 2);
  EXPECT_EQ(checkedStrlen(""), 0);
  EXPECT_EQ(checkedStrlen("abc"), 3);
}

}  // namespace
}  // namespace zemplar
