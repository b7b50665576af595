// Multicast streams: fragmenting, options, reassembly, the start point of
// a late joiner, availability maps, pushes and bounded records on one
// instance with hand-made neighbours and a hand-set clock; and a publisher
// with receivers on the in-process switch with a virtual clock.
#include "net/rtmfp/groups/multicast_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/vlu.h"
#include "tests/net/rtmfp/core/core_test_support.h"
#include "tests/net/rtmfp/core/virtual_network.h"
#include "tests/support/thread_cpu_clock.h"

namespace rtmfp_multicast_test {

using RTMFP::CastStream;
using RTMFP::MulticastPeer;
using RTMFP::Neighbor;
using RTMFP::PeerGroup;
using RTMFP::RecvCast;
using RTMFP::SendCast;
using RTMFP::StreamFragment;
using Bytes = std::vector<std::uint8_t>;

// A message as delivered: its bytes, the number of its first fragment and how many fragments
// carried it. When nothing is skipped, first + count is the first number of the next message,
// which the network test uses to prove that no fragment number is missed.
struct Delivery {
  std::string bytes;
  std::uint64_t first;
  std::uint32_t count;
};

// Adapter that keeps the calls it receives so that tests can compare them afterwards. Its address
// is handed to the group and to every stream it plays, so it has to outlive both.
struct StreamLog : RTMFP::IGroupAPIAdapter {
  bool playNew = true;
  std::vector<Delivery> messages;
  std::vector<bool> closes;
  std::vector<std::uint64_t> lost;
  std::vector<RecvCast*> streams;
  void onNewStream(PeerGroup* group, void* context, RecvCast* stream) override {
    // With playNew false the base class handles the call. The stream is then not played, and the
    // options test finds it closed although the group still knows it.
    if (!playNew) return IGroupAPIAdapter::onNewStream(group, context, stream);
    streams.push_back(stream);
    // Playing inside the callback opens the stream before receiveStreamFor() returns, so a test
    // can add fragments right after receive(). Passing this makes the log the stream's own adapter
    // for messages, losses and closing.
    stream->play(this, 0);
  }
  void onStreamMessage(CastStream*, void*, const std::uint8_t* bytes, std::uint32_t length, std::uint64_t first,
                       std::uint32_t count) override {
    messages.push_back({std::string(reinterpret_cast<const char*>(bytes), length), first, count});
  }
  void onStreamClosed(CastStream*, void*, bool closing) override { closes.push_back(closing); }
  void onStreamFragmentLost(RecvCast*, void*, std::uint64_t number) override { lost.push_back(number); }
};

// Builds an options message: the type byte 0x21, option 1 with the stream id, then the given
// numbers as variable-length values in the order listed. An option is written as length, option
// number and value, the length counting the last two. The id "id" with {5, 250} becomes 21 03 01
// 'i' 'd' 03 05 81 7a, since 250 = 1 * 128 + 122.
Bytes optionsWith(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> numbers, const std::string& id = "id") {
  RTMFPUtil::Data out;
  const std::uint8_t type = 0x21;
  out.appendBytes(&type, 1);
  RTMFPUtil::appendOption(1, id.data(), std::uint32_t(id.size()), &out);
  for (auto [option, value] : numbers) {
    RTMFPUtil::Data vlu;
    RTMFPUtil::appendVLU(value, &vlu);
    RTMFPUtil::appendOption(option, vlu.bytes(), vlu.length(), &out);
  }
  return Bytes(out.bytes(), out.bytes() + out.length());
}

// One instance with a joined group; neighbours are made by hand and have no
// flows, so that what the stream decides can be read off its state.
struct StreamFixture {
  rtmfp_test::InstanceFixture f;
  StreamLog log;
  PeerGroup* group;
  std::vector<Neighbor*> neighbors;
  StreamFixture() {
    // The factory goes in before joinGroup(), because the cast below relies on the group having
    // been made by PeerGroupsController.
    f.instance->setGroupsControllerFactory(&RTMFP::PeerGroupsController::make);
    group = static_cast<PeerGroup*>(f.instance->joinGroup("G:streams", nullptr, &log, nullptr));
  }
  ~StreamFixture() {
    // The fixture owns the reference that new gave each neighbour. It gives these up before the
    // group is left, while the group they were built with is still there.
    for (Neighbor* n : neighbors) n->release();
    group->leave();
  }
  void advance(std::uint32_t ms) {
    // Time moves in steps of 10 ms with the timers fired after each, so a timer that re-arms
    // itself runs again and again instead of once for the whole span. Spans are rounded up to the
    // step: 8105 takes 811 steps and moves the clock by 8110 ms.
    for (std::uint32_t step = 0; step < ms; step += 10) {
      f.platform.now += 10;
      f.instance->fireTimers();
    }
  }
  RecvCast* receive(const Bytes& options) {
    return group->receiveStreamFor(options.data(), std::uint32_t(options.size()));
  }
  // Makes a neighbour and returns what the given stream keeps about it. Only the low byte of n
  // enters the descriptor, so 1 and 257 would yield equal descriptors; tests use small, distinct
  // numbers.
  MulticastPeer* peer(CastStream* stream, int n) {
    std::uint8_t bytes[34] = {0x21, 0x0f, std::uint8_t(n), 0x77};
    auto* descriptor = new RTMFPUtil::Data(bytes, sizeof bytes);
    auto* neighbor = new Neighbor(group, descriptor, RTMFPUtil::UINT256(), 0);
    // This drops the reference that new gave the test; the neighbour was built with the descriptor
    // before that.
    descriptor->release();
    neighbors.push_back(neighbor);
    // Passing true makes the stream's entry for this neighbour, as none can exist yet.
    return stream->neighborFor(neighbor, true);
  }
};

// A missing payload turns into a visible marker, so that a comparison fails with readable text
// instead of reading through a null pointer.
std::string text(const RTMFPUtil::Data* data) {
  return data != nullptr ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length()) : "<none>";
}

