// fuzz/group_link.h: two RTMFP group members on the in-process switch, the
// peer linked to the member, for fuzz targets whose neighbour must have
// real flows: what the member answers queues on them, goes out and is
// acknowledged as the switch runs. A message that closes the link is
// followed by linking again.
#pragma once
#include <cstdint>
#include <vector>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/core/api_adapter.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "net/rtmfp/util/sockaddr.h"
#include "tests/net/rtmfp/core/core_test_support.h"
#include "tests/net/rtmfp/core/virtual_network.h"

namespace fuzz_group_link {

struct GroupMember {
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  RTMFP::IAPIAdapter api;
  rtmfp_test::VirtualHost* host = nullptr;
  RTMFP::PeerGroup* group = nullptr;
  std::vector<std::uint8_t> id;
};

class GroupLink {
 public:
  // Both join `groupName`, reporting to the adapters given; null groups
  // when a join fails.
  GroupLink(const char* groupName, RTMFP::IGroupAPIAdapter* memberAdapter, RTMFP::IGroupAPIAdapter* peerAdapter) {
    for (GroupMember* m : {&member, &peer}) {
      m->host = net.addHost();
      RTMFP::Instance* instance = m->host->start(&m->api, &m->crypto, &m->metadata);
      instance->setGroupsControllerFactory(&RTMFP::PeerGroupsController::make);
      m->group = static_cast<RTMFP::PeerGroup*>(
          instance->joinGroup(groupName, nullptr, m == &member ? memberAdapter : peerAdapter, nullptr));
      m->id = rtmfp_test::discriminatorOf(&m->crypto);
    }
  }

  // The member's neighbour object for the peer, or null.
  RTMFP::Neighbor* neighborOfPeer() {
    const RTMFPUtil::Data descriptor(peer.id.data(), std::uint32_t(peer.id.size()));
    return member.group->neighborFor(&descriptor);
  }

  // The member's side of the link, linked (again) when it is not; null when
  // linking fails.
  RTMFP::Neighbor* link() {
    RTMFP::Neighbor* found = neighborOfPeer();
    if (found != nullptr && found->isConnected()) return found;
    RTMFPUtil::Data descriptor(member.id.data(), std::uint32_t(member.id.size()));
    auto* address = new RTMFPUtil::Sockaddr();
    address->setSockaddr(reinterpret_cast<const sockaddr*>(&member.host->address()));
    RTMFPUtil::List addresses(&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull);
    addresses.append(address);
    address->release();
    peer.group->addPeer(&descriptor, &addresses, RTMFP::PeerGroup::kConnect);
    net.runFor(20000);
    found = neighborOfPeer();
    return found != nullptr && found->isConnected() ? found : nullptr;
  }

  rtmfp_test::VirtualNetwork net{185, {10, 10, 0, 0}};
  GroupMember member;
  GroupMember peer;
};

}  // namespace fuzz_group_link
