// platform/ios/player/zr_stage_input.h: ZRStageInput, the player's main view
// as the input queue sees it (ZRInputView): it turns the queued records,
// whose positions are movie pixels, into stage twips and key records and
// hands them to the entries of the main stage's core view: pointer presses,
// releases and moves, touch points, gesture steps and keys. Without a main
// stage or its view the input goes nowhere. Owned by the runtime, next to
// the player.
#pragma once

#include <cstdint>

#include "platform/ios/player/input_records.h"

class CorePlayer;
class DisplayList;
struct SpraxKey;
namespace coreplayer {
class View;
}

class ZRStageInput final : public ZRInputView {
 public:
  explicit ZRStageInput(CorePlayer& player) : m_player(player) {}

  void onMouseDown(std::int32_t x, std::int32_t y, std::int32_t clickCount) override;
  void onMouseUp(std::int32_t x, std::int32_t y, std::int32_t clickCount) override;
  void onMouseMove(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
  void onKeyDown(const ZRKeyRecord& key, std::int32_t flags) override;
  void onKeyText(const ZRKeyRecord& key, std::int32_t first, std::int32_t second) override;
  void onKeyUp(const ZRKeyRecord& key) override;
  void onTouchEvent(const TouchEventData& touch) override;
  void onGestureEvent(const GestureEventData& gesture) override;

  // The key record of a queued key: its code is the character value, its
  // modifier flags Shift, Control, Alt, Command, keypad and toggle in order.
  [[nodiscard]] static SpraxKey keyOf(const ZRKeyRecord& key);

 private:
  // The player's main stage; null without one.
  [[nodiscard]] DisplayList* stage() const;
  // The main stage's core view; null without one.
  [[nodiscard]] coreplayer::View* view() const;

  CorePlayer& m_player;
};
