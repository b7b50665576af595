// api/events/input_router.cpp: click counting, key routing and touch
// points of the view's input.
#include "api/events/input_router.h"

#include "api/events/event_dispatcher_object.h"
#include "api/events/event_names.h"
#include "gc/arm_numeric.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/input_event_data.h"
#include "player/core/player_dud_core.h"
#include "player/core/sprax_key.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// The edit-command events of special keys (SWF 10 and later, with a focus).
struct EditCommand {
  // Compared with keyValue, and only for keys whose isSpecial is set, so an ordinary key carrying
  // the same number never raises an edit command.
  std::int32_t key;
  const char* type;
};
// Searched from the front by keyPress. A special key that is not listed falls through to the
// typed-character test there.
constexpr EditCommand kEditCommands[] = {
    {SpraxKey::kClear, "clear"}, {9, "cut"}, {10, "copy"}, {11, "paste"}, {12, "selectAll"}};

}  // namespace

// The root scans m_refs by address and size, so the router must stay where it was built. m_refs is
// declared ahead of m_refsRoot, which means it is constructed before the root takes its address
// and destroyed after the root is gone.
InputRouter::InputRouter(PlayerDudCore* core, InputTargets& targets)
    : m_core(core), m_targets(targets), m_refsRoot(core->getGC(), &m_refs, sizeof m_refs) {}

// ---- helpers ----

EventDispatcherObject* InputRouter::hitOrStage(std::int32_t x, std::int32_t y) {
  EventDispatcherObject* hit = m_targets.objectUnderPoint(x, y);
  return hit != nullptr ? hit : m_targets.stageObject();
}

// Only keyDown and keyUp use this fallback. keyPress asks for the focus itself, so edit commands
// and text never go to the root.
EventDispatcherObject* InputRouter::keyTarget() {
  EventDispatcherObject* focus = m_targets.focusObject();
  return focus != nullptr ? focus : m_targets.rootObject();
}

// The router keeps weak references between events, so remembering a pressed or clicked object does
// not keep it alive. A null object gives a null reference, which touchSlot reads as a free slot.
Vxgc::GCWeakRef* InputRouter::weakRefTo(EventDispatcherObject* object) {
  return object != nullptr ? m_core->getGC()->getWeakRef(object) : nullptr;
}

EventDispatcherObject* InputRouter::live(Vxgc::GCWeakRef* ref) {
  return ref != nullptr ? ref->get<EventDispatcherObject>() : nullptr;
}

// ---- pointer ----

std::int32_t InputRouter::releaseClickCount(EventDispatcherObject* released, std::int32_t clickCount,
                                            bool* qualifies) {
  // Both references are read before anything below overwrites them. The null test in qualifies
  // matters: without it, a release over nothing would match a missing press, since both pointers
  // would be null.
  EventDispatcherObject* pressed = live(m_refs.pressed);
  EventDispatcherObject* lastClick = live(m_refs.lastClick);
  *qualifies = released != nullptr && released == pressed;
  // Here the platform supplied the count, and it is only checked against the router's own state. A
  // count of 2 stays 2 when press, release and last click share one object. If the last click was
  // on another object it drops to 1, and if the press was elsewhere it drops to 0.
  if (clickCount != kCountClicks) {
    if (released == nullptr) return 0;
    if (clickCount > 1 && *qualifies && released == lastClick) return clickCount;
    return clickCount != 0 && *qualifies ? 1 : 0;
  }
  // A release away from its press breaks the pair, so the next qualifying release counts as a
  // first click.
  if (!*qualifies) {
    m_refs.lastClick = nullptr;
    m_lastClickMs = 0;
    return 0;
  }
  const std::int64_t now = getMillisecondClock();
  // The limit is strict. After a release at 1000 ms, one at 1400 ms pairs with it (400 < 500),
  // while one at 1500 ms starts a new pair.
  if (released == lastClick && m_lastClickMs != 0 && now - m_lastClickMs < kDoubleClickMs) {
    if (released->isDoubleClickEnabled()) {
      // Clearing the time makes a third quick release a first click again instead of a second
      // double click.
      m_refs.lastClick = nullptr;
      m_lastClickMs = 0;
      return 2;
    }
    // The object does not take double clicks, so this release becomes the start of the next
    // possible pair.
    m_lastClickMs = now;
    return 0;
  }
  m_lastClickMs = now;
  m_refs.lastClick = weakRefTo(released);
  return 0;
}