TEST(RtmfpMulticastStreamTest, WritesAreCutIntoBalancedFragments) {
  StreamFixture s;
  SendCast* stream = s.group->publish(nullptr, 0);
  ASSERT_NE(stream, nullptr);
  const std::string big(2500, 'b');
  std::string odd(1025, 'o');
  // The first of the two fragments takes bytes 0 to 511, so offset 512 is the first byte of the
  // second. Finding the X there later proves where the cut was made, which the sizes alone would
  // not.
  odd[512] = 'X';
  // An empty message is legal and still uses up a fragment number, here 1.
  ASSERT_TRUE(stream->write(nullptr, 0));
  ASSERT_TRUE(stream->write(reinterpret_cast<const std::uint8_t*>(odd.data()), 1025));
  ASSERT_TRUE(stream->write(reinterpret_cast<const std::uint8_t*>(big.data()), 2500));
  ASSERT_TRUE(stream->write(reinterpret_cast<const std::uint8_t*>(big.data()), 1024));
  struct Expect {
    std::uint64_t number;
    std::uint32_t size, flags, remaining;
  };
  // A message takes as few fragments of at most 1024 bytes as will hold it, and each gets an equal
  // share of what is left, rounded down. 2500 needs three: 2500 / 3 = 833, then 1667 / 2 = 833,
  // then 834. 1025 gives 512 and 513, while 1024 still fits in one. Flag 0x20 marks the first
  // fragment of a message, and remaining counts those that follow it.
  const Expect expected[] = {{1, 0, 0x20, 0},    {2, 512, 0x20, 1}, {3, 513, 0x00, 0}, {4, 833, 0x20, 2},
                             {5, 833, 0x00, 1}, {6, 834, 0x00, 0}, {7, 1024, 0x20, 0}};
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.number);
    // With false the call only looks up; a number that was never written gives null instead of a
    // new record.
    StreamFragment* fragment = stream->fragmentFor(e.number, false);
    ASSERT_NE(fragment, nullptr);
    EXPECT_EQ(fragment->fragmentBytes()->length(), e.size);
    EXPECT_EQ(fragment->control(), e.flags);
    EXPECT_EQ(fragment->controlValue(), e.remaining);
  }
  EXPECT_EQ(text(stream->fragmentFor(3, false)->fragmentBytes())[0], 'X');
  // A null pointer with a length is refused and uses up no number: close() below still gets 8, the
  // one after the last fragment written.
  EXPECT_FALSE(stream->write(nullptr, 5));
  // A publisher refuses fragments from neighbours.
  MulticastPeer* peer = s.peer(stream, 1);
  EXPECT_EQ(stream->addFragment(peer, 0x20, 99, 0, nullptr, 0), -1);
  stream->close();
  // Closing takes the next number for a fragment of its own. Its flags are 0x20, as on any first
  // fragment, plus 0x01, which tells receivers that the stream ends here. Later writes fail, even
  // empty ones.
  EXPECT_EQ(stream->fragmentFor(8, false)->control(), 0x21u);
  EXPECT_FALSE(stream->write(nullptr, 0));
  stream->release();
}

TEST(RtmfpMulticastStreamTest, OptionsAreReadWithinBoundsAndRelayedUnchanged) {
  StreamFixture s;
  s.log.playNew = false;
  // Option 3 is the window, 4 the idle time-out, 5 the availability period and 7 the fetch period.
  // The first two lie out of range on purpose: 10 is raised to 40 and 600000 is lowered to 450000,
  // while 250 and 900 are taken as they are.
  const Bytes options = optionsWith({{3, 10}, {4, 600000}, {5, 250}, {7, 900}});
  RecvCast* stream = s.receive(options);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->getWindowDuration(), 40u);
  EXPECT_EQ(stream->getIdleTimeout(), 450000u);
  EXPECT_EQ(stream->getAvailabilityUpdatePeriod(), 250u);
  EXPECT_EQ(stream->getFetchPeriod(), 900u);
  // Bringing values into range concerns this instance's settings only. The bytes passed on keep
  // the 10 and the 600000, so that neighbours get the publisher's own message.
  const RTMFPUtil::Data* relayed = stream->optionsMessageBytes();
  EXPECT_EQ(Bytes(relayed->bytes(), relayed->bytes() + relayed->length()), options);
  // Not played by the application: closed, yet still registered.
  EXPECT_TRUE(stream->isClosed());
  // The same options again find the existing stream instead of making a second one.
  EXPECT_EQ(s.group->receiveStreamFor(options.data(), std::uint32_t(options.size())), stream);
  // The local setter keeps the same lower bound of 40 as the option read from a message.
  stream->setWindowDuration(10);
  EXPECT_EQ(stream->getWindowDuration(), 40u);
  // Periods the 32-bit clock cannot tell from the past, or that would re-arm
  // a timer for the pass that fired it, are brought into range.
  stream->setWindowDuration(0xFFFFFFFFu);
  stream->setRelayMargin(0xFFFFFFFFu);
  stream->setAvailabilityUpdatePeriod(0);
  stream->setFetchPeriod(0);
  EXPECT_EQ(stream->getWindowDuration(), RTMFP::CastStream::kMaxPeriodMs);
  EXPECT_EQ(stream->getRelayMargin(), RTMFP::CastStream::kMaxPeriodMs);
  EXPECT_EQ(stream->getAvailabilityUpdatePeriod(), 1u);
  EXPECT_EQ(stream->getFetchPeriod(), 1u);
  // A window named by a neighbour meets a tighter limit, kMaxPeerWindowMs, than one set locally,
  // which may go up to kMaxPeriodMs. Periods of 0 become 1 on either path.
  RecvCast* hostile = s.receive(optionsWith({{3, 0xFFFFFFFFu}, {5, 0}, {7, 0}}, "other"));
  ASSERT_NE(hostile, nullptr);
  EXPECT_EQ(hostile->getWindowDuration(), RTMFP::CastStream::kMaxPeerWindowMs);
  EXPECT_EQ(hostile->getAvailabilityUpdatePeriod(), 1u);
  EXPECT_EQ(hostile->getFetchPeriod(), 1u);

  // In turn: a first byte other than 0x21; a length of 5 with only two bytes left; the id given
  // twice; a number whose single byte has the continuation bit set and nothing after it; an option
  // 9 with an empty value. The last two name no stream id either.
  const Bytes malformed[] = {{0x22, 0x03, 0x01, 'i', 'd'},
                             {0x21, 0x05, 0x01, 'i'},
                             {0x21, 0x03, 0x01, 'i', 'd', 0x03, 0x01, 'j', 'k'},
                             {0x21, 0x02, 0x03, 0x80},
                             {0x21, 0x02, 0x09, 0x00}};
  for (const Bytes& bytes : malformed) EXPECT_EQ(s.receive(bytes), nullptr);
  // The two streams are "id" and "other": the refused messages left nothing registered.
  EXPECT_EQ(s.group->streamCount(), 2);
}

