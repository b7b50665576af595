// media/sound/core_sound_mix.h: CoreSoundMix, the process-wide mixer's channel
// list: attaching channels within the content's limits, starting them on
// their decompressors, the stops and queries, removing stopped channels,
// crediting frames handed to the output, and a streaming sound's frame
// position. The channel list and all channel state change under the sound
// lock (recursive, owned by the globals); the platform subclass owns the
// hardware output and answers the output hooks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/host/critical_section.h"
#include "player/core/sound_xform.h"
#include "player/swf/sound_channel.h"

struct SoundRecord;
class ScriptPlayer;
class ScriptSecurityContext;
class ScriptThread;
class SoundPlayerState;

class CoreSoundMix : public SoundMixer {
 public:
  static constexpr int kMaxChannels = 32;       // of any content
  static constexpr int kMaxOldChannels = 8;     // of SWF 7 content and older
  static constexpr int kFramesPerBuffer = 2048;  // at 44100 Hz
  static constexpr int kBufferCount = 2;

  // soundLock guards the list and every attached channel; clockMs is the
  // millisecond clock the output's time stamps use.
  CoreSoundMix(CoreCriticalSectionBase& soundLock, std::function<std::int32_t()> clockMs);
  ~CoreSoundMix() override;
  CoreSoundMix(const CoreSoundMix&) = delete;
  CoreSoundMix& operator=(const CoreSoundMix&) = delete;

  // Attaches a channel whose record, settings and refill callback are set.
  // False when the content's limit is reached (a refused stop request still
  // stops its sound), when the channel does not start, or when the output
  // cannot run; on true the mixer holds a reference.
  bool addChannel(CSoundChannel& channel, std::int32_t swfVersion) override;
  // Creates the decompressor and positions it; false (the channel stopped)
  // for an unknown format, a stop request, a sound already playing that
  // may not play twice, or an out point at or before the in point.
  bool startChannel(CSoundChannel& channel);

  void stopChannel(CSoundChannel& channel) override;
  void stopSound(const SoundRecord* sound) override;
  // Channels the older model's tag started and, with a name, whose sound
  // character is exported under it (ASCII case ignored).
  void stopSoundsOf(const void* starterTag, const char* name);
  void stopAll();
  void stopPlayerSounds(const SoundPlayerState* player);
  // The player's channels whose context the caller may reach.
  void stopAccessibleSounds(ScriptSecurityContext* caller, const SoundPlayerState* player);
  // Channels whose script object the movie made, whose timeline is the
  // movie's, or whose security context is the movie's.
  void stopMovieSounds(const ScriptPlayer* movie) override;
  // Unlinks every stopped channel and drops the mixer's reference to it. A
  // channel that finished playing tells its player, and its completion
  // record goes to the player. Main thread.
  void removeStopped();

  [[nodiscard]] bool isSoundPlaying(const SoundRecord* sound);
  // Any channel of the player, stopped or not.
  [[nodiscard]] bool hasPlayerSounds(const SoundPlayerState* player);
  // True when the caller may not reach the context of some channel; false
  // with no channels.
  [[nodiscard]] bool anySoundInaccessible(ScriptSecurityContext* caller);
  [[nodiscard]] int channelCount();
  // The lock of the list and of every attached channel's state.
  [[nodiscard]] CoreCriticalSectionBase& soundLock() { return m_soundLock; }

  // The player's frame step: starts channels whose sound's format became
  // known, lets the player's script-supplied sounds ask for samples, hands
  // finished channels and older-model sound positions to their players.
  // Main thread.
  void serviceFrame(const SoundPlayerState* player);
  // A timeline goes: its channels follow its movie's root timeline, or
  // none when the root itself goes.
  void reparentTimelineSounds(const ScriptThread* timeline) override;
  // Rebinds the stream channel's decoder to the block in its record.
  bool feedStreamBlock(CSoundChannel& channel, bool reset, std::int32_t skipFrames) override;
  // Gives a net stream's channel a shifter for catching up (once).
  static void ensureShifter(CSoundChannel& channel);

  // A buffer went to the hardware and starts playing delayMs from now: each
  // channel is credited the frames it put into it.
  void bufferQueued(int index, std::int32_t delayMs);

  // A streaming sound's frame: (played + f / 2) / f with f the sound's
  // frames per SWF frame, played counting up to 63 ms past the latest
  // credited buffer unless the stream is starved. With ms non-null, the time
  // into that frame plus 1 ms. 0 for a channel that is not attached or a
  // sound without stream frames.
  [[nodiscard]] std::int32_t streamFramePosition(const CSoundChannel& channel, double* ms) override;

  // Starts the output when it does not run; true when it runs.
  bool startOutput();
  void stopOutput();
  // The output stops when the player pauses and every channel is its own
  // (or there are none), or when the channel is the only one listed.
  void stopOutputForPlayer(const SoundPlayerState* player);
  void stopOutputIfOnly(const CSoundChannel& channel);
  // Output restarts for a resuming player that has a channel listed, or for
  // a listed channel; the restarted sound fades in.
  void resumePlayerOutput(const SoundPlayerState* player);
  void resumeChannelOutput(CSoundChannel& channel);
  // The time of a stream the player plays changed: the player's first
  // playing channel is brought back in line with the output. A channel
  // whose latest credited buffer started longer ago than the mixer credits
  // (the output stalled, the channel starved or waited) has its time stamp
  // moved to now, so that a clock read from it does not count output that
  // never played; one in line is left alone. Nothing while the output is
  // stopped.
  void resyncPlayer(const SoundPlayerState* player);
  // The longest the mixer counts past a channel's latest credited buffer.
  static constexpr std::int32_t kMaxCreditMs = 63;
  [[nodiscard]] bool outputRunning() const { return !m_outputStopped; }
  // Consecutive buffers mixed while nothing played.
  [[nodiscard]] std::int32_t idleBuffers() const { return m_idleBuffers; }
  // Output keeps running through silence unless the platform lets it stop.
  void checkIdle();

