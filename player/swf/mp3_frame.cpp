// player/swf/mp3_frame.cpp: MPEG audio frame headers and sample counts of
// sound data.
#include "player/swf/mp3_frame.h"

namespace {

// kbit/s by bitrate index 1..14: MPEG-1 layers I, II, III; MPEG-2/2.5
// layer I, layers II and III.
constexpr std::int16_t kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
// Indexed by the header's rate index; MPEG-2 halves these rates and MPEG-2.5 quarters them, so
// 44100 becomes 22050 or 11025.
constexpr std::int32_t kMpeg1Rates[3] = {44100, 48000, 32000};

// SWF sound formats (the high nibble of the format byte).
constexpr std::uint8_t kFormatPcm = 0;
constexpr std::uint8_t kFormatAdpcm = 1;
constexpr std::uint8_t kFormatMp3 = 2;
constexpr std::uint8_t kFormatPcmLittleEndian = 3;
constexpr std::uint8_t kFormatNellymoser16k = 4;
constexpr std::uint8_t kFormatNellymoser8k = 5;
constexpr std::uint8_t kFormatNellymoser = 6;

// Counts samples per channel, since the packet head and the codes both scale with the channel
// count. Example: 100 bytes of mono with 4-bit codes leave 798 bits after the two size bits, less
// than one 16402-bit packet, so the count is 1 + (798 - 22) / 4 = 195.
std::uint32_t adpcmSamples(std::uint8_t format, const std::uint8_t* data, std::size_t length) {
  if (length < 1) return 0;
  const std::uint64_t channels = (format & 1) ? 2 : 1;
  const std::uint64_t codeBits = (data[0] >> 6) + 2;  // 2 to 5 bits a sample
  const std::uint64_t bits = std::uint64_t(length) * 8 - 2;
  // A packet: per channel a 16-bit first sample and a 6-bit step index,
  // then 4095 codes.
  const std::uint64_t packetHead = 22 * channels;
  const std::uint64_t packetBits = packetHead + 4095 * codeBits * channels;
  std::uint64_t samples = bits / packetBits * 4096;
  const std::uint64_t rest = bits % packetBits;
  // A partial packet counts only when its head is complete; the head itself supplies the first
  // sample.
  if (rest >= packetHead) samples += 1 + (rest - packetHead) / (codeBits * channels);
  return samples > UINT32_MAX ? UINT32_MAX : std::uint32_t(samples);
}

// Adds up whole frames from header to header without searching for a new sync: a bad header or a
// frame running past the data ends the count, and what came before it stands.
std::uint32_t mp3Samples(const std::uint8_t* data, std::size_t length) {
  if (length < 2) return 0;
  std::size_t at = 2;  // the seek-samples word
  std::uint64_t samples = 0;
  // The subtraction cannot wrap, because at starts at 2 with length at least 2 and grows only by
  // sizes that fit in the rest.
  while (length - at >= 4) {
    Mp3FrameHeader frame;
    if (!parseMp3FrameHeader(data + at, frame)) break;
    const std::size_t bytes = std::size_t(frame.frameSizeBits / 8);
    if (bytes == 0 || bytes > length - at) break;
    samples += std::uint64_t(frame.samplesPerFrame);
    at += bytes;
  }
  return samples > UINT32_MAX ? UINT32_MAX : std::uint32_t(samples);
}

}  // namespace

// Reads b[0] to b[3], so the caller must have four bytes, and leaves out untouched on failure.
// Example: FF FB 90 00 is MPEG-1 layer III, 128 kbit/s at 44100 Hz, without padding, giving 144 *
// 128000 / 44100 = 417 bytes and 1152 samples.
bool parseMp3FrameHeader(const std::uint8_t* b, Mp3FrameHeader& out) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
  const std::int32_t versionBits = b[1] >> 3 & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
  const std::int32_t layerBits = b[1] >> 1 & 3;    // 1 layer III, 2 layer II, 3 layer I
  const std::int32_t bitrateIndex = b[2] >> 4;
  const std::int32_t rateIndex = b[2] >> 2 & 3;
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  Mp3FrameHeader h;
  h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  h.layer = 4 - layerBits;
  const bool mpeg1 = h.version == 1;
  const int table = mpeg1 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
  h.bitrate = kBitrates[table][bitrateIndex];
  h.sampleRate = kMpeg1Rates[rateIndex] / (mpeg1 ? 1 : h.version == 2 ? 2 : 4);
  h.padding = (b[2] & 0x02) != 0;
  h.protectedByCrc = (b[1] & 0x01) == 0;
  h.channels = (b[3] >> 6) == 3 ? 1 : 2;
  const std::int32_t pad = h.padding ? 1 : 0;
  std::int32_t bytes = 0;
  if (h.layer == 1) {
    h.samplesPerFrame = 384;
    bytes = (12 * h.bitrate * 1000 / h.sampleRate + pad) * 4;
  } else {
    h.samplesPerFrame = (h.layer == 3 && !mpeg1) ? 576 : 1152;
    bytes = h.samplesPerFrame / 8 * h.bitrate * 1000 / h.sampleRate + pad;
  }
  h.frameSizeBits = bytes * 8;
  h.durationMs = 1000.0 * h.samplesPerFrame / h.sampleRate;
  out = h;
  return true;
}

std::uint32_t soundDataSampleCount(std::uint8_t format, const std::uint8_t* data, std::size_t length) {
  const std::uint8_t kind = format >> 4;
  const std::uint64_t channels = (format & 1) ? 2 : 1;
  const std::uint64_t sampleBytes = (format & 2) ? 2 : 1;
  switch (kind) {
    case kFormatPcm:
    case kFormatPcmLittleEndian:
      return std::uint32_t(std::uint64_t(length) / (sampleBytes * channels));
    case kFormatAdpcm:
      return adpcmSamples(format, data, length);
    case kFormatMp3:
      return mp3Samples(data, length);
    case kFormatNellymoser16k:
    case kFormatNellymoser8k:
    case kFormatNellymoser:
      // The limit is tested before multiplying, so a huge length saturates instead of wrapping.
      return length > UINT32_MAX / 4 ? UINT32_MAX : std::uint32_t(length * 4);
    default:
      return 0;
  }
}
