// net/rtmfp/core/session.h: one RTMFP session, the keyed association between
// this endpoint and one far endpoint. It owns what is per peer: the far
// address and interface, both session ids, the key context and far
// certificate, the round-trip estimate, the retransmission timer, keepalives
// and the close handshake. The instance's session table holds one reference,
// every timer of the session another (until it ends), every flow that uses
// it one more (counted in flowRefs). Lifecycle, chunks and timing are in
// session.cpp; opening, keying and address changes in session_opening.cpp.
//
// States: S_IDLE -open-> S_IHELLO_SENT -IIKeying ready-> S_KEYING_SENT
// -RIKeying verified-> S_OPEN (the responder goes S_IDLE -> S_OPEN at once);
// close leads to S_NEARCLOSE, S_FARCLOSE_LINGER, S_OPEN_FAILED or S_CLOSED.
#pragma once
#include <cstdint>

#include "net/rtmfp/core/session_interface.h"
#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/sorted_collection.h"
#include "net/rtmfp/util/timer.h"

namespace RTMFP {

class RecvFlow;
class RHelloWorkItem;
class SendData;
class SendFlow;
class IIKeyingWorkItem;
class RIKeyingWorkItem;
class RHelloCookieChangeWorkItem;

class Session : public ISession {
 public:
  enum State : std::int32_t {
    S_IDLE = -1,
    S_IHELLO_SENT = 1,
    S_KEYING_SENT = 2,
    S_OPEN = 3,
    S_OPEN_FAILED = 4,
    S_NEARCLOSE = 5,
    S_FARCLOSE_LINGER = 6,
    S_CLOSED = 7,
  };
  enum CloseReason : int { CLOSE_NORMAL = 0, CLOSE_FAR = 1, CLOSE_ABORT = 2, CLOSE_ACKED = 3 };

  static constexpr std::uint32_t kInitialRTO = 3000;
  static constexpr std::uint32_t kMinimumRTO = 250;
  static constexpr std::uint32_t kBackoffCap = 10000;
  static constexpr std::uint32_t kInitialSmoothedRTT = 200;
  static constexpr std::uint32_t kInitialCwnd = 3072;
  static constexpr std::uint32_t kTimeoutCwndInFlight = 1024;
  static constexpr std::uint32_t kInitialSsthresh = 0x3FFFFFFF;
  static constexpr std::uint32_t kMaxChunkBytes = 1195;
  static constexpr std::uint32_t kOpenLimit = 95000;
  static constexpr std::int32_t kRepeatPeriod = 5000;
  static constexpr std::uint32_t kFarCloseLinger = 19000;
  static constexpr std::int32_t kHelloGap = 1500;
  static constexpr std::int32_t kMaxEarlyPackets = 12;
  static constexpr std::int32_t kMaxRedirectCandidates = 23;
  static constexpr std::uint32_t kMaxSampleTicks = 32766;
  static constexpr std::uint32_t kEchoWindow = 32000;
  static constexpr std::uint32_t kAddressCheckMaxAge = 132;
  static constexpr int kPriorities = 8;
  static constexpr int kAckPriority = 3;
  static constexpr std::uint32_t kAckDelay = 200;
  static constexpr std::uint32_t kMaxPacketsWithoutAck = 6;
  static constexpr std::int32_t kLossThreshold = 3;
  static constexpr std::uint32_t kLargeFlight = 67200;
  static constexpr std::uint32_t kMaxGrowthPerPacket = 1500;
  static constexpr std::uint32_t kTimeCriticalWindow = 800;
  static constexpr std::uint32_t kTimeCriticalReverseFloor = 1600;
  // Receive flows one session keeps at most, rejected ones included; data
  // for further new flows is ignored.
  static constexpr std::int32_t kMaxRecvFlows = 1024;
  // Bytes the session's receive flows hold beyond their capacities (data of
  // messages larger than a flow's buffer, still incomplete).
  [[nodiscard]] std::uint64_t recvExcess() const { return recvExcess_; }
  void addRecvExcess(std::int64_t delta) { recvExcess_ = std::uint64_t(std::int64_t(recvExcess_) + delta); }
  // The one receive flow that may hold past its capacity, or null; see
  // RecvFlow::hasRoomFor.
  [[nodiscard]] const RecvFlow* excessHolder() const { return excessHolder_; }
  void setExcessHolder(const RecvFlow* flow) { excessHolder_ = flow; }

