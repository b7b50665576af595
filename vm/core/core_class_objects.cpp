// vm/core/core_class_objects.cpp: the class objects of Class, Function,
// MethodClosure and Namespace.
#include "gc/gc.h"
#include "vm/core/class_class.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/function_class.h"
#include "vm/core/function_object.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/method_env.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_class.h"
#include "vm/core/object_class.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits_bindings.h"

namespace zemplar {

namespace {

// Calls Function's static method emptyCtor on the Function class object.
ScriptObject* callEmptyCtor(ClassClosure* functionClass) {
  DudCore* core = functionClass->core();
  Toplevel* top = functionClass->toplevel();
  VTable* cvtable = functionClass->vtable();
  // A static method is a binding of the class traits, so both this lookup and the method
  // environment come from the class vtable, not from the instance vtable.
  const Binding b = cvtable->traits()->getTraitsBindings()->lookupBindingByName(core->internConstantString("emptyCtor"));
  MethodEnv* env = binding::isMethod(b) ? cvtable->methodEnv(binding::index(b)) : nullptr;
  // A binding that is not a method leaves env null, so it fails in the same way as a method
  // without an environment.
  if (env == nullptr) raiseError(core, top, ErrorKind::VerifyError, 1107);
  // Even a call with argc 0 needs argv[0], which carries the receiver.
  Atom argv[1] = {functionClass->toAtom()};
  const Atom result = env->invokeAtoms(0, argv);
  if (!atom::isNonNull(result, AtomKind::Object)) raiseError(core, top, ErrorKind::VerifyError, 1107);
  return atom::pointer<ScriptObject>(result);
}

}  // namespace

// ---- Class ----

ClassClass::ClassClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} {
  toplevel()->setCoreClass(Toplevel::CoreClass::Class, this);
  // Goes through the toplevel's Object class, which must therefore be registered before this
  // constructor runs.
  createDefaultPrototype();
}

Atom ClassClass::construct(std::int32_t, Atom*) {
  DudCore* core = this->core();
  raiseError(core, toplevel(), ErrorKind::TypeError, 1115, core->newStringLatin1("Class$"));
}

// ---- Function ----

FunctionClass::FunctionClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} {
  Toplevel* top = toplevel();
  top->setCoreClass(Toplevel::CoreClass::Function, this);
  ScriptObject* prototype = callEmptyCtor(this);
  setPrototypeObject(prototype);
  // emptyCtor supplied the prototype object; pointing its delegate at Object.prototype makes
  // lookups that miss on Function.prototype continue there.
  prototype->setDelegate(top->objectPrototype());
  // Comes last, when the Function class is registered and has its prototype. The cast relies on
  // the toplevel's Object class being an ObjectClass.
  static_cast<ObjectClass*>(top->objectClass())->completeBootstrap();
}

ScriptObject* FunctionClass::emptyFunction() { return callEmptyCtor(this); }

Atom FunctionClass::construct(std::int32_t argc, Atom*) {
  // Only the form without arguments works: new Function() gives an empty function, while new
  // Function("x") raises the error.
  if (argc > 0) raiseError(core(), toplevel(), ErrorKind::EvalError, 1066);
  return emptyFunction()->toAtom();
}

// ---- MethodClosure ----

MethodClosureClass::MethodClosureClass(VTable* cvtable) : ClassClosure(cvtable) {
  Toplevel* top = toplevel();
  top->setCoreClass(Toplevel::CoreClass::MethodClosure, this);
  // Uses the Function class's emptyCtor, so that class has to be registered before this one is
  // constructed.
  setPrototypeObject(callEmptyCtor(top->functionClass()));
}

Atom MethodClosureClass::construct(std::int32_t, Atom*) { return atom::kNullObject; }

// Keeps one live closure per method environment and receiver: the table belongs to the environment
// and is keyed by the receiver, so taking the same method from the same object twice gives the
// same closure while it lives. The table refers to the closure only weakly; once it has died, the
// lookup falls through and a new closure is entered under the same key.
MethodClosure* MethodClosureClass::create(MethodEnv* env, Atom receiver) {
  WeakKeyHashtable* table = env->getMethodClosureTable();
  const Atom found = table->get(receiver);
  // The mask strips the tag, so an entry without an address fails the first test. The Double tag
  // marks a pointer to a weak reference here, not a number, so these table values must not be
  // handed out as ordinary atoms.
  if ((found & ~atom::kTagMask) != 0 && atom::is(found, AtomKind::Double)) {
    // A weak reference (tag 7) to an earlier closure that may still live.
    auto* ref = atom::pointer<Vxgc::GCWeakRef>(found);
    if (auto* earlier = ref->get<MethodClosure>()) return earlier;
  }
  VTable* iv = ivtable();
  void* memory = allocClassObject(iv, sizeof(MethodClosure));
  auto* closure = new (memory) MethodClosure(iv, env, receiver);
  closure->setPrototypeObject(prototypeObject());
  closure->setDelegate(prototypeObject());
  Vxgc::GC* gc = core()->getGC();
  table->add(receiver, atom::fromPointer(gc->getWeakRef(closure), AtomKind::Double));
  return closure;
}

// ---- Namespace ----

NamespaceClass::NamespaceClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} {
  toplevel()->setCoreClass(Toplevel::CoreClass::Namespace, this);
  m_slots.length = atom::kNullObject;
  createDefaultPrototype();
}

NamespaceClass::~NamespaceClass() { DudCore::clearAtomField(&m_slots.length); }

Atom NamespaceClass::call(std::int32_t argc, Atom* argv) {
  // A single non-null namespace is returned as the same object; other calls act like construct.
  if (argc == 1 && atom::isNonNull(argv[1], AtomKind::Namespace)) return argv[1];
  return construct(argc, argv);
}

Atom NamespaceClass::construct(std::int32_t argc, Atom* argv) {
  DudCore* core = this->core();
  if (argc == 0) return core->newNamespace(core->emptyString(), Namespace::kPublic)->toAtom();
  if (argc == 1) return core->newNamespaceFromAtom(argv[1], Namespace::kPublic)->toAtom();
  // With two or more arguments the first is the prefix and the second the URI; further ones are
  // ignored.
  String* prefix = core->atomToString(argv[1]);
  String* uri = core->atomToString(argv[2]);
  // Prefix "a" with URI "" is refused here, while "" with "" goes on to newNamespaceFromPrefix.
  if (prefix->length() > 0 && uri->length() == 0)
    raiseError(core, toplevel(), ErrorKind::TypeError, 1098, prefix);
  Namespace* ns = core->newNamespaceFromPrefix(argv[1], argv[2], Namespace::kPublic);
  // A null result means the pair was not accepted, and is reported with the same error as the
  // empty URI.
  if (ns == nullptr) raiseError(core, toplevel(), ErrorKind::TypeError, 1098, prefix);
  return ns->toAtom();
}

}  // namespace zemplar
