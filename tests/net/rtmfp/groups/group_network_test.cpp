// Members of one group, each an instance on the in-process switch with a
// virtual clock: joins through one bootstrap member until every member has
// its true ring successor and predecessor as neighbours (also with loss
// and reordering), and postings flooded to all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/sockaddr.h"
#include "tests/net/rtmfp/core/virtual_network.h"

namespace {

using RTMFP::PeerGroup;
using RTMFPUtil::UINT256;

struct PostingLog : RTMFP::IGroupAPIAdapter {
  std::map<std::string, int> postings;
  bool onPosting(PeerGroup* group, void* context, const std::uint8_t* bytes, std::uint32_t length) override {
    ++postings[std::string(reinterpret_cast<const char*>(bytes), length)];
    return IGroupAPIAdapter::onPosting(group, context, bytes, length);
  }
};

struct Member {
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  RTMFP::IAPIAdapter api;
  PostingLog log;
  rtmfp_test::VirtualHost* host = nullptr;
  PeerGroup* group = nullptr;
};

class GroupNetwork {
 public:
  GroupNetwork(std::uint64_t seed, rtmfp_test::VirtualNetwork::Conditions conditions) : net(seed, conditions) {}
  ~GroupNetwork() {
    for (auto& m : members) m->host->instance()->shutdown();
  }

  void addMembers(int count, const char* groupId) {
    for (int i = 0; i < count; ++i) {
      auto member = std::make_unique<Member>();
      member->host = net.addHost();
      RTMFP::Instance* instance = member->host->start(&member->api, &member->crypto, &member->metadata);
      instance->setGroupsControllerFactory(&RTMFP::PeerGroupsController::make);
      member->group = static_cast<PeerGroup*>(instance->joinGroup(groupId, nullptr, &member->log, nullptr));
      ASSERT_NE(member->group, nullptr);
      members.push_back(std::move(member));
    }
    // Everybody but the first learns of the first member only.
    const std::vector<std::uint8_t> bootstrap = rtmfp_test::discriminatorOf(&members[0]->crypto);
    RTMFPUtil::Data descriptor(bootstrap.data(), std::uint32_t(bootstrap.size()));
    auto* address = new RTMFPUtil::Sockaddr();
    address->setSockaddr(reinterpret_cast<const sockaddr*>(&members[0]->host->address()));
    RTMFPUtil::List addresses(&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull);
    addresses.append(address);
    address->release();
    for (std::size_t i = 1; i < members.size(); ++i)
      EXPECT_TRUE(members[i]->group->addPeer(&descriptor, &addresses, PeerGroup::kConnect));
  }

  // Whether every member has its ring successor and predecessor among its
  // neighbours.
  bool converged() const {
    std::vector<UINT256> ring;
    for (auto& m : members) ring.push_back(m->group->localAddress());
    std::sort(ring.begin(), ring.end(), [](const UINT256& a, const UINT256& b) { return a.isLessThan(b); });
    for (auto& m : members) {
      const UINT256& self = m->group->localAddress();
      std::size_t at = 0;
      while (!ring[at].isEqual(self)) ++at;
      const UINT256& successor = ring[(at + 1) % ring.size()];
      const UINT256& predecessor = ring[(at + ring.size() - 1) % ring.size()];
      bool hasSuccessor = false;
      bool hasPredecessor = false;
      const RTMFPUtil::List& neighbors = m->group->ringNeighbors();
      for (std::int32_t node = neighbors.nextIndex(0); node > 0; node = neighbors.nextIndex(node)) {
        const UINT256& a = static_cast<RTMFP::Neighbor*>(neighbors.objectAt(node))->groupAddress();
        hasSuccessor = hasSuccessor || a.isEqual(successor);
        hasPredecessor = hasPredecessor || a.isEqual(predecessor);
      }
      if (!hasSuccessor || !hasPredecessor) return false;
    }
    return true;
  }

  // Runs in steps of a second until converged; the virtual milliseconds
  // it took, or -1 past the limit.
  std::int64_t runUntilConverged(std::uint32_t limitMs) {
    const std::uint64_t start = net.now();
    while (net.now() - start < limitMs) {
      net.runFor(1000);
      if (converged()) return std::int64_t(net.now() - start);
    }
    return -1;
  }

  // The members' adapters outlive the switch's hosts and their instances.
  std::vector<std::unique_ptr<Member>> members;
  rtmfp_test::VirtualNetwork net;
};

TEST(RtmfpGroupNetworkTest, TwelveMembersFindTheirRingNeighboursThroughOneBootstrapMember) {
  struct Case {
    const char* name;
    rtmfp_test::VirtualNetwork::Conditions conditions;
  };
  const Case cases[] = {
      {"clean", {10, 10, 0, 0}},
      {"20% loss, reordered", {5, 60, 200, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupNetwork g(140, c.conditions);
    g.addMembers(12, "G:ring");
    // Seed 140 converges after 16 s (clean) and 40 s (lossy) of virtual
    // time; a minute bounds both, four topology periods.
    const std::int64_t took = g.runUntilConverged(60000);
    EXPECT_GE(took, 0);
  }
}

TEST(RtmfpGroupNetworkTest, PostingsReachEveryMemberOnceAndLargeOnesAreNotForwarded) {
  GroupNetwork g(7, {10, 10, 0, 0});
  g.addMembers(12, "G:posts");
  ASSERT_GE(g.runUntilConverged(60000), 0);
  // From now on member 1 hears nothing from the poster, member 0: what it
  // gets, its other neighbours forwarded.
  const sockaddr_in poster = g.members[0]->host->address();
  const sockaddr_in cutOff = g.members[1]->host->address();
  g.net.setFilter([&](const rtmfp_test::VirtualNetwork::Send& datagram) {
    const auto is = [](const sockaddr_in& a, const sockaddr_in& b) {
      return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
    };
    return (datagram.from == 0 && is(datagram.to, cutOff)) || (datagram.from == 1 && is(datagram.to, poster));
  });
  const std::string whole = "ten bytes!";
  const std::string announced = "seventeen bytes!!";
  const std::string large(16385, 'x');
  PeerGroup* group = g.members[0]->group;
  for (const std::string* text : {&whole, &announced, &large, &whole})
    EXPECT_TRUE(group->post(reinterpret_cast<const std::uint8_t*>(text->data()), std::uint32_t(text->size()), false));
  EXPECT_EQ(group->postingCount(), 3);  // the same bytes twice are one posting
  g.net.runFor(5000);
  EXPECT_TRUE(g.members[0]->log.postings.empty());
  for (std::size_t i = 1; i < g.members.size(); ++i) {
    SCOPED_TRACE(i);
    std::map<std::string, int>& got = g.members[i]->log.postings;
    EXPECT_EQ(got[whole], 1);
    EXPECT_EQ(got[announced], 1);
    EXPECT_EQ(got[large], i == 1 ? 0 : 1);
  }
}

}  // namespace