  // Chunk types a session reads or sends.
  static constexpr int kChunkPing = 0x01;
  static constexpr int kChunkCloseRequest = 0x0c;
  static constexpr int kChunkForwardedIHello = 0x0f;
  // A forwarded IHello makes the instance send to an address the far end
  // names: one is answered per datagram, and at most this many in each
  // second of the session.
  static constexpr std::uint32_t kForwardedHellosPerSecond = 4;
  static constexpr int kChunkData = 0x10;
  static constexpr int kChunkNextData = 0x11;
  static constexpr int kChunkBufferProbe = 0x18;
  static constexpr int kChunkPingReply = 0x41;
  static constexpr int kChunkCloseAck = 0x4c;
  static constexpr int kChunkAck = 0x50;
  static constexpr int kChunkAckRanges = 0x51;
  static constexpr int kChunkFlowException = 0x5e;
  static constexpr int kChunkRIKeying = 0x78;
  static constexpr int kChunkCookieChange = 0x79;

  explicit Session(Instance* instance);
  ~Session() override;

  // ISession.
  int sendQueued(std::int32_t interfaceHandle, std::int32_t platformInterfaceId, int priority) override;
  RTMFPUtil::Object* getSessionKey(std::uint32_t, int) override { return keyed_ ? keyContext_ : nullptr; }
  bool prepareHeader(bool sessionForm) override;
  void onPacketChunks(const RTMFPUtil::Sockaddr* address, std::uint32_t sessionId,
                      std::int32_t interfaceHandle) override;
  void onUndecryptablePacket(const RTMFPUtil::Sockaddr* address, std::int32_t interfaceHandle,
                             const std::uint8_t* bytes, std::uint32_t length) override;

  void setNearSessionId(std::uint32_t id) { nearSessionId_ = id; }
  // Idempotent but for CLOSE_ABORT, which always reaches a terminal state.
  void close(int reason);
  // Flow use, counted apart from the object's references: the last
  // release of an open session starts its idle limit; of one still sending
  // IHellos, aborts it.
  void acquireUse();
  void releaseUse();
  // Sends one chunk at once, alone in a packet of this session.
  void sendChunk(int type, const std::uint8_t* body, std::uint32_t length);
  // Flows.
  [[nodiscard]] SendFlow* sendFlowAt(std::uint64_t flowId) const;
  bool addSendFlow(SendFlow* flow);
  void removeSendFlow(SendFlow* flow, std::uint32_t flowId);
  [[nodiscard]] RecvFlow* recvFlowAt(std::uint64_t flowId) const;
  void removeRecvFlow(std::uint64_t flowId, RecvFlow* flow);
  [[nodiscard]] std::int32_t recvFlowCount() const { return recvFlows_.count(); }
  [[nodiscard]] std::int32_t sendFlowCount() const { return sendFlows_.count(); }

  // Transmission. A send flow asks to be scheduled when it has something
  // to send; fragments it writes go in flight until acknowledged or lost.
  bool scheduleFlow(SendFlow* flow, int priority);
  bool requestWritesForQueues();
  bool addInFlight(SendData* fragment);
  void removeInFlight(SendData* fragment);
  [[nodiscard]] std::uint32_t bytesInFlight() const { return std::uint32_t(inFlight_.total()); }
  [[nodiscard]] std::int32_t fragmentsInFlight() const { return inFlight_.count(); }
  [[nodiscard]] std::uint64_t transmissionSequence() const { return transmissionSequence_; }
  void noteTimeCriticalSend(std::uint32_t now);
  // Acknowledgements: a receive flow owes one; ackNow sends it without delay.
  void setAckNow() { ackNow_ = true; }
  void scheduleAck(RecvFlow* flow);
  void armRetransmitTimer();
  // Loss detection and the window after a packet with acknowledgements.
  void onAcksProcessed(std::uint64_t highestAcked, std::uint32_t flightBefore);
  void updateCongestionWindow(std::uint32_t flightBefore, bool lost);
  [[nodiscard]] bool mayGrowNormally() const;
  [[nodiscard]] std::uint32_t ackedBytes() const { return ackedBytes_; }
  [[nodiscard]] bool isCwndOverride() const { return cwndOverride_; }
  [[nodiscard]] std::uint32_t packetsSinceAck() const { return packetsSinceAck_; }

