// api/display/sound_transform_object.h: zemplar::SoundTransformObject, the
// native object of sprax.media.SoundTransform: five Number gains stored as
// they are set (no range check, no rounding), and the conversions to and
// from the player's integer SoundXform that buttons, sprites and the sound
// classes use. The compiled constructor and pan are in the .cpp.
#pragma once

#include <cstdint>

#include "player/core/player_class_closure.h"
#include "player/core/sound_xform.h"

namespace zemplar {

class PlayerToplevel;

class SoundTransformObject final : public PlayerScriptObject {
 public:
  SoundTransformObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~SoundTransformObject() override;

  double get_volume() { return m_volume; }
  void set_volume(double value) { m_volume = value; }
  double get_leftToLeft() { return m_leftToLeft; }
  void set_leftToLeft(double value) { m_leftToLeft = value; }
  double get_leftToRight() { return m_leftToRight; }
  void set_leftToRight(double value) { m_leftToRight = value; }
  double get_rightToRight() { return m_rightToRight; }
  void set_rightToRight(double value) { m_rightToRight = value; }
  double get_rightToLeft() { return m_rightToLeft; }
  void set_rightToLeft(double value) { m_rightToLeft = value; }

  // Each gain times 100, truncated toward zero to 32 bits (NaN 0, beyond
  // the range saturated); leftToRight is the left input into the right
  // output (rl), rightToLeft the right input into the left output (lr).
  static void toSoundXform(SoundXform& out, const SoundTransformObject& in);
  // The inverse: each gain the integer divided by 100.
  static void fromSoundXform(SoundTransformObject& out, const SoundXform& in);

  // A new SoundTransform made as script makes one with no arguments, then
  // filled from the record.
  [[nodiscard]] static SoundTransformObject* newFrom(PlayerToplevel* toplevel, const SoundXform& transform);

  double m_volume = 0;
  double m_leftToLeft = 0;
  double m_leftToRight = 0;
  double m_rightToRight = 0;
  double m_rightToLeft = 0;
};

class SoundTransformClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 95;

  explicit SoundTransformClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(SoundTransformObject))) SoundTransformObject(ivtable, prototype);
  }
};

}  // namespace zemplar
