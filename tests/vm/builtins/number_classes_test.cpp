// Number, int, uint and Boolean: conversions of their class objects, the
// formatting methods and their range errors, the prototype functions and
// their receiver checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/test_numbers.h"
#include "tests/vm/builtins/builtin_calls_test_support.h"
#include "vm/builtins/number_class.h"

namespace {

using zemplar::Atom;
using zemplar::ClassClosure;
namespace atom = zemplar::atom;
using Core = zemplar::Toplevel::CoreClass;

// Not the same as passing undefined or null, which are atoms of their own and do reach the callee.
// It must also differ from fromInteger(0), or the row "precision_0" would run without its
// argument.
constexpr Atom kNone = 0;  // a row without this argument

class NumberClassesTest : public ::testing::Test {
 protected:
  vm_test::ToplevelFixture f;
  // Takes f in its constructor, so f has to be declared before it.
  vm_test::BuiltinCalls c{f};
  ClassClosure* cls(Core which) { return f.toplevel->coreClass(which); }
  Atom prototype(Core which) { return cls(which)->prototypeObject()->toAtom(); }
};

TEST_F(NumberClassesTest, CallingAndConstructingConvert) {
  struct Case {
    const char* name;
    Core cls;
    Atom argument;  // kNone: no argument
    const char* expected;
  };
  // The integer classes drop the fraction towards zero and reduce modulo 2^32. So -7.9 gives -7,
  // 4294967296 gives 0, 2147483648 becomes 2147483648 - 4294967296 = -2147483648 as an int, and -1
  // becomes 4294967295 as a uint. Number without an argument is 0, but with undefined it is NaN.
  // For Boolean only the empty text is false, so the text "false" is true.
  const Case cases[] = {
      {"number_none", Core::Number, kNone, "0"},
      {"number_text", Core::Number, c.str(" 12 "), "12"},
      {"number_undefined", Core::Number, atom::kUndefined, "NaN"},
      {"int_none", Core::Int, kNone, "0"},
      {"int_2_32", Core::Int, c.num(4294967296.0), "0"},
      {"int_wraps", Core::Int, c.num(2147483648.0), "-2147483648"},
      {"int_truncates", Core::Int, c.num(-7.9), "-7"},
      {"uint_minus_one", Core::Uint, atom::fromInteger(-1), "4294967295"},
      {"uint_none", Core::Uint, kNone, "0"},
      {"boolean_none", Core::Boolean, kNone, "false"},
      {"boolean_empty_text", Core::Boolean, c.str(""), "false"},
      {"boolean_text", Core::Boolean, c.str("false"), "true"},
      {"boolean_nan", Core::Boolean, c.num(kNaN), "false"},
  };
  for (const Case& k : cases) {
    std::vector<Atom> args;
    if (k.argument != kNone) args.push_back(k.argument);
    EXPECT_EQ(c.text(c.construct(cls(k.cls), args)), k.expected) << k.name;
    // Calling the class must convert just as constructing does, so one expected text serves both.
    EXPECT_EQ(c.text(c.callClass(cls(k.cls), args)), k.expected) << k.name << " (called)";
  }
  // The kinds of the results.
  EXPECT_TRUE(atom::is(c.construct(cls(Core::Uint), {atom::fromInteger(-1)}), zemplar::AtomKind::Double));
  // The result is the plain atom for true and not an object around it.
  EXPECT_EQ(c.construct(cls(Core::Boolean), {atom::fromInteger(2)}), atom::kTrue);
}

TEST_F(NumberClassesTest, FormattingMethods) {
  struct Case {
    const char* name;
    double value;
    const char* method;
    Atom argument;  // kNone: the default
    const char* expected;
  };
  // NaN and the infinities are answered before the radix is checked, so radix 99 or 1 does not
  // throw for them. The double nearest to 1.005 lies just below it and gives "1.00", while the one
  // for 0.05 lies just above and gives "0.1". toPrecision turns to exponent form once the exponent
  // reaches the precision: 123456 has exponent 5, which is not below 2, so it gives "1.2e+5". With
  // undefined or null it gives the shortest text instead.
  const Case cases[] = {
      {"shortest", 0.1 + 0.2, "toString", kNone, "0.30000000000000004"},
      {"radix_16", 255, "toString", atom::fromInteger(16), "ff"},
      {"radix_2_negative", -255, "toString", atom::fromInteger(2), "-11111111"},
      {"radix_drops_fraction", 0.5, "toString", atom::fromInteger(2), "0"},
      {"radix_36", 35, "toString", atom::fromInteger(36), "z"},
      {"radix_text", 255, "toString", c.str("16"), "ff"},
      {"nan_any_radix", kNaN, "toString", atom::fromInteger(99), "NaN"},
      {"infinity_radix_1", kInf, "toString", atom::fromInteger(1), "Infinity"},
      {"fixed_rounds_binary", 1.005, "toFixed", atom::fromInteger(2), "1.00"},
      {"fixed_up", 0.05, "toFixed", atom::fromInteger(1), "0.1"},
      {"fixed_none", 123.456, "toFixed", kNone, "123"},
      {"fixed_20", 1, "toFixed", atom::fromInteger(20), "1.00000000000000000000"},
      {"precision_exponent", 123456, "toPrecision", atom::fromInteger(2), "1.2e+5"},
      {"precision_small", 0.00012, "toPrecision", atom::fromInteger(2), "0.00012"},
      {"precision_21", 1, "toPrecision", atom::fromInteger(21), "1.00000000000000000000"},
      {"precision_undefined", 0.5, "toPrecision", atom::kUndefined, "0.5"},
      {"precision_null", 1e21, "toPrecision", atom::kNullObject, "1e+21"},
      {"exponential", 123456, "toExponential", atom::fromInteger(2), "1.23e+5"},
      {"exponential_negative_exponent", 0.00012, "toExponential", atom::fromInteger(1), "1.2e-4"},
  };
  for (const Case& k : cases) {
    std::vector<Atom> args;
    if (k.argument != kNone) args.push_back(k.argument);
    EXPECT_EQ(c.text(c.as3(c.num(k.value), k.method, args)), k.expected) << k.name;
    // The prototype function of the same name gives the same text.
    EXPECT_EQ(c.text(c.pub(c.num(k.value), k.method, args)), k.expected) << k.name << " (prototype)";
  }
}

TEST_F(NumberClassesTest, PrecisionAndRadixOutOfRange) {
  struct Case {
    const char* name;
    double value;
    const char* method;
    Atom argument;  // kNone: the default
    std::int32_t id;
    const char* message;  // null: not checked
  };
  // The rows sit just outside the accepted ranges: 2 to 36 for the radix, 0 to 20 for toFixed and
  // toExponential, 1 to 21 for toPrecision. Leaving out the argument of toPrecision is an error
  // like passing 0, unlike an explicit undefined, which the formatting test accepts.
  const Case cases[] = {
      {"radix_1", 10, "toString", atom::fromInteger(1), 1003, "The radix argument must be between 2 and 36; got 1."},
      {"radix_37", 10, "toString", atom::fromInteger(37), 1003, nullptr},
      {"fixed_21", 1, "toFixed", atom::fromInteger(21), 1002, nullptr},
      {"fixed_negative", 1, "toFixed", atom::fromInteger(-1), 1002, nullptr},
      {"exponential_minus_1", 1, "toExponential", atom::fromInteger(-1), 1002, nullptr},
      {"exponential_21", 1, "toExponential", atom::fromInteger(21), 1002, nullptr},
      {"precision_0", 1, "toPrecision", atom::fromInteger(0), 1002, nullptr},
      {"precision_22", 1, "toPrecision", atom::fromInteger(22), 1002, nullptr},
      {"precision_default_0", 1, "toPrecision", kNone, 1002, nullptr},
  };
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));  // messages are filled in with a debugger
  for (const Case& k : cases) {
    std::vector<Atom> args;
    if (k.argument != kNone) args.push_back(k.argument);
    // The class's method and the prototype function are separate entry points, and each must
    // refuse the same arguments with the same error.
    for (bool prototype : {false, true}) {
      const vm_test::ThrownError e = c.thrown([&] {
        if (prototype) static_cast<void>(c.pub(c.num(k.value), k.method, args));
        else static_cast<void>(c.as3(c.num(k.value), k.method, args));
      });
      EXPECT_EQ(e.className, "RangeError") << k.name;
      EXPECT_EQ(e.id, k.id) << k.name;
      if (k.message != nullptr) {
        // Searched for and not compared whole, because a message can start with its number, as
        // "Error #1063: " does in the throwError test.
        EXPECT_NE(e.message.find(k.message), std::string::npos) << k.name << ": " << e.message;
      }
    }
  }
  // Undone at the end, as the debugger is needed only for the message texts above.
  f.core->setDebugger(nullptr);
}

