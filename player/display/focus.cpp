// player/display/focus.cpp: tab order, arrow targets and the focus changes
// of a stage.
#include "player/display/focus.h"

#include <algorithm>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/mouse_events.h"
#include "player/display/player_display_properties.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"

namespace {

// Rectangles within this many twips are the same place.
constexpr std::int32_t kRectTolerance = 1;

// Gives null both for a null object and for one that carries no text field, so callers may pass
// whatever holds the text focus and test only the result.
DisplayTextField* textFieldOf(SObject* object) {
  return object != nullptr ? object->extra().textField.get() : nullptr;
}

// A null object gives the empty rectangle; setTabFocusByPress relies on this to clear the tab
// focus rectangle when it is handed no object.
SRECT stageBoundsOf(CorePlayer& player, SObject* object) {
  SRECT out;
  rectSetEmpty(out);
  if (object != nullptr) playerGetGlobalBounds(player, object, out, false);
  return out;
}

// Only these types are asked for tabChildren in collectTabbables; the children of other types are
// walked without asking, except those of buttons, which are skipped.
bool isContainer(std::int32_t type) {
  return type == kCharSprite || type == kCharScriptSprite || type == kCharRootClip;
}

// The object belongs to content of the older script model (a timeline of a
// movie without ActionScript 3).
bool isOlderModelObject(SObject* object) {
  return object != nullptr && object->thread() != nullptr && (object->m_flags & SObject::kActionScript3) == 0;
}

// Null for an ActionScript 3 object, an object without a thread, or a player without the older
// model. playerSetFocus then skips the clip's handler and passes null in its place.
ScriptObjectBase* clipObjectOf(CorePlayer& player, SObject* object) {
  if (!isOlderModelObject(object) || player.model() == nullptr) return nullptr;
  return player.model()->findClipObject(player, object->thread());
}

// A missing object becomes an explicit script null, which is what a handler receives when the
// other side of the focus change has no clip.
ScriptAtom valueOf(ScriptObjectBase* object) {
  ScriptAtom value;
  if (object != nullptr) {
    value.setObject(object);
  } else {
    value.setNull();
  }
  return value;
}

// Calls the clip's handler with one argument; the result is dropped.
void callFocusHandler(CorePlayer& player, ScriptObjectBase* clip, SObject* node, const char* name,
                      const ScriptAtom& argument) {
  // The handler runs under the clip's own security context, because playerSetFocus has cleared the
  // current one around this call.
  CurrentSecurityContextScope context(player, clip);
  player.stack().push(argument);
  if (player.callFunctionByName(clip, node->thread(), name, 1)) player.notifyDoActionsManager(true);
  // Popped whether or not the call succeeded, so the stack is left level.
  static_cast<void>(player.stack().pop());
}

// Accepts a null reference, so that a caller can keep one for an object that was null from the
// start and read it back without a separate test.
SObject* liveObject(Vxgc::GCWeakRef* ref) { return ref != nullptr ? ref->get<SObject>() : nullptr; }

// The object while it is alive and on the stage: script that ran since may
// have taken it off, and a stage that kept it would name it where nothing
// clears it when it is destroyed.
SObject* liveObjectOn(DisplayList& displayList, Vxgc::GCWeakRef* ref) {
  SObject* object = liveObject(ref);
  return object != nullptr && object->getDisplayList() == &displayList ? object : nullptr;
}

// The stable sort of the tab order by key (equal keys keep their order).
void sortByKey(TabOrder& order) {
  // Bubble sort: pass k carries the largest key of the first k + 1 entries to place k. Keys,
  // bounds and objects are parallel arrays, so each swap must be made in all three.
  const std::int32_t last = std::int32_t(order.size()) - 1;
  for (std::int32_t k = last; k >= 0; --k) {
    for (std::int32_t j = 0; j < k; ++j) {
      // Swapping only on strictly smaller keeps the sort stable: keys 5, 3, 5 become 3, 5, 5 with
      // the two fives in their first order.
      if (order.keys[std::size_t(j + 1)] >= order.keys[std::size_t(j)]) continue;
      std::swap(order.keys[std::size_t(j)], order.keys[std::size_t(j + 1)]);
      std::swap(order.bounds[std::size_t(j)], order.bounds[std::size_t(j + 1)]);
      SObject* a = order.objects.get(std::uint32_t(j));
      order.objects.set(std::uint32_t(j), order.objects.get(std::uint32_t(j + 1)));
      order.objects.set(std::uint32_t(j + 1), a);
    }
  }
}

}  // namespace

// ---- ordering helpers ----

std::int32_t tabOrderKey(const SRECT& bounds) { return wrapAdd(wrapMul(bounds.ymin, 2), bounds.xmin / 3); }

