// media/sound/zr_speaker.h: ZRSpeaker, the speaker of a stream sound player
// on the host's audio queues: a queue in the stream's own format, made once
// two decoded nodes wait (or, resumed at the stream's end, once any
// waits), with two buffers that each take a whole node (a
// node longer than a buffer grows that buffer rather than being cut).
// Lock order: the speaker's lock, then its player's (bufferPlayed,
// isPlaying); the player calls start and resume without its own lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "media/sound/platform_speaker_base.h"
#include "platform/host/audio_queue.h"
#include "platform/host/critical_section.h"

class ZRSpeaker final : public PlatformSpeakerBase {
 public:
  static constexpr std::int32_t kSourceBytes = 8192;

  // sink: where the played sound goes (outlives the speaker); nowNs: the
  // host clock in nanoseconds.
  ZRSpeaker(SoundStreamPlayer* owner, AudioSink& sink, std::function<std::uint64_t()> nowNs);
  ~ZRSpeaker() override;

  bool prepare() override;
  void close() override;
  void stop() override { close(); }
  void pause() override;
  void resume() override;
  bool isPaused() override;
  void start(SoundBufferNode* node) override;

  // Plays one queued buffer now (the output's driver or a test); false when
  // none was queued.
  bool pump();
  [[nodiscard]] AudioQueue* queue() { return m_queue.get(); }
  [[nodiscard]] std::int32_t bufferCapacity() const { return m_bufferCapacity; }
  [[nodiscard]] std::int32_t waitingCount() const { return m_waitingCount; }

 private:
  void queueCallback(AudioQueueBuffer& buffer);
  void createQueue();

  AudioSink& m_sink;
  std::function<std::uint64_t()> m_nowNs;
  PlatformCriticalSection m_lock;  // the fields below and the node queue
  bool m_paused = false;
  std::unique_ptr<AudioQueue> m_queue;
  AudioQueueBuffer* m_buffers[2] = {};
  SoundBufferNode* m_waiting = nullptr;
  bool m_running = false;
  std::int32_t m_waitingCount = 0;
  std::int32_t m_bufferCapacity = 0;
};
