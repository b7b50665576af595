// player/core/sound_player_state.h: SoundPlayerState, what the sound mixer
// reads of and tells the player its channels belong to. The mixer sits above
// the player core, so the player implements this interface. The flags and
// the transform are read on the output's thread while it mixes; the
// notifications come on the main thread only, from the mixer's removal of
// finished channels.
#pragma once

#include <cstdint>

namespace Vxgc {
class GC;
}
#include "player/core/sound_xform.h"

class SoundCompletion;

class SoundPlayerState {
 public:
  virtual ~SoundPlayerState() = default;
  // Read by the output's thread: channels of a paused player are neither
  // mixed nor advanced; a suppressed player's are advanced and silent.
  [[nodiscard]] virtual bool soundPaused() const = 0;
  [[nodiscard]] virtual bool soundSuppressed() const = 0;
  // The player's global volume and pan, composed over every channel's.
  [[nodiscard]] virtual SoundXform soundTransform() const = 0;
  // The collector that keeps a channel's script object (null: none).
  [[nodiscard]] virtual Vxgc::GC* soundCollector() const { return nullptr; }

  // Main thread. A channel of the player finished playing: the player's
  // thread wakes to deliver it.
  virtual void noteSoundEnded() = 0;
  // Main thread. Takes one reference to a finished channel's completion,
  // delivered in the player's frame step.
  virtual void queueSoundCompletion(SoundCompletion* completion) = 0;
  // A decompressor was made for (more) or released from (!more) a channel.
  virtual void adjustDecompressorCount(bool more) = 0;
};
