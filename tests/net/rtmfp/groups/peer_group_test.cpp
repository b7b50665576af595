// A group's membership and topology on one instance with a hand-set
// clock: the desired neighbour set, member count estimates, back-off of
// failed connections and the route results of an empty or closed group.
#include "net/rtmfp/groups/peer_group.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/heard_record.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "net/rtmfp/util/sockaddr.h"
#include "tests/net/rtmfp/core/core_test_support.h"

namespace {

using RTMFP::HeardRecord;
using RTMFP::Neighbor;
using RTMFP::PeerGroup;
using RTMFPUtil::UINT256;

// Counts the closings and notes new neighbours, so that a test can tell one call from two.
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
  // The factory has to be in place before join(), whose cast expects a group made by this
  // controller.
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

// Makes a descriptor that carries n in two bytes, low byte first, so 0 to 65535 give distinct ones
// and 65537 gives the same bytes as 1. The caller owns the result and has to release it.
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
  // The flags are set by hand because no join exchange takes place here. They have to be there
  // before the group is told of the neighbour, which makes it count as a full member of the ring.
  neighbor->linkFlags = Neighbor::kJoined | Neighbor::kPeerNearest;
  group->onNeighborConnected(neighbor);
  // The group keeps the neighbour it was told of, as the neighbour count in the tests shows, so
  // the reference from new can go.
  neighbor->release();
  descriptor->release();
}

// Returns the members the group would like to be connected to around an address. The set is
// ordered by pointer, so the order of the result means nothing; tests compare it only with no
// record or a single one.
std::vector<HeardRecord*> desiredSet(PeerGroup* group, const UINT256& address, bool connectedOnly) {
  RTMFPUtil::Set set(RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &RTMFPUtil::Object::retainIfNotNull,
                     &RTMFPUtil::Object::releaseIfNotNull);
  EXPECT_TRUE(group->computeDesiredSet(&set, address, connectedOnly));
  // The list has no retain and release functions and the set is gone on return. The pointers
  // handed back are good only as long as the group itself keeps the records.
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
  // A member that was only heard of does not raise the estimate. Without neighbours the local peer
  // counts itself alone.
  EXPECT_EQ(lone->estimatedMemberCount(), 1.0);

  struct Case {
    const char* id;
    std::vector<double> fractions;
    double estimate;
  };
  // With three neighbours the estimate is their number and the local peer. With four it follows
  // from how densely they lie: in "G:eighths" they span half the ring, from -0.25 to 0.25, and 4 /
  // 0.5 + 1 = 9; in "G:fifths" they span 0.8, and 4 / 0.8 + 1 = 6.
  const Case cases[] = {
      {"G:three", {0.1, 0.5, 0.7}, 4.0},
      {"G:eighths", {0.125, 0.25, -0.25, -0.125}, 9.0},
      {"G:fifths", {0.2, 0.4, 0.6, 0.8}, 6.0},
  };
  // The count runs on through the cases, so no two neighbours share a descriptor.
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
  // The clock has to be past 301 s, or the time set below would be negative; here it becomes 400 -
  // 301 = 99.
  g.advanceSeconds(400);
  RTMFPUtil::Data* descriptor = descriptorFor(7);
  HeardRecord* stale = group->heardRecordFor(descriptor, true);
  descriptor->release();
  ASSERT_NE(stale, nullptr);
  stale->lastHeard = std::int32_t(g.f.instance->secondsCounter()) - 301;
  // For its own address the group still takes the stale member, since a doubtful contact is better
  // than none. For an address elsewhere on the ring it is left out.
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
  // The wait doubles with each failure and stops at 900: after 512 would come 1024. The fifth
  // failure shows that it stays there.
  const std::uint32_t expected[] = {128, 256, 512, 900, 900};
  for (std::uint32_t backoff : expected) {
    // The bare instance opens no flow: each attempt fails at once.
    group->connectToPeer(descriptor);
    // Should the attempt have left a neighbour behind, closing it counts as the failure. Either
    // way the record must show one failure more and the neighbour must be gone.
    if (Neighbor* neighbor = group->neighborFor(descriptor)) neighbor->close();
    EXPECT_EQ(group->neighborFor(descriptor), nullptr);
    EXPECT_EQ(record->backoff, backoff);
    // All five attempts fall within the same second. The back-off does not stop a direct
    // connectToPeer(); it keeps the record out of the desired set, as the rest of the test shows.
    EXPECT_EQ(record->lastFailure, g.f.instance->secondsCounter());
  }
  // Not a candidate until 900 s have passed since the last failure.
  g.advanceSeconds(899);
  // The record is made fresh again so that its age plays no part and only the back-off can keep it
  // out.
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
  // Closing takes the group out of the controller, and the test goes on calling it afterwards, so
  // it needs a reference of its own until the end.
  group->retain();
  const std::uint8_t message[] = {1, 2, 3};
  // No direction has a neighbour to offer, which is reported as a missing route and not as an
  // error. After close() the same call gives kError.
  for (int which : {0, 1, 2}) EXPECT_EQ(group->sendToNeighbor(which, message, 3), PeerGroup::kNoRoute) << which;
  UINT256 start;
  UINT256 end;
  end.setMax();
  // Alone in the group, the local peer is the nearest member of any address.
  EXPECT_EQ(group->sendToNearest(offsetFromLocal(group, 0.4), start, end, message, 3), PeerGroup::kDeliveredLocally);
  group->close();
  // A second close must do nothing; the adapter still counts one.
  group->close();
  EXPECT_EQ(g.adapter.closed, 1);
  EXPECT_EQ(group->sendToNearest(offsetFromLocal(group, 0.4), start, end, message, 3), PeerGroup::kError);
  EXPECT_EQ(group->sendToNeighbor(2, message, 3), PeerGroup::kError);
  EXPECT_EQ(g.f.instance->groupsController()->groupCount(), 0);
  group->release();
}

}  // namespace

