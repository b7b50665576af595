// net/rtmp/stream/stream_statistics.h: the figures a stream keeps about its
// traffic and playback: StreamRateMeter, the estimator behind every byte
// and bit rate (a ring of timed samples), and StreamFpsStats, the frame
// rate over the last 16 shown frames. Neither locks: the stream guards its
// meters with m_countersLock and its frame record with m_statsLock, for
// feeders and readers alike.
#pragma once
#include <cstdint>

// A meter is used either with media timestamps (the first 64 slots, times
// given by the caller) or with the RTMP millisecond clock (all 128 slots),
// never both. A slot whose time is 0 is empty.
class StreamRateMeter {
 public:
  static constexpr std::uint32_t kSlots = 128;
  static constexpr std::uint32_t kMediaSlots = 64;
  // Marker kinds: the server's user control events 31 and 32 bracket a gap
  // in which nothing was sent.
  static constexpr std::uint16_t kGapStart = 31;
  static constexpr std::uint16_t kGapEnd = 32;

  struct Sample {
    std::uint32_t time = 0;  // ms
    double value = 0;
    std::uint16_t kind = 0;  // 0: a value; else a marker kind
  };

  void reset();

  // ---- media-time meter ----
  // traceStatistics: the statistics trace is on, so the meter keeps the
  // average of the rate sampled every 63 samples.
  void addTimed(std::uint32_t value, std::uint32_t timeMs, std::uint8_t type, bool traceStatistics);
  // Bytes per second over the 64 samples; 0 until there are 64.
  [[nodiscard]] double rate() const;
  [[nodiscard]] std::uint32_t averageRate() const;

  // ---- clock meter ----
  void add(std::uint32_t value, std::uint8_t type);
  void addMarker(std::uint16_t kind);
  // Bytes per second over the last one to two seconds.
  [[nodiscard]] double recentRate() const;
  // Bytes per second over the ring with the marked gaps left out.
  [[nodiscard]] double gapFreeRate() const;
  [[nodiscard]] double total() const { return m_total; }

  std::uint32_t m_count = 0;
  double m_total = 0;
  // 64-bit: at a few megabytes per second the sampled rates of a long
  // stream add up past 2^32.
  std::uint64_t m_rateSum = 0;
  std::uint32_t m_rateCount = 0;
  Sample m_samples[kSlots];
  std::uint8_t m_lastType = 0;
};

// Frames per second from the clock times of the last 16 shown frames.
struct StreamFpsStats {
  // shown: a frame was shown at now; else the periodic update, which lets
  // the rate decay while no frame comes and restarts after 4 s without one.
  void record(bool shown, std::uint32_t now);
  // Two decimals of the mean of the rates computed since the last restart.
  [[nodiscard]] double averageFps() const;

  double m_currentFps = 0;
  double m_fpsSum = 0;
  std::uint32_t m_fpsCount = 0;
  std::uint32_t m_minTime = 0;
  std::uint32_t m_maxTime = 0;
  std::uint32_t m_frameCount = 0;
  std::uint32_t m_frameTimes[16] = {};
};