TEST(RtmfpMulticastStreamTest, MessagesAreReassembledAndDeliveredInOrder) {
  StreamFixture s;
  RecvCast* stream = s.receive(optionsWith({}));
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(stream->isOpen());
  // Adds a fragment with no neighbour as its source. The result is 0 for a fragment taken, 1 for
  // one already held and -1 for one refused.
  const auto add = [&](std::uint8_t flags, std::uint64_t number, std::uint32_t remaining, const std::string& bytes) {
    return stream->addFragment(nullptr, flags, number, remaining,
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), std::uint32_t(bytes.size()));
  };
  EXPECT_EQ(add(0x20, 1, 0, ""), 0);  // empty message
  // Fragments 2 to 4 form one message and arrive back to front. Nothing of it can be delivered
  // before 2 comes, as only 2 carries the flag for the start of a message.
  EXPECT_EQ(add(0x00, 4, 0, "ghi"), 0);
  EXPECT_EQ(add(0x00, 3, 1, "def"), 0);
  // Flag 0x02 makes a fragment that yields no message, but its number counts in the sequence.
  // Without it the gap at 5 would hold back message 6.
  EXPECT_EQ(add(0x22, 5, 0, ""), 0);   // silent keep-alive
  // Only the empty message 1 is out so far; everything after it waits for fragment 2.
  EXPECT_EQ(s.log.messages.size(), 1u);
  // This closes the gap, and the whole message is delivered from within this call, before 6
  // arrives. Its second arrival is reported as held and must not deliver anything again.
  EXPECT_EQ(add(0x20, 2, 2, "abc"), 0);
  EXPECT_EQ(add(0x20, 2, 2, "abc"), 1);
  EXPECT_EQ(add(0x20, 6, 0, "k"), 0);
  ASSERT_EQ(s.log.messages.size(), 3u);
  EXPECT_EQ(s.log.messages[0].bytes, "");
  EXPECT_EQ(s.log.messages[0].count, 1u);
  EXPECT_EQ(s.log.messages[1].bytes, "abcdefghi");
  EXPECT_EQ(s.log.messages[1].first, 2u);
  EXPECT_EQ(s.log.messages[1].count, 3u);
  EXPECT_EQ(s.log.messages[2].bytes, "k");
  // End of stream: delivered up to it, closing false, then closed when idle.
  EXPECT_EQ(add(0x21, 7, 0, ""), 0);
  EXPECT_EQ(s.log.messages.size(), 3u);
  ASSERT_EQ(s.log.closes, std::vector<bool>{false});
  EXPECT_FALSE(stream->isClosed());
  // After the end has been reported the stream cannot be played again.
  EXPECT_FALSE(stream->play(nullptr, 0));
  // The options set no idle time-out, so the default applies, and 120 s without traffic are enough
  // for it. The stream then closes without a second call to the adapter, as the check on closes
  // shows.
  s.advance(120000);
  EXPECT_TRUE(stream->isClosed());
  EXPECT_EQ(s.log.closes.size(), 1u);
}

TEST(RtmfpMulticastStreamTest, ALateJoinerStartsAtTheHighestAnnouncedFragment) {
  StreamFixture s;
  RecvCast* stream = s.receive(optionsWith({}));
  ASSERT_NE(stream, nullptr);
  MulticastPeer* peer = s.peer(stream, 1);
  // The highest number is a variable-length value: 0x83 0x74 is 3 * 128 + 116 = 500.
  const std::uint8_t map[] = {0x22, 0x83, 0x74};  // highest 500, no bitmap
  peer->onControlMessage(map, sizeof map);
  // The first map sets the start point. Everything below 500 is out of reach from then on: asking
  // for 499 gives null even with permission to create it.
  EXPECT_EQ(stream->windowFloor(), 500u);
  EXPECT_EQ(stream->fragmentCount(), 1);
  EXPECT_EQ(stream->fragmentFor(499, true), nullptr);
  // 0x82 0x00 is 2 * 128 = 256, and the eight bits of 0xff stand for the numbers just below it.
  // All of them lie under the start point, so an older map from a neighbour must make no records.
  const std::uint8_t older[] = {0x22, 0x82, 0x00, 0xff};  // 256 and 248..255
  peer->onControlMessage(older, sizeof older);
  EXPECT_EQ(stream->fragmentCount(), 1);
  EXPECT_EQ(stream->addFragment(nullptr, 0x20, 499, 0, nullptr, 0), -1);
  EXPECT_EQ(stream->addFragment(nullptr, 0x20, 500, 0, reinterpret_cast<const std::uint8_t*>("x"), 1), 0);
  ASSERT_EQ(s.log.messages.size(), 1u);
  // Delivery begins at 500 and does not wait for 1 to 499, which a late joiner will not get.
  EXPECT_EQ(s.log.messages[0].first, 500u);
}

