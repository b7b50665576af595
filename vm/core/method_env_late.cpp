// vm/core/method_env_late.cpp: the operations compiled code calls on its
// method environment when a name or an operand is not bound at compile
// time: scope lookup, the global definitions, super access, delete,
// initialisation of constants, descendants, properties by index or run-time
// name, enumeration and the null-receiver errors. All of them reach the
// toplevel through the environment's scope chain and look names up with its
// binding lookup.
#include <cmath>

#include "gc/arm_numeric.h"
#include "vm/core/dud_core.h"
#include "vm/core/e4x_services.h"
#include "vm/core/error_path.h"
#include "vm/core/function_class.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/scope_chain.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

[[nodiscard]] bool isObject(Atom a) { return atom::isNonNull(a, AtomKind::Object); }
[[nodiscard]] ScriptObject* objectOf(Atom a) { return atom::pointer<ScriptObject>(a); }

[[nodiscard]] bool isXMLValue(Atom a) {
  return DudCore::isBuiltinTypeMask(a, builtinTypeBit(BuiltinType::XML) | builtinTypeBit(BuiltinType::XMLList));
}

// The type of any value for messages and binding tests: the null and void
// types for the nulls and undefined (never an error).
[[nodiscard]] Traits* typeOfValue(DudCore* core, Atom a) {
  // Tested first because a null object atom would otherwise reach the Object case, which reads the
  // traits through the pointer.
  if (atom::isNull(a)) return core->builtinTraits(BuiltinType::Null);
  switch (atom::kind(a)) {
    case AtomKind::Object: return objectOf(a)->traits();
    case AtomKind::String: return core->builtinTraits(BuiltinType::String);
    case AtomKind::Namespace: return core->builtinTraits(BuiltinType::Namespace);
    case AtomKind::Boolean: return core->builtinTraits(BuiltinType::Boolean);
    case AtomKind::Integer:
    case AtomKind::Double: return core->builtinTraits(BuiltinType::Number);
    default: return core->builtinTraits(BuiltinType::Void);
  }
}

// A double that truncates to the same int32 value (-0 gives 0).
[[nodiscard]] bool exactInt32(double d, std::int32_t& out) {
  const std::int32_t i = vmpi::armToInt32(d);
  // A fraction, NaN or a value beyond int32 does not survive the round trip: 2.5 comes back as 2,
  // so the answer is false and out keeps its old value.
  if (double(i) != d) return false;
  out = i;
  return true;
}

// A dictionary keys by the value itself; the nulls still name the
// property "null", as every other path names them.
[[nodiscard]] bool isDictionaryKey(Atom object, const Multiname* name, Atom key) {
  return !name->isRtns() && !atom::isNull(key) && DudCore::isDictionaryObject(object);
}

}  // namespace

// ---- scope lookup ----

Atom MethodEnv::findWithScope(Atom scope, const Multiname* name) {
  Toplevel* top = toplevel();
  ScriptObject* o = nullptr;
  if (isObject(scope)) {
    o = objectOf(scope);
  } else {
    // A value that is no object is searched by its own type first and then through the prototype
    // of its class, where the loop below takes over.
    if (top->getBinding(typeOfValue(m_core, scope), name) != binding::kNone) return scope;
    o = top->toPrototype(scope);
  }
  for (; o != nullptr; o = o->getDelegate()) {
    // The answer is the scope itself even when the name is found further up the chain, so that the
    // caller's access starts at the scope.
    if (top->getBinding(o->traits(), name) != binding::kNone || o->hasMultinameProperty(name)) return scope;
  }
  return atom::kNullObject;
}

Atom MethodEnv::findGlobalProperty(Atom global, const Multiname* name) {
  if (name->getName() == nullptr && !name->isRtname()) return atom::kNullObject;
  // Script definitions come before dynamic properties of global, and globalInitialized runs the
  // script's initialiser before its global object is handed out.
  if (ScriptEnv* script = findScriptEnv(*name)) return script->globalInitialized()->toAtom();
  Toplevel* top = toplevel();
  ScriptObject* o = isObject(global) ? objectOf(global) : top->toPrototype(global);
  for (; o != nullptr; o = o->getDelegate()) {
    if (o->hasMultinameProperty(name)) return global;
  }
  return atom::kNullObject;
}

