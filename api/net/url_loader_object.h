// api/net/url_loader_object.h: the native type of sprax.net.URLLoader. The
// loader is compiled over an internal URLStream (url_loader_compiled.cpp);
// this type only holds the slots of its compiled half.
#pragma once

#include <cstdint>

#include "api/events/event_dispatcher_object.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

namespace zemplar {

class URLLoaderObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 355;
  URLLoaderObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}
  // Releases the reference slots.
  ~URLLoaderObject() override;

  alignas(8) aot::player::sprax_net_URLLoader_InstanceSlots m_slots{};
};

class URLLoaderClass final : public PlayerClassClosure {
 public:
  explicit URLLoaderClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
