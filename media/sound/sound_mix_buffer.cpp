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
#include "media/sound/sound_shifter.h"
#include "player/core/sound_player_state.h"
#include "media/sound/timeline_sound_xform.h"
#include "player/swf/script_player.h"

namespace {

void writeSilence(std::uint8_t* at, int frames, std::uint32_t decoded) {
  if (at == nullptr || frames <= 0) return;
  std::memset(at, soundIs16Bit(decoded) ? 0 : 128, std::size_t(frames) * std::size_t(soundFrameBytes(decoded)));
}

std::int16_t clip16(std::int32_t v) { return std::int16_t(std::clamp(v, -32768, 32767)); }

}  // namespace

void CoreSoundMix::finishChannel(CSoundChannel& channel, bool completion) {
  channel.m_completionPending = completion;
  channel.m_finished = true;
  channel.m_stopped = true;
  m_dirty = true;
}

bool CoreSoundMix::loopOrFinish(CSoundChannel& channel, bool restartCounts) {
  if (channel.m_loops <= 1) {
    channel.m_loops = 0;
    return false;
  }
  --channel.m_loops;
  if (restartCounts && channel.m_swfVersion >= 10) {
    channel.m_played = 0;
    channel.m_queued[0] = channel.m_queued[1] = 0;
    channel.m_lastFrames = 0;
  }
  SoundRecord& sound = *channel.m_record;
  channel.m_position = std::int32_t(channel.settings.inPoint >> soundRateShift(sound.format));
  channel.m_decomp->setup(&sound, true, false);
  channel.m_decomp->decompress(nullptr, channel.m_position);
  return true;
}

namespace {

// A pass decoded whole into the buffer (from a fresh start at the in point
// to its end) sounds the same each time it is played again: further passes
// of a short loop are copied rather than decoded, and the decoder is set up
// once for where the copies leave off. This bounds a buffer's work whatever
// the pass length: an MP3 rewind refeeds its data.
struct PassCopy {
  std::uint8_t* start = nullptr;  // where the pass began in the buffer; null: not whole in it
  int frames = 0;
};

// Copies whole passes while loops remain and the buffer has room; answers
// the frames copied. The channel is left positioned after a restart
// (position at the in point), its loop count lowered by the passes copied.
int repeatPasses(CSoundChannel& channel, const PassCopy& pass, std::uint8_t* write, int need, int frameBytes) {
  if (pass.start == nullptr || pass.frames <= 0 || write == nullptr) return 0;
  int copied = 0;
  while (channel.m_loops > 1 && need - copied >= pass.frames) {
    std::memcpy(write + std::size_t(copied) * std::size_t(frameBytes), pass.start,
                std::size_t(pass.frames) * std::size_t(frameBytes));
    copied += pass.frames;
    --channel.m_loops;
  }
  return copied;
}

}  // namespace

