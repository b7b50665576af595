// net/rtmp/wire/rtmp_chunk_reader.cpp: the inbound chunk layer.
#include "net/rtmp/wire/rtmp_chunk_reader.h"

#include <algorithm>
#include <cassert>

#include "gc/system_alloc.h"
#include "media/message/vl_message.h"
#include "net/rtmp/wire/received_bytes_budget.h"
#include "net/rtmp/wire/rtmp_chunk_stream.h"
#include "net/rtmp/wire/stream_clock.h"
#include "net/rtmp/wire/wire_bytes.h"

namespace {

// Payload bytes a User Control event of the given type needs after its
// 2-byte type: stream begin, EOF, dry, recorded, ping request and response
// carry 4 bytes, set buffer length 8; other events are passed on as they
// are.
std::uint32_t userControlFieldsSize(std::uint32_t eventType) {
  switch (eventType) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 6:
    case 7:
      return 4;
    case 3:
      return 8;
    default:
      return 0;
  }
}

// Whether a protocol control message holds the fields its type reads.
bool controlMessageComplete(const VLMessage& message) {
  const std::uint32_t length = message.length();
  switch (message.type()) {
    case kRtmpSetChunkSize:
    case kRtmpAbortMessage:
    case kRtmpAcknowledgement:
    case kRtmpWindowAckSize:
      return length >= 4;
    case kRtmpSetPeerBandwidth:
      return length >= 5;
    case kRtmpUserControl: {
      // Two bytes must be there before the event type is read, and the check also keeps length - 2
      // from wrapping.
      if (length < 2) return false;
      const std::uint32_t eventType = std::uint32_t(message.data()[0]) << 8 | message.data()[1];
      // The type is big-endian: the bytes 0 and 3 make event 3, which needs 8 more bytes, so the
      // message must be at least 10 long.
      return length - 2 >= userControlFieldsSize(eventType);
    }
    default:
      // Any other type arriving on the control chunk stream counts as incomplete and fails the
      // reader.
      return false;
  }
}

}  // namespace

RtmpChunkReader::RtmpChunkReader()
    : m_handshakeBuffer(static_cast<std::uint8_t*>(Vxgc::systemAlloc(kRtmpHandshakeSize, 0))) {}

RtmpChunkReader::~RtmpChunkReader() {
  m_read = nullptr;
  m_event = nullptr;
  reset();
  // readServerHandshake2 frees the buffer and nulls the pointer, so one is left here only when the
  // handshake never finished.
  Vxgc::systemFreeIfSet(m_handshakeBuffer);
}

void RtmpChunkReader::reset() {
  // Back to the start of a chunk: a state past it would reach for the
  // record deleted here.
  m_current = nullptr;
  m_state = kBasicFirst;
  m_offset = 0;
  m_remaining = 0;
  std::fill(std::begin(m_basicHeader), std::end(m_basicHeader), std::uint8_t(0));
  // The list reaches every record, whether its id is direct or indexed. m_index and m_direct only
  // point into it, so both are cleared once the records are gone.
  while (m_streams != nullptr) {
    RtmpChunkStream* next = m_streams->m_next;
    delete m_streams;
    m_streams = next;
  }
  m_index.clear();
  std::fill(std::begin(m_direct), std::end(m_direct), nullptr);
  // The amount is passed by value, so this brings m_partialBytes to exactly 0 and refunds the same
  // sum.
  givePartial(m_partialBytes);
  if (m_budget != nullptr) m_budget->refund(m_recordBytes);
  m_recordBytes = 0;
}

void RtmpChunkReader::setBudget(ReceivedBytesBudget* budget) {
  const std::uint64_t held = m_partialBytes + m_recordBytes;
  if (m_budget != nullptr) m_budget->refund(held);
  m_budget = budget;
  // What the reader holds already is the new budget's: past its limit the
  // reader fails, as a growth past it would.
  if (m_budget != nullptr && held > 0 && !m_budget->charge(held)) {
    // Nothing was charged to the new budget, so it is forgotten before anything can refund bytes
    // to it.
    m_budget = nullptr;
    fail();
  }
}

