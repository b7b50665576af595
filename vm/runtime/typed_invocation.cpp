// vm/runtime/typed_invocation.cpp: typed calls of compiled methods and the
// typed invocation routines built on them.
#include "vm/runtime/typed_invocation.h"

#include <algorithm>
#include <cassert>
#include <type_traits>

#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/runtime/boxing.h"
#include "vm/runtime/direct_call.h"
#include "vm/runtime/invocation.h"
#include "vm/runtime/result_forms.h"
#include "vm/runtime/value_area.h"

namespace zemplar {

namespace {

using aot_support::compiledTarget;
using aot_support::Form;
using aot_support::FormTraits;
using aot_support::kStackValues;
using aot_support::ScratchValues;

// The descriptor forms' twins of the argument-area operations.
std::size_t areaBytes(AotArgDescriptor d, MethodEnv* env) { return aotArgAreaSize(d, env); }
// The descriptor's type picks the overload: a word held by value above, a pointer to bytes here.
// This lets callCompiled and invokeGeneric be written once as templates for both.
std::size_t areaBytes(const std::uint8_t* d, MethodEnv* env) { return aotArgAreaSizeString(d, env); }
// Gives back the argument count that invokeGeneric hands on to invoke.
std::int32_t toArea(ArgSlot* out, AotArgDescriptor d, MethodEnv* env, const MethodSignature* s,
                    const ArgSlot* words) {
  return aotArgsToArea(out, d, env, s, words);
}
std::int32_t toArea(ArgSlot* out, const std::uint8_t* d, MethodEnv* env, const MethodSignature* s,
                    const ArgSlot* words) {
  return aotArgsToAreaString(out, d, env, s, words);
}

// ArgumentError 1063 for too few arguments, or too many for a method that
// takes no extra ones. Checked before any argument is converted, as the
// atom invoker does.
void checkTypedArgumentCount(MethodEnv* env, const MethodSignature* s, std::int32_t argc) {
  // With one required and three declared parameters and no extra ones allowed, 0 and 4 arguments
  // raise and 1 to 3 pass.
  if (argc < s->requiredCount() || (argc > s->paramCount() && !s->acceptsExtraArguments())) env->argcError(argc);
}

// The arguments object (every argument) or the rest array (the arguments
// beyond the declared parameters, which the list holds as atoms) of a call
// whose compiled argument list holds argc converted arguments.
[[gnu::noinline]] ArrayObject* argumentsArray(MethodEnv* env, const MethodSignature* s, const ArgSlot* list,
                                              std::int32_t argc) {
  DudCore* core = env->core();
  Toplevel* top = env->toplevel();
  // Both pointers are used below, so raiseError must not return. It gets top as it is, which may
  // be null.
  if (top == nullptr || top->arrayClass() == nullptr) raiseError(core, top, ErrorKind::VerifyError, 1107);
  const std::int32_t params = s->paramCount();
  // The arguments flag decides alone: a method that has it gets the arguments object, any other
  // caller of this routine the rest array.
  if (!env->method()->hasFlag(MethodInfo::kNeedArguments)) {
    // With two parameters, five arguments leave three extra ones. Fewer arguments than parameters
    // must give 0, since a negative count would turn into a huge unsigned one.
    const std::int32_t extra = argc > params ? argc - params : 0;
    // The offset skips the receiver at index 0 and the declared parameters. The words from there
    // on are already atoms, which is what makes the cast valid.
    return top->arrayClass()->newArrayFromAtoms(reinterpret_cast<const Atom*>(list + params + 1),
                                                std::uint32_t(extra));
  }
  const auto count = std::size_t(argc) + 1;
  const std::size_t bytes = count * sizeof(Atom);
  // The alloca has to stand in this function, because its memory ends when the calling function
  // returns. A longer list passes a null pointer and leaves the memory to ScratchValues.
  void* stack = count <= kStackValues ? alloca(bytes) : nullptr;
  ScratchValues memory(core->getGC(), bytes, stack);
  auto* atoms = static_cast<Atom*>(memory.data());
  // Index 0 is the receiver. With two parameters and three arguments, entries 0 to 2 are boxed by
  // their declared types and entry 3 is copied, being an atom already.
  for (std::int32_t i = 0; i <= argc; ++i)
    atoms[i] = i <= params ? slotToAtom(core, list[i], s->paramTraits(i)) : Atom(list[i]);
  return env->createArguments(atoms, argc);
}

// The compiled argument list: the described words converted to the declared
// types (atoms past them), missing optional parameters from their defaults,
// then the rest or arguments Array when the method takes one.
template <typename Descriptor>
[[gnu::noinline]] std::uint64_t callCompiled(const Traits* expected, Descriptor d, MethodEnv* env,
                                             const ArgSlot* words) {
  MethodInfo* m = env->method();
  assert(m->isCompiled() && m->callEntry() != nullptr && "a compiled callee");
  constexpr bool kWordDescriptor = std::is_same_v<Descriptor, AotArgDescriptor>;
  if constexpr (kWordDescriptor) {
    // A hit skips the count check, the scope check and the conversions below. Only word
    // descriptors are tried, so the byte form takes the long way each time.
    if (std::uint64_t result = 0; aot_support::tryDirectCall(env, d, words, expected, result)) return result;
  }
  const MethodSignature* s = m->getMethodSignature(env->toplevel());
  const std::int32_t argc = std::int32_t(aot_support::describedCount(d)) - 1;
  assert(argc >= 0 && "the receiver is always described");
  checkTypedArgumentCount(env, s, argc);
  env->checkScope();
  if constexpr (kWordDescriptor) {
    // Whether later calls with this descriptor can take the short way.
    if (!m->hasFlag(MethodInfo::kNeedArguments | MethodInfo::kNeedRest)) {
      // Recorded only after the count and scope checks have passed, so a call that fails them
      // leaves nothing behind. Methods with a rest or arguments Array are left out because that
      // Array must be built for each call.
      if (const Traits* receiver = aotDirectReceiverType(d, s)) env->setDirectCall(d, receiver, s->returnTraits());
    }
  }
  const std::int32_t params = s->paramCount();
  // Room for the receiver, the declared parameters and one Array, or for all the arguments if they
  // are more. One argument for three parameters needs max(2, 5) = 5 slots, six arguments for two
  // need max(7, 4) = 7.
  const auto count = std::size_t(std::max(argc + 1, params + 2));
  const std::size_t bytes = count * sizeof(ArgSlot);
  void* stack = count <= kStackValues ? alloca(bytes) : nullptr;
  ScratchValues memory(env->core()->getGC(), bytes, stack);
  auto* list = static_cast<ArgSlot*>(memory.data());
  static_cast<void>(toArea(list, d, env, s, words));
  // Defaults are stored from the first optional parameter on. With one required of three
  // parameters and one argument, i = 2 takes default 0 and i = 3 default 1. The count check keeps
  // the index from going negative.
  for (std::int32_t i = argc + 1; i <= params; ++i)
    list[i] = atomToSlot(env, s->defaultValue(i - 1 - s->requiredCount()), s->paramTraits(i));
  // With extra arguments the Array's slot is also that of the first extra one: for two parameters
  // and four arguments, list[3]. The Array is built from the list before the store replaces that
  // word. Passing argc keeps filled-in defaults out of the Array.
  if (m->hasFlag(MethodInfo::kNeedArguments | MethodInfo::kNeedRest))
    list[params + 1] = slotFromPointer(argumentsArray(env, s, list, argc));
  const std::uint64_t raw = m->callEntry()(m->handler(), env, list);
  return aot_support::compiledResultAs(env, raw, s->returnTraits(), expected);
}

// Whether a generic callee's raw result is already in form F.
template <Form F>
bool takesRawResult(MethodEnv* env, const Traits* r) {
  // Each instantiation keeps only the line of its own form. A new Form needs a line here, as
  // running off the end of a function with a result is undefined.
  if constexpr (F == Form::Atom) return aotIsAtomType(env, r);
  if constexpr (F == Form::Str) return aotIsStringType(env, r);
  // An Array result takes the way through an atom whatever return type is declared.
  if constexpr (F == Form::Array) return false;
  // Void is excluded by name so that its result never passes as an object pointer.
  if constexpr (F == Form::Obj) return aotIsPointerType(env, r) && !aotIsVoidType(env, r);
  if constexpr (F == Form::Num) return aotIsNumberType(env, r);
  if constexpr (F == Form::Int || F == Form::Uint) return aotIsIntegerType(env, r);
  if constexpr (F == Form::Bool) return aotIsBooleanType(env, r);
  if constexpr (F == Form::Void) return aotIsVoidType(env, r);
}

// Runs a callee without compiled code, whose arguments go into an area laid out by its signature.
// The size is asked for first, then the area is filled, then invoke runs on it, so areaBytes and
// toArea must agree on the layout.
template <Form F, typename Descriptor>
[[gnu::noinline]] typename FormTraits<F>::Type invokeGeneric(MethodEnv* callee, Descriptor d, const ArgSlot* words) {
  const MethodSignature* s = callee->method()->getMethodSignature(callee->toplevel());
  checkTypedArgumentCount(callee, s, std::int32_t(aot_support::describedCount(d)) - 1);
  const std::size_t bytes = areaBytes(d, callee);
  // The limit is turned into bytes here, because the area is measured in bytes and not in slots.
  void* stack = bytes <= kStackValues * sizeof(ArgSlot) ? alloca(bytes) : nullptr;
  ScratchValues memory(callee->core()->getGC(), bytes, stack);
  auto* area = static_cast<ArgSlot*>(memory.data());
  const std::int32_t argc = toArea(area, d, callee, s, words);
  const std::uint64_t raw = callee->invoke(argc, area);
  const Traits* r = s->returnTraits();
  if (takesRawResult<F>(callee, r)) return FormTraits<F>::fromWord(raw);
  // The word is boxed by the declared type before it is read in form F. When a callee declared int
  // is asked for a Number, its word holds an integer and not the bits of a double, so 7 must
  // become an atom first.
  return FormTraits<F>::fromAtom(callee, slotToAtom(callee->core(), raw, r));
}

// Picks the route by the kind of callee and leaves the count check to either route, so callers
// need not make it.
template <Form F, typename Descriptor>
typename FormTraits<F>::Type invokeTyped(MethodEnv* callee, Descriptor d, const ArgSlot* words) {
  assert(callee != nullptr && "a callee environment");
  if (!callee->method()->isCompiled()) return invokeGeneric<F>(callee, d, words);
  if constexpr (F == Form::Obj) {
    // The declared return type passes through unconverted; a callee that is
    // not declared with a pointer type gives an atom, unboxed as an object.
    const Traits* r = callee->method()->getMethodSignature(callee->toplevel())->returnTraits();
    // Passing the callee's own return type as the expected one asks for no change, so the word can
    // be read as a pointer.
    if (aotIsPointerType(callee, r)) return slotToPointer<ScriptObject>(callCompiled(r, d, callee, words));
    // A null expected type asks for the result as an atom.
    return aotUnboxObj(callee, Atom(callCompiled(nullptr, d, callee, words)));
  } else {
    return FormTraits<F>::fromWord(callCompiled(compiledTarget<F>(callee), d, callee, words));
  }
}

}  // namespace

// Requires a compiled callee, which callCompiled only asserts; aotInvokeEnvToAtom and its siblings
// test for it and also serve other callees.
std::uint64_t callCompiledTyped(const Traits* expected, AotArgDescriptor descriptor, MethodEnv* env,
                                const ArgSlot* words) {
  return callCompiled(expected, descriptor, env, words);
}

// Asking for Number makes the result word carry the bits of a double, which slotToDouble reads
// back.
double callCompiledTypedNumber(AotArgDescriptor descriptor, MethodEnv* env, const ArgSlot* words) {
  return slotToDouble(callCompiled(env->core()->builtinTraits(BuiltinType::Number), descriptor, env, words));
}

std::uint64_t callCompiledTypedString(const Traits* expected, const std::uint8_t* descriptor, MethodEnv* env,
                                      const ArgSlot* words) {
  return callCompiled(expected, descriptor, env, words);
}

Atom aotInvokeEnvToAtom(MethodEnv* callee, AotArgDescriptor d, const ArgSlot* words) {
  return invokeTyped<Form::Atom>(callee, d, words);
}
// Differs from aotInvokeEnvToAtom only in the descriptor type, which selects the byte overloads
// and leaves out the direct call.
Atom aotInvokeEnvToAtomWide(MethodEnv* callee, const std::uint8_t* d, const ArgSlot* words) {
  return invokeTyped<Form::Atom>(callee, d, words);
}
String* aotInvokeEnvToStr(MethodEnv* callee, AotArgDescriptor d, const ArgSlot* words) {
  return invokeTyped<Form::Str>(callee, d, words);
}
String* aotInvokeEnvToStrWide(MethodEnv* callee, const std::uint8_t* d, const ArgSlot* words) {
  return invokeTyped<Form::Str>(callee, d, words);
}
ScriptObject* aotInvokeEnvToArray(MethodEnv* callee, AotArgDescriptor d, const ArgSlot* words) {
  return invokeTyped<Form::Array>(callee, d, words);
}
ScriptObject* aotInvokeEnvToObj(MethodEnv* callee, AotArgDescriptor d, const ArgSlot* words) {
  return invokeTyped<Form::Obj>(callee, d, words);
}
double aotInvokeEnvToNum(MethodEnv* callee, AotArgDescriptor d, const ArgSlot* words) {
  return invokeTyped<Form::Num>(callee, d, words);
}
std::int32_t aotInvokeEnvToInt(MethodEnv* callee, AotArgDescriptor d, const ArgSlot* words) {
  return invokeTyped<Form::Int>(callee, d, words);
}
// Shares takesRawResult's integer line with the Int form, so a generic callee declared int or uint
// serves both without boxing.
std::uint32_t aotInvokeEnvToUint(MethodEnv* callee, AotArgDescriptor d, const ArgSlot* words) {
  return invokeTyped<Form::Uint>(callee, d, words);
}
std::int32_t aotInvokeEnvToBool(MethodEnv* callee, AotArgDescriptor d, const ArgSlot* words) {
  return invokeTyped<Form::Bool>(callee, d, words);
}
// The callee runs with the same checks as in the other forms; only its result is dropped.
void aotInvokeEnvVoid(MethodEnv* callee, AotArgDescriptor d, const ArgSlot* words) {
  invokeTyped<Form::Void>(callee, d, words);
}

}  // namespace zemplar
