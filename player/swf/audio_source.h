// player/swf/audio_source.h: AudioSource, what a movie clip's sound can be
// attached to by script (an older-model stream), declared here for the
// layers that make such sources; and the handle an audio message travels
// in to the source of a timeline.
#pragma once
#include <memory>

class ScriptThread;
class VLMessage;

// An owned audio message. The deleter comes from the layer that made the
// message, so that a timeline can drop one it has no source for.
using AudioMessagePtr = std::unique_ptr<VLMessage, void (*)(VLMessage*)>;

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // The source now plays through timeline; slot is the timeline's
  // audio-source slot, which points at this source until it is detached.
  // newerSwf: the attaching script's SWF version is above 7.
  virtual void attach(ScriptThread* timeline, AudioSource** slot, bool newerSwf) = 0;
  // The timeline lets go of the source.
  virtual void detach(ScriptThread* timeline) = 0;
  // An audio message for the timeline the source is attached to.
  virtual void takeAudioMessage(ScriptThread* timeline, AudioMessagePtr message) = 0;
};
