// vm/runtime/type_operations.cpp: type tests, coercions, conversions and
// null tests of compiled code. The coercions accept values whose atom kind
// already satisfies the target without a call; everything else goes through
// the toplevel's coercion.
#include "vm/runtime/type_operations.h"

#include "vm/core/error_path.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/runtime/aot_support.h"
#include "vm/runtime/boxing.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

namespace {

using namespace aot_support;

// Tests, coerces and converts values for compiled code, mostly by bringing a typed operand into
// atom form, asking the core or the toplevel, and unboxing the answer into the form the caller
// wants. Tests against a cell meet in isType, `as` in asType, class coercions in coerceToClass and
// null tests of atoms in nullCheck. A cell is read anew on each call, because it holds null until
// its type is resolved. A missing cell is accepted only by the `is` tests; coerceToClass
// dereferences the cell, so its callers must supply one.
std::int32_t isType(MethodEnv* env, Traits* const* cell, Atom value) {
  if (cell == nullptr) return 1;
  const Traits* t = *cell;
  if (t == nullptr) return 0;
  return env->core()->istype(value, t) ? 1 : 0;
}

// The instance traits of the class operand of the late forms.
Traits* classTraits(MethodEnv* env, Atom classValue) { return env->toplevel()->toClassITraits(classValue); }

// The `as` result in the atom form: the value, or the null of the type.
Atom asType(MethodEnv* env, Atom value, ScriptObject* classObject) {
  // The class operand is resolved before the value is looked at, so an operand that is no class
  // raises even when the value is null.
  Traits* t = classTraits(env, aotBoxObj(env, classObject));
  DudCore* core = env->core();
  if (core->istype(value, t)) return value;
  // A failed test must give the null that belongs to the target type, since the result is then
  // used as a value of that type. The number 5 tested against String gives kNullString, against
  // Array kNullObject.
  if (t == core->builtinTraits(BuiltinType::Void)) return atom::kUndefined;
  if (t == core->builtinTraits(BuiltinType::String)) return atom::kNullString;
  return atom::kNullObject;
}

// The coercion of a value that is not null or undefined to a resolved class
// type; an unresolved cell refuses every value.
Atom coerceToClass(MethodEnv* env, Traits* const* cell, Atom value) {
  const Traits* t = *cell;
  DudCore* core = env->core();
  // The code below dereferences t, so it depends on raiseError not returning.
  if (t == nullptr) raiseError(core, env->toplevel(), ErrorKind::TypeError, 1034, core->toErrorString(value));
  // The atom's kind serves as the index into the table, whose entries are sets of builtin types,
  // one bit for each type.
  const std::uint32_t kind = std::uint32_t(atom::kind(value));
  // A set bit means the kind alone proves the type, and the atom goes back unchanged. A clear bit
  // is no refusal: the toplevel's coerce below still decides.
  if ((kTypesSatisfiedByKind[kind] & builtinTypeBit(t->builtinType())) != 0) return value;
  return env->toplevel()->coerce(value, t);
}

// An atom can be null or undefined, and the two raise different errors, so the value itself is
// handed on. The pointer forms below know only null and call aotThrowNullReference directly.
void nullCheck(MethodEnv* env, Atom value) {
  if (atom::isNullOrUndefined(value)) env->nullCheckFailed(value);
}

}  // namespace

// ---- type tests ----

std::int32_t aotIsTypeObj(MethodEnv* env, Traits* const* cell, ScriptObject* value) {
  return isType(env, cell, aotBoxObj(env, value));
}
std::int32_t aotIsTypeAtom(MethodEnv* env, Traits* const* cell, Atom value) { return isType(env, cell, value); }

// The class operand arrives here as an atom and needs no boxing, unlike in the `as` forms. The
// result is the bare answer, so asType's choice of a null is not needed.
std::int32_t aotIsTypeLateAtom(MethodEnv* env, Atom value, Atom classValue) {
  Traits* t = classTraits(env, classValue);
  return env->core()->istype(value, t) ? 1 : 0;
}
String* aotAsTypeLateAtomToStr(MethodEnv* env, Atom value, ScriptObject* classObject) {
  return stringResult(asType(env, value, classObject));
}
ScriptObject* aotAsTypeLateAtomToObj(MethodEnv* env, Atom value, ScriptObject* classObject) {
  return objectResult(asType(env, value, classObject));
}
ScriptObject* aotAsTypeLateObjToObj(MethodEnv* env, ScriptObject* value, ScriptObject* classObject) {
  return objectResult(asType(env, aotBoxObj(env, value), classObject));
}
Atom aotAsTypeLateAtomToAtom(MethodEnv* env, Atom value, ScriptObject* classObject) {
  return asType(env, value, classObject);
}
Atom aotAsTypeLateObjToAtom(MethodEnv* env, ScriptObject* value, ScriptObject* classObject) {
  return asType(env, aotBoxObj(env, value), classObject);
}
// The number is boxed first because istype judges atoms; the test therefore sees the value and not
// merely the static type Number.
Atom aotAsTypeLateNumToAtom(MethodEnv* env, double value, ScriptObject* classObject) {
  return asType(env, aotBoxNum(env, value), classObject);
}

