// media/sound/silent_sound_mix.h: a mixer whose output takes every buffer
// and keeps nothing. Whoever drives it pulls as the speaker's thread would,
// by mixing buffers; headless runs, fuzzing and measurements use it.
#pragma once

#include "media/sound/core_sound_mix.h"
#include "platform/host/critical_section.h"

class SilentSoundMix final : public CoreSoundMix {
 public:
  explicit SilentSoundMix(PlatformCriticalSection& lock) : CoreSoundMix(lock, [] { return 0; }) {}
  ~SilentSoundMix() override { stopOutput(); }
  bool platformStartOutput() override { return true; }
  void platformStopOutput() override {}
  void platformEnqueue(int) override {}
};
