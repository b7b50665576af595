// net/rtmp/engine/message_channel.cpp: the channel's queues, its producer
// with the connect gate, and the adoption of a stream id.
#include "net/rtmp/engine/message_channel.h"

#include <cstring>

#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/engine/stream_link.h"
#include "net/rtmp/wire/rtmp_chunk_stream.h"

namespace {

// The AMF3 form of an AMF0 data, shared-object or command type; 0 for none.
std::int32_t twinType(std::int32_t type) {
  // The pairs run one way only: 20 leads to 17, but 17 leads to 0. The 0 for none also covers the
  // -1 that asks takeIncoming for any type.
  switch (type) {
    case 18: return 15;
    case 19: return 16;
    case 20: return 17;
    default: return 0;
  }
}

// The test uses the stream id the message got when it was made. On a stream whose id is still 0,
// audio (8) and video (9) are therefore dropped here, while a data message (18) is queued and
// waits for adoptStreamId.
bool droppedOnQueue(const VLMessage& message) {
  const std::uint8_t type = message.type();
  if (type == 40 || type == 41) return true;
  return (type == 8 || type == 9) && message.streamId() == 0;
}

}  // namespace

MessageChannel::MessageChannel() {
  m_incomingTypes.set();
  createChunkStream();
}

MessageChannel::~MessageChannel() {
  // A record that was handed over is the writer's to delete; deleting it here too would free it
  // twice.
  if (m_ownsChunkStream) delete m_chunkStream;
  CriticalSectionScope hold(m_lock);
  releaseList(m_outgoing);
  releaseList(m_incoming);
  m_incomingCount = 0;
}

void MessageChannel::createChunkStream() {
  // After a hand-over this only replaces the pointer, since the old record is now the writer's.
  if (m_ownsChunkStream) delete m_chunkStream;
  m_ownsChunkStream = true;
  m_chunkStream = new RtmpChunkStream();
  // The record keeps a bare pointer to this channel, so its writer must stop pulling from it
  // before the channel is destroyed.
  m_chunkStream->setProducer(&MessageChannel::nextOutgoing, this);
}

RtmpChunkStream* MessageChannel::handOverChunkStream() {
  // m_chunkStream still points at the record afterwards; the cleared flag is what keeps the
  // destructor and createChunkStream from deleting it.
  m_ownsChunkStream = false;
  return m_chunkStream;
}

VLMessage* MessageChannel::makeMessage(std::uint8_t type, const std::uint8_t* payload, std::uint32_t length,
                                       std::uint32_t timestamp) {
  VLMessage* message = VLMessage::create(length);
  message->setType(type);
  message->setStreamId(m_stream != nullptr ? m_stream->m_streamId : 0);
  message->setTimestamp(timestamp);
  if (!message->resize(length)) {
    VLMessage::deleteMessage(message);
    return nullptr;
  }
  // With length 0 the payload is not touched, so it may be null.
  if (length > 0) std::memcpy(message->data(), payload, length);
  return message;
}

void MessageChannel::queueOutgoing(VLMessage* message) {
  if (message == nullptr) return;
  if (droppedOnQueue(*message)) {
    VLMessage::deleteMessage(message);
  } else {
    // Types up to 5 are sent but left out of the stream's byte count, as is everything on the
    // control channel, which has no stream.
    if (m_stream != nullptr && message->type() > 5) m_stream->countMessageBytes(message->length(), message->type());
    CriticalSectionScope hold(m_lock);
    append(m_outgoing, message);
  }
  wakeEngine();
}

void MessageChannel::send(std::uint8_t type, const std::uint8_t* payload, std::uint32_t length,
                          std::uint32_t timestamp) {
  queueOutgoing(makeMessage(type, payload, length, timestamp));
}

// Queue order decides between a type and its twin: asking for 20 with 8, 17, 20 queued returns the
// 17. The message is unlinked and belongs to the caller.
VLMessage* MessageChannel::takeIncoming(std::int32_t type) {
  CriticalSectionScope hold(m_lock);
  if (m_incoming.head == nullptr) return nullptr;
  const std::int32_t twin = twinType(type);
  VLMessage* previous = nullptr;
  for (VLMessage* message = m_incoming.head; message != nullptr; previous = message, message = message->m_next) {
    if (type != -1 && message->type() != type && (twin == 0 || message->type() != twin)) continue;
    if (previous == nullptr) m_incoming.head = message->m_next;
    else previous->m_next = message->m_next;
    // When the last message goes, the tail steps back to its predecessor, or to null for an
    // emptied list, which append relies on.
    if (m_incoming.tail == message) m_incoming.tail = previous;
    message->m_next = nullptr;
    --m_incomingCount;
    return message;
  }
  return nullptr;
}

// Counts exact matches only, without the twin: with 17 and 20 queued, asking for 20 gives 1,
// though takeIncoming(20) would return both in turn.
std::int32_t MessageChannel::countIncoming(std::int32_t type) {
  CriticalSectionScope hold(m_lock);
  std::int32_t count = 0;
  for (VLMessage* message = m_incoming.head; message != nullptr; message = message->m_next) {
    if (type == -1 || message->type() == type) ++count;
  }
  return count;
}

void MessageChannel::appendIncoming(VLMessage* message) {
  CriticalSectionScope hold(m_lock);
  appendBounded(message);
}

