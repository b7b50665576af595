// net/rtmfp/groups/neighbor.cpp: the link state the topology reads, and
// closing a link.
#include "net/rtmfp/groups/neighbor.h"

#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/util/release_pool.h"

namespace RTMFP {

Neighbor::Neighbor(PeerGroup* group, RTMFPUtil::Data* descriptor, const RTMFPUtil::UINT256& address,
                   std::uint32_t nowSeconds)
    : joinedTime(nowSeconds), lastProbeTime(nowSeconds), group_(group), descriptor_(descriptor), groupAddress_(address) {
  descriptor_->retain();
}

Neighbor::~Neighbor() { descriptor_->release(); }

void Neighbor::close() {
  if (isClosed()) return;
  // The group lets go of the neighbour while it is told.
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  const bool wasJoined = (linkFlags & kJoined) != 0;
  linkFlags |= kClosed;
  group_->onNeighborClosed(this, wasJoined);
}

void Neighbor::dropIfSettled(std::uint32_t nowSeconds) {
  if ((linkFlags & kJoined) != 0 && nowSeconds - joinedTime >= 45) close();
}

}  // namespace RTMFP
