// player/core/running_average.h: RunningAverage, the last eight samples of a
// non-negative millisecond duration with their running sum, for the frame and
// render statistics. An empty average takes its first sample in every slot,
// so the average is right at once; samples above 30000 ms (a stall, a sleep
// of the device) are never added.
#pragma once

#include <cstdint>

struct RunningAverage {
  static constexpr std::int32_t kSlots = 8;
  static constexpr std::uint32_t kMaxSampleMs = 30000;

  std::uint32_t sum = 0;
  std::int32_t qt = kSlots;  // slot the next sample replaces; kSlots: empty
  std::uint32_t q[kSlots] = {};

  void add(std::uint32_t sample) {
    if (sample > kMaxSampleMs) return;
    if (qt == kSlots) {
      for (std::uint32_t& slot : q) slot = sample;
      sum = sample * kSlots;
      qt = 0;
      return;
    }
    sum = sum - q[qt] + sample;
    q[qt] = sample;
    qt = (qt + 1) % kSlots;
  }
  [[nodiscard]] std::uint32_t average() const { return sum / kSlots; }
  [[nodiscard]] bool isEmpty() const { return qt == kSlots; }
  void clear() { *this = RunningAverage{}; }
};
