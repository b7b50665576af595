// net/rtmfp/app/sprax_groups.h: the application layer over the group
// engine. SpraxGroupsController (one per connection) turns a specifier into
// a joined group; SpraxGroupManager (one per group id) owns the protocol
// group, what every member must be able to replay (neighbours, stream
// names), the group's IP multicast interfaces, keys and announcements;
// SpraxGroup (one per NetGroup or group NetStream) carries its own
// permissions and stream settings, publishes or plays one stream by name
// and receives every event of the group through its ISpraxGroupAdapter.
// Runs on the connection's RTMFP thread only.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/rtmfp/app/native_multicast.h"
#include "net/rtmfp/core/api_adapter.h"
#include "net/rtmfp/core/flow.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/party_account.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/object.h"
#include "net/rtmfp/util/sockaddr.h"

// Declares the chain from a connection down to one user of a group. The controller finds or holds
// a manager by group id, the manager keeps its members and the group's streams, and each member
// hands events on through an adapter whose default callbacks do nothing. Streams reach members
// through the manager's attached_ map, while FillinState pairs a played stream with a server's
// data flow and the report flow back. Lifetimes rest on the reference counts of RTMFPUtil::Object,
// so a pointer marked retained must be released when it leaves its container, and an unmarked one
// must not be relied on to keep its target alive.
struct sockaddr;

namespace RTMFPUtil {
class Timer;
}

namespace RTMFP {

class CastStream;
class FillinState;
// For most of these names a forward declaration is enough, because only pointers to them appear
// below. Flow is different: NativeCounts holds a Flow::RateCalculator by value, so flow.h has to
// stay included.
class Flow;
class RecvFlow;
class SendFlow;
class Instance;
class PeerGroup;
class RecvCast;
class SendCast;
class SpraxGroup;
class SpraxGroupManager;
class SpraxGroupsController;

// The host's side of IP multicast: it owns the real sockets, and this layer knows them only by
// integer handle. A host that overrides nothing still satisfies the interface and simply has no
// multicast.
class ISpraxGroupsControllerAdapter {
 public:
  virtual ~ISpraxGroupsControllerAdapter() = default;
  // A socket handle (negative: not opened); every datagram it receives
  // goes to SpraxGroupsController::onMulticastDatagram with `interfaceId`.
  virtual int openMulticastSocket(SpraxGroupsController* controller, void* context,
                                  const RTMFPUtil::Sockaddr& groupAddress, const RTMFPUtil::Sockaddr* sourceAddress,
                                  std::int32_t interfaceId) {
    // Negative is the answer for a socket that was not opened, so a host without multicast support
    // needs no override.
    return -1;
  }
  virtual void closeMulticastSocket(SpraxGroupsController* controller, void* context, int handle) {}
  // Carries neither a socket handle nor an interface id. A host with several sockets open has to
  // choose the one to send from by the destination address.
  virtual void sendMulticastDatagram(SpraxGroupsController* controller, void* context, const std::uint8_t* bytes,
                                     std::uint32_t length, const RTMFPUtil::Sockaddr& destination) {}
};

// Each callback has an empty body, so an adapter overrides just the events it cares about. Because
// of that, a signature that differs slightly from the one here hides the callback instead of
// replacing it; mark overrides with `override` to have the compiler check.
class ISpraxGroupAdapter {
 public:
  virtual ~ISpraxGroupAdapter() = default;
  // Address texts are 64 lowercase hexadecimal digits; peer ids likewise
  // (empty when replayed from what the manager keeps).
  virtual void onNeighborConnected(SpraxGroup* group, void* context, const char* address, const char* peerId) {}
  virtual void onNeighborDisconnected(SpraxGroup* group, void* context, const char* address, const char* peerId) {}
  virtual void onCoverageChanged(SpraxGroup* group, void* context) {}
  virtual void onStreamPublished(SpraxGroup* group, void* context, const char* name) {}
  virtual void onStreamUnpublished(SpraxGroup* group, void* context, const char* name) {}
  virtual void onPlayMessage(SpraxGroup* group, void* context, const std::uint8_t* bytes, std::uint32_t length,
                             std::uint64_t firstNumber, std::uint32_t fragmentCount) {}
  virtual void onPlayReset(SpraxGroup* group, void* context) {}
  virtual void onPosting(SpraxGroup* group, void* context, const std::uint8_t* bytes, std::uint32_t length) {}
  virtual void onRoutedMessage(SpraxGroup* group, void* context, const char* destination, bool fromLocal,
                               const std::uint8_t* bytes, std::uint32_t length) {}
  virtual void onFetchSent(SpraxGroup* group, void* context, std::uint64_t index) {}
  virtual void onFetchFailed(SpraxGroup* group, void* context, std::uint64_t index) {}
  virtual void onReplicationRequest(SpraxGroup* group, void* context, std::uint64_t index, std::int32_t handle) {}
  virtual void onObjectReceived(SpraxGroup* group, void* context, std::uint64_t index, const std::uint8_t* bytes,
                                std::uint32_t length) {}
};

// A multicast interface of a group: one IP multicast group address (and
// source) with the host's socket.
class NativeMulticastInterface : public RTMFPUtil::Object {
 public:
  NativeMulticastAddress address;
  // Leads from an interface back to the group it serves. The manager in turn retains its
  // interfaces in interfaces_.
  SpraxGroupManager* manager = nullptr;
  std::int32_t interfaceId = -1;
  // Starts negative to match the "not opened" result of openMulticastSocket. Zero would be wrong
  // as a default, since it counts as an open handle.
  int socketHandle = -1;
};

// Looks groups up by id in managers_, so there is at most one manager for an id at a time.
// Datagrams from the host enter here too, and the interface id passed with them says which
// registered interface they belong to.
class SpraxGroupsController : public RTMFPUtil::Object {
 public:
  SpraxGroupsController(Instance* instance, ISpraxGroupsControllerAdapter* hostAdapter, void* hostContext);
  ~SpraxGroupsController() override;

