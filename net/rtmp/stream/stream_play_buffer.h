// net/rtmp/stream/stream_play_buffer.h: StreamPlayBuffer, the messages a
// playing stream has received and not yet delivered, in four time-ordered
// queues (audio, video, data, type 23), with the buffering state behind the
// "NetStream.Buffer.*" events, the stream clock every queue is timed
// against, the sound channel through which the mixer pulls the audio, and
// the status events other threads raise, relayed on the player thread.
//
// Threads: the receive thread (or a file loader) enqueues, the player
// thread takes due messages and relays status, the mixer pulls audio. Every
// field below m_lock changes under it. Lock order: the stream's consumer
// locks, then the stream's own lock, then the mixer's lock, then m_lock; no
// status event and no script call runs while m_lock is held. The mixer's
// lock is taken with m_mixerLinkLock held (see MixerHold).
#pragma once
#include <cstdint>
#include <vector>

#include "media/sound/sound_record.h"
#include "net/rtmp/stream/stream_messages.h"
#include "platform/host/critical_section.h"

class CoreSoundMix;
class CSoundChannel;
class NetStream;
class ScriptSecurityContext;

class StreamPlayBuffer {
 public:
  StreamPlayBuffer();
  ~StreamPlayBuffer();
  StreamPlayBuffer(const StreamPlayBuffer&) = delete;
  StreamPlayBuffer& operator=(const StreamPlayBuffer&) = delete;

  // ---- queues and lengths ----
  [[nodiscard]] std::uint32_t bufferLength();
  [[nodiscard]] double kindLength(int k);
  [[nodiscard]] double kindBytes(int k);
  [[nodiscard]] std::int32_t kindCount(int k);
  [[nodiscard]] std::int32_t longestQueue();
  // Type 18 only; any other message is destroyed.
  void appendData(VLMessage* message);
  // The single entry of received and moved messages (owned from now on).
  void enqueue(VLMessage* message, bool force);
  void markDataComplete();
  void setBufferTime(std::uint32_t ms);
  [[nodiscard]] std::uint32_t bufferTime();
  // first: a full flush records it in m_keepResync and a draining flush
  // raises Buffer.Flush; drain: the queues stay.
  void flush(bool first, bool drain);
  // Drops from each queue its first message at or after t and everything
  // newer. end: a queue whose newest video is AVC closes with an end of
  // sequence at t, so that the decoder lets its last pictures out.
  void truncate(std::uint32_t t, bool end);
  // 0, 16, 32 or 64: how often a live stream's clock moves 1 ms ahead to
  // bring a buffer over its maximum back.
  [[nodiscard]] std::int32_t catchUpInterval();
  // Sends the due status events through the stream, at most every 100 ms.
  void relayStatus(NetStream& stream);

  // ---- delivery ----
  // The stream position in ms.
  [[nodiscard]] std::int32_t clock();
  // The next due message of queue k (the caller owns it), or null.
  [[nodiscard]] VLMessage* takeDue(int k);
  // The head of the video queue regardless of its time (paused streams,
  // decode-only runs).
  [[nodiscard]] VLMessage* takeVideoUntimed();
  // Whether the video head is due now (the clock read once).
  [[nodiscard]] bool videoDue(std::int32_t clock);
  // Whether a key frame is queued and due at the clock.
  [[nodiscard]] bool keyframeAhead(std::int32_t clock);
  // The mixer's refill callback of the stream's sound channel.
  static bool pullAudio(CSoundChannel& channel);
  // Every update step: ends a run-dry channel, starts one for queued audio.
  void serviceSound();
  // Gives the sound channel its sample-rate shifter, so that its audio
  // catches up with a clock that runs ahead.
  void ensureSoundShifter();
  [[nodiscard]] StreamTime takeLastVideoTime();
  // Head timestamp of queue k, kNoTime when empty.
  [[nodiscard]] StreamTime headTime(int k);
  [[nodiscard]] StreamTime newestTime(int k);
  [[nodiscard]] bool isBuffering();
  [[nodiscard]] bool hasSoundChannel();

