// A group member against a hostile neighbour on the in-process switch: the
// neighbour joins honestly, then sends what no honest member would through
// flows of its own on the same link. The work and memory each kind of
// message may cost the member are bounded; work is read as processor time of
// the test's thread, which runs both ends and the switch.
#include <gtest/gtest.h>

#include <time.h>

#include <memory>
#include <random>
#include <vector>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/group_posting.h"
#include "net/rtmfp/groups/multicast_stream.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/vlu.h"
#include "tests/net/rtmfp/core/core_test_support.h"
#include "tests/net/rtmfp/core/virtual_network.h"

namespace rtmfp_hostile_neighbor_test {

using RTMFP::CastStream;
using RTMFP::Neighbor;
using RTMFP::PeerGroup;
using RTMFP::PeerGroupsController;
using RTMFP::RecvCast;
using RTMFP::SendFlow;
using Bytes = std::vector<std::uint8_t>;

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Plays every stream it is offered and counts what it gets, keeping no bytes.
struct CountingAdapter : RTMFP::IGroupAPIAdapter {
  std::vector<RecvCast*> streams;
  std::uint64_t messages = 0;
  std::uint64_t postings = 0;
  void onNewStream(PeerGroup*, void*, RecvCast* stream) override {
    streams.push_back(stream);
    stream->play(this, 0);
  }
  void onStreamMessage(CastStream*, void*, const std::uint8_t*, std::uint32_t, std::uint64_t,
                       std::uint32_t) override {
    ++messages;
  }
  bool onPosting(PeerGroup* group, void* context, const std::uint8_t* bytes, std::uint32_t length) override {
    ++postings;
    return IGroupAPIAdapter::onPosting(group, context, bytes, length);
  }
};

struct Member {
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  RTMFP::IAPIAdapter api;
  CountingAdapter log;
  rtmfp_test::VirtualHost* host = nullptr;
  PeerGroup* group = nullptr;
};

// The member (0) and the hostile neighbour (1), linked.
class HostileLink {
 public:
  HostileLink() : net(171, {10, 10, 0, 0}) {
    for (int i = 0; i < 2; ++i) {
      auto member = std::make_unique<Member>();
      member->host = net.addHost();
      RTMFP::Instance* instance = member->host->start(&member->api, &member->crypto, &member->metadata);
      instance->setGroupsControllerFactory(&PeerGroupsController::make);
      member->group = static_cast<PeerGroup*>(instance->joinGroup("G:hostile", nullptr, &member->log, nullptr));
      members.push_back(std::move(member));
    }
    const Bytes id = rtmfp_test::discriminatorOf(&members[0]->crypto);
    RTMFPUtil::Data descriptor(id.data(), std::uint32_t(id.size()));
    auto* address = new RTMFPUtil::Sockaddr();
    address->setSockaddr(reinterpret_cast<const sockaddr*>(&members[0]->host->address()));
    RTMFPUtil::List addresses(&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull);
    addresses.append(address);
    address->release();
    members[1]->group->addPeer(&descriptor, &addresses, PeerGroup::kConnect);
    net.runFor(20000);
  }
  ~HostileLink() {
    for (SendFlow* flow : flows) flow->release();
    for (auto& m : members) m->host->instance()->shutdown();
  }

  Member& member() { return *members[0]; }
  Member& hostile() { return *members[1]; }
  static Neighbor* onlyNeighbor(Member& m) {
    const RTMFPUtil::List& list = m.group->ringNeighbors();
    return list.count() == 1 ? static_cast<Neighbor*>(list.objectAt(list.nextIndex(0))) : nullptr;
  }
  bool linked() {
    Neighbor* mine = onlyNeighbor(member());
    Neighbor* theirs = onlyNeighbor(hostile());
    return mine != nullptr && theirs != nullptr && mine->isConnected() && theirs->isConnected() &&
           theirs->controlIn() != nullptr;
  }