  SpraxGroup* joinGroup(const char* specifier, void* groupContext, ISpraxGroupAdapter* adapter);
  // The connection's flow from its server: the server channel and the
  // fill-in flows are opened back on its session.
  void setServerFlow(RecvFlow* flow);
  // Null until setServerFlow has supplied a flow, so callers have to test it before opening
  // anything back on its session.
  [[nodiscard]] RecvFlow* serverFlow() const { return serverFlow_; }
  void shutdown();
  void onMulticastDatagram(const std::uint8_t* bytes, std::uint32_t length, const sockaddr* source,
                           std::int32_t interfaceId);

  [[nodiscard]] Instance* instance() const { return instance_; }
  [[nodiscard]] IGroupAPIAdapter* groupAdapter() const { return groupAdapter_; }
  // Raw bytes, unlike the hexadecimal peer id texts given to ISpraxGroupAdapter. The reference is
  // valid only as long as the controller lives.
  [[nodiscard]] const std::vector<std::uint8_t>& ownPeerId() const { return ownPeerId_; }
  [[nodiscard]] SpraxGroupManager* managerFor(const std::string& groupId) const;
  [[nodiscard]] std::size_t managerCount() const { return managers_.size(); }
  void forgetManager(const std::string& groupId, SpraxGroupManager* manager);
  // The returned id is what ties a socket to its interface: the host is given it in
  // openMulticastSocket and passes it back with each datagram to onMulticastDatagram.
  std::int32_t addMulticastInterface(NativeMulticastInterface* interface);
  void removeMulticastInterface(NativeMulticastInterface* interface);
  ISpraxGroupsControllerAdapter* hostAdapter() const { return hostAdapter_; }
  void* hostContext() const { return hostContext_; }
  // The far address of the server flow, into `out`; false without one.
  bool serverAddress(RTMFPUtil::Sockaddr* out) const;

 private:
  void closeManagers();

