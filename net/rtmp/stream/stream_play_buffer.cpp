// net/rtmp/stream/stream_play_buffer.cpp: the play buffer of a stream: its
// queues, intake, buffering state, status relay, clock, due messages and
// the sound channel's pull.
#include "net/rtmp/stream/stream_play_buffer.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>

#include "media/sound/core_sound_mix.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_decomp.h"
#include "media/sound/sound_stream_player.h"
#include "net/rtmp/stream/net_stream.h"
#include "net/rtmp/wire/stream_clock.h"
#include "player/core/core_player.h"
#include "player/swf/sound_channel.h"

namespace {

// Queues a stream's messages by kind and hands them out when the play clock reaches their
// timestamps. Intake ends buffering once enough is queued, and taking the last message, or leaving
// the decoder short of pictures, starts it again. The clock follows the samples the sound channel
// has played, or system time when no sound drives it. Status events are noted as pending under
// m_lock and sent by relayStatus after it is left. Locks are entered in the order mixer link lock,
// mixer's sound lock, m_lock; the stream's own time lock is not taken inside m_lock.
constexpr int kAudio = 0, kVideo = 1, kData = 2, kType23 = 3;

// The enumerator's value is used directly as an index into m_queues, so it has to agree with the
// constants above.
int kindOf(const VLMessage& m) { return int(VLMessage::kind(m)); }

// An AAC sequence header: sound format 10, packet type 0.
bool isAacConfig(const VLMessage& m) { return m.length() >= 2 && (m.data()[0] >> 4) == 10 && m.data()[1] == 0; }

}  // namespace

// The link lock is entered first, so setMixer cannot replace m_mixerLock between reading the
// pointer and entering the lock. With lockMixer false only the mixer's identity is held, not its
// sound lock.
StreamPlayBuffer::MixerHold::MixerHold(StreamPlayBuffer& buffer, bool lockMixer) : m_buffer(buffer) {
  buffer.m_mixerLinkLock.enter();
  m_mixerLock = lockMixer ? buffer.m_mixerLock : nullptr;
  if (m_mixerLock != nullptr) m_mixerLock->enter();
}

StreamPlayBuffer::MixerHold::~MixerHold() {
  if (m_mixerLock != nullptr) m_mixerLock->leave();
  m_buffer.m_mixerLinkLock.leave();
}

// Enters the locks in the same order as MixerHold. The old mixer's lock is held while the channel
// is released, so that mixer cannot be pulling from it meanwhile. The next channel is made for the
// new mixer by serviceSound.
void StreamPlayBuffer::setMixer(CoreSoundMix* mixer) {
  CriticalSectionScope link(m_mixerLinkLock);
  if (mixer == m_mixer) return;
  CoreCriticalSectionBase* old = m_mixerLock;
  if (old != nullptr) old->enter();
  {
    CriticalSectionScope hold(m_lock);
    releaseSoundChannel();
    m_mixer = mixer;
    m_mixerLock = mixer != nullptr ? &mixer->soundLock() : nullptr;
  }
  if (old != nullptr) old->leave();
}

StreamPlayBuffer::StreamPlayBuffer() {
  // Starts the interval that relayStatus tests, so the first relay comes at least 100 ms after
  // construction.
  m_lastRelayTime = streamClockMillis();
  resetSound();
}

StreamPlayBuffer::~StreamPlayBuffer() {
  // A full flush also releases the sound channel, whose refill context points at this object; a
  // pull after destruction would otherwise reach freed memory.
  flush(false, false);
  VLMessage::deleteMessage(m_audioInPlay);
}

// ---- queues ----

std::uint32_t StreamPlayBuffer::lengthUnlocked() const { return queuesLength(m_queues, 4); }

std::uint32_t StreamPlayBuffer::bufferLength() {
  CriticalSectionScope hold(m_lock);
  return lengthUnlocked();
}

double StreamPlayBuffer::kindLength(int k) {
  CriticalSectionScope hold(m_lock);
  return m_queues[k].span(true);
}

double StreamPlayBuffer::kindBytes(int k) {
  CriticalSectionScope hold(m_lock);
  return m_queues[k].bytes();
}

std::int32_t StreamPlayBuffer::kindCount(int k) {
  CriticalSectionScope hold(m_lock);
  return m_queues[k].count();
}

std::int32_t StreamPlayBuffer::longestQueue() {
  CriticalSectionScope hold(m_lock);
  std::int32_t most = 0;
  for (const MessageQueue& q : m_queues) most = std::max(most, q.count());
  return most;
}

StreamTime StreamPlayBuffer::headTime(int k) {
  CriticalSectionScope hold(m_lock);
  return m_queues[k].empty() ? kNoTime : m_queues[k].head->timestamp();
}

StreamTime StreamPlayBuffer::newestTime(int k) {
  CriticalSectionScope hold(m_lock);
  return m_queues[k].empty() ? kNoTime : m_queues[k].tail->timestamp();
}

bool StreamPlayBuffer::isBuffering() {
  CriticalSectionScope hold(m_lock);
  return m_buffering;
}

bool StreamPlayBuffer::hasSoundChannel() {
  CriticalSectionScope hold(m_lock);
  return m_soundChannel != nullptr;
}

// The caller holds m_lock. m_descents counts neighbours whose timestamps fall: 10, 30, 20, 40 has
// one. Zero means the queue is in time order, which lets truncate search from the tail. The two
// AVC counts tell whether the decoder has enough pictures to start.
void StreamPlayBuffer::appendKind(int k, VLMessage* m) {
  if (m_queues[k].tail != nullptr && m->timestamp() < m_queues[k].tail->timestamp()) ++m_descents[k];
  m_queues[k].append(m);
  if (k != kVideo) return;
  if (isAvcEnd(*m)) ++m_avcEndCount;
  if (isAvcPicture(*m)) ++m_avcFrameCount;
}

// Undoes for the head what appendKind counted. Popping 30 from 30, 20, 40 removes the one descent.
// Taking from m_queues with a plain pop would leave the order and AVC counts wrong.
VLMessage* StreamPlayBuffer::popKind(int k) {
  const VLMessage* head = m_queues[k].head;
  if (head != nullptr && head->m_next != nullptr && head->m_next->timestamp() < head->timestamp()) --m_descents[k];
  VLMessage* m = m_queues[k].pop();
  if (m != nullptr && k == kVideo) {
    if (isAvcEnd(*m)) --m_avcEndCount;
    if (isAvcPicture(*m)) --m_avcFrameCount;
  }
  return m;
}

