// vm/builtins/function_compiled.cpp: the compiled halves of Function and
// MethodClosure: emptyCtor, which makes the function that serves as
// Function.prototype and as the prototype of bound methods; Function's class
// initialiser with the prototype's toString, call and apply (which go
// through the function's own apply); and the prototype accessors of bound
// methods, which have none.
#include "builtin/builtin_compiled.h"
#include "builtin/builtin_ids.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/function_class.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/script_object.h"
#include "vm/core/toplevel.h"
#include "vm/runtime/AotRuntime.h"

namespace aot::builtin {

namespace {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::compiled::Frame;

// `this` as a Function: null and undefined give null, any other value that
// is no function raises TypeError 1034.
Atom thisAsFunction(MethodEnv* env, Atom self) {
  zemplar::DudCore* core = env->core();
  return env->toplevel()->coerce(self, core->builtinTraits(zemplar::BuiltinType::Function));
}

}  // namespace

// ---- Function ----

zemplar::Atom Function::s_i_emptyCtor(zemplar::MethodEnv* env, zemplar::FunctionClass*) {
  Frame frame(env);
  zemplar::ScriptObject* activation = zemplar::aotNewActivation(env);
  return zemplar::compiled::newClosureIn(env, activation, method::Function_fn_empty)->toAtom();
}

void Function::cinit(zemplar::MethodEnv* env, zemplar::FunctionClass* self) {
  Frame frame(env);
  cinit_defaults(env, self);
  const zemplar::compiled::PrototypeFunction functions[] = {
      {"toString", method::Function_fn_toString},
      {"toLocaleString", method::Function_fn_toString},
      {"call", method::Function_fn_call},
      {"apply", method::Function_fn_apply},
  };
  zemplar::compiled::fillPrototype(env, self->prototypeObject(), functions);
}

zemplar::String* Function::fn_toString(zemplar::MethodEnv* env, zemplar::Atom) {
  Frame frame(env);
  return zemplar::compiled::text(env, "function Function() {}");
}

zemplar::Atom Function::fn_call(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom thisArg,
                                zemplar::ArrayObject* args) {
  Frame frame(env);
  const Atom function = thisAsFunction(env, self);
  const Atom argv[2] = {thisArg, args != nullptr ? args->toAtom() : zemplar::atom::kNullObject};
  return zemplar::compiled::callPublic(env, function, "apply", 2, argv);
}

zemplar::Atom Function::fn_apply(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom thisArg,
                                 zemplar::Atom argArray) {
  Frame frame(env);
  const Atom function = thisAsFunction(env, self);
  const Atom argv[2] = {thisArg, argArray};
  return zemplar::compiled::callPublic(env, function, "apply", 2, argv);
}

// ---- MethodClosure ----

zemplar::Atom MethodClosure::get_prototype(zemplar::MethodEnv* env, zemplar::MethodClosure*) {
  Frame frame(env);
  return zemplar::atom::kNullObject;
}

void MethodClosure::set_prototype(zemplar::MethodEnv* env, zemplar::MethodClosure*, zemplar::Atom) {
  Frame frame(env);
  zemplar::DudCore* core = env->core();
  zemplar::raiseError(core, env->toplevel(), zemplar::ErrorKind::ReferenceError, 1074,
                      zemplar::compiled::text(env, "prototype"), zemplar::compiled::text(env, "MethodClosure"));
}

}  // namespace aot::builtin
