// vm/regexp/regexp_class.cpp: the class object of RegExp.
#include "vm/regexp/regexp_class.h"

#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"
#include "vm/regexp/regexp_object.h"

namespace zemplar {

// The prototype goes through RegExpObject::create directly, with the Object prototype as its
// parent: newRegExp would ask for prototypeForInstances() while that prototype is still being
// made.
RegExpClass::RegExpClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} {
  DudCore* core = this->core();
  // Must come before the prototype is created, because create compiles its pattern at once and the
  // engine should already have the hook.
  installRegexCoreStackCheck();
  m_indexName = core->internConstantString("index");
  m_inputName = core->internConstantString("input");
  VTable* iv = ivtable();
  setPrototypeObject(RegExpObject::create(iv, toplevel()->objectPrototype(), core->newConstantStringLatin1("(?:)"),
                                          core->emptyString()));
}

// The kind test runs first, so null, undefined and primitive values give false without reaching
// istype.
bool RegExpClass::isRegExp(Atom value) const {
  DudCore* core = this->core();
  return atom::isNonNull(value, AtomKind::Object) && core->istype(value, core->builtinTraits(BuiltinType::RegExp));
}

RegExpObject* RegExpClass::newRegExp(String* source, String* flags) {
  VTable* iv = ivtable();
  return RegExpObject::create(iv, prototypeForInstances(), source, flags);
}

// Uses the vtable and prototype passed in, not this class's own, so the object gets the type of
// the subclass being instantiated.
ScriptObject* RegExpClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  String* empty = core()->emptyString();
  return RegExpObject::create(ivtable, prototype, empty, empty);
}

Atom RegExpClass::call(std::int32_t argc, Atom* argv) {
  // Arguments start at argv[1]. RegExp(re) returns re itself, while RegExp(re, "g") falls through
  // to construct and throws there.
  if (argc >= 1 && isRegExp(argv[1]) && (argc == 1 || argv[2] == atom::kUndefined)) return argv[1];
  return construct(argc, argv);
}

Atom RegExpClass::construct(std::int32_t argc, Atom* argv) {
  DudCore* core = this->core();
  const Atom pattern = argc >= 1 ? argv[1] : atom::kUndefined;
  const Atom flags = argc >= 2 ? argv[2] : atom::kUndefined;
  RegExpObject* made;
  if (isRegExp(pattern)) {
    // Only undefined counts as absent here: a null or empty flags argument next to a RegExp
    // pattern throws too.
    if (flags != atom::kUndefined) toplevel()->throwTypeError(1100);
    made = RegExpObject::createCopy(ivtable(), prototypeForInstances(), atom::pointer<RegExpObject>(pattern));
  } else {
    String* source = pattern == atom::kUndefined ? core->emptyString() : core->atomToString(pattern);
    String* flagText = flags == atom::kUndefined ? nullptr : core->atomToString(flags);
    made = newRegExp(source, flagText);
  }
  const Atom result = made->toAtom();
  // All state is set; the constructor body only runs the base constructor.
  argv[0] = result;
  // The constructor sees the finished object as its receiver in argv[0]. Its return value is
  // dropped, so the caller gets the new object whatever the constructor returns.
  if (MethodEnv* init = ivtable()->init()) init->invokeAtoms(argc, argv);
  return result;
}

}  // namespace zemplar