namespace {

// A member list of the given records (descriptor number, wire addresses).
struct ListedMember {
  int number;
  std::vector<std::vector<std::uint8_t>> addresses;
};

// Writes a member list: two head bytes, then for each member the descriptor with its length, the
// age, an optional address option and a closing zero. Lengths are written as a single byte, which
// suits the short lists used here.
std::vector<std::uint8_t> memberList(const std::vector<ListedMember>& members) {
  std::vector<std::uint8_t> out{0x0a, 0x00};
  for (const ListedMember& m : members) {
    RTMFPUtil::Data* descriptor = descriptorFor(m.number);
    out.push_back(std::uint8_t(descriptor->length()));
    out.insert(out.end(), descriptor->bytes(), descriptor->bytes() + descriptor->length());
    descriptor->release();
    out.push_back(0);  // heard just now
    if (!m.addresses.empty()) {
      // Option 10 carries the addresses one after another. Its length counts the option number
      // too: five IPv4 addresses of 7 bytes make 36.
      std::vector<std::uint8_t> value{10};
      for (const auto& a : m.addresses) value.insert(value.end(), a.begin(), a.end());
      out.push_back(std::uint8_t(value.size()));
      out.insert(out.end(), value.begin(), value.end());
    }
    out.push_back(0);
  }
  return out;
}

// One flags byte, four address bytes and the port with its high byte first; 1935 is written as 07
// 8f.
std::vector<std::uint8_t> ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
  return {0x00, a, b, c, d, std::uint8_t(port >> 8), std::uint8_t(port)};
}

// A group on an instance whose flows carry group metadata, so connects
// wait for their sessions instead of failing, and a joined link to feed.
struct ListFixture {
  rtmfp_test::RecordingPlatform platform;
  RTMFP::IAPIAdapter api;
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  // Declared after the platform and the adapters, since it is given their addresses while the
  // fixture is being built.
  RTMFP::Instance* instance = new RTMFP::Instance(&platform, &api, &crypto, &metadata);
  RecordingGroupAdapter adapter;
  PeerGroup* group = nullptr;
  Neighbor* link = nullptr;
  ListFixture() {
    instance->setGroupsControllerFactory(&RTMFP::PeerGroupsController::make);
    group = static_cast<PeerGroup*>(instance->joinGroup("G:lists", nullptr, &adapter, nullptr));
    RTMFPUtil::Data* descriptor = descriptorFor(60000);
    UINT256 address;
    // The link gets the address that its descriptor hashes to, unlike the neighbours of
    // connectAt(), whose places on the ring are chosen.
    crypto.hashToUINT256(descriptor->bytes(), descriptor->length(), &address);
    link = new Neighbor(group, descriptor, address, 0);
    descriptor->release();
    // The link counts as joined on both sides without an exchange, so that the messages fed to it
    // are taken as those of a member.
    link->linkFlags = Neighbor::kJoined | Neighbor::kJoinSent;
  }
  ~ListFixture() {
    // The link goes before the instance is shut down, while its group is still there.
    link->release();
    instance->shutdown();
    instance->release();
  }
  // Hands the message to the link as if it had just come in from the neighbour, with no session or
  // flow in between.
  void feed(const std::vector<std::uint8_t>& message) {
    link->onNeighborMessage(message.data(), std::uint32_t(message.size()));
  }
};

