// vm/runtime/boxing.cpp: value routines of compiled code.
#include "vm/runtime/boxing.h"

#include <cmath>

#include "gc/arm_numeric.h"
#include "vm/core/abc_env.h"
#include "vm/core/dud_core.h"
#include "vm/core/e4x_services.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/pool_object.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/runtime/AotRuntime.h"

namespace zemplar {

namespace {

// Null traits read as None, so the predicates that go through here need no null test of their own.
BuiltinType typeOf(const Traits* t) { return t != nullptr ? t->builtinType() : BuiltinType::None; }

// The kind goes into the low bits, which the pointer must have clear. A null pointer still gives
// an atom of that kind, a typed null.
Atom tagged(const void* p, AtomKind kind) { return reinterpret_cast<Atom>(p) | Atom(kind); }

}  // namespace

// Every word but 1 boxes as false, 2 included, so a word not known to be 0 or 1 must go through
// aotNormalizeBool first.
Atom aotBoxBool(MethodEnv*, std::int32_t word) { return word == 1 ? atom::kTrue : atom::kFalse; }
Atom aotBoxObj(MethodEnv*, ScriptObject* p) { return tagged(p, AtomKind::Object); }
Atom aotBoxStr(MethodEnv*, String* s) { return tagged(s, AtomKind::String); }
Atom aotBoxNs(MethodEnv*, Namespace* ns) { return tagged(ns, AtomKind::Namespace); }
Atom aotBoxAtom(MethodEnv*, Atom a) { return a; }
Atom aotBoxInt(MethodEnv* env, std::int32_t v) { return env->core()->intToAtom(v); }
Atom aotBoxUint(MethodEnv* env, std::uint32_t v) { return env->core()->uintToAtom(v); }
Atom aotBoxNum(MethodEnv* env, double v) { return env->core()->doubleToAtom(v); }
Atom aotBoxArray(MethodEnv*, ScriptObject* array) { return tagged(array, AtomKind::Object); }
Atom aotBoxQName(MethodEnv*, ScriptObject* qname) { return tagged(qname, AtomKind::Object); }

// Only the tag is removed: nothing checks the kind, so an atom of another kind would yield a
// pointer to the wrong type.
ScriptObject* aotUnboxObj(MethodEnv*, Atom a) { return atom::pointer<ScriptObject>(a); }
String* aotUnboxStr(MethodEnv*, Atom a) { return atom::pointer<String>(a); }
Namespace* aotUnboxNs(MethodEnv*, Atom a) { return atom::pointer<Namespace>(a); }
std::int32_t aotUnboxInt(MethodEnv*, Atom a) {
  // Whatever is not an Integer is read as a Double, so the caller must pass a number atom.
  return atom::is(a, AtomKind::Integer) ? atom::toInteger(a) : vmpi::armToInt32(atom::doubleValue(a));
}
std::uint32_t aotUnboxUint(MethodEnv*, Atom a) {
  // A negative integer keeps its bit pattern, so -1 becomes 4294967295.
  return atom::is(a, AtomKind::Integer) ? std::uint32_t(atom::toInteger(a)) : vmpi::armToUint32(atom::doubleValue(a));
}
Atom aotUnboxAtom(MethodEnv*, Atom a) { return a; }
std::int32_t aotUnboxBool(MethodEnv*, Atom a) { return a == atom::kTrue ? 1 : 0; }
// A Number may sit in an Integer atom as well as a Double one, so the core converts it instead of
// a double being read straight from the atom.
double aotUnboxNum(MethodEnv* env, Atom a) { return env->core()->toNumber(a); }
ScriptObject* aotUnboxArray(MethodEnv*, Atom a) { return atom::pointer<ScriptObject>(a); }
ScriptObject* aotUnboxQName(MethodEnv*, Atom a) { return DudCore::asQName(a); }

std::int32_t aotNormalizeBool(std::int32_t word) { return word != 0 ? 1 : 0; }
Atom aotUndefined(MethodEnv*) { return atom::kUndefined; }
std::int32_t aotTrue(MethodEnv* env) { return aotUnboxBool(env, atom::kTrue); }
std::int32_t aotFalse(MethodEnv* env) { return aotUnboxBool(env, atom::kFalse); }
ScriptObject* aotNullObj(MethodEnv* env) { return aotUnboxObj(env, atom::kNullObject); }
String* aotNullStr(MethodEnv*) { return nullptr; }
double aotNaN(MethodEnv* env) { return aotUnboxNum(env, env->core()->nanAtom()); }

// A value of the any type or of Object can be of differing kinds, so it stays an atom;
// aotIsPointerType answers false for both.
bool aotIsAtomType(MethodEnv*, const Traits* t) { return t == nullptr || t->builtinType() == BuiltinType::Object; }
bool aotIsIntegerType(MethodEnv*, const Traits* t) {
  return typeOf(t) == BuiltinType::Int || typeOf(t) == BuiltinType::Uint;
}
bool aotIsNumberType(MethodEnv*, const Traits* t) { return typeOf(t) == BuiltinType::Number; }
bool aotIsBooleanType(MethodEnv*, const Traits* t) { return typeOf(t) == BuiltinType::Boolean; }
bool aotIsStringType(MethodEnv*, const Traits* t) { return typeOf(t) == BuiltinType::String; }
bool aotIsVoidType(MethodEnv*, const Traits* t) { return typeOf(t) == BuiltinType::Void; }
bool aotIsPointerType(MethodEnv*, const Traits* t) {
  // Resolution of traits comes with the traits issue; a traits here is
  // always one the reader made complete.
  switch (typeOf(t)) {
    case BuiltinType::None:
    case BuiltinType::Boolean:
    case BuiltinType::Int:
    case BuiltinType::Uint:
    case BuiltinType::Number:
    case BuiltinType::String:
    case BuiltinType::Namespace:
    case BuiltinType::Object: return false;
    default: return t != nullptr;
  }
}

bool aotDoubleToUintIndex(double d, std::uint32_t* out) {
  const std::uint32_t u = vmpi::armToUint32(d);
  // Converting back and comparing accepts exact matches only: 3.0 passes, 3.5 and -1.0 do not, and
  // NaN equals nothing. -0.0 passes as 0. On failure out is left untouched.
  if (double(u) != d) return false;
  *out = u;
  return true;
}

void aotCopyMultiname(Multiname* destination, ScriptObject* qname) {
  // The flag is read before the copy, which replaces what the destination held.
  const bool attribute = destination->isAttr();
  copyQNameMultiname(qname, *destination);
  // This only adds the flag; it is not cleared when the destination lacked it.
  if (attribute) destination->setFlags(destination->flags() | Multiname::kAttribute);
}

bool aotAtomToUintIndex(Atom a, std::uint32_t* out) {
  if (atom::is(a, AtomKind::Integer)) {
    const std::int32_t v = atom::toInteger(a);
    if (v < 0) return false;
    *out = std::uint32_t(v);
    return true;
  }
  // Whole values held in Double atoms still count as indices, while a String such as "3" is
  // refused.
  return atom::is(a, AtomKind::Double) && aotDoubleToUintIndex(atom::doubleValue(a), out);
}

MethodEnv* aotMethodEnvByIndex(MethodEnv* env, std::uint32_t index) {
  AbcEnv* abcEnv = env->abcEnv();
  // A method environment without an AbcEnv gives null, so the caller must be ready for that.
  return abcEnv != nullptr ? abcEnv->methodEnv(index) : nullptr;
}

// The index counts in the calling method's own pool; the same number may name another string in
// another pool.
String* aotPoolString(MethodEnv* env, std::uint32_t index) { return env->method()->pool()->getString(index); }

Namespace* aotPoolNamespace(MethodEnv* env, std::uint32_t index) {
  return env->method()->pool()->cpool_ns.get(index);
}

}  // namespace zemplar
