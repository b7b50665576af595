// Messages across flows end to end: a thousand messages over the lossy,
// reordering and duplicating switch in both delivery modes, lifetimes that
// abandon messages, and 20 MB over loopback UDP.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <set>

#include "tests/net/rtmfp/core/flow_test_support.h"
#include "tests/net/rtmfp/core/udp_host.h"

namespace {

using rtmfp_test::Bytes;
using rtmfp_test::FlowPair;

// The seed fixes both lengths and contents, so a failing run repeats. Lengths run from 0 to
// maxLength inclusive, and a non-empty message gets the low eight bits of its index as first byte:
// message 300 starts with 44.
std::vector<Bytes> randomMessages(std::uint64_t seed, int count, std::uint32_t maxLength) {
  std::mt19937_64 random(seed);
  std::vector<Bytes> out(count);
  for (int i = 0; i < count; ++i) {
    out[i].resize(random() % (maxLength + 1));
    for (auto& byte : out[i]) byte = std::uint8_t(random());
    if (!out[i].empty()) out[i][0] = std::uint8_t(i);
  }
  return out;
}

// Queues the next message each time the flow is writable.
struct Feeder {
  const std::vector<Bytes>* messages;
  std::size_t next = 0;
  const std::int32_t* limits = nullptr;

  // Queues one message per call and answers whether more remain, which the writable callback
  // passes on to the flow. With 1000 messages the call that queues index 999 returns false, and a
  // further call would return false without touching the vector.
  bool feed(RTMFP::SendFlow* flow) {
    if (next >= messages->size()) return false;
    const Bytes& message = (*messages)[next];
    EXPECT_TRUE(flow->queueMessage(message.data(), std::uint32_t(message.size()), limits));
    return ++next < messages->size();
  }
};

class RtmfpFlowTransferTest : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(RtmfpFlowTransferTest, ThousandMessagesCrossALossyReorderingSwitch) {
  const std::int32_t mode = GetParam();
  FlowPair pair(11, {5, 40, 100, 50});
  pair.apiB.mode = mode;
  const std::vector<Bytes> messages = randomMessages(3, 1000, 10000);
  Feeder feeder{&messages};
  pair.apiA.writable = [&](RTMFP::SendFlow* flow) { return feeder.feed(flow); };
  RTMFP::SendFlow* flow = pair.openFlow("bulk", 65536);
  ASSERT_NE(flow, nullptr);
  flow->notifyWhenWritable();
  ASSERT_TRUE(pair.runUntil([&] { return pair.apiB.messages.size() >= messages.size(); }, 900000, 1000));
  // Keeps the network running after the last expected arrival, so that late duplicates and
  // retransmissions get their chance to be delivered wrongly and upset the exact count below.
  pair.net.runFor(5000);

  ASSERT_EQ(pair.apiB.messages.size(), messages.size());
  EXPECT_EQ(pair.apiB.offered.size(), 1u);
  std::vector<int> seen(messages.size(), 0);
  bool outOfOrder = false;
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < pair.apiB.messages.size(); ++i) {
    const rtmfp_test::Message& got = pair.apiB.messages[i];
    // One step down in sequence is enough: arrivals numbered 5, 9, 7 set the flag at 7.
    if (got.sequence < previous) outOfOrder = true;
    previous = got.sequence;
    // Every message but the empty ones carries its index in its first byte;
    // find it by content among those with that length.
    std::size_t index = messages.size();
    // Skips messages already claimed, so equal ones, such as two empty messages, each match a
    // different arrival. Taking the lowest free index also keeps the in-order check below valid:
    // if messages 40 and 90 are both empty, the first empty arrival claims 40.
    for (std::size_t j = 0; j < messages.size(); ++j)
      if (seen[j] == 0 && messages[j] == got.bytes) {
        index = j;
        break;
      }
    // Without a match index still equals the size, and stopping here keeps the next line from
    // writing past the end of seen.
    ASSERT_LT(index, messages.size()) << "message " << i << " matches nothing sent";
    ++seen[index];
    if (mode == RTMFP::RecvFlow::kInOrder) EXPECT_EQ(index, i);
  }
  for (int count : seen) EXPECT_EQ(count, 1);
  // Checked both ways: in order nothing may overtake, while as completed at least one message
  // must, which shows that the mode really hands messages over early under this seed.
  EXPECT_EQ(outOfOrder, mode == RTMFP::RecvFlow::kAsCompleted);
  EXPECT_EQ(flow->getBufferedSize(), 0u);
  flow->release();
}

INSTANTIATE_TEST_SUITE_P(Modes, RtmfpFlowTransferTest,
                         ::testing::Values(RTMFP::RecvFlow::kInOrder, RTMFP::RecvFlow::kAsCompleted));