  // A flow of the hostile neighbour's own, back on the link's session in
  // return association with `returnFlow` (a flow the member opened).
  SendFlow* open(std::uint32_t metadataType, RTMFP::RecvFlow* returnFlow) {
    SendFlow* flow = hostile().group->controller()->openGroupFlow(metadataType, returnFlow, nullptr, 1, nullptr);
    if (flow != nullptr) flows.push_back(static_cast<SendFlow*>(flow->retain()));
    return flow;
  }
  SendFlow* openOnLink(std::uint32_t metadataType) { return open(metadataType, onlyNeighbor(hostile())->controlIn()); }

  // Queues each message (refused ones wait for room) and runs the switch
  // until all went; the processor seconds the thread spent.
  double send(SendFlow* flow, const std::vector<Bytes>& messages, std::uint32_t settleMs = 2000) {
    const double started = threadSeconds();
    for (const Bytes& message : messages) {
      while (flow->getBufferedSize() > (1u << 20)) net.runFor(10);
      EXPECT_TRUE(flow->queueMessage(message.data(), std::uint32_t(message.size()), nullptr));
    }
    for (int waited = 0; waited < 600000 && flow->getBufferedSize() != 0; waited += 100) net.runFor(100);
    net.runFor(settleMs);
    return threadSeconds() - started;
  }

  std::vector<std::unique_ptr<Member>> members;
  std::vector<SendFlow*> flows;
  rtmfp_test::VirtualNetwork net;
};

Bytes withVlu(Bytes message, std::uint64_t value) {
  std::uint8_t encoded[10];
  const std::uint32_t used = RTMFPUtil::vluEncode(value, encoded);
  message.insert(message.end(), encoded, encoded + used);
  return message;
}

// A fragment message: flags, number, remaining count when flagged, payload.
Bytes fragment(std::uint8_t flags, std::uint64_t number, std::uint64_t remaining, std::uint32_t length) {
  Bytes message = withVlu({flags}, number);
  if ((flags & CastStream::kHasRemaining) != 0) message = withVlu(message, remaining);
  message.resize(message.size() + length, std::uint8_t(number));
  return message;
}

// The hostile neighbour publishes a stream the member plays (one that never
// idles out, if asked); the flow that carries its fragments to the member,
// once the member has asked for them.
SendFlow* openFragmentFlow(HostileLink& link, std::uint32_t windowMs, bool neverIdle = false) {
  RTMFP::SendCast* cast = link.hostile().group->publish(nullptr, 0);
  if (cast == nullptr) return nullptr;
  cast->setWindowDuration(windowMs);
  if (neverIdle) cast->setIdleTimeout(0);
  cast->attachNeighbors();
  cast->release();
  for (int i = 0; i < 100 && link.member().log.streams.empty(); ++i) link.net.runFor(100);
  link.net.runFor(2000);
  RTMFP::MulticastPeer* peer = cast->neighborFor(HostileLink::onlyNeighbor(link.hostile()), false);
  if (peer == nullptr || peer->controlIn() == nullptr) return nullptr;
  return link.open(PeerGroupsController::kStreamDataType, peer->controlIn());
}

// 40,000 in-order fragments pushed to a member that plays the stream: as
// whole one-fragment messages, or as one message whose last fragment never
// comes. The processor seconds the exchange took and what was stored.
struct Feed {
  double seconds;
  std::uint64_t stored;
  std::uint64_t delivered;
};
Feed feedFragments(bool endless) {
  HostileLink link;
  EXPECT_TRUE(link.linked());
  SendFlow* flow = openFragmentFlow(link, 8000);
  EXPECT_NE(flow, nullptr);
  if (flow == nullptr || link.member().log.streams.size() != 1) return {0, 0, 0};
  std::vector<Bytes> messages;
  for (std::uint64_t n = 1; n <= 40000; ++n) {
    if (!endless)
      messages.push_back(fragment(CastStream::kFirst, n, 0, 5));
    else
      messages.push_back(fragment(std::uint8_t((n == 1 ? CastStream::kFirst : 0) | CastStream::kHasRemaining), n,
                                  0xFFFFFFFF - (n - 1), 5));
  }
  const double seconds = link.send(flow, messages);
  return {seconds, link.member().log.streams[0]->storedCount(), link.member().log.messages};
}

TEST(RtmfpHostileNeighborTest, AMulticastMessageThatNeverEndsCostsLinearWork) {
  const Feed whole = feedFragments(false);
  const Feed endless = feedFragments(true);
  EXPECT_EQ(whole.delivered, 40000u);
  EXPECT_GT(endless.stored, 30000u);
  EXPECT_EQ(endless.delivered, 0u);
  // Each stored fragment must not walk the whole pending run again: the
  // endless message costs about what the whole messages cost (1.1 times, in
  // this thread's processor time), where the walks cost some twenty times
  // as much. The bound leaves room for a loaded machine slowing one of the
  // two runs alone.
  EXPECT_LT(endless.seconds, 10 * whole.seconds + 0.5) << whole.seconds;
}

// 18 MB of whole one-fragment messages, pushed unasked: in ascending order,
// or from the top down once the stream's first message has left the store,
// so that each new record is the lowest held.
TEST(RtmfpHostileNeighborTest, PushedFragmentsAreBoundedInRecordsAndBytesWhateverTheWindow) {
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    HostileLink link;
    ASSERT_TRUE(link.linked());
    SendFlow* flow = openFragmentFlow(link, CastStream::kMaxPeriodMs, descending);
    ASSERT_NE(flow, nullptr);
    ASSERT_EQ(link.member().log.streams.size(), 1u);
    RecvCast* stream = link.member().log.streams[0];
    EXPECT_EQ(stream->getWindowDuration(), CastStream::kMaxPeerWindowMs);
    std::vector<Bytes> messages;
    if (descending) {
      link.send(flow, {fragment(CastStream::kFirst, 1, 0, 1000)}, 3 * CastStream::kMaxPeerWindowMs);
      ASSERT_EQ(stream->fragmentCount(), 0);
      for (std::uint64_t n = 18000; n >= 2; --n) messages.push_back(fragment(CastStream::kFirst, n, 0, 1000));
    } else {
      for (std::uint64_t n = 1; n <= 18000; ++n) messages.push_back(fragment(CastStream::kFirst, n, 0, 1000));
    }
    link.send(flow, messages, descending ? 2000 : 60000);
    if (!descending) EXPECT_EQ(link.member().log.messages, 18000u);
    EXPECT_LE(stream->storedBytes(), CastStream::kMaxStoredBytes);
    EXPECT_LE(stream->fragmentCount(), std::int32_t(CastStream::kMaxFragments));
    EXPECT_EQ(stream->highestSeen(), 18000u);
  }
}

