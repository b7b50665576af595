// net/rtmfp/groups/multicast_stream.h: multicast streams of a group. A
// publisher cuts each message into numbered fragments of at most 1024
// bytes; every member that holds the stream keeps a window of recent
// fragments, tells its neighbours which it holds (availability maps),
// pushes new fragments to the neighbours that asked for their residue
// class, pulls what it lacks from a neighbour that announced it, and keeps
// serving fragments for a relay margin after they left its window.
// CastStream is the part both ends share; SendCast publishes, RecvCast
// reassembles and delivers in fragment-number order. MulticastPeer is one
// group neighbour's part in one stream, with its two control flows and its
// two fragment flows. Runs on the instance's thread only.
#pragma once
#include <cstdint>
#include <map>
#include <set>

#include "net/rtmfp/core/multicast_data.h"
#include "net/rtmfp/util/bit_vector.h"
#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/index_set.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/party_account.h"
#include "net/rtmfp/util/sorted_collection.h"

namespace RTMFPUtil {
class Timer;
}

namespace RTMFP {

class CastStream;
class Neighbor;
class PeerGroup;
class RecvCast;
class RecvFlow;
class SendCast;
class SendFlow;

// One fragment record: the core record plus its number, its place in the
// stream's ordered list, when it was first heard of, and the party that
// pays for it (the neighbour whose map or push made it, the IP-multicast
// intake; nobody for the local publisher and the server), charged until
// the record is freed.
class StreamFragment : public MulticastData {
 public:
  StreamFragment(MulticastStream* stream, std::uint64_t number, std::uint32_t now)
      : MulticastData(stream), number(number), createdTime(now) {}
  ~StreamFragment() override { dropCharge(); }
  // Charges `bytes` more to `payer`; a record another party paid for moves
  // to `payer` with what it already holds. False, nothing changed, when
  // the payer's budget cannot take it; a null payer pays nothing.
  bool charge(RTMFPUtil::PartyAccount* payer, std::uint32_t bytes);
  [[nodiscard]] RTMFPUtil::PartyAccount* payer() const { return account_; }
  std::uint64_t number;
  std::int32_t listNode = -1;
  std::uint32_t createdTime;
  bool givenUp = false;

 private:
  void dropCharge();
  RTMFPUtil::PartyAccount* account_ = nullptr;
  std::uint32_t charged_ = 0;
};

class MulticastPeer : public MulticastNeighbor {
 public:
  // Control messages.
  static constexpr std::uint8_t kOptions = 0x21;
  static constexpr std::uint8_t kAvailability = 0x22;
  static constexpr std::uint8_t kPushMask = 0x23;
  static constexpr std::uint8_t kFloor = 0x2a;
  static constexpr std::uint8_t kPull = 0x2b;
  static constexpr std::uint32_t kDataBuffer = 130048;
  static constexpr std::uint32_t kMapSpan = 8192;
  static constexpr std::uint32_t kNoRoundTrip = 131072;

  MulticastPeer(CastStream* stream, Neighbor* neighbor);
  ~MulticastPeer() override;

  [[nodiscard]] CastStream* stream() const { return stream_; }
  [[nodiscard]] Neighbor* neighbor() const { return neighbor_; }
  [[nodiscard]] bool isClosed() const { return closed_; }
  [[nodiscard]] const RTMFPUtil::IndexSet& peerHave() const { return peerHave_; }
  [[nodiscard]] const RTMFPUtil::BitVector& peerPushMask() const { return peerPushMask_; }
  [[nodiscard]] const RTMFPUtil::BitVector& ourPushMask() const { return ourPushMask_; }
  [[nodiscard]] SendFlow* controlOut() const { return controlOut_; }
  [[nodiscard]] SendFlow* dataOut() const { return dataOut_; }
  [[nodiscard]] RecvFlow* controlIn() const { return controlIn_; }
  [[nodiscard]] RecvFlow* dataIn() const { return dataIn_; }

  bool openControlFlow();
  void attachControlIn(RecvFlow* flow);
  void attachDataIn(RecvFlow* flow);
  void onControlMessage(const std::uint8_t* bytes, std::uint32_t length);
  void onDataMessage(const std::uint8_t* bytes, std::uint32_t length);

