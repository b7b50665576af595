// net/rtmp/engine/rtmfp_handoff.cpp: the engine's side of "rtmfp:"
// connections (the RTMFP interface opened and run on the connect thread,
// whole messages both ways) and of network changes.
#include <arpa/inet.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstring>

#include "media/message/vl_message.h"
#include "net/rtmfp/player/posted_event.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "player/core/core_player.h"
#include "player/core/network_detector.h"

namespace {

// What the RTMFP interface needs of the engine, on the connect thread; and
// the RTMFP side the connection asks on the main thread while it admits the
// peers whose flows arrived.
class EngineRtmfpHost final : public RtmfpConnectionHost, public RtmfpPeerSide {
 public:
  EngineRtmfpHost(NetConnectionIO* engine, RTMFPInterface* rtmfp) : engine_(engine), rtmfp_(rtmfp) {}

  // ---- RtmfpConnectionHost (connect thread) ----
  // The peer's flow is the request's handle; it stays in the interface's
  // unclaimed queue until answered.
  void onPeerFlow(RTMFP::RecvFlow* flow, const std::string& peerId) override {
    engine_->appendPeerRequest(peerId, flow);
    engine_->wakeMain();
  }
  // Its request must not name it once it may be freed.
  void onPeerFlowGone(RTMFP::RecvFlow* flow) override { engine_->dropPeerRequest(flow); }

  // ---- RtmfpPeerSide (main thread) ----
  std::int32_t peerConnectionCount() override { return rtmfp_->peerStreamCount(); }
  // An accepted peer's stream takes the flow (counted among the peer
  // streams, under its own stream id); a refused peer's flow is closed.
  void answerPeer(RtmpStreamLink* stream, void* handle, const std::string&) override {
    RtmfpStream* record = stream != nullptr ? stream->rtmfpFlows() : nullptr;
    rtmfp_->attachPeerStream(record, static_cast<RTMFP::RecvFlow*>(handle),
                             record != nullptr ? stream->m_streamId : 0);
  }
  bool connectionSucceeded() override { return rtmfp_->isConnected(); }
  void runPending() override {}
  void continueAfterConnect() override {}
  void postStatus(const char* code, const char*) override { engine_->postStatus(code); }
  bool pumpOutgoing() override { return engine_->sendLoop(7) == 1; }
  void deliverIncoming(VLMessage* message, RTMFP::RecvFlow*, RtmfpStream* stream) override {
    {
      CriticalSectionScope hold(engine_->m_connectionLock);
      if (engine_->m_connection == nullptr) {
        VLMessage::deleteMessage(message);
        return;
      }
      engine_->dispatchRtmfpIncoming(message, stream);
    }
    engine_->wakeMain();
  }
  void postRecord(PostedEvent* record) override {
    {
      CriticalSectionScope hold(engine_->m_connectionLock);
      if (engine_->m_connection == nullptr) {
        delete record;
        return;
      }
      engine_->m_connection->postRecord(record);
    }
    engine_->wakeMain();
  }
  void forgetGroupTarget(RtmfpGroupTarget* target) override {
    CriticalSectionScope hold(engine_->m_connectionLock);
    if (engine_->m_connection != nullptr) engine_->m_connection->forgetGroupTarget(target);
  }
  void onPeerToPeerReady() override {
    auto* record = new PostedEvent();
    record->kind = PostedEvent::kPeerToPeerReady;
    postRecord(record);
  }

 private:
  NetConnectionIO* engine_;
  RTMFPInterface* rtmfp_;
};

bool isLoopbackOrLinkLocal(const PlatformSocketAddress& address) {
  if (address.family() == AF_INET) {
    const std::uint32_t ip = ntohl(address.m_addr.v4.sin_addr.s_addr);
    return (ip >> 24) == 127 || (ip >> 16) == 0xA9FE;
  }
  if (address.family() == AF_INET6) {
    const std::uint8_t* b = address.m_addr.v6.sin6_addr.s6_addr;
    static const std::uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(b, kLoopback, 16) == 0 || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);
  }
  return false;
}

}  // namespace

bool NetConnectionIO::openRtmfp(const char* host, std::int32_t port) {
  m_sendLimit = 4096;
  {
    CriticalSectionScope hold(m_stateLock);
    if (m_rtmfp == nullptr) {
      m_rtmfp = new RTMFPInterface();
      auto* host = new EngineRtmfpHost(this, m_rtmfp);
      m_rtmfp->attach(host);
      m_peerSide = host;
    }
  }
  // Opened outside m_stateLock: a serverless open posts its status, which
  // takes m_connectionLock (ordered before m_stateLock).
  if (!m_rtmfp->open(host, port, m_uri.c_str())) return false;
  if (strcasecmp(host, "rtmfp:") != 0 && !closedNow()) handOverConnectCommand();
  const std::int32_t result = m_rtmfp->run();
  if (result == -1) {
    CriticalSectionScope hold(m_connectionLock);
    if (m_connection != nullptr) m_connection->setPendingConnect(0);
    return false;
  }
  CriticalSectionScope hold(m_stateLock);
  m_closed = 1;
  return true;
}

