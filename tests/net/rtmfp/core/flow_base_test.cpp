// The flow base: session accessors of a flow without a session, the byte
// rate over its window and the delivery ratio.
#include <gtest/gtest.h>

#include "net/rtmfp/core/flow.h"
#include "tests/net/rtmfp/core/core_test_support.h"

namespace {

// Makes noteTransfer callable from a test, so byte and fragment counts can be fed in at chosen
// times without a session. The address callback can stay empty, as no address changes here.
class BareFlow : public RTMFP::Flow {
 public:
  using Flow::Flow;
  using Flow::noteTransfer;
  void onFarAddressChanged() override {}
};

TEST(RtmfpFlowBaseTest, WithoutASessionAccessorsAnswerNothing) {
  rtmfp_test::InstanceFixture f;
  auto* flow = new BareFlow(f.instance);
  std::uint8_t buffer[128];
  std::uint32_t length = sizeof buffer;
  // A refused query leaves the caller's length as it was, so success shows in the result and not
  // in the length.
  EXPECT_FALSE(flow->getFarAddress(buffer, &length));
  EXPECT_EQ(length, sizeof buffer);
  EXPECT_EQ(flow->getSessionSmoothedRTT(), 0u);
  EXPECT_EQ(flow->getSessionRTO(), 0u);
  EXPECT_EQ(flow->copyFarCertificate(), nullptr);
  EXPECT_EQ(flow->getNearNonce(buffer, sizeof buffer), 0u);
  EXPECT_EQ(flow->getFarNonce(buffer, sizeof buffer), 0u);
  flow->setSessionKeepalive(10);
  flow->setSessionRetransmitLimit(10);
  EXPECT_EQ(flow->getAPIAdapter(), &f.api);
  // A null adapter is refused and the flow keeps the one it had.
  EXPECT_FALSE(flow->setAPIAdapter(nullptr));
  EXPECT_EQ(flow->getAPIAdapter(), &f.api);
  EXPECT_FALSE(flow->isOpen());
  flow->release();
}

TEST(RtmfpFlowBaseTest, RateBlendsWindowsAndFadesOut) {
  RTMFP::Flow::RateCalculator rate(0);
  rate.addBytes(10000, 1000);
  struct Case {
    std::uint32_t time;
    double expected;
  };
  // 10000 bytes spread over 5000 ms give 2000 bytes a second. At 7500 ms half of that is left, and
  // just past 10000 ms nothing is.
  for (const Case& c : {Case{1000, 2000.0}, Case{7500, 1000.0}, Case{10001, 0.0}})
    EXPECT_DOUBLE_EQ(rate.getRateAt(c.time), c.expected) << c.time;
  RTMFP::Flow::RateCalculator fresh(100);
  EXPECT_DOUBLE_EQ(fresh.getRateAt(100), 0.0);  // elapsed 0 counts as 1 ms
  fresh.setWindow(0);
  EXPECT_EQ(fresh.window(), 1u);
}

TEST(RtmfpFlowBaseTest, DeliveryRatioCountsAbandonedFragments) {
  rtmfp_test::InstanceFixture f;
  auto* flow = new BareFlow(f.instance);
  flow->noteTransfer(100, 3, 0, 1000);
  EXPECT_DOUBLE_EQ(flow->getDeliveryRatioAt(5000), 1.0);
  // One abandoned fragment joins the three delivered ones: 3 / (3 + 1) = 0.75.
  flow->noteTransfer(0, 0, 1, 2000);
  EXPECT_DOUBLE_EQ(flow->getDeliveryRatioAt(5000), 0.75);
  EXPECT_DOUBLE_EQ(flow->getDeliveryRatioAt(20000), 1.0);  // idle for two windows
  EXPECT_EQ(flow->totalBytes(), 100u);
  flow->release();
}

}  // namespace
