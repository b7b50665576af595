// media/sound/adpcm_decomp.h: CAdpcmDecomp, the SWF ADPCM format: a 2-bit
// code size (2 to 5 bits) at the very start, then packets of 4096 frames,
// each opening with a 16-bit sample and a 6-bit step index per channel,
// bits read most significant first. Output is 16-bit, interleaved when
// stereo. The read position never passes the end of the sound's data.
#pragma once

#include "media/sound/sound_decomp.h"

class CAdpcmDecomp : public CSoundDecomp {
 public:
  static constexpr int kPacketFrames = 4096;

  int decompress(void* dst, int n) override;

 protected:
  void reset(SoundRecord* sound, bool reset) override;

 private:
  void fillBits();
  std::uint32_t getBits(int count);
  void skipBits(std::int64_t count);
  std::int16_t decodeCode(int channel, std::uint32_t code);
  template <int Channels>
  std::int16_t* decodeRun(std::int16_t* out, int frames);
  [[nodiscard]] bool exhausted() const { return m_data >= m_end && m_bitCount <= 0; }

  bool m_stereo = false;
  std::int32_t m_codeSize = 0;  // 0 until read from the stream
  std::int32_t m_sample[2] = {};
  std::int32_t m_index[2] = {};
  std::uint32_t m_frameCounter = 0;  // frames decoded since the last reset
  std::uint32_t m_bitBuffer = 0;     // held bits at the top
  std::int32_t m_bitCount = 0;
  const std::uint8_t* m_end = nullptr;
};