Atom MethodEnv::findProperty(ScopeChain* outer, const Atom* scopes, std::int32_t scopeCount, const Multiname* name,
                             bool strict, const Atom* withBase) {
  Toplevel* top = toplevel();
  const auto binds = [&](const Traits* t) {
    return t != nullptr && top->getBinding(const_cast<Traits*>(t), name) != binding::kNone;
  };
  std::int32_t i = scopeCount - 1;
  if (withBase != nullptr) {
    // Both loops share i. With scopeCount 5 and withBase at scopes + 2, entries 4, 3 and 2 are
    // searched dynamically and the next loop goes on with entry 1 by type. If withBase is scopes
    // itself, i ends at -1 and the next loop does nothing.
    const auto lowest = std::int32_t(withBase - scopes);
    for (; i >= lowest; --i) {
      const Atom found = findWithScope(scopes[i], name);
      if (found != atom::kNullObject) return found;
    }
  }
  // Entry 0 is left out: with an outer chain it is tested separately below, and without one it
  // serves as the global object at the end.
  for (; i >= 1; --i) {
    if (binds(typeOfValue(m_core, scopes[i]))) return scopes[i];
  }
  const ScopeTypeChain* types = outer != nullptr ? outer->scopeTypes() : nullptr;
  const std::int32_t outerSize = types != nullptr ? types->size() : 0;
  if (scopeCount > 0 && outerSize > 0) {
    // The bottom scope's declared type sits in the outer chain's reserved
    // entry when it has one.
    const Traits* t = types->fullSize() > outerSize ? types->entryTraits(outerSize) : typeOfValue(m_core, scopes[0]);
    if (binds(t)) return scopes[0];
  }
  // Entry 0 of the outer chain is the global object and is kept for the last lookup, so the walk
  // stops at 1.
  for (std::int32_t k = outerSize - 1; k >= 1; --k) {
    const Atom scope = outer->getScope(k);
    if (types->isWith(k)) {
      const Atom found = findWithScope(scope, name);
      // The not-found answer is the null object atom, so this test and the one after
      // findGlobalProperty rely on that atom being below kUndefined.
      if (found >= atom::kUndefined) return found;
    } else if (binds(types->entryTraits(k))) {
      return scope;
    }
  }
  if (name->isAttr()) {
    if (strict) raiseError(m_core, top, ErrorKind::ReferenceError, 1065, m_core->multinameToString(name));
    return atom::kUndefined;
  }
  // A frame with no scopes of its own and no outer scope still has the
  // toplevel's global object.
  const Atom global = outerSize > 0 ? outer->getScope(0) : scopeCount > 0 ? scopes[0] : top->global()->toAtom();
  const Atom found = findGlobalProperty(global, name);
  if (found > atom::kUndefined) return found;
  if (strict) raiseError(m_core, top, ErrorKind::ReferenceError, 1065, m_core->multinameToString(name));
  return global;
}

// ---- super ----

Atom MethodEnv::getSuper(Atom receiver, const Multiname* name) {
  Toplevel* top = toplevel();
  // The lookup uses the base vtable of the running method's class, not the receiver's own type, so
  // an override in the receiver's class is passed over. setSuper and callSuper start the same way.
  VTable* base = vtable() != nullptr ? vtable()->base() : nullptr;
  Traits* t = base != nullptr ? base->traits() : nullptr;
  const Binding b = top->getBinding(t, name);
  switch (binding::kind(b)) {
    case binding::kMethod:
      return top->methodClosureClass()->create(base->methodEnv(binding::index(b)), receiver)->toAtom();
    case binding::kVariable:
    case binding::kConstant: return objectOf(receiver)->getSlotAtom(binding::index(b));
    case binding::kGetter:
    case binding::kGetterSetter: {
      Atom argv[1] = {receiver};
      return base->methodEnv(binding::index(b))->invokeAtoms(0, argv);
    }
    case binding::kSetter: top->throwReferenceError(1077, name, t);
    default: top->throwReferenceError(1069, name, t);
  }
}

