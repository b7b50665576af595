// net/rtmp/stream/stream_service.cpp: the steps the connection's service
// pass runs for a stream on the player thread (video, data, the next due
// time) and the hand-offs of its audio and video to the consumers.
#include <algorithm>
#include <cmath>
#include <vector>

#include "media/message/vl_message.h"
#include "media/sound/sound_stream_player.h"
#include "net/rtmp/stream/net_stream.h"
#include "net/rtmp/wire/stream_clock.h"
#include "media/video/video_decoder_base.h"
#include "player/display/object_media.h"

namespace {

constexpr int kLateFrames = 3;
constexpr std::uint32_t kStepBudgetMs = 301;

std::int32_t framesDecoded(VideoDecompressor* decoder) {
  auto* base = dynamic_cast<VideoDecoderBase*>(decoder);
  return base != nullptr ? base->m_framesDecoded : 0;
}

}  // namespace

void NetStream::holdReceivedMessage(VLMessage* message) {
  // Received media held while the stream keeps no play buffer: the video
  // step takes it from the hold queues from now on.
  CriticalSectionScope hold(m_holdQueues.m_lock);
  m_holdQueues.m_holdActive = true;
  m_holdQueues.append(message);
}

void NetStream::deliverAudio(VLMessage* message) {
  CriticalSectionScope hold(m_audioConsumerLock);
  if (message->length() != 0) {
    const std::uint32_t format = message->data()[0] >> 4;
    if (format > 6 && format != 10) {
      VLMessage::deleteMessage(message);
      return;
    }
    m_audioCodecId = std::int32_t(format);
  }
  updateTimeFromMessage(*message);
  ConsumerNode* node = m_audioConsumers.first();
  if (node == nullptr) {
    if (m_soundStream != nullptr) {
      SoundXform transform;
      if (m_soundTransform != nullptr) {
        const std::int32_t* w = m_soundTransform->words;
        transform = SoundXform{w[0], w[1], w[2], w[3], w[4]};
      }
      m_audioResult = m_soundStream->playMessage(message, nullptr, m_soundTransform != nullptr ? &transform : nullptr);
    } else {
      VLMessage::deleteMessage(message);
    }
    return;
  }
  for (; node != nullptr; node = node->next) {
    StreamConsumer* consumer = node->target();
    const bool last = node->next == nullptr;
    if (consumer == nullptr) {
      if (last) VLMessage::deleteMessage(message);
      continue;
    }
    VLMessage* copy = last ? message : message->clone(nullptr);
    if (copy != nullptr) m_audioResult = consumer->consumeAudio(*this, copy);
  }
}

std::int32_t NetStream::deliverVideo(VLMessage* m, bool clearFlag, bool async) {
  if (m != nullptr) {
    if (m->type() != 23) {
      CriticalSectionScope hold(m_buffer.m_lock);
      if (!m_buffer.m_buffering) m_buffer.m_holdNextFrame = false;
    }
    if (m->length() != 0) {
      const std::int32_t frameType = videoFrameType(*m);
      if (frameType < 1 || frameType > 4) return 1;
    }
  }
  std::int32_t taken = 0;
  if (m == nullptr) return taken;
  addMediaSample(5, m->length(), m->timestamp(), m->type());
  // A consumer may run script that detaches consumers, its own node or
  // others', which frees those nodes: the walk goes over the handles, each
  // held by a reference, and skips a consumer no longer listed.
  std::vector<ConsumerHandle*> handles;
  for (ConsumerNode* node = m_videoConsumers.first(); node != nullptr; node = node->next) {
    if (node->handle == nullptr) continue;
    ++node->handle->refCount;
    handles.push_back(node->handle);
  }
  for (ConsumerHandle* handle : handles) {
    StreamConsumer* consumer = handle->target;
    if (consumer == nullptr || m_videoConsumers.find(consumer) == nullptr) continue;
    selectVideoDecoder(*m);
    const std::int32_t answer = consumer->consumeVideo(*this, *m, async);
    if (answer == 1 || answer == 2) taken = 1;
    if (isKeyFrame(*m)) {
      CriticalSectionScope hold(m_buffer.m_lock);
      m_buffer.checkFull(*m);
    }
  }
  for (ConsumerHandle* handle : handles) releaseConsumerHandle(handle);
  return taken;
}

