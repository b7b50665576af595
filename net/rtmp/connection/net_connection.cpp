// net/rtmp/connection/net_connection.cpp: construction with the engine, the
// connect hand-off slot, the status queue and shutdown.
#include "net/rtmp/connection/net_connection.h"

#include "net/rtmfp/player/posted_event.h"
#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_group.h"
#include "net/rtmp/connection/remoting_packet.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/engine/stream_link.h"
#include "net/rtmp/wire/rtmp_chunk_writer.h"

// Carries one connection record from construction to shutdown: the constructor builds the engine
// and registers the control channel with its writer, and shutdown takes the parts down in an order
// set by the locks. In between, threads meet at a one-slot connect hand-off, a first-in first-out
// status queue and a linked list of streams, each under its own lock. Remoting packets sit in a
// separate list without a lock here; replies reach their packet through a script object's native
// data, checked against that list.
ResponseObject::ResponseObject(Vxgc::GC* gc, ScriptObjectBase* responder, std::uint32_t id)
    : Vxgc::GCRoot(gc), m_id(id) {
  m_responder.reset(responder);
}

NetConnection::NetConnection(CorePlayer* player, RtmpConnectionSet* owner, SecureStreamSettings settings)
    : m_player(player), m_owner(owner) {
  m_controlStream.m_connection = this;
  m_controlStream.m_stream = nullptr;
  m_controlStream.setIncomingBound(kMaxControlMessages);
  m_controlStream.setIncomingTypes(kControlChannelTypes);
  m_io = new NetConnectionIO(this, std::move(settings));
  if (owner != nullptr) m_io->m_mainWake = owner->m_mainWake;
  m_io->m_writer.addChunkStream(m_controlStream.handOverChunkStream(), RtmpChunkWriter::kCommandWeight, 2);
}

NetConnection::~NetConnection() { shutdown(); }

void NetConnection::shutdown() {
  // The flag is set before any work, so a call made from within the teardown, or the destructor's
  // call after an explicit shutdown, returns at once.
  if (m_isShutDown) return;
  m_isShutDown = true;
  // Groups and streams go while m_io is still set and before m_connectionLock is taken, so their
  // release code does not run under that lock.
  NetGroup::destroyConnectionGroups(this);
  deleteStreams();
  // The shared objects that use the connection let go of it first.
  if (m_owner != nullptr && m_owner->m_sharedObjects != nullptr) m_owner->m_sharedObjects->onConnectionClosed(*this);
  NetConnectionIO* engine = m_io;
  NetConnectionIO* alone = nullptr;
  {
    // The lock is a member of the engine, so the engine must exist until this scope ends; that is
    // why an ownerless engine is reaped only after the closing brace. The status, stream and
    // pending locks are taken inside this one.
    CriticalSectionScope hold(engine->m_connectionLock);
    engine->m_writer.removeChunkStream(m_controlStream.m_chunkStream);
    // The script object may already carry other native data, which must stay; only a pointer back
    // to this connection is cleared.
    if (m_scriptObject != nullptr && m_scriptObject->nativeData() == this) {
      m_scriptObject->setNativeData(nullptr, nullptr);
    }
    m_scriptObject = nullptr;
    if (m_owner != nullptr) m_owner->remove(this);
    dropPostedEvents();
    {
      CriticalSectionScope statuses(m_statusLock);
      while (StatusNode* node = m_statusHead) {
        m_statusHead = node->next;
        delete node;
      }
      m_statusTail = nullptr;
    }
    {
      CriticalSectionScope streams(m_lock1);
      while (RtmpStreamLink* stream = m_streams) {
        m_streams = stream->m_nextStream;
        stream->m_nextStream = nullptr;
      }
    }
    deleteAllResponses();
    deleteAllPackets();
    // Retirement never waits for the receive thread here: it takes
    // m_connectionLock after every read.
    NetConnectionIO::retire(m_owner != nullptr ? &m_owner->m_dying : &alone, engine);
    // Cleared under m_connectionLock, so a thread that takes the lock later finds null instead of
    // a record that is going away.
    engine->m_connection = nullptr;
    m_io = nullptr;
    CriticalSectionScope slot(m_pendingLock);
    const std::intptr_t pending = m_pendingConnect;
    // Only a real message pointer is freed. 0 means an empty slot, and -1 means takePendingConnect
    // already gave the message to its caller.
    if (pending != kNoPendingConnect && pending != kConnectTaken) {
      VLMessage::deleteMessage(reinterpret_cast<VLMessage*>(pending));
    }
    m_pendingConnect = kNoPendingConnect;
  }
  // Without a player's stopping list the engine is stopped here, outside
  // the lock; its threads end now that the transport is closed.
  if (alone != nullptr) NetConnectionIO::reapDyingEngines(&alone, true);
}

