// net/rtmp/stream/stream_publish_queue.cpp: the publish queue's drop policy,
// its producers for the chunk writer and its buffer events.
#include "net/rtmp/stream/stream_publish_queue.h"

#include <algorithm>

#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/stream/net_stream.h"
#include "net/rtmp/wire/rtmp_chunk_stream.h"
#include "net/rtmp/wire/rtmp_chunk_writer.h"
#include "net/rtmp/wire/stream_clock.h"

namespace {

// The frame type of an FLV video payload in the high four bits.
constexpr std::uint8_t kKeyFrame = 0x10;
// A disposable frame is one that no later frame is decoded from, so append can leave it out alone
// without spoiling the frames after it.
constexpr std::uint8_t kDisposableFrame = 0x30;

// The low four bits are masked off: a first byte of 0x17 gives 0x10, a key frame, and 0x27 gives
// 0x20. An empty payload gives 0, which matches neither constant, so it is dropped while a key
// frame is awaited and kept otherwise.
std::uint8_t frameType(const VLMessage& message) {
  return message.length() == 0 ? 0 : std::uint8_t(message.data()[0] & 0xF0);
}

void destroyList(VLMessage* head) {
  while (head != nullptr) {
    // The link is read first because the message that holds it is gone after the delete.
    VLMessage* next = head->m_next;
    VLMessage::deleteMessage(head);
    head = next;
  }
}

}  // namespace

StreamPublishQueue::StreamPublishQueue(NetConnection* connection) : m_connection(connection) {
  // The ownership flag starts true with both pointers null, so the deletes inside createSources do
  // nothing on this first call.
  createSources();
  m_createdAt = streamClockMillis();
  reset();
}

StreamPublishQueue::~StreamPublishQueue() {
  reset();
  // Once registerSources has handed the records over, the writer owns them and deleting them here
  // would free them twice.
  if (m_ownsSources) {
    delete m_audioSource;
    delete m_videoSource;
  }
}

bool StreamPublishQueue::isActive() {
  CriticalSectionScope hold(m_lock);
  return m_publishBufferTime != 0;
}

void StreamPublishQueue::setBufferTime(std::uint32_t ms) {
  CriticalSectionScope hold(m_lock);
  // Any non-zero request below the minimum is raised: 100 becomes 500, while 0 stays 0 and turns
  // the queue off.
  m_publishBufferTime = ms == 0 ? 0 : std::max(ms, kMinBufferTime);
}

std::uint32_t StreamPublishQueue::bufferTime() {
  CriticalSectionScope hold(m_lock);
  return m_publishBufferTime;
}

void StreamPublishQueue::setStreamId(std::uint32_t id) {
  // The stream list is looked up before m_lock is taken: the receive thread
  // holds the list's lock while it calls into streams.
  NetStream* found = nullptr;
  NetConnection* connection;
  {
    // The pointer is copied and m_lock released before the list's lock is taken, so the two are
    // not held together here.
    CriticalSectionScope hold(m_lock);
    connection = m_connection;
  }
  if (connection != nullptr) {
    CriticalSectionScope list(connection->m_lock1);
    for (RtmpStreamLink* s = connection->m_streams; s != nullptr; s = s->m_nextStream) {
      if (s->m_streamId == id) {
        // The cast gives null when the link with this id is not a NetStream; the id is still
        // stored below.
        found = dynamic_cast<NetStream*>(s);
        break;
      }
    }
  }
  CriticalSectionScope hold(m_lock);
  m_streamId = id;
  m_stream = found;
  // What waits goes out under the stream's current id (a stream that moved
  // to another connection has a new one), as its channels' messages do.
  if (id == 0) return;
  for (Queue& q : m_out)
    for (VLMessage* m = q.head; m != nullptr; m = m->m_next) m->setStreamId(id);
}

std::uint32_t StreamPublishQueue::streamId() {
  CriticalSectionScope hold(m_lock);
  return m_streamId;
}

NetStream* StreamPublishQueue::stream() {
  CriticalSectionScope hold(m_lock);
  return m_stream;
}

void StreamPublishQueue::setConnection(NetConnection* connection) {
  CriticalSectionScope hold(m_lock);
  m_connection = connection;
  // The old pointer named a stream of the previous connection. The id and the waiting messages
  // stay as they are until setStreamId runs again.
  m_stream = nullptr;
}

