// media/sound/sound_mix_buffer.cpp: rendering one output buffer. Every heard
// channel decodes into its own scratch buffer at its own rate and format,
// which is then converted to the output format, shaped by the envelope and
// the transform, measured for peaks, and summed with clipping.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "media/sound/core_sound_mix.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_decomp.h"
#include "media/sound/sound_record.h"

namespace {

void writeSilence(std::uint8_t* at, int frames, std::uint32_t decoded) {
  if (at == nullptr || frames <= 0) return;
  std::memset(at, soundIs16Bit(decoded) ? 0 : 128, std::size_t(frames) * std::size_t(soundFrameBytes(decoded)));
}

std::int16_t clip16(std::int32_t v) { return std::int16_t(std::clamp(v, -32768, 32767)); }

}  // namespace

void CoreSoundMix::finishChannel(CSoundChannel& channel, bool completion) {
  channel.m_completionPending = completion;
  channel.m_stopped = true;
  m_dirty = true;
}

void CoreSoundMix::fillEvent(CSoundChannel& channel, std::uint8_t* buffer) {
  SoundRecord& sound = *channel.m_record;
  const std::uint32_t decoded = soundDecodedFormat(sound.format);
  const int shift = soundRateShift(sound.format);
  const int frameBytes = soundFrameBytes(decoded);
  int need = kFramesPerBuffer >> shift;
  std::uint8_t* write = buffer;
  while (need > 0) {
    const int k = std::min(need, channel.m_end - channel.m_position);
    if (k < 0) break;
    if (k == 0) {
      if (--channel.m_loops > 0) {
        channel.m_position = std::int32_t(channel.settings.inPoint >> shift);
        channel.m_decomp->setup(&sound, true, false);
        channel.m_decomp->decompress(nullptr, channel.m_position);
        continue;
      }
      writeSilence(write, need, decoded);
      finishChannel(channel, channel.m_sound != nullptr);
      return;
    }
    const int got = std::clamp(channel.m_decomp->decompress(write, k), 0, k);
    // Frames the decoder could not give are silence, not what the scratch
    // buffer held from an earlier channel.
    if (write != nullptr) {
      writeSilence(write + std::size_t(got) * std::size_t(frameBytes), k - got, decoded);
      write += std::size_t(k) * std::size_t(frameBytes);
    }
    need -= k;
    channel.m_position += k;
  }
}

void CoreSoundMix::fillStream(CSoundChannel& channel, std::uint8_t* buffer, int index) {
  SoundRecord& sound = *channel.m_record;
  const std::uint32_t decoded = soundDecodedFormat(sound.format);
  const int shift = soundRateShift(sound.format);
  const int frameBytes = soundFrameBytes(decoded);
  int need = kFramesPerBuffer >> shift;
  std::uint8_t* write = buffer;
  channel.m_queued[index] = 0;
  std::int64_t budget = sound.samplesPerStreamFrame != 0 ? sound.seekSamples / sound.samplesPerStreamFrame + 8
                                                         : std::int64_t(sound.seekSamples) + 1;
  auto advance = [&](int frames) {
    if (write != nullptr) write += std::size_t(frames) * std::size_t(frameBytes);
    need -= frames;
  };
  auto refill = [&]() -> bool {  // false: the rest of the buffer is silence
    const bool ok = channel.m_refill(channel);
    channel.m_starved = !ok;
    if (ok) {
      channel.m_waitingForData = false;
      --budget;
    }
    if (channel.m_streamAvailable > 0) {
      channel.m_silenceMode = false;
      return true;
    }
    if (channel.m_gapPending) {
      // The gap the stream announced plays as silence.
      channel.m_gapPending = false;
      channel.m_silenceMode = true;
      if (channel.m_pendingSilence < 0) {
        channel.m_streamAvailable = std::int32_t(std::min<std::int64_t>(-std::int64_t(channel.m_pendingSilence), INT32_MAX));
        channel.m_pendingSilence = 0;
      }
      // A gap of no length plays nothing: go on as if none were announced,
      // so that a refill announcing one after another cannot hold the mix.
      if (channel.m_streamAvailable > 0) return true;
    }
    // Nothing came: one block of the sound's length plays as silence.
    channel.m_streamAvailable = std::max(sound.sampleCount, 0);
    if (channel.m_streamAvailable == 0) return false;
    channel.m_silenceMode = true;
    return true;
  };
  while (need > 0) {
    const int m = std::min(need, channel.m_streamAvailable);
    if (m <= 0) {
      if (!refill()) break;
      continue;
    }
    int got;
    if (channel.m_silenceMode || channel.m_decomp == nullptr) {
      writeSilence(write, m, decoded);
      got = m;
    } else {
      got = std::clamp(channel.m_decomp->decompress(write, m), 0, m);
      if (got == 0) {
        if (channel.m_starved || budget <= 0) break;
      } else if (sound.samplesPerStreamFrame == 0 && got < m && !channel.m_starved) {
        channel.m_decomp->restart(&sound);
      }
    }
    // A starved stream's silence is not credited as played.
    if (!channel.m_starved) channel.m_queued[index] += std::uint32_t(got);
    channel.m_streamAvailable -= got;
    advance(got);
    if (got > 0) {
      budget = 32;
    } else if (!refill()) {
      break;
    }
  }
  writeSilence(write, need, decoded);
}