  Instance* instance_;
  IGroupAPIAdapter* groupAdapter_;
  ISpraxGroupsControllerAdapter* hostAdapter_;
  void* hostContext_;
  RecvFlow* serverFlow_ = nullptr;
  std::map<std::string, SpraxGroupManager*> managers_;
  // The two functions let the list hold a reference on each interface in it. They are the forms
  // that tolerate null, so an empty entry needs no special handling.
  RTMFPUtil::List interfaces_{&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  std::vector<std::uint8_t> ownPeerId_;
};

// Keeps three views of the group that must agree: members_ says who belongs, streamsByName_ which
// streams exist under a name, and attached_ which members receive a given stream. A change in one,
// such as a member leaving or a stream closing, has to be carried through to the others.
class SpraxGroupManager : public RTMFPUtil::Object {
 public:
  static constexpr std::int32_t kMaxIpMulticastStreams = 16;
  static constexpr std::int32_t kDirectIntroductions = 10;
  // What the group's IP-multicast intake (every holder of the specifier on
  // the multicast scope, as one party) may make the member hold.
  static constexpr std::uint64_t kMulticastIntakeBudget = 64u << 20;

  SpraxGroupManager(const std::string& groupId, const std::string& identityText, PeerGroup* group,
                    SpraxGroupsController* controller, bool routing, bool multicast, bool replication, bool posting,
                    bool memberUpdates);
  ~SpraxGroupManager() override;

  // Exactly 32 bytes are expected. The size in an array parameter is not checked by the compiler,
  // which treats it as a plain pointer, so a shorter buffer would compile and be read past its
  // end.
  bool setKeys(const std::uint8_t digest[32]);
  [[nodiscard]] PeerGroup* group() const { return group_; }
  [[nodiscard]] SpraxGroupsController* controller() const { return controller_; }
  [[nodiscard]] const std::string& groupId() const { return groupId_; }
  [[nodiscard]] bool isClosed() const { return closed_; }
  [[nodiscard]] bool routingEnabled() const { return routing_; }
  [[nodiscard]] bool multicastEnabled() const { return multicast_; }
  [[nodiscard]] bool postingEnabled() const { return posting_; }
  [[nodiscard]] const std::string& coverageFrom() const { return coverageFrom_; }
  [[nodiscard]] const std::string& coverageTo() const { return coverageTo_; }
  // Counts distinct groups: members_ is a set, so the same pointer added twice still counts once.
  [[nodiscard]] std::size_t memberCount() const { return members_.size(); }
  [[nodiscard]] std::int32_t streamCount() const { return streamCount_; }
  [[nodiscard]] RTMFPUtil::PartyAccount* multicastIntake() const { return multicastIntake_; }
  // Refers to the live set, not to a copy. Code that calls out to adapters while iterating should
  // copy it first, since erasing the current entry would invalidate the iterator.
  [[nodiscard]] const std::set<std::string>& neighborTexts() const { return neighbors_; }
  // Returned by value, so the caller may keep or iterate the list while streams come and go.
  [[nodiscard]] std::vector<std::string> streamNames() const;

  bool addMember(SpraxGroup* member);
  void removeMember(SpraxGroup* member);
  void close();
  void refreshCoverage();
  bool introducePeer(const std::uint8_t* peerId, std::uint32_t length, int kind);
  void openStreamsByName(const std::vector<std::vector<std::uint8_t>>& names);
  void waitForStream(SpraxGroup* member, CastStream* previous);
  void stopWaiting(SpraxGroup* member, CastStream* stream);

  // Group upcalls, fanned out to the members.
  void onNeighbor(bool connected, const RTMFPUtil::UINT256& address, const std::uint8_t* descriptor,
                  std::uint32_t length);
  void onNewStream(RecvCast* stream);
  void onStreamMessage(CastStream* stream, const std::uint8_t* bytes, std::uint32_t length, std::uint64_t first,
                       std::uint32_t count);
  void onStreamClosed(CastStream* stream);
  // A template declared without its body: it can be instantiated only where the definition is
  // visible, so a call from another source file would compile but not link.
  template <typename Call>
  void forEachOpenMember(Call call);