TEST_F(NumberClassesTest, IntAndUintFormatAsNumbers) {
  EXPECT_EQ(c.text(c.as3(atom::fromInteger(-255), "toString", {atom::fromInteger(16)})), "-ff");
  // The value is too large for an integer atom and goes in as a double. All 32 bits are set, so
  // the text is eight f digits without a sign.
  EXPECT_EQ(c.text(c.as3(c.num(4294967295.0), "toString", {atom::fromInteger(16)})), "ffffffff");
  EXPECT_EQ(c.text(c.as3(atom::fromInteger(7), "toFixed", {atom::fromInteger(2)})), "7.00");
  EXPECT_EQ(c.as3(atom::fromInteger(7), "valueOf"), atom::fromInteger(7));
  // The radix check holds for an integer receiver too, not only for fractional Numbers.
  EXPECT_EQ(c.thrown([&] { c.as3(atom::fromInteger(3), "toString", {atom::fromInteger(1)}); }).id, 1003);
}

TEST_F(NumberClassesTest, PrototypeFunctionsCheckTheirReceiver) {
  // Each prototype function applied to its own prototype object, to a value
  // of its type and to one of another type (TypeError 1004 naming it).
  struct Case {
    const char* name;
    Core cls;
    const char* function;
    Atom good;
    const char* goodText;
    Atom bad;
    const char* onPrototype;
  };
  // Whether a receiver fits is decided by its value as well as its kind. The integer atom 3 is
  // good for both int and uint, -1 is refused by uint, and 1.5 is refused by int although it is a
  // Number. The conversions of the class objects are not applied: 1 does not pass as a Boolean,
  // nor does the text "1" as a Number.
  const Case cases[] = {
      {"Number.prototype.toString", Core::Number, "toString", c.num(1.5), "1.5", c.str("1"), "0"},
      {"Number.prototype.valueOf", Core::Number, "valueOf", c.num(1.5), "1.5", atom::kTrue, "0"},
      {"int.prototype.toString", Core::Int, "toString", atom::fromInteger(3), "3", c.num(1.5), "0"},
      {"int.prototype.valueOf", Core::Int, "valueOf", atom::fromInteger(3), "3", c.num(1.5), "0"},
      {"uint.prototype.toString", Core::Uint, "toString", atom::fromInteger(3), "3", atom::fromInteger(-1), "0"},
      {"uint.prototype.valueOf", Core::Uint, "valueOf", atom::fromInteger(3), "3", c.num(-1), "0"},
      {"Boolean.prototype.toString", Core::Boolean, "toString", atom::kTrue, "true", atom::fromInteger(1), "false"},
      {"Boolean.prototype.valueOf", Core::Boolean, "valueOf", atom::kTrue, "true", c.str("true"), "false"},
  };
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  for (const Case& k : cases) {
    const Atom function = c.getPublic(prototype(k.cls), k.function);
    // A prototype object is accepted as receiver of its own functions and stands for the default
    // value of its class, 0 or false.
    EXPECT_EQ(c.text(c.callFunction(function, prototype(k.cls))), k.onPrototype) << k.name;
    EXPECT_EQ(c.text(c.callFunction(function, k.good)), k.goodText) << k.name;
    const vm_test::ThrownError e = c.thrown([&] { c.callFunction(function, k.bad); });
    EXPECT_EQ(e.className, "TypeError") << k.name;
    EXPECT_EQ(e.id, 1004) << k.name;
    // The row's name is also the method name expected in the message, so it has to be spelled
    // exactly as the VM reports it.
    EXPECT_NE(e.message.find(std::string("Method ") + k.name + " was invoked"), std::string::npos) << e.message;
  }
  f.core->setDebugger(nullptr);
  // The formatting prototype functions convert any receiver to a Number.
  const Atom toFixed = c.getPublic(prototype(Core::Int), "toFixed");
  // The function comes from int's prototype, yet the receiver becomes the Number 2.5 and keeps its
  // fraction. A conversion to int would have given "2.0".
  EXPECT_EQ(c.text(c.callFunction(toFixed, c.str("2.5"), {atom::fromInteger(1)})), "2.5");
}

