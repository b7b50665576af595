// api/desktop/system_updater.cpp: SystemUpdater's natives. The compiled
// half belongs to the system classes (api/system/system_updater_compiled.cpp).
#include "api/desktop/system_updater.h"

#include "player/core/player_dud_core.h"
#include "vm/core/string.h"

namespace zemplar {

SystemUpdaterObject::SystemUpdaterObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype) {
  // Interned, so all updaters refer to one "system" string and one "drm" string instead of copies
  // of their own.
  m_systemType = playerCore()->internConstantString("system");
  m_drmType = playerCore()->internConstantString("drm");
}

bool SystemUpdaterObject::_update(String*, ProductManagerObject*) {
  // The cast to void drops the dispatch result on purpose: whatever becomes of the event, the
  // answer stays false.
  static_cast<void>(dispatchStatusEvent(playerCore()->internConstantString("status"), false, false,
                                        "DRM.UpdateFailedNotSupported", "error"));
  return false;
}

ScriptObject* SystemUpdaterClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The block is sized for the whole SystemUpdaterObject, so its slots and string fields fit
  // behind the base part; the constructor then runs in that block.
  return new (allocScriptObject(ivtable, sizeof(SystemUpdaterObject))) SystemUpdaterObject(ivtable, prototype);
}

}  // namespace zemplar
