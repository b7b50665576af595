// net/rtmfp/core/multicast_data.h: the fragment records of a group's
// multicast stream. A stream keeps one record per fragment number it knows
// of: the fragment's bytes once they arrive, the neighbours known to hold
// it, and at most one pending request to a neighbour with its time-out.
// The group layer owns the streams, their neighbours and the policy of
// whom to ask; the classes here carry the fields and operations the
// records need, and the group layer completes them.
#pragma once
#include <cstdint>

#include "net/rtmfp/core/group.h"
#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/index_set.h"
#include "net/rtmfp/util/sorted_collection.h"
#include "net/rtmfp/util/timer.h"

namespace RTMFP {

class Instance;
class MulticastData;

// A neighbour in a multicast stream; records compare neighbours by identity.
class MulticastNeighbor : public RTMFPUtil::Object {};

class MulticastStream : public RTMFPUtil::Object {
 public:
  explicit MulticastStream(Group* group) : group_(group) { group_->retain(); }
  ~MulticastStream() override { group_->release(); }

  [[nodiscard]] Group* group() const { return group_; }
  [[nodiscard]] bool isActive() const { return active_ != 0; }
  void setActive(bool active) { active_ = active ? 1 : 0; }

  // Received bytes and fragments, apart for those nobody asked for.
  virtual void countReceivedFragment(std::uint32_t length, bool unrequested);
  [[nodiscard]] std::uint64_t requestedBytes() const { return requestedBytes_; }
  [[nodiscard]] std::uint64_t requestedFragments() const { return requestedFragments_; }
  [[nodiscard]] std::uint64_t unrequestedBytes() const { return unrequestedBytes_; }
  [[nodiscard]] std::uint64_t unrequestedFragments() const { return unrequestedFragments_; }

  // The group layer's reactions to a record's request ending and to
  // fragments announced as available; the stream keeps nothing of `set`.
  virtual void onRequestAnswered(MulticastData* record, MulticastNeighbor* neighbor) {}
  virtual void onRequestTimedOut(MulticastData* record, MulticastNeighbor* neighbor) {}
  virtual void onFragmentsAvailable(MulticastNeighbor* neighbor, const RTMFPUtil::IndexSet* set) {}

  // A single fragment number announced without a neighbour (by a server);
  // nothing while the stream is inactive.
  void addAvailableFragment(std::uint64_t fragmentNumber);

 private:
  Group* group_;
  std::uint8_t active_ = 0;
  std::uint64_t requestedBytes_ = 0;
  std::uint64_t requestedFragments_ = 0;
  std::uint64_t unrequestedBytes_ = 0;
  std::uint64_t unrequestedFragments_ = 0;
};

class MulticastData : public RTMFPUtil::Object {
 public:
  explicit MulticastData(MulticastStream* stream);
  ~MulticastData() override;

  // True when these bytes became the fragment's bytes; a delivery from the
  // asked neighbour ends the pending request either way.
  bool receiveData(MulticastNeighbor* neighbor, std::uint32_t control, std::uint32_t controlValue,
                   const std::uint8_t* bytes, std::uint32_t length);
  // One request at a time, timed out after `timeout` ms.
  bool startRequest(std::int32_t timeout, MulticastNeighbor* neighbor);
  static void onRequestTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);

  [[nodiscard]] MulticastStream* stream() const { return stream_; }
  [[nodiscard]] std::uint32_t control() const { return control_; }
  [[nodiscard]] std::uint32_t controlValue() const { return controlValue_; }
  [[nodiscard]] const RTMFPUtil::Data* fragmentBytes() const { return fragmentBytes_; }
  [[nodiscard]] const RTMFPUtil::Set& holders() const { return holders_; }
  [[nodiscard]] const RTMFPUtil::Set& askedNeighbors() const { return askedNeighbors_; }
  [[nodiscard]] MulticastNeighbor* askedNeighbor() const { return askedNeighbor_; }
  [[nodiscard]] RTMFPUtil::Timer* requestTimer() const { return requestTimer_; }

 private:
  void requestTimedOut();

  MulticastStream* stream_;
  std::uint32_t control_ = 0;
  std::uint32_t controlValue_ = 0;
  RTMFPUtil::Data* fragmentBytes_ = nullptr;
  RTMFPUtil::Set holders_{RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &Object::retainIfNotNull,
                          &Object::releaseIfNotNull};
  MulticastNeighbor* askedNeighbor_ = nullptr;
  RTMFPUtil::Timer* requestTimer_ = nullptr;
  RTMFPUtil::Set askedNeighbors_{RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &Object::retainIfNotNull,
                                 &Object::releaseIfNotNull};
};

}  // namespace RTMFP