bool NetStream::serviceVideo() {
  CriticalSectionScope consumers(m_videoConsumerLock);
  applyRecordedBufferTime();
  if (!fileSourceHoldsFrame()) return false;
  VLMessage* show = nullptr;
  bool holdActive;
  {
    CriticalSectionScope hold(m_holdQueues.m_lock);
    holdActive = m_holdQueues.m_holdActive;
  }
  if (!holdActive) {
    if (m_buffer.bufferTime() != 0) {
      m_buffer.relayStatus(*this);
      m_buffer.serviceSound();
      if (m_buffer.catchUpInterval() > 0) m_buffer.ensureSoundShifter();
      if (!readyForSteppedVideo()) return false;
      const std::int32_t clock = m_buffer.clock();
      std::int32_t budget = m_paused && m_swfVersion >= 8 ? 0 : kLateFrames;
      const std::uint32_t began = streamClockMillis();
      // Once a due key frame is known to lie ahead it stays ahead while
      // only the frames before it are dropped: the queue is not walked
      // again for each of them.
      bool keyframeDue = false;
      for (;;) {
        VLMessage* m = m_playMode == 1 || m_paused ? m_buffer.takeVideoUntimed() : m_buffer.takeDue(1);
        if (m == nullptr) break;
        // No decoder of this system keeps AVC pictures to retire them
        // itself: every played frame is retired here.
        retireToBackBuffer(*m, false);
        if (handleCommandFrame(*m, false)) {
          VLMessage::deleteMessage(m);
          break;
        }
        if (budget <= 0 && m_playMode != 1) {
          show = m;
          break;
        }
        if (!isSeekMarkerFrame(*m)) updateTimeFromMessage(*m);
        if (!m_buffer.videoDue(clock)) {
          if (m_playMode != 1) {
            show = m;
            break;
          }
        } else if (m_playMode != 1 && !m_buffer.isStepping()) {
          // A late frame goes undecoded when a later key frame is due, or
          // when the decoder does not need it.
          const bool key = isKeyFrame(*m);
          if (!key && !keyframeDue) keyframeDue = m_buffer.keyframeAhead(clock);
          if ((!key && keyframeDue) || decoderMayDropLateFrame(*m)) {
            m_droppedFrames += 1;
            VLMessage::deleteMessage(m);
            continue;
          }
        }
        keyframeDue = false;
        // A late frame: decoded, superseded in the same step.
        const std::int32_t before = framesDecoded(m_videoDecoder);
        deliverVideo(m, false, true);
        if (m_playMode != 1) m_droppedFrames += 1 + std::max(0, framesDecoded(m_videoDecoder) - before - 1);
        --budget;
        VLMessage::deleteMessage(m);
        if (streamClockMillis() - began >= kStepBudgetMs) break;
      }
      updateTimeFromVideo();
      m_buffer.relayStatus(*this);
    }
  } else {
    show = takeHeldVideo();
  }
  if (m_pendingBufferTime != 0) {
    const std::uint32_t pending = m_pendingBufferTime;
    m_pendingBufferTime = 0;
    setBufferTimeCommand(pending);
  }
  // A server told to stop while the stream held far ahead (an in-buffer
  // seek) sends again once the buffer has played down.
  if (m_transmitStopped && !m_paused && m_playRequested && canSeekInBuffer() &&
      startTransmitDue(m_buffer.bufferLength(), m_buffer.bufferTime()))
    sendTransmit(true);
  if (m_paused && m_buffer.m_serverPausePending) {
    // Twice a buffer time above 24 days would wrap in 32 bits.
    const std::uint64_t limit =
        std::min<std::uint64_t>(m_maxPauseBufferTime, std::max<std::uint64_t>(60000, 2 * std::uint64_t(m_buffer.bufferTime())));
    if (m_buffer.bufferLength() >= limit) sendServerPause(false);
  }
  m_publishQueue.relayStatus(*this);
  bool shown = false;
  if (show != nullptr) {
    if (!isSeekMarkerFrame(*show)) updateTimeFromMessage(*show);
    shown = deliverVideo(show, false, m_playMode == 1) != 0;
    if (shown) {
      m_framesShown += 1;
      fileSourceShowedFrame(*show);
    }
    VLMessage::deleteMessage(show);
  }
  recordFrame(shown);
  return shown;
}

