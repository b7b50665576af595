// vm/runtime/comparison.h: the support routines of compiled code for the
// relational operators, loose and strict equality and logical not, for the
// operand forms compiled code does not compare inline. Mixed operands follow
// the ECMAScript conversions of the VM's operations; every relational
// operator is false when either side is NaN, so <= and >= are not the
// negations of > and <. Two machine numbers compare as doubles (uint as
// unsigned), which is what the VM's comparison gives them.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {

// These types appear below only behind pointers, so forward declarations are enough and users of
// this header need not include the VM's class headers for them.
class MethodEnv;
class ScriptObject;
class String;

// LessThan
[[nodiscard]] std::int32_t aotLessThanIntInt(MethodEnv* env, std::int32_t a, std::int32_t b);
// The operands keep their own signedness: -1 is less than 0 and less than 4294967295.
[[nodiscard]] std::int32_t aotLessThanIntUint(MethodEnv* env, std::int32_t a, std::uint32_t b);
// The atom is converted to a number: undefined becomes NaN and gives 0, while null becomes 0, so
// -1 < null gives 1.
[[nodiscard]] std::int32_t aotLessThanIntAtom(MethodEnv* env, std::int32_t a, Atom b);
[[nodiscard]] std::int32_t aotLessThanUintUint(MethodEnv* env, std::uint32_t a, std::uint32_t b);
[[nodiscard]] std::int32_t aotLessThanUintAtom(MethodEnv* env, std::uint32_t a, Atom b);
// One numeric side makes this a numeric comparison even for a string atom: "10" < 9 compares 10
// with 9 and gives 0, not the order of the characters.
[[nodiscard]] std::int32_t aotLessThanAtomInt(MethodEnv* env, Atom a, std::int32_t b);
[[nodiscard]] std::int32_t aotLessThanNumInt(MethodEnv* env, double a, std::int32_t b);
[[nodiscard]] std::int32_t aotLessThanNumUint(MethodEnv* env, double a, std::uint32_t b);
// Signed zeros are not ordered: -0.0 < 0.0 gives 0.
[[nodiscard]] std::int32_t aotLessThanNumNum(MethodEnv* env, double a, double b);

// LessEquals
[[nodiscard]] std::int32_t aotLessEqualsIntInt(MethodEnv* env, std::int32_t a, std::int32_t b);
[[nodiscard]] std::int32_t aotLessEqualsUintInt(MethodEnv* env, std::uint32_t a, std::int32_t b);
// Must not be built from "less than or loosely equal": null <= 0 gives 1, because null converts to
// 0, yet null == 0 gives 0.
[[nodiscard]] std::int32_t aotLessEqualsAtomInt(MethodEnv* env, Atom a, std::int32_t b);
[[nodiscard]] std::int32_t aotLessEqualsNumInt(MethodEnv* env, double a, std::int32_t b);
[[nodiscard]] std::int32_t aotLessEqualsNumNum(MethodEnv* env, double a, double b);

// GreaterThan
[[nodiscard]] std::int32_t aotGreaterThanIntInt(MethodEnv* env, std::int32_t a, std::int32_t b);
[[nodiscard]] std::int32_t aotGreaterThanUintUint(MethodEnv* env, std::uint32_t a, std::uint32_t b);
[[nodiscard]] std::int32_t aotGreaterThanUintInt(MethodEnv* env, std::uint32_t a, std::int32_t b);
[[nodiscard]] std::int32_t aotGreaterThanUintAtom(MethodEnv* env, std::uint32_t a, Atom b);
// Can run script and raise an error when the atom is an object, since its default value is needed
// for the comparison.
[[nodiscard]] std::int32_t aotGreaterThanAtomInt(MethodEnv* env, Atom a, std::int32_t b);
[[nodiscard]] std::int32_t aotGreaterThanNumInt(MethodEnv* env, double a, std::int32_t b);
// The fraction counts: 0.5 > 0 gives 1.
[[nodiscard]] std::int32_t aotGreaterThanNumUint(MethodEnv* env, double a, std::uint32_t b);
[[nodiscard]] std::int32_t aotGreaterThanNumNum(MethodEnv* env, double a, double b);
[[nodiscard]] std::int32_t aotGreaterThanNumAtom(MethodEnv* env, double a, Atom b);

// GreaterEquals
[[nodiscard]] std::int32_t aotGreaterEqualsIntInt(MethodEnv* env, std::int32_t a, std::int32_t b);
[[nodiscard]] std::int32_t aotGreaterEqualsUintInt(MethodEnv* env, std::uint32_t a, std::int32_t b);
// This group takes machine numbers only, so none of its routines needs the environment or raises
// an error.
[[nodiscard]] std::int32_t aotGreaterEqualsNumNum(MethodEnv* env, double a, double b);

