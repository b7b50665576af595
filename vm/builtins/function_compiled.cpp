// vm/builtins/function_compiled.cpp: the compiled methods of Function that
// the class objects need while they are created: emptyCtor, which makes the
// function that serves as Function.prototype and as the prototype of bound
// methods. (The rest of Function's compiled half comes with the core
// classes.)
#include "builtin/builtin_compiled.h"
#include "builtin/builtin_ids.h"
#include "vm/core/function_class.h"
#include "vm/core/method_env.h"
#include "vm/core/script_object.h"
#include "vm/runtime/AotRuntime.h"

namespace aot::builtin {

zemplar::Atom Function::s_i_emptyCtor(zemplar::MethodEnv* env, zemplar::FunctionClass* self) {
  static_cast<void>(self);
  zemplar::MethodFrame frame;
  zemplar::aotEnterFrame(env, &frame);
  zemplar::ScriptObject* activation = zemplar::aotNewActivation(env);
  zemplar::Traits* activationType = activation->traits();
  zemplar::Traits** const scopeTypes[1] = {&activationType};
  const zemplar::Atom scopeValues[1] = {activation->toAtom()};
  zemplar::Traits* cell = nullptr;
  zemplar::ScriptObject* empty =
      zemplar::aotNewFunction(env, &cell, scopeTypes, 1, 0, scopeValues, method::Function_fn_empty);
  zemplar::aotExitFrame(env, &frame);
  return empty->toAtom();
}

}  // namespace aot::builtin