// A message larger than the receiver's buffer fills it with its own
// fragments before it completes; the fragment that extends the in-order run
// must still be taken, or the message never arrives and the session dies at
// its retransmission limit.
TEST(RtmfpFlowTransferTest, MessagesLargerThanTheReceiversBufferArriveIntact) {
  struct Case {
    const char* name;
    std::uint32_t capacity;
  };
  // The shortest message below, 150000 bytes, exceeds both capacities, so each of the three
  // overfills the buffer by itself.
  const Case flows[] = {{"player flow", 130048}, {"group flow", 65536}};
  for (const Case& c : flows) {
    FlowPair pair(5);
    pair.apiB.capacity = c.capacity;
    std::vector<Bytes> large;
    std::mt19937_64 random(c.capacity);
    for (std::uint32_t length : {150000u, 300000u, 1000000u}) {
      Bytes message(length);
      for (auto& byte : message) byte = std::uint8_t(random());
      large.push_back(std::move(message));
    }
    RTMFP::SendFlow* flow = pair.openFlow("large", 4 << 20);
    ASSERT_NE(flow, nullptr);
    pair.net.runFor(2000);
    for (const Bytes& message : large)
      ASSERT_TRUE(flow->queueMessage(message.data(), std::uint32_t(message.size()), nullptr));
    ASSERT_TRUE(pair.runUntil([&] { return pair.apiB.messages.size() >= large.size(); }, 120000)) << c.name;
    for (std::size_t i = 0; i < large.size(); ++i)
      EXPECT_TRUE(pair.apiB.messages[i].bytes == large[i]) << c.name << " message " << i;
    EXPECT_EQ(flow->getSession()->state(), RTMFP::Session::S_OPEN) << c.name;
    flow->release();
  }
}

// Large messages on several flows of one session at once: together they hold
// more past their buffers than one message may, and no flow's in-order
// fragment may be refused for ever because the others hold that share.
TEST(RtmfpFlowTransferTest, LargeMessagesOnSeveralFlowsOfASessionArriveTogether) {
  constexpr int kFlows = 3;
  FlowPair pair(7);
  pair.apiB.capacity = 130048;
  std::mt19937_64 random(3);
  std::vector<Bytes> large;
  std::vector<RTMFP::SendFlow*> flows;
  for (int i = 0; i < kFlows; ++i) {
    // 6 << 20 is 6291456 bytes, about 48 times the receiver's capacity of 130048, for each of the
    // three flows.
    Bytes message(6u << 20);
    for (auto& byte : message) byte = std::uint8_t(random());
    large.push_back(std::move(message));
    flows.push_back(pair.openFlow("large", 8 << 20));
    ASSERT_NE(flows.back(), nullptr);
  }
  pair.net.runFor(2000);
  for (int i = 0; i < kFlows; ++i)
    ASSERT_TRUE(flows[i]->queueMessage(large[i].data(), std::uint32_t(large[i].size()), nullptr));
  EXPECT_TRUE(pair.runUntil([&] { return pair.apiB.messages.size() >= large.size(); }, 600000, 200));
  ASSERT_EQ(pair.apiB.messages.size(), large.size());
  for (const Bytes& message : large) {
    // Matched by content, since any of the three flows may finish first and arrival order says
    // nothing about which message it is.
    const auto arrived = std::count_if(pair.apiB.messages.begin(), pair.apiB.messages.end(),
                                       [&](const rtmfp_test::Message& got) { return got.bytes == message; });
    EXPECT_EQ(arrived, 1);
  }
  EXPECT_EQ(flows[0]->getSession()->state(), RTMFP::Session::S_OPEN);
  for (RTMFP::SendFlow* flow : flows) flow->release();
}

TEST(RtmfpFlowLifetimeTest, ExpiredMessagesAreAbandonedAndSkippedByTheReceiver) {
  FlowPair pair;
  RTMFP::SendFlow* flow = pair.openFlow();
  ASSERT_NE(flow, nullptr);
  pair.net.runFor(2000);
  // A 3000-byte message takes three fragments, so first uses sequence numbers 1 to 3, lost uses 4
  // to 6 and last, a single fragment, gets 7.
  const Bytes first(3000, 1), lost(3000, 2), last(100, 3);
  ASSERT_TRUE(flow->queueMessage(first.data(), std::uint32_t(first.size()), nullptr));
  pair.net.runFor(1000);
  ASSERT_EQ(pair.apiB.messages.size(), 1u);

  // Sent once and never again: while a drops everything, the message's
  // three fragments go out, are lost, and expire.
  const std::int32_t once[2] = {RTMFP::SendDataLifetime::kNoLimit, -1};
  bool dropping = true;
  // Returning true drops the packet. Only packets from host 0 are hit, so the other direction
  // keeps flowing, and the reference to dropping lets the loss end below without a new filter.
  pair.net.setFilter([&](const rtmfp_test::VirtualNetwork::Send& send) { return dropping && send.from == 0; });
  ASSERT_TRUE(flow->queueMessage(lost.data(), std::uint32_t(lost.size()), once));
  pair.net.runFor(100);
  dropping = false;
  ASSERT_TRUE(flow->queueMessage(last.data(), std::uint32_t(last.size()), nullptr));
  ASSERT_TRUE(pair.runUntil([&] { return pair.apiB.messages.size() >= 2; }, 20000));
  // Gives the acknowledgement of the last message time to reach the sender, whose state is checked
  // next.
  pair.net.runFor(1000);

  EXPECT_EQ(flow->forwardBase(), flow->nextSequenceNumber() - 1);
  ASSERT_EQ(pair.apiB.messages.size(), 2u);
  EXPECT_EQ(pair.apiB.messages[1].bytes, last);
  EXPECT_EQ(pair.apiB.messages[1].sequence, 7u);
  RTMFP::RecvFlow* received = pair.firstRecvFlow();
  ASSERT_NE(received, nullptr);
  // The acknowledgement reaches 7 although 4 to 6 never arrived, because the receiver counts the
  // abandoned fragments as dealt with.
  EXPECT_EQ(received->cumulativeAck(), 7u);
  EXPECT_EQ(received->abandonedInWindow(), 3u);
  EXPECT_LT(received->getDeliveryRatio(), 1.0);
  EXPECT_EQ(flow->getBufferedSize(), 0u);
  flow->release();
}

