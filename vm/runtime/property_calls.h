// vm/runtime/property_calls.h: calls of a named property of a receiver from
// compiled code (callproperty, callpropvoid). Each call decodes the
// instruction's multiname from the caller's pool, finds the vtable that
// governs the receiver (TypeError 1009 for null, 1010 for undefined) and looks
// the name up in its traits (ReferenceError 1008 when ambiguous). A name
// bound to a method reaches the receiver's own implementation through the
// typed invocation, its arguments never boxed; any other binding (a slot or
// getter holding a function, a dynamic property, nothing) goes through the
// general call with an atom vector (TypeError 1006 when the value to call is
// not a function, ReferenceError 1077 for a write-only property).
//
// Arguments after the environment: the multiname index, the receiver in the
// routine's receiver form, the descriptor, then the described words, whose
// first is the receiver again (handed to the callee). Nothing is cached.
#pragma once

#include <cstdint>

#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"

namespace zemplar {

class MethodEnv;
class ScriptObject;
class String;

Atom aotCallPropObjToAtom(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                          const ArgSlot* words);
Atom aotCallPropArrayToAtom(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                            const ArgSlot* words);
Atom aotCallPropNumToAtom(MethodEnv* env, std::uint32_t name, double receiver, AotArgDescriptor d,
                          const ArgSlot* words);
Atom aotCallPropAtomToAtom(MethodEnv* env, std::uint32_t name, Atom receiver, AotArgDescriptor d,
                           const ArgSlot* words);
String* aotCallPropObjToStr(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                            const ArgSlot* words);
String* aotCallPropArrayToStr(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                              const ArgSlot* words);
String* aotCallPropStrToStr(MethodEnv* env, std::uint32_t name, String* receiver, AotArgDescriptor d,
                            const ArgSlot* words);
String* aotCallPropIntToStr(MethodEnv* env, std::uint32_t name, std::int32_t receiver, AotArgDescriptor d,
                            const ArgSlot* words);
String* aotCallPropUintToStr(MethodEnv* env, std::uint32_t name, std::uint32_t receiver, AotArgDescriptor d,
                             const ArgSlot* words);
String* aotCallPropObjToStrWide(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, const std::uint8_t* d,
                                const ArgSlot* words);
ScriptObject* aotCallPropObjToArray(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                                    const ArgSlot* words);
ScriptObject* aotCallPropArrayToArray(MethodEnv* env, std::uint32_t name, ScriptObject* receiver,
                                      AotArgDescriptor d, const ArgSlot* words);
ScriptObject* aotCallPropObjToObj(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                                  const ArgSlot* words);
double aotCallPropObjToNum(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                           const ArgSlot* words);
std::int32_t aotCallPropObjToInt(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                                 const ArgSlot* words);
std::int32_t aotCallPropArrayToInt(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                                   const ArgSlot* words);
std::uint32_t aotCallPropObjToUint(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                                   const ArgSlot* words);
std::int32_t aotCallPropObjToBool(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                                  const ArgSlot* words);
void aotCallPropVoidObj(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                        const ArgSlot* words);
void aotCallPropVoidArray(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                          const ArgSlot* words);
void aotCallPropVoidAtom(MethodEnv* env, std::uint32_t name, Atom receiver, AotArgDescriptor d,
                         const ArgSlot* words);

}  // namespace zemplar
