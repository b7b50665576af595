// net/rtmp/wire/rtmp_chunk_writer.cpp: chunk stream registration, weighted
// scheduling, header compression and chunking of the outbound layer.
#include "net/rtmp/wire/rtmp_chunk_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "gc/system_alloc.h"
#include "media/message/vl_message.h"
#include "net/rtmp/wire/stream_clock.h"
#include "net/rtmp/wire/wire_bytes.h"

// The queue links messages through their own m_next, so a message can wait in one queue at a time.
// The link is cleared first because the new tail must end the list.
void RtmpChunkWriter::MessageQueue::push(VLMessage* message) {
  message->m_next = nullptr;
  if (tail != nullptr) {
    tail->m_next = message;
  } else {
    head = message;
  }
  tail = message;
}

VLMessage* RtmpChunkWriter::MessageQueue::pop() {
  VLMessage* message = head;
  if (message == nullptr) return nullptr;
  head = message->m_next;
  // Without this, tail would still point at the message just handed out, and the next push would
  // link behind it while head stayed null.
  if (head == nullptr) tail = nullptr;
  message->m_next = nullptr;
  return message;
}

void RtmpChunkWriter::MessageQueue::clear() {
  while (VLMessage* message = pop()) VLMessage::deleteMessage(message);
}

// The id is set before registration because addChunkStream keeps a preset id for the control
// stream alone and assigns one to other records. Control messages then pass through the same
// scheduling as the rest.
RtmpChunkWriter::RtmpChunkWriter() : m_lastAckTime(streamClockMillis()) {
  auto* control = new RtmpChunkStream;
  control->m_id = kRtmpControlChunkStream;
  control->setProducer(&RtmpChunkWriter::controlProducer, this);
  addChunkStream(control, kControlWeight, 0);
}

RtmpChunkWriter::~RtmpChunkWriter() {
  {
    CriticalSectionScope lock(m_lock);
    m_write = nullptr;
    m_current = nullptr;
    // Owners withdraw their records first; whatever is left goes too.
    while (m_streams != nullptr) {
      // The link is read before the record holding it is deleted. The destructor of the record
      // also deletes a message it was still sending.
      RtmpChunkStream* next = m_streams->m_next;
      delete m_streams;
      m_streams = next;
    }
    // These messages were not yet pulled into a record, so deleting the records did not reach
    // them.
    m_controlQueue.clear();
    m_userControlQueue.clear();
    Vxgc::systemFreeIfSet(m_c2);
    m_c2 = nullptr;
  }
}

void RtmpChunkWriter::setWriteFunction(RtmpWriteFunction function, void* context) {
  CriticalSectionScope lock(m_lock);
  m_write = function;
  m_writeContext = context;
}

void RtmpChunkWriter::setTimeBase(std::uint32_t timeBase) {
  CriticalSectionScope lock(m_lock);
  m_timeBase = timeBase;
}

// The pick counts and the history must be cleared together, since schedule takes one pick off a
// record for each old entry it overwrites. Zero matches no record's id, so empty entries take
// nothing off. Callers hold the lock.
void RtmpChunkWriter::resetFairness() {
  for (RtmpChunkStream* s = m_streams; s != nullptr; s = s->m_next) s->m_recentPicks = 0;
  std::fill(std::begin(m_pickHistory), std::end(m_pickHistory), 0);
  m_pickPosition = 0;
}

// Takes over the record and links it into the list; sweepRemoved or the destructor deletes it
// later.
void RtmpChunkWriter::addChunkStream(RtmpChunkStream* stream, std::uint32_t weight, std::int32_t kind) {
  CriticalSectionScope lock(m_lock);
  stream->m_weight = weight;
  stream->m_kind = kind;
  if (stream->m_id == kRtmpControlChunkStream) {
    stream->m_next = m_streams;
    m_streams = stream;
  } else {
    // The list is sorted by id: the new record takes the first gap from 3.
    RtmpChunkStream** link = &m_streams;
    std::int32_t candidate = 3;
    if (*link != nullptr && (*link)->m_id <= 3) candidate = (*link)->m_id + 1;
    // Walks on while ids leave no gap. With 2, 3 and 5 registered, candidate stays 3 at id 2,
    // becomes 4 at id 3, and the walk stops before 5, so the new record gets id 4 and the list
    // stays sorted.
    while (*link != nullptr && (*link)->m_id <= candidate) {
      candidate = std::max(candidate, (*link)->m_id + 1);
      link = &(*link)->m_next;
    }
    assert(candidate <= kMaxChunkStreamId && "chunk stream ids exhausted");
    stream->m_id = candidate;
    stream->m_next = *link;
    *link = stream;
  }
  // Counts gathered under the old set of weights would distort the new shares, so everyone starts
  // again from zero.
  resetFairness();
  m_totalWeight += weight;
}

