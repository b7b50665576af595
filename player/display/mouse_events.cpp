// player/display/mouse_events.cpp: click counting, the button events and the
// hover chains of ActionScript 3 mouse input.
#include "player/display/mouse_events.h"

#include "gc/gc.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/s_object.h"
#include "vm/core/list.h"

// The event's value is the index, so the table must follow the order of InputEvent. A name missing
// at the end would leave a null entry, and one too many would not compile. The index is not
// checked.
const char* inputEventName(InputEvent event) {
  static constexpr const char* kNames[kInputEventCount] = {
      "mouseDown",      "mouseUp",         "click",         "doubleClick",    "mouseMove",      "mouseOver",
      "mouseOut",       "rollOver",        "rollOut",       "rightMouseDown", "rightMouseUp",   "rightClick",
      "middleMouseDown", "middleMouseUp",  "middleClick",   "keyDown",        "keyUp",          "focusIn",
      "focusOut",       "mouseFocusChange", "keyFocusChange", "clear",        "cut",            "copy",
      "paste",          "selectAll",       "textInput",     "touchBegin",     "touchMove",      "touchEnd",
      "touchTap",       "touchOver",       "touchOut",      "touchRollOver",  "touchRollOut"};
  return kNames[std::int32_t(event)];
}

namespace {

using Chain = zemplar::List<Vxgc::GCWeakRef*, zemplar::LIST_GCObjects>;

// An empty slot and a slot whose object has been collected both read as null, so callers need only
// one test.
SObject* live(Vxgc::GCWeakRef* ref) { return ref != nullptr ? ref->get<SObject>() : nullptr; }

// The state of one mouse event: the player, its hooks and what the hit test
// found.
struct MouseRun {
  CorePlayer& player;
  DisplayList& displayList;
  DisplayObjectHooks& hooks;
  std::int32_t x, y;
  SObject* hit = nullptr;        // the object under the point
  SObject* candidate = nullptr;  // the hit object, else the stage
  Vxgc::RCObject* target = nullptr;  // the candidate's display object
  // Gathers the answers of all events sent in this run, and becomes the result of
  // playerMouseEvent.
  bool prevented = false;

  Vxgc::GCWeakRef*& slot(std::int32_t i) { return player.m_interactive[i]; }
  SObject* object(std::int32_t i) { return live(slot(i)); }
  // Slots hold weak references, so remembering a pressed or hovered object does not keep it alive.
  void setSlot(std::int32_t i, SObject* o) { slot(i) = o != nullptr ? player.m_gc->getWeakRef(o) : nullptr; }