TEST_F(NumberClassesTest, PrototypesAndConstants) {
  for (Core which : {Core::Number, Core::Int, Core::Uint}) {
    const Atom p = prototype(which);
    // toString and toLocaleString are one function; no prototype function
    // is enumerable.
    EXPECT_EQ(c.getPublic(p, "toString"), c.getPublic(p, "toLocaleString"));
    // A separate variable, because hasNext2 is given the object and the index as variables to work
    // on, while p stays as it was. Starting at index 0, a false from the first step means there is
    // nothing to enumerate.
    Atom object = p;
    std::int32_t index = 0;
    EXPECT_FALSE(f.toplevel->mainScriptEnv()->hasNext2(object, index));
  }
  auto* numbers = static_cast<zemplar::NumberClass*>(cls(Core::Number));
  // The literal rounds to the smallest positive double, 2^-1074, so equality here is exact.
  EXPECT_EQ(numbers->m_slots.MIN_VALUE, 4.9e-324);
  EXPECT_EQ(numbers->m_slots.MAX_VALUE, 1.7976931348623157e308);
  EXPECT_TRUE(std::isnan(numbers->m_slots.NaN));
  EXPECT_EQ(numbers->m_slots.DTOSTR_EXPONENTIAL, 3);
  // Read by public name and compared as text, which covers the value whatever kind of atom holds
  // it: 4294967295 is beyond the signed 32-bit range.
  EXPECT_EQ(c.text(c.getPublic(cls(Core::Uint)->toAtom(), "MAX_VALUE")), "4294967295");
  EXPECT_EQ(c.text(c.getPublic(cls(Core::Int)->toAtom(), "MIN_VALUE")), "-2147483648");
  EXPECT_EQ(c.text(c.getPublic(cls(Core::Boolean)->toAtom(), "length")), "1");
}

}  // namespace
