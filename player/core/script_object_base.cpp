// player/core/script_object_base.cpp
#include "player/core/script_object_base.h"

#include <cstring>

#include "gc/system_alloc.h"
#include "player/core/shared_object_links.h"

namespace {

// Constant-initialised and never written: objects that only read their
// extension share it.
constinit ScriptObjectExtension g_sharedDefaultExtension;

}  // namespace

// The address doubles as the mark of an object without a record of its own: hasPrivateExtension
// compares against it. The setters below compare through m_extension first and call
// privateExtension only when they are about to store, so no write reaches the record other objects
// read.
ScriptObjectExtension* sharedDefaultExtension() { return &g_sharedDefaultExtension; }

// The native destructor runs first, while both handles and the rest of the record are still in
// place. The handles are detached next, then system memory and the counted fields are let go.
ScriptObjectBase::~ScriptObjectBase() {
  ScriptObjectExtension* ext = m_extension;
  if (ScriptNativeDataDestructor destructor = ext->m_nativeDataDestructor) {
    void* data = ext->m_nativeData;
    // Both fields are emptied before the call, so the data is handed over once and the release
    // further down finds nothing left to drop.
    ext->m_nativeDataDestructor = nullptr;
    ext->m_nativeData = nullptr;
    destructor(this, data);
  }
  if (ScriptObjectStrongHandle* handle = ext->m_strongHandle) {
    handle->forget();
    if (hasPrivateExtension()) ext->m_strongHandle = nullptr;
  }
  if (ScriptObjectHandle* handle = ext->m_handle) {
    handle->clearObject();
    if (hasPrivateExtension()) ext->m_handle = nullptr;
  }
  freeExtensionMemory();
  if (hasPrivateExtension()) {
    // The counted fields of a private record hold references of their own.
    RCScriptAtom::writeBarrier(nullptr, nullptr, &ext->m_primitiveValue, ScriptAtom());
    // Data that had a destructor was already cleared above. What is still set here is either a
    // counted object, whose reference from setNativeData is dropped, or a plain pointer, which is
    // left alone.
    if (ext->m_nativeData != nullptr && Vxgc::GC::getGC(this)->isCountedObject(ext->m_nativeData))
      Vxgc::GC::releaseRCField(&ext->m_nativeData);
  }
  setHeldAtom(zemplar::atom::kUndefined);
}

// The first call swaps m_extension, so a record pointer read before it may be the shared default
// and must not be written through.
ScriptObjectExtension* ScriptObjectBase::privateExtension() {
  if (hasPrivateExtension()) return m_extension;
  // A fresh record with the initial values, not a copy of the default.
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  auto* record = new (gc) ScriptObjectExtension();
  Vxgc::GC::writeBarrierContainer(gc, this, &m_extension, record);
  return record;
}

// Fields are nulled after freeing, so a repeated call, or one after clearExtensionValues has
// deleted the links, does no harm.
void ScriptObjectBase::freeExtensionMemory() {
  if (!hasPrivateExtension()) return;
  ScriptObjectExtension* ext = m_extension;
  Vxgc::systemFreeIfSet(ext->m_registeredName);
  ext->m_registeredName = nullptr;
  delete ext->m_sharedObjectLinks;
  ext->m_sharedObjectLinks = nullptr;
}

void ScriptObjectBase::clearExtensionValues() {
  if (!hasPrivateExtension()) return;
  ScriptObjectExtension* ext = m_extension;
  if (ScriptValueRecord* record = ext->m_valueRecord) {
    // The value gives up its reference while its record still exists; the field is then nulled
    // before the record is freed.
    RCScriptAtom::writeBarrier(nullptr, nullptr, &record->m_value, ScriptAtom());
    ext->m_valueRecord = nullptr;
    Vxgc::GC::free(record);
  }
  delete ext->m_sharedObjectLinks;
  ext->m_sharedObjectLinks = nullptr;
}

void ScriptObjectBase::setNativeFunction(ScriptNativeHandler handler) {
  if (m_extension->m_nativeHandler == handler) return;
  privateExtension()->m_nativeHandler = handler;
}

// Handler and index are compared separately: the same handler with index 5 in place of 3 rewrites
// only the index.
void ScriptObjectBase::setNativeFunction(ScriptNativeHandler handler, std::int32_t methodIndex) {
  setNativeFunction(handler);
  if (m_extension->m_methodIndex == methodIndex) return;
  privateExtension()->m_methodIndex = methodIndex;
}

void ScriptObjectBase::setNativeDataDestructor(ScriptNativeDataDestructor destructor) {
  if (m_extension->m_nativeDataDestructor == destructor) return;
  privateExtension()->m_nativeDataDestructor = destructor;
}