  // IP multicast.
  void addMulticastInterfaces(std::vector<NativeMulticastInterface*>* interfaces);
  // Has no interface id, unlike the controller's method of the same name, because the interface
  // record already names its manager.
  void onMulticastDatagram(const std::uint8_t* bytes, std::uint32_t length, const sockaddr* source);
  [[nodiscard]] std::int32_t announceRequests() const { return announceRequests_; }
  [[nodiscard]] std::int32_t multicastInterfaceCount() const { return std::int32_t(interfaces_.size()); }
  [[nodiscard]] RTMFPUtil::Timer* announceTimer() const { return announceTimer_; }
  // Fragments and bytes a stream received over IP multicast, and their rate.
  struct NativeStats {
    std::uint64_t fragments = 0;
    std::uint64_t bytes = 0;
    double rate = 0;
  };
  // Gives a plain copy in which the rate is a finished number. The live calculator stays in
  // nativeStats_, and all fields default to 0.
  [[nodiscard]] NativeStats nativeStatsFor(CastStream* stream) const;

  // The server channel and server fill-in. Flow kinds are the metadata
  // types: 2 server channel, 3 fill-in report, 4 fill-in data.
  static constexpr std::int32_t kKindServerChannel = 2;
  static constexpr std::int32_t kKindFillinReport = 3;
  static constexpr std::int32_t kKindFillinData = 4;
  static constexpr std::uint32_t kServerFlowBuffer = 130048;
  // Fill-in data flows not yet bound to a stream, at most this many.
  static constexpr std::size_t kMaxPendingFillinFlows = 16;
  bool openServerChannel();
  [[nodiscard]] SendFlow* serverChannelOut() const { return serverChannelOut_; }
  // fillins_ is keyed by stream, so a stream has at most one fill-in state at a time.
  [[nodiscard]] FillinState* fillinFor(CastStream* stream) const;
  void onFillinRequest(RecvCast* stream, std::uint64_t number);
  void countDelivery(CastStream* stream, std::uint64_t first, std::uint32_t count, std::uint32_t bytes);
  void forgetFillin(FillinState* state);

 private:
  // Both classes work directly on the manager's private state, so changing a private field or its
  // rules means checking their code as well as the manager's.
  friend class SpraxGroup;
  friend class FillinState;
  // Receives the core's flow events for the manager, so that these callbacks do not appear on the
  // manager's own public interface. Events not overridden keep the defaults of IAPIAdapter; for
  // example onSendFlowWritable answers false and so never asks to be called again. The plain back
  // pointer cannot outlive its target, as this object is a member of the manager.
  class Flows : public IAPIAdapter {
   public:
    explicit Flows(SpraxGroupManager* manager) : manager_(manager) {}
    void onRecvFlow(RecvFlow* flow) override;
    void onMessage(RecvFlow* flow, void* context, const std::uint8_t* bytes, std::uint32_t length,
                   std::uint64_t firstSequenceNumber, std::uint32_t fragmentCount) override;
    void onRecvFlowClosed(RecvFlow* flow, void* context, int sessionClosed) override;
    void onSendFlowClosed(SendFlow* flow, void* context, std::uint64_t code) override;

   private:
    SpraxGroupManager* manager_;
  };
  // The first message of a fill-in data flow carries the stream's name. Until it arrives the flow
  // cannot be matched with a stream, which is why such flows wait in pendingFillinFlows_.
  void onFillinFirstMessage(RecvFlow* flow, const std::uint8_t* bytes, std::uint32_t length);
  // Static because a timer callback has no `this`; the manager arrives as the generic context
  // object and has to be cast back.
  static void onAnnounceTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  void announce();
  void scheduleAnnouncement(std::uint32_t delay);
  [[nodiscard]] std::uint32_t random() const;
  static std::string nameOf(const CastStream* stream);

