// player/swf/sound_channel_settings.h: the part of a playing-sound record that
// a SOUNDINFO record sets (sync flags, in and out points, loop count, the
// envelope). The sound subsystem's channel embeds it; the SWF reader fills it.
#pragma once

#include <cstdint>

struct SoundEnvelopePoint {
  std::uint32_t position44 = 0;  // in 44 kHz samples
  std::uint16_t leftLevel = 0, rightLevel = 0;
};

struct SoundChannelSettings {
  static constexpr int kMaxEnvelopePoints = 8;

  std::uint8_t syncFlags = 0;  // bit 0 no-multiple, bit 1 stop (the SOUNDINFO flags >> 4)
  std::uint32_t inPoint = 0;
  std::uint32_t outPoint = 0x7FFFFFFF;  // 44 kHz frames; no end unless the record sets one
  std::uint16_t loopCount = 0;
  std::uint8_t envelopeCount = 0;  // points kept: at most 8 whatever the record holds
  SoundEnvelopePoint envelope[kMaxEnvelopePoints] = {};
};