  bool sendAvailability(const RTMFPUtil::IndexSet& held, std::uint64_t storedCount);
  // The availability message for `held` as this neighbour wants it.
  bool buildAvailability(const RTMFPUtil::IndexSet& held, RTMFPUtil::Data* out) const;
  bool requestPush(std::uint32_t residue);
  bool cancelPush(std::uint64_t number);
  bool sendPullRequest(StreamFragment* fragment, std::int32_t timeoutMs);
  void sendFragment(StreamFragment* fragment);
  [[nodiscard]] bool wantsPush(std::uint64_t number) const;
  void clearPeerPushMask() { peerPushMask_.setLength(0); }
  [[nodiscard]] std::uint32_t roundTripTime() const;
  void close();

  // Byte rates of the four flows (0 without the flow).
  [[nodiscard]] double dataOutRate() const;
  [[nodiscard]] double controlOutRate() const;
  [[nodiscard]] double dataInRate() const;
  [[nodiscard]] double controlInRate() const;

 private:
  bool queueControl(const RTMFPUtil::Data& message, const std::int32_t* lifetime);
  bool sendPushMask();
  void onFloor(std::uint64_t floor);

  CastStream* stream_;
  Neighbor* neighbor_;
  SendFlow* controlOut_ = nullptr;
  RecvFlow* controlIn_ = nullptr;
  SendFlow* dataOut_ = nullptr;
  RecvFlow* dataIn_ = nullptr;
  RTMFPUtil::BitVector peerPushMask_;
  RTMFPUtil::BitVector ourPushMask_{8};
  std::uint64_t peerFloor_ = 0;
  RTMFPUtil::IndexSet peerHave_;
  std::uint64_t lastAvailabilityCount_ = 0;
  // Fragments queued on dataOut_ since it was last empty: a pull for one
  // of them is not answered again while it is still queued.
  std::set<std::uint64_t> queuedFragments_;
  // A map queued on controlOut_ since it was last empty, and when a floor
  // message last had one built: a floor does not rebuild a queued map, and
  // rebuilds at most once per availability period.
  bool mapQueued_ = false;
  bool floorMapSent_ = false;
  std::uint32_t lastFloorMap_ = 0;
  bool closed_ = false;
};

class CastStream : public MulticastStream {
 public:
  static constexpr std::uint32_t kMaxFragments = 32768;
  static constexpr std::uint32_t kFragmentSize = 1024;
  static constexpr std::int32_t kRemovalDelay = 900000;
  static constexpr std::int32_t kPushRequestPeriod = 1950;
  static constexpr std::int32_t kPullTimeout = 1000;
  static constexpr std::int32_t kFetchSlack = 20;
  // The stream's periods live on the instance's 32-bit clock, compared by
  // signed difference: each is kept below 2^30 ms so that a window and its
  // relay margin together still lie ahead, and the periods that re-arm a
  // timer from now are at least 1 ms, so that a timer never comes due
  // again in the pass that fired it.
  static constexpr std::uint32_t kMaxPeriodMs = (1u << 30) - 1;
  static constexpr std::uint32_t kMinWindowMs = 40;
  // The longest window a neighbour's options may set: the window bounds how
  // long the fragments it pushes are kept.
  static constexpr std::uint32_t kMaxPeerWindowMs = 120000;
  // What fragments from neighbours may hold in all, in payload bytes: past
  // it (or past kMaxFragments records) the oldest records are dropped.
  static constexpr std::uint64_t kMaxStoredBytes = 16u << 20;
  // What a record costs the party that made it, beside its payload: the
  // record with its index and list entries, its holder sets and the timer
  // and request of one pull. And what a stream costs the party that made
  // the local peer open it.
  static constexpr std::uint32_t kRecordCost = 1024;
  static constexpr std::uint32_t kStreamCost = 16384;
  [[nodiscard]] static std::uint32_t clampPeriod(std::uint32_t ms, std::uint32_t lowest) {
    return ms < lowest ? lowest : ms > kMaxPeriodMs ? kMaxPeriodMs : ms;
  }
  // Fragment flags.
  static constexpr std::uint8_t kFirst = 0x20;
  static constexpr std::uint8_t kHasRemaining = 0x10;
  static constexpr std::uint8_t kSilent = 0x02;
  static constexpr std::uint8_t kEndOfStream = 0x01;

  explicit CastStream(PeerGroup* group);
  ~CastStream() override;

  virtual SendCast* asSendCast() { return nullptr; }
  virtual RecvCast* asRecvCast() { return nullptr; }
  virtual void onNeighborAvailability(MulticastPeer* peer, const RTMFPUtil::IndexSet& have);
  virtual void onFragmentStored(StreamFragment* fragment) {}

