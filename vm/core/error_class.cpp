// vm/core/error_class.cpp: error objects, the class objects of the error
// classes and the raising of errors by id.
#include "vm/core/error_class.h"

#include "gc/gc_heap.h"
#include "vm/core/call_stack.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception_frame.h"
#include "vm/core/output_stream.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/toplevel.h"

namespace zemplar {

// ---- error objects ----

ErrorObject::ErrorObject(VTable* ivtable, ScriptObject* prototype) : ScriptObject(ivtable, prototype), m_slots{} {
  m_slots.message = atom::kNullObject;
  m_slots.name = atom::kNullObject;
  DudCore* core = this->core();
  // Without a debugger m_stackTrace stays null, and throwAtom then captures a trace for its own
  // exception record instead.
  if (core->debugger() != nullptr) m_stackTrace = captureStackTrace(core);
}

ErrorObject::~ErrorObject() {
  m_stackTrace = nullptr;
  DudCore::clearAtomField(&m_slots.message);
  DudCore::clearAtomField(&m_slots.name);
}

String* ErrorObject::getStackTrace() {
  DudCore* core = this->core();
  // The debugger is checked now, not at creation: an error made before one was attached has no
  // trace and yields only its text and the line feed.
  if (core->debugger() == nullptr) return nullptr;
  String* text = String::appendBuffer(core->atomToString(toAtom()), "\n", 1, String::kWidth8);
  if (StackTrace* trace = m_stackTrace) text = String::append(text, trace->format(core));
  return text;
}

// ---- class objects ----

ErrorClass::ErrorClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} {
  // Built on the class's own instance vtable, so the prototype has the message and name slots of
  // an ordinary error.
  setPrototypeObject(newErrorObject<ErrorObject>(ivtable(), toplevel()->objectPrototype()));
}

ScriptObject* ErrorClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return newErrorObject<ErrorObject>(ivtable, prototype);
}

String* ErrorClass::getErrorMessage(std::int32_t index) { return core()->getErrorMessage(index); }

NativeErrorClass::NativeErrorClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} { createDefaultPrototype(); }

// ---- raising ----

void ErrorClass::throwError(ClassClosure* errorClass, std::int32_t id, String* arg1, String* arg2, String* arg3) {
  DudCore* core = errorClass->core();
  String* message = core->emptyString();
  // An id without a text still throws, with an empty message.
  if (String* format = core->getErrorMessage(id)) {
    TempUtf8String text(format);
    TextBufferWriter filled(core);
    filled.writeFormat(text.c_str(), arg1, arg2, arg3);
    // A failed writer ends in a heap abort, so a partly filled message is never thrown.
    if (filled.failed()) core->getGC()->getHeap()->abort();
    message = filled.toString();
  }
  // The first word is the receiver and is not counted in argc: for id 1107 the array is null,
  // message, 1107, passed with a count of 2.
  Atom argv[3] = {atom::kNullObject, message->toAtom(), core->intToAtom(id)};
  const Atom error = errorClass->construct(2, argv);
  // throwAtom reuses the trace the new object captured in its constructor, if there is one.
  throwAtom(core, error);
}

}  // namespace zemplar
