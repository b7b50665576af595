// player/display/pointer_input.cpp: the stage's share of its view's pointer
// entries: the older model's clip events and "Mouse" listeners, the drag,
// the focused text field's pointer, button tracking with the focus changes
// a press makes, and the hand-over to the script mouse, touch and gesture
// events.
#include <vector>

#include "gc/gc_roots.h"
#include "platform/host/behavior_list.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/input_event_data.h"
#include "player/core/player_view.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/dragging.h"
#include "player/display/focus.h"
#include "player/display/mouse_events.h"
#include "player/display/s_object.h"
#include "player/display/subtree_walk.h"
#include "player/display/touch_events.h"
#include "player/swf/script_player.h"

namespace {

DisplayTextField* pointerTextFieldOf(SObject* object) { return object != nullptr ? object->extra().textField.get() : nullptr;
}

// The view's point (the root's twips, before the stage matrix) in the
// object's own space (twips): through the stage matrix, then back through
// the object's matrices up to the stage. Unchanged when the chain breaks or
// does not invert.
SPOINT pointerLocalPoint(SObject& object, const SPOINT& point) {
  DisplayList* displayList = object.getDisplayList();
  if (displayList == nullptr) return point;
  MATRIX toStage;
  matrixSetIdentity(toStage, object.m_player != nullptr && object.m_player->usesSwf8Rules());
  if (!object.concatParentTransforms(toStage, nullptr)) return point;
  SPOINT onStage = point;
  matrixTransformPoint(displayList->stageMatrix(), point, onStage);
  MATRIX toLocal;
  SPOINT local = point;
  if (matrixInvert(toStage, toLocal, true)) matrixTransformPoint(toLocal, onStage, local);
  return local;
}

SObject* pointerTrackedObject(const DisplayList::TrackedButton& record) {
  return record.object != nullptr ? record.object->get<SObject>() : nullptr;
}

// A tracked button in its down state.
constexpr std::int32_t kPointerButtonDown = 3;

bool pointerTracksAsButton(SObject& object) { return object.m_characterType == kCharButton || object.actsAsButton(); }

// The text fields below the root that style their links after the pointer
// get the point in their own space, children before their parent. They are
// collected first, weakly: a link style may run script, which may change
// the tree.
void applyStyleSheets(CorePlayer& player, SObject* root, const SPOINT& point) {
  if (root == nullptr) return;
  std::vector<Vxgc::GCWeakRef*> fields;
  visitSubtreeChildrenFirst(root, [&](SObject* object) {
    DisplayTextField* field = pointerTextFieldOf(object);
    if (field != nullptr && field->followsPointer()) fields.push_back(player.m_gc->getWeakRef(object));
  });
  if (fields.empty()) return;
  Vxgc::GCRoot keep(player.m_gc, fields.data(), fields.size() * sizeof(Vxgc::GCWeakRef*));
  for (Vxgc::GCWeakRef* ref : fields) {
    SObject* object = ref->get<SObject>();
    DisplayTextField* field = pointerTextFieldOf(object);
    if (field != nullptr) field->pointerMoved(pointerLocalPoint(*object, point), player.m_leftButtonDown);
  }
}

}  // namespace

bool DisplayList::viewPointerScript(std::uint32_t clipEvent, const char* broadcast, const SPOINT& point,
                                    bool dragFollows) {
  CorePlayer& player = *m_player;
  bool result = false;
  if (clipEvent != 0) result |= player.sendClipEventToAll(clipEvent, true);
  if (broadcast != nullptr) result |= player.broadcastToGlobalListeners("Mouse", broadcast, nullptr, 0, false, false, nullptr);
  applyStyleSheets(player, m_root, point);
  if (dragFollows && player.m_dragObject != nullptr) dragMove(player, point);
  return result;
}

bool DisplayList::viewOfferToTextFocus(const SPOINT& point, bool down, std::int32_t clickCount) {
  SObject* focus = m_textFocus.get();
  DisplayTextField* field = pointerTextFieldOf(focus);
  if (field == nullptr) return false;
  return field->takePointer(pointerLocalPoint(*focus, point), down, clickCount);
}

void DisplayList::tickTextFocus() {
  if (DisplayTextField* field = pointerTextFieldOf(m_textFocus.get())) field->pointerTick();
}

