// api/events/event_object.cpp: the native event object and the Event class
// object.
#include "api/events/event_object.h"

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/dud_core.h"
#include "vm/core/toplevel.h"

namespace zemplar {

// Makes event objects and looks after the Event class object that allocates them. Construction
// only counts the event, when the Event class object is found; type and flags arrive later through
// ctor, so type() is null until then. The class object allocates through createInstance and holds
// plain string pointers that its destructor must release.
EventObject::EventObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {
  // Every event class derives from Event, so its class object exists by now.
  if (ClassClosure* cls = playerToplevel()->findPlayerClass(EventClass::kPlayerClassId))
    static_cast<EventClass*>(cls)->countEventMade();
}

EventObject::~EventObject() {
  m_type.clear();
  m_currentTarget.clear();
  m_target.clear();
  m_eventPhase = 0;
  m_bubbles = m_cancelable = m_stopPropagation = m_stopImmediatePropagation = m_defaultPrevented = false;
}

void EventObject::ctor(String* type, bool bubbles, bool cancelable) {
  PlayerDudCore* core = playerCore();
  if (type == nullptr) core->throwPlayerError(toplevel()->typeErrorClass(), 2007, core->newConstantStringLatin1("type"));
  String* interned = core->internString(type);
  // Storing only a different string spares a redundant reference update when ctor runs again with
  // the same type.
  if (m_type.get() != interned) m_type = interned;
  m_bubbles = bubbles;
  m_cancelable = cancelable;
}

String* EventObject::get_type() { return m_type.get(); }

EventClass::EventClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} { createDefaultPrototype(); }

EventClass::~EventClass() {
  constexpr std::size_t kConstants = sizeof(m_slots) / sizeof(String*);
  static_assert(sizeof(m_slots) == 46 * sizeof(String*), "the 46 type-name constants");
  // Treats the slot struct as a flat array of string pointers, walked from index 45 down to 0; the
  // size assertion above guards that view.
  auto* fields = reinterpret_cast<String**>(&m_slots);
  for (std::size_t i = kConstants; i-- > 0;) Vxgc::GC::releaseRCField(&fields[i]);
}

ScriptObject* EventClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(EventObject))) EventObject(ivtable, prototype);
}

}  // namespace zemplar
