// api/media/camera_microphone_classes.h: the class objects of
// sprax.media.Camera and Microphone. There is no capture on this platform:
// their instance factories refuse with TypeError 2007 naming "Camera
// Disabled" or "Microphone Disabled", so no instance of either exists.
#pragma once

#include <cstdint>

#include "player/core/player_class_closure.h"

namespace zemplar {

class CameraClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 335;
  explicit CameraClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class MicrophoneClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 340;
  explicit MicrophoneClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
