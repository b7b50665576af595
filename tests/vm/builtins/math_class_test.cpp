// Math: the natives through their thunks (argument conversion, defaults,
// rest arguments), max and min with signed zeros and NaN, round, pow, the
// seeded generator, the constants and the refusals of the class object.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gc/vmpi_clock.h"
#include "tests/support/test_numbers.h"
#include "tests/vm/builtins/builtin_calls_test_support.h"
#include "vm/builtins/math_class.h"

namespace {

using zemplar::Atom;
namespace atom = zemplar::atom;


// The type of objects whose primitive value a test sets; static, because
// those objects die with the core.
zemplar::Traits g_plainTraits{zemplar::BuiltinType::None, nullptr};
zemplar::VTable g_plainVTable{&g_plainTraits};

class MathClassTest : public ::testing::Test {
 protected:
  vm_test::ToplevelFixture f;
  vm_test::BuiltinCalls c{f};
  // The cast is unchecked, so id 16 must stay the id of Math: _max, _min, seed() and m_slots are
  // reached through this pointer. It also needs f to be initialised first.
  zemplar::MathClass* math = static_cast<zemplar::MathClass*>(f.builtinClass(16));
  // Goes by public name and passes atoms, so argument conversion and argument count checks take
  // part in the result.
  double call(const char* name, std::vector<Atom> args) { return c.number(c.pub(math->toAtom(), name, args)); }
};

// Same double, telling the zeros apart and NaN equal to NaN.
::testing::AssertionResult sameDouble(double actual, double expected) {
  // A plain == would accept -0.0 for 0.0, hence the comparison of sign bits. NaN equals nothing,
  // itself included, so an expected NaN needs its own branch, and an unexpected NaN fails in the
  // other one.
  if (std::isnan(expected) ? std::isnan(actual)
                           : actual == expected && std::signbit(actual) == std::signbit(expected))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " (sign " << std::signbit(actual) << ") is not " << expected;
}

TEST_F(MathClassTest, Functions) {
  struct Case {
    const char* name;
    const char* function;
    std::vector<double> args;
    double expected;
  };
  // Several pow rows differ from std::pow, which gives 1 for (1, infinity), NaN for (NaN,
  // infinity) and +0.0 for (-infinity, -2). Halves round upwards, so 2.5 gives 3 and -2.5 gives
  // -2, and -0.5 ends at +0.0. Public max and min order the two zeros whichever comes first. The
  // private _max does not: for equal zeros it returns its second argument, so (0.0, -0.0) gives
  // -0.0.
  const Case cases[] = {
      {"max_none", "max", {}, -kInf},
      {"min_none", "min", {}, kInf},
      {"max_one", "max", {-5}, -5},
      {"max_zeros", "max", {0.0, -0.0}, 0.0},
      {"max_zeros_swapped", "max", {-0.0, 0.0}, 0.0},
      {"min_zeros", "min", {0.0, -0.0}, -0.0},
      {"min_zeros_swapped", "min", {-0.0, 0.0}, -0.0},
      {"max_rest", "max", {1, 2, 7, 3}, 7},
      {"max_zero_in_rest", "max", {-0.0, -0.0, 0.0}, 0.0},
      {"min_rest", "min", {1, 2, -7, 3}, -7},
      {"max_nan_second", "max", {1, kNaN}, kNaN},
      {"min_nan_in_rest", "min", {1, 2, kNaN, -9}, kNaN},
      {"_max_unordered_zeros", "_max", {0.0, -0.0}, -0.0},
      {"_max_unordered_zeros_2", "_max", {-0.0, 0.0}, 0.0},
      {"_max_nan_first", "_max", {kNaN, 1}, kNaN},
      {"_max_nan_second", "_max", {1, kNaN}, kNaN},
      {"_min", "_min", {1, 2}, 1},
      {"_min_nan_second", "_min", {1, kNaN}, kNaN},
      {"abs_negative_zero", "abs", {-0.0}, 0.0},
      {"abs_negative_infinity", "abs", {-kInf}, kInf},
      {"abs_nan", "abs", {kNaN}, kNaN},
      {"round_half", "round", {2.5}, 3},
      {"round_negative_half", "round", {-2.5}, -2},
      {"round_to_positive_zero", "round", {-0.5}, 0.0},
      {"round_nan", "round", {kNaN}, kNaN},
      {"round_infinity", "round", {-kInf}, -kInf},
      {"pow_nan_0", "pow", {kNaN, 0}, 1},
      {"pow_1_infinity", "pow", {1, kInf}, kNaN},
      {"pow_nan_infinity", "pow", {kNaN, kInf}, kInf},
      {"pow_nan_minus_infinity", "pow", {kNaN, -kInf}, 0.0},
      {"pow_cube_root_of_negative", "pow", {-8, 1.0 / 3}, kNaN},
      {"pow_minus_infinity_odd", "pow", {-kInf, -3}, -0.0},
      {"pow_minus_infinity_even", "pow", {-kInf, -2}, -0.0},
      {"pow_exact", "pow", {2, 10}, 1024},
      {"atan2_ordinate_first", "atan2", {1, 0}, std::atan2(1.0, 0.0)},
      {"floor", "floor", {-1.5}, -2},
      {"ceil", "ceil", {-1.5}, -1.0},
      {"sqrt", "sqrt", {-1}, kNaN},
      {"log", "log", {0}, -kInf},
  };
  for (const Case& k : cases) {
    if (k.function[0] == '_') {  // private: called directly
      // The third character tells the two apart: 'a' in "_max", 'i' in "_min". Any other name with
      // a leading underscore would run as _min, and both read args[0] and args[1], so such a row
      // needs two arguments.
      const double r = k.function[1] == 'm' && k.function[2] == 'a' ? math->_max(k.args[0], k.args[1])
                                                                    : math->_min(k.args[0], k.args[1]);
      EXPECT_TRUE(sameDouble(r, k.expected)) << k.name;
      continue;
    }
    std::vector<Atom> args;
    // The values go in as Numbers, because an integer atom could not carry -0.0, NaN or an
    // infinity.
    for (double d : k.args) args.push_back(c.num(d));
    EXPECT_TRUE(sameDouble(call(k.function, args), k.expected)) << k.name;
  }
}

TEST_F(MathClassTest, MaxAndMinConvertRestArgumentsUntilANaN) {
  // Its primitive value is 100 and it counts how often that value is asked for, which makes a
  // conversion visible to the test.
  auto* counted = f.kept.keep(new (f.gc) vm_test::TestObject(&g_plainVTable, atom::fromInteger(100)));
  // A reference, so that each check below reads the current count and not the one from this point.
  const int& valueOfCalls = counted->valueCalls;
  // The rest argument "3" is converted; a NaN stops before later ones.
  EXPECT_EQ(call("max", {atom::fromInteger(1), atom::fromInteger(2), c.str("3")}), 3);
  // The NaN stands second here, in the rest arguments in the next call and first in the last one.
  // In all three the counting object comes after it, so a single conversion in any of them would
  // make the count differ from 0.
  EXPECT_TRUE(std::isnan(call("max", {atom::fromInteger(1), c.num(kNaN), counted->toAtom()})));
  EXPECT_TRUE(std::isnan(call("min", {atom::fromInteger(1), atom::fromInteger(2), c.num(kNaN), counted->toAtom()})));
  EXPECT_TRUE(std::isnan(call("max", {c.num(kNaN), atom::fromInteger(2), counted->toAtom()})));
  EXPECT_EQ(valueOfCalls, 0);
  EXPECT_EQ(call("max", {atom::fromInteger(1), atom::fromInteger(2), counted->toAtom()}), 100);
  // Exactly one conversion: comparing the argument and returning it as the maximum must not ask
  // the object for its value twice.
  EXPECT_EQ(valueOfCalls, 1);
}

TEST_F(MathClassTest, RandomIsSeededFromTheClockAtConstruction) {
  // The state was seeded from the millisecond clock when the class object
  // was made: a value a little before now, the tap mask and the maximum.
  const zemplar::TRandomFast seed = math->seed();
  EXPECT_EQ(seed.uXorMask, 0x48000000u);
  EXPECT_EQ(seed.uSequenceLength, 0x7FFFFFFFu);
  const std::uint32_t now = std::uint32_t(vmpiGetTimeMillis());
  // Unsigned subtraction stays right when the truncated clock wraps: with now = 5 and a seed of
  // 0xFFFFFFFB the difference is 10. A seed later than now would give a huge difference and fail.
  EXPECT_LE(now - seed.uValue, 60000u) << "seeded within the last minute";
  // Each call is one step of the generator on that state.
  zemplar::TRandomFast copy = seed;
  for (int i = 0; i < 100; ++i) {
    // The copy starts from the same state and takes one step per iteration, as the class object
    // does, so the two sequences must agree exactly. An additional call of random on either side
    // would put them out of step.
    const double expected = zemplar::MathUtils::random(copy);
    const double r = call("random", {});
    EXPECT_EQ(r, expected);
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
    // Multiplying by 2^31 only changes the exponent of a double and so loses nothing. The product
    // is whole exactly when r is a multiple of 2^-31.
    EXPECT_EQ(r * 2147483648.0, std::floor(r * 2147483648.0)) << "a multiple of 2^-31";
  }
}

TEST_F(MathClassTest, ConstantsArgumentsAndRefusals) {
  struct Constant {
    const char* name;
    double value;
  };
  const Constant constants[] = {
      {"E", 2.718281828459045},         {"LN10", 2.302585092994046},  {"LN2", 0.6931471805599453},
      {"LOG10E", 0.4342944819032518},   {"LOG2E", 1.4426950408889634}, {"PI", 3.141592653589793},
      {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
  };
  // Compared without tolerance: each literal must round to the very double that the class holds.
  for (const Constant& k : constants) EXPECT_EQ(c.number(c.getPublic(math->toAtom(), k.name)), k.value) << k.name;
  EXPECT_EQ(math->m_slots.NegInfinity, -kInf);

  struct Refusal {
    const char* name;
    std::function<void()> run;
    const char* className;
    std::int32_t id;
  };
  // The argument count is checked in both directions, too few for abs and pow and too many for
  // random, with the same error 1063. Calling and constructing the class object have separate ids,
  // 1075 and 1076.
  const Refusal refusals[] = {
      {"call", [&] { c.callClass(math, {atom::fromInteger(1)}); }, "TypeError", 1075},
      {"construct", [&] { c.construct(math); }, "TypeError", 1076},
      {"abs_without_argument", [&] { call("abs", {}); }, "ArgumentError", 1063},
      {"random_with_argument", [&] { call("random", {atom::fromInteger(1)}); }, "ArgumentError", 1063},
      {"pow_one_argument", [&] { call("pow", {atom::fromInteger(1)}); }, "ArgumentError", 1063},
      {"store_to_constant", [&] { f.toplevel->setPublicProperty(math->toAtom(), f.core->internStringLatin1("PI"),
                                                                atom::fromInteger(3)); },
       "ReferenceError", 1074},
  };
  for (const Refusal& r : refusals) {
    const vm_test::ThrownError e = c.thrown(r.run);
    EXPECT_EQ(e.className, r.className) << r.name;
    EXPECT_EQ(e.id, r.id) << r.name;
  }
}

}  // namespace
