// platform/ios/player/zr_stage_input.cpp: the main view's conversions of
// queued input, handed to the player's main stage.
#include "platform/ios/player/zr_stage_input.h"

#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/input_event_data.h"
#include "player/core/player_view.h"
#include "player/core/sprax_key.h"
#include "player/display/display_list.h"

namespace {

// Pixels to twips; positions beyond the 32-bit range saturate.
std::int32_t pixelsToTwips(std::int32_t pixels) { return vmpi::armToInt32(double(pixels) * 20.0); }

}  // namespace

// The cast gives null both for a missing display list and for one of another type.
DisplayList* ZRStageInput::stage() const { return dynamic_cast<DisplayList*>(m_player.m_displayList); }

// Looked up anew for each event, so a stage replaced between two events receives the later one.
coreplayer::View* ZRStageInput::view() const {
  DisplayList* displayList = stage();
  return displayList != nullptr ? displayList->coreView() : nullptr;
}

void ZRStageInput::onMouseDown(std::int32_t x, std::int32_t y, std::int32_t clickCount) {
  // A press at pixel 120, 40 reaches the view as 2400, 800 twips.
  if (coreplayer::View* v = view()) static_cast<void>(v->onMouseDown(pixelsToTwips(x), pixelsToTwips(y), clickCount));
}

void ZRStageInput::onMouseUp(std::int32_t x, std::int32_t y, std::int32_t clickCount) {
  if (coreplayer::View* v = view()) static_cast<void>(v->onMouseUp(pixelsToTwips(x), pixelsToTwips(y), clickCount));
}

void ZRStageInput::onMouseMove(std::int32_t x, std::int32_t y, std::int32_t) {
  if (coreplayer::View* v = view()) static_cast<void>(v->onMouseMove(pixelsToTwips(x), pixelsToTwips(y), false));
}

SpraxKey ZRStageInput::keyOf(const ZRKeyRecord& key) {
  // The flags are read at the fixed positions 0 to 5, so the record must hold at least six, in the
  // order in which SpraxKey takes them.
  const bool* m = key.modifierFlags;
  return SpraxKey(key.keyCode, false, m[0], m[1], m[2], m[3], m[4], m[5], key.isDown, key.location);
}

void ZRStageInput::onKeyDown(const ZRKeyRecord& key, std::int32_t) {
  if (coreplayer::View* v = view()) static_cast<void>(v->onKeyDown(keyOf(key)));
}

// Text becomes a key press built from the same kind of record as a key down or up; the two extra
// numbers are not used.
void ZRStageInput::onKeyText(const ZRKeyRecord& key, std::int32_t, std::int32_t) {
  if (coreplayer::View* v = view()) static_cast<void>(v->onKeyPress(keyOf(key), false));
}

void ZRStageInput::onKeyUp(const ZRKeyRecord& key) {
  if (coreplayer::View* v = view()) static_cast<void>(v->onKeyUp(keyOf(key)));
}

void ZRStageInput::onTouchEvent(const TouchEventData& touch) {
  coreplayer::View* v = view();
  if (v == nullptr) return;
  // The queued record is const, so a copy is changed; all fields but the position reach the view
  // as they were queued.
  TouchEventData inTwips = touch;
  // NaN and infinities stay as they are: the touch handling's conversions
  // clamp them.
  inTwips.x = touch.x * 20.0f;
  inTwips.y = touch.y * 20.0f;
  static_cast<void>(v->onTouch(inTwips));
}

void ZRStageInput::onGestureEvent(const GestureEventData& gesture) {
  coreplayer::View* v = view();
  if (v == nullptr) return;
  GestureEventData inTwips = gesture;
  // Unlike a touch position, which is scaled as a floating-point value, this one goes through the
  // saturating integer conversion.
  inTwips.x = pixelsToTwips(gesture.x);
  inTwips.y = pixelsToTwips(gesture.y);
  static_cast<void>(v->onGesture(inTwips));
}