// Posting ids, 8 bytes each, none of them of a real posting.
Bytes announcement(std::mt19937_64& random, std::uint32_t count) {
  Bytes message{Neighbor::kAnnounce};
  for (std::uint32_t i = 0; i < count; ++i)
    for (int b = 0; b < 8; ++b) message.push_back(std::uint8_t(random()));
  return message;
}

TEST(RtmfpHostileNeighborTest, MadeUpPostingIdsDoNotShutOutRealPostings) {
  HostileLink link;
  ASSERT_TRUE(link.linked());
  SendFlow* flow = link.openOnLink(PeerGroupsController::kPostingControlType);
  ASSERT_NE(flow, nullptr);
  std::mt19937_64 random(9);
  link.send(flow, {announcement(random, 8000), announcement(random, 8000), announcement(random, 8000)}, 0);
  PeerGroup* group = link.member().group;
  EXPECT_LE(group->postingCount(), PeerGroup::kMaxPostings);
  const std::string text = "real post";  // short enough to go whole
  EXPECT_TRUE(group->post(reinterpret_cast<const std::uint8_t*>(text.data()), std::uint32_t(text.size()), false));
  EXPECT_LE(group->postingCount(), PeerGroup::kMaxPostings);
  const std::string more = "more post";
  EXPECT_TRUE(group->post(reinterpret_cast<const std::uint8_t*>(more.data()), std::uint32_t(more.size()), false));
  EXPECT_LE(group->postingCount(), PeerGroup::kMaxPostings);
}

