// A group member against a hostile neighbour on the in-process switch: the
// neighbour joins honestly, then sends what no honest member would through
// flows of its own on the same link. The work and memory each kind of
// message may cost the member are bounded: memory as the bytes charged to
// the party (the neighbour, the IP-multicast intake) and as the growth of
// the process's resident memory, work as processor time of the test's
// thread, which runs both ends and the switch, each figure the best of
// several runs.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/app/native_multicast.h"
#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/app/sprax_groups.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/group_posting.h"
#include "net/rtmfp/groups/multicast_stream.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "net/rtmfp/util/sha256.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/vlu.h"
#include "tests/net/rtmfp/core/core_test_support.h"
#include "tests/net/rtmfp/core/virtual_network.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"

namespace rtmfp_hostile_neighbor_test {

using RTMFP::CastStream;
using RTMFP::Neighbor;
using RTMFP::PeerGroup;
using RTMFP::PeerGroupsController;
using RTMFP::RecvCast;
using RTMFP::SendFlow;
using Bytes = std::vector<std::uint8_t>;

double threadSeconds() { return test_support::threadCpuSeconds(); }

// Resident memory: now, and the most since the last reset (the kernel's
// high-water mark, which a write to clear_refs starts again from now).
std::uint64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * std::uint64_t(sysconf(_SC_PAGESIZE));
}
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }
std::uint64_t peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return residentBytes();
}

// The sanitizers' allocators keep freed blocks aside and pad every block:
// a bound on resident memory grows with them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kResidentFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::uint64_t kResidentFactor = 4;
#else
constexpr std::uint64_t kResidentFactor = 1;
#endif
#else
constexpr std::uint64_t kResidentFactor = 1;
#endif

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

