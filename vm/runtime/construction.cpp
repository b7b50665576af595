// vm/runtime/construction.cpp: construct and constructprop for compiled code.
#include "vm/runtime/construction.h"

#include <cassert>

#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/script_object.h"
#include "vm/core/toplevel.h"
#include "vm/runtime/aot_support.h"
#include "vm/runtime/boxing.h"
#include "vm/runtime/result_forms.h"
#include "vm/runtime/value_area.h"

namespace zemplar {

namespace {

using aot_support::Form;
using aot_support::FormTraits;

// Turns the described words into atoms and constructs from them. The count n includes the receiver
// position, so three words call construct with 2 arguments. The constructor is checked inside the
// callback, after the atoms are made and before the cast to ScriptObject that relies on it.
Atom construct(MethodEnv* env, Atom constructor, AotArgDescriptor d, const ArgSlot* words) {
  return aot_support::withAtomVector(env, d, words, [&](Atom* atoms, std::uint32_t n) {
    assert(n >= 1 && "the receiver position is always described");
    if (!atom::isNonNull(constructor, AtomKind::Object)) env->toplevel()->throwTypeError(1007);
    return atom::pointer<ScriptObject>(constructor)->construct(std::int32_t(n) - 1, atoms);
  });
}

// F selects how the resulting atom is converted, and Descriptor lets one body serve both the
// AotArgDescriptor and the byte-pointer callers.
template <Form F, typename Descriptor>
typename FormTraits<F>::Type constructProperty(MethodEnv* env, std::uint32_t index, Descriptor d,
                                               const ArgSlot* words) {
  // Decoded once into a local, because constructprop takes the name by address while the callback
  // runs.
  const Multiname name = aot_support::decodeMultiname(env, index);
  // atoms[0] serves twice: its vtable is where the property is looked up, and it fills the
  // receiver position, so it is left out of the argument count.
  return aot_support::withAtomVector(env, d, words, [&](Atom* atoms, std::uint32_t n) {
    assert(n >= 1 && "the object is always described");
    Toplevel* top = env->toplevel();
    VTable* vtable = top->toVTable(atoms[0]);
    return FormTraits<F>::fromAtom(env, top->constructprop(&name, std::int32_t(n) - 1, atoms, vtable));
  });
}

}  // namespace

// Boxing first sends a null constructor through the same TypeError 1007 check as other values.
Atom aotConstructObj(MethodEnv* env, ScriptObject* constructor, AotArgDescriptor d, const ArgSlot* words) {
  return construct(env, aotBoxObj(env, constructor), d, words);
}
Atom aotConstructAtom(MethodEnv* env, Atom constructor, AotArgDescriptor d, const ArgSlot* words) {
  return construct(env, constructor, d, words);
}

// The name is an index that decodeMultiname resolves through the environment, so it has meaning
// only together with env.
Atom aotConstructPropToAtom(MethodEnv* env, std::uint32_t name, AotArgDescriptor d, const ArgSlot* words) {
  return constructProperty<Form::Atom>(env, name, d, words);
}
ScriptObject* aotConstructPropToObj(MethodEnv* env, std::uint32_t name, AotArgDescriptor d, const ArgSlot* words) {
  return constructProperty<Form::Obj>(env, name, d, words);
}
// Differs from aotConstructPropToObj only in its descriptor, which is read through a byte pointer.
ScriptObject* aotConstructPropToObjWide(MethodEnv* env, std::uint32_t name, const std::uint8_t* d,
                                        const ArgSlot* words) {
  return constructProperty<Form::Obj>(env, name, d, words);
}
ScriptObject* aotConstructPropToArray(MethodEnv* env, std::uint32_t name, AotArgDescriptor d, const ArgSlot* words) {
  return constructProperty<Form::Array>(env, name, d, words);
}
ScriptObject* aotConstructPropToQName(MethodEnv* env, std::uint32_t name, AotArgDescriptor d, const ArgSlot* words) {
  return constructProperty<Form::QName>(env, name, d, words);
}
// The conversion to the string form follows the construction, so the constructor's effects have
// already happened by then.
String* aotConstructPropToStr(MethodEnv* env, std::uint32_t name, AotArgDescriptor d, const ArgSlot* words) {
  return constructProperty<Form::Str>(env, name, d, words);
}

}  // namespace zemplar