// Lowering the bound removes nothing by itself; the surplus goes when the next accepted message
// arrives.
void MessageChannel::setIncomingBound(std::int32_t bound) {
  CriticalSectionScope hold(m_lock);
  m_incomingBound = bound;
}

void MessageChannel::setIncomingTypes(std::span<const std::uint8_t> types) {
  CriticalSectionScope hold(m_lock);
  // The new set replaces the old one, so an empty span leaves no type accepted.
  m_incomingTypes.reset();
  for (const std::uint8_t type : types) m_incomingTypes.set(type);
}

void MessageChannel::appendBounded(VLMessage* message) {
  // The type test comes first, so an unwanted message never pushes out one the consumer still
  // needs.
  if (!m_incomingTypes.test(message->type())) {
    VLMessage::deleteMessage(message);
    return;
  }
  // A peer sending faster than the main thread drains loses its oldest
  // messages instead of growing the queue without end.
  while (m_incomingBound > 0 && m_incomingCount >= m_incomingBound && m_incoming.head != nullptr) {
    VLMessage* oldest = m_incoming.head;
    m_incoming.head = oldest->m_next;
    if (m_incoming.head == nullptr) m_incoming.tail = nullptr;
    // The count must follow each unlink, as the loop ends on it. With 5 messages held and a bound
    // of 3, three are dropped, and the new one brings the count back to 3.
    --m_incomingCount;
    VLMessage::deleteMessage(oldest);
  }
  append(m_incoming, message);
  ++m_incomingCount;
}

void MessageChannel::releaseOutgoing() {
  CriticalSectionScope hold(m_lock);
  releaseList(m_outgoing);
}

void MessageChannel::adoptStreamId() {
  // The lock is held over both steps, so a message arriving through appendIncoming meanwhile lands
  // behind the pending ones. The stream's m_streamId must be set before the call.
  CriticalSectionScope hold(m_lock);
  const std::uint32_t id = m_stream != nullptr ? m_stream->m_streamId : 0;
  for (VLMessage* message = m_outgoing.head; message != nullptr; message = message->m_next) message->setStreamId(id);
  NetConnectionIO* engine = m_connection != nullptr ? m_connection->m_io : nullptr;
  if (engine == nullptr) return;
  while (VLMessage* early = engine->takePending(id)) appendBounded(early);
  // Messages that nextOutgoing passed over for their zero id can go out now, so the sender has to
  // look again.
  engine->wakeSender();
}

VLMessage* MessageChannel::nextOutgoing(void* context, std::int32_t, std::uint32_t* streamId,
                                        std::uint32_t* timestamp) {
  auto* channel = static_cast<MessageChannel*>(context);
  CriticalSectionScope hold(channel->m_lock);
  // The result is either one of two marker values or a message pointer in integer form, so both
  // markers are ruled out before the cast.
  const std::intptr_t pending =
      channel->m_connection != nullptr ? channel->m_connection->takePendingConnect() : NetConnection::kNoPendingConnect;
  VLMessage* candidate = nullptr;
  // The queue stays untouched in this state, so nothing overtakes the connect command.
  if (pending == NetConnection::kConnectTaken) return nullptr;
  if (pending != NetConnection::kNoPendingConnect) {
    candidate = reinterpret_cast<VLMessage*>(pending);
  } else {
    // A stream's messages made before it had an id wait for adoptStreamId.
    candidate = takeFirst(channel->m_outgoing, channel->m_stream != nullptr);
  }
  if (candidate == nullptr) return nullptr;
  *streamId = candidate->streamId();
  *timestamp = candidate->timestamp();
  return candidate;
}

void MessageChannel::append(List& list, VLMessage* message) {
  message->m_next = nullptr;
  // A null tail is the test for an empty list; each removal has to keep it in step with the head.
  if (list.tail == nullptr) list.head = message;
  else list.tail->m_next = message;
  list.tail = message;
}

VLMessage* MessageChannel::takeFirst(List& list, bool onlyWithStreamId) {
  VLMessage* previous = nullptr;
  for (VLMessage* message = list.head; message != nullptr; previous = message, message = message->m_next) {
    // Messages without an id keep their place, and a later one with an id may pass them: with ids
    // 0, 5, 0 the middle one is taken.
    if (onlyWithStreamId && message->streamId() == 0) continue;
    if (previous == nullptr) list.head = message->m_next;
    else previous->m_next = message->m_next;
    if (list.tail == message) list.tail = previous;
    message->m_next = nullptr;
    return message;
  }
  return nullptr;
}

void MessageChannel::releaseList(List& list) {
  while (VLMessage* message = list.head) {
    list.head = message->m_next;
    VLMessage::deleteMessage(message);
  }
  list.tail = nullptr;
}

// Called without m_lock held, because sending on this thread may come back through nextOutgoing,
// which takes it.
void MessageChannel::wakeEngine() {
  NetConnectionIO* engine = m_connection != nullptr ? m_connection->m_io : nullptr;
  if (engine == nullptr) return;
  // A command on the control channel goes out on this thread when the
  // socket takes it now: a call's round trip then waits for no thread.
  if (m_stream == nullptr && engine->sendNow()) return;
  engine->wakeSender();
}
