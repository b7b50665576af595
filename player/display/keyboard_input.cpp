// player/display/keyboard_input.cpp: what a key does on a stage once the
// view's entry let it in: the keyboard events of script, the "Key"
// listeners of the older model, the buttons' key handlers, the edit
// commands, the focus keys, typing into the focused text field and
// "textInput".
#include <string>

#include "player/core/core_player.h"
#include "player/core/player_view.h"
#include "player/core/sprax_key.h"
#include "player/core/view_client.h"
#include "player/display/button_keys.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/focus.h"
#include "player/display/player_display_properties.h"
#include "player/display/s_object.h"
#include "player/display/script_paths.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"

namespace {

// Bits of the player's key-event flag byte (m_focusFlags).
constexpr std::uint8_t kKeyDownClipEventRuns = 1;
// Set from outside this file's key handling while the clip event runs. handleFocusKey reads it and
// then clears the whole flag byte, so one mark swallows one key press.
constexpr std::uint8_t kScriptMovedFocus = 2;

// The edit-command events of special keys.
struct EditCommand {
  // Compared with keyValue only after isSpecial has been tested, so the plain numbers in the table
  // are special-key values and not character codes.
  std::int32_t key;
  InputEvent event;
};
constexpr EditCommand kEditCommands[] = {{SpraxKey::kClear, InputEvent::kClear},
                                         {9, InputEvent::kCut},
                                         {10, InputEvent::kCopy},
                                         {11, InputEvent::kPaste},
                                         {12, InputEvent::kSelectAll}};

// Null both for a null object and for an object without a text field, so a cleared focus can be
// passed in directly. The result has to be fetched again after script has run, because the object
// may be gone by then.
DisplayTextField* focusedTextFieldOf(SObject* object) {
  return object != nullptr ? object->extra().textField.get() : nullptr;
}

// The key as the player keeps it: the text field's content speaks for the
// key while a field has the text focus.
void takeCurrentKey(DisplayList& displayList, coreplayer::View& view, const SpraxKey& key, bool down) {
  // The whole key is copied first and then adjusted, so the order matters: an earlier change to
  // m_currentKey would be overwritten by the copy.
  CorePlayer& player = displayList.player();
  player.m_currentKey = key;
  SObject* text = displayList.m_textFocus.get();
  ScriptThread* timeline = text != nullptr ? text->thread() : nullptr;
  // Each link of the chain may be missing. The key then keeps the security context it arrived
  // with.
  if (timeline != nullptr && timeline->m_player != nullptr && timeline->m_player->m_securityContext != nullptr)
    player.m_currentKey.m_securityContext = timeline->m_player->m_securityContext;
  player.m_currentKey.isDown = down;
  // Only a key going down updates the remembered location, and both directions report the
  // remembered one. A key that goes down with location 1 and comes up with location 0 is therefore
  // reported with 1 both times.
  if (down) view.m_lastKeyLocation = key.keyLocation;
  player.m_currentKey.keyLocation = view.m_lastKeyLocation;
}

// The target of keyboard events: the focused object, else the root.
Vxgc::RCObject* keyTarget(DisplayList& displayList) {
  // The result is null when the chosen object has no display object. The callers then skip the
  // keyboard event but still run the clip events and the "Key" listeners.
  SObject* focus = displayList.m_focusObject;
  SObject* target = focus != nullptr ? focus : displayList.root();
  return target != nullptr ? target->getDisplayObject() : nullptr;
}

bool broadcastToKey(CorePlayer& player, const char* event) {
  return player.broadcastToGlobalListeners("Key", event, nullptr, 0, false, false, nullptr);
}

}  // namespace

// Tells the timeline that owns the field about a new value, in one of two ways. For a field bound
// to "score" the name is "score_changed": a frame that playerResolveFrame finds under it gets its
// actions queued, and only if that fails is a function of that name called without arguments. An
// unbound field announces nothing. The function can run script, so the caller must check that the
// field still exists afterwards.
void announceBoundVariable(CorePlayer& player, SObject& text, DisplayTextField& field) {
  const std::string variable = field.variableName();
  if (variable.empty()) return;
  // The variable is brought up to date before the announcement, since the frame actions or the
  // function may read it.
  field.updateVariable();
  ScriptThread* parent = text.getOwnerThread();
  if (parent == nullptr) return;
  const std::string name = variable + "_changed";
  const FrameTarget frame = playerResolveFrame(player, parent, name.c_str());
  if (frame.timeline != nullptr && frame.timeline->queueFrameActions(frame.frame)) return;
  OlderScriptModel* model = player.model();
  ScriptObjectBase* clip = model != nullptr ? model->clipObject(player, parent) : nullptr;
  // The scope object lives to the end of the function, so the call below runs within it.
  CurrentSecurityContextScope context(player, clip);
  if (player.callFunctionByName(clip, parent, name.c_str(), 0)) player.notifyDoActionsManager(true);
  // The call's result is dropped.
  static_cast<void>(player.stack().pop());
}

