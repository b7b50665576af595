// vm/runtime/type_operations.h: the support routines of compiled code for
// the type operations: `is` and `as` with a type known at compile time (a
// type cell: the address of a word that holds the type's traits once
// resolved, 0 before; no cell at all stands for *) or given as a class value,
// instanceof, typeof, coercion to class types and to String, the explicit
// conversions, the widening of typed values to * and Object, and the null
// tests before a typed value is used.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {

class MethodEnv;
class Namespace;
class ScriptObject;
class String;
class Traits;

// ---- type tests ----
// True without a cell (*), false while the cell holds 0.
[[nodiscard]] std::int32_t aotIsTypeObj(MethodEnv* env, Traits* const* cell, ScriptObject* value);
[[nodiscard]] std::int32_t aotIsTypeAtom(MethodEnv* env, Traits* const* cell, Atom value);
// The class operand: TypeError 1009 / 1010 for nulls, undefined and every
// value that is no object, 1041 for an object that is no class. `as` gives
// the null of the class's type when the test fails (undefined for void, the
// null String for String, else null).
[[nodiscard]] std::int32_t aotIsTypeLateAtom(MethodEnv* env, Atom value, Atom classValue);
[[nodiscard]] String* aotAsTypeLateAtomToStr(MethodEnv* env, Atom value, ScriptObject* classObject);
[[nodiscard]] ScriptObject* aotAsTypeLateAtomToObj(MethodEnv* env, Atom value, ScriptObject* classObject);
[[nodiscard]] ScriptObject* aotAsTypeLateObjToObj(MethodEnv* env, ScriptObject* value, ScriptObject* classObject);
[[nodiscard]] Atom aotAsTypeLateAtomToAtom(MethodEnv* env, Atom value, ScriptObject* classObject);
[[nodiscard]] Atom aotAsTypeLateObjToAtom(MethodEnv* env, ScriptObject* value, ScriptObject* classObject);
[[nodiscard]] Atom aotAsTypeLateNumToAtom(MethodEnv* env, double value, ScriptObject* classObject);
// TypeError 1040 for a right side that is no class or function, 1010 for
// an undefined left side; null is an instance of nothing.
[[nodiscard]] std::int32_t aotInstanceOfAtomObj(MethodEnv* env, Atom value, ScriptObject* classOrFunction);
[[nodiscard]] String* aotTypeOfAtom(MethodEnv* env, Atom value);

// ---- coercions ----
// Nulls and undefined give null without reading the cell; an unresolved
// cell, or a value that cannot take the type, raises TypeError 1034.
[[nodiscard]] ScriptObject* aotCoerceAtomToObj(MethodEnv* env, Traits* const* cell, Atom value);
[[nodiscard]] ScriptObject* aotCoerceAtomToArray(MethodEnv* env, Traits* const* cell, Atom value);
// The QName object, or null when the coerced value is none.
[[nodiscard]] ScriptObject* aotCoerceAtomToQName(MethodEnv* env, Traits* const* cell, Atom value);
[[nodiscard]] Namespace* aotCoerceAtomToNs(MethodEnv* env, Traits* const* cell, Atom value);
// Nulls and undefined give the null String, anything else its String.
[[nodiscard]] String* aotCoerceAtomToStr(MethodEnv* env, Atom value);

