// player/display/button_keys.cpp: condition records of buttons read for a
// key, and the stage's buttons offered a key press.
#include "player/display/button_keys.h"

#include <algorithm>

#include "platform/host/behavior_list.h"
#include "player/core/core_player.h"
#include "player/core/sprax_key.h"
#include "player/display/button_records.h"
#include "player/display/display_list.h"
#include "player/display/focus.h"
#include "player/display/s_object.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"

namespace {

std::int32_t readU16(const std::uint8_t* data, std::int32_t at) { return data[at] | data[at + 1] << 8; }

// The frame action list of the player (the queue button actions join).
constexpr int kFrameActionList = 2;

// A clip acting as a button takes the key when its timeline handles the
// key-press clip event for it. Clip actions name their key in one byte: a
// character beyond it matches none (rather than the one of its low byte).
bool clipTakesKey(SObject& object, const SpraxKey& key) {
  ScriptThread* timeline = object.thread();
  if (timeline == nullptr || key.keyValue <= 0 || key.keyValue > 0xFF || !object.actsAsButton()) return false;
  return timeline->doClipEvent(kClipEventKeyPress, key.keyValue, 0, nullptr);
}

}  // namespace

bool findButtonKeyActions(const std::uint8_t* data, std::int32_t length, std::int32_t keyCode,
                          ButtonKeyActions& out) {
  if (data == nullptr || length < 2 || keyCode == 0) return false;
  std::int32_t at = readU16(data, 0);
  if (at == 0) return false;
  // Each record needs its size and condition words inside the data; a size
  // below 4 (other than the last record's 0) cannot advance the walk.
  while (at >= 2 && at <= length - 4) {
    const std::int32_t size = readU16(data, at);
    const std::int32_t condition = readU16(data, at + 2);
    if (size != 0 && size < 4) return false;
    const std::int32_t codeAt = at + 4;
    const std::int32_t codeLength = size == 0 ? length - codeAt : std::min(size - 4, length - codeAt);
    if ((condition >> 9) == keyCode) {
      out = ButtonKeyActions{codeAt, codeLength};
      return true;
    }
    if (size == 0) return false;
    at += size;
  }
  return false;
}

bool offerKeyToButtons(DisplayList& displayList, const SpraxKey& key) {
  SObject* root = displayList.root();
  if (root == nullptr) return false;
  bool tabIndexSeen = false;
  TabbableList buttons(Vxgc::GC::getGC(root), 128);
  collectTabbables(displayList, *root, tabIndexSeen, buttons);
  for (std::uint32_t i = 0; i < buttons.length(); ++i) {
    SObject* object = buttons.get(i);
    if (clipTakesKey(*object, key)) {
      displayList.player().notifyDoActionsManager(false);
      return true;
    }
    ScriptThread* timeline = object->thread();
    const SCharacter* button = object->m_character;
    if (object->m_characterType != kCharButton || button == nullptr || button->tagCode != kDefineButton2Code ||
        !button->hasData() || timeline == nullptr || timeline->m_player == nullptr)
      continue;
    ButtonKeyActions actions;
    if (!findButtonKeyActions(button->data, button->dataLength, key.keyValue, actions)) continue;
    if (actions.length > 0) {
      timeline->host().queueTimelineActions(kFrameActionList, *timeline, button->data + actions.offset,
                                            button->streamPosition + actions.offset, -1, actions.length);
    }
    displayList.player().notifyDoActionsManager(false);
    return true;
  }
  return false;
}
