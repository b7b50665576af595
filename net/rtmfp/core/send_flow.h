// net/rtmfp/core/send_flow.h: the sending end of a flow. The application
// queues messages; the flow cuts them into numbered fragments, writes them
// as user data chunks in its session's write opportunities, abandons
// fragments whose lifetime ran out (moving the forward sequence number the
// receiver may skip to), removes what the receiver acknowledges, probes a
// receiver that advertises no buffer, gives up everything on the
// receiver's flow exception, and sends a final fragment when closed.
//
// Before it has a session the flow waits in the instance's set of waiting
// flows with candidate sessions opening toward its peer; it binds to the
// first that opens and takes its id from the session's send-flow list.
//
// User data chunk 0x10: flags (0x80 options, 0x30 fragment control: 0x00
// whole, 0x10 first, 0x30 middle, 0x20 last; 0x02 abandoned, 0x01 final),
// VLU flow id, VLU sequence number, VLU forward offset, [options, 0x00],
// data. 0x11 (next fragment in the same packet): flags, [options], data.
// Acknowledgements 0x50 (bitmap) and 0x51 (ranges) are read in onAck.
#pragma once
#include <cstdint>

#include "net/rtmfp/core/flow.h"
#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/party_account.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/sorted_collection.h"
#include "net/rtmfp/util/timer.h"

struct sockaddr;

namespace RTMFP {

class RecvFlow;
class SendFlow;

// The time limits shared by a message's fragments: [0] from queueing while
// never sent, [1] from the first transmission; -2 means none. It also
// holds the message's charge to its flow's account, given back when the
// last fragment of the message is freed (acknowledged or abandoned).
class SendDataLifetime : public RTMFPUtil::Object {
 public:
  static constexpr std::int32_t kNoLimit = -2;
  explicit SendDataLifetime(const std::int32_t* limits);
  ~SendDataLifetime() override;
  void holdCharge(RTMFPUtil::PartyAccount* account, std::uint64_t bytes);
  std::int32_t limits[2] = {kNoLimit, kNoLimit};
  std::uint8_t flags = 0;  // bit 0 limits present, bit 1 abandoned
  RTMFPUtil::PartyAccount* account = nullptr;
  std::uint64_t charged = 0;
};

// One queued fragment.
class SendData : public RTMFPUtil::Object {
 public:
  static constexpr std::uint8_t kFlagOptions = 0x80;
  static constexpr std::uint8_t kFragmentMask = 0x30;
  static constexpr std::uint8_t kFirst = 0x10;
  static constexpr std::uint8_t kLast = 0x20;
  static constexpr std::uint8_t kMiddle = 0x30;
  static constexpr std::uint8_t kAbandoned = 0x02;
  static constexpr std::uint8_t kFinal = 0x01;

  SendData(SendFlow* flow, const std::uint8_t* bytes, std::uint32_t length, std::uint64_t sequenceNumber,
           std::uint8_t chunkFlags, SendDataLifetime* lifetime, std::uint32_t time);
  ~SendData() override;

  // Expired (and then marked abandoned) by its lifetime at `time`.
  bool checkExpired(std::uint32_t time);
  void noteSent(std::uint32_t time, std::uint64_t transmissionSequence);
  [[nodiscard]] bool isInFlight() const { return inFlightIndex > 0; }
  [[nodiscard]] bool wasSent() const { return transmissionSequenceNumber != 0; }
  void abandon() { lifetime->flags |= 2; }
  // Size in the session's in-flight total.
  static std::int32_t flightSize(RTMFPUtil::Object* object);
  static std::int32_t payloadSize(RTMFPUtil::Object* object);

  RTMFPUtil::Data payload;
  std::uint64_t sequenceNumber;
  SendFlow* const flow;
  std::uint64_t transmissionSequenceNumber = 0;
  std::int32_t lossCount = 0;
  std::int32_t transmissions = 0;
  std::uint32_t chunkLength = 0;
  std::uint32_t bytesInFlight = 0;
  std::int32_t inFlightIndex = -1;
  SendDataLifetime* lifetime;
  std::uint32_t queueTime;
  std::uint32_t firstSendTime;
  std::uint8_t chunkFlags;
};

class SendFlow : public Flow {
 public:
  static constexpr std::uint32_t kMaxFragment = 1164;
  // The least payload a fragment carries beside the flow's options; options
  // that would leave less are refused.
  static constexpr std::uint32_t kMinFragmentPayload = 64;
  static constexpr std::uint32_t kInitialPeerBuffer = 0x10000;
  static constexpr std::uint32_t kInitialProbeInterval = 1000;
  static constexpr std::uint32_t kMaxProbeInterval = 60000;
  static constexpr std::int32_t kLingerTime = 130000;
  static constexpr std::uint64_t kOptionMetadata = 0x00;
  static constexpr std::uint64_t kOptionReturnAssociation = 0x0a;
  // What a queued fragment holds beside its payload (its record, buffer
  // and queue entry), charged to the flow's account with the payload.
  static constexpr std::uint32_t kFragmentCost = 192;

  SendFlow(Instance* instance, void* context, RTMFPUtil::Data* endpointDiscriminator, RTMFPUtil::Data* options,
           std::uint32_t bufferCapacity, std::int32_t priority);
  ~SendFlow() override;

