// player/core/sound_lag_corrector.h: the lag corrector of frames paced by a
// streaming sound. When the root timeline plays a stream sound, the sound's
// position decides how many frames a cycle runs; the corrector keeps the last
// five lags of the frame clock behind the schedule and, when they show a
// steady lag (11 to 999 ms, the largest sample discarded so that one late
// cycle adds nothing), adds frames to catch up. It also owns the conversion
// of a stream sound's sample count to milliseconds.
#pragma once

#include <cstdint>

// The duration in ms of sampleCount samples at the SWF sound-rate code
// (0 5.5 kHz, 1 11 kHz, 2 22 kHz, 3 44 kHz): the count scaled to 44.1 kHz,
// times 10, divided by 441, in integer arithmetic. Codes outside 0..3 are
// taken as 3.
[[nodiscard]] std::int32_t streamSoundDurationMs(std::uint32_t sampleCount, std::int32_t rateCode);

struct SoundLagCorrector {
  static constexpr std::int32_t kSamples = 5;

  std::int32_t samples[kSamples] = {};  // the ring of the last lags, ms
  std::int32_t index = 0;               // next slot, 0..4

  // Records lagMs and answers the frames to add. intervalMs is the root
  // movie's frame interval, soundDurationMs the stream sound's duration
  // (streamSoundDurationMs). A duration of 0 or less adds nothing instead of
  // dividing by it. A disturbance (no steady lag, yet a positive sample)
  // clears the ring so the corrector starts afresh.
  [[nodiscard]] std::int32_t correct(std::int32_t lagMs, double intervalMs, std::int32_t soundDurationMs);
};
