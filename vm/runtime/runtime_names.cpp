// vm/runtime/runtime_names.cpp: property access by run-time name, namespace
// and index. The bodies hold the work; the entry points below them only
// forward. An index on an object takes the one-call shortcut; everything
// else builds the instruction's multiname with the run-time part filled in.
#include "vm/runtime/runtime_names.h"

#include <optional>

#include "vm/core/e4x_services.h"
#include "vm/core/toplevel.h"
#include "vm/runtime/aot_support.h"
#include "vm/runtime/boxing.h"
#include "vm/runtime/name_bindings.h"

namespace zemplar {

namespace {

using namespace aot_support;

// A null atom of kind Object fails this test. Such a receiver misses the shortcuts and reaches the
// general path, where toVTable deals with it.
[[nodiscard]] bool isObject(Atom a) { return atom::isNonNull(a, AtomKind::Object); }
// Nothing is checked here: the atom must have passed isObject first, as it has at each use in the
// shortcuts below.
[[nodiscard]] ScriptObject* objectOf(Atom a) { return atom::pointer<ScriptObject>(a); }

// ---- String names ----

template <typename BoxValue>
void setByString(MethodEnv* env, std::uint32_t m, String* name, Atom receiver, BoxValue&& boxValue) {
  Toplevel* top = env->toplevel();
  // A null name cannot go through the remembered binding lookup, so it takes the separate path at
  // the end of the function.
  if (name != nullptr) {
    Multiname record = decodeMultiname(env, m);
    VTable* vtable = top->toVTable(receiver);
    // The decoded record still lacks its run-time name. This is the only step between decoding and
    // the store that receives the name, so it must come before record is used.
    const Binding b = rememberedBindingOfRuntimeName(env, m, record, name, vtable);
    // The value is boxed only now, after the receiver's vtable and the binding were found. If
    // either step raises an error, no boxing has been done; that is why the callers pass a
    // callable and not an atom.
    top->setPropertyWithBinding(receiver, &record, boxValue(), vtable, b);
    return;
  }
  // For a null String the key is the null string atom, handed over as an index atom beside the
  // decoded record, so no binding is looked up here. The vtable is fetched before decoding, the
  // reverse of the branch above.
  VTable* vtable = top->toVTable(receiver);
  Multiname record = decodeMultiname(env, m);
  env->setPropertyByIndexAtom(receiver, &record, boxValue(), vtable, atom::kNullString);
}

// Follows the same two routes as setByString, so a property written under a given String, null
// included, is read back by the matching lookup.
Atom getByString(MethodEnv* env, std::uint32_t m, String* name, Atom receiver) {
  Toplevel* top = env->toplevel();
  if (name != nullptr) {
    Multiname record = decodeMultiname(env, m);
    VTable* vtable = top->toVTable(receiver);
    // The binding found here is passed on together with the vtable it was found for. The two
    // belong together: a binding means nothing against another receiver's vtable.
    const Binding b = rememberedBindingOfRuntimeName(env, m, record, name, vtable);
    return getPropertyByBinding(top, receiver, record, vtable, b);
  }
  VTable* vtable = top->toVTable(receiver);
  Multiname record = decodeMultiname(env, m);
  // The null string atom must match the key that setByString uses for a null name, or a value
  // stored that way could not be read back.
  return env->getPropertyByIndexAtom(receiver, &record, vtable, atom::kNullString);
}

// ---- atom and object names ----

// The record of a name that is no index: a QName's own multiname (the
// instruction's attribute flag kept), else the interned name.
void nameRecord(MethodEnv* env, Multiname& record, Atom name) {
  // A QName supplies a whole multiname, namespaces included, so it replaces the decoded record
  // instead of only filling in its name. The early return keeps that copy from being overwritten
  // by the interning step.
  if (ScriptObject* qname = DudCore::asQName(name)) {
    aotCopyMultiname(&record, qname);
    return;
  }
  // Any other atom is reduced to an interned name, while the rest of the instruction's record
  // stays as decoded.
  setRuntimeName(record, env->core()->internAtom(name));
}

// Tries three routes in order: an array-style index on an object, an object key on a dictionary,
// then an ordinary named property. Each route calls boxValue exactly once.
template <typename BoxValue>
void setByAtom(MethodEnv* env, std::uint32_t m, Atom name, Atom receiver, BoxValue&& boxValue) {
  std::uint32_t index = 0;
  // Both conditions are needed. With a name that reads as index 3, an object receiver gets
  // setUintProperty(3), while a primitive receiver goes on to the general route under the interned
  // name. The variable index is used only when the conversion succeeded.
  if (aotAtomToUintIndex(name, &index) && isObject(receiver)) {
    objectOf(receiver)->setUintProperty(index, boxValue());
    return;
  }
  Toplevel* top = env->toplevel();
  // This test has to precede nameRecord, which would turn the key into a name. Here the key atom
  // is passed on unchanged, so a dictionary can tell two objects apart; a QName used as a
  // dictionary key also goes this way.
  if (isObject(name) && DudCore::isDictionaryObject(receiver)) {
    VTable* vtable = top->toVTable(receiver);
    Multiname record = decodeMultiname(env, m);
    env->setPropertyByIndexAtom(receiver, &record, boxValue(), vtable, name);
    return;
  }
  Multiname record = decodeMultiname(env, m);
  // The name is settled before the receiver is looked up, so an error raised while converting the
  // name comes ahead of the one for a null or undefined receiver.
  nameRecord(env, record, name);
  VTable* vtable = top->toVTable(receiver);
  top->setProperty(receiver, &record, boxValue(), vtable);
}

// The reading counterpart of setByAtom. The order of the routes must stay the same in both, since
// a key that took different routes for writing and reading could miss the stored value.
Atom getByAtom(MethodEnv* env, std::uint32_t m, Atom name, Atom receiver) {
  std::uint32_t index = 0;
  // The shortcut returns before the toplevel is fetched or the multiname decoded, so m plays no
  // part for an index on an object.
  if (aotAtomToUintIndex(name, &index) && isObject(receiver)) return objectOf(receiver)->getUintProperty(index);
  Toplevel* top = env->toplevel();
  // A primitive key on a dictionary, such as a string that is no index, fails this test and is
  // looked up by name like a property of any other object.
  if (isObject(name) && DudCore::isDictionaryObject(receiver)) {
    VTable* vtable = top->toVTable(receiver);
    Multiname record = decodeMultiname(env, m);
    return env->getPropertyByIndexAtom(receiver, &record, vtable, name);
  }
  Multiname record = decodeMultiname(env, m);
  nameRecord(env, record, name);
  return top->getProperty(receiver, &record, top->toVTable(receiver));
}

// ---- indexes ----

[[nodiscard]] std::optional<std::uint32_t> uintIndex(std::uint32_t i) { return i; }
// Negative values must be kept out of the shortcut, since the cast would wrap them: -1 would
// become index 4294967295. They yield no index and are looked up by name, while 5 yields 5.
[[nodiscard]] std::optional<std::uint32_t> intIndex(std::int32_t i) {
  return i >= 0 ? std::optional(std::uint32_t(i)) : std::nullopt;
}
// The conversion itself reports whether the double is a usable index: 3.0 gives 3, while 2.5 gives
// none and is later named by internDouble.
[[nodiscard]] std::optional<std::uint32_t> numIndex(double d) {
  std::uint32_t u = 0;
  return aotDoubleToUintIndex(d, &u) ? std::optional(u) : std::nullopt;
}

// The decimal name of an index that took no shortcut ("-1", "2.5").
template <typename NameOf>
Multiname indexRecord(MethodEnv* env, std::uint32_t m, NameOf&& nameOf) {
  Multiname record = decodeMultiname(env, m);
  // nameOf runs only here, so an access that takes the shortcut never pays for interning the
  // number as a string.
  setRuntimeName(record, nameOf(env->core()));
  return record;
}

// The caller passes the index in two shapes: an optional integer for the shortcut and a name maker
// for the fallback. Both must come from the same number, or the two routes would address different
// properties.
template <typename NameOf>
Atom getByIndex(MethodEnv* env, std::uint32_t m, std::optional<std::uint32_t> index, Atom receiver, NameOf&& nameOf) {
  // The first test asks whether an index is present, not whether it is nonzero, so index 0 takes
  // the shortcut too.
  if (index && isObject(receiver)) return objectOf(receiver)->getUintProperty(*index);
  const Multiname record = indexRecord(env, m, nameOf);
  Toplevel* top = env->toplevel();
  // A null or undefined receiver ends up here because isObject turned it away, and toVTable raises
  // its error before any property is read.
  return top->getProperty(receiver, &record, top->toVTable(receiver));
}

// The value comes as a finished atom and not as a callable, so in this family boxing is done
// before the receiver is examined, unlike in setByString and setByAtom.
template <typename NameOf>
void setByIndex(MethodEnv* env, std::uint32_t m, std::optional<std::uint32_t> index, Atom receiver, Atom value,
                NameOf&& nameOf) {
  if (index && isObject(receiver)) {
    objectOf(receiver)->setUintProperty(*index, value);
    return;
  }
  // Reached by an index without an unsigned form, or by a receiver that is not a non-null object.
  // For example, -1 on an array is stored as the property named "-1".
  const Multiname record = indexRecord(env, m, nameOf);
  Toplevel* top = env->toplevel();
  top->setProperty(receiver, &record, value, top->toVTable(receiver));
}

template <typename NameOf>
std::int32_t deleteByIndex(MethodEnv* env, std::uint32_t m, std::optional<std::uint32_t> index, Atom receiver,
                           NameOf&& nameOf) {
  // The outcome is returned as 1 or 0, the 32-bit form that compiled code uses for truth values.
  if (index && isObject(receiver)) return objectOf(receiver)->delUintProperty(*index) ? 1 : 0;
  const Multiname record = indexRecord(env, m, nameOf);
  // Only for the errors of null and undefined receivers.
  static_cast<void>(env->toplevel()->toVTable(receiver));
  // Unlike the get and set calls, deleteProperty takes no vtable, which is why the receiver check
  // above is a separate step and must stay in front of it.
  return boolResult(env->deleteProperty(receiver, &record));
}

// Returns a callable and does no interning yet. The number is captured by value, so the callable
// stays valid after this function's parameter is gone.
auto uintName(std::uint32_t i) {
  return [i](DudCore* core) { return core->internUint(i); };
}
// Kept apart from uintName so that the sign survives: a fallback index of -1 must be interned as
// "-1" and not as its unsigned reading.
auto intName(std::int32_t i) {
  return [i](DudCore* core) { return core->internInt(i); };
}
// Interns the double itself, without rounding, so 2.5 and 2 remain different property names.
auto numName(double d) {
  return [d](DudCore* core) { return core->internDouble(d); };
}

}  // namespace

// ---- String names ----

void aotSetPropObjByStrAtomBody(MethodEnv* env, std::uint32_t m, String* name, ScriptObject* receiver, Atom value) {
  // The receiver is boxed at once and the value only when setByString calls the lambda. Capturing
  // by reference is sound because setByString runs the lambda before it returns and does not keep
  // it.
  setByString(env, m, name, aotBoxObj(env, receiver), [&] { return value; });
}
void aotSetPropObjByStrObjBody(MethodEnv* env, std::uint32_t m, String* name, ScriptObject* receiver,
                               ScriptObject* value) {
  setByString(env, m, name, aotBoxObj(env, receiver), [&] { return aotBoxObj(env, value); });
}
// Differs from the Obj variant only in boxing the value with aotBoxArray. Both take a
// ScriptObject*, so the compiler cannot notice if the two boxing calls are mixed up.
void aotSetPropObjByStrArrayBody(MethodEnv* env, std::uint32_t m, String* name, ScriptObject* receiver,
                                 ScriptObject* value) {
  setByString(env, m, name, aotBoxObj(env, receiver), [&] { return aotBoxArray(env, value); });
}
void aotSetPropObjByStrStrBody(MethodEnv* env, std::uint32_t m, String* name, ScriptObject* receiver, String* value) {
  setByString(env, m, name, aotBoxObj(env, receiver), [&] { return aotBoxStr(env, value); });
}
// The boolean arrives as a 32-bit integer and has to go through aotBoxBool; boxing it as an
// integer would store a number instead of a truth value.
void aotSetPropObjByStrBoolBody(MethodEnv* env, std::uint32_t m, String* name, ScriptObject* receiver,
                                std::int32_t value) {
  setByString(env, m, name, aotBoxObj(env, receiver), [&] { return aotBoxBool(env, value); });
}
// Receiver and value are atoms already, so the lambda just hands the value back to fit the
// callable that setByString expects.
void aotSetPropAtomByStrAtomBody(MethodEnv* env, std::uint32_t m, String* name, Atom receiver, Atom value) {
  setByString(env, m, name, receiver, [&] { return value; });
}
void aotSetPropAtomByStrObjBody(MethodEnv* env, std::uint32_t m, String* name, Atom receiver, ScriptObject* value) {
  setByString(env, m, name, receiver, [&] { return aotBoxObj(env, value); });
}
void aotSetPropAtomByStrStrBody(MethodEnv* env, std::uint32_t m, String* name, Atom receiver, String* value) {
  setByString(env, m, name, receiver, [&] { return aotBoxStr(env, value); });
}
void aotSetPropAtomByStrBoolBody(MethodEnv* env, std::uint32_t m, String* name, Atom receiver, std::int32_t value) {
  setByString(env, m, name, receiver, [&] { return aotBoxBool(env, value); });
}
Atom aotGetPropObjByStrToAtomBody(MethodEnv* env, std::uint32_t m, String* name, ScriptObject* receiver) {
  return getByString(env, m, name, aotBoxObj(env, receiver));
}
Atom aotGetPropAtomByStrToAtomBody(MethodEnv* env, std::uint32_t m, String* name, Atom receiver) {
  return getByString(env, m, name, receiver);
}

// ---- run-time namespace ----

Atom aotGetPropObjByNsToAtomBody(MethodEnv* env, std::uint32_t m, Namespace* ns, ScriptObject* receiver) {
  Multiname record = decodeMultiname(env, m);
  Toplevel* top = env->toplevel();
  // The code below relies on this call not returning, since ns is used straight afterwards. The
  // check comes before the receiver is boxed or resolved, so with both null the namespace error is
  // the one raised.
  if (ns == nullptr) top->throwTypeError(1080);
  // The interned namespace goes into the record, not the pointer that was passed in.
  record.setNamespace(env->core()->internNamespace(ns));
  // The record now holds one known namespace, so the marks for a namespace still to be supplied
  // and for a set of namespaces are cleared. Other flags pass through the mask unchanged.
  record.setFlags(record.flags() & ~std::uint32_t(Multiname::kRuntimeNamespace | Multiname::kNamespaceSet));
  const Atom object = aotBoxObj(env, receiver);
  return top->getProperty(object, &record, top->toVTable(object));
}

// ---- atom and object names ----

void aotSetPropAtomByAtomAtomBody(MethodEnv* env, std::uint32_t m, Atom name, Atom receiver, Atom value) {
  setByAtom(env, m, name, receiver, [&] { return value; });
}
void aotSetPropAtomByAtomObjBody(MethodEnv* env, std::uint32_t m, Atom name, Atom receiver, ScriptObject* value) {
  setByAtom(env, m, name, receiver, [&] { return aotBoxObj(env, value); });
}
// The array is boxed to an atom so that setByAtom can apply its usual tests. An index name then
// goes straight to setUintProperty, and other names take the general route.
void aotSetPropArrayByAtomAtomBody(MethodEnv* env, std::uint32_t m, Atom name, ScriptObject* receiver, Atom value) {
  setByAtom(env, m, name, aotBoxArray(env, receiver), [&] { return value; });
}
Atom aotGetPropAtomByAtomToAtomBody(MethodEnv* env, std::uint32_t m, Atom name, Atom receiver) {
  return getByAtom(env, m, name, receiver);
}
Atom aotGetPropArrayByAtomToAtomBody(MethodEnv* env, std::uint32_t m, Atom name, ScriptObject* receiver) {
  return getByAtom(env, m, name, aotBoxArray(env, receiver));
}
// Follows setByAtom without its index test, because the name is typed as an object pointer here.
// Only the dictionary and named routes remain.
void aotSetPropAtomByObjObjBody(MethodEnv* env, std::uint32_t m, ScriptObject* name, Atom receiver,
                                ScriptObject* value) {
  const Atom key = aotBoxObj(env, name);
  Toplevel* top = env->toplevel();
  // On a dictionary the boxed object is itself the key. Elsewhere nameRecord turns it into a
  // multiname, so two objects that convert to the same name address the same property.
  if (DudCore::isDictionaryObject(receiver)) {
    VTable* vtable = top->toVTable(receiver);
    Multiname record = decodeMultiname(env, m);
    env->setPropertyByIndexAtom(receiver, &record, aotBoxObj(env, value), vtable, key);
    return;
  }
  Multiname record = decodeMultiname(env, m);
  nameRecord(env, record, key);
  VTable* vtable = top->toVTable(receiver);
  // As in setByAtom, the value is boxed last, after the name has been converted and the receiver
  // resolved.
  top->setProperty(receiver, &record, aotBoxObj(env, value), vtable);
}

// ---- indexes ----

Atom aotGetPropAtomByUintToAtomBody(MethodEnv* env, std::uint32_t m, std::uint32_t index, Atom receiver) {
  return getByIndex(env, m, uintIndex(index), receiver, uintName(index));
}
Atom aotGetPropObjByUintToAtomBody(MethodEnv* env, std::uint32_t m, std::uint32_t index, ScriptObject* receiver) {
  return getByIndex(env, m, uintIndex(index), aotBoxObj(env, receiver), uintName(index));
}
Atom aotGetPropArrayByUintToAtomBody(MethodEnv* env, std::uint32_t m, std::uint32_t index, ScriptObject* receiver) {
  return getByIndex(env, m, uintIndex(index), aotBoxArray(env, receiver), uintName(index));
}
// With an int index the fallback has a second cause: a negative value is looked up by name even on
// an object.
Atom aotGetPropAtomByIntToAtomBody(MethodEnv* env, std::uint32_t m, std::int32_t index, Atom receiver) {
  return getByIndex(env, m, intIndex(index), receiver, intName(index));
}
Atom aotGetPropObjByIntToAtomBody(MethodEnv* env, std::uint32_t m, std::int32_t index, ScriptObject* receiver) {
  return getByIndex(env, m, intIndex(index), aotBoxObj(env, receiver), intName(index));
}
Atom aotGetPropArrayByIntToAtomBody(MethodEnv* env, std::uint32_t m, std::int32_t index, ScriptObject* receiver) {
  return getByIndex(env, m, intIndex(index), aotBoxArray(env, receiver), intName(index));
}
// A whole, non-negative double in index range is served like an integer index; any other double
// becomes a property name through numName.
Atom aotGetPropObjByNumToAtomBody(MethodEnv* env, std::uint32_t m, double index, ScriptObject* receiver) {
  return getByIndex(env, m, numIndex(index), aotBoxObj(env, receiver), numName(index));
}
Atom aotGetPropArrayByNumToAtomBody(MethodEnv* env, std::uint32_t m, double index, ScriptObject* receiver) {
  return getByIndex(env, m, numIndex(index), aotBoxArray(env, receiver), numName(index));
}
void aotSetPropAtomByUintAtomBody(MethodEnv* env, std::uint32_t m, std::uint32_t index, Atom receiver, Atom value) {
  setByIndex(env, m, uintIndex(index), receiver, value, uintName(index));
}
void aotSetPropObjByUintAtomBody(MethodEnv* env, std::uint32_t m, std::uint32_t index, ScriptObject* receiver,
                                 Atom value) {
  setByIndex(env, m, uintIndex(index), aotBoxObj(env, receiver), value, uintName(index));
}
// The value is boxed while the arguments of setByIndex are being evaluated, so this happens even
// if the receiver then proves to be null.
void aotSetPropObjByIntObjBody(MethodEnv* env, std::uint32_t m, std::int32_t index, ScriptObject* receiver,
                               ScriptObject* value) {
  setByIndex(env, m, intIndex(index), aotBoxObj(env, receiver), aotBoxObj(env, value), intName(index));
}
void aotSetPropAtomByNumAtomBody(MethodEnv* env, std::uint32_t m, double index, Atom receiver, Atom value) {
  setByIndex(env, m, numIndex(index), receiver, value, numName(index));
}
std::int32_t aotDeletePropAtomByUintBody(MethodEnv* env, std::uint32_t m, std::uint32_t index, Atom receiver) {
  return deleteByIndex(env, m, uintIndex(index), receiver, uintName(index));
}
std::int32_t aotDeletePropArrayByUintBody(MethodEnv* env, std::uint32_t m, std::uint32_t index,
                                          ScriptObject* receiver) {
  return deleteByIndex(env, m, uintIndex(index), aotBoxArray(env, receiver), uintName(index));
}
// A delete with 2.5 removes the property named "2.5" and leaves element 2 alone, because numIndex
// gives no index for it.
std::int32_t aotDeletePropArrayByNumBody(MethodEnv* env, std::uint32_t m, double index, ScriptObject* receiver) {
  return deleteByIndex(env, m, numIndex(index), aotBoxArray(env, receiver), numName(index));
}

// Initialisation takes no index shortcut: even a plain array element goes through a full
// multiname, because initProperty is addressed by record and vtable. The work is done here
// directly, without a separate body function.
void aotInitPropArrayByUintAtom(MethodEnv* env, std::uint32_t m, std::uint32_t index, ScriptObject* receiver,
                                Atom value) {
  const Multiname record = indexRecord(env, m, uintName(index));
  const Atom object = aotBoxArray(env, receiver);
  env->initProperty(object, &record, value, env->toplevel()->toVTable(object));
}

// ---- entry points ----

void aotSetPropObjByStrAtom(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver, Atom value) {
  aotSetPropObjByStrAtomBody(env, multiname, name, receiver, value);
}
void aotSetPropObjByStrObj(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver,
                           ScriptObject* value) {
  aotSetPropObjByStrObjBody(env, multiname, name, receiver, value);
}
// Must forward to the Array body. The Obj body has the same parameter types, so a mix-up would
// compile and box the value by the wrong rule.
void aotSetPropObjByStrArray(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver,
                             ScriptObject* value) {
  aotSetPropObjByStrArrayBody(env, multiname, name, receiver, value);
}
void aotSetPropObjByStrStr(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver,
                           String* value) {
  aotSetPropObjByStrStrBody(env, multiname, name, receiver, value);
}
void aotSetPropObjByStrBool(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver,
                            std::int32_t value) {
  aotSetPropObjByStrBoolBody(env, multiname, name, receiver, value);
}
void aotSetPropAtomByStrAtom(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver, Atom value) {
  aotSetPropAtomByStrAtomBody(env, multiname, name, receiver, value);
}
void aotSetPropAtomByStrObj(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver, ScriptObject* value) {
  aotSetPropAtomByStrObjBody(env, multiname, name, receiver, value);
}
void aotSetPropAtomByStrStr(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver, String* value) {
  aotSetPropAtomByStrStrBody(env, multiname, name, receiver, value);
}
void aotSetPropAtomByStrBool(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver, std::int32_t value) {
  aotSetPropAtomByStrBoolBody(env, multiname, name, receiver, value);
}
Atom aotGetPropObjByStrToAtom(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver) {
  return aotGetPropObjByStrToAtomBody(env, multiname, name, receiver);
}
Atom aotGetPropAtomByStrToAtom(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver) {
  return aotGetPropAtomByStrToAtomBody(env, multiname, name, receiver);
}
Atom aotGetPropObjByNsToAtom(MethodEnv* env, std::uint32_t multiname, Namespace* ns, ScriptObject* receiver) {
  return aotGetPropObjByNsToAtomBody(env, multiname, ns, receiver);
}
// Name, receiver and value are all atoms, so the compiler cannot catch a change in their order; it
// has to match the body exactly.
void aotSetPropAtomByAtomAtom(MethodEnv* env, std::uint32_t multiname, Atom name, Atom receiver, Atom value) {
  aotSetPropAtomByAtomAtomBody(env, multiname, name, receiver, value);
}
void aotSetPropAtomByAtomObj(MethodEnv* env, std::uint32_t multiname, Atom name, Atom receiver, ScriptObject* value) {
  aotSetPropAtomByAtomObjBody(env, multiname, name, receiver, value);
}
void aotSetPropArrayByAtomAtom(MethodEnv* env, std::uint32_t multiname, Atom name, ScriptObject* receiver, Atom value) {
  aotSetPropArrayByAtomAtomBody(env, multiname, name, receiver, value);
}
Atom aotGetPropAtomByAtomToAtom(MethodEnv* env, std::uint32_t multiname, Atom name, Atom receiver) {
  return aotGetPropAtomByAtomToAtomBody(env, multiname, name, receiver);
}
Atom aotGetPropArrayByAtomToAtom(MethodEnv* env, std::uint32_t multiname, Atom name, ScriptObject* receiver) {
  return aotGetPropArrayByAtomToAtomBody(env, multiname, name, receiver);
}
// Name and value are both ScriptObject pointers on either side of the receiver, and exchanging
// them would still compile.
void aotSetPropAtomByObjObj(MethodEnv* env, std::uint32_t multiname, ScriptObject* name, Atom receiver,
                            ScriptObject* value) {
  aotSetPropAtomByObjObjBody(env, multiname, name, receiver, value);
}
Atom aotGetPropAtomByUintToAtom(MethodEnv* env, std::uint32_t multiname, std::uint32_t index, Atom receiver) {
  return aotGetPropAtomByUintToAtomBody(env, multiname, index, receiver);
}
Atom aotGetPropObjByUintToAtom(MethodEnv* env, std::uint32_t multiname, std::uint32_t index, ScriptObject* receiver) {
  return aotGetPropObjByUintToAtomBody(env, multiname, index, receiver);
}
Atom aotGetPropArrayByUintToAtom(MethodEnv* env, std::uint32_t multiname, std::uint32_t index, ScriptObject* receiver) {
  return aotGetPropArrayByUintToAtomBody(env, multiname, index, receiver);
}
// The signed index must reach the Int body. The Uint body would accept it by implicit conversion,
// and -1 would then be read as element 4294967295.
Atom aotGetPropAtomByIntToAtom(MethodEnv* env, std::uint32_t multiname, std::int32_t index, Atom receiver) {
  return aotGetPropAtomByIntToAtomBody(env, multiname, index, receiver);
}
Atom aotGetPropObjByIntToAtom(MethodEnv* env, std::uint32_t multiname, std::int32_t index, ScriptObject* receiver) {
  return aotGetPropObjByIntToAtomBody(env, multiname, index, receiver);
}
Atom aotGetPropArrayByIntToAtom(MethodEnv* env, std::uint32_t multiname, std::int32_t index, ScriptObject* receiver) {
  return aotGetPropArrayByIntToAtomBody(env, multiname, index, receiver);
}
// The double has to stay a double up to numIndex; passing it to an integer body would cut 2.5 down
// to 2 and read a different property.
Atom aotGetPropObjByNumToAtom(MethodEnv* env, std::uint32_t multiname, double index, ScriptObject* receiver) {
  return aotGetPropObjByNumToAtomBody(env, multiname, index, receiver);
}
Atom aotGetPropArrayByNumToAtom(MethodEnv* env, std::uint32_t multiname, double index, ScriptObject* receiver) {
  return aotGetPropArrayByNumToAtomBody(env, multiname, index, receiver);
}
void aotSetPropAtomByUintAtom(MethodEnv* env, std::uint32_t multiname, std::uint32_t index, Atom receiver, Atom value) {
  aotSetPropAtomByUintAtomBody(env, multiname, index, receiver, value);
}
void aotSetPropObjByUintAtom(MethodEnv* env, std::uint32_t multiname, std::uint32_t index, ScriptObject* receiver,
                             Atom value) {
  aotSetPropObjByUintAtomBody(env, multiname, index, receiver, value);
}
void aotSetPropObjByIntObj(MethodEnv* env, std::uint32_t multiname, std::int32_t index, ScriptObject* receiver,
                           ScriptObject* value) {
  aotSetPropObjByIntObjBody(env, multiname, index, receiver, value);
}
void aotSetPropAtomByNumAtom(MethodEnv* env, std::uint32_t multiname, double index, Atom receiver, Atom value) {
  aotSetPropAtomByNumAtomBody(env, multiname, index, receiver, value);
}
// Returns the body's 1 or 0 unchanged as the result of the delete.
std::int32_t aotDeletePropAtomByUint(MethodEnv* env, std::uint32_t multiname, std::uint32_t index, Atom receiver) {
  return aotDeletePropAtomByUintBody(env, multiname, index, receiver);
}
std::int32_t aotDeletePropArrayByUint(MethodEnv* env, std::uint32_t multiname, std::uint32_t index,
                                      ScriptObject* receiver) {
  return aotDeletePropArrayByUintBody(env, multiname, index, receiver);
}
std::int32_t aotDeletePropArrayByNum(MethodEnv* env, std::uint32_t multiname, double index, ScriptObject* receiver) {
  return aotDeletePropArrayByNumBody(env, multiname, index, receiver);
}

}  // namespace zemplar
