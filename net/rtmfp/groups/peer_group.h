// net/rtmfp/groups/peer_group.h: one group the local peer has joined on
// one instance. It remembers every member it has heard of, keeps a small
// set of neighbours chosen on the ring of group addresses (successors,
// predecessors, fingers, low-latency and random picks), repairs that set on
// its topology and member-expiry timers, computes the arc of the ring the
// local peer answers for, routes messages to the member nearest an
// address, and reports through its IGroupAPIAdapter. Runs on the
// instance's thread only.
#pragma once
#include <cstdint>

#include "net/rtmfp/core/group.h"
#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/index_set.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/party_account.h"
#include "net/rtmfp/util/sorted_collection.h"
#include "net/rtmfp/util/uint256.h"

struct sockaddr;

namespace RTMFPUtil {
class Timer;
}

namespace RTMFP {

class CastStream;
class GroupPosting;
class HeardRecord;
class RecvCast;
class SendCast;
class RecvFlow;
class SwarmRequest;
class IGroupAPIAdapter;
class Neighbor;
class PeerGroupsController;

class PeerGroup : public Group {
 public:
  static constexpr std::int32_t kTopologyPeriod = 15000;
  static constexpr std::int32_t kExpiryPeriod = 16381;
  static constexpr std::uint32_t kDefaultHeardExpiry = 3600000;
  static constexpr std::int32_t kStaleSeconds = 300;
  static constexpr std::uint32_t kLatencyPicks = 6;
  static constexpr std::int32_t kReceiveExact = 0;
  static constexpr std::int32_t kReceiveNearest = 1;
  // Route results.
  static constexpr int kSent = 0;
  static constexpr int kDeliveredLocally = 1;
  static constexpr int kNoRoute = -1;
  static constexpr int kError = -2;
  // Peer kinds of addPeer.
  static constexpr int kConnect = 0;
  static constexpr int kConnectExplicit = 1;
  static constexpr int kHintOnly = 2;

  PeerGroup(PeerGroupsController* controller, RTMFPUtil::Data* groupId, RTMFPUtil::Data* groupKey,
            IGroupAPIAdapter* adapter, void* context);
  ~PeerGroup() override;

  // The topology and member-expiry timers; false (nothing left running)
  // when either cannot be made.
  bool startTimers();

  [[nodiscard]] PeerGroupsController* controller() const { return controller_; }
  [[nodiscard]] void* getContext() const { return apiContext_; }
  [[nodiscard]] IGroupAPIAdapter* apiAdapter() const { return apiAdapter_; }
  void setContext(void* context) { apiContext_ = context; }
  [[nodiscard]] RTMFPUtil::Data* groupId() const { return groupId_; }
  [[nodiscard]] RTMFPUtil::Data* groupKey() const { return groupKey_; }
  void setHeardExpiry(std::uint32_t ms) { heardExpiryMs_ = ms; }
  [[nodiscard]] std::uint32_t heardExpiry() const { return heardExpiryMs_; }
  [[nodiscard]] std::int32_t getReceiveMode() const { return receiveMode_; }
  [[nodiscard]] std::int32_t getNeighborCount() const { return ringNeighbors_.count(); }
  [[nodiscard]] const RTMFPUtil::UINT256& localAddress() const;
  [[nodiscard]] bool isClosed() const { return closed_; }
  [[nodiscard]] bool isOverConnected() const { return overConnected_; }
  [[nodiscard]] const RTMFPUtil::UINT256& coverageFrom() const { return coverageFrom_; }
  [[nodiscard]] const RTMFPUtil::UINT256& coverageTo() const { return coverageTo_; }
  [[nodiscard]] const RTMFPUtil::List& ringNeighbors() const { return ringNeighbors_; }
  [[nodiscard]] std::int32_t heardCount() const { return heard_.count(); }
  // Neighbour objects, connected or still connecting.
  [[nodiscard]] std::int32_t linkCount() const { return neighbors_.count(); }
  [[nodiscard]] Neighbor* neighborFor(const RTMFPUtil::Data* descriptor) const;

  // What one neighbour, and all parties of the group together, may make
  // the local peer hold (Neighbor::account). The per-stream and per-table
  // bounds lie beneath these.
  static constexpr std::uint64_t kNeighborBudget = 64u << 20;
  static constexpr std::uint64_t kGroupBudget = 256u << 20;
  [[nodiscard]] RTMFPUtil::PartyAccount* account() const { return account_; }

