// Members of one group, each an instance on the in-process switch with a
// virtual clock: joins through one bootstrap member until every member has
// its true ring successor and predecessor as neighbours (also with loss
// and reordering), postings flooded to all of them and objects replicated;
// and a few members on loopback UDP.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "net/rtmfp/util/index_set.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/vlu.h"
#include "tests/net/rtmfp/core/udp_host.h"
#include "tests/net/rtmfp/core/virtual_network.h"

namespace {

using RTMFP::PeerGroup;
using RTMFPUtil::UINT256;

struct PostingLog : RTMFP::IGroupAPIAdapter {
  std::map<std::string, int> postings;
  std::map<std::uint64_t, int> objects;
  std::uint64_t vetoed = UINT64_MAX;
  bool vetoAll = false;
  bool serve = false;
  std::vector<std::uint64_t> asked;  // requests handed to the application, in order
  std::uint64_t fetchAsks = 0;  // go-aheads asked of the application
  bool onFetchSendNotify(PeerGroup*, void*, std::uint64_t index) override {
    ++fetchAsks;
    return !vetoAll && index != vetoed;
  }
  void onReplicationRequest(PeerGroup* group, void* context, std::uint64_t index, std::int32_t handle) override {
    asked.push_back(index);
    if (!serve) return IGroupAPIAdapter::onReplicationRequest(group, context, index, handle);
    const std::string object = "object " + std::to_string(index);
    group->writeRequestedObject(handle, reinterpret_cast<const std::uint8_t*>(object.data()),
                                std::uint32_t(object.size()));
  }
  // A received object is had from then on, and served to others.
  bool onObjectReceived(PeerGroup* group, void*, std::uint64_t index, const std::uint8_t* bytes,
                        std::uint32_t length) override {
    if (std::string(reinterpret_cast<const char*>(bytes), length) == "object " + std::to_string(index))
      ++objects[index];
    group->updateHave(index, index, true);
    return true;
  }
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
    // The members' picks are random: over 300 runs the clean switch took
    // 16 s of virtual time every time; with loss half the runs took 22 s
    // or less and the slowest 256 s, when a lost handshake left a member
    // waiting out its back-off. 400 s bounds both.
    const std::int64_t took = g.runUntilConverged(400000);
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

TEST(RtmfpGroupNetworkTest, SmallPostingsGoWholeAfterTheSendDelayAndLargerOnesAreFetched) {
  GroupNetwork g(23, {10, 10, 0, 0});
  g.addMembers(2, "G:delays");
  ASSERT_GE(g.runUntilConverged(60000), 0);
  PeerGroup* poster = g.members[0]->group;
  std::map<std::string, int>& got = g.members[1]->log.postings;
  // Ten bytes: sent whole, one send delay of 50 to 149 ms after posting
  // (plus the switch's 10 ms), each time the send timer starts afresh.
  std::uint64_t fastest = UINT64_MAX;
  std::uint64_t slowest = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string posting = "ten bytes" + std::string(1, char('A' + i));
    ASSERT_TRUE(poster->post(reinterpret_cast<const std::uint8_t*>(posting.data()), 10, false));
    const std::uint64_t start = g.net.now();
    while (got[posting] == 0 && g.net.now() - start < 1000) g.net.runFor(1);
    ASSERT_EQ(got[posting], 1);
    fastest = std::min(fastest, g.net.now() - start);
    slowest = std::max(slowest, g.net.now() - start);
    g.net.runFor(200);  // the send timer finds nothing more and stops
  }
  EXPECT_GE(fastest, 60u);
  EXPECT_LE(slowest, 159u);
  // Seventeen bytes are announced by their identifier and fetched, which
  // waits for the fetch delay (350 ms) after the announcement arrives.
  const std::string announced = "seventeen bytes!!";
  ASSERT_TRUE(poster->post(reinterpret_cast<const std::uint8_t*>(announced.data()), 17, false));
  g.net.runFor(300);
  EXPECT_EQ(got[announced], 0);
  g.net.runFor(1000);
  EXPECT_EQ(got[announced], 1);
}

TEST(RtmfpGroupNetworkTest, ObjectsReachEveryMemberFourRequestsAtATime) {
  GroupNetwork g(11, {10, 10, 0, 0});
  g.addMembers(12, "G:objects");
  ASSERT_GE(g.runUntilConverged(60000), 0);
  for (auto& m : g.members) m->log.serve = true;
  g.members[5]->log.vetoed = 7;
  g.members[0]->group->updateHave(1, 100, true);
  for (std::size_t i = 1; i < g.members.size(); ++i) g.members[i]->group->updateWant(1, 100, true);
  std::uint32_t mostOutstanding = 0;
  for (int step = 0; step < 12000; ++step) {
    g.net.runFor(10);
    for (auto& m : g.members) {
      const RTMFPUtil::List& ring = m->group->ringNeighbors();
      for (std::int32_t node = ring.nextIndex(0); node > 0; node = ring.nextIndex(node))
        mostOutstanding =
            std::max(mostOutstanding,
                     std::uint32_t(static_cast<RTMFP::Neighbor*>(ring.objectAt(node))->requested().indexCount()));
    }
  }
  EXPECT_LE(mostOutstanding, 4u);
  EXPECT_GT(mostOutstanding, 0u);
  for (std::size_t i = 1; i < g.members.size(); ++i) {
    SCOPED_TRACE(i);
    const std::map<std::uint64_t, int>& got = g.members[i]->log.objects;
    for (std::uint64_t index = 1; index <= 100; ++index) {
      const int expected = i == 5 && index == 7 ? 0 : 1;
      ASSERT_EQ(got.count(index) != 0 ? got.at(index) : 0, expected) << index;
    }
    // What was received is had; a veto drops the index from the wants.
    EXPECT_TRUE(g.members[i]->group->wantSet().isEmpty());
    EXPECT_EQ(g.members[i]->group->haveSet().indexCount(), i == 5 ? 99u : 100u);
  }
}

TEST(RtmfpGroupNetworkTest, VetoingEveryOneOfManyWantedObjectsEndsWithNothingWanted) {
  GroupNetwork g(13, {10, 10, 0, 0});
  g.addMembers(2, "G:vetoes");
  ASSERT_GE(g.runUntilConverged(60000), 0);
  // Each veto takes its index out of the wants; many of them in a row
  // must not nest one re-evaluation inside the other.
  g.members[1]->log.vetoAll = true;
  struct Case {
    const char* name;
    std::uint64_t step;  // the peer has every step-th index
  };
  for (const Case& c : {Case{"one long range", 1}, Case{"every other index", 2}}) {
    SCOPED_TRACE(c.name);
    constexpr std::uint64_t kLast = 2000;
    for (std::uint64_t index = 1; index <= kLast; index += c.step)
      g.members[0]->group->updateHave(index, c.step == 1 ? kLast : index, true);
    g.net.runFor(1000);  // what the peer has is known before anything is wanted
    const std::uint64_t asksBefore = g.members[1]->log.fetchAsks;
    g.members[1]->group->updateWant(1, kLast, true);
    g.net.runFor(15000);
    RTMFPUtil::IndexSet left;
    left.addIndexSet(&g.members[1]->group->wantSet());
    left.intersectWith(&g.members[0]->group->haveSet());
    EXPECT_TRUE(left.isEmpty());
    EXPECT_TRUE(g.members[1]->log.objects.empty());
    // Each index the peer has is put to the application once.
    EXPECT_EQ(g.members[1]->log.fetchAsks - asksBefore, g.members[0]->group->haveSet().indexCount());
    g.members[0]->group->updateHave(1, kLast, false);
    g.members[1]->group->updateWant(1, kLast, false);
  }
}

TEST(RtmfpGroupNetworkTest, RarestFirstAsksForTheObjectFewestNeighboursHave) {
  GroupNetwork g(17, {10, 10, 0, 0});
  g.addMembers(4, "G:rarest");
  ASSERT_GE(g.runUntilConverged(60000), 0);
  g.net.runFor(20000);
  PeerGroup* asking = g.members[0]->group;
  ASSERT_EQ(asking->ringNeighbors().count(), 3);
  for (auto& m : g.members) m->log.serve = true;
  // Index 3 is had by three neighbours, 5 by two, 7 by member 1 alone.
  g.members[1]->group->updateHave(3, 3, true);
  g.members[1]->group->updateHave(5, 5, true);
  g.members[1]->group->updateHave(7, 7, true);
  g.members[2]->group->updateHave(3, 3, true);
  g.members[3]->group->updateHave(3, 3, true);
  g.members[3]->group->updateHave(5, 5, true);
  g.net.runFor(500);
  asking->setReplicationStrategy(PeerGroup::kRarestFirst);
  for (std::uint64_t index : {3, 5, 7}) asking->updateWant(index, index, true);
  g.net.runFor(25000);
  ASSERT_FALSE(g.members[1]->log.asked.empty());
  EXPECT_EQ(g.members[1]->log.asked.front(), 7u);
  EXPECT_TRUE(asking->wantSet().isEmpty());
}

TEST(RtmfpGroupNetworkTest, ThreeRefusalsChokeThePeerAndRefuseItsQueuedRequests) {
  GroupNetwork g(19, {10, 10, 0, 0});
  g.addMembers(2, "G:refusals");
  ASSERT_GE(g.runUntilConverged(60000), 0);
  // Member 0 has what member 1 wants and refuses every request.
  g.members[0]->group->updateHave(1, 100, true);
  g.members[1]->group->updateWant(1, 100, true);
  const RTMFPUtil::List& ring = g.members[0]->group->ringNeighbors();
  ASSERT_EQ(ring.count(), 1);
  auto* link = static_cast<RTMFP::Neighbor*>(ring.first());
  const auto unchoked = [&] { return (link->replicationFlags & RTMFP::Neighbor::kLocalUnchoked) != 0; };
  int step = 0;
  while (!unchoked() && step++ < 2000) g.net.runFor(10);
  ASSERT_TRUE(unchoked());
  // Well before the next choke round: three requests reached the
  // application, the third refusal choked the peer, which still wants.
  g.net.runFor(3000);
  EXPECT_FALSE(unchoked());
  EXPECT_TRUE(link->peerIsInterested());
  EXPECT_EQ(g.members[0]->log.asked.size(), 3u);
  EXPECT_FALSE(g.members[1]->group->wantSet().isEmpty());
}

// The group's eight rate totals, in the order posting control and data
// received and sent, replication received and sent, routed received and sent.
std::vector<double> rateTotals(const PeerGroup* group) {
  return {group->postingControlReceiveRate(), group->postingDataReceiveRate(), group->postingControlSendRate(),
          group->postingDataSendRate(),       group->replicationReceiveRate(), group->replicationSendRate(),
          group->routedReceiveRate(),         group->routedSendRate()};
}

TEST(RtmfpGroupNetworkTest, RateTotalsSumTheNeighboursFlowsAndFollowTheTraffic) {
  GroupNetwork g(29, {10, 10, 0, 0});
  g.addMembers(3, "G:rates");
  ASSERT_GE(g.runUntilConverged(60000), 0);
  const std::vector<double> none(8, 0.0);
  // Linked, but no link has a posting, routed or replication flow yet.
  for (auto& m : g.members) EXPECT_EQ(rateTotals(m->group), none);

  // Objects 1 to 20 go from member 0 to the others.
  for (auto& m : g.members) m->log.serve = true;
  g.members[0]->group->updateHave(1, 20, true);
  for (std::size_t i = 1; i < g.members.size(); ++i) g.members[i]->group->updateWant(1, 20, true);
  for (int step = 0; step < 600 && !(g.members[1]->log.objects.size() == 20 && g.members[2]->log.objects.size() == 20);
       ++step)
    g.net.runFor(100);
  ASSERT_EQ(g.members[1]->log.objects.size(), 20u);
  ASSERT_EQ(g.members[2]->log.objects.size(), 20u);
  g.net.runFor(1000);
  EXPECT_GT(g.members[0]->group->replicationSendRate(), 0);
  EXPECT_GT(g.members[1]->group->replicationReceiveRate(), 0);
  EXPECT_GT(g.members[2]->group->replicationReceiveRate(), 0);

  // For 10 s member 0 routes 1000 bytes to both its neighbours and posts
  // 100 bytes every 100 ms: 10,000 bytes a second on each routed link.
  const std::string routed(1000, 'r');
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(g.members[0]->group->sendToNeighbor(2, reinterpret_cast<const std::uint8_t*>(routed.data()), 1000),
              PeerGroup::kSent);
    const std::string posting = "posting " + std::to_string(i) + std::string(90, 'p');
    EXPECT_TRUE(g.members[0]->group->post(reinterpret_cast<const std::uint8_t*>(posting.data()),
                                          std::uint32_t(posting.size()), false));
    g.net.runFor(100);
  }
  const std::vector<double> poster = rateTotals(g.members[0]->group);
  EXPECT_NEAR(poster[7], 20000, 1000);
  EXPECT_GT(poster[2], 0);  // announcements
  for (std::size_t i = 1; i < g.members.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<double> totals = rateTotals(g.members[i]->group);
    EXPECT_NEAR(totals[6], 10000, 500);
    EXPECT_GT(totals[0], 0);
    EXPECT_GT(totals[1], 0);
    // It routed nothing: neither of its links has a routed flow out.
    EXPECT_EQ(totals[7], 0);
  }

