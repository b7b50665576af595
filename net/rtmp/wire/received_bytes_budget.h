// net/rtmp/wire/received_bytes_budget.h: ReceivedBytesBudget, the one budget
// of the bytes one server makes a connection hold: the chunk reader's
// partial messages, and every received message from its routing until it
// is destroyed, in whichever queue it waits (the control channel, a
// stream's channels, hold queues or play buffer, the engine's list of
// messages for streams not known yet), its record included. The bytes are
// charged where they are stored and given back when they go; a charge past
// the limit is refused and the connection fails. The per-queue bounds that
// stay (message counts, the pending list's bytes, the partial messages'
// bytes) sit beneath it.
//
// Any thread charges and releases (atomics, no lock). The engine that
// makes the budget and each message charged to it hold it; it is freed
// when the last of them lets go, so a message may outlive its engine.
#pragma once
#include <atomic>
#include <cstdint>

#include "media/message/vl_message.h"

class ReceivedBytesBudget final : public VLMessageCharge {
 public:
  // What one server connection may make the client hold: a play buffer of
  // a minute of video at several megabits a second fits, with room for the
  // largest messages a server may send.
  static constexpr std::uint64_t kConnectionLimit = 64u << 20;

  // A new budget, held once by the caller.
  [[nodiscard]] static ReceivedBytesBudget* create(std::uint64_t limit = kConnectionLimit);
  // The caller lets go of its hold.
  void release();
  ReceivedBytesBudget(const ReceivedBytesBudget&) = delete;
  ReceivedBytesBudget& operator=(const ReceivedBytesBudget&) = delete;

  // Charges bytes; false (nothing charged) when they would pass the limit.
  [[nodiscard]] bool charge(std::uint64_t bytes);
  void refund(std::uint64_t bytes);
  // Charges the message's footprint until it is destroyed; false (nothing
  // charged) past the limit. A message already charged is left as it is.
  [[nodiscard]] bool chargeMessage(VLMessage& message);
  void releaseMessage(std::uint64_t bytes) override;

  [[nodiscard]] std::uint64_t held() const { return m_held.load(std::memory_order_relaxed); }
  [[nodiscard]] std::uint64_t limit() const { return m_limit; }

 private:
  explicit ReceivedBytesBudget(std::uint64_t limit) : m_limit(limit) {}
  ~ReceivedBytesBudget() = default;
  void drop();

  const std::uint64_t m_limit;
  std::atomic<std::uint64_t> m_held{0};
  std::atomic<std::uint64_t> m_holds{1};
};
