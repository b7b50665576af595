// Receive flows: reassembly, delivery modes, the cumulative acknowledgement
// over given-up numbers, the advertised buffer, and a hostile peer that
// ignores the buffer or opens flows without end.
#include <gtest/gtest.h>

#include "net/rtmfp/util/vlu.h"
#include "tests/net/rtmfp/core/flow_test_support.h"

namespace {

using rtmfp_test::Bytes;
using rtmfp_test::FlowPair;
using RTMFP::RecvFlow;
using RTMFP::Session;

// An open session pair from a to b and a receive flow on b's session that
// the test drives directly.
struct RecvFixture {
  FlowPair pair;
  RTMFP::SendFlow* opener = pair.openFlow();
  Session* session = nullptr;
  RecvFlow* flow = nullptr;
  rtmfp_test::RecordingApi api;

  explicit RecvFixture(std::int32_t mode = RecvFlow::kInOrder, std::uint32_t capacity = 130048) {
    pair.net.runFor(2000);
    const auto open = rtmfp_test::SessionPair::sessionsIn(pair.b, Session::S_OPEN);
    EXPECT_EQ(open.size(), 1u);
    session = open[0];
    flow = new RecvFlow(session, 99, nullptr, nullptr, false);
    session->acquireUse();
    flow->setAPIAdapter(&api);
    EXPECT_TRUE(flow->accept(capacity, nullptr, mode));
    EXPECT_FALSE(flow->accept(capacity, nullptr, mode));
  }
  ~RecvFixture() {
    flow->release();
    opener->release();
  }

