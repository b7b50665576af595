// media/sound/sound_convert.h: the in-place sample routines the mixer and the
// stream player share: rate halving and doubling, sample-size and channel
// conversion between two format words, composing and applying a SoundXform,
// and envelopes as linear gain ramps. Nothing here allocates or locks; the
// caller owns every buffer and sizes it for the larger of input and output.
#pragma once

#include <cstdint>
#include <span>

#include "media/sound/sound_record.h"
#include "player/core/sound_xform.h"
#include "player/swf/sound_channel_settings.h"

// Halvings between 44100 Hz and the format's rate index (5512 Hz is three).
[[nodiscard]] inline int soundRateShift(std::uint32_t format) { return 3 - int((format >> 2) & 3); }

// out = a then b: volumes multiply, pan matrices compose. out may alias a or
// b. Products are taken in 64 bits and saturated to 32, so large gains from
// script never wrap.
void composeSoundXform(SoundXform& out, const SoundXform& a, const SoundXform& b);

// Applies x in place to frameCount frames of 16-bit samples; 8-bit data and
// the identity transform are left alone. Mono data only takes the volume.
// Results are clipped to the 16-bit range.
void applySoundXform(std::int16_t* samples, int frameCount, std::uint32_t format, const SoundXform& x);

// One rate step in place; frameCount counts input frames. Halving averages
// stereo frames pairwise and keeps every other mono sample. Doubling runs
// backwards; its first output frame averages input frame 0 with
// previousFrame (the previous buffer's last frame, in the same layout), or
// repeats frame 0 when previousFrame is null.
void halveRate8(std::uint8_t* buffer, int frameCount, bool stereo);
void halveRate16(std::int16_t* buffer, int frameCount, bool stereo);
void doubleRate8(std::uint8_t* buffer, int frameCount, bool stereo, const std::uint8_t* previousFrame);
void doubleRate16(std::int16_t* buffer, int frameCount, bool stereo, const std::int16_t* previousFrame);

// Converts the frameCount44 >> shift(sourceFormat) source frames in buffer to
// targetFormat's rate, sample size and channels, in place. The buffer must
// hold the larger of the source and the target data. previousFrame is the
// previous buffer's last source frame (see doubleRate), or null.
void convertSamples(void* buffer, int frameCount44, std::uint32_t sourceFormat, std::uint32_t targetFormat,
                    const void* previousFrame);

// Scales count samples, step samples apart, by a Q15 level (a gain of
// 0..32768 shifted left by 15) that grows by increment after each sample.
// A zero increment with level 0 writes silence and with full level leaves
// the samples as they are. Results are clipped to the sample range.
void scaleSamples16(std::int16_t* buffer, int count, int step, std::int32_t level, std::int32_t increment);
void scaleSamples8(std::uint8_t* buffer, int count, int step, std::int32_t level, std::int32_t increment);

// Applies the envelope to frameCount44 >> shift(format) frames of buffer,
// whose first frame lies startPosition frames (at 44100 Hz) after the
// channel's start. Before the first point and after the last the nearest
// point's level holds; between points the level ramps linearly. Points
// closer together than one source frame step without a ramp, and points out
// of order are taken as found, so any envelope ends in bounded work.
void applyEnvelope(std::uint32_t format, void* buffer, int frameCount44, std::int32_t startPosition,
                   std::span<const SoundEnvelopePoint> envelope);
