// player/core/input_event_data.h: the records of one touch point and of one
// gesture step as the platform's stage view produces them and the typed
// dispatch of the events API reads them. A gesture record holds a counted
// reference on its type name (one of the core's interned gesture names)
// while it lives; everything else is plain data.
#pragma once
#include <cstdint>

namespace zemplar {
class String;
}

struct TouchEventData {
  // Values of stage.
  static constexpr std::uint8_t kMoved = 0;  // moved or stationary
  static constexpr std::uint8_t kBegan = 1;
  static constexpr std::uint8_t kEnded = 2;  // ended or cancelled

  float x = 0;  // stage position of the touch
  float y = 0;
  float contactX = 0;  // contact size
  float contactY = 0;
  float pressure = 0;
  std::int32_t id = 0;  // touch point id, never reused within a run
  std::uint8_t stage = kMoved;
  bool primaryPoint = false;
};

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
  std::uint8_t phase = 0;  // phase bits
  std::int32_t x = 0;      // stage position, truncated toward zero
  std::int32_t y = 0;
  std::uint8_t isTransform = 0;  // 0 a plain gesture; else transform or press-and-tap values
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  float offsetX = 0;  // the tap position of a press-and-tap gesture
  float offsetY = 0;
  float rotation = 0;  // degrees
  bool isContinuing = false;  // set by the player's queue
};
