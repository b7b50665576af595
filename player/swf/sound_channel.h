// player/swf/sound_channel.h: CSoundChannel, one playing sound as the SWF
// reader starts it (an event sound of a sound character, or a timeline's
// streaming sound), and SoundMixer, where channels go to be heard. The mixer
// is the sound layer's and sits above the SWF reader: it implements the
// interface and may refuse a channel. A channel is counted: whoever holds
// it keeps a reference; the last release frees it.
#pragma once

#include <cstdint>

#include "player/swf/sound_channel_settings.h"

class CSoundChannel;
class SCharacter;
class ScriptThread;

class SoundMixer {
 public:
  virtual ~SoundMixer() = default;
  // Takes the channel for the content's SWF version: true when it plays
  // (the mixer then holds a reference of its own), false when refused.
  virtual bool addChannel(CSoundChannel& channel, std::int32_t swfVersion) = 0;
  // The channel stops; the mixer lets go of it.
  virtual void stopChannel(CSoundChannel& channel) = 0;
};

class CSoundChannel {
 public:
  // owner: the object the sound belongs to (the movie's sound owner, the
  // host's identity); one reference for the maker.
  explicit CSoundChannel(const void* owner) : m_owner(owner) {}
  CSoundChannel(const CSoundChannel&) = delete;
  CSoundChannel& operator=(const CSoundChannel&) = delete;

  void addRef() { ++m_refCount; }
  // Frees the channel at zero.
  void release() {
    if (--m_refCount <= 0) delete this;
  }
  // Stops the sound: the mixer that plays it lets go.
  void stop() {
    m_stopped = true;
    if (SoundMixer* mixer = m_mixer) {
      m_mixer = nullptr;
      mixer->stopChannel(*this);
    }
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

 private:
  ~CSoundChannel() = default;
  std::int32_t m_refCount = 1;
};