  // A null receiver is skipped and counts as not prevented, so callers can pass a missing display
  // object straight on.
  bool send(Vxgc::RCObject* to, InputEvent type, bool bubbles, Vxgc::RCObject* related, std::int32_t count) {
    if (to == nullptr) return false;
    const bool p = hooks.dispatchMouseEvent(to, type, bubbles, false, x, y, related, count);
    prevented |= p;
    return p;
  }
};

// The node and its ancestors that have display objects, the node first.
void collectChain(SObject* node, Chain& out) {
  // A node without a display object is left out, but the walk goes on to its parents. The
  // outermost ancestor ends up last, which dropCommonTail relies on.
  for (SObject* n = node; n != nullptr; n = n->parent()) {
    if (n->getDisplayObject() != nullptr) out.add(Vxgc::GC::getGC(n)->getWeakRef(n));
  }
}

// The node still hangs below the stage's root.
bool isOnStage(SObject* node, DisplayList& displayList) {
  // The parent links of a removed node run out before they reach the root.
  SObject* root = displayList.root();
  for (SObject* n = node; n != nullptr; n = n->parent()) {
    if (n == root) return true;
  }
  return false;
}

void copyChain(const Chain& from, Chain& to) {
  to.clear();
  for (std::uint32_t i = 0; i < from.length(); ++i) to.add(from.get(i));
}

// Both chains lose the ancestors they share.
void dropCommonTail(Chain& a, Chain& b) {
  // Compares from the outermost end. The chains {icon, panel, root} and {label, panel, root}
  // become {icon} and {label}, so panel and root get no roll events when the pointer moves between
  // the two. References are compared by their live objects, so two dead ones also match and are
  // dropped.
  while (a.length() > 0 && b.length() > 0 && live(a.get(a.length() - 1)) == live(b.get(b.length() - 1))) {
    a.removeLast();
    b.removeLast();
  }
}

// Roll events do not bubble, so each node gets its own. A listener may destroy nodes further
// along, which is why each reference is resolved just before its turn.
void sendAlong(MouseRun& run, const Chain& chain, InputEvent type, Vxgc::RCObject* related, bool lastFirst) {
  const std::uint32_t n = chain.length();
  for (std::uint32_t k = 0; k < n; ++k) {
    SObject* node = live(chain.get(lastFirst ? n - 1 - k : k));
    if (node != nullptr) run.send(node->getDisplayObject(), type, false, related, 0);
  }
}

// Compares the object hovered before with the one under the point now. The innermost objects get
// "mouseOut" and "mouseOver", which bubble, while the ancestors that differ get "rollOut" and
// "rollOver". Both chains are built before the first event is sent, because listeners can change
// the display list.
void updateHover(MouseRun& run) {
  SObject* previous = run.object(kHoveredSlot);
  Vxgc::RCObject* previousObject = previous != nullptr ? previous->getDisplayObject() : nullptr;
  SObject* targetNode = run.hit != nullptr ? run.hit : run.candidate;

  Chain fresh(run.player.m_gc), old(run.player.m_gc);
  // Over nothing, the target is the root, so this chain holds just the root. Dropping the common
  // tail then spares the root a "rollOut" while the pointer leaves its children.
  if (run.target != nullptr) collectChain(targetNode, fresh);
  if (previous != nullptr && isOnStage(previous, run.displayList)) {
    collectChain(previous, old);
  } else {
    // A removed object can no longer reach its former ancestors through its parents, so the chain
    // saved while it was hovered stands in for it.
    copyChain(run.displayList.m_savedHoverChain, old);
    run.displayList.m_savedHoverChain.clear();
  }
  // The hovered object's full chain outlives its removal from the stage.
  if (run.hit != nullptr) copyChain(fresh, run.displayList.m_savedHoverChain);
  dropCommonTail(fresh, old);
  // Decides the order in two of the cases below. From SWF 10 on the innermost node comes first;
  // before that the outermost does.
  const bool newerOrder = run.player.getSwfVersion() >= 10;

  if (run.hit != nullptr) {
    if (previous == nullptr) {
      run.setSlot(kHoveredSlot, run.hit);
      if (run.target == nullptr) return;
      sendAlong(run, fresh, InputEvent::kRollOver, nullptr, false);
      run.send(run.target, InputEvent::kMouseOver, true, nullptr, 0);
      return;
    }
    // The pointer is still on the same object, so there is nothing to send, but the saved chain
    // above has already been refreshed.
    if (previous == run.hit) return;
    // Stored before the events go out, so that script running in a listener already meets the new
    // hover state.
    run.setSlot(kHoveredSlot, run.hit);
    Vxgc::RCObject* hitObject = run.hit->getDisplayObject();
    if (previousObject != nullptr) {
      run.send(previousObject, InputEvent::kMouseOut, true, hitObject, 0);
      // Moving from one object to another sends "rollOut" innermost first in every version; only
      // the "rollOver" order below depends on the version.
      sendAlong(run, old, InputEvent::kRollOut, hitObject, false);
    }
    if (run.target == nullptr) return;
    sendAlong(run, fresh, InputEvent::kRollOver, previousObject, !newerOrder);
    run.send(run.target, InputEvent::kMouseOver, true, previousObject, 0);
    return;
  }
  if (previous == nullptr) return;
  run.setSlot(kHoveredSlot, nullptr);
  if (previousObject == nullptr) return;
  run.send(previousObject, InputEvent::kMouseOut, true, nullptr, 0);
  // Leaving for nothing does follow the version: for {icon, panel}, version 10 sends icon then
  // panel, and version 9 sends panel then icon.
  sendAlong(run, old, InputEvent::kRollOut, nullptr, !newerOrder);
}

// The left button's release: the click count, "mouseUp", then the click.
void leftRelease(MouseRun& run, std::int32_t clickCount) {
  // The three objects are read before any slot is changed or any listener runs, so the decisions
  // below all rest on the state at the time of release.
  SObject* released = run.candidate;
  SObject* pressed = run.object(kLeftPressedSlot);
  SObject* lastClick = run.object(kLastLeftClickSlot);
  // A click needs the press and the release on the same object. The exception is an object that
  // tracks as a menu, where the press may have begun elsewhere.
  const bool qualifies = released != nullptr &&
                         (released == pressed || (run.hit != nullptr && run.hooks.tracksAsMenu(*run.hit)));
  Vxgc::RCObject* releasedObject = released != nullptr ? released->getDisplayObject() : nullptr;
  const bool doubleClickEnabled = releasedObject != nullptr && run.hooks.doubleClickEnabled(releasedObject);
  std::int32_t count = 0;
  // With kCountClicks the clicks are counted here by the clock; any other value is a count that
  // the caller supplies.
  if (clickCount == kCountClicks) {
    const std::int64_t now = getMillisecondClock();
    // A release that is no click breaks the series, so the next click starts a new one.
    if (!qualifies) {
      run.setSlot(kLastLeftClickSlot, nullptr);
      run.player.m_lastClickClock = 0;
    } else if (released == lastClick && run.player.m_lastClickClock != 0 &&
               now - run.player.m_lastClickClock < kDoubleClickMs) {
      // The first click stores its time, and a second on the same object within kDoubleClickMs
      // makes the count 2. The clock is then zeroed, so a third click starts a new pair. Where
      // double clicks are off, the clock just restarts from this click.
      if (doubleClickEnabled) {
        count = 2;
        run.setSlot(kLastLeftClickSlot, nullptr);
        run.player.m_lastClickClock = 0;
      } else {
        run.player.m_lastClickClock = now;
      }
    } else {
      run.player.m_lastClickClock = now;
      if (released != lastClick) run.setSlot(kLastLeftClickSlot, released);
    }
  } else if (released != nullptr) {
    // A supplied count is kept only on the object that was both pressed and clicked last. A count
    // of 2 on another object drops to 1 and so ends in "click", not "doubleClick".
    if (clickCount > 1 && released == pressed && released == lastClick) {
      count = clickCount;
    } else if (clickCount != 0 && released == pressed) {
      count = 1;
    }
  }
  // Sent for every release that has a target, before the click and whether or not one follows.
  run.send(run.target, InputEvent::kMouseUp, true, nullptr, count);
  if (qualifies && run.target != nullptr) {
    const bool doubleClick = count == 2 && doubleClickEnabled;
    run.send(run.target, doubleClick ? InputEvent::kDoubleClick : InputEvent::kClick, true, nullptr, 0);
    run.setSlot(kLastLeftClickSlot, released);
  }
  // Forgets the press, so that a later release without a new press does not match it.
  run.setSlot(kLeftPressedSlot, nullptr);
}

// The right or middle button's press count: a repeated count on another
// object than the last click counts as a first click.
std::int32_t otherPressCount(MouseRun& run, std::int32_t lastClickSlot, std::int32_t clickCount) {
  // A count of 2 on an object other than the last clicked one returns 1 and clears the slot, which
  // keeps the following release from counting it as a repeat.
  if (clickCount >= 2 && run.candidate != run.object(lastClickSlot)) {
    run.setSlot(lastClickSlot, nullptr);
    return 1;
  }
  return clickCount;
}

void otherRelease(MouseRun& run, std::int32_t pressedSlot, std::int32_t lastClickSlot, InputEvent up,
                  InputEvent click, std::int32_t clickCount) {
  SObject* released = run.candidate;
  SObject* pressed = run.object(pressedSlot);
  std::int32_t count = 0;
  if (clickCount > 1 && released != nullptr && released == pressed && released == run.object(lastClickSlot)) {
    count = clickCount;
  } else if (clickCount != 0 && released != nullptr && released == pressed) {
    count = 1;
  }
  // Without a target neither event is sent and the last click stays as it was.
  if (run.target == nullptr) return;
  run.send(run.target, up, true, nullptr, count);
  // The click depends only on press and release being on the same object; the count goes out with
  // the release event alone.
  if (released != nullptr && released == pressed) {
    run.send(run.target, click, true, nullptr, 0);
    run.setSlot(lastClickSlot, released);
  }
}

}  // namespace

