// net/rtmp/stream/stream_messages.h: the small tests a stream makes on the
// media messages it receives (FLV video tag bytes: frame type in the high
// four bits of byte 0, codec id in the low four, the AVC packet type or a
// command frame's command in byte 1) and MessageQueue, the oldest-to-newest
// list of messages the play buffer and the hold queues keep, linked through
// the messages' own m_next and m_prev and owning them.
#pragma once
#include <cstdint>

#include "media/message/vl_message.h"

// A stream time in milliseconds, or kNoTime for none. Wider than the
// 32-bit timestamps of the wire, so that "none" is no time a server can
// send: a message stamped 4294967295 ms is a real time.
using StreamTime = std::uint64_t;
inline constexpr StreamTime kNoTime = StreamTime(1) << 32;
// The 32-bit form a command carries: all ones for none.
[[nodiscard]] inline std::uint32_t wireTime(StreamTime t) {
  return t == kNoTime ? 0xFFFFFFFFu : std::uint32_t(t);
}

// Frame type of a video message (0 for an empty one).
[[nodiscard]] inline std::int32_t videoFrameType(const VLMessage& m) {
  return m.length() != 0 ? m.data()[0] >> 4 : 0;
}
[[nodiscard]] inline bool isVideoType(const VLMessage& m) { return m.type() == 9 || m.type() == 41; }
[[nodiscard]] inline bool isAudioType(const VLMessage& m) { return m.type() == 8 || m.type() == 40; }
[[nodiscard]] inline bool isKeyFrame(const VLMessage& m) { return videoFrameType(m) == 1; }
[[nodiscard]] inline bool isDisposableFrame(const VLMessage& m) { return videoFrameType(m) == 3; }
[[nodiscard]] inline bool isCommandFrame(const VLMessage& m) { return videoFrameType(m) == 5; }
[[nodiscard]] inline bool isAvcVideo(const VLMessage* m) {
  return m != nullptr && m->length() != 0 && (m->data()[0] & 0x0F) == 7;
}
// packetType -1: a sequence header or an end of sequence.
[[nodiscard]] inline bool isAvcPacket(const VLMessage* m, std::int32_t packetType) {
  if (m == nullptr || m->length() <= 1 || !isAvcVideo(m)) return false;
  const std::uint8_t b = m->data()[1];
  return packetType == -1 ? (b == 0 || b == 2) : b == packetType;
}
[[nodiscard]] inline bool isAvcPicture(const VLMessage& m) { return m.length() > 3 && isAvcPacket(&m, 1); }
[[nodiscard]] inline bool isAvcEnd(const VLMessage& m) { return isAvcPacket(&m, 2); }
[[nodiscard]] inline bool isRunStartFrame(const VLMessage& m) {
  return m.length() > 1 && (m.data()[1] == 0 || m.data()[1] == 2);
}
[[nodiscard]] inline bool isRunEndFrame(const VLMessage& m) {
  return m.length() > 1 && (m.data()[1] == 1 || m.data()[1] == 3);
}
// The marker a server puts before the frames of a seek: a command frame
// stamped exactly 1.
[[nodiscard]] inline bool isSeekMarkerFrame(const VLMessage& m) {
  return VLMessage::kind(m) == VLMessageKind::kVideo && isCommandFrame(m) && m.timestamp() == 1;
}
// Same timestamp, length and payload bytes.
[[nodiscard]] bool sameMessage(const VLMessage& a, const VLMessage& b);

// A queue of owned messages, oldest at the head. size counts them: the
// pumps ask for the longest queue per message they move, so the count is
// kept rather than walked. Code that links messages in or out by hand
// adjusts it.
struct MessageQueue {
  VLMessage* head = nullptr;
  VLMessage* tail = nullptr;
  std::int32_t size = 0;

  MessageQueue() = default;
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;
  ~MessageQueue() { clear(); }

  [[nodiscard]] bool empty() const { return head == nullptr; }
  void append(VLMessage* m);
  // The head, unlinked (null when empty).
  [[nodiscard]] VLMessage* pop();
  // Unlinks m, which must be queued here.
  void unlink(VLMessage* m);
  // Destroys every message.
  void clear();
  // Tail minus head timestamp; 0 when empty; 1 when they are equal or the
  // head is all ones. skipSeekMarker: a seek marker at the head counts from
  // the message after it.
  [[nodiscard]] std::uint32_t span(bool skipSeekMarker) const;
  [[nodiscard]] double bytes() const;
  [[nodiscard]] std::int32_t count() const { return size; }
};

// Largest tail minus smallest head over the queues that are not empty; 0
// when all are empty, 1 when the two are equal or the head is all ones.
[[nodiscard]] std::uint32_t queuesLength(const MessageQueue* queues, int n);
