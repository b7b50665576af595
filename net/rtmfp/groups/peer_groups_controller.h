// net/rtmfp/groups/peer_groups_controller.h: the group engine of one
// instance: the local group address, the cheap generator every group of
// the instance draws its picks from, and the groups it makes when the
// instance joins one. Installed on an instance through its factory.
#pragma once
#include <cstdint>

#include "net/rtmfp/core/groups_controller.h"
#include "net/rtmfp/util/junky_random_source.h"
#include "net/rtmfp/util/uint256.h"

namespace RTMFP {

class PeerGroup;

class PeerGroupsController : public GroupsController {
 public:
  // The local group address comes from the instance's crypto adapter and
  // the generator's seed from its random bytes.
  explicit PeerGroupsController(Instance* instance);
  ~PeerGroupsController() override;

  // The factory to install on an instance.
  static GroupsController* make(Instance* instance);

  [[nodiscard]] const RTMFPUtil::UINT256& localAddress() const { return localAddress_; }
  std::uint32_t random() { return random_.next(); }
  static constexpr std::uint32_t randomMax() { return RTMFPUtil::JunkyRandomSource::maxValue(); }
  double randomFraction() { return double(random()) / double(randomMax()); }
  [[nodiscard]] std::uint32_t nowSeconds() const;

 protected:
  // The group adapter is an IGroupAPIAdapter; the authorization is the
  // group key (null: joins are not authenticated).
  Group* makeGroup(RTMFPUtil::Data* groupId, RTMFPUtil::Data* groupKey, void* groupAdapter, void* context) override;

 private:
  RTMFPUtil::UINT256 localAddress_;
  RTMFPUtil::JunkyRandomSource random_;
};

}  // namespace RTMFP