TEST(RtmfpMulticastStreamTest, AvailabilityMapsCoverAtMost8192FragmentsBelowTheHighest) {
  StreamFixture s;
  SendCast* stream = s.group->publish(nullptr, 0);
  ASSERT_NE(stream, nullptr);
  MulticastPeer* peer = s.peer(stream, 1);
  RTMFPUtil::IndexSet held;
  // More than a map can describe, so the builder has to cut at the low end and keep the newest
  // numbers.
  held.addRange(1, 20000);
  RTMFPUtil::Data map;
  ASSERT_TRUE(peer->buildAvailability(held, &map));
  RTMFPUtil::Data head;
  const std::uint8_t type = 0x22;
  head.appendBytes(&type, 1);
  RTMFPUtil::appendVLU(20000, &head);
  // The bitmap has 1024 bytes, or 8192 bits, for 19999 down to 20000 - 8192 = 11808. The highest
  // number has no bit of its own, as the head already names it.
  ASSERT_EQ(map.length(), head.length() + 1024);
  EXPECT_EQ(Bytes(map.bytes(), map.bytes() + head.length()), Bytes(head.bytes(), head.bytes() + head.length()));
  for (std::uint32_t i = head.length(); i < map.length(); ++i) ASSERT_EQ(map.bytes()[i], 0xff);
  // Read back by a receiver: 20000 and 19999 down to 11808.
  StreamFixture r;
  RecvCast* recv = r.receive(optionsWith({}));
  MulticastPeer* other = r.peer(recv, 2);
  other->onControlMessage(map.bytes(), map.length());
  EXPECT_EQ(other->peerHave().firstIndex(), 11808u);
  EXPECT_EQ(other->peerHave().lastIndex(), 20000u);
  // 8192 numbers from the bitmap and the highest itself make 8193.
  EXPECT_EQ(other->peerHave().indexCount(), 8193u);
  // Empty and sparse maps.
  RTMFPUtil::IndexSet sparse;
  sparse.addIndex(3);
  sparse.addIndex(10);
  RTMFPUtil::Data small;
  ASSERT_TRUE(peer->buildAvailability(sparse, &small));
  // The lowest bit of the first byte stands for the highest number less one. With 10 as the
  // highest, index 3 is seven below it and falls on bit 6, hence 0x40. One byte is enough, as
  // nothing lower is held.
  EXPECT_EQ(Bytes(small.bytes(), small.bytes() + small.length()), (Bytes{0x22, 10, 0x40}));
  stream->release();
}

TEST(RtmfpMulticastStreamTest, NewFragmentsArePushedToOneMoreThanTheLimit) {
  StreamFixture s;
  SendCast* stream = s.group->publish(nullptr, 0);
  ASSERT_NE(stream, nullptr);
  // A push request is a bit mask over the fragment number modulo 8; 0xff asks for every residue.
  const std::uint8_t everything[] = {0x23, 0xff};
  std::vector<MulticastPeer*> peers;
  for (int i = 0; i < 6; ++i) {
    peers.push_back(s.peer(stream, i));
    peers.back()->onControlMessage(everything, sizeof everything);
  }
  // The limit is 4 and there are six willing neighbours, so a fragment goes to five of them and
  // one is left out. Five copies of three bytes make the 15 bytes counted.
  ASSERT_EQ(stream->getPushNeighborLimit(), 4u);
  ASSERT_TRUE(stream->write(reinterpret_cast<const std::uint8_t*>("abc"), 3));
  EXPECT_EQ(stream->fragmentsPushedToPeers, 5u);
  EXPECT_EQ(stream->bytesPushedToPeers, 15u);
  // A neighbour that said it holds the fragment, or masked its residue
  // out, is not pushed it.
  const std::uint8_t none[] = {0x23};
  peers[0]->onControlMessage(none, sizeof none);
  EXPECT_FALSE(peers[0]->wantsPush(2));
  // 0xaa has bits 1, 3, 5 and 7 set. Fragment 2 has residue 2 and is not wanted; fragment 3 has
  // residue 3 and is.
  const std::uint8_t odd[] = {0x23, 0xaa};
  peers[1]->onControlMessage(odd, sizeof odd);
  EXPECT_FALSE(peers[1]->wantsPush(2));
  EXPECT_TRUE(peers[1]->wantsPush(3));
  stream->release();
}

