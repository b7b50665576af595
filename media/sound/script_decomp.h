// media/sound/script_decomp.h: CScriptDecomp, the decompressor of sounds whose
// samples script supplies (format code 256): a ring of up to 44100 16-bit
// stereo frames that the main thread fills from the float pairs a
// "sampleData" listener wrote and the mixer drains. The ring, its indexes,
// its counters and the ended flag change only under the decompressor's own
// lock, so the output thread and the main thread never race on them.
#pragma once

#include <cstdint>
#include <memory>

#include "media/sound/sound_decomp.h"
#include "platform/host/critical_section.h"

class CScriptDecomp final : public CSoundDecomp {
 public:
  static constexpr std::int32_t kRingFrames = 44100;
  static constexpr std::int32_t kLimitUnset = 88200;
  static constexpr std::int32_t kBytesPerPushedFrame = 8;  // two 32-bit floats

  CScriptDecomp();

  // Frames accounted for: copied from the ring, or (ring empty) written
  // to dst as silence, or (dst null) counted. 0 once ended and drained.
  int decompress(void* dst, int n) override;
  int samplesAvailable() override { return availableFrames(); }
  [[nodiscard]] bool samplesEnded() const override;

  [[nodiscard]] std::int32_t availableFrames() const;
  // Frames supplied since the last reset that were accounted for or wait
  // in the ring.
  [[nodiscard]] std::int64_t samplePosition() const;
  // Appends count frames of float pairs (left, right) read through
  // readFloat; the ring's target fill grows with the largest delivery.
  void pushSamples(std::int32_t count, float (*readFloat)(void* source), void* source);
  void setEnded();
  [[nodiscard]] std::int32_t limit() const;
  [[nodiscard]] std::int32_t largestDelivery() const;

 protected:
  void reset(SoundRecord* sound, bool reset) override;

 private:
  [[nodiscard]] std::int32_t availableLocked() const;

  mutable PlatformCriticalSection m_lock;
  std::unique_ptr<std::int16_t[]> m_ring;  // kRingFrames stereo frames
  std::int64_t m_pending = 0;
  std::int64_t m_consumed = 0;
  bool m_ended = false;
  std::int32_t m_write = 0;
  std::int32_t m_read = 0;
  std::int32_t m_limit = kLimitUnset;
  std::int32_t m_largestDelivery = 0;
};
