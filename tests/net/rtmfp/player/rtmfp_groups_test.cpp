// The group side of an RTMFP connection's host: the entry operations a
// NetGroup and a group NetStream call on serverless interfaces running on
// their own loop threads, the group adapters' event records and stream
// messages, and IP multicast sockets. Two serverless interfaces that meet
// by IP multicast alone run in a network namespace the test makes (skipped
// where none can be made).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/crypto/basic_crypto_identity.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "platform/host/network_configuration.h"
#include "tests/net/rtmfp/core/udp_host.h"
#include "tests/net/rtmfp/player/rtmfp_test_host.h"

namespace rtmfp_groups_test {

using rtmfp_test::LoopThread;

constexpr int kSkip = 77;

// Routing, multicast, replication and posting, and a unique name.
const char kSpecifier[] = "G:0100010101020103090e7370656369666965";

// Records the group events the interface posts.
class GroupHost : public rtmfp_test::RecordingHost {
 public:
  void postRecord(PostedEvent* record) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      events.emplace_back(record);
    }
    changed.notify_all();
  }
  void forgetGroupTarget(RtmfpGroupTarget* target) override {
    std::lock_guard<std::mutex> hold(lock);
    for (auto& event : events)
      if (event->group == target) event->group = nullptr;
  }
  std::vector<std::string> codes() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::string> out;
    for (auto& event : events) out.push_back(event->code);
    return out;
  }
  // The first event of that code, copied; kind -1 when none.
  PostedEvent first(const std::string& code) {
    std::lock_guard<std::mutex> hold(lock);
    for (auto& event : events)
      if (event->code == code) {
        PostedEvent copy = *event;
        copy.next = nullptr;
        return copy;
      }
    PostedEvent none;
    none.kind = -1;
    return none;
  }
  std::vector<std::unique_ptr<PostedEvent>> events;
};

struct Target : RtmfpGroupTarget {
  void sendGroupStatus(const char*, const char*, const char* const*, const ScriptAtom*, std::int32_t) override {}
};