std::int32_t aotInstanceOfAtomObj(MethodEnv* env, Atom value, ScriptObject* classOrFunction) {
  return boolResult(env->toplevel()->instanceOf(value, aotBoxObj(env, classOrFunction)));
}

String* aotTypeOfAtom(MethodEnv* env, Atom value) { return env->core()->typeOf(value); }

// ---- coercions ----

ScriptObject* aotCoerceAtomToObj(MethodEnv* env, Traits* const* cell, Atom value) {
  if (atom::isNullOrUndefined(value)) return nullptr;
  return objectResult(coerceToClass(env, cell, value));
}
// Takes the same steps as aotCoerceAtomToObj: that the result is an Array follows only from the
// cell the caller passes.
ScriptObject* aotCoerceAtomToArray(MethodEnv* env, Traits* const* cell, Atom value) {
  if (atom::isNullOrUndefined(value)) return nullptr;
  return objectResult(coerceToClass(env, cell, value));
}
ScriptObject* aotCoerceAtomToQName(MethodEnv* env, Traits* const* cell, Atom value) {
  if (atom::isNullOrUndefined(value)) return nullptr;
  // The coercion runs first and may raise; only its result is then examined for being a QName.
  return DudCore::asQName(coerceToClass(env, cell, value));
}
Namespace* aotCoerceAtomToNs(MethodEnv* env, Traits* const* cell, Atom value) {
  if (atom::isNullOrUndefined(value)) return nullptr;
  return namespaceResult(coerceToClass(env, cell, value));
}
// Keeps null apart from text, unlike aotConvertAtomToStr: null stays a null String here and
// becomes "null" there.
String* aotCoerceAtomToStr(MethodEnv* env, Atom value) { return env->core()->toStringOrNull(value); }

// ---- conversions ----

String* aotConvertObjToStr(MethodEnv* env, ScriptObject* value) {
  return env->core()->atomToString(aotBoxObj(env, value));
}
String* aotConvertNumToStr(MethodEnv* env, double value) { return env->core()->doubleToString(value); }
String* aotConvertAtomToStr(MethodEnv* env, Atom value) { return env->core()->atomToString(value); }

// The pointer test is enough because an object is true whatever it holds, so an empty Array gives
// 1.
std::int32_t aotArrayToBool(MethodEnv*, ScriptObject* value) { return value != nullptr ? 1 : 0; }
// A pointer test would not do for a String, as the empty string is false as well as null; the
// core's rule decides on the boxed value.
std::int32_t aotStrToBool(MethodEnv* env, String* value) { return env->core()->toBoolean(aotBoxStr(env, value)); }
std::int32_t aotObjToBool(MethodEnv*, ScriptObject* value) { return value != nullptr ? 1 : 0; }
std::int32_t aotAtomToBool(MethodEnv* env, Atom value) { return env->core()->toBoolean(value) ? 1 : 0; }
// Brings any nonzero word to exactly 1, so 5 gives 1 and the result can be compared with other
// Boolean words.
std::int32_t aotBoolToBool(MethodEnv*, std::int32_t value) { return value != 0 ? 1 : 0; }
std::int32_t aotAtomToBoolBranch(MethodEnv* env, Atom value) { return env->core()->toBoolean(value) ? 1 : 0; }
std::int32_t aotIntToBool(MethodEnv*, std::int32_t value) { return value != 0 ? 1 : 0; }
std::int32_t aotUintToBool(MethodEnv*, std::uint32_t value) { return value != 0 ? 1 : 0; }

