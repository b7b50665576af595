// media/sound/nelly_decomp.h: CNellyDecomp, the decompressor of Nellymoser
// sound (format codes 64, 80 and 96): 64-byte blocks of 256 mono samples,
// served through a block buffer. Blocks that a skip passes over entirely are
// not decoded. A block is never read beyond the sound's data: a block cut
// short decodes from the bytes present and its samples past four per byte
// present are silence; a block wholly missing is silence.
#pragma once

#include "media/sound/nelly_decoder.h"
#include "media/sound/sound_decomp.h"

class CNellyDecomp : public CSoundDecomp {
 public:
  CNellyDecomp();
  ~CNellyDecomp() override;

  int decompress(void* dst, int n) override;

  // Bytes of the sound's data consumed so far.
  [[nodiscard]] std::int32_t consumed() const { return m_consumed; }

 protected:
  void reset(SoundRecord* sound, bool reset) override;

 private:
  void decodeBlockAt(std::int64_t offset);

  NellyDecoder* m_decoder = nullptr;
  std::int16_t* m_block = nullptr;  // 256 samples
  std::int32_t m_used = NellyDecoder::kBlockSamples;
  std::int32_t m_consumed = 0;
};
