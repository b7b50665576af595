// api/files/sharedobjects/rtmp_shared_objects.cpp: shared-object messages
// over the player's RTMP connections.
#include "api/files/sharedobjects/rtmp_shared_objects.h"

#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/wire/stream_clock.h"
#include "player/core/script_object_base.h"

class RtmpSharedObjects::Channel final : public SharedObjectConnection {
 public:
  explicit Channel(NetConnection& connection) : m_connection(connection) {}
  void queueMessage(std::uint8_t type, const std::uint8_t* body, std::uint32_t length) override {
    m_connection.m_controlStream.send(type, body, length, 0);
  }
  double now() override { return double(streamClockMillis()); }
  std::uint32_t objectEncoding() override { return m_connection.objectEncoding() >= 3 ? 3 : 0; }
  void reportStatus(const char* code, const char* level, const char* description) override {
    static_cast<void>(m_connection.sendStatus(code, level, description, nullptr, nullptr, nullptr, nullptr, false));
  }
  [[nodiscard]] NetConnection& connection() const { return m_connection; }

 private:
  NetConnection& m_connection;
};

RtmpSharedObjects::RtmpSharedObjects(SharedObjectManager& manager, RtmpConnectionSet* const* setSlot)
    : m_manager(manager), m_setSlot(setSlot), m_set(*setSlot) {
  if (m_set != nullptr) m_set->m_sharedObjects = this;
}

RtmpSharedObjects::~RtmpSharedObjects() {
  RtmpConnectionSet* set = *m_setSlot;
  if (set != nullptr && set == m_set && set->m_sharedObjects == this) set->m_sharedObjects = nullptr;
  for (const auto& channel : m_channels) m_manager.detachConnection(channel.get());
}

NetConnection* RtmpSharedObjects::connectionOf(ScriptObjectBase* object) {
  return object != nullptr && object->m_nativeKind == kKindNetConnection
             ? static_cast<NetConnection*>(object->nativeData())
             : nullptr;
}

RtmpSharedObjects::Channel* RtmpSharedObjects::find(NetConnection& connection) {
  for (const auto& channel : m_channels) {
    if (&channel->connection() == &connection) return channel.get();
  }
  return nullptr;
}

SharedObjectConnection* RtmpSharedObjects::connectionFor(NetConnection& connection) {
  if (Channel* channel = find(connection)) return channel;
  m_channels.push_back(std::make_unique<Channel>(connection));
  return m_channels.back().get();
}

void RtmpSharedObjects::onSharedObjectMessage(NetConnection& connection, const VLMessage& message) {
  Channel* channel = find(connection);
  if (channel == nullptr) return;
  m_manager.onRemoteMessage(channel, message.type(), message.data(), message.length());
}

void RtmpSharedObjects::onConnectionClosed(NetConnection& connection) {
  for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
    if (&(*it)->connection() != &connection) continue;
    m_manager.detachConnection(it->get());
    m_channels.erase(it);
    return;
  }
}
