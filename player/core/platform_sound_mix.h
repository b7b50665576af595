// player/core/platform_sound_mix.h: PlatformSoundMix, the platform's sound
// mixer as the player's ticks see it: whether its output runs, and the
// service of its output queue that each play step gives it. The mixer itself
// (its voices, buffers and device) belongs to the platform; the globals only
// point at it (CoreGlobals::getSoundMix). Main thread only.
#pragma once

class PlatformSoundMix {
 public:
  virtual ~PlatformSoundMix() = default;
  // True while the audio output runs and its queue needs servicing.
  [[nodiscard]] virtual bool isOutputActive() const = 0;
  // Refills the output queue's free buffers. Called at most once a tick.
  virtual void serviceOutput() = 0;
};

// The audio step of a tick: one service of the output queue while the mixer
// reports its output active; nothing without a mixer.
inline void serviceSoundOutput(PlatformSoundMix* mix) {
  if (mix != nullptr && mix->isOutputActive()) mix->serviceOutput();
}