// Receives in order on its host's thread; the test thread waits on it.
class CountingApi : public RTMFP::IAPIAdapter {
 public:
  void onRecvFlow(RTMFP::RecvFlow* flow) override { flow->accept(130048, nullptr, RTMFP::RecvFlow::kInOrder); }
  void onMessage(RTMFP::RecvFlow*, void*, const std::uint8_t* bytes, std::uint32_t length, std::uint64_t,
                 std::uint32_t) override {
    std::lock_guard<std::mutex> hold(lock);
    // In-order delivery makes count the index of the expected message, so message 300 must begin
    // with 44 and end with 1. The length is tested first, which keeps an empty message from being
    // read.
    if (length != kMessage || bytes[0] != std::uint8_t(count) || bytes[length - 1] != std::uint8_t(count >> 8))
      ++corrupt;
    ++count;
    total += length;
    changed.notify_all();
  }
  // queued is touched only here, on the sending side, and so goes without the lock that guards the
  // receiving counters.
  bool onSendFlowWritable(RTMFP::SendFlow* flow, void*) override {
    if (queued >= kCount) return false;
    Bytes message(kMessage, 0x5a);
    message.front() = std::uint8_t(queued);
    message.back() = std::uint8_t(queued >> 8);
    flow->queueMessage(message.data(), kMessage, nullptr);
    return ++queued < kCount;
  }

  static constexpr std::uint32_t kMessage = 10000;
  static constexpr int kCount = 2000;
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;
  int corrupt = 0;
  std::uint64_t total = 0;
  int queued = 0;
};

TEST(RtmfpFlowUdpTest, TwentyMegabytesCrossLoopback) {
  CountingApi sendingApi, receivingApi;
  rtmfp_test::TextMetadata sendingMetadata, receivingMetadata;
  RTMFP::BasicCryptoAdapter sendingCrypto(true, nullptr, nullptr), receivingCrypto(true, nullptr, nullptr);
  // The hosts are declared after the adapters they point to, so they are destroyed first.
  rtmfp_test::UdpHost receiver(&receivingApi, &receivingCrypto, &receivingMetadata);
  rtmfp_test::UdpHost sender(&sendingApi, &sendingCrypto, &sendingMetadata);
  ASSERT_TRUE(receiver.isBound() && sender.isBound());
  receiver.start();
  sender.start();
  const Bytes wanted = rtmfp_test::discriminatorOf(&receivingCrypto);
  const sockaddr_in to = receiver.address();
  // The posted function runs on the sender's thread and captures locals by reference; waiting on
  // this promise keeps them alive until it has used them and brings back whether the flow opened.
  std::promise<bool> opened;
  sender.post([&](RTMFP::Instance* instance, std::int32_t) {
    const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&to)};
    RTMFP::SendFlow* flow = instance->openFlowToDiscriminator(addresses, 1, 0, wanted.data(),
                                                              std::uint32_t(wanted.size()),
                                                              const_cast<char*>("bulk"), nullptr, 262144, 3);
    if (flow != nullptr) flow->notifyWhenWritable();
    opened.set_value(flow != nullptr);
  });
  ASSERT_TRUE(opened.get_future().get());

  std::unique_lock<std::mutex> hold(receivingApi.lock);
  // The wait lets go of the lock while it sleeps and holds it again on return, so the totals below
  // are read under it. The predicate also covers messages that arrived before the wait began.
  const bool all = receivingApi.changed.wait_for(hold, std::chrono::seconds(60),
                                                 [&] { return receivingApi.count >= CountingApi::kCount; });
  EXPECT_TRUE(all);
  EXPECT_EQ(receivingApi.total, std::uint64_t(CountingApi::kCount) * CountingApi::kMessage);
  EXPECT_EQ(receivingApi.corrupt, 0);
}

}  // namespace