void CoreSoundMix::fillEvent(CSoundChannel& channel, std::uint8_t* buffer) {
  SoundRecord& sound = *channel.m_record;
  const std::uint32_t decoded = soundDecodedFormat(sound.format);
  const int shift = soundRateShift(sound.format);
  const int frameBytes = soundFrameBytes(decoded);
  const std::int32_t in = std::int32_t(channel.settings.inPoint >> shift);
  int need = kFramesPerBuffer >> shift;
  std::uint8_t* write = buffer;
  PassCopy pass;
  if (channel.m_position == in) pass.start = write;
  auto notePosition = [&] {
    if (channel.m_completion == nullptr) return;
    channel.m_soundPosition = std::int32_t(std::uint32_t(channel.m_position) << shift);
    channel.m_soundPositionDirty = true;
  };
  while (need > 0) {
    const int k = std::min(need, channel.m_end - channel.m_position);
    if (k < 0) break;
    if (k == 0) {
      if (pass.start != nullptr && channel.m_loops > 1) {
        pass.frames = int((write - pass.start) / frameBytes);
        const int copied = repeatPasses(channel, pass, write, need, frameBytes);
        if (copied > 0) {
          write += std::size_t(copied) * std::size_t(frameBytes);
          need -= copied;
          pass.start = nullptr;
          continue;
        }
      }
      if (loopOrFinish(channel, false)) {
        pass.start = write;
        notePosition();
        continue;
      }
      writeSilence(write, need, decoded);
      finishChannel(channel, channel.m_sound != nullptr && channel.m_sound->player != nullptr);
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
    notePosition();
  }
}

void CoreSoundMix::fillEventScript(CSoundChannel& channel, std::uint8_t* buffer, int index) {
  SoundRecord& sound = *channel.m_record;
  const std::uint32_t decoded = soundDecodedFormat(sound.format);
  const int frameBytes = soundFrameBytes(decoded);
  int need = kFramesPerBuffer >> soundRateShift(sound.format);
  std::uint8_t* write = buffer;
  channel.m_queued[index] = 0;
  auto skipSilent = [&](int frames) {
    writeSilence(write, frames, decoded);
    if (write != nullptr) write += std::size_t(frames) * std::size_t(frameBytes);
    need -= frames;
  };
  // The pass has ended: a loop goes on, else the rest is silence and the
  // channel finishes (script samples only once their script ends them).
  auto endPass = [&]() -> bool {
    if (loopOrFinish(channel, true)) return true;
    skipSilent(need);
    if (soundFormatCode(sound.format) != kSoundScript || channel.m_decomp->samplesEnded()) finishChannel(channel, true);
    return false;
  };
  while (need > 0) {
    const int k = std::min(need, channel.m_end - channel.m_position);
    if (k < 0) break;
    if (k == 0) {
      if (!sound.loaded) {
        sound.buffering = 1;
        skipSilent(need);
        return;
      }
      if (!endPass()) return;
      continue;
    }
    if (sound.buffering && !sound.loaded) {
      skipSilent(k);
      continue;
    }
    const int got = std::clamp(channel.m_decomp->decompress(write, k), 0, k);
    channel.m_queued[index] += std::uint32_t(got);
    if (got == k) {
      if (write != nullptr) write += std::size_t(k) * std::size_t(frameBytes);
      need -= k;
      channel.m_position += k;
      continue;
    }
    if (write != nullptr) write += std::size_t(got) * std::size_t(frameBytes);
    channel.m_position += got;
    if (!sound.loaded) {
      need -= got;
      skipSilent(k - got);
      sound.buffering = 1;
      continue;
    }
    need -= got;
    if (!endPass()) return;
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
    } else if (channel.m_gapPending) {
      // The gap the stream announced plays as silence.
      channel.m_gapPending = false;
      channel.m_silenceMode = true;
      if (channel.m_pendingSilence < 0) {
        channel.m_streamAvailable = std::int32_t(std::min<std::int64_t>(-std::int64_t(channel.m_pendingSilence), INT32_MAX));
        channel.m_pendingSilence = 0;
      }
    }
    // A gap of no length plays nothing: go on as if none were announced,
    // so that a refill announcing one after another cannot hold the mix.
    if (channel.m_streamAvailable <= 0) {
      // Nothing came: one block of the sound's length plays as silence.
      channel.m_streamAvailable = std::max(sound.sampleCount, 0);
      if (channel.m_streamAvailable == 0) return false;
      channel.m_silenceMode = true;
    }
    if (channel.m_completion != nullptr && !channel.m_silenceMode) {
      // The older model's sound object moves on by the block; the main
      // thread hands it over.
      channel.m_soundPositionAdvance += std::int32_t(std::uint32_t(std::max(sound.sampleCount, 0)) << shift);
      channel.m_soundPositionDirty = true;
    }
    return true;
  };
  while (need > 0) {
    if (channel.m_overflowCount > 0 && write != nullptr) {
      const int taken = readShiftedSamples(channel, write, need * frameBytes);
      advance(taken);
      if (need <= 0) break;
    }
    const int m = std::min(need, channel.m_streamAvailable);
    if (m <= 0) {
      if (!refill()) break;
      continue;
    }
    int got, out;
    if (channel.m_silenceMode || channel.m_decomp == nullptr) {
      writeSilence(write, m, decoded);
      got = out = m;
    } else {
      got = std::clamp(channel.m_decomp->decompress(write, m), 0, m);
      out = got;
      if (write != nullptr && channel.m_shifter != nullptr && got > 0)
        out = shiftChannelSamples(channel, write, need * frameBytes, got, channel.m_dropPeriod);
      if (got == 0) {
        if (channel.m_starved || budget <= 0) break;
      } else if (sound.samplesPerStreamFrame == 0 && got < m && !channel.m_starved) {
        channel.m_decomp->restart(&sound);
      }
    }
    // A starved stream's silence is not credited as played.
    if (!channel.m_starved) channel.m_queued[index] += std::uint32_t(got);
    channel.m_streamAvailable -= got;
    advance(std::min(out, need));
    if (got > 0) {
      budget = 32;
    } else if (!refill()) {
      break;
    }
  }
  if (need > 0) writeSilence(write, need, decoded);
}

