// player/display/touch_events.cpp: touch points and gesture steps.
#include "player/display/touch_events.h"

#include "gc/arm_numeric.h"
#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/core/input_event_data.h"
#include "player/core/touch_point_state.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/dragging.h"
#include "player/display/s_object.h"

namespace {

// The node that takes input at the stage point (twips): the mouse target of
// the node the hit test finds, else the stage's root.
SObject* inputTargetAt(DisplayList& displayList, DisplayObjectHooks& hooks, std::int32_t x, std::int32_t y) {
  MATRIX device;
  displayList.getDeviceMatrix(device);
  SPOINT pixels;
  matrixTransformPoint(device, SPOINT{x, y}, pixels);
  SObject* found = displayList.hitTestMouse(pixels, 0);
  SObject* target = found != nullptr ? hooks.mouseTargetOf(*found) : nullptr;
  return target != nullptr ? target : displayList.root();
}

SObject* liveNode(Vxgc::GCWeakRef* ref) { return ref != nullptr ? ref->get<SObject>() : nullptr; }

}  // namespace

bool playerTouchEvent(CorePlayer& player, DisplayList& displayList, const TouchEventData& touch) {
  if (player.m_paused) return false;
  DisplayObjectHooks& hooks = displayObjectHooks(player);
  const SPOINT at{vmpi::armConvert<std::int32_t>(touch.x), vmpi::armConvert<std::int32_t>(touch.y)};
  SObject* target = inputTargetAt(displayList, hooks, at.x, at.y);
  Vxgc::RCObject* object = target != nullptr ? target->getDisplayObject() : nullptr;
  auto* points = player.m_touchPoints;
  const auto stateOf = [points](std::int32_t id) { return points != nullptr ? points->get(id) : nullptr; };
  switch (touch.stage) {
    case TouchEventData::kBegan: {
      CorePlayer::TouchPointState* state = stateOf(touch.id);
      if (state == nullptr && points != nullptr && points->count() < std::uint32_t(CorePlayer::kTouchListCapacity)) {
        state = new (player.m_gc) CorePlayer::TouchPointState();
        points->put(touch.id, state);
      }
      if (state != nullptr) {
        state->target = target != nullptr ? player.m_gc->getWeakRef(target) : nullptr;
        state->position = at;
      }
      return object != nullptr && hooks.dispatchTouchEvent(object, InputEvent::kTouchBegin, touch);
    }
    case TouchEventData::kEnded: {
      CorePlayer::TouchPointState* state = stateOf(touch.id);
      SObject* began = state != nullptr ? liveNode(state->target.get()) : nullptr;
      if (state != nullptr) state->position = at;
      bool prevented = false;
      if (object != nullptr) {
        prevented = hooks.dispatchTouchEvent(object, InputEvent::kTouchEnd, touch);
        if (began == target) prevented |= hooks.dispatchTouchEvent(object, InputEvent::kTouchTap, touch);
      }
      // The listeners could stop the point's drag; a drag still running ends
      // with the point.
      if (stateOf(touch.id) != nullptr) {
        stopTouchDrag(player, touch.id);
        static_cast<void>(points->remove(touch.id));
      }
      return prevented;
    }
    default:
      if (CorePlayer::TouchPointState* state = stateOf(touch.id)) {
        state->position = at;
        static_cast<void>(touchDragMove(player, touch.id, at));
      }
      return object != nullptr && hooks.dispatchTouchEvent(object, InputEvent::kTouchMove, touch);
  }
}

bool playerDeliverGesture(CorePlayer& player, DisplayList& displayList, const GestureEventData& gesture,
                          bool* resultOut) {
  if (resultOut != nullptr) *resultOut = false;
  if (player.m_paused) return false;
  DisplayObjectHooks& hooks = displayObjectHooks(player);
  SObject* target = gesture.isContinuing ? liveNode(player.m_gestureTarget) : nullptr;
  if (target == nullptr) {
    player.m_gestureTarget = nullptr;
    target = inputTargetAt(displayList, hooks, gesture.x, gesture.y);
  }
  if (target == nullptr) return false;
  player.m_gestureTarget = player.m_gc->getWeakRef(target);
  Vxgc::RCObject* object = target->getDisplayObject();
  if (object == nullptr) return false;
  bool dispatched = false;
  const bool prevented = hooks.dispatchGestureEvent(object, gesture, &dispatched);
  if (resultOut != nullptr) *resultOut = prevented;
  return dispatched;
}