// Takes ownership of the message. Unlike enqueue it applies no buffer time, resync or duplicate
// test.
void StreamPlayBuffer::appendData(VLMessage* message) {
  if (message->type() != 18) {
    VLMessage::deleteMessage(message);
    return;
  }
  CriticalSectionScope hold(m_lock);
  appendKind(kData, message);
  checkFull(*message);
}

void StreamPlayBuffer::setBufferTime(std::uint32_t ms) {
  CriticalSectionScope hold(m_lock);
  m_bufferTime = ms;
}

std::uint32_t StreamPlayBuffer::bufferTime() {
  CriticalSectionScope hold(m_lock);
  return m_bufferTime;
}

bool StreamPlayBuffer::canSeekInBuffer() const { return m_stream != nullptr && m_stream->canSeekInBuffer(); }

// Takes ownership of m, which ends up queued, held in m_heldVideoFrame or destroyed, so the caller
// must not use it afterwards. force skips only the buffer time and resync tests and leaves the
// resume time as it was.
void StreamPlayBuffer::enqueue(VLMessage* m, bool force) {
  const bool seekable = canSeekInBuffer();
  const bool networkStream = m_stream == nullptr || !m_stream->m_hasFileSource;
  bool updateTime = false;
  {
    CriticalSectionScope hold(m_lock);
    const int k = kindOf(*m);
    if (!force) {
      // While m_keepResync is set, a network stream lets in only messages at the resume time: with
      // m_resumeTime 5000, one at 5000 passes and one at 5040 is destroyed. For a file source none
      // passes.
      if (m_bufferTime == 0 || (m_keepResync && !(networkStream && m->timestamp() == m_resumeTime))) {
        VLMessage::deleteMessage(m);
        return;
      }
    }
    // In a seekable stream a message must not go back in time or repeat the newest of its kind.
    // With the newest at 400, one at 380 is destroyed, while another at 400 with different bytes
    // is kept.
    if (seekable && !m_queues[k].empty()) {
      const VLMessage& newest = *m_queues[k].tail;
      if (m->timestamp() < newest.timestamp() || sameMessage(*m, newest)) {
        VLMessage::deleteMessage(m);
        return;
      }
    }
    if (!force && networkStream) {
      // Video sets the resume time. Other messages do so only until the first video has set
      // m_resetMark. This comes before the tests below, so a message they destroy has still moved
      // the time.
      if (isVideoType(*m) && !isSeekMarkerFrame(*m)) {
        m_resumeTime = m_resetMark = m->timestamp();
      } else if (m_resetMark == kNoTime) {
        m_resumeTime = m->timestamp();
      }
    }
    if (m->type() == 23 && seekable) {
      // Only the latest such message is held; each new one replaces and destroys the one before
      // it.
      if (m_holdNextFrame) {
        VLMessage::deleteMessage(m_heldVideoFrame);
        m_heldVideoFrame = m;
        return;
      }
      if (m_stream != nullptr && m_stream->m_playMode == 1 && m_stepTarget != kNoTime) {
        // Frames more than 2 ms short of the step target are destroyed. For a target of 1000, 997
        // goes and 998 is queued; that ends the search and makes the next type 23 message the held
        // one.
        if (m->timestamp() + 2 < m_stepTarget) {
          VLMessage::deleteMessage(m);
          return;
        }
        m_stepTarget = kNoTime;
        m_holdNextFrame = true;
      }
      if (m_stream != nullptr && m_stream->m_paused) {
        // The stream time ranks above this lock: it is updated below,
        // once the lock is left.
        m_lastVideoTime = m->timestamp();
        updateTime = true;
      }
    }
    if (isAudioType(*m) && m->length() != 0) {
      // The sound format is in the high four bits of the first byte. Formats 0 to 6 and 10 pass:
      // 0xAF gives 10 and is kept, 0xB2 gives 11 and is destroyed. Empty audio messages skip this
      // test, because pullAudio uses them to begin a gap.
      const std::uint32_t format = m->data()[0] >> 4;
      if (format > 6 && format != 10) {
        VLMessage::deleteMessage(m);
        return;
      }
    }
    // After a full flush the decoder has no earlier picture to build on, so video is destroyed
    // until a key frame arrives. Command frames pass but do not end the wait.
    if (isVideoType(*m) && m->length() != 0 && m_flushed) {
      if (isKeyFrame(*m)) {
        m_flushed = false;
      } else if (!isCommandFrame(*m)) {
        VLMessage::deleteMessage(m);
        return;
      }
    }
    // A new message arriving in a completely empty buffer means more data follows. This has to be
    // tested before the append, after which the length is at least 1.
    if (m->type() != 23 && m_dataComplete && lengthUnlocked() == 0) m_dataComplete = false;
    appendKind(k, m);
    checkFull(*m);
    // Tells serviceSound that a sound channel is wanted.
    if (k == kAudio) m_audioPending = true;
  }
  if (updateTime && m_stream != nullptr) m_stream->updateTimeFromVideo();
}

// Length is a span of timestamps, not a count. With a buffer time of 100, messages from 1000 to
// 1099 are not enough and one at 1100 is. Outside steady mode an empty audio message ends
// buffering early, from 40 ms on.
bool StreamPlayBuffer::isFull(const VLMessage& justQueued) {
  if (!m_buffering) return false;
  const std::uint32_t length = lengthUnlocked();
  const bool full = m_dataComplete || length >= m_bufferTime ||
                    (isAudioType(justQueued) && justQueued.length() == 0 && length > 39 && !m_steadyMode);
  if (!full) return false;
  // AVC video plays once the decoder has the pictures it needs before its
  // first comes out (or the sequence ends).
  if (isAvcVideo(m_queues[kVideo].tail) && !isAvcEnd(justQueued) && m_stream != nullptr)
    return m_avcFrameCount >= m_stream->decoderFramesNeeded();
  return true;
}

// The caller holds m_lock. Noting the time here is what makes relayStatus send Buffer.Full.
void StreamPlayBuffer::checkFull(const VLMessage& justQueued) {
  if (!isFull(justQueued)) return;
  m_buffering = false;
  m_fullPendingSince = streamClockMillis();
}

// The early return makes one dry spell count once, however many takes find the buffer short.
void StreamPlayBuffer::enterBuffering() {
  if (m_buffering) return;
  m_emptyPendingSince = streamClockMillis();
  m_buffering = true;
}

