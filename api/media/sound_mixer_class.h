// api/media/sound_mixer_class.h: the statics of sprax.media.SoundMixer over
// the player's mixer: the global transform and buffer time (guarded by the
// stage owner's access), stopping the sounds the caller may reach, the test
// for sounds it may not, and computeSpectrum's waveform or spectrum of the
// last mixed buffer. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "player/core/player_class_closure.h"

namespace zemplar {

class ByteArrayObject;
class SoundTransformObject;

class SoundMixerObject final : public PlayerScriptObject {
 public:
  SoundMixerObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
};

class SoundMixerClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 96;
  static constexpr int kSpectrumSamples = 512;

  explicit SoundMixerClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  std::int32_t get_bufferTime();
  // RangeError 2027 for a negative value; SecurityError 2070 for code that
  // may not reach the stage owner.
  void set_bufferTime(std::int32_t bufferTime);
  SoundTransformObject* get_soundTransform();
  // TypeError 2007 ("sndTransform") for null; then as set_bufferTime.
  void set_soundTransform(SoundTransformObject* transform);
  void stopAll();
  bool areSoundsInaccessible();
  // 256 left then 256 right floats into outputArray (length 2048, position
  // 0): the waveform, or with FFTMode the scaled log magnitude of the real
  // part of each bin of a 2048-point transform.
  void computeSpectrum(ByteArrayObject* outputArray, bool FFTMode, std::int32_t stretchFactor);

  // The 512 values computeSpectrum writes for the samples (left then right,
  // each 512 values in -1 ... 1).
  static void spectrumValues(const float* samples, bool fftMode, std::int32_t stretchFactor, float* out);

 private:
  void requireStageOwnerAccess();
};

}  // namespace zemplar