  std::string groupId_;
  std::string identityText_;
  PeerGroup* group_;
  SpraxGroupsController* controller_;
  bool closed_ = false;
  // These have no default values, unlike closed_, so the constructor must set each of them;
  // reading one before that is undefined behaviour.
  bool routing_, multicast_, posting_, memberUpdates_;
  std::int32_t streamCount_ = 0;
  // Goes with kMulticastIntakeBudget, which is 64u << 20 = 67,108,864 bytes. The shift is done in
  // 32 bits before widening to 64, so raising the factor to 4096u would wrap the budget to 0.
  RTMFPUtil::PartyAccount* multicastIntake_;
  // Ordered by pointer value, so members are visited in no meaningful order and not in the order
  // they joined.
  std::set<SpraxGroup*> members_;  // retained
  // Holds references of its own, apart from those in members_. A group that is in both sets has to
  // be released once for each when it goes.
  std::set<SpraxGroup*> waiting_;  // retained
  std::set<std::string> neighbors_;
  // One name can belong to several streams at once, hence a set for each name. An entry whose set
  // has become empty should not be taken for an existing stream.
  std::map<std::string, std::set<CastStream*>> streamsByName_;  // retained
  // Not marked as retained, unlike the containers around it. Entries therefore have to be removed
  // before the stream or the group they point to loses its last reference.
  std::map<CastStream*, std::set<SpraxGroup*>> attached_;
  // The rate calculator needs a starting time, so there is no default constructor.
  // nativeStats_[stream] will not compile for that reason; use find to read and emplace with the
  // current time to add.
  struct NativeCounts {
    explicit NativeCounts(std::uint32_t now) : rate(now) {}
    std::uint64_t fragments = 0;
    std::uint64_t bytes = 0;
    Flow::RateCalculator rate;
  };
  std::map<CastStream*, NativeCounts> nativeStats_;
  std::string coverageFrom_, coverageTo_;
  std::vector<NativeMulticastInterface*> interfaces_;  // retained
  MulticastDatagramCodec codec_;
  std::vector<std::uint8_t> datagramBuffer_;
  RTMFPUtil::Timer* announceTimer_ = nullptr;
  std::int32_t announceRequests_ = 0;
  std::int32_t postponeSkips_ = 0;
  std::int32_t introducedByMulticast_ = 0;
  std::vector<std::vector<std::uint8_t>> pendingStreamNames_;
  RTMFPUtil::Timer* pendingStreamTimer_ = nullptr;
  // Passes `this` while the manager is still being constructed. That works because the constructor
  // of Flows only stores the pointer; it must not call into the manager.
  Flows flows_{this};
  SendFlow* serverChannelOut_ = nullptr;
  RecvFlow* serverChannelIn_ = nullptr;
  std::set<RecvFlow*> pendingFillinFlows_;           // retained
  // The manager retains the state while the state points back without retaining. References in
  // both directions would form a cycle, and neither object would ever be freed.
  std::map<CastStream*, FillinState*> fillins_;      // retained
};

// One stream's exchange with a server that fills in its fragments: the
// server's data flow (the stream's name, then fragments, single fragment
// availabilities and statistics requests) and the report flow back (fill-in
// requests, notices of fragments already held, statistics).
class FillinState : public RTMFPUtil::Object {
 public:
  static constexpr std::uint8_t kFragment = 0x20;
  static constexpr std::uint8_t kAvailable = 0x22;
  static constexpr std::uint8_t kStatistics = 0x25;
  static constexpr std::uint8_t kRequest = 0x2b;
  static constexpr std::uint8_t kAlreadyHeld = 0x2d;
  static constexpr std::int32_t kRequestLifetime = 2000;