void StreamPlayBuffer::markDataComplete() {
  CriticalSectionScope hold(m_lock);
  // Only the first call asks for a Buffer.Flush status; repeated calls change nothing until intake
  // or a full flush clears m_dataComplete.
  if (!m_dataComplete) m_flushPending = true;
  m_dataComplete = true;
}

void StreamPlayBuffer::resetSound() {
  m_audioPending = false;
  m_audioClockOffset = 0;
  m_audioBaseTime = kNoTime;
  m_sound = SoundRecord();
  m_sound.format = 15;
  m_samplesDelivered = 0;
}

// With both values zero the stopped clock reads 0.
void StreamPlayBuffer::stopClock() {
  m_clockStopped = true;
  m_clockStart = m_clockBase = 0;
}

// Ties the present system time to a message time. Started at timestamp 5000, the clock reads 5250
// after 250 ms.
void StreamPlayBuffer::startClockAt(std::uint32_t timestamp) {
  m_clockStopped = false;
  m_clockStart = streamClockMillis();
  m_clockBase = timestamp;
}

// The caller holds the mixer's lock and m_lock. The channel leaves the mixer first, and the
// callback is cleared before the reference is dropped, because another holder may keep the channel
// alive. The next channel gets a new decoder, so the known AAC configuration is forgotten too.
void StreamPlayBuffer::releaseSoundChannel() {
  if (m_soundChannel == nullptr) return;
  if (m_mixer != nullptr && m_soundChannel->m_mixer != nullptr) m_mixer->stopChannel(*m_soundChannel);
  m_soundChannel->m_refill = nullptr;
  m_soundChannel->m_refillContext = nullptr;
  m_soundChannel->release();
  m_soundChannel = nullptr;
  m_aacConfigKnown = false;
  m_aacConfig.clear();
}

// The shift turns a count at a lower rate into one at 44.1 kHz, where 441 samples last 10 ms. At
// shift 0, 2205 samples give 50 ms. The 64-bit step keeps large counts from overflowing, and
// fractions are cut off.
std::uint32_t StreamPlayBuffer::audioMs(std::uint32_t samples) const {
  return std::uint32_t((std::uint64_t(samples) << soundRateShift(m_sound.format)) * 10 / 441);
}

// Without drain, everything queued is destroyed and the buffer starts over; with it, queued
// messages stay and only the sound and clock restart. first makes a full flush admit only messages
// at the resume time, and makes a draining flush ask for Buffer.Flush in every case.
void StreamPlayBuffer::flush(bool first, bool drain) {
  bool full = false;
  // A paused stream that keeps its played media for in-buffer seeks reports
  // the drained buffer as flushed: it holds everything it will play.
  const bool holdsPlayed = drain && !first && canSeekInBuffer();
  {
    MixerHold mixer(*this);
    CriticalSectionScope hold(m_lock);
    // A draining flush counts one message of the stream's sound as a gap
    // below; the size and rate are read before the sound is reset.
    const std::uint32_t gapSamples = std::uint32_t(std::max(m_sound.sampleCount, 0));
    const std::uint32_t gapMs = audioMs(gapSamples);
    // The sound and the clock of what played so far stop in either kind:
    // what plays next starts a channel and the clock afresh.
    releaseSoundChannel();
    resetSound();
    if (drain) {
      retirePlayedAudio(true, true);
    } else {
      m_playedAudio.clear();
      VLMessage::deleteMessage(m_audioInPlay);
      m_audioInPlay = nullptr;
    }
    m_audioGap = false;
    stopClock();
    if (!drain) {
      m_firstAfterFlush = true;
      m_resetMark = kNoTime;
      m_keepResync = first;
      // An Empty or Full status not yet relayed concerns the destroyed messages and would
      // otherwise be sent for the new content.
      m_emptyPendingSince = m_fullPendingSince = kNoTime;
      m_buffering = m_showFirstFrame = m_flushed = true;
      m_dataComplete = m_flushPending = false;
      m_lastVideoTime = kNoTime;
      // Popping one by one brings the order and AVC counts down along with the queues.
      for (int k = 0; k < 4; ++k)
        while (VLMessage* m = popKind(k)) VLMessage::deleteMessage(m);
      VLMessage::deleteMessage(m_heldVideoFrame);
      m_heldVideoFrame = nullptr;
      clearBackBuffer();
      m_stepTarget = kNoTime;
      full = true;
    } else {
      m_audioGap = true;
      // resetSound has zeroed m_samplesDelivered but not the two millisecond counts, so the first
      // now holds just this gap while the others go on from their earlier values.
      m_samplesDelivered += gapSamples;
      m_audioMsDelivered += gapMs;
      m_audioMsQueued += gapMs;
      if (!first) {
        // A buffer that still has enough to play drops a pending Empty status and, unless paused,
        // reports Full again.
        if (!m_buffering && (m_stream == nullptr || m_avcFrameCount >= m_stream->decoderFramesNeeded())) {
          m_emptyPendingSince = kNoTime;
          if (m_stream == nullptr || !m_stream->m_paused) m_fullPendingSince = streamClockMillis();
        }
        if (holdsPlayed && m_stream != nullptr && m_stream->m_paused) m_flushPending = true;
      } else {
        m_flushPending = true;
      }
    }
  }
  // Content before SWF 10 does not resync the stream time after a draining
  // flush: a recorded stream's time then only moves forward.
  if (drain && m_stream != nullptr && m_stream->m_swfVersion < 10) {
    CriticalSectionScope time(m_stream->m_lock);
    m_stream->m_timeResync = false;
  }
  // The stream's lock and decoder are reached only after the buffer's locks are left, which keeps
  // the lock order.
  if (full && m_stream != nullptr) {
    m_stream->m_playMode = 0;
    {
      CriticalSectionScope time(m_stream->m_lock);
      m_stream->m_timeResync = true;
    }
    m_stream->resetDecoderAfterFlush();
  }
}

