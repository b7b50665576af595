// media/sound/sound_estimate.h: estimateSampleCount, the number of frames a
// sound's data holds by its format, used when a sound is defined to bound a
// sample count the content states.
#pragma once

struct SoundRecord;

// Stores the estimate in sound.estimatedCount and lowers sound.sampleCount
// to it (rounded) when the stated count is larger. Formats without a rule
// estimate 0; empty data estimates 0.
void estimateSampleCount(SoundRecord& sound);
