// vm/core/function_class.h: zemplar::FunctionClass, the class object of
// Function, and zemplar::MethodClosureClass, the class object of bound
// methods. Function's constructor makes Function.prototype from the static
// method emptyCtor and completes the bootstrap of Object; the bound-method
// class makes the bound method of a method environment for a receiver, once
// while it lives (create).
#pragma once

#include <cstdint>

#include "builtin/builtin_slots.h"
#include "vm/core/class_closure.h"

namespace zemplar {

class MethodClosure;

class FunctionClass : public ClassClosure {
 public:
  explicit FunctionClass(VTable* cvtable);
  // EvalError 1066 for any argument, else a new empty function.
  Atom construct(std::int32_t argc, Atom* argv) override;
  Atom call(std::int32_t argc, Atom* argv) override { return construct(argc, argv); }

  // A new function that does nothing, from the static method emptyCtor.
  [[nodiscard]] ScriptObject* emptyFunction();

  aot::builtin::Function_ClassSlots m_slots;
};

class MethodClosureClass : public ClassClosure {
 public:
  explicit MethodClosureClass(VTable* cvtable);
  // Null (bound methods are made by the VM only).
  Atom construct(std::int32_t argc, Atom* argv) override;
  Atom call(std::int32_t argc, Atom* argv) override { return construct(argc, argv); }

  // The bound method of env for the receiver: the live one made earlier for
  // the same pair, else a new one entered weakly in env's closure table.
  MethodClosure* create(MethodEnv* env, Atom receiver);
};

}  // namespace zemplar