TEST(RtmfpGroupsTest, NetGroupEntryOperations) {
  GroupHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  Target target;
  // Before the interface runs every operation answers its default.
  EXPECT_EQ(rtmfp.joinNetGroup(kSpecifier, &target), nullptr);
  LoopThread loop(rtmfp, "", 0, "rtmfp:");
  ASSERT_EQ(loop.opened, 1);

  EXPECT_EQ(rtmfp.joinNetGroup("G:0500", &target), nullptr);
  RTMFP::SpraxGroup* member = rtmfp.joinNetGroup(kSpecifier, &target);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(host.codes(), (std::vector<std::string>{"NetGroup.Connect.Failed", "NetGroup.Connect.Success"}));
  EXPECT_EQ(host.first("NetGroup.Connect.Failed").level, "error");
  EXPECT_EQ(host.first("NetGroup.Connect.Success").group, &target);

  const std::uint8_t message[] = {2, 0, 2, 'h', 'i'};
  // Send modes are matched exactly; no neighbour is no route.
  struct {
    const char* mode;
    const char* answer;
  } modes[] = {{"allNeighbors", "no route"}, {"nextIncreasing", "no route"}, {"allneighbors", "error"},
               {"NEXTDECREASING", "error"}, {"", "error"}};
  for (const auto& c : modes)
    EXPECT_EQ(rtmfp.netGroupSendToNeighbor(member, message, sizeof message, c.mode), std::string(c.answer)) << c.mode;
  EXPECT_EQ(rtmfp.netGroupSendToNeighbor(nullptr, message, sizeof message, "allNeighbors"), std::nullopt);
  EXPECT_EQ(rtmfp.netGroupSendToNearest(member, message, sizeof message, "zz", nullptr, nullptr), "error")
      << "an unreadable address is an error of the group layer";

  EXPECT_EQ(rtmfp.netGroupGetReplicationStrategy(member), "lowestFirst");
  rtmfp.netGroupSetReplicationStrategy(member, "rarestFirst");
  EXPECT_EQ(rtmfp.netGroupGetReplicationStrategy(member), "rarestFirst");
  for (const char* other : {"lowestfirst", "random", ""}) {
    rtmfp.netGroupSetReplicationStrategy(member, other);
    EXPECT_EQ(rtmfp.netGroupGetReplicationStrategy(member), "rarestFirst") << other;
  }
  rtmfp.netGroupSetReceiveMode(member, "nearest");
  EXPECT_EQ(rtmfp.netGroupGetReceiveMode(member), "nearest");
  rtmfp.netGroupSetReceiveMode(member, "Exact");
  EXPECT_EQ(rtmfp.netGroupGetReceiveMode(member), "nearest");

  const std::string peer = rtmfp.localPeerId();
  const std::optional<std::string> address = rtmfp.convertPeerIDToGroupAddress(member, peer.c_str());
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->size(), 64u);
  EXPECT_EQ(address->find_first_not_of("0123456789abcdef"), std::string::npos);
  for (const char* bad : {"", "xyz", "0123"}) EXPECT_EQ(rtmfp.convertPeerIDToGroupAddress(member, bad), "") << bad;
  EXPECT_EQ(rtmfp.convertPeerIDToGroupAddress(nullptr, peer.c_str()), std::nullopt);

  EXPECT_TRUE(rtmfp.netGroupPost(member, message, sizeof message));
  double info[8];
  std::fill(std::begin(info), std::end(info), -1.0);
  rtmfp.netGroupInfo(member, info);
  for (double rate : info) EXPECT_GE(rate, 0);

  // After leaving, the handle is refused and nothing still queued for the
  // target reaches it.
  rtmfp.leaveNetGroup(member, &target);
  EXPECT_EQ(host.first("NetGroup.Connect.Success").group, nullptr);
  EXPECT_FALSE(rtmfp.netGroupPost(member, message, sizeof message));
  EXPECT_EQ(rtmfp.netGroupGetReplicationStrategy(member), "error");
  EXPECT_EQ(rtmfp.netGroupNeighborCount(member), 0);
}

TEST(RtmfpGroupsTest, GroupStreamEntryOperations) {
  GroupHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  LoopThread loop(rtmfp, "", 0, "rtmfp:");
  ASSERT_EQ(loop.opened, 1);
  RtmfpStream stream;
  stream.streamId = 5;
  EXPECT_EQ(rtmfp.netStreamPlayGroup(&stream, "live"), 1) << "no group yet";
  EXPECT_EQ(rtmfp.netStreamPublishGroup(&stream, "live"), 1);
  ASSERT_TRUE(rtmfp.openGroupStream(&stream, kSpecifier));

  // Written values are clamped and truncated into what is stored; reads
  // give seconds.
  struct {
    std::int32_t index;
    double value;
    double read;
  } cases[] = {
      {1, 1e10, 4294967.295}, {0, -3, 0}, {0, 7.9, 7}, {0, 1e12, 4294967295.0}, {2, 1.5, 1.5},
      {3, -1, 0},             {4, 0.0004, 0}, {5, 2, 1}, {5, 0, 0}, {9, 3, 0},
  };
  for (const auto& c : cases) {
    rtmfp.netStreamSetMulticastProperty(&stream, c.index, c.value);
    EXPECT_DOUBLE_EQ(rtmfp.netStreamGetMulticastProperty(&stream, c.index), c.read)
        << "property " << c.index << " set to " << c.value;
  }
  EXPECT_EQ(rtmfp.netStreamPlayGroup(&stream, "live"), 0);
  EXPECT_EQ(rtmfp.netStreamPublishGroup(&stream, "a-name-longer-than-sixty-four-bytes-is-cut-to-its-first-64-bytes!!"),
            0);
  RTMFP::MulticastInfo info;
  EXPECT_TRUE(rtmfp.netStreamGetMulticastInfo(&stream, &info)) << "published streams have figures";
  rtmfp.netStreamStopPublishingGroup(&stream);
  rtmfp.closeStream(&stream);
  EXPECT_EQ(stream.group.load(), nullptr);
  EXPECT_TRUE(stream.holderClosed);
  EXPECT_EQ(rtmfp.netStreamPlayGroup(&stream, "live"), 1);
  EXPECT_EQ(rtmfp.netStreamGetMulticastProperty(&stream, 1), 0);

  // A closed stream may play or publish again: it joins its group anew.
  ASSERT_TRUE(rtmfp.rejoinStreamGroup(&stream));
  EXPECT_FALSE(stream.holderClosed);
  EXPECT_EQ(rtmfp.netStreamPlayGroup(&stream, "live"), 0);
  // A play closes the stream first, by a posted close: the rejoin that
  // follows does that close before it joins, and the posted one then
  // leaves the new member alone.
  for (int round = 0; round < 5; ++round) {
    rtmfp.postCloseStream(&stream);
    ASSERT_TRUE(rtmfp.rejoinStreamGroup(&stream)) << round;
    RTMFP::SpraxGroup* member = stream.group.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stream.group.load(), member) << round;
    EXPECT_EQ(rtmfp.netStreamPlayGroup(&stream, "live"), 0) << round;
  }
  rtmfp.closeStream(&stream);
}