  [[nodiscard]] PeerGroup* peerGroup() const;
  [[nodiscard]] void* getContext() const { return context_; }
  void setContext(void* context) { context_ = context; }
  [[nodiscard]] const RTMFPUtil::Data* streamId() const { return streamId_; }
  bool setStreamId(RTMFPUtil::Data* id);
  [[nodiscard]] bool isOpen() const { return open_; }
  [[nodiscard]] bool isClosed() const { return closed_; }

  // 0 stored, 1 duplicate, -1 refused. What a neighbour sends (`source`)
  // is charged to it, what arrives without a source to `payer` (the
  // IP-multicast intake; null for the trusted server and the publisher);
  // both are held to the per-stream bounds.
  int addFragment(MulticastPeer* source, std::uint8_t flags, std::uint64_t number, std::uint32_t remaining,
                  const std::uint8_t* bytes, std::uint32_t length, RTMFPUtil::PartyAccount* payer = nullptr);
  // Parses one fragment message; -1 for an empty or malformed one.
  int onFragmentMessage(MulticastPeer* source, const std::uint8_t* bytes, std::uint32_t length,
                        std::uint64_t* numberOut, RTMFPUtil::PartyAccount* payer = nullptr);
  // The party that made the local peer open this stream pays for it, and
  // counts it among the streams it opened, until the stream is removed.
  bool chargeOpener(RTMFPUtil::PartyAccount* opener);
  // A fragment the server holds: availability from nobody.
  void addServerAvailability(std::uint64_t number);
  StreamFragment* fragmentFor(std::uint64_t number, bool create);
  // The record of `number`, made when missing at the payer's cost (null
  // when it cannot pay).
  StreamFragment* recordFor(std::uint64_t number, RTMFPUtil::PartyAccount* payer);
  MulticastPeer* neighborFor(Neighbor* neighbor, bool create);
  void addNeighbor(Neighbor* neighbor);
  void attachNeighbors();
  void closeNeighbor(Neighbor* neighbor);
  void removeNeighbor(MulticastPeer* peer, Neighbor* neighbor);
  void closeAllNeighbors();
  const RTMFPUtil::Data* optionsMessageBytes();
  void startPushRequests();
  // Starts the availability timer when something is held and it is idle.
  void wakeAvailability();
  void pull(StreamFragment* fragment, std::uint32_t now);
  void scheduleRemoval();
  // Closes the stream now: what the removal timer does when it fires.
  void remove();

  // Settings (milliseconds).
  void setWindowDuration(std::uint32_t ms);
  void setRelayMargin(std::uint32_t ms);
  void setIdleTimeout(std::uint32_t ms);
  void setAvailabilityUpdatePeriod(std::uint32_t ms);
  void setFetchPeriod(std::uint32_t ms);
  void setPushNeighborLimit(std::uint32_t limit) { pushNeighborLimit_ = limit; }
  void setAvailabilitySendToAll(bool all) { availabilitySendToAll_ = all ? 1 : 0; }
  void setLossNotifyMargin(std::uint32_t ms);
  [[nodiscard]] std::uint32_t getWindowDuration() const { return windowDurationMs_; }
  [[nodiscard]] std::uint32_t getRelayMargin() const { return relayMarginMs_; }
  [[nodiscard]] std::uint32_t getIdleTimeout() const { return idleTimeoutMs_; }
  [[nodiscard]] std::uint32_t getAvailabilityUpdatePeriod() const { return availabilityPeriodMs_; }
  [[nodiscard]] std::uint32_t getFetchPeriod() const { return fetchPeriodMs_; }
  [[nodiscard]] std::uint32_t getPushNeighborLimit() const { return pushNeighborLimit_; }
  [[nodiscard]] bool getAvailabilitySendToAll() const { return availabilitySendToAll_ != 0; }
  [[nodiscard]] std::uint32_t getLossNotifyMargin() const { return lossNotifyMarginMs_; }
  [[nodiscard]] std::uint32_t getFlowRateWindow() const { return flowRateWindowMs_; }

