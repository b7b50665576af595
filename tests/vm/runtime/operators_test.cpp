// tests/vm/runtime/operators_test.cpp: comparison, equality, logical not,
// arithmetic, bitwise operators and the inlined Math functions of compiled
// code, as tables of operands in their machine forms.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "tests/support/test_numbers.h"
#include "tests/vm/core/late_binding_test_support.h"
#include "vm/runtime/arithmetic.h"
#include "vm/runtime/comparison.h"

namespace {

using namespace zemplar;


// Calls the operator routines of compiled code directly and compares each result with a fixed
// value. Two tests hold 0/1 or int32 results in tables, one holds a table of doubles, and the
// addition test asserts case by case because its results are texts and atoms. A table row pairs a
// label with a closure, and a loop runs the closures and prints the label on a mismatch. The
// fixture supplies the environment passed as first argument and the core that makes the String,
// double and atom operands.
class OperatorsTest : public ::testing::Test {
 protected:
  // Gives a boxed string, for parameters in atom form; string() below gives the bare String
  // pointer that the Str forms take.
  Atom str(const char* s) { return vm_test::str(f.core, s); }
  String* string(const char* s) { return f.core->newStringLatin1(s); }
  Atom num(double d) { return f.core->allocDouble(d); }
  std::string text(Atom a) { return vm_test::text(f.core->atomToString(a)); }