  // Quiet for 15 s: the posting and routed flows, measured over 5 s, are
  // back to 0, while the replication receive rate, over 30 s, still counts
  // the objects.
  g.net.runFor(15000);
  for (std::size_t i = 0; i < g.members.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<double> totals = rateTotals(g.members[i]->group);
    for (std::size_t k : {0u, 1u, 2u, 3u, 6u, 7u}) EXPECT_EQ(totals[k], 0) << k;
    if (i > 0) {
      EXPECT_GT(totals[4], 0);
    }
  }
  g.net.runFor(60000);
  for (auto& m : g.members) EXPECT_EQ(rateTotals(m->group), none);
}

// Members on real UDP sockets on loopback, each instance on its own thread.
TEST(RtmfpGroupNetworkTest, AFewMembersOnLoopbackUdpLinkUpAndPassAPosting) {
  struct UdpMember {
    RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
    RTMFP::RTMPMetadataAdapter metadata{true};
    RTMFP::IAPIAdapter api;
    PostingLog log;
    PeerGroup* group = nullptr;
    std::unique_ptr<rtmfp_test::UdpHost> host;  // goes first, before what its instance uses
  };
  // Runs the task on the member's thread and waits for it.
  const auto on = [](UdpMember& m, const std::function<void(RTMFP::Instance*)>& task) {
    std::promise<void> done;
    m.host->post([&](RTMFP::Instance* instance, std::int32_t) {
      task(instance);
      done.set_value();
    });
    done.get_future().wait();
  };
  constexpr int kMembers = 3;
  std::vector<std::unique_ptr<UdpMember>> members;
  for (int i = 0; i < kMembers; ++i) {
    auto m = std::make_unique<UdpMember>();
    m->host = std::make_unique<rtmfp_test::UdpHost>(&m->api, &m->crypto, &m->metadata);
    ASSERT_TRUE(m->host->isBound());
    m->host->start();
    UdpMember* member = m.get();
    on(*m, [member](RTMFP::Instance* instance) {
      instance->setGroupsControllerFactory(&RTMFP::PeerGroupsController::make);
      member->group = static_cast<PeerGroup*>(instance->joinGroup("G:udp", nullptr, &member->log, nullptr));
    });
    ASSERT_NE(m->group, nullptr);
    members.push_back(std::move(m));
  }
  std::vector<std::uint8_t> bootstrap;
  on(*members[0], [&](RTMFP::Instance*) { bootstrap = rtmfp_test::discriminatorOf(&members[0]->crypto); });
  const sockaddr_in bootstrapAddress = members[0]->host->address();
  for (int i = 1; i < kMembers; ++i)
    on(*members[i], [&, i](RTMFP::Instance*) {
      RTMFPUtil::Data descriptor(bootstrap.data(), std::uint32_t(bootstrap.size()));
      auto* address = new RTMFPUtil::Sockaddr();
      address->setSockaddr(reinterpret_cast<const sockaddr*>(&bootstrapAddress));
      RTMFPUtil::List addresses(&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull);
      addresses.append(address);
      address->release();
      EXPECT_TRUE(members[i]->group->addPeer(&descriptor, &addresses, PeerGroup::kConnect));
    });
  // The bootstrap member links up with every other; real seconds,
  // generously. (Two members that dial each other before either has heard
  // an address of the other wait for their join timeout: no server here
  // introduces them.)
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool linked = false;
  while (!linked && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    on(*members[0], [&](RTMFP::Instance*) { linked = members[0]->group->ringNeighbors().count() == kMembers - 1; });
  }
  EXPECT_TRUE(linked);
  const std::string posting = "seventeen bytes!!";
  on(*members[2], [&](RTMFP::Instance*) {
    EXPECT_TRUE(members[2]->group->post(reinterpret_cast<const std::uint8_t*>(posting.data()), 17, false));
  });
  bool delivered = false;
  while (linked && !delivered && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    delivered = true;
    for (int i = 0; i < 2; ++i)
      on(*members[i], [&, i](RTMFP::Instance*) { delivered = delivered && members[i]->log.postings[posting] == 1; });
  }
  EXPECT_TRUE(delivered);
  for (auto& m : members) on(*m, [](RTMFP::Instance* instance) { instance->shutdown(); });
}