bool InputRouter::pointerEvent(PointerKind kind, std::int32_t x, std::int32_t y, std::int32_t clickCount) {
  // The target is looked up once, so mouseUp and the click after it go to the same object even if
  // a mouseUp listener changes what lies under the point.
  EventDispatcherObject* target = hitOrStage(x, y);
  CorePlayer* player = m_core->corePlayer();
  const double stageX = x, stageY = y;
  const auto type = [&](std::uint32_t name) { return m_core->constantString(name); };
  bool prevented = false;
  switch (kind) {
    case PointerKind::kPress:
      // Stored before mouseDown is dispatched, so the press is already on record while its
      // listeners run.
      m_refs.pressed = weakRefTo(target);
      if (player != nullptr) player->m_mouseButtonFlags[0] = 1;
      if (target != nullptr)
        prevented = target->dispatchMouseEvent(type(event_names::kMouseDown), true, false, stageX, stageY, nullptr,
                                               0, clickCount);
      break;
    case PointerKind::kRelease: {
      if (player != nullptr) player->m_mouseButtonFlags[0] = 0;
      bool qualifies = false;
      // Counted before mouseUp goes out because that event carries the count. In counting mode
      // only the second release of a pair gives a nonzero count, 2.
      const std::int32_t count = releaseClickCount(target, clickCount, &qualifies);
      if (target != nullptr) {
        prevented = target->dispatchMouseEvent(type(event_names::kMouseUp), true, false, stageX, stageY, nullptr, 0,
                                               count);
        if (qualifies) {
          // The flag is tested again because a count from the platform has not been checked
          // against it, and mouseUp listeners run in between. Any count other than 2 raises a
          // plain click.
          const bool doubleClick = count == 2 && target->isDoubleClickEnabled();
          // The |= always makes the call and keeps a default already prevented in mouseUp; a
          // short-circuiting || would skip the click.
          prevented |= target->dispatchMouseEvent(type(doubleClick ? event_names::kDoubleClick : event_names::kClick),
                                                  true, false, stageX, stageY, nullptr, 0, 0);
          // Needed for platform counts, where releaseClickCount reads lastClick but does not write
          // it. After a counted double click the reference returns, but the time stays 0, so no
          // pair can form from it.
          m_refs.lastClick = weakRefTo(target);
        }
      }
      // Each press serves one release; another release without a new press no longer qualifies.
      m_refs.pressed = nullptr;
      break;
    }
    case PointerKind::kMove:
      if (m_lastClickMs != 0 && live(m_refs.lastClick) != nullptr &&
          getMillisecondClock() - m_lastClickMs > kDoubleClickMs) {
        m_refs.lastClick = nullptr;
        m_lastClickMs = 0;
      }
      if (target != nullptr)
        prevented = target->dispatchMouseEvent(type(event_names::kMouseMove), true, false, stageX, stageY, nullptr,
                                               0, 0);
      m_lastClickMs = 0;
      break;
  }
  return prevented;
}

// ---- keys ----

bool InputRouter::keyDown(SpraxKey key) {
  // Reset before the target test, so a key down with no target cannot leave an earlier key's
  // suppression in force. The press is counted before that test too, so its release is still
  // recognised.
  m_suppressNextPress = false;
  ++m_keyDownCount;
  key.isDown = true;
  EventDispatcherObject* target = keyTarget();
  if (target == nullptr) return false;
  bool dispatched = false;
  m_suppressNextPress = target->dispatchKeyboardEvent(m_core->constantString(event_names::kKeyDown), true, true,
                                                      key.charCode(), key.getScanValue(), key.keyLocation,
                                                      &dispatched);
  return dispatched;
}

bool InputRouter::keyUp(SpraxKey key) {
  if (m_core->host()->rootSwfVersion() >= 8 && m_keyDownCount == 0) return false;
  --m_keyDownCount;
  key.isDown = false;
  EventDispatcherObject* target = keyTarget();
  if (target == nullptr) return false;
  bool dispatched = false;
  static_cast<void>(target->dispatchKeyboardEvent(m_core->constantString(event_names::kKeyUp), true, false,
                                                  key.charCode(), key.getScanValue(), key.keyLocation, &dispatched));
  return dispatched;
}