// ---- conversions ----
// convert_s: null gives "null", undefined "undefined".
[[nodiscard]] String* aotConvertObjToStr(MethodEnv* env, ScriptObject* value);
[[nodiscard]] String* aotConvertNumToStr(MethodEnv* env, double value);
[[nodiscard]] String* aotConvertAtomToStr(MethodEnv* env, Atom value);
// ToBoolean (convert_b), 0 or 1.
[[nodiscard]] std::int32_t aotArrayToBool(MethodEnv* env, ScriptObject* value);
[[nodiscard]] std::int32_t aotStrToBool(MethodEnv* env, String* value);
[[nodiscard]] std::int32_t aotObjToBool(MethodEnv* env, ScriptObject* value);
[[nodiscard]] std::int32_t aotAtomToBool(MethodEnv* env, Atom value);
[[nodiscard]] std::int32_t aotBoolToBool(MethodEnv* env, std::int32_t value);
[[nodiscard]] std::int32_t aotAtomToBoolBranch(MethodEnv* env, Atom value);
[[nodiscard]] std::int32_t aotIntToBool(MethodEnv* env, std::int32_t value);
[[nodiscard]] std::int32_t aotUintToBool(MethodEnv* env, std::uint32_t value);
// ECMAScript ToInt32 (uint: the same 32 bits), ToNumber.
[[nodiscard]] std::int32_t aotNumToInt(MethodEnv* env, double value);
[[nodiscard]] std::uint32_t aotNumToUint(MethodEnv* env, double value);
[[nodiscard]] std::int32_t aotAtomToInt(MethodEnv* env, Atom value);
[[nodiscard]] std::uint32_t aotAtomToUint(MethodEnv* env, Atom value);
[[nodiscard]] std::int32_t aotObjToInt(MethodEnv* env, ScriptObject* value);
[[nodiscard]] std::uint32_t aotObjToUint(MethodEnv* env, ScriptObject* value);
[[nodiscard]] double aotIntToNum(MethodEnv* env, std::int32_t value);
[[nodiscard]] double aotUintToNum(MethodEnv* env, std::uint32_t value);
[[nodiscard]] double aotAtomToNum(MethodEnv* env, Atom value);
// Widening to * and Object: the value boxed (Object: undefined becomes null).
[[nodiscard]] Atom aotObjToAny(MethodEnv* env, ScriptObject* value);
[[nodiscard]] Atom aotArrayToAny(MethodEnv* env, ScriptObject* value);
[[nodiscard]] Atom aotStrToAny(MethodEnv* env, String* value);
[[nodiscard]] Atom aotNsToAny(MethodEnv* env, Namespace* value);
[[nodiscard]] Atom aotBoolToAny(MethodEnv* env, std::int32_t value);
[[nodiscard]] Atom aotIntToAny(MethodEnv* env, std::int32_t value);
[[nodiscard]] Atom aotUintToAny(MethodEnv* env, std::uint32_t value);
[[nodiscard]] Atom aotNumToAny(MethodEnv* env, double value);
[[nodiscard]] Atom aotObjToObject(MethodEnv* env, ScriptObject* value);
[[nodiscard]] Atom aotArrayToObject(MethodEnv* env, ScriptObject* value);
[[nodiscard]] Atom aotStrToObject(MethodEnv* env, String* value);
[[nodiscard]] Atom aotAtomToObject(MethodEnv* env, Atom value);
// Unchanged.
[[nodiscard]] Atom aotAtomToAny(MethodEnv* env, Atom value);
[[nodiscard]] Atom aotVoidToAny(MethodEnv* env, Atom value);
[[nodiscard]] ScriptObject* aotObjToObj(MethodEnv* env, ScriptObject* value);
[[nodiscard]] std::int32_t aotIntToInt(MethodEnv* env, std::int32_t value);
[[nodiscard]] std::uint32_t aotUintToUint(MethodEnv* env, std::uint32_t value);
// No test: for null and values already known to be Arrays.
[[nodiscard]] ScriptObject* aotObjToArray(MethodEnv* env, ScriptObject* value);

// ---- null tests (TypeError 1009, 1010 for undefined; value types have no null) ----
void aotNullCheckObj(MethodEnv* env, const ScriptObject* value);
void aotNullCheckArray(MethodEnv* env, const ScriptObject* value);
void aotNullCheckStr(MethodEnv* env, const String* value);
void aotNullCheckQName(MethodEnv* env, const ScriptObject* value);
void aotNullCheckNs(MethodEnv* env, const Namespace* value);
void aotNullCheckAtom(MethodEnv* env, Atom value);
void aotNullCheckObject(MethodEnv* env, Atom value);
void aotNullCheckBool(MethodEnv* env, std::int32_t value);
void aotNullCheckInt(MethodEnv* env, std::int32_t value);
void aotNullCheckUint(MethodEnv* env, std::uint32_t value);
void aotNullCheckNum(MethodEnv* env, double value);

}  // namespace zemplar
