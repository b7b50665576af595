// vm/builtins/array_compiled_support.h: what the compiled halves of Array and
// the vector classes share: the method frame held for the length of a body,
// element reads of any receiver by index, and the class initialisers' step
// that puts functions on a prototype object and hides them from for-in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "vm/core/atom.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {
class MethodEnv;
class ScriptObject;
class String;
class Toplevel;
}  // namespace zemplar

namespace aot::builtin::compiled {

using Frame = zemplar::CompiledFrame;

// o[index] for any value: objects through their indexed read, primitives
// through the public property named by the index (TypeError 1009 for null).
[[nodiscard]] zemplar::Atom elementOf(zemplar::Toplevel* top, zemplar::Atom o, std::uint32_t index);

// Makes one function object per (name, method index) of the builtin block,
// stores each as a public property of the prototype, in list order, and then
// makes those properties not enumerable.
void installPrototypeFunctions(zemplar::MethodEnv* env, zemplar::ScriptObject* prototype,
                               std::initializer_list<std::pair<const char*, std::uint32_t>> functions);

}  // namespace aot::builtin::compiled

namespace aot::builtin::compiled {

// The result of x's public toLocaleString called without arguments, as a
// String (TypeError 1006 when x has no such function).
[[nodiscard]] zemplar::String* localeText(zemplar::MethodEnv* env, zemplar::Atom x);

}  // namespace aot::builtin::compiled
