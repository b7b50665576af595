// net/rtmfp/groups/neighbor.h: the local end of one link between two
// members of a group: the flows to and from one peer, opened in return
// association with each other so that they share one session. Over the
// control flows the two members join each other's group (authenticated
// with the group key), exchange member lists with addresses, announce
// their receive mode and probe whether they still want the link; routed
// messages and postings take flows of their own.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/party_account.h"
#include "net/rtmfp/util/sorted_collection.h"
#include "net/rtmfp/util/uint256.h"

namespace RTMFPUtil {
class IndexSet;
class Sockaddr;
class Timer;
}  // namespace RTMFPUtil

namespace RTMFP {

class GroupPosting;
class PeerGroup;
class RecvFlow;
class SendFlow;

class Neighbor : public RTMFPUtil::Object {
 public:
  static constexpr std::uint8_t kJoined = 0x01;
  static constexpr std::uint8_t kClosed = 0x02;
  static constexpr std::uint8_t kJoinSent = 0x04;
  static constexpr std::uint8_t kReadySent = 0x08;
  static constexpr std::uint8_t kPeerOverConnected = 0x10;
  static constexpr std::uint8_t kPeerNearest = 0x20;
  static constexpr std::uint8_t kLocalInterested = 0x40;
  static constexpr std::uint8_t kPeerInterested = 0x80;

  // Control messages.
  static constexpr std::uint8_t kJoin = 0x01;
  static constexpr std::uint8_t kReady = 0x02;
  static constexpr std::uint8_t kMemberList = 0x0a;
  static constexpr std::uint8_t kPruneProbe = 0x0c;
  static constexpr std::uint8_t kExactMode = 0x0e;
  static constexpr std::uint8_t kNearestMode = 0x0f;
  // Posting control messages.
  static constexpr std::uint8_t kAnnounce = 0x30;
  static constexpr std::uint8_t kAbandon = 0x39;
  static constexpr std::uint8_t kRequest = 0x3a;
  static constexpr std::uint8_t kNotAvailable = 0x3e;

  static constexpr std::uint32_t kJoinTimeout = 120000;
  static constexpr std::uint32_t kSettledSeconds = 45;
  static constexpr std::uint32_t kProbeSeconds = 90;
  static constexpr std::uint32_t kFlowBuffer = 65536;
  static constexpr std::uint32_t kLargeFlowBuffer = 130048;
  // What one member list may make the local peer take in.
  static constexpr std::int32_t kMaxAddressesPerMember = 8;
  static constexpr std::int32_t kMaxRecordsPerList = 64;
  // Members of a list with a longer descriptor are skipped (a peer id
  // option takes 34 bytes).
  static constexpr std::uint32_t kMaxDescriptorLength = 256;

  // The address is the group address of the descriptor; joinedTime and
  // lastProbeTime start at `nowSeconds`.
  Neighbor(PeerGroup* group, RTMFPUtil::Data* descriptor, const RTMFPUtil::UINT256& address, std::uint32_t nowSeconds);
  ~Neighbor() override;

  [[nodiscard]] PeerGroup* group() const { return group_; }
  [[nodiscard]] RTMFPUtil::Data* descriptor() const { return descriptor_; }
  [[nodiscard]] const RTMFPUtil::UINT256& groupAddress() const { return groupAddress_; }
  [[nodiscard]] bool isConnected() const { return (linkFlags & (kJoined | kClosed)) == kJoined; }
  [[nodiscard]] bool isClosed() const { return (linkFlags & kClosed) != 0; }
  [[nodiscard]] bool peerIsNearest() const { return (linkFlags & kPeerNearest) != 0; }
  [[nodiscard]] bool peerIsOverConnected() const { return (linkFlags & kPeerOverConnected) != 0; }
  [[nodiscard]] SendFlow* controlOut() const { return controlOut_; }
  [[nodiscard]] RecvFlow* controlIn() const { return controlIn_; }
  // The local peer's address as the peer reported seeing it, or null.
  [[nodiscard]] const RTMFPUtil::Sockaddr* publicAddress() const { return publicAddress_; }

  // What the peer made the local peer hold, against one budget under the
  // group's total: the answers queued to it (postings, fragments, maps),
  // the stream records, fragment bytes and pulls it caused in every
  // stream, the streams it opened and the postings it announced. Past the
  // budget what it asks for is refused.
  [[nodiscard]] RTMFPUtil::PartyAccount* account() const { return account_; }
  // Streams one peer may make the local peer open and play.
  static constexpr std::int32_t kMaxStreamsOpened = 8;
  // Postings the peer announced that still wait for their data; past it
  // the peer's own oldest such posting makes room.
  static constexpr std::int32_t kMaxPostingsAnnounced = 1024;
  // What one entry of the posting table costs the peer that made it.
  static constexpr std::uint32_t kPostingEntryCost = 256;
  [[nodiscard]] std::int32_t postingsAnnounced() const { return postingsAnnounced_.count(); }
  [[nodiscard]] GroupPosting* oldestAnnounced() const;
  // A posting entry this peer made, waiting for its data.
  void noteAnnounced(GroupPosting* posting);
  // The posting leaves this peer's announced postings (it got its data or
  // left the table).
  void forgetAnnounced(GroupPosting* posting);

