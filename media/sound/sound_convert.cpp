// media/sound/sound_convert.cpp: rate steps, format conversion, transforms and
// envelope ramps, all integer-only and in place.
#include "media/sound/sound_convert.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>

namespace {

// Changes sample rate, size, channels and loudness directly in the caller's buffer, keeping no
// state between calls. Because input and output overlap, steps that grow the data run from the
// last sample back and steps that shrink it run forward; reversing either would overwrite samples
// not yet read. convertSamples chains rate, size and channel steps in that order. applyEnvelope
// cuts the buffer into segments of constant slope and hands each to scaleSamples16 or
// scaleSamples8. Levels there are gains shifted left by 15, so this full level is 2^30.
constexpr std::int32_t kFullLevel = std::int32_t(32768) << 15;

std::int32_t saturate32(std::int64_t v) {
  return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}
std::int16_t clip16(std::int64_t v) { return std::int16_t(std::clamp<std::int64_t>(v, -32768, 32767)); }
std::uint8_t clip8(std::int64_t v) { return std::uint8_t(std::clamp<std::int64_t>(v, 0, 255)); }

// Halving and doubling share one body over the sample type; Avg is the
// per-format average of two samples.
std::uint8_t average(std::uint8_t a, std::uint8_t b) { return std::uint8_t((a + b) >> 1); }
// The sum is taken as int, so two full-scale samples do not overflow. Division rounds toward zero:
// -3 and 0 give -1.
std::int16_t average(std::int16_t a, std::int16_t b) { return std::int16_t((a + b) / 2); }

// An odd last frame is dropped: 5 frames give 2.
template <typename T>
void halveRate(T* buffer, int frameCount, bool stereo) {
  const int out = frameCount / 2;
  if (!stereo) {
    for (int i = 0; i < out; ++i) buffer[i] = buffer[2 * i];
    return;
  }
  for (int i = 0; i < out; ++i) {
    buffer[2 * i] = average(buffer[4 * i], buffer[4 * i + 2]);
    buffer[2 * i + 1] = average(buffer[4 * i + 1], buffer[4 * i + 3]);
  }
}

// Input frame k fills output frames 2k and 2k + 1, neither below k, so frame k - 1 is still intact
// when its turn comes. Mono 10, 20 after a previous frame of 0 becomes 5, 10, 15, 20.
template <typename T>
void doubleRate(T* buffer, int frameCount, bool stereo, const T* previousFrame) {
  const int channels = stereo ? 2 : 1;
  for (int k = frameCount - 1; k >= 0; --k) {
    for (int c = channels - 1; c >= 0; --c) {
      // Read before the writes, because for k = 0 the averaged output lands on this same slot.
      const T current = buffer[k * channels + c];
      T before = current;
      if (k > 0)
        before = buffer[(k - 1) * channels + c];
      else if (previousFrame != nullptr)
        before = previousFrame[c];
      buffer[(2 * k + 1) * channels + c] = current;
      buffer[2 * k * channels + c] = average(before, current);
    }
  }
}

}  // namespace

void composeSoundXform(SoundXform& out, const SoundXform& a, const SoundXform& b) {
  using W = std::int64_t;
  // Built in a local because out may be a or b, whose fields are still needed for the later lines.
  SoundXform r;
  r.volume = saturate32(W(a.volume) * b.volume / 100);
  // The matrix product b times a, in percent: a's outputs are b's inputs. Two gains of 50 give 50
  // * 50 / 100 = 25.
  r.ll = saturate32((W(b.ll) * a.ll + W(b.lr) * a.rl) / 100);
  r.lr = saturate32((W(b.ll) * a.lr + W(b.lr) * a.rr) / 100);
  r.rl = saturate32((W(b.rl) * a.ll + W(b.rr) * a.rl) / 100);
  r.rr = saturate32((W(b.rl) * a.lr + W(b.rr) * a.rr) / 100);
  out = r;
}

void applySoundXform(std::int16_t* samples, int frameCount, std::uint32_t format, const SoundXform& x) {
  if (!soundIs16Bit(format)) return;
  if (x == SoundXform{}) return;
  using W = std::int64_t;
  if (!soundIsStereo(format)) {
    for (int i = 0; i < frameCount; ++i) samples[i] = clip16(W(x.volume) * samples[i] / 100);
    return;
  }
  // 64-bit products: a volume or pan gain above 100 overflows 32 bits on
  // full-scale samples long before the result is clipped.
  // A pan sum beyond 2^29 clips whatever non-zero volume multiplies it
  // (2^29 / 10000 > 32767), so it is held there, keeping volume times sum
  // inside 64 bits for the largest gains.
  auto pan = [](W sum) { return std::clamp<W>(sum, -(W(1) << 29), W(1) << 29); };
  for (int i = 0; i < frameCount; ++i) {
    // Both inputs are saved first, since the right output needs the left sample that the next line
    // overwrites.
    const W left = samples[2 * i], right = samples[2 * i + 1];
    // Volume and pan are both percentages, hence 100 * 100. Volume 50 with ll 100 and lr 0 turns a
    // left sample of 1000 into 500.
    samples[2 * i] = clip16(W(x.volume) * pan(W(x.lr) * right + W(x.ll) * left) / 10000);
    samples[2 * i + 1] = clip16(W(x.volume) * pan(W(x.rr) * right + W(x.rl) * left) / 10000);
  }
}