// Tests only whether the two rectangles overlap across the direction of travel, not which side b
// lies on; findArrowTargets checks the side itself. Touching edges count: for up or down, x spans
// 0 to 100 and 100 to 200 overlap.
bool isInDirection(const SRECT& a, std::int32_t direction, const SRECT& b) {
  switch (direction) {
    case kFocusUp:
    case kFocusDown:
      return a.xmin <= b.xmax && b.xmin <= a.xmax;
    case kFocusRight:
    case kFocusLeft:
      return a.ymin <= b.ymax && b.ymin <= a.ymax;
    default:
      return false;
  }
}

// Returns one of its two arguments by reference, never a copy, since findArrowTargets compares
// addresses to see which one won. An empty candidate loses to the other; then one lined up with
// the current rectangle beats one that is not, and distance decides last.
const FocusCandidate& betterFocusCandidate(const SRECT& current, std::int32_t direction, const FocusCandidate& a,
                                           const FocusCandidate& b) {
  if (a.object == nullptr) return b;
  if (b.object == nullptr) return a;
  const bool aIn = isInDirection(current, direction, a.bounds);
  const bool bIn = isInDirection(current, direction, b.bounds);
  if (aIn && !bIn) return a;
  if (bIn && !aIn) return b;
  // The mixed cases have returned, so neither is lined up here. For down, a candidate that starts
  // wholly below the current rectangle loses to one that does not: with the current bottom at 100,
  // a top edge of 80 beats one of 150, whatever the distances.
  if (!aIn && direction == kFocusDown) {
    const bool aboveA = current.ymax < a.bounds.ymin;
    const bool aboveB = current.ymax < b.bounds.ymin;
    if (aboveA && !aboveB) return b;
    if (!aboveA && aboveB) return a;
  }
  // On equal distances b wins, so in findArrowTargets the object collected later replaces the
  // earlier one.
  return rectDistance(current, a.bounds) < rectDistance(current, b.bounds) ? a : b;
}

// ---- what takes part ----

bool playerIsTabEnabled(CorePlayer& player, SObject* object, std::int32_t* tabIndexOut) {
  // Set before any return, so the caller reads -1 whenever no index is reported: for a refused
  // object, a text line, the root, or an object on no stage.
  if (tabIndexOut != nullptr) *tabIndexOut = -1;
  if (object == nullptr || object->m_character == nullptr) return false;
  DisplayObjectHooks& hooks = displayObjectHooks(player);
  const std::int32_t type = object->m_characterType;
  DisplayTextField* field = textFieldOf(object);
  bool enabled = false;
  // Fields and buttons take part unless tabEnabled says otherwise. A field flagged as not tabbable
  // matches no later branch either, so it stays disabled.
  if ((type == kCharEditText && field != nullptr && (field->editFlags() & DisplayTextField::kNotTabbable) == 0) ||
      type == kCharButton) {
    enabled = hooks.booleanProperty(*object, "tabEnabled", true);
  } else if (type != kCharEditText && object->actsAsButton()) {
    enabled = hooks.booleanProperty(*object, "tabEnabled", true);
  } else if (type == kCharSprite || type == kCharScriptSprite) {
    Vxgc::RCObject* displayObject = object->getDisplayObject();
    // A text line takes part from SWF 10 on without looking at tabEnabled. It returns before the
    // index is written, so collectTabbables leaves it out once a tab index has been seen.
    if (player.getSwfVersion() >= 10 && displayObject != nullptr && hooks.isTextLine(displayObject)) return true;
    // A plain clip is off by default; a tab index or a true tabEnabled brings it in.
    enabled = object->extra().tabIndex != SObjectExtra::kNoTabIndex || hooks.booleanProperty(*object, "tabEnabled", false);
    // Asked again with the opposite default, so that an unset tabEnabled reads as true here: only
    // an explicit false turns off a clip that came in through its tab index.
    if (enabled && !hooks.booleanProperty(*object, "tabEnabled", true)) enabled = false;
  }
  DisplayList* displayList = object->getDisplayList();
  if (tabIndexOut != nullptr && displayList != nullptr && displayList->root() != object)
    *tabIndexOut = object->extra().tabIndex;
  return enabled;
}

