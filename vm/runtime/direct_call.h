// vm/runtime/direct_call.h: the short way of a typed call of compiled code.
// A callee's environment keeps the descriptor that was found once to
// describe its compiled argument list exactly (MethodEnv::directCallDescriptor:
// each argument word already of its parameter's machine form, one per
// parameter, no rest or arguments object); a call with that descriptor hands
// its words to the compiled entry as they are, after the checks every call
// makes: the receiver is an object of the declaring class, the environment
// runs in the scope its method was declared for. Anything else takes the
// general way (typed_invocation.cpp), which also finds and records such
// descriptors.
#pragma once

#include <cstdint>

#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"
#include "vm/core/declared_scope_epoch.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/scope_chain.h"
#include "vm/core/script_object.h"
#include "vm/core/traits.h"
#include "vm/runtime/invocation.h"
#include "vm/runtime/result_forms.h"

namespace zemplar::aot_support {

inline bool isIntegerType(const Traits* t) {
  return t != nullptr && (t->builtinType() == BuiltinType::Int || t->builtinType() == BuiltinType::Uint);
}
inline bool isVoidType(const Traits* t) { return t != nullptr && t->builtinType() == BuiltinType::Void; }

// The raw result of a compiled callee returning `declared`, in the machine
// form of `expected` (null: an atom).
inline std::uint64_t compiledResultAs(MethodEnv* env, std::uint64_t raw, const Traits* declared,
                                      const Traits* expected) {
  if (declared == expected || isVoidType(expected) || (isIntegerType(declared) && isIntegerType(expected))) return raw;
  return atomToSlot(env, slotToAtom(env->core(), raw, declared), expected);
}

// The type a compiled call's raw result takes for form F.
template <Form F>
const Traits* compiledTarget(MethodEnv* callee) {
  DudCore* core = callee->core();
  if constexpr (F == Form::Atom) return nullptr;
  if constexpr (F == Form::Str) return core->builtinTraits(BuiltinType::String);
  if constexpr (F == Form::Array) return core->builtinTraits(BuiltinType::Array);
  if constexpr (F == Form::Num) return core->builtinTraits(BuiltinType::Number);
  if constexpr (F == Form::Int) return core->builtinTraits(BuiltinType::Int);
  if constexpr (F == Form::Uint) return core->builtinTraits(BuiltinType::Uint);
  if constexpr (F == Form::Bool) return core->builtinTraits(BuiltinType::Boolean);
  if constexpr (F == Form::Void) return core->builtinTraits(BuiltinType::Void);
}

// An object pointer word (no tag bits: a tagged word is an atom) whose
// object is of type t or of a subtype.
inline bool isObjectOf(ArgSlot word, const Traits* t) {
  if (word == 0 || (word & atom::kTagMask) != 0) return false;
  const Traits* own = slotToPointer<ScriptObject>(word)->traits();
  return own != nullptr && own->isSubtypeOf(t);
}

// MethodEnv::checkScope's test, inline: the environment's scope chain is
// the one its method was declared for (or either is missing).
inline bool runsInDeclaredScope(const MethodEnv* env) {
  const ScopeChain* scope = env->scope();
  if (scope == nullptr) return true;
  const MethodInfo* m = env->method();
  const ScopeTypeChain* declared = m->functionScope();
  if (declared == nullptr && m->declaringTraits() != nullptr) declared = m->declaringTraits()->declaringScope();
  return declared == nullptr || declared == scope->scopeTypes();
}

// runsInDeclaredScope, remembered: the comparison runs again only after a
// declared scope changed somewhere (declared_scope_epoch.h), so a repeated
// call pays one compare instead of the walk to both chains.
inline bool runsInDeclaredScopeCached(MethodEnv* env) {
  const std::uint64_t epoch = declaredScopeEpoch();
  if (env->scopeCheckedEpoch() == epoch) [[likely]] return true;
  if (!runsInDeclaredScope(env)) return false;
  env->setScopeCheckedEpoch(epoch);
  return true;
}

// Whether a call with this descriptor's words can take the short way: the
// callee's environment takes them as they are.
inline bool directCallApplies(MethodEnv* callee, AotArgDescriptor d, const ArgSlot* words) {
  return d == callee->directCallDescriptor() && isObjectOf(words[0], callee->directCallReceiverType()) &&
         runsInDeclaredScopeCached(callee);
}

// directCallApplies for the common case, with no call: an object of the
// receiver type's primary supertype line, a scope already found right and
// an integer result (false: take the full test).
inline bool directIntegerCallAppliesFast(const MethodEnv* callee, AotArgDescriptor d, const ArgSlot* words) {
  const std::uint8_t selector = callee->directIntegerCallSelector();
  if (d != callee->directCallDescriptor() || selector == 0) return false;
  const ArgSlot word = words[0];
  if (word == 0 || (word & atom::kTagMask) != 0) return false;
  const Traits* own = slotToPointer<ScriptObject>(word)->traits();
  return own != nullptr && own->selectedSupertype(selector) == callee->directCallReceiverType() &&
         callee->scopeCheckedEpoch() == declaredScopeEpoch();
}

// The short way's call itself (directCallApplies holds): the raw result of
// the declared return type.
inline std::uint64_t directCall(MethodEnv* callee, const ArgSlot* words) {
  return callee->directCallEntry()(callee->directCallFunction(), callee, words);
}

// The short way: true and the result in the form of `expected` when the
// callee's environment takes this descriptor's words as they are; false
// (nothing done) when the call must take the general way.
inline bool tryDirectCall(MethodEnv* callee, AotArgDescriptor d, const ArgSlot* words, const Traits* expected,
                          std::uint64_t& result) {
  if (!directCallApplies(callee, d, words)) return false;
  result = compiledResultAs(callee, directCall(callee, words), callee->directCallReturnType(), expected);
  return true;
}

}  // namespace zemplar::aot_support