void halveRate8(std::uint8_t* buffer, int frameCount, bool stereo) { halveRate(buffer, frameCount, stereo); }
void halveRate16(std::int16_t* buffer, int frameCount, bool stereo) { halveRate(buffer, frameCount, stereo); }
void doubleRate8(std::uint8_t* buffer, int frameCount, bool stereo, const std::uint8_t* previousFrame) {
  doubleRate(buffer, frameCount, stereo, previousFrame);
}
void doubleRate16(std::int16_t* buffer, int frameCount, bool stereo, const std::int16_t* previousFrame) {
  doubleRate(buffer, frameCount, stereo, previousFrame);
}

// The rate changes first, while the data still has the source's sample size and channels, because
// previousFrame is in that layout.
void convertSamples(void* buffer, int frameCount44, std::uint32_t sourceFormat, std::uint32_t targetFormat,
                    const void* previousFrame) {
  assert(frameCount44 >= 0 && "a frame count is never negative");
  if (sourceFormat == targetFormat || frameCount44 == 0) return;
  int s = soundRateShift(sourceFormat);
  const int t = soundRateShift(targetFormat);
  const bool sourceStereo = soundIsStereo(sourceFormat);
  const bool source16 = soundIs16Bit(sourceFormat);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  auto* words = static_cast<std::int16_t*>(buffer);
  // The count arrives in 44100 Hz frames: 4096 at rate shift 2 means 1024 frames in the buffer.
  int count = frameCount44 >> s;
  // At most one of the two rate loops runs. From shift 0 to 2, 4096 frames become 2048, then 1024.
  for (; s < t; ++s, count /= 2) {
    if (source16)
      halveRate16(words, count, sourceStereo);
    else
      halveRate8(bytes, count, sourceStereo);
  }
  // Doubling leaves the last input frame as the last output frame, so the same previousFrame is
  // right for each further doubling.
  for (; t < s; --s, count *= 2) {
    if (source16)
      doubleRate16(words, count, sourceStereo, static_cast<const std::int16_t*>(previousFrame));
    else
      doubleRate8(bytes, count, sourceStereo, static_cast<const std::uint8_t*>(previousFrame));
  }

  const int samples = count * (sourceStereo ? 2 : 1);
  const bool target16 = soundIs16Bit(targetFormat);
  if (!source16 && target16) {
    // Runs backwards because each 16-bit write covers two bytes. 0 becomes -32768, 128 becomes 0
    // and 255 becomes 32512.
    for (int i = samples - 1; i >= 0; --i) words[i] = std::int16_t((bytes[i] - 128) * 256);
  } else if (source16 && !target16) {
    // Keeps the high byte and moves the centre to 128: -32768 becomes 0, 0 becomes 128 and 32767
    // becomes 255.
    for (int i = 0; i < samples; ++i) bytes[i] = std::uint8_t(((words[i] >> 8) + 128) & 0xFF);
  }

  const bool targetStereo = soundIsStereo(targetFormat);
  if (!sourceStereo && targetStereo) {
    // Backwards again: frame i spreads to slots 2i and 2i + 1, which at i = 0 include its own.
    for (int i = count - 1; i >= 0; --i) {
      if (target16)
        words[2 * i] = words[2 * i + 1] = words[i];
      else
        bytes[2 * i] = bytes[2 * i + 1] = bytes[i];
    }
  } else if (sourceStereo && !targetStereo) {
    for (int i = 0; i < count; ++i) {
      if (target16)
        words[i] = average(words[2 * i], words[2 * i + 1]);
      else
        bytes[i] = average(bytes[2 * i], bytes[2 * i + 1]);
    }
  }
}

void scaleSamples16(std::int16_t* buffer, int count, int step, std::int32_t level, std::int32_t increment) {
  if (increment == 0) {
    if (level == kFullLevel) return;
    if (level == 0) {
      for (int i = 0; i < count; ++i) buffer[i * step] = 0;
      return;
    }
  }
  // The level walks in 64 bits: a ramp between levels above full scale
  // would otherwise wrap on its last steps.
  std::int64_t walk = level;
  // The gain is the walk without its 15 fraction bits, so small increments still add up. At half
  // level (16384 << 15) a sample of 1000 becomes 500.
  for (int i = 0; i < count; ++i, walk += increment)
    buffer[i * step] = clip16((std::int64_t(buffer[i * step]) * (walk >> 15)) >> 15);
}

