// net/rtmp/wire/rtmp_handshake.cpp: the client side of the plain RTMP
// handshake (C0, C1, C2) and the flow control of the chunk writer: its
// answers to the reader's events, acknowledgements and the peer bandwidth.
//
// The allowance and the gate are computed in 64 bits: the bandwidth times
// the milliseconds since the last acknowledgement, and ten windows, both
// pass 2^32 for large bandwidths, where 32-bit arithmetic would wrap into a
// tiny allowance or a closed gate.
#include <algorithm>
#include <cstring>

#include "gc/system_alloc.h"
#include "media/message/vl_message.h"
#include "net/rtmp/wire/rtmp_chunk_writer.h"
#include "net/rtmp/wire/stream_clock.h"
#include "net/rtmp/wire/wire_bytes.h"

using rtmp_wire::writeU32;

void RtmpChunkWriter::buildRequest(std::uint8_t version) {
  m_request[0] = version;
  m_requestSize = 1;
  m_requestWritten = 0;
  if (version <= 2) return;
  std::uint8_t* c1 = m_request + 1;
  const std::uint32_t now = streamClockMillis();
  writeU32(c1, now);
  writeU32(c1 + 4, 0);
  // Filler from a byte-wide recurrence seeded by the time, over every byte
  // (nothing checks it; no byte of process memory leaves with it).
  std::uint8_t x = std::uint8_t(now);
  for (std::int32_t i = 8; i < kRtmpHandshakeSize; ++i) {
    x = std::uint8_t(x * 197 + 13);
    c1[i] = x;
  }
  m_requestSize = 1 + kRtmpHandshakeSize;
}

bool RtmpChunkWriter::sendHandshakeRequest(std::uint8_t version) {
  if (m_requestSent != 0) return true;
  if (m_requestWritten < 0) buildRequest(version);
  m_offset = m_requestWritten;
  m_remaining = m_requestSize - m_requestWritten;
  const bool complete = writeStep(m_request);
  m_requestWritten = m_offset;
  m_requestSent = complete ? 1 : 0;
  return complete;
}

void RtmpChunkWriter::handshakeStep() {
  if (m_handshakeState == 1) {
    // C0 and C1 go out whole before the writer waits for S1; a write
    // function that takes them a little at a time gets the rest on later steps.
    if (sendHandshakeRequest(m_version)) m_handshakeState = 2;
    return;
  }
  if (m_c2 == nullptr) return;
  m_offset = kRtmpHandshakeSize - m_c2Remaining;
  m_remaining = m_c2Remaining;
  const bool complete = writeStep(m_c2);
  m_c2Remaining = m_remaining;
  if (!complete) return;
  Vxgc::systemFree(m_c2);
  m_c2 = nullptr;
  m_handshakeState = 3;
  m_state = kBasicHeader;
  m_offset = m_remaining = 0;
}

void RtmpChunkWriter::onServerHandshake1(const std::uint8_t* s1, std::uint32_t elapsed) {
  CriticalSectionScope lock(m_lock);
  if (m_c2 == nullptr) m_c2 = static_cast<std::uint8_t*>(Vxgc::systemAlloc(kRtmpHandshakeSize, 0));
  std::memcpy(m_c2, s1, kRtmpHandshakeSize);
  writeU32(m_c2 + 4, elapsed);
  m_c2Remaining = kRtmpHandshakeSize;
}

bool RtmpChunkWriter::handleEvent(const RtmpEvent& event) {
  switch (event.code) {
    case RtmpReaderEvent::kSendAcknowledgement: {
      event.message->setType(kRtmpAcknowledgement);
      CriticalSectionScope lock(m_lock);
      // Acknowledgements are cumulative: one still waiting takes the newer
      // sequence number, so a peer that makes one due on every read while
      // not reading ours cannot grow the queue.
      for (VLMessage* queued = m_controlQueue.head; queued != nullptr; queued = queued->m_next) {
        if (queued->type() != kRtmpAcknowledgement) continue;
        std::memcpy(queued->data(), event.message->data(), 4);
        VLMessage::deleteMessage(event.message);
        m_ackPending = 1;
        return true;
      }
      m_controlQueue.push(event.message);
      m_ackPending = 1;
      return true;
    }
    case RtmpReaderEvent::kAcknowledgement:
      onAcknowledgement(event.message->leadingU32());
      return true;
    case RtmpReaderEvent::kVersion:
      return versionSupported(event.value);
    case RtmpReaderEvent::kServerHandshake1:
      onServerHandshake1(event.block, event.value);
      return true;
    case RtmpReaderEvent::kServerHandshake2:
    case RtmpReaderEvent::kWindowAckSize:
      return true;
    case RtmpReaderEvent::kSetPeerBandwidth:
      onPeerBandwidth(std::int32_t(event.message->leadingU32()), event.message->data()[4]);
      return true;
    default:
      return false;
  }
}

void RtmpChunkWriter::onAcknowledgement(std::uint32_t sequence) {
  CriticalSectionScope lock(m_lock);
  const std::uint32_t now = streamClockMillis();
  const std::uint32_t sentSinceLast = m_bytesSent - m_bytesSentAtLastAck;
  m_bytesSentAtLastAck = m_bytesSent;
  const std::uint32_t previous = m_lastAckSequence;
  m_lastAckSequence = sequence;
  if (sequence < previous) {
    // The peer's counter restarted: count from its new origin. The mark
    // taken above moves with it, or the next acknowledgement would see
    // the old origin's bytes as sent since this one.
    m_bytesSent -= previous;
    m_bytesSentAtLastAck = m_bytesSent;
    m_sendLimit = 0;
  }
  const std::int64_t window = m_peerBandwidth;
  const std::int64_t room = window - std::int64_t(std::int32_t(m_bytesSent - sequence));
  const std::uint64_t allowance = std::uint64_t(window) * (now - m_lastAckTime) / 1000;
  m_lastAckTime = now;
  const std::int64_t excess =
      sentSinceLast > allowance ? std::int64_t(sentSinceLast) - std::int64_t(allowance) : 0;
  std::int64_t limit = room < 0 ? 0 : std::max(window - excess, room - window / 2 + 1);
  // The mark is kept as a distance from m_bytesSent within 32 bits.
  limit = std::clamp<std::int64_t>(limit, INT32_MIN, INT32_MAX);
  m_sendLimit = std::uint32_t(std::int32_t(limit)) + m_bytesSent;
}

void RtmpChunkWriter::onPeerBandwidth(std::int32_t value, std::uint8_t limitType) {
  if (value < 1) return;
  const auto bandwidth = std::uint32_t(std::max(value, 1000));
  CriticalSectionScope lock(m_lock);
  const std::uint32_t old = m_peerBandwidth;
  if (limitType == 0) {
    m_peerBandwidth = bandwidth;
    m_hardLimit = 1;
  } else if (limitType == 1) {
    m_peerBandwidth = std::min(old, bandwidth);
    m_hardLimit = 0;
  } else if (m_hardLimit != 0) {
    m_peerBandwidth = bandwidth;
  }
  if (m_peerBandwidth == old) return;
  m_sendLimit += m_peerBandwidth;
  sendWindowAckSize(m_peerBandwidth);
}

bool RtmpChunkWriter::mayWrite() {
  CriticalSectionScope lock(m_lock);
  if (m_ackPending != 0) return true;
  const std::int64_t headroom = 10 * std::int64_t(m_peerBandwidth) + std::int32_t(m_sendLimit - m_bytesSent);
  return headroom >= 0;
}
