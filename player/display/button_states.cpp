// player/display/button_states.cpp: the mouse state machine of buttons. The
// stage keeps two tracking records (the object under the mouse and the one
// pressed); mouse moves and presses become the nine transitions of the SWF
// button model, which show a button's state children, queue its condition
// actions, start its sounds and raise the clip events of clips acting as
// buttons. The button's records (button_records.h) and actions are read
// from its character's bytes, bounded by its tag.
#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/display/button_records.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/s_object.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/s_parser.h"
#include "player/swf/script_player.h"
#include "player/swf/timeline_tags.h"

namespace {

// Clip event bits of the transitions.
constexpr std::uint32_t kButtonTransitionEvents[9] = {0x2000, 0x4000, 0x400,  0x800, 0x10000,
                                                      0x8000, 0x1000, 0x8000, 0x10000};

ScriptPlayer* buttonMovie(const SObject& object) {
  return object.m_thread != nullptr ? object.m_thread->m_player : nullptr;
}

// Gives the state the tracking record has after a transition: 1 idle, 2 over, 3 pressed, 4 pressed
// with the mouse outside. Transitions 0 and 3 share the default, since rolling over and releasing
// both end in over.
std::int32_t buttonNewRecordState(std::int32_t transition) {
  switch (transition) {
    case 1: case 6: case 8: return 1;
    case 2: case 5: case 7: return 3;
    case 4: return 4;
    default: return 2;
  }
}

// Besides the weak reference, this stores the parent, character, depth and ratio by which
// setPlacedButtonState recognises another object placed in the same spot. The depth is narrowed to
// 16 bits, so whatever is compared with it must be narrowed too.
void buttonTakeObject(DisplayList::TrackedButton& record, SObject& object) {
  record.object = Vxgc::GC::getGC(&object)->getWeakRef(&object);
  record.parent = object.parent();
  record.character = object.m_character;
  record.depth = static_cast<std::int16_t>(object.m_depth);
  record.ratio = object.extra().ratio;
}

// Leaves record.state alone; buttonTransition sets it before calling this.
void buttonReleaseObject(DisplayList::TrackedButton& record) {
  record.object = nullptr;
  record.parent = nullptr;
  record.character = nullptr;
  record.depth = 0;
  record.ratio = 0;
}

// Null both for a record without a reference and for one whose object has died, so callers need
// not tell the two apart.
SObject* buttonRecordObject(const DisplayList::TrackedButton& record) {
  return record.object != nullptr ? record.object->get<SObject>() : nullptr;
}

bool buttonTracksAsMenu(CorePlayer& player, SObject& object) {
  // An ActionScript 3 button's script object may have changed the flag; an
  // older-model object answers its trackAsMenu property.
  if (!(object.m_flags & SObject::kActionScript3) && object.getDisplayObject() == nullptr) return object.trackAsMenu();
  return displayObjectHooks(player).tracksAsMenu(object);
}

// DefineButton2 condition actions whose condition word has the transition's bit.
void buttonQueueConditionActions(ScriptThread& timeline, const SCharacter& button, std::int32_t transition) {
  SParser r = buttonCharacterReader(button);
  const std::int32_t length = r.m_tagEnd;
  std::int32_t at = r.getWordChecked();  // from the offset field itself
  if (r.m_error || at == 0) return;
  // A record needs four bytes for its size and condition words; testing for them here is what
  // permits the unchecked reads below.
  while (at >= 0 && length - at >= 4) {
    r.m_pos = at;
    const std::uint16_t size = r.getWord();
    const std::uint16_t condition = r.getWord();
    const std::int32_t codeAt = at + 4;
    // Size 0 marks the last record, whose code runs to the end of the tag. Any other size includes
    // the four header bytes and is cut to the bytes left: with length 100, at 60 and size 20, the
    // code is 16 bytes at 64 and the next record starts at 80.
    const std::int32_t codeLength = size == 0 ? length - codeAt : std::min<std::int32_t>(size - 4, length - codeAt);
    // A size below 4 cannot cover its own header, and following it would start the next read
    // inside this record.
    if (size != 0 && size < 4) return;
    // Bit n of the condition word stands for transition n, so a release (3) tests 0x8.
    if ((condition >> transition) & 1 && codeLength > 0) {
      timeline.host().queueTimelineActions(2, timeline, button.data + codeAt, button.streamPosition + codeAt, -1,
                                           codeLength);
    }
    if (size == 0) return;
    at += size;
  }
}

// DefineButton: one action block after the records, run on release only.
void buttonQueueReleaseActions(ScriptThread& timeline, const SCharacter& button, std::int32_t version) {
  ButtonRecordReader records(button, version);
  ButtonRecord record;
  // The loop body is empty because reading every record is what brings the reader to the byte
  // after the list, where the actions start. After a failed read the position means nothing, hence
  // the return below.
  while (records.next(record)) {
  }
  if (records.failed()) return;
  const SParser& r = records.reader();
  const std::int32_t codeLength = r.m_tagEnd - r.m_pos;
  if (codeLength > 0)
    timeline.host().queueTimelineActions(2, timeline, r.atPos(), button.streamPosition + r.m_pos, -1, codeLength);
}

// The DefineButtonSound slot of the transition: 0 roll out, 1 roll over,
// 2 press, 3 release; -1 for none.
std::int32_t buttonSoundSlot(std::int32_t transition) {
  switch (transition) {
    case 1: case 6: case 8: return 0;
    case 0: case 7: return 1;
    case 2: return 2;
    case 3: return 3;
    default: return -1;
  }
}

void buttonStartSound(ScriptThread& timeline, const SCharacter& button, std::int32_t transition) {
  const std::int32_t slot = buttonSoundSlot(transition);
  const ButtonCharacterData& data = button.typeData.button;
  if (slot < 0 || data.soundData == nullptr || data.soundLength <= 0) return;
  SParser r;
  r.attach(data.soundData, 0, data.soundLength);
  r.m_tagEnd = data.soundLength;
  // Slots vary in size, so the earlier ones have to be parsed to find the wanted one: a press
  // (slot 2) first steps over slots 0 and 1.
  for (std::int32_t i = 0; i <= slot; ++i) {
    const std::uint16_t id = r.getWordChecked();
    if (r.m_error) return;
    // A slot with id 0 has no sound info after it; reading some here would shift all later slots.
    if (id == 0) continue;
    const std::int32_t infoAt = r.m_pos;
    r.getSoundInfo(nullptr);
    if (r.m_pos > r.m_tagEnd) return;
    if (i != slot) continue;
    SCharacter* sound = timeline.m_player->findCharacter(id);
    if (sound != nullptr && sound->type == kCharSound)
      timeline.host().startButtonSound(timeline, *sound, data.soundData + infoAt, r.m_pos - infoAt);
  }
}

}  // namespace

