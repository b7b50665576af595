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
#include <optional>
#include <set>
#include <string>
#include <vector>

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
#include "net/rtmfp/player/rtmfp_group_events.h"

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

  // ---- group and stream entry operations (player thread) ----
  // Each runs its work on the loop thread while the caller waits (posted
  // ones return at once) and answers the default shown when the interface
  // is not open or the member handle is not one this interface handed out.
  // One caller at a time, holding no lock of its connection (the loop
  // queues events under the connection's locks while it waits); texts are
  // the caller's copies.
  //
  // A member of the group the specifier names whose events go to target;
  // posts the connection status "NetGroup.Connect.Success" (or
  // "NetGroup.Connect.Failed", level "error") naming target. Null: none.
  RTMFP::SpraxGroup* joinNetGroup(const char* specifier, RtmfpGroupTarget* target);
  // Closes the member; events still queued for target are not delivered.
  void leaveNetGroup(RTMFP::SpraxGroup* member, RtmfpGroupTarget* target);
  bool netGroupPost(RTMFP::SpraxGroup* member, const std::uint8_t* bytes, std::uint32_t length);
  // "sent", "no route" or "error"; nullopt without a member. The range is
  // both texts or neither.
  std::optional<std::string> netGroupSendToNearest(RTMFP::SpraxGroup* member, const std::uint8_t* bytes,
                                                   std::uint32_t length, const char* address,
                                                   const char* rangeFrom, const char* rangeTo);
  // mode "nextIncreasing", "nextDecreasing" or "allNeighbors" exactly;
  // another text answers "error" without sending.
  std::optional<std::string> netGroupSendToNeighbor(RTMFP::SpraxGroup* member, const std::uint8_t* bytes,
                                                    std::uint32_t length, const char* mode);
  // "exact" or "nearest"; nullopt without a member.
  std::optional<std::string> netGroupGetReceiveMode(RTMFP::SpraxGroup* member);
  void netGroupSetReceiveMode(RTMFP::SpraxGroup* member, const char* mode);
  double netGroupEstimatedMemberCount(RTMFP::SpraxGroup* member);
  double netGroupNeighborCount(RTMFP::SpraxGroup* member);
  std::string netGroupLocalCoverageFrom(RTMFP::SpraxGroup* member);
  std::string netGroupLocalCoverageTo(RTMFP::SpraxGroup* member);
  // "lowestFirst", "rarestFirst" or "error".
  std::string netGroupGetReplicationStrategy(RTMFP::SpraxGroup* member);
  // Other texts than the two strategies change nothing.
  void netGroupSetReplicationStrategy(RTMFP::SpraxGroup* member, const char* strategy);
  void netGroupUpdateHaveObjects(RTMFP::SpraxGroup* member, std::uint64_t start, std::uint64_t end, bool add);
  void netGroupUpdateWantObjects(RTMFP::SpraxGroup* member, std::uint64_t start, std::uint64_t end, bool add);
  void netGroupWriteRequestedObject(RTMFP::SpraxGroup* member, std::int32_t requestId, const std::uint8_t* bytes,
                                    std::uint32_t length);
  void netGroupDenyRequestedObject(RTMFP::SpraxGroup* member, std::int32_t requestId);
  // kind: 0 connect, 1 connect and keep, 2 hint only.
  bool netGroupAddNeighbor(RTMFP::SpraxGroup* member, const char* peerId, std::int32_t kind);
  // A hint only: the peer is introduced with kind 2.
  bool netGroupAddMemberHint(RTMFP::SpraxGroup* member, const char* peerId);
  // Posting data and control send rates, their receive rates, routed send
  // and receive, replication send and receive (bytes per second); out is
  // untouched without a member.
  void netGroupInfo(RTMFP::SpraxGroup* member, double out[8]);
  // The peer's group address as 64 lowercase hex digits; "" when the peer
  // ID cannot be read; nullopt without a member.
  std::optional<std::string> convertPeerIDToGroupAddress(RTMFP::SpraxGroup* member, const char* peerId);

  // A group NetStream: its member of the group the specifier names, with
  // the stream's messages and resets as its events; false when none.
  bool openGroupStream(RtmfpStream* stream, const char* specifier);
  // The flow record of a script NetStream whose target is a peer ID or a
  // group specifier, registered with the interface; the stream's messages
  // written by one of the producers travel on its flows (or into its
  // group). A group stream has joined its group when this returns; a peer
  // stream's flows open with its first message, or are the peer's own
  // (attachPeerStream). Null when the interface is not open. The record
  // stays valid until releaseStream. An empty target makes the record of
  // a stream of the server (streamId the id the server gave): its flows
  // open with its first message, in return association with the server's
  // flow.
  RtmfpStream* openStream(std::uint32_t streamId, const std::string& target,
                          const void* const producers[RtmfpStream::kProducers]);
  // The owner lets go of the record: its group is left and its flows are
  // closed on the loop thread, which then frees it.
  void releaseStream(RtmfpStream* stream);
  // The stream's near and far nonce texts; unchanged when the interface is
  // not open.
  void streamNonces(RtmfpStream* stream, std::string* nearNonce, std::string* farNonce);
  // 0 when play started, 1 otherwise; the name is cut to 64 bytes.
  std::int32_t netStreamPlayGroup(RtmfpStream* stream, const char* name);
  // Posted: 0 when posted, 1 when the stream has no group.
  std::int32_t netStreamPublishGroup(RtmfpStream* stream, const char* name);
  void netStreamStopPublishingGroup(RtmfpStream* stream);
  bool netStreamGetMulticastInfo(RtmfpStream* stream, RTMFP::MulticastInfo* info);
  // Index 0 push neighbour limit; 1 window duration, 2 relay margin, 3
  // availability update period, 4 fetch period (seconds); 5 availability
  // to all (1 or 0). Other indices read 0 and write nothing.
  double netStreamGetMulticastProperty(RtmfpStream* stream, std::int32_t index);
  // Posted; applied when the stream still has its group then.
  void netStreamSetMulticastProperty(RtmfpStream* stream, std::int32_t index, double value);
  // The stream's group and flows go: the group is closed and forgotten,
  // its receiving flows and the sending flows of its slots closed.
  void closeStream(RtmfpStream* stream);
  // The same, posted: the caller does not wait for the loop.
  void postCloseStream(RtmfpStream* stream);
  // A group stream that was closed joins its group again (a closed stream
  // may play or publish again): a close still posted for it is done first.
  // True when the stream has its group.
  bool rejoinStreamGroup(RtmfpStream* stream);
  // Opens the stream's command-slot flow.
  void openStreamFlowSync(RtmfpStream* stream);
  // Closes the sending flow of a flow context.
  void closeContextFlow(RtmfpFlowContext* context);
  // Gives a flow of the unclaimed queue to the stream (counted among the
  // peer streams from now on, with that stream id), or closes it when the
  // stream is null. A flow that closed meanwhile is left alone and nothing
  // is counted.
  void attachPeerStream(RtmfpStream* stream, RTMFP::RecvFlow* flow, std::uint32_t streamId);
  [[nodiscard]] std::int32_t peerStreamCount() const { return peerStreamCount_.load(); }
  // Loop thread: a counted peer stream ended.
  void onPeerStreamEnded() { peerStreamCount_.fetch_sub(1); }
  // The near (or far) nonce of the flow's session in lowercase hex; empty
  // without a session. Loop thread.
  static std::string flowNonceText(RTMFP::Flow* flow, bool near);
  // Open sessions announce themselves again (the server saw the address
  // change).
  void reannounce();
  // The texts of the "setPeerInfo" command: this machine's IPv4 interface
  // addresses with the direct socket's port, loopback and link-local ones
  // left out, then the TURN relay's address when there is one; none once
  // the interface no longer runs.
  std::vector<std::string> peerInfoAddresses();
  // A multicast property value as it is stored: index 0 a count, 1 to 4
  // seconds into milliseconds, each clamped to 0..4294967295.
  static std::uint32_t storedMulticastValue(std::int32_t index, double value);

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
  [[nodiscard]] RTMFP::SpraxGroupsController* groupsController() const { return groupsController_; }
  [[nodiscard]] PlatformPrimitiveSocketUDP& directSocket() { return udpSocket_; }
  // Native IP multicast sockets (the controller adapter's).
  int openMulticastSocket(const PlatformSocketAddress& group, std::int32_t interfaceId);
  void closeMulticastSocket(int handle);
  [[nodiscard]] std::int32_t multicastSocketCount();
  [[nodiscard]] bool addressCheckPending() const { return addressCheckPending_.load(); }
  // The stream's member of the group its target names, joined now and kept
  // as its group; null when it cannot join.
  RTMFP::SpraxGroup* joinStreamGroup(RtmfpStream* stream);
  // Leaves the stream's group and closes its flows (loop thread).
  void closeStreamOnLoop(RtmfpStream* stream);
  void setConnected() { connected_ = true; }
  // The connection is up for groups: tells the host.
  void onConnected();

 private:
  struct WorkRecord;
  void enqueue(WorkRecord* record);
  WorkRecord* takeWorkRecord();
  void runWorkRecord(WorkRecord* record);
  void runOneWorkRecord();
  void runQueuedWork();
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

  // The group application layer and its adapters.
  RTMFP::SpraxGroupsController* groupsController_ = nullptr;
  RTMFPSpraxGroupsControllerAdapter controllerAdapter_{this};
  RTMFPNetGroupSpraxGroupsAdapter netGroupAdapter_{this};
  RTMFPNetStreamSpraxGroupsAdapter netStreamGroupAdapter_{this};
  std::atomic<std::int32_t> peerStreamCount_{0};
  // Members handed out (retained); loop thread only.
  std::set<RTMFP::SpraxGroup*> members_;
  bool isMember(RTMFP::SpraxGroup* member) const { return member != nullptr && members_.count(member) != 0; }
  void dropMember(RTMFP::SpraxGroup* member);
  struct MulticastSocket {
    PlatformPrimitiveSocketUDP socket;
    PlatformSelectSocket source;
    int handle = -1;
    std::int32_t interfaceId = -1;
  };
  std::mutex socketLock_;
  std::vector<MulticastSocket*> multicastSockets_;  // newest first
  int nextMulticastInterfaceId_ = 4;
  void closeMulticastSockets();
  void receiveMulticast(MulticastSocket* record);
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
