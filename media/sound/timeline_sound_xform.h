// media/sound/timeline_sound_xform.h: the sound transform a timeline's place
// in the display list gives its sounds: the streaming-sound transforms of the
// clips from the timeline's object up to, not including, its movie's root
// object, composed. Reads display state without locking (the output's thread
// reads it while the main thread may change it, as the mixer always has).
#pragma once

#include "player/core/sound_xform.h"

class ScriptThread;

// The identity when the timeline has no object.
[[nodiscard]] SoundXform displayChainSoundXform(const ScriptThread& timeline);
