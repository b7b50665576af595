// player/swf/audio_source.h: AudioSource, what a movie clip's sound can be
// attached to by script (an older-model stream), and VideoSource, what a
// video clip can show, declared here for the layers that make such
// sources; and the handle an audio message travels in to the source of a
// timeline.
#pragma once
#include <memory>

class ScriptThread;
class VLMessage;

// An owned audio message. The deleter comes from the layer that made the
// message, so that a timeline can drop one it has no source for.
using AudioMessagePtr = std::unique_ptr<VLMessage, void (*)(VLMessage*)>;

class VideoSource;

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // The source's pictures for a video clip; null for a source of sound only.
  [[nodiscard]] virtual VideoSource* videoSource() { return nullptr; }
  // The source now plays through timeline; slot is the timeline's
  // audio-source slot, which points at this source until it is detached.
  // newerSwf: the attaching script's SWF version is above 7.
  virtual void attach(ScriptThread* timeline, AudioSource** slot, bool newerSwf) = 0;
  // The timeline lets go of the source.
  virtual void detach(ScriptThread* timeline) = 0;
  // An audio message for the timeline the source is attached to.
  virtual void takeAudioMessage(ScriptThread* timeline, AudioMessagePtr message) = 0;
};

class VideoSource {
 public:
  virtual ~VideoSource() = default;
  // The source now shows its pictures in the timeline's video display
  // object; slot is the timeline's video-source slot, which points at this
  // source until it is detached. newerSwf: the attaching script's SWF
  // version is above 7.
  virtual void attachVideo(ScriptThread* timeline, VideoSource** slot, bool newerSwf) = 0;
  // The timeline lets go of the source (nothing when another timeline holds it).
  virtual void detachVideo(ScriptThread* timeline) = 0;
};