TEST(RtmfpMulticastStreamTest, HostileMapsKeepRecordsWithinTheBound) {
  StreamFixture s;
  RecvCast* stream = s.receive(optionsWith({}));
  ASSERT_NE(stream, nullptr);
  MulticastPeer* peer = s.peer(stream, 1);
  // A huge highest number with a full bitmap, then ever newer maps.
  for (std::uint64_t highest : {std::uint64_t(1) << 40, std::uint64_t(20000), std::uint64_t(1) << 41}) {
    RTMFPUtil::Data map;
    const std::uint8_t type = 0x22;
    map.appendBytes(&type, 1);
    RTMFPUtil::appendVLU(highest, &map);
    const Bytes bits(1024, 0xff);
    map.appendBytes(bits.data(), 1024);
    peer->onControlMessage(map.bytes(), map.length());
    EXPECT_LE(stream->fragmentCount(), 32768);
  }
  // Each map covers 8193 numbers and moves up by 5000, so one map overlaps the next and no numbers
  // are skipped. In total they climb 195000, almost six times the bound of 32768 records.
  for (std::uint64_t step = 0; step < 40; ++step) {
    RTMFPUtil::Data map;
    const std::uint8_t type = 0x22;
    map.appendBytes(&type, 1);
    RTMFPUtil::appendVLU((std::uint64_t(1) << 41) + 5000 * step, &map);
    const Bytes bits(1024, 0xff);
    map.appendBytes(bits.data(), 1024);
    peer->onControlMessage(map.bytes(), map.length());
  }
  EXPECT_LE(stream->fragmentCount(), 32768);
  // A small count alone would also hold if new fragments were refused. The floor has to have
  // followed the newest map, no more than 32768 behind its highest number.
  EXPECT_GE(stream->windowFloor(), (std::uint64_t(1) << 41) + 5000 * 39 - 32768);
}

TEST(RtmfpMulticastStreamTest, AMapOfAlternatingBitsIsReadInLinearTimeAndCutToTheStoreBound) {
  StreamFixture s;
  RecvCast* stream = s.receive(optionsWith({}));
  ASSERT_NE(stream, nullptr);
  MulticastPeer* peer = s.peer(stream, 1);
  // Every other fragment below the highest: one range per set bit.
  const std::uint64_t highest = 1000000;
  RTMFPUtil::Data map;
  const std::uint8_t type = 0x22;
  map.appendBytes(&type, 1);
  RTMFPUtil::appendVLU(highest, &map);
  // 0x55 sets bits 0, 2, 4 and 6, which stand for the highest less 1, 3, 5 and 7. The 16384 bytes
  // describe 131072 numbers, four times what the store may hold.
  const Bytes bits(16384, 0x55);
  map.appendBytes(bits.data(), std::uint32_t(bits.size()));
  peer->onControlMessage(map.bytes(), map.length());
  // Half of the 32768 numbers within the bound are set and no two of them touch, which gives 16384
  // ranges; the check leaves room for one more.
  EXPECT_LE(peer->peerHave().rangeCount(), 16385);
  EXPECT_TRUE(peer->peerHave().containsIndex(highest));
  EXPECT_TRUE(peer->peerHave().containsIndex(highest - 1));
  EXPECT_FALSE(peer->peerHave().containsIndex(highest - 2));
  EXPECT_TRUE(peer->peerHave().containsIndex(highest - 32767));
  // Bit 40000 is set in the map as well, being even. The number is absent only because the map is
  // cut off at the store bound, which 32767 still meets.
  EXPECT_FALSE(peer->peerHave().containsIndex(highest - 40001));
  EXPECT_LE(stream->fragmentCount(), 32768);
}

TEST(RtmfpMulticastStreamTest, TheWindowMovesOverAFullStoreInLinearTime) {
  // Making the records is linear work: moving the window over all of them
  // takes about as long, not a multiple of their count (under the address
  // sanitizer 0.5 s to make, 0.14 s to move). Both are measured in this
  // thread's processor time, each the best of three runs, with room for a
  // loaded machine slowing one.
  double making = 1e9;
  double moving = 1e9;
  for (int run = 0; run < 3; ++run) {
    StreamFixture s;
    RecvCast* stream = s.receive(optionsWith({}));
    ASSERT_NE(stream, nullptr);
    MulticastPeer* peer = s.peer(stream, 1);
    const auto announce = [&](std::uint64_t highest) {
      RTMFPUtil::Data map;
      const std::uint8_t type = 0x22;
      map.appendBytes(&type, 1);
      RTMFPUtil::appendVLU(highest, &map);
      // 4096 bytes are 32768 bits, enough to reach from the top down to the start point in a
      // single map.
      const Bytes bits(4096, 0xff);
      map.appendBytes(bits.data(), std::uint32_t(bits.size()));
      peer->onControlMessage(map.bytes(), map.length());
    };
    announce(100);  // the start point
    // From 100 to 32867 there are exactly 32768 numbers, so the store is full to its bound and
    // nothing has been pushed out of it yet.
    const std::uint64_t top = 100 + 32767;
    double started = test_support::threadCpuSeconds();
    announce(top);
    making = std::min(making, test_support::threadCpuSeconds() - started);
    EXPECT_EQ(stream->fragmentCount(), 32768);
    // Only the newest fragment gets its payload. The 32767 records below it stay missing, so the
    // window has to give up every one of them on its way, which is the work to be timed.
    ASSERT_EQ(stream->addFragment(nullptr, 0x20, top, 0, reinterpret_cast<const std::uint8_t*>("x"), 1), 0);
    started = test_support::threadCpuSeconds();
    // Long enough for the default window to run out for all the records; the check on the floor
    // confirms that it has passed them.
    s.advance(8100);
    moving = std::min(moving, test_support::threadCpuSeconds() - started);
    EXPECT_GE(stream->windowFloor(), top);
  }
  // Quadratic work over 32768 records would overshoot four times the making time by far. The fixed
  // 0.2 s keeps very short measurements from failing through noise.
  EXPECT_LT(moving, 4 * making + 0.2) << making << " s to make, " << moving << " s to move";
}