std::int32_t aotNumToInt(MethodEnv*, double value) { return DudCore::doubleToInt32(value); }
// Goes through the signed conversion because a direct C++ cast of a double outside the uint range
// is undefined. -1.0 becomes the int -1 and then 4294967295.
std::uint32_t aotNumToUint(MethodEnv*, double value) { return std::uint32_t(DudCore::doubleToInt32(value)); }
std::int32_t aotAtomToInt(MethodEnv* env, Atom value) {
  // Integer and Double atoms are answered here without entering the core; the other kinds need its
  // full conversion, which may raise.
  if (atom::is(value, AtomKind::Integer)) return atom::toInteger(value);
  if (atom::is(value, AtomKind::Double)) return DudCore::doubleToInt32(atom::doubleValue(value));
  return env->core()->toInt32(value);
}
std::uint32_t aotAtomToUint(MethodEnv* env, Atom value) { return std::uint32_t(aotAtomToInt(env, value)); }
std::int32_t aotObjToInt(MethodEnv* env, ScriptObject* value) { return env->core()->toInt32(aotBoxObj(env, value)); }
std::uint32_t aotObjToUint(MethodEnv* env, ScriptObject* value) {
  return std::uint32_t(env->core()->toInt32(aotBoxObj(env, value)));
}
// Exact for every input, since a double holds all 32-bit integers without rounding.
double aotIntToNum(MethodEnv*, std::int32_t value) { return value; }
double aotUintToNum(MethodEnv*, std::uint32_t value) { return value; }
double aotAtomToNum(MethodEnv* env, Atom value) {
  // The order of the two kind tests does not affect the result, as an atom has one kind.
  if (atom::is(value, AtomKind::Double)) return atom::doubleValue(value);
  if (atom::is(value, AtomKind::Integer)) return atom::toInteger(value);
  return env->core()->toNumber(value);
}

Atom aotObjToAny(MethodEnv* env, ScriptObject* value) { return aotBoxObj(env, value); }
Atom aotArrayToAny(MethodEnv* env, ScriptObject* value) { return aotBoxArray(env, value); }
Atom aotStrToAny(MethodEnv* env, String* value) { return aotBoxStr(env, value); }
Atom aotNsToAny(MethodEnv* env, Namespace* value) { return aotBoxNs(env, value); }
Atom aotBoolToAny(MethodEnv* env, std::int32_t value) { return aotBoxBool(env, value); }
Atom aotIntToAny(MethodEnv* env, std::int32_t value) { return aotBoxInt(env, value); }
Atom aotUintToAny(MethodEnv* env, std::uint32_t value) { return aotBoxUint(env, value); }
Atom aotNumToAny(MethodEnv* env, double value) { return aotBoxNum(env, value); }
// A typed pointer cannot be undefined, so widening to Object boxes just as aotObjToAny does. Only
// the atom form, aotAtomToObject, has a value to replace.
Atom aotObjToObject(MethodEnv* env, ScriptObject* value) { return aotBoxObj(env, value); }
Atom aotArrayToObject(MethodEnv* env, ScriptObject* value) { return aotBoxArray(env, value); }
Atom aotStrToObject(MethodEnv* env, String* value) { return aotBoxStr(env, value); }
// Only undefined is replaced, because the type Object has no such value. Other atoms pass
// unchanged, the null String among them.
Atom aotAtomToObject(MethodEnv*, Atom value) { return value == atom::kUndefined ? atom::kNullObject : value; }
Atom aotAtomToAny(MethodEnv*, Atom value) { return value; }
Atom aotVoidToAny(MethodEnv*, Atom value) { return value; }
ScriptObject* aotObjToObj(MethodEnv*, ScriptObject* value) { return value; }
std::int32_t aotIntToInt(MethodEnv*, std::int32_t value) { return value; }
std::uint32_t aotUintToUint(MethodEnv*, std::uint32_t value) { return value; }
// The pointer is passed on unexamined, so a caller with an object of unknown class must use
// aotCoerceAtomToArray instead.
ScriptObject* aotObjToArray(MethodEnv*, ScriptObject* value) { return value; }

// ---- null tests ----

void aotNullCheckObj(MethodEnv* env, const ScriptObject* value) {
  if (value == nullptr) aotThrowNullReference(env);
}
void aotNullCheckArray(MethodEnv* env, const ScriptObject* value) {
  if (value == nullptr) aotThrowNullReference(env);
}
void aotNullCheckStr(MethodEnv* env, const String* value) {
  if (value == nullptr) aotThrowNullReference(env);
}
void aotNullCheckQName(MethodEnv* env, const ScriptObject* value) {
  if (value == nullptr) aotThrowNullReference(env);
}
void aotNullCheckNs(MethodEnv* env, const Namespace* value) {
  if (value == nullptr) aotThrowNullReference(env);
}
void aotNullCheckAtom(MethodEnv* env, Atom value) { nullCheck(env, value); }
void aotNullCheckObject(MethodEnv* env, Atom value) { nullCheck(env, value); }
// The body stays empty because 0 and false are ordinary values of the type and must pass, as must
// 0 and NaN in the numeric forms below.
void aotNullCheckBool(MethodEnv*, std::int32_t) {}
void aotNullCheckInt(MethodEnv*, std::int32_t) {}
void aotNullCheckUint(MethodEnv*, std::uint32_t) {}
void aotNullCheckNum(MethodEnv*, double) {}

}  // namespace zemplar