void ScriptObjectBase::setNativeData(void* data) {
  if (m_extension->m_nativeData == data) return;
  ScriptObjectExtension* ext = privateExtension();
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  const bool newCounted = data != nullptr && gc->isCountedObject(data);
  // The old data matters too: replacing a counted object with a plain pointer or null must still
  // drop its reference.
  const bool oldCounted = ext->m_nativeData != nullptr && gc->isCountedObject(ext->m_nativeData);
  if (newCounted || oldCounted) {
    Vxgc::GC::writeBarrierRCContainer(gc, ext, &ext->m_nativeData, data);
  } else {
    Vxgc::GC::writeBarrierContainer(gc, ext, &ext->m_nativeData, data);
  }
}

void ScriptObjectBase::setRegisteredName(const char* name) {
  // Compares pointers, not text. Passing the stored copy back returns here, before the free below
  // would destroy it; equal text in another buffer is copied again.
  if (m_extension->m_registeredName == name) return;
  ScriptObjectExtension* ext = privateExtension();
  Vxgc::systemFreeIfSet(ext->m_registeredName);
  ext->m_registeredName = nullptr;
  if (name == nullptr) return;
  const std::size_t length = std::strlen(name);
  // One byte more than the length keeps the terminator: "abc" takes 4.
  auto* copy = static_cast<char*>(Vxgc::systemAlloc(length + 1, 0));
  std::memcpy(copy, name, length + 1);
  ext->m_registeredName = copy;
}

void ScriptObjectBase::setWatchTable(ScriptWatchHashTable* table) {
  if (m_extension->m_watchTable == table) return;
  ScriptObjectExtension* ext = privateExtension();
  Vxgc::GC::writeBarrierContainer(Vxgc::GC::getGC(this), ext, &ext->m_watchTable, table);
}

// Even a caller that only reads gives the object its own record, since the reference allows
// writing.
SharedObjectLinks*& ScriptObjectBase::sharedObjectLinks() { return privateExtension()->m_sharedObjectLinks; }

void ScriptObjectBase::setPrimitiveValue(const ScriptAtom& value) {
  if (m_extension->m_primitiveValue.get().unwrapped() == value.unwrapped()) return;
  ScriptObjectExtension* ext = privateExtension();
  RCScriptAtom::writeBarrier(Vxgc::GC::getGC(this), ext, &ext->m_primitiveValue, value);
}

std::int32_t ScriptObjectBase::soundPosition() const {
  return m_extension != nullptr ? m_extension->m_soundPosition : 0;
}

void ScriptObjectBase::setSoundPosition(std::int32_t position) {
  // The kind must be set before the position; on an object of another kind the call is silently
  // ignored.
  if (m_nativeKind != kKindSound || m_extension->m_soundPosition == position) return;
  privateExtension()->m_soundPosition = position;
}

void ScriptObjectBase::setReferenceIndex(std::int32_t index) {
  if (m_extension->m_referenceIndex == index) return;
  privateExtension()->m_referenceIndex = index;
}

void ScriptObjectBase::setHeldAtom(zemplar::Atom value) {
  // Counted like an atom field of the other model's objects: the held
  // object lives at least as long as its holder.
  const zemplar::Atom old = m_heldAtom;
  // Counting the new value before releasing the old keeps a value stored over itself alive: its
  // count goes 1, 2, 1 and never reaches 0.
  if (zemplar::atom::isCounted(value)) Vxgc::GC::incrementRef(value);
  if (zemplar::atom::isPointer(value)) Vxgc::GC::markingBarrier(Vxgc::GC::getGC(this), this);
  m_heldAtom = value;
  if (zemplar::atom::isCounted(old)) Vxgc::GC::decrementRef(old);
}

// The handle is cached, so later calls return the same one until the destructor detaches it.
ScriptObjectStrongHandle* ScriptObjectBase::getStrongHandle() {
  if (ScriptObjectStrongHandle* handle = m_extension->m_strongHandle) return handle;
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  auto* handle = new (gc) ScriptObjectStrongHandle(this);
  ScriptObjectExtension* ext = privateExtension();
  if (ext->m_strongHandle != handle) Vxgc::GC::writeBarrierContainer(gc, ext, &ext->m_strongHandle, handle);
  return handle;
}

ScriptObjectHandle* ScriptObjectBase::getHandle() {
  if (ScriptObjectHandle* handle = m_extension->m_handle) return handle;
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  auto* handle = new (gc) ScriptObjectHandle(this);
  ScriptObjectExtension* ext = privateExtension();
  Vxgc::GC::writeBarrierContainer(gc, ext, &ext->m_handle, handle);
  return handle;
}

void ScriptObjectHold::reset(ScriptObjectBase* object) {
  if (object != nullptr) object->incrementRef();
  // Must run before m_handle changes, because resolve reads the old handle. The new object is
  // already counted, so holding the same object again cannot drop it to zero in between.
  if (ScriptObjectBase* held = resolve()) held->decrementRef();
  m_handle = object != nullptr ? object->getStrongHandle() : nullptr;
}
