// media/sound/audio_latency_estimator.h: AudioLatencyEstimator, the jitter
// buffer target of a stream's audio: the spread of arrival delays measured in
// sixteen windows of 10 s of message durations, the completed windows
// weighted towards the newest. Constant state; the stream player's lock
// guards it.
#pragma once

#include <array>
#include <cstdint>

class AudioLatencyEstimator {
 public:
  static constexpr int kWindows = 16;
  static constexpr std::int32_t kWindowLength = 10000;  // ms of message durations
  static constexpr std::int32_t kMinLatency = 120;      // ms
  static constexpr std::int32_t kMaxLatency = 3000;     // ms

  AudioLatencyEstimator() { resetAll(); }
  void resetAll();
  // A message stamped timestamp (media ms) of duration ms arrived at nowMs
  // on the millisecond clock.
  void addMessage(std::uint32_t timestamp, std::int32_t duration, std::uint32_t nowMs);
  // Starts the current window's measure afresh.
  void resetWindow();
  // A break in the stream: the next message starts a new measure, the
  // spread seen so far is kept.
  void discontinuity();
  // The target in ms, kMinLatency to kMaxLatency.
  [[nodiscard]] std::int32_t estimate() const;
  [[nodiscard]] int currentWindow() const { return m_current; }

 private:
  struct Window {
    double minimum, maximum, spread;
  };
  void clear(Window& w);
  int m_current = 0;
  std::int32_t m_accumulated = 0;
  std::array<Window, kWindows> m_windows{};
};
