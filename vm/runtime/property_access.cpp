// vm/runtime/property_access.cpp: setproperty, getproperty, initproperty,
// getsuper, setsuper and getdescendants by multiname index. Each routine
// decodes the multiname, boxes its operands, calls the VM operation and
// unboxes the result; the receiver's vtable is found (and a null receiver
// refused) before the value is boxed. Reads and writes look the name up in
// the receiver's type through the pool entry's remembered binding.
#include "vm/runtime/property_access.h"

#include "vm/core/toplevel.h"
#include "vm/runtime/aot_support.h"
#include "vm/runtime/boxing.h"
#include "vm/runtime/name_bindings.h"

namespace zemplar {

namespace {

using namespace aot_support;

// Shared body of the setproperty entry points. The value comes as a callable because only the
// entry point knows its machine form, while this body decides when it is boxed. The callable runs
// before the body returns, so the callers' lambdas may capture their parameters by reference.
template <typename BoxValue>
void setProperty(MethodEnv* env, std::uint32_t index, Atom receiver, BoxValue&& boxValue) {
  const Multiname name = decodeMultiname(env, index);
  Toplevel* top = env->toplevel();
  // A null or undefined receiver raises its TypeError here, so no value is boxed for a store that
  // cannot happen.
  VTable* vtable = top->toVTable(receiver);
  const Atom value = boxValue();
  // The remembered binding is keyed by index, so index and name must stand for the same pool
  // entry; a name from another entry would leave its binding behind for later accesses. Two stores
  // in a row through entry 7 on receivers of one type need a single Toplevel::getBinding; a
  // following store on another type looks the name up again.
  top->setPropertyWithBinding(receiver, &name, value, vtable, rememberedBindingOf(env, index, name, vtable));
}

// Gives the property as an Atom whatever form the caller wants. The entry points apply the
// conversion to their own result form afterwards, so lookup errors are raised before any
// conversion starts.
Atom getProperty(MethodEnv* env, std::uint32_t index, Atom receiver) {
  // Bound by const reference to what the pool hands out, where the other helpers take a Multiname
  // of their own from decodeMultiname. The name is only read here; code that had to complete or
  // change it would need its own copy.
  const Multiname& name = env->method()->pool()->parsedMultiname(index);
  Toplevel* top = env->toplevel();
  VTable* vtable = top->toVTable(receiver);
  // With no binding and a non-null Object receiver this goes straight to the object's dynamic
  // property; an atom of any other kind takes the general Toplevel route even when nothing is
  // bound.
  return getPropertyByBinding(top, receiver, name, vtable, rememberedBindingOf(env, index, name, vtable));
}

// Shared body of the initproperty entry points. It goes through MethodEnv rather than Toplevel,
// because whether a constant may be written depends on the method that runs, and it consults no
// remembered binding.
template <typename BoxValue>
void initProperty(MethodEnv* env, std::uint32_t index, Atom receiver, BoxValue&& boxValue) {
  const Multiname name = decodeMultiname(env, index);
  const Atom value = boxValue();
  // The receiver's vtable is found while the arguments are formed, after the value has been boxed
  // but still before the store, so a refused receiver leaves nothing written.
  env->initProperty(receiver, &name, value, env->toplevel()->toVTable(receiver));
}

// No vtable is taken from the receiver: a super access starts from the class of the running
// method, which env stands for, and not from the receiver's own, possibly more derived, type.
Atom getSuper(MethodEnv* env, std::uint32_t index, ScriptObject* receiver) {
  const Multiname name = decodeMultiname(env, index);
  return env->getSuper(aotBoxObj(env, receiver), &name);
}

// Takes a finished Atom instead of a callable, so the entry points box the value before the name
// is decoded or the receiver is boxed.
void setSuper(MethodEnv* env, std::uint32_t index, ScriptObject* receiver, Atom value) {
  const Multiname name = decodeMultiname(env, index);
  env->setSuper(aotBoxObj(env, receiver), &name, value);
}

}  // namespace

// ---- setproperty ----

void aotSetPropObjArray(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, ScriptObject* value) {
  setProperty(env, m, aotBoxObj(env, receiver), [&] { return aotBoxArray(env, value); });
}
void aotSetPropObjStr(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, String* value) {
  setProperty(env, m, aotBoxObj(env, receiver), [&] { return aotBoxStr(env, value); });
}
void aotSetPropObjObj(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, ScriptObject* value) {
  setProperty(env, m, aotBoxObj(env, receiver), [&] { return aotBoxObj(env, value); });
}
// The value is an Atom already and is handed on unchanged.
void aotSetPropObjAtom(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, Atom value) {
  setProperty(env, m, aotBoxObj(env, receiver), [&] { return value; });
}
// The Boolean arrives as a 32-bit integer, the same C++ type as in the Int form. Only the choice
// of aotBoxBool keeps it from being stored as a number.
void aotSetPropObjBool(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, std::int32_t value) {
  setProperty(env, m, aotBoxObj(env, receiver), [&] { return aotBoxBool(env, value); });
}
void aotSetPropObjInt(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, std::int32_t value) {
  setProperty(env, m, aotBoxObj(env, receiver), [&] { return aotBoxInt(env, value); });
}
// Signed and unsigned words need their own boxing: the bits 0xFFFFFFFF mean 4294967295 here and -1
// in the Int form.
void aotSetPropObjUint(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, std::uint32_t value) {
  setProperty(env, m, aotBoxObj(env, receiver), [&] { return aotBoxUint(env, value); });
}
void aotSetPropObjNum(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, double value) {
  setProperty(env, m, aotBoxObj(env, receiver), [&] { return aotBoxNum(env, value); });
}
// Array receivers have the same C++ type as plain objects, so the compiler cannot notice a mix-up
// of aotBoxArray and aotBoxObj; the routine's name decides which one applies.
void aotSetPropArrayInt(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, std::int32_t value) {
  setProperty(env, m, aotBoxArray(env, receiver), [&] { return aotBoxInt(env, value); });
}
void aotSetPropArrayNum(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, double value) {
  setProperty(env, m, aotBoxArray(env, receiver), [&] { return aotBoxNum(env, value); });
}
// The receiver needs no boxing and may be of any kind, including null and undefined, which
// setProperty refuses through toVTable.
void aotSetPropAtomAtom(MethodEnv* env, std::uint32_t m, Atom receiver, Atom value) {
  setProperty(env, m, receiver, [&] { return value; });
}
void aotSetPropAtomStr(MethodEnv* env, std::uint32_t m, Atom receiver, String* value) {
  setProperty(env, m, receiver, [&] { return aotBoxStr(env, value); });
}
void aotSetPropAtomObj(MethodEnv* env, std::uint32_t m, Atom receiver, ScriptObject* value) {
  setProperty(env, m, receiver, [&] { return aotBoxObj(env, value); });
}
void aotSetPropAtomUint(MethodEnv* env, std::uint32_t m, Atom receiver, std::uint32_t value) {
  setProperty(env, m, receiver, [&] { return aotBoxUint(env, value); });
}

// ---- getproperty ----

Atom aotGetPropObjToAtom(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return getProperty(env, m, aotBoxObj(env, receiver));
}
ScriptObject* aotGetPropObjToObj(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return objectResult(getProperty(env, m, aotBoxObj(env, receiver)));
}
// The same steps as for the Obj result: objectResult is told no expected class, so this routine
// itself does not establish that the object is an Array.
ScriptObject* aotGetPropObjToArray(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return objectResult(getProperty(env, m, aotBoxObj(env, receiver)));
}
String* aotGetPropObjToStr(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return stringResult(getProperty(env, m, aotBoxObj(env, receiver)));
}
std::int32_t aotGetPropObjToBool(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return boolResult(getProperty(env, m, aotBoxObj(env, receiver)));
}
// The numeric results pass the core along with the atom, unlike the object, string and Boolean
// ones.
std::int32_t aotGetPropObjToInt(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return intResult(env->core(), getProperty(env, m, aotBoxObj(env, receiver)));
}
std::uint32_t aotGetPropObjToUint(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return uintResult(env->core(), getProperty(env, m, aotBoxObj(env, receiver)));
}
double aotGetPropObjToNum(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return numResult(env->core(), getProperty(env, m, aotBoxObj(env, receiver)));
}
std::uint32_t aotGetPropArrayToUint(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return uintResult(env->core(), getProperty(env, m, aotBoxArray(env, receiver)));
}
std::int32_t aotGetPropStrToInt(MethodEnv* env, std::uint32_t m, String* receiver) {
  return intResult(env->core(), getProperty(env, m, aotBoxStr(env, receiver)));
}
String* aotGetPropNsToStr(MethodEnv* env, std::uint32_t m, Namespace* receiver) {
  return stringResult(getProperty(env, m, aotBoxNs(env, receiver)));
}
// A QName receiver is also passed as a ScriptObject pointer, so it must go through aotBoxQName and
// not aotBoxObj.
String* aotGetPropQNameToStr(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return stringResult(getProperty(env, m, aotBoxQName(env, receiver)));
}
Atom aotGetPropQNameToAtom(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return getProperty(env, m, aotBoxQName(env, receiver));
}
Atom aotGetPropAtomToAtom(MethodEnv* env, std::uint32_t m, Atom receiver) { return getProperty(env, m, receiver); }

// ---- initproperty ----

void aotInitPropObjArray(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, ScriptObject* value) {
  initProperty(env, m, aotBoxObj(env, receiver), [&] { return aotBoxArray(env, value); });
}
void aotInitPropObjAtom(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, Atom value) {
  initProperty(env, m, aotBoxObj(env, receiver), [&] { return value; });
}
void aotInitPropObjStr(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, String* value) {
  initProperty(env, m, aotBoxObj(env, receiver), [&] { return aotBoxStr(env, value); });
}
void aotInitPropObjObj(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, ScriptObject* value) {
  initProperty(env, m, aotBoxObj(env, receiver), [&] { return aotBoxObj(env, value); });
}
void aotInitPropObjBool(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, std::int32_t value) {
  initProperty(env, m, aotBoxObj(env, receiver), [&] { return aotBoxBool(env, value); });
}
void aotInitPropObjInt(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, std::int32_t value) {
  initProperty(env, m, aotBoxObj(env, receiver), [&] { return aotBoxInt(env, value); });
}
void aotInitPropObjUint(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, std::uint32_t value) {
  initProperty(env, m, aotBoxObj(env, receiver), [&] { return aotBoxUint(env, value); });
}
void aotInitPropObjNum(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, double value) {
  initProperty(env, m, aotBoxObj(env, receiver), [&] { return aotBoxNum(env, value); });
}
void aotInitPropArrayUint(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, std::uint32_t value) {
  initProperty(env, m, aotBoxArray(env, receiver), [&] { return aotBoxUint(env, value); });
}

// ---- getsuper and setsuper ----

std::int32_t aotGetSuperObjToBool(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return boolResult(getSuper(env, m, receiver));
}
std::int32_t aotGetSuperObjToInt(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return intResult(env->core(), getSuper(env, m, receiver));
}
double aotGetSuperObjToNum(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return numResult(env->core(), getSuper(env, m, receiver));
}
String* aotGetSuperObjToStr(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  return stringResult(getSuper(env, m, receiver));
}
// The value is boxed as a Boolean before setSuper is entered.
void aotSetSuperObjBool(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, std::int32_t value) {
  setSuper(env, m, receiver, aotBoxBool(env, value));
}
void aotSetSuperObjStr(MethodEnv* env, std::uint32_t m, ScriptObject* receiver, String* value) {
  setSuper(env, m, receiver, aotBoxStr(env, value));
}

// ---- getdescendants ----

Atom aotGetDescendantsObj(MethodEnv* env, std::uint32_t m, ScriptObject* receiver) {
  // No binding is looked up or remembered: the name goes to the descendants operation as a search
  // pattern, and the result stays an Atom.
  const Multiname name = decodeMultiname(env, m);
  return env->getDescendants(aotBoxObj(env, receiver), &name);
}

}  // namespace zemplar
