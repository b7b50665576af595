// vm/runtime/result_forms.h: the result forms of the call, construction and
// creation routines (internal to vm/runtime): for each form its machine type,
// the unboxing of an atom result (the unboxing routines of compiled code) and
// the reading of a raw result word already in that form. One template per
// routine family is instantiated once per form.
#pragma once

#include <cstdint>

#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"
#include "vm/runtime/boxing.h"

namespace zemplar::aot_support {

enum class Form : std::uint8_t { Atom, Str, Array, Obj, QName, Num, Int, Uint, Bool, Void };

template <Form F>
struct FormTraits;

template <>
struct FormTraits<Form::Atom> {
  using Type = Atom;
  static Type fromAtom(MethodEnv* env, Atom a) { return aotUnboxAtom(env, a); }
  static Type fromWord(ArgSlot w) { return Atom(w); }
};
template <>
struct FormTraits<Form::Str> {
  using Type = String*;
  static Type fromAtom(MethodEnv* env, Atom a) { return aotUnboxStr(env, a); }
  static Type fromWord(ArgSlot w) { return slotToPointer<String>(w); }
};
template <>
struct FormTraits<Form::Array> {
  using Type = ScriptObject*;
  static Type fromAtom(MethodEnv* env, Atom a) { return aotUnboxArray(env, a); }
  static Type fromWord(ArgSlot w) { return slotToPointer<ScriptObject>(w); }
};
template <>
struct FormTraits<Form::Obj> {
  using Type = ScriptObject*;
  static Type fromAtom(MethodEnv* env, Atom a) { return aotUnboxObj(env, a); }
  static Type fromWord(ArgSlot w) { return slotToPointer<ScriptObject>(w); }
};
template <>
struct FormTraits<Form::QName> {
  using Type = ScriptObject*;
  static Type fromAtom(MethodEnv* env, Atom a) { return aotUnboxQName(env, a); }
};
template <>
struct FormTraits<Form::Num> {
  using Type = double;
  static Type fromAtom(MethodEnv* env, Atom a) { return aotUnboxNum(env, a); }
  static Type fromWord(ArgSlot w) { return slotToDouble(w); }
};
template <>
struct FormTraits<Form::Int> {
  using Type = std::int32_t;
  static Type fromAtom(MethodEnv* env, Atom a) { return aotUnboxInt(env, a); }
  static Type fromWord(ArgSlot w) { return slotToInt32(w); }
};
template <>
struct FormTraits<Form::Uint> {
  using Type = std::uint32_t;
  static Type fromAtom(MethodEnv* env, Atom a) { return aotUnboxUint(env, a); }
  static Type fromWord(ArgSlot w) { return slotToUint32(w); }
};
template <>
struct FormTraits<Form::Bool> {
  using Type = std::int32_t;
  static Type fromAtom(MethodEnv* env, Atom a) { return aotUnboxBool(env, a); }
  static Type fromWord(ArgSlot w) { return w != 0 ? 1 : 0; }
};
template <>
struct FormTraits<Form::Void> {
  using Type = void;
  static void fromAtom(MethodEnv*, Atom) {}
  static void fromWord(ArgSlot) {}
};

}  // namespace zemplar::aot_support