  [[nodiscard]] bool matchesEndpointDiscriminator(const RTMFPUtil::Data* discriminator) const;
  [[nodiscard]] bool isOpeningAddress(const RTMFPUtil::Sockaddr* address) const;
  // An empty ping; the retransmission timer then watches for its answer.
  void sendKeepalive();
  // Setting the keepalive period pings at once when it is due.
  void setKeepalivePeriod(std::uint32_t ms);
  void setRetransmitLimit(std::uint32_t ms) { retransmitLimit_ = ms; }

  // Opening as initiator (tests and send flows drive these).
  void open(const RTMFPUtil::Data* discriminator);
  void addOpenAddress(const RTMFPUtil::Sockaddr* address, std::int32_t startDelay);
  // Handshake chunks routed to this session; true goes on with the packet.
  bool onRedirect(const RTMFPUtil::Sockaddr* sender, const RTMFPUtil::List* addresses);
  bool onRHello(const std::uint8_t* cookie, std::uint32_t cookieLength, const std::uint8_t* certificate,
                std::uint32_t certificateLength, const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle);
  // Work-item stages (the instance's dispatcher calls them).
  void buildIIKeying(RHelloWorkItem* item);
  void onIIKeyingReady(RHelloWorkItem* item);
  void rebuildIIKeying(RHelloCookieChangeWorkItem* item);
  void restartIIKeying(RHelloCookieChangeWorkItem* item);
  void checkRIKeying(RIKeyingWorkItem* item);
  void onOpened(RIKeyingWorkItem* item);
  // Responder.
  void openAsResponder(IIKeyingWorkItem* item);
  bool onDuplicateIIKeying(RTMFPUtil::Object* certificate, std::uint32_t initiatorSessionId,
                           const RTMFPUtil::Data* keyingComponent);
  void buildRIKeying(IIKeyingWorkItem* item);
  void sendRIKeying(IIKeyingWorkItem* item);
  void notifyFarAddressChanged();

  [[nodiscard]] State state() const { return state_; }
  [[nodiscard]] std::uint32_t nearSessionId() const { return nearSessionId_; }
  [[nodiscard]] std::uint32_t farSessionId() const { return farSessionId_; }
  [[nodiscard]] const RTMFPUtil::Sockaddr* farAddress() const { return &farAddress_; }
  [[nodiscard]] std::int32_t interfaceId() const { return interfaceId_; }
  [[nodiscard]] bool isInitiator() const { return initiator_; }
  [[nodiscard]] bool isKeyed() const { return keyed_; }
  [[nodiscard]] RTMFPUtil::Object* farCertificate() const { return farCertificate_; }
  [[nodiscard]] const RTMFPUtil::Data* farIdentity() const { return farIdentity_; }
  [[nodiscard]] std::int32_t flowRefs() const { return flowRefs_; }
  [[nodiscard]] std::uint32_t lastSendTime() const { return lastSendTime_; }
  [[nodiscard]] bool isWaitingForProgress() const { return waitingForProgress_; }
  [[nodiscard]] bool isKeepalivePending() const { return keepalivePending_; }
  [[nodiscard]] std::uint32_t rto() const { return rto_; }
  [[nodiscard]] std::uint32_t computedRTO() const { return computedRTO_; }
  [[nodiscard]] std::uint32_t smoothedRTT() const { return smoothedRTT_; }
  [[nodiscard]] std::uint32_t rttVariation() const { return rttVariation_; }
  [[nodiscard]] std::uint32_t cwnd() const { return cwnd_; }
  [[nodiscard]] std::uint32_t ssthresh() const { return ssthresh_; }
  [[nodiscard]] std::uint32_t maxChunkBytes() const { return maxChunkBytes_; }
  // The buffer field of an acknowledgement in bytes: units of 1024 below
  // 0x400000, unlimited (0xFFFFFFFF) from there on.
  [[nodiscard]] static std::uint32_t bufferFieldToBytes(std::uint32_t field) {
    return field < 0x400000 ? field * 1024 : 0xFFFFFFFF;
  }

 private:
  friend class SessionOpenAddressState;
  friend class SessionIKeyingState;

  // Lifecycle.
  void teardown(bool final);
  void startOpenTimers();
  void cancelTimer(RTMFPUtil::Timer*& timer);
  RTMFPUtil::Timer* schedule(std::int32_t delay, std::int32_t period, RTMFPUtil::CallbackTimer::Function function);
  static void onOpenTimeout(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onNearCloseTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onCloseLingerTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onIdleTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onKeepaliveTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onRetransmitTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onOpenAddressTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onIIKeyingTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);