// Each queue loses its cut message and whatever was queued after it, even if stamped earlier. For
// 100, 200, 150, 300 and t = 180 the cut is 200, so only 100 stays. With end set, an end of
// sequence is added only if the newest remaining video is AVC.
void StreamPlayBuffer::truncate(std::uint32_t t, bool end) {
  CriticalSectionScope hold(m_lock);
  std::uint32_t streamId = 0;
  for (int k = 0; k < 4; ++k) {
    MessageQueue& q = m_queues[k];
    // The cut is the oldest message at or after t. In a queue in time
    // order those are the newest ones, found from the tail in as many steps
    // as are dropped (a server sending truncations would otherwise make
    // each walk the whole queue); only a queue out of order is searched
    // from its head.
    VLMessage* cut = nullptr;
    if (m_descents[k] == 0) {
      for (VLMessage* m = q.tail; m != nullptr && m->timestamp() >= t; m = m->m_prev) cut = m;
    } else {
      cut = q.head;
      while (cut != nullptr && cut->timestamp() < t) cut = cut->m_next;
    }
    // Read before the removal, while the newest video message still exists.
    if (k == kVideo && q.tail != nullptr) streamId = q.tail->streamId();
    // From the newest back to the cut, so that each removal is one step.
    while (cut != nullptr) {
      VLMessage* m = q.tail;
      const bool last = m == cut;
      // Removing the tail also removes its pairing with the message before it, which may have been
      // a descent.
      if (m->m_prev != nullptr && m->timestamp() < m->m_prev->timestamp()) --m_descents[k];
      q.unlink(m);
      if (k == kVideo) {
        if (isAvcEnd(*m)) --m_avcEndCount;
        if (isAvcPicture(*m)) --m_avcFrameCount;
      }
      VLMessage::deleteMessage(m);
      if (last) break;
    }
  }
  if (!end || !isAvcVideo(m_queues[kVideo].tail)) return;
  // A key frame of codec 7 whose packet is an end of sequence.
  static const std::uint8_t kEndOfSequence[6] = {0x17, 2, 0, 0, 0, 0};
  VLMessage* m = VLMessage::create(sizeof kEndOfSequence);
  static_cast<void>(m->append(kEndOfSequence, sizeof kEndOfSequence));
  m->setType(9);
  m->setStreamId(streamId);
  // Whatever remains in the queue is stamped before t, so the added message creates no descent.
  m->setTimestamp(t);
  appendKind(kVideo, m);
  // Lets the next message of any kind set the resume time again, until video takes over.
  m_resetMark = kNoTime;
}

namespace {

std::int32_t countDescents(const MessageQueue& q) {
  std::int32_t n = 0;
  for (const VLMessage* m = q.head; m != nullptr && m->m_next != nullptr; m = m->m_next)
    if (m->m_next->timestamp() < m->timestamp()) ++n;
  return n;
}

std::int32_t walkedCount(const MessageQueue& q) {
  std::int32_t n = 0;
  for (const VLMessage* m = q.head; m != nullptr; m = m->m_next) ++n;
  return n;
}

}  // namespace

// Compares the kept counts with full walks of the lists and returns false at the first mismatch.
// The two AVC counts are not covered.
bool StreamPlayBuffer::verifyOrderCounts() {
  CriticalSectionScope hold(m_lock);
  for (int k = 0; k < 4; ++k) {
    if (countDescents(m_queues[k]) != m_descents[k]) return false;
    if (walkedCount(m_queues[k]) != m_queues[k].size || walkedCount(m_back[k]) != m_back[k].size) return false;
  }
  return walkedCount(m_playedAudio) == m_playedAudio.size;
}

// Counts afresh instead of adjusting, so the result is right however the queue was relinked. It
// takes no lock itself.
void StreamPlayBuffer::recountOrder(int k) { m_descents[k] = countDescents(m_queues[k]); }

// Returns the milliseconds between catch-up steps, or 0 for none; the further the buffer exceeds
// its maximum, the shorter the interval. With a maximum of 1000 and a buffer time of 100, d is
// 900: length 3000 gives 16, 2000 gives 32 and 1500 gives 64.
std::int32_t StreamPlayBuffer::catchUpInterval() {
  const std::uint32_t max = m_stream != nullptr ? m_stream->m_bufferTimeMax.load() : 0u;
  CriticalSectionScope hold(m_lock);
  if (m_steadyMode || max == 0 || (m_stream != nullptr && m_stream->m_hasFileSource)) return 0;
  const std::uint32_t length = lengthUnlocked();
  if (max > length) return 0;
  const std::int64_t d = std::max<std::int64_t>(0, std::int64_t(max) - m_bufferTime);
  const std::int64_t e = std::int64_t(length) - max;
  return 2 * d < e ? 16 : d < e ? 32 : 64;
}

void StreamPlayBuffer::relayStatus(NetStream& stream) {
  const std::uint32_t now = streamClockMillis();
  bool pause, unpause, seek, step, start, stop = false, flushDue;
  bool empty, full, emptyFirst;
  std::uint32_t seekTime;
  {
    CriticalSectionScope hold(m_lock);
    // Relays are at least 100 ms apart. The unsigned difference stays right when the millisecond
    // clock wraps.
    if (now - m_lastRelayTime < 100) return;
    m_lastRelayTime = now;
    // Each flag is read and cleared in one step under the lock, so a request made while the
    // statuses are being sent waits for the next relay instead of being lost.
    pause = std::exchange(m_pauseNotifyPending, false);
    unpause = std::exchange(m_unpauseNotifyPending, false);
    seek = std::exchange(m_seekNotifyPending, false);
    seekTime = m_seekNotifyTime;
    step = std::exchange(m_stepNotifyPending, false);
    start = std::exchange(m_playStartPending, false);
    if (start && m_playStopPending) stop = true;
    empty = m_emptyPendingSince != kNoTime;
    full = m_fullPendingSince != kNoTime;
    // Older first; Full first when both became due at once.
    emptyFirst = empty && full && std::int32_t(m_emptyPendingSince - m_fullPendingSince) < 0;
    // Several changes between two relays merge into at most one Empty and one Full.
    m_emptyPendingSince = m_fullPendingSince = kNoTime;
    flushDue = std::exchange(m_flushPending, false);
  }
  if (pause) stream.sendStatus("NetStream.Pause.Notify", "status", nullptr, nullptr, false);
  if (unpause) stream.sendStatus("NetStream.Unpause.Notify", "status", nullptr, nullptr, false);
  if (seek) {
    const std::string description = "Seeking " + std::to_string(seekTime) + ";client-inBufferSeek";
    stream.sendStatus("NetStream.Seek.Notify", "status", description.c_str(), nullptr, false);
  }
  if (step) stream.sendStatus("NetStream.Step.Notify", "status", nullptr, nullptr, false);
  if (start) stream.sendStatus("NetStream.Play.Start", "status", nullptr, nullptr, false);
  if (stop) {
    stream.sendStatus("NetStream.Play.Stop", "status", nullptr, nullptr, false);
    flushDue = true;
  }
  if (emptyFirst) stream.sendStatus("NetStream.Buffer.Empty", "status", nullptr, nullptr, false);
  if (full) stream.sendStatus("NetStream.Buffer.Full", "status", nullptr, nullptr, false);
  if (empty && !emptyFirst) stream.sendStatus("NetStream.Buffer.Empty", "status", nullptr, nullptr, false);
  if (flushDue) stream.sendStatus("NetStream.Buffer.Flush", "status", nullptr, nullptr, false);
}

