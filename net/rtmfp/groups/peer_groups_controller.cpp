// net/rtmfp/groups/peer_groups_controller.cpp: the group engine's state
// shared by the groups of one instance.
#include "net/rtmfp/groups/peer_groups_controller.h"

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/peer_group.h"

namespace RTMFP {

PeerGroupsController::PeerGroupsController(Instance* instance) : GroupsController(instance) {
  ICryptoAdapter* crypto = instance->getCryptoAdapter();
  if (!crypto->getOwnGroupAddress(&localAddress_)) localAddress_.setZero();
  std::uint32_t seed = 0;
  if (!crypto->randomBytes(&seed, sizeof seed)) seed = instance->getCurrentTime();
  seed %= randomMax();
  // The generator stays at 0 for ever from a seed of 0.
  random_.setSeed(seed != 0 ? seed : 1);
}

PeerGroupsController::~PeerGroupsController() = default;

GroupsController* PeerGroupsController::make(Instance* instance) { return new PeerGroupsController(instance); }

std::uint32_t PeerGroupsController::nowSeconds() const { return getInstance()->secondsCounter(); }

Group* PeerGroupsController::makeGroup(RTMFPUtil::Data* groupId, RTMFPUtil::Data* groupKey, void* groupAdapter,
                                       void* context) {
  auto* group = new PeerGroup(this, groupId, groupKey, static_cast<IGroupAPIAdapter*>(groupAdapter), context);
  if (group->startTimers()) return group;
  group->leave();
  group->release();
  return nullptr;
}

}  // namespace RTMFP
