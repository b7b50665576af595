// api/events/touch_event.h: zemplar::TouchEventObject, the native half of a
// sprax.events.TouchEvent (its local coordinates; the rest lives in its
// script slots), and zemplar::TouchEventClass, its class object. The player
// builds touch events through dispatchTouchEvent with the constructor's
// sixteen parameters in order. The compiled half is in touch_event.cpp.
#pragma once

#include "api/events/event_class_objects.h"
#include "api/events/event_object.h"

namespace zemplar {

class TouchEventObject : public PointerEventObject {
 public:
  using PointerEventObject::PointerEventObject;

  aot::player::sprax_events_TouchEvent_InstanceSlots m_slots;
};

class TouchEventClass final
    : public EventClassObject<TouchEventObject, aot::player::sprax_events_TouchEvent_ClassSlots> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 277;
  using EventClassObject::EventClassObject;
};

}  // namespace zemplar
