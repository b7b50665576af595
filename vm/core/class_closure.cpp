// vm/core/class_closure.cpp: class objects: type cast, construction,
// prototypes and texts.
#include "vm/core/class_closure.h"

#include "gc/gc.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

// Gives class objects their memory, their cast and construct behaviour, their prototype and their
// texts. Construction takes the instance vtable from the class vtable, settles the prototype, has
// createInstance build the object and only then runs the instance initialiser. The shared state is
// m_prototype: prototypeForInstances fills it on first need, while createPlainInstance and
// get_prototype read it as it stands and can meet null.
void* allocClassObject(VTable* classVTable, std::size_t fixedSize) {
  return allocScriptObject(classVTable, fixedSize);
}

ClassClosure::ClassClosure(VTable* cvtable) : ScriptObject(cvtable, nullptr) {}

std::uint32_t ClassClosure::bytesUsed() const {
  return ScriptObject::bytesUsed() + std::uint32_t(vtable()->bytesUsed());
}

// The instance vtable's traits win; the class traits' own link is the fallback when there is no
// instance vtable. Callers must still handle null.
Traits* ClassClosure::itraits() const {
  VTable* iv = ivtable();
  if (iv != nullptr) return iv->traits();
  Traits* t = traits();
  return t != nullptr ? t->itraits() : nullptr;
}

Atom ClassClosure::call(std::int32_t argc, Atom* argv) {
  DudCore* core = this->core();
  Toplevel* top = toplevel();
  // argc leaves out the receiver in argv[0], so the single argument is argv[1].
  if (argc != 1) raiseError(core, top, ErrorKind::ArgumentError, 1112, core->intToString(argc));
  Traits* instanceTraits = itraits();
  if (instanceTraits == nullptr || core->istype(argv[1], instanceTraits)) return argv[1];
  return top->coerce(argv[1], instanceTraits);
}

ScriptObject* ClassClosure::prototypeForInstances() {
  if (m_prototype == nullptr) m_prototype = toplevel()->objectPrototype();
  return m_prototype;
}

Atom ClassClosure::construct(std::int32_t argc, Atom* argv) {
  ScriptObject* prototype = prototypeForInstances();
  VTable* iv = ivtable();
  ScriptObject* instance = createInstance(iv, prototype);
  const Atom result = instance->toAtom();
  // Overwrites the receiver in the caller's array, so the initialiser runs on the new instance.
  // Whatever the initialiser returns is dropped.
  argv[0] = result;
  if (MethodEnv* init = iv->init()) init->invokeAtoms(argc, argv);
  return result;
}

ScriptObject* ClassClosure::createPlainInstance() {
  return core()->createObject(ivtable(), m_prototype);
}

void ClassClosure::createDefaultPrototype() {
  ClassClosure* objectClass = toplevel()->objectClass();
  // The toplevel's Object class must already exist here; the new object gets that class's
  // m_prototype, not this one's.
  m_prototype = objectClass->createPlainInstance();
}

ScriptObject* ClassClosure::newInstance() {
  ScriptObject* prototype = prototypeForInstances();
  return createInstance(ivtable(), prototype);
}

Atom ClassClosure::get_prototype() {
  ScriptObject* p = m_prototype;
  return p != nullptr ? p->toAtom() : atom::kUndefined;
}

String* ClassClosure::defaultToString() {
  DudCore* core = this->core();
  Traits* t = itraits();
  String* name = t != nullptr && t->name() != nullptr ? t->name() : core->constantString(DudCore::kObject);
  String* text = String::append(core->newStringLatin1("[class "), name);
  return String::appendBuffer(text, "]", 1, String::kWidth8);
}

String* ClassClosure::format(DudCore* core) {
  Traits* t = traits();
  if (t != nullptr && t->name() != nullptr) return t->format(core);
  // Never the address: content reads these texts in error messages.
  return String::append(core->newStringLatin1("CC{}@"), core->intToHexString(core->objectNumber(toAtom())));
}

}  // namespace zemplar
