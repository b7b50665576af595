// vm/runtime/property_calls.cpp: calls by property name from compiled code.
#include "vm/runtime/property_calls.h"

#include <cassert>

#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"
#include "vm/runtime/aot_support.h"
#include "vm/runtime/boxing.h"
#include "vm/runtime/result_forms.h"
#include "vm/runtime/typed_invocation_forms.h"
#include "vm/runtime/value_area.h"

namespace zemplar {

namespace {

using aot_support::Form;
using aot_support::FormTraits;

// The call of a name on the receiver atom a.
template <Form F, typename Descriptor>
typename FormTraits<F>::Type callByName(MethodEnv* env, std::uint32_t index, Atom a, Descriptor d,
                                        const ArgSlot* words) {
  // The decoded name is kept in a local because its address is used twice: by the binding lookup
  // below and again inside the general call.
  const Multiname name = aot_support::decodeMultiname(env, index);
  Toplevel* top = env->toplevel();
  assert(top != nullptr && "compiled code runs under a toplevel");
  // The receiver is resolved before any argument word is touched, so the error for a null or
  // undefined receiver comes ahead of argument boxing and of the call itself.
  VTable* vtable = top->toVTable(a);
  // A null vtable is passed on as null traits instead of being dereferenced. The method branch
  // below uses vtable without a second test, so it depends on a method binding being found only
  // when there were traits to search.
  const Binding b = top->getBinding(vtable != nullptr ? vtable->traits() : nullptr, &name);
  // The binding carries an index into the receiver's own vtable, so an override in the receiver's
  // class is the one that runs. Descriptor and words go on untouched, and form F settles how the
  // result comes back.
  if (binding::isMethod(b)) return aot_support::invokeEnvAs<F>(vtable->methodEnv(binding::index(b)), d, words);
  return aot_support::withAtomVector(env, d, words, [&](Atom* atoms, std::uint32_t n) {
    // The general call looks the name up again and calls what it finds.
    const Atom result = top->callProperty(a, &name, std::int32_t(n) - 1, atoms, vtable);
    // The generic atom result is turned into the machine type of F here. For Form::Void both the
    // type and fromAtom are void, so this returns nothing and the result is dropped.
    return FormTraits<F>::fromAtom(env, result);
  });
}

}  // namespace

// The boxed receiver serves the lookup, while the callee's receiver comes from the first of the
// words. A caller must therefore supply the same object in both places.
Atom aotCallPropObjToAtom(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                          const ArgSlot* words) {
  return callByName<Form::Atom>(env, name, aotBoxObj(env, receiver), d, words);
}
Atom aotCallPropArrayToAtom(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                            const ArgSlot* words) {
  return callByName<Form::Atom>(env, name, aotBoxArray(env, receiver), d, words);
}
// A number is boxed first because callByName finds the vtable from an atom, which lets one
// template serve primitive and object receivers alike.
Atom aotCallPropNumToAtom(MethodEnv* env, std::uint32_t name, double receiver, AotArgDescriptor d,
                          const ArgSlot* words) {
  return callByName<Form::Atom>(env, name, aotBoxNum(env, receiver), d, words);
}
// The receiver is already an atom and may hold a value of any kind, so the vtable lookup in
// callByName has to sort out null and undefined.
Atom aotCallPropAtomToAtom(MethodEnv* env, std::uint32_t name, Atom receiver, AotArgDescriptor d,
                           const ArgSlot* words) {
  return callByName<Form::Atom>(env, name, receiver, d, words);
}
String* aotCallPropObjToStr(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                            const ArgSlot* words) {
  return callByName<Form::Str>(env, name, aotBoxObj(env, receiver), d, words);
}
String* aotCallPropArrayToStr(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                              const ArgSlot* words) {
  return callByName<Form::Str>(env, name, aotBoxArray(env, receiver), d, words);
}
String* aotCallPropStrToStr(MethodEnv* env, std::uint32_t name, String* receiver, AotArgDescriptor d,
                            const ArgSlot* words) {
  return callByName<Form::Str>(env, name, aotBoxStr(env, receiver), d, words);
}
// Signed and unsigned receivers need separate routines because the same 32 bits box to different
// values: 0xFFFFFFFF is -1 here and 4294967295 in the uint routine.
String* aotCallPropIntToStr(MethodEnv* env, std::uint32_t name, std::int32_t receiver, AotArgDescriptor d,
                            const ArgSlot* words) {
  return callByName<Form::Str>(env, name, aotBoxInt(env, receiver), d, words);
}
String* aotCallPropUintToStr(MethodEnv* env, std::uint32_t name, std::uint32_t receiver, AotArgDescriptor d,
                             const ArgSlot* words) {
  return callByName<Form::Str>(env, name, aotBoxUint(env, receiver), d, words);
}
// The descriptor is a byte pointer instead of an AotArgDescriptor. The Descriptor template
// parameter takes on that type, which selects the matching handling in invokeEnvAs and
// withAtomVector without a second copy of callByName.
String* aotCallPropObjToStrWide(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, const std::uint8_t* d,
                                const ArgSlot* words) {
  return callByName<Form::Str>(env, name, aotBoxObj(env, receiver), d, words);
}
// Array and Obj results share the C++ type ScriptObject*, so only the Form argument tells them
// apart. Passing the wrong one would still compile but would unbox a general call's result by the
// other rule.
ScriptObject* aotCallPropObjToArray(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                                    const ArgSlot* words) {
  return callByName<Form::Array>(env, name, aotBoxObj(env, receiver), d, words);
}
ScriptObject* aotCallPropArrayToArray(MethodEnv* env, std::uint32_t name, ScriptObject* receiver,
                                      AotArgDescriptor d, const ArgSlot* words) {
  return callByName<Form::Array>(env, name, aotBoxArray(env, receiver), d, words);
}
ScriptObject* aotCallPropObjToObj(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                                  const ArgSlot* words) {
  return callByName<Form::Obj>(env, name, aotBoxObj(env, receiver), d, words);
}
double aotCallPropObjToNum(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                           const ArgSlot* words) {
  return callByName<Form::Num>(env, name, aotBoxObj(env, receiver), d, words);
}
std::int32_t aotCallPropObjToInt(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                                 const ArgSlot* words) {
  return callByName<Form::Int>(env, name, aotBoxObj(env, receiver), d, words);
}
std::int32_t aotCallPropArrayToInt(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                                   const ArgSlot* words) {
  return callByName<Form::Int>(env, name, aotBoxArray(env, receiver), d, words);
}
std::uint32_t aotCallPropObjToUint(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                                   const ArgSlot* words) {
  return callByName<Form::Uint>(env, name, aotBoxObj(env, receiver), d, words);
}
// The truth value is returned as a 32-bit integer, the machine type that FormTraits gives to
// Form::Bool, not as a C++ bool.
std::int32_t aotCallPropObjToBool(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                                  const ArgSlot* words) {
  return callByName<Form::Bool>(env, name, aotBoxObj(env, receiver), d, words);
}
// Form::Void performs the same lookup and call as the other forms, with all their errors and side
// effects; only the conversion of the result is left out.
void aotCallPropVoidObj(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                        const ArgSlot* words) {
  callByName<Form::Void>(env, name, aotBoxObj(env, receiver), d, words);
}
void aotCallPropVoidArray(MethodEnv* env, std::uint32_t name, ScriptObject* receiver, AotArgDescriptor d,
                          const ArgSlot* words) {
  callByName<Form::Void>(env, name, aotBoxArray(env, receiver), d, words);
}
void aotCallPropVoidAtom(MethodEnv* env, std::uint32_t name, Atom receiver, AotArgDescriptor d,
                         const ArgSlot* words) {
  callByName<Form::Void>(env, name, receiver, d, words);
}

}  // namespace zemplar