  // Chunks.
  bool onPing(const std::uint8_t* body, std::uint32_t length);
  bool onPingReply(const std::uint8_t* body, std::uint32_t length, const RTMFPUtil::Sockaddr* sender,
                   std::int32_t interfaceHandle);
  bool onCloseRequest(const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle);
  bool onCloseAck(const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle);
  bool onForwardedIHello(const std::uint8_t* body, std::uint32_t length);
  bool onDataChunk(const std::uint8_t* body, std::uint32_t length, std::uint32_t now);
  bool onNextDataChunk(const std::uint8_t* body, std::uint32_t length, std::uint32_t now);
  bool deliverUserData(std::uint8_t flags, const std::uint8_t* position, const std::uint8_t* end, std::uint32_t now,
                       std::uint64_t flowId, std::uint64_t sequence, std::uint64_t forward);
  bool onBufferProbe(const std::uint8_t* body, std::uint32_t length);
  bool onAck(int type, const std::uint8_t* body, std::uint32_t length);
  bool onFlowException(const std::uint8_t* body, std::uint32_t length);
  bool onRIKeying(const std::uint8_t* body, std::uint32_t length);
  bool onCookieChange(const std::uint8_t* body, std::uint32_t length);
  bool dispatchSessionChunk(int type, const std::uint8_t* body, std::uint32_t length,
                            const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle);

  // Timing and transmission.
  void onTimestamps(std::uint32_t now);
  void onTimeCritical(std::uint32_t now);
  void onRetransmitTimeout();
  bool writeData(int priority);
  bool writeAcks();
  void closeFlows();
  void clearInFlight();
  static void onAckTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onTcReceiveTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onTcSendTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);

  // Opening and address changes.
  [[nodiscard]] bool buildIIKeyingBody(const RTMFPUtil::Data* cookie, const RTMFPUtil::Data* component,
                                       RTMFPUtil::Data* out) const;
  // Ends a work item: the instance lets it go once the host has run it.
  void dropItem(RTMFPUtil::Object* item);
  void startIIKeyingSchedule();
  void sendAddressCheck(const RTMFPUtil::Sockaddr* address, std::int32_t interfaceHandle);
  [[nodiscard]] bool addressCheckHash(const std::uint8_t* head, const RTMFPUtil::Sockaddr* address,
                                      std::uint8_t* hash) const;
  [[nodiscard]] bool verifyAddressCheck(const std::uint8_t* body, std::uint32_t length,
                                        const RTMFPUtil::Sockaddr* sender);
  void setFarAddress(const RTMFPUtil::Sockaddr* address);
  void setInterface(std::int32_t interfaceHandle);
  bool requestWrite(int priority);