  // Fills output buffer index with silence or a mix, marks it filled and
  // hands it to the platform. Nothing before the output's buffers exist.
  void fillBuffer(int index, bool silent);
  [[nodiscard]] bool bufferFilled(int index) const { return m_bufferFilled[std::size_t(index)]; }
  // Stops every channel and the output, and frees the output's buffers.
  void close();

  // Renders output buffer index (0 or 1) from every playing channel: each
  // heard channel into its own scratch buffer, converted, shaped by its
  // envelope and transform, then summed with clipping. Runs on the output's
  // thread with the sound lock held; allocates nothing.
  void mixBuffer(int index);
  // The output format word: stereo, 16-bit, 44100 Hz.
  static constexpr std::uint32_t kOutputFormat = 0xF;
  [[nodiscard]] const std::int16_t* outputBuffer(int index) const { return m_output[index].data(); }
  [[nodiscard]] int outputSamples() const { return kFramesPerBuffer * 2; }
  // Copies of the first 512 frames of the last mixed buffer, kept once a
  // channel asks for them.
  void setSpectrumWanted() { m_spectrumWanted = true; }
  [[nodiscard]] const std::array<std::int16_t, 512>& leftSpectrum() const { return m_leftSpectrum; }
  [[nodiscard]] const std::array<std::int16_t, 512>& rightSpectrum() const { return m_rightSpectrum; }
  // The contexts of the channels heard in the last buffer, which a script
  // reading the spectrum must be able to reach. Read under the sound lock.
  [[nodiscard]] int contextEntryCount() const { return m_contextCount; }
  [[nodiscard]] ScriptSecurityContext* contextEntry(int i) const { return m_contextEntries[std::size_t(i)]; }

 protected:
  // The platform's output: start (true on success) and stop. Called with
  // the output buffers allocated.
  virtual bool platformStartOutput() = 0;
  virtual void platformStopOutput() = 0;
  // Takes a filled output buffer; bufferQueued follows once the hardware
  // has it.
  virtual void platformEnqueue(int index) = 0;
  virtual bool mayStopWhenIdle() { return false; }

  CoreCriticalSectionBase& m_soundLock;
  std::function<std::int32_t()> m_clockMs;
  CSoundChannel* m_channels = nullptr;
  std::int32_t m_idleBuffers = 0;
  bool m_outputStopped = true;
  bool m_dirty = false;

 private:
  static constexpr int kScratchBytes = kFramesPerBuffer * 4;  // one output buffer of 16-bit stereo

  // Frees what the mixer made for the channel (its decompressor and
  // shifter); the channel calls it too when it goes unattached.
  static void releaseMedia(CSoundChannel& channel);
  // Marks matching channels stopped and removes them.
  template <typename Match>
  void stopWhere(Match match);
  // Output and scratch buffers, made once before the output first starts
  // so that the mixing thread never allocates.
  void allocBuffers();
  // Fills need source frames of an event sound or a stream into buffer
  // (null: advance without being heard).
  void fillEvent(CSoundChannel& channel, std::uint8_t* buffer);
  void fillEventScript(CSoundChannel& channel, std::uint8_t* buffer, int index);
  void fillStream(CSoundChannel& channel, std::uint8_t* buffer, int index);
  // Restarts the pass at the in point, or finishes the channel.
  bool loopOrFinish(CSoundChannel& channel, bool restartCounts);
  // The channel's transform (its own, or its timeline's chain) composed
  // under the player's.
  static SoundXform channelTransform(const CSoundChannel& channel);
  // The channel finished: it is stopped and reports completion when removed.
  void finishChannel(CSoundChannel& channel, bool completion);
  void sumInto(int index, int heard);

  std::array<std::vector<std::int16_t>, kBufferCount> m_output;
  std::array<bool, kBufferCount> m_bufferFilled{};  // handed to the platform, not yet credited
  std::array<std::vector<std::uint8_t>, kMaxChannels> m_scratch;
  std::array<std::int32_t, 1024> m_accumulator{};
  bool m_spectrumWanted = false;
  // Set while mixBuffer walks the list: a stop made from inside the mix (a
  // stream's refill) only marks, and the channel is unlinked afterwards.
  bool m_mixing = false;
  std::array<std::int16_t, 512> m_leftSpectrum{};
  std::array<std::int16_t, 512> m_rightSpectrum{};
  std::array<ScriptSecurityContext*, kMaxChannels> m_contextEntries{};
  int m_contextCount = 0;
};

// The channel's shifter, fed the frames decoded into buffer (capacityBytes
// of room, 16-bit samples); answers the frames left in the buffer, keeping
// any more in the channel's overflow. Without a shifter, frames.
int shiftChannelSamples(CSoundChannel& channel, std::uint8_t* buffer, int capacityBytes, int frames, int dropPeriod);
// Copies frames left in the channel's overflow, at most bytes' worth;
// answers the frames copied.
int readShiftedSamples(CSoundChannel& channel, std::uint8_t* buffer, int bytes);