// What a neighbour's pushes make a stream hold is charged to it and given
// back when the records go; a neighbour that can pay for a record but not
// for its payload makes none, so that no record stands outside the
// stream's bounds waiting for a payload that cannot come.
TEST(RtmfpMulticastStreamTest, RecordsAreChargedToTheNeighbourThatMadeThem) {
  StreamFixture s;
  RecvCast* stream = s.receive(optionsWith({}));
  ASSERT_NE(stream, nullptr);
  MulticastPeer* peer = s.peer(stream, 1);
  // The account belongs to the neighbour that peer() has just made, not to the stream's entry for
  // it.
  RTMFPUtil::PartyAccount* account = s.neighbors[0]->account();
  const Bytes payload(2000, 1);
  ASSERT_EQ(stream->addFragment(peer, 0x20, 1, 0, payload.data(), 2000), 0);
  EXPECT_EQ(account->used(), CastStream::kRecordCost + 2000u);
  // This leaves the account two record costs. That pays for a record but not for a record and 2000
  // bytes, given that kRecordCost is less than 2000.
  const std::uint64_t taken = account->limit() - account->used() - 2 * CastStream::kRecordCost;
  ASSERT_TRUE(account->tryCharge(taken));
  // The loop runs past 32768, the bound on records. If each refusal left an empty record behind,
  // the count checked below would have grown with it.
  for (std::uint64_t n = 2; n <= 40000; ++n)
    ASSERT_EQ(stream->addFragment(peer, 0x20, n, 0, payload.data(), 2000), -1) << n;
  EXPECT_EQ(stream->fragmentCount(), 1);
  // The test's own charge goes back first, so that what is left on the account is the stream's
  // alone. Removing the stream must then bring it to exactly zero.
  account->refund(taken);
  stream->remove();
  EXPECT_EQ(account->used(), 0u);
}

TEST(RtmfpMulticastStreamTest, FragmentNumbersTheWindowCouldNotPassAreRefused) {
  StreamFixture s;
  RecvCast* stream = s.receive(optionsWith({}));
  ASSERT_NE(stream, nullptr);
  MulticastPeer* peer = s.peer(stream, 1);
  const std::uint64_t top = ~std::uint64_t(0);
  // Sends a fragment through the message parser instead of addFragment(), so that the numbers are
  // read from the wire. The remaining count is present only when flag 0x10 is set; without it the
  // payload follows the number directly.
  const auto fragment = [&](std::uint8_t flags, std::uint64_t number, std::uint64_t remaining) {
    RTMFPUtil::Data message;
    message.appendBytes(&flags, 1);
    RTMFPUtil::appendVLU(number, &message);
    if ((flags & 0x10) != 0) RTMFPUtil::appendVLU(remaining, &message);
    message.appendBytes("x", 1);
    return stream->onFragmentMessage(peer, message.bytes(), message.length(), nullptr);
  };
  // A start point at the very top of the number space.
  RTMFPUtil::Data map;
  const std::uint8_t type = 0x22;
  map.appendBytes(&type, 1);
  RTMFPUtil::appendVLU(top, &map);
  peer->onControlMessage(map.bytes(), map.length());
  ASSERT_EQ(stream->windowFloor(), top);
  // The floor would have to move to top + 1 to get past this fragment, and that wraps to 0. The
  // number is refused although it equals the floor.
  EXPECT_EQ(fragment(0x20, top, 0), -1);
  // The last fragment of this message would be (top - 3) + 5, which wraps round to 1.
  EXPECT_EQ(fragment(0x10, top - 3, 5), -1);
  EXPECT_EQ(stream->windowFloor(), top);
  EXPECT_EQ(fragment(0x20, 1, 0), -1);
  EXPECT_TRUE(s.log.messages.empty());
}

// ---- on the switch ------------------------------------------------------------

struct Member {
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  RTMFP::IAPIAdapter api;
  StreamLog log;
  rtmfp_test::VirtualHost* host = nullptr;
  PeerGroup* group = nullptr;
};

class Mesh {
 public:
  explicit Mesh(std::uint64_t seed) : net(seed, {10, 10, 0, 0}) {}
  // The instances are shut down while the adapters, logs and network they call into still exist;
  // the members of this class are destroyed only after this body has run.
  ~Mesh() {
    for (auto& m : members) m->host->instance()->shutdown();
  }
  // Starts the hosts, joins them all to one group and gives every later member the address of the
  // first. The rest of the mesh has to come from the group's own member exchange. At least one
  // member is needed, as member 0 serves as the meeting point.
  void addMembers(int count) {
    for (int i = 0; i < count; ++i) {
      auto member = std::make_unique<Member>();
      member->host = net.addHost();
      RTMFP::Instance* instance = member->host->start(&member->api, &member->crypto, &member->metadata);
      instance->setGroupsControllerFactory(&RTMFP::PeerGroupsController::make);
      member->group = static_cast<PeerGroup*>(instance->joinGroup("G:cast", nullptr, &member->log, nullptr));
      ASSERT_NE(member->group, nullptr);
      members.push_back(std::move(member));
    }
    // The first member's descriptor comes from its crypto adapter, so the others ask for the same
    // identity that it answers to.
    const Bytes bootstrap = rtmfp_test::discriminatorOf(&members[0]->crypto);
    RTMFPUtil::Data descriptor(bootstrap.data(), std::uint32_t(bootstrap.size()));
    auto* address = new RTMFPUtil::Sockaddr();
    address->setSockaddr(reinterpret_cast<const sockaddr*>(&members[0]->host->address()));
    // The list retains what it holds and releases it when it goes, so the test can drop its own
    // reference to the address right after append().
    RTMFPUtil::List addresses(&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull);
    addresses.append(address);
    address->release();
    for (std::size_t i = 1; i < members.size(); ++i)
      members[i]->group->addPeer(&descriptor, &addresses, PeerGroup::kConnect);
    // Virtual time for the sessions to open and the neighbours to settle before a test publishes
    // anything.
    net.runFor(30000);
  }
  // Declared before the network and so destroyed after it: the adapters handed to the hosts'
  // instances are still there while the network is taken down.
  std::vector<std::unique_ptr<Member>> members;
  rtmfp_test::VirtualNetwork net;
};