  [[nodiscard]] std::uint64_t windowFloor() const { return windowFloor_; }
  [[nodiscard]] std::uint64_t storeFloor() const { return storeFloor_; }
  [[nodiscard]] std::uint64_t highestSeen() const { return highestSeen_; }
  [[nodiscard]] std::uint64_t storedCount() const { return storedCount_; }
  [[nodiscard]] std::uint64_t storedBytes() const { return storedBytes_; }
  [[nodiscard]] const RTMFPUtil::IndexSet& held() const { return held_; }
  [[nodiscard]] std::int32_t fragmentCount() const { return fragments_.count(); }
  [[nodiscard]] std::int32_t neighborCount() const { return neighbors_.count(); }
  [[nodiscard]] const RTMFPUtil::List& pushOrder() const { return pushOrder_; }

  // Statistics.
  std::uint64_t bytesPushedToPeers = 0, fragmentsPushedToPeers = 0;
  std::uint64_t bytesRequestedByPeers = 0, fragmentsRequestedByPeers = 0;
  [[nodiscard]] std::uint64_t bytesPushedFromPeers() const { return unrequestedBytes(); }
  [[nodiscard]] std::uint64_t fragmentsPushedFromPeers() const { return unrequestedFragments(); }
  [[nodiscard]] std::uint64_t bytesRequestedFromPeers() const { return requestedBytes(); }
  [[nodiscard]] std::uint64_t fragmentsRequestedFromPeers() const { return requestedFragments(); }
  [[nodiscard]] double dataOutRate() const;
  [[nodiscard]] double controlOutRate() const;
  [[nodiscard]] double dataInRate() const;
  [[nodiscard]] double controlInRate() const;

  // Hooks of the core records.
  void onRequestAnswered(MulticastData* record, MulticastNeighbor* neighbor) override;
  void onRequestTimedOut(MulticastData* record, MulticastNeighbor* neighbor) override;
  void onFragmentsAvailable(MulticastNeighbor* neighbor, const RTMFPUtil::IndexSet* set) override;

 protected:
  void dropFragmentsThrough(std::uint64_t number);
  void advanceWindowTo(std::uint64_t number);
  [[nodiscard]] std::uint32_t now() const;
  [[nodiscard]] std::uint32_t random() const;
  // A running timer, firing at `delay` from now (made when absent).
  RTMFPUtil::Timer* startTimer(RTMFPUtil::Timer** slot, std::int32_t delay,
                               void (*function)(RTMFPUtil::Timer*, std::uint32_t, RTMFPUtil::Object*));
  static void stopTimer(RTMFPUtil::Timer** slot);
  static void fireNow(RTMFPUtil::Timer* timer);
  void stopAllTimers();
  void closeFlowsAndRecords();