// ---- the clock and due messages ----

void StreamPlayBuffer::nudgeClock() {
  // Only a clock running on system time is pushed ahead; with sound, the played samples set the
  // pace.
  if (m_audioBaseTime != kNoTime || m_soundChannel != nullptr || m_clockStopped || m_stream == nullptr) return;
  const std::uint32_t max = m_stream->m_bufferTimeMax;
  if (max == 0 || lengthUnlocked() <= max || m_steadyMode || m_stream->m_hasFileSource) return;
  const std::int64_t d = std::max<std::int64_t>(0, std::int64_t(max) - m_bufferTime);
  const std::int64_t e = std::int64_t(lengthUnlocked()) - max;
  const std::uint32_t interval = 2 * d < e ? 16 : d < e ? 32 : 64;
  const std::uint32_t now = streamClockMillis();
  if (now - m_lastNudge < interval) return;
  // One millisecond is added per interval at most. At 16 that is about 62 ms gained per second,
  // provided the clock is read often enough.
  ++m_clockBase;
  m_lastNudge = now;
}

// Reads the play position in milliseconds and may advance it through nudgeClock. The caller holds
// m_lock.
std::int32_t StreamPlayBuffer::clockUnlocked() {
  nudgeClock();
  const std::uint32_t now = streamClockMillis();
  const std::int32_t fromClock = std::int32_t(now - m_clockStart + m_clockBase);
  const CSoundChannel* channel = m_soundChannel;
  if (m_audioBaseTime != kNoTime && channel != nullptr && channel->m_played > 0 && !m_clockStopped) {
    // With 44100 samples played at 44.1 kHz, a base of 5000 and an offset of 20 the position is
    // 5980; the time since the channel's last time stamp is then added, so the clock moves on
    // between mixer updates.
    double position = audioMs(channel->m_played) + double(m_audioBaseTime) - m_audioClockOffset;
    if (!(m_stream != nullptr && m_stream->m_paused && m_stream->m_hasFileSource))
      position += double(std::int32_t(now - std::uint32_t(channel->m_timeStamp)) > 0
                             ? std::int32_t(now - std::uint32_t(channel->m_timeStamp))
                             : 0);
    // When the last sound has been taken, the played count stops growing. System time may then
    // take the lead, so the remaining video still falls due.
    if (m_dataComplete && m_queues[kAudio].empty()) position = std::max(position, double(fromClock));
    return std::int32_t(position);
  }
  if (!m_clockStopped) return fromClock;
  return std::int32_t(m_clockStart + m_clockBase);
}

std::int32_t StreamPlayBuffer::clock() {
  CriticalSectionScope hold(m_lock);
  return clockUnlocked();
}

StreamTime StreamPlayBuffer::takeLastVideoTime() {
  CriticalSectionScope hold(m_lock);
  return std::exchange(m_lastVideoTime, kNoTime);
}

// Pops the head video message without comparing it with the clock, which is left to the caller.
// Returns null when the queue is empty or a pause holds the video back.
VLMessage* StreamPlayBuffer::takeVideoUntimed() {
  const bool backBuffer = canSeekInBuffer();
  CriticalSectionScope hold(m_lock);
  if (NetStream* s = m_stream; s != nullptr) {
    // A run that starts at the head is taken whatever the pause.
    if (s->m_playMode != 1) {
      VLMessage* m = m_queues[kVideo].head;
      for (int i = 0; i < 2 && m != nullptr; ++i, m = m->m_next) static_cast<void>(s->handleCommandFrame(*m, true));
    }
    // A stream the server pauses holds its video back, except right after
    // a flush and where an in-buffer seek left its resume point.
    bool resumeNear = false;
    std::int32_t place = 0;
    for (const VLMessage* m = m_queues[kVideo].head; m != nullptr && place < 4; m = m->m_next, ++place)
      resumeNear = resumeNear || (isCommandFrame(*m) && m->length() > 1 && m->data()[1] == 4);
    if (s->m_paused && m_pauseHoldVideo && !m_showFirstFrame && !s->m_hasFileSource && s->m_playMode != 1 &&
        !(backBuffer && resumeNear)) {
      const VLMessage* head = m_queues[kVideo].head;
      if (head != nullptr && !isSeekMarkerFrame(*head) && !backBuffer) m_lastVideoTime = head->timestamp();
      return nullptr;
    }
  }
  VLMessage* m = popKind(kVideo);
  // A seek marker is stamped 1, which is no position in the stream and would throw the reported
  // time back.
  if (m != nullptr && !isSeekMarkerFrame(*m)) m_lastVideoTime = m->timestamp();
  // The first frame after a flush has been handed out: a paused stream
  // holds the ones after it.
  if (m != nullptr && !isCommandFrame(*m) && (m_stream == nullptr || m_stream->m_playMode != 1))
    m_showFirstFrame = false;
  return m;
}

bool StreamPlayBuffer::videoDue(std::int32_t clock) {
  CriticalSectionScope hold(m_lock);
  const VLMessage* head = m_queues[kVideo].head;
  return head != nullptr && std::int32_t(head->timestamp()) <= clock;
}

// Looks only at messages already due, so a key frame later than the clock gives false.
bool StreamPlayBuffer::keyframeAhead(std::int32_t clock) {
  CriticalSectionScope hold(m_lock);
  for (const VLMessage* m = m_queues[kVideo].head; m != nullptr && std::int32_t(m->timestamp()) <= clock;
       m = m->m_next) {
    // Frames past a command frame belong to another run.
    if (isCommandFrame(*m)) return false;
    if (isKeyFrame(*m)) return true;
  }
  return false;
}