std::uint32_t NetStream::liveDelay() {
  std::uint32_t held;
  {
    CriticalSectionScope hold(m_holdQueues.m_lock);
    held = m_holdQueues.length();
  }
  // What the sound that plays the stream's audio still holds.
  SoundStreamPlayer* sound = audioTarget();
  const std::int32_t soundDelay = sound != nullptr ? sound->buffered() : 0;
  return std::max(held, std::uint32_t(std::max(soundDelay, 0)));
}

SoundStreamPlayer* NetStream::audioTarget() {
  CriticalSectionScope hold(m_audioConsumerLock);
  if (ConsumerNode* node = m_audioConsumers.first()) {
    if (StreamConsumer* consumer = node->target()) {
      if (SoundStreamPlayer* output = consumer->soundOutput()) return output;
    }
  }
  return m_soundStream;
}

StreamTime NetStream::heldSoundTime() {
  SoundStreamPlayer* sound = audioTarget();
  if (sound == nullptr || !sound->isPlaying()) return kNoTime;
  const std::int32_t t = sound->getTime();
  return t < 0 ? 0 : std::uint32_t(t);
}

VLMessage* NetStream::takeHeldVideo() {
  SoundStreamPlayer* sound = audioTarget();
  if (sound == nullptr) {
    VLMessage* m = m_holdQueues.takeDue(1, kNoTime);
    if (m != nullptr && handleCommandFrame(*m, false)) {
      VLMessage::deleteMessage(m);
      m = nullptr;
    }
    return m;
  }
  // Video follows the sound: the play buffer's clock is brought up to the
  // sound's time, and frames the sound has passed are decoded and
  // superseded, at most three before the one shown.
  StreamTime limit = kNoTime;
  if (sound->isPlaying()) {
    const std::int32_t t = sound->getTime();
    CriticalSectionScope hold(m_buffer.m_lock);
    const std::int32_t c = m_buffer.clockUnlocked();
    if (t > 0 && c > 0 && c < t) {
      m_buffer.m_clockStart -= std::uint32_t(t - c);
      m_buffer.m_clockStopped = false;
    }
    limit = t < 0 ? 0 : std::uint32_t(t);
  }
  VLMessage* previous = nullptr;
  for (int budget = kLateFrames;; --budget) {
    VLMessage* m = m_holdQueues.takeDue(1, limit);
    if (m == nullptr) return previous;
    if (previous != nullptr) {
      const std::int32_t before = framesDecoded(m_videoDecoder);
      deliverVideo(previous, false, true);
      m_droppedFrames += std::max(0, framesDecoded(m_videoDecoder) - before);
      VLMessage::deleteMessage(previous);
      previous = nullptr;
    }
    if (handleCommandFrame(*m, false)) {
      VLMessage::deleteMessage(m);
      return nullptr;
    }
    if (budget <= 0 || m->timestamp() == m_lastHeldVideoTime) return m;
    // Little left in the queue: this frame is the newest worth showing.
    if (m_holdQueues.kindLength(1) < 10 || m_holdQueues.videoStepCount() <= 2) {
      m_lastHeldVideoTime = m->timestamp();
      return m;
    }
    previous = m;
  }
}

void NetStream::applyRecordedBufferTime() {
  if (!m_recordedDefaultDue.load()) return;
  CriticalSectionScope consumers(m_videoConsumerLock);
  if (m_recordedDefaultDue.exchange(false) && m_bufferTimeMs == 0) setBufferTimeCommand(kRecordedBufferTimeMs);
}