TEST(RtmfpGroupsTest, PeerInformationLeavesOutLoopbackAndLinkLocalAddresses) {
  GroupHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  LoopThread loop(rtmfp, "", 0, "rtmfp:");
  ASSERT_EQ(loop.opened, 1);
  EXPECT_EQ(host.ready.load(), 1);
  HostNetworkConfiguration& configuration = HostNetworkConfiguration::shared();
  configuration.setAddressesForTesting({"127.0.0.1", "169.254.10.20"}, {"::1", "fe80::1"});
  EXPECT_TRUE(rtmfp.peerInfoAddresses().empty());
  configuration.setAddressesForTesting({"127.0.0.1", "192.0.2.7", "169.254.1.1", "198.51.100.1"}, {});
  const std::string port = std::to_string(rtmfp.localPort());
  EXPECT_EQ(rtmfp.peerInfoAddresses(), (std::vector<std::string>{"192.0.2.7:" + port, "198.51.100.1:" + port}));
  configuration.useSystemAddresses();
}

// The player thread may ask for the peer information while the loop thread
// tears the interface down (the connection closes without waiting): it
// reads nothing of the direct socket itself, and a closed interface names
// no address.
TEST(RtmfpGroupsTest, PeerInformationWhileTheLoopClosesNamesNoAddress) {
  GroupHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  HostNetworkConfiguration& configuration = HostNetworkConfiguration::shared();
  configuration.setAddressesForTesting({"192.0.2.7"}, {});
  LoopThread loop(rtmfp, "", 0, "rtmfp:");
  ASSERT_EQ(loop.opened, 1);
  EXPECT_EQ(rtmfp.peerInfoAddresses().size(), 1u);
  rtmfp.closeAndWait(5000);
  EXPECT_TRUE(rtmfp.peerInfoAddresses().empty());
  loop.join();
  configuration.useSystemAddresses();
}