void scaleSamples8(std::uint8_t* buffer, int count, int step, std::int32_t level, std::int32_t increment) {
  if (increment == 0) {
    if (level == kFullLevel) return;
    if (level == 0) {
      // Unsigned 8-bit silence is the midpoint 128, not 0.
      for (int i = 0; i < count; ++i) buffer[i * step] = 128;
      return;
    }
  }
  std::int64_t walk = level;
  // The gain applies to the distance from 128: at half level 228 becomes 100 / 2 + 128 = 178.
  for (int i = 0; i < count; ++i, walk += increment)
    buffer[i * step] = clip8((((walk >> 15) * (std::int64_t(buffer[i * step]) - 128)) >> 15) + 128);
}

// Positions stay in 44100 Hz frames to match the points, while remaining and segment count frames
// at the format's own rate.
void applyEnvelope(std::uint32_t format, void* buffer, int frameCount44, std::int32_t startPosition,
                   std::span<const SoundEnvelopePoint> envelope) {
  if (envelope.empty()) return;
  const int shift = soundRateShift(format);
  const bool stereo = soundIsStereo(format);
  const bool is16 = soundIs16Bit(format);
  const int frameBytes = soundFrameBytes(format);
  auto* cursor = static_cast<std::uint8_t*>(buffer);
  int remaining = frameCount44 >> shift;
  std::int64_t position = startPosition;
  const int count = int(envelope.size());

  while (remaining > 0) {
    // Finds the first point after position. The points before it were all passed, so a segment has
    // from <= position < to even when the list is out of order.
    int i = 0;
    while (i < count && std::int64_t(envelope[i].position44) <= position) ++i;

    std::int64_t left, right, leftSlope = 0, rightSlope = 0;
    int segment = remaining;
    if (i == 0 || i == count) {
      const SoundEnvelopePoint& p = envelope[i == 0 ? 0 : count - 1];
      left = std::int64_t(p.leftLevel) << 15;
      right = std::int64_t(p.rightLevel) << 15;
    } else {
      const SoundEnvelopePoint& a = envelope[i - 1];
      const SoundEnvelopePoint& b = envelope[i];
      const std::int64_t from = a.position44, to = b.position44;
      // Two points less than one source frame apart have no frames between
      // them to ramp over: hold the earlier level for that frame.
      const std::int64_t span = (to - from) >> shift;
      if (span > 0) {
        // Slope per source frame: at shift 1, points at 0 and 8 span 4 frames, so a rise from 0 to
        // 32768 adds 2^28 each.
        leftSlope = ((std::int64_t(b.leftLevel) - a.leftLevel) << 15) / span;
        rightSlope = ((std::int64_t(b.rightLevel) - a.rightLevel) << 15) / span;
      }
      // A buffer may begin inside a ramp. In that example position 4 is 2 frames in, which gives
      // 2^29, half level.
      const std::int64_t into = (position >> shift) - (from >> shift);
      left = (std::int64_t(a.leftLevel) << 15) + leftSlope * into;
      right = (std::int64_t(a.rightLevel) << 15) + rightSlope * into;
      // At least one frame per segment, so the position always passes the
      // next point even when it lies inside the current source frame.
      segment = int(std::clamp<std::int64_t>((to - position) >> shift, 1, remaining));
    }
    // Levels beyond the Q15 range of a 32-bit walk are clamped; a point's
    // own level is at most 65535 << 15, which still fits.
    auto q15 = [](std::int64_t v) { return std::int32_t(std::clamp<std::int64_t>(v, 0, std::int64_t(65535) << 15)); };
    if (!stereo) {
      // Mono has a single gain, so it takes the mean of the left and right levels and slopes.
      const std::int32_t level = q15((left + right) / 2);
      const std::int32_t slope = saturate32((leftSlope + rightSlope) / 2);
      if (is16)
        scaleSamples16(reinterpret_cast<std::int16_t*>(cursor), segment, 1, level, slope);
      else
        scaleSamples8(cursor, segment, 1, level, slope);
    } else if (is16) {
      auto* words = reinterpret_cast<std::int16_t*>(cursor);
      // Interleaved channels are scaled separately, each by stepping over the other's samples.
      scaleSamples16(words, segment, 2, q15(left), saturate32(leftSlope));
      scaleSamples16(words + 1, segment, 2, q15(right), saturate32(rightSlope));
    } else {
      scaleSamples8(cursor, segment, 2, q15(left), saturate32(leftSlope));
      scaleSamples8(cursor + 1, segment, 2, q15(right), saturate32(rightSlope));
    }
    cursor += std::size_t(segment) * std::size_t(frameBytes);
    remaining -= segment;
    // Back to 44100 Hz units: 10 frames at shift 2 advance the position by 40.
    position += std::int64_t(segment) << shift;
  }
}
