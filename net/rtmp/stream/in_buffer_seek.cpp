// net/rtmp/stream/in_buffer_seek.cpp: seeks and frame steps a stream serves
// from what it holds (the play buffer ahead, the back buffer behind) when
// its server supports it (capability 64) and the script turned in-buffer
// seek on; the server hears "seekRaw" afterwards.
#include <algorithm>
#include <utility>

#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/stream/net_stream.h"

void NetStream::retireToBackBuffer(const VLMessage& message, bool audioTrimOff) {
  if (canSeekInBuffer()) m_buffer.retire(message, audioTrimOff);
}

double NetStream::getBackBufferLength() { return canSeekInBuffer() ? m_buffer.backBufferLength() : 0; }

bool NetStream::canStep() const {
  if (m_hasFileSource || m_connection == nullptr) return false;
  return (m_connection->m_serverCapabilities & 64) != 0 && const_cast<StreamPlayBuffer&>(m_buffer).bufferTime() != 0;
}

bool NetStream::readyForSteppedVideo() {
  if (m_playMode != 1) return true;
  CriticalSectionScope hold(m_buffer.m_lock);
  const VLMessage* head = m_buffer.m_queues[1].head;
  if (head == nullptr) return false;
  if (!isAvcVideo(head)) return true;
  // No decoder of this system needs AVC pictures queued before its first.
  return m_buffer.hasSeekEnd();
}

bool NetStream::inBufferSeek(std::uint32_t target, double rawArgument, bool forward, bool quiet) {
  if (!canSeekInBuffer()) return false;
  {
    CriticalSectionScope time(m_lock);
    m_timeResync = true;
  }
  bool resetDecoder = false, openSequence = false;
  StreamTime audioTime = kNoTime;
  if (!m_buffer.seekInBuffer(target, forward, resetDecoder, openSequence, audioTime)) return false;
  m_buffer.flush(false, true);
  {
    CriticalSectionScope hold(m_buffer.m_lock);
    while (VLMessage* m = m_buffer.popKind(3)) VLMessage::deleteMessage(m);
    m_buffer.m_firstAfterFlush = m_buffer.m_showFirstFrame = true;
  }
  // The run now at the head starts from a key frame the decoder has not
  // seen in this order (a group brought back, a header copied in front):
  // it restarts its stream there instead of predicting from what it showed.
  if (resetDecoder) restartDecoderStream();
  {
    CriticalSectionScope time(m_lock);
    m_timeResync = true;
    if (audioTime != kNoTime) m_playPosition = double(audioTime) / 1000;
  }
  m_playMode = 0;
  std::uint32_t bufferedMs;
  {
    CriticalSectionScope hold(m_buffer.m_lock);
    if (!quiet) {
      m_buffer.m_seekNotifyPending = m_buffer.m_playStartPending = true;
      m_buffer.m_seekNotifyTime = target;
    }
    if (m_buffer.m_buffering) {
      const VLMessage* newest = m_buffer.m_queues[1].tail != nullptr ? m_buffer.m_queues[1].tail
                                                                     : m_buffer.m_queues[0].tail;
      if (newest != nullptr) m_buffer.checkFull(*newest);
    }
    bufferedMs = m_buffer.lengthUnlocked();
  }
  sendSeek(rawArgument, true);
  bool steady;
  {
    CriticalSectionScope hold(m_buffer.m_lock);
    steady = m_buffer.m_steadyMode;
  }
  if (forward && bufferedMs < m_bufferTimeMs && steady && !openSequence)
    sendTransmit(true);
  else if (stopTransmitDue(m_paused, bufferedMs, m_buffer.bufferTime()))
    sendTransmit(false);
  return true;
}

void NetStream::step(std::int32_t count) {
  if (!canStep() || m_playMode == 1) return;
  VLMessage* held = nullptr;
  {
    CriticalSectionScope hold(m_buffer.m_lock);
    m_buffer.m_holdNextFrame = false;
    if (count == 1) held = std::exchange(m_buffer.m_heldVideoFrame, nullptr);
  }
  if (held != nullptr) {
    updateTimeFromMessage(*held);
    m_buffer.enqueue(held, true);
    m_buffer.endDecodeRun();
    return;
  }
  // The step must fit in what the queues hold.
  if (count > 0 && count > m_buffer.longestQueue()) return;
  if (count < 0 && std::int64_t(-std::int64_t(count)) > m_buffer.longestBackQueue()) return;
  const std::int64_t target = m_buffer.stepTarget(count);
  if (target < 0) return;
  const bool served = inBufferSeek(std::uint32_t(target), double(target), count > 0, true);
  CriticalSectionScope hold(m_buffer.m_lock);
  if (served) {
    m_buffer.m_stepNotifyPending = m_buffer.m_playStartPending = true;
    m_buffer.m_stepPosition = std::uint32_t(target);
  } else {
    m_buffer.m_stepTarget = kNoTime;  // no step under way
  }
}
