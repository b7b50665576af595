// vm/runtime/typed_invocation.h: calls of a method environment with the
// machine words compiled code has at hand, typed by an AotArgDescriptor
// (receiver first), never boxed into atoms. A compiled callee is entered
// through its call entry with its compiled argument list built straight from
// the words (one conversion pass, defaults filled, the rest or arguments Array
// made); any other callee (native, or without code) gets a generic argument
// area of its declared types, its argument count checked (ArgumentError 1063
// with the required and the passed counts) and its raw result used as it is
// when the callee already returns the asked form, else boxed by the declared
// return type and unboxed to that form.
//
// Argument lists of up to 1000 values live on the machine stack, longer ones
// in the collector's scratch memory, given back on every way out. The words
// are passed by address: `words[i]` is the i-th described word.
#pragma once

#include <cstdint>

#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"

namespace zemplar {

class MethodEnv;
class ScriptObject;
class String;
class Traits;

// ---- typed calls of a compiled method ----
// The compiled function of env's method called with the described words
// converted to its declared types; the result converted from the declared
// return type to `expected` (null: the any type, an atom) and returned in
// that type's machine form. No conversion when the two types are the same,
// when `expected` is void, or when both are among int and uint.
[[nodiscard]] std::uint64_t callCompiledTyped(const Traits* expected, AotArgDescriptor descriptor, MethodEnv* env,
                                              const ArgSlot* words);
[[nodiscard]] double callCompiledTypedNumber(AotArgDescriptor descriptor, MethodEnv* env, const ArgSlot* words);
[[nodiscard]] std::uint64_t callCompiledTypedString(const Traits* expected, const std::uint8_t* descriptor,
                                                    MethodEnv* env, const ArgSlot* words);

// ---- typed invocation (callee environment, descriptor, words) ----
[[nodiscard]] Atom aotInvokeEnvToAtom(MethodEnv* callee, AotArgDescriptor descriptor, const ArgSlot* words);
[[nodiscard]] Atom aotInvokeEnvToAtomWide(MethodEnv* callee, const std::uint8_t* descriptor, const ArgSlot* words);
[[nodiscard]] String* aotInvokeEnvToStr(MethodEnv* callee, AotArgDescriptor descriptor, const ArgSlot* words);
[[nodiscard]] String* aotInvokeEnvToStrWide(MethodEnv* callee, const std::uint8_t* descriptor, const ArgSlot* words);
[[nodiscard]] ScriptObject* aotInvokeEnvToArray(MethodEnv* callee, AotArgDescriptor descriptor, const ArgSlot* words);
// A compiled callee's result passes as its declared type (a pointer type);
// a callee declared with another type gives its result as an object or null.
[[nodiscard]] ScriptObject* aotInvokeEnvToObj(MethodEnv* callee, AotArgDescriptor descriptor, const ArgSlot* words);
[[nodiscard]] double aotInvokeEnvToNum(MethodEnv* callee, AotArgDescriptor descriptor, const ArgSlot* words);
// A uint result read as int keeps its 32 bits (4294967295 gives -1).
[[nodiscard]] std::int32_t aotInvokeEnvToInt(MethodEnv* callee, AotArgDescriptor descriptor, const ArgSlot* words);
[[nodiscard]] std::uint32_t aotInvokeEnvToUint(MethodEnv* callee, AotArgDescriptor descriptor, const ArgSlot* words);
[[nodiscard]] std::int32_t aotInvokeEnvToBool(MethodEnv* callee, AotArgDescriptor descriptor, const ArgSlot* words);
void aotInvokeEnvVoid(MethodEnv* callee, AotArgDescriptor descriptor, const ArgSlot* words);

}  // namespace zemplar
