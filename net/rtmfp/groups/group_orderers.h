// net/rtmfp/groups/group_orderers.h: the orderers of the group layer. Three
// order member records for one computation: forward ring distance from a
// reference address, round-trip time of the bound neighbour (ties: the one
// farther from the reference first) and last-heard time. Three order
// neighbours ascending by replication send rate, receive rate and optimism
// rank; one instance of each serves the whole process.
#pragma once

#include "net/rtmfp/util/sorted_collection.h"
#include "net/rtmfp/util/uint256.h"

namespace RTMFP {

class RingOrderer : public RTMFPUtil::IOrderer {
 public:
  explicit RingOrderer(const RTMFPUtil::UINT256& reference) : reference_(reference) {}
  bool isOrderedBefore(RTMFPUtil::Key a, RTMFPUtil::Key b) const override;

 private:
  RTMFPUtil::UINT256 reference_;
};

// Only for records bound to a neighbour.
class LatencyOrderer : public RTMFPUtil::IOrderer {
 public:
  explicit LatencyOrderer(const RTMFPUtil::UINT256& reference) : reference_(reference) {}
  bool isOrderedBefore(RTMFPUtil::Key a, RTMFPUtil::Key b) const override;

 private:
  RTMFPUtil::UINT256 reference_;
};

class LastHeardOrderer : public RTMFPUtil::IOrderer {
 public:
  bool isOrderedBefore(RTMFPUtil::Key a, RTMFPUtil::Key b) const override;
};

RTMFPUtil::IOrderer* sendRateOrderer();
RTMFPUtil::IOrderer* receiveRateOrderer();
RTMFPUtil::IOrderer* optimismRankOrderer();

}  // namespace RTMFP
