// media/sound/pcm_decomp.cpp
#include "media/sound/pcm_decomp.h"

#include <algorithm>
#include <cstring>

void CPCMDecomp::reset(SoundRecord* sound, bool) {
  m_frameBytes = sound != nullptr ? soundFrameBytes(sound->format) : 1;
  m_position = 0;
  m_sampleCount = sound != nullptr ? sound->sampleCount : 0;
}

int CPCMDecomp::decompress(void* dst, int n) {
  if (n <= 0) return 0;
  // A count read as negative (2^31 or more) gives no frames: the answer is
  // never negative and the position never moves back.
  if (m_sampleCount != 0)
    n = int(std::clamp<std::int64_t>(std::int64_t(m_sampleCount) - m_position, 0, n));
  if (dst != nullptr) {
    if (m_data == nullptr) return 0;
    // Only the bytes present are copied; a truncated sound still reports n.
    const std::int64_t start = std::int64_t(m_frameBytes) * m_position;
    const std::int64_t length = m_sound != nullptr ? m_sound->dataLength : 0;
    const std::int64_t count = std::min(std::int64_t(m_frameBytes) * std::max(n, 0), length - start);
    if (count > 0 && start >= 0) std::memcpy(dst, m_data + start, std::size_t(count));
  }
  m_position = std::int32_t(std::min<std::int64_t>(std::int64_t(m_position) + n, INT32_MAX));
  return n;
}
