// api/events/event_dispatcher_class.h: zemplar::EventDispatcherClass, the
// class object of sprax.events.EventDispatcher (and the base of the native
// class objects of its subclasses): it gives the class a plain prototype and
// makes native dispatcher instances. Also the way in for the URL stream and
// file-transfer natives that report an HTTP response status on a
// dispatcher. The compiled half of the class is
// event_dispatcher_compiled.cpp.
#pragma once

#include <cstdint>

#include "player/core/player_class_closure.h"

namespace zemplar {

class EventDispatcherObject;
class String;

class EventDispatcherClass : public PlayerClassClosure {
 public:
  explicit EventDispatcherClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // Calls the dispatcher's dispatchHttpStatusEvent (status, response URL,
  // raw header text) in the method's own code context; type, bubbles and
  // cancelable are not used. Exceptions are dropped.
  static void invokeDispatchHttpStatusEvent(EventDispatcherObject* dispatcher, String* type, bool bubbles,
                                            bool cancelable, std::uint32_t status, String* responseURL,
                                            String* headers);
};

// The text without its leading and trailing spaces and tabs (only those).
[[nodiscard]] String* trimHeaderValue(DudCore* core, String* s);

}  // namespace zemplar
