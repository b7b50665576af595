// net/rtmfp/groups/group_posting.cpp: a posting's data, holders and fetch.
#include "net/rtmfp/groups/group_posting.h"

#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/util/timer.h"

namespace RTMFP {

// Holds a posting's identifier, bytes, fetch state and charge, with a reference on each object it
// retains until the destructor gives it back. A posting can start as an identifier alone;
// needsFetch then tells whether to fetch, and setData ends that need.
GroupPosting::GroupPosting(RTMFPUtil::Data* id, std::uint32_t createdTime) : id_(id), createdTime_(createdTime) {
  id_->retain();
}

GroupPosting::~GroupPosting() {
  setFetchTimer(nullptr);
  setFetcher(nullptr);
  if (announcer != nullptr) announcer->forgetAnnounced(this);
  // Holders may hold postings in their pending sets: the cycle ends here.
  holders_.removeAll();
  if (data_ != nullptr) data_->release();
  id_->release();
  if (account_ != nullptr) {
    account_->refund(charged_);
    account_->release();
  }
}

bool GroupPosting::charge(RTMFPUtil::PartyAccount* account, std::uint32_t bytes) {
  // True here means the caller may go on, not that bytes were charged.
  if (account == nullptr || (account_ != nullptr && account_ != account)) return true;
  if (!account->tryCharge(bytes)) return false;
  if (account_ == nullptr) account_ = static_cast<RTMFPUtil::PartyAccount*>(account->retain());
  charged_ += bytes;
  return true;
}

bool GroupPosting::setData(const std::uint8_t* bytes, std::uint32_t length) {
  // Later bytes are ignored, yet the call still succeeds.
  if (data_ == nullptr) {
    auto* copy = new RTMFPUtil::Data();
    if (!copy->init(bytes, length, 0)) {
      copy->release();
      return false;
    }
    data_ = copy;
  }
  flags |= kHasData;
  return true;
}

bool GroupPosting::needsFetch(std::uint32_t now) const {
  // Created at 1000, a posting can be fetched at 120999 but not at 121000; the signed difference
  // allows for clock wrap.
  return !hasData() && fetcher_ == nullptr && fetchTimer_ == nullptr &&
         std::int32_t(now - (createdTime_ + kFetchWindow)) < 0;
}

void GroupPosting::setFetcher(Neighbor* neighbor) {
  // Retaining first keeps the neighbour alive when it is already the fetcher.
  if (neighbor != nullptr) neighbor->retain();
  if (fetcher_ != nullptr) fetcher_->release();
  fetcher_ = neighbor;
}

// The timer holds the posting; cancelling it lets the posting go.
void GroupPosting::setFetchTimer(RTMFPUtil::Timer* timer) {
  if (fetchTimer_ != nullptr && fetchTimer_ != timer) fetchTimer_->cancel();
  fetchTimer_ = timer;
}

}  // namespace RTMFP