// A peer on loopback UDP opens two stream flows no stream has claimed: one
// is given to a stream (counted, its messages delivered under the stream's
// id), the other refused; closing the stream closes its flow and ends the
// count. A flow given again after it went, or to a stream made for another
// peer, is left alone.
TEST(RtmfpGroupsTest, PeerStreamsClaimTheirFlowsAndCountUntilClosed) {
  struct PeerApi : RTMFP::IAPIAdapter {
    bool onSendFlowWritable(RTMFP::SendFlow* flow, void*) override {
      const std::uint8_t message[] = {20, 0, 0, 0, 9, 2, 0, 1, 'x'};
      flow->queueMessage(message, sizeof message, nullptr);
      return false;
    }
    void onSendFlowClosed(RTMFP::SendFlow*, void*, std::uint64_t) override { ++closed; }
    std::atomic<int> closed{0};
  } api;
  RtmfpStream stream;
  GroupHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  LoopThread loop(rtmfp, "", 0, "rtmfp:");
  ASSERT_EQ(loop.opened, 1);
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  // Before the peer: its thread releases them as it ends.
  std::vector<RTMFP::SendFlow*> sent;
  rtmfp_test::UdpHost peer(&api, &crypto, &metadata);
  ASSERT_TRUE(peer.isBound());
  peer.start();
  const std::string target = rtmfp.localPeerId();
  const std::int32_t port = rtmfp.localPort();
  peer.post([&](RTMFP::Instance* instance, std::int32_t) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&to)};
    for (int i = 0; i < 2; ++i) {
      auto* identity = new RTMFP::BasicCryptoIdentity();
      identity->setPeerIdText(target.c_str());
      auto* meta = new RTMFP::RTMPMetadata(0, 5);
      RTMFP::SendFlow* flow = instance->openFlowToIdentity(addresses, 1, 0, identity, meta, nullptr, 1 << 16, 5);
      meta->release();
      identity->release();
      if (flow == nullptr) continue;
      flow->retain();
      flow->notifyWhenWritable();
      sent.push_back(flow);
    }
  });
  struct Read {
    RTMFPInterface* rtmfp;
    std::int32_t count = 0;
    RTMFP::RecvFlow* flows[2] = {};
  } read{&rtmfp};
  auto readQueue = [&] {
    rtmfp.callOnLoopThread(
        [](void* argument) {
          auto* r = static_cast<Read*>(argument);
          r->count = r->rtmfp->flows().unclaimedFlowCount();
          r->flows[0] = r->rtmfp->flows().unclaimedFlow(0);
          r->flows[1] = r->rtmfp->flows().unclaimedFlow(1);
        },
        &read);
    return read.count;
  };
  ASSERT_TRUE(rtmfp_test::RecordingHost::waitUntil([&] { return readQueue() == 2; }, 5000));
  RTMFP::RecvFlow* kept = read.flows[0];
  RTMFP::RecvFlow* refused = read.flows[1];

  // A stream made for another peer does not take this peer's flow: the
  // flow stays for the stream of its own peer.
  RtmfpStream other;
  other.isPeer = true;
  other.target = std::string(64, 'a');
  rtmfp.attachPeerStream(&other, kept, 8);
  EXPECT_EQ(rtmfp.peerStreamCount(), 0);
  EXPECT_TRUE(other.recvFlows.empty());
  EXPECT_EQ(readQueue(), 2);

  // The stream made for the peer that opened the flow takes it.
  struct Identity {
    RTMFP::RecvFlow* flow;
    std::string peerId;
  } identity{kept, {}};
  rtmfp.callOnLoopThread(
      [](void* argument) {
        auto* at = static_cast<Identity*>(argument);
        RTMFP::BasicCryptoIdentity far;
        if (far.setFromFlow(at->flow) && far.getPeerIdText() != nullptr) at->peerId = far.getPeerIdText();
      },
      &identity);
  ASSERT_EQ(identity.peerId.size(), 64u);
  stream.isPeer = true;
  stream.target = identity.peerId;
  rtmfp.attachPeerStream(&stream, kept, 7);
  EXPECT_EQ(rtmfp.peerStreamCount(), 1);
  EXPECT_EQ(stream.streamId, 7u);
  EXPECT_EQ(stream.nearNonce.size(), 64u);
  EXPECT_NE(stream.nearNonce, stream.farNonce);
  EXPECT_TRUE(host.waitFor([&] { return !host.received.empty(); }));
  {
    std::lock_guard<std::mutex> hold(host.lock);
    ASSERT_EQ(host.received.size(), 1u);
    EXPECT_EQ(host.received[0].streamId, 7u);
    EXPECT_EQ(host.received[0].timestamp, 9u);
  }
  rtmfp.attachPeerStream(nullptr, refused, 0);
  EXPECT_EQ(readQueue(), 0);
  EXPECT_EQ(rtmfp.peerStreamCount(), 1);
  EXPECT_TRUE(rtmfp_test::RecordingHost::waitUntil([&] { return api.closed.load() >= 1; }, 5000));
  rtmfp.attachPeerStream(&stream, refused, 7);
  EXPECT_EQ(rtmfp.peerStreamCount(), 1) << "a flow that went is not counted";

  rtmfp.closeStream(&stream);
  EXPECT_EQ(rtmfp.peerStreamCount(), 0);
  EXPECT_TRUE(stream.recvFlows.empty());
  EXPECT_TRUE(rtmfp_test::RecordingHost::waitUntil([&] { return api.closed.load() == 2; }, 5000));
  peer.post([&](RTMFP::Instance*, std::int32_t) {
    for (RTMFP::SendFlow* flow : sent) flow->release();
    sent.clear();
  });
}

