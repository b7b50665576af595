// platform/host/audio_queue.h: AudioQueue, the host's stand-in for the
// phone's output audio queues: buffers the program fills and enqueues, played
// in order into an AudioSink (a null sink, a WAV file), each returned to the
// queue's callback once played. Nothing plays by itself: whoever drives the
// output pumps the queue (a service paced by the clock, an output thread, or
// a test by hand). The queue's own lock guards its buffer queue; the callback
// runs on the pumping thread without it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct AudioStreamFormat {
  std::int32_t sampleRate = 44100;
  std::int32_t channels = 2;
  std::int32_t bitsPerChannel = 16;
  [[nodiscard]] std::int32_t bytesPerFrame() const { return channels * bitsPerChannel / 8; }
};

// Where played audio goes. open fails when the output cannot be had.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  [[nodiscard]] virtual bool open(const AudioStreamFormat& format) = 0;
  virtual void write(const std::uint8_t* bytes, std::size_t length) = 0;
  virtual void close() {}
};

// Takes everything and keeps nothing.
class NullAudioSink final : public AudioSink {
 public:
  bool open(const AudioStreamFormat&) override { return true; }
  void write(const std::uint8_t*, std::size_t length) override { m_bytes += length; }
  [[nodiscard]] std::uint64_t bytesWritten() const { return m_bytes; }

 private:
  std::uint64_t m_bytes = 0;
};

// Writes exactly what it is given to a WAV file of the first format opened;
// the sizes in the header are set at each close and at destruction.
class WavFileSink final : public AudioSink {
 public:
  explicit WavFileSink(std::string path) : m_path(std::move(path)) {}
  ~WavFileSink() override;
  // Replaces the file at path with a WAV of the format holding no samples;
  // false when it cannot be written whole.
  [[nodiscard]] static bool writeEmpty(const std::string& path, const AudioStreamFormat& format);
  bool open(const AudioStreamFormat& format) override;
  void write(const std::uint8_t* bytes, std::size_t length) override;
  void close() override;

 private:
  void finishHeader();
  std::string m_path;
  std::FILE* m_file = nullptr;
  std::uint64_t m_dataBytes = 0;
  std::mutex m_lock;
};

struct AudioQueueBuffer {
  std::vector<std::uint8_t> data;  // capacity bytes
  std::uint32_t byteSize = 0;      // bytes to play
  std::intptr_t userData = 0;
};

class AudioQueue {
 public:
  using Callback = std::function<void(AudioQueue&, AudioQueueBuffer&)>;
  // Status codes of the operations (0: success).
  static constexpr int kOk = 0;
  static constexpr int kCannotOpen = -66681;  // the sink refused the format
  static constexpr int kNotRunning = -66632;

  // nowNs: the host clock in nanoseconds, which start times are given in.
  AudioQueue(const AudioStreamFormat& format, Callback callback, AudioSink& sink, std::function<std::uint64_t()> nowNs);
  ~AudioQueue();
  AudioQueue(const AudioQueue&) = delete;
  AudioQueue& operator=(const AudioQueue&) = delete;

  [[nodiscard]] AudioQueueBuffer* allocateBuffer(std::uint32_t capacity);
  // Queues the buffer; startNs (may be null) receives when it starts
  // playing after what is queued before it.
  int enqueue(AudioQueueBuffer* buffer, std::optional<std::uint64_t>* startNs = nullptr);
  int start();
  // Drops what is queued; the sink is closed.
  void stop();
  void flush() {}
  void setVolume(float volume) { m_volume = volume; }
  [[nodiscard]] float volume() const { return m_volume; }
  [[nodiscard]] const AudioStreamFormat& format() const { return m_format; }
  [[nodiscard]] bool running() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_running;
  }

  // Plays the oldest queued buffer into the sink and hands it back to the
  // callback; false when none was queued or the queue does not run.
  bool pump();
  [[nodiscard]] std::size_t queuedCount();

 private:
  AudioStreamFormat m_format;
  Callback m_callback;
  AudioSink& m_sink;
  std::function<std::uint64_t()> m_nowNs;
  std::vector<std::unique_ptr<AudioQueueBuffer>> m_buffers;
  std::mutex m_lock;
  std::deque<AudioQueueBuffer*> m_queued;
  std::uint64_t m_playedUntilNs = 0;  // when what is queued has played
  bool m_running = false;
  float m_volume = 1.0f;
};
