// net/rtmp/wire/rtmp_chunk_stream.cpp: the chunk stream record.
#include "net/rtmp/wire/rtmp_chunk_stream.h"

#include "gc/system_alloc.h"
#include "media/message/vl_message.h"
#include "net/rtmp/wire/wire_bytes.h"

// RtmpChunkStream's in-class initializers still run on the block this returns, so m_weight starts
// at 1 in spite of the zero fill.
void* RtmpChunkStream::operator new(std::size_t size) { return Vxgc::systemAlloc(size, Vxgc::kZero); }

void RtmpChunkStream::operator delete(void* block) { Vxgc::systemFree(block); }

// A record deleted in mid-message takes that message with it. Code that hands a message on must
// therefore clear m_message first, as the writer's finishChunk and nextWholeMessage do.
RtmpChunkStream::~RtmpChunkStream() { VLMessage::deleteMessage(m_message); }

// Each shorter form is a prefix of the longer one: 11 bytes end with the stream id, 7 stop after
// the type, 3 hold the timestamp field alone. A chunk can thus be copied to or from the start of
// m_header without rearranging anything.
std::int32_t RtmpChunkStream::headerSizeForFormat(std::uint8_t formatBits) {
  switch (formatBits & 0xC0) {
    case 0x00:
      return 11;
    case 0x40:
      return 7;
    case 0x80:
      return 3;
    default:
      return 0;
  }
}

VLMessage* RtmpChunkStream::pullMessage(std::uint32_t* streamId, std::uint32_t* timestamp) {
  if (m_producer == nullptr) return nullptr;
  return m_producer(m_producerContext, m_kind, streamId, timestamp);
}

using rtmp_wire::readU24;
using rtmp_wire::writeU24;

// Looks at the stored field, not at the current chunk, so the answer stays the same for later
// chunks that carry no message header.
bool RtmpChunkStream::hasExtendedTimestamp() const { return readU24(m_header + kTimestampOffset) == kExtendedMarker; }

std::uint32_t RtmpChunkStream::headerTimestamp() const {
  if (!hasExtendedTimestamp()) return readU24(m_header + kTimestampOffset);
  return rtmp_wire::readU32(m_header + kExtendedOffset);
}

// 0xFFFFFF itself must go the extended way, since in the short field it would read back as the
// marker. For example 0x01000000 is stored as FF FF FF in the field and 01 00 00 00 in the
// extended bytes.
void RtmpChunkStream::setHeaderTimestamp(std::uint32_t value) {
  const bool extended = value >= kExtendedMarker;
  writeU24(m_header + kTimestampOffset, extended ? kExtendedMarker : value);
  rtmp_wire::writeU32(m_header + kExtendedOffset, extended ? value : 0);
}

std::uint32_t RtmpChunkStream::headerLength() const { return readU24(m_header + kLengthOffset); }

void RtmpChunkStream::setHeaderLength(std::uint32_t length) { writeU24(m_header + kLengthOffset, length); }

// The one little-endian field of the header: stream id 1 is stored as 01 00 00 00.
std::uint32_t RtmpChunkStream::headerStreamId() const {
  const std::uint8_t* p = m_header + kStreamIdOffset;
  return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

void RtmpChunkStream::setHeaderStreamId(std::uint32_t id) {
  std::uint8_t* p = m_header + kStreamIdOffset;
  p[0] = std::uint8_t(id);
  p[1] = std::uint8_t(id >> 8);
  p[2] = std::uint8_t(id >> 16);
  p[3] = std::uint8_t(id >> 24);
}
