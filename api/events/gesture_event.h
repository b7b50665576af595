// api/events/gesture_event.h: the native halves of the gesture events:
// zemplar::GestureEventObject (the local coordinates of GestureEvent and of
// TransformGestureEvent, whose values are script slots) and
// zemplar::PressAndTapGestureEventObject (adds the tap point), with their
// class objects. The player builds them through dispatchGestureEvent with
// the constructors' parameters in order. The compiled halves are in
// gesture_event.cpp.
#pragma once

#include "api/events/event_class_objects.h"
#include "api/events/event_object.h"

namespace zemplar {

class GestureEventObject : public PointerEventObject {
 public:
  using PointerEventObject::PointerEventObject;

  aot::player::sprax_events_GestureEvent_InstanceSlots m_slots;
};

class PressAndTapGestureEventObject : public GestureEventObject {
 public:
  using GestureEventObject::GestureEventObject;

  double get_tapLocalX() { return m_tapLocalX; }
  void set_tapLocalX(double value) { m_tapLocalX = value; }
  double get_tapLocalY() { return m_tapLocalY; }
  void set_tapLocalY(double value) { m_tapLocalY = value; }
  // The tap point through the same target as the gesture's point.
  double getTapStageX() { return pointerStageCoordinate(this, m_tapLocalX, m_tapLocalY, false); }
  double getTapStageY() { return pointerStageCoordinate(this, m_tapLocalX, m_tapLocalY, true); }

  double m_tapLocalX = 0;
  double m_tapLocalY = 0;
};

class GestureEventClass final
    : public EventClassObject<GestureEventObject, aot::player::sprax_events_GestureEvent_ClassSlots> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 278;
  static constexpr std::uint32_t kTransformGestureEventClassId = 383;
  using EventClassObject::EventClassObject;
};

class PressAndTapGestureEventClass final
    : public EventClassObject<PressAndTapGestureEventObject,
                              aot::player::sprax_events_PressAndTapGestureEvent_ClassSlots> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 382;
  using EventClassObject::EventClassObject;
};

}  // namespace zemplar