// A peer stream answers on return flows of the peer's flow. When the peer
// closes that flow while an answering flow is still open, a flow opened
// afterwards for another slot does not reach for the flow that went.
TEST(RtmfpGroupsTest, PeerStreamOpensNoReturnFlowOnAFlowThatClosed) {
  struct PeerApi : RTMFP::IAPIAdapter {
    bool onSendFlowWritable(RTMFP::SendFlow* flow, void*) override {
      const std::uint8_t message[] = {20, 0, 0, 0, 9, 2, 0, 1, 'x'};
      flow->queueMessage(message, sizeof message, nullptr);
      return false;
    }
  } api;
  RtmfpStream stream;
  GroupHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  LoopThread loop(rtmfp, "", 0, "rtmfp:");
  ASSERT_EQ(loop.opened, 1);
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  RTMFP::SendFlow* sent = nullptr;
  rtmfp_test::UdpHost peer(&api, &crypto, &metadata);
  ASSERT_TRUE(peer.isBound());
  peer.start();
  const std::string target = rtmfp.localPeerId();
  const std::int32_t port = rtmfp.localPort();
  peer.post([&](RTMFP::Instance* instance, std::int32_t) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&to)};
    auto* identity = new RTMFP::BasicCryptoIdentity();
    identity->setPeerIdText(target.c_str());
    auto* meta = new RTMFP::RTMPMetadata(0, 5);
    sent = instance->openFlowToIdentity(addresses, 1, 0, identity, meta, nullptr, 1 << 16, 5);
    meta->release();
    identity->release();
    if (sent == nullptr) return;
    sent->retain();
    sent->notifyWhenWritable();
  });
  struct Read {
    RTMFPInterface* rtmfp;
    RtmfpStream* stream;
    RTMFP::RecvFlow* flow = nullptr;
    std::size_t attached = 0;
    std::int32_t opened = -1;
  } read{&rtmfp, &stream};
  auto onLoop = [&](void (*function)(void*)) { return rtmfp.callOnLoopThread(function, &read); };
  auto readQueue = [](void* argument) {
    auto* r = static_cast<Read*>(argument);
    r->flow = r->rtmfp->flows().unclaimedFlow(0);
    r->attached = r->stream->recvFlows.size();
  };
  ASSERT_TRUE(rtmfp_test::RecordingHost::waitUntil(
      [&] { return onLoop(readQueue) && read.flow != nullptr; }, 5000));
  rtmfp.attachPeerStream(&stream, read.flow, 7);
  rtmfp.openStreamFlowSync(&stream);
  ASSERT_TRUE(onLoop(readQueue));
  ASSERT_EQ(read.attached, 1u);
  peer.post([&](RTMFP::Instance*, std::int32_t) {
    if (sent != nullptr) sent->close();
  });
  ASSERT_TRUE(rtmfp_test::RecordingHost::waitUntil([&] { return onLoop(readQueue) && read.attached == 0; }, 5000));
  // Time for the instance to let go of the closed flow.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(onLoop([](void* argument) {
    auto* r = static_cast<Read*>(argument);
    RTMFP::SendFlow* flow = nullptr;
    r->opened = r->rtmfp->flows().openFlow(7, 0, r->stream, nullptr, &flow);
  }));
  EXPECT_EQ(read.opened, 1) << "no return flow without the flow it answers";
  rtmfp.closeStream(&stream);
  peer.post([&](RTMFP::Instance*, std::int32_t) {
    if (sent != nullptr) sent->release();
    sent = nullptr;
  });
}

