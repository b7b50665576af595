// vm/core/toplevel_properties.cpp: property access by multiname through a
// vtable's bindings: reads, writes, calls and construction by binding kind,
// with the dynamic lookup (objects) or the prototype of the value's class
// (primitives) when the type binds nothing; coercion to a type and type
// application.
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/function_class.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// The object a slot binding reads from: slots exist on objects only.
ScriptObject* slotOwner(Toplevel* top, Atom receiver) {
  // The cast below holds only for a non-null object atom, so a null or a primitive receiver raises
  // TypeError 1009 here instead of being read as an object pointer.
  if (!atom::isNonNull(receiver, AtomKind::Object)) top->throwTypeError(1009);
  return atom::pointer<ScriptObject>(receiver);
}

// XML and XMLList objects answer public names themselves, declared methods
// or not.
bool isXMLValue(Atom a) {
  return DudCore::isBuiltinTypeMask(a, builtinTypeBit(BuiltinType::XML) | builtinTypeBit(BuiltinType::XMLList));
}

}  // namespace

// With versioned public namespaces in the core the lookup is left to findPublicNamespace;
// otherwise the core's single public namespace is used.
Multiname Toplevel::publicName(String* name) {
  DudCore* core = m_core;
  Namespace* ns = core->versionedPublicNamespaces() != nullptr ? core->findPublicNamespace() : core->publicNamespace();
  return Multiname(ns, name);
}

// Returns kNone where no declared member can match, which sends the callers on to the dynamic or
// prototype lookup. An ambiguous name raises ReferenceError 1008 here, so the switches in the
// callers need no case for it.
Binding Toplevel::getBinding(Traits* traits, const Multiname* name) {
  // Attribute names, names with a part still to be supplied at run time, names without text and
  // names with an empty namespace set do not take part in binding lookup.
  if (traits == nullptr || name->isAttr() || name->isRtname() || name->isRtns() || name->getName() == nullptr ||
      name->namespaceCount() == 0)
    return binding::kNone;
  const Binding b = traits->getTraitsBindings()->findBinding(*name);
  if (b == binding::kAmbiguous) throwReferenceErrorName(1008, name);
  return b;
}

// Unlike getBinding, this does not filter names without text or with an empty namespace set. The
// declarer is cleared first, so an early return leaves it null rather than stale.
Binding Toplevel::getBindingAndDeclarer(Traits* traits, const Multiname* name, Traits*& declarer) {
  declarer = nullptr;
  if (traits == nullptr || name->isAttr() || name->isRtname() || name->isRtns()) return binding::kNone;
  const Binding b = traits->getTraitsBindings()->lookupBindingAndDeclarer(*name, declarer);
  if (b == binding::kAmbiguous) throwReferenceErrorName(1008, name);
  return b;
}

// The receiver is tested before the lookup, so null (1009) and undefined (1010) are reported ahead
// of an ambiguous name (1008). A null vtable simply means that nothing is bound.
Atom Toplevel::getProperty(Atom receiver, const Multiname* name, VTable* vtable) {
  if (atom::isNullOrUndefined(receiver)) throwTypeError(receiver == atom::kUndefined ? 1010 : 1009);
  return getPropertyWithBinding(receiver, name, vtable, getBinding(vtable != nullptr ? vtable->traits() : nullptr, name));
}

// The binding must come from the traits of this same vtable: method and accessor cases use its
// index in vtable->methodEnv without testing vtable for null.
Atom Toplevel::getPropertyWithBinding(Atom receiver, const Multiname* name, VTable* vtable, Binding b) {
  if (atom::isNullOrUndefined(receiver)) throwTypeError(receiver == atom::kUndefined ? 1010 : 1009);
  Traits* t = vtable != nullptr ? vtable->traits() : nullptr;
  switch (binding::kind(b)) {
    case binding::kMethod:
      // Dynamic XML properties hide the declared methods of public names.
      if (isXMLValue(receiver) && name->containsAnyPublicNamespace())
        return atom::pointer<ScriptObject>(receiver)->getMultinameProperty(name);
      // Reading a method without calling it hands the method's environment and the receiver
      // together to the closure class, and the closure is the property's value.
      return methodClosureClass()->create(vtable->methodEnv(binding::index(b)), receiver)->toAtom();
    case binding::kVariable:
    case binding::kConstant:
      return slotOwner(this, receiver)->getSlotAtom(binding::index(b));
    case binding::kGetter:
    case binding::kGetterSetter: {
      // Element 0 carries the receiver, and the count passed to invokeAtoms leaves it out, hence 0
      // for a getter.
      Atom argv[1] = {receiver};
      return vtable->methodEnv(binding::index(b))->invokeAtoms(0, argv);
    }
    case binding::kSetter:
      throwReferenceError(1077, name, t);
    case binding::kNone:
      break;
    default:
      return atom::kUndefined;
  }
  if (atom::is(receiver, AtomKind::Object)) return atom::pointer<ScriptObject>(receiver)->getMultinameProperty(name);
  // Primitives: the prototype chain of their class, named in errors by
  // their own type.
  if (!name->isValidDynamicName()) throwReferenceError(1069, name, toTraits(receiver));
  ScriptObject* prototype = toPrototype(receiver);
  // A primitive whose class yields no prototype has nowhere left to look, so the read fails with
  // the same error 1069 as an unsuitable name.
  if (prototype == nullptr) throwReferenceError(1069, name, toTraits(receiver));
  return prototype->getAtomPropertyFromProtoChain(name->getName()->toAtom(), prototype, toTraits(receiver));
}