// Returns the next due message of kind k, now owned by the caller, or null. Besides taking it may
// start a stopped clock, begin buffering and record the time reported as the last video time.
VLMessage* StreamPlayBuffer::takeDue(int k) {
  if (k < 0 || k > 3) return nullptr;
  CriticalSectionScope hold(m_lock);
  MessageQueue& q = m_queues[k];
  // This kind ignores both the buffer time and the buffering state; its head message can start the
  // clock.
  if (k == kType23) {
    if (q.empty()) return nullptr;
    if (m_clockStopped) startClockAt(q.head->timestamp());
    return std::int32_t(q.head->timestamp()) <= clockUnlocked() ? popKind(k) : nullptr;
  }
  if (m_bufferTime == 0) return nullptr;
  VLMessage* taken = nullptr;
  bool decided = false;
  // After a full flush, video goes out before the buffer has filled, so a picture appears at once.
  // Command frames do not use up this allowance; the first other frame does.
  if (m_buffering && m_showFirstFrame && !m_dataComplete) {
    if (k == kVideo) {
      if (q.empty()) return nullptr;
      taken = popKind(kVideo);
      if (!isCommandFrame(*taken)) m_showFirstFrame = false;
      decided = true;
    } else {
      const VLMessage* head = !q.empty() ? q.head : m_queues[kAudio].head;
      if (head != nullptr) m_lastVideoTime = head->timestamp();
    }
  } else {
    m_showFirstFrame = false;
  }
  if (!decided) {
    if (m_buffering && !m_dataComplete) {
      // While buffering, only data may pass, and only if no video and at most one audio message is
      // waiting.
      if (k != kData || !m_queues[kVideo].empty() || m_queues[kAudio].count() > 1) return nullptr;
    }
    if (q.empty()) return nullptr;
    if (k == kVideo) {
      if (m_clockStopped) {
        // Starting from a seek marker would set the clock to 1, so the message behind it counts.
        // If the marker is alone, the clock stays stopped.
        const VLMessage* start = isSeekMarkerFrame(*q.head) ? q.head->m_next : q.head;
        if (start != nullptr) startClockAt(start->timestamp());
      }
      const std::int32_t now = clockUnlocked();
      // Late disposable frames are passed over. At clock 100, with disposable frames at 40 and 60
      // and a key frame at 80, the first two are destroyed and 80 is returned; with only
      // disposable frames due, the last of them is.
      while (!q.empty() && std::int32_t(q.head->timestamp()) <= now) {
        VLMessage::deleteMessage(taken);
        taken = popKind(kVideo);
        if (!isDisposableFrame(*taken)) break;
      }
    } else if (k == kData) {
      if (m_clockStopped) {
        const std::uint32_t t = q.head->timestamp();
        // A stopped clock gives no due time, so data waits for any earlier message at the head of
        // another queue: data at 500 stays while video at 450 is waiting.
        for (int other : {kVideo, kAudio, kType23})
          if (!m_queues[other].empty() && m_queues[other].head->timestamp() < t) return nullptr;
        if (!m_buffering) startClockAt(t);
      }
      if (std::int32_t(q.head->timestamp()) <= clockUnlocked() || (m_clockStopped && m_buffering)) taken = popKind(k);
    } else {
      bool due;
      const std::int32_t now = clockUnlocked();
      if (m_audioGap && m_audioBaseTime != kNoTime &&
          (now != 0 || m_steadyMode || (m_stream != nullptr && m_stream->m_hasFileSource))) {
        const std::uint32_t played = m_soundChannel != nullptr ? m_soundChannel->m_played : 0;
        // Counts in units of 10 ms what was delivered but not yet played. With 4410 samples ahead
        // at 44.1 kHz this is 10, so at clock 1000 a message stamped up to 1100 is due and can
        // follow the queued silence without a break.
        const std::int64_t ahead = m_samplesDelivered > played
                                       ? (std::int64_t(m_samplesDelivered - played) << soundRateShift(m_sound.format)) / 441
                                       : 0;
        due = std::int64_t(q.head->timestamp()) <= std::int64_t(now) + 10 * ahead;
      } else if (m_stream != nullptr && m_stream->m_playMode == 1) {
        due = false;
      } else {
        // Once sound is running, the mixer's pulls set the pace and the next message is due at
        // once; before that the clock decides.
        due = m_audioBaseTime != kNoTime || m_soundChannel != nullptr || std::int32_t(q.head->timestamp()) <= now;
      }
      if (due) taken = popKind(kAudio);
      if (taken != nullptr && m_steadyMode && m_stream != nullptr && !m_stream->m_hasFileSource &&
          !m_stream->m_appendBytesMode) {
        VLMessage* next = q.head;
        // Removes a repeat sent after an empty message. From A, empty, A, B the caller gets A and
        // B is next. If the repeated A is the last one queued, only the empty message is removed.
        if (next != nullptr && next->length() == 0 && next->m_next != nullptr && sameMessage(*next->m_next, *taken)) {
          VLMessage* duplicate = next->m_next;
          VLMessage::deleteMessage(popKind(kAudio));
          if (duplicate->m_next != nullptr) VLMessage::deleteMessage(popKind(kAudio));
        }
      }
    }
  }
  if (taken == nullptr) return nullptr;
  // The buffer has run dry or the decoder lacks pictures. A queued end of sequence rules out the
  // second case, since no more are to come. With a sound channel the clock is left running.
  if (lengthUnlocked() == 0 ||
      (m_avcEndCount == 0 && m_stream != nullptr && m_stream->decoderFramesShort(m_avcFrameCount) != 0)) {
    enterBuffering();
    if (m_soundChannel == nullptr) stopClock();
  }
  if (!isSeekMarkerFrame(*taken)) m_lastVideoTime = taken->timestamp();
  return taken;
}

// ---- sound ----

void StreamPlayBuffer::retireAudioInPlay(VLMessage* message) {
  // m_sound.data points into the payload of the message in play, so that message is kept until the
  // next one replaces it.
  if (m_audioInPlay != nullptr) m_playedAudio.append(m_audioInPlay);
  m_audioInPlay = message;
  if (message != nullptr) message->m_next = message->m_prev = nullptr;
  // The update step retires the played audio into the back buffer, or
  // destroys it when there is none.
}