  // ---- back buffer and in-buffer seek (stream_back_buffer.cpp) ----
  // What the back buffer may hold whatever its trimming leaves: a server
  // that never sends another key frame, or sends one time stamp over and
  // over, would otherwise grow it without end.
  static constexpr std::uint64_t kBackBufferMaxBytes = 32u << 20;
  static constexpr std::int32_t kBackBufferMaxMessages = 16384;
  // Keeps a copy of a played message (the caller keeps the message) and
  // trims the back buffer to the stream's back-buffer time.
  void retire(const VLMessage& played, bool audioTrimOff);
  // Retires (or, without a back buffer, destroys) the played audio the
  // sound channel no longer reads from.
  void retirePlayedAudio(bool includeCurrent, bool audioTrimOff);
  // Milliseconds of audio and video the back buffer spans.
  [[nodiscard]] double backBufferLength();
  // Timestamp of the oldest back-buffer video (else audio) message;
  // kNoTime when there is none.
  [[nodiscard]] StreamTime backBufferStart();
  [[nodiscard]] std::int32_t longestBackQueue();
  // After an in-buffer seek: replays the frames from the last key frame
  // before the video head as a decode-only run. True when one was set up.
  bool rebuildFromBackBuffer();
  // Timestamp of the frame n frames away (negative: back); -1 when none.
  [[nodiscard]] std::int64_t stepTarget(std::int32_t n);
  // Whether the video queue holds the end of a seek sequence or of a
  // decode-only run.
  [[nodiscard]] bool hasSeekEnd();
  // Rearranges the queues so that playback resumes at target; false when
  // the buffer does not hold it. audioTime: a stream time to take from
  // the audio head (kNoTime: none).
  bool seekInBuffer(std::uint32_t target, bool forward, bool& resetDecoder, bool& openSequence,
                    StreamTime& audioTime);
  // Ends a step's decode-only run: restores the re-stamped times up to the
  // run's end marker and drops the marker.
  void endDecodeRun();
  // Whether a frame step is under way.
  [[nodiscard]] bool isStepping() {
    CriticalSectionScope hold(m_lock);
    return m_stepTarget != kNoTime;
  }
  // Whether the counts of out-of-order places and of messages match the
  // queues (a check for tests and fuzzing: it walks every queue).
  [[nodiscard]] bool verifyOrderCounts();
  // The oldest message of forward queue k; the caller holds m_lock.
  [[nodiscard]] const VLMessage* queueHead(int k) const { return m_queues[k].head; }

  // ---- the mixer the sound channel plays in ----
  // Takes the player's mixer (null: none, the stream plays silent). A
  // channel playing in the old mixer stops there; queued audio starts one
  // in the new mixer at the next update step. Waits until no thread uses
  // the old mixer through this buffer, so its owner may free it once this
  // returns.
  void setMixer(CoreSoundMix* mixer);
  // The mixer held for a scope: first m_mixerLinkLock (the mixer cannot
  // change or go meanwhile), then, with lockMixer, the mixer's own lock.
  // Taken before m_lock, never under it.
  class MixerHold {
   public:
    explicit MixerHold(StreamPlayBuffer& buffer, bool lockMixer = true);
    ~MixerHold();
    MixerHold(const MixerHold&) = delete;
    MixerHold& operator=(const MixerHold&) = delete;
    [[nodiscard]] CoreSoundMix* mixer() const { return m_buffer.m_mixer; }

   private:
    StreamPlayBuffer& m_buffer;
    CoreCriticalSectionBase* m_mixerLock;
  };

  PlatformCriticalSection m_lock;
  NetStream* m_stream = nullptr;
  // Ranks just above the mixer's lock: every use of m_mixer from outside
  // the mixer holds it, and setMixer changes the two fields under it (and
  // under the old mixer's lock and m_lock, so either of those keeps the
  // values still for a read).
  PlatformCriticalSection m_mixerLinkLock;
  CoreSoundMix* m_mixer = nullptr;                  // the player's mixer; null: no sound
  CoreCriticalSectionBase* m_mixerLock = nullptr;  // the mixer's lock

