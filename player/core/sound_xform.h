// player/core/sound_xform.h: SoundXform, the integer sound transform the
// player keeps for buttons, timelines' streaming sounds and channels: five
// 32-bit gains in hundredths (100 is 1.0). The mixer applies it; script
// SoundTransform objects convert to and from it.
#pragma once

#include <cstdint>

struct SoundXform {
  std::int32_t volume = 100;  // overall gain
  std::int32_t ll = 100;      // left input into the left output
  std::int32_t lr = 0;        // right input into the left output
  std::int32_t rl = 0;        // left input into the right output
  std::int32_t rr = 100;      // right input into the right output

  friend bool operator==(const SoundXform&, const SoundXform&) = default;
};