// The channel calls this when it needs more sound. True means a message or a stretch of silence
// was taken up, false that there is nothing to play now. The context is null once the channel has
// been released.
bool StreamPlayBuffer::pullAudio(CSoundChannel& channel) {
  auto* self = static_cast<StreamPlayBuffer*>(channel.m_refillContext);
  if (self == nullptr) return false;
  NetStream* stream = self->m_stream;
  // A pause delivers nothing and does not count as running dry, so buffering is not entered.
  if (stream != nullptr && stream->m_paused) {
    CriticalSectionScope hold(self->m_lock);
    if (self->m_sound.sampleCount <= 0) self->m_sound.sampleCount = 0;
    channel.m_streamAvailable = 0;
    return false;
  }
  VLMessage* m = self->takeDue(kAudio);
  CriticalSectionScope hold(self->m_lock);
  // An AAC configuration the decoder already has is not set up again (that
  // would reset the decoder mid-stream): it counts as played and the next
  // due message plays instead.
  while (m != nullptr && isAacConfig(*m) && self->m_aacConfigKnown &&
         std::equal(m->data() + 2, m->data() + m->length(), self->m_aacConfig.begin(), self->m_aacConfig.end())) {
    m->m_next = m->m_prev = nullptr;
    self->m_playedAudio.append(m);
    // takeDue enters m_lock while it is already held here, so the lock has to be re-entrant.
    m = self->takeDue(kAudio);
  }
  if (stream != nullptr) {
    if (StreamConsumer* consumer = stream->m_firstAudioConsumer.load()) channel.m_owner = consumer;
  }
  const int shift = soundRateShift(self->m_sound.format);
  if (m == nullptr) {
    // A default length of 50 ms at any rate: 2205 samples at 44.1 kHz, 1102 at half of it.
    if (self->m_sound.sampleCount <= 0) self->m_sound.sampleCount = 2205 >> shift;
    channel.m_streamAvailable = 0;
    if (!self->m_audioGap) {
      if (stream == nullptr || stream->m_hasFileSource || (stream->m_swfVersion < 10 && !self->m_steadyMode) ||
          stream->m_playMode != 1)
        self->enterBuffering();
      return false;
    }
    // During a gap each pull delivers silence as long as one message and counts it as delivered,
    // so the counts keep matching what the channel plays.
    const std::uint32_t samples = std::uint32_t(self->m_sound.sampleCount);
    self->m_samplesDelivered += samples;
    self->m_audioMsDelivered += self->audioMs(samples);
    self->m_audioMsQueued += self->audioMs(samples);
    channel.m_pendingSilence = -std::int32_t(samples);
    channel.m_gapPending = true;
    return true;
  }
  self->retireAudioInPlay(m);
  // An empty message opens a gap and restarts the clock at its timestamp. With m_endMark set the
  // silence has no length, so no gap is left pending.
  if (m->length() == 0) {
    self->m_audioGap = true;
    self->startClockAt(m->timestamp());
    if (m->m_endMark != 0) self->m_sound.sampleCount = 0;
    if (self->m_audioBaseTime == kNoTime) {
      self->m_audioBaseTime = m->timestamp();
      self->m_audioClockOffset = 0;
    }
    channel.m_streamAvailable = 0;
    const std::uint32_t samples = std::uint32_t(std::max(self->m_sound.sampleCount, 0));
    self->m_samplesDelivered += samples;
    self->m_audioMsDelivered += self->audioMs(samples);
    self->m_audioMsQueued += self->audioMs(samples);
    channel.m_pendingSilence = -std::int32_t(samples);
    channel.m_gapPending = samples != 0;
    return true;
  }
  if (self->m_audioGap) {
    self->m_audioGap = false;
    self->m_audioBaseTime = m->timestamp();
    self->m_audioClockOffset = 0;
    // The first sound after a gap becomes the new base, so the smaller count is taken off both
    // sides. With 8820 delivered and 6615 played, 2205 remain to be played and the played count
    // restarts at 0.
    if (self->m_samplesDelivered >= channel.m_played) {
      self->m_samplesDelivered -= channel.m_played;
      self->m_audioMsQueued -= self->m_audioMsDelivered;
      channel.m_played = 0;
      self->m_audioMsDelivered = 0;
      channel.m_furtherSamples = 0;
    } else {
      channel.m_played -= self->m_samplesDelivered;
      self->m_audioMsDelivered -= self->m_audioMsQueued;
      self->m_samplesDelivered = 0;
      self->m_audioMsQueued = 0;
    }
  }
  const std::uint8_t header = m->data()[0];
  // This must run before the new format is set, because it relies on the message size of the old
  // one.
  if (header != (self->m_sound.format & 0xFF)) self->alignCountsToMessages(channel);
  if (header != (self->m_sound.format & 0xFF) || channel.m_decomp == nullptr) {
    setStreamFormat(self->m_sound, header, std::int32_t(m->length() - 1), false);
    CSoundDecomp* decomp = createSoundDecompressor(soundFormatCode(self->m_sound.format));
    // If no decoder can be made for the format, the channel keeps the one it has.
    if (decomp != nullptr) {
      delete channel.m_decomp;
      channel.m_decomp = decomp;
      // The new decoder has no AAC configuration yet.
      self->m_aacConfigKnown = false;
    }
  }
  self->m_sound.data = m->data() + 1;
  self->m_sound.dataLength = std::int32_t(m->length() - 1);
  setStreamFormat(self->m_sound, header, std::int32_t(m->length() - 1), false);
  self->m_sound.data = m->data() + 1;
  self->m_sound.dataLength = std::int32_t(m->length() - 1);
  if (channel.m_decomp != nullptr) channel.m_decomp->setup(&self->m_sound, true, false);
  if (isAacConfig(*m)) {
    // Stored without the two header bytes, the same range the repeat test above compares.
    self->m_aacConfig.assign(m->data() + 2, m->data() + m->length());
    self->m_aacConfigKnown = true;
  }
  if (stream != nullptr) {
    stream->m_audioCodecId = header >> 4;
    stream->addMediaSample(6, m->length(), m->timestamp(), m->type());
  }
  if (self->m_audioBaseTime == kNoTime) self->m_audioBaseTime = m->timestamp();
  std::int32_t samples = self->m_sound.sampleCount;
  // A message that yields no samples counts as none delivered, yet leaves a 50 ms length for any
  // silence that follows.
  if (samples < 1) {
    self->m_sound.sampleCount = 2205 >> soundRateShift(self->m_sound.format);
    samples = 0;
  }
  channel.m_streamAvailable = samples;
  if (samples > 0) channel.m_furtherSamples = samples;
  // The offset is how far the sound queued before this message exceeds the stream time since the
  // base. With base 1000, timestamp 1200 and 230 ms queued it is 30, so after 230 ms played the
  // clock reads 1200. Differences up to 1 ms are ignored, so rounding does not shake the clock.
  const double x = std::floor(self->m_audioMsQueued - double(m->timestamp()) + double(self->m_audioBaseTime));
  if (std::fabs(x - self->m_audioClockOffset) > 1) self->m_audioClockOffset = x;
  // Counted only after the offset is worked out, which needs the sound queued before this message.
  self->m_samplesDelivered += std::uint32_t(samples);
  self->m_audioMsDelivered += self->audioMs(std::uint32_t(samples));
  self->m_audioMsQueued += self->audioMs(std::uint32_t(samples));
  return true;
}