std::int32_t DisplayList::buttonState(const SObject& object) {
  return static_cast<std::int32_t>((object.m_flags & kButtonStateMask) >> kButtonStateShift);
}

// Chooses a transition from the record's state, the mouse button and whether the mouse is still
// over the tracked object, then has buttonTransition apply it to the new or the tracked object.
// Returns true only when a transition was due.
bool DisplayList::updateButtonTracking(SObject* object, bool mouseDown, std::int32_t which) {
  if (object != nullptr) {
    const ScriptPlayer* movie = buttonMovie(*object);
    if (movie != nullptr && movie->m_isActionScript3 && !object->isDescendantOf(root())) return false;
  }
  // buttonTransition picks its record by the same test, and the two must agree. Up to SWF version
  // 8, m_focusButton serves for every value of which.
  TrackedButton& record = (m_player->getSwfVersion() > 8 && which == 1) ? m_pressedButton : m_focusButton;
  // A dead object cannot receive a roll out, so the record restarts as idle before its state is
  // looked at.
  if (record.object != nullptr && record.object->get() == nullptr) {
    record.clear();
    record.state = 1;
  }
  if (record.state == 0) record.state = 1;
  m_hiddenObjectRef = object;
  SObject* tracked = buttonRecordObject(record);
  const bool same = object != nullptr && tracked == object;
  std::int32_t transition = -1;
  SObject* target = object;
  switch (record.state) {
    case 1:
      // With the mouse already down, an idle record enters only a button that tracks as menu,
      // which goes straight to pressed (7). Dragging onto any other button does nothing.
      if (object != nullptr && (!mouseDown || buttonTracksAsMenu(*m_player, *object))) transition = mouseDown ? 7 : 0;
      break;
    case 2:
      if (same) {
        if (mouseDown) transition = 2;
      } else {
        transition = 1;
        target = tracked;
      }
      break;
    case 3:
      if (same) {
        if (!mouseDown) transition = 3;
      } else {
        // Dragging off a menu button lets go of it (8), whereas an ordinary button stays tracked
        // in state 4 and can be entered again.
        transition = tracked != nullptr && buttonTracksAsMenu(*m_player, *tracked) ? 8 : 4;
        target = tracked;
      }
      break;
    case 4:
      // The mouse button is not consulted: coming back gives 5 and state 3 even with the mouse up,
      // and a following call with it still up over the object gives the release (3).
      if (same) {
        transition = 5;
      } else if (!mouseDown) {
        transition = 6;
        target = tracked;
      }
      break;
    default:
      break;
  }
  if (transition < 0) return false;
  if (target != nullptr) {
    buttonTransition(*target, transition, which);
  } else {
    // The tracked object died meanwhile: the record goes back to idle.
    record.clear();
    record.state = buttonNewRecordState(transition);
  }
  // Leaving one button for another: the new one is entered in the same
  // call. Only a transition of the button left behind leads there, so the
  // call for the new one never repeats itself (without a view nothing
  // changes state).
  SObject* next = m_hiddenObjectRef.get();
  // Moving from button A to B with the mouse up gives A transition 1, which empties the record,
  // and the nested call then gives B transition 0. After transition 4 the record still holds A, so
  // B is not entered.
  if (target != object && next != nullptr && displayObjectHooks(*m_player).isEnabled(*next) &&
      buttonRecordObject(record) == nullptr && record.state == 1) {
    updateButtonTracking(next, mouseDown, which);
  }
  return true;
}

