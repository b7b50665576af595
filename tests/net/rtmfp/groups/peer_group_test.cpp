// A group's membership and topology on one instance with a hand-set
// clock: the desired neighbour set, member count estimates, back-off of
// failed connections and the route results of an empty or closed group.
#include "net/rtmfp/groups/peer_group.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/heard_record.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "tests/net/rtmfp/core/core_test_support.h"

namespace {

using RTMFP::HeardRecord;
using RTMFP::Neighbor;
using RTMFP::PeerGroup;
using RTMFPUtil::UINT256;

struct RecordingGroupAdapter : RTMFP::IGroupAPIAdapter {
  int closed = 0;
  int coverageChanges = 0;
  std::vector<std::string> events;
  void onGroupClosed(PeerGroup*, void*) override { ++closed; }
  void onCoverageChanged(PeerGroup*, void*) override { ++coverageChanges; }
  void onNeighborConnected(PeerGroup*, void*, const UINT256&, const std::uint8_t*, std::uint32_t) override {
    events.push_back("connected");
  }
};

struct GroupFixture {
  rtmfp_test::InstanceFixture f;
  RecordingGroupAdapter adapter;
  GroupFixture() { f.instance->setGroupsControllerFactory(&RTMFP::PeerGroupsController::make); }
  PeerGroup* join(const char* id) {
    return static_cast<PeerGroup*>(f.instance->joinGroup(id, nullptr, &adapter, nullptr));
  }
  // The instance's seconds clock moves on one second at a time.
  void advanceSeconds(int n) {
    for (int i = 0; i < n; ++i) {
      f.platform.now += 1000;
      f.instance->fireTimers();
    }
  }
};

RTMFPUtil::Data* descriptorFor(int n) {
  std::uint8_t bytes[34] = {0x21, 0x0f};
  bytes[2] = std::uint8_t(n);
  bytes[3] = std::uint8_t(n >> 8);
  auto* data = new RTMFPUtil::Data();
  data->init(bytes, sizeof bytes, 0);
  return data;
}

UINT256 offsetFromLocal(PeerGroup* group, double fraction) {
  UINT256 offset;
  offset.setFraction(fraction);
  UINT256 result;
  group->localAddress().add(offset, result);
  return result;
}

// Connects a neighbour at an address of our choosing straight into the
// group's ring.
void connectAt(PeerGroup* group, int n, const UINT256& address) {
  RTMFPUtil::Data* descriptor = descriptorFor(n);
  auto* neighbor = new Neighbor(group, descriptor, address, 0);
  neighbor->linkFlags = Neighbor::kJoined | Neighbor::kPeerNearest;
  group->onNeighborConnected(neighbor);
  neighbor->release();
  descriptor->release();
}

std::vector<HeardRecord*> desiredSet(PeerGroup* group, const UINT256& address, bool connectedOnly) {
  RTMFPUtil::Set set(RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &RTMFPUtil::Object::retainIfNotNull,
                     &RTMFPUtil::Object::releaseIfNotNull);
  EXPECT_TRUE(group->computeDesiredSet(&set, address, connectedOnly));
  RTMFPUtil::List list;
  set.appendToList(&list);
  std::vector<HeardRecord*> out;
  for (std::int32_t node = list.nextIndex(0); node > 0; node = list.nextIndex(node))
    out.push_back(static_cast<HeardRecord*>(list.objectAt(node)));
  return out;
}

TEST(RtmfpPeerGroupTest, MemberCountEstimates) {
  GroupFixture g;
  PeerGroup* lone = g.join("G:lone");
  ASSERT_NE(lone, nullptr);
  RTMFPUtil::Data* only = descriptorFor(1);
  HeardRecord* record = lone->heardRecordFor(only, true);
  only->release();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(desiredSet(lone, lone->localAddress(), false), std::vector<HeardRecord*>{record});
  EXPECT_EQ(lone->estimatedMemberCount(), 1.0);

  struct Case {
    const char* id;
    std::vector<double> fractions;
    double estimate;
  };
  const Case cases[] = {
      {"G:three", {0.1, 0.5, 0.7}, 4.0},
      {"G:eighths", {0.125, 0.25, -0.25, -0.125}, 9.0},
      {"G:fifths", {0.2, 0.4, 0.6, 0.8}, 6.0},
  };
  int n = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    PeerGroup* group = g.join(c.id);
    ASSERT_NE(group, nullptr);
    for (double f : c.fractions) connectAt(group, ++n, offsetFromLocal(group, f < 0 ? 1 + f : f));
    EXPECT_EQ(group->getNeighborCount(), std::int32_t(c.fractions.size()));
    EXPECT_NEAR(group->estimatedMemberCount(), c.estimate, 1e-9);
  }
}