void StreamPlayBuffer::alignCountsToMessages(CSoundChannel& channel) {
  const std::int64_t k = channel.m_furtherSamples;
  // Without a known message size there is nothing to align to, and the remainders below would
  // divide by zero.
  if (k <= 0) return;
  // What was delivered or played in the old format counts in whole
  // messages of it; the part of a message the decoder did not hand on is
  // dropped from the larger side.
  if (m_samplesDelivered >= channel.m_played) {
    // With 1152 samples per message, 3000 delivered becomes 2304, two whole messages.
    m_samplesDelivered -= std::uint32_t(m_samplesDelivered % k);
    m_audioMsQueued -= double(std::int64_t(m_audioMsQueued) % k);
  } else {
    channel.m_played -= std::uint32_t(m_samplesDelivered % k);
    m_audioMsDelivered -= double(std::int64_t(m_audioMsQueued) % k);
  }
}

// The caller holds m_lock. Does nothing if a channel exists or there is no mixer. The channel is
// not playing yet; serviceSound adds it to the mixer afterwards.
void StreamPlayBuffer::createSoundChannel(ScriptSecurityContext* source) {
  if (m_soundChannel != nullptr || m_mixer == nullptr) return;
  auto* channel = new CSoundChannel(m_stream, nullptr, m_stream != nullptr ? m_stream->m_securityContext : nullptr);
  // The channel is the player's: its pause, volume, stops and resyncs apply
  // to it. It has no script object, so it needs no root in the player's
  // collector (which it may outlive on another thread).
  if (m_stream != nullptr && m_stream->m_player != nullptr) channel->m_player = m_stream->m_player;
  m_sound.contentContext = source;
  channel->m_record = &m_sound;
  channel->m_refill = &StreamPlayBuffer::pullAudio;
  channel->m_refillContext = this;
  channel->m_streaming = true;
  channel->m_pendingStart = false;
  m_soundChannel = channel;
  // Starting in a gap makes the first sounding message set the base time.
  m_audioGap = true;
  m_audioMsDelivered = 0;
  if (m_stream != nullptr) {
    m_stream->applyTransformTo(*channel);
  }
}

// The periodic sound step: it ends a channel whose stream has played out, retires played audio,
// and makes a channel when audio waits and buffering is over.
void StreamPlayBuffer::serviceSound() {
  {
    MixerHold mixer(*this);
    CriticalSectionScope hold(m_lock);
    // Complete data and empty queues mean no further message is waiting, so the channel has
    // nothing left to pull.
    if (m_soundChannel != nullptr && m_buffering && m_dataComplete && lengthUnlocked() == 0) releaseSoundChannel();
    retirePlayedAudio(false, false);
    if (m_soundChannel != nullptr && m_soundChannel->m_mixer == nullptr) {
      // The mixer stopped the stream's sound (a script stopped all sounds,
      // the movie that made the stream went): nothing pulls audio until a
      // flush makes a new channel, so what falls due is dropped instead of
      // piling up in the queue.
      const std::int32_t now = clockUnlocked();
      MessageQueue& audio = m_queues[kAudio];
      while (audio.head != nullptr && std::int64_t(audio.head->timestamp()) <= std::int64_t(now))
        VLMessage::deleteMessage(popKind(kAudio));
    }
  }
  CSoundChannel* added = nullptr;
  std::int32_t swfVersion = 10;
  // The security identity of the sound's source, found (and its
  // sample-access code set) outside the locks before a channel is made.
  bool making;
  {
    CriticalSectionScope hold(m_lock);
    making = m_soundChannel == nullptr && m_mixer != nullptr &&
             (m_audioPending || !m_queues[kAudio].empty()) && (!m_buffering || m_dataComplete);
  }
  ScriptSecurityContext* source = making && m_stream != nullptr ? m_stream->soundSourceContext() : nullptr;
  // The mixer stays while the channel is made and added; its lock ranks
  // above the buffer's, so the channel is added with the buffer's lock
  // left (it only pulls once added).
  MixerHold link(*this, false);
  CoreSoundMix* mix = link.mixer();
  {
    CriticalSectionScope hold(m_lock);
    if (!m_queues[kAudio].empty()) m_audioPending = true;
    // Tested again because the queues may have changed while the lock was left to find the source.
    if (m_audioPending && (!m_buffering || m_dataComplete)) {
      if (m_soundChannel == nullptr && mix != nullptr) {
        createSoundChannel(source);
        added = m_soundChannel;
        // The extra reference keeps the channel alive through addChannel, where m_lock is not
        // held, until the release at the end.
        if (added != nullptr) added->addRef();
      }
      m_audioPending = false;
    }
    if (m_stream != nullptr) swfVersion = m_stream->m_swfVersion;
  }
  if (added == nullptr) return;
  const bool ok = mix->addChannel(*added, swfVersion);
  {
    // The link lock is still held by link above, so this enters it a second time on the same
    // thread.
    MixerHold mixer(*this);
    CriticalSectionScope hold(m_lock);
    // Only the channel added here is undone; if another has taken its place it is left alone. The
    // queued audio is destroyed because no channel will pull it.
    if (!ok && m_soundChannel == added) {
      m_soundChannel->m_refill = nullptr;
      m_soundChannel->m_refillContext = nullptr;
      m_soundChannel->release();
      m_soundChannel = nullptr;
      while (VLMessage* m = popKind(kAudio)) VLMessage::deleteMessage(m);
    }
  }
  added->release();
}

void StreamPlayBuffer::ensureSoundShifter() {
  MixerHold mixer(*this);
  CriticalSectionScope hold(m_lock);
  // Done under the mixer's lock, since the mixer may be using the channel. Without a channel
  // nothing happens.
  if (m_soundChannel != nullptr) CoreSoundMix::ensureShifter(*m_soundChannel);
}