std::int32_t NetConnectionIO::sendWholeMessage() {
  if (m_rtmfp == nullptr || closedNow()) return 0;
  void* owner = nullptr;
  VLMessage* message = m_writer.nextWholeMessage(&owner);
  if (message == nullptr) return 0;
  // A stream the interface was given (a peer or group stream) sends on its
  // own flows; the rest go on the connection's.
  RtmfpFlows& flows = m_rtmfp->flows();
  static_cast<void>(flows.sendMessage(*message, flows.streamOfProducer(owner)));
  VLMessage::deleteMessage(message);
  // A message was taken, sent or not: the pump goes on to the next.
  return 1;
}

void NetConnectionIO::wakeSender() {
  if (m_sendWait != nullptr) m_sendWait->signal();
  // The connect thread makes the interface under m_stateLock.
  CriticalSectionScope hold(m_stateLock);
  if (m_rtmfp != nullptr) m_rtmfp->wakeSender();
}

void NetConnectionIO::destroyRtmfp() {
  if (m_rtmfp == nullptr) return;
  m_rtmfp->closeAndWait(0);
  RtmfpConnectionHost* host = m_rtmfp->host();
  if (m_peerSide == dynamic_cast<RtmfpPeerSide*>(host)) m_peerSide = nullptr;
  delete m_rtmfp;
  delete host;
  m_rtmfp = nullptr;
}

bool NetConnectionIO::closeIfLocalAddressGone(const PlatformSocketAddress& local,
                                              const std::function<bool(const PlatformSocketAddress&)>& isPresent) {
  if (!local.isValid() || isLoopbackOrLinkLocal(local) || isPresent(local)) return false;
  CriticalSectionScope hold(m_stateLock);
  m_closed = 1;
  return true;
}

void NetConnectionIO::onNetworkChange() {
  {
    CriticalSectionScope hold(m_connectionLock);
    if (m_connection != nullptr) m_connection->postStatusCode("NetConnection.Connect.NetworkChange");
  }
  if (closedNow()) return;
  const std::int32_t kind = m_transportKind.load();
  if (kind == kTransportRtmpt || kind == kTransportRtmpts) return;
  RTMFPInterface* rtmfp = nullptr;
  {
    CriticalSectionScope hold(m_stateLock);
    rtmfp = m_rtmfp;
  }
  if (rtmfp != nullptr && rtmfp->state() == RTMFPInterface::kOpen) {
    rtmfp->onNetworkChange();
    return;
  }
  PlatformSocketAddress local;
  if (!m_socket.localAddress(local)) return;
  // Without a detector nothing is closed.
  NetworkDetector* detector = m_player != nullptr ? m_player->getNetworkDetector() : nullptr;
  if (detector == nullptr) return;
  closeIfLocalAddressGone(local, [detector](const PlatformSocketAddress& address) {
    return detector->isLocalAddress(&address);
  });
}

void NetConnectionIO::appendPeerRequest(const std::string& peerId, void* handle) {
  auto* request = new RtmfpPeerRequest{peerId, handle, nullptr, nullptr};
  CriticalSectionScope hold(m_peerLock);
  request->prev = m_lastPeerRequest;
  if (m_lastPeerRequest != nullptr) m_lastPeerRequest->next = request;
  else m_peerRequests = request;
  m_lastPeerRequest = request;
}

void NetConnectionIO::dropPeerRequest(const void* handle) {
  RtmfpPeerRequest* request = nullptr;
  {
    CriticalSectionScope hold(m_peerLock);
    for (request = m_peerRequests; request != nullptr && request->handle != handle; request = request->next) {
    }
    if (request == nullptr) return;
    if (request->prev != nullptr) request->prev->next = request->next;
    else m_peerRequests = request->next;
    if (request->next != nullptr) request->next->prev = request->prev;
    else m_lastPeerRequest = request->prev;
  }
  delete request;
}

RtmfpPeerRequest* NetConnectionIO::takePeerRequest() {
  CriticalSectionScope hold(m_peerLock);
  RtmfpPeerRequest* request = m_peerRequests;
  if (request == nullptr) return nullptr;
  m_peerRequests = request->next;
  if (m_peerRequests != nullptr) m_peerRequests->prev = nullptr;
  else m_lastPeerRequest = nullptr;
  request->next = request->prev = nullptr;
  return request;
}
