// net/transport/party_budget.h: what one remote party (a peer's link, a
// server connection, an intake of datagrams) has made this side hold, in
// bytes, against one limit. The owner charges where the bytes are stored
// and gives them back where they are freed; the one action past the limit
// (refuse, drop that party's oldest, or close) is the owner's. Not locked:
// a budget lives on the thread of its party's protocol engine.
#pragma once
#include <cassert>
#include <cstdint>

namespace zemplar {

class PartyBudget {
 public:
  explicit PartyBudget(std::uint64_t limit) : limit_(limit) {}

  // Charges `bytes` when they fit under the limit; false (nothing charged)
  // when they do not.
  [[nodiscard]] bool tryCharge(std::uint64_t bytes) {
    if (!fits(bytes)) return false;
    charge(bytes);
    return true;
  }
  // Charges whatever the limit: for owners whose action past it is to drop
  // that party's oldest until it fits again (isOver says when).
  void charge(std::uint64_t bytes) {
    used_ += bytes;
    if (used_ > peak_) peak_ = used_;
  }
  void release(std::uint64_t bytes) {
    assert(bytes <= used_ && "released more than was charged");
    used_ -= bytes <= used_ ? bytes : used_;
  }

  [[nodiscard]] bool fits(std::uint64_t bytes) const { return bytes <= limit_ && used_ <= limit_ - bytes; }
  [[nodiscard]] bool isOver() const { return used_ > limit_; }
  [[nodiscard]] std::uint64_t used() const { return used_; }
  [[nodiscard]] std::uint64_t limit() const { return limit_; }
  // The most ever charged at once, for checks and statistics.
  [[nodiscard]] std::uint64_t peak() const { return peak_; }
  void resetPeak() { peak_ = used_; }

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::uint64_t peak_ = 0;
};

}  // namespace zemplar
