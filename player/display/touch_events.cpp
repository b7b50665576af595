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
#include "vm/core/list.h"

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

namespace {

// Weakly held: a listener may remove (and so destroy) any node of a chain
// while the chain's events go out.
using TouchChain = zemplar::List<Vxgc::GCWeakRef*, zemplar::LIST_GCObjects>;

// The node and its ancestors that have display objects, the node first.
void touchChainOf(SObject* node, TouchChain& out) {
  for (SObject* n = node; n != nullptr; n = n->parent())
    if (n->getDisplayObject() != nullptr) out.add(Vxgc::GC::getGC(n)->getWeakRef(n));
}

// The node still hangs below the stage's root.
bool touchNodeOnStage(SObject* node, DisplayList& displayList) {
  for (SObject* n = node; n != nullptr; n = n->parent())
    if (n == displayList.root()) return true;
  return false;
}

// Both chains lose the ancestors they share.
void dropSharedTouchAncestors(TouchChain& a, TouchChain& b) {
  while (a.length() > 0 && b.length() > 0 && liveNode(a.get(a.length() - 1)) == liveNode(b.get(b.length() - 1))) {
    a.removeLast();
    b.removeLast();
  }
}

// One call's dispatches: every event carries the same touch record.
struct TouchRun {
  DisplayObjectHooks& hooks;
  const TouchEventData& touch;
  bool dispatched = false;
  bool lastResult = false;

  void send(Vxgc::RCObject* to, InputEvent type, bool bubbles, Vxgc::RCObject* related) {
    if (to == nullptr) return;
    bool went = false;
    lastResult = hooks.dispatchTouchEvent(to, type, bubbles, related, touch, &went);
    dispatched |= went;
  }
  // The nodes of the chain still alive, in order.
  void sendAlong(const TouchChain& chain, InputEvent type, Vxgc::RCObject* related) {
    for (std::uint32_t i = 0; i < chain.length(); ++i)
      if (SObject* node = liveNode(chain.get(i))) send(node->getDisplayObject(), type, false, related);
  }
  // "touchOut" to the object the point was over, "touchRollOut" to it and
  // its ancestors not shared (the chain given).
  void leave(Vxgc::RCObject* overObject, const TouchChain& overChain, Vxgc::RCObject* related) {
    if (overObject == nullptr) return;
    send(overObject, InputEvent::kTouchOut, true, related);
    sendAlong(overChain, InputEvent::kTouchRollOut, related);
  }
};

}  // namespace