// Call with m_lock held. With audio stamped 1000 to 1400 and video 1100 to 1600 the result is 1600
// - 1000 = 600. Only the head and tail of each queue are read, so the cost does not grow with the
// queue.
std::uint32_t StreamPublishQueue::backlog() const {
  bool any = false;
  std::uint32_t smallestHead = 0;
  std::uint32_t largestTail = 0;
  for (const Queue& q : m_out) {
    if (q.head == nullptr) continue;
    const std::uint32_t head = q.head->timestamp();
    const std::uint32_t tail = q.tail->timestamp();
    smallestHead = any ? std::min(smallestHead, head) : head;
    largestTail = any ? std::max(largestTail, tail) : tail;
    any = true;
  }
  if (!any) return 0;
  // Timestamps that went back (a restarted source) count as the smallest
  // backlog, not as a wrap to four billion milliseconds.
  return largestTail > smallestHead ? largestTail - smallestHead : 1;
}

void StreamPublishQueue::dropQueue(std::int32_t kind) {
  destroyList(m_out[kind].head);
  m_out[kind].head = m_out[kind].tail = nullptr;
}

// Ownership passes to the queue on every path. The backlog is measured before the new message is
// linked in, so a drop clears older messages and the new one is then judged by itself.
void StreamPublishQueue::append(VLMessage* message) {
  if (message == nullptr) return;
  const VLMessageKind kind = VLMessage::kind(*message);
  bool queued = false;
  {
    CriticalSectionScope hold(m_lock);
    if (m_publishBufferTime != 0 && m_streamId != 0 &&
        (kind == VLMessageKind::kAudio || kind == VLMessageKind::kVideo)) {
      const std::uint32_t b = m_publishBufferTime;
      const std::uint32_t l = backlog();
      bool dropDisposable = false;
      // With a buffer time of 500, a backlog above 1000 empties both queues, above 750 only the
      // video queue, and above 500 only turns away a new disposable frame. The 64-bit sums keep a
      // very large buffer time from wrapping. Each of the three steps also makes the Full event
      // due.
      if (l > 2 * std::uint64_t(b)) {
        dropQueue(0);
        dropQueue(1);
        m_resetDone = true;
        m_lastFullTime = streamClockMillis();
      } else if (l > std::uint64_t(b) + b / 2) {
        dropQueue(1);
        m_resetDone = true;
        m_lastFullTime = streamClockMillis();
      } else if (l > b) {
        m_lastFullTime = streamClockMillis();
        dropDisposable = true;
      }
      bool keep = true;
      // Audio skips this block: it needs no key frame, so it is queued even straight after both
      // queues were emptied.
      if (kind == VLMessageKind::kVideo) {
        const std::uint8_t f = frameType(*message);
        if (dropDisposable && f == kDisposableFrame) {
          keep = false;
        } else if (m_resetDone) {
          // After a drop the receiver can decode nothing before the next
          // key frame.
          if (f == kKeyFrame) m_resetDone = false;
          else keep = false;
        }
      }
      if (keep) {
        Queue& q = m_out[kind == VLMessageKind::kAudio ? 0 : 1];
        // The message becomes the tail, and a stale link would lead later walks past the end of
        // the queue.
        message->m_next = nullptr;
        if (q.tail == nullptr) q.head = message;
        else q.tail->m_next = message;
        q.tail = message;
        queued = true;
      }
    }
  }
  if (!queued) {
    VLMessage::deleteMessage(message);
    return;
  }
  // Reached with m_lock released, as the wake-up must not run under it.
  wakeEngine();
}

void StreamPublishQueue::wakeEngine() {
  NetConnection* connection;
  {
    CriticalSectionScope hold(m_lock);
    connection = m_connection;
  }
  if (connection != nullptr && connection->m_io != nullptr) connection->m_io->wakeSender();
}

VLMessage* StreamPublishQueue::take(std::int32_t kind) {
  if (kind != 0 && kind != 1) return nullptr;
  CriticalSectionScope hold(m_lock);
  if (m_publishBufferTime == 0) return nullptr;
  Queue& q = m_out[kind];
  VLMessage* message = q.head;
  if (message == nullptr) return nullptr;
  q.head = message->m_next;
  // append tells an empty queue by its null tail, so the tail has to be cleared together with the
  // head.
  if (q.head == nullptr) q.tail = nullptr;
  message->m_next = nullptr;
  // Empty becomes due only when the other kind has run out too; a call that finds nothing to take
  // returned earlier and does not renew it.
  if (m_out[0].head == nullptr && m_out[1].head == nullptr) m_lastEmptyTime = streamClockMillis();
  return message;
}

VLMessage* StreamPublishQueue::produce(std::int32_t kind, std::uint32_t* streamId, std::uint32_t* timestamp) {
  // Holding the lock across the id check and take keeps setStreamId from changing the id between
  // them; take locks again, which the recursive lock allows.
  CriticalSectionScope hold(m_lock);
  if (m_streamId == 0) return nullptr;
  VLMessage* message = take(kind);
  if (message == nullptr) return nullptr;
  *streamId = message->streamId() & 0xFFFFFF;
  *timestamp = message->timestamp();
  return message;
}