void Toplevel::setProperty(Atom receiver, const Multiname* name, Atom value, VTable* vtable) {
  if (atom::isNullOrUndefined(receiver)) throwTypeError(receiver == atom::kUndefined ? 1010 : 1009);
  setPropertyWithBinding(receiver, name, value, vtable, getBinding(vtable != nullptr ? vtable->traits() : nullptr, name));
}

// Takes the same binding and vtable pair as getPropertyWithBinding. Methods refuse the write with
// 1037, constants and properties with only a getter with 1074; just unbound names reach the
// dynamic write at the end.
void Toplevel::setPropertyWithBinding(Atom receiver, const Multiname* name, Atom value, VTable* vtable, Binding b) {
  if (atom::isNullOrUndefined(receiver)) throwTypeError(receiver == atom::kUndefined ? 1010 : 1009);
  Traits* t = vtable != nullptr ? vtable->traits() : nullptr;
  switch (binding::kind(b)) {
    case binding::kMethod:
      if (isXMLValue(receiver) && name->containsAnyPublicNamespace()) {
        atom::pointer<ScriptObject>(receiver)->setMultinameProperty(name, value);
        return;
      }
      throwReferenceError(1037, name, t);
    case binding::kVariable: slotOwner(this, receiver)->setSlotAtom(binding::index(b), value); return;
    case binding::kConstant:
    case binding::kGetter: throwReferenceError(1074, name, t);
    case binding::kSetter:
    case binding::kGetterSetter: {
      Atom argv[2] = {receiver, value};
      // An accessor binding's index names the getter, and the setter sits one place after it, also
      // when there is only a setter. With index 6 a read invokes environment 6 and a write
      // environment 7. The count 1 covers the value but not the receiver.
      vtable->methodEnv(binding::index(b) + 1)->invokeAtoms(1, argv);
      return;
    }
    case binding::kNone: break;
    default: return;
  }
  // Reads on a primitive fall back to its prototype, but a write has no object to put the property
  // on and raises 1056.
  if (!atom::is(receiver, AtomKind::Object)) throwReferenceError(1056, name, t);
  atom::pointer<ScriptObject>(receiver)->setMultinameProperty(name, value);
}

// argv needs room for argc + 1 atoms: element 0 is reserved for the receiver and argc counts only
// what follows. A declared method is invoked directly, without the closure that getProperty would
// create; slots and getters first yield a value, which is then called.
Atom Toplevel::callProperty(Atom receiver, const Multiname* name, std::int32_t argc, Atom* argv, VTable* vtable) {
  if (atom::isNullOrUndefined(receiver)) throwTypeError(receiver == atom::kUndefined ? 1010 : 1009);
  Traits* t = vtable != nullptr ? vtable->traits() : nullptr;
  const Binding b = getBinding(t, name);
  Atom function = atom::kUndefined;
  switch (binding::kind(b)) {
    case binding::kMethod:
      argv[0] = receiver;
      return vtable->methodEnv(binding::index(b))->invokeAtoms(argc, argv);
    case binding::kVariable:
    case binding::kConstant: function = slotOwner(this, receiver)->getSlotAtom(binding::index(b)); break;
    case binding::kGetter:
    case binding::kGetterSetter: {
      Atom getterArgs[1] = {receiver};
      function = vtable->methodEnv(binding::index(b))->invokeAtoms(0, getterArgs);
      break;
    }
    case binding::kSetter: throwReferenceError(1077, name, t);
    default:
      // The object's own callProperty gets argv as the caller left it, because element 0 is filled
      // in here only for declared methods and for function values.
      if (atom::is(receiver, AtomKind::Object))
        return atom::pointer<ScriptObject>(receiver)->callProperty(name, argc, argv);
      // Without a prototype, function stays undefined and ends in the 1006 error below.
      if (ScriptObject* prototype = toPrototype(receiver)) function = prototype->getMultinameProperty(name);
      break;
  }
  if (!atom::isNonNull(function, AtomKind::Object)) throwTypeErrorName(1006, "value");
  argv[0] = receiver;
  return atom::pointer<ScriptObject>(function)->call(argc, argv);
}