  State state_ = S_IDLE;
  std::uint32_t nearSessionId_ = 0;
  std::uint32_t farSessionId_ = 0;
  RTMFPUtil::Sockaddr farAddress_;
  std::int32_t interfaceId_ = -1;
  std::uint32_t retransmitLimit_;
  std::uint32_t idleLimit_;
  std::uint32_t nearCloseLinger_;
  std::uint32_t keepalivePeriod_;
  std::uint32_t computedRTO_ = kInitialRTO;
  std::uint32_t rto_ = kInitialRTO;
  std::uint32_t rttVariation_ = 0;
  std::uint32_t smoothedRTT_ = kInitialSmoothedRTT;
  std::uint32_t cwnd_ = kInitialCwnd;
  std::uint32_t ssthresh_ = kInitialSsthresh;
  std::uint32_t ackedBytes_ = 0;
  std::uint32_t packetsSinceAck_ = 0;
  std::uint32_t maxChunkBytes_ = kMaxChunkBytes;
  std::uint32_t lastSendTime_;
  std::uint32_t lastTimestampSent_ = 0xFFFFFFFF;
  std::uint32_t lastEchoSent_ = 0xFFFFFFFF;
  std::uint32_t lastAddressCheckSecond_ = 0;
  // Forwarded IHellos answered: whether this datagram had one, and how
  // many in the session's current second.
  bool forwardedHelloInPacket_ = false;
  std::uint32_t forwardedHelloSecond_ = 0;
  std::uint32_t forwardedHellosThisSecond_ = 0;
  std::uint32_t timestampReceivedAt_ = 0;
  std::uint32_t lastTimestampReceived_ = 0;
  std::uint32_t lastEchoReceived_ = 0xFFFFFFFF;
  std::int32_t flowRefs_ = 0;
  RTMFPUtil::Set* candidateAddresses_ = nullptr;
  RTMFPUtil::Data* farIdentity_ = nullptr;
  RTMFPUtil::Data* ihelloTag_ = nullptr;
  RTMFPUtil::Data* nearKeyComponent_ = nullptr;
  RTMFPUtil::Data* farKeyComponent_ = nullptr;
  RTMFPUtil::Data* keyingChunk_ = nullptr;
  RTMFPUtil::Object* farCertificate_ = nullptr;
  RTMFPUtil::Object* keyContext_ = nullptr;
  RTMFPUtil::List* earlyPackets_ = nullptr;
  // Timers are held by the instance's timer list; these are borrowed and
  // forgotten when the timer ends.
  RTMFPUtil::Timer* openTimer_ = nullptr;
  RTMFPUtil::Timer* retransmitTimer_ = nullptr;
  std::uint32_t retransmitDeadline_ = 0;
  std::uint32_t progressWaitStart_ = 0;
  RTMFPUtil::Timer* idleTimer_ = nullptr;
  RTMFPUtil::Timer* keepaliveTimer_ = nullptr;
  RTMFPUtil::Timer* ackTimer_ = nullptr;
  std::uint32_t lastAckTime_ = 0;
  RTMFPUtil::Timer* tcReceiveTimer_ = nullptr;
  std::uint32_t lastTcReceived_ = 0;
  std::uint32_t lastTcrReceived_ = 0;
  RTMFPUtil::Timer* tcSendTimer_ = nullptr;
  std::uint32_t lastTcSent_ = 0;
  std::uint64_t transmissionSequence_ = 1;
  std::uint64_t recvExcess_ = 0;
  const RecvFlow* excessHolder_ = nullptr;
  // A send flow's id is its node index here.
  RTMFPUtil::List sendFlows_{&Object::retainIfNotNull, &Object::releaseIfNotNull};
  RTMFPUtil::SparseArray recvFlows_;
  RTMFPUtil::Set ackPendingFlows_{RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &Object::retainIfNotNull,
                                  &Object::releaseIfNotNull};
  // Fragments in flight, summing their sizes on the wire.
  RTMFPUtil::SumList inFlight_;
  RTMFPUtil::List priorityQueues_[kPriorities] = {
      RTMFPUtil::List(&Object::retainIfNotNull, &Object::releaseIfNotNull),
      RTMFPUtil::List(&Object::retainIfNotNull, &Object::releaseIfNotNull),
      RTMFPUtil::List(&Object::retainIfNotNull, &Object::releaseIfNotNull),
      RTMFPUtil::List(&Object::retainIfNotNull, &Object::releaseIfNotNull),
      RTMFPUtil::List(&Object::retainIfNotNull, &Object::releaseIfNotNull),
      RTMFPUtil::List(&Object::retainIfNotNull, &Object::releaseIfNotNull),
      RTMFPUtil::List(&Object::retainIfNotNull, &Object::releaseIfNotNull),
      RTMFPUtil::List(&Object::retainIfNotNull, &Object::releaseIfNotNull)};
  bool ackNow_ = false;
  bool ackPending_ = false;
  bool cwndOverride_ = false;
  bool keyingVerified_ = false;
  bool keyed_ = false;
  bool rttValid_ = false;
  bool initiator_ = false;
  bool closing_ = false;
  bool finished_ = false;
  bool addressRegistered_ = false;
  bool keepalivePending_ = false;
  bool waitingForProgress_ = false;
  bool cookieChangeAllowed_ = true;
  bool discriminatorMatchedByCertificate_ = false;
  std::uint8_t addressCheckSeq_ = 0;
  std::uint8_t verifiedAddressCheckSeq_ = 0;
  // Per packet: the previous data chunk's flow, sequence and forward
  // sequence numbers, for 0x11.
  bool previousDataAccepted_ = false;
  bool packetHadData_ = false;
  bool packetHadAcks_ = false;
  std::uint64_t packetHighestAck_ = 0;
  std::uint64_t previousFlowId_ = 0;
  std::uint64_t previousSequence_ = 0;
  std::uint64_t previousForward_ = 0;
};

}  // namespace RTMFP