VLMessage* StreamPublishQueue::produceAudio(void* context, std::int32_t, std::uint32_t* streamId,
                                            std::uint32_t* timestamp) {
  return static_cast<StreamPublishQueue*>(context)->produce(0, streamId, timestamp);
}

VLMessage* StreamPublishQueue::produceVideo(void* context, std::int32_t, std::uint32_t* streamId,
                                            std::uint32_t* timestamp) {
  return static_cast<StreamPublishQueue*>(context)->produce(1, streamId, timestamp);
}

std::uint32_t StreamPublishQueue::length() {
  CriticalSectionScope hold(m_lock);
  return backlog();
}

double StreamPublishQueue::kindLength(std::int32_t kind) {
  if (kind != 0 && kind != 1) return 0;
  CriticalSectionScope hold(m_lock);
  const Queue& q = m_out[kind];
  if (q.head == nullptr) return 0;
  const std::uint32_t head = q.head->timestamp();
  const std::uint32_t tail = q.tail->timestamp();
  if (head == 0xFFFFFFFFu || tail <= head) return 1;
  return double(tail - head);
}

double StreamPublishQueue::kindBytes(std::int32_t kind) {
  if (kind != 0 && kind != 1) return 0;
  CriticalSectionScope hold(m_lock);
  double bytes = 0;
  for (const VLMessage* m = m_out[kind].head; m != nullptr; m = m->m_next) bytes += m->length();
  return bytes;
}

void StreamPublishQueue::reset() {
  CriticalSectionScope hold(m_lock);
  m_lastEmptyTime = kNotDue;
  m_lastFullTime = kNotDue;
  m_resetDone = true;
  dropQueue(0);
  dropQueue(1);
}

void StreamPublishQueue::createSources() {
  CriticalSectionScope hold(m_lock);
  // Records still owned here are replaced, while a pair already given to a writer is left to it
  // and only the pointers change.
  if (m_ownsSources) {
    delete m_audioSource;
    delete m_videoSource;
  }
  m_ownsSources = true;
  m_audioSource = new RtmpChunkStream();
  m_audioSource->setProducer(&StreamPublishQueue::produceAudio, this);
  m_videoSource = new RtmpChunkStream();
  m_videoSource->setProducer(&StreamPublishQueue::produceVideo, this);
}

RtmpChunkStream* StreamPublishQueue::source(std::int32_t kind) {
  return kind == 0 ? m_audioSource : kind == 1 ? m_videoSource : nullptr;
}

void StreamPublishQueue::registerSources(RtmpChunkWriter& writer) {
  {
    CriticalSectionScope hold(m_lock);
    if (!m_ownsSources) return;
    // Clearing the flag under the lock makes a second call return early, so the records are added
    // once. The writer is then called without m_lock, because the sending thread takes m_lock
    // while holding the writer's lock.
    m_ownsSources = false;
  }
  writer.addChunkStream(m_audioSource, RtmpChunkWriter::kAudioWeight, 0);
  writer.addChunkStream(m_videoSource, RtmpChunkWriter::kVideoWeight, 1);
}

void StreamPublishQueue::unregisterSources(RtmpChunkWriter& writer) {
  {
    CriticalSectionScope hold(m_lock);
    if (m_ownsSources) return;
  }
  writer.removeChunkStream(m_audioSource);
  writer.removeChunkStream(m_videoSource);
}

void StreamPublishQueue::relayStatus(NetStream& owner) {
  const std::uint32_t now = streamClockMillis();
  const char* codes[2] = {nullptr, nullptr};
  {
    CriticalSectionScope hold(m_lock);
    // Measured as elapsed time, so a clock still below one second (a fresh
    // virtual clock) does not pass the check at once.
    if (now - m_createdAt < kStatusIntervalMs) return;
    // Set at construction and moved on at each check that passes, this field serves as the time of
    // the last check.
    m_createdAt = now;
    const std::uint32_t e = m_lastEmptyTime;
    const std::uint32_t f = m_lastFullTime;
    int n = 0;
    auto empty = [&] {
      if (e == kNotDue) return;
      m_lastEmptyTime = kNotDue;
      codes[n++] = "NetStream.Buffer.Empty";
    };
    auto full = [&] {
      if (f == kNotDue) return;
      m_lastFullTime = kNotDue;
      codes[n++] = "NetStream.Buffer.Full";
    };
    // kNotDue is the largest 32-bit value, so an event that is not due sorts last and its lambda
    // returns without adding a code. With Empty at 5000 and Full at 5200, Empty is sent first.
    if (e < f) {
      empty();
      full();
    } else {
      full();
      empty();
    }
  }
  // The handlers may publish, reset or close the stream: they run with the
  // queue unlocked, so the sending thread's producers never wait on them.
  for (const char* code : codes)
    if (code != nullptr) static_cast<void>(owner.sendStatus(code, "status", nullptr, nullptr, false));
}
