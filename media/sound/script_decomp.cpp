// media/sound/script_decomp.cpp: the ring of script-supplied samples.
#include "media/sound/script_decomp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/sound/core_sound_mix.h"

// Passes stereo frames from pushSamples, which writes at m_write, to decompress, which drains from
// m_read. Both indexes count frames, not samples, and wrap at m_limit, which the first push sets
// and later pushes can only raise. The public methods and reset take m_lock themselves;
// availableLocked expects its caller to hold it.
CScriptDecomp::CScriptDecomp() : m_ring(new std::int16_t[std::size_t(kRingFrames) * 2]()) {}

// Equal indexes mean an empty ring. With a limit of 8192, m_read 8000 and m_write 100, the wrapped
// case gives 8192 - 7900 = 292 frames.
std::int32_t CScriptDecomp::availableLocked() const {
  if (m_limit == kLimitUnset) return m_write - m_read;
  return m_write >= m_read ? m_write - m_read : m_limit - (m_read - m_write);
}

std::int32_t CScriptDecomp::availableFrames() const {
  CriticalSectionScope guard(m_lock);
  return availableLocked();
}

bool CScriptDecomp::samplesEnded() const {
  CriticalSectionScope guard(m_lock);
  return m_ended;
}

void CScriptDecomp::setEnded() {
  CriticalSectionScope guard(m_lock);
  m_ended = true;
}

std::int32_t CScriptDecomp::limit() const {
  CriticalSectionScope guard(m_lock);
  return m_limit;
}

std::int32_t CScriptDecomp::largestDelivery() const {
  CriticalSectionScope guard(m_lock);
  return m_largestDelivery;
}

// Right after a reset with 1000 frames waiting this is 0 - 1000 + 1000 = 0. Pushes can take
// m_pending below zero, which then counts as 0.
std::int64_t CScriptDecomp::samplePosition() const {
  CriticalSectionScope guard(m_lock);
  return m_consumed - std::max<std::int64_t>(m_pending, 0) + availableLocked();
}

// The ring and its indexes stay, so waiting frames still play; m_pending remembers how many there
// were.
void CScriptDecomp::reset(SoundRecord*, bool reset) {
  CriticalSectionScope guard(m_lock);
  m_consumed = 0;
  m_pending = availableLocked();
  if (reset) m_ended = false;
}

void CScriptDecomp::pushSamples(std::int32_t count, float (*readFloat)(void* source), void* source) {
  if (count <= 0) return;
  CriticalSectionScope guard(m_lock);
  m_largestDelivery = std::max(m_largestDelivery, count);
  // A largest delivery of 2048 frames asks for 4096; the power term only adds room above that
  // size.
  const std::int32_t target =
      m_largestDelivery * 2 +
      std::int32_t(std::lrint(std::pow(double(std::max(m_largestDelivery - 2048, 0)), 1.1727)));
  const std::int32_t span = CoreSoundMix::kFramesPerBuffer * CoreSoundMix::kBufferCount;
  const std::int32_t wanted = std::min(std::max(span, target), kRingFrames);
  // The ring only grows. Wrapped frames first move up into the new room
  // (what does not fit there moves down to the start), so they stay in
  // order after the old wrap point and no stale frame is read.
  if (m_limit == kLimitUnset) {
    // kLimitUnset exceeds any wanted size, so the growth branch could never replace it. The ring
    // is still empty here, so nothing has to move.
    m_limit = wanted;
  } else if (wanted > m_limit) {
    if (m_write < m_read) {
      const std::int32_t room = wanted - m_limit;
      const std::int32_t moved = std::min(room, m_write);
      std::int16_t* ring = m_ring.get();
      std::memcpy(ring + std::size_t(m_limit) * 2, ring, std::size_t(moved) * 4);
      std::memmove(ring, ring + std::size_t(moved) * 2, std::size_t(m_write - moved) * 4);
      // Growing from 100 to 160 with m_write 80 moves 60 frames up, slides 20 to the start and
      // sets m_write to 20. With m_write 30 all frames fit above and it becomes 130; with 60 they
      // fill the room exactly and it wraps to 0.
      m_write = moved < m_write ? m_write - moved : (m_limit + moved) % wanted;
    }
    m_limit = wanted;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    for (int side = 0; side < 2; ++side) {
      // 1.0 scales to 32768, one above the 16-bit range, hence the clamp.
      const long sample = std::lrint(double(readFloat(source)) * 32768);
      m_ring[std::size_t(m_write) * 2 + std::size_t(side)] = std::int16_t(std::clamp(sample, -32768L, 32767L));
    }
    if (++m_write >= m_limit) m_write = 0;
    --m_pending;
  }
}

int CScriptDecomp::decompress(void* dst, int n) {
  if (n <= 0) return 0;
  CriticalSectionScope guard(m_lock);
  const std::int32_t available = availableLocked();
  // Zero for a positive n signals the end, so it waits until the ring is drained as well.
  if (m_ended && available == 0) return 0;
  int k = n;
  if (dst != nullptr && available > 0) {
    k = std::min(n, available);
    auto* out = static_cast<std::int16_t*>(dst);
    // A copy may cross the wrap point: with limit 8192, m_read 8000 and k 500, 192 frames come
    // from the end, 308 from the start, and m_read becomes 308.
    const int first = std::min(k, m_limit - m_read);
    std::memcpy(out, &m_ring[std::size_t(m_read) * 2], std::size_t(first) * 4);
    if (k > first) std::memcpy(out + std::size_t(first) * 2, &m_ring[0], std::size_t(k - first) * 4);
    m_read = (m_read + k) % m_limit;
  } else if (dst != nullptr) {
    // The script is late: the frames it owes play as silence, never as what
    // the mixer's buffer held from an earlier pass.
    std::memset(dst, 0, std::size_t(n) * 4);
  }
  m_consumed += k;
  return k;
}