  // The smoothed round-trip time of the link's session in milliseconds.
  [[nodiscard]] virtual std::uint32_t roundTripTime() const;
  // Byte rates of the replication flows; 0 without the flow.
  [[nodiscard]] virtual double replicationSendRate() const;
  [[nodiscard]] virtual double replicationReceiveRate() const;
  // Byte rates of the link's posting and routed-message flows, for the
  // group's totals; 0 without the flow. The routed receive rate sums every
  // routed flow the peer opened.
  [[nodiscard]] double postingControlSendRate() const;
  [[nodiscard]] double postingControlReceiveRate() const;
  [[nodiscard]] double postingDataSendRate() const;
  [[nodiscard]] double postingDataReceiveRate() const;
  [[nodiscard]] double routedSendRate() const;
  [[nodiscard]] double routedReceiveRate() const;

  // Opening the link: the control flow towards the peer (back on
  // returnFlow's session when given); true when it exists or was opened.
  bool connect(RecvFlow* returnFlow);
  // The peer's join flow becomes the incoming control flow.
  bool attachJoinFlow(RecvFlow* flow);
  // True asks to be called again.
  bool onControlFlowWritable();
  bool updateJoined(bool tryJoin);
  void onNeighborMessage(const std::uint8_t* bytes, std::uint32_t length);

  // Closes the link once; the group is told through onNeighborClosed.
  virtual void close();
  // The group's prune pass: closes a link joined for at least 45 s.
  void dropIfSettled(std::uint32_t nowSeconds);
  void sendPruneProbe(std::uint32_t nowSeconds);
  void sendMemberList(bool requestReply);
  void sendReceiveMode();

  // Incoming flows of the link, by kind; false when not joined or when
  // the link already has such a flow.
  bool acceptRoutedFlow(RecvFlow* flow);
  bool acceptPostingControlFlow(RecvFlow* flow);
  bool acceptPostingDataFlow(RecvFlow* flow);
  void forgetRoutedFlow(RecvFlow* flow);
  // Multicast control flows of the peer wait for their first message,
  // which names the stream; at most kMaxPendingStreamFlows at once.
  static constexpr std::int32_t kMaxPendingStreamFlows = 16;
  bool acceptStreamFlow(RecvFlow* flow);
  void forgetStreamFlow(RecvFlow* flow);
  void onStreamFlowMessage(RecvFlow* flow, const std::uint8_t* bytes, std::uint32_t length);
  bool sendRouted(const std::uint8_t* bytes, std::uint32_t length);
  void onRoutedFlowMessage(const std::uint8_t* bytes, std::uint32_t length);

  // Postings.
  void queuePostingOffer(GroupPosting* posting);
  std::int32_t sendPendingPostings();
  bool fetchPosting(GroupPosting* posting);
  void onPostingControlMessage(const std::uint8_t* bytes, std::uint32_t length);
  void onPostingDataMessage(const std::uint8_t* bytes, std::uint32_t length);

  void drawOptimismRank();

  // Object replication (neighbor_replication.cpp).
  static constexpr std::uint8_t kHave = 0x10;
  static constexpr std::uint8_t kHaveNoLonger = 0x11;
  static constexpr std::uint8_t kInterested = 0x14;
  static constexpr std::uint8_t kNotInterested = 0x15;
  static constexpr std::uint8_t kChoke = 0x16;
  static constexpr std::uint8_t kUnchoke = 0x17;
  static constexpr std::uint8_t kObject = 0x18;
  static constexpr std::uint8_t kRefusal = 0x19;
  static constexpr std::uint8_t kObjectRequest = 0x1a;
  static constexpr std::uint8_t kLocalUnchoked = 0x01;
  static constexpr std::uint8_t kPeerUnchoked = 0x02;
  static constexpr std::uint8_t kRequestWithApplication = 0x04;
  static constexpr std::uint32_t kMaxOutstanding = 4;
  static constexpr std::uint32_t kReplicationRateWindow = 30000;
  // Separate ranges kept of what the peer has: have messages cannot grow
  // the set (and the work of every interest check) without end.
  static constexpr std::int32_t kMaxPeerHaveRanges = 4096;
  // A walk over the peer's whole have set that its messages ask for runs
  // at most once in this many milliseconds.
  static constexpr std::uint32_t kWalkPeriod = 1000;
  // The range list of a have message: start, then (end - start), then
  // (next start - previous end - 2) and (end - start) pairs.
  static bool appendRanges(const RTMFPUtil::IndexSet* set, RTMFPUtil::Data* out);
  bool openReplicationFlow();
  bool acceptReplicationFlow(RecvFlow* flow);
  void sendHaveChange(std::uint64_t start, std::uint64_t end, bool add);
  void checkInterest(bool expected);
  void updateInterest();
  // With `added`, only those indices (just added to what the peer has) are
  // looked at: a have message costs what it carries, not what the peer
  // holds.
  void requestObjects(const RTMFPUtil::IndexSet* added = nullptr);
  // The walks over what the peer holds that its messages asked for and the
  // once-per-period rule put off (the group controller's round).
  void runDueWalks();
  void unchoke();
  void choke();
  void sendObject(std::uint64_t index, const std::uint8_t* bytes, std::uint32_t length);
  void refuseRequest(std::uint64_t index);
  bool onReplicationWritable();
  void onReplicationMessage(const std::uint8_t* bytes, std::uint32_t length);
  void failRequests();
  void onReplicationFlowClosed();
  [[nodiscard]] bool peerIsInterested() const { return (linkFlags & kPeerInterested) != 0; }
  [[nodiscard]] const RTMFPUtil::IndexSet& peerHave() const { return *peerHave_; }
  [[nodiscard]] const RTMFPUtil::IndexSet& requested() const { return *requested_; }