namespace {

// The kind of the older model's "onChanged" entry: the handler's index among
// the clip-event handler names.
constexpr std::int32_t kChangedNoticeKind = 19;

}  // namespace

// The handler does not run inside this call: the notice is only queued. Each failed condition
// returns false with nothing queued.
bool playerQueueTextChangedNotice(CorePlayer& player, SObject& field) {
  ScriptThread* timeline = field.thread();
  if (timeline == nullptr || timeline->m_player == nullptr || timeline->m_player->m_isActionScript3) return false;
  OlderScriptModel* model = player.model();
  ScriptObjectBase* object = model != nullptr ? model->findClipObject(player, timeline) : nullptr;
  if (object == nullptr || object->m_nativeKind != ScriptObjectBase::kKindTextField) return false;
  // The queue belongs to CorePlayerMovies, while movies() hands out a more general type. With
  // another implementation the cast gives null and no notice is sent.
  auto* movies = dynamic_cast<CorePlayerMovies*>(player.movies());
  return movies != nullptr && movies->queueAction(CorePlayerMovies::kFrameActions, nullptr, 0, timeline,
                                                  kChangedNoticeKind, nullptr, nullptr, ActionEntry::kUnbounded);
}

// Runs three stages in a fixed order: the keyboard event, the clip events, then the "Key"
// listeners. The result is true when at least one of them reports the key. suppressOut is written
// only when there is a target, so the caller must give it a starting value.
bool DisplayList::viewKeyDown(coreplayer::View& view, const SpraxKey& key, bool& suppressOut) {
  CorePlayer& player = *m_player;
  // Comes first because the event's character and key code are read from m_currentKey.
  takeCurrentKey(*this, view, key, true);
  bool result = false;
  if (Vxgc::RCObject* target = keyTarget(*this)) {
    bool dispatched = false;
    suppressOut = displayObjectHooks(player).dispatchKeyboardEvent(target, InputEvent::kKeyDown, true, true,
                                                                   player.m_currentKey.charCode(),
                                                                   player.m_currentKey.getScanValue(),
                                                                   key.keyLocation, &dispatched);
    result = dispatched;
  }
  // A script that moves the focus while the clip event runs marks it
  // (kScriptMovedFocus), which the key's press then consumes.
  player.m_focusFlags = kKeyDownClipEventRuns;
  // The combined assignment does not short-circuit, so the clip events run even when the keyboard
  // event was already dispatched.
  result |= player.sendClipEventToAll(kClipEventKeyDown, true);
  // Only the running bit is removed. A kScriptMovedFocus mark set meanwhile must survive until
  // handleFocusKey sees it.
  player.m_focusFlags &= std::uint8_t(~kKeyDownClipEventRuns);
  result |= broadcastToKey(player, "onKeyDown");
  return result;
}

// The mirror of viewKeyDown without the focus marks. What the keyboard event returns is dropped,
// so the result tells only about the clip events and the "Key" listeners.
bool DisplayList::viewKeyUp(coreplayer::View& view, const SpraxKey& key) {
  CorePlayer& player = *m_player;
  takeCurrentKey(*this, view, key, false);
  if (Vxgc::RCObject* target = keyTarget(*this)) {
    static_cast<void>(displayObjectHooks(player).dispatchKeyboardEvent(
        target, InputEvent::kKeyUp, true, false, player.m_currentKey.charCode(), player.m_currentKey.getScanValue(),
        player.m_currentKey.keyLocation, nullptr));
  }
  bool result = player.sendClipEventToAll(kClipEventKeyUp, true);
  result |= broadcastToKey(player, "onKeyUp");
  return result;
}