bool RtmpChunkReader::takePartial(std::uint64_t n) {
  // The reader's own cap is tested before the budget is charged, and the counter moves only after
  // both agree, so a refusal leaves nothing to undo.
  if (m_partialBytes + n > kMaxPartialBytes) return false;
  if (m_budget != nullptr && !m_budget->charge(n)) return false;
  m_partialBytes += n;
  return true;
}

void RtmpChunkReader::givePartial(std::uint64_t n) {
  m_partialBytes -= n;
  if (m_budget != nullptr) m_budget->refund(n);
}

void RtmpChunkReader::raise(const RtmpEvent& event) {
  if (m_event != nullptr) {
    static_cast<void>(m_event(m_eventContext, event));
  } else if (event.code == RtmpReaderEvent::kSendAcknowledgement) {
    // An acknowledgement belongs to whoever handles the event; with no handler it has to be freed
    // here. Messages in other events stay the reader's, and handleControlMessage deletes them.
    VLMessage::deleteMessage(event.message);
  }
}

[[gnu::always_inline]] inline bool RtmpChunkReader::readStep(std::uint8_t* destination, std::int32_t& offset, std::int32_t& remaining) {
  // A step with nothing to read succeeds at once, which lets chunkStep pass through states whose
  // field is absent.
  if (remaining == 0) return true;
  bool more = false;
  const std::int32_t got = m_read != nullptr ? m_read(m_readContext, destination + offset, remaining, &more) : 0;
  if (m_read != nullptr && m_moreInput != nullptr) *m_moreInput = more;
  // A negative count, or one larger than asked for, fails the connection before it can move the
  // offset past the destination.
  if (got < 0 || got > remaining) {
    fail();
    return false;
  }
  // A short read leaves offset and remaining at the point reached, so the caller can store them
  // and resume on the next call.
  offset += got;
  remaining -= got;
  m_bytesReceived += std::uint32_t(got);
  return remaining == 0;
}

VLMessage* RtmpChunkReader::readMessage(bool* moreInput) {
  *moreInput = true;
  // The pointer is to the caller's variable and is valid only during this call; it is cleared
  // again after the loop.
  m_moreInput = moreInput;
  VLMessage* completed = nullptr;
  while (m_error == 0 && completed == nullptr) {
    bool advanced;
    if (m_version == 0) {
      advanced = readVersion();
    } else if (m_version >= 3 && m_handshakeRemaining > std::uint32_t(kRtmpHandshakeSize)) {
      advanced = readServerHandshake1();
    } else if (m_version >= 3 && m_handshakeRemaining > 0) {
      advanced = readServerHandshake2();
    } else {
      // Chunks for the rest of the connection: no need to look back at
      // the handshake between segments.
      do {
        // Control messages are handled inside the step and leave completed null, so the loop runs
        // on until a message for the caller, an error or a lack of input.
        advanced = chunkStep(&completed);
      } while (advanced && completed == nullptr && m_error == 0);
    }
    if (!advanced) break;
  }
  m_moreInput = nullptr;
  if (m_error != 0) {
    VLMessage::deleteMessage(completed);
    return nullptr;
  }
  return completed;
}

bool RtmpChunkReader::readVersion() {
  std::uint8_t byte = 0;
  std::int32_t offset = 0;
  std::int32_t remaining = 1;
  if (!readStep(&byte, offset, remaining)) return false;
  // The byte is compared as signed: 0x80 and above turn negative and so count as older than
  // kRtmpVersion.
  const auto version = std::int8_t(byte);
  if (version > std::int8_t(kRtmpVersion)) {
    fail();
    return false;
  }
  m_version = version;
  raise({RtmpReaderEvent::kVersion, nullptr, nullptr, byte});
  if (version < std::int8_t(kRtmpVersion)) {
    m_sendAcknowledgements = 0;
    raise({RtmpReaderEvent::kNoHandshake});
  }
  return true;
}