// Walks the tree depth first, adding a child before its own descendants. tabIndexSeen is shared by
// the whole recursion: the first tab index met anywhere switches the walk from collecting every
// tabbable object to collecting only indexed ones.
std::int32_t collectTabbables(DisplayList& displayList, SObject& parent, bool& tabIndexSeen, TabbableList& out) {
  CorePlayer& player = displayList.player();
  DisplayObjectHooks& hooks = displayObjectHooks(player);
  for (SObject* child = parent.firstChild(); child != nullptr; child = child->nextSibling()) {
    // What was gathered without an index is dropped at the switch. With children A, B with index
    // 2, and C, A is added, B clears the list and is added, and C is passed over, leaving B alone.
    // The switch comes before the visible and enabled tests, so even a child failing those causes
    // it.
    if (child->extra().tabIndex != SObjectExtra::kNoTabIndex && !tabIndexSeen) {
      tabIndexSeen = true;
      out.clear();
    }
    std::int32_t tabIndex = -1;
    if ((child->m_flags & SObject::kVisible) != 0 && playerIsTabEnabled(player, child, &tabIndex) &&
        (!tabIndexSeen || tabIndex != -1)) {
      out.add(child);
    }
    // A button is a leaf for tabbing: nothing inside it is collected.
    if (child->m_characterType == kCharButton) continue;
    // A container with tabChildren false hides its whole subtree, including any tab index in it,
    // but may itself have been added just above.
    if (isContainer(child->m_characterType) && !hooks.booleanProperty(*child, "tabChildren", true)) continue;
    collectTabbables(displayList, *child, tabIndexSeen, out);
  }
  // This is the length of the whole list, not the number added by this call; the recursion ignores
  // it and buildTabOrder tests it for zero.
  return std::int32_t(out.length());
}

// Fills three parallel arrays and sorts them together. Without a root or any tabbable object it
// returns false and leaves them empty.
bool buildTabOrder(DisplayList& displayList, TabOrder& out) {
  out.objects.clear();
  out.bounds.clear();
  out.keys.clear();
  SObject* root = displayList.root();
  if (root == nullptr) return false;
  bool tabIndexSeen = false;
  TabbableList collected(Vxgc::GC::getGC(root), 128);
  if (collectTabbables(displayList, *root, tabIndexSeen, collected) == 0) return false;
  for (std::uint32_t i = 0; i < collected.length(); ++i) {
    SObject* object = collected.get(i);
    const SRECT bounds = stageBoundsOf(displayList.player(), object);
    const std::int32_t tabIndex = object->extra().tabIndex;
    out.objects.add(object);
    out.bounds.push_back(bounds);
    // Without an index the key comes from the place on the stage, twice the top edge plus a third
    // of the left edge. A top of 100 and left of 300 give 300, while a top of 120 and left of 0
    // give 240, so the lower object further left comes first.
    out.keys.push_back(tabIndex != SObjectExtra::kNoTabIndex ? tabIndex : tabOrderKey(bounds));
  }
  sortByKey(out);
  if (tabIndexSeen) {
    // Indexes are replaced by places in the order once sorted: 5, 5, 9 become 0, 1, 2, so equal
    // indexes end up with distinct keys.
    for (std::size_t i = 0; i < out.keys.size(); ++i) out.keys[i] = std::int32_t(i);
  }
  return true;
}

// Finds the best target for all four directions in one walk. Slots must come in empty, since each
// one is the standing best that later candidates have to beat; a direction with no candidate keeps
// its empty slot.
void findArrowTargets(DisplayList& displayList, const FocusCandidate* current, FocusCandidate (&out)[4]) {
  SObject* root = displayList.root();
  if (root == nullptr) return;
  bool tabIndexSeen = false;
  TabbableList collected(Vxgc::GC::getGC(root), 128);
  collectTabbables(displayList, *root, tabIndexSeen, collected);
  FocusCandidate from;
  if (current != nullptr) from = *current;
  for (std::uint32_t i = 0; i < collected.length(); ++i) {
    FocusCandidate candidate{collected.get(i), stageBoundsOf(displayList.player(), collected.get(i))};
    if (candidate.object == from.object) continue;
    const SRECT& b = candidate.bounds;
    // The order is up, down, right, left and must match the direction constants, because the index
    // is also passed on as the direction. One object can qualify twice: from a rectangle of 0 to
    // 100 on both axes, one at x 150 to 200 and y 120 to 180 lies both down and right.
    const bool holds[4] = {b.ymax < from.bounds.ymax, b.ymax > from.bounds.ymax, b.xmax > from.bounds.xmax,
                           b.xmin < from.bounds.xmin};
    for (std::int32_t d = 0; d < 4; ++d) {
      if (!holds[d]) continue;
      const FocusCandidate& better = betterFocusCandidate(from.bounds, d, out[d], candidate);
      // The address tells whether the new candidate won; otherwise the slot already holds the
      // better one.
      if (&better == &candidate) out[d] = candidate;
    }
  }
}

// Takes the first match in collection order, not tab order, and leaves out untouched when nothing
// matches.
bool findTabbableAt(DisplayList& displayList, const SRECT& rect, FocusCandidate& out) {
  SObject* root = displayList.root();
  if (root == nullptr) return false;
  bool tabIndexSeen = false;
  TabbableList collected(Vxgc::GC::getGC(root), 128);
  collectTabbables(displayList, *root, tabIndexSeen, collected);
  for (std::uint32_t i = 0; i < collected.length(); ++i) {
    const SRECT bounds = stageBoundsOf(displayList.player(), collected.get(i));
    if (!rectApproxEqual(bounds, rect, kRectTolerance)) continue;
    out = FocusCandidate{collected.get(i), bounds};
    return true;
  }
  return false;
}

