// Form C of paths: composed, unchanged when already composed, and byte
// strings that are no UTF-8 left as they are.
#include "platform/host/unicode_normalization.h"

#include <gtest/gtest.h>

namespace {

TEST(UnicodeNormalizationTest, ComposesWellFormedTextAndLeavesOtherBytesAlone) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"ascii", "/docs/a.txt", "/docs/a.txt"},
      {"empty", "", ""},
      {"e and combining acute", "/e\xCC\x81.txt", "/\xC3\xA9.txt"},
      {"already composed", "/\xC3\xA9.txt", "/\xC3\xA9.txt"},
      {"hangul jamo", "\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},
      {"singleton ohm sign", "\xE2\x84\xA6", "\xCE\xA9"},
      {"lone continuation byte", "a\x80" "e\xCC\x81", "a\x80" "e\xCC\x81"},
      {"encoded surrogate", "\xED\xA0\x80" "e\xCC\x81", "\xED\xA0\x80" "e\xCC\x81"},
      {"truncated sequence", "e\xCC\x81\xC3", "e\xCC\x81\xC3"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::composeUTF8(c.input), c.expected) << c.name;
}

}  // namespace
