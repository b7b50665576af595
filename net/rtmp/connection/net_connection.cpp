// net/rtmp/connection/net_connection.cpp: construction with the engine, the
// connect hand-off slot, the status queue and shutdown.
#include "net/rtmp/connection/net_connection.h"

#include "media/message/vl_message.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/engine/stream_link.h"
#include "net/rtmp/wire/rtmp_chunk_writer.h"

ResponseObject::ResponseObject(Vxgc::GC* gc, ScriptObjectBase* responder, std::uint32_t id)
    : Vxgc::GCRoot(gc), m_id(id) {
  m_responder.reset(responder);
}

NetConnection::NetConnection(CorePlayer* player, RtmpConnectionSet* owner, SecureStreamSettings settings)
    : m_player(player), m_owner(owner) {
  m_controlStream.m_connection = this;
  m_controlStream.m_stream = nullptr;
  m_io = new NetConnectionIO(this, std::move(settings));
  m_io->m_writer.addChunkStream(m_controlStream.handOverChunkStream(), RtmpChunkWriter::kCommandWeight, 2);
}

NetConnection::~NetConnection() { shutdown(); }

void NetConnection::shutdown() {
  if (m_isShutDown) return;
  m_isShutDown = true;
  // The shared objects that use the connection let go of it first.
  if (m_owner != nullptr && m_owner->m_sharedObjects != nullptr) m_owner->m_sharedObjects->onConnectionClosed(*this);
  NetConnectionIO* engine = m_io;
  NetConnectionIO* alone = nullptr;
  {
    CriticalSectionScope hold(engine->m_connectionLock);
    engine->m_writer.removeChunkStream(m_controlStream.m_chunkStream);
    if (m_scriptObject != nullptr && m_scriptObject->nativeData() == this) {
      m_scriptObject->setNativeData(nullptr, nullptr);
    }
    m_scriptObject = nullptr;
    if (m_owner != nullptr) m_owner->remove(this);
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
    // Retirement never waits for the receive thread here: it takes
    // m_connectionLock after every read.
    NetConnectionIO::retire(m_owner != nullptr ? &m_owner->m_dying : &alone, engine);
    engine->m_connection = nullptr;
    m_io = nullptr;
    CriticalSectionScope slot(m_pendingLock);
    const std::intptr_t pending = m_pendingConnect;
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
  if (m_io != nullptr && m_io->m_sendWait != nullptr) m_io->m_sendWait->signal();
}

std::intptr_t NetConnection::takePendingConnect() {
  CriticalSectionScope hold(m_pendingLock);
  const std::intptr_t value = m_pendingConnect;
  if (value != kNoPendingConnect && value != kConnectTaken) m_pendingConnect = kConnectTaken;
  return value;
}

void NetConnection::clearPendingConnect() { setPendingConnect(kNoPendingConnect); }

void NetConnection::postStatusCode(const char* code) {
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
  if (m_statusHead == nullptr) m_statusTail = nullptr;
  code = std::move(node->code);
  delete node;
  return true;
}

void NetConnection::addStream(RtmpStreamLink* stream) {
  for (MessageChannel& channel : stream->m_channels) channel.m_connection = this;
  CriticalSectionScope hold(m_lock1);
  stream->m_nextStream = m_streams;
  m_streams = stream;
}

void NetConnection::removeStream(RtmpStreamLink* stream) {
  CriticalSectionScope hold(m_lock1);
  for (RtmpStreamLink** link = &m_streams; *link != nullptr; link = &(*link)->m_nextStream) {
    if (*link != stream) continue;
    *link = stream->m_nextStream;
    stream->m_nextStream = nullptr;
    return;
  }
}
