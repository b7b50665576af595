// vm/core/function_object.h: zemplar::FunctionObject, a function value bound
// to the method environment it calls (a class object of its own, with the
// prototype its instances get when it is used as a constructor), and
// zemplar::MethodClosure, a method bound to its receiver (made once per
// method environment and receiver by MethodClosureClass::create).
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "vm/core/class_closure.h"

namespace zemplar {

class FunctionObject : public ClassClosure {
 public:
  // Constructed as a class object of the function vtable.
  FunctionObject(VTable* vtable, MethodEnv* callEnv);

  // Calls the method with argv[0] replaced by its receiver coercion.
  Atom call(std::int32_t argc, Atom* argv) override;
  // Runs the function on a new instance; an object result replaces it.
  Atom construct(std::int32_t argc, Atom* argv) override;
  // "[object Function-" + method id + "]".
  String* defaultToString() override;
  CodeContext* getFunctionCodeContext() override;
  MethodEnv* getCallMethodEnv() override { return m_callEnv; }
  // The receiver a call uses: null forms become the global object of the
  // function's scope; a receiver not of the declared receiver type is
  // coerced to it.
  virtual Atom coerceReceiver(Atom receiver);

  [[nodiscard]] MethodEnv* callEnv() const { return m_callEnv; }

  // ---- natives of Function ----
  // "Function/set prototype": null or undefined clear the prototype; any
  // other non-object raises TypeError 1049.
  void set_prototype(Atom value);
  // "Function/get length": the declared parameter count.
  std::int32_t get_length();
  // "Function/call" and "Function/apply".
  Atom call(Atom thisArg, const Atom* args, std::int32_t argc);
  Atom apply(Atom thisArg, Atom argArray);

 private:
  Vxgc::WriteBarrier<MethodEnv> m_callEnv;
};

class MethodClosure : public FunctionObject {
 public:
  // The bound method of env for the receiver (counted).
  MethodClosure(VTable* vtable, MethodEnv* env, Atom receiver);
  ~MethodClosure() override;

  // TypeError 1064 naming the method.
  Atom construct(std::int32_t argc, Atom* argv) override;
  bool isMethodClosure() override { return true; }
  // "MC{" + receiver text + " " + method text + "}@" + the object's number.
  String* format(DudCore* core) override;
  // The saved receiver, whatever is passed.
  Atom coerceReceiver(Atom receiver) override;
  [[nodiscard]] Atom savedReceiver() const { return m_savedThis; }

 private:
  Atom m_savedThis = 0;
};

}  // namespace zemplar
