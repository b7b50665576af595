// net/rtmfp/groups/swarm_request.h: one request of a neighbour's peer for
// an object, kept until the application answers or refuses it.
#pragma once
#include <cstdint>

#include "net/rtmfp/groups/neighbor.h"

namespace RTMFP {

class SwarmRequest : public RTMFPUtil::Object {
 public:
  SwarmRequest(Neighbor* neighbor, std::uint64_t index) : neighbor_(neighbor), index_(index) { neighbor_->retain(); }
  ~SwarmRequest() override { neighbor_->release(); }
  [[nodiscard]] Neighbor* neighbor() const { return neighbor_; }
  [[nodiscard]] std::uint64_t index() const { return index_; }
  bool done = false;

 private:
  Neighbor* neighbor_;
  std::uint64_t index_;
};

}  // namespace RTMFP