// Have messages of `ranges` single indices two apart, the first making
// them held and then sixty naming them all again, lowest first: the
// processor seconds the sixty took.
double repeatHaveRanges(int ranges) {
  HostileLink link;
  EXPECT_TRUE(link.linked());
  SendFlow* flow = link.openOnLink(PeerGroupsController::kReplicationType);
  EXPECT_NE(flow, nullptr);
  if (flow == nullptr) return 0;
  Bytes have = withVlu(withVlu({Neighbor::kHave}, 10), 0);
  for (int i = 1; i < ranges; ++i) have = withVlu(withVlu(have, 0), 0);
  link.send(flow, {have});
  Neighbor* neighbor = HostileLink::onlyNeighbor(link.member());
  EXPECT_EQ(neighbor->peerHave().rangeCount(), ranges);
  const double seconds = link.send(flow, std::vector<Bytes>(60, have));
  EXPECT_EQ(neighbor->peerHave().rangeCount(), ranges);
  return seconds;
}

TEST(RtmfpHostileNeighborTest, HaveRangesCostTheirNumberPlusTheRangesHeld) {
  // Sixteen times the ranges: sixteen times the work when each message is
  // merged in one pass, 256 times when each range is looked up from the top
  // of those held. The bound of 64 leaves room for the sanitizers and the
  // allocator, which returns the larger sets' memory to the system and
  // takes it back at a cost of its own.
  const double few = repeatHaveRanges(250);
  const double many = repeatHaveRanges(4000);
  EXPECT_LT(many, 64 * few + 0.01) << few;
}

// A member list of `count` made-up members with descriptors of `length`
// bytes, asking for none back.
Bytes memberList(std::mt19937_64& random, int count, std::uint32_t length) {
  Bytes message{Neighbor::kMemberList, 0x00};
  for (int i = 0; i < count; ++i) {
    Bytes descriptor{0x21, 0x0f};
    while (descriptor.size() < length) descriptor.push_back(std::uint8_t(random()));
    message = withVlu(message, descriptor.size());
    message.insert(message.end(), descriptor.begin(), descriptor.end());
    message.push_back(0);  // age
    message.push_back(0);  // no options
  }
  return message;
}

TEST(RtmfpHostileNeighborTest, MemberListRepliesAreRateLimitedAndDescriptorsBounded) {
  HostileLink link;
  ASSERT_TRUE(link.linked());
  SendFlow* control = HostileLink::onlyNeighbor(link.hostile())->controlOut();
  ASSERT_NE(control, nullptr);
  PeerGroup* group = link.member().group;
  std::mt19937_64 random(11);
  // Descriptors far longer than a peer id are not taken.
  const Bytes large = memberList(random, 6, 10000);
  link.send(control, {large});
  EXPECT_LT(group->heardCount(), 6);
  // A full member table...
  std::vector<Bytes> lists;
  for (int i = 0; i < 70; ++i) lists.push_back(memberList(random, Neighbor::kMaxRecordsPerList, 34));
  link.send(control, lists);
  EXPECT_EQ(group->heardCount(), PeerGroup::kMaxHeardRecords);
  // ...and 4-byte lists asking for one back: one reply per topology period.
  const Bytes ask{Neighbor::kMemberList, 0x01, 0x00, 0x00};
  const double seconds = link.send(control, std::vector<Bytes>(500, ask));
  EXPECT_LT(seconds, 1.0);
}

TEST(RtmfpHostileNeighborTest, UnaskedPostingsHaveAByteBudget) {
  HostileLink link;
  ASSERT_TRUE(link.linked());
  SendFlow* flow = link.openOnLink(PeerGroupsController::kPostingDataType);
  ASSERT_NE(flow, nullptr);
  std::vector<Bytes> postings;
  for (int i = 0; i < 300; ++i) {
    Bytes posting(60000, std::uint8_t(i));
    posting[0] = std::uint8_t(i >> 8);
    postings.push_back(std::move(posting));
  }
  link.send(flow, postings);
  PeerGroup* group = link.member().group;
  EXPECT_LE(group->postingBytes(), PeerGroup::kMaxPostingBytes);
  EXPECT_GT(group->postingBytes(), PeerGroup::kMaxPostingBytes - 60000);
  EXPECT_LT(link.member().log.postings, 300u);
}

}  // namespace rtmfp_hostile_neighbor_test
