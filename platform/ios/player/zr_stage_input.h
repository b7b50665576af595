// platform/ios/player/zr_stage_input.h: ZRStageInput, the player's main view
// as the input queue sees it (ZRInputView): it turns the queued records,
// whose positions are movie pixels, into stage twips and key records and
// hands them to the events API's input routing. Which objects take the input
// it asks of its targets: until the display list answers hit tests and
// focus, the stage's script object takes pointer and touch input and keys.
// Owned by the runtime, next to the player's core.
#pragma once

#include <cstdint>
#include <memory>

#include "api/events/input_router.h"
#include "platform/ios/player/input_records.h"

struct SpraxKey;

class ZRStageInput final : public ZRInputView {
 public:
  // targets may be null: the core's stage takes everything.
  ZRStageInput(zemplar::PlayerDudCore* core, zemplar::InputTargets* targets = nullptr);
  ~ZRStageInput() override;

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
  std::unique_ptr<zemplar::InputTargets> m_stageTargets;
  std::unique_ptr<zemplar::InputRouter> m_router;
};
