// media/sound/time_scaler.h: TimeScaler, the overlap-add engine that shortens
// one channel of 16-bit audio by a factor: blocks of L input samples become
// P output samples, the stretch removed at the offset where the held tail
// correlates best with the new block, with a raised-cosine crossfade across
// the join. A partial input block waits for the next call.
#pragma once

#include <cstdint>

class TimeScaler {
 public:
  static constexpr int kInputCapacity = 3000;
  static constexpr int kOverlapCapacity = 6000;

  // A configured engine in system memory; factor must be at least 1.
  static TimeScaler* init(double factor, std::int32_t rate);
  static void destroy(TimeScaler* engine);

  // Output block length for a rate.
  static std::int32_t periodForRate(std::int32_t rate);

  void setFactor(double factor);
  // Shortens n samples of in into out. room is the output capacity in
  // samples on entry and the samples produced (or needed) on return; false
  // when out is too small, nothing then being consumed.
  bool process(const std::int16_t* in, std::int32_t n, std::int16_t* out, std::int32_t* room, bool flush);

  [[nodiscard]] std::int32_t pendingCount() const { return m_pendingCount; }
  [[nodiscard]] const std::int16_t* pending() const { return m_pending; }
  [[nodiscard]] std::int32_t outputBlock() const { return m_outputBlock; }
  [[nodiscard]] std::int32_t inputBlock() const { return m_inputBlock; }
  [[nodiscard]] std::int32_t heldCount() const { return m_heldCount; }

  // Writes the first P overlap values as samples (clamped to ±32767).
  void emitOutput(std::int16_t* out) const;
  // For tests: the overlap buffer.
  double* overlap() { return m_overlap; }

 private:
  TimeScaler() = default;
  void configure(double factor, std::int32_t rate);
  void setBlockSizes(std::int32_t outputBlock, std::int32_t inputBlock);
  void ensurePending();
  void processBlock(const std::int16_t* in, std::int16_t* out);
  void compressBlock(const std::int16_t* in, std::int16_t* out);

  std::int32_t m_rate = 8000;
  std::int32_t m_outputBlock = 0;  // P
  std::int32_t m_inputBlock = 0;   // L
  std::int32_t m_heldCount = 0;    // overlap values from P on not yet output
  double m_input[kInputCapacity] = {};
  double m_overlap[kOverlapCapacity] = {};
  std::int16_t* m_pending = nullptr;
  std::int32_t m_pendingCapacity = 0;
  double m_factor = 1;
  std::int32_t m_pendingCount = 0;
};