int shiftChannelSamples(CSoundChannel& channel, std::uint8_t* buffer, int capacityBytes, int frames, int dropPeriod) {
  if (channel.m_shifter == nullptr || channel.m_record == nullptr) return frames;
  // The shifter reads 16-bit samples laid out as decoded (Nellymoser is mono
  // whatever the header says); 8-bit audio passes unshortened.
  const std::uint32_t decoded = soundDecodedFormat(channel.m_record->format);
  if (!soundIs16Bit(decoded)) return frames;
  const std::uint32_t format = (channel.m_record->format & 0xFFF0u) | decoded;
  const int frameBytes = soundFrameBytes(decoded);
  auto* samples = reinterpret_cast<std::int16_t*>(buffer);
  // The shifter answers the room it needs when the capacity is short; it
  // then tries again in the overflow, which takes the decoded frames.
  std::int16_t saved[CSoundChannel::kOverflowBytes / 2];
  const int savedBytes = std::min(frames * frameBytes, CSoundChannel::kOverflowBytes);
  std::memcpy(saved, samples, std::size_t(savedBytes));
  const int made = channel.m_shifter->process(samples, frames, dropPeriod, capacityBytes, &format);
  if (made * frameBytes <= capacityBytes) return std::max(made, 0);
  if (!channel.m_overflow) channel.m_overflow.reset(new std::int16_t[CSoundChannel::kOverflowBytes / 2]());
  std::memcpy(channel.m_overflow.get(), saved, std::size_t(savedBytes));
  const int all = std::max(0, std::min(channel.m_shifter->process(channel.m_overflow.get(), savedBytes / frameBytes,
                                                                  dropPeriod, CSoundChannel::kOverflowBytes, &format),
                                       CSoundChannel::kOverflowBytes / frameBytes));
  channel.m_overflowCount = all;
  channel.m_overflowRead = 0;
  const int back = std::min(all, capacityBytes / frameBytes);
  std::memcpy(buffer, channel.m_overflow.get(), std::size_t(back) * std::size_t(frameBytes));
  channel.m_overflowRead = back * frameBytes / 2;
  channel.m_overflowCount -= back;
  return back;
}

int readShiftedSamples(CSoundChannel& channel, std::uint8_t* buffer, int bytes) {
  if (channel.m_overflowCount <= 0 || !channel.m_overflow || channel.m_record == nullptr) return 0;
  const int frameBytes = soundFrameBytes(soundDecodedFormat(channel.m_record->format));
  const int n = std::min(bytes / frameBytes, channel.m_overflowCount);
  std::memcpy(buffer, channel.m_overflow.get() + channel.m_overflowRead, std::size_t(n) * std::size_t(frameBytes));
  channel.m_overflowRead += n * frameBytes / 2;
  channel.m_overflowCount -= n;
  return n;
}

SoundXform CoreSoundMix::channelTransform(const CSoundChannel& channel) {
  const SoundXform player = channel.m_player != nullptr ? channel.m_player->soundTransform() : SoundXform{};
  SoundXform x;
  if (channel.m_hasTransform) {
    composeSoundXform(x, player, channel.m_transform);
    return x;
  }
  if (const ScriptThread* timeline = channel.m_timeline) {
    if (timeline->rootObject() == nullptr) {
      if (const auto* stream = timeline->streamSound()) x = stream->transform;
    } else {
      x = displayChainSoundXform(*timeline);
    }
  }
  SoundXform composed;
  composeSoundXform(composed, player, x);
  return composed;
}

void CoreSoundMix::mixBuffer(int index) {
  assert(index >= 0 && index < kBufferCount && !m_output[index].empty() && "a started output's buffer");
  CriticalSectionScope guard(m_soundLock);
  m_mixing = true;
  m_contextCount = 0;
  bool idle = true;
  int heard = 0;
  for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next) {
    CSoundChannel& channel = *c;
    if (channel.m_pendingStart) {
      idle = false;
      continue;
    }
    if (channel.m_stopped || channel.m_decomp == nullptr) continue;
    if (channel.m_player != nullptr && channel.m_player->soundPaused()) continue;
    const bool stream = channel.m_refill != nullptr;
    if (!(stream && channel.m_waitingForData)) idle = false;
    SoundRecord& sound = *channel.m_record;
    if (m_spectrumWanted && heard < kMaxChannels)
      m_contextEntries[std::size_t(m_contextCount++)] =
          sound.contentContext != nullptr ? sound.contentContext : channel.m_securityContext;
    std::uint8_t* buffer = heard < kMaxChannels ? m_scratch[std::size_t(heard++)].data() : nullptr;

    const std::uint32_t decoded = soundDecodedFormat(sound.format);
    const int shift = soundRateShift(sound.format);
    const int frameBytes = soundFrameBytes(decoded);
    const int sourceFrames = kFramesPerBuffer >> shift;
    const bool suppressed = channel.m_player != nullptr && channel.m_player->soundSuppressed();
    if (stream) {
      fillStream(channel, buffer, index);
      if (suppressed) writeSilence(buffer, sourceFrames, decoded);
      if (channel.m_fadeInPending) {
        channel.m_fadeInPending = false;
        if (buffer != nullptr) {
          const SoundEnvelopePoint fade[2] = {{0, 0, 0},
                                              {std::uint32_t(std::min(kFramesPerBuffer, 11025)), 32768, 32768}};
          applyEnvelope(decoded, buffer, kFramesPerBuffer, 0, fade);
        }
      }
      const auto* timelineStream = channel.m_timeline != nullptr ? channel.m_timeline->streamSound() : nullptr;
      if (timelineStream != nullptr && timelineStream->ended) finishChannel(channel, true);
    } else if (channel.m_scriptObject != nullptr) {
      fillEventScript(channel, buffer, index);
    } else {
      fillEvent(channel, buffer);
      if (suppressed) writeSilence(buffer, sourceFrames, decoded);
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
    const SoundXform x = channelTransform(channel);
    if (!(x == SoundXform{})) applySoundXform(samples, kFramesPerBuffer, kOutputFormat, x);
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
