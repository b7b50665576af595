// Tests of the older model's global conversions (native class 100): URL
// escaping and unescaping with the version rule of "%00", integer parsing
// with prefixes and radixes, lenient float parsing and the XML escape.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/older/natives/natives_test_support.h"

namespace global_conversion_natives_test {

using namespace natives_test;

constexpr std::uint32_t kConversions = 100;

TEST(GlobalConversionNativesTest, EscapeAndUnescape) {
  struct Case {
    std::uint8_t version;
    std::int32_t method;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {8, 0, "a b&~9", "a%20b%26%7E9"}, {8, 1, "%41+b", "A b"},     {8, 1, "x%zzy", "xzy"},  {8, 1, "x%4zy", "xy"},
      {8, 1, "x%", "x"},                {8, 1, "x%00y", "x"},       {9, 1, "x%00y", "x%00y"},
      {8, 5, "<a&b>", "&lt;a&amp;b&gt;"}, {8, 5, "plain", "plain"},
  };
  for (const Case& c : cases) {
    OlderFixture f(c.version);
    EXPECT_EQ(f.text(f.callNative(kConversions, c.method, nullptr, {f.string(c.in)})), c.out)
        << c.method << " " << c.in;
  }
}

TEST(GlobalConversionNativesTest, NumberParsing) {
  OlderFixture f;
  struct Case {
    std::int32_t method;
    const char* in;
    std::int32_t radix;  // 0: none given
    double expected;     // NaN compares by isnan
  };
  const Case cases[] = {
      {2, "0x1F", 0, 31},  {2, "0x1F", 10, 1}, {2, "010", 0, 8},    {2, "09", 0, 9},
      {2, "  42abc", 0, 42}, {2, "abc", 0, NAN}, {2, "10", 37, NAN}, {3, "-.5", 0, -0.5},
      {3, "3.5e2xy", 0, 350}, {3, ".", 0, NAN},
  };
  for (const Case& c : cases) {
    std::vector<ScriptAtom> args{f.string(c.in)};
    if (c.radix != 0) args.push_back(f.integer(c.radix));
    const double r = numberOf(f, f.callNative(kConversions, c.method, nullptr, args));
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r)) << c.in;
    } else {
      EXPECT_EQ(r, c.expected) << c.in;
    }
  }
  for (std::int32_t method = 0; method <= 5; ++method)
    EXPECT_TRUE(f.callNative(kConversions, method, nullptr).isUndefined()) << method;
}

}  // namespace global_conversion_natives_test