TEST(RtmfpMulticastNetworkTest, SixReceiversGetEveryMessageInOrderUntilTheEnd) {
  Mesh mesh(143);
  mesh.addMembers(7);
  Member& publisher = *mesh.members[0];
  SendCast* stream = publisher.group->publish(nullptr, 0);
  ASSERT_NE(stream, nullptr);
  // One message announces the stream; receivers start at it.
  ASSERT_TRUE(stream->write(reinterpret_cast<const std::uint8_t*>("hello"), 5));
  mesh.net.runFor(5000);
  std::vector<std::string> sent = {"hello"};
  for (int i = 0; i < 40; ++i) {
    // Lengths run from 0 at i = 0 through 2910 at i = 30 and then start again at 7, so messages of
    // no bytes and of one, two and three fragments all occur.
    std::string message(i * 97 % 3000, char('a' + i % 26));
    // A digit in the middle differs from the letters around it, so that swapped or repeated
    // fragments of one message change its bytes.
    if (!message.empty()) message[message.size() / 2] = char('0' + i % 10);
    ASSERT_TRUE(stream->write(reinterpret_cast<const std::uint8_t*>(message.data()), std::uint32_t(message.size())));
    sent.push_back(message);
    mesh.net.runFor(100);
  }
  // The rate totals sum the neighbours' fragment and control flows.
  EXPECT_GT(stream->dataOutRate(), 0);
  EXPECT_GT(stream->controlInRate(), 0);
  EXPECT_GT(mesh.members[1]->log.streams[0]->dataInRate(), 0);
  stream->close();
  mesh.net.runFor(20000);
  for (std::size_t i = 1; i < mesh.members.size(); ++i) {
    SCOPED_TRACE(i);
    const StreamLog& log = mesh.members[i]->log;
    ASSERT_EQ(log.streams.size(), 1u);
    ASSERT_EQ(log.messages.size(), sent.size());
    // Numbers start at 1 with "hello". Each message must begin where the one before it ended, so a
    // receiver that skipped or repeated a fragment fails here even if the bytes match.
    std::uint64_t next = 1;
    for (std::size_t m = 0; m < sent.size(); ++m) {
      EXPECT_EQ(log.messages[m].bytes, sent[m]);
      EXPECT_EQ(log.messages[m].first, next);
      next += log.messages[m].count;
    }
    EXPECT_EQ(log.closes, std::vector<bool>{false});
  }
  // The receivers close themselves once the idle time-out passes.
  mesh.net.runFor(121000);
  for (std::size_t i = 1; i < mesh.members.size(); ++i) EXPECT_TRUE(mesh.members[i]->log.streams[0]->isClosed());
  stream->release();
}