// Offers the key to one consumer after another: button handlers, edit commands, focus keys, the
// view's client, the text field, and last "textInput". True means the key was consumed and later
// consumers do not see it. wrapOut is reset inside handleFocusKey, so a key consumed before that
// point leaves it unwritten.
bool DisplayList::viewKeyPress(coreplayer::View& view, const SpraxKey& key, std::int32_t* wrapOut) {
  CorePlayer& player = *m_player;
  if (offerKeyToButtons(*this, key)) return true;
  const std::int32_t version = player.getSwfVersion();
  DisplayObjectHooks& hooks = displayObjectHooks(player);
  SObject* focus = m_focusObject;
  Vxgc::RCObject* focusObject = focus != nullptr ? focus->getDisplayObject() : nullptr;
  const bool focusIsText = focusedTextFieldOf(focus) != nullptr;

  bool editCommand = false;
  // A focused text field is left out, so editCommand stays false for it and the key can still
  // reach handleKeyPress below.
  if (version >= 10 && focusObject != nullptr && !focusIsText && key.isSpecial) {
    for (const EditCommand& command : kEditCommands) {
      if (command.key != key.keyValue) continue;
      const bool paste = command.event == InputEvent::kPaste;
      if (paste) player.m_pasteDispatching = true;
      const bool prevented = hooks.dispatchCommandEvent(focusObject, command.event);
      // Cleared before the result is looked at, so that the early return cannot leave the paste
      // mark standing.
      if (paste) player.m_pasteDispatching = false;
      if (prevented) return true;
      // The command was announced and not prevented. The key may still act as a focus key, but it
      // neither types into a field nor produces "textInput".
      editCommand = true;
    }
  }
  if (handleFocusKey(key, wrapOut)) return true;
  if (view.client() != nullptr && view.client()->handleKeyInput()) return true;

  if (SObject* text = m_textFocus.get()) {
    DisplayTextField* field = focusedTextFieldOf(text);
    if (field == nullptr || editCommand) return false;
    // Typing and each notice after it can run script that destroys the field. The weak reference
    // is therefore read again after every such step, and the raw pointers are not trusted across
    // one.
    Vxgc::GCWeakRef* ref = player.m_gc->getWeakRef(text);
    std::string before, after;
    const bool hadBefore = field->getHtmlText(before);
    if (!field->handleKeyPress(key)) {
      text->invalidate(SObject::kContentChanged);
      return false;
    }
    // The field went away while it handled the key. The key was used all the same, so it counts as
    // consumed.
    if ((text = ref->get<SObject>()) == nullptr || (field = focusedTextFieldOf(text)) == nullptr) return true;
    if (!field->getHtmlText(after)) return true;
    // The text before and after decides, not the key. Without an earlier text, a field that is
    // still empty has not changed, and one that now holds something has.
    const bool changed = hadBefore ? before != after : !after.empty();
    if (changed) {
      announceBoundVariable(player, *text, *field);
      if ((text = ref->get<SObject>()) == nullptr) return true;
    }
    // From SWF 9 on, Enter sends the change event even when the text stayed the same; with version
    // 8 the same press sends nothing.
    const bool notify = changed || (version >= 9 && key.keyValue == SpraxKey::kEnter);
    if (notify && text->getDisplayObject() != nullptr) hooks.dispatchTextFieldChange(text->getDisplayObject());
    // Enter alone is no change for the older model.
    if (changed && (text = ref->get<SObject>()) != nullptr) static_cast<void>(playerQueueTextChangedNotice(player, *text));
    if ((text = ref->get<SObject>()) != nullptr) text->invalidate(SObject::kContentChanged);
    return true;
  }
  if (focusObject == nullptr) return false;
  // Special and command keys produce no text, except Enter and Space, which are let through even
  // when flagged as special.
  if (version >= 10 && !editCommand &&
      ((!key.isSpecial && !key.isCmd) || key.keyValue == SpraxKey::kEnter || key.keyValue == SpraxKey::kSpace)) {
    // A key without a value has no character to send, yet the press is still reported as consumed.
    if (key.keyValue != 0) {
      const std::uint32_t character = key.keyValue == SpraxKey::kTab ? 9u : std::uint32_t(key.keyValue);
      static_cast<void>(hooks.dispatchTextInput(focusObject, character, key));
    }
    return true;
  }
  return false;
}

