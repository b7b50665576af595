// vm/runtime/method_calls.cpp: calls by method index, of function values and
// of super methods from compiled code.
#include "vm/runtime/method_calls.h"

#include <cassert>
#include <type_traits>

#include "vm/core/abc_env.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/script_object.h"
#include "vm/core/toplevel.h"
#include "vm/runtime/aot_support.h"
#include "vm/runtime/boxing.h"
#include "vm/runtime/direct_call.h"
#include "vm/runtime/result_forms.h"
#include "vm/runtime/typed_invocation_forms.h"
#include "vm/runtime/value_area.h"

namespace zemplar {

namespace {

using aot_support::Form;
using aot_support::FormTraits;

// Kept out of line and marked cold so that the lookup inlined into every call by index carries
// only a test and a jump.
[[noreturn, gnu::noinline, gnu::cold]] void missingMethod(MethodEnv* env) {
  raiseError(env->core(), env->toplevel(), ErrorKind::VerifyError, 1107);
}

// Entry `index` of the caller's method table. Compiled code names only
// methods whose environments exist; a missing one is a corrupt block.
// Inline: it is the first step of every call by index.
inline MethodEnv* methodByIndex(MethodEnv* env, std::uint32_t index) {
  AbcEnv* abcEnv = env->abcEnv();
  // A caller without an AbcEnv is treated like a missing entry and raises the same error, so what
  // comes back is never null.
  MethodEnv* callee = abcEnv != nullptr ? abcEnv->methodEnv(index) : nullptr;
  if (callee == nullptr) [[unlikely]] missingMethod(env);
  return callee;
}

// Byte-string descriptors and the object form drop the short way at compile time and go straight
// to invokeEnvAs. Being noinline keeps the frame of this routine out of callByIndex.
template <Form F, typename Descriptor>
[[gnu::noinline]] typename FormTraits<F>::Type callEnv(MethodEnv* callee, Descriptor d, const ArgSlot* words) {
  // The short way first, without the general way's frames (the object form
  // has its own rules for the result).
  if constexpr (F != Form::Obj && std::is_same_v<Descriptor, AotArgDescriptor>) {
    // Read only when tryDirectCall reports that it made the call. If it reports false, the general
    // way below makes the call instead, so the callee runs once.
    std::uint64_t result = 0;
    if (aot_support::tryDirectCall(callee, d, words, aot_support::compiledTarget<F>(callee), result))
      return FormTraits<F>::fromWord(result);
  }
  return aot_support::invokeEnvAs<F>(callee, d, words);
}

// Looks up the callee, then picks the way by result form and descriptor type, both known at
// compile time. The words are the receiver followed by the arguments, in the order of the
// descriptor's codes.
template <Form F, typename Descriptor>
typename FormTraits<F>::Type callByIndex(MethodEnv* env, std::uint32_t index, Descriptor d, const ArgSlot* words) {
  MethodEnv* callee = methodByIndex(env, index);
  // The commonest short way inline, with no other call (so no frame to
  // save); everything else, short way included, in callEnv.
  if constexpr ((F == Form::Int || F == Form::Uint) && std::is_same_v<Descriptor, AotArgDescriptor>) {
    // The test must come first: directCall gets no descriptor, so it cannot find out by itself
    // whether the words fit the callee's parameters.
    if (aot_support::directIntegerCallAppliesFast(callee, d, words))
      return FormTraits<F>::fromWord(aot_support::directCall(callee, words));
  }
  return callEnv<F>(callee, d, words);
}

Atom callFunction(MethodEnv* env, Atom function, AotArgDescriptor d, const ArgSlot* words) {
  // Null and values that are no objects raise the TypeError before any argument is boxed; the cast
  // to ScriptObject below relies on this.
  if (!atom::isNonNull(function, AtomKind::Object)) env->toplevel()->throwTypeErrorName(1006, "value");
  return aot_support::withAtomVector(env, d, words, [&](Atom* atoms, std::uint32_t n) {
    // The vector's count includes the receiver at index 0 and call wants it left out: three
    // described words make two arguments.
    return atom::pointer<ScriptObject>(function)->call(std::int32_t(n) - 1, atoms);
  });
}

Atom callSuper(MethodEnv* env, std::uint32_t index, AotArgDescriptor d, const ArgSlot* words) {
  // The index here names a multiname, not a method. The decoded name is a local passed by address,
  // so it has to outlive the call made inside the lambda.
  const Multiname name = aot_support::decodeMultiname(env, index);
  return aot_support::withAtomVector(env, d, words, [&](Atom* atoms, std::uint32_t n) {
    // With no words at all the argument count below would be -1.
    assert(n >= 1 && "the receiver is always described");
    return env->callSuper(&name, std::int32_t(n) - 1, atoms);
  });
}

}  // namespace

Atom aotCallMethodToAtom(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words) {
  return callByIndex<Form::Atom>(env, method, d, words);
}
// Takes the codes as a byte string, for lists longer than the eight codes a packed word holds.
// Calls made here always go the general way.
Atom aotCallMethodToAtomWide(MethodEnv* env, std::uint32_t method, const std::uint8_t* d, const ArgSlot* words) {
  return callByIndex<Form::Atom>(env, method, d, words);
}
String* aotCallMethodToStr(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words) {
  return callByIndex<Form::Str>(env, method, d, words);
}
ScriptObject* aotCallMethodToArray(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words) {
  return callByIndex<Form::Array>(env, method, d, words);
}
// The object form never tries the direct call; invokeEnvAs applies its rules for the result.
ScriptObject* aotCallMethodToObj(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words) {
  return callByIndex<Form::Obj>(env, method, d, words);
}
double aotCallMethodToNum(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words) {
  return callByIndex<Form::Num>(env, method, d, words);
}
// This form and the unsigned one below are the two that test for the direct call inline, before
// callEnv is entered.
std::int32_t aotCallMethodToInt(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words) {
  return callByIndex<Form::Int>(env, method, d, words);
}
std::uint32_t aotCallMethodToUint(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words) {
  return callByIndex<Form::Uint>(env, method, d, words);
}
std::int32_t aotCallMethodToBool(MethodEnv* env, std::uint32_t method, AotArgDescriptor d, const ArgSlot* words) {
  return callByIndex<Form::Bool>(env, method, d, words);
}

Atom aotCallFunctionObj(MethodEnv* env, ScriptObject* function, AotArgDescriptor d, const ArgSlot* words) {
  // The bare pointer is boxed first so that both function forms share the object test in
  // callFunction.
  return callFunction(env, aotBoxObj(env, function), d, words);
}
Atom aotCallFunctionAtom(MethodEnv* env, Atom function, AotArgDescriptor d, const ArgSlot* words) {
  return callFunction(env, function, d, words);
}

Atom aotCallSuper(MethodEnv* env, std::uint32_t name, AotArgDescriptor d, const ArgSlot* words) {
  return callSuper(env, name, d, words);
}
void aotCallSuperVoid(MethodEnv* env, std::uint32_t name, AotArgDescriptor d, const ArgSlot* words) {
  // The call is made in full for its effects and its errors; only the result atom is dropped.
  static_cast<void>(callSuper(env, name, d, words));
}

}  // namespace zemplar