bool InputRouter::keyPress(SpraxKey key, bool force) {
  // The flag is used up by one press, whether that press is dropped or forced through.
  if (m_suppressNextPress) {
    m_suppressNextPress = false;
    if (!force) return false;
  }
  EventDispatcherObject* focus = m_targets.focusObject();
  if (focus == nullptr || m_core->host()->rootSwfVersion() < 10) return false;
  if (key.isSpecial) {
    for (const EditCommand& command : kEditCommands) {
      if (command.key != key.keyValue) continue;
      // A prevented command is taken; otherwise no text follows it.
      return focus->dispatchSimpleEvent(m_core->internConstantString(command.type), true, true);
    }
  }
  // Special keys and command combinations give no text, with Enter and Space as the exceptions.
  const bool typed = (!key.isSpecial && !key.isCmd) || key.keyValue == SpraxKey::kEnter ||
                     key.keyValue == SpraxKey::kSpace;
  if (!typed) return false;
  // A key value of 0 raises no textInput, yet the press is still reported as taken.
  if (key.keyValue != 0) {
    const char16_t unit = key.keyValue == SpraxKey::kTab ? u'\t' : char16_t(key.keyValue);
    String* text = m_core->newStringUTF16(&unit, 1);
    static_cast<void>(
        focus->dispatchTextEvent(m_core->constantString(event_names::kTextInput), true, true, text, &key));
  }
  return true;
}

// ---- touch points and gestures ----

InputRouter::TouchSlot* InputRouter::touchSlot(std::int32_t id, bool create) {
  // The whole table is scanned before a free slot is handed out, so an id that is already tracked
  // gets its own slot back even when an earlier one is free. With create false, an unknown id
  // gives null.
  TouchSlot* free = nullptr;
  for (TouchSlot& slot : m_refs.touches) {
    if (slot.target != nullptr && slot.id == id) return &slot;
    if (slot.target == nullptr && free == nullptr) free = &slot;
  }
  return create ? free : nullptr;
}

bool InputRouter::touchEvent(const TouchEventData& touch) {
  // NaN gives 0 and out-of-range positions saturate, as the device converts.
  EventDispatcherObject* target =
      hitOrStage(vmpi::armConvert<std::int32_t>(touch.x), vmpi::armConvert<std::int32_t>(touch.y));
  const auto type = [&](std::uint32_t name) { return m_core->constantString(name); };
  switch (touch.stage) {
    case TouchEventData::kBegan: {
      // A touch beyond the slots still raises its events; only its tap is lost.
      if (TouchSlot* slot = touchSlot(touch.id, true)) {
        slot->id = touch.id;
        slot->target = weakRefTo(target);
      }
      return target != nullptr && target->dispatchTouchEvent(type(event_names::kTouchBegin), true, false, touch, nullptr);
    }
    case TouchEventData::kEnded: {
      TouchSlot* slot = touchSlot(touch.id, false);
      // If the object has been collected, began is null and cannot equal the non-null target
      // below, so no tap is raised.
      EventDispatcherObject* began = slot != nullptr ? live(slot->target) : nullptr;
      // Freed before the early return and before listeners run, so a touch that ends over nothing
      // does not hold its slot.
      if (slot != nullptr) slot->target = nullptr;
      if (target == nullptr) return false;
      bool prevented = target->dispatchTouchEvent(type(event_names::kTouchEnd), true, false, touch, nullptr);
      if (began == target)
        prevented |= target->dispatchTouchEvent(type(event_names::kTouchTap), true, false, touch, nullptr);
      return prevented;
    }
    default:
      return target != nullptr && target->dispatchTouchEvent(type(event_names::kTouchMove), true, false, touch, nullptr);
  }
}

bool InputRouter::gestureEvent(const GestureEventData& gesture) {
  // The type doubles as the event name, so a step without one has nothing to dispatch.
  if (gesture.type == nullptr) return false;
  EventDispatcherObject* target = hitOrStage(gesture.x, gesture.y);
  return target != nullptr && target->dispatchGestureEvent(gesture.type, true, false, gesture);
}

}  // namespace zemplar