// The adapters called as the group layer calls them on the loop thread.
TEST(RtmfpGroupsTest, StreamAdapterTurnsPlayMessagesIntoStreamMessages) {
  GroupHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  RTMFPNetStreamSpraxGroupsAdapter adapter(&rtmfp);
  RtmfpStream stream;
  stream.streamId = 9;
  const std::uint8_t four[] = {9, 0, 0, 1};
  const std::uint8_t five[] = {8, 0, 1, 0, 2};
  const std::uint8_t seven[] = {18, 0, 0, 0, 3, 0xaa, 0xbb};
  adapter.onPlayMessage(nullptr, &stream, four, sizeof four, 1, 1);
  adapter.onPlayMessage(nullptr, &stream, five, sizeof five, 2, 1);
  adapter.onPlayMessage(nullptr, &stream, seven, sizeof seven, 3, 1);
  adapter.onPlayMessage(nullptr, nullptr, seven, sizeof seven, 4, 1);
  ASSERT_EQ(host.received.size(), 2u) << "4 bytes and a missing stream give nothing";
  EXPECT_EQ(host.received[0].type, 8);
  EXPECT_EQ(host.received[0].timestamp, 0x10002u);
  EXPECT_EQ(host.received[0].streamId, 9u);
  EXPECT_TRUE(host.received[0].body.empty());
  EXPECT_EQ(host.received[1].body, (std::vector<std::uint8_t>{0xaa, 0xbb}));
  // A reset is reported only while the interface is open and ready.
  adapter.onPlayReset(nullptr, &stream);
  EXPECT_TRUE(host.codes().empty());
}

TEST(RtmfpGroupsTest, NetGroupAdapterRecordsEachEventWithItsValues) {
  GroupHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  RTMFPNetGroupSpraxGroupsAdapter adapter(&rtmfp);
  Target target;
  const std::uint8_t bytes[] = {2, 0, 1, 'x'};
  adapter.onNeighborConnected(nullptr, nullptr, "aa", "bb");  // no target: dropped
  adapter.onNeighborConnected(nullptr, &target, "aa", "bb");
  adapter.onPosting(nullptr, &target, bytes, sizeof bytes);
  adapter.onRoutedMessage(nullptr, &target, "cc", true, bytes, sizeof bytes);
  adapter.onReplicationRequest(nullptr, &target, 1ull << 40, 17);
  adapter.onFetchFailed(nullptr, &target, 3);
  adapter.onStreamPublished(nullptr, &target, "s");  // the interface is not open: dropped
  adapter.onCoverageChanged(nullptr, &target);
  EXPECT_EQ(host.codes(),
            (std::vector<std::string>{"NetGroup.Neighbor.Connect", "NetGroup.Posting.Notify", "NetGroup.SendTo.Notify",
                                      "NetGroup.Replication.Request", "NetGroup.Replication.Fetch.Failed",
                                      "NetGroup.LocalCoverage.Notify"}));
  const PostedEvent neighbor = host.first("NetGroup.Neighbor.Connect");
  EXPECT_EQ(neighbor.kind, PostedEvent::kNeighbor);
  EXPECT_EQ(neighbor.neighbor, "aa");
  EXPECT_EQ(neighbor.peer, "bb");
  const PostedEvent posting = host.first("NetGroup.Posting.Notify");
  EXPECT_EQ(posting.kind, PostedEvent::kPosting);
  EXPECT_EQ(posting.data, std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes)));
  const PostedEvent routed = host.first("NetGroup.SendTo.Notify");
  EXPECT_EQ(routed.peer, "cc");
  EXPECT_TRUE(routed.fromLocal);
  const PostedEvent request = host.first("NetGroup.Replication.Request");
  EXPECT_EQ(request.index, 1ull << 40);
  EXPECT_EQ(request.requestId, 17);
  EXPECT_EQ(host.first("NetGroup.Replication.Fetch.Failed").kind, PostedEvent::kFetchSendNotify);
  EXPECT_EQ(groupMessageId(bytes, sizeof bytes).size(), 64u);
}