// Handles Tab first, then the arrow and activation keys, which work only while a focus rectangle
// is showing. False lets viewKeyPress go on to the client, the text field and "textInput".
bool DisplayList::handleFocusKey(const SpraxKey& key, std::int32_t* wrapOut) {
  CorePlayer& player = *m_player;
  if (wrapOut != nullptr) *wrapOut = 0;
  // A script already moved the focus during this key's clip event. Handling the key as well would
  // move the focus a second time.
  if ((player.m_focusFlags & kScriptMovedFocus) != 0) {
    player.m_focusFlags = 0;
    return true;
  }
  // Remembers where the key found the focus, object and rectangle together, so that a Tab pressed
  // after the focus was lost can go on from there. The weak reference does not keep the object
  // alive.
  const auto saveAsPrevious = [this] {
    SObject* current = m_keyFocus;
    m_previousKeyFocus = current != nullptr ? m_player->m_gc->getWeakRef(current) : nullptr;
    m_previousKeyFocusRect = m_keyFocusRect;
  };
  if (key.isSpecial && key.keyValue == SpraxKey::kTab) {
    if (m_keyFocus == nullptr) {
      Vxgc::GCWeakRef* previous = m_previousKeyFocus;
      SObject* restored = previous != nullptr ? previous->get<SObject>() : nullptr;
      // One that has left this stage since is not taken back: the stage
      // would name it where nothing clears it when it is destroyed.
      if (restored != nullptr && restored->getDisplayList() != this) restored = nullptr;
      m_keyFocus = restored;
      m_keyFocusRect = m_previousKeyFocusRect;
      // Without its object the old rectangle must not stay, since the two describe one focus.
      if (restored == nullptr) rectSetEmpty(m_keyFocusRect);
    }
    saveAsPrevious();
    playerMoveTabFocus(*this, key.isShifted, wrapOut);
    // Follows the move because it also marks the movie of the object that Tab has just focused.
    playerStartTabNavigation(*this);
    return m_keyFocus != nullptr;
  }
  // With a text focus these keys belong to the field, so they are passed on; the same holds
  // without a keyboard focus or a visible rectangle.
  if (m_keyFocus == nullptr || m_textFocus.get() != nullptr || rectIsEmpty(m_focusRectBounds)) return false;
  saveAsPrevious();
  if (!key.isSpecial) return true;
  const std::int32_t version = player.getSwfVersion();
  switch (key.keyValue) {
    case SpraxKey::kLeft:
    case SpraxKey::kRight:
    case SpraxKey::kUp:
    case SpraxKey::kDown: {
      const std::int32_t direction = key.keyValue == SpraxKey::kLeft    ? kFocusLeft
                                     : key.keyValue == SpraxKey::kRight ? kFocusRight
                                     : key.keyValue == SpraxKey::kUp    ? kFocusUp
                                                                        : kFocusDown;
      SpraxKey copy = key;
      playerMoveArrowFocus(*this, direction, copy.getScanValue());
      return m_keyFocus != nullptr;
    }
    case SpraxKey::kEnter:
    case SpraxKey::kSpace: {
      const bool activated = playerPressFocusedButton(*this);
      // The focused object is no button. From SWF 10 on, the key is handed back so that
      // viewKeyPress can send it as "textInput".
      if (!activated && m_focusObject != nullptr && version >= 10) return false;
      // The click may have run script that removed or disabled the button, so the focus is looked
      // at afresh before it is used.
      if (version >= 9 && !playerIsTabEnabled(player, m_keyFocus, nullptr)) return true;
      FocusCandidate at;
      // Nothing focusable is left where the button was, so the focus moves one step forward. The
      // null wrapOut makes the order wrap around.
      if (!findTabbableAt(*this, m_keyFocusRect, at)) playerMoveTabFocus(*this, false, nullptr);
      return true;
    }
    default:
      return m_keyFocus != nullptr;
  }
}

// The text focus takes the composition first, as typed text. Only without one does the focused
// object's hook receive it, and only there does confirm play a part.
void DisplayList::viewConfirmComposition(coreplayer::View&, const char16_t* text, std::int32_t length,
                                         bool confirm) {
  if (SObject* field = m_textFocus.get()) {
    // The field's "textInput" and "change" listeners may remove it.
    Vxgc::GCWeakRef* ref = m_player->m_gc->getWeakRef(field);
    if (DisplayTextField* engine = focusedTextFieldOf(field)) engine->insertTypedText(text, length);
    if ((field = ref->get<SObject>()) != nullptr) field->invalidate(SObject::kContentChanged);
    return;
  }
  SObject* focus = m_focusObject;
  if (focus != nullptr && focus->getDisplayObject() != nullptr)
    displayObjectHooks(*m_player).imeConfirmComposition(focus->getDisplayObject(), text, length, confirm);
}

bool DisplayList::isFocusTextEditing() const {
  const DisplayTextField* field = focusedTextFieldOf(m_textFocus.get());
  return field != nullptr && field->isEditing();
}

// True means that a field has the text focus, not that a caret exists: the caret stays empty when
// the field has none, so the caller has to test it.
bool DisplayList::focusedTextInputArea(std::int32_t area[4], SRECT& caret) {
  SObject* text = m_textFocus.get();
  const DisplayTextField* field = focusedTextFieldOf(text);
  if (field == nullptr) return false;
  field->inputAreaRecord(area);
  SRECT local;
  rectSetEmpty(caret);
  if (!field->caretRect(local) || rectIsEmpty(local)) return true;
  SPOINT topLeft{local.xmin, local.ymin}, bottomRight{local.xmax, local.ymax};
  playerLocalToGlobal(*m_player, text, topLeft, false);
  playerLocalToGlobal(*m_player, text, bottomRight, false);
  // The rectangle lists both x values before the y values: corners (40, 20) and (60, 260) give
  // {40, 60, 20, 260}.
  caret = SRECT{topLeft.x, bottomRight.x, topLeft.y, bottomRight.y};
  return true;
}