// ---- changing the focus ----

SObject* keyboardFocusObject(CorePlayer& player) {
  // The slot belongs to the player, not to one stage, so a caller that works on a stage must check
  // that the object is on it. The cast holds as long as only an SObject or null is stored in this
  // slot.
  return static_cast<SObject*>(player.m_hiddenDisplayObjects[0].get());
}

// Asks ActionScript 3 listeners before the focus moves and changes no focus itself. Callers treat
// true as a refusal and stop; false also covers the cases where no event is sent.
bool dispatchFocusChange(DisplayList& displayList, SObject* newFocus, std::int32_t kind, std::int32_t keyCode) {
  // A keyboard move skips this test, so tabbing onto the object that already holds the focus still
  // sends its event.
  if (newFocus != nullptr && kind != kFocusByKeyboard) {
    DisplayList* own = newFocus->getDisplayList();
    if (own != nullptr && own->m_focusObject == newFocus) return false;
  }
  DisplayObjectHooks& hooks = displayObjectHooks(displayList.player());
  SObject* focus = displayList.m_focusObject;
  Vxgc::RCObject* target = focus != nullptr ? focus->getDisplayObject() : nullptr;
  bool actionScript3 = focus != nullptr && (focus->m_flags & SObject::kActionScript3) != 0;
  // With nothing focused the event goes to the stage of the new object, and the new object decides
  // whether this is ActionScript 3 content.
  if (focus == nullptr && newFocus != nullptr && newFocus->getDisplayObject() != nullptr) {
    target = hooks.stageOf(newFocus->getDisplayObject());
    actionScript3 = (newFocus->m_flags & SObject::kActionScript3) != 0;
  }
  if (target == nullptr || !actionScript3 || (kind != kFocusByMouse && kind != kFocusByKeyboard)) return false;
  Vxgc::RCObject* related = newFocus != nullptr ? newFocus->getDisplayObject() : nullptr;
  return kind == kFocusByMouse
             ? hooks.dispatchFocusEvent(target, InputEvent::kMouseFocusChange, true, true, related, 0)
             : hooks.dispatchFocusEvent(target, InputEvent::kKeyFocusChange, true, true, related, keyCode);
}

// Tells script in a fixed order: onKillFocus on the old clip, the stored focus changes, onSetFocus
// on the new clip, the Selection listeners, then focus out and focus in. Script may destroy either
// object at any of these steps, so both are held by weak references and read again. Setting the
// same object again tells nobody.
void playerSetFocus(DisplayList& displayList, SObject* newFocus) {
  CorePlayer& player = displayList.player();
  if (newFocus == displayList.m_focusObject) return;
  CurrentSecurityContextScope noContext(player, static_cast<ScriptSecurityContext*>(nullptr));
  Vxgc::GC* gc = player.m_gc;
  Vxgc::GCWeakRef* newRef = newFocus != nullptr ? gc->getWeakRef(newFocus) : nullptr;
  // Noted before any script runs, so that a keyboard focus cleared by onKillFocus can be told from
  // one that was never set.
  const bool hadKeyboardFocus = keyboardFocusObject(player) != nullptr;
  SObject* oldFocus = displayList.m_focusObject;
  Vxgc::GCWeakRef* oldRef = oldFocus != nullptr ? gc->getWeakRef(oldFocus) : nullptr;
  ScriptObjectBase* oldClip = clipObjectOf(player, oldFocus);
  ScriptObjectBase* newClip =
      newFocus != nullptr && newFocus->getDisplayList() == &displayList ? clipObjectOf(player, newFocus) : nullptr;

  if (oldClip != nullptr) callFocusHandler(player, oldClip, oldFocus, "onKillFocus", valueOf(newClip));
  // If onKillFocus destroyed the new object or cleared the keyboard focus, the stage ends up with
  // no focus. Storing the old pointer would leave it naming a dead object.
  if ((newRef != nullptr && liveObject(newRef) == nullptr) ||
      (hadKeyboardFocus && keyboardFocusObject(player) == nullptr)) {
    newFocus = nullptr;
    newClip = nullptr;
  }
  oldFocus = liveObject(oldRef);
  displayList.m_focusObject = newFocus;
  if (newClip != nullptr) callFocusHandler(player, newClip, newFocus, "onSetFocus", valueOf(oldClip));

  // Both clips go to the listeners as old, then new; a side without an older-model clip is null.
  const ScriptAtom args[2] = {valueOf(oldClip), valueOf(newClip)};
  DisplayList* oldStage = oldFocus != nullptr ? oldFocus->getDisplayList() : nullptr;
  newFocus = liveObject(newRef);
  DisplayList* newStage = newFocus != nullptr ? newFocus->getDisplayList() : nullptr;
  player.broadcastToGlobalListeners("Selection", "onSetFocus", args, 2, false, oldStage != nullptr, oldStage);
  // A second broadcast is needed only when the focus crossed from one stage to another; otherwise
  // the first has covered it.
  if (oldStage != nullptr && newStage != nullptr && oldStage != newStage)
    player.broadcastToGlobalListeners("Selection", "onSetFocus", args, 2, false, true, newStage);

  DisplayObjectHooks& hooks = displayObjectHooks(player);
  oldFocus = liveObject(oldRef);
  newFocus = liveObject(newRef);
  Vxgc::RCObject* oldObject = oldFocus != nullptr ? oldFocus->getDisplayObject() : nullptr;
  Vxgc::RCObject* newObject = newFocus != nullptr ? newFocus->getDisplayObject() : nullptr;
  if (oldObject != nullptr) static_cast<void>(hooks.dispatchFocusEvent(oldObject, InputEvent::kFocusOut, true, false, newObject, 0));
  // Focus out listeners may have destroyed the new object, so it is looked up once more before
  // focus in is sent.
  newFocus = liveObject(newRef);
  newObject = newFocus != nullptr ? newFocus->getDisplayObject() : nullptr;
  if (newObject != nullptr) static_cast<void>(hooks.dispatchFocusEvent(newObject, InputEvent::kFocusIn, true, false, oldObject, 0));
}