  // Without a data flow nothing can be reported back.
  FillinState(SpraxGroupManager* manager, RecvCast* stream, RecvFlow* dataFlow);
  ~FillinState() override;
  void onMessage(const std::uint8_t* bytes, std::uint32_t length);
  bool requestFragment(std::uint64_t number);
  // reportFlow_ is null until the flow is open, and it is the way back to the server for requests
  // and statistics alike.
  bool openReportFlow();
  bool sendReport();
  void close();
  // Takes a range rather than a single number because one message can span several fragments:
  // first 10 with count 3 stands for fragments 10, 11 and 12.
  void countDelivery(std::uint64_t first, std::uint32_t count, std::uint32_t bytes);
  [[nodiscard]] RecvCast* stream() const { return stream_; }
  [[nodiscard]] SendFlow* reportFlow() const { return reportFlow_; }
  [[nodiscard]] std::uint64_t fragmentsFromServer() const { return fragmentsFromServer_; }
  [[nodiscard]] std::uint64_t bytesFromServer() const { return bytesFromServer_; }
  [[nodiscard]] RecvFlow* dataFlow() const { return dataFlow_; }

 private:
  bool queueReport(const RTMFPUtil::Data& message, const std::int32_t* lifetime);

  SpraxGroupManager* manager_;  // not retained: the manager holds the state
  RecvCast* stream_;
  RecvFlow* dataFlow_;
  SendFlow* reportFlow_ = nullptr;
  bool closed_ = false;
  std::uint64_t highestDelivered_ = 0;
  std::uint64_t fragmentsDelivered_ = 0;
  std::uint64_t bytesDelivered_ = 0;
  std::uint64_t fragmentsFromServer_ = 0;
  std::uint64_t bytesFromServer_ = 0;
};

// The figures of a group NetStream's multicast stream.
struct MulticastInfo {
  // Rates are doubles in bytes per second and totals are 64-bit counts. Everything defaults to 0,
  // so a stream with no server fill-in or no IP multicast reads 0 in those fields.
  double sendDataBytesPerSecond = 0, sendControlBytesPerSecond = 0;
  double receiveDataBytesPerSecond = 0, receiveControlBytesPerSecond = 0;
  std::uint64_t bytesPushedToPeers = 0, fragmentsPushedToPeers = 0;
  std::uint64_t bytesRequestedByPeers = 0, fragmentsRequestedByPeers = 0;
  std::uint64_t bytesPushedFromPeers = 0, fragmentsPushedFromPeers = 0;
  std::uint64_t bytesRequestedFromPeers = 0, fragmentsRequestedFromPeers = 0;
  double sendControlBytesPerSecondToServer = 0, receiveDataBytesPerSecondFromServer = 0;
  std::uint64_t bytesReceivedFromServer = 0, fragmentsReceivedFromServer = 0;
  double receiveDataBytesPerSecondFromIPMulticast = 0;
  std::uint64_t bytesReceivedFromIPMulticast = 0, fragmentsReceivedFromIPMulticast = 0;
};

// One user's view of a group. Permissions and stream settings live here and not in the manager, so
// two users of the same group can differ in both. The settings exist without a stream, which lets
// them be changed before publish or play; applySettings carries them over to one.
class SpraxGroup : public RTMFPUtil::Object {
 public:
  SpraxGroup(SpraxGroupManager* manager, void* context, ISpraxGroupAdapter* adapter, bool publishAllowed,
             bool postingAllowed, bool routing, bool replication);
  ~SpraxGroup() override;

  void close();
  bool publish(const char* name);
  void stopPublishing();
  bool writeToPublishedStream(const std::uint8_t* bytes, std::uint32_t length);
  bool play(const char* name);
  bool post(const std::uint8_t* bytes, std::uint32_t length);
  int sendToNeighbors(const std::uint8_t* bytes, std::uint32_t length, int mode);
  int sendToNearest(const std::uint8_t* bytes, std::uint32_t length, const char* target, const char* rangeFrom,
                    const char* rangeTo);
  bool addNeighbor(const char* peerId, int kind);
  // `out` must have room for 32 bytes; the compiler does not enforce the array size. Check the
  // result before using the buffer.
  bool getGroupAddressOfPeer(const char* peerId, std::uint8_t out[32]);
  // False without a published or played stream.
  bool getMulticastInfo(MulticastInfo* info) const;
  // Parses up to 64 hexadecimal digits into the address, most significant
  // byte first; false for another character among them.
  static bool parseAddressText(const char* text, std::uint8_t out[32]);

