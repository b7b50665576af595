// net/rtmfp/player/rtmfp_interface.h: RTMFPInterface, the host of the RTMFP
// instance of one "rtmfp:" connection. It owns the instance with its crypto
// and metadata codecs, the UDP sockets, the TURN relay client and the
// select loop that drives them all on the connection's worker thread (the
// loop thread). The RTMFP libraries run only there; other threads reach
// them through three doors: a synchronous call the loop runs while the
// caller waits, posted callback records, and wake-ups (send, close).
//
// Waits are bounded: a synchronous call pending when the loop ends returns
// with the results the caller preset, and closeAndWait gives up after its
// time limit.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/core/api_adapter.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/platform_adapter.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/transport/socket/platform_select.h"
#include "net/transport/socket/primitive_socket_udp.h"
#include "net/transport/socket/socket_address.h"
#include "net/rtmfp/player/rtmfp_connection_host.h"
#include "net/rtmfp/player/rtmfp_flows.h"

namespace RTMFP {
class SimpleTURNClient;
}
class RTMFPTURNClientAdapter;

class RTMFPInterface : public RTMFP::IPlatformAdapter {
 public:
  enum State : std::int32_t { kNew = 0, kOpen = 1, kClosing = 2, kClosed = 3 };
  static constexpr std::int32_t kDirectInterfaceId = 1;
  static constexpr std::int32_t kTurnInterfaceId = 3;
  static constexpr std::int32_t kReceiveBufferSize = 5000;
  static constexpr std::uint32_t kSessionRetransmitLimit = 45000;
  static constexpr std::uint32_t kSessionKeepalive = 20000;
  static constexpr std::int32_t kAddressCheckDelay = 5000;
  static constexpr std::int64_t kDefaultCloseWait = 10000;

  // Installs the group layer's controller on each new instance; until the
  // group layer sets it, the connection has no groups.
  static void setGroupsControllerFactory(RTMFP::GroupsControllerFactory factory);

  RTMFPInterface();
  ~RTMFPInterface() override;
  RTMFPInterface(const RTMFPInterface&) = delete;
  RTMFPInterface& operator=(const RTMFPInterface&) = delete;

  // ---- worker thread ----
  void attach(RtmfpConnectionHost* host) { host_ = host; }
  // True on success; a second open of an open interface does nothing. The
  // bare "rtmfp:" (any case) is serverless: connected at once.
  bool open(const char* host, std::int32_t port, const char* uri);
  // Loops until the state is closed: -1 when a select error ended it.
  std::int32_t run();

  // ---- any thread ----
  // Only while open: asks the loop to close, then waits up to limitMs for
  // the close to finish; true when it finished.
  bool closeAndWait(std::int64_t limitMs = kDefaultCloseWait);
  // The engine queued an outgoing message.
  void wakeSender();
  // Runs function(argument) on the loop thread and waits for it. Only in
  // the open state; false (function not run) otherwise, or when the loop
  // ends before running it. Callers are served one at a time.
  bool callOnLoopThread(void (*function)(void*), void* argument);
  // Queues function(argument) for the loop thread; false when closed.
  bool postCallback(void (*function)(void*), void* argument);
  // The connection saw a network change: restart the TURN allocation and
  // check addresses.
  void onNetworkChange();

  [[nodiscard]] std::int32_t state() const { return state_.load(); }
  [[nodiscard]] bool isServerless() const { return serverless_; }
  [[nodiscard]] const std::string& serverHost() const { return serverHost_; }
  [[nodiscard]] std::int32_t serverPort() const { return serverPort_; }
  [[nodiscard]] bool isConnected() const { return connected_.load(); }
  [[nodiscard]] bool isGroupsReady() const { return groupsReady_.load(); }
  [[nodiscard]] std::string localPeerId();
  // What identifies the session with the server, in lowercase hex: its far
  // peer ID (the digest of the server's certificate) and the two session
  // nonces. Read on the loop thread; all empty while there is no keyed
  // server session (serverless, not yet connected, closed).
  struct ServerSessionTexts {
    std::string farPeerId;
    std::string nearNonce;
    std::string farNonce;
  };
  [[nodiscard]] ServerSessionTexts serverSessionTexts();
  [[nodiscard]] std::int32_t localPort() { return udpSocket_.getLocalPort(); }