bool RtmpChunkReader::readServerHandshake1() {
  // Progress is recovered from the one counter. With blocks of 1536 bytes and 500 already read,
  // m_handshakeRemaining is 2572, which gives offset 500 and remaining 1036.
  std::int32_t offset = 2 * kRtmpHandshakeSize - std::int32_t(m_handshakeRemaining);
  std::int32_t remaining = std::int32_t(m_handshakeRemaining) - kRtmpHandshakeSize;
  // The clock is taken again on each call until the first byte is in, so the wait for that byte
  // before the latest such call is not in the reported time.
  if (offset == 0) m_handshakeStart = streamClockMillis();
  const bool complete = readStep(m_handshakeBuffer, offset, remaining);
  if (!complete) {
    m_handshakeRemaining = std::uint32_t(2 * kRtmpHandshakeSize - offset);
    return false;
  }
  raise({RtmpReaderEvent::kServerHandshake1, nullptr, m_handshakeBuffer, streamClockMillis() - m_handshakeStart});
  // The second block is read into the same buffer from its start, so the first one is only intact
  // during the event above.
  m_handshakeRemaining = kRtmpHandshakeSize;
  return true;
}

bool RtmpChunkReader::readServerHandshake2() {
  std::int32_t offset = kRtmpHandshakeSize - std::int32_t(m_handshakeRemaining);
  std::int32_t remaining = std::int32_t(m_handshakeRemaining);
  const bool complete = readStep(m_handshakeBuffer, offset, remaining);
  m_handshakeRemaining = std::uint32_t(remaining);
  if (!complete) return false;
  raise({RtmpReaderEvent::kServerHandshake2, nullptr, m_handshakeBuffer});
  // The buffer goes as soon as the event returns; a handler that needs the bytes later must copy
  // them.
  Vxgc::systemFree(m_handshakeBuffer);
  m_handshakeBuffer = nullptr;
  return true;
}

RtmpChunkStream* RtmpChunkReader::findStream(std::int32_t id) const {
  // The id must not be negative. startChunk builds ids of 2 and up, and the abort message checks
  // its value before it asks.
  if (id < kDirectIds) return m_direct[id];
  auto found = m_index.find(id);
  return found != m_index.end() ? found->second : nullptr;
}

RtmpChunkStream* RtmpChunkReader::streamFor(std::int32_t id) {
  if (RtmpChunkStream* known = findStream(id)) return known;
  // The server picks the ids: each record is charged to its budget, with
  // the index entry of an id past the direct ones.
  const std::uint64_t bytes = VLMessage::heapBlockSize(sizeof(RtmpChunkStream)) + (id < kDirectIds ? 0 : kIndexEntryBytes);
  if (m_budget != nullptr && !m_budget->charge(bytes)) return nullptr;
  // Counted even without a budget, so that setBudget can charge the existing records to one that
  // is set later.
  m_recordBytes += bytes;
  auto* stream = new RtmpChunkStream;
  stream->m_id = id;
  stream->m_next = m_streams;
  m_streams = stream;
  if (id < kDirectIds) {
    m_direct[id] = stream;
  } else {
    m_index.emplace(id, stream);
  }
  return stream;
}

void RtmpChunkReader::dropMessage(RtmpChunkStream& stream) {
  if (stream.m_message == nullptr) return;
  // The capacity is what was taken for the message, not its declared length, and it has to be read
  // before the message is deleted.
  givePartial(stream.m_message->capacity());
  VLMessage::deleteMessage(stream.m_message);
  stream.m_message = nullptr;
  stream.m_bytesDone = 0;
}

