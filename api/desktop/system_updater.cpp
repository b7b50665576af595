// api/desktop/system_updater.cpp: SystemUpdater's natives and compiled half.
#include "api/desktop/system_updater.h"

#include "api/display/display_compiled_support.h"
#include "player/core/player_dud_core.h"
#include "player/player_compiled.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

SystemUpdaterObject::SystemUpdaterObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype) {
  m_systemType = playerCore()->internConstantString("system");
  m_drmType = playerCore()->internConstantString("drm");
}

bool SystemUpdaterObject::_update(String*, Atom) {
  static_cast<void>(dispatchStatusEvent(playerCore()->internConstantString("status"), false, false,
                                        "DRM.UpdateFailedNotSupported", "error"));
  return false;
}

ScriptObject* SystemUpdaterClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(SystemUpdaterObject))) SystemUpdaterObject(ivtable, prototype);
}

}  // namespace zemplar

namespace aot::player {

using namespace zemplar::display_compiled;

void sprax_system_SystemUpdater::update(zemplar::MethodEnv* env, zemplar::SystemUpdaterObject* self,
                                        zemplar::String* type) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  static_cast<void>(self->_update(type, zemplar::atom::kNullObject));
}

void sprax_system_SystemUpdater::cancel(zemplar::MethodEnv* env, zemplar::SystemUpdaterObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  self->_cancel(true, zemplar::atom::kNullObject);
}

}  // namespace aot::player
