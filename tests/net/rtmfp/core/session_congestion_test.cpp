// A session's congestion window: cuts on loss, slow start and congestion
// avoidance growth, loss detection by later acknowledgements, and the
// window the next packet may exceed once.
#include <gtest/gtest.h>

#include "tests/net/rtmfp/core/flow_test_support.h"

namespace {

using rtmfp_test::FlowPair;
using RTMFP::SendData;
using RTMFP::Session;

// An open session of a, with the means to put fragments of a given size
// in flight.
struct CongestionFixture {
  FlowPair pair;
  RTMFP::SendFlow* flow = pair.openFlow();
  Session* session = nullptr;
  std::vector<SendData*> fragments;

  CongestionFixture() {
    pair.net.runFor(2000);
    session = flow->getSession();
  }
  ~CongestionFixture() {
    for (SendData* fragment : fragments) {
      session->removeInFlight(fragment);
      fragment->release();
    }
    flow->release();
  }
  // A fragment whose chunk makes `size` bytes in flight.
  void putInFlight(std::uint32_t size) {
    auto* lifetime = new RTMFP::SendDataLifetime(nullptr);
    auto* fragment = new SendData(flow, nullptr, 0, 1, 0, lifetime, 0);
    lifetime->release();
    fragment->chunkLength = size - 32;
    ASSERT_TRUE(session->addInFlight(fragment));
    fragments.push_back(fragment);
  }
};

TEST(RtmfpCongestionTest, LossCutsTheWindowToAShareOfTheFlight) {
  struct Case {
    std::uint32_t flight, window;
  };
  for (const Case& c : {Case{80000, 70000}, Case{40000, 20000}, Case{4000, 3072}}) {
    CongestionFixture f;
    ASSERT_EQ(f.session->cwnd(), Session::kInitialCwnd);
    f.session->updateCongestionWindow(c.flight, true);
    EXPECT_EQ(f.session->cwnd(), c.window) << c.flight;
    EXPECT_EQ(f.session->ssthresh(), c.window);
  }
}

TEST(RtmfpCongestionTest, GrowthBySlowStartAndCongestionAvoidance) {
  CongestionFixture slow;
  slow.putInFlight(1072);  // 3072 before, 2000 acknowledged
  slow.session->updateCongestionWindow(3072, false);
  EXPECT_EQ(slow.session->cwnd(), 3072u + 1500u);
  // A flight below the window did not limit sending: no growth.
  slow.session->updateCongestionWindow(4000, false);
  EXPECT_EQ(slow.session->cwnd(), 4572u);

  CongestionFixture avoidance;
  avoidance.session->updateCongestionWindow(32000, true);
  ASSERT_EQ(avoidance.session->cwnd(), 16000u);
  avoidance.putInFlight(13500);  // 16000 before, 2500 acknowledged; step 1000
  avoidance.session->updateCongestionWindow(16000, false);
  EXPECT_EQ(avoidance.session->cwnd(), 16096u);
  EXPECT_EQ(avoidance.session->ackedBytes(), 500u);
}

TEST(RtmfpCongestionTest, ThirdLaterAcknowledgementDeclaresAFragmentLost) {
  CongestionFixture f;
  bool dropping = true;
  f.pair.net.setFilter([&](const rtmfp_test::VirtualNetwork::Send& send) { return dropping && send.from == 0; });
  const std::uint8_t byte = 1;
  ASSERT_TRUE(f.flow->queueMessage(&byte, 1, nullptr));
  f.pair.net.runFor(20);
  auto* fragment = static_cast<SendData*>(f.flow->queue().first());
  ASSERT_TRUE(fragment->isInFlight());
  const std::uint64_t sent = fragment->transmissionSequenceNumber;
  const std::uint32_t flight = f.session->bytesInFlight();
  for (int round = 1; round <= 3; ++round) {
    f.session->onAcksProcessed(sent, flight);
    EXPECT_EQ(fragment->isInFlight(), round < 3) << round;
  }
  EXPECT_TRUE(f.session->isCwndOverride());
  EXPECT_EQ(f.flow->bytesInFlight(), 0u);
  EXPECT_EQ(f.session->cwnd(), Session::kInitialCwnd);
  // The next packet goes out beyond the window and ends the override.
  dropping = false;
  f.pair.net.runFor(1);
  EXPECT_FALSE(f.session->isCwndOverride());
  EXPECT_TRUE(fragment->isInFlight());
  EXPECT_EQ(fragment->transmissions, 2);
  f.pair.net.runFor(1000);
  EXPECT_EQ(f.pair.apiB.messages.size(), 1u);
}

TEST(RtmfpCongestionTest, SixUnacknowledgedDataPacketsStopSending) {
  CongestionFixture f;
  f.pair.net.setFilter([](const rtmfp_test::VirtualNetwork::Send& send) { return send.from == 1; });
  const std::uint8_t byte = 1;
  for (int i = 0; i < 10; ++i) {
    f.flow->queueMessage(&byte, 1, nullptr);
    f.pair.net.runFor(1);
  }
  EXPECT_EQ(f.session->packetsSinceAck(), Session::kMaxPacketsWithoutAck);
  EXPECT_EQ(f.session->fragmentsInFlight(), 6);
}

}  // namespace
