// api/files/sharedobjects/rtmp_shared_objects.cpp: shared-object messages
// over the player's RTMP connections.
#include "api/files/sharedobjects/rtmp_shared_objects.h"

#include <cctype>

#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/wire/stream_clock.h"
#include "player/core/core_player.h"
#include "player/core/dud_bridge.h"
#include "player/core/script_object_base.h"
#include "player/core/url_resolution.h"
#include "vm/core/script_object.h"

// Adapts one NetConnection to the interface shared objects talk through. connectionFor makes a
// channel, whose address then identifies the connection to the manager: outgoing messages enter
// through queueMessage, incoming ones are matched back to the channel by NetConnection address,
// and closing detaches the objects before the channel goes. It holds a plain reference, so it must
// not outlive its connection.
class RtmpSharedObjects::Channel final : public SharedObjectConnection {
 public:
  explicit Channel(NetConnection& connection) : m_connection(connection) {}
  void queueMessage(std::uint8_t type, const std::uint8_t* body, std::uint32_t length) override {
    m_connection.m_controlStream.send(type, body, length, 0);
  }
  double now() override { return double(streamClockMillis()); }
  // Only two encodings are reported: 3 or above gives 3, while 0, 1 and 2 give 0.
  std::uint32_t objectEncoding() override { return m_connection.objectEncoding() >= 3 ? 3 : 0; }
  std::string uri() override { return m_connection.m_uri; }
  void reportStatus(const char* code, const char* level, const char* description) override {
    static_cast<void>(m_connection.sendStatus(code, level, description, nullptr, nullptr, nullptr, nullptr, false));
  }
  [[nodiscard]] NetConnection& connection() const { return m_connection; }

 private:
  NetConnection& m_connection;
};

RtmpSharedObjects::RtmpSharedObjects(SharedObjectManager& manager, RtmpConnectionSet* const* setSlot)
    : m_manager(manager), m_setSlot(setSlot), m_set(*setSlot) {
  // The set is read from the slot once, here. If it is null at this point, nothing registers this
  // sink later.
  if (m_set != nullptr) m_set->m_sharedObjects = this;
}

RtmpSharedObjects::~RtmpSharedObjects() {
  RtmpConnectionSet* set = *m_setSlot;
  // The slot is read again because the set may be gone by now; m_set is only compared, and the set
  // is dereferenced only when the slot still holds it.
  if (set != nullptr && set == m_set && set->m_sharedObjects == this) set->m_sharedObjects = nullptr;
  // Runs while the channels still exist, since the vector is destroyed after this body.
  for (const auto& channel : m_channels) m_manager.detachConnection(channel.get());
}

NetConnection* RtmpSharedObjects::connectionOf(ScriptObjectBase* object) {
  // The kind byte is what makes the cast of the untyped native data valid.
  return object != nullptr && object->m_nativeKind == kKindNetConnection
             ? static_cast<NetConnection*>(object->nativeData())
             : nullptr;
}

namespace {

// The comparison form of a server URI: "scheme://host:port/path", lower
// case; empty when the text names no server.
std::string serverKey(const std::string& text, const UrlResolution& base) {
  UrlResolution url;
  url.resolve(text.c_str(), nullptr, false);
  if (!NetConnection::normalizeUrl(url, base) || url.m_protocol != UrlResolution::kRtmp) return {};
  const std::string full = url.m_url.c_str() != nullptr ? url.m_url.c_str() : "";
  const std::string scheme = full.substr(0, full.find(':'));
  std::string lower = scheme;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::int32_t port = url.m_port;
  if (port < 0) port = lower == "rtmps" ? 443 : lower == "rtmpt" ? 80 : 1935;
  std::string path = url.m_path.c_str() != nullptr ? url.m_path.c_str() : "";
  // Without a '?' find gives npos and substr keeps the whole path.
  path = path.substr(0, path.find('?'));
  std::string key = lower + "://" + (url.m_host.c_str() != nullptr ? url.m_host.c_str() : "") + ":" +
                    std::to_string(port) + path;
  for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

bool RtmpSharedObjects::sameServer(const std::string& a, const std::string& b, const std::string& baseUrl) {
  UrlResolution base;
  base.resolve(baseUrl.c_str(), nullptr, false);
  const std::string left = serverKey(a, base);
  // Two texts that name no server both give an empty key and must not match; checking the left one
  // is enough, as an empty right key cannot equal a non-empty left.
  return !left.empty() && left == serverKey(b, base);
}

RtmpSharedObjects::Channel* RtmpSharedObjects::find(NetConnection& connection) {
  for (const auto& channel : m_channels) {
    if (&channel->connection() == &connection) return channel.get();
  }
  return nullptr;
}

SharedObjectConnection* RtmpSharedObjects::connectionFor(NetConnection& connection) {
  if (Channel* channel = find(connection)) return channel;
  // Each channel is allocated separately, so pointers already handed out stay valid when the
  // vector grows.
  m_channels.push_back(std::make_unique<Channel>(connection));
  return m_channels.back().get();
}

void RtmpSharedObjects::onSharedObjectMessage(NetConnection& connection, const VLMessage& message) {
  Channel* channel = find(connection);
  // A message is dropped when no channel was ever asked for on its connection.
  if (channel == nullptr) return;
  m_manager.onRemoteMessage(channel, message.type(), message.data(), message.length());
}

void RtmpSharedObjects::onConnectionClosed(NetConnection& connection) {
  for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
    if (&(*it)->connection() != &connection) continue;
    // Detach comes before erase, because objects hold the channel's raw pointer. Returning right
    // after the erase avoids using the invalidated iterator; connectionFor keeps one channel per
    // connection.
    m_manager.detachConnection(it->get());
    m_channels.erase(it);
    return;
  }
}

SharedObjectManager& playerSharedObjects(CorePlayer& player) {
  if (player.m_sharedObjects == nullptr) {
    auto manager = std::make_unique<SharedObjectManager>();
    manager->m_ownContext = [&player] { return player.playerUIContext(); };
    // A connection object of the newer model carries the older model's
    // connection object, whose NetConnection the messages go through.
    SharedObjectManager* made = manager.get();
    // The raw pointer is captured because the unique_ptr is moved away below; the callback is
    // stored in the manager it points to.
    manager->m_resolveConnection = [&player, made](std::uintptr_t value) -> SharedObjectConnection* {
      using namespace zemplar;
      const Atom atom = value;
      // A null set is refused before rtmp() is reached, since the sink made there on first use
      // would keep that null and never register.
      if (!atom::isNonNull(atom, AtomKind::Object) || player.m_rtmpConnectionSet == nullptr) return nullptr;
      auto* carrier = dynamic_cast<DudBridgeCarrier*>(atom::pointer<ScriptObject>(atom));
      NetConnection* connection =
          carrier != nullptr ? RtmpSharedObjects::connectionOf(carrier->dudBridge().coreObject()) : nullptr;
      return connection != nullptr ? made->rtmp(&player.m_rtmpConnectionSet).connectionFor(*connection) : nullptr;
    };
    player.m_sharedObjects = std::move(manager);
  }
  return static_cast<SharedObjectManager&>(*player.m_sharedObjects);
}
