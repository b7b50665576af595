// net/rtmp/connection/net_connection.h: NetConnection, the player's record
// of one connection as far as its engine sees it: the control channel, the
// list of streams the engine routes to, the prepared connect command's
// hand-off slot, the queue of status codes the engine's threads post for
// the main thread, and the construction and shutdown that create and
// retire the engine. Commands, status delivery and the script methods live
// with the connection's script side.
//
// Threads: the main thread owns the record; the engine's threads touch only
// the stream list (under m_lock1), the pending connect slot (under
// m_pendingLock) and the status queue (under m_statusLock).
#pragma once
#include <cstdint>
#include <string>

#include "net/rtmp/engine/message_channel.h"
#include "net/transport/socket/zr_ssl_socket.h"
#include "platform/host/critical_section.h"

class CorePlayer;
class NetConnectionIO;
class RtmpConnectionSet;
class RtmpStreamLink;
class VLMessage;

// How the connection may use an HTTP proxy ("proxyType").
enum class ProxyType : std::int32_t { kNone = 0, kHttp = 1, kConnect = 2, kBest = 3 };

class NetConnection {
 public:
  // Values of the pending connect slot besides a message.
  static constexpr std::intptr_t kNoPendingConnect = 0;
  static constexpr std::intptr_t kConnectTaken = -1;
  // Capability bit of a server that keeps script objects detached.
  static constexpr std::uint32_t kServerCapability32 = 32;

  // Creates the engine and registers the control channel with its writer;
  // the settings give the engine's TLS its CA file.
  NetConnection(CorePlayer* player, RtmpConnectionSet* owner, SecureStreamSettings settings = {});
  ~NetConnection();
  NetConnection(const NetConnection&) = delete;
  NetConnection& operator=(const NetConnection&) = delete;

  // Retires the engine into the owner's stopping list (or deletes it when
  // there is no owner) and drops everything queued; harmless twice.
  void shutdown();

  void setPendingConnect(std::intptr_t value);
  [[nodiscard]] std::intptr_t takePendingConnect();
  // The connect answer arrived: the gate on the channels opens.
  void clearPendingConnect();

  // From the engine's threads: a status code for the main thread.
  void postStatusCode(const char* code);
  // The oldest posted code; false when none.
  [[nodiscard]] bool takeStatusCode(std::string& code);

  void addStream(RtmpStreamLink* stream);
  void removeStream(RtmpStreamLink* stream);
  [[nodiscard]] bool hasServerCapability32() const { return (m_serverCapabilities & kServerCapability32) != 0; }

  CorePlayer* m_player;
  RtmpConnectionSet* m_owner;
  MessageChannel m_controlStream;
  NetConnectionIO* m_io = nullptr;
  NetConnection* m_next = nullptr;
  RtmpStreamLink* m_streams = nullptr;  // under m_lock1
  ProxyType m_proxyType = ProxyType::kNone;
  std::uint32_t m_serverCapabilities = 0;
  PlatformCriticalSection m_lock1;

 private:
  struct StatusNode {
    std::string code;
    StatusNode* next;
  };

  PlatformCriticalSection m_pendingLock;
  std::intptr_t m_pendingConnect = kNoPendingConnect;
  PlatformCriticalSection m_statusLock;
  StatusNode* m_statusHead = nullptr;
  StatusNode* m_statusTail = nullptr;
  bool m_isShutDown = false;
};
