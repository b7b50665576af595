// api/desktop/system_updater.h: the native half of sprax.system.SystemUpdater.
// This platform updates nothing: every update request dispatches a "status"
// event of level "error" with code "DRM.UpdateFailedNotSupported" (reported
// as error 2044 when nobody listens) and answers false. The compiled half
// keeps the updater's product manager and turns its events into its own.
#pragma once

#include <cstdint>

#include "api/events/event_dispatcher_class.h"
#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"
#include "player/player_slots.h"

namespace zemplar {

class ProductManagerObject;

class SystemUpdaterObject : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 346;

  SystemUpdaterObject(VTable* ivtable, ScriptObject* prototype);

  // The type is not examined.
  bool _update(String* type, ProductManagerObject* productManager);
  void _cancel(bool, ProductManagerObject*) {}

  // _pm. The slot area starts on an 8-byte boundary, as the VM lays it out.
  alignas(8) aot::player::sprax_system_SystemUpdater_InstanceSlots m_slots{};

 private:
  // The two update types, kept as this object's own; nothing reads them.
  Vxgc::WriteBarrierRC<String> m_systemType;
  Vxgc::WriteBarrierRC<String> m_drmType;
};

class SystemUpdaterClass final : public EventDispatcherClass {
 public:
  explicit SystemUpdaterClass(VTable* cvtable) : EventDispatcherClass(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
