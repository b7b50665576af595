// net/rtmfp/util/party_account.h: the byte budget of one remote party of
// the RTMFP layers (a group neighbour, a group's IP-multicast intake) as a
// counted object, so that what the party made this side hold can give its
// bytes back after the party itself is gone (a queued answer outlives the
// neighbour that asked for it). An account may stand under a parent (the
// group's total): a charge must fit both. Refusal is the one action past
// the limit; the owners decide what a refusal means for their path.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"
#include "net/transport/party_budget.h"

namespace RTMFPUtil {

class PartyAccount : public Object {
 public:
  explicit PartyAccount(std::uint64_t limit, PartyAccount* parent = nullptr) : budget_(limit), parent_(parent) {
    retainIfNotNull(parent_);
  }
  ~PartyAccount() override { releaseIfNotNull(parent_); }

  // Charges `bytes` here and in every parent when they fit in all; false,
  // and nothing charged, otherwise.
  [[nodiscard]] bool tryCharge(std::uint64_t bytes) {
    if (!budget_.fits(bytes) || (parent_ != nullptr && !parent_->tryCharge(bytes))) return false;
    budget_.charge(bytes);
    return true;
  }
  [[nodiscard]] bool fits(std::uint64_t bytes) const {
    return budget_.fits(bytes) && (parent_ == nullptr || parent_->fits(bytes));
  }
  // Gives back bytes charged before, here and in every parent.
  void refund(std::uint64_t bytes) {
    budget_.release(bytes);
    if (parent_ != nullptr) parent_->refund(bytes);
  }

  [[nodiscard]] std::uint64_t used() const { return budget_.used(); }
  [[nodiscard]] std::uint64_t limit() const { return budget_.limit(); }
  [[nodiscard]] std::uint64_t peak() const { return budget_.peak(); }
  void resetPeak() { budget_.resetPeak(); }
  [[nodiscard]] PartyAccount* parent() const { return parent_; }

  // Streams the party made this side open, for the owner's count bound.
  std::int32_t streamsOpened = 0;

 private:
  zemplar::PartyBudget budget_;
  PartyAccount* parent_;
};

}  // namespace RTMFPUtil