  RTMFPUtil::Data optionsMessage_;
  RTMFPUtil::List fragments_{&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  // Number -> record (held by fragments_): lookups, and the record an
  // insertion goes after, in logarithmic time.
  std::map<std::uint64_t, StreamFragment*> fragmentIndex_;
  RTMFPUtil::IndexSet held_;
  std::uint64_t storeFloor_ = 0;
  std::uint64_t windowFloor_ = 1;
  std::uint64_t highestSeen_ = 0;
  std::uint64_t storedCount_ = 0;
  std::uint64_t storedBytes_ = 0;  // payload bytes of the records held
  bool open_ = false;
  bool closed_ = false;
  bool neighborsAttached_ = false;
  bool endOfStream_ = false;
  bool optionsReady_ = false;
  bool publisher_ = false;
  bool pushRequestPending_ = false;
  std::uint32_t pushResidue_;
  std::uint32_t lastFragmentTime_ = 0;
  RTMFPUtil::Timer* idleTimer_ = nullptr;
  std::uint32_t windowDurationMs_ = 8000;
  std::uint32_t relayMarginMs_ = 2000;
  std::uint32_t idleTimeoutMs_ = 120000;
  std::uint32_t availabilityPeriodMs_ = 100;
  std::uint32_t fetchPeriodMs_ = 2500;
  std::uint32_t pushNeighborLimit_ = 0;
  std::uint32_t availabilitySendToAll_ = 0;
  std::uint32_t lossNotifyMarginMs_ = 0;
  std::uint32_t flowRateWindowMs_ = 5000;

 private:
  void pushFragment(StreamFragment* fragment);
  void onWindowTimer();
  void onRelayTimer();
  void onFetchTimer();
  void onAvailabilityTimer();
  void onPushRequestTimer();
  static void windowTimerFired(RTMFPUtil::Timer*, std::uint32_t, RTMFPUtil::Object* context);
  static void relayTimerFired(RTMFPUtil::Timer*, std::uint32_t, RTMFPUtil::Object* context);
  static void fetchTimerFired(RTMFPUtil::Timer*, std::uint32_t, RTMFPUtil::Object* context);
  static void availabilityTimerFired(RTMFPUtil::Timer*, std::uint32_t, RTMFPUtil::Object* context);
  static void pushRequestTimerFired(RTMFPUtil::Timer*, std::uint32_t, RTMFPUtil::Object* context);
  static void removalTimerFired(RTMFPUtil::Timer*, std::uint32_t, RTMFPUtil::Object* context);

  void releaseOpener();

  void* context_ = nullptr;
  RTMFPUtil::PartyAccount* opener_ = nullptr;
  RTMFPUtil::Data* streamId_ = nullptr;
  RTMFPUtil::Dictionary neighbors_{RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual};
  RTMFPUtil::List pushOrder_{&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  RTMFPUtil::List pushRequestOrder_{&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  RTMFPUtil::List pullOrder_{&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  RTMFPUtil::List availabilityOrder_{&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull};
  RTMFPUtil::Timer* windowTimer_ = nullptr;
  RTMFPUtil::Timer* relayTimer_ = nullptr;
  RTMFPUtil::Timer* fetchTimer_ = nullptr;
  RTMFPUtil::Timer* availabilityTimer_ = nullptr;
  RTMFPUtil::Timer* pushRequestTimer_ = nullptr;
  RTMFPUtil::Timer* removalTimer_ = nullptr;
};

class SendCast : public CastStream {
 public:
  explicit SendCast(PeerGroup* group);
  ~SendCast() override;
  SendCast* asSendCast() override { return this; }
  void onNeighborAvailability(MulticastPeer* peer, const RTMFPUtil::IndexSet& have) override;
  void onFragmentStored(StreamFragment* fragment) override;

  bool setMetadata(const std::uint8_t* bytes, std::uint32_t length);
  const RTMFPUtil::Data* buildOptions() { return optionsMessageBytes(); }
  bool write(const std::uint8_t* bytes, std::uint32_t length);
  void setHeartbeat(std::uint32_t periodMs, bool silent);
  void close();
  [[nodiscard]] std::uint64_t nextNumber() const { return nextNumber_; }

 private:
  void onHeartbeatTimer();
  static void heartbeatTimerFired(RTMFPUtil::Timer*, std::uint32_t, RTMFPUtil::Object* context);

  std::uint64_t nextNumber_ = 1;
  std::uint32_t heartbeatPeriodMs_ = 0;
  bool heartbeatSilent_ = true;
  RTMFPUtil::Timer* heartbeatTimer_ = nullptr;
  std::uint32_t lastWriteTime_;
};

class RecvCast : public CastStream {
 public:
  explicit RecvCast(PeerGroup* group);
  RecvCast* asRecvCast() override { return this; }
  void onNeighborAvailability(MulticastPeer* peer, const RTMFPUtil::IndexSet& have) override;
  void onFragmentStored(StreamFragment* fragment) override;

  bool initFromOptions(const std::uint8_t* bytes, std::uint32_t length);
  bool play(void* context, std::int32_t mode);
  void stop();
  void end(bool closing);
  void close();
  void armIdleTimer();
  // A fragment with no neighbour behind it: the server's fill-in (trusted,
  // no payer) or the IP-multicast intake (its account pays).
  int onServerFragmentMessage(const std::uint8_t* bytes, std::uint32_t length, std::uint64_t* numberOut,
                              RTMFPUtil::PartyAccount* payer = nullptr);
  // The publisher's stream metadata bytes (option 0), or null.
  [[nodiscard]] const RTMFPUtil::Data* getMetadata() const { return metadata_; }
  ~RecvCast() override;

 private:
  void chooseStartFromFirstRecord();
  std::uint32_t deliverMessageAt(StreamFragment* fragment, bool deliver);
  void onIdleTimer();
  static void idleTimerFired(RTMFPUtil::Timer*, std::uint32_t, RTMFPUtil::Object* context);

  RTMFPUtil::Data* metadata_ = nullptr;
  std::int32_t playMode_ = 0;
  // The pending message whose run was scanned (its first number, 0 none),
  // and the first number past the part found whole.
  std::uint64_t scanFirst_ = 0;
  std::uint64_t scanNext_ = 0;
  bool waiting_ = true;
  bool startChosen_ = false;
};

}  // namespace RTMFP