  bool m_serverPausePending = false;
  bool m_pauseHoldVideo = false;
  bool m_unpauseSent = false;
  std::int32_t m_serverPauseCount = 0;
  StreamTime m_resumeTime = kNoTime;
  StreamTime m_resetMark = kNoTime;
  bool m_pauseNotifyPending = false;
  bool m_unpauseNotifyPending = false;
  bool m_playStartPending = false;
  bool m_playStopPending = false;
  bool m_seekNotifyPending = false;
  std::uint32_t m_seekNotifyTime = 0;
  bool m_stepNotifyPending = false;
  StreamTime m_stepTarget = kNoTime;
  bool m_holdNextFrame = false;
  VLMessage* m_heldVideoFrame = nullptr;
  std::int32_t m_avcEndCount = 0;
  std::int32_t m_avcFrameCount = 0;
  bool m_steadyMode = false;
  bool m_buffering = true;
  bool m_dataComplete = false;
  bool m_flushPending = false;
  bool m_firstAfterFlush = false;
  bool m_keepResync = false;
  bool m_showFirstFrame = true;
  bool m_flushed = false;
  bool m_audioGap = false;
  bool m_clockStopped = true;
  double m_audioClockOffset = 0;
  std::uint32_t m_samplesDelivered = 0;
  double m_audioMsDelivered = 0;
  double m_audioMsQueued = 0;
  StreamTime m_emptyPendingSince = kNoTime;
  StreamTime m_fullPendingSince = kNoTime;
  std::uint32_t m_bufferTime = 0;
  std::uint32_t m_lastRelayTime = 0;
  std::uint32_t m_clockStart = 0;
  std::uint32_t m_clockBase = 0;
  StreamTime m_lastVideoTime = kNoTime;
  CSoundChannel* m_soundChannel = nullptr;  // one reference
  SoundRecord m_sound;
  MessageQueue m_playedAudio;
  VLMessage* m_audioInPlay = nullptr;
  StreamTime m_audioBaseTime = kNoTime;
  bool m_audioPending = false;
  // The AAC configuration (the sequence header's bytes after its two) the
  // sound channel's decoder was last set up with.
  std::vector<std::uint8_t> m_aacConfig;
  bool m_aacConfigKnown = false;
  std::uint32_t m_lastNudge = 0;
  // Played messages kept for in-buffer seeks, oldest first, per kind, and
  // what trimming them would otherwise lose.
  MessageQueue m_back[4];
  std::uint64_t m_backBytes = 0;    // payload bytes over m_back
  std::int32_t m_backMessages = 0;  // messages over m_back
  // A key-frame trim that removed nothing at this time and back-buffer
  // time removes nothing again for later key frames of the same time:
  // what it walks only shrinks until the time moves on.
  StreamTime m_untrimmedAt = kNoTime;
  std::uint32_t m_untrimmedWindow = 0;
  VLMessage* m_keptVideoHeader = nullptr;
  VLMessage* m_keptAudioHeader = nullptr;
  VLMessage* m_keptDataMessage = nullptr;
  StreamTime m_stepPosition = kNoTime;  // the last frame a step showed
  bool m_inBufferSeekPending = false;

 private:
  friend class NetStream;
  [[nodiscard]] std::uint32_t lengthUnlocked() const;
  [[nodiscard]] bool isFull(const VLMessage& justQueued);
  void checkFull(const VLMessage& justQueued);
  void enterBuffering();
  void stopClock();
  void startClockAt(std::uint32_t timestamp);
  void resetSound();
  // Drops the sound channel; the caller holds the mixer's lock (when any)
  // and m_lock.
  void releaseSoundChannel();
  // source: the security identity of what the stream plays (the file's,
  // or the server's), bound to the sound record; null when none.
  void createSoundChannel(ScriptSecurityContext* source);
  // At a change of sound format: the counts of the old format are brought
  // down to whole messages of it (the channel's further sample count).
  void alignCountsToMessages(CSoundChannel& channel);
  void nudgeClock();
  [[nodiscard]] VLMessage* popKind(int k);
  void appendKind(int k, VLMessage* m);
  void retireAudioInPlay(VLMessage* message);
  [[nodiscard]] std::uint32_t audioMs(std::uint32_t samples) const;
  [[nodiscard]] std::int32_t clockUnlocked();
  [[nodiscard]] bool canSeekInBuffer() const;
  // Back-buffer helpers; the caller holds m_lock.
  void clearBackBuffer();
  void trimBackBuffer(const VLMessage& retired, bool audioTrimOff);
  void dropFromBack(int k, VLMessage* m);
  // Drops the oldest back-buffer messages while it holds more than its cap.
  void capBackBuffer();
  // Counts m_backBytes and m_backMessages again after messages moved.
  void recountBack();
  // Moves the video back-buffer messages from `from` to the newest in
  // front of the video queue; dropCovered: queued messages not newer than
  // the newest moved one are destroyed first.
  void moveBackRunToFront(VLMessage* from, bool dropCovered = true);
  void recountVideo();
  bool seekVideoForward(std::uint32_t target, bool& resetDecoder);
  bool seekVideoBackward(std::uint32_t target, bool& resetDecoder);
  bool placeRun(std::uint32_t target, bool keyInHand, bool headerWanted, bool backward, bool& resetDecoder);
  void retireDropped(VLMessage* m);
  // Frames the stream's decoder holds an AVC message back (0 for others).
  [[nodiscard]] std::int32_t decodeDelay(const VLMessage* m);

  MessageQueue m_queues[4];
  // Places in queue k where a message is older than the one before it:
  // appends, pops and truncation keep the count, the in-buffer seek's
  // rearrangements count again (recountOrder). 0: the queue is in time
  // order.
  std::int32_t m_descents[4] = {};
  void recountOrder(int k);
};
