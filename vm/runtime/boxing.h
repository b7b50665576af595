// vm/runtime/boxing.h: the value routines of compiled code: boxing machine
// forms into atoms, unboxing atoms the verifier has proved of a kind, result
// normalisation, constants, the type predicates of typed invocation, array
// index conversions and the pool constants a compiled method names by index.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {

class MethodEnv;
class Multiname;
class Namespace;
class ScriptObject;
class String;
class Traits;

// ---- boxing ----
[[nodiscard]] Atom aotBoxBool(MethodEnv* env, std::int32_t word);  // 13 only for exactly 1
[[nodiscard]] Atom aotBoxObj(MethodEnv* env, ScriptObject* p);
[[nodiscard]] Atom aotBoxStr(MethodEnv* env, String* s);
[[nodiscard]] Atom aotBoxNs(MethodEnv* env, Namespace* ns);
[[nodiscard]] Atom aotBoxAtom(MethodEnv* env, Atom a);
[[nodiscard]] Atom aotBoxInt(MethodEnv* env, std::int32_t v);
[[nodiscard]] Atom aotBoxUint(MethodEnv* env, std::uint32_t v);
[[nodiscard]] Atom aotBoxNum(MethodEnv* env, double v);
// Arrays and QName objects are object pointers (their native types come with
// their classes).
[[nodiscard]] Atom aotBoxArray(MethodEnv* env, ScriptObject* array);
[[nodiscard]] Atom aotBoxQName(MethodEnv* env, ScriptObject* qname);

// ---- unboxing (no coercion) ----
[[nodiscard]] ScriptObject* aotUnboxObj(MethodEnv* env, Atom a);
[[nodiscard]] String* aotUnboxStr(MethodEnv* env, Atom a);
[[nodiscard]] Namespace* aotUnboxNs(MethodEnv* env, Atom a);
[[nodiscard]] std::int32_t aotUnboxInt(MethodEnv* env, Atom a);
[[nodiscard]] std::uint32_t aotUnboxUint(MethodEnv* env, Atom a);
[[nodiscard]] Atom aotUnboxAtom(MethodEnv* env, Atom a);
[[nodiscard]] std::int32_t aotUnboxBool(MethodEnv* env, Atom a);
[[nodiscard]] double aotUnboxNum(MethodEnv* env, Atom a);
[[nodiscard]] ScriptObject* aotUnboxArray(MethodEnv* env, Atom a);
// The QName object of a QName atom, else null.
[[nodiscard]] ScriptObject* aotUnboxQName(MethodEnv* env, Atom a);

// ---- results and constants ----
// Results of VM operations already in their compiled form.
[[nodiscard]] inline std::int32_t aotResultBool(std::int32_t v) { return v; }
[[nodiscard]] inline ScriptObject* aotResultObj(ScriptObject* v) { return v; }
[[nodiscard]] inline ScriptObject* aotResultArray(ScriptObject* v) { return v; }
[[nodiscard]] inline String* aotResultStr(String* v) { return v; }
[[nodiscard]] inline std::int32_t aotResultInt(std::int32_t v) { return v; }
[[nodiscard]] inline double aotResultNum(double v) { return v; }
[[nodiscard]] std::int32_t aotNormalizeBool(std::int32_t word);
[[nodiscard]] Atom aotUndefined(MethodEnv* env);
[[nodiscard]] std::int32_t aotTrue(MethodEnv* env);
[[nodiscard]] std::int32_t aotFalse(MethodEnv* env);
[[nodiscard]] ScriptObject* aotNullObj(MethodEnv* env);
[[nodiscard]] String* aotNullStr(MethodEnv* env);
[[nodiscard]] double aotNaN(MethodEnv* env);

// ---- type predicates (null traits: the any type) ----
[[nodiscard]] bool aotIsAtomType(MethodEnv* env, const Traits* t);
[[nodiscard]] bool aotIsIntegerType(MethodEnv* env, const Traits* t);
[[nodiscard]] bool aotIsNumberType(MethodEnv* env, const Traits* t);
[[nodiscard]] bool aotIsBooleanType(MethodEnv* env, const Traits* t);
[[nodiscard]] bool aotIsStringType(MethodEnv* env, const Traits* t);
[[nodiscard]] bool aotIsVoidType(MethodEnv* env, const Traits* t);
[[nodiscard]] bool aotIsPointerType(MethodEnv* env, const Traits* t);

// ---- array indices ----
[[nodiscard]] bool aotDoubleToUintIndex(double d, std::uint32_t* out);
[[nodiscard]] bool aotAtomToUintIndex(Atom a, std::uint32_t* out);
// The multiname a QName object holds, copied over the destination; an
// attribute flag the destination had stays set.
void aotCopyMultiname(Multiname* destination, ScriptObject* qname);

// ---- method environments and pool constants ----
[[nodiscard]] MethodEnv* aotMethodEnvByIndex(MethodEnv* env, std::uint32_t index);

}  // namespace zemplar
