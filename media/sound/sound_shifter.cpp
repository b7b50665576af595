// media/sound/sound_shifter.cpp
#include "media/sound/sound_shifter.h"

#include <algorithm>
#include <cstring>

#include "gc/system_alloc.h"
#include "media/sound/sound_record.h"
#include "media/sound/time_scaler.h"

// Shortens blocks of 16-bit samples in place, so that sound plays in less time. One shifter simply
// drops frames; the other runs a time-scaling engine per channel, which can hold input back
// between calls. The engines are made on the first block that needs shortening and kept until the
// rate or channel count changes.
void* SoundShifter::operator new(std::size_t size) { return Vxgc::systemAlloc(size, Vxgc::kZero); }

void SoundShifter::operator delete(void* block) { Vxgc::systemFree(block); }

// Drops frame 0 and every d-th after it: 10 frames with d 4 lose 0, 4 and 8 and leave 7. Working
// in place is possible because kept never passes i.
int SimpleSoundShifter::process(std::int16_t* samples, int frames, int d, int, const std::uint32_t* format) {
  if (d == 0 || frames <= 0) return std::max(frames, 0);
  const int channels = format != nullptr && soundIsStereo(*format) ? 2 : 1;
  int kept = 0;
  for (int i = 0; i < frames; ++i) {
    if (i % d == 0) continue;
    for (int c = 0; c < channels; ++c) samples[kept * channels + c] = samples[i * channels + c];
    ++kept;
  }
  return kept;
}

DSPSoundShifter::DSPSoundShifter()
    : m_input(static_cast<std::int16_t*>(Vxgc::systemAlloc(kMaxFrames * 2, Vxgc::kZero))),
      m_leftOutput(static_cast<std::int16_t*>(Vxgc::systemAlloc(kMaxFrames * 2, Vxgc::kZero))),
      m_rightOutput(static_cast<std::int16_t*>(Vxgc::systemAlloc(kMaxFrames * 2, Vxgc::kZero))),
      m_outputFrames(kMaxFrames) {}

// Grows only, and the old contents are lost, so it must run before the engines write their output.
void DSPSoundShifter::ensureOutputFrames(std::int32_t frames) {
  if (frames <= m_outputFrames) return;
  Vxgc::systemFree(m_leftOutput);
  Vxgc::systemFree(m_rightOutput);
  m_leftOutput = static_cast<std::int16_t*>(Vxgc::systemAlloc(std::size_t(frames) * 2, Vxgc::kZero));
  m_rightOutput = static_cast<std::int16_t*>(Vxgc::systemAlloc(std::size_t(frames) * 2, Vxgc::kZero));
  m_outputFrames = frames;
}

DSPSoundShifter::~DSPSoundShifter() {
  destroyEngines();
  Vxgc::systemFree(m_input);
  Vxgc::systemFree(m_leftOutput);
  Vxgc::systemFree(m_rightOutput);
}

void DSPSoundShifter::destroyEngines() {
  TimeScaler::destroy(m_left);
  TimeScaler::destroy(m_right);
  // Null here makes the next process call build new engines instead of using freed ones.
  m_left = m_right = nullptr;
}

int DSPSoundShifter::readOutput(std::int16_t* dst, int max) {
  if (m_left == nullptr) return 0;
  const int pending = m_left->pendingCount();
  // A null dst only asks how many samples are pending.
  if (dst == nullptr) return pending;
  const int count = std::clamp(max, 0, pending);
  std::memcpy(dst, m_left->pending(), std::size_t(count) * 2);
  return count;
}

int DSPSoundShifter::process(std::int16_t* samples, int frames, int d, int capacity, const std::uint32_t* format) {
  const std::uint32_t word = format != nullptr ? *format : 0;
  const std::int32_t code = soundFormatCode(word);
  const std::int32_t rate = code == kSoundNelly16k ? 16000 : code == kSoundNelly8k ? 8000 : soundNominalRate(word);
  if (frames <= 0) return 0;
  // A period below 2 would drop every frame (or divide by zero): only
  // periods of 2 and more shorten; the others leave the audio as it is.
  if (d < 2) {
    // Without engines nothing is held back, so the samples can stay as they are. Existing engines
    // may hold earlier input, so the block still goes through them, at factor 1.
    if (m_left == nullptr) return frames;
    d = 0;
  }
  // Input length over wanted length: 1000 frames with d 4 give 1000 / 750, about 1.33. With d at
  // least 2 the divisor stays above zero.
  const double factor = d == 0 ? 1.0 : double(frames) / double(frames - frames / d);
  const bool stereo = soundIsStereo(word);
  // A null m_right marks mono engines, so this also catches a change between mono and stereo.
  if (m_left == nullptr || rate != m_rate || stereo != (m_right != nullptr)) {
    destroyEngines();
    m_left = TimeScaler::init(factor, rate);
    if (stereo) m_right = TimeScaler::init(factor, rate);
    m_rate = rate;
    m_factor = factor;
  } else if (factor != m_factor) {
    m_left->setFactor(factor);
    if (m_right != nullptr) m_right->setFactor(factor);
    m_factor = factor;
  }
  // m_input holds kMaxFrames samples; a longer block would overrun it.
  if (frames > kMaxFrames) return 0;
  if (!stereo) {
    std::memcpy(m_input, samples, std::size_t(frames) * 2);
    // Room goes in as the capacity in samples and comes back as the count to answer, which can
    // exceed the capacity when the output doesn't fit.
    std::int32_t room = std::max(capacity, 0) / 2;
    m_left->process(m_input, frames, samples, &room, false);
    return room;
  }
  // Each channel's output goes to a buffer of its own first, as large as
  // the caller's room allows and the engines can fill: no more than their
  // pending input and the new frames, as they never lengthen.
  const std::int32_t most = frames + std::max(m_left->pendingCount(), m_right->pendingCount());
  // A stereo frame takes 4 bytes: a capacity of 4000 allows 1000 frames, but 600 new and 100
  // pending limit it to 700.
  const std::int32_t limit = std::min(std::max(capacity, 0) / 4, most);
  ensureOutputFrames(limit);
  for (int i = 0; i < frames; ++i) m_input[i] = samples[2 * i];
  std::int32_t room = limit;
  // Leaves before the right engine is fed and before samples is overwritten, so the caller can try
  // again with more room.
  if (!m_left->process(m_input, frames, m_leftOutput, &room, false)) return room;
  for (int i = 0; i < frames; ++i) m_input[i] = samples[2 * i + 1];
  std::int32_t rightRoom = limit;
  m_right->process(m_input, frames, m_rightOutput, &rightRoom, false);
  // Interleaving waits until here because the right channel's input was still being read from
  // samples.
  for (int i = 0; i < room; ++i) {
    samples[2 * i] = m_leftOutput[i];
    samples[2 * i + 1] = m_rightOutput[i];
  }
  return room;
}
