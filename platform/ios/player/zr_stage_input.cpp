// platform/ios/player/zr_stage_input.cpp: the main view's conversions of
// queued input, and the stand-in targets of a display list that does not
// answer hit tests yet.
#include "platform/ios/player/zr_stage_input.h"

#include "api/events/event_dispatcher_object.h"
#include "gc/arm_numeric.h"
#include "player/core/player_dud_core.h"
#include "player/core/sprax_key.h"

namespace {

// Pixels to twips; positions beyond the 32-bit range saturate.
std::int32_t pixelsToTwips(std::int32_t pixels) { return vmpi::armToInt32(double(pixels) * 20.0); }

// Everything goes to the stage's script object (none before a Stage exists).
class StageOnlyTargets final : public zemplar::InputTargets {
 public:
  explicit StageOnlyTargets(zemplar::PlayerDudCore* core) : m_core(core) {}
  zemplar::EventDispatcherObject* objectUnderPoint(std::int32_t, std::int32_t) override { return nullptr; }
  zemplar::EventDispatcherObject* stageObject() override {
    return zemplar::EventDispatcherObject::asDispatcher(m_core->getStage());
  }
  zemplar::EventDispatcherObject* focusObject() override { return nullptr; }
  zemplar::EventDispatcherObject* rootObject() override { return stageObject(); }

 private:
  zemplar::PlayerDudCore* m_core;
};

}  // namespace

ZRStageInput::ZRStageInput(zemplar::PlayerDudCore* core, zemplar::InputTargets* targets) {
  if (targets == nullptr) {
    m_stageTargets = std::make_unique<StageOnlyTargets>(core);
    targets = m_stageTargets.get();
  }
  m_router = std::make_unique<zemplar::InputRouter>(core, *targets);
}

ZRStageInput::~ZRStageInput() = default;

void ZRStageInput::onMouseDown(std::int32_t x, std::int32_t y, std::int32_t clickCount) {
  static_cast<void>(
      m_router->pointerEvent(zemplar::InputRouter::PointerKind::kPress, pixelsToTwips(x), pixelsToTwips(y), clickCount));
}

void ZRStageInput::onMouseUp(std::int32_t x, std::int32_t y, std::int32_t clickCount) {
  static_cast<void>(m_router->pointerEvent(zemplar::InputRouter::PointerKind::kRelease, pixelsToTwips(x),
                                           pixelsToTwips(y), clickCount));
}

void ZRStageInput::onMouseMove(std::int32_t x, std::int32_t y, std::int32_t) {
  static_cast<void>(
      m_router->pointerEvent(zemplar::InputRouter::PointerKind::kMove, pixelsToTwips(x), pixelsToTwips(y), 0));
}

SpraxKey ZRStageInput::keyOf(const ZRKeyRecord& key) {
  const bool* m = key.modifierFlags;
  return SpraxKey(key.keyCode, false, m[0], m[1], m[2], m[3], m[4], m[5], key.isDown, key.location);
}

void ZRStageInput::onKeyDown(const ZRKeyRecord& key, std::int32_t) { static_cast<void>(m_router->keyDown(keyOf(key))); }

void ZRStageInput::onKeyText(const ZRKeyRecord& key, std::int32_t, std::int32_t) {
  static_cast<void>(m_router->keyPress(keyOf(key), false));
}

void ZRStageInput::onKeyUp(const ZRKeyRecord& key) { static_cast<void>(m_router->keyUp(keyOf(key))); }

void ZRStageInput::onTouchEvent(const TouchEventData& touch) {
  TouchEventData inTwips = touch;
  // NaN and infinities stay as they are: the routing's conversions clamp them.
  inTwips.x = touch.x * 20.0f;
  inTwips.y = touch.y * 20.0f;
  static_cast<void>(m_router->touchEvent(inTwips));
}

void ZRStageInput::onGestureEvent(const GestureEventData& gesture) {
  GestureEventData inTwips = gesture;
  inTwips.x = pixelsToTwips(gesture.x);
  inTwips.y = pixelsToTwips(gesture.y);
  static_cast<void>(m_router->gestureEvent(inTwips));
}