bool RtmpChunkReader::chunkStep(VLMessage** completed) {
  switch (m_state) {
    case kBasicFirst: {
      // startChunk adds up all three bytes, so those a shorter header does not send must be 0.
      m_basicHeader[0] = m_basicHeader[1] = m_basicHeader[2] = 0;
      m_offset = 0;
      m_remaining = 1;
      if (!readStep(m_basicHeader, m_offset, m_remaining)) return false;
      const std::uint8_t low = m_basicHeader[0] & 0x3F;
      m_state = kBasicRest;
      m_offset = 1;
      // The low six bits choose the form: 0 means one more id byte, 1 means two more, and any
      // other value is the id itself.
      m_remaining = low == 0 ? 1 : low == 1 ? 2 : 0;
      return true;
    }
    case kBasicRest:
      if (!readStep(m_basicHeader, m_offset, m_remaining)) return false;
      return startChunk();
    case kMessageHeader:
      // The header is read over the one kept in the record, so fields that a shorter format omits
      // keep their values from the chunk before.
      if (!readStep(m_current->m_header, m_offset, m_remaining)) return false;
      m_state = kExtended;
      m_offset = 0;
      // The question goes to the record, not to this chunk's format, so a chunk with a shortened
      // header can still be followed by the four extended bytes.
      m_remaining = m_current->hasExtendedTimestamp() ? 4 : 0;
      return true;
    case kExtended: {
      if (!readStep(m_current->m_header + RtmpChunkStream::kExtendedOffset, m_offset, m_remaining)) return false;
      RtmpChunkStream& stream = *m_current;
      // A message already present means this chunk continues it; its header fields are not applied
      // a second time.
      if (stream.m_message == nullptr) {
        const std::uint32_t length = stream.headerLength();
        if (length > kMaxMessageLength) {
          fail();
          return false;
        }
        // The payload buffer starts at one growth step at most and grows as
        // the bytes arrive.
        const std::uint32_t first = std::min(length, kPayloadStep);
        if (!takePartial(first)) {
          fail();
          return false;
        }
        VLMessage* message = VLMessage::create(first);
        // startChunk has set the sum to 0 for format 0, which makes that timestamp absolute;
        // otherwise it is a step. 1000 in a format 0 header followed by a message with 40 gives
        // 1040.
        stream.m_lastTimestamp += stream.headerTimestamp();
        stream.m_bytesDone = 0;
        message->setType(stream.headerType());
        message->setTimestamp(stream.m_lastTimestamp);
        message->setStreamId(stream.headerStreamId());
        message->setLength(length);
        stream.m_message = message;
      }
      m_state = kPayload;
      m_offset = 0;
      // A chunk ends at the chunk size or at the end of the message: 300 bytes with a chunk size
      // of 128 arrive as 128, 128 and 44.
      m_remaining =
          std::int32_t(std::min<std::uint32_t>(std::uint32_t(m_chunkSize),
                                               stream.m_message->length() - std::uint32_t(stream.m_bytesDone)));
      return true;
    }
    default:
      return readPayload(completed);
  }
}

bool RtmpChunkReader::startChunk() {
  std::int32_t id = m_basicHeader[0] & 0x3F;
  // One extra byte of 10 gives id 74; two extra bytes 10 and 2 give 10 + 64 + 512 = 586.
  if (id < 2) id = m_basicHeader[1] + 64 + m_basicHeader[2] * 256;
  m_current = streamFor(id);
  if (m_current == nullptr) {
    fail();
    return false;
  }
  const std::uint8_t format = m_basicHeader[0] & 0xC0;
  if (format == 0) m_current->m_lastTimestamp = 0;
  m_state = kMessageHeader;
  m_offset = 0;
  m_remaining = RtmpChunkStream::headerSizeForFormat(format);
  return true;
}

bool RtmpChunkReader::growPayload(VLMessage& message, std::uint32_t at) {
  const std::uint32_t old = message.capacity();
  // The capacity doubles, or grows by kPayloadStep where that is more, but never past the declared
  // length. Memory thus follows the bytes that arrived, not the length the server announced.
  const std::uint32_t grown =
      std::min(message.length(), std::max({2 * old, old + kPayloadStep, at + 1}));
  assert(grown > at && "a partial payload grows only below its declared length");
  if (!takePartial(grown - old)) {
    fail();
    return false;
  }
  if (!message.reserve(grown)) {
    // The message keeps its old capacity when reserve fails, so the difference is returned and
    // m_partialBytes still matches what is held.
    givePartial(grown - old);
    fail();
    return false;
  }
  return true;
}