void NetConnection::setPendingConnect(std::intptr_t value) {
  {
    CriticalSectionScope hold(m_pendingLock);
    m_pendingConnect = value;
  }
  // The wake comes after the lock is released, so a thread it rouses can take m_pendingLock
  // without waiting for this one.
  if (m_io != nullptr) m_io->wakeSender();
}

std::intptr_t NetConnection::takePendingConnect() {
  CriticalSectionScope hold(m_pendingLock);
  const std::intptr_t value = m_pendingConnect;
  // A message is handed out once: with a pointer in the slot, the first call returns it and leaves
  // -1, and later calls return -1 until the slot is set again. An empty slot stays 0.
  if (value != kNoPendingConnect && value != kConnectTaken) m_pendingConnect = kConnectTaken;
  return value;
}

void NetConnection::clearPendingConnect() { setPendingConnect(kNoPendingConnect); }

void NetConnection::postStatusCode(const char* code) {
  // The node's string copies the text, so the caller's buffer may go afterwards; code must not be
  // null. Allocating before the lock keeps the locked part short.
  auto* node = new StatusNode{code, nullptr};
  CriticalSectionScope hold(m_statusLock);
  if (m_statusTail == nullptr) m_statusHead = node;
  else m_statusTail->next = node;
  m_statusTail = node;
}

bool NetConnection::takeStatusCode(std::string& code) {
  CriticalSectionScope hold(m_statusLock);
  StatusNode* node = m_statusHead;
  if (node == nullptr) return false;
  m_statusHead = node->next;
  // When the last node leaves, the tail must be reset too, or the next postStatusCode would append
  // to the deleted node and leave the head null.
  if (m_statusHead == nullptr) m_statusTail = nullptr;
  code = std::move(node->code);
  delete node;
  return true;
}

void NetConnection::addStream(RtmpStreamLink* stream) {
  // The channels are set up before the stream is linked, because the engine's threads can find it
  // as soon as it is in the list. A stream must not be added twice: one already at the head would
  // become its own successor and walks would never end.
  for (MessageChannel& channel : stream->m_channels) {
    channel.m_connection = this;
    channel.setIncomingBound(kMaxQueuedCommands);
    channel.setIncomingTypes({});
  }
  stream->m_channels[std::int32_t(VLMessageKind::kData)].setIncomingTypes(kStreamChannelTypes);
  CriticalSectionScope hold(m_lock1);
  stream->m_nextStream = m_streams;
  m_streams = stream;
}

void NetConnection::deleteStreams() {
  for (;;) {
    RtmpStreamLink* stream;
    {
      CriticalSectionScope hold(m_lock1);
      stream = m_streams;
      if (stream == nullptr) return;
      m_streams = stream->m_nextStream;
      stream->m_nextStream = nullptr;
    }
    // Called without m_lock1, so the release may itself use the stream list; a removeStream for
    // this stream then finds it unlinked and returns. Each round starts again from the head, so
    // changes made meanwhile do no harm.
    stream->releaseFromConnection();
  }
}

std::vector<RtmpStreamLink*> NetConnection::streamSnapshot() {
  std::vector<RtmpStreamLink*> out;
  CriticalSectionScope hold(m_lock1);
  for (RtmpStreamLink* stream = m_streams; stream != nullptr; stream = stream->m_nextStream) out.push_back(stream);
  return out;
}

bool NetConnection::hasStream(const RtmpStreamLink* stream) {
  // Compares addresses without reading through the argument, so a pointer to a deleted stream may
  // be asked about; a new stream at the same address would match, though.
  CriticalSectionScope hold(m_lock1);
  for (RtmpStreamLink* at = m_streams; at != nullptr; at = at->m_nextStream)
    if (at == stream) return true;
  return false;
}