TEST(RtmfpPeerGroupTest, PeersListsAnnouncementsAndHaveSetsAreTakenWithinBounds) {
  ListFixture f;
  // 100,000 members, in lists of 1,000.
  for (int first = 0; first < 100000; first += 1000) {
    std::vector<ListedMember> members;
    for (int n = first; n < first + 1000; ++n)
      members.push_back({n, {ipv4(10, 1, std::uint8_t(n >> 8), std::uint8_t(n), 1935)}});
    f.feed(memberList(members));
    // The bounds are checked after every list and not only at the end, so that passing them for a
    // moment would show as well.
    EXPECT_LE(f.group->heardCount(), PeerGroup::kMaxHeardRecords);
    EXPECT_LE(f.group->linkCount(), PeerGroup::kMaxLinks);
  }
  EXPECT_EQ(f.group->heardCount(), PeerGroup::kMaxHeardRecords);
  // One list again and again changes nothing more.
  const std::int32_t links = f.group->linkCount();
  std::vector<ListedMember> same;
  // Known descriptor numbers with other addresses than before: repeating the list must neither add
  // records nor open further links.
  for (int n = 0; n < 50; ++n) same.push_back({n, {ipv4(10, 2, 0, std::uint8_t(n), 1935)}});
  for (int i = 0; i < 1000; ++i) f.feed(memberList(same));
  EXPECT_EQ(f.group->heardCount(), PeerGroup::kMaxHeardRecords);
  EXPECT_EQ(f.group->linkCount(), links);

  // Announcements of 20,000 postings keep at most the peer's own share of
  // the table, its newest ones.
  for (std::uint32_t first = 0; first < 20000; first += 100) {
    std::vector<std::uint8_t> announcement{0x30};
    for (std::uint32_t id = first; id < first + 100; ++id)
      for (int b = 0; b < 8; ++b) announcement.push_back(std::uint8_t(b < 4 ? id >> (8 * b) : 0xa5));
    f.link->onPostingControlMessage(announcement.data(), std::uint32_t(announcement.size()));
  }
  EXPECT_EQ(f.group->postingCount(), Neighbor::kMaxPostingsAnnounced);
  EXPECT_EQ(f.link->postingsAnnounced(), Neighbor::kMaxPostingsAnnounced);
  // 19999 is 0x4e1f, so its low byte 1f comes first. Finding it shows that older postings made
  // room for newer ones and not the other way round.
  const std::uint8_t newest[8] = {0x1f, 0x4e, 0, 0, 0xa5, 0xa5, 0xa5, 0xa5};  // id 19,999
  EXPECT_NE(f.group->postingFor(newest, 8, false), nullptr);

  // Have messages of 10,000 separate indices keep the range bound.
  std::vector<std::uint8_t> have{0x10, 0, 0};
  // Each pair is a gap and an extra length. A gap of 0 still leaves one number free, so the
  // indices are 0, 2, 4 and so on up to 19998, and no two of them merge into one range.
  for (int i = 1; i < 10000; ++i) have.insert(have.end(), {0, 0});
  f.link->onReplicationMessage(have.data(), std::uint32_t(have.size()));
  EXPECT_EQ(f.link->peerHave().rangeCount(), Neighbor::kMaxPeerHaveRanges);
}