// Only marks the record, which may be in the middle of a chunk. sendStep finishes a chunk already
// begun before it calls schedule, where sweepRemoved unlinks and deletes the record. The caller
// must not touch the record afterwards.
void RtmpChunkWriter::removeChunkStream(RtmpChunkStream* stream) {
  CriticalSectionScope lock(m_lock);
  stream->m_removed = 1;
}

// Builds a control message whose payload is one big-endian 32-bit value. Some callers already hold
// m_lock when queueControlMessage takes it again, so the lock must allow re-entry by the same
// thread.
void RtmpChunkWriter::queueControlValue(std::uint8_t type, std::uint32_t value) {
  VLMessage* message = VLMessage::create(4);
  std::uint8_t bytes[4];
  rtmp_wire::writeU32(bytes, value);
  static_cast<void>(message->append(bytes, 4));
  message->setType(type);
  queueControlMessage(message);
}

void RtmpChunkWriter::queueControlMessage(VLMessage* message) {
  CriticalSectionScope lock(m_lock);
  m_controlQueue.push(message);
}

void RtmpChunkWriter::queueUserControlMessage(VLMessage* message) {
  CriticalSectionScope lock(m_lock);
  m_userControlQueue.push(message);
}

void RtmpChunkWriter::sendUserControl(const std::uint8_t* bytes, std::uint32_t count) {
  // The size is compared first, so the two event bytes are read only when they exist.
  if (count == kPingResponseSize && bytes[0] == 0 && bytes[1] == kPingResponseEvent) {
    CriticalSectionScope lock(m_lock);
    // Only the newest ping answer matters: one still waiting takes its
    // time, so a peer that pings on and on while not reading ours cannot
    // grow the queue.
    for (VLMessage* queued = m_userControlQueue.head; queued != nullptr; queued = queued->m_next) {
      if (queued->length() != kPingResponseSize || queued->data()[0] != 0 || queued->data()[1] != kPingResponseEvent)
        continue;
      // Only the bytes behind the two-byte event type are replaced, and the answer keeps its place
      // in the queue. A message being sent has already been popped, so its bytes cannot change
      // halfway.
      std::memcpy(queued->data() + 2, bytes + 2, kPingResponseSize - 2);
      return;
    }
  }
  VLMessage* message = VLMessage::create(count);
  static_cast<void>(message->append(bytes, count));
  message->setType(kRtmpUserControl);
  queueUserControlMessage(message);
}

void RtmpChunkWriter::sendSetChunkSize(std::uint32_t size) {
  assert(size >= 1 && size <= 0x7FFFFFFF && "a chunk carries at least one byte; the top bit is reserved");
  queueControlValue(kRtmpSetChunkSize, size);
}

void RtmpChunkWriter::sendWindowAckSize(std::uint32_t size) {
  // Held across both the search and the queueing, so two callers cannot each find nothing and
  // queue a value of their own.
  CriticalSectionScope lock(m_lock);
  // Only the newest window size matters: one still waiting takes it, so a
  // peer that changes its bandwidth over and over while not reading ours
  // cannot grow the queue.
  for (VLMessage* queued = m_controlQueue.head; queued != nullptr; queued = queued->m_next) {
    if (queued->type() != kRtmpWindowAckSize) continue;
    rtmp_wire::writeU32(queued->data(), size);
    return;
  }
  queueControlValue(kRtmpWindowAckSize, size);
}

// Deletes only messages still waiting in the queues. One that a record has already pulled stays in
// its m_message.
void RtmpChunkWriter::clearQueues() {
  CriticalSectionScope lock(m_lock);
  m_current = nullptr;
  m_controlQueue.clear();
  m_userControlQueue.clear();
  resetFairness();
}

