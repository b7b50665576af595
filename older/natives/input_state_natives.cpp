// older/natives/input_state_natives.cpp
#include "older/natives/input_state_natives.h"

#include <cstdint>
#include <string>

#include "older/natives/clip_conversions.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/edit_text_table.h"
#include "player/core/geometry.h"
#include "player/core/script_security_context.h"
#include "player/display/display_list.h"
#include "player/display/focus.h"
#include "player/display/s_object.h"
#include "player/display/script_paths.h"
#include "player/swf/s_character.h"
#include "player/swf/script_thread.h"
#include "text/fields/rich_edit.h"

namespace {

// ---- key ----

// The script key code of a special key of the player's own numbering.
std::int32_t specialKeyCode(std::int32_t special) {
  switch (special) {
    case SpraxKey::kDelete: return 127;
    case SpraxKey::kBackspace: return 8;
    case SpraxKey::kEnter: return 13;
    case SpraxKey::kTab: return 9;
    case SpraxKey::kEscape: return 27;
    case SpraxKey::kSpace: return 32;
    default: return 0;
  }
}

// Code may read the last key only when the content that received it is
// its own or open to it.
bool mayReadLastKey(CorePlayer& player) {
  ScriptSecurityContext* keyContext = player.m_currentKey.m_securityContext;
  if (keyContext == nullptr) return true;
  ScriptSecurityContext* code = player.m_currentSecurityContext;
  return code != nullptr && code->canAccess(keyContext, true);
}

// ---- selection ----

// The display list that holds the calling timeline's focus; the main one
// for a call without a timeline.
DisplayList* focusHolderOf(CorePlayer& player, const NativeCallInfo& call) {
  if (call.thread != nullptr) {
    SObject* root = call.thread->rootObject();
    return root != nullptr ? root->getDisplayList() : nullptr;
  }
  return static_cast<DisplayList*>(player.m_displayList);
}

// The editor of the player's focused text field, null without one.
RichEdit* focusedEditor(CorePlayer& player, const NativeCallInfo& call) {
  DisplayList* holder = focusHolderOf(player, call);
  SObject* field = holder != nullptr ? holder->m_textFocus.get() : nullptr;
  if (field == nullptr) return nullptr;
  return dynamic_cast<RichEdit*>(field->extra().textField.get());
}

void setPath(CorePlayer& player, NativeCallInfo& call, ScriptThread* clip, std::int32_t swfVersion) {
  const std::string path = player.getTargetPath(clip, '.');
  call.result.setString(player, path.c_str(), swfVersion);
}

// "clip.path.variable" for a field bound to a variable, the variable found
// from the field's timeline; the result is left alone when the field has no
// variable or its clip part names no clip.
void setVariablePath(CorePlayer& player, NativeCallInfo& call, SObject& field) {
  DisplayTextField* text = field.extra().textField.get();
  const std::string variable = text != nullptr ? text->variableName() : std::string();
  ScriptThread* base = field.getOwnerThread();
  if (variable.empty() || base == nullptr) return;
  ScriptThread* holder = nullptr;
  std::string name;
  if (!playerSplitVariablePath(player, base, variable.c_str(), holder, name) || holder == nullptr) return;
  const std::string path = player.getTargetPath(holder, '.') + "." + name;
  call.result.setString(player, path.c_str(), field.swfVersion());
}

// The display object of the newest text field bound to the variable path
// (taken from the calling timeline), or null.
SObject* boundFieldObject(CorePlayer& player, ScriptThread* base, const char* path) {
  const std::string qualified = playerQualifyVariablePath(player, base, path);
  if (qualified.empty()) return nullptr;
  BoundTextField* bound = player.m_editTextTable.find(qualified.c_str());
  auto* editor = dynamic_cast<RichEdit*>(static_cast<DisplayTextField*>(bound));
  return editor != nullptr ? editor->displayObject() : nullptr;
}

void getFocus(CorePlayer& player, NativeCallInfo& call) {
  call.result.setNull();
  DisplayList* holder = focusHolderOf(player, call);
  if (holder == nullptr) return;
  if (SObject* field = holder->m_textFocus.get()) {
    // A named field of SWF 6 content answers its own path.
    const std::uint32_t nameKind = field->name().kind();
    const bool named = nameKind == ScriptAtom::kString || nameKind == ScriptAtom::kInternedString;
    if (field->thread() != nullptr && named && field->swfVersion() >= 6)
      return setPath(player, call, field->thread(), field->swfVersion());
    // Otherwise a bound field answers its variable's path.
    return setVariablePath(player, call, *field);
  }
  SObject* button = holder->m_keyFocus.get();
  // A focus without its rectangle (the empty marker) names no clip.
  if (button == nullptr || holder->m_keyFocusRect.xmin == kEmptyRectCoord) return;
  for (SObject* up = button->parent(); up != nullptr; up = up->parent()) {
    if (up->m_character == nullptr && up->m_characterType != kCharRootClip) return;
    if (up->m_characterType == kCharSprite || up->m_characterType == kCharScriptSprite ||
        up->m_characterType == kCharRootClip) {
      if (up->thread() != nullptr) setPath(player, call, up->thread(), up->swfVersion());
      return;
    }
  }
}

// The first button of a depth-first walk from object itself.
SObject* firstButtonFrom(SObject* object) {
  if (object->m_characterType == kCharButton) return object;
  for (SObject* child = object->firstChild(); child != nullptr; child = child->nextSibling())
    if (SObject* found = firstButtonFrom(child)) return found;
  return nullptr;
}

// The object a focus request names, or null when it may not take the focus.
SObject* focusCandidate(SObject* candidate) {
  if (candidate == nullptr) return nullptr;
  if (candidate->swfVersion() <= 5)
    return candidate->m_characterType == kCharEditText ? candidate : firstButtonFrom(candidate);
  switch (candidate->m_characterType) {
    case kCharEditText:
    case kCharButton:
      return candidate;
    case kCharSprite:
    case kCharScriptSprite:
    case kCharRootClip:
      return candidate->actsAsButton() || candidate->getBooleanProperty("focusEnabled", false) ? candidate : nullptr;
    default:
      return nullptr;
  }
}

bool setFocus(CorePlayer& player, NativeCallInfo& call) {
  if (call.argc != 1) return false;
  const std::uint32_t kind = call.argv[0].unwrapped().kind();
  if (kind == ScriptAtom::kNull || kind == ScriptAtom::kUndefined) {
    DisplayList* holder = focusHolderOf(player, call);
    if (holder == nullptr) return false;
    playerSetKeyboardFocus(*holder, nullptr, kFocusByStage, true);
    return true;
  }
  ScriptThread* target;
  SObject* candidate = nullptr;
  {
    ArgumentText path(player, call.argv[0]);
    if (path.get() == nullptr) return false;
    target = playerFindTarget(player, call.thread, path.get(), player.m_currentSecurityContext);
    // A path naming no clip may name a text field's variable.
    if (target == nullptr) candidate = boundFieldObject(player, call.thread, path.get());
  }
  if (target != nullptr) {
    candidate = focusCandidate(target->rootObject());
    // A clip's "focusEnabled" may be a getter whose script removed the clip.
    if (target->isOrphaned()) return false;
  }
  if (candidate == nullptr) return false;
  // The holder is found after the path's conversion and the candidate's
  // checks, which may run script.
  DisplayList* holder = focusHolderOf(player, call);
  if (holder == nullptr) return false;
  playerSetKeyboardFocus(*holder, candidate, kFocusByStage, true);
  // Bit 0 watches scripts that move the focus; bit 1 notes that one did.
  if (player.m_focusFlags & 1) player.m_focusFlags |= 2;
  return true;
}

void setSelection(CorePlayer& player, NativeCallInfo& call) {
  if (call.argc != 2) return;
  const std::int32_t begin = clipIntegerArgument(player, call.argv[0]);
  const std::int32_t end = clipIntegerArgument(player, call.argv[1]);
  // Looked up after the conversions, which may move the focus.
  if (RichEdit* editor = focusedEditor(player, call)) editor->setSelection(begin, end);
}

// ---- redraw regions ----

void setRedrawRegions(CorePlayer& player, bool show, std::uint32_t argb) {
  const bool switchedOff = player.m_showRedrawRegions && !show;
  player.m_showRedrawRegions = show;
  auto cursor = player.m_displayListManager.beginIteration();
  while (CoreDisplayList* each = player.m_displayListManager.nextDisplayList(cursor)) {
    auto* displayList = static_cast<DisplayList*>(each);
    displayList->setRedrawRegionColor(argb);
    // The outlines drawn so far go with the next full redraw.
    if (switchedOff) displayList->invalidateAll();
  }
  player.m_displayListManager.endIteration(cursor);
}

}  // namespace

void keyNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return;
  // The key argument is read for its conversion only: this platform
  // answers no key state.
  if (call.argc >= 1) static_cast<void>(clipIntegerArgument(*player, call.argv[0]));
  const bool allowed = mayReadLastKey(*player);
  SpraxKey& key = player->m_currentKey;
  switch (call.methodIndex) {
    case 0: {
      const std::int32_t code = !allowed ? 0 : key.isSpecial ? specialKeyCode(key.keyValue) : key.getScanValue();
      return call.result.setDouble(code, *player);
    }
    case 1:
      return call.result.setDouble(allowed ? key.charCode() : 0, *player);
    case 2:
    case 3:
      return call.result.setBoolean(0);
    case 4:
      return call.result.setBoolean(allowed);
    default:
      return;
  }
}

void selectionNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return;
  std::int32_t begin = -1, end = -1, caret = -1;
  if (RichEdit* editor = focusedEditor(*player, call)) {
    begin = editor->selectionMin();
    end = editor->selectionMax();
    caret = editor->m_selEnd;
  }
  switch (call.methodIndex) {
    case 0:
      return call.result.setDouble(begin, *player);
    case 1:
      return call.result.setDouble(end, *player);
    case 2:
      return call.result.setDouble(caret, *player);
    case 3:
      return getFocus(*player, call);
    case 4:
      return call.result.setBoolean(setFocus(*player, call));
    case 5:
      return setSelection(*player, call);
    default:
      return;
  }
}

void redrawRegionsNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr || call.methodIndex != 1 || call.argc < 1) return;
  if (player->m_globals != nullptr && !player->m_globals->m_redrawRegionsAllowed) return;
  const bool show = player->toBoolean(call.argv[0]);
  std::uint32_t argb = DisplayList::kRedrawRegionColor;
  if (call.argc >= 2) argb = 0xFF000000u | (std::uint32_t(clipIntegerArgument(*player, call.argv[1])) & 0xFFFFFFu);
  setRedrawRegions(*player, show, argb);
}