  // Members. A new record's address is the group address of its
  // descriptor (no record when that fails); none is made once the table
  // holds kMaxHeardRecords.
  static constexpr std::int32_t kMaxHeardRecords = 4096;
  // Links connected or connecting at once: what peers' lists and joins
  // can make the local peer dial or keep.
  static constexpr std::int32_t kMaxLinks = 64;
  HeardRecord* heardRecordFor(RTMFPUtil::Data* descriptor, bool create);
  bool updateLastHeard(HeardRecord* record, std::int32_t time);
  // Adds the addresses (RTMFPUtil::Sockaddr), at most kMaxAddresses in
  // all; false when an add fails.
  bool addAddresses(HeardRecord* record, const RTMFPUtil::List* addresses, bool replace);
  // A member named by its descriptor; see the kinds above.
  bool addPeer(RTMFPUtil::Data* descriptor, const RTMFPUtil::List* addresses, int kind);
  bool connectToPeer(RTMFPUtil::Data* descriptor);
  void onNeighborConnected(Neighbor* neighbor);
  void onNeighborClosed(Neighbor* neighbor, bool wasConnected);
  void noteLearnedPeers();

  // Routing.
  void deliverRoutedMessage(const RTMFPUtil::UINT256& from, const std::uint8_t* bytes, std::uint32_t length);
  // which: 0 the next increasing address, 1 the next decreasing, 2 all.
  int sendToNeighbor(int which, const std::uint8_t* bytes, std::uint32_t length);
  int sendToNearest(const RTMFPUtil::UINT256& target, const RTMFPUtil::UINT256& arcStart,
                    const RTMFPUtil::UINT256& arcEnd, const std::uint8_t* bytes, std::uint32_t length);

  // Byte rates summed over every neighbour, connected or connecting, in
  // bytes per second; a neighbour without the flow adds 0.
  [[nodiscard]] double postingControlReceiveRate() const;
  [[nodiscard]] double postingDataReceiveRate() const;
  [[nodiscard]] double postingControlSendRate() const;
  [[nodiscard]] double postingDataSendRate() const;
  [[nodiscard]] double replicationReceiveRate() const;
  [[nodiscard]] double replicationSendRate() const;
  [[nodiscard]] double routedReceiveRate() const;
  [[nodiscard]] double routedSendRate() const;

  // Topology. The desired set holds HeardRecords; false when a collection
  // cannot be made.
  bool computeDesiredSet(RTMFPUtil::Set* set, const RTMFPUtil::UINT256& address, bool connectedOnly);
  void connectPass();
  void prunePass();
  void topologyTick();
  void pruneHeard();
  [[nodiscard]] double estimatedMemberCount() const;
  void setReceiveMode(std::int32_t mode);
  void computeCoverage(RTMFPUtil::UINT256& from, RTMFPUtil::UINT256& to) const;
  void recomputeCoverage();

  // A join the controller accepted: the neighbour of the flow's far peer
  // is found or made and connects back; the flow becomes its incoming
  // control flow only when the join was addressed to the local peer.
  bool adoptJoinFlow(RecvFlow* flow, bool addressedToUs);
  // Extra addresses handed out with the neighbours' own (the server's).
  void addBootstrapAddress(const sockaddr* address, std::int32_t kind);
  // The far addresses of the connected neighbours and the bootstrap
  // addresses, into a set of Sockaddr.
  bool collectAddresses(RTMFPUtil::Set* set);

  // Postings: flooded to every member and delivered once each.
  static constexpr std::uint32_t kPostingLifetime = 300000;
  static constexpr std::uint32_t kFetchDelay = 350;
  // Postings kept at once (each lives 300 s): peers' announcements cannot
  // make the table grow without end. A full table makes room by dropping
  // the oldest announced posting that holds no data yet.
  static constexpr std::int32_t kMaxPostings = 8192;
  // Bytes of posting data kept at once; data from neighbours past it is
  // refused.
  static constexpr std::uint64_t kMaxPostingBytes = 16u << 20;
  bool post(const std::uint8_t* bytes, std::uint32_t length, bool doNotForward);
  bool onPostingData(const std::uint8_t* bytes, std::uint32_t length, Neighbor* source, bool doNotForward);
  // The posting of that id, made when missing and `create`. A neighbour
  // that makes the entry (`party`) pays for it and holds it among its
  // announced postings until data comes; past its quota, or in a full
  // table, its own oldest makes room, never another party's.
  GroupPosting* postingFor(const std::uint8_t* id, std::uint32_t length, bool create, Neighbor* party = nullptr);
  void queuePostingFetch(GroupPosting* posting);
  // Asks the next holder of the posting for its data.
  void fetchPosting(GroupPosting* posting);
  void setSendDelay(std::uint32_t ms) { sendDelayMs_ = ms; }
  [[nodiscard]] std::int32_t postingCount() const { return postings_.count(); }
  [[nodiscard]] std::uint64_t postingBytes() const { return postingBytes_; }