// Runs from schedule through pullMessage. User control messages get their turn only when the
// control queue is empty.
VLMessage* RtmpChunkWriter::controlProducer(void* context, std::int32_t, std::uint32_t* streamId,
                                            std::uint32_t* timestamp) {
  auto* writer = static_cast<RtmpChunkWriter*>(context);
  CriticalSectionScope lock(writer->m_lock);
  VLMessage* message = writer->m_controlQueue.pop();
  if (message == nullptr) message = writer->m_userControlQueue.pop();
  if (message == nullptr) return nullptr;
  *streamId = message->streamId();
  *timestamp = message->timestamp() + writer->m_timeBase;
  return message;
}

// Walks by the address of the link, so the head and inner records are unlinked the same way. Must
// run with the lock held and before schedule picks a record.
void RtmpChunkWriter::sweepRemoved() {
  bool removed = false;
  for (RtmpChunkStream** link = &m_streams; *link != nullptr;) {
    RtmpChunkStream* stream = *link;
    if (stream->m_removed == 0) {
      link = &stream->m_next;
      continue;
    }
    *link = stream->m_next;
    // The peer may hold part of this message, and the abort tells it to drop that part. The id is
    // needed here because the record is about to be deleted.
    if (stream->m_message != nullptr) queueControlValue(kRtmpAbortMessage, std::uint32_t(stream->m_id));
    if (m_current == stream) m_current = nullptr;
    m_totalWeight -= stream->m_weight;
    delete stream;
    removed = true;
  }
  if (removed) resetFairness();
}

// Picks the record whose recent picks are lowest for its weight and makes sure it has a message,
// pulling one from its producer when needed. Returns null when no record has anything to send.
// *newMessage stays false when the chosen record goes on with a message begun earlier.
RtmpChunkStream* RtmpChunkWriter::schedule(bool* newMessage) {
  *newMessage = false;
  if (m_streams == nullptr) return nullptr;
  sweepRemoved();
  for (RtmpChunkStream* s = m_streams; s != nullptr; s = s->m_next) s->m_skip = 0;
  const float total = float(m_totalWeight);
  for (;;) {
    RtmpChunkStream* chosen = nullptr;
    float best = 0;
    for (RtmpChunkStream* s = m_streams; s != nullptr; s = s->m_next) {
      // A record withdrawn during this call (by another producer) is not
      // asked again: its owner may already have let its context go.
      if (s->m_skip != 0 || s->m_removed != 0) continue;
      // With weights 1 and 3, 10 and 24 recent picks give 10 / 0.25 = 40 and 24 / 0.75 = 32, so
      // the second record is chosen. On equal ratios the earlier record in the list wins, which
      // puts the control stream first.
      const float ratio = float(s->m_recentPicks) / (float(s->m_weight) / total);
      if (chosen == nullptr || ratio < best) {
        chosen = s;
        best = ratio;
      }
    }
    if (chosen == nullptr) return nullptr;
    if (chosen->m_message == nullptr) {
      std::uint32_t streamId = 0;
      std::uint32_t timestamp = 0;
      VLMessage* message = chosen->pullMessage(&streamId, &timestamp);
      if (message == nullptr) {
        // Leaves the record out for the rest of this call, so the loop tries the next best one and
        // ends once all are skipped.
        chosen->m_skip = 1;
        continue;
      }
      chosen->m_message = message;
      chosen->m_messageStreamId = streamId;
      chosen->m_messageTimestamp = timestamp - m_timeBase;
      *newMessage = true;
    }
    // Count the pick; the pick 100 picks ago no longer counts.
    chosen->m_recentPicks += 1;
    // The history is a ring: the slot about to be overwritten holds the oldest pick. If that was
    // the same record, its count ends up unchanged.
    const std::int32_t old = m_pickHistory[m_pickPosition];
    for (RtmpChunkStream* s = m_streams; s != nullptr; s = s->m_next) {
      if (s->m_id == old) {
        s->m_recentPicks -= 1;
        break;
      }
    }
    m_pickHistory[m_pickPosition] = chosen->m_id;
    m_pickPosition = (m_pickPosition + 1) % kPickHistory;
    return chosen;
  }
}

