// Tests of the transmit interfaces: who is asked at each write opportunity.
#include "net/rtmfp/core/transmit_interface.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/net/rtmfp/core/core_test_support.h"

namespace {

using rtmfp_test::InstanceFixture;
using rtmfp_test::RecordingSession;

std::string joined(const std::vector<const char*>& log) {
  std::string out;
  for (const char* name : log) out += name;
  return out;
}

TEST(RtmfpTransmitInterfaceTest, RequestsOutsideThePrioritiesAreRefusedSilently) {
  InstanceFixture f;
  const std::int32_t handle = f.instance->addInterface(1);
  ASSERT_GT(handle, 0);
  EXPECT_TRUE(f.instance->hasInterface(handle));
  EXPECT_FALSE(f.instance->hasInterface(handle + 1));
  RecordingSession session(f.instance);
  for (int priority : {8, -1, 1000}) EXPECT_FALSE(f.instance->requestInterfaceWrite(&session, priority, handle));
  EXPECT_FALSE(f.instance->requestInterfaceWrite(nullptr, 3, handle));
  EXPECT_FALSE(f.instance->requestInterfaceWrite(&session, 3, handle + 1));
  EXPECT_FALSE(f.instance->onInterfaceWritable(handle + 1));
  EXPECT_TRUE(f.platform.wakeFlags.empty());

  // Asking twice keeps one place but wakes the host both times.
  EXPECT_TRUE(f.instance->requestInterfaceWrite(&session, 3, handle));
  EXPECT_TRUE(f.instance->requestInterfaceWrite(&session, 3, handle));
  EXPECT_EQ(f.platform.wakeFlags, (std::vector<std::int32_t>{1, 1}));
  EXPECT_FALSE(f.instance->onInterfaceWritable(handle));
  EXPECT_EQ(session.asked, 1);
}

TEST(RtmfpTransmitInterfaceTest, OpportunitiesFollowPriorityAndTurns) {
  struct Case {
    const char* name;
    std::vector<int> answersA, answersB;  // A and B at priority 3, C at 5
    std::vector<int> answersC;
    int opportunities;
    const char* expectedOrder;
    std::vector<bool> expectedMore;
  };
  const Case cases[] = {
      // Equal senders with more to send alternate.
      {"equal_senders_alternate", {2, 2, 2}, {2, 2, 2}, {}, 4, "ABAB", {true, true, true, true}},
      // A sender with nothing is dropped and the next asked at once.
      {"nothing_to_send_asks_the_next", {0}, {2, 1}, {}, 2, "AB" "B", {true, false}},
      // A higher priority's last packet ends the opportunity; the lower
      // priority is asked at the next one.
      {"last_packet_ends_the_opportunity", {1}, {}, {1}, 2, "CA", {true, false}},
      {"higher_priority_first", {2, 2}, {}, {2, 0}, 3, "CCAA", {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstanceFixture f;
    std::vector<const char*> log;
    // The interface may still hold them when the fixture goes.
    RecordingSession& a = *new RecordingSession(f.instance, "A");
    RecordingSession& b = *new RecordingSession(f.instance, "B");
    RecordingSession& cc = *new RecordingSession(f.instance, "C");
    a.answers.assign(c.answersA.begin(), c.answersA.end());
    b.answers.assign(c.answersB.begin(), c.answersB.end());
    cc.answers.assign(c.answersC.begin(), c.answersC.end());
    a.log = b.log = cc.log = &log;
    const std::int32_t handle = f.instance->addInterface(1);
    ASSERT_TRUE(f.instance->requestInterfaceWrite(&a, 3, handle));
    if (!c.answersB.empty()) {
      ASSERT_TRUE(f.instance->requestInterfaceWrite(&b, 3, handle));
    }
    if (!c.answersC.empty()) {
      ASSERT_TRUE(f.instance->requestInterfaceWrite(&cc, 5, handle));
    }
    std::vector<bool> more;
    for (int i = 0; i < c.opportunities; ++i) more.push_back(f.instance->onInterfaceWritable(handle));
    EXPECT_EQ(joined(log), c.expectedOrder);
    EXPECT_EQ(more, c.expectedMore);
    a.release();
    b.release();
    cc.release();
  }
}

}  // namespace