TEST(RtmfpPeerGroupTest, AStaleMemberServesOnlyTheLocalAddress) {
  GroupFixture g;
  PeerGroup* group = g.join("G:stale");
  ASSERT_NE(group, nullptr);
  g.advanceSeconds(400);
  RTMFPUtil::Data* descriptor = descriptorFor(7);
  HeardRecord* stale = group->heardRecordFor(descriptor, true);
  descriptor->release();
  ASSERT_NE(stale, nullptr);
  stale->lastHeard = std::int32_t(g.f.instance->secondsCounter()) - 301;
  EXPECT_EQ(desiredSet(group, group->localAddress(), false), std::vector<HeardRecord*>{stale});
  EXPECT_TRUE(desiredSet(group, offsetFromLocal(group, 0.3), false).empty());
  // At 300 s it still counts for another member's address.
  stale->lastHeard += 1;
  EXPECT_EQ(desiredSet(group, offsetFromLocal(group, 0.3), false), std::vector<HeardRecord*>{stale});
}

TEST(RtmfpPeerGroupTest, FailedConnectionsBackOffUpTo900Seconds) {
  GroupFixture g;
  PeerGroup* group = g.join("G:backoff");
  ASSERT_NE(group, nullptr);
  g.advanceSeconds(5);
  RTMFPUtil::Data* descriptor = descriptorFor(9);
  HeardRecord* record = group->heardRecordFor(descriptor, true);
  ASSERT_NE(record, nullptr);
  const std::uint32_t expected[] = {128, 256, 512, 900, 900};
  for (std::uint32_t backoff : expected) {
    // The bare instance opens no flow: each attempt fails at once.
    group->connectToPeer(descriptor);
    if (Neighbor* neighbor = group->neighborFor(descriptor)) neighbor->close();
    EXPECT_EQ(group->neighborFor(descriptor), nullptr);
    EXPECT_EQ(record->backoff, backoff);
    EXPECT_EQ(record->lastFailure, g.f.instance->secondsCounter());
  }
  // Not a candidate until 900 s have passed since the last failure.
  g.advanceSeconds(899);
  record->lastHeard = std::int32_t(g.f.instance->secondsCounter());
  EXPECT_TRUE(desiredSet(group, group->localAddress(), false).empty());
  g.advanceSeconds(1);
  record->lastHeard = std::int32_t(g.f.instance->secondsCounter());
  EXPECT_EQ(desiredSet(group, group->localAddress(), false), std::vector<HeardRecord*>{record});
  descriptor->release();
}

TEST(RtmfpPeerGroupTest, RouteResultsOfAnEmptyAndAClosedGroup) {
  GroupFixture g;
  PeerGroup* group = g.join("G:routes");
  ASSERT_NE(group, nullptr);
  group->retain();
  const std::uint8_t message[] = {1, 2, 3};
  for (int which : {0, 1, 2}) EXPECT_EQ(group->sendToNeighbor(which, message, 3), PeerGroup::kNoRoute) << which;
  UINT256 start;
  UINT256 end;
  end.setMax();
  // Alone in the group, the local peer is the nearest member of any address.
  EXPECT_EQ(group->sendToNearest(offsetFromLocal(group, 0.4), start, end, message, 3), PeerGroup::kDeliveredLocally);
  group->close();
  group->close();
  EXPECT_EQ(g.adapter.closed, 1);
  EXPECT_EQ(group->sendToNearest(offsetFromLocal(group, 0.4), start, end, message, 3), PeerGroup::kError);
  EXPECT_EQ(group->sendToNeighbor(2, message, 3), PeerGroup::kError);
  EXPECT_EQ(g.f.instance->groupsController()->groupCount(), 0);
  group->release();
}

}  // namespace