// Equals
[[nodiscard]] std::int32_t aotEqualsIntInt(MethodEnv* env, std::int32_t a, std::int32_t b);
[[nodiscard]] std::int32_t aotEqualsIntUint(MethodEnv* env, std::int32_t a, std::uint32_t b);
[[nodiscard]] std::int32_t aotEqualsUintInt(MethodEnv* env, std::uint32_t a, std::int32_t b);
[[nodiscard]] std::int32_t aotEqualsUintUint(MethodEnv* env, std::uint32_t a, std::uint32_t b);
[[nodiscard]] std::int32_t aotEqualsUintNum(MethodEnv* env, std::uint32_t a, double b);
[[nodiscard]] std::int32_t aotEqualsNumUint(MethodEnv* env, double a, std::uint32_t b);
[[nodiscard]] std::int32_t aotEqualsNumInt(MethodEnv* env, double a, std::int32_t b);
[[nodiscard]] std::int32_t aotEqualsNumNum(MethodEnv* env, double a, double b);
// Booleans arrive as int32 words and need not be exactly 0 or 1.
[[nodiscard]] std::int32_t aotEqualsBoolBool(MethodEnv* env, std::int32_t a, std::int32_t b);
// Loose equality turns the boolean into a number: an atom of 1 equals true, an atom of 2 does not,
// although 2 is true as a condition.
[[nodiscard]] std::int32_t aotEqualsAtomBool(MethodEnv* env, Atom a, std::int32_t b);
// A string atom is converted to a number, so "5" equals 5; null and undefined equal no integer, 0
// included.
[[nodiscard]] std::int32_t aotEqualsAtomInt(MethodEnv* env, Atom a, std::int32_t b);
[[nodiscard]] std::int32_t aotEqualsAtomStr(MethodEnv* env, Atom a, String* b);
[[nodiscard]] std::int32_t aotEqualsAtomObj(MethodEnv* env, Atom a, ScriptObject* b);
// Null and undefined are equal to each other here, unlike in aotStrictEqualsAtomAtom.
[[nodiscard]] std::int32_t aotEqualsAtomAtom(MethodEnv* env, Atom a, Atom b);
[[nodiscard]] std::int32_t aotEqualsStrStr(MethodEnv* env, String* a, String* b);
// The object is converted to a primitive value before the comparison, which can run script and
// raise an error.
[[nodiscard]] std::int32_t aotEqualsStrObj(MethodEnv* env, String* a, ScriptObject* b);
[[nodiscard]] std::int32_t aotEqualsObjObj(MethodEnv* env, ScriptObject* a, ScriptObject* b);
[[nodiscard]] std::int32_t aotEqualsObjAtom(MethodEnv* env, ScriptObject* a, Atom b);
[[nodiscard]] std::int32_t aotEqualsObjArray(MethodEnv* env, ScriptObject* a, ScriptObject* b);
// The mirror of aotEqualsObjArray; the operands keep their source order instead of being swapped
// into one routine.
[[nodiscard]] std::int32_t aotEqualsArrayObj(MethodEnv* env, ScriptObject* a, ScriptObject* b);

// StrictEquals
[[nodiscard]] std::int32_t aotStrictEqualsIntInt(MethodEnv* env, std::int32_t a, std::int32_t b);
[[nodiscard]] std::int32_t aotStrictEqualsUintUint(MethodEnv* env, std::uint32_t a, std::uint32_t b);
[[nodiscard]] std::int32_t aotStrictEqualsStrStr(MethodEnv* env, String* a, String* b);
[[nodiscard]] std::int32_t aotStrictEqualsStrAtom(MethodEnv* env, String* a, Atom b);
[[nodiscard]] std::int32_t aotStrictEqualsObjObj(MethodEnv* env, ScriptObject* a, ScriptObject* b);
[[nodiscard]] std::int32_t aotStrictEqualsArrayObj(MethodEnv* env, ScriptObject* a, ScriptObject* b);
[[nodiscard]] std::int32_t aotStrictEqualsAtomInt(MethodEnv* env, Atom a, std::int32_t b);
[[nodiscard]] std::int32_t aotStrictEqualsAtomUint(MethodEnv* env, Atom a, std::uint32_t b);
// NaN is unequal to itself under strict equality too, so a NaN on either side gives 0.
[[nodiscard]] std::int32_t aotStrictEqualsAtomNum(MethodEnv* env, Atom a, double b);
// No conversion takes place: a number atom 5 against the string "5" gives 0, where
// aotEqualsAtomStr gives 1.
[[nodiscard]] std::int32_t aotStrictEqualsAtomStr(MethodEnv* env, Atom a, String* b);
[[nodiscard]] std::int32_t aotStrictEqualsAtomObj(MethodEnv* env, Atom a, ScriptObject* b);
// Null against undefined gives 0, since their types differ.
[[nodiscard]] std::int32_t aotStrictEqualsAtomAtom(MethodEnv* env, Atom a, Atom b);
// Logical not: ToBoolean negated (null, undefined, "", 0 and NaN are false).
[[nodiscard]] std::int32_t aotNotBool(MethodEnv* env, std::int32_t value);
// Zero is the one value that gives 1; a uint has no NaN to consider.
[[nodiscard]] std::int32_t aotNotUint(MethodEnv* env, std::uint32_t value);
[[nodiscard]] std::int32_t aotNotStr(MethodEnv* env, String* value);
[[nodiscard]] std::int32_t aotNotObj(MethodEnv* env, ScriptObject* value);
// The string "0" is not empty, so it counts as true and gives 0, while the number 0 gives 1.
[[nodiscard]] std::int32_t aotNotAtom(MethodEnv* env, Atom value);

}  // namespace zemplar