// Moves the caret and the text focus, and with alsoFocus the general focus first. The result says
// whether a field that accepts input is involved: the new one if it is also visible, or the old
// one when the new object is null or has no text field. No change gives false.
bool playerSetTextFocus(DisplayList& displayList, SObject* field, bool alsoFocus) {
  SObject* old = displayList.m_textFocus.get();
  if (field == old) return false;
  Vxgc::GCWeakRef* fieldRef = field != nullptr ? displayList.player().m_gc->getWeakRef(field) : nullptr;
  if (alsoFocus) playerSetFocus(displayList, field);
  // A field destroyed by script during the focus change must not become the text focus.
  if (fieldRef != nullptr && liveObject(fieldRef) == nullptr) return false;
  // Read again because script run by playerSetFocus may have moved the text focus; the caret has
  // to be hidden in the field that holds it now.
  old = displayList.m_textFocus.get();
  bool wantsKeyboard = false;
  if (DisplayTextField* oldField = textFieldOf(old)) {
    oldField->showCaret(false);
    wantsKeyboard = oldField->acceptsInput();
  }
  displayList.m_textFocus = field;
  if (field == nullptr) {
    rectSetEmpty(displayList.m_keyFocusRect);
    return wantsKeyboard;
  }
  displayList.m_keyFocusRect = stageBoundsOf(displayList.player(), field);
  DisplayTextField* newField = textFieldOf(field);
  if (newField == nullptr) return wantsKeyboard;
  newField->showCaret(true);
  return newField->acceptsInput() && (field->m_flags & SObject::kVisible) != 0;
}

// An editable field on this stage takes the text focus and is done. For anything else a press
// first takes the text focus from its field, then the button tracking moves to the object, where
// null clears it.
void playerSetButtonFocus(DisplayList& displayList, SObject* object, bool pressed, std::int32_t cause, bool redraw) {
  CorePlayer& player = displayList.player();
  const std::int32_t version = player.getSwfVersion();
  if (object != nullptr && object->m_characterType == kCharEditText && object->getDisplayList() == &displayList) {
    if (displayList.m_textFocus.get() == object) return;
    // From SWF 9 on a mouse press can be refused by listeners, and this must be asked before any
    // state changes.
    if (version >= 9 && cause == kFocusByMouse && dispatchFocusChange(displayList, object, kFocusByMouse, 0)) return;
    Vxgc::GCWeakRef* ref = player.m_gc->getWeakRef(object);
    playerSetTextFocus(displayList, object, true);
    object = liveObject(ref);
    if (object == nullptr) return;
    if (DisplayTextField* field = textFieldOf(object)) {
      // The whole text is selected only when the stage or the platform gave the focus to a field
      // that script can reach; a mouse press passes false.
      const bool scriptField = (object->m_flags & SObject::kActionScript3) != 0 || object->getDisplayObject() != nullptr;
      field->selectAll((cause == kFocusByStage || cause == kFocusByPlatform) && scriptField);
    }
    object->invalidate(SObject::kContentChanged);
    return;
  }
  SObject* textFocus = displayList.m_textFocus.get();
  DisplayTextField* focusedField = textFieldOf(textFocus);
  // A field may ask to keep its focus when something else is pressed. An object holding the text
  // focus without a text field has no such say and loses it.
  if (pressed && textFocus != nullptr && (focusedField == nullptr || !focusedField->keepsFocusOnOutsideClick())) {
    if (version >= 9 && cause == kFocusByMouse && dispatchFocusChange(displayList, object, kFocusByMouse, 0)) return;
    playerSetTextFocus(displayList, nullptr, true);
  }
  // Other types leave the tracking and the press state as they were; null goes on, to clear the
  // tracking.
  if (object != nullptr && object->m_characterType != kCharButton && object->m_characterType != kCharSprite &&
      object->m_characterType != kCharScriptSprite)
    return;
  if (displayList.hasView() && displayList.updateButtonTracking(object, pressed, version >= 9 ? 1 : 0)) {
    displayList.showFocusRect(object);
    if (redraw) player.notifyDoActionsManager(false);
  }
  player.m_buttonPressState = pressed ? 1 : 0;
}

