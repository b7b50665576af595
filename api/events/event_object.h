// api/events/event_object.h: zemplar::EventObject, the native half of every
// event object (sprax.events.Event and each event class below it), and
// zemplar::EventClass, the class object of Event holding its 46 type-name
// constants. An event's type, bubbles and cancelable never change after the
// native constructor; a dispatch (event_dispatcher_object.h) writes target,
// current target and phase and reads the flags that listeners set. Events
// live as long as something counts or reaches them: nothing frees one by
// hand. The compiled half (constructor, clone, toString, formatToString) is
// event_compiled.cpp.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"
#include "vm/core/string.h"

namespace zemplar {

class MethodEnv;
class String;

class EventObject : public PlayerScriptObject {
 public:
  // Values of eventPhase.
  static constexpr std::uint32_t kCapturingPhase = 1;
  static constexpr std::uint32_t kAtTarget = 2;
  static constexpr std::uint32_t kBubblingPhase = 3;

  // Phase 2, no type, target or flags.
  EventObject(VTable* ivtable, ScriptObject* prototype);
  ~EventObject() override;

  // ---- natives of sprax.events.Event ----
  // TypeError 2007 naming "type" for a null type; else the interned type and
  // the two flags are stored.
  void ctor(String* type, bool bubbles, bool cancelable);
  String* get_type();
  bool get_bubbles() { return m_bubbles; }
  bool get_cancelable() { return m_cancelable; }
  Atom get_target() { return objectAtom(m_target); }
  Atom get_currentTarget() { return objectAtom(m_currentTarget); }
  std::uint32_t get_eventPhase() { return m_eventPhase; }
  void stopPropagation() { m_stopPropagation = true; }
  void stopImmediatePropagation() { m_stopImmediatePropagation = true; }
  // Only a cancelable event can be prevented.
  void preventDefault() {
    if (m_cancelable) m_defaultPrevented = true;
  }
  bool isDefaultPrevented() { return m_defaultPrevented; }

  // ---- what the dispatcher reads and writes ----
  // The interned type; null before the native constructor ran.
  [[nodiscard]] String* type() const { return m_type; }
  [[nodiscard]] ScriptObject* target() const { return m_target; }
  void setTarget(ScriptObject* target) { m_target = target; }
  [[nodiscard]] ScriptObject* currentTarget() const { return m_currentTarget; }
  void setCurrentTarget(ScriptObject* target) { m_currentTarget = target; }
  [[nodiscard]] std::uint32_t phase() const { return m_eventPhase; }
  void setPhase(std::uint32_t phase) { m_eventPhase = phase; }
  [[nodiscard]] bool bubbles() const { return m_bubbles; }
  [[nodiscard]] bool propagationStopped() const { return m_stopPropagation || m_stopImmediatePropagation; }
  [[nodiscard]] bool immediatePropagationStopped() const { return m_stopImmediatePropagation; }
  [[nodiscard]] bool defaultPrevented() const { return m_defaultPrevented; }

 private:
  [[nodiscard]] static Atom objectAtom(ScriptObject* object) {
    return object != nullptr ? object->toAtom() : atom::kNullObject;
  }

  Vxgc::WriteBarrierRC<String> m_type;
  Vxgc::WriteBarrierRC<ScriptObject> m_target;
  Vxgc::WriteBarrierRC<ScriptObject> m_currentTarget;
  std::uint32_t m_eventPhase = kAtTarget;
  bool m_bubbles = false;
  bool m_cancelable = false;
  bool m_stopPropagation = false;
  bool m_stopImmediatePropagation = false;
  bool m_defaultPrevented = false;
};

// The script object of a native display instance that this layer knows by
// name only (the display classes sit above the events API, and slots and
// parameters of their types come typed so). Every native instance type
// derives from ScriptObject along one chain of single, non-virtual
// inheritance, so the object begins with its ScriptObject; the display API
// asserts this of its classes.
template <typename T>
[[nodiscard]] inline ScriptObject* asScriptObject(T* object) {
  return reinterpret_cast<ScriptObject*>(object);
}

class EventClass : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 29;

  // A plain Object as the prototype; the constants are stored by the class
  // initialiser.
  explicit EventClass(VTable* cvtable);
  // Releases the constants, the last first.
  ~EventClass() override;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // How many event objects of any event class this toplevel has made: the
  // measure of what the typed dispatch saves when nobody listens.
  [[nodiscard]] std::uint64_t eventsMade() const { return m_eventsMade; }
  void countEventMade() { ++m_eventsMade; }

  aot::player::sprax_events_Event_ClassSlots m_slots;

 private:
  std::uint64_t m_eventsMade = 0;
};

// The text every event class's toString gives: Event's formatToString over
// the class name and the property names (event_compiled.cpp).
String* formatEventText(MethodEnv* env, EventObject* event, const char* className,
                        std::initializer_list<const char*> names);
// The base constructor call of an event class's compiled constructor with
// type, bubbles and cancelable (a null type raises 2007 in Event's).
void constructEventBase(MethodEnv* env, EventObject* self, String* type, bool bubbles, bool cancelable);
// A public property of the event, read as script reads it (so a subclass's
// getter is the one used).
Atom readEventProperty(MethodEnv* env, EventObject* event, const char* name);

}  // namespace zemplar