TEST(RtmfpMulticastNetworkTest, AMissingFragmentIsPulledAfterTheFetchPeriodAndGivenUpPastTheWindow) {
  Mesh mesh(5);
  mesh.addMembers(2);
  Member& publisher = *mesh.members[0];
  Member& receiver = *mesh.members[1];
  SendCast* stream = publisher.group->publish(nullptr, 0);
  ASSERT_NE(stream, nullptr);
  // Zero is a case of its own: it turns pushing off, although a limit of 4 means five neighbours.
  stream->setPushNeighborLimit(0);  // fragments only move by pulls
  ASSERT_TRUE(stream->write(reinterpret_cast<const std::uint8_t*>("one"), 3));
  mesh.net.runFor(5000);
  ASSERT_EQ(receiver.log.streams.size(), 1u);
  RecvCast* recv = receiver.log.streams[0];
  ASSERT_TRUE(stream->write(reinterpret_cast<const std::uint8_t*>("two"), 3));
  StreamFragment* fragment = nullptr;
  std::uint32_t heard = 0;
  std::uint32_t pulled = 0;
  // One-millisecond steps catch the moment the receiver learns of fragment 2 from a map and, apart
  // from that, the moment it first asks a neighbour for it. The second loop goes on waiting for
  // the pull alone.
  for (int step = 0; step < 500 && pulled == 0; ++step) {
    mesh.net.runFor(1);
    if (fragment == nullptr && (fragment = recv->fragmentFor(2, false)) != nullptr) {
      // The window may drop the record while the test still reads it, so the test holds a
      // reference of its own.
      fragment->retain();
      heard = fragment->createdTime;
    }
    if (fragment != nullptr && fragment->askedNeighbor() == nullptr) continue;
    if (fragment != nullptr) pulled = mesh.members[1]->host->getCurrentTime();
  }
  for (int step = 0; step < 3000 && pulled == 0; ++step) {
    mesh.net.runFor(1);
    if (fragment != nullptr && fragment->askedNeighbor() != nullptr)
      pulled = mesh.members[1]->host->getCurrentTime();
  }
  ASSERT_NE(fragment, nullptr);
  // The receiver lets this time pass after hearing of a fragment, in case it is pushed, before it
  // asks. The value is exact because network and clocks are virtual and move in steps of 1 ms.
  EXPECT_EQ(pulled - heard, 2480u);
  mesh.net.runFor(500);
  ASSERT_EQ(receiver.log.messages.size(), 2u);
  EXPECT_EQ(receiver.log.messages[1].bytes, "two");
  fragment->release();

  // A fragment nobody delivers (the publisher's answers are cut off) is
  // given up by the window, reported only with a loss margin, which makes
  // it 2000 ms earlier.
  bool cut = false;
  const sockaddr_in to = receiver.host->address();
  mesh.net.setFilter([&](const rtmfp_test::VirtualNetwork::Send& d) {
    // Only the direction from the publisher to the receiver is cut, so requests still go out and
    // remain unanswered. The lambda reads cut by reference, which lets the loop below switch the
    // loss on and off.
    return cut && d.from == 0 && d.to.sin_addr.s_addr == to.sin_addr.s_addr && d.to.sin_port == to.sin_port;
  });
  struct Case {
    std::uint32_t margin;
    bool reported;
  };
  for (const Case c : {Case{0, false}, Case{2000, true}}) {
    SCOPED_TRACE(c.margin);
    recv->setLossNotifyMargin(c.margin);
    receiver.log.lost.clear();
    ASSERT_TRUE(stream->write(reinterpret_cast<const std::uint8_t*>("lost"), 4));
    // The message fits in one fragment, so the number before the next free one is its own.
    const std::uint64_t number = stream->nextNumber() - 1;
    StreamFragment* missing = nullptr;
    for (int step = 0; step < 1000 && missing == nullptr; ++step) {
      mesh.net.runFor(1);
      missing = recv->fragmentFor(number, false);
    }
    ASSERT_NE(missing, nullptr);
    missing->retain();
    // The cut comes only after the receiver has heard of the fragment. Any earlier and the map
    // would be lost as well, leaving no record to give up.
    cut = true;
    std::uint32_t givenUpAt = 0;
    for (int step = 0; step < 1000 && givenUpAt == 0; ++step) {
      mesh.net.runFor(10);
      if (missing->givenUp) givenUpAt = receiver.host->getCurrentTime();
    }
    ASSERT_NE(givenUpAt, 0u);
    // A margin of 2000 brings the deadline 2000 ms forward, measured from when the receiver's
    // record was made.
    const std::uint32_t deadline = missing->createdTime + recv->getWindowDuration() - c.margin;
    // At the first pull attempt once the deadline is too near: no earlier
    // than a round trip before it, no later than one pull time-out after.
    EXPECT_GE(std::int32_t(givenUpAt - deadline), -200);
    EXPECT_LE(std::int32_t(givenUpAt - deadline), 3000);
    EXPECT_EQ(receiver.log.lost, c.reported ? std::vector<std::uint64_t>{number} : std::vector<std::uint64_t>{});
    missing->release();
    cut = false;
    // With the link restored, the receiver gets time to catch up before the next case writes its
    // message.
    mesh.net.runFor(12000);
  }
  stream->release();
}

TEST(RtmfpMulticastNetworkTest, APullThatTimesOutIsAskedOfTheNextHolder) {
  Mesh mesh(11);
  mesh.addMembers(3);
  Member& receiver = *mesh.members[2];
  SendCast* stream = mesh.members[0]->group->publish(nullptr, 0);
  ASSERT_NE(stream, nullptr);
  stream->setPushNeighborLimit(0);
  ASSERT_TRUE(stream->write(reinterpret_cast<const std::uint8_t*>("one"), 3));
  mesh.net.runFor(6000);
  ASSERT_EQ(receiver.log.streams.size(), 1u);
  RecvCast* recv = receiver.log.streams[0];
  // Neither possible holder may push to the other, or the fragment could arrive without a pull and
  // the time-out would not be seen.
  recv->setPushNeighborLimit(0);
  mesh.members[1]->log.streams.at(0)->setPushNeighborLimit(0);
  // Whoever the receiver asks first never answers.
  int silent = -1;
  const sockaddr_in to = receiver.host->address();
  mesh.net.setFilter([&](const rtmfp_test::VirtualNetwork::Send& d) {
    return silent >= 0 && d.from == std::uint32_t(silent) && d.to.sin_addr.s_addr == to.sin_addr.s_addr &&
           d.to.sin_port == to.sin_port;
  });
  ASSERT_TRUE(stream->write(reinterpret_cast<const std::uint8_t*>("two"), 3));
  StreamFragment* fragment = nullptr;
  for (int step = 0; step < 6000 && silent < 0; ++step) {
    mesh.net.runFor(1);
    if (fragment == nullptr && (fragment = recv->fragmentFor(2, false)) != nullptr) fragment->retain();
    if (fragment == nullptr || fragment->askedNeighbor() == nullptr) continue;
    const auto* asked = static_cast<MulticastPeer*>(fragment->askedNeighbor());
    // The neighbour asked is matched to a member by its group address. Hosts are added in the
    // order of the members, so the index found is also the sender number that the filter compares.
    for (int i = 0; i < 2; ++i)
      if (asked->neighbor()->groupAddress().isEqual(mesh.members[i]->group->localAddress())) silent = i;
  }
  ASSERT_GE(silent, 0);
  mesh.net.runFor(6000);
  // Both holders have been asked: the silent one first and, after its time-out, the other, whose
  // answer completes the message.
  EXPECT_EQ(fragment->askedNeighbors().count(), 2);
  ASSERT_EQ(receiver.log.messages.size(), 2u);
  EXPECT_EQ(receiver.log.messages[1].bytes, "two");
  EXPECT_EQ(recv->fragmentsRequestedFromPeers(), 2u);
  fragment->release();
  stream->release();
}

}  // namespace rtmfp_multicast_test
