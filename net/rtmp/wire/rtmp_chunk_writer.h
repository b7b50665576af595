// net/rtmp/wire/rtmp_chunk_writer.h: RtmpChunkWriter, the outbound half of the
// RTMP chunk layer. Producers register chunk streams with a weight; each
// send step writes one chunk, or what fits of it, through the write function: the
// next chunk stream is chosen by a weighted fair rule over the last 100
// picks, message headers are compressed against the previous message of
// the same chunk stream, payloads are cut at the outbound chunk size and
// output is held back when the peer's window is used up. Before the first
// chunk the same step sends the client handshake (C0, C1, C2), and
// handleEvent answers the chunk reader's events (rtmp_handshake.cpp owns
// the handshake and the flow-control arithmetic).
//
// Every field is guarded by m_lock (recursive): producers register and
// withdraw from the player thread, reader events arrive on the receive
// thread, and send steps run on the sending thread. Producers are called
// with the lock held.
#pragma once
#include <cstdint>

#include "net/rtmp/wire/rtmp_chunk_stream.h"
#include "net/rtmp/wire/rtmp_event.h"
#include "platform/host/critical_section.h"

class VLMessage;

// Copies at most count bytes from source and returns how many it took (0
// when its buffer is full).
using RtmpWriteFunction = std::int32_t (*)(void* context, const std::uint8_t* source, std::int32_t count);

class RtmpChunkWriter {
 public:
  // Weights the system registers with: protocol control, the connection's
  // commands, and a stream's audio, video, data and type-23 channels.
  static constexpr std::uint32_t kControlWeight = 1000;
  static constexpr std::uint32_t kCommandWeight = 10;
  static constexpr std::uint32_t kAudioWeight = 100;
  static constexpr std::uint32_t kVideoWeight = 1;
  static constexpr std::uint32_t kDataWeight = 10;
  // Picks the fairness history remembers.
  static constexpr std::int32_t kPickHistory = 100;
  // Highest chunk stream id the three-byte basic header can carry.
  static constexpr std::int32_t kMaxChunkStreamId = 65599;

  RtmpChunkWriter();
  ~RtmpChunkWriter();
  RtmpChunkWriter(const RtmpChunkWriter&) = delete;
  RtmpChunkWriter& operator=(const RtmpChunkWriter&) = delete;

  void setWriteFunction(RtmpWriteFunction function, void* context);
  // Subtracted from every timestamp a producer reports.
  void setTimeBase(std::uint32_t timeBase);

  // Takes the record (from then on the writer's), assigns its id (the
  // lowest free one from 3 up) and resets fairness.
  void addChunkStream(RtmpChunkStream* stream, std::uint32_t weight, std::int32_t kind);
  // Withdraws a record: its producer is not called again once the next
  // scheduling call begins, which deletes it (its context must live until
  // then). A message it was sending is dropped and the peer told (Abort).
  void removeChunkStream(RtmpChunkStream* stream);

  // Writes what it can of the current chunk (or of the handshake). Returns
  // a message whose last chunk went out in this step, handed over, or
  // null. *progress tells whether the write function was called (the
  // engine stops stepping when it was not).
  [[nodiscard]] VLMessage* sendStep(bool* progress);
  // For transports that carry whole messages: the next message by the same
  // scheduling rule, unchunked, and in *owner the producer context of its
  // chunk stream (left alone for the writer's own control messages); null
  // when no chunk stream has one.
  [[nodiscard]] VLMessage* nextWholeMessage(void** owner);

  void queueControlMessage(VLMessage* message);
  void queueUserControlMessage(VLMessage* message);
  // A User Control message (type 4) with the given payload. A ping
  // response (event 7 with its 4-byte time) replaces the time of one still
  // waiting instead of queueing another.
  void sendUserControl(const std::uint8_t* bytes, std::uint32_t count);
  static constexpr std::uint8_t kPingResponseEvent = 7;
  static constexpr std::uint32_t kPingResponseSize = 6;
  // size: 1 to 2^31 - 1.
  void sendSetChunkSize(std::uint32_t size);
  void sendWindowAckSize(std::uint32_t size);
  // Forgets the current chunk, deletes both control queues' messages and
  // resets fairness (the engine stops sending).
  void clearQueues();

