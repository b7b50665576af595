// net/rtmp/wire/received_bytes_budget.cpp: the budget's charges and holds.
#include "net/rtmp/wire/received_bytes_budget.h"

ReceivedBytesBudget* ReceivedBytesBudget::create(std::uint64_t limit) { return new ReceivedBytesBudget(limit); }

void ReceivedBytesBudget::release() { drop(); }

void ReceivedBytesBudget::drop() {
  // Whoever takes the count from 1 to 0 frees the budget; nothing may touch it after that.
  if (m_holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool ReceivedBytesBudget::charge(std::uint64_t bytes) {
  std::uint64_t held = m_held.load(std::memory_order_relaxed);
  do {
    // Testing bytes first keeps the subtraction from wrapping, and no sum is formed that could
    // overflow. With a limit of 100 and 90 held, 10 passes and 11 is refused.
    if (bytes > m_limit || held > m_limit - bytes) return false;
  } while (!m_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

void ReceivedBytesBudget::refund(std::uint64_t bytes) { m_held.fetch_sub(bytes, std::memory_order_relaxed); }

bool ReceivedBytesBudget::chargeMessage(VLMessage& message) {
  if (message.charged()) return true;
  const std::uint64_t bytes = message.footprint();
  if (!charge(bytes)) return false;
  // This hold belongs to the message and is dropped in releaseMessage.
  m_holds.fetch_add(1, std::memory_order_relaxed);
  message.setCharge(this, bytes);
  return true;
}

void ReceivedBytesBudget::releaseMessage(std::uint64_t bytes) {
  // The refund must come first, since drop may delete this object.
  refund(bytes);
  drop();
}