// Finds the target once, then updates the press, click or hover state for the kind and sends its
// events. A paused player ignores the event entirely.
bool playerMouseEvent(CorePlayer& player, DisplayList& displayList, std::int32_t kind, std::int32_t x,
                      std::int32_t y, std::int32_t clickCount, bool* handledOut) {
  if (handledOut != nullptr) *handledOut = false;
  if (player.m_paused) return false;
  MouseRun run{player, displayList, displayObjectHooks(player), x, y};
  // A leave has no point to test, so hit stays null and updateHover treats it as moving onto
  // nothing.
  if (kind != std::int32_t(MouseEventKind::kLeave)) {
    MATRIX device;
    displayList.getDeviceMatrix(device);
    SPOINT pixels;
    // The hit test works in device pixels, while the events carry the coordinates as they were
    // passed in.
    matrixTransformPoint(device, SPOINT{x, y}, pixels);
    SObject* found = displayList.hitTestMouse(pixels, 0);
    if (found != nullptr) {
      DisplayTextField* field = found->extra().textField;
      // A text field that refuses mouse events ends the whole event here, so neither the press
      // slots nor the hover state change.
      if (field != nullptr && (field->editFlags() & DisplayTextField::kNoMouseEvents) != 0) return false;
      run.hit = run.hooks.mouseTargetOf(*found);
    }
  }
  // Outside every object the root stands in, so a press and a release on the empty stage can still
  // make a click.
  run.candidate = run.hit != nullptr ? run.hit : displayList.root();
  run.target = run.candidate != nullptr ? run.candidate->getDisplayObject() : nullptr;
  bool handled = false;

  switch (MouseEventKind(kind)) {
    case MouseEventKind::kLeftDown:
      run.setSlot(kLeftPressedSlot, run.candidate);
      handled = run.send(run.target, InputEvent::kMouseDown, true, nullptr, clickCount);
      break;
    case MouseEventKind::kLeftUp:
      leftRelease(run, clickCount);
      break;
    case MouseEventKind::kRightDown:
      if (run.target == nullptr) break;
      clickCount = otherPressCount(run, kLastRightClickSlot, clickCount);
      run.setSlot(kRightPressedSlot, run.candidate);
      handled = run.send(run.target, InputEvent::kRightMouseDown, true, nullptr, clickCount);
      break;
    case MouseEventKind::kMiddleDown:
      if (run.target != nullptr) {
        clickCount = otherPressCount(run, kLastMiddleClickSlot, clickCount);
        handled = run.send(run.target, InputEvent::kMiddleMouseDown, true, nullptr, clickCount);
      }
      run.setSlot(kMiddlePressedSlot, run.candidate);
      break;
    case MouseEventKind::kRightUp:
      otherRelease(run, kRightPressedSlot, kLastRightClickSlot, InputEvent::kRightMouseUp, InputEvent::kRightClick,
                   clickCount);
      break;
    case MouseEventKind::kMiddleUp:
      otherRelease(run, kMiddlePressedSlot, kLastMiddleClickSlot, InputEvent::kMiddleMouseUp,
                   InputEvent::kMiddleClick, clickCount);
      run.setSlot(kMiddlePressedSlot, nullptr);
      break;
    case MouseEventKind::kMove:
    case MouseEventKind::kHoverRefresh:
    case MouseEventKind::kLeave:
      // Once kDoubleClickMs has passed, the remembered click can no longer start a double click
      // and is forgotten.
      if (player.m_lastClickClock != 0 && run.object(kLastLeftClickSlot) != nullptr &&
          getMillisecondClock() - player.m_lastClickClock > kDoubleClickMs) {
        player.m_lastClickClock = 0;
        run.setSlot(kLastLeftClickSlot, nullptr);
      }
      if (MouseEventKind(kind) == MouseEventKind::kMove) {
        run.send(run.target, InputEvent::kMouseMove, true, nullptr, 0);
        // A real move also ends the wait for a second click, while a hover refresh or a leave
        // keeps it running.
        player.m_lastClickClock = 0;
      }
      updateHover(run);
      break;
    default:
      break;
  }
  // Only the three press kinds set this; releases and moves report false even when a listener
  // prevented one of their events.
  if (handledOut != nullptr) *handledOut = handled;
  return run.prevented;
}
