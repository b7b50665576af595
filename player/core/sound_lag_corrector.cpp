// player/core/sound_lag_corrector.cpp: the stream sound's lag corrector.
#include "player/core/sound_lag_corrector.h"

#include <cmath>

#include "gc/arm_numeric.h"

// Converts a stream sound's sample count to milliseconds, and keeps a ring of recent lags from
// which a frame count is worked out. The count is widened to 64 bits before the shift, so scaling
// cannot overflow, and a result past the 32-bit maximum is clamped: 11025 samples at code 1 shift
// to 44100 and give 1000 ms. The caller passes such a duration to SoundLagCorrector::correct,
// which uses it as a divisor.
std::int32_t streamSoundDurationMs(std::uint32_t sampleCount, std::int32_t rateCode) {
  const int shift = rateCode >= 0 && rateCode <= 3 ? 3 - rateCode : 0;
  const std::uint64_t at44 = std::uint64_t(sampleCount) << shift;
  const std::uint64_t ms = at44 * 10 / 441;
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : std::int32_t(ms);
}

std::int32_t SoundLagCorrector::correct(std::int32_t lagMs, double intervalMs, std::int32_t soundDurationMs) {
  samples[index] = lagMs;
  index = (index + 1) % kSamples;

  std::int64_t sum = 0;
  // Starting from zero keeps negative lags out of the maximum: when no sample is positive, nothing
  // is taken off the sum.
  std::int32_t largest = samples[0] > 0 ? samples[0] : 0;
  for (std::int32_t sample : samples) {
    sum += sample;
    if (sample > largest) largest = sample;
  }
  // The mean without the largest sample (four of five when they are positive).
  const std::int64_t steadyLag = (sum - largest) / 4;
  if (steadyLag >= 11 && steadyLag <= 999) {
    if (soundDurationMs <= 0) return 0;
    const std::int64_t lead =
        std::int64_t(vmpi::armToInt32(intervalMs)) + std::int64_t(std::nearbyint(intervalMs * 0.5)) + steadyLag;
    return std::int32_t(lead / soundDurationMs);
  }
  if (largest > 0) {
    for (std::int32_t& sample : samples) sample = 0;
  }
  return 0;
}