// The member (0) and the hostile neighbour (1), linked; `honest` more
// members (2, ...) link to the member too.
class HostileLink {
 public:
  explicit HostileLink(int honest = 0, std::uint32_t settleMs = 20000) : net(171, {10, 10, 0, 0}) {
    for (int i = 0; i < 2 + honest; ++i) {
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
    for (std::size_t i = 1; i < members.size(); ++i) members[i]->group->addPeer(&descriptor, &addresses, PeerGroup::kConnect);
    net.runFor(settleMs);
  }
  ~HostileLink() {
    for (SendFlow* flow : flows) flow->release();
    for (auto& m : members) m->host->instance()->shutdown();
  }

  Member& member() { return *members[0]; }
  Member& hostile() { return *members[1]; }
  // The neighbour object `at` keeps for `peer`, or null.
  static Neighbor* neighborOf(Member& at, Member& peer) {
    const Bytes id = rtmfp_test::discriminatorOf(&peer.crypto);
    const RTMFPUtil::Data descriptor(id.data(), std::uint32_t(id.size()));
    return at.group->neighborFor(&descriptor);
  }
  // The member's side of the hostile link: what the hostile neighbour is
  // charged for.
  Neighbor* memberSide() { return neighborOf(member(), hostile()); }
  Neighbor* hostileSide() { return neighborOf(hostile(), member()); }
  bool linked() {
    Neighbor* mine = memberSide();
    Neighbor* theirs = hostileSide();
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
  SendFlow* openOnLink(std::uint32_t metadataType) { return open(metadataType, hostileSide()->controlIn()); }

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
SendFlow* openFragmentFlow(HostileLink& link, std::uint32_t windowMs, bool neverIdle = false,
                           RTMFP::MulticastPeer** hostilePeer = nullptr) {
  RTMFP::SendCast* cast = link.hostile().group->publish(nullptr, 0);
  if (cast == nullptr) return nullptr;
  cast->setWindowDuration(windowMs);
  if (neverIdle) cast->setIdleTimeout(0);
  cast->attachNeighbors();
  cast->release();
  for (int i = 0; i < 100 && link.member().log.streams.empty(); ++i) link.net.runFor(100);
  link.net.runFor(2000);
  RTMFP::MulticastPeer* peer = cast->neighborFor(link.hostileSide(), false);
  if (peer == nullptr || peer->controlIn() == nullptr) return nullptr;
  if (hostilePeer != nullptr) *hostilePeer = peer;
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
// them held and then `repeats` naming them all again, lowest first: the
// processor seconds the repeats took, the best of three runs.
double repeatHaveRanges(int ranges, int repeats) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    HostileLink link;
    EXPECT_TRUE(link.linked());
    SendFlow* flow = link.openOnLink(PeerGroupsController::kReplicationType);
    EXPECT_NE(flow, nullptr);
    if (flow == nullptr) return 0;
    Bytes have = withVlu(withVlu({Neighbor::kHave}, 10), 0);
    for (int i = 1; i < ranges; ++i) have = withVlu(withVlu(have, 0), 0);
    link.send(flow, {have});
    Neighbor* neighbor = link.memberSide();
    EXPECT_EQ(neighbor->peerHave().rangeCount(), ranges);
    best = std::min(best, link.send(flow, std::vector<Bytes>(std::size_t(repeats), have)));
    EXPECT_EQ(neighbor->peerHave().rangeCount(), ranges);
  }
  return best;
}

TEST(RtmfpHostileNeighborTest, HaveRangesCostTheirNumberPlusTheRangesHeld) {
  // The same 60,000 ranges sent either way, as 240 messages of 250 ranges
  // or as 15 of 4,000 (the base case takes tens of milliseconds): about the
  // same work when each message is merged in one pass, sixteen times as
  // much when each range is looked up from the top of those held.
  const double few = repeatHaveRanges(250, 240);
  const double many = repeatHaveRanges(4000, 15);
  EXPECT_LT(many, 4 * few + 0.01 * time_bounds::kSanitizerSlowdown) << few;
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
  SendFlow* control = link.hostileSide()->controlOut();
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

// ---- one budget per remote party ---------------------------------------------

// What one run of a row's messages cost the member: the thread's processor
// seconds, the most the party was charged, how far resident memory rose,
// and whether the row's own condition held (an honest member still served).
struct Outcome {
  double seconds = 0;
  std::uint64_t charged = 0;
  std::uint64_t resident = 0;
  bool held = true;
};

// Measures from here: what the party is charged for beyond what it held
// already, and how far resident memory rises. The party's account is kept
// even if its link closes.
class Measure {
 public:
  explicit Measure(RTMFPUtil::PartyAccount* party) : party_(party) {
    if (party_ != nullptr) {
      party_->retain();
      party_->resetPeak();
      charged_ = party_->used();
    }
    resetPeakResident();
    resident_ = residentBytes();
  }
  ~Measure() { RTMFPUtil::Object::releaseIfNotNull(party_); }
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;

  [[nodiscard]] Outcome finish(double seconds, bool held = true) const {
    const std::uint64_t peak = peakResidentBytes();
    return {seconds, party_ != nullptr ? party_->peak() - charged_ : 0, peak > resident_ ? peak - resident_ : 0,
            held};
  }

 private:
  RTMFPUtil::PartyAccount* party_;
  std::uint64_t charged_ = 0;
  std::uint64_t resident_;
};

// The posting id of `bytes`: the first 8 bytes of their SHA-256.
Bytes postingId(const Bytes& bytes) {
  std::uint8_t digest[32];
  RTMFPUtil::sha256(bytes.data(), std::uint32_t(bytes.size()), digest);
  return Bytes(digest, digest + 8);
}

// 3: requests (0x3a) for a 100,000-byte posting the member holds, or for
// one it does not (answered 0x3e).
Outcome postingRequests(bool hostile, int repeats, int) {
  HostileLink link;
  EXPECT_TRUE(link.linked());
  const Bytes posting(100000, 7);
  EXPECT_TRUE(link.member().group->post(posting.data(), std::uint32_t(posting.size()), true));
  SendFlow* flow = link.openOnLink(PeerGroupsController::kPostingControlType);
  Bytes request{Neighbor::kRequest};
  const Bytes id = hostile ? postingId(posting) : Bytes(8, 0xEE);
  request.insert(request.end(), id.begin(), id.end());
  const Measure measure(link.memberSide()->account());
  const double seconds = link.send(flow, std::vector<Bytes>(std::size_t(repeats), request));
  return measure.finish(seconds);
}

// 3: pull requests (0x2b) for a pushed 100,000-byte fragment the member
// holds, or for a number it does not hold.
Outcome pullRequests(bool hostile, int repeats, int) {
  HostileLink link;
  EXPECT_TRUE(link.linked());
  RTMFP::MulticastPeer* peer = nullptr;
  SendFlow* data = openFragmentFlow(link, 60000, false, &peer);
  if (data == nullptr || peer == nullptr) return {0, 0, 0, false};
  link.send(data, {fragment(CastStream::kFirst, 1, 0, 100000)}, 200);
  const Bytes pull = withVlu({RTMFP::MulticastPeer::kPull}, hostile ? 1 : 999);
  const Measure measure(link.memberSide()->account());
  const double seconds = link.send(peer->controlOut(), std::vector<Bytes>(std::size_t(repeats), pull));
  return measure.finish(seconds);
}

// 3: floor messages (0x2a), each asking for a fresh availability map of a
// store with a hole at every other number, or push masks (0x23) as long.
Outcome floorMessages(bool hostile, int repeats, int) {
  HostileLink link;
  EXPECT_TRUE(link.linked());
  RTMFP::MulticastPeer* peer = nullptr;
  SendFlow* data = openFragmentFlow(link, 60000, false, &peer);
  if (data == nullptr || peer == nullptr) return {0, 0, 0, false};
  std::vector<Bytes> fragments;
  for (std::uint64_t n = 1; n <= 4000; n += 2) fragments.push_back(fragment(CastStream::kFirst, n, 0, 1));
  link.send(data, fragments, 200);
  const Bytes message = hostile ? withVlu({RTMFP::MulticastPeer::kFloor}, 1) : Bytes{RTMFP::MulticastPeer::kPushMask, 1};
  const Measure measure(link.memberSide()->account());
  const double seconds = link.send(peer->controlOut(), std::vector<Bytes>(std::size_t(repeats), message));
  return measure.finish(seconds);
}

// 4: fragments pushed in order, each claiming to start a message with one
// more to come (0x30, remaining 1), or whole one-fragment messages.
Outcome firstFragmentRuns(bool hostile, int repeats, int) {
  HostileLink link;
  EXPECT_TRUE(link.linked());
  SendFlow* data = openFragmentFlow(link, 8000);
  if (data == nullptr) return {0, 0, 0, false};
  std::vector<Bytes> fragments;
  for (std::uint64_t n = 1; n <= std::uint64_t(repeats); ++n)
    fragments.push_back(hostile ? fragment(CastStream::kFirst | CastStream::kHasRemaining, n, 1, 5)
                                : fragment(CastStream::kFirst, n, 0, 5));
  const Measure measure(link.memberSide()->account());
  const double seconds = link.send(data, fragments, 10000);
  return measure.finish(seconds);
}

// 5: the neighbour publishes `width` streams (one for the control) that
// the member would all play and sends on each a map of its start point
// (0x22, H = 2), then a map naming 32,768 fragments (H = 32,769 and 4,096
// bytes of 0xFF).
Outcome streamMaps(bool hostile, int repeats, int width) {
  HostileLink link;
  EXPECT_TRUE(link.linked());
  std::vector<RTMFP::SendCast*> casts;
  for (int i = 0; i < (hostile ? width : 1); ++i) {
    RTMFP::SendCast* cast = link.hostile().group->publish(nullptr, 0);
    if (cast == nullptr) break;
    cast->attachNeighbors();
    casts.push_back(cast);
  }
  link.net.runFor(2000);
  Bytes big = withVlu({RTMFP::MulticastPeer::kAvailability}, 32769);
  big.insert(big.end(), 4096, 0xFF);
  const Bytes start = withVlu({RTMFP::MulticastPeer::kAvailability}, 2);
  const Measure measure(link.memberSide()->account());
  double seconds = 0;
  for (RTMFP::SendCast* cast : casts) {
    RTMFP::MulticastPeer* peer = cast->neighborFor(link.hostileSide(), false);
    if (peer == nullptr || peer->controlOut() == nullptr) continue;
    std::vector<Bytes> maps;
    for (int r = 0; r < repeats; ++r) {
      maps.push_back(start);
      maps.push_back(big);
    }
    seconds += link.send(peer->controlOut(), maps, 0);
  }
  // Past the fetch period every record without data is pulled.
  const double pulls = threadSeconds();
  link.net.runFor(2600);  // the default fetch period is 2,500 ms
  seconds += threadSeconds() - pulls;
  const bool held = link.member().log.streams.size() <= std::size_t(Neighbor::kMaxStreamsOpened);
  Outcome outcome = measure.finish(seconds, held);
  for (RTMFP::SendCast* cast : casts) cast->release();
  return outcome;
}

// 6: an honest neighbour's posting is announced to the member; then the
// hostile one announces made-up ids, 8,192 to a message, or as many one to
// a message. The member must still fetch the honest posting.
Outcome madeUpAnnouncements(bool hostile, int repeats, int) {
  HostileLink link(1);
  EXPECT_TRUE(link.linked());
  if (!link.linked()) return {0, 0, 0, false};
  Member& honest = *link.members[2];
  const Bytes posting(100, 3);  // announced, then fetched
  EXPECT_TRUE(honest.group->post(posting.data(), std::uint32_t(posting.size()), false));
  link.net.runFor(200);
  SendFlow* flow = link.openOnLink(PeerGroupsController::kPostingControlType);
  std::mt19937_64 random(6);
  std::vector<Bytes> announcements;
  for (int r = 0; r < (hostile ? repeats : 8192 * repeats); ++r)
    announcements.push_back(announcement(random, hostile ? 8192 : 1));
  const Measure measure(link.memberSide()->account());
  const double seconds = link.send(flow, announcements, 3000);
  return measure.finish(seconds, link.member().log.postings == 1);
}

// 7: with the link settled and the member table full, prune probes (0x0c),
// or member lists asking for one back (rate-limited already).
Outcome pruneProbes(bool hostile, int repeats, int) {
  HostileLink link(0, 46000);
  EXPECT_TRUE(link.linked());
  SendFlow* control = link.hostileSide()->controlOut();
  std::mt19937_64 random(7);
  std::vector<Bytes> lists;
  for (int i = 0; i < 70; ++i) lists.push_back(memberList(random, Neighbor::kMaxRecordsPerList, 34));
  link.send(control, lists, 0);
  const Bytes message = hostile ? Bytes{Neighbor::kPruneProbe} : Bytes{Neighbor::kMemberList, 0x01, 0x00, 0x00};
  const Measure measure(link.memberSide()->account());
  const double seconds = link.send(control, std::vector<Bytes>(std::size_t(repeats), message), 0);
  return measure.finish(seconds, link.linked());
}

// 8: have messages naming index 10 (0x10 0x0a), already held, while the
// member is not interested: with 4,000 single-index ranges held, or one.
Outcome haveMessages(bool hostile, int repeats, int) {
  HostileLink link;
  EXPECT_TRUE(link.linked());
  SendFlow* flow = link.openOnLink(PeerGroupsController::kReplicationType);
  Bytes have = withVlu(withVlu({Neighbor::kHave}, 10), 0);
  for (int i = 1; i < (hostile ? 4000 : 1); ++i) have = withVlu(withVlu(have, 0), 0);
  link.send(flow, {have});
  const Measure measure(link.memberSide()->account());
  const double seconds = link.send(flow, std::vector<Bytes>(std::size_t(repeats), Bytes{Neighbor::kHave, 10}));
  return measure.finish(seconds,
                        link.memberSide()->peerHave().rangeCount() == (hostile ? 4000 : 1));
}

// 9: IP-multicast datagrams sealed with the group's keys, each of 400
// fragments of 4 bytes for a stream option 33 opened: fragments that each
// claim to start a message with one more to come, or whole messages.
Outcome multicastFlood(bool hostile, int repeats, int) {
  rtmfp_test::InstanceFixture f;
  RTMFP::ISpraxGroupsControllerAdapter host;
  RTMFP::ISpraxGroupAdapter events;
  auto* controller = new RTMFP::SpraxGroupsController(f.instance, &host, nullptr);
  const std::string specifier = "G:0101011b070ae00000092710";  // multicast on 224.0.0.9:10000
  RTMFP::SpraxGroup* member = controller->joinGroup(specifier.c_str(), nullptr, &events);
  if (member == nullptr) {
    controller->release();
    return {0, 0, 0, false};
  }
  RTMFP::MulticastDatagramCodec codec;
  std::uint8_t digest[32];
  RTMFPUtil::sha256(specifier.data(), std::uint32_t(specifier.size()), digest);
  codec.setKeys(digest, specifier);
  const auto deliver = [&](const RTMFPUtil::Data& plain) {
    Bytes padded(plain.bytes(), plain.bytes() + plain.length());
    padded.resize((padded.size() + 15) / 16 * 16);
    Bytes sealed(padded.size() + RTMFP::MulticastDatagramCodec::kMacSize);
    if (codec.seal(padded.data(), std::uint32_t(padded.size()), sealed.data()))
      controller->onMulticastDatagram(sealed.data(), std::uint32_t(sealed.size()), nullptr, 1);
  };
  RTMFPUtil::Data open;
  RTMFPUtil::appendOption(RTMFP::MulticastDatagramCodec::kOpenStream, "flood", 5, &open);
  deliver(open);
  RTMFP::RecvCast* stream = member->manager()->group()->receiveStreamForId(
      reinterpret_cast<const std::uint8_t*>("flood"), 5);
  const Measure measure(member->manager()->multicastIntake());
  const double started = threadSeconds();
  std::uint64_t number = 0;
  std::int32_t mostRecords = 0;
  for (int d = 0; d < repeats; ++d) {
    RTMFPUtil::Data plain;
    RTMFPUtil::appendOption(RTMFP::MulticastDatagramCodec::kStreamName, "flood", 5, &plain);
    for (int i = 0; i < 400; ++i) {
      const Bytes one = hostile ? fragment(CastStream::kFirst | CastStream::kHasRemaining, ++number, 1, 4)
                                : fragment(CastStream::kFirst, ++number, 0, 4);
      RTMFPUtil::appendOption(RTMFP::MulticastDatagramCodec::kFragment, one.data(), std::uint32_t(one.size()), &plain);
    }
    deliver(plain);
    f.platform.now += 10;
    f.instance->fireTimers();
    if (stream != nullptr) mostRecords = std::max(mostRecords, stream->fragmentCount());
  }
  const double seconds = threadSeconds() - started;
  const bool held = stream != nullptr && mostRecords <= std::int32_t(CastStream::kMaxFragments) &&
                    stream->storedBytes() <= CastStream::kMaxStoredBytes;
  const Outcome outcome = measure.finish(seconds, held);
  member->close();
  controller->release();
  return outcome;
}

// Each kind of message a remote party can repeat, run as the party sends it
// (hostile) and in a shape of equal count that costs the member little or
// a part of it (control; for the streams, one stream): the party's charge
// and the member's resident memory stay within the row's bounds, and the
// hostile run's processor time within a multiple of the control's, each
// the best of three runs, the control taking tens of milliseconds.
TEST(RtmfpHostileNeighborTest, EachPartyIsChargedForWhatItMakesTheMemberHoldAndDo) {
  struct Row {
    const char* item;
    Outcome (*run)(bool hostile, int repeats, int width);
    int repeats;
    int width;                  // streams or neighbours
    std::uint64_t charged;      // bytes charged to the party, at most
    std::uint64_t resident;     // growth of resident memory, at most
    double timeRatio;           // hostile over control processor time, at most
  };
  constexpr std::uint64_t kMB = 1 << 20;
  const Row rows[] = {
      {"3 posting requests", postingRequests, 20000, 1, 1 * kMB, 24 * kMB, 4},
      {"3 pull requests", pullRequests, 20000, 1, 1 * kMB, 24 * kMB, 4},
      {"3 floor messages", floorMessages, 50000, 1, 256 * 1024, 24 * kMB, 10},
      {"4 runs of first fragments", firstFragmentRuns, 40000, 1, 48 * kMB, 64 * kMB, 4},
      {"5 maps on many streams", streamMaps, 1, 16, PeerGroup::kNeighborBudget, 2 * PeerGroup::kNeighborBudget, 4},
      {"6 made-up posting ids", madeUpAnnouncements, 2, 2, 1 * kMB, 24 * kMB, 4},
      {"7 prune probes", pruneProbes, 25000, 1, 1 * kMB, 24 * kMB, 4},
      {"8 have messages", haveMessages, 40000, 1, 1 * kMB, 24 * kMB, 3},
      {"9 IP-multicast flood", multicastFlood, 100, 1, RTMFP::SpraxGroupManager::kMulticastIntakeBudget,
       96 * kMB, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.item);
    // Under the sanitizers each message costs several times as much: fewer
    // of them keep the base case at tens of milliseconds.
    const int repeats = std::max(1, row.repeats / time_bounds::kSanitizerSlowdown);
    Outcome hostile, control;
    hostile.seconds = control.seconds = 1e9;
    for (int run = 0; run < 3; ++run) {
      for (const bool shape : {false, true}) {
        const Outcome o = row.run(shape, repeats, row.width);
        Outcome& best = shape ? hostile : control;
        best.seconds = std::min(best.seconds, o.seconds);
        best.charged = std::max(best.charged, o.charged);
        best.resident = std::max(best.resident, o.resident);
        best.held = best.held && o.held;
      }
    }
    SCOPED_TRACE(testing::Message() << "hostile " << hostile.seconds << " s, " << hostile.charged << " B charged, "
                                    << hostile.resident << " B resident; control " << control.seconds << " s");
    EXPECT_TRUE(hostile.held);
    EXPECT_TRUE(control.held);
    EXPECT_LE(hostile.charged, row.charged);
    EXPECT_LE(hostile.resident, row.resident * kResidentFactor);
    EXPECT_LT(hostile.seconds, row.timeRatio * control.seconds + 0.02 * time_bounds::kSanitizerSlowdown)
;
  }
}

}  // namespace rtmfp_hostile_neighbor_test