  // GoogleTest builds a new fixture object for each test, so a test starts with its own copy of
  // this member.
  vm_test::LateFixture f;
};

TEST_F(OperatorsTest, ComparisonAndEquality) {
  MethodEnv* e = f.env;
  struct Case {
    const char* name;
    // The operands are made inside the closure, so a String or double is allocated when its row
    // runs and not while the table is being built.
    std::function<std::int32_t()> run;
    std::int32_t expected;
  };
  // Relational rows with NaN expect 0, so "less or equal" can't be computed as "not greater".
  // Mixed signs compare by value: -1 < 0u gives 1, where a plain C++ comparison would turn -1 into
  // 4294967295. Strings, booleans and null become numbers against a number: "9" < 10 is 9 < 10,
  // "x" is NaN, 2.5 > true is 2.5 > 1. Loose equality converts, so 1 equals "1", while the strict
  // form gives 0 there. Machine booleans count by being nonzero, so 1 equals 2.
  const Case cases[] = {
      {"nan_le_one", [&] { return aotLessEqualsNumNum(e, kNaN, 1); }, 0},
      {"nan_gt_one", [&] { return aotGreaterThanNumNum(e, kNaN, 1); }, 0},
      {"one_gt_nan", [&] { return aotGreaterThanNumNum(e, 1, kNaN); }, 0},
      {"nan_ge_nan", [&] { return aotGreaterEqualsNumNum(e, kNaN, kNaN); }, 0},
      {"atom_nan_le_int", [&] { return aotLessEqualsAtomInt(e, num(kNaN), 1); }, 0},
      {"undefined_gt_int", [&] { return aotGreaterThanAtomInt(e, atom::kUndefined, 0); }, 0},
      {"minus_one_lt_uint_zero", [&] { return aotLessThanIntUint(e, -1, 0u); }, 1},
      {"uint_max_gt_minus_one", [&] { return aotGreaterThanUintInt(e, 4294967295u, -1); }, 1},
      {"uint_max_le_minus_one", [&] { return aotLessEqualsUintInt(e, 4294967295u, -1); }, 0},
      {"minus_zero_lt_zero", [&] { return aotLessThanNumNum(e, -0.0, 0.0); }, 0},
      {"minus_zero_ge_zero", [&] { return aotGreaterEqualsNumNum(e, -0.0, 0.0); }, 1},
      {"string_lt_int", [&] { return aotLessThanAtomInt(e, str("9"), 10); }, 1},
      {"int_lt_string_text", [&] { return aotLessThanIntAtom(e, 1, str("x")); }, 0},
      {"uint_lt_atom_string", [&] { return aotLessThanUintAtom(e, 2, str("10")); }, 1},
      {"num_gt_atom", [&] { return aotGreaterThanNumAtom(e, 2.5, atom::kTrue); }, 1},
      {"uint_gt_atom_null", [&] { return aotGreaterThanUintAtom(e, 1, atom::kNullObject); }, 1},
      {"int_one_eq_string_one", [&] { return aotEqualsAtomStr(e, atom::fromInteger(1), string("1")); }, 1},
      {"int_one_strict_string_one", [&] { return aotStrictEqualsAtomStr(e, atom::fromInteger(1), string("1")); }, 0},
      {"number_three_strict_int", [&] { return aotStrictEqualsAtomInt(e, num(3.0), 3); }, 1},
      {"null_eq_undefined", [&] { return aotEqualsAtomAtom(e, atom::kNullObject, atom::kUndefined); }, 1},
      {"null_strict_undefined", [&] { return aotStrictEqualsAtomAtom(e, atom::kNullObject, atom::kUndefined); }, 0},
      {"null_string_eq_null_object", [&] { return aotEqualsStrObj(e, nullptr, nullptr); }, 1},
      {"nan_ne_nan", [&] { return aotEqualsNumNum(e, kNaN, kNaN); }, 0},
      {"uint_max_eq_num", [&] { return aotEqualsUintNum(e, 4294967295u, 4294967295.0); }, 1},
      {"minus_one_ne_uint_max", [&] { return aotEqualsIntUint(e, -1, 4294967295u); }, 0},
      {"bools", [&] { return aotEqualsBoolBool(e, 1, 2); }, 1},
      {"true_eq_int_one", [&] { return aotEqualsAtomBool(e, atom::fromInteger(1), 1); }, 1},
      {"strings_by_text", [&] { return aotEqualsStrStr(e, string("ab"), string("ab")); }, 1},
      {"strict_strings_by_text", [&] { return aotStrictEqualsStrStr(e, string("ab"), string("ab")); }, 1},
      {"same_object", [&] { return aotStrictEqualsObjObj(e, f.dyn, f.dyn); }, 1},
      {"other_objects", [&] { return aotEqualsObjObj(e, f.dyn, f.object); }, 0},
      {"uint_strict_number", [&] { return aotStrictEqualsAtomUint(e, num(4294967295.0), 4294967295u); }, 1},
      {"strict_nan", [&] { return aotStrictEqualsAtomNum(e, num(kNaN), kNaN); }, 0},
      {"not_empty_string", [&] { return aotNotStr(e, string("")); }, 1},
      {"not_null_string", [&] { return aotNotStr(e, nullptr); }, 1},
      {"not_string_zero", [&] { return aotNotStr(e, string("0")); }, 0},
      {"not_nan", [&] { return aotNotAtom(e, num(kNaN)); }, 1},
      {"not_object", [&] { return aotNotObj(e, f.dyn); }, 0},
      {"not_uint", [&] { return aotNotUint(e, 0x80000000u); }, 0},
      {"not_false", [&] { return aotNotBool(e, 0); }, 1},
  };
  // EXPECT_EQ doesn't end the test on a mismatch, so the remaining rows still run and report.
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

TEST_F(OperatorsTest, Arithmetic) {
  MethodEnv* e = f.env;
  struct Case {
    const char* name;
    std::function<double()> run;
    double expected;  // NaN: any NaN
  };
  // The ToNum forms compute in double, so int and uint operands don't wrap: 2147483647 + 1 is
  // 2147483648, 0u - 1u is -1, and 65536 * 65536 is 4294967296. Dividing by integer zero follows
  // the Number rules: infinity with the dividend's sign, or NaN for 0 / 0. The -0 in "num_by_int"
  // is an int literal and so plain 0, which makes the result positive infinity.
  const Case cases[] = {
      {"int_sum_does_not_wrap", [&] { return aotAddIntIntToNum(e, 2147483647, 1); }, 2147483648.0},
      {"uint_difference", [&] { return aotSubUintUintToNum(e, 0, 1); }, -1.0},
      {"uint_sum", [&] { return aotAddUintUintToNum(e, 4294967295u, 1); }, 4294967296.0},
      {"num_plus_uint", [&] { return aotAddNumUintToNum(e, 0.5, 4294967295u); }, 4294967295.5},
      {"one_by_zero", [&] { return aotDivIntIntToNum(e, 1, 0); }, kInf},
      {"minus_one_by_zero", [&] { return aotDivIntIntToNum(e, -1, 0); }, -kInf},
      {"zero_by_zero", [&] { return aotDivIntIntToNum(e, 0, 0); }, kNaN},
      {"int_product", [&] { return aotMulIntIntToNum(e, 65536, 65536); }, 4294967296.0},
      {"int_minus_num", [&] { return aotSubIntNum(e, 1, 0.25); }, 0.75},
      {"num_by_int", [&] { return aotDivNumInt(e, 1.0, -0); }, kInf},
      {"int_minus_undefined", [&] { return aotSubIntAtomToNum(e, 1, atom::kUndefined); }, kNaN},
      {"int_minus_string", [&] { return aotSubIntAtomToNum(e, 10, str("4")); }, 6},
      {"string_by_int", [&] { return aotDivAtomIntToNum(e, str("9"), 2); }, 4.5},
      {"decrement_string", [&] { return aotDecrementAtomToNum(e, str("5")); }, 4},
      {"decrement_null", [&] { return aotDecrementAtomToNum(e, atom::kNullObject); }, -1},
      {"increment_int_to_num", [&] { return aotIncrementIntToNum(e, 2147483647); }, 2147483648.0},
      {"decrement_uint_to_num", [&] { return aotDecrementUintToNum(e, 0); }, -1.0},
      {"sqrt", [&] { return aotMathSqrt(e, 2.25); }, 1.5},
      {"sqrt_negative", [&] { return aotMathSqrt(e, -1); }, kNaN},
      {"cos_zero", [&] { return aotMathCos(e, 0); }, 1},
      {"acos_one", [&] { return aotMathAcos(e, 1); }, 0},
      {"sin_zero", [&] { return aotMathSin(e, -0.0); }, -0.0},
  };
  for (const Case& c : cases) {
    const double got = c.run();
    // NaN is unequal to itself, so such a row needs isnan; EXPECT_EQ would fail even for the right
    // result.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.name << " gave " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
  // 0.0 == -0.0 holds, so the sign bit has to be read to see that zero was negated.
  EXPECT_TRUE(std::signbit(aotNegateNum(e, 0.0)));
  EXPECT_TRUE(std::isnan(aotNegateNum(e, kNaN)));
  // The same operand gives 2147483648 in the ToNum form above; here the result stays an int, so
  // 2147483647 + 1 becomes -2147483648.
  EXPECT_EQ(aotIncrementInt(e, 2147483647), INT32_MIN) << "an int result wraps";
  EXPECT_EQ(aotDecrementInt(e, INT32_MIN), 2147483647);
}

// Addition joins texts when an operand is a String value and otherwise adds numbers. The suffix of
// a routine names the form its result is delivered in, so the same sum can be checked as an atom
// and as a String.
TEST_F(OperatorsTest, GeneralAddition) {
  MethodEnv* e = f.env;
  EXPECT_EQ(text(aotAddAtomIntToAtom(e, str("1"), 1)), "11");
  EXPECT_TRUE(std::isnan(f.core->toNumber(aotAddAtomIntToAtom(e, atom::kUndefined, 1))));
  // Reading the sum back with toNumber makes the check independent of whether the atom holds an
  // integer or a double.
  EXPECT_EQ(f.core->toNumber(aotAddAtomIntToAtom(e, atom::fromInteger(268435455), 1)), 268435456.0);
  // Beside a real String a null String contributes the text "null", unlike the sum of two nulls
  // below.
  EXPECT_EQ(vm_test::text(aotAddStrStrToStr(e, string("a"), nullptr)), "anull");
  EXPECT_EQ(vm_test::text(aotAddStrNumToStr(e, string("n="), 0.1)), "n=0.1");
  EXPECT_EQ(vm_test::text(aotAddStrIntToStr(e, string(""), -7)), "-7");
  EXPECT_EQ(vm_test::text(aotAddStrUintToStr(e, string("u"), 4294967295u)), "u4294967295");
  EXPECT_EQ(vm_test::text(aotAddStrBoolToStr(e, string("b"), 1)), "btrue");
  EXPECT_EQ(vm_test::text(aotAddStrAtomToStr(e, string("x"), atom::kUndefined)), "xundefined");
  EXPECT_EQ(vm_test::text(aotAddAtomStrToStr(e, atom::kNullObject, string("!"))), "null!");
  EXPECT_EQ(text(aotAddAtomStrToAtom(e, atom::fromInteger(2), string("3"))), "23");
  // Two null Strings are no String values: their sum is the number 0.
  EXPECT_EQ(aotAddStrStrToAtom(e, nullptr, nullptr), atom::fromInteger(0));
  // The sum is made first and converted afterwards, so the result is the text of the number 0 and
  // not "nullnull".
  EXPECT_EQ(vm_test::text(aotAddStrStrToStr(e, nullptr, nullptr)), "0");
  EXPECT_EQ(text(aotAddAtomObjToAtom(e, atom::fromInteger(1), nullptr)), "1") << "null is 0 in a sum of numbers";
}

// Operands are reduced to 32 bits before the operation, and results come back as int32 even when
// both operands are uint.
TEST_F(OperatorsTest, Bitwise) {
  MethodEnv* e = f.env;
  struct Case {
    const char* name;
    std::function<std::int32_t()> run;
    std::int32_t expected;
  };
  // Numbers are truncated and taken modulo 2^32: 4294967298 becomes 2, so 1 | 2 is 3, and -1e10
  // becomes -10000000000 + 2 * 4294967296 = -1410065408. NaN becomes 0, so 4 | NaN is 4. A shift
  // count uses its low five bits: 33 acts as 1 and gives -8 >> 1 = -4, -1 acts as 31, and 32 acts
  // as 0, so 3.9 << 32 is just the truncated 3.
  const Case cases[] = {
      {"and_number_atom", [&] { return aotBitAndAtomInt(e, num(4294967295.0), 255); }, 255},
      {"and_string_atom", [&] { return aotBitAndAtomInt(e, str("0x0F"), 0xFF); }, 15},
      {"and_uint_int", [&] { return aotBitAndInt(e, 0xF0F0F0F0u, -1); }, std::int32_t(0xF0F0F0F0u)},
      {"and_uints", [&] { return aotBitAndUintUint(e, 0x80000001u, 0x80000003u); }, std::int32_t(0x80000001u)},
      {"or_int_num", [&] { return aotBitOrIntNum(e, 1, 4294967298.0); }, 3},
      {"or_int_nan", [&] { return aotBitOrIntNum(e, 4, kNaN); }, 4},
      {"or_int_uint", [&] { return aotBitOrIntUint(e, 1, 0x80000000u); }, INT32_MIN + 1},
      {"shift_right_33", [&] { return aotShiftRightInt(e, -8, 33); }, -4},
      {"shift_right_negative_count", [&] { return aotShiftRightInt(e, 256, -1); }, 0},
      {"shift_right_num", [&] { return aotShiftRightNumInt(e, -1e10, 0); }, -1410065408},
      {"shift_left_into_sign", [&] { return aotShiftLeftNumInt(e, 1.0, 31); }, INT32_MIN},
      {"shift_left_32", [&] { return aotShiftLeftNumInt(e, 3.9, 32); }, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

}  // namespace