// Chooses the basic header form and the smallest message header that still describes the message,
// then sets up the state sendStep starts from. m_header must keep matching what the peer last
// received, since compressed headers build on it.
void RtmpChunkWriter::beginChunk(RtmpChunkStream& stream, bool newMessage) {
  const std::int32_t id = stream.m_id;
  if (id < 64) {
    m_basicHeader[0] = std::uint8_t(id);
    m_basicHeaderSize = 1;
  } else if (id < 320) {
    m_basicHeader[0] = 0;
    m_basicHeader[1] = std::uint8_t(id - 64);
    m_basicHeaderSize = 2;
  } else {
    // Id 1000 is sent as 1, 168, 3, because 1000 - 64 = 936 = 3 * 256 + 168. The low byte comes
    // first.
    m_basicHeader[0] = 1;
    m_basicHeader[1] = std::uint8_t((id - 64) % 256);
    m_basicHeader[2] = std::uint8_t((id - 64) / 256);
    m_basicHeaderSize = 3;
  }
  // A chunk that continues a message keeps this value and carries no message header.
  std::int32_t format = 3;
  if (newMessage) {
    stream.m_bytesDone = 0;
    const VLMessage& message = *stream.m_message;
    const std::uint32_t t = stream.m_messageTimestamp;
    const std::uint32_t p = stream.m_lastTimestamp;
    const std::uint32_t d = t - p;
    // A delta needs an earlier timestamp on the same message stream; a last timestamp of 0 counts
    // as none. The signed test accepts steps below 2^31, even across the wrap, while a step
    // backwards gets a full header with the absolute time.
    if (stream.headerStreamId() == stream.m_messageStreamId && p != 0 && std::int32_t(d) >= 0) {
      if (stream.headerLength() == message.length() && stream.headerType() == message.type()) {
        // With equal lengths and types, messages at 1000, 1020 and 1040 get formats 0, 2 and 3:
        // the second stores delta 20 in the header, and the third finds it there.
        if (stream.headerTimestamp() == d) {
          format = 3;
        } else {
          format = 2;
          stream.setHeaderTimestamp(d);
        }
      } else {
        format = 1;
        stream.setHeaderType(message.type());
        stream.setHeaderLength(message.length());
        stream.setHeaderTimestamp(d);
      }
    } else {
      format = 0;
      stream.setHeaderType(message.type());
      stream.setHeaderStreamId(stream.m_messageStreamId);
      stream.setHeaderLength(message.length());
      stream.setHeaderTimestamp(t);
    }
  }
  m_format = format;
  // The format takes the top two bits and leaves the low six as set above: id 5 with format 1
  // gives 0x45.
  m_basicHeader[0] = std::uint8_t(m_basicHeader[0] | format << 6);
  m_state = kBasicHeader;
  m_offset = 0;
  m_remaining = m_basicHeaderSize;
}

// Offers the rest of the current part and returns true once all of it is taken. m_offset and
// m_remaining survive a short write, so the next call resumes at the first byte not taken.
bool RtmpChunkWriter::writeStep(const std::uint8_t* source) {
  if (m_remaining == 0) return true;
  if (m_write == nullptr) return false;
  const std::int32_t taken = m_write(m_writeContext, source + m_offset, m_remaining);
  *m_progress = true;
  assert(taken >= 0 && taken <= m_remaining && "the write function takes at most what it is offered");
  m_offset += taken;
  m_remaining -= taken;
  m_bytesSent += std::uint32_t(taken);
  return m_remaining == 0;
}

// Sends at most one chunk, going on where the last call stopped. Returns a message only when its
// last byte has gone out, and the caller then owns it; control messages are deleted internally
// instead.
VLMessage* RtmpChunkWriter::sendStep(bool* progress) {
  CriticalSectionScope lock(m_lock);
  *progress = false;
  m_progress = progress;
  if (m_handshakeState != 3) {
    handshakeStep();
    return nullptr;
  }
  if (!mayWrite()) return nullptr;
  if (m_current == nullptr) {
    bool newMessage = false;
    RtmpChunkStream* chosen = schedule(&newMessage);
    if (chosen == nullptr) return nullptr;
    m_current = chosen;
    beginChunk(*chosen, newMessage);
  }
  RtmpChunkStream& stream = *m_current;
  for (;;) {
    switch (m_state) {
      case kBasicHeader:
        if (!writeStep(m_basicHeader)) return nullptr;
        m_state = kMessageHeader;
        m_offset = 0;
        m_remaining = RtmpChunkStream::headerSizeForFormat(std::uint8_t(m_format << 6));
        break;
      case kMessageHeader:
        if (!writeStep(stream.m_header)) return nullptr;
        m_state = kExtended;
        m_offset = 0;
        // Asked for every format, so continuation chunks repeat the extended timestamp too.
        m_remaining = stream.hasExtendedTimestamp() ? 4 : 0;
        break;
      case kExtended:
        if (!writeStep(stream.m_header + RtmpChunkStream::kExtendedOffset)) return nullptr;
        m_state = kPayload;
        m_offset = 0;
        // With a chunk size of 128, a message of 300 bytes goes out as 128, 128 and 44.
        m_remaining = std::int32_t(std::min<std::uint32_t>(
            std::uint32_t(m_chunkSize), stream.m_message->length() - std::uint32_t(stream.m_bytesDone)));
        break;
      default:
        // m_bytesDone moves only in finishChunk, and writeStep adds m_offset itself, so a partly
        // written chunk is not counted twice.
        if (!writeStep(stream.m_message->data() + stream.m_bytesDone)) return nullptr;
        return finishChunk();
    }
  }
}