  // ---- loop thread ----
  std::uint32_t getCurrentTime() override { return cachedTime_; }
  void postWorkItem(int type, RTMFPUtil::Object* item, std::uintptr_t argument) override;
  void setWakeFlag(std::int32_t platformInterfaceId) override;
  void writePacket(const std::uint8_t* bytes, std::uint32_t length, const void* address, std::uint32_t addressLength,
                   std::int32_t platformInterfaceId) override;
  void stop() override;
  // Restarts the address-check timer (or makes it) and has every open
  // session announce itself again.
  void scheduleAddressCheck();
  void onTurnAllocated();
  [[nodiscard]] RTMFP::Instance* instance() const { return instance_; }
  [[nodiscard]] RtmfpConnectionHost* host() const { return host_; }
  [[nodiscard]] RtmfpFlows& flows() { return flows_; }
  [[nodiscard]] RTMFP::SimpleTURNClient* turnClient() const { return turnClient_; }
  [[nodiscard]] RTMFPTURNClientAdapter* turnAdapter() const { return turnAdapter_; }
  [[nodiscard]] bool addressCheckPending() const { return addressCheckPending_.load(); }
  void setConnected() { connected_ = true; }
  // The connection is up for groups: tells the host.
  void onConnected();

 private:
  struct WorkRecord;
  void enqueue(WorkRecord* record);
  void runOneWorkRecord();
  void receiveDatagram(PlatformPrimitiveSocketUDP& socket, std::int32_t interfaceHandle);
  void onCloseRequested();
  void teardown();
  void finishPendingCall();
  void startTurn();
  void restartTurn();
  static void onAddressCheckTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  void refreshTime();

  // The context the instance's timers hand back; never released to 0.
  struct Anchor : RTMFPUtil::Object {
    RTMFPInterface* owner = nullptr;
  };
  Anchor anchor_;
  RtmfpConnectionHost* host_ = nullptr;
  std::atomic<std::int32_t> state_{kNew};
  std::atomic<bool> connected_{false};
  std::atomic<bool> groupsReady_{false};
  bool serverless_ = false;
  std::string serverHost_;
  std::int32_t serverPort_ = 0;
  std::string uri_;
  std::uint32_t cachedTime_ = 0;

  RTMFP::BasicCryptoAdapter* cryptoAdapter_;
  RTMFP::RTMPMetadataAdapter metadataAdapter_{true};
  RtmfpFlows flows_;
  RTMFP::Instance* instance_ = nullptr;
  std::int32_t directInterface_ = -1;
  std::int32_t turnInterface_ = -1;
  bool directWritePending_ = false;
  bool turnWritePending_ = false;
  RTMFPUtil::Timer* addressCheckTimer_ = nullptr;
  // Set when an address check is posted, cleared when its timer fires:
  // further changes meanwhile post none.
  std::atomic<bool> addressCheckPending_{false};

  PlatformPrimitiveSocketUDP udpSocket_;
  RTMFPTURNClientAdapter* turnAdapter_ = nullptr;
  RTMFP::SimpleTURNClient* turnClient_ = nullptr;
  bool turnAllocated_ = false;

  std::mutex peerIdLock_;
  std::string localPeerId_;

  // The work queue.
  std::mutex workLock_;
  WorkRecord* workHead_ = nullptr;
  WorkRecord* workTail_ = nullptr;

  // The synchronous call.
  std::mutex callerLock_;  // one caller at a time
  std::mutex callLock_;
  std::condition_variable callDone_;
  void (*callFunction_)(void*) = nullptr;
  void* callArgument_ = nullptr;
  bool callPending_ = false;
  bool loopEnded_ = false;

  // The close.
  std::mutex closeLock_;
  std::condition_variable closeDone_;

  PlatformSelect select_;
  PlatformSelectEvent closeEvent_;
  PlatformSelectSocket udpSelectSource_;
  PlatformSelectSocket turnSelectSource_;
  PlatformSelectEvent workEvent_;
  PlatformSelectEvent sendEvent_;
  PlatformSelectEvent callEvent_;
};