  std::uint8_t linkFlags = 0;
  std::uint8_t replicationFlags = 0;
  std::uint32_t optimismRank = 0xFFFFFFFFu;
  std::uint32_t joinedTime;
  std::uint32_t lastProbeTime;

 private:
  void onJoined();
  bool sendJoin();
  bool queueControl(const RTMFPUtil::Data& message);
  void readMemberList(const std::uint8_t* bytes, const std::uint8_t* end);
  void onPruneProbe();
  void answerPostingRequest(GroupPosting* posting);
  void sendInterest(bool interested);
  // True (and the period restarted) when a walk over what the peer holds
  // may run now; otherwise it is marked due.
  bool takeWalk();
  SendFlow* openLinkFlow(std::uint32_t metadataType, std::int32_t kind, std::int32_t priority);
  SendFlow* postingControlFlow();
  SendFlow* postingDataFlow();
  static void onJoinTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);

  PeerGroup* group_;
  RTMFPUtil::Data* descriptor_;
  RTMFPUtil::PartyAccount* account_;
  // Postings this peer announced, oldest first, while they wait for data.
  // Not held: the group's table holds them, and a posting leaves this list
  // when it leaves the table or goes (it holds this neighbour as a holder
  // meanwhile, so both stay valid).
  static RTMFPUtil::Object* unheld(RTMFPUtil::Object* object) { return object; }
  RTMFPUtil::List postingsAnnounced_{&unheld, &unheld};
  // Postings queued on postingDataOut_ since it was last empty: a request
  // for one of them is not answered again while it is still queued.
  RTMFPUtil::Set answeredPostings_{RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual,
                                   &RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  // When the last prune probe of the peer was handled: it walks the whole
  // member table, so once per topology period.
  std::uint32_t lastPruneProbe_ = 0;
  bool pruneProbeHandled_ = false;
  // Walks over the peer's have set: when the last ran, and what is due.
  std::uint32_t lastWalk_ = 0;
  bool walked_ = false;
  bool interestCheckDue_ = false;
  bool requestWalkDue_ = false;
  // When the last member list asked for by the peer went out.
  std::uint32_t lastMemberListReply_ = 0;
  bool memberListReplied_ = false;
  RTMFPUtil::UINT256 groupAddress_;
  SendFlow* controlOut_ = nullptr;
  RecvFlow* controlIn_ = nullptr;
  SendFlow* routedOut_ = nullptr;
  RTMFPUtil::Set routedIn_{RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &RTMFPUtil::Object::retainIfNotNull,
                           &RTMFPUtil::Object::releaseIfNotNull};
  RTMFPUtil::Set pendingStreamFlows_{RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual,
                                     &RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  RTMFPUtil::Sockaddr* publicAddress_ = nullptr;
  SendFlow* postingControlOut_ = nullptr;
  RecvFlow* postingControlIn_ = nullptr;
  SendFlow* postingDataOut_ = nullptr;
  RecvFlow* postingDataIn_ = nullptr;
  RTMFPUtil::Set pendingPostings_{RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &RTMFPUtil::Object::retainIfNotNull,
                                  &RTMFPUtil::Object::releaseIfNotNull};
  RTMFPUtil::Timer* joinTimer_ = nullptr;
  SendFlow* replicationOut_ = nullptr;
  RecvFlow* replicationIn_ = nullptr;
  RTMFPUtil::IndexSet* peerHave_;
  RTMFPUtil::IndexSet* requested_;
  RTMFPUtil::List incomingRequests_{&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  std::uint32_t refusalCount_ = 0;
};

}  // namespace RTMFP
