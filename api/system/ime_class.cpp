// api/system/ime_class.cpp: the guarded construction of the IME object.
#include "api/system/ime_class.h"

#include "api/system/system_class.h"

namespace zemplar {

ScriptObject* IMEClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  if (!m_constructOK) throwSystemClassNotInstantiable(this);
  m_constructOK = false;
  return new (allocScriptObject(ivtable, sizeof(IMEObject))) IMEObject(ivtable, prototype);
}

}  // namespace zemplar