// Clears the old button and text focus, then gives the object the keyboard slot, the button
// tracking, the tab focus and finally the general focus. Each step may run script, so the object
// is looked up again and becomes null if it died or left the stage.
void playerSetKeyboardFocus(DisplayList& displayList, SObject* object, std::int32_t cause, bool redraw) {
  CorePlayer& player = displayList.player();
  Vxgc::GCWeakRef* ref = object != nullptr ? player.m_gc->getWeakRef(object) : nullptr;
  playerSetButtonFocus(displayList, nullptr, false, cause, redraw);
  // The general focus is left alone here, so that playerSetFocus below reports one change from old
  // to new and not a stop at nothing in between.
  playerSetTextFocus(displayList, nullptr, false);
  object = liveObjectOn(displayList, ref);
  player.m_hiddenDisplayObjects[0] = object;
  playerSetButtonFocus(displayList, object, false, cause, redraw);
  object = liveObjectOn(displayList, ref);
  displayList.m_keyFocus = object;
  // A text line holds the tab focus with an empty rectangle.
  if (object == nullptr || object->m_characterType == kCharTextLine) {
    rectSetEmpty(displayList.m_keyFocusRect);
  } else {
    displayList.m_keyFocusRect = stageBoundsOf(player, object);
  }
  // For an editable field the focus has already moved along with the text focus, and this call
  // returns at once unless script moved it since.
  playerSetFocus(displayList, object);
  // Must come last, since playerSetButtonFocus may have written 0 here.
  player.m_buttonPressState = -1;
}

// Plays a press, a release and a click event on the button with the keyboard focus. False means
// there was no button to press; true is returned even if script destroyed the button on the way,
// in which case the remaining steps are skipped.
bool playerPressFocusedButton(DisplayList& displayList) {
  CorePlayer& player = displayList.player();
  SObject* focus = keyboardFocusObject(player);
  // A button that left the stage since it took the focus is not pressed.
  if (focus == nullptr || focus->getDisplayList() != &displayList ||
      !(focus->m_characterType == kCharButton || focus->actsAsButton())) {
    player.m_buttonPressState = -1;
    return false;
  }
  Vxgc::GCWeakRef* ref = player.m_gc->getWeakRef(focus);
  playerSetButtonFocus(displayList, focus, true, kFocusByButtonPress, true);
  if ((focus = liveObject(ref)) != nullptr) playerSetButtonFocus(displayList, focus, false, kFocusByButtonPress, true);
  if ((focus = liveObject(ref)) != nullptr && focus->getDisplayObject() != nullptr) {
    static_cast<void>(displayObjectHooks(player).dispatchMouseEvent(focus->getDisplayObject(), InputEvent::kClick, true,
                                                                    false, player.m_lastMousePos.x,
                                                                    player.m_lastMousePos.y, nullptr, 0));
  }
  return true;
}

