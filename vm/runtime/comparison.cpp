// vm/runtime/comparison.cpp: comparison, equality and logical not. Operands
// that are not both machine numbers are boxed and compared by the VM's
// operations (compare, equals, strictEquals), whose errors (default-value
// conversions of objects) pass through.
#include "vm/runtime/comparison.h"

#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/runtime/boxing.h"

namespace zemplar {

namespace {

// a < b is compare(a, b) true; a > b is compare(b, a) true; a <= b is
// compare(b, a) false (undefined, for NaN, makes all three false; every >=
// form compares machine numbers).
std::int32_t lessThan(MethodEnv* env, Atom a, Atom b) { return env->core()->compare(a, b) == atom::kTrue; }
// Compare answers only "less than", so the operands are handed over swapped: for a = 5, b = 3 it
// is asked whether 3 < 5, and the true atom becomes 1.
std::int32_t greaterThan(MethodEnv* env, Atom a, Atom b) { return env->core()->compare(b, a) == atom::kTrue; }
// The test must be for kFalse, not for "anything but kTrue". With a = NaN and b = 1, compare(1,
// NaN) is undefined, which is not kFalse, so the result is 0; a negated kTrue test would give 1.
// For a = b = 2, compare(2, 2) is false and the result is 1.
std::int32_t lessEquals(MethodEnv* env, Atom a, Atom b) { return env->core()->compare(b, a) == atom::kFalse; }
// Reduces the VM's boolean atom to the 0 or 1 that compiled code expects; an error raised by a
// conversion leaves through here without a result.
std::int32_t equals(MethodEnv* env, Atom a, Atom b) { return env->core()->equals(a, b) == atom::kTrue; }
std::int32_t strictEquals(MethodEnv* env, Atom a, Atom b) { return env->core()->strictEquals(a, b) == atom::kTrue; }

// Gives the logical not directly: 1 when ToBoolean of the atom is false, 0 when it is true.
std::int32_t isFalse(MethodEnv* env, Atom a) { return env->core()->toBooleanAtom(a) == atom::kFalse; }

}  // namespace

// A double holds each 32-bit integer exactly, so the conversion loses nothing and the answer
// equals that of an integer comparison.
std::int32_t aotLessThanIntInt(MethodEnv*, std::int32_t a, std::int32_t b) { return double(a) < double(b) ? 1 : 0; }
// The casts carry the meaning here. Without them C++ would turn the int into unsigned, and -1 < 1
// would be tested as 4294967295 < 1. As doubles it is -1.0 < 1.0, which gives 1.
std::int32_t aotLessThanIntUint(MethodEnv*, std::int32_t a, std::uint32_t b) { return double(a) < double(b) ? 1 : 0; }
std::int32_t aotLessThanIntAtom(MethodEnv* env, std::int32_t a, Atom b) { return lessThan(env, aotBoxInt(env, a), b); }
std::int32_t aotLessThanUintUint(MethodEnv*, std::uint32_t a, std::uint32_t b) { return double(a) < double(b) ? 1 : 0; }
// The unsigned operand needs the uint boxing: 4294967295 boxed through an int would become -1 and
// compare below zero.
std::int32_t aotLessThanUintAtom(MethodEnv* env, std::uint32_t a, Atom b) {
  return lessThan(env, aotBoxUint(env, a), b);
}
std::int32_t aotLessThanAtomInt(MethodEnv* env, Atom a, std::int32_t b) { return lessThan(env, a, aotBoxInt(env, b)); }
std::int32_t aotLessThanNumInt(MethodEnv*, double a, std::int32_t b) { return a < double(b) ? 1 : 0; }
std::int32_t aotLessThanNumUint(MethodEnv*, double a, std::uint32_t b) { return a < double(b) ? 1 : 0; }
std::int32_t aotLessThanNumNum(MethodEnv*, double a, double b) { return a < b ? 1 : 0; }
std::int32_t aotLessEqualsIntInt(MethodEnv*, std::int32_t a, std::int32_t b) { return double(a) <= double(b) ? 1 : 0; }
// With a = 0 and b = -1 this tests 0.0 <= -1.0 and gives 0; an unsigned comparison would see 0 <=
// 4294967295 and give 1.
std::int32_t aotLessEqualsUintInt(MethodEnv*, std::uint32_t a, std::int32_t b) {
  return double(a) <= double(b) ? 1 : 0;
}
// Asks compare whether the boxed b is less than a and gives 1 when the answer is false, so b
// becomes compare's first argument.
std::int32_t aotLessEqualsAtomInt(MethodEnv* env, Atom a, std::int32_t b) {
  return lessEquals(env, a, aotBoxInt(env, b));
}
std::int32_t aotLessEqualsNumInt(MethodEnv*, double a, std::int32_t b) { return a <= double(b) ? 1 : 0; }
// Written with <= itself and not as a negated a > b, since a NaN on either side makes both tests
// false.
std::int32_t aotLessEqualsNumNum(MethodEnv*, double a, double b) { return a <= b ? 1 : 0; }
std::int32_t aotGreaterThanIntInt(MethodEnv*, std::int32_t a, std::int32_t b) { return double(a) > double(b) ? 1 : 0; }
std::int32_t aotGreaterThanUintUint(MethodEnv*, std::uint32_t a, std::uint32_t b) {
  return double(a) > double(b) ? 1 : 0;
}
// For a = 1 and b = -1 the doubles give 1; mixing the raw types would compare 1 with 4294967295
// and give 0.
std::int32_t aotGreaterThanUintInt(MethodEnv*, std::uint32_t a, std::int32_t b) {
  return double(a) > double(b) ? 1 : 0;
}
std::int32_t aotGreaterThanUintAtom(MethodEnv* env, std::uint32_t a, Atom b) {
  return greaterThan(env, aotBoxUint(env, a), b);
}
std::int32_t aotGreaterThanAtomInt(MethodEnv* env, Atom a, std::int32_t b) {
  return greaterThan(env, a, aotBoxInt(env, b));
}
std::int32_t aotGreaterThanNumInt(MethodEnv*, double a, std::int32_t b) { return a > double(b) ? 1 : 0; }
std::int32_t aotGreaterThanNumUint(MethodEnv*, double a, std::uint32_t b) { return a > double(b) ? 1 : 0; }
std::int32_t aotGreaterThanNumNum(MethodEnv*, double a, double b) { return a > b ? 1 : 0; }
// The double is boxed first and then handed to compare as its second argument, because greaterThan
// swaps the operands.
std::int32_t aotGreaterThanNumAtom(MethodEnv* env, double a, Atom b) { return greaterThan(env, aotBoxNum(env, a), b); }
std::int32_t aotGreaterEqualsIntInt(MethodEnv*, std::int32_t a, std::int32_t b) {
  return double(a) >= double(b) ? 1 : 0;
}
std::int32_t aotGreaterEqualsUintInt(MethodEnv*, std::uint32_t a, std::int32_t b) {
  return double(a) >= double(b) ? 1 : 0;
}
std::int32_t aotGreaterEqualsNumNum(MethodEnv*, double a, double b) { return a >= b ? 1 : 0; }
std::int32_t aotEqualsIntInt(MethodEnv*, std::int32_t a, std::int32_t b) { return double(a) == double(b) ? 1 : 0; }
// Without the casts -1 and 4294967295 would share one bit pattern and count as equal; as doubles
// they differ and the result is 0.
std::int32_t aotEqualsIntUint(MethodEnv*, std::int32_t a, std::uint32_t b) { return double(a) == double(b) ? 1 : 0; }
std::int32_t aotEqualsUintInt(MethodEnv*, std::uint32_t a, std::int32_t b) { return double(a) == double(b) ? 1 : 0; }
std::int32_t aotEqualsUintUint(MethodEnv*, std::uint32_t a, std::uint32_t b) { return double(a) == double(b) ? 1 : 0; }
// The integer is widened and the double is never cut down, so 3 against 3.5 is unequal.
std::int32_t aotEqualsUintNum(MethodEnv*, std::uint32_t a, double b) { return double(a) == b ? 1 : 0; }
std::int32_t aotEqualsNumUint(MethodEnv*, double a, std::uint32_t b) { return a == double(b) ? 1 : 0; }
std::int32_t aotEqualsNumInt(MethodEnv*, double a, std::int32_t b) { return a == double(b) ? 1 : 0; }
// Plain IEEE equality: NaN is unequal to itself, while 0.0 and -0.0 are equal.
std::int32_t aotEqualsNumNum(MethodEnv*, double a, double b) { return a == b ? 1 : 0; }
// Both sides are reduced to zero or non-zero before they are compared, so 2 and 1 both count as
// true and give 1; comparing the raw words would give 0.
std::int32_t aotEqualsBoolBool(MethodEnv*, std::int32_t a, std::int32_t b) { return (a != 0) == (b != 0) ? 1 : 0; }
// The int32 holds a boolean here, so it is boxed as one; boxed as an int it would reach the VM's
// equality as a number.
std::int32_t aotEqualsAtomBool(MethodEnv* env, Atom a, std::int32_t b) { return equals(env, a, aotBoxBool(env, b)); }
std::int32_t aotEqualsAtomInt(MethodEnv* env, Atom a, std::int32_t b) { return equals(env, a, aotBoxInt(env, b)); }
std::int32_t aotEqualsAtomStr(MethodEnv* env, Atom a, String* b) { return equals(env, a, aotBoxStr(env, b)); }
std::int32_t aotEqualsAtomObj(MethodEnv* env, Atom a, ScriptObject* b) { return equals(env, a, aotBoxObj(env, b)); }
std::int32_t aotEqualsAtomAtom(MethodEnv* env, Atom a, Atom b) { return equals(env, a, b); }
// Boxes both strings so that the VM's equality decides; comparing the two pointers would make
// separate String objects with the same characters unequal.
std::int32_t aotEqualsStrStr(MethodEnv* env, String* a, String* b) {
  return equals(env, aotBoxStr(env, a), aotBoxStr(env, b));
}
std::int32_t aotEqualsStrObj(MethodEnv* env, String* a, ScriptObject* b) {
  return equals(env, aotBoxStr(env, a), aotBoxObj(env, b));
}
std::int32_t aotEqualsObjObj(MethodEnv* env, ScriptObject* a, ScriptObject* b) {
  return equals(env, aotBoxObj(env, a), aotBoxObj(env, b));
}
std::int32_t aotEqualsObjAtom(MethodEnv* env, ScriptObject* a, Atom b) { return equals(env, aotBoxObj(env, a), b); }
// Both parameters have the same C++ type, so the boxing routine used for each side is what tells
// the array operand from the object one.
std::int32_t aotEqualsObjArray(MethodEnv* env, ScriptObject* a, ScriptObject* b) {
  return equals(env, aotBoxObj(env, a), aotBoxArray(env, b));
}
std::int32_t aotEqualsArrayObj(MethodEnv* env, ScriptObject* a, ScriptObject* b) {
  return equals(env, aotBoxArray(env, a), aotBoxObj(env, b));
}
// Both operands have the same static type, so strict equality needs no type test and matches
// aotEqualsIntInt.
std::int32_t aotStrictEqualsIntInt(MethodEnv*, std::int32_t a, std::int32_t b) {
  return double(a) == double(b) ? 1 : 0;
}
std::int32_t aotStrictEqualsUintUint(MethodEnv*, std::uint32_t a, std::uint32_t b) {
  return double(a) == double(b) ? 1 : 0;
}
std::int32_t aotStrictEqualsStrStr(MethodEnv* env, String* a, String* b) {
  return strictEquals(env, aotBoxStr(env, a), aotBoxStr(env, b));
}
std::int32_t aotStrictEqualsStrAtom(MethodEnv* env, String* a, Atom b) {
  return strictEquals(env, aotBoxStr(env, a), b);
}
std::int32_t aotStrictEqualsObjObj(MethodEnv* env, ScriptObject* a, ScriptObject* b) {
  return strictEquals(env, aotBoxObj(env, a), aotBoxObj(env, b));
}
std::int32_t aotStrictEqualsArrayObj(MethodEnv* env, ScriptObject* a, ScriptObject* b) {
  return strictEquals(env, aotBoxArray(env, a), aotBoxObj(env, b));
}
// The VM's strict operation gets the boxed int and the untouched atom, so its type test still sees
// what kind of value the atom holds.
std::int32_t aotStrictEqualsAtomInt(MethodEnv* env, Atom a, std::int32_t b) {
  return strictEquals(env, a, aotBoxInt(env, b));
}
std::int32_t aotStrictEqualsAtomUint(MethodEnv* env, Atom a, std::uint32_t b) {
  return strictEquals(env, a, aotBoxUint(env, b));
}
std::int32_t aotStrictEqualsAtomNum(MethodEnv* env, Atom a, double b) {
  return strictEquals(env, a, aotBoxNum(env, b));
}
std::int32_t aotStrictEqualsAtomStr(MethodEnv* env, Atom a, String* b) {
  return strictEquals(env, a, aotBoxStr(env, b));
}
std::int32_t aotStrictEqualsAtomObj(MethodEnv* env, Atom a, ScriptObject* b) {
  return strictEquals(env, a, aotBoxObj(env, b));
}
std::int32_t aotStrictEqualsAtomAtom(MethodEnv* env, Atom a, Atom b) { return strictEquals(env, a, b); }
// Each non-zero word counts as true, so 2 gives 0 just as 1 does.
std::int32_t aotNotBool(MethodEnv*, std::int32_t value) { return value == 0 ? 1 : 0; }
std::int32_t aotNotUint(MethodEnv*, std::uint32_t value) { return value == 0 ? 1 : 0; }
std::int32_t aotNotStr(MethodEnv* env, String* value) { return isFalse(env, aotBoxStr(env, value)); }
// Takes the same ToBoolean path as aotNotAtom instead of testing the pointer here, which keeps one
// rule for all boxed values.
std::int32_t aotNotObj(MethodEnv* env, ScriptObject* value) { return isFalse(env, aotBoxObj(env, value)); }
std::int32_t aotNotAtom(MethodEnv* env, Atom value) { return isFalse(env, value); }

}  // namespace zemplar
