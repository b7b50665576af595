// net/rtmfp/core/multicast_data.cpp: storing a multicast fragment's bytes,
// the pending request of a fragment with its time-out, and the announcement
// of a single available fragment.
#include "net/rtmfp/core/multicast_data.h"

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/util/release_pool.h"

namespace RTMFP {

// receiveData calls this only for bytes it stored from a neighbour, so duplicates and deliveries
// without a neighbour enter neither tally.
void MulticastStream::countReceivedFragment(std::uint32_t length, bool unrequested) {
  if (unrequested) {
    unrequestedBytes_ += length;
    ++unrequestedFragments_;
  } else {
    requestedBytes_ += length;
    ++requestedFragments_;
  }
}

void MulticastStream::addAvailableFragment(std::uint64_t fragmentNumber) {
  if (!isActive()) return;
  RTMFPUtil::IndexSet set;
  set.addIndex(fragmentNumber);
  onFragmentsAvailable(nullptr, &set);
}

MulticastData::MulticastData(MulticastStream* stream) : stream_(stream) { stream_->retain(); }

MulticastData::~MulticastData() {
  Object::releaseIfNotNull(fragmentBytes_);
  Object::releaseIfNotNull(askedNeighbor_);
  stream_->release();
}

// Suppose A was asked but B delivers first: B's bytes are stored and counted as unrequested, and
// A's request stays pending. When A delivers, the request ends as answered, but nothing is stored
// or counted and the result is false.
bool MulticastData::receiveData(MulticastNeighbor* neighbor, std::uint32_t control, std::uint32_t controlValue,
                                const std::uint8_t* bytes, std::uint32_t length) {
  // The extra reference keeps this record alive until return, even if a stream hook drops the last
  // other one.
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  bool answered = false;
  bool unrequested = true;
  if (neighbor != nullptr) {
    holders_.add(neighbor);
    if (neighbor == askedNeighbor_) {
      if (requestTimer_ != nullptr) {
        RTMFPUtil::Timer* timer = requestTimer_;
        requestTimer_ = nullptr;
        timer->cancel();
      }
      // The reference taken by startRequest moves to the pool, so the neighbour is still valid in
      // onRequestAnswered.
      hold.add(askedNeighbor_);
      askedNeighbor_ = nullptr;
      answered = true;
      unrequested = false;
    }
  }
  bool stored = false;
  if (fragmentBytes_ == nullptr) {
    fragmentBytes_ = new RTMFPUtil::Data(bytes, length);
    control_ = control;
    controlValue_ = controlValue;
    stored = true;
  }
  if (answered) stream_->onRequestAnswered(this, neighbor);
  if (neighbor != nullptr && stored) stream_->countReceivedFragment(length, unrequested);
  return stored;
}

bool MulticastData::startRequest(std::int32_t timeout, MulticastNeighbor* neighbor) {
  if (requestTimer_ != nullptr || askedNeighbor_ != nullptr) return false;
  requestTimer_ =
      stream_->group()->getInstance()->scheduleTimer(timeout, 0, &MulticastData::onRequestTimer, this, true);
  // The neighbour is recorded only once the timer exists, so a failed schedule leaves the record
  // free for another request.
  if (requestTimer_ == nullptr) return false;
  askedNeighbor_ = static_cast<MulticastNeighbor*>(Object::retainIfNotNull(neighbor));
  if (neighbor != nullptr && !askedNeighbors_.contains(neighbor)) askedNeighbors_.add(neighbor);
  return true;
}

void MulticastData::onRequestTimer(RTMFPUtil::Timer*, std::uint32_t, Object* context) {
  static_cast<MulticastData*>(context)->requestTimedOut();
}

// Both request fields are cleared before the hook runs, so the hook can call startRequest on this
// record at once; the pool keeps the neighbour alive meanwhile.
void MulticastData::requestTimedOut() {
  RTMFPUtil::ReleasePool hold;
  MulticastNeighbor* neighbor = hold.add(askedNeighbor_);
  requestTimer_ = nullptr;
  askedNeighbor_ = nullptr;
  stream_->onRequestTimedOut(this, neighbor);
}

}  // namespace RTMFP
