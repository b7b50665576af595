// vm/runtime/slot_access.cpp: slot reads and writes of compiled code. Plain
// values are copied byte for byte (memcpy keeps -0 and every NaN pattern of
// a double); references go through the barriers the incremental collector
// and the reference counts rely on.
#include "vm/runtime/slot_access.h"

#include <cstring>

#include "gc/gc.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

namespace {

// The slot arrives as a bare address, so T alone decides how many bytes are read: load<double>
// copies eight, load<std::int32_t> four. Copying into a local also avoids the alignment and
// aliasing assumptions that dereferencing a cast pointer would make.
template <typename T>
T load(const void* slot) {
  T value;
  std::memcpy(&value, slot, sizeof value);
  return value;
}

// T is deduced from the argument, so the parameter type of the calling aotStoreSlot function sets
// the width written. This copy tells the collector nothing, so it must not be used for references
// or atoms.
template <typename T>
void store(void* slot, T value) {
  std::memcpy(slot, &value, sizeof value);
}

// The test is on the owner because a slot address computed from a null owner need not be null
// itself. Nothing but aotThrowNullReference leaving the function keeps the load from running.
template <typename T>
T loadChecked(MethodEnv* env, const void* slot, const ScriptObject* owner) {
  if (owner == nullptr) aotThrowNullReference(env);
  return load<T>(slot);
}

// The barrier performs the write itself, so no plain store follows. The owner must be the object
// that contains the slot, since it is handed over as the container.
void storeReference(MethodEnv* env, void* slot, ScriptObject* owner, const void* value) {
  Vxgc::GC::writeBarrierRCContainer(env->core()->getGC(), owner, slot, value);
}

}  // namespace

// A Bool slot is read as a full 32-bit integer, exactly like an Int slot, and its value is
// returned as stored, not reduced to 0 or 1.
std::int32_t aotLoadSlotBool(MethodEnv*, const void* slot) { return load<std::int32_t>(slot); }
std::int32_t aotLoadSlotInt(MethodEnv*, const void* slot) { return load<std::int32_t>(slot); }
std::uint32_t aotLoadSlotUint(MethodEnv*, const void* slot) { return load<std::uint32_t>(slot); }
double aotLoadSlotNum(MethodEnv*, const void* slot) { return load<double>(slot); }
String* aotLoadSlotStr(MethodEnv*, const void* slot) { return load<String*>(slot); }
ScriptObject* aotLoadSlotObj(MethodEnv*, const void* slot) { return load<ScriptObject*>(slot); }
// Nothing here verifies that the object is an array; the read is the same as for any object slot.
ScriptObject* aotLoadSlotArray(MethodEnv*, const void* slot) { return load<ScriptObject*>(slot); }
Atom aotLoadSlotAtom(MethodEnv*, const void* slot) { return load<Atom>(slot); }

std::int32_t aotLoadSlotBoolChecked(MethodEnv* env, const void* slot, const ScriptObject* owner) {
  return loadChecked<std::int32_t>(env, slot, owner);
}
std::int32_t aotLoadSlotIntChecked(MethodEnv* env, const void* slot, const ScriptObject* owner) {
  return loadChecked<std::int32_t>(env, slot, owner);
}
std::uint32_t aotLoadSlotUintChecked(MethodEnv* env, const void* slot, const ScriptObject* owner) {
  return loadChecked<std::uint32_t>(env, slot, owner);
}
double aotLoadSlotNumChecked(MethodEnv* env, const void* slot, const ScriptObject* owner) {
  return loadChecked<double>(env, slot, owner);
}
String* aotLoadSlotStrChecked(MethodEnv* env, const void* slot, const ScriptObject* owner) {
  return loadChecked<String*>(env, slot, owner);
}
ScriptObject* aotLoadSlotObjChecked(MethodEnv* env, const void* slot, const ScriptObject* owner) {
  return loadChecked<ScriptObject*>(env, slot, owner);
}
ScriptObject* aotLoadSlotArrayChecked(MethodEnv* env, const void* slot, const ScriptObject* owner) {
  return loadChecked<ScriptObject*>(env, slot, owner);
}
Atom aotLoadSlotAtomChecked(MethodEnv* env, const void* slot, const ScriptObject* owner) {
  return loadChecked<Atom>(env, slot, owner);
}

// Plain values hold no reference, so neither the environment nor the owner is needed.
void aotStoreSlotBool(MethodEnv*, void* slot, ScriptObject*, std::int32_t value) { store(slot, value); }
void aotStoreSlotInt(MethodEnv*, void* slot, ScriptObject*, std::int32_t value) { store(slot, value); }
void aotStoreSlotUint(MethodEnv*, void* slot, ScriptObject*, std::uint32_t value) { store(slot, value); }
void aotStoreSlotNum(MethodEnv*, void* slot, ScriptObject*, double value) { store(slot, value); }

void aotStoreSlotStr(MethodEnv* env, void* slot, ScriptObject* owner, String* value) {
  storeReference(env, slot, owner, value);
}
void aotStoreSlotObj(MethodEnv* env, void* slot, ScriptObject* owner, ScriptObject* value) {
  storeReference(env, slot, owner, value);
}
void aotStoreSlotArray(MethodEnv* env, void* slot, ScriptObject* owner, ScriptObject* value) {
  storeReference(env, slot, owner, value);
}
void aotStoreSlotNs(MethodEnv* env, void* slot, ScriptObject* owner, Namespace* value) {
  storeReference(env, slot, owner, value);
}
// An atom carries its kind along with its value, so it takes the atom barrier, not the one for
// bare pointers. The cast requires the slot to be declared as an Atom.
void aotStoreSlotAtom(MethodEnv* env, void* slot, ScriptObject* owner, Atom value) {
  DudCore::atomWriteBarrier(env->core()->getGC(), owner, static_cast<Atom*>(slot), value);
}

// The check comes first because the unchecked store passes the owner straight to the barrier.
void aotStoreSlotObjChecked(MethodEnv* env, void* slot, ScriptObject* owner, ScriptObject* value) {
  if (owner == nullptr) aotThrowNullReference(env);
  aotStoreSlotObj(env, slot, owner, value);
}
void aotStoreSlotAtomChecked(MethodEnv* env, void* slot, ScriptObject* owner, Atom value) {
  if (owner == nullptr) aotThrowNullReference(env);
  aotStoreSlotAtom(env, slot, owner, value);
}

}  // namespace zemplar
