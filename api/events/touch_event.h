// api/events/touch_event.h: zemplar::TouchEventObject, the native half of a
// sprax.events.TouchEvent (its local coordinates; the rest lives in its
// script slots), and zemplar::TouchEventClass, its class object. The player
// builds touch events through dispatchTouchEvent with the constructor's
// sixteen parameters in order. The compiled half is in touch_event.cpp.
#pragma once

#include "api/events/event_class_objects.h"
#include "api/events/event_object.h"

namespace zemplar {

class TouchEventObject : public EventObject {
 public:
  TouchEventObject(VTable* ivtable, ScriptObject* prototype) : EventObject(ivtable, prototype) {}

  double get_localX() { return m_localX; }
  void set_localX(double value) { m_localX = value; }
  double get_localY() { return m_localY; }
  void set_localY(double value) { m_localY = value; }
  void updateAfterEvent() { requestUpdateAfterEvent(this); }
  double getStageX() { return pointerStageCoordinate(this, m_localX, m_localY, false); }
  double getStageY() { return pointerStageCoordinate(this, m_localX, m_localY, true); }

  double m_localX = 0;
  double m_localY = 0;
  aot::player::sprax_events_TouchEvent_InstanceSlots m_slots;
};

class TouchEventClass final
    : public EventClassObject<TouchEventObject, aot::player::sprax_events_TouchEvent_ClassSlots> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 277;
  using EventClassObject::EventClassObject;
};

}  // namespace zemplar
