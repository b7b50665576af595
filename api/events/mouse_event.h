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

class MouseEventObject : public PointerEventObject {
 public:
  using PointerEventObject::PointerEventObject;

  aot::player::sprax_events_MouseEvent_InstanceSlots m_slots;
};

class MouseEventClass final
    : public EventClassObject<MouseEventObject, aot::player::sprax_events_MouseEvent_ClassSlots> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 259;
  using EventClassObject::EventClassObject;
};

}  // namespace zemplar
