// player/core/script_object_base.cpp
#include "player/core/script_object_base.h"

ScriptObjectBase::~ScriptObjectBase() {
  if (ScriptNativeDataDestructor destructor = m_nativeDataDestructor) {
    void* data = m_nativeData;
    setNativeData(nullptr, nullptr);
    destructor(this, data);
  }
  if (ScriptObjectStrongHandle* handle = m_strongHandle.get()) handle->forget();
  setHeldAtom(zemplar::atom::kUndefined);
}

void ScriptObjectBase::setHeldAtom(zemplar::Atom value) {
  // Counted like an atom field of the other model's objects: the held
  // object lives at least as long as its holder.
  const zemplar::Atom old = m_heldAtom;
  if (zemplar::atom::isCounted(value)) Vxgc::GC::incrementRef(value);
  if (zemplar::atom::isPointer(value)) Vxgc::GC::markingBarrier(Vxgc::GC::getGC(this), this);
  m_heldAtom = value;
  if (zemplar::atom::isCounted(old)) Vxgc::GC::decrementRef(old);
}

ScriptObjectStrongHandle* ScriptObjectBase::getStrongHandle() {
  if (m_strongHandle.get() == nullptr) m_strongHandle = new (Vxgc::GC::getGC(this)) ScriptObjectStrongHandle(this);
  return m_strongHandle.get();
}

void ScriptObjectHold::reset(ScriptObjectBase* object) {
  if (object != nullptr) object->incrementRef();
  if (ScriptObjectBase* held = resolve()) held->decrementRef();
  m_handle = object != nullptr ? object->getStrongHandle() : nullptr;
}