  [[nodiscard]] bool isOpen() const override { return (flags_ & kOpen) != 0; }
  void close() override;
  [[nodiscard]] double idleDeliveryRatio() const override;
  void onFarAddressChanged() override;

  // Application operations. `limits` points to two lifetimes or is null.
  // A message that does not fit the flow's account is refused (false).
  bool queueMessage(const void* bytes, std::uint32_t length, const std::int32_t* limits);
  // The remote party the flow's queued bytes are charged to, from the next
  // message on; null charges nobody.
  void setAccount(RTMFPUtil::PartyAccount* account);
  [[nodiscard]] RTMFPUtil::PartyAccount* account() const { return account_; }
  [[nodiscard]] std::uint32_t getBufferedSize() const { return std::uint32_t(queue_.total()); }
  // False after the first message, or when the options would leave a
  // fragment less than kMinFragmentPayload bytes of payload.
  bool addOption(std::uint64_t type, const void* bytes, std::uint32_t length);
  bool setReturnAssociation(RecvFlow* recvFlow);
  [[nodiscard]] bool isWritable() const;
  void notifyWhenWritable();

  // Binding (the instance and sessions call these).
  void open(const sockaddr* const* addresses, std::uint32_t count, std::int32_t delay, std::int32_t step);
  void onSessionStateChanged(Session* session, Session* mergedInto, const RTMFPUtil::Data* discriminator,
                             const RTMFPUtil::Sockaddr* address);
  void bindToSession(Session* session);
  void onCandidateSessionFailed(Session* session);
  void fail();
  void setFlowId(std::uint32_t id) { flowId_ = id; }
  [[nodiscard]] std::uint32_t flowId() const { return flowId_; }

  // Called by the session.
  // 0 nothing to send, 1 something did not fit, 2 wrote.
  int transmit(std::uint32_t time);
  bool onAck(int chunkType, std::uint32_t peerBuffer, std::uint64_t cumulativeAck, const std::uint8_t* position,
             const std::uint8_t* end, std::uint64_t* highestTransmission);
  void onException(std::uint32_t code);
  void onFragmentLost(SendData* fragment);
  void onWritableWorkItem();

  [[nodiscard]] std::uint64_t forwardBase() const { return forwardBase_; }
  [[nodiscard]] std::uint64_t nextSequenceNumber() const { return nextSequenceNumber_; }
  [[nodiscard]] std::uint32_t bytesInFlight() const { return bytesInFlight_; }
  [[nodiscard]] std::uint32_t peerBufferAvailable() const { return peerBufferAvailable_; }
  [[nodiscard]] std::uint32_t probeInterval() const { return probeInterval_; }
  [[nodiscard]] std::int32_t priority() const { return priority_; }
  [[nodiscard]] const RTMFPUtil::Data* options() const { return options_; }
  [[nodiscard]] const RTMFPUtil::List& queue() const { return queue_; }
  [[nodiscard]] bool isLingering() const { return (flags_ & kLingering) != 0; }

 private:
  static constexpr std::uint8_t kOpen = 1;
  static constexpr std::uint8_t kLingering = 2;
  static constexpr std::uint8_t kException = 4;
  static constexpr std::uint8_t kWantsWritable = 8;
  static constexpr std::uint8_t kWritablePosted = 16;

  bool requestTransmission();
  bool writeFragment(SendData* fragment, std::uint32_t time, bool abbreviated, bool suppressOptions);
  bool onAckHeader(std::uint32_t peerBuffer, std::uint64_t cumulativeAck, std::uint64_t* highestTransmission);
  // Removes the acknowledged fragments in [start, end] from `cursor` on;
  // true while fragments remain after the cursor.
  bool removeAcked(std::int32_t* cursor, std::uint64_t start, std::uint64_t end, std::uint64_t* highestTransmission);
  [[nodiscard]] bool shouldProbe() const;
  static void onProbeTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onLingerTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  void checkLinger();
  void postWritableIfNeeded();
  void openCandidateSessions(const RTMFPUtil::List* addresses, std::int32_t delay, std::int32_t step);
  void dropCandidateSessions(Session* keep);
  void addCandidateSession(Session* session);
  void leaveWaiting();

  std::uint32_t flowId_ = 0;
  RTMFPUtil::Data* endpointDiscriminator_;
  RTMFPUtil::Data* options_ = nullptr;
  RTMFPUtil::Set* candidateAddresses_ = nullptr;
  RTMFPUtil::Set* candidateSessions_ = nullptr;
  RTMFPUtil::Timer* probeTimer_ = nullptr;
  std::uint32_t probeInterval_ = kInitialProbeInterval;
  std::uint32_t bufferCapacity_;
  std::uint32_t peerBufferAvailable_ = kInitialPeerBuffer;
  std::uint32_t bytesInFlight_ = 0;
  std::int32_t priority_;
  std::uint64_t nextSequenceNumber_ = 1;
  std::uint64_t forwardBase_ = 0;
  RTMFPUtil::SumList queue_;
  RTMFPUtil::PartyAccount* account_ = nullptr;
  std::uint8_t flags_ = kOpen;
};

}  // namespace RTMFP
