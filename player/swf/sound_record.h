// player/swf/sound_record.h: SoundRecord, the description of one sound that
// decompressors, channels and the sound objects share, with the meaning of
// its format word. The record belongs to whoever describes the sound (a
// sound character keeps its own); a decompressor keeps a pointer to it and
// never frees it. It lives with the SWF reader, which describes the sounds
// of movies; the sound layer above decodes and mixes them.
#pragma once

#include <cstdint>

class ScriptSecurityContext;

// Format codes: the format word masked with 0xFFF0.
enum SoundFormatCode : std::int32_t {
  kSoundPcm = 0,
  kSoundAdpcm = 16,
  kSoundMp3 = 32,
  kSoundPcmLittleEndian = 48,
  kSoundNelly16k = 64,
  kSoundNelly8k = 80,
  kSoundNelly = 96,
  kSoundScript = 256,
};

struct SoundRecord {
  // bit 0 stereo, bit 1 16-bit, bits 2-3 rate index, bits 4 and up the
  // compression format.
  std::uint32_t format = 0;
  std::int32_t sampleCount = 0;  // frames at the nominal rate; 0 unknown
  const std::uint8_t* data = nullptr;
  std::int32_t dataLength = 0;
  std::uint32_t seekSamples = 0;            // MP3: frames dropped at the start
  std::uint32_t samplesPerStreamFrame = 0;  // a timeline's streaming sound; 0 otherwise
  std::uint8_t recount = 0;                 // MP3: recount the frames by scanning
  std::uint8_t dataMoves = 0;               // MP3: the data may be reallocated while playing
  double estimatedCount = 0;                // frames estimated from the data (estimateSampleCount)
  // A sound still downloading is not loaded; a channel that ran past its
  // data sets buffering and stays silent until the owner clears it. Both
  // change under the sound lock.
  std::uint8_t loaded = 1;
  std::uint8_t buffering = 0;
  // Whose content the sound is, for the spectrum's access check (null: the
  // channel's own context).
  ScriptSecurityContext* contentContext = nullptr;
};

[[nodiscard]] inline std::int32_t soundFormatCode(std::uint32_t format) { return std::int32_t(format & 0xFFF0); }
[[nodiscard]] inline bool soundIsStereo(std::uint32_t format) { return (format & 1) != 0; }
[[nodiscard]] inline bool soundIs16Bit(std::uint32_t format) { return (format & 2) != 0; }
[[nodiscard]] inline std::int32_t soundChannels(std::uint32_t format) { return soundIsStereo(format) ? 2 : 1; }
// 5512, 11025, 22050 or 44100 Hz by the rate index.
[[nodiscard]] inline std::int32_t soundNominalRate(std::uint32_t format) {
  constexpr std::int32_t kRates[4] = {5512, 11025, 22050, 44100};
  return kRates[(format >> 2) & 3];
}
// The rate, size and channel bits of what the format's decompressor writes:
// compressed formats always decode to 16-bit samples, whatever size bit the
// content set, and Nellymoser to mono.
[[nodiscard]] inline std::uint32_t soundDecodedFormat(std::uint32_t format) {
  const std::int32_t code = soundFormatCode(format);
  std::uint32_t low = format & 0xF;
  if (code == kSoundAdpcm || code == kSoundMp3 || code >= kSoundNelly16k) low |= 2;
  if (code == kSoundNelly16k || code == kSoundNelly8k || code == kSoundNelly) low &= ~1u;
  return low;
}
// Whether a stream's audio may come in the format: PCM, ADPCM, MP3, PCM
// little-endian, the three Nellymoser codes and 160.
[[nodiscard]] inline bool isStreamAudioFormat(std::uint32_t format) {
  const std::int32_t code = soundFormatCode(format);
  return (code >= kSoundPcm && code <= kSoundNelly) || code == 160;
}
// Bytes of one sample frame as the format word describes it.
[[nodiscard]] inline std::int32_t soundFrameBytes(std::uint32_t format) {
  return (soundIs16Bit(format) ? 2 : 1) * soundChannels(format);
}
