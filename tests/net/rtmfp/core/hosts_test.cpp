// Tests of the two test hosts: the seeded virtual switch and the loopback
// UDP host on its own thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "tests/net/rtmfp/core/core_test_support.h"
#include "tests/net/rtmfp/core/udp_host.h"
#include "tests/net/rtmfp/core/virtual_network.h"

namespace {

using rtmfp_test::NullMetadata;
using rtmfp_test::SwitchableCrypto;

// Sends `remaining` one-chunk packets, numbered from 0, to a far session.
class ChattySession : public RTMFP::ISession {
 public:
  ChattySession(RTMFP::Instance* instance, std::uint32_t farId, const sockaddr_in& peer, int count)
      : ISession(instance), farId_(farId), peer_(peer), remaining_(count) {}

  // Sends at most one packet per call and returns 2 while more remain, 1 for the last one and 0
  // when nothing was sent: a count of 40 gives 39 times 2 and then 1, provided each packet can be
  // built.
  int sendQueued(std::int32_t, std::int32_t platformInterfaceId, int) override {
    if (remaining_ == 0) return 0;
    const std::uint8_t number = std::uint8_t(next_++);
    instance->startPacket(1195, false);
    // The chain stops at the first step that fails, so an incomplete packet is not written out.
    if (!instance->startChunk(0x10) || !instance->appendChunkBytes(&number, 1) ||
        !instance->finishPacket(nullptr, farId_))
      return 0;
    instance->getPlatformAdapter()->writePacket(instance->datagram(), instance->datagramLength(), &peer_, sizeof peer_,
                                                platformInterfaceId);
    return --remaining_ > 0 ? 2 : 1;
  }
  RTMFPUtil::Object* getSessionKey(std::uint32_t, int) override { return nullptr; }
  void onPacketChunks(const RTMFPUtil::Sockaddr*, std::uint32_t, std::int32_t) override {}

 private:
  std::uint32_t farId_;
  sockaddr_in peer_;
  int remaining_;
  int next_ = 0;
};

// Collects the first body byte of every chunk it receives; safe to read
// from another thread.
class CollectingSession : public RTMFP::ISession {
 public:
  explicit CollectingSession(RTMFP::Instance* instance) : ISession(instance) {}
  RTMFPUtil::Object* getSessionKey(std::uint32_t, int) override { return nullptr; }
  int sendQueued(std::int32_t, std::int32_t, int) override { return 0; }
  void onPacketChunks(const RTMFPUtil::Sockaddr*, std::uint32_t, std::int32_t) override {
    int type = 0;
    std::uint32_t length = 0;
    // Reads on until no chunk is left, since one packet may carry several. An empty chunk is
    // skipped because body[0] would lie outside it.
    while (const std::uint8_t* body = instance->readNextChunk(&type, &length)) {
      if (length == 0) continue;
      std::lock_guard<std::mutex> hold(lock);
      received.push_back(body[0]);
      changed.notify_all();
    }
  }

  // Guards received; each arrival is announced through changed.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::uint8_t> received;
};

struct VirtualPair {
  explicit VirtualPair(std::uint64_t seed, rtmfp_test::VirtualNetwork::Conditions conditions)
      : network(seed, conditions) {
    sender = network.addHost();
    receiver = network.addHost();
    sender->start(&api, &senderCrypto, &metadata);
    receiver->start(&api, &receiverCrypto, &metadata);
    collector = new CollectingSession(receiver->instance());
    // ChattySession needs this id to address its packets, so the receiving side is set up first.
    const std::uint32_t farId = receiver->instance()->registerSession(collector);
    // Drops only the constructor's own reference. The instance keeps the registered session alive,
    // so the raw collector pointer stays usable as long as it is registered.
    collector->release();
    auto* chatty = new ChattySession(sender->instance(), farId, receiver->address(), 40);
    senderId = sender->instance()->registerSession(chatty);
    sender->instance()->requestInterfaceWrite(chatty, 3, sender->interfaceHandle());
    chatty->release();
    senderCrypto.plain = receiverCrypto.plain = false;
  }

