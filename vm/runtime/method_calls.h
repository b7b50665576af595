// vm/runtime/method_calls.h: three more call forms of compiled code.
//
// By method index: the callee's environment straight from the method table
// of the caller's ABC environment (no lookup), called through the typed
// invocation; compiled code uses these for callees without compiled code of
// their own (a compiled callee it calls directly). The receiver is not
// examined: a null receiver reaches the callee as null.
//
// Of a function value (`call`): TypeError 1006 ("value is not a function")
// for a value that is no object, before any argument is converted; then the
// object's call operation with the atom vector (receiver first).
//
// Super calls (`callsuper`): the name looked up in the base class of the
// class whose method runs (ReferenceError 1070 when it binds nothing there,
// 1077 for a write-only property, TypeError 1006 for a slot or getter value
// that is no function), with the atom vector.
#pragma once

#include <cstdint>

#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"

namespace zemplar {

class MethodEnv;
class ScriptObject;
class String;

// ---- by method index (environment, ABC method index, descriptor, words) ----
Atom aotCallMethodToAtom(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words);
Atom aotCallMethodToAtomWide(MethodEnv* env, std::uint32_t method, const std::uint8_t* d, const ArgSlot* words);
String* aotCallMethodToStr(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words);
ScriptObject* aotCallMethodToArray(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words);
ScriptObject* aotCallMethodToObj(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words);
double aotCallMethodToNum(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words);
std::int32_t aotCallMethodToInt(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words);
std::uint32_t aotCallMethodToUint(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words);
std::int32_t aotCallMethodToBool(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words);

// ---- function values (environment, function, descriptor, words) ----
Atom aotCallFunctionObj(MethodEnv* env, ScriptObject* function, AotArgDescriptor d, const ArgSlot* words);
Atom aotCallFunctionAtom(MethodEnv* env, Atom function, AotArgDescriptor d, const ArgSlot* words);

// ---- super calls (environment, multiname index, descriptor, words) ----
Atom aotCallSuper(MethodEnv* env, std::uint32_t name, AotArgDescriptor d, const ArgSlot* words);
void aotCallSuperVoid(MethodEnv* env, std::uint32_t name, AotArgDescriptor d, const ArgSlot* words);

}  // namespace zemplar