  // Answers an event of the chunk reader: false when the connection must
  // fail. Takes the message of kSendAcknowledgement in every case.
  [[nodiscard]] bool handleEvent(const RtmpEvent& event);
  void onServerHandshake1(const std::uint8_t* s1, std::uint32_t elapsed);
  void onAcknowledgement(std::uint32_t sequence);
  void onPeerBandwidth(std::int32_t value, std::uint8_t limitType);
  [[nodiscard]] static bool versionSupported(std::uint32_t version) { return std::uint8_t(version) > 2; }

  // ---- state, read under the lock ----
  [[nodiscard]] std::int32_t chunkSize();
  [[nodiscard]] std::uint32_t peerBandwidth();
  [[nodiscard]] std::uint32_t bytesSent();
  [[nodiscard]] std::uint32_t sendLimit();
  [[nodiscard]] bool ackPending();
  [[nodiscard]] bool hardLimit();
  [[nodiscard]] std::int32_t handshakeState();
  // Whether the flow-control gate lets another chunk out now.
  [[nodiscard]] bool mayWrite();

 private:
  enum ChunkState : std::int32_t { kBasicHeader = 2, kMessageHeader = 3, kExtended = 4, kPayload = 5 };
  struct MessageQueue {
    VLMessage* head = nullptr;
    VLMessage* tail = nullptr;
    void push(VLMessage* message);
    VLMessage* pop();
    void clear();
  };

  static VLMessage* controlProducer(void* context, std::int32_t kind, std::uint32_t* streamId,
                                    std::uint32_t* timestamp);
  void resetFairness();
  void sweepRemoved();
  RtmpChunkStream* schedule(bool* newMessage);
  void beginChunk(RtmpChunkStream& stream, bool newMessage);
  // Writes from source + m_offset; true when the segment is complete.
  bool writeStep(const std::uint8_t* source);
  VLMessage* finishChunk();
  void onControlMessageSent(VLMessage* message);
  void queueControlValue(std::uint8_t type, std::uint32_t value);

  // Handshake (rtmp_handshake.cpp).
  void handshakeStep();
  bool sendHandshakeRequest(std::uint8_t version);
  void buildRequest(std::uint8_t version);

  RtmpChunkStream* m_streams = nullptr;
  RtmpChunkStream* m_current = nullptr;
  RtmpWriteFunction m_write = nullptr;
  void* m_writeContext = nullptr;
  std::int32_t m_pickHistory[kPickHistory] = {};
  std::int32_t m_pickPosition = 0;
  std::uint32_t m_totalWeight = 0;
  std::int32_t m_state = kBasicHeader;
  std::uint8_t m_basicHeader[3] = {};
  std::int32_t m_basicHeaderSize = 0;
  std::int32_t m_format = 0;
  std::int32_t m_offset = 0;
  std::int32_t m_remaining = 0;
  std::int32_t m_chunkSize = 128;
  MessageQueue m_controlQueue;
  MessageQueue m_userControlQueue;
  std::uint8_t m_requestSent = 0;
  std::uint32_t m_timeBase = 0;

  // Handshake and flow control. Byte counts wrap at 2^32 like the peer's
  // sequence numbers; the send limit is a mark in the same count, compared
  // by its signed distance from m_bytesSent.
  std::uint32_t m_peerBandwidth = 250000;
  std::uint32_t m_lastAckSequence = 0;
  std::uint32_t m_bytesSent = 0;
  std::uint8_t m_ackPending = 0;
  std::uint32_t m_bytesSentAtLastAck = 0;
  std::uint32_t m_sendLimit = 250000;
  std::uint32_t m_lastAckTime = 0;
  std::int32_t m_handshakeState = 1;
  std::uint8_t* m_c2 = nullptr;
  std::int32_t m_c2Remaining = kRtmpHandshakeSize;
  std::uint8_t m_version = kRtmpVersion;
  std::uint8_t m_hardLimit = 1;
  // C0 and C1 as one block, and how much of it is written.
  std::uint8_t m_request[1 + kRtmpHandshakeSize] = {};
  std::int32_t m_requestSize = 0;
  std::int32_t m_requestWritten = -1;
  bool* m_progress = nullptr;

  PlatformCriticalSection m_lock;
};
