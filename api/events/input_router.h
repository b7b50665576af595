// api/events/input_router.h: zemplar::InputRouter, the view's share of turning
// the platform's input into ActionScript events: pointer presses, releases
// and moves with click counting (a double click is a second release on the
// same object within 500 ms, when the object has doubleClickEnabled), key
// presses and releases with their character and key codes, the "textInput"
// of a typed character, touch points and gesture steps. It owns the click,
// key and touch state between events; which object is under a point and
// which has the focus it asks of InputTargets, which the display list
// answers (stand-ins until it exists). Over and out events, text fields,
// buttons and focus keys are the display list's and are not raised here.
// Main thread only, inside the player's entry guards.
#pragma once

#include <cstdint>

#include "gc/gc_roots.h"

struct GestureEventData;
struct SpraxKey;
struct TouchEventData;

namespace zemplar {

class EventDispatcherObject;
class PlayerDudCore;

// Where input goes: the display objects of the display list's answers.
class InputTargets {
 public:
  virtual ~InputTargets() = default;
  // The interactive object under the stage point (twips), or null.
  virtual EventDispatcherObject* objectUnderPoint(std::int32_t x, std::int32_t y) = 0;
  // The stage: it takes pointer input that hits no object. Null without one.
  virtual EventDispatcherObject* stageObject() = 0;
  // The keyboard focus, or null.
  virtual EventDispatcherObject* focusObject() = 0;
  // The root display object: it takes keys while nothing has the focus.
  virtual EventDispatcherObject* rootObject() = 0;
};

class InputRouter {
 public:
  // The pointer happenings this platform sends.
  enum class PointerKind : std::int32_t { kMove = 1, kPress = 3, kRelease = 4 };
  // A click count that asks the router to count clicks itself.
  static constexpr std::int32_t kCountClicks = -1;
  // Two releases on one object less than this apart make a double click.
  static constexpr std::int64_t kDoubleClickMs = 500;
  static constexpr std::int32_t kTouchSlots = 16;

  // The clock is the host's millisecond clock (virtual under a virtual clock).
  InputRouter(PlayerDudCore* core, InputTargets& targets);
  InputRouter(const InputRouter&) = delete;
  InputRouter& operator=(const InputRouter&) = delete;

  // A pointer happening at the stage point (twips); true when a listener
  // prevented the default of an event it raised.
  bool pointerEvent(PointerKind kind, std::int32_t x, std::int32_t y, std::int32_t clickCount);
  // "keyDown" to the focus (or the root); true when it was dispatched. A
  // prevented default drops the key's next press.
  bool keyDown(SpraxKey key);
  // The typed character as "textInput" to the focus; true when taken.
  // force passes a press that a prevented key down would drop.
  bool keyPress(SpraxKey key, bool force);
  // "keyUp" to the same target; a release without a press is ignored for
  // SWF 8 and later content.
  bool keyUp(SpraxKey key);
  // "touchBegin", "touchMove", "touchEnd" (and "touchTap" when the touch
  // ends on the object it began on) for a touch point whose position is in
  // twips; true when a default was prevented.
  bool touchEvent(const TouchEventData& touch);
  // The gesture events of one gesture step (position in twips).
  bool gestureEvent(const GestureEventData& gesture);

 private:
  struct TouchSlot {
    std::int32_t id;
    Vxgc::GCWeakRef* target;  // null: the slot is free
  };
  // The weak references the collector must see, in one scanned range.
  struct Refs {
    Vxgc::GCWeakRef* pressed = nullptr;    // the object of the last press
    Vxgc::GCWeakRef* lastClick = nullptr;  // the object of the last click
    TouchSlot touches[kTouchSlots] = {};
  };

  [[nodiscard]] EventDispatcherObject* hitOrStage(std::int32_t x, std::int32_t y);
  [[nodiscard]] EventDispatcherObject* keyTarget();
  [[nodiscard]] Vxgc::GCWeakRef* weakRefTo(EventDispatcherObject* object);
  [[nodiscard]] static EventDispatcherObject* live(Vxgc::GCWeakRef* ref);
  std::int32_t releaseClickCount(EventDispatcherObject* released, std::int32_t clickCount, bool* qualifies);
  TouchSlot* touchSlot(std::int32_t id, bool create);

  PlayerDudCore* m_core;
  InputTargets& m_targets;
  Refs m_refs;
  Vxgc::GCRoot m_refsRoot;
  std::int64_t m_lastClickMs = 0;  // 0: no click to pair with
  bool m_suppressNextPress = false;
  std::int32_t m_keyDownCount = 0;
};

}  // namespace zemplar