void DisplayList::buttonTransition(SObject& object, std::int32_t transition, std::int32_t which) {
  DisplayObjectHooks& hooks = displayObjectHooks(*m_player);
  const bool enabled = hooks.isEnabled(object);
  if (!hasView()) return;
  TrackedButton& record = (m_player->getSwfVersion() > 8 && which == 1) ? m_pressedButton : m_focusButton;
  TrackedButton& other = &record == &m_pressedButton ? m_focusButton : m_pressedButton;
  std::int32_t state = buttonNewRecordState(transition);
  if (enabled) {
    bool act = true;
    // From SWF 9 on, both records can hold the same object. Roll over and roll out (0, 1, 6) are
    // then dropped, as they would overwrite the state reached through the other record, and a menu
    // drag out (8) becomes a release that ends in over.
    if (object.swfVersion() > 8 && buttonRecordObject(other) == &object) {
      if (transition == 0 || transition == 1 || transition == 6) {
        act = false;
      } else if (transition == 8) {
        transition = 3;
        state = 2;
      } else if (other.state == 3) {
        act = false;
      }
    }
    if (act) {
      setButtonState(object, state, false);
      runButtonTransition(object, transition);
    }
  } else {
    // A disabled button falls back to its up state without actions, events or sounds, and its
    // record becomes idle.
    state = 1;
    setButtonState(object, 1, false);
  }
  // The record advances even when act is false, so tracking keeps following the mouse while the
  // button's look and actions stay as they are.
  record.state = state;
  if (state == 1) {
    buttonReleaseObject(record);
  } else {
    buttonTakeObject(record, object);
  }
}

// Touches only the records whose visibility differs between the two states, so a child shown in
// both keeps its object. force merely passes the equal-state return: equal masks still place
// nothing, and a full build relies on the shown state being 0, which has no record flags.
void DisplayList::setButtonState(SObject& object, std::int32_t state, bool force) {
  if (object.m_characterType != kCharButton || object.m_character == nullptr) return;
  const std::int32_t shown = buttonState(object);
  if (shown == state && !force) return;
  const ScriptPlayer* movie = buttonMovie(object);
  if (movie != nullptr && movie->m_isActionScript3) {
    displayObjectHooks(*m_player).showButtonState(object, state);
  } else if (movie != nullptr) {
    const SCharacter& button = *object.m_character;
    const std::uint8_t oldMask = buttonStateMask(shown), newMask = buttonStateMask(state);
    const std::int32_t version = movie->swfVersion();
    ButtonRecord record;
    // Removal goes by depth and has to finish before the placing pass. If an outgoing and an
    // incoming record share a depth, a single mixed pass could remove the object just placed.
    for (ButtonRecordReader records(button, version); records.next(record);) {
      if ((record.flags & oldMask) && !(record.flags & newMask))
        removeObject(*m_player, &object, object.m_depth + record.depth, nullptr);
    }
    for (ButtonRecordReader records(button, version); records.next(record);) {
      if (!(record.flags & newMask) || (record.flags & oldMask)) continue;
      SCharacter* character = movie->findCharacter(record.id);
      // A record naming the button's own character would put the button inside itself.
      if (character == nullptr || character == object.m_character) continue;
      PlaceInfo info;
      info.character = character;
      // The removal above uses the same sum, so both must change together: a button at depth 5
      // keeps its record of depth 2 at 7.
      info.depth = object.m_depth + record.depth;
      info.matrix = record.matrix;
      info.colorTransform = record.colorTransform;
      info.blendMode = record.blendMode;
      info.flags = PlaceInfo::kHasCharacter | PlaceInfo::kHasMatrix | PlaceInfo::kHasColorTransform;
      placeObject(*m_player, &object, info);
    }
  }
  object.m_flags = (object.m_flags & ~kButtonStateMask) | (static_cast<std::uint32_t>(state) << kButtonStateShift);
}