bool NetStream::serviceData() {
  // Before any data is delivered: a buffer time set after it would
  // withdraw the sample access a data message just granted.
  applyRecordedBufferTime();
  // A stream preloading a local file's embedded data delivers it, and the
  // end-of-play marker after it, as it falls due.
  if (m_preloadingEmbeddedData) return deliverDueData() != 0;
  VLMessage* m;
  bool holdActive;
  {
    CriticalSectionScope hold(m_holdQueues.m_lock);
    holdActive = m_holdQueues.m_holdActive;
  }
  if (!holdActive) {
    if (m_buffer.bufferTime() == 0) return false;
    if (m_paused) {
      CriticalSectionScope hold(m_buffer.m_lock);
      if (!m_buffer.m_firstAfterFlush) return false;
    }
    m = m_buffer.takeDue(2);
    if (m == nullptr) return false;
    retireToBackBuffer(*m, false);
    CriticalSectionScope hold(m_buffer.m_lock);
    if (m_buffer.newestTime(2) != kNoTime && m_buffer.newestTime(2) != m->timestamp())
      m_buffer.m_firstAfterFlush = false;
  } else {
    m = m_holdQueues.takeDue(2, heldSoundTime());
    if (m == nullptr) return false;
  }
  updateTimeFromMessage(*m);
  const std::uint8_t* payload = m->data();
  std::uint32_t length = m->length();
  if (m->type() == 15 && length != 0) {
    if (payload[0] != 0) {
      VLMessage::deleteMessage(m);
      return false;
    }
    ++payload;
    --length;
  }
  deliverDataMessage(payload, length, kExcludedDataNames);
  VLMessage::deleteMessage(m);
  return true;
}

std::int32_t NetStream::deliverDueData() {
  VLMessage* m = m_buffer.takeDue(2);
  if (m == nullptr) return 0;
  std::int32_t result = 1;
  if (m->type() == 18 && m->length() == 0) {
    callPlayStatusComplete();
    m_preloadingEmbeddedData = false;
  } else if (m->type() == 15 && m->length() != 0 && m->data()[0] != 0) {
    result = 0;
  } else {
    const bool skip = m->type() == 15 && m->length() != 0;
    deliverDataMessage(m->data() + (skip ? 1 : 0), m->length() - (skip ? 1 : 0), nullptr);
  }
  VLMessage::deleteMessage(m);
  return result;
}

double NetStream::nextDueTime() {
  bool holdActive;
  {
    CriticalSectionScope hold(m_holdQueues.m_lock);
    holdActive = m_holdQueues.m_holdActive;
  }
  if (holdActive) {
    // Held messages fall due by the sound's time; without playing sound
    // the video step takes them as they come.
    const StreamTime soundTime = heldSoundTime();
    if (soundTime == kNoTime || soundTime == 0) return 4294967295.0;
    const StreamTime heads[3] = {m_holdQueues.headTime(1), m_holdQueues.headTime(2), m_buffer.headTime(3)};
    std::int64_t wait = -1;
    for (const StreamTime t : heads) {
      if (t == 0 || t == kNoTime) continue;
      const std::int64_t w = t <= soundTime ? 1 : std::int64_t(t) - std::int64_t(soundTime);
      if (wait < 0 || w < wait) wait = w;
    }
    if (wait < 0) return 4294967295.0;
    return double(streamClockMillis()) + double(wait);
  }
  if (m_paused) return 4294967295.0;
  StreamTime due = kNoTime;
  std::int32_t clock;
  {
    CriticalSectionScope hold(m_buffer.m_lock);
    if (m_buffer.m_buffering || m_buffer.m_clockStopped || m_buffer.m_bufferTime == 0) return 4294967295.0;
    for (int k : {1, 3}) {
      if (m_buffer.m_queues[k].empty()) continue;
      const std::uint32_t t = m_buffer.m_queues[k].head->timestamp();
      if (t != 0 && t < due) due = t;
    }
    if (due == kNoTime) return 4294967295.0;
    clock = m_buffer.clockUnlocked();
  }
  // Timestamps and the clock run in 32 bits; the wait is their difference
  // there, which stays right once they pass the sign bit.
  return double(std::int32_t(std::uint32_t(due) - std::uint32_t(clock))) + double(streamClockMillis());
}
