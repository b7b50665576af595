// api/events/event_class_objects.h: the shape shared by the class objects
// of the native event classes: a plain prototype, the class's string
// constants in its declared slots (stored by the class initialiser,
// released when the class object goes), and instances of the class's native
// event type. Also the two things every pointer event shares: its stage
// coordinates, computed on each read from its local point through its
// target, and the update-after-event request.
#pragma once

#include <cstddef>

#include "api/events/event_object.h"
#include "gc/gc.h"
#include "player/core/player_class_closure.h"
#include "vm/core/string.h"

namespace zemplar {

class MethodEnv;

template <typename Instance, typename ClassSlots>
class EventClassObject : public PlayerClassClosure {
 public:
  explicit EventClassObject(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} { createDefaultPrototype(); }
  ~EventClassObject() override {
    static_assert(sizeof(ClassSlots) % sizeof(String*) == 0, "string constants only");
    auto* fields = reinterpret_cast<String**>(&m_slots);
    for (std::size_t i = sizeof(ClassSlots) / sizeof(String*); i-- > 0;) Vxgc::GC::releaseRCField(&fields[i]);
  }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(Instance))) Instance(ivtable, prototype);
  }

  ClassSlots m_slots;
};

// The stage coordinate (vertical: y) of a pointer event's local point in
// pixels: 0 without a target or when the target is no InteractiveObject;
// else the point truncated to whole twips, converted to stage twips through
// the target and divided by 20. Callers test for NaN first.
[[nodiscard]] double pointerStageCoordinate(EventObject* event, double localX, double localY, bool vertical);
// Sets the player's update-after-event flag (nothing without a player).
void requestUpdateAfterEvent(EventObject* event);

// The native part of MouseEvent, TouchEvent and the gesture events: the
// local point in pixels in the target's coordinates, read and written as
// they are (NaN and infinities kept), and the natives built on it.
class PointerEventObject : public EventObject {
 public:
  PointerEventObject(VTable* ivtable, ScriptObject* prototype) : EventObject(ivtable, prototype) {}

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
};

// The compiled stageX (vertical: stageY) getter: NaN when either local
// coordinate is NaN, else the native conversion.
double compiledStageCoordinate(MethodEnv* env, PointerEventObject* self, bool vertical);

}  // namespace zemplar