void MethodEnv::setSuper(Atom receiver, const Multiname* name, Atom value) {
  Toplevel* top = toplevel();
  VTable* base = vtable() != nullptr ? vtable()->base() : nullptr;
  Traits* t = base != nullptr ? base->traits() : nullptr;
  const Binding b = top->getBinding(t, name);
  switch (binding::kind(b)) {
    case binding::kVariable: objectOf(receiver)->setSlotAtom(binding::index(b), value); return;
    case binding::kSetter:
    case binding::kGetterSetter: {
      Atom argv[2] = {receiver, value};
      // The setter sits at the entry after the binding's index, also when there is no getter: for
      // index 6 the getter is method 6 and the setter method 7. argc counts the value alone.
      base->methodEnv(binding::index(b) + 1)->invokeAtoms(1, argv);
      return;
    }
    case binding::kConstant:
    case binding::kGetter: top->throwReferenceError(1074, name, t);
    case binding::kMethod: top->throwReferenceError(1037, name, t);
    default: top->throwReferenceError(1056, name, t);
  }
}

Atom MethodEnv::callSuper(const Multiname* name, std::int32_t argc, Atom* atoms) {
  Toplevel* top = toplevel();
  VTable* base = vtable() != nullptr ? vtable()->base() : nullptr;
  Traits* t = base != nullptr ? base->traits() : nullptr;
  const Binding b = top->getBinding(t, name);
  Atom function = atom::kUndefined;
  switch (binding::kind(b)) {
    // A method is called directly with the receiver in atoms[0]. The other cases that succeed only
    // fetch a value into function, which is called after the switch.
    case binding::kMethod: return base->methodEnv(binding::index(b))->invokeAtoms(argc, atoms);
    case binding::kVariable:
    case binding::kConstant: {
      ScriptObject* held = objectOf(atoms[0])->getSlotObject(binding::index(b));
      // An empty slot leaves function undefined, so the object test below raises 1006 instead of
      // calling through null.
      if (held != nullptr) function = held->toAtom();
      break;
    }
    case binding::kGetter:
    case binding::kGetterSetter: {
      Atom argv[1] = {atoms[0]};
      function = base->methodEnv(binding::index(b))->invokeAtoms(0, argv);
      break;
    }
    case binding::kSetter: top->throwReferenceError(1077, name, t);
    default: top->throwReferenceError(1070, name, t);
  }
  if (!isObject(function)) top->throwTypeErrorName(1006, "value");
  return objectOf(function)->call(argc, atoms);
}

// ---- delete, initialisation, descendants ----

Atom MethodEnv::deleteProperty(Atom object, const Multiname* name) {
  Toplevel* top = toplevel();
  // Taken before the object test so that null and undefined raise their TypeError here, and 1120
  // is left for other values that are no objects.
  Traits* t = top->toTraits(object);
  if (!isObject(object)) top->throwReferenceError(1120, name, t);
  const Binding b = top->getBinding(t, name);
  // An unbound name can only be a dynamic property, so the object decides. XML is the exception
  // among bound names: a child element may share its name with a method such as parent, so the
  // object must be asked there too. Other bound names give false without an error.
  if (b == binding::kNone ||
      (binding::kind(b) == binding::kMethod && isXMLValue(object) && name->containsAnyPublicNamespace()))
    return atom::fromBoolean(objectOf(object)->deleteMultinameProperty(name));
  return atom::kFalse;
}

void MethodEnv::initProperty(Atom object, const Multiname* name, Atom value, VTable* vtable) {
  Toplevel* top = toplevel();
  Traits* t = vtable != nullptr ? vtable->traits() : nullptr;
  Traits* declarer = nullptr;
  Binding b = top->getBindingAndDeclarer(t, name, declarer);
  if (binding::kind(b) == binding::kConstant) {
    // Constants are written by the constructor, class or script
    // initialiser of the type that declares them, and by nothing else.
    if (declarer == nullptr || declarer->init() != m_method) top->throwReferenceError(1074, name, t);
    // The slot index stays the same but the kind becomes variable, so that setPropertyWithBinding
    // does not see a write to a constant.
    b = binding::make(binding::index(b), binding::kVariable);
  }
  top->setPropertyWithBinding(object, name, value, vtable, b);
}

