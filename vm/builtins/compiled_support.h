// vm/builtins/compiled_support.h: what the hand-written compiled halves of the
// builtin classes share: the method frame of a body, interned constant
// texts, property calls by public or AS3 name, the function objects of
// closures, the non-enumerable prototypes of the class initialisers and the
// TypeError 1004 of prototype functions applied to a value of another type.
// The bodies call the VM's own operations for what compiled code of an
// application reaches through the support routines.
#pragma once

#include <cstdint>
#include <span>

#include "vm/core/atom.h"
#include "vm/core/method_env.h"
#include "vm/core/toplevel.h"
#include "vm/runtime/AotRuntime.h"

namespace zemplar {

class ClassClosure;
class ScriptObject;
class String;

namespace compiled {

// The method frame of a compiled body, linked for its whole run.
using Frame = CompiledFrame;

// The interned string of a constant text.
[[nodiscard]] String* text(MethodEnv* env, const char* s);

// receiver.name(args) with the public name, or with the AS3 name (the
// namespace of the builtin block's pool: env must be a builtin method's).
// argv holds argc arguments; the receiver may be any value (TypeError
// 1009/1010 for the nulls).
Atom callPublic(MethodEnv* env, Atom receiver, const char* name, std::int32_t argc, const Atom* argv);
Atom callAS3(MethodEnv* env, Atom receiver, const char* name, std::int32_t argc, const Atom* argv);

// The public property of a value, and its store.
[[nodiscard]] Atom getPublic(MethodEnv* env, Atom receiver, const char* name);
void setPublic(MethodEnv* env, Atom receiver, const char* name, Atom value);

// A new function object of a closure of the builtin block (by method index)
// in the running method's scope, without further scope values.
[[nodiscard]] ScriptObject* newClosure(MethodEnv* env, std::uint32_t methodIndex);
// The same inside the running method's activation object.
[[nodiscard]] ScriptObject* newClosureIn(MethodEnv* env, ScriptObject* activation, std::uint32_t methodIndex);

// Object._dontEnumPrototype: every name a for-in over the prototype visits
// becomes non-enumerable on the prototype (ReferenceError 1056 for a value
// that is no object but has enumerable names).
void dontEnumPrototype(MethodEnv* env, Atom prototype);

// The functions a class initialiser stores on its prototype, in order, as
// dynamic properties of the prototype object: one new closure per row,
// except that consecutive rows naming the same method share one function
// object. Then every prototype property is made non-enumerable
// (dontEnumPrototype).
struct PrototypeFunction {
  const char* name;
  std::uint32_t method;
};
void fillPrototype(MethodEnv* env, ScriptObject* prototype, std::span<const PrototypeFunction> functions);

// The prototype object of a core class (null while it has none).
[[nodiscard]] ScriptObject* prototypeOf(Toplevel* top, Toplevel::CoreClass coreClass);
// value === the prototype of the core class.
[[nodiscard]] bool isPrototypeOf(MethodEnv* env, Atom value, Toplevel::CoreClass coreClass);

// TypeError 1004 "Method %1 was invoked on an incompatible object." naming
// the method.
[[noreturn]] void incompatibleReceiver(MethodEnv* env, const char* method);

}  // namespace compiled
}  // namespace zemplar
