// vm/runtime/construction.h: the new operator from compiled code.
//
// construct: `new` of a class or function value. The first described word
// fills the receiver position of the atom vector (compiled code passes 0
// there; the construct operation puts the new object in its place). A value
// that is no object, null included, raises TypeError 1007.
//
// constructprop: `new` of a named property of an object. The first described
// word is that object (also the receiver position); TypeError 1009/1010 for
// null/undefined, 1064 for a method, 1115 for a slot value that is no class
// or function, 1007 for a getter's value or an unbound value that is no
// object, ReferenceError 1077 for a write-only property. The QName routine
// gives null for anything that is not a QName object.
//
// The base constructor call of constructsuper is aotConstructSuper
// (AotRuntime.h).
#pragma once

#include <cstdint>

#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"

namespace zemplar {

class MethodEnv;
class ScriptObject;
class String;

Atom aotConstructObj(MethodEnv* env, ScriptObject* constructor, AotArgDescriptor d, const ArgSlot* words);
Atom aotConstructAtom(MethodEnv* env, Atom constructor, AotArgDescriptor d, const ArgSlot* words);

// (environment, multiname index, descriptor, words)
Atom aotConstructPropToAtom(MethodEnv* env, std::uint32_t name, AotArgDescriptor d, const ArgSlot* words);
ScriptObject* aotConstructPropToObj(MethodEnv* env, std::uint32_t name, AotArgDescriptor d, const ArgSlot* words);
ScriptObject* aotConstructPropToObjWide(MethodEnv* env, std::uint32_t name, const std::uint8_t* d,
                                        const ArgSlot* words);
ScriptObject* aotConstructPropToArray(MethodEnv* env, std::uint32_t name, AotArgDescriptor d, const ArgSlot* words);
ScriptObject* aotConstructPropToQName(MethodEnv* env, std::uint32_t name, AotArgDescriptor d, const ArgSlot* words);
String* aotConstructPropToStr(MethodEnv* env, std::uint32_t name, AotArgDescriptor d, const ArgSlot* words);

}  // namespace zemplar
