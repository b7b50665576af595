// media/sound/sound_estimate.cpp: frame counts from a sound's bytes: PCM by
// frame size, ADPCM by its code size, MP3 by walking frame headers,
// Nellymoser four frames a byte.
#include "media/sound/sound_estimate.h"

#include <cmath>
#include <cstdint>

#include "media/sound/sound_record.h"
#include "player/swf/mp3_frame.h"

namespace {

constexpr int kMp3HeaderBytes = 4;

double estimateMp3(const SoundRecord& sound) {
  const double rate = soundNominalRate(sound.format);
  double estimate = 0;
  std::int64_t at = 0;
  const std::int64_t length = sound.dataLength;
  while (at + kMp3HeaderBytes <= length) {
    Mp3FrameHeader header;
    if (!parseMp3FrameHeader(sound.data + at, header) || header.sampleRate <= 0) {
      ++at;
      continue;
    }
    estimate += double(header.samplesPerFrame) * rate / double(header.sampleRate);
    // A header always advances: the walk ends on any data.
    at += header.frameSizeBits / 8 > 0 ? header.frameSizeBits / 8 : 1;
  }
  return estimate;
}

}  // namespace

void estimateSampleCount(SoundRecord& sound) {
  double estimate = 0;
  const std::int64_t length = sound.data != nullptr ? std::int64_t(sound.dataLength) : 0;
  if (length > 0) {
    switch (soundFormatCode(sound.format)) {
      case kSoundPcm:
      case kSoundPcmLittleEndian:
        estimate = double(length / soundFrameBytes(sound.format));
        break;
      case kSoundAdpcm: {
        const int bitsPerCode = (sound.data[0] >> 6) + 2;
        estimate = double(length * 8 / bitsPerCode / soundChannels(sound.format));
        break;
      }
      case kSoundMp3:
        estimate = estimateMp3(sound);
        break;
      case kSoundNelly16k:
      case kSoundNelly8k:
      case kSoundNelly:
        estimate = double(length * 4);
        break;
      default:
        break;
    }
  }
  sound.estimatedCount = estimate;
  if (double(sound.sampleCount) > estimate) sound.sampleCount = std::int32_t(std::lround(estimate));
}