bool DisplayList::viewUpdateMouse(coreplayer::View& view, const SPOINT& point, bool down, std::int32_t clickCount,
                                  bool render) {
  CorePlayer& player = *m_player;
  const std::int32_t version = player.getSwfVersion();
  const bool held = player.m_globals != nullptr && player.m_globals->m_buttonHeld;
  MATRIX device;
  getDeviceMatrix(device);
  SPOINT pixels;
  matrixTransformPoint(device, point, pixels);
  SObject* object = hitTestMouse(pixels, 0);
  Vxgc::GCWeakRef* objectRef = object != nullptr ? player.m_gc->getWeakRef(object) : nullptr;
  const auto alive = [&] { return objectRef != nullptr ? objectRef->get<SObject>() : nullptr; };
  SObject* tracked = nullptr;
  bool focusMoved = false;

  if (DisplayTextField* field = pointerTextFieldOf(object)) {
    if (field->hasLinkAt(pointerLocalPoint(*object, point)))
      m_textCursorState = coreplayer::View::kTextCursorLink;
    else
      m_textCursorState = (field->editFlags() & DisplayTextField::kNoSelect) != 0 ? 0
                                                                                  : coreplayer::View::kTextCursorSelectable;
    if (!down) {
      if (view.client() != nullptr) view.client()->releaseMouse();
    } else {
      if (version >= 9 && dispatchFocusChange(*this, object, kFocusByMouse, 0)) return false;
      object = alive();
      if (object == nullptr) return false;
      if (view.client() != nullptr) view.client()->captureMouse();
      if (m_textFocus.get() != object && !held) static_cast<void>(playerSetTextFocus(*this, object, true));
      if ((field = pointerTextFieldOf(alive())) != nullptr)
        static_cast<void>(field->takePointer(pointerLocalPoint(*alive(), point), true, clickCount));
    }
  } else {
    m_textCursorState = 0;
    // A press elsewhere takes the focus from a text field that does not
    // keep it (older content; newer content's focus follows its objects).
    SObject* textFocus = m_textFocus.get();
    DisplayTextField* focused = pointerTextFieldOf(textFocus);
    if (version <= 8 && down && textFocus != nullptr && (focused == nullptr || !focused->keepsFocusOnOutsideClick()))
      static_cast<void>(playerSetTextFocus(*this, nullptr, true));
    // Once keyboard navigation has started, a press moves the focus too;
    // the press still tracks the button below, so its click arrives.
    if (down && !held) focusMoved = playerFocusOnPress(*this, alive());
    object = alive();
    if (object != nullptr && pointerTracksAsButton(*object)) tracked = object;
  }

  const bool changed = updateButtonTracking(tracked, down, version >= 9 ? 1 : 0);
  if (changed) {
    // The focus rectangle of a keyboard-focused button gives way to the
    // pointer's, unless this press just put it there.
    if ((version <= 8 || (down && !held)) && !focusMoved && !rectIsEmpty(m_focusRectBounds)) {
      invalidateRect(m_focusRectBounds);
      rectSetEmpty(m_focusRectBounds);
    }
    player.notifyDoActionsManager(false);
    if (render) static_cast<void>(view.render());
    if (view.client() != nullptr && view.client()->hasCursor()) static_cast<void>(view.updateCursor());
    if (view.client() != nullptr) {
      SObject* pressed = pointerTrackedObject(m_pressedButton);
      if (pressed != nullptr && down)
        view.client()->captureMouse();
      else
        view.client()->releaseMouse();
    }
  }
  return changed || focusMoved;
}

bool DisplayList::viewMouseEvent(std::int32_t kind, const SPOINT& point, std::int32_t clickCount) {
  return playerMouseEvent(*m_player, *this, kind, point.x, point.y, clickCount);
}

bool DisplayList::viewTouchEvent(const TouchEventData& touch, bool& handledOut) {
  return playerTouchEvent(*m_player, *this, touch, &handledOut);
}

void DisplayList::viewTouchDragMove(std::int32_t touchId, const SPOINT& point) {
  static_cast<void>(touchDragMove(*m_player, touchId, point));
}

bool DisplayList::hasDragTarget() { return m_player->m_dragObject != nullptr; }

bool DisplayList::viewGestureEvent(const GestureEventData& gesture) {
  return playerDeliverGesture(*m_player, *this, gesture);
}

bool DisplayList::pressTakesPointer() {
  const TrackedButton& record = m_player->getSwfVersion() > 8 ? m_pressedButton : m_focusButton;
  if (pointerTrackedObject(record) != nullptr && record.state == kPointerButtonDown) return true;
  DisplayTextField* field = pointerTextFieldOf(m_textFocus.get());
  return field != nullptr && field->isEditing();
}

bool DisplayList::movieStageRect(SRECT& out) {
  if (m_rootMovie == nullptr) return false;
  out = m_rootMovie->m_frameRect;
  return true;
}

bool DisplayList::viewOrientationEvent(bool changing, const char* before, const char* after) {
  SObject* root = m_root;
  Vxgc::RCObject* stage = root != nullptr ? root->getDisplayObject() : nullptr;
  if (stage == nullptr) return false;
  return displayObjectHooks(*m_player).dispatchOrientationEvent(stage, changing, before, after);
}