// Gives a placed button the state of the tracking record that matches its character, parent, depth
// and ratio, or else 1 (up). A button rebuilt under the mouse thus stays over or pressed, and the
// record now refers to the new object.
void DisplayList::setPlacedButtonState(SObject& object) {
  std::int32_t state = 1;
  for (TrackedButton* record : {&m_focusButton, &m_pressedButton}) {
    if (record->character == nullptr || record->character != object.m_character) continue;
    if (record->parent.get() != object.parent() || record->depth != static_cast<std::int16_t>(object.m_depth) ||
        record->ratio != object.extra().ratio) {
      continue;
    }
    state = record->state;
    record->object = Vxgc::GC::getGC(&object)->getWeakRef(&object);
    break;
  }
  const ScriptPlayer* movie = buttonMovie(object);
  bool build = movie != nullptr && !movie->m_isActionScript3 && m_buttonStatesDepth < kMaxNestedButtonStates;
  // The characters under construction form a stack. Finding this one on it means the button is
  // nested in itself, perhaps through another (A holds B, B holds A), and building its children
  // would not end.
  for (std::int32_t i = 0; build && i < m_buttonStatesDepth; ++i) {
    if (m_buttonStatesBuilding[i] == object.m_character) build = false;
  }
  if (!build) {
    // A script-3 button's display object shows its state itself.
    object.m_flags = (object.m_flags & ~kButtonStateMask) | (static_cast<std::uint32_t>(state) << kButtonStateShift);
    return;
  }
  // The entry must be in place while setButtonState places children, and taken off again
  // afterwards, or later buttons would count as nested.
  m_buttonStatesBuilding[m_buttonStatesDepth++] = object.m_character;
  setButtonState(object, state, true);
  --m_buttonStatesDepth;
}

void DisplayList::runButtonTransition(SObject& object, std::int32_t transition) {
  // Keeps the index inside the nine entries of the event table.
  if (transition < 0 || transition > 8) return;
  const std::uint32_t event = kButtonTransitionEvents[transition];
  ScriptThread* timeline = object.m_thread;
  if (timeline == nullptr || timeline->m_player == nullptr) return;
  if (object.m_characterType == kCharButton && object.m_character != nullptr) {
    const SCharacter& button = *object.m_character;
    const std::int32_t version = timeline->m_player->swfVersion();
    // DefineButton2 actions can answer any transition; an older button's single block answers only
    // the release.
    if (button.tagCode == kDefineButton2Code) {
      buttonQueueConditionActions(*timeline, button, transition);
    } else if (transition == 3) {
      buttonQueueReleaseActions(*timeline, button, version);
    }
    if (version >= 6 && timeline->host().clipHandlesEvent(*timeline, event))
      timeline->host().queueClipEvent(*timeline, nullptr, event);
    buttonStartSound(*timeline, button, transition);
    return;
  }
  // A clip reacts here only if it is the root object of its own timeline.
  if ((object.m_characterType == kCharSprite || object.m_characterType == kCharScriptSprite) &&
      timeline->rootObject() == &object) {
    // A clip with "_up", "_over" and "_down" frames goes there; the event
    // is raised on its timeline either way.
    timeline->doClipEvent(event, 0, transition == 7 || transition == 8 ? 1 : 0, nullptr);
  }
}
