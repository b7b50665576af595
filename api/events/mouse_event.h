// api/events/mouse_event.h: zemplar::MouseEventObject, the native half of a
// sprax.events.MouseEvent (its local coordinates; the rest lives in its
// script slots), and zemplar::MouseEventClass, its class object. The
// player builds mouse events through dispatchMouseEvent with the
// constructor's fourteen parameters in order; text lines with the first
// eleven. The compiled half is in mouse_event.cpp.
#pragma once

#include "api/events/event_class_objects.h"
#include "api/events/event_object.h"

namespace zemplar {

class MouseEventObject : public EventObject {
 public:
  MouseEventObject(VTable* ivtable, ScriptObject* prototype) : EventObject(ivtable, prototype) {}

  // Plain reads and writes: NaN and infinities are kept as they are.
  double get_localX() { return m_localX; }
  void set_localX(double value) { m_localX = value; }
  double get_localY() { return m_localY; }
  void set_localY(double value) { m_localY = value; }
  // Asks the running dispatch to render once it is done; renders nothing.
  void updateAfterEvent() { requestUpdateAfterEvent(this); }
  double getStageX() { return pointerStageCoordinate(this, m_localX, m_localY, false); }
  double getStageY() { return pointerStageCoordinate(this, m_localX, m_localY, true); }

  double m_localX = 0;
  double m_localY = 0;
  aot::player::sprax_events_MouseEvent_InstanceSlots m_slots;
};

class MouseEventClass final
    : public EventClassObject<MouseEventObject, aot::player::sprax_events_MouseEvent_ClassSlots> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 259;
  using EventClassObject::EventClassObject;
};

}  // namespace zemplar
