// media/sound/pcm_decomp.h: CPCMDecomp, uncompressed sound (format codes 0
// and 48): stored bytes are copied as they are, without byte swapping.
#pragma once

#include "media/sound/sound_decomp.h"

class CPCMDecomp : public CSoundDecomp {
 public:
  int decompress(void* dst, int n) override;

 protected:
  void reset(SoundRecord* sound, bool reset) override;

 private:
  std::int32_t m_frameBytes = 0;
  std::int32_t m_position = 0;  // in sample frames
  std::int32_t m_sampleCount = 0;
};