  // The api, metadata and crypto objects come before network, so they are destroyed after it and
  // remain valid for the hosts while it is torn down.
  RTMFP::IAPIAdapter api;
  NullMetadata metadata;
  SwitchableCrypto senderCrypto, receiverCrypto;
  rtmfp_test::VirtualNetwork network;
  rtmfp_test::VirtualHost* sender;
  rtmfp_test::VirtualHost* receiver;
  CollectingSession* collector;
  std::uint32_t senderId;
};

TEST(RtmfpVirtualNetworkTest, OneSeedGivesOneDeliveryOrder) {
  const rtmfp_test::VirtualNetwork::Conditions lossy{5, 60, 150, 150};
  VirtualPair first(7, lossy), again(7, lossy), other(8, lossy);
  for (VirtualPair* pair : {&first, &again, &other}) pair->network.runFor(1000);

  // Counts packets handed to the switch, before loss or duplication, hence exactly 40.
  EXPECT_EQ(first.network.sent(), 40u);
  EXPECT_EQ(first.network.deliveries(), again.network.deliveries());
  EXPECT_EQ(first.collector->received, again.collector->received);
  // Another seed under the same conditions must change the outcome, or the seed would have no
  // effect.
  EXPECT_NE(first.collector->received, other.collector->received);
  // Lossy, duplicating and reordering: not simply 0 to 39.
  std::vector<std::uint8_t> inOrder(40);
  for (int i = 0; i < 40; ++i) inOrder[i] = std::uint8_t(i);
  EXPECT_NE(first.collector->received, inOrder);
  // An empty list would also differ from inOrder, so this rules out a pass where nothing arrived.
  EXPECT_FALSE(first.collector->received.empty());
}

TEST(RtmfpVirtualNetworkTest, MinutesOfTimersRunWithoutWaiting) {
  const rtmfp_test::VirtualNetwork::Conditions clean{};
  VirtualPair pair(1, clean);
  // 600000 ms of virtual time, or 600 seconds on the instance's counter.
  pair.network.runFor(10 * 60 * 1000);
  EXPECT_EQ(pair.sender->instance()->secondsCounter(), 600u);
  EXPECT_EQ(pair.network.now(), 600000u);
  std::vector<std::uint8_t> inOrder(40);
  for (int i = 0; i < 40; ++i) inOrder[i] = std::uint8_t(i);
  EXPECT_EQ(pair.collector->received, inOrder);

  pair.receiver->instance()->shutdown();
  pair.network.runFor(10);
  EXPECT_FALSE(pair.receiver->isStopped());  // its session is still open
  // An open session holds up stopping, as the receiver just showed, so the sender's is removed
  // before its shutdown.
  pair.sender->instance()->removeSession(pair.senderId);
  pair.sender->instance()->shutdown();
  pair.network.runFor(10);
  EXPECT_TRUE(pair.sender->isStopped());
}

TEST(RtmfpUdpHostTest, CarriesDatagramsOnLoopbackFromItsOwnThread) {
  RTMFP::IAPIAdapter api;
  NullMetadata metadata;
  SwitchableCrypto senderCrypto, receiverCrypto;
  senderCrypto.plain = receiverCrypto.plain = false;
  rtmfp_test::UdpHost receiver(&api, &receiverCrypto, &metadata);
  rtmfp_test::UdpHost sender(&api, &senderCrypto, &metadata);
  ASSERT_TRUE(receiver.isBound());
  ASSERT_TRUE(sender.isBound());
  EXPECT_EQ(receiver.address().sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  receiver.start();
  sender.start();

  std::promise<std::pair<CollectingSession*, std::uint32_t>> registered;
  // The session is created on the host's own thread through post, and the promise carries its
  // pointer and id back to the test thread.
  receiver.post([&registered](RTMFP::Instance* instance, std::int32_t) {
    auto* collector = new CollectingSession(instance);
    const std::uint32_t id = instance->registerSession(collector);
    collector->release();
    registered.set_value({collector, id});
  });
  const auto [collector, farId] = registered.get_future().get();
  ASSERT_NE(farId, 0u);

  const sockaddr_in peer = receiver.address();
  // Captures copies, because the test thread does not wait for this function to run. The farId =
  // farId form is needed as C++17 does not let a lambda capture a structured binding directly.
  sender.post([peer, farId = farId](RTMFP::Instance* instance, std::int32_t handle) {
    auto* chatty = new ChattySession(instance, farId, peer, 20);
    instance->registerSession(chatty);
    instance->requestInterfaceWrite(chatty, 3, handle);
    chatty->release();
  });

  std::unique_lock<std::mutex> hold(collector->lock);
  // Waits in real time, up to ten seconds. The lock is held again on return, so received can be
  // read below.
  const bool all = collector->changed.wait_for(hold, std::chrono::seconds(10),
                                               [collector = collector] { return collector->received.size() >= 20; });
  EXPECT_TRUE(all);
  EXPECT_EQ(collector->received.size(), 20u);
  hold.unlock();
}

}  // namespace
