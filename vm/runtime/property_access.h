// vm/runtime/property_access.h: the support routines of compiled code for
// setproperty, getproperty, initproperty, getsuper, setsuper and
// getdescendants with a name the instruction's multiname gives in full. Each
// takes the calling method's environment, the multiname's index in that
// method's own pool, the receiver and, for stores, the value, in the
// machine forms its name gives (the common parameter list without the
// run-time name and namespace, which these multinames do not have).
// Receivers that are null or undefined raise TypeError 1009 / 1010 before
// anything is stored; binding errors come from the VM operations.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {

class MethodEnv;
class Namespace;
class ScriptObject;
class String;

// ---- setproperty ----
void aotSetPropObjArray(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, ScriptObject* value);
void aotSetPropObjStr(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, String* value);
void aotSetPropObjObj(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, ScriptObject* value);
void aotSetPropObjAtom(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, Atom value);
void aotSetPropObjBool(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, std::int32_t value);
void aotSetPropObjInt(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, std::int32_t value);
void aotSetPropObjUint(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, std::uint32_t value);
void aotSetPropObjNum(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, double value);
void aotSetPropArrayInt(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, std::int32_t value);
void aotSetPropArrayNum(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, double value);
void aotSetPropAtomAtom(MethodEnv* env, std::uint32_t multiname, Atom receiver, Atom value);
void aotSetPropAtomStr(MethodEnv* env, std::uint32_t multiname, Atom receiver, String* value);
void aotSetPropAtomObj(MethodEnv* env, std::uint32_t multiname, Atom receiver, ScriptObject* value);
void aotSetPropAtomUint(MethodEnv* env, std::uint32_t multiname, Atom receiver, std::uint32_t value);

// ---- getproperty ----
[[nodiscard]] Atom aotGetPropObjToAtom(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
[[nodiscard]] ScriptObject* aotGetPropObjToObj(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
[[nodiscard]] ScriptObject* aotGetPropObjToArray(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
[[nodiscard]] String* aotGetPropObjToStr(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
[[nodiscard]] std::int32_t aotGetPropObjToBool(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
[[nodiscard]] std::int32_t aotGetPropObjToInt(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
[[nodiscard]] std::uint32_t aotGetPropObjToUint(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
[[nodiscard]] double aotGetPropObjToNum(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
[[nodiscard]] std::uint32_t aotGetPropArrayToUint(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
[[nodiscard]] std::int32_t aotGetPropStrToInt(MethodEnv* env, std::uint32_t multiname, String* receiver);
[[nodiscard]] String* aotGetPropNsToStr(MethodEnv* env, std::uint32_t multiname, Namespace* receiver);
[[nodiscard]] String* aotGetPropQNameToStr(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropQNameToAtom(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropAtomToAtom(MethodEnv* env, std::uint32_t multiname, Atom receiver);

// ---- initproperty (constants are writable from the declaring type's initialisers) ----
void aotInitPropObjArray(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, ScriptObject* value);
void aotInitPropObjAtom(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, Atom value);
void aotInitPropObjStr(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, String* value);
void aotInitPropObjObj(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, ScriptObject* value);
void aotInitPropObjBool(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, std::int32_t value);
void aotInitPropObjInt(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, std::int32_t value);
void aotInitPropObjUint(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, std::uint32_t value);
void aotInitPropObjNum(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, double value);
void aotInitPropArrayUint(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, std::uint32_t value);

// ---- getsuper and setsuper (the receiver is the method's this) ----
[[nodiscard]] std::int32_t aotGetSuperObjToBool(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
[[nodiscard]] std::int32_t aotGetSuperObjToInt(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
[[nodiscard]] double aotGetSuperObjToNum(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
[[nodiscard]] String* aotGetSuperObjToStr(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);
void aotSetSuperObjBool(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, std::int32_t value);
void aotSetSuperObjStr(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver, String* value);

// ---- getdescendants (TypeError 1016 for values without a descendants operation) ----
[[nodiscard]] Atom aotGetDescendantsObj(MethodEnv* env, std::uint32_t multiname, ScriptObject* receiver);

}  // namespace zemplar
