// vm/core/object_class.cpp: the class object of Object and its natives.
#include "vm/core/object_class.h"

#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits_bindings.h"

namespace zemplar {

ObjectClass::ObjectClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} {
  Toplevel* top = toplevel();
  top->setCoreClass(Toplevel::CoreClass::Object, this);
  setPrototypeObject(createPlainInstance());
}

Atom ObjectClass::call(std::int32_t argc, Atom* argv) {
  // Arguments start at argv[1], and argc does not count argv[0], so argc must be tested before
  // argv[1] is read.
  if (argc >= 1 && argv[1] > atom::kUndefined) return argv[1];
  return construct(argc, argv);
}

Atom ObjectClass::construct(std::int32_t argc, Atom* argv) {
  if (argc >= 1 && argv[1] > atom::kUndefined) return argv[1];
  return createPlainInstance()->toAtom();
}

// Each half is skipped when its object does not exist, so the call does no harm then but also
// leaves that delegate unset.
void ObjectClass::completeBootstrap() {
  Toplevel* top = toplevel();
  if (ScriptObject* global = top->global()) global->setDelegate(prototypeObject());
  if (ClassClosure* classClass = top->classClass()) setDelegate(classClass->prototypeObject());
}

// Interning matters beyond storage: _propertyIsEnumerable compares the result by pointer.
String* ObjectClass::nameOrNull(String* name) {
  DudCore* core = this->core();
  return name != nullptr ? core->internString(name) : core->constantString(DudCore::kNull);
}

bool ObjectClass::_hasOwnProperty(Atom value, String* name) {
  name = nameOrNull(name);
  DudCore* core = this->core();
  // A miss here is not final, since members declared by the object's type are looked up further
  // down.
  if (atom::isNonNull(value, AtomKind::Object) && atom::pointer<ScriptObject>(value)->hasAtomProperty(name->toAtom()))
    return true;
  switch (atom::kind(value)) {
    case AtomKind::Object:
    case AtomKind::String:
    case AtomKind::Namespace:
    case AtomKind::Boolean:
    case AtomKind::Integer:
    case AtomKind::Double:
      break;
    default:
      return false;
  }
  // The kind alone does not rule out null, because a null can carry the tag of a kind accepted
  // above.
  if (atom::isNull(value)) return false;
  Traits* t = toplevel()->toTraits(value);
  if (t == nullptr) return false;
  // Only the public namespace is searched, so a member declared in another namespace reports
  // false.
  return t->getTraitsBindings()->lookupBinding(name, core->findPublicNamespace()) != binding::kNone;
}

bool ObjectClass::_propertyIsEnumerable(Atom value, String* name) {
  name = nameOrNull(name);
  if (atom::isNonNull(value, AtomKind::Object))
    return atom::pointer<ScriptObject>(value)->getAtomPropertyIsEnumerable(name->toAtom());
  if (atom::isNonNull(value, AtomKind::Namespace)) {
    DudCore* core = this->core();
    // For a namespace value exactly these two names count as enumerable; other values that are not
    // objects report false for every name.
    return name == core->constantString(DudCore::kUri) || name == core->constantString(DudCore::kPrefix);
  }
  return false;
}

void ObjectClass::_setPropertyIsEnumerable(Atom value, String* name, bool enumerable) {
  name = nameOrNull(name);
  if (atom::isNonNull(value, AtomKind::Object)) {
    atom::pointer<ScriptObject>(value)->setAtomPropertyIsEnumerable(name->toAtom(), enumerable);
    return;
  }
  DudCore* core = this->core();
  Multiname publicName(core->findPublicNamespace(), name);
  // The message names the property and the Object type, whatever the actual type of the value.
  raiseError(core, toplevel(), ErrorKind::ReferenceError, 1056, core->multinameToString(&publicName),
             core->builtinTraits(BuiltinType::Object)->format(core));
}

bool ObjectClass::_isPrototypeOf(Atom object, Atom value) {
  if (atom::isNullOrUndefined(value)) return false;
  // The walk starts at the delegate and not at the value, so an object is not reported as its own
  // prototype. Values that are not objects start at the prototype toPrototype gives for them.
  ScriptObject* start = atom::isNonNull(value, AtomKind::Object) ? atom::pointer<ScriptObject>(value)->getDelegate()
                                                                  : toplevel()->toPrototype(value);
  // The chain ends at a null delegate, and matching is by identity of the object atom.
  for (ScriptObject* o = start; o != nullptr; o = o->getDelegate())
    if (o->toAtom() == object) return true;
  return false;
}

String* ObjectClass::_toString(Atom value) {
  if (atom::isNonNull(value, AtomKind::Object)) return atom::pointer<ScriptObject>(value)->defaultToString();
  DudCore* core = this->core();
  Traits* t = toplevel()->toTraits(value);
  // A value without traits, or with unnamed traits, is shown under the name Object.
  String* name = t != nullptr && t->name() != nullptr ? t->name() : core->constantString(DudCore::kObject);
  String* text = String::append(core->newStringLatin1("[object "), name);
  // The 1 is the length of the closing bracket in 8-bit units. A type named Foo gives "[object
  // Foo]".
  return String::appendBuffer(text, "]", 1, String::kWidth8);
}

}  // namespace zemplar
