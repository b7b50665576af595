// Strings tables: the entries and their escapes, the last of a repeated key,
// the three encodings giving equal tables, and malformed or cut-short bytes
// refused without reading past them.
#include "platform/host/strings_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/utf_text.h"

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Builds the bytes of a UTF-16 file from UTF-8 text, in either byte order.
std::vector<std::uint8_t> utf16Bytes(std::string_view utf8, bool bigEndian, bool mark = true) {
  std::vector<std::uint8_t> out;
  std::u16string units = host::utf8ToUtf16(utf8);
  // Inserted as an ordinary unit before the bytes are split, so the mark follows the chosen order:
  // FF FE for little-endian, FE FF for big-endian.
  if (mark) units.insert(units.begin(), u'\xFEFF');
  for (char16_t u : units) {
    const std::uint8_t hi = std::uint8_t(u >> 8), lo = std::uint8_t(u & 0xFF);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  }
  return out;
}

// Covers both comment styles, unquoted words, a key without a value, which stands for itself, and
// a repeated key whose last value wins. \U takes a UTF-16 unit in hexadecimal, so the pair D83D
// DE00 makes the single character U+1F600, or F0 9F 98 80 in UTF-8.
constexpr std::string_view kSample =
    "/* Menu labels */\n"
    "\"EDIT_CUT\" = \"Couper\";\n"
    "// a line comment\n"
    "\"quote\" = \"say \\\"hi\\\"\\n\";\n"
    "plain_word = other.word;\n"
    "\"same\";\n"
    "\"accent\" = \"\xC3\xA9t\xC3\xA9 \\U00e9\";\n"
    "\"pair\" = \"\\UD83D\\UDE00\";\n"
    "\"EDIT_CUT\" = \"Tailler\";\n";

TEST(StringsFileTest, EntriesEscapesAndTheLastOfARepeatedKey) {
  const auto table = parseStringsText(kSample);
  ASSERT_TRUE(table);
  const StringsTable expected = {
      {"EDIT_CUT", "Tailler"},
      {"quote", "say \"hi\"\n"},
      {"plain_word", "other.word"},
      {"same", "same"},
      {"accent", "\xC3\xA9t\xC3\xA9 \xC3\xA9"},
      {"pair", "\xF0\x9F\x98\x80"},
  };
  EXPECT_EQ(*table, expected);
  // Text without entries is a valid empty table, not a refusal.
  EXPECT_TRUE(parseStringsText("")->empty());
  EXPECT_TRUE(parseStringsText("  /* nothing */ // at all")->empty());
}

TEST(StringsFileTest, EveryEncodingGivesTheSameTable) {
  const auto utf8 = parseStringsFile(bytesOf(kSample));
  // Needed before the comparisons: if every encoding were refused, the empty results would compare
  // equal and the test would pass.
  ASSERT_TRUE(utf8);
  const std::string marked = std::string("\xEF\xBB\xBF") + std::string(kSample);
  EXPECT_EQ(parseStringsFile(bytesOf(marked)), utf8) << "UTF-8 with its mark";
  EXPECT_EQ(parseStringsFile(utf16Bytes(kSample, false)), utf8) << "UTF-16LE";
  EXPECT_EQ(parseStringsFile(utf16Bytes(kSample, true)), utf8) << "UTF-16BE";
}

TEST(StringsFileTest, MalformedTextIsRefusedWhole) {
  struct Case {
    const char* name;
    std::string text;
  };
  // A single error refuses the text even when complete entries come before it, as in
  // unterminated_comment. Octal 377 is 255, above the ASCII limit of 127. In key_only_at_end it is
  // the semicolon that is lacking, since "same"; is accepted in the sample.
  const Case cases[] = {
      {"unterminated_string", "\"a\" = \"b"},
      {"missing_semicolon", "\"a\" = \"b\""},
      {"missing_value", "\"a\" = ;"},
      {"missing_equals", "\"a\" \"b\";"},
      {"unterminated_comment", "\"a\" = \"b\"; /* open"},
      {"escape_at_end", "\"a\" = \"b\\"},
      {"unicode_escape_without_digits", "\"a\" = \"\\Uzz\";"},
      {"lone_high_surrogate", "\"a\" = \"\\UD83D\";"},
      {"lone_low_surrogate", "\"a\" = \"\\UDE00\";"},
      {"nul_escape", "\"a\" = \"\\0\";"},
      {"octal_beyond_ascii", "\"a\" = \"\\377\";"},
      {"stray_character", "\"a\" = \"b\"; }"},
      {"key_only_at_end", "\"a\""},
  };
  for (const Case& c : cases) EXPECT_FALSE(parseStringsText(c.text)) << c.name;
}

TEST(StringsFileTest, BytesThatAreNoTextAreRefusedWithinTheirCount) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // In the odd counts, one byte is left over after the last whole unit. The bytes 3D D8 are the
  // high surrogate D83D, first with nothing after it, then placed behind its low half. C0 AF is an
  // overlong form of "/". In latin1, E9 would start a three-byte sequence, but a quote follows.
  const Case cases[] = {
      {"utf16le_odd_count", {0xFF, 0xFE, 'a', 0, 'b'}},
      {"utf16be_odd_count", {0xFE, 0xFF, 0, 'a', 0}},
      {"utf16_cut_pair", {0xFF, 0xFE, 0x3D, 0xD8}},
      {"utf16_reversed_pair", {0xFF, 0xFE, 0x00, 0xDE, 0x3D, 0xD8}},
      {"utf16_nul", {0xFE, 0xFF, 0, 0}},
      {"utf8_cut_sequence", {'"', 'a', '"', '=', '"', 0xC3}},
      {"utf8_overlong", {0xC0, 0xAF}},
      {"utf8_nul", {'a', 0, 'b'}},
      {"latin1", {'"', 0xE9, '"', ';'}},
  };
  for (const Case& c : cases) {
    // An exact-size heap copy: a read past the end shows under the sanitizers.
    auto exact = std::make_unique<std::uint8_t[]>(c.bytes.size());
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(parseStringsFile({exact.get(), c.bytes.size()})) << c.name;
  }
  // EF BF BD encodes U+FFFD, which many decoders put in place of bad bytes. Its presence in the
  // decoded text therefore cannot be taken as a sign of malformed input.
  EXPECT_EQ(decodeStringsFileText(std::vector<std::uint8_t>{0xEF, 0xBF, 0xBD}), "\xEF\xBF\xBD")
      << "a replacement character of the text itself is text";
  EXPECT_EQ(decodeStringsFileText(std::vector<std::uint8_t>{0xFF, 0xFE}), "") << "a mark alone";
}

}  // namespace
