// Tests of the older model's boolean (native class 107), number (106),
// maths (200) and conversion (3) natives: wrappers and their plain
// conversions, the rounding and NaN rules of the maths functions, and
// number text in a radix.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/older/natives/natives_test_support.h"

namespace value_natives_test {

using namespace natives_test;

// Native class numbers, passed to callNative ahead of the method number.
constexpr std::uint32_t kBoolean = 107, kNumber = 106, kMath = 200, kConversions = 3;

// Wraps a value by running method 2 of the number class as a constructor on a new object. The
// call's result is dropped because the value is read back through the object.
ScriptObject* numberObject(OlderFixture& f, double value) {
  ScriptObject* o = f.object();
  f.callNative(kNumber, 2, o, {f.number(value)}, true);
  return o;
}

TEST(ValueNativesTest, Wrappers) {
  OlderFixture f;
  ScriptObject* b = f.object();
  // Method 2 has two uses: with the constructor flag it turns the receiver into a wrapper, and
  // without it, on a null receiver, it returns the plain converted value.
  f.callNative(kBoolean, 2, b, {f.integer(1)}, true);
  EXPECT_EQ(b->m_nativeKind, 5);
  EXPECT_EQ(f.callNative(kBoolean, 0, b), ScriptAtom(true));
  EXPECT_EQ(f.text(f.callNative(kBoolean, 1, b)), "true");
  EXPECT_EQ(f.callNative(kBoolean, 2, nullptr, {f.string("")}), ScriptAtom(false));
  // Without an argument the boolean conversion gives undefined, whereas the number conversion
  // further down gives 0.
  EXPECT_TRUE(f.callNative(kBoolean, 2, nullptr).isUndefined());
  // A plain object carries no boolean, so reading its value gives undefined.
  EXPECT_TRUE(f.callNative(kBoolean, 0, f.object()).isUndefined());

  ScriptObject* n = numberObject(f, 255.9);
  EXPECT_EQ(n->m_nativeKind, 4);
  EXPECT_EQ(numberOf(f, f.callNative(kNumber, 0, n)), 255.9);
  // Radix 16 drops the fraction: 255.9 is written as 255, which is "ff". Radix 10, or none at all,
  // keeps it.
  EXPECT_EQ(f.text(f.callNative(kNumber, 1, n, {f.integer(16)})), "ff");
  EXPECT_EQ(f.text(f.callNative(kNumber, 1, n, {f.integer(10)})), "255.9");
  EXPECT_EQ(f.text(f.callNative(kNumber, 1, n)), "255.9");
  EXPECT_EQ(numberOf(f, f.callNative(kNumber, 2, nullptr, {f.string("12")})), 12);
  EXPECT_EQ(numberOf(f, f.callNative(kNumber, 2, nullptr)), 0);
}

TEST(ValueNativesTest, Maths) {
  OlderFixture f;
  struct Case {
    std::int32_t index;
    // An empty list calls the function with no arguments, which has its own results in the table.
    std::vector<double> args;
    double expected;  // NaN compares by isnan
  };
  // Methods 1 and 2 start from an infinity when called without arguments, yet method 1 gives NaN
  // for a single one. Method 10 rounds halves upwards, so -2.5 becomes -2 and 2.5 becomes 3, while
  // method 12 rounds down (-1.5 to -2) and 13 rounds up (1.2 to 2).
  const Case cases[] = {
      {0, {-3}, 3},          {1, {5}, NAN},        {1, {}, INFINITY},   {1, {3, 2}, 2},
      {2, {3, NAN}, NAN},    {2, {}, -INFINITY},   {2, {3, 4}, 4},      {5, {1, 0}, std::atan2(1, 0)},
      {9, {16}, 4},          {10, {-2.5}, -2},     {10, {2.5}, 3},      {12, {-1.5}, -2},
      {13, {1.2}, 2},        {17, {2, 10}, 1024},  {3, {}, NAN},        {25, {1}, NAN},
  };
  for (const Case& c : cases) {
    std::vector<ScriptAtom> args;
    for (const double a : c.args) args.push_back(f.number(a));
    const double r = numberOf(f, f.callNative(kMath, c.index, nullptr, args));
    // NaN is unequal to itself, so EXPECT_EQ would fail even on the right result.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r)) << c.index;
    } else {
      EXPECT_EQ(r, c.expected) << c.index;
    }
  }
  EXPECT_EQ(f.callNative(kMath, 18, nullptr), ScriptAtom(true));
  // The answer of method 19 depends on its argument: false without one, true for 1.
  EXPECT_EQ(f.callNative(kMath, 19, nullptr), ScriptAtom(false));
  EXPECT_EQ(f.callNative(kMath, 19, nullptr, {f.integer(1)}), ScriptAtom(true));
  // The values vary from call to call, so only the half-open range is checked: 0 is allowed, 1 is
  // not.
  for (std::int32_t i = 0; i < 100; ++i) {
    const double r = numberOf(f, f.callNative(kMath, 11, nullptr));
    ASSERT_TRUE(r >= 0 && r < 1) << r;
  }
}

TEST(ValueNativesTest, Conversions) {
  OlderFixture f;
  struct Case {
    double value;
    // A list rather than a number, so that a case can leave the radix out.
    std::vector<ScriptAtom> radix;
    const char* expected;
  };
  // Radix 1 and 37 are not usable and fall back to decimal text. In radix 8 the fraction of 10.75
  // goes and 10 is written "12". NaN gives "0" in radix 16 but "NaN" when no radix is passed.
  const Case cases[] = {
      {255, {f.integer(16)}, "ff"},   {255, {f.integer(2)}, "11111111"}, {255, {f.integer(37)}, "255"},
      {255, {f.integer(1)}, "255"},   {10.75, {f.integer(8)}, "12"},      {10.75, {f.integer(10)}, "10.75"},
      {-255, {f.integer(16)}, "-ff"}, {NAN, {f.integer(16)}, "0"},        {NAN, {}, "NaN"},
  };
  // The value travels as the receiver, a number wrapper, and the radix as the argument.
  for (const Case& c : cases)
    EXPECT_EQ(f.text(f.callNative(kConversions, 4, numberObject(f, c.value), c.radix)), c.expected) << c.value;
  EXPECT_EQ(f.text(f.callNative(kConversions, 0, nullptr, {f.number(1.5)})), "1.5");
  EXPECT_EQ(numberOf(f, f.callNative(kConversions, 1, nullptr, {f.string("7")})), 7);
  // A second argument makes the conversion return undefined, although the first one alone would
  // convert.
  EXPECT_TRUE(f.callNative(kConversions, 1, nullptr, {f.integer(1), f.integer(2)}).isUndefined());
  EXPECT_EQ(f.callNative(kConversions, 2, nullptr, {f.integer(2)}), ScriptAtom(true));
  EXPECT_EQ(f.callNative(kConversions, 2, nullptr, {f.integer(0)}), ScriptAtom(false));
  ScriptObject* o = f.object();
  // An object comes back as the same object, not as a copy or a new wrapper.
  EXPECT_EQ(f.callNative(kConversions, 3, nullptr, {OlderFixture::value(o)}).object(), o);
}

}  // namespace value_natives_test