VLMessage* RtmpChunkWriter::finishChunk() {
  RtmpChunkStream& stream = *m_current;
  stream.m_bytesDone += m_offset;
  // Frees the choice for the next call, so chunks of other streams can go between those of a long
  // message.
  m_current = nullptr;
  VLMessage* message = stream.m_message;
  if (std::uint32_t(stream.m_bytesDone) >= message->length()) {
    stream.m_lastTimestamp = stream.m_messageTimestamp;
    stream.m_message = nullptr;
    if (stream.m_id == kRtmpControlChunkStream) {
      onControlMessageSent(message);
      return nullptr;
    }
    return message;
  }
  if (VLMessage::kind(*message) == VLMessageKind::kAudio) {
    // An audio message goes out in one chunk once the peer knows the size.
    const std::uint32_t whole = std::min<std::uint32_t>(message->length(), 1024);
    if (whole > std::uint32_t(m_chunkSize)) sendSetChunkSize(whole);
  }
  return nullptr;
}

void RtmpChunkWriter::onControlMessageSent(VLMessage* message) {
  if (message->type() == kRtmpSetChunkSize) {
    // The new size applies only now that the message announcing it is fully sent; chunks cut
    // earlier by the new size would be misread by the peer. The mask drops the reserved top bit.
    m_chunkSize = std::int32_t(message->leadingU32() & 0x7FFFFFFF);
  } else if (message->type() == kRtmpAcknowledgement) {
    m_ackPending = 0;
  }
  VLMessage::deleteMessage(message);
}

// Takes a message from the schedule whole, without chunking it. Yields null if the chosen record
// is still in the middle of a message. For a control message *owner is left untouched, so the
// caller must set it beforehand.
VLMessage* RtmpChunkWriter::nextWholeMessage(void** owner) {
  CriticalSectionScope lock(m_lock);
  bool newMessage = false;
  RtmpChunkStream* chosen = schedule(&newMessage);
  if (chosen == nullptr || !newMessage) return nullptr;
  VLMessage* message = chosen->m_message;
  chosen->m_message = nullptr;
  chosen->m_lastTimestamp = chosen->m_messageTimestamp;
  if (chosen->m_id == kRtmpControlChunkStream) return message;
  *owner = chosen->m_producerContext;
  return message;
}

// Locks because onControlMessageSent changes the size under the same lock while sending.
std::int32_t RtmpChunkWriter::chunkSize() {
  CriticalSectionScope lock(m_lock);
  return m_chunkSize;
}

std::uint32_t RtmpChunkWriter::peerBandwidth() {
  CriticalSectionScope lock(m_lock);
  return m_peerBandwidth;
}

std::uint32_t RtmpChunkWriter::bytesSent() {
  CriticalSectionScope lock(m_lock);
  return m_bytesSent;
}

std::uint32_t RtmpChunkWriter::sendLimit() {
  CriticalSectionScope lock(m_lock);
  return m_sendLimit;
}

bool RtmpChunkWriter::ackPending() {
  CriticalSectionScope lock(m_lock);
  return m_ackPending != 0;
}

bool RtmpChunkWriter::hardLimit() {
  CriticalSectionScope lock(m_lock);
  return m_hardLimit != 0;
}

// sendStep sends chunks only once this is 3; before that it runs handshake steps.
std::int32_t RtmpChunkWriter::handshakeState() {
  CriticalSectionScope lock(m_lock);
  return m_handshakeState;
}