// Moves to the neighbour of the tab focus in the tab order, or, when that object is no longer in
// the order, to the nearest key on the wanted side. At an end, a caller passing wrapOut gets 1 or
// -1 and the focus stays; without it the move wraps round.
void playerMoveTabFocus(DisplayList& displayList, bool backward, std::int32_t* wrapOut) {
  CorePlayer& player = displayList.player();
  // A focused text field is the starting point even if the tab focus was elsewhere, and its bounds
  // are measured afresh.
  if (SObject* text = displayList.m_textFocus.get()) {
    displayList.m_keyFocus = text;
    displayList.m_keyFocusRect = stageBoundsOf(player, text);
  }
  const std::int32_t version = player.getSwfVersion();
  std::int32_t current = -1;
  if (version >= 9) {
    const std::int32_t w = -10 * displayList.antialias();
    // This is the key tabOrderKey would give a top left corner at (w, w). With an anti-alias
    // factor of 4, w is -40 and the key -80 - 13 = -93, so a first forward tab starts just outside
    // the stage's corner.
    current = w * 2 + w / 3;
  }
  SObject* keyFocus = displayList.m_keyFocus;
  if (keyFocus != nullptr) {
    current = keyFocus->extra().tabIndex;
    if (current == SObjectExtra::kNoTabIndex) current = tabOrderKey(displayList.m_keyFocusRect);
  }
  // Older movies drop the button tracking before the search; from SWF 9 on this waits until
  // listeners have let the move through.
  if (version < 9) playerSetButtonFocus(displayList, nullptr, false, kFocusByKeyboard, true);

  TabOrder order(player.m_gc);
  if (!buildTabOrder(displayList, order)) {
    if (wrapOut != nullptr) *wrapOut = backward ? -1 : 1;
    return;
  }
  const std::int32_t n = std::int32_t(order.size());
  std::int32_t at = -1;
  for (std::int32_t i = 0; i < n && keyFocus != nullptr; ++i) {
    if (order.objects.get(std::uint32_t(i)) == keyFocus) at = i;
  }
  std::int32_t chosen;
  if (!backward) {
    // A known place simply steps by one. Otherwise the first larger key is taken: with keys 10,
    // 20, 30 and a current key of 20, forward gives 30 and the backward branch gives 10.
    chosen = at >= 0 ? at + 1 : n;
    for (std::int32_t i = 0; at < 0 && i < n; ++i) {
      if (order.keys[std::size_t(i)] > current) {
        chosen = i;
        break;
      }
    }
    if (chosen >= n) {
      if (wrapOut != nullptr) {
        *wrapOut = 1;
        return;
      }
      chosen = 0;
    }
  } else {
    chosen = at >= 0 ? at - 1 : -1;
    for (std::int32_t i = n - 1; at < 0 && i >= 0; --i) {
      if (order.keys[std::size_t(i)] < current) {
        chosen = i;
        break;
      }
    }
    if (chosen < 0) {
      if (wrapOut != nullptr) {
        *wrapOut = -1;
        return;
      }
      chosen = n - 1;
    }
  }
  SObject* target = order.objects.get(std::uint32_t(chosen));
  const SRECT bounds = order.bounds[std::size_t(chosen)];
  if (version >= 9) {
    Vxgc::GCWeakRef* ref = player.m_gc->getWeakRef(target);
    // After the listeners agree, the target is looked up again following each call that can run
    // script, and the move is dropped if it died or left the stage.
    if (dispatchFocusChange(displayList, target, kFocusByKeyboard, kTabKeyCode)) return;
    if ((target = liveObjectOn(displayList, ref)) == nullptr) return;
    playerSetButtonFocus(displayList, nullptr, false, kFocusByKeyboard, true);
    if ((target = liveObjectOn(displayList, ref)) == nullptr) return;
  }
  displayList.m_keyFocus = target;
  displayList.m_keyFocusRect = bounds;
  playerSetKeyboardFocus(displayList, target, kFocusByKeyboard, true);
}

// Unlike tabbing, an arrow never wraps: with no target that way the focus stays where it is.
void playerMoveArrowFocus(DisplayList& displayList, std::int32_t direction, std::int32_t keyCode) {
  // The direction indexes the four targets below, so anything else has to be turned away first.
  if (direction < 0 || direction > 3) return;
  CorePlayer& player = displayList.player();
  const std::int32_t version = player.getSwfVersion();
  if (version < 9) playerSetButtonFocus(displayList, nullptr, false, kFocusByKeyboard, true);
  SObject* previous = displayList.m_keyFocus;
  const SRECT previousRect = displayList.m_keyFocusRect;
  FocusCandidate current{previous, previousRect};
  FocusCandidate targets[4];
  findArrowTargets(displayList, previous != nullptr ? &current : nullptr, targets);
  SObject* target = targets[direction].object;
  if (target == nullptr) {
    displayList.m_keyFocus = previous;
    displayList.m_keyFocusRect = previousRect;
    // Older movies had their button tracking dropped at the start, so the previous object is given
    // it back; from SWF 9 on nothing has been touched yet.
    if (version < 9 && previous != nullptr) playerSetKeyboardFocus(displayList, previous, kFocusByKeyboard, true);
    return;
  }
  if (version >= 9) {
    Vxgc::GCWeakRef* ref = player.m_gc->getWeakRef(target);
    if (dispatchFocusChange(displayList, target, kFocusByKeyboard, keyCode)) return;
    if ((target = liveObjectOn(displayList, ref)) == nullptr) return;
    playerSetButtonFocus(displayList, nullptr, false, kFocusByKeyboard, true);
    if ((target = liveObjectOn(displayList, ref)) == nullptr) return;
  }
  displayList.m_keyFocus = target;
  displayList.m_keyFocusRect = targets[direction].bounds;
  playerSetKeyboardFocus(displayList, target, kFocusByKeyboard, true);
}