  bool data(std::uint64_t n, std::uint8_t flags, std::uint64_t forward, std::uint32_t length = 10) {
    const Bytes bytes(length, std::uint8_t(n));
    return flow->onData(bytes.data(), length, flags, n, forward, pair.net.clock());
  }
  std::vector<std::pair<std::uint64_t, std::uint32_t>> delivered() const {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
    for (const auto& message : api.messages) out.emplace_back(message.sequence, message.fragments);
    return out;
  }
};

using Delivered = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

TEST(RtmfpRecvFlowTest, FragmentsJoinIntoOneMessageWhenTheGapFills) {
  RecvFixture f;
  EXPECT_TRUE(f.data(5, 0x10, 4));
  EXPECT_TRUE(f.data(7, 0x20, 4));
  EXPECT_TRUE(f.api.messages.empty());
  EXPECT_TRUE(f.data(6, 0x30, 4));
  EXPECT_EQ(f.delivered(), (Delivered{{5, 3}}));
  EXPECT_EQ(f.api.messages[0].bytes.size(), 30u);
  EXPECT_EQ(f.flow->cumulativeAck(), 7u);
  EXPECT_EQ(f.flow->storedFragments(), 0);
  // A duplicate is not stored again.
  EXPECT_TRUE(f.data(6, 0x30, 4));
  EXPECT_EQ(f.api.messages.size(), 1u);
}

TEST(RtmfpRecvFlowTest, DeliveryModesDecideWhenACompleteMessageGoes) {
  struct Case {
    std::int32_t mode;
    Delivered beforeGap, afterGap;
  };
  const Case cases[] = {
      {RecvFlow::kInOrder, {}, {{8, 1}, {9, 2}}},
      {RecvFlow::kAsCompleted, {{9, 2}}, {{9, 2}, {8, 1}}},
      {RecvFlow::kHeld, {}, {}},
  };
  for (const Case& c : cases) {
    RecvFixture f(c.mode);
    f.data(9, 0x10, 7);
    f.data(10, 0x20, 7);
    EXPECT_EQ(f.delivered(), c.beforeGap) << c.mode;
    f.data(8, 0x00, 7);
    EXPECT_EQ(f.delivered(), c.afterGap) << c.mode;
    if (c.mode == RecvFlow::kHeld) {
      EXPECT_EQ(f.flow->bufferedSize(), 30u);
      ASSERT_TRUE(f.flow->setDeliveryMode(RecvFlow::kInOrder));
      EXPECT_TRUE(f.api.messages.empty());  // only from the work item
      f.pair.net.runFor(0);
      EXPECT_EQ(f.delivered(), (Delivered{{8, 1}, {9, 2}}));
    }
  }
}

TEST(RtmfpRecvFlowTest, ForwardSequenceNumberSkipsGivenUpNumbers) {
  RecvFixture f;
  f.data(10, 0x00, 9);
  ASSERT_EQ(f.flow->cumulativeAck(), 10u);
  const std::uint64_t before = f.flow->abandonedInWindow();
  f.data(12, 0x10, 10);
  f.data(15, 0x10, 10);
  EXPECT_EQ(f.flow->storedFragments(), 2);
  // An abandoned fragment that is not final carries only the new forward
  // sequence number.
  f.data(20, 0x02, 20, 0);
  EXPECT_EQ(f.flow->cumulativeAck(), 20u);
  EXPECT_EQ(f.flow->abandonedInWindow() - before, 8u);  // 11, 13, 14, 16 to 20
  EXPECT_EQ(f.flow->storedFragments(), 0);
  EXPECT_TRUE(f.flow->receivedAbove().isEmpty());
  EXPECT_EQ(f.delivered(), (Delivered{{10, 1}}));

  f.data(22, 0x00, 20);
  f.data(23, 0x00, 20);
  f.data(24, 0x00, 20);
  EXPECT_EQ(f.flow->cumulativeAck(), 20u);
  f.data(21, 0x00, 20);
  EXPECT_EQ(f.flow->cumulativeAck(), 24u);
  EXPECT_TRUE(f.flow->receivedAbove().isEmpty());
}

// A peer's fragment flags may contradict each other: a fragment after one
// marked last, or before one marked first, belongs to another message and
// never joins its run (a run reaching past a delivered fragment would keep
// a freed node).
TEST(RtmfpRecvFlowHostileTest, FragmentsNeverJoinAcrossAMessageBoundary) {
  struct Case {
    std::vector<std::pair<std::uint64_t, std::uint8_t>> fragments;
    Delivered delivered;
  };
  const Case cases[] = {
      {{{2, 0x00}, {3, 0x30}, {1, 0x00}, {4, 0x20}, {5, 0x00}}, {{1, 1}, {2, 1}, {5, 1}}},
      {{{3, 0x10}, {4, 0x20}, {2, 0x30}, {1, 0x10}}, {{3, 2}}},
  };
  for (const Case& c : cases) {
    RecvFixture f;
    for (const auto& [n, flags] : c.fragments) f.data(n, flags, 0);
    EXPECT_EQ(f.delivered(), c.delivered);
    EXPECT_EQ(f.flow->storedFragments(), 0);
  }
}

TEST(RtmfpRecvFlowTest, AFinalAbandonedFragmentCompletesTheFlowWithoutAMessage) {
  RecvFixture f;
  f.data(1, 0x00, 0);
  f.data(2, 0x03, 2, 0);
  EXPECT_TRUE(f.flow->isComplete());
  EXPECT_FALSE(f.flow->isOpen());
  EXPECT_EQ(f.delivered(), (Delivered{{1, 1}}));
  EXPECT_EQ(f.api.recvClosed, (std::vector<int>{0}));
  EXPECT_FALSE(f.data(3, 0x00, 2));  // past the final number
}

TEST(RtmfpRecvFlowTest, AMessageWhoseFirstFragmentWasGivenUpIsDroppedAtItsLastFragment) {
  RecvFixture f;
  f.data(1, 0x00, 0);
  f.data(3, 0x30, 1);
  f.data(4, 0x21, 1);  // the message's last fragment ends the flow
  f.data(2, 0x02, 2, 0);  // its first fragment was given up
  EXPECT_EQ(f.flow->cumulativeAck(), 4u);
  EXPECT_TRUE(f.flow->isComplete());
  EXPECT_EQ(f.flow->storedFragments(), 0);
  EXPECT_EQ(f.delivered(), (Delivered{{1, 1}}));
  EXPECT_EQ(f.api.recvClosed, (std::vector<int>{0}));
}

TEST(RtmfpRecvFlowTest, AdvertisedBufferFollowsCapacityAndMode) {
  struct Case {
    std::int32_t mode;
    std::uint32_t capacity, buffered, advertised;
  };
  const Case cases[] = {
      {RecvFlow::kHeld, 130048, 5000, 123},
      {RecvFlow::kHeld, 4096, 5000, 0},
      {RecvFlow::kAsCompleted, 4096, 5000, 1},  // a stuck full buffer still lets one fragment in
      {RecvFlow::kInOrder, 0, 0, 0},
      {RecvFlow::kInOrder, 0xFFFFFC00u, 0, 0x3FFFFF},
      {RecvFlow::kInOrder, 0xFFFFFC01u, 0, 0x3FFFFF},  // rounding up would pass 2^32 - 1
      {RecvFlow::kInOrder, 0xFFFFFFFFu, 0, 0x3FFFFF},
  };
  for (const Case& c : cases) {
    RecvFixture f(c.mode, c.capacity);
    // A message whose first fragment is missing stays buffered in any mode.
    if (c.buffered != 0) {
      f.data(1, 0x30, 0, c.buffered - 1000);
      f.data(2, 0x30, 0, 1000);
    }
    ASSERT_EQ(f.flow->bufferedSize(), c.buffered);
    RTMFP::Instance* instance = f.pair.b->instance();
    instance->startPacket(Session::kMaxChunkBytes, false);
    EXPECT_TRUE(f.flow->writeAckOrException());
    instance->abandonPacket();
    EXPECT_EQ(f.flow->advertisedKiB(), c.advertised) << c.capacity << " " << c.mode;
  }
}

// Packets as a sends them to b, sealed under b's session key.
struct Forger {
  FlowPair& pair;
  Session* initiator;
  Session* responder;