Atom MethodEnv::getDescendants(Atom object, const Multiname* name) {
  if (isObject(object)) return objectOf(object)->getDescendants(name);
  raiseError(m_core, toplevel(), ErrorKind::TypeError, 1016, m_core->traitsToString(typeOfValue(m_core, object)));
}

// ---- by index and by run-time name ----

Atom MethodEnv::getIndexedProperty(Atom object, std::int32_t index) {
  if (isObject(object)) {
    if (index >= 0) return objectOf(object)->getUintProperty(std::uint32_t(index));
    // The index operation takes an unsigned number, so -3 is looked up under its interned decimal
    // name instead of wrapping to 4294967293.
    return objectOf(object)->getAtomProperty(m_core->internInt(index)->toAtom());
  }
  Toplevel* top = toplevel();
  ScriptObject* prototype = top->toPrototype(object);
  Traits* t = top->toTraits(object);
  const Atom name = m_core->internInt(index)->toAtom();
  if (prototype == nullptr)
    raiseError(m_core, top, ErrorKind::ReferenceError, 1069, atom::pointer<String>(name), m_core->traitsToString(t));
  return prototype->getAtomPropertyFromProtoChain(name, prototype, t);
}

void MethodEnv::setIndexedProperty(Atom object, std::int32_t index, Atom value) {
  if (isObject(object)) {
    if (index >= 0) {
      objectOf(object)->setUintProperty(std::uint32_t(index), value);
    } else {
      objectOf(object)->setAtomProperty(m_core->internInt(index)->toAtom(), value);
    }
    return;
  }
  const Multiname decimal(m_core->findPublicNamespace(), m_core->internInt(index));
  toplevel()->throwReferenceError(1056, &decimal, typeOfValue(m_core, object));
}

Atom MethodEnv::getPropertyByIndexAtom(Atom object, Multiname* name, VTable* vtable, Atom index) {
  Toplevel* top = toplevel();
  std::int32_t i = 0;
  // The order of the tests decides what a key means. Numbers that fit int32 and QName objects are
  // recognised before the dictionary test, so a dictionary receives only what is left as a key.
  // 4.0 becomes index 4, while 2.5 goes on and, for an ordinary object, is looked up by name.
  if (atom::is(index, AtomKind::Double) && exactInt32(atom::doubleValue(index), i))
    return getIndexedProperty(object, i);
  if (atom::is(index, AtomKind::Integer)) return getIndexedProperty(object, atom::toInteger(index));
  if (ScriptObject* qname = DudCore::asQName(index)) {
    copyQNameMultiname(qname, *name);
    return top->getProperty(object, name, vtable);
  }
  if (isDictionaryKey(object, name, index)) return objectOf(object)->getAtomProperty(index);
  name->setName(m_core->internAtom(index));
  // The name is now known, so the run-time mark is cleared before the lookup; the caller's copy
  // stays changed.
  name->setFlags(name->flags() & ~std::uint32_t(Multiname::kRuntimeName));
  return top->getProperty(object, name, vtable);
}

