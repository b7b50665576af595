// platform/ios/player/input_records.h: the records that the stage view hands
// to the player for a touch point and a gesture step, the key record of a
// queued key press, and ZRInputView, the receiving end of the queued input
// (the player's main view). The stage view fills the records; the player
// copies them into its input queue (zr_player.h).
#pragma once
#include <cstdint>

namespace zemplar {
class String;
}

struct TouchEventData {
  float x = 0;  // movie point of the touch
  float y = 0;
  float contactX = 0;
  float contactY = 0;
  float pressure = 0;
  std::int32_t id = 0;     // touch point id, never reused within a run
  std::uint8_t stage = 0;  // 1 began, 0 moved or stationary, 2 ended or cancelled
  bool primaryPoint = false;
};

// One gesture step. The record holds a counted reference on its type string
// (one of the player's interned gesture names) while it lives.
struct GestureEventData {
  static constexpr std::uint8_t kPhaseUpdate = 1;
  static constexpr std::uint8_t kPhaseBegin = 2;
  static constexpr std::uint8_t kPhaseEnd = 4;
  static constexpr std::uint8_t kPhaseAll = 8;  // a gesture without phases

  GestureEventData() = default;
  GestureEventData(const GestureEventData& other);
  GestureEventData& operator=(const GestureEventData& other);
  ~GestureEventData();
  // Takes a reference on the new type and drops the one on the old.
  void setType(zemplar::String* newType);

  zemplar::String* type = nullptr;
  std::uint8_t phase = 0;
  std::int32_t x = 0;  // stage-view points, truncated toward zero
  std::int32_t y = 0;
  std::uint8_t isTransform = 0;  // 1 for zoom, rotate, pan and swipe
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  float offsetX = 0;
  float offsetY = 0;
  float rotation = 0;  // degrees
  bool isContinuing = false;  // set by the player's queue
};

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
