// vm/runtime/typed_invocation_forms.h: the typed invocation routine of each
// result form (internal to vm/runtime), so that the call-by-name and
// call-by-index families are one template each.
#pragma once

#include "vm/runtime/result_forms.h"
#include "vm/runtime/typed_invocation.h"

namespace zemplar::aot_support {

template <Form F>
typename FormTraits<F>::Type invokeEnvAs(MethodEnv* callee, AotArgDescriptor d, const ArgSlot* words) {
  if constexpr (F == Form::Atom) return aotInvokeEnvToAtom(callee, d, words);
  if constexpr (F == Form::Str) return aotInvokeEnvToStr(callee, d, words);
  if constexpr (F == Form::Array) return aotInvokeEnvToArray(callee, d, words);
  if constexpr (F == Form::Obj) return aotInvokeEnvToObj(callee, d, words);
  if constexpr (F == Form::Num) return aotInvokeEnvToNum(callee, d, words);
  if constexpr (F == Form::Int) return aotInvokeEnvToInt(callee, d, words);
  if constexpr (F == Form::Uint) return aotInvokeEnvToUint(callee, d, words);
  if constexpr (F == Form::Bool) return aotInvokeEnvToBool(callee, d, words);
  if constexpr (F == Form::Void) return aotInvokeEnvVoid(callee, d, words);
}

// The byte-string descriptor has routines for the two forms compiled code
// uses with long argument lists.
template <Form F>
typename FormTraits<F>::Type invokeEnvAs(MethodEnv* callee, const std::uint8_t* d, const ArgSlot* words) {
  static_assert(F == Form::Atom || F == Form::Str, "a form with a Wide routine");
  if constexpr (F == Form::Atom) return aotInvokeEnvToAtomWide(callee, d, words);
  if constexpr (F == Form::Str) return aotInvokeEnvToStrWide(callee, d, words);
}

}  // namespace zemplar::aot_support
