// player/core/script_object_base.cpp
#include "player/core/script_object_base.h"

ScriptObjectBase::~ScriptObjectBase() {
  if (ScriptObjectStrongHandle* handle = m_strongHandle.get()) handle->forget();
}

ScriptObjectStrongHandle* ScriptObjectBase::getStrongHandle() {
  if (m_strongHandle.get() == nullptr) m_strongHandle = new (Vxgc::GC::getGC(this)) ScriptObjectStrongHandle(this);
  return m_strongHandle.get();
}
