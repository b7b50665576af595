// net/rtmp/wire/rtmp_chunk_reader.h: RtmpChunkReader, the inbound half of the
// RTMP chunk layer. It pulls bytes through a read function, takes the
// server's side of the handshake (S0, S1, S2), parses chunks, reassembles
// them into VLMessage records, consumes protocol control messages itself
// (chunk stream 2), counts received bytes for acknowledgements and raises
// events (rtmp_event.h) for what the writer must answer. Every other
// complete message is handed to the caller.
//
// Bytes come from the peer: any input that cannot be a valid stream sets
// the final error flag instead of being trusted. Memory follows what was
// received: a message's payload starts at one step (kPayloadStep, or its
// declared length when smaller) and doubles as its bytes arrive, never
// past the declared length, and the payload buffers of all partial
// messages together stay under kMaxPartialBytes; they and the chunk
// stream records the server's ids make are charged to the connection's
// budget of received bytes when it has one. One thread at a time uses a
// reader.
#pragma once
#include <cstdint>
#include <unordered_map>

#include "net/rtmp/wire/rtmp_event.h"

class ReceivedBytesBudget;
class RtmpChunkStream;
class VLMessage;

// Copies at most count bytes into destination and returns how many it
// copied; sets *moreInput to whether further bytes wait in its buffer.
using RtmpReadFunction = std::int32_t (*)(void* context, std::uint8_t* destination, std::int32_t count,
                                          bool* moreInput);

class RtmpChunkReader {
 public:
  // A message may declare at most this many payload bytes.
  static constexpr std::uint32_t kMaxMessageLength = 10u * 1024 * 1024;
  // The payload buffers of all partial messages together stay below this.
  static constexpr std::uint64_t kMaxPartialBytes = 32u * 1024 * 1024;
  // Smallest step by which a partial payload grows.
  static constexpr std::uint32_t kPayloadStep = 4096;

  RtmpChunkReader();
  ~RtmpChunkReader();
  RtmpChunkReader(const RtmpChunkReader&) = delete;
  RtmpChunkReader& operator=(const RtmpChunkReader&) = delete;

  void setReadFunction(RtmpReadFunction function, void* context) {
    m_read = function;
    m_readContext = context;
  }
  void setEventFunction(RtmpEventFunction function, void* context) {
    m_event = function;
    m_eventContext = context;
  }
  // The budget partial payloads are charged to (null: none); what is
  // charged to the one it had goes back to it. Not owned.
  void setBudget(ReceivedBytesBudget* budget);
  // The caller refused a message the reader delivered (its budget ran
  // out): the reader fails as on input that cannot be a valid stream.
  void refuse() { fail(); }

  // The next complete message other than protocol control, handed over; or
  // null when the input ran out first (progress is kept for the next call)
  // or the reader is in error. *moreInput holds what the read function
  // last reported (true when it was not called).
  [[nodiscard]] VLMessage* readMessage(bool* moreInput);
  // Consumes one protocol control message and deletes it. Also for control
  // messages that reach the engine outside the chunk stream.
  void handleControlMessage(VLMessage* message);
  // Raises an acknowledgement when more than the window shifted right by
  // shift has arrived unacknowledged.
  void acknowledgeIfDue(std::uint32_t shift);
  // Drops the current chunk and every chunk stream with its partial
  // message; the next byte read starts a chunk.
  void reset();

  [[nodiscard]] bool error() const { return m_error != 0; }
  [[nodiscard]] std::int32_t chunkSize() const { return m_chunkSize; }
  [[nodiscard]] std::uint32_t windowSize() const { return m_windowSize; }
  [[nodiscard]] std::uint32_t bytesReceived() const { return m_bytesReceived; }
  [[nodiscard]] bool sendsAcknowledgements() const { return m_sendAcknowledgements != 0; }
  // Payload bytes held by partial messages (their buffers' capacities).
  [[nodiscard]] std::uint64_t partialBytes() const { return m_partialBytes; }

 private:
  enum ChunkState : std::int32_t { kBasicFirst = 1, kBasicRest = 2, kMessageHeader = 3, kExtended = 4, kPayload = 5 };

  // Reads into destination + offset until remaining is 0; true when it is.
  bool readStep(std::uint8_t* destination, std::int32_t& offset, std::int32_t& remaining);
  // One pass of the chunk state machine; the message when one completed.
  // Returns false when a step was incomplete or an error occurred.
  bool chunkStep(VLMessage** completed);
  bool readVersion();
  bool readServerHandshake1();
  bool readServerHandshake2();
  bool startChunk();
  bool readPayload(VLMessage** completed);
  // Grows a partial payload to hold the byte at `at`; false sets m_error.
  bool growPayload(VLMessage& message, std::uint32_t at);
  // Counts n more bytes of partial payload against kMaxPartialBytes and
  // the budget; false (nothing counted) past either.
  bool takePartial(std::uint64_t n);
  void givePartial(std::uint64_t n);
  // The record of the id, made when new; null when the budget refuses it.
  RtmpChunkStream* streamFor(std::int32_t id);
  [[nodiscard]] RtmpChunkStream* findStream(std::int32_t id) const;
  void dropMessage(RtmpChunkStream& stream);
  void raise(const RtmpEvent& event);
  void fail() { m_error = 1; }

  RtmpChunkStream* m_streams = nullptr;
  RtmpChunkStream* m_current = nullptr;
  RtmpReadFunction m_read = nullptr;
  void* m_readContext = nullptr;
  std::int32_t m_state = kBasicFirst;
  std::uint8_t m_basicHeader[3] = {};
  std::int32_t m_offset = 0;
  std::int32_t m_remaining = 0;
  std::int32_t m_chunkSize = 128;
  std::int8_t m_version = 0;
  std::uint32_t m_handshakeStart = 0;
  std::uint32_t m_handshakeRemaining = 2 * kRtmpHandshakeSize;
  std::uint8_t* m_handshakeBuffer = nullptr;
  void* m_eventContext = nullptr;
  RtmpEventFunction m_event = nullptr;
  std::uint32_t m_windowSize = 250000;
  std::uint32_t m_bytesAcknowledged = 0;
  std::uint32_t m_bytesReceived = 0;
  std::uint8_t m_sendAcknowledgements = 1;
  std::uint8_t m_error = 0;

  // Where the read function's last more-input report goes during a call.
  bool* m_moreInput = nullptr;
  // Chunk streams by id: up to 65,600 of them may exist, so a chunk finds
  // its record without walking the list; the ids of the one-byte form, the
  // ones servers use, directly.
  static constexpr std::int32_t kDirectIds = 64;
  RtmpChunkStream* m_direct[kDirectIds] = {};
  std::unordered_map<std::int32_t, RtmpChunkStream*> m_index;
  std::uint64_t m_partialBytes = 0;
  // The chunk stream records and their index entries, as charged.
  std::uint64_t m_recordBytes = 0;
  // What an entry of m_index takes beside its record (node and bucket).
  static constexpr std::uint64_t kIndexEntryBytes = 64;
  ReceivedBytesBudget* m_budget = nullptr;
};
