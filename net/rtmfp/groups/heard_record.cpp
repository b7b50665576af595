// net/rtmfp/groups/heard_record.cpp: a member record's references.
#include "net/rtmfp/groups/heard_record.h"

#include "net/rtmfp/groups/neighbor.h"

namespace RTMFP {

// Balances a HeardRecord's references: the descriptor is held from construction to destruction,
// while setNeighbor retains the new neighbour before releasing the old, so that setting the same
// one again cannot free it.
HeardRecord::HeardRecord(RTMFPUtil::Data* descriptor, const RTMFPUtil::UINT256& address, std::int32_t now)
    : lastHeard(now), descriptor_(descriptor), address_(address) {
  descriptor_->retain();
}

HeardRecord::~HeardRecord() {
  setNeighbor(nullptr);
  descriptor_->release();
}

void HeardRecord::setNeighbor(Neighbor* neighbor) {
  if (neighbor != nullptr) neighbor->retain();
  if (neighbor_ != nullptr) neighbor_->release();
  neighbor_ = neighbor;
}

}  // namespace RTMFP
