// platform/ios/player/input_records.h: the key record of a queued key press
// and ZRInputView, the receiving end of the queued input
// (the player's main view). The stage view fills the records; the player
// copies them into its input queue (zr_player.h).
#pragma once
#include <cstdint>

#include "player/core/input_event_data.h"

// The key fields of a queued key press, at the values the queue starts them with.
struct ZRKeyRecord {
  std::int32_t keyCode = 0;
  std::int32_t charCode = -1;
  bool modifierFlags[6] = {};
  bool isRepeat = false;
  bool isDown = true;
  std::int32_t location = 0;
  std::int32_t reserved = 0;
};

// The player's main view as the input queue sees it.
class ZRInputView {
 public:
  virtual ~ZRInputView() = default;
  virtual void onMouseDown(std::int32_t x, std::int32_t y, std::int32_t clickCount) = 0;
  virtual void onMouseUp(std::int32_t x, std::int32_t y, std::int32_t clickCount) = 0;
  virtual void onMouseMove(std::int32_t x, std::int32_t y, std::int32_t buttons) = 0;
  virtual void onKeyDown(const ZRKeyRecord& key, std::int32_t flags) = 0;
  virtual void onKeyText(const ZRKeyRecord& key, std::int32_t first, std::int32_t second) = 0;
  virtual void onKeyUp(const ZRKeyRecord& key) = 0;
  virtual void onTouchEvent(const TouchEventData& touch) = 0;
  virtual void onGestureEvent(const GestureEventData& gesture) = 0;
};
