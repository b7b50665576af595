// media/sound/mp3_decomp.h: CMp3Decomp, the decompressor of MP3 sound. It
// feeds the sound's bytes to an Mp3Decoder, converts what it decodes to the
// nominal rate and channel count of the format word (drop-and-repeat of
// whole frames behind a 32-frame ring when the rates differ), and skips by
// walking frame headers from where decoding stopped instead of decoding.
#pragma once

#include "media/sound/sound_decomp.h"

class Mp3Decoder;

class CMp3Decomp : public CSoundDecomp {
 public:
  static constexpr int kStagingBytes = 10240;

  CMp3Decomp();
  ~CMp3Decomp() override;

  void setup(SoundRecord* sound, bool reset, bool recount) override;
  void restart(SoundRecord* sound) override { setup(sound, true, false); }
  int decompress(void* dst, int n) override;
  bool usesBuffer(const std::uint8_t* p, int len) override;

  // The decoder, or null once a fatal error discarded it.
  [[nodiscard]] const Mp3Decoder* decoder() const { return m_decoder; }
  [[nodiscard]] double actualRate() const { return m_actualRate; }
  [[nodiscard]] std::int32_t actualChannels() const { return m_actualChannels; }

 private:
  int decodeInto(std::uint8_t* dst, std::int64_t n);
  std::int64_t convert(std::uint8_t* dst, std::int64_t wanted);
  void discardDecoder();

  // The decoder gave a frame: decoding stopped just past it.
  void noteDecodedFrame(const std::uint8_t* data, std::int64_t length);
  // Starts the decoder afresh at position: the next bytes fed are read
  // from there.
  void restartDecoderAt(std::int64_t position);

  Mp3Decoder* m_decoder = nullptr;
  std::int32_t m_fedPosition = 0;
  // Where decoding stopped: just past the last frame the decoder gave
  // (-1: not known), so that a skip walks from there rather than from the
  // bytes fed ahead of it. The decoder reports frames by the bytes fed
  // since its reset; m_feedBase is where in the data those counts start for
  // the run now fed.
  std::int64_t m_decodedEnd = 0;
  std::int64_t m_decoderFed = 0;
  std::int64_t m_feedBase = 0;
  std::int32_t m_stagedBytes = 0;
  std::int64_t m_pendingSkip = 0;
  double m_actualRate = 44100;
  std::int32_t m_actualChannels = 2;
  const std::uint8_t* m_seenData = nullptr;
  std::int16_t m_staging[kStagingBytes / 2] = {};
};