// ---- IP multicast, in a namespace of the test's own ----

// Runs body in a child process inside a new network namespace with
// loopback up and multicast routed to it; kSkip when none can be made.
template <typename Body>
int inNamespace(Body body) {
  const pid_t child = fork();
  if (child < 0) return kSkip;
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(kSkip);
    if (std::system("ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo "
                    ">/dev/null 2>&1") != 0)
      _exit(kSkip);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 1;
  return WEXITSTATUS(status);
}

RTMFPUtil::Sockaddr* address(const char* text, std::uint16_t port) {
  auto* out = new RTMFPUtil::Sockaddr();
  sockaddr_storage storage{};
  if (std::strchr(text, ':') != nullptr) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    inet_pton(AF_INET6, text, &v6->sin6_addr);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    inet_pton(AF_INET, text, &v4->sin_addr);
  }
  out->setSockaddr(reinterpret_cast<const sockaddr*>(&storage));
  return out;
}

// Whether a datagram reaches a socket bound to that address and port
// within 300 ms.
bool arrives(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 300) == 1;
}

int bound(int family, const char* text, std::uint16_t port) {
  const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    inet_pton(AF_INET6, text, &v6->sin6_addr);
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    inet_pton(AF_INET, text, &v4->sin_addr);
    length = sizeof *v4;
  }
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) return -1;
  return fd;
}

// Handles 4 and 5 for two groups, 6 after closing 4; a source-specific
// group is refused. IPv4 destinations are sent to from the direct socket,
// IPv6 ones not at all.
int controllerAdapterChild() {
  GroupHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  LoopThread loop(rtmfp, "", 0, "rtmfp:");
  if (loop.opened != 1) return 10;
  RTMFPSpraxGroupsControllerAdapter adapter(&rtmfp);
  struct Run {
    RTMFPSpraxGroupsControllerAdapter* adapter;
    std::vector<int> handles;
    int socketsAfter = 0;
    RTMFPInterface* rtmfp;
  } run{&adapter, {}, 0, &rtmfp};
  const bool ran = rtmfp.callOnLoopThread(
      [](void* argument) {
        auto* r = static_cast<Run*>(argument);
        RTMFPUtil::Sockaddr* a = address("239.1.2.3", 30001);
        RTMFPUtil::Sockaddr* b = address("239.1.2.4", 30002);
        RTMFPUtil::Sockaddr* source = address("127.0.0.1", 0);
        r->handles.push_back(r->adapter->openMulticastSocket(nullptr, r->rtmfp, *a, nullptr, 1));
        r->handles.push_back(r->adapter->openMulticastSocket(nullptr, r->rtmfp, *b, nullptr, 2));
        r->handles.push_back(r->adapter->openMulticastSocket(nullptr, r->rtmfp, *a, source, 3));
        r->adapter->closeMulticastSocket(nullptr, r->rtmfp, 4);
        r->adapter->closeMulticastSocket(nullptr, r->rtmfp, 99);
        r->handles.push_back(r->adapter->openMulticastSocket(nullptr, r->rtmfp, *a, nullptr, 1));
        r->socketsAfter = r->rtmfp->multicastSocketCount();
        a->release();
        b->release();
        source->release();
      },
      &run);
  if (!ran) return 11;
  if (run.handles != std::vector<int>{4, 5, -1, 6}) return 12;
  if (run.socketsAfter != 2) return 13;

  const int v4 = bound(AF_INET, "127.0.0.1", 30100);
  const int v6 = bound(AF_INET6, "::1", 30101);
  if (v4 < 0) return 14;
  struct Send {
    RTMFPSpraxGroupsControllerAdapter* adapter;
    RTMFPInterface* rtmfp;
  } send{&adapter, &rtmfp};
  rtmfp.callOnLoopThread(
      [](void* argument) {
        auto* s = static_cast<Send*>(argument);
        const std::uint8_t bytes[] = {1, 2, 3};
        RTMFPUtil::Sockaddr* to4 = address("127.0.0.1", 30100);
        RTMFPUtil::Sockaddr* to6 = address("::1", 30101);
        s->adapter->sendMulticastDatagram(nullptr, s->rtmfp, bytes, sizeof bytes, *to4);
        s->adapter->sendMulticastDatagram(nullptr, s->rtmfp, bytes, sizeof bytes, *to6);
        to4->release();
        to6->release();
      },
      &send);
  if (!arrives(v4)) return 15;
  // Without IPv6 in the namespace nothing can arrive there anyway.
  if (v6 >= 0 && arrives(v6)) return 16;
  close(v4);
  if (v6 >= 0) close(v6);
  return 0;
}