bool playerTouchEvent(CorePlayer& player, DisplayList& displayList, const TouchEventData& touch, bool* handledOut) {
  if (handledOut != nullptr) *handledOut = false;
  if (player.m_paused) return false;
  DisplayObjectHooks& hooks = displayObjectHooks(player);
  const SPOINT at{vmpi::armConvert<std::int32_t>(touch.x), vmpi::armConvert<std::int32_t>(touch.y)};
  MATRIX device;
  displayList.getDeviceMatrix(device);
  SPOINT pixels;
  matrixTransformPoint(device, at, pixels);
  SObject* found = displayList.hitTestMouse(pixels, 0);
  if (found != nullptr) {
    // A text field that refuses the mouse keeps touches to itself.
    DisplayTextField* field = found->extra().textField;
    if (field != nullptr && (field->editFlags() & DisplayTextField::kNoMouseEvents) != 0) return false;
  }
  SObject* hit = found != nullptr ? hooks.mouseTargetOf(*found) : nullptr;
  SObject* receiver = hit != nullptr ? hit : displayList.root();
  if (receiver == nullptr) return false;
  Vxgc::RCObject* object = receiver->getDisplayObject();
  if (object == nullptr) return false;
  Vxgc::RCObject* hitObject = hit != nullptr ? hit->getDisplayObject() : nullptr;
  // Listeners may destroy the hit object: after a dispatch it is read back
  // through its weak reference.
  Vxgc::GCWeakRef* hitRef = hit != nullptr ? player.m_gc->getWeakRef(hit) : nullptr;

  auto* points = player.m_touchPoints;
  const auto stateOf = [points](std::int32_t id) { return points != nullptr ? points->get(id) : nullptr; };
  TouchRun run{hooks, touch};
  switch (touch.stage) {
    case TouchEventData::kBegan: {
      // A begin for a live id replaces its state.
      CorePlayer::TouchPointState* state = stateOf(touch.id);
      if (state != nullptr) {
        stopTouchDrag(player, touch.id);
        static_cast<void>(points->remove(touch.id));
      }
      // Beyond the tracked points a touch still raises its begin; its move
      // and end then refer to an unknown id.
      if (points != nullptr && points->count() < std::uint32_t(CorePlayer::kTouchListCapacity)) {
        state = new (player.m_gc) CorePlayer::TouchPointState();
        state->target = player.m_gc->getWeakRef(receiver);
        state->position = at;
        points->put(touch.id, state);
      }
      run.send(object, InputEvent::kTouchBegin, true, nullptr);
      break;
    }
    case TouchEventData::kEnded: {
      CorePlayer::TouchPointState* state = stateOf(touch.id);
      if (state == nullptr) return true;
      state->position = at;
      SObject* began = liveNode(state->target.get());
      const bool tap = began == receiver;
      run.send(object, InputEvent::kTouchEnd, true, nullptr);
      SObject* hitNow = liveNode(hitRef);
      if (tap || (hitNow != nullptr && hooks.tracksAsMenu(*hitNow)))
        run.send(object, InputEvent::kTouchTap, true, nullptr);
      // The listeners may have ended the point; its state is only read if
      // it is still the same.
      if (stateOf(touch.id) == state) {
        SObject* over = liveNode(state->over.get());
        Vxgc::RCObject* overObject = over != nullptr ? over->getDisplayObject() : nullptr;
        TouchChain overChain(player.m_gc);
        if (overObject != nullptr && touchNodeOnStage(over, displayList)) touchChainOf(over, overChain);
        run.leave(overObject, overChain, hitObject);
      }
      if (stateOf(touch.id) == state) {
        stopTouchDrag(player, touch.id);
        static_cast<void>(points->remove(touch.id));
        state->over = nullptr;
        state->target = nullptr;
      }
      break;
    }
    case TouchEventData::kMoved: {
      CorePlayer::TouchPointState* state = stateOf(touch.id);
      if (state == nullptr) return true;
      state->position = at;
      static_cast<void>(touchDragMove(player, touch.id, at));
      run.send(object, InputEvent::kTouchMove, true, nullptr);
      if (stateOf(touch.id) != state) break;
      // A hit object that the move's listeners destroyed leaves the point
      // over nothing (the stage's root takes it).
      if (hit != nullptr && liveNode(hitRef) == nullptr) {
        hit = nullptr;
        receiver = displayList.root();
      }
      SObject* over = liveNode(state->over.get());
      Vxgc::RCObject* overObject = over != nullptr ? over->getDisplayObject() : nullptr;
      TouchChain fresh(player.m_gc), old(player.m_gc);
      touchChainOf(receiver, fresh);
      if (overObject != nullptr && touchNodeOnStage(over, displayList)) touchChainOf(over, old);
      dropSharedTouchAncestors(fresh, old);
      if (hit != nullptr && over != nullptr && hit != over) {
        run.leave(overObject, old, hitObject);
        run.sendAlong(fresh, InputEvent::kTouchRollOver, overObject);
        run.send(object, InputEvent::kTouchOver, true, overObject);
        if (stateOf(touch.id) == state) state->over = hitRef;
      } else if (hit != nullptr && over == nullptr) {
        state->over = hitRef;
        run.sendAlong(fresh, InputEvent::kTouchRollOver, nullptr);
        run.send(object, InputEvent::kTouchOver, true, nullptr);
      } else if (hit == nullptr && over != nullptr) {
        run.leave(overObject, old, nullptr);
        if (stateOf(touch.id) == state) state->over = nullptr;
      }
      break;
    }
    default:
      return false;
  }
  if (handledOut != nullptr) *handledOut = run.lastResult;
  return run.dispatched;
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
