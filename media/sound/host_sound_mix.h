// media/sound/host_sound_mix.h: HostSoundMix, the mixer's output on the host:
// one queue of two 8192-byte buffers at 44100 Hz, 16-bit stereo, refilled by
// the mixer each time the queue returns a buffer. The queue's first start
// hands one full buffer and one of 32 frames, so output begins with about
// 47 ms queued. It is also the player core's PlatformSoundMix: the shell's
// audio step pumps the queue as the clock says buffers have played.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "media/sound/core_sound_mix.h"
#include "platform/host/audio_queue.h"
#include "player/core/platform_sound_mix.h"

class HostSoundMix final : public CoreSoundMix, public PlatformSoundMix {
 public:
  static constexpr std::uint32_t kBufferBytes = 8192;
  static constexpr std::uint32_t kPrimeBytes = 128;
  // sink: where the played sound goes (owned by the caller, outlives the
  // mixer). clockMs: the player's millisecond clock; nowNs: the same clock
  // in nanoseconds, in which the queue reports start times.
  HostSoundMix(CoreCriticalSectionBase& soundLock, AudioSink& sink, std::function<std::int32_t()> clockMs,
               std::function<std::uint64_t()> nowNs);
  ~HostSoundMix() override;

  // PlatformSoundMix: the shell's audio step plays the buffers that the
  // clock says are due (at most a few a step), which returns them to be
  // mixed again.
  [[nodiscard]] bool isOutputActive() const override { return outputRunning(); }
  void serviceOutput() override;
  // Plays one queued buffer now (tests and an output thread); false when
  // none was queued.
  bool pumpOutput();

  // The status of the last failed queue start; 0 after a stop.
  [[nodiscard]] int failureCode() const { return m_failureCode; }
  [[nodiscard]] AudioQueue* queue() { return m_queue.get(); }

 protected:
  bool platformStartOutput() override;
  void platformStopOutput() override;
  void platformEnqueue(int index) override;

 private:
  static constexpr std::intptr_t kFree = -1;
  static constexpr std::intptr_t kFreeFirstUse = -2;
  void queueCallback(AudioQueueBuffer& buffer);

  AudioSink& m_sink;
  std::function<std::uint64_t()> m_nowNs;
  std::unique_ptr<AudioQueue> m_queue;
  AudioQueueBuffer* m_buffers[2] = {};
  bool m_running = false;
  int m_failureCode = 0;
  float m_savedVolume = -1.0f;
  std::uint64_t m_serviceStartNs = 0;  // clock of the first service
  std::uint64_t m_framesPlayed = 0;    // since then
};