// ---- the focus a press moves ----

namespace {

// The movie whose focus rules apply to a press on the object: the root
// movie, or from SWF 10 on the movie whose timeline holds the object (else
// the one that defined it).
ScriptPlayer* focusRulesMovie(DisplayList& displayList, SObject* object) {
  if (object != nullptr && displayList.player().getSwfVersion() >= 10) {
    ScriptThread* timeline = object->thread();
    if (timeline != nullptr && timeline->m_player != nullptr) return timeline->m_player;
    if (object->m_character != nullptr && object->m_character->player != nullptr) return object->m_character->player;
  }
  return displayList.rootMovie();
}

// The object takes the focus and no ancestor keeps the focus from its
// children.
bool takesFocusOnPress(CorePlayer& player, SObject& object) {
  // Only ancestors are asked; the object's own tabChildren concerns what is inside it.
  DisplayObjectHooks& hooks = displayObjectHooks(player);
  for (SObject* up = object.parent(); up != nullptr; up = up->parent()) {
    if (!hooks.booleanProperty(*up, "tabChildren", true)) return false;
  }
  return playerIsTabEnabled(player, &object, nullptr);
}

// The focus, the tab focus with the object's stage bounds and the focus
// rectangle move to the object (null clears them), and the text focus
// leaves its field. The pointer's button tracking is left alone: the press
// that moves the focus goes on to track the button.
void setTabFocusByPress(DisplayList& displayList, SObject* object) {
  CorePlayer& player = displayList.player();
  Vxgc::GCWeakRef* ref = object != nullptr ? player.m_gc->getWeakRef(object) : nullptr;
  // Only the text focus is dropped here; playerSetFocus below then reports a single change to the
  // new object.
  if (displayList.m_textFocus.get() != nullptr) static_cast<void>(playerSetTextFocus(displayList, nullptr, false));
  object = liveObject(ref);
  player.m_hiddenDisplayObjects[0] = object;
  displayList.m_keyFocus = object;
  displayList.m_keyFocusRect = stageBoundsOf(player, object);
  displayList.showFocusRect(object);
  playerSetFocus(displayList, object);
  // Script told of the change may have taken the object off the stage: the
  // tab focus leaves it, so that Enter cannot activate it.
  object = liveObject(ref);
  if (object != nullptr && object->getDisplayList() != &displayList) {
    // Each place is cleared only while it still names this object, so a focus that script has
    // since given to another one survives.
    if (displayList.m_keyFocus == object) {
      displayList.m_keyFocus = nullptr;
      rectSetEmpty(displayList.m_keyFocusRect);
    }
    if (keyboardFocusObject(player) == object) player.m_hiddenDisplayObjects[0] = nullptr;
    object = nullptr;
  }
  // Or moved the focus elsewhere: the rectangle stays only around the
  // object that holds the focus.
  if (object == nullptr || displayList.m_focusObject != object) displayList.showFocusRect(nullptr);
}

}  // namespace

// Turns on the flag playerFocusOnPress requires, so presses move the focus only once this has run
// for the movie concerned. Both the root movie and the one ruling the focused object are marked,
// as these can differ from SWF 10 on.
void playerStartTabNavigation(DisplayList& displayList) {
  if (ScriptPlayer* root = displayList.rootMovie()) root->m_tabFocusEnabled = true;
  SObject* focused = displayList.m_keyFocus;
  if (ScriptPlayer* movie = focused != nullptr ? focusRulesMovie(displayList, focused) : nullptr)
    movie->m_tabFocusEnabled = true;
}

// True only if the object holds the tab focus at the end. With the flag off or a listener
// refusing, nothing moves; a press on nothing, or on an object that takes no focus, clears the
// focus and gives false.
bool playerFocusOnPress(DisplayList& displayList, SObject* object) {
  CorePlayer& player = displayList.player();
  ScriptPlayer* movie = focusRulesMovie(displayList, object);
  if (movie == nullptr || !movie->m_tabFocusEnabled) return false;
  Vxgc::GCWeakRef* ref = object != nullptr ? player.m_gc->getWeakRef(object) : nullptr;
  if (player.getSwfVersion() >= 9 && dispatchFocusChange(displayList, object, kFocusByMouse, 0)) return false;
  // An object a listener destroyed or took off the stage leaves the press
  // on nothing.
  object = liveObject(ref);
  if (object != nullptr && object->getDisplayList() != &displayList) object = nullptr;
  if (object != nullptr && takesFocusOnPress(player, *object)) {
    setTabFocusByPress(displayList, object);
    // Script run during the change may have moved the focus or destroyed the object, so the
    // pointer is compared with both the tab focus and the weak reference.
    return displayList.m_keyFocus == object && liveObject(ref) == object;
  }
  setTabFocusByPress(displayList, nullptr);
  return false;
}