  // Object replication (group_replication.cpp). Indices are 64-bit; a
  // range holds both ends. The have and want sets never share an index.
  static constexpr std::int32_t kLowestFirst = 0;
  static constexpr std::int32_t kHighestFirst = 1;
  static constexpr std::int32_t kRarestFirst = 2;
  static constexpr std::uint32_t kHaveCountsPeriod = 10000;
  void updateHave(std::uint64_t start, std::uint64_t end, bool add);
  void updateWant(std::uint64_t start, std::uint64_t end, bool add);
  // As updateWant removing, for a whole set at once.
  void removeWants(const RTMFPUtil::IndexSet& indices);
  void onReplicationRequest(SwarmRequest* request);
  void denyRequest(std::int32_t handle);
  void writeRequestedObject(std::int32_t handle, const std::uint8_t* bytes, std::uint32_t length);
  void onObjectReceived(std::uint64_t index, const std::uint8_t* bytes, std::uint32_t length);
  void onFetchFailed(std::uint64_t index, Neighbor* neighbor);
  void setReplicationStrategy(std::int32_t mode);
  [[nodiscard]] std::int32_t getReplicationStrategy() const { return replicationStrategy_; }
  void refreshHaveCounts();
  [[nodiscard]] bool hasOrWantsObjects() const { return !haveSet_.isEmpty() || !wantSet_.isEmpty(); }
  [[nodiscard]] const RTMFPUtil::IndexSet& haveSet() const { return haveSet_; }
  [[nodiscard]] const RTMFPUtil::IndexSet& wantSet() const { return wantSet_; }
  [[nodiscard]] const RTMFPUtil::IndexSet& requestedSet() const { return requestedSet_; }
  [[nodiscard]] const RTMFPUtil::CountedIndexSet& haveCounts() const { return haveCounts_; }
  // The application's go-ahead for a request to a neighbour.
  bool notifyFetchSend(std::uint64_t index);
  void noteRequested(std::uint64_t index) { requestedSet_.addIndex(index); }

  // Multicast streams by identifier (group_streams.cpp).
  static constexpr std::int32_t kMaxStreams = 256;
  [[nodiscard]] CastStream* streamForId(const RTMFPUtil::Data* id) const;
  bool registerStream(CastStream* stream, RTMFPUtil::Data* id);
  void removeStream(const RTMFPUtil::Data* id, CastStream* stream);
  // A new publishing stream with these metadata bytes and a random
  // identifier (null on failure); one reference for the caller.
  SendCast* publish(const std::uint8_t* metadata, std::uint32_t length);
  // The stream the announced options name: the registered one, or a new
  // receive stream offered to the application. Borrowed; null on failure.
  // A new stream that a remote party asked for (`opener`) is paid for by
  // it, and refused once it has `maxOpened` streams open.
  CastStream* openReceiveStream(const std::uint8_t* bytes, std::uint32_t length,
                                RTMFPUtil::PartyAccount* opener = nullptr, std::int32_t maxOpened = 0);
  // The application's streams go by name: the name is the identifier.
  // One reference for the caller; null when the name is taken.
  SendCast* publishNamed(const std::uint8_t* name, std::uint32_t length, const std::uint8_t* metadata,
                         std::uint32_t metadataLength);
  // The receive stream of that name, made from bare options when needed.
  RecvCast* receiveStreamForName(const std::uint8_t* name, std::uint32_t length,
                                 RTMFPUtil::PartyAccount* opener = nullptr, std::int32_t maxOpened = 0);
  RecvCast* receiveStreamFor(const std::uint8_t* bytes, std::uint32_t length);
  [[nodiscard]] RecvCast* receiveStreamForId(const std::uint8_t* id, std::uint32_t length) const;
  [[nodiscard]] std::int32_t streamCount() const { return streams_.count(); }

  // Closing: close reports onGroupClosed once; leave closes quietly.
  void close() override;
  void leave();

 protected:
  [[nodiscard]] std::uint32_t nowSeconds() const;
  [[nodiscard]] double randomFraction() const;