void MethodEnv::setPropertyByIndexAtom(Atom object, Multiname* name, Atom value, VTable* vtable, Atom index) {
  Toplevel* top = toplevel();
  if (atom::is(index, AtomKind::Double)) {
    const double d = atom::doubleValue(index);
    const std::int32_t u = DudCore::doubleToInt32(d);
    // Covers indices above the int32 range: 3000000000 wrapped to int32 is -1294967296, and as
    // uint32 that is 3000000000 again. -3 becomes 4294967293 here, which differs, and is caught by
    // the signed test below; 2.5 fails both tests and goes on to the key and name cases.
    if (double(std::uint32_t(u)) == d) {
      if (isObject(object)) {
        objectOf(object)->setUintProperty(std::uint32_t(u), value);
        return;
      }
      const Multiname decimal(m_core->findPublicNamespace(), m_core->internUint(std::uint32_t(u)));
      top->throwReferenceError(1056, &decimal, typeOfValue(m_core, object));
    }
    if (double(u) == d) {
      setIndexedProperty(object, u, value);
      return;
    }
  } else if (atom::is(index, AtomKind::Integer)) {
    setIndexedProperty(object, atom::toInteger(index), value);
    return;
  }
  if (ScriptObject* qname = DudCore::asQName(index)) {
    copyQNameMultiname(qname, *name);
    top->setProperty(object, name, value, vtable);
    return;
  }
  if (isDictionaryKey(object, name, index)) {
    objectOf(object)->setAtomProperty(index, value);
    return;
  }
  name->setName(m_core->internAtom(index));
  name->setFlags(name->flags() & ~std::uint32_t(Multiname::kRuntimeName));
  top->setProperty(object, name, value, vtable);
}

// ---- enumeration ----

bool MethodEnv::hasNext2(Atom& object, std::int32_t& index) {
  if (index < 0) return false;
  if (atom::isNullOrUndefined(object)) {
    index = 0;
    object = atom::kNullObject;
    return false;
  }
  // next is the object to try when the current one has no further property, which nextNameIndex
  // reports as index 0.
  ScriptObject* next = nullptr;
  if (atom::is(object, AtomKind::Namespace)) {
    index = Namespace::nextNameIndex(index);
    ClassClosure* namespaceClass = toplevel()->coreClass(Toplevel::CoreClass::Namespace);
    next = namespaceClass != nullptr ? namespaceClass->prototypeObject() : nullptr;
  } else if (atom::is(object, AtomKind::Object)) {
    index = objectOf(object)->nextNameIndex(index);
    next = objectOf(object)->getDelegate();
  } else {
    // Such a value is enumerated through the prototype of its class while object keeps the value
    // itself. nextName and nextValue make the same step, so the index means the same there.
    ScriptObject* prototype = toplevel()->toPrototype(object);
    index = prototype != nullptr ? prototype->nextNameIndex(index) : 0;
    next = prototype != nullptr ? prototype->getDelegate() : nullptr;
  }
  while (index == 0 && next != nullptr) {
    // object must move along with index, because nextName and nextValue read the index from the
    // object they are given. The loop passes over objects without enumerable properties, starting
    // each one at 0.
    object = next->toAtom();
    index = next->nextNameIndex(0);
    next = next->getDelegate();
  }
  if (index != 0) return true;
  object = atom::kNullObject;
  return false;
}

Atom MethodEnv::nextName(Atom object, std::int32_t index) {
  // Tested before the null check, so the state hasNext2 leaves at the end, the null object with
  // index 0, raises nothing here.
  if (index <= 0) return atom::kNullString;
  if (atom::isNullOrUndefined(object)) nullCheckFailed(object);
  if (atom::is(object, AtomKind::Object)) return objectOf(object)->nextName(index);
  if (atom::is(object, AtomKind::Namespace)) return Namespace::nameAt(m_core, index);
  ScriptObject* prototype = toplevel()->toPrototype(object);
  return prototype != nullptr ? prototype->nextName(index) : atom::kUndefined;
}

Atom MethodEnv::nextValue(Atom object, std::int32_t index) {
  if (index <= 0) return atom::kUndefined;
  if (atom::isNullOrUndefined(object)) nullCheckFailed(object);
  if (atom::is(object, AtomKind::Object)) return objectOf(object)->nextValue(index);
  // The name at an index comes from a static call and does not depend on the namespace, but the
  // value is read from this one.
  if (atom::is(object, AtomKind::Namespace)) return atom::pointer<Namespace>(object)->valueAt(index);
  ScriptObject* prototype = toplevel()->toPrototype(object);
  return prototype != nullptr ? prototype->nextValue(index) : atom::kUndefined;
}

void MethodEnv::nullCheckFailed(Atom value) {
  raiseError(m_core, toplevel(), ErrorKind::TypeError, value == atom::kUndefined ? 1010 : 1009);
}

}  // namespace zemplar