// On entry argv[0] holds the object that owns the property, and it is still there when argv is
// passed on to construct or constructProperty.
Atom Toplevel::constructprop(const Multiname* name, std::int32_t argc, Atom* argv, VTable* vtable) {
  const Atom object = argv[0];
  if (atom::isNullOrUndefined(object)) throwTypeError(object == atom::kUndefined ? 1010 : 1009);
  Traits* t = vtable != nullptr ? vtable->traits() : nullptr;
  const Binding b = getBinding(t, name);
  Atom constructor = atom::kUndefined;
  switch (binding::kind(b)) {
    // A declared method cannot be used as a constructor, so the error 1064 names the method.
    case binding::kMethod:
      throwTypeErrorArg(1064, vtable->methodEnv(binding::index(b))->method()->getMethodName());
    case binding::kVariable:
    case binding::kConstant: {
      constructor = slotOwner(this, object)->getSlotAtom(binding::index(b));
      // A slot value must be an instance of Class or Function, otherwise 1115 names the property.
      // Values from getters and prototypes skip this test and need only be non-null objects, with
      // 1007 as their error.
      const bool constructible = atom::isNonNull(constructor, AtomKind::Object) &&
                                 (m_core->istype(constructor, m_core->builtinTraits(BuiltinType::Class)) ||
                                  m_core->istype(constructor, m_core->builtinTraits(BuiltinType::Function)));
      if (!constructible) throwTypeErrorArg(1115, m_core->multinameToString(name));
      break;
    }
    case binding::kGetter:
    case binding::kGetterSetter: {
      Atom getterArgs[1] = {object};
      constructor = vtable->methodEnv(binding::index(b))->invokeAtoms(0, getterArgs);
      break;
    }
    case binding::kSetter: throwReferenceError(1077, name, t);
    default:
      if (atom::is(object, AtomKind::Object))
        return atom::pointer<ScriptObject>(object)->constructProperty(name, argc, argv);
      if (ScriptObject* prototype = toPrototype(object)) constructor = prototype->getMultinameProperty(name);
      break;
  }
  if (!atom::isNonNull(constructor, AtomKind::Object)) throwTypeError(1007);
  return atom::pointer<ScriptObject>(constructor)->construct(argc, argv);
}

// The argument toVTable(receiver) is evaluated before getProperty tests the receiver, so toVTable
// is the first to meet a null or undefined one.
Atom Toplevel::getPublicProperty(Atom receiver, String* name) {
  const Multiname m = publicName(name);
  return getProperty(receiver, &m, toVTable(receiver));
}

void Toplevel::setPublicProperty(Atom receiver, String* name, Atom value) {
  const Multiname m = publicName(name);
  setProperty(receiver, &m, value, toVTable(receiver));
}

// Works in three stages: a null type accepts the atom unchanged, the built-in value types convert
// it, and any other type only checks it. The last stage returns the same atom or raises TypeError
// 1034.
Atom Toplevel::coerce(Atom a, const Traits* type) {
  if (type == nullptr) return a;
  DudCore* core = m_core;
  switch (type->builtinType()) {
    case BuiltinType::Boolean: return core->toBooleanAtom(a);
    case BuiltinType::Int: return core->intToAtom(core->toInt32(a));
    case BuiltinType::Uint: return core->uintToAtom(core->toUint32(a));
    case BuiltinType::Number: return core->toNumericAtom(a);
    case BuiltinType::Object: return a == atom::kUndefined ? atom::kNullObject : a;
    // Null and undefined become the null string, not the texts "null" or "undefined"; other values
    // are converted to text.
    case BuiltinType::String: return atom::isNullOrUndefined(a) ? atom::kNullString : core->atomToString(a)->toAtom();
    default: break;
  }
  // This must precede the subtype test, since a null object atom has no traits to read. Only the
  // Void type turns null into undefined; the remaining types turn undefined into null.
  if (atom::isNullOrUndefined(a)) return type->builtinType() == BuiltinType::Void ? atom::kUndefined : atom::kNullObject;
  // The value's own type; an integer atom has the int type here.
  const Traits* own = nullptr;
  switch (atom::kind(a)) {
    case AtomKind::Object: own = atom::pointer<ScriptObject>(a)->traits(); break;
    case AtomKind::String: own = core->builtinTraits(BuiltinType::String); break;
    case AtomKind::Namespace: own = core->builtinTraits(BuiltinType::Namespace); break;
    case AtomKind::Boolean: own = core->builtinTraits(BuiltinType::Boolean); break;
    case AtomKind::Integer: own = core->builtinTraits(BuiltinType::Int); break;
    case AtomKind::Double: own = core->builtinTraits(BuiltinType::Number); break;
    default: break;
  }
  // For example, the integer 5 coerced to Namespace has int as its own type, which is no subtype,
  // and so raises 1034. Atom kinds not listed above leave own null and fail in the same way.
  if (own != nullptr && own->isSubtypeOf(type)) return a;
  throwTypeErrorArgs(1034, core->toErrorString(a), core->traitsToString(type));
}

Atom coerceSlowPath(Toplevel* toplevel, Atom a, const Traits* type) { return toplevel->coerce(a, type); }

// A null or primitive factory raises 1127; whether an object accepts type arguments is up to its
// applyTypeArgs.
Atom Toplevel::opApplyType(Atom factory, std::int32_t argc, Atom* argv) {
  if (!atom::isNonNull(factory, AtomKind::Object)) throwTypeError(1127);
  return atom::pointer<ScriptObject>(factory)->applyTypeArgs(argc, argv);
}

}  // namespace zemplar