 private:
  enum class Best { kNone, kLocal, kNeighbor };
  bool isEligible(const HeardRecord* record, std::uint32_t now) const;
  bool collectRing(RTMFPUtil::List* out, const RTMFPUtil::UINT256& address, bool connectedOnly);
  bool collectLatency(RTMFPUtil::List* out, const RTMFPUtil::UINT256& address);
  void dropUnsuitable(RTMFPUtil::List* list, bool keepAll) const;
  HeardRecord* nearestRecord(const RTMFPUtil::UINT256& point, bool connectedOnly) const;
  Best findNearest(const RTMFPUtil::UINT256& target, const RTMFPUtil::UINT256& arcStart,
                   const RTMFPUtil::UINT256& arcEnd, Neighbor** best) const;
  void cancelTimers();
  [[nodiscard]] double sumOverNeighbors(double (Neighbor::*rate)() const) const;
  Neighbor* newNeighbor(RTMFPUtil::Data* descriptor, const RTMFPUtil::UINT256& address);
  bool dropPostingWithoutData();
  // Takes the posting out of the table, its queues and its announcer's list.
  void removePosting(GroupPosting* posting);
  // The posting got its data: it no longer waits in the lists of postings
  // without data (the group's and its announcer's).
  void noteData(GroupPosting* posting);
  void startPostingTimer(RTMFPUtil::Timer** timer, std::int32_t delay,
                         void (*function)(RTMFPUtil::Timer*, std::uint32_t, RTMFPUtil::Object*));
  [[nodiscard]] std::int32_t randomSendDelay();
  static void onSendTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onFetchTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onPostingExpiryTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onTopologyTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onExpiryTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);

  PeerGroupsController* controller_;
  IGroupAPIAdapter* apiAdapter_;
  void* apiContext_;
  RTMFPUtil::Data* groupId_;
  RTMFPUtil::Data* groupKey_;
  RTMFPUtil::PartyAccount* account_;
  RTMFPUtil::Dictionary neighbors_{RTMFPUtil::dataLess, RTMFPUtil::dataEqual};
  RTMFPUtil::Dictionary heard_{RTMFPUtil::dataLess, RTMFPUtil::dataEqual};
  RTMFPUtil::List ringNeighbors_{&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  std::uint32_t lastTopologyTime_;
  std::uint32_t learnedPeerCalls_ = 0;
  std::uint32_t heardExpiryMs_ = kDefaultHeardExpiry;
  bool closed_ = false;
  bool overConnected_ = false;
  std::int32_t receiveMode_ = kReceiveNearest;
  RTMFPUtil::UINT256 coverageFrom_;
  RTMFPUtil::UINT256 coverageTo_;
  RTMFPUtil::Timer* topologyTimer_ = nullptr;
  RTMFPUtil::Timer* expiryTimer_ = nullptr;
  RTMFPUtil::Set bootstrapAddresses_{RTMFPUtil::sockaddrLess, RTMFPUtil::sockaddrEqual,
                                     &RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  RTMFPUtil::Dictionary postings_{RTMFPUtil::dataLess, RTMFPUtil::dataEqual};
  RTMFPUtil::List fetchQueue_{&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  RTMFPUtil::List fetchRotation_{&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  RTMFPUtil::List sendRotation_{&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  RTMFPUtil::List postingAges_{&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  // Postings without data in the order made, from which a full table drops
  // the oldest; a posting leaves it when its data comes or it leaves the
  // table.
  RTMFPUtil::List postingsWithoutData_{&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  std::uint64_t postingBytes_ = 0;
  RTMFPUtil::Timer* fetchTimer_ = nullptr;
  RTMFPUtil::Timer* sendTimer_ = nullptr;
  RTMFPUtil::Timer* postingExpiryTimer_ = nullptr;
  std::uint32_t fetchDelayMs_ = kFetchDelay;
  std::uint32_t sendDelayMs_ = 100;
  RTMFPUtil::IndexSet wantSet_;
  RTMFPUtil::IndexSet haveSet_;
  RTMFPUtil::IndexSet requestedSet_;
  RTMFPUtil::List pendingRequests_{&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  std::int32_t replicationStrategy_ = kLowestFirst;
  std::uint32_t haveCountsTime_ = 0;
  bool haveCountsBuilt_ = false;
  RTMFPUtil::CountedIndexSet haveCounts_;
  RTMFPUtil::Dictionary streams_{RTMFPUtil::dataLess, RTMFPUtil::dataEqual};
  void forEachStream(void (*visit)(CastStream* stream, Neighbor* neighbor), Neighbor* neighbor);
  void closeStreams();
};

}  // namespace RTMFP