TEST(RtmfpPeerGroupTest, HaveMessagesAddTheirRangesAndStopWhereAStartWouldWrap) {
  // A gap this large would carry the next start past the last index.
  const std::vector<std::uint8_t> hugeGap{0x81, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> body;
    std::vector<std::uint64_t> indices;
  };
  std::vector<std::uint8_t> wrapping{5, 0};
  wrapping.insert(wrapping.end(), hugeGap.begin(), hugeGap.end());
  wrapping.push_back(0);
  // A range is a start and how many more numbers follow; later starts are given as a distance from
  // the end before, less 2. In the second case 1, 4 is [1, 5], and the gap 3 leads to 5 + 3 + 2 =
  // 10. A start at the very end of the message, with no length after it, stands for itself alone.
  const Case cases[] = {
      {"single index", {7}, {7}},
      {"[1, 5] and [10, 10]", {1, 4, 3, 0}, {1, 2, 3, 4, 5, 10}},
      {"gap past the end", wrapping, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new link for each case, since the have set only grows and would carry over indices.
    ListFixture f;
    std::vector<std::uint8_t> message{0x10};
    message.insert(message.end(), c.body.begin(), c.body.end());
    f.link->onReplicationMessage(message.data(), std::uint32_t(message.size()));
    EXPECT_EQ(f.link->peerHave().indexCount(), c.indices.size());
    for (std::uint64_t index : c.indices) EXPECT_TRUE(f.link->peerHave().containsIndex(index)) << index;
  }
}

// A have message naming the given ranges, which ascend without touching.
std::vector<std::uint8_t> haveMessage(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
  std::vector<std::uint8_t> message{Neighbor::kHave};
  // Appends a variable-length number, the highest 7 bits first, with 0x80 on every byte but the
  // last: 300 becomes 82 2c. Ten groups hold 64 bits, and the loop runs at least once so that 0
  // still gives a byte.
  auto vlu = [&message](std::uint64_t value) {
    std::uint8_t groups[10];
    int n = 0;
    do {
      groups[n++] = std::uint8_t(value & 0x7f);
      value >>= 7;
    } while (value != 0);
    while (n > 1) message.push_back(std::uint8_t(groups[--n] | 0x80));
    message.push_back(groups[0]);
  };
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // Ranges that do not touch are at least 2 apart, so that much is left out: from [1, 5] to 10
    // the gap is 10 - 5 - 2 = 3. Ranges out of order or touching would make the subtraction wrap.
    vlu(i == 0 ? ranges[i].first : ranges[i].first - ranges[i - 1].second - 2);
    vlu(ranges[i].second - ranges[i].first);
  }
  return message;
}

TEST(RtmfpPeerGroupTest, ARepeatedHaveSetMergesWholeAndOnlyNewRangesMeetTheBound) {
  using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  ListFixture f;
  auto have = [&f](const Ranges& ranges) {
    const std::vector<std::uint8_t> message = haveMessage(ranges);
    f.link->onReplicationMessage(message.data(), std::uint32_t(message.size()));
  };
  auto held = [&f] {
    Ranges out;
    // The callback cannot capture anything, so the result is passed through the context pointer.
    // Returning true asks for the next range.
    f.link->peerHave().enumerateRanges(
        [](std::uint64_t start, std::uint64_t end, void* context) {
          static_cast<Ranges*>(context)->emplace_back(start, end);
          return true;
        },
        &out);
    return out;
  };
  // 3,000 ranges [4i, 4i + 1], then the whole set again with 500 more
  // above them, as a neighbour sends when its replication flow reopens.
  Ranges first;
  // 4i + 2 and 4i + 3 stay free, so no two ranges touch and the set really holds 3,000 of them.
  for (std::uint64_t i = 0; i < 3000; ++i) first.emplace_back(4 * i, 4 * i + 1);
  have(first);
  ASSERT_EQ(held(), first);
  Ranges again = first;
  for (std::uint64_t i = 3000; i < 3500; ++i) again.emplace_back(4 * i, 4 * i + 1);
  have(again);
  EXPECT_EQ(held(), again);

  // New ranges between, below and above the held ones fill the set only up
  // to its bound, and nothing held is lost.
  Ranges hostile;
  // 4i + 3 lies directly below the range that starts at 4(i + 1), so 3 turns [4, 5] into [3, 5].
  // From 13999 on there is no held range above, and each index is a range of its own until the
  // bound is reached.
  for (std::uint64_t i = 0; i < 20000; ++i) hostile.emplace_back(4 * i + 3, 4 * i + 3);
  have(hostile);
  const Ranges full = held();
  EXPECT_EQ(std::int32_t(full.size()), Neighbor::kMaxPeerHaveRanges);
  for (const auto& [start, end] : again) EXPECT_TRUE(f.link->peerHave().containsIndex(start)) << start;

  // At the bound, ranges that widen held ones (without joining two) are
  // still taken; a new one is not.
  Ranges widened;
  for (std::size_t i = 0; i < full.size(); ++i) {
    // Widening by one must not close the gap to the next range, or the two would become one and
    // free a place. [0, 1] is followed by [3, 5], so it is left as it is.
    const bool joins = i + 1 < full.size() && full[i + 1].first == full[i].second + 2;
    widened.emplace_back(full[i].first, full[i].second + (joins ? 0 : 1));
  }
  // Far above everything held, so it can only be a new range. It is the one entry that must be
  // missing from the set afterwards.
  widened.emplace_back(full.back().second + 1000, full.back().second + 1000);
  have(widened);
  EXPECT_EQ(held(), Ranges(widened.begin(), widened.end() - 1));
}

