// player/swf/sound_channel.h: CSoundChannel, one playing sound as the SWF
// reader starts it (an event sound of a sound character, or a timeline's
// streaming sound), and SoundMixer, where channels go to be heard. The mixer
// is the sound layer's and sits above the SWF reader: it implements the
// interface and may refuse a channel. A channel is counted: whoever holds
// it keeps a reference; the last release frees it.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>

#include "gc/gc_object.h"
#include "gc/gc_roots.h"
#include "player/core/sound_completion.h"
#include "player/core/sound_player_state.h"
#include "player/core/sound_xform.h"
#include "player/swf/sound_channel_settings.h"

class CSoundChannel;
class CSoundDecomp;
class SCharacter;
struct SoundRecord;
class ScriptThread;
class ScriptPlayer;
class ScriptSecurityContext;
class SoundShifter;

class SoundMixer {
 public:
  virtual ~SoundMixer() = default;
  // Takes the channel for the content's SWF version: true when it plays
  // (the mixer then holds a reference of its own), false when refused.
  virtual bool addChannel(CSoundChannel& channel, std::int32_t swfVersion) = 0;
  // The channel stops; the mixer lets go of it and clears its m_mixer.
  virtual void stopChannel(CSoundChannel& channel) = 0;
  // The movie goes: every channel that plays its sounds or belongs to its
  // timelines, script objects or security context stops, and the mixer no
  // longer points into it once this returns.
  virtual void stopMovieSounds(const ScriptPlayer* movie) {}
  // A sound character goes: every channel that plays its record stops, and
  // the mixer no longer points at the record once this returns.
  virtual void stopSound(const SoundRecord* sound) {}
  // A timeline goes: its channels follow its movie's root timeline.
  virtual void reparentTimelineSounds(const ScriptThread* timeline) {}
  // A streaming channel's frame (0 when it is not attached); with ms
  // non-null, the time into that frame plus 1 ms.
  [[nodiscard]] virtual std::int32_t streamFramePosition(const CSoundChannel& channel, double* ms) { return 0; }
  // A stream's supplier put the next block in the channel's record: its
  // decoder reads it from the start (reset: as a new stream), skipping
  // skipFrames first. False when the channel has no decoder to take it (the
  // stream has ended).
  virtual bool feedStreamBlock(CSoundChannel& channel, bool reset, std::int32_t skipFrames) { return false; }
};

// Something that keeps the host's sound mixer beyond one call (a net
// stream, whose sound the mixer pulls on other threads): told the mixer
// whenever the host's changes, and null with hostGone set when the host
// goes, so that it never keeps a mixer its host has let go of (the mixer's
// owner frees it once no host has it). Registered with the movie host.
class SoundMixerUser {
 public:
  virtual void soundMixerChanged(SoundMixer* mixer, bool hostGone) = 0;

 protected:
  ~SoundMixerUser() = default;
};

// The script side of a channel that script played (the newer API's channel
// object, a collected object the channel keeps reachable).
class SoundChannelScript {
 public:
  virtual ~SoundChannelScript() = default;
  // Main thread: a script-supplied sound asks its script for more samples.
  virtual void requestSamples() = 0;
  // The movie whose script made the object (null: none).
  [[nodiscard]] virtual ScriptPlayer* creatorMovie() const = 0;
};

class CSoundChannel {
 public:
  // owner: the object the sound belongs to (the movie's sound owner, the
  // host's identity); one reference for the maker. The player (null: none)
  // is the one whose pause, volume and completions the channel follows; its
  // collector keeps the channel's script object while the channel lives.
  explicit CSoundChannel(const void* owner, SoundPlayerState* player = nullptr,
                         ScriptSecurityContext* securityContext = nullptr)
      : m_owner(owner), m_player(player), m_securityContext(securityContext) {
    if (player != nullptr && player->soundCollector() != nullptr)
      m_scriptRoot = std::make_unique<Vxgc::GCRoot>(player->soundCollector(), &m_scriptObjectMemory,
                                                    sizeof(m_scriptObjectMemory));
  }
  CSoundChannel(const CSoundChannel&) = delete;
  CSoundChannel& operator=(const CSoundChannel&) = delete;

  void addRef() { ++m_refCount; }
  // Frees the channel at zero.
  void release() {
    if (--m_refCount <= 0) delete this;
  }
  // Stops the sound: the mixer that plays it lets go (and clears m_mixer
  // under its own lock, which the output thread holds when it reads it).
  // Nothing more for a channel that is not attached.
  void stop() {
    if (SoundMixer* mixer = m_mixer) {
      mixer->stopChannel(*this);
    } else {
      m_stopped = true;
    }
  }

  // The script object (gcObject: the collected object's start). The
  // channel counts it, so that a reap of objects no one else counts spares
  // a sound that plays on unheld, and roots it for the collector's marking;
  // the previous one is let go of.
  void setScriptObject(SoundChannelScript* script, Vxgc::RCObject* gcObject) {
    Vxgc::RCObject* previous = m_scriptObjectCounted ? m_scriptObjectMemory : nullptr;
    m_scriptObject = script;
    m_scriptObjectMemory = script != nullptr ? gcObject : nullptr;
    m_scriptObjectCounted = m_scriptObjectMemory != nullptr;
    if (m_scriptObjectCounted) m_scriptObjectMemory->incrementRef();
    if (previous != nullptr) previous->decrementRef();
  }
  // The script object is being destroyed: its count is not given back when
  // the channel lets go of it.
  void scriptObjectDying() { m_scriptObjectCounted = false; }
  // Takes one reference to the record the player is handed when the sound
  // finishes (an older-model sound object's, or the script channel's).
  void setCompletion(SoundCompletion* completion) {
    if (m_completion != nullptr) m_completion->release();
    m_completion = completion;
  }
  SoundChannelSettings settings;
  const void* m_owner;
  const void* m_scriptOwner = nullptr;  // the object a script started the sound for
  SCharacter* m_sound = nullptr;        // event sounds: the sound character
  ScriptThread* m_timeline = nullptr;
  bool m_streaming = false;
  std::uint32_t m_startSample = 0;  // streams: the sample the first block starts at
  SoundMixer* m_mixer = nullptr;    // the mixer that took the channel
  bool m_stopped = false;