  void setMulticastPushNeighborLimit(std::uint32_t value);
  void setMulticastWindowDuration(std::uint32_t ms);
  void setMulticastRelayMarginDuration(std::uint32_t ms);
  void setMulticastAvailabilityUpdatePeriod(std::uint32_t ms);
  void setMulticastFetchPeriod(std::uint32_t ms);
  void setMulticastAvailabilitySendToAll(bool all);
  // This and the getters below return the values stored in this group, not figures read back from
  // a running stream.
  [[nodiscard]] std::uint32_t multicastPushNeighborLimit() const { return pushNeighborLimit_; }
  [[nodiscard]] std::uint32_t multicastWindowDuration() const { return windowDurationMs_; }
  [[nodiscard]] std::uint32_t multicastRelayMarginDuration() const { return relayMarginMs_; }
  [[nodiscard]] std::uint32_t multicastAvailabilityUpdatePeriod() const { return availabilityPeriodMs_; }
  [[nodiscard]] std::uint32_t multicastFetchPeriod() const { return fetchPeriodMs_; }
  [[nodiscard]] bool multicastAvailabilitySendToAll() const { return availabilitySendToAll_; }

  [[nodiscard]] bool isOpen() const { return open_; }
  [[nodiscard]] bool publishAllowed() const { return publishAllowed_; }
  [[nodiscard]] bool postingAllowed() const { return postingAllowed_; }
  [[nodiscard]] SpraxGroupManager* manager() const { return manager_; }
  [[nodiscard]] SendCast* sendCast() const { return sendCast_; }
  [[nodiscard]] RecvCast* recvCast() const { return recvCast_; }
  [[nodiscard]] const std::string& playName() const { return playName_; }
  // Tells whether a name has been asked for, not whether a stream is there: recvCast() can still
  // be null while this is true.
  [[nodiscard]] bool playing() const { return havePlayName_; }
  [[nodiscard]] void* context() const { return context_; }
  [[nodiscard]] ISpraxGroupAdapter* adapter() const { return adapter_; }

  // The manager's side.
  void firstContact();
  [[nodiscard]] bool hadFirstContact() const { return firstContact_; }
  void attach(RecvCast* stream);
  void deliver(RecvCast* stream, const std::uint8_t* bytes, std::uint32_t length, std::uint64_t first,
               std::uint32_t count);
  // Takes the general stream type because a publishing stream can end as well as a playing one.
  void onStreamGone(CastStream* stream);

 private:
  // Static for the timer, like the manager's announcement callback: the group comes in as the
  // context object.
  static void onIdleTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  void stopIdleTimer();
  void applySettings(CastStream* stream);

  SpraxGroupManager* manager_;
  void* context_;
  ISpraxGroupAdapter* adapter_;
  SendCast* sendCast_ = nullptr;
  RecvCast* recvCast_ = nullptr;
  std::string playName_;
  // A separate flag, so that an empty playName_ is not what decides whether the group is playing.
  bool havePlayName_ = false;
  RTMFPUtil::Timer* idleTimer_ = nullptr;
  // The defaults are related: in a window of 8000 ms the relay margin of 2000 ms is a quarter,
  // three fetch periods of 2500 ms fit (7500 ms), and there are 80 availability updates of 100 ms.
  // Changing one shifts these proportions.
  std::uint32_t pushNeighborLimit_ = 4;
  std::uint32_t windowDurationMs_ = 8000;
  std::uint32_t relayMarginMs_ = 2000;
  std::uint32_t availabilityPeriodMs_ = 100;
  std::uint32_t fetchPeriodMs_ = 2500;
  bool availabilitySendToAll_ = false;
  bool open_ = true;
  bool firstContact_ = false;
  bool resetPending_ = false;
  // Without default values, so the constructor has to set all three from its arguments.
  bool publishAllowed_, postingAllowed_, routing_;
};

}  // namespace RTMFP
