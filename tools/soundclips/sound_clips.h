// tools/soundclips/sound_clips.h: test signals and their encodings by
// libavcodec (SWF ADPCM, MP3 through libmp3lame, Nellymoser), ADPCM streams
// of any code size written bit by bit, and the reference decoders the sound
// decompressors are checked against (libavcodec, libmpg123 in feed mode).
#pragma once

#include <cstdint>
#include <vector>

namespace soundclips {

// Interleaved 16-bit frames: two tones, a sweep and some noise, different
// per channel, deterministic for a seed.
std::vector<std::int16_t> testSignal(int frames, int channels, int rate, std::uint32_t seed = 1);

// libavcodec's ADPCM packets of the signal (4-bit codes), each of 4096
// frames with a code size field of its own.
std::vector<std::vector<std::uint8_t>> adpcmPackets(const std::vector<std::int16_t>& pcm, int channels, int rate);
// A SWF ADPCM stream (one 2-bit code size field, then packets back to back)
// of the signal, coded by libavcodec's encoder (4-bit codes). frames is
// rounded up to whole packets of 4096.
std::vector<std::uint8_t> encodeAdpcm(const std::vector<std::int16_t>& pcm, int channels, int rate);
// A SWF ADPCM stream of codeBits-bit codes (2 to 5) with random packet
// headers and codes, frames long.
std::vector<std::uint8_t> randomAdpcm(int frames, int channels, int codeBits, std::uint32_t seed);
// libavcodec's decoding of a SWF ADPCM stream (interleaved).
std::vector<std::int16_t> decodeAdpcm(const std::vector<std::uint8_t>& stream, int channels, int rate);

// MP3 frames of the signal by libmp3lame, back to back, no tag.
std::vector<std::uint8_t> encodeMp3(const std::vector<std::int16_t>& pcm, int channels, int rate, int bitrate);
// libmpg123 alone in feed mode: every frame of the bytes, interleaved.
std::vector<std::int16_t> decodeMp3(const std::vector<std::uint8_t>& bytes);
// MP3 frames of the signal by libmp3lame, one a packet.
std::vector<std::vector<std::uint8_t>> mp3Packets(const std::vector<std::int16_t>& pcm, int channels, int rate,
                                                  int bitrate);
// libavcodec's decoding of MP3 frames (one a packet), interleaved, rounded
// to 16-bit samples.
std::vector<std::int16_t> decodeMp3Packets(const std::vector<std::vector<std::uint8_t>>& packets, int channels,
                                           int rate);

// libavcodec's Nellymoser packets (64-byte blocks) of a mono signal.
std::vector<std::vector<std::uint8_t>> nellyPackets(const std::vector<std::int16_t>& pcm, int rate);
// 64-byte Nellymoser blocks of a mono signal.
std::vector<std::uint8_t> encodeNelly(const std::vector<std::int16_t>& pcm, int rate);
// libavcodec's decoding, in sample units (its float output × 32768).
std::vector<float> decodeNelly(const std::vector<std::uint8_t>& blocks, int rate);

// Decoders kept open, for benchmarks that time the decoding alone.
class AvDecoder {
 public:
  enum Kind { kAdpcm, kNelly };
  AvDecoder(Kind kind, int channels, int rate);
  ~AvDecoder();
  AvDecoder(const AvDecoder&) = delete;
  AvDecoder& operator=(const AvDecoder&) = delete;
  // Decodes the packets (each its own AVPacket); answers the sample frames.
  std::int64_t decode(const std::vector<std::vector<std::uint8_t>>& packets);

 private:
  struct State;
  State* m_state;
};

}  // namespace soundclips