  // What the sound layer's mixer keeps per channel. The creator sets the
  // record and, for a stream, the refill callback before attaching; the rest
  // belongs to the mixer and, once attached, changes under its sound lock.
  SoundRecord* m_record = nullptr;  // the sound played; its owner's
  // Stream channels: asks for more data when the decoder runs dry; true
  // when some was delivered. Non-null marks a stream channel.
  bool (*m_refill)(CSoundChannel& channel) = nullptr;
  void* m_refillContext = nullptr;  // what the refill callback works for (a net stream's buffer)
  CSoundDecomp* m_decomp = nullptr;  // the mixer's, freed when it lets go
  CSoundChannel* m_next = nullptr;   // the mixer's list
  std::int32_t m_swfVersion = 0;
  std::uint32_t m_queued[2] = {};    // frames mixed into output buffer 0 and 1, not yet credited
  std::uint32_t m_played = 0;        // frames credited as handed to the output, at the source rate
  std::uint32_t m_lastFrames = 0;    // frames credited with the latest buffer
  std::int32_t m_timeStamp = 0;      // ms clock at which the latest credited buffer starts playing
  std::int32_t m_position = 0;       // event sounds: current frame at the sound's rate
  std::int32_t m_end = 0;            // event sounds: frame at which this pass ends
  std::int32_t m_envelopePosition = 0;  // 44 kHz frames already through the envelope
  bool m_pendingStart = false;       // the sound's format is not known yet: attached, not mixed
  bool m_starved = false;            // the last refill delivered nothing
  bool m_waitingForData = false;     // a stream that had nothing to play when a buffer was credited
  bool m_fadeInPending = true;       // a stream's next buffer fades in
  bool m_hasPreviousFrame = false;
  // Last source frame of the previous buffer, for rate doubling; read as
  // 16-bit samples, so aligned for them.
  alignas(std::int16_t) std::uint8_t m_previousFrame[4] = {};
  std::int32_t m_loops = 0;            // event sounds: plays remaining, counting the current one
  // Plays a script asked for, beyond the 16 bits of settings.loopCount
  // (-1: the settings' count).
  std::int32_t m_loopCount = -1;
  bool m_hasTransform = false;         // m_transform applies; otherwise the identity
  SoundXform m_transform;
  bool m_peakWanted = false;
  std::int32_t m_leftPeak = 0, m_rightPeak = 0;  // peak to peak of the last mixed buffer, 0..65535
  bool m_completionPending = false;    // report a completion when removed
  bool m_finished = false;             // the mix reached its end: the player is told when removed
  // Streams: frames the decoder may still deliver, a gap owed as silence
  // (negative), whether the next exhaustion plays that gap, silence mode.
  std::int32_t m_streamAvailable = 0;
  // Net streams: the frames one message of the stream's current sound
  // format holds, which its supplier sets when it binds the decoder and
  // clears at a gap; at a format change the counts of the old format are
  // brought down to whole messages of it.
  std::int32_t m_furtherSamples = 0;
  std::int32_t m_pendingSilence = 0;
  bool m_gapPending = false;
  bool m_silenceMode = false;

  // Where the channel belongs, for the stops by player, context and movie.
  SoundPlayerState* m_player = nullptr;
  ScriptSecurityContext* m_securityContext = nullptr;
  SoundChannelScript* m_scriptObject = nullptr;
  const void* m_starterTag = nullptr;  // the older model's tag that started the sound
  SoundCompletion* m_completion = nullptr;  // one reference
  bool m_completionQueued = false;  // handed to the player when removed
  // The older model's sound position (frames << rate shift) the mix last
  // reached, handed to the sound object on the main thread.
  std::int32_t m_soundPosition = 0;
  std::int32_t m_soundPositionAdvance = 0;  // streams: owed since the last hand-over
  bool m_soundPositionDirty = false;

  // Net streams catching up: the frames in each dropPeriod one goes (0
  // none), through the shifter; what it makes beyond the buffer waits in
  // the overflow.
  std::int32_t m_dropPeriod = 0;
  SoundShifter* m_shifter = nullptr;
  static constexpr int kOverflowBytes = 8192;
  std::unique_ptr<std::int16_t[]> m_overflow;
  std::int32_t m_overflowCount = 0;  // frames waiting
  std::int32_t m_overflowRead = 0;   // 16-bit samples already read
  // Set by whoever gave the channel a decompressor or a shifter; frees them.
  void (*m_releaseMedia)(CSoundChannel&) = nullptr;

  void setTransform(const SoundXform& x) {
    m_transform = x;
    m_hasTransform = true;
  }

 private:
  ~CSoundChannel() {
    assert(m_scriptObjectMemory == nullptr && "the script object let go of the channel first");
    if (m_releaseMedia != nullptr) m_releaseMedia(*this);
    if (m_completion != nullptr) m_completion->release();
  }
  std::int32_t m_refCount = 1;
  Vxgc::RCObject* m_scriptObjectMemory = nullptr;  // rooted by m_scriptRoot
  bool m_scriptObjectCounted = false;             // one count of m_scriptObjectMemory is the channel's
  std::unique_ptr<Vxgc::GCRoot> m_scriptRoot;
};