TEST(RtmfpPeerGroupTest, OnlyUnicastAddressesOfAListAreKept) {
  ListFixture f;
  // A multicast address, the unspecified address, the broadcast address and a zero port are
  // dropped one by one. The last entry, with a usable address and port, is kept although it stands
  // in the same list.
  f.feed(memberList({{7,
                      {ipv4(224, 0, 0, 1, 1935), ipv4(0, 0, 0, 0, 1935), ipv4(255, 255, 255, 255, 1935),
                       ipv4(10, 0, 0, 9, 0), ipv4(10, 0, 0, 9, 1935)}}}));
  RTMFPUtil::Data* descriptor = descriptorFor(7);
  HeardRecord* record = f.group->heardRecordFor(descriptor, false);
  descriptor->release();
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->addresses().count(), 1);
  auto* kept = static_cast<RTMFPUtil::Sockaddr*>(record->addresses().firstObject());
  EXPECT_EQ(kept->getPort(), 1935);
  EXPECT_EQ(kept->getAddressBytes()[3], 9);
}

}  // namespace

namespace {

// A neighbour with fixed transfer rates, so that the choke round can be tested on chosen numbers
// without any traffic.
class ChokeCandidate : public Neighbor {
 public:
  ChokeCandidate(PeerGroup* group, int n, double sendRate, double receiveRate, std::uint32_t rank, bool interested)
      : Neighbor(group, descriptorFor(n), UINT256(), 0), send_(sendRate), receive_(receiveRate) {
    // descriptorFor() returned a reference that no one else gives up. It is dropped here, once the
    // base class has been built with the descriptor.
    descriptor()->release();
    optimismRank = rank;
    linkFlags = Neighbor::kJoined | (interested ? Neighbor::kPeerInterested : 0);
  }
  double replicationSendRate() const override { return send_; }
  double replicationReceiveRate() const override { return receive_; }

 private:
  double send_;
  double receive_;
};

TEST(RtmfpPeerGroupTest, TheChokeRoundPrefersTheSlowestThreeAndOneOptimisticPick) {
  struct Case {
    const char* name;
    bool wantSomething;
    std::vector<double> sendRates;
    std::vector<double> receiveRates;
    std::vector<std::uint32_t> ranks;
    std::vector<bool> interested;
    std::vector<int> preferred;
  };
  // Up to four interested neighbours are preferred: the three with the lowest rate and, of the
  // others, the one with the lowest rank. In the second case indices 1, 3 and 4 are the slowest,
  // and index 0 with rank 5 beats index 2 with rank 9. Index 5 has the lowest rate and rank of all
  // but is not interested, so it stays out.
  const Case cases[] = {
      {"two interested", false, {5, 9, 1}, {0, 0, 0}, {1, 2, 3}, {true, true, false}, {0, 1}},
      // By send rate: 10, 20, 30 by rate; of 40 and 50 the lower rank.
      {"five by send rate",
       false,
       {50, 10, 40, 20, 30, 0},
       {0, 0, 0, 0, 0, 0},
       {5, 1, 9, 1, 1, 0},
       {true, true, true, true, true, false},
       {0, 1, 3, 4}},
      // While objects are wanted the receive rates rank.
      {"five by receive rate",
       true,
       {50, 10, 40, 20, 30},
       {1, 5, 2, 4, 3},
       {1, 7, 1, 3, 1},
       {true, true, true, true, true},
       {0, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupFixture g;
    PeerGroup* group = g.join("G:choke");
    ASSERT_NE(group, nullptr);
    // Wanting the indices 1 to 10 is what makes the round compare receive rates instead of send
    // rates.
    if (c.wantSomething) group->updateWant(1, 10, true);
    // The list takes over the candidates, so each can be released after it is added. It is
    // declared after the fixture and goes before it, while the group still exists.
    RTMFPUtil::List neighbors(&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull);
    std::vector<Neighbor*> made;
    for (std::size_t i = 0; i < c.sendRates.size(); ++i) {
      auto* n = new ChokeCandidate(group, int(i + 1), c.sendRates[i], c.receiveRates[i], c.ranks[i], c.interested[i]);
      neighbors.append(n);
      made.push_back(n);
      n->release();
    }
    RTMFPUtil::Set preferred(RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &RTMFPUtil::Object::retainIfNotNull,
                             &RTMFPUtil::Object::releaseIfNotNull);
    static_cast<RTMFP::PeerGroupsController*>(g.f.instance->groupsController())
        ->selectPreferred(&neighbors, &preferred);
    std::vector<int> got;
    // Going through the candidates in the order they were made gives ascending indices whatever
    // the order of the set, so the expected lists are written in ascending order too.
    for (std::size_t i = 0; i < made.size(); ++i)
      if (preferred.contains(made[i])) got.push_back(int(i));
    EXPECT_EQ(got, c.preferred);
  }
}

}  // namespace
