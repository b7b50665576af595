// vm/runtime/invocation.h: calls between the VM's generic forms and compiled
// and native code.
//
// Generic typed form: (method environment, argument count, argument area);
// the area holds one 8-byte slot per value: slot 0 the receiver, then each
// declared parameter in the machine form of its declared type, then any extra
// arguments as atoms. The result is the declared return type's machine form
// packed in 64 bits (a Number as its bit pattern).
//
// Compiled form: a compiled function takes the method environment, the
// receiver and every declared parameter (defaults filled), plus the rest or
// arguments Array when it asks for one; the block's per-signature call entry
// (CompiledCallEntry) calls it with that list of slots. The invokers below are
// what the loader installs as the thunk of a compiled method.
//
// Atom form: (method environment, argument count, atoms with the receiver at
// 0): the atoms are converted to the declared types, the typed entry is
// called and its result boxed by the declared return type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"
#include "vm/core/runtime_entries.h"

namespace zemplar {

class DudCore;
class MethodEnv;
class MethodSignature;
class Traits;

// The invokers the core installs (invokeCompiledMethod, invokeWithAtoms,
// uncompiledMethodEntry and their Number forms) are declared in
// vm/core/runtime_entries.h.

// ---- typed calls: machine words described by an AotArgDescriptor ----
// One atom per described word (receiver first); returns the number of words.
std::uint32_t aotArgsToAtoms(Atom* out, AotArgDescriptor descriptor, MethodEnv* env, const ArgSlot* words);
std::uint32_t aotArgsToAtomsString(Atom* out, const std::uint8_t* descriptor, MethodEnv* env, const ArgSlot* words);
// The generic argument area of a call of env's method with the described
// words, each converted to the callee's declared type of its position (* past
// the declared parameters); returns the argument count (receiver excluded).
std::int32_t aotArgsToArea(ArgSlot* out, AotArgDescriptor descriptor, MethodEnv* env, const ArgSlot* words);
std::int32_t aotArgsToAreaString(ArgSlot* out, const std::uint8_t* descriptor, MethodEnv* env, const ArgSlot* words);
// The same with the callee's signature at hand (the typed calls have it).
std::int32_t aotArgsToArea(ArgSlot* out, AotArgDescriptor descriptor, MethodEnv* env, const MethodSignature* s,
                           const ArgSlot* words);
std::int32_t aotArgsToAreaString(ArgSlot* out, const std::uint8_t* descriptor, MethodEnv* env,
                                 const MethodSignature* s, const ArgSlot* words);
// Whether the described words are already the compiled argument list of a
// callee with signature s: one word per parameter, each argument already of
// its parameter's machine form, the receiver an object pointer of a class
// type. Gives that type, which the receiver word must have (by subtype), or
// null when the words need converting.
[[nodiscard]] const Traits* aotDirectReceiverType(AotArgDescriptor descriptor, const MethodSignature* s);
// Bytes of that area: one 8-byte slot per described word, at least 16.
[[nodiscard]] std::size_t aotArgAreaSize(AotArgDescriptor descriptor, MethodEnv* env);
[[nodiscard]] std::size_t aotArgAreaSizeString(const std::uint8_t* descriptor, MethodEnv* env);

// Conversions between atoms and machine forms by declared type (null: *).
// An atom that cannot take the type raises TypeError 1034.
[[nodiscard]] ArgSlot atomToSlot(MethodEnv* env, Atom value, const Traits* type);
[[nodiscard]] Atom slotToAtom(DudCore* core, ArgSlot word, const Traits* type);

}  // namespace zemplar