void NetConnection::removeStream(RtmpStreamLink* stream) {
  {
    CriticalSectionScope hold(m_lock1);
    RtmpStreamLink** link = &m_streams;
    while (*link != nullptr && *link != stream) link = &(*link)->m_nextStream;
    // A stream that is not linked ends the call here, with the posted events untouched.
    if (*link == nullptr) return;
    *link = stream->m_nextStream;
    stream->m_nextStream = nullptr;
  }
  // Events still queued for the stream are not delivered: a stream made
  // later at the same address, or given the same id, is another stream.
  CriticalSectionScope hold(m_eventLock);
  for (PostedEvent* record = m_eventHead; record != nullptr; record = record->next) {
    // A record names its stream by pointer or, when that is null, by a nonzero id: a null pointer
    // with id 3 matches a stream whose m_streamId is 3, while id 0 matches none. Matching records
    // stay queued, stripped of both, so the queue's links and tail remain valid.
    if (record->stream == stream || (record->stream == nullptr && record->streamId != 0 &&
                                     record->streamId == stream->m_streamId)) {
      record->stream = nullptr;
      record->streamId = 0;
    }
  }
}

QAPPacket* NetConnection::createPacket(const char* gatewayUrl, ScriptObjectBase* scriptObject) {
  // The packet is not linked yet; packetOf does not find it until addPacket has run.
  return new QAPPacket(gatewayUrl, m_player, scriptObject, this);
}

void NetConnection::addPacket(QAPPacket* packet) {
  packet->m_next = m_packets;
  m_packets = packet;
}

void NetConnection::removePacket(QAPPacket* packet) {
  for (QAPPacket** link = &m_packets; *link != nullptr; link = &(*link)->m_next) {
    if (*link != packet) continue;
    *link = packet->m_next;
    packet->m_next = nullptr;
    break;
  }
  // Without packets a gateway connection has nothing left to do: the
  // service pass deletes it like any connection without a running engine.
  if (m_packets == nullptr) m_isRemoting = false;
}

void NetConnection::retireIdlePackets() {
  QAPPacket* next = nullptr;
  for (QAPPacket* packet = m_packets; packet != nullptr; packet = next) {
    // Read beforehand, because retireIfDone may delete the packet.
    next = packet->m_next;
    static_cast<void>(packet->retireIfDone());
  }
}

bool NetConnection::hasPacket(const QAPPacket* packet) const {
  for (const QAPPacket* at = m_packets; at != nullptr; at = at->m_next)
    if (at == packet) return true;
  return false;
}

void NetConnection::deleteAllPackets() {
  while (QAPPacket* packet = m_packets) {
    m_packets = packet->m_next;
    packet->m_next = nullptr;
    // The packet can outlive this connection while its answer is being handled, so it must not
    // keep a pointer back.
    packet->m_connection = nullptr;
    // A packet whose answer is being handled deletes itself when done.
    if (packet->m_parsing) packet->m_orphaned = true;
    else delete packet;
  }
}

QAPPacket* NetConnection::packetOf(ScriptObjectBase* responseObject) const {
  // The kind is checked before the cast, since native data of another kind points to another type.
  if (responseObject == nullptr || responseObject->m_nativeKind != QAPPacket::kKindResponseObject) return nullptr;
  // Only compared until found among this connection's packets.
  auto* packet = static_cast<QAPPacket*>(responseObject->nativeData());
  return packet != nullptr && hasPacket(packet) ? packet : nullptr;
}

RemotingResponder* NetConnection::attachedFor(ScriptObjectBase* requester) { return packetOf(requester); }

void NetConnection::readReply(ScriptObjectBase* object, const std::uint8_t* bytes, std::int32_t length) {
  if (QAPPacket* packet = packetOf(object)) packet->appendResponse(bytes, length);
}

void NetConnection::replyComplete(ScriptObjectBase* object) {
  // Nothing touches the packet after this call: one orphaned while its answer is handled deletes
  // itself.
  if (QAPPacket* packet = packetOf(object)) static_cast<void>(packet->processResponse());
}

void NetConnection::sendQueuedCalls() {
  // Only the head, the current packet, is sent; older ones further down the list are left alone.
  if (m_packets != nullptr) m_packets->send();
}

void NetConnection::requestRefused(ScriptObjectBase* object) {
  // Looked up again: the status handler may have closed the connection.
  if (QAPPacket* packet = packetOf(object)) packet->requestRefused();
}

void NetConnection::onStatus(const char* level, const char* code) {
  // sendStatus takes the code before the level, the reverse of this method. Both are const char*,
  // so the compiler would not notice a swap.
  static_cast<void>(sendStatus(code, level, nullptr, nullptr, nullptr, nullptr, nullptr, false));
}