TEST(RtmfpGroupsNamespaceTest, ControllerAdapterSocketsAndSends) {
  const int status = inNamespace(controllerAdapterChild);
  if (status == kSkip) GTEST_SKIP() << "no network namespace with loopback multicast could be made (needs root and ip)";
  EXPECT_EQ(status, 0) << "10 open, 11 call, 12 handles, 13 count, 14 listeners, 15 IPv4 send, 16 IPv6 send";
}

// "G:" with routing, posting, IP multicast member updates and
// 239.1.2.3:30000.
const char kMulticastSpecifier[] = "G:010001030101011b070aef0102037530";

struct Side {
  GroupHost host;
  RTMFPInterface rtmfp;
  Target target;
  std::unique_ptr<LoopThread> loop;
  RTMFP::SpraxGroup* member = nullptr;
};

// Two serverless interfaces join one group and meet by IP multicast: each
// hears "NetGroup.Neighbor.Connect" with the other's peer ID, and a post of
// one is a posting record on the other whose message id is the poster's.
int twoMembersChild() {
  Side sides[2];
  for (Side& side : sides) {
    side.rtmfp.attach(&side.host);
    side.loop = std::make_unique<LoopThread>(side.rtmfp, "", 0, "rtmfp:");
    if (side.loop->opened != 1) return 20;
    side.member = side.rtmfp.joinNetGroup(kMulticastSpecifier, &side.target);
    if (side.member == nullptr) return 21;
  }
  for (int i = 0; i < 2; ++i) {
    Side& side = sides[i];
    const std::string other = sides[1 - i].rtmfp.localPeerId();
    if (!side.host.waitFor(
            [&] {
              for (auto& event : side.host.events)
                if (event->code == "NetGroup.Neighbor.Connect" && event->peer == other) return true;
              return false;
            },
            10000))
      return 22;
  }
  const std::uint8_t message[] = {2, 0, 5, 'h', 'e', 'l', 'l', 'o'};
  if (!sides[0].rtmfp.netGroupPost(sides[0].member, message, sizeof message)) return 23;
  const std::string id = groupMessageId(message, sizeof message);
  if (!sides[1].host.waitFor(
          [&] {
            for (auto& event : sides[1].host.events)
              if (event->code == "NetGroup.Posting.Notify" &&
                  groupMessageId(event->data.data(), std::uint32_t(event->data.size())) == id)
                return true;
            return false;
          },
          10000))
    return 24;
  for (Side& side : sides) {
    side.rtmfp.leaveNetGroup(side.member, &side.target);
    side.loop.reset();
  }
  return 0;
}

TEST(RtmfpGroupsNamespaceTest, TwoServerlessMembersMeetByIpMulticastAndPost) {
  const int status = inNamespace(twoMembersChild);
  if (status == kSkip) GTEST_SKIP() << "no network namespace with loopback multicast could be made (needs root and ip)";
  EXPECT_EQ(status, 0) << "20 open, 21 join, 22 neighbour, 23 post, 24 posting";
}

}  // namespace rtmfp_groups_test