bool RtmpChunkReader::readPayload(VLMessage** completed) {
  RtmpChunkStream& stream = *m_current;
  VLMessage& message = *stream.m_message;
  while (m_remaining > 0) {
    // m_bytesDone covers the finished chunks and m_offset the present one, so their sum is the
    // next position in the payload.
    const std::uint32_t at = std::uint32_t(stream.m_bytesDone + m_offset);
    if (message.capacity() <= at && !growPayload(message, at)) return false;
    std::int32_t offset = 0;
    // A read stops at the present capacity; the loop then grows the buffer and goes on with the
    // rest of the chunk.
    std::int32_t slice = std::int32_t(std::min<std::uint32_t>(std::uint32_t(m_remaining), message.capacity() - at));
    const std::int32_t asked = slice;
    const bool complete = readStep(message.data() + at, offset, slice);
    m_offset += offset;
    m_remaining -= asked - slice;
    // m_offset and m_remaining have already moved on, so the next call continues in the middle of
    // the chunk.
    if (!complete) return false;
  }
  stream.m_bytesDone += m_offset;
  m_state = kBasicFirst;
  m_current = nullptr;
  // An unfinished message stays in its record, which lets chunks of other streams come in between.
  if (std::uint32_t(stream.m_bytesDone) < message.length()) return true;
  // From here the message is charged as a whole where it is routed.
  givePartial(message.capacity());
  // The record lets go of the message before it is handed on, so neither a reset nor an abort can
  // reach it.
  stream.m_message = nullptr;
  stream.m_bytesDone = 0;
  if (stream.m_id == kRtmpControlChunkStream) {
    handleControlMessage(&message);
    return true;
  }
  *completed = &message;
  return true;
}

void RtmpChunkReader::handleControlMessage(VLMessage* message) {
  if (!controlMessageComplete(*message)) {
    fail();
    VLMessage::deleteMessage(message);
    return;
  }
  const std::uint32_t value = message->leadingU32();
  switch (message->type()) {
    case kRtmpSetChunkSize:
      // A chunk size of 0 would never finish a chunk; the top bit is
      // reserved and would make the size negative.
      if (value == 0 || value > 0x7FFFFFFF) {
        fail();
      } else {
        // A chunk's share is worked out in the kExtended state, so the new size holds from the
        // next chunk on.
        m_chunkSize = std::int32_t(value);
      }
      break;
    case kRtmpAbortMessage:
      if (value <= 0x7FFFFFFF) {
        // The record of a chunk being read keeps its message: an abort that
        // reaches the reader outside the chunk stream must not pull it away.
        RtmpChunkStream* aborted = findStream(std::int32_t(value));
        if (aborted != nullptr && aborted != m_current) dropMessage(*aborted);
      }
      break;
    case kRtmpAcknowledgement:
      // The message is only lent to the handler; it is deleted at the end of this method.
      raise({RtmpReaderEvent::kAcknowledgement, message});
      break;
    case kRtmpUserControl:
      raise({RtmpReaderEvent::kUserControl, message});
      break;
    case kRtmpWindowAckSize:
      m_windowSize = value;
      raise({RtmpReaderEvent::kWindowAckSize, nullptr, nullptr, value});
      // A shift of 1 acknowledges at once if more than half of the new window is outstanding.
      acknowledgeIfDue(1);
      break;
    case kRtmpSetPeerBandwidth:
      raise({RtmpReaderEvent::kSetPeerBandwidth, message});
      break;
    default:
      break;
  }
  VLMessage::deleteMessage(message);
}

void RtmpChunkReader::acknowledgeIfDue(std::uint32_t shift) {
  if (m_sendAcknowledgements == 0) return;
  // With a window of 2500000 and a shift of 1, an acknowledgement is due once more than 1250000
  // bytes are outstanding. Shifts of 32 and up are undefined for this type, so they count as a
  // threshold of 0.
  if (m_bytesReceived - m_bytesAcknowledged <= (shift < 32 ? m_windowSize >> shift : 0)) return;
  if (m_bytesReceived > 0xEFFFFFFF) {
    // The sequence number restarts near zero before it would wrap.
    m_bytesReceived -= m_bytesAcknowledged;
    // Only the outstanding bytes carry over: 0xF0000000 received with 0xEFF00000 acknowledged
    // restarts the count at 0x00100000.
    m_bytesAcknowledged = m_bytesReceived;
  }
  m_bytesAcknowledged = m_bytesReceived;
  VLMessage* ack = VLMessage::create(4);
  std::uint8_t bytes[4];
  rtmp_wire::writeU32(bytes, m_bytesAcknowledged);
  static_cast<void>(ack->append(bytes, 4));
  // Ownership of the message passes on with the event.
  raise({RtmpReaderEvent::kSendAcknowledgement, ack});
}