// A peer outside the engine that opens group flows by hand.
struct Prober : RTMFP::IAPIAdapter {
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  int closed = 0;
  void onSendFlowClosed(RTMFP::SendFlow*, void*, std::uint64_t) override { ++closed; }
};

TEST(RtmfpGroupNetworkTest, JoinsAreCheckedBeforeAnyNeighbourIsMade) {
  enum Auth { kNone, kWrong, kRight };
  struct Case {
    const char* name;
    std::uint32_t metadataType;
    bool keyed;
    bool oneByte;
    Auth auth;
    bool accepted;
  };
  const Case cases[] = {
      {"one byte 0x01", 28, false, true, kNone, false},
      {"keyed, wrong authenticator", 28, true, false, kWrong, false},
      {"keyed, no authenticator", 28, true, false, kNone, false},
      {"keyed, right authenticator", 28, true, false, kRight, true},
      {"keyless, any authenticator", 28, false, false, kWrong, true},
      {"metadata type 19", 19, false, false, kNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<Prober>> probers;  // outlive the switch
    Member member;
    rtmfp_test::VirtualNetwork net(3, {10, 10, 0, 0});
    member.host = net.addHost();
    RTMFP::Instance* instance = member.host->start(&member.api, &member.crypto, &member.metadata);
    instance->setGroupsControllerFactory(&RTMFP::PeerGroupsController::make);
    const char* groupId = "G:join";
    member.group =
        static_cast<PeerGroup*>(instance->joinGroup(groupId, c.keyed ? "secret" : nullptr, &member.log, nullptr));
    ASSERT_NE(member.group, nullptr);

    probers.push_back(std::make_unique<Prober>());
    Prober& prober = *probers.back();
    rtmfp_test::VirtualHost* host = net.addHost();
    RTMFP::Instance* peer = host->start(&prober, &prober.crypto, &prober.metadata);
    const std::vector<std::uint8_t> target = rtmfp_test::discriminatorOf(&member.crypto);
    const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&member.host->address())};
    std::uint32_t type = c.metadataType;
    void* metadata = prober.metadata.makeMetadata(&type);
    RTMFP::SendFlow* flow = peer->openFlowToDiscriminator(addresses, 1, 0, target.data(), std::uint32_t(target.size()),
                                                          metadata, nullptr, 65536, 3);
    prober.metadata.release(metadata);
    ASSERT_NE(flow, nullptr);
    flow->retain();
    net.runFor(1000);
    RTMFPUtil::Data join;
    const std::uint8_t kind = 0x01;
    join.appendBytes(&kind, 1);
    if (!c.oneByte) {
      RTMFPUtil::appendOption(0, groupId, std::uint32_t(std::strlen(groupId)), &join);
      std::uint8_t authenticator[32] = {};
      if (c.auth == kRight) {
        std::uint8_t nonce[32];
        ASSERT_EQ(flow->getFarNonce(nonce, sizeof nonce), 32u);
        ASSERT_TRUE(prober.crypto.hmac(reinterpret_cast<const std::uint8_t*>("secret"), 6, nonce, 32, authenticator));
      }
      if (c.auth != kNone) RTMFPUtil::appendOption(1, authenticator, sizeof authenticator, &join);
      RTMFPUtil::appendOption(3, target.data(), std::uint32_t(target.size()), &join);
    }
    ASSERT_TRUE(flow->queueMessage(join.bytes(), join.length(), nullptr));
    // An accepted join makes a neighbour that connects back; the prober
    // speaks no group flows, so the link goes again soon after.
    const std::vector<std::uint8_t> self = rtmfp_test::discriminatorOf(&prober.crypto);
    RTMFPUtil::Data descriptor(self.data(), std::uint32_t(self.size()));
    bool neighbourMade = false;
    for (int ms = 0; ms < 3000; ++ms) {
      net.runFor(1);
      neighbourMade = neighbourMade || member.group->neighborFor(&descriptor) != nullptr;
    }
    EXPECT_EQ(neighbourMade, c.accepted);
    EXPECT_EQ(prober.closed, 1);
    flow->release();
    peer->shutdown();
    instance->shutdown();
  }
}

}  // namespace
