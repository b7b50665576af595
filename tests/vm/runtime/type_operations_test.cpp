// tests/vm/runtime/type_operations_test.cpp: type tests, coercions,
// conversions and null tests of compiled code: type cells (none, unresolved,
// resolved), class operands given as values, the null of the target type
// when `as` fails, and the edges of the conversions.
#include "vm/runtime/type_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "tests/vm/core/late_binding_test_support.h"
#include "vm/core/namespace.h"
#include "vm/core/toplevel.h"

namespace {

using namespace zemplar;

// The tests play the part of compiled code: a type cell is a local Traits pointer passed by
// address, so a null address means no cell and a cell holding null means a type not yet resolved.
// f.object is an instance of the Base type and f.dyn is not, which gives each check a matching and
// a failing value.
class TypeOperationsTest : public ::testing::Test {
 protected:
  Traits* builtin(BuiltinType t) { return f.core->builtinTraits(t); }
  ScriptObject* classOf(std::uint32_t builtinIndex) { return f.toplevel->getBuiltinClass(builtinIndex); }
  Atom str(const char* s) { return vm_test::str(f.core, s); }
  std::string text(const String* s) { return vm_test::text(s); }
  // Gives 0 when nothing is thrown, which the null tests at the end rely on. Tests that also need
  // the message call thrownBy directly.
  std::int32_t errorOf(const std::function<void()>& run) { return vm_test::thrownBy(f.core, run).id; }

