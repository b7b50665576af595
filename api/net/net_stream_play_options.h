// api/net/net_stream_play_options.h: the native half of
// sprax.net.NetStreamPlayOptions (an event dispatcher with its declared
// fields) and the conversion that hands a play-options value to the older
// model's stream. Player thread only.
#pragma once

#include <cstdint>

#include "api/events/event_dispatcher_object.h"
#include "player/core/player_class_closure.h"
#include "player/core/script_atom.h"
#include "player/player_slots.h"

namespace zemplar {

class NetStreamPlayOptionsObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 367;
  NetStreamPlayOptionsObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}

  alignas(8) aot::player::sprax_net_NetStreamPlayOptions_InstanceSlots m_slots{};
};

class NetStreamPlayOptionsClass final : public PlayerClassClosure {
 public:
  explicit NetStreamPlayOptionsClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

// The options value as an older-model value in out: null for null,
// undefined for a value that is no object; an object becomes a new
// older-model object holding the public variables its class and bases
// declare, then its dynamic properties in enumeration order. Values are
// copied deeply with one table for the whole value, so an object met again
// (the options themselves included) is the copy already made.
void playOptionsToScriptAtom(ScriptAtom& out, ScriptObject* self, Atom options);

}  // namespace zemplar