  void send(const Bytes& chunks) {
    Bytes plain{0x01};
    plain.insert(plain.end(), chunks.begin(), chunks.end());
    const Bytes datagram = rtmfp_test::sealDatagram(&pair.cryptoA, initiator->getSessionKey(0, 0),
                                                    responder->nearSessionId(), plain);
    const sockaddr_in from = pair.a->address();
    pair.b->instance()->onPacket(datagram.data(), std::uint32_t(datagram.size()), &from, sizeof from,
                                 pair.b->interfaceHandle());
  }
  static Bytes data(std::uint64_t flowId, std::uint64_t sequence, std::uint32_t length, bool metadata) {
    Bytes body{std::uint8_t(metadata ? 0x80 : 0x00)};
    std::uint8_t vlu[10];
    for (std::uint64_t value : {flowId, sequence, sequence}) {
      const std::uint32_t used = RTMFPUtil::vluEncode(value, vlu);
      body.insert(body.end(), vlu, vlu + used);
    }
    if (metadata) body.insert(body.end(), {3, 0, 'm', 'd', 0});
    body.resize(body.size() + length, 0x33);
    return rtmfp_test::chunk(Session::kChunkData, body);
  }
};

TEST(RtmfpRecvFlowHostileTest, DataPastTheBufferIsDroppedUnacknowledged) {
  FlowPair pair;
  pair.apiB.mode = RecvFlow::kHeld;
  RTMFP::SendFlow* opener = pair.openFlow();
  pair.net.runFor(2000);
  Forger forger{pair, opener->getSession(), rtmfp_test::SessionPair::sessionsIn(pair.b, Session::S_OPEN)[0]};
  // Fragments 2, 3, ... of a message whose first never comes: nothing can
  // be delivered, and the peer ignores every advertisement.
  forger.send(Forger::data(1, 2, 1000, true));
  for (std::uint64_t n = 3; n < 1000; ++n) forger.send(Forger::data(1, n, 1000, false));
  RecvFlow* flow = pair.firstRecvFlow();
  ASSERT_NE(flow, nullptr);
  EXPECT_LE(flow->bufferedSize(), 130048u);
  EXPECT_GT(flow->bufferedSize(), 120000u);
  const std::uint64_t lastKept = flow->receivedAbove().lastIndex();
  // Empty fragments and scattered numbers are bounded as well.
  for (std::uint64_t n = 2000; n < 40000; n += 2) forger.send(Forger::data(1, n, 0, false));
  EXPECT_LE(flow->storedFragments(), std::int32_t(130048 / 32 + 64));
  EXPECT_LE(flow->receivedAbove().rangeCount(), RecvFlow::kMaxRanges);
  EXPECT_LE(flow->bufferedSize(), 130048u);
  EXPECT_GE(flow->receivedAbove().lastIndex(), lastKept);
  opener->release();
}

TEST(RtmfpRecvFlowHostileTest, InOrderEmptyFragmentsOfAnEndlessMessageStayBounded) {
  RecvFixture f;
  // Each fragment fills the lowest gap, yet the message never ends.
  f.data(1, 0x10, 0);
  for (std::uint64_t n = 2; n < 20000; ++n) f.data(n, 0x30, 0, 0);
  EXPECT_LE(f.flow->storedFragments(), std::int32_t((130048 + RecvFlow::kCapacitySlack) / 32 + 64));
  EXPECT_LT(f.flow->cumulativeAck(), 19999u);
}

TEST(RtmfpRecvFlowHostileTest, InOrderDataPastTheCapacityIsBoundedPerSession) {
  RecvFixture f;
  // A second flow on the same session, also open.
  RecvFlow* second = new RecvFlow(f.session, 98, nullptr, nullptr, false);
  second->setAPIAdapter(&f.api);
  ASSERT_TRUE(second->accept(130048, nullptr, RecvFlow::kInOrder));
  // Messages that never end, each fragment extending the in-order run.
  const Bytes kilobyte(1000, 7);
  const auto feed = [&](RecvFlow* flow, int count) {
    flow->onData(kilobyte.data(), 1000, 0x10, 1, 0, 0);
    for (int n = 2; n <= count; ++n) flow->onData(kilobyte.data(), 1000, 0x30, std::uint64_t(n), 0, 0);
  };
  feed(f.flow, 18000);
  EXPECT_GT(f.flow->bufferedSize(), 130048u + RecvFlow::kMaxMessageBytes - 1000);
  EXPECT_LE(f.flow->bufferedSize(), 130048u + RecvFlow::kMaxMessageBytes);
  feed(second, 1000);
  EXPECT_LE(second->bufferedSize(), 130048u + 1000);
  EXPECT_LE(f.session->recvExcess(), std::uint64_t(RecvFlow::kMaxMessageBytes));
  second->release();
}

// A flow closed in the middle of a message larger than its buffer delivers
// nothing more: what it held goes, and another flow of the session takes a
// message past its own capacity at once, not once the closed flow is gone.
TEST(RtmfpRecvFlowHostileTest, AFlowClosedMidMessageLeavesRoomToTheOthers) {
  RecvFixture f;
  RecvFlow* second = new RecvFlow(f.session, 98, nullptr, nullptr, false);
  second->setAPIAdapter(&f.api);
  ASSERT_TRUE(second->accept(130048, nullptr, RecvFlow::kInOrder));
  const Bytes kilobyte(1000, 7);
  const auto feed = [&](RecvFlow* flow, int count, bool end) {
    flow->onData(kilobyte.data(), 1000, 0x10, 1, 0, 0);
    for (int n = 2; n < count; ++n) flow->onData(kilobyte.data(), 1000, 0x30, std::uint64_t(n), 0, 0);
    flow->onData(kilobyte.data(), 1000, end ? 0x20 : 0x30, std::uint64_t(count), 0, 0);
  };
  feed(f.flow, 200, false);
  EXPECT_GT(f.flow->bufferedSize(), 130048u);
  f.flow->close();
  EXPECT_EQ(f.flow->bufferedSize(), 0u);
  feed(second, 300, true);
  ASSERT_EQ(f.api.messages.size(), 1u);
  EXPECT_EQ(f.api.messages[0].bytes.size(), 300000u);
  EXPECT_EQ(f.session->recvExcess(), 0u);
  second->release();
}

TEST(RtmfpRecvFlowHostileTest, ASessionKeepsABoundedNumberOfReceiveFlows) {
  FlowPair pair;
  pair.apiB.accept = false;  // rejected flows count as well
  RTMFP::SendFlow* opener = pair.openFlow();
  pair.net.runFor(2000);
  Session* responder = rtmfp_test::SessionPair::sessionsIn(pair.b, Session::S_OPEN)[0];
  Forger forger{pair, opener->getSession(), responder};
  for (std::uint64_t id = 1; id <= 3000; ++id) forger.send(Forger::data(id, 1, 10, true));
  EXPECT_EQ(responder->recvFlowCount(), Session::kMaxRecvFlows);
  EXPECT_EQ(pair.apiB.offered.size(), std::size_t(Session::kMaxRecvFlows));
  EXPECT_EQ(pair.metadata.live, Session::kMaxRecvFlows);
  opener->release();
}

}  // namespace

namespace {

TEST(RtmfpRecvFlowTest, ASessionClosedFromADeliveryEndsItsFlowsOnBothSides) {
  FlowPair pair;
  pair.apiB.onEachMessage = [](RecvFlow* flow) { flow->getSession()->close(Session::CLOSE_NORMAL); };
  RTMFP::SendFlow* flow = pair.openFlow();
  pair.net.runFor(2000);
  const Bytes message(3000, 4);
  ASSERT_TRUE(flow->queueMessage(message.data(), 3000, nullptr));
  pair.net.runFor(5000);
  EXPECT_EQ(pair.apiB.messages.size(), 1u);
  EXPECT_EQ(pair.apiB.recvClosed, (std::vector<int>{1}));
  EXPECT_EQ(pair.apiA.sendClosed, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(flow->getSession()->state(), Session::S_FARCLOSE_LINGER);
  flow->release();
}

}  // namespace