  vm_test::LateFixture f;
};

TEST_F(TypeOperationsTest, IsAndAs) {
  MethodEnv* env = f.env;
  Traits* base = f.baseVTable->traits();
  Traits* unresolved = nullptr;
  EXPECT_EQ(aotIsTypeAtom(env, nullptr, atom::kUndefined), 1) << "no cell: the any type";
  EXPECT_EQ(aotIsTypeAtom(env, &unresolved, f.object->toAtom()), 0) << "an unresolved type holds nothing";
  EXPECT_EQ(aotIsTypeObj(env, &base, f.object), 1);
  EXPECT_EQ(aotIsTypeObj(env, &base, f.dyn), 0);
  Traits* intType = builtin(BuiltinType::Int);
  // The test goes by value, not by storage: 3.0 boxed as a double is still an int.
  EXPECT_EQ(aotIsTypeAtom(env, &intType, f.core->allocDouble(3.0)), 1);

  ScriptObject* intClass = f.toplevel->coreClass(Toplevel::CoreClass::Int);
  ScriptObject* stringClass = f.toplevel->coreClass(Toplevel::CoreClass::String);
  // A failed `as` gives the null that belongs to the target: the object null for int, the String
  // null for String, and a plain null pointer when the result is asked for as a String pointer.
  EXPECT_EQ(aotAsTypeLateAtomToAtom(env, str("x"), intClass), atom::kNullObject);
  EXPECT_EQ(aotAsTypeLateAtomToAtom(env, atom::fromInteger(3), intClass), atom::fromInteger(3));
  EXPECT_EQ(aotAsTypeLateAtomToAtom(env, atom::fromInteger(3), stringClass), atom::kNullString);
  EXPECT_EQ(aotAsTypeLateAtomToStr(env, atom::fromInteger(3), stringClass), nullptr);
  EXPECT_EQ(aotAsTypeLateNumToAtom(env, 2.5, intClass), atom::kNullObject);
  EXPECT_EQ(aotAsTypeLateObjToObj(env, f.object, f.toplevel->objectClass()), f.object);
  EXPECT_EQ(aotIsTypeLateAtom(env, str("x"), stringClass->toAtom()), 1);
  EXPECT_EQ(aotInstanceOfAtomObj(env, f.dyn->toAtom(), f.toplevel->objectClass()), 1);
  // A null value is an instance of nothing and gives 0 without an error, whereas undefined in the
  // same place throws 1010, as the table below shows.
  EXPECT_EQ(aotInstanceOfAtomObj(env, atom::kNullObject, f.toplevel->objectClass()), 0);
  EXPECT_EQ(text(aotTypeOfAtom(env, atom::kNullObject)), "object");
  EXPECT_EQ(text(aotTypeOfAtom(env, atom::fromInteger(1))), "number");

  struct Error {
    const char* name;
    std::function<void()> run;
    std::int32_t id;
  };
  // The same plain object is refused with 1041 by `as` and with 1040 by instanceof, so the id
  // depends on the operator. 1010 can come from either side: from an undefined class operand, or
  // from an undefined value tested by instanceof.
  const Error errors[] = {
      {"class_operand_string", [&] { static_cast<void>(aotIsTypeLateAtom(env, atom::kTrue, str("C"))); }, 1009},
      {"class_operand_undefined", [&] { static_cast<void>(aotIsTypeLateAtom(env, atom::kTrue, atom::kUndefined)); },
       1010},
      {"class_operand_plain_object", [&] { static_cast<void>(aotAsTypeLateAtomToAtom(env, atom::kTrue, f.dyn)); },
       1041},
      {"instanceof_non_class", [&] { static_cast<void>(aotInstanceOfAtomObj(env, atom::kTrue, f.dyn)); }, 1040},
      {"instanceof_undefined",
       [&] { static_cast<void>(aotInstanceOfAtomObj(env, atom::kUndefined, f.toplevel->objectClass())); }, 1010},
  };
  for (const Error& e : errors) EXPECT_EQ(errorOf(e.run), e.id) << e.name;
}

TEST_F(TypeOperationsTest, Coercions) {
  MethodEnv* env = f.env;
  Traits* base = f.baseVTable->traits();
  Traits* unresolved = nullptr;
  Traits* ns = builtin(BuiltinType::Namespace);
  EXPECT_EQ(aotCoerceAtomToObj(env, &unresolved, atom::kUndefined), nullptr) << "nulls never look at the cell";
  EXPECT_EQ(aotCoerceAtomToObj(env, &base, f.object->toAtom()), f.object);
  // The object does match the Base cell, so no error is raised; the result is null because of the
  // form asked for.
  EXPECT_EQ(aotCoerceAtomToQName(env, &base, f.object->toAtom()), nullptr) << "no QName object";
  Namespace* publicNs = f.core->publicNamespace();
  EXPECT_EQ(aotCoerceAtomToNs(env, &ns, publicNs->toAtom()), publicNs);
  // Coercion and conversion part here: coercing undefined to String gives null, while converting
  // it, two lines down, spells out "undefined".
  EXPECT_EQ(aotCoerceAtomToStr(env, atom::kUndefined), nullptr);
  EXPECT_EQ(text(aotCoerceAtomToStr(env, atom::fromInteger(4))), "4");
  EXPECT_EQ(text(aotConvertAtomToStr(env, atom::kUndefined)), "undefined");
  EXPECT_EQ(text(aotConvertObjToStr(env, nullptr)), "null");
  EXPECT_EQ(text(aotConvertNumToStr(env, -0.0)), "0");
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  const vm_test::ThrownError unrelated =
      vm_test::thrownBy(f.core, [&] { static_cast<void>(aotCoerceAtomToObj(env, &base, f.dyn->toAtom())); });
  EXPECT_EQ(unrelated.id, 1034);
  // Matching just the end of the message keeps the test independent of how the source object is
  // spelled.
  EXPECT_NE(unrelated.message.find("to Base."), std::string::npos) << unrelated.message;
  f.core->setDebugger(nullptr);
  // With a value that isn't null the cell does matter: an unresolved type accepts no object, so
  // this fails like an unrelated type, with 1034.
  EXPECT_EQ(errorOf([&] { static_cast<void>(aotCoerceAtomToObj(env, &unresolved, f.object->toAtom())); }), 1034);
  EXPECT_EQ(errorOf([&] { static_cast<void>(aotCoerceAtomToArray(env, &base, atom::fromInteger(3))); }), 1034);
}

TEST_F(TypeOperationsTest, ConversionsAndNullTests) {
  MethodEnv* env = f.env;
  const double nan = std::nan("");
  struct IntCase {
    double in;
    std::int32_t out;
  };
  // Fractions are cut toward zero and the rest is taken modulo 2^32, then read as signed. So 2^32
  // + 5 gives 5, 2^31 wraps to INT32_MIN, and -2147483649 + 2^32 gives 2147483647. NaN and
  // infinity give 0. A plain C++ cast can't replace this, since it is undefined for doubles
  // outside the int range.
  const IntCase ints[] = {{nan, 0},
                          {INFINITY, 0},
                          {-1.9, -1},
                          {4294967296.0 + 5, 5},
                          {2147483648.0, INT32_MIN},
                          {-2147483649.0, 2147483647},
                          {1e20, 1661992960}};
  for (const IntCase& c : ints) {
    EXPECT_EQ(aotNumToInt(env, c.in), c.out) << c.in;
    // The same number boxed as an atom has to convert exactly like the raw double.
    EXPECT_EQ(aotAtomToInt(env, f.core->allocDouble(c.in)), c.out) << c.in;
  }
  EXPECT_EQ(aotNumToUint(env, -1.0), 4294967295u);
  EXPECT_EQ(aotAtomToUint(env, atom::fromInteger(-2)), 4294967294u);
  EXPECT_EQ(aotAtomToInt(env, str(" 12 ")), 12);
  // Undefined becomes NaN, but null becomes 0, so the two can't share a path in numeric
  // conversion.
  EXPECT_TRUE(std::isnan(aotAtomToNum(env, atom::kUndefined)));
  EXPECT_EQ(aotAtomToNum(env, atom::kNullObject), 0.0);
  // Going through a signed int on the way would give -1.0 here.
  EXPECT_EQ(aotUintToNum(env, 4294967295u), 4294967295.0);

  struct BoolCase {
    Atom in;
    std::int32_t out;
  };
  // A string is false just when it is empty or null, so "0" is true even though it reads as the
  // number zero. NaN is false, and a negative number is true like any other nonzero one.
  const BoolCase bools[] = {{atom::kUndefined, 0}, {atom::kNullString, 0},        {str(""), 0},
                            {str("0"), 1},         {f.core->allocDouble(nan), 0}, {atom::fromInteger(-3), 1},
                            {f.dyn->toAtom(), 1}};
  for (const BoolCase& c : bools) {
    EXPECT_EQ(aotAtomToBool(env, c.in), c.out);
    // The branch form must agree with the value form on each input, or a condition would depend on
    // which one the compiled code uses.
    EXPECT_EQ(aotAtomToBoolBranch(env, c.in), c.out);
  }
  EXPECT_EQ(aotStrToBool(env, nullptr), 0);
  // The result is brought to exactly 1, so callers may compare it or store it as a Boolean.
  EXPECT_EQ(aotBoolToBool(env, 2), 1);
  // With just the top bit set the word is negative as an int, so a signed "greater than zero" test
  // would wrongly give 0.
  EXPECT_EQ(aotUintToBool(env, 0x80000000u), 1);

  // Undefined turns into null here, while other values, false included, pass through unchanged.
  EXPECT_EQ(aotAtomToObject(env, atom::kUndefined), atom::kNullObject);
  EXPECT_EQ(aotAtomToObject(env, atom::kFalse), atom::kFalse);
  // A null pointer carries no type, so the null atom is chosen by the form called: the String null
  // here, the object null on the next line.
  EXPECT_EQ(aotStrToAny(env, nullptr), atom::kNullString);
  EXPECT_EQ(aotObjToAny(env, nullptr), atom::kNullObject);
  EXPECT_EQ(atom::kind(aotIntToAny(env, 1 << 28)), AtomKind::Double) << "beyond the integer atoms";
  EXPECT_EQ(atom::kind(aotNumToAny(env, -0.0)), AtomKind::Double) << "-0 stays a Number";

  // Undefined and null are told apart by id: 1010 for undefined, 1009 for null of either kind.
  EXPECT_EQ(errorOf([&] { aotNullCheckAtom(env, atom::kUndefined); }), 1010);
  EXPECT_EQ(errorOf([&] { aotNullCheckObject(env, atom::kNullString); }), 1009);
  EXPECT_EQ(errorOf([&] { aotNullCheckStr(env, nullptr); }), 1009);
  EXPECT_EQ(errorOf([&] { aotNullCheckNum(env, nan); }), 0) << "value types have no null";
  EXPECT_EQ(errorOf([&] { aotNullCheckObj(env, f.object); }), 0);
}

}  // namespace
