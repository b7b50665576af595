// net/rtmp/stream/stream_publish_queue.h: StreamPublishQueue, the outgoing
// audio and video queues of a publishing stream. Messages handed to it wait
// here until two chunk streams of the connection's chunk writer pull them
// (the producers below), so a publisher never blocks on the network; a
// drop policy keeps a slow link from building a backlog without end, and
// the publish side's "NetStream.Buffer.Full" and "NetStream.Buffer.Empty"
// are recorded as due and sent by the player thread at most once a second.
//
// Threads: appends, resets and the status check run on the player thread;
// the producers run on the connection's sending thread with the chunk
// writer's lock held. Every field below m_lock is guarded by it (recursive).
// No status handler and no engine wake-up runs while m_lock is held: the
// sending thread takes m_lock under the writer's lock, so a handler that
// published (or a wake-up that wrote) under m_lock could deadlock with it.
#pragma once
#include <cstdint>

#include "platform/host/critical_section.h"

class NetConnection;
class NetStream;
class RtmpChunkStream;
class RtmpChunkWriter;
class VLMessage;

class StreamPublishQueue {
 public:
  // The smallest buffer time the queue works with (above 0).
  static constexpr std::uint32_t kMinBufferTime = 500;
  // The least time between two status checks.
  static constexpr std::uint32_t kStatusIntervalMs = 1000;
  // m_lastEmptyTime and m_lastFullTime when no event is due.
  static constexpr std::uint32_t kNotDue = 0xFFFFFFFFu;

  explicit StreamPublishQueue(NetConnection* connection);
  ~StreamPublishQueue();
  StreamPublishQueue(const StreamPublishQueue&) = delete;
  StreamPublishQueue& operator=(const StreamPublishQueue&) = delete;

  // Messages are queued only while the buffer time is above 0.
  [[nodiscard]] bool isActive();
  // 0 stays 0 (the queue stops taking messages); anything else is at
  // least kMinBufferTime.
  void setBufferTime(std::uint32_t ms);
  [[nodiscard]] std::uint32_t bufferTime();
  // The publishing stream's id; the producers hand out nothing while it
  // is 0. Looks up the connection's stream of that id; queued messages
  // take a new non-zero id.
  void setStreamId(std::uint32_t id);
  [[nodiscard]] std::uint32_t streamId();
  // The stream the id names on the connection (null: none).
  [[nodiscard]] NetStream* stream();
  // The stream now belongs to another connection (null: none).
  void setConnection(NetConnection* connection);

  // Takes the message: queued at the tail of its kind's queue, or
  // destroyed by the drop policy (inactive queue, no stream id, a backlog
  // past the buffer time, video after a drop before its next key frame, a
  // message that is neither audio nor video). Wakes the engine when queued.
  void append(VLMessage* message);
  // The head of queue kind (0 audio, 1 video), handed over; null when the
  // queue is inactive or empty. Taking the last message makes
  // "NetStream.Buffer.Empty" due.
  [[nodiscard]] VLMessage* take(std::int32_t kind);
  // The backlog in ms: over the non-empty queues, the largest tail
  // timestamp minus the smallest head timestamp; 1 when they are equal; 0
  // when both queues are empty.
  [[nodiscard]] std::uint32_t length();
  // Kinds 0 and 1: tail minus head timestamp (1 when equal or the head is
  // stamped all ones, 0 when empty), and the sum of the payload lengths;
  // 0 for any other kind.
  [[nodiscard]] double kindLength(std::int32_t kind);
  [[nodiscard]] double kindBytes(std::int32_t kind);
  // Empties and destroys both queues, forgets due events and accepts video
  // again only from a key frame.
  void reset();

  // New chunk stream records for both queues (when the stream moves to
  // another connection); records handed to a writer stay with it.
  void createSources();
  // The record of kind 0 (audio) or 1 (video); null for other kinds.
  [[nodiscard]] RtmpChunkStream* source(std::int32_t kind);
  // Hands both records to the writer (it owns them from then on) with the
  // audio and video weights, and withdraws them again.
  void registerSources(RtmpChunkWriter& writer);
  void unregisterSources(RtmpChunkWriter& writer);

  // Player thread: when at least kStatusIntervalMs passed since the last
  // check, sends the due "NetStream.Buffer.Full" and "NetStream.Buffer.Empty"
  // through the owner's sendStatus, the one due first going first (Full
  // first when both became due at the same reading). The handlers run after
  // m_lock is released.
  void relayStatus(NetStream& owner);

  // The chunk writer's producers (context: the queue).
  static VLMessage* produceAudio(void* context, std::int32_t kind, std::uint32_t* streamId,
                                 std::uint32_t* timestamp);
  static VLMessage* produceVideo(void* context, std::int32_t kind, std::uint32_t* streamId,
                                 std::uint32_t* timestamp);

 private:
  struct Queue {
    VLMessage* head = nullptr;
    VLMessage* tail = nullptr;
  };
  // Under m_lock.
  void dropQueue(std::int32_t kind);
  [[nodiscard]] std::uint32_t backlog() const;
  VLMessage* produce(std::int32_t kind, std::uint32_t* streamId, std::uint32_t* timestamp);
  void wakeEngine();

  PlatformCriticalSection m_lock;
  bool m_resetDone = false;
  std::uint32_t m_lastEmptyTime = kNotDue;
  std::uint32_t m_lastFullTime = kNotDue;
  std::uint32_t m_publishBufferTime = 0;
  std::uint32_t m_createdAt = 0;
  NetConnection* m_connection = nullptr;
  Queue m_out[2];
  RtmpChunkStream* m_audioSource = nullptr;
  RtmpChunkStream* m_videoSource = nullptr;
  bool m_ownsSources = true;
  std::uint32_t m_streamId = 0;
  NetStream* m_stream = nullptr;
};