void CoreSoundMix::mixBuffer(int index) {
  assert(index >= 0 && index < kBufferCount && !m_output[index].empty() && "a started output's buffer");
  CriticalSectionScope guard(m_soundLock);
  m_mixing = true;
  bool idle = true;
  int heard = 0;
  for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next) {
    CSoundChannel& channel = *c;
    if (channel.m_pendingStart) {
      idle = false;
      continue;
    }
    if (channel.m_stopped || channel.m_decomp == nullptr) continue;
    const bool stream = channel.m_refill != nullptr;
    if (!(stream && channel.m_waitingForData)) idle = false;
    std::uint8_t* buffer = heard < kMaxChannels ? m_scratch[std::size_t(heard++)].data() : nullptr;

    const SoundRecord& sound = *channel.m_record;
    const std::uint32_t decoded = soundDecodedFormat(sound.format);
    const int shift = soundRateShift(sound.format);
    const int frameBytes = soundFrameBytes(decoded);
    const int sourceFrames = kFramesPerBuffer >> shift;
    if (stream)
      fillStream(channel, buffer, index);
    else
      fillEvent(channel, buffer);
    if (stream && channel.m_fadeInPending) {
      channel.m_fadeInPending = false;
      if (buffer != nullptr) {
        const SoundEnvelopePoint fade[2] = {{0, 0, 0}, {std::uint32_t(std::min(kFramesPerBuffer, 11025)), 32768, 32768}};
        applyEnvelope(decoded, buffer, kFramesPerBuffer, 0, fade);
      }
    }

    if (buffer != nullptr) {
      std::uint8_t last[4];
      std::memcpy(last, buffer + std::size_t(sourceFrames - 1) * std::size_t(frameBytes), std::size_t(frameBytes));
      if (!channel.m_hasPreviousFrame) {
        std::memcpy(channel.m_previousFrame, buffer, std::size_t(frameBytes));
        channel.m_hasPreviousFrame = true;
      }
      convertSamples(buffer, kFramesPerBuffer, decoded, kOutputFormat, channel.m_previousFrame);
      std::memcpy(channel.m_previousFrame, last, std::size_t(frameBytes));
    }
    const int points = std::min<int>(channel.settings.envelopeCount, SoundChannelSettings::kMaxEnvelopePoints);
    if (points > 0) {
      if (buffer != nullptr)
        applyEnvelope(kOutputFormat, buffer, kFramesPerBuffer, channel.m_envelopePosition,
                      std::span<const SoundEnvelopePoint>(channel.settings.envelope, std::size_t(points)));
      // Held at the largest signed count rather than wrapping to a negative
      // position after some 13 hours, which would bring back the first level.
      channel.m_envelopePosition =
          std::int32_t(std::min<std::int64_t>(std::int64_t(channel.m_envelopePosition) + kFramesPerBuffer, INT32_MAX));
    }
    if (buffer == nullptr) continue;
    auto* samples = reinterpret_cast<std::int16_t*>(buffer);
    if (channel.m_hasTransform) applySoundXform(samples, kFramesPerBuffer, kOutputFormat, channel.m_transform);
    if (channel.m_peakWanted) {
      std::int32_t lo[2] = {32767, 32767}, hi[2] = {-32768, -32768};
      for (int i = 0; i < kFramesPerBuffer * 2; ++i) {
        lo[i & 1] = std::min<std::int32_t>(lo[i & 1], samples[i]);
        hi[i & 1] = std::max<std::int32_t>(hi[i & 1], samples[i]);
      }
      channel.m_leftPeak = hi[0] - lo[0];
      channel.m_rightPeak = hi[1] - lo[1];
    }
  }
  m_mixing = false;
  if (idle)
    ++m_idleBuffers;
  else
    m_idleBuffers = 0;
  sumInto(index, heard);
}

void CoreSoundMix::sumInto(int index, int heard) {
  std::int16_t* out = m_output[std::size_t(index)].data();
  const int count = kFramesPerBuffer * 2;
  auto scratch = [&](int i) { return reinterpret_cast<const std::int16_t*>(m_scratch[std::size_t(i)].data()); };
  if (heard == 0) {
    std::fill(out, out + count, std::int16_t(0));
    if (m_spectrumWanted) {
      m_leftSpectrum.fill(0);
      m_rightSpectrum.fill(0);
    }
    return;
  }
  if (heard == 1) {
    std::memcpy(out, scratch(0), std::size_t(count) * sizeof(std::int16_t));
  } else if (heard == 2) {
    const std::int16_t *a = scratch(0), *b = scratch(1);
    for (int i = 0; i < count; ++i) out[i] = clip16(std::int32_t(a[i]) + b[i]);
  } else {
    const int chunk = int(m_accumulator.size());
    for (int start = 0; start < count; start += chunk) {
      const int n = std::min(chunk, count - start);
      const std::int16_t* first = scratch(0) + start;
      for (int i = 0; i < n; ++i) m_accumulator[std::size_t(i)] = first[i];
      for (int c = 1; c < heard; ++c) {
        const std::int16_t* more = scratch(c) + start;
        for (int i = 0; i < n; ++i) m_accumulator[std::size_t(i)] += more[i];
      }
      for (int i = 0; i < n; ++i) out[start + i] = clip16(m_accumulator[std::size_t(i)]);
    }
  }
  if (!m_spectrumWanted) return;
  for (int i = 0; i < 512; ++i) {
    m_leftSpectrum[std::size_t(i)] = out[2 * i];
    m_rightSpectrum[std::size_t(i)] = out[2 * i + 1];
  }
}
