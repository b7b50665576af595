// net/rtmfp/core/recv_flow.h: the receiving end of a flow the far end
// opened. It records which sequence numbers arrived (also moving over the
// numbers the sender gave up, through the forward sequence number),
// reassembles fragments into messages, hands complete messages to the
// application in order, as they complete, or holds them, advertises its
// free buffer in range acknowledgements, reports a rejection or closure
// with flow exception reports, and notices when the sender has finished.
//
// Range acknowledgement 0x51: VLU flow id, VLU buffer available in KiB,
// VLU cumulative ack, then per received range [s, e] above it (p the
// previous end, first the cumulative ack): VLU s - p - 2, VLU e - s.
// Flow exception report 0x5e: VLU flow id, VLU exception code.
//
// A peer may not make the flow hold without bound: fragments past the
// buffer capacity, too many stored fragments, or too many separate received
// ranges are dropped without being acknowledged, so the sender sends them
// again. The fragment that extends the in-order run is taken past the
// capacity, since only it lets a message larger than the buffer complete:
// by one flow of a session at a time (so that flows never wait on each
// other for ever), within kMaxMessageBytes.
#pragma once
#include <cstdint>

#include "net/rtmfp/core/flow.h"
#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/index_set.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/timer.h"

namespace RTMFP {

class SendFlow;

class RecvFlow : public Flow {
 public:
  // One stored fragment; first and last index name its run of consecutive
  // fragments (exact on the run's ends).
  class RecvData : public RTMFPUtil::Object {
   public:
    static constexpr std::uint8_t kFinal = 1;
    static constexpr std::uint8_t kFirst = 2;
    static constexpr std::uint8_t kLast = 4;
    static constexpr std::uint8_t kComplete = 8;
    static constexpr std::uint8_t kAbandoned = 16;
    RecvData(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t chunkFlags, std::uint64_t sequenceNumber);
    RTMFPUtil::Data payload;
    std::uint64_t sequenceNumber;
    std::int32_t firstIndex = 0;
    std::int32_t lastIndex = 0;
    std::uint8_t flags = 0;
  };

  enum DeliveryMode : std::int32_t { kInOrder = 0, kAsCompleted = 1, kHeld = 2 };
  static constexpr std::int32_t kCompletionLinger = 120000;
  // Limits against a peer that ignores the advertised buffer.
  static constexpr std::uint32_t kCapacitySlack = 65536;
  // What a session's flows may hold beyond their capacities together: the
  // 24-bit length of the messages the flows carry.
  static constexpr std::uint32_t kMaxMessageBytes = 1u << 24;
  static constexpr std::int32_t kMaxRanges = 1024;

  // The session creates the flow for a new flow id.
  RecvFlow(Session* session, std::uint64_t flowId, SendFlow* returnFlow, void* metadata, bool metadataAccepted);
  ~RecvFlow() override;

  [[nodiscard]] bool isOpen() const override { return (flags_ & kOpen) != 0; }
  void close() override { closeWithException(0); }
  void onFarAddressChanged() override;

  // Application operations.
  bool accept(std::uint32_t bufferCapacity, void* context, std::int32_t deliveryMode);
  bool setDeliveryMode(std::int32_t mode);
  [[nodiscard]] std::int32_t getDeliveryMode() const { return deliveryMode_; }
  [[nodiscard]] void* getMetadata() const { return metadata_; }
  [[nodiscard]] SendFlow* getReturnFlow() const;
  void closeWithException(std::uint32_t code);

  // Called by the session.
  void offerToApplication();
  // True when an acknowledgement is owed; false for data past the final
  // sequence number or data dropped for want of room.
  bool onData(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t chunkFlags, std::uint64_t sequenceNumber,
              std::uint64_t forwardSequenceNumber, std::uint32_t time);
  bool writeAckOrException();
  void onSessionClosed();
  void onDeliverWorkItem();

  [[nodiscard]] std::uint64_t flowId() const { return flowId_; }
  [[nodiscard]] std::uint64_t cumulativeAck() const { return cumulativeAck_; }
  [[nodiscard]] std::uint32_t bufferedSize() const { return std::uint32_t(reassembly_.total()); }
  [[nodiscard]] std::uint32_t advertisedKiB() const { return advertisedKiB_; }
  [[nodiscard]] const RTMFPUtil::IndexSet& receivedAbove() const { return receivedAbove_; }
  [[nodiscard]] std::uint64_t abandonedInWindow() const { return abandonedInWindow_; }
  [[nodiscard]] bool isComplete() const { return (flags_ & kCompleteFlow) != 0; }
  [[nodiscard]] bool isClosed() const { return (flags_ & kClosed) != 0; }
  [[nodiscard]] std::int32_t storedFragments() const { return reassembly_.count(); }

 private:
  static constexpr std::uint8_t kOpen = 1;
  static constexpr std::uint8_t kClosed = 2;
  static constexpr std::uint8_t kFinalSeen = 4;
  static constexpr std::uint8_t kCompleteFlow = 8;
  static constexpr std::uint8_t kPending = 16;
  static constexpr std::uint8_t kReportWithAcks = 32;
  static constexpr std::uint8_t kOwnsMetadata = 64;

  [[nodiscard]] bool isDuplicate(std::uint64_t n) const;
  [[nodiscard]] bool hasRoomFor(std::uint64_t n, std::uint32_t length) const;
  // Tells the session how much of the buffered data lies beyond the capacity.
  void noteExcess();
  void advanceCumulativeAck(std::uint64_t forward);
  std::int32_t insertFragment(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t chunkFlags,
                              std::uint64_t n);
  bool linkFragments(std::int32_t a, std::int32_t b);
  bool tryDeliver(std::int32_t node);
  void deliver(std::int32_t node);
  bool writeAck();
  void startExceptionTimer();
  void setAckNow();
  [[nodiscard]] RecvData* at(std::int32_t node) const { return static_cast<RecvData*>(reassembly_.objectAt(node)); }
  static void onCompletionTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onExceptionTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);

  void* metadata_;
  std::uint64_t flowId_;
  std::uint64_t cumulativeAck_ = 0;
  std::uint64_t finalSequenceNumber_ = 0;
  RTMFPUtil::IndexSet receivedAbove_;
  RTMFPUtil::SumList reassembly_;
  std::uint32_t bufferCapacity_ = 0;
  std::uint32_t excess_ = 0;  // bytes held beyond the capacity, as the session counts them
  std::uint32_t advertisedKiB_ = 0;
  std::uint32_t exceptionCode_ = 0;
  std::int32_t deliveryMode_ = kInOrder;
  SendFlow* returnFlow_;
  std::uint8_t flags_;
};

}  // namespace RTMFP
