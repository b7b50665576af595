// vm/core/error_class.h: the native halves of Error and its eleven native
// subclasses. zemplar::ErrorClass is the class object of Error (its prototype
// is itself an error object); zemplar::NativeErrorClass is the shared class
// object layout of the subclasses, whose prototypes are plain objects.
// Instances are zemplar::ErrorObject, which keeps the call stack captured at
// creation while a debugger is attached. Every error class and every error
// instance has its own C++ type (and so its own virtual table), although
// they share these layouts. ErrorClass::throwError is how the VM raises an
// error by id once the error classes exist.
#pragma once

#include <cstdint>

#include "builtin/builtin_slots.h"
#include "gc/write_barrier.h"
#include "vm/core/class_closure.h"

namespace zemplar {

class StackTrace;

class ErrorObject : public ScriptObject {
 public:
  // The message and name slots start as the word 1; the stack trace is
  // captured when a debugger is attached.
  ErrorObject(VTable* ivtable, ScriptObject* prototype);
  ~ErrorObject() override;

  [[nodiscard]] StackTrace* stackTrace() const { return m_stackTrace; }
  // Native "Error/getStackTrace": null without a debugger; else the error's
  // text, a line feed and the trace's text.
  String* getStackTrace();

  aot::builtin::Error_InstanceSlots m_slots;

 private:
  Vxgc::WriteBarrier<StackTrace> m_stackTrace;
};

class ErrorClass : public ClassClosure {
 public:
  explicit ErrorClass(VTable* cvtable);
  // Calling an error class constructs an instance.
  Atom call(std::int32_t argc, Atom* argv) override { return construct(argc, argv); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // Native "Error$/getErrorMessage": the core's text for a VM error id.
  String* getErrorMessage(std::int32_t index);

  // Builds the message of the id with the texts (Error #id, and with a
  // debugger the filled-in message), constructs an instance of the class
  // with (message, id) and throws it. Never returns.
  [[noreturn]] static void throwError(ClassClosure* errorClass, std::int32_t id, String* arg1 = nullptr,
                                      String* arg2 = nullptr, String* arg3 = nullptr);

  aot::builtin::Error_ClassSlots m_slots;
};

// The class object layout of the eleven native error classes; the slot
// struct of each class side has the same layout (one int, `length`).
class NativeErrorClass : public ClassClosure {
 public:
  explicit NativeErrorClass(VTable* cvtable);
  Atom call(std::int32_t argc, Atom* argv) override { return construct(argc, argv); }

  aot::builtin::Error_ClassSlots m_slots;
};

// Allocates an instance of T (an ErrorObject type) for the instance vtable.
template <typename T>
ScriptObject* newErrorObject(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(T))) T(ivtable, prototype);
}

// A native error class whose instances are of type T.
template <typename T>
class NativeErrorClassOf : public NativeErrorClass {
 public:
  using NativeErrorClass::NativeErrorClass;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return newErrorObject<T>(ivtable, prototype);
  }
};


class DefinitionErrorObject final : public ErrorObject { public: using ErrorObject::ErrorObject; };
class EvalErrorObject final : public ErrorObject { public: using ErrorObject::ErrorObject; };
class RangeErrorObject final : public ErrorObject { public: using ErrorObject::ErrorObject; };
class ReferenceErrorObject final : public ErrorObject { public: using ErrorObject::ErrorObject; };
class SecurityErrorObject final : public ErrorObject { public: using ErrorObject::ErrorObject; };
class SyntaxErrorObject final : public ErrorObject { public: using ErrorObject::ErrorObject; };
class TypeErrorObject final : public ErrorObject { public: using ErrorObject::ErrorObject; };
class URIErrorObject final : public ErrorObject { public: using ErrorObject::ErrorObject; };
class VerifyErrorObject final : public ErrorObject { public: using ErrorObject::ErrorObject; };
class UninitializedErrorObject final : public ErrorObject { public: using ErrorObject::ErrorObject; };
class ArgumentErrorObject final : public ErrorObject { public: using ErrorObject::ErrorObject; };

class DefinitionErrorClass final : public NativeErrorClassOf<DefinitionErrorObject> { public: using NativeErrorClassOf::NativeErrorClassOf; };
class EvalErrorClass final : public NativeErrorClassOf<EvalErrorObject> { public: using NativeErrorClassOf::NativeErrorClassOf; };
class RangeErrorClass final : public NativeErrorClassOf<RangeErrorObject> { public: using NativeErrorClassOf::NativeErrorClassOf; };
class ReferenceErrorClass final : public NativeErrorClassOf<ReferenceErrorObject> { public: using NativeErrorClassOf::NativeErrorClassOf; };
class SecurityErrorClass final : public NativeErrorClassOf<SecurityErrorObject> { public: using NativeErrorClassOf::NativeErrorClassOf; };
class SyntaxErrorClass final : public NativeErrorClassOf<SyntaxErrorObject> { public: using NativeErrorClassOf::NativeErrorClassOf; };
class TypeErrorClass final : public NativeErrorClassOf<TypeErrorObject> { public: using NativeErrorClassOf::NativeErrorClassOf; };
class URIErrorClass final : public NativeErrorClassOf<URIErrorObject> { public: using NativeErrorClassOf::NativeErrorClassOf; };
class VerifyErrorClass final : public NativeErrorClassOf<VerifyErrorObject> { public: using NativeErrorClassOf::NativeErrorClassOf; };
class UninitializedErrorClass final : public NativeErrorClassOf<UninitializedErrorObject> { public: using NativeErrorClassOf::NativeErrorClassOf; };
class ArgumentErrorClass final : public NativeErrorClassOf<ArgumentErrorObject> { public: using NativeErrorClassOf::NativeErrorClassOf; };

}  // namespace zemplar
