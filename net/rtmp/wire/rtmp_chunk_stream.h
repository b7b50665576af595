// net/rtmp/wire/rtmp_chunk_stream.h: RtmpChunkStream, the record of one RTMP
// chunk stream on either side of the chunk layer. It holds the raw message
// header exactly as it travels in a chunk (the base that compressed headers
// of later chunks fill in), the running timestamp, and the message being
// reassembled (reader) or sent (writer); deleting a record deletes that
// message. The writer side adds the producer that feeds it and its share of
// the output. Who owns a record: the reader's list, or the writer once it
// is registered there.
#pragma once
#include <cstddef>
#include <cstdint>

class VLMessage;

// Called with (context, kind, out stream id, out timestamp in milliseconds)
// on the writer's sending thread with the writer's lock held: the next
// message of the chunk stream, handed over, or null when there is none now.
using RtmpProducer = VLMessage* (*)(void* context, std::int32_t kind, std::uint32_t* streamId,
                                    std::uint32_t* timestamp);

class RtmpChunkStream {
 public:
  // Raw header layout, in wire order.
  static constexpr std::size_t kTimestampOffset = 0;  // 3 bytes big-endian; 0xFFFFFF: extended
  static constexpr std::size_t kLengthOffset = 3;     // 3 bytes big-endian
  static constexpr std::size_t kTypeOffset = 6;       // 1 byte
  static constexpr std::size_t kStreamIdOffset = 7;   // 4 bytes little-endian
  static constexpr std::size_t kExtendedOffset = 11;  // 4 bytes big-endian
  static constexpr std::size_t kHeaderSize = 15;
  static constexpr std::uint32_t kExtendedMarker = 0xFFFFFF;

  RtmpChunkStream() = default;
  ~RtmpChunkStream();
  RtmpChunkStream(const RtmpChunkStream&) = delete;
  RtmpChunkStream& operator=(const RtmpChunkStream&) = delete;
  // Records come zero-filled from systemAlloc and go back to systemFree.
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  // Message header bytes a chunk of the format (its first byte masked with
  // 0xC0) carries: 11, 7, 3 or 0.
  [[nodiscard]] static std::int32_t headerSizeForFormat(std::uint8_t formatBits);

  void setProducer(RtmpProducer producer, void* context) {
    m_producer = producer;
    m_producerContext = context;
  }
  // The producer's next message (null when it has none).
  [[nodiscard]] VLMessage* pullMessage(std::uint32_t* streamId, std::uint32_t* timestamp);

  // The 24-bit timestamp field, or the extended timestamp when the field
  // holds the marker.
  [[nodiscard]] std::uint32_t headerTimestamp() const;
  // Values up to 0xFFFFFE go in the 24-bit field (extended bytes zero),
  // larger ones into the extended timestamp behind the marker.
  void setHeaderTimestamp(std::uint32_t value);
  [[nodiscard]] bool hasExtendedTimestamp() const;
  [[nodiscard]] std::uint32_t headerLength() const;
  void setHeaderLength(std::uint32_t length);
  [[nodiscard]] std::uint8_t headerType() const { return m_header[kTypeOffset]; }
  void setHeaderType(std::uint8_t type) { m_header[kTypeOffset] = type; }
  [[nodiscard]] std::uint32_t headerStreamId() const;
  void setHeaderStreamId(std::uint32_t id);

  RtmpChunkStream* m_next = nullptr;
  RtmpProducer m_producer = nullptr;
  void* m_producerContext = nullptr;
  // Writer: value given at registration and passed to the producer.
  std::int32_t m_kind = 0;
  // Writer: share of the output this chunk stream is entitled to.
  std::uint32_t m_weight = 1;
  // Writer: picks among the writer's last 100 that went to this stream.
  std::int32_t m_recentPicks = 0;
  // Writer: the producer had nothing during the current scheduling call.
  std::uint8_t m_skip = 0;
  // Writer: withdrawn by its owner; deleted at the next scheduling call.
  std::uint8_t m_removed = 0;
  // Reader: message being reassembled; writer: message being sent.
  VLMessage* m_message = nullptr;
  std::uint32_t m_messageStreamId = 0;
  std::uint32_t m_messageTimestamp = 0;
  // Payload bytes of m_message already received or sent.
  std::int32_t m_bytesDone = 0;
  std::int32_t m_id = 0;
  // Reader: running absolute timestamp; writer: timestamp of the last
  // message completely sent here. Unsigned: it wraps at 2^32.
  std::uint32_t m_lastTimestamp = 0;
  std::uint8_t m_header[kHeaderSize] = {};
};
