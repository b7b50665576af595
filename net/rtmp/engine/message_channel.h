// net/rtmp/engine/message_channel.h: MessageChannel, the queue pair through
// which one RTMP message stream talks to the connection engine: outgoing
// messages wait until the chunk writer pulls them through the channel's
// chunk stream, received ones until the main thread takes them. The
// connection's control stream has one, every stream four. A channel owns
// the messages in its lists; its chunk stream record belongs to the chunk
// writer once registered there.
#pragma once
#include <bitset>
#include <cstdint>
#include <span>

#include "platform/host/critical_section.h"

class NetConnection;
class RtmpChunkStream;
class RtmpStreamLink;
class VLMessage;

class MessageChannel {
 public:
  MessageChannel();
  ~MessageChannel();
  MessageChannel(const MessageChannel&) = delete;
  MessageChannel& operator=(const MessageChannel&) = delete;

  // A new chunk stream record with the same producer (when a stream moves
  // to another connection); the old record stays with its writer.
  void createChunkStream();
  // The chunk stream record for a writer's addChunkStream: the writer owns
  // it from then on. A record never handed over goes with the channel.
  [[nodiscard]] RtmpChunkStream* handOverChunkStream();
  // A message of the type with a copy of the payload, the stream's id (0
  // for the control channel) and the timestamp; null when no memory.
  [[nodiscard]] VLMessage* makeMessage(std::uint8_t type, const std::uint8_t* payload, std::uint32_t length,
                                       std::uint32_t timestamp);
  // Takes the message (null is ignored): audio and video on stream 0 and
  // types 40 and 41 anywhere are dropped; the engine is woken either way.
  void queueOutgoing(VLMessage* message);
  void send(std::uint8_t type, const std::uint8_t* payload, std::uint32_t length, std::uint32_t timestamp);
  // The first received message of the type or of its AMF3 twin (20 also
  // gives 17, 18 gives 15, 19 gives 16), or with -1 the first of all; null
  // when none.
  [[nodiscard]] VLMessage* takeIncoming(std::int32_t type);
  // Past the bound (setIncomingBound) the oldest received message goes.
  void appendIncoming(VLMessage* message);
  // The most received messages the channel keeps between the consumer's
  // passes; 0 keeps all. Set by the consumer before messages arrive.
  void setIncomingBound(std::int32_t bound);
  // The received types the consumer takes: any other is dropped on
  // arrival, as nothing would ever take it. Every type until the consumer
  // sets them, before messages arrive.
  void setIncomingTypes(std::span<const std::uint8_t> types);
  void releaseOutgoing();
  // The stream learnt its id: queued messages take it, and the engine's
  // pending messages of that id move here in arrival order.
  void adoptStreamId();
  [[nodiscard]] std::int32_t countIncoming(std::int32_t type);

  // The chunk stream's producer.
  static VLMessage* nextOutgoing(void* context, std::int32_t kind, std::uint32_t* streamId,
                                 std::uint32_t* timestamp);

  RtmpChunkStream* m_chunkStream = nullptr;
  NetConnection* m_connection = nullptr;
  RtmpStreamLink* m_stream = nullptr;

 private:
  struct List {
    VLMessage* head = nullptr;
    VLMessage* tail = nullptr;
  };
  static void append(List& list, VLMessage* message);
  static VLMessage* takeFirst(List& list, bool onlyWithStreamId);
  static void releaseList(List& list);
  void wakeEngine();

  // Under m_lock: appends a received message of a type the consumer
  // takes (else drops it), dropping the oldest past the bound.
  void appendBounded(VLMessage* message);

  bool m_ownsChunkStream = true;
  List m_outgoing;
  List m_incoming;
  std::int32_t m_incomingCount = 0;
  std::int32_t m_incomingBound = 0;
  std::bitset<256> m_incomingTypes;
  PlatformCriticalSection m_lock;
};
