// The application layer over the group engine: joins by specifier sharing
// one manager per group id, the manager's life, stream names announced
// once, address texts of sendToNearest, first contact of a new member, and
// IP multicast datagrams into a manager (own announcements, forged MACs,
// other members' announcements).
#include "net/rtmfp/app/sprax_groups.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/rtmfp/app/group_specifier.h"
#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/groups/multicast_stream.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/util/sha256.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/vlu.h"
#include "tests/net/rtmfp/core/core_test_support.h"
#include "tests/net/rtmfp/core/virtual_network.h"

namespace rtmfp_sprax_groups_test {

using RTMFP::SpraxGroup;
using RTMFP::SpraxGroupManager;
using RTMFP::SpraxGroupsController;

// These tests drive SpraxGroupsController with fake listeners and hosts, then compare what comes
// back with exact texts, counts and bytes. EventLog turns group callbacks into strings, while Host
// stands in for the multicast sockets and keeps the datagrams sent. Fixture runs one controller on
// a hand-set clock, so timed work happens when a test advances it. The network tests instead put
// whole instances on a virtual network, where ServerEndpoint and Connection play the two ends of a
// server connection. Objects that an instance or controller points to are declared before it or
// kept on the heap, so that they outlive it.
struct EventLog : RTMFP::ISpraxGroupAdapter {
  std::vector<std::string> events;
  void onNeighborConnected(SpraxGroup*, void*, const char* address, const char*) override {
    events.push_back(std::string("connected ") + address);
  }
  void onStreamPublished(SpraxGroup*, void*, const char* name) override {
    events.push_back(std::string("published ") + name);
  }
  void onStreamUnpublished(SpraxGroup*, void*, const char* name) override {
    events.push_back(std::string("unpublished ") + name);
  }
  // Coverage changes leave no entry, so tests can compare the event list exactly without allowing
  // for them.
  void onCoverageChanged(SpraxGroup*, void*) override {}
};

struct Host : RTMFP::ISpraxGroupsControllerAdapter {
  // Each datagram is copied out of the caller's buffer, because the multicast test feeds these
  // bytes back into the controller later on.
  std::vector<std::vector<std::uint8_t>> sent;
  int opened = 0;
  int closed = 0;
  int openMulticastSocket(SpraxGroupsController*, void*, const RTMFPUtil::Sockaddr&, const RTMFPUtil::Sockaddr*,
                          std::int32_t) override {
    // The returned handle counts up from 1. The first socket opened is therefore 1, which is the
    // number the multicast test passes with datagrams that should be accepted, while 7 belongs to
    // no socket.
    return ++opened;
  }
  void closeMulticastSocket(SpraxGroupsController*, void*, int) override { ++closed; }
  void sendMulticastDatagram(SpraxGroupsController*, void*, const std::uint8_t* bytes, std::uint32_t length,
                             const RTMFPUtil::Sockaddr&) override {
    sent.emplace_back(bytes, bytes + length);
  }
};

// Builds one specifier option as lower-case hex: a length byte that counts the type and the value,
// then the type, then the value. option(1) gives "0101", and option(21, "pw") gives "03157077",
// where 03 covers the type 0x15 and two characters. The length is a single byte, so this helper
// suits short values only.
std::string option(int type, const std::string& value = "") {
  static const char kHex[] = "0123456789abcdef";
  std::string bytes;
  bytes += char(value.size() + 1);
  bytes += char(type);
  bytes += value;
  std::string out;
  // Going through unsigned char matters: a plain char may be signed, and a byte such as 0xff would
  // then shift to a negative index into kHex.
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Gives the digest as 64 lower-case hex digits, the same form in which a manager reports its group
// id.
std::string sha256Hex(const std::string& text) {
  std::uint8_t digest[32];
  RTMFPUtil::sha256(text.data(), std::uint32_t(text.size()), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

struct Fixture {
  rtmfp_test::InstanceFixture f;
  Host host;
  // The controller is given a pointer to host and works on the instance in f, so both are declared
  // before it. The destructor body shuts it down and releases it while they are still alive.
  SpraxGroupsController* controller = new SpraxGroupsController(f.instance, &host, nullptr);
  ~Fixture() {
    controller->shutdown();
    controller->release();
  }
  void advance(std::uint32_t ms) {
    // Time moves in steps of 10 ms with the timers fired after each step, so timers set by earlier
    // timers also get their turn. An amount that is no multiple of 10 is rounded up: advance(15)
    // moves the clock by 20.
    for (std::uint32_t step = 0; step < ms; step += 10) {
      f.platform.now += 10;
      f.instance->fireTimers();
    }
  }
};

TEST(RtmfpSpraxGroupsTest, JoinsShareOneManagerPerGroupIdUntilTheLastLeaves) {
  Fixture x;
  EventLog log;
  SpraxGroup* bare = x.controller->joinGroup("G:", nullptr, &log);
  ASSERT_NE(bare, nullptr);
  // With nothing but the prefix in the specifier, the group id is the hash of that whole text,
  // "G:".
  EXPECT_EQ(bare->manager()->groupId(), sha256Hex("G:"));
  EXPECT_FALSE(bare->publishAllowed() || bare->postingAllowed());
  // Four ways to be malformed: a lower-case prefix, an odd number of hex digits, a length byte of
  // 5 with only one byte behind it, and a complete option of type 0x7f. The join and the
  // standalone check must agree on refusing them.
  for (const char* bad : {"g:", "G:0", "G:0500", "G:027f02"}) {
    EXPECT_EQ(x.controller->joinGroup(bad, nullptr, &log), nullptr);
    EXPECT_EQ(RTMFP::checkGroupSpecifier(bad), 0);
  }
  // A valid specifier is still refused when no listener is given.
  EXPECT_EQ(x.controller->joinGroup("G:", nullptr, nullptr), nullptr);

  // Differing after the end marker: one manager, each its own permission.
  std::uint8_t digest[32];
  // Option 5 carries the salt followed by sha256 of salt and password joined, here "saltpw": 4 +
  // 32 = 36 bytes, so its length byte is 37. Option 21 offers the password itself. "pw" reproduces
  // the digest and earns permission to publish, while "nope" does not.
  const std::string joined = std::string("salt") + "pw";
  RTMFPUtil::sha256(joined.data(), std::uint32_t(joined.size()), digest);
  const std::string identity = "G:" + option(1) + option(5, "salt" + std::string(reinterpret_cast<char*>(digest), 32));
  SpraxGroup* withPassword = x.controller->joinGroup((identity + "00" + option(21, "pw")).c_str(), nullptr, &log);
  SpraxGroup* without = x.controller->joinGroup((identity + "00" + option(21, "nope")).c_str(), nullptr, &log);
  ASSERT_NE(withPassword, nullptr);
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(withPassword->manager(), without->manager());
  EXPECT_TRUE(withPassword->publishAllowed());
  EXPECT_FALSE(without->publishAllowed());
  // Three members are open but there are two managers: one for "G:" and one shared by both
  // password variants.
  EXPECT_EQ(x.controller->managerCount(), 2u);

  // Peer-to-peer disabled: the id comes from the identity alone.
  const std::string alone = "G:" + option(13);
  SpraxGroup* first = x.controller->joinGroup(alone.c_str(), nullptr, &log);
  SpraxGroup* second = x.controller->joinGroup(alone.c_str(), nullptr, &log);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->manager(), second->manager());
  EXPECT_EQ(RTMFP::checkGroupSpecifier(alone.c_str()), 2);

  SpraxGroupManager* shared = withPassword->manager();
  // The extra reference keeps the manager object valid after its last member leaves, so its closed
  // state can be read. It also keeps the address occupied, so the later comparison with the new
  // manager cannot match by reuse of memory.
  shared->retain();
  withPassword->close();
  EXPECT_FALSE(shared->isClosed());
  without->close();
  EXPECT_TRUE(shared->isClosed());
  EXPECT_TRUE(shared->group()->isClosed());
  // The controller must forget a closed manager at once. Otherwise the next join with this id
  // would be handed a dead one.
  EXPECT_EQ(x.controller->managerFor(shared->groupId()), nullptr);
  SpraxGroup* again = x.controller->joinGroup(identity.c_str(), nullptr, &log);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->manager(), shared);
  shared->release();
}

TEST(RtmfpSpraxGroupsTest, TwoStreamsOfOneNameAreAnnouncedOnce) {
  Fixture x;
  EventLog log;
  SpraxGroup* member = x.controller->joinGroup(("G:" + option(1)).c_str(), nullptr, &log);
  ASSERT_NE(member, nullptr);
  x.advance(10);  // first contact
  SpraxGroupManager* manager = member->manager();
  RTMFPUtil::Data options;
  const std::uint8_t type = 0x21;
  // The options begin with the single type byte 0x21, followed by option 1 holding the name "cam".
  // Both streams are set up from the same bytes, so they share a name but are separate objects.
  options.appendBytes(&type, 1);
  RTMFPUtil::appendOption(1, "cam", 3, &options);
  RTMFP::RecvCast* streams[2];
  for (auto*& stream : streams) {
    stream = new RTMFP::RecvCast(manager->group());
    ASSERT_TRUE(stream->initFromOptions(options.bytes(), options.length()));
    // The manager's callbacks are called directly, with no peer or datagram involved. The test
    // holds its own reference to each stream and gives it up only after both have been closed.
    manager->onNewStream(stream);
  }
  EXPECT_EQ(log.events, std::vector<std::string>{"published cam"});
  EXPECT_EQ(manager->streamCount(), 2);
  // One stream of that name is still open, so closing the first adds no event. The name is
  // reported as unpublished when the second goes.
  manager->onStreamClosed(streams[0]);
  EXPECT_EQ(log.events.size(), 1u);
  manager->onStreamClosed(streams[1]);
  EXPECT_EQ(log.events.back(), "unpublished cam");
  for (auto* stream : streams) stream->release();

  // Without multicast a stream is closed at once and never announced.
  EventLog quiet;
  SpraxGroup* plain = x.controller->joinGroup("G:", nullptr, &quiet);
  auto* stream = new RTMFP::RecvCast(plain->manager()->group());
  ASSERT_TRUE(stream->initFromOptions(options.bytes(), options.length()));
  plain->manager()->onNewStream(stream);
  EXPECT_TRUE(stream->isClosed());
  EXPECT_TRUE(quiet.events.empty());
  stream->release();
}

TEST(RtmfpSpraxGroupsTest, AddressTextsFillFromTheMostSignificantByte) {
  std::uint8_t address[32];
  // Ten hex digits fill the first five bytes, and the remaining 27 must read as zero. A short text
  // thus names the lowest address with that prefix.
  ASSERT_TRUE(SpraxGroup::parseAddressText("0123456789", address));
  const std::uint8_t head[5] = {0x01, 0x23, 0x45, 0x67, 0x89};
  EXPECT_EQ(std::memcmp(address, head, 5), 0);
  for (int i = 5; i < 32; ++i) ASSERT_EQ(address[i], 0) << i;
  EXPECT_FALSE(SpraxGroup::parseAddressText("01x3", address));
  // Sixty-four digits fill all 32 bytes, and parsing stops there, so the "zz" behind them does no
  // harm. Within the first 64 characters a non-hex character makes the parse fail, as "01x3"
  // shows.
  ASSERT_TRUE(SpraxGroup::parseAddressText((std::string(64, 'F') + "zz").c_str(), address));
  EXPECT_EQ(address[31], 0xff);

  Fixture x;
  EventLog log;
  SpraxGroup* member = x.controller->joinGroup(("G:" + option(0)).c_str(), nullptr, &log);
  ASSERT_NE(member, nullptr);
  const std::uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(member->sendToNearest(bytes, 3, "0123456789", "00", nullptr), -2);
  EXPECT_EQ(member->sendToNearest(bytes, 3, "01g3", nullptr, nullptr), -2);
  // This only proves that the address was not refused; any result other than -2 passes. The same
  // address gives -2 in the "G:" group below, so there the refusal comes from the group and not
  // from the text.
  EXPECT_NE(member->sendToNearest(bytes, 3, "0123456789", nullptr, nullptr), -2);
  SpraxGroup* unrouted = x.controller->joinGroup("G:", nullptr, &log);
  EXPECT_EQ(unrouted->sendToNearest(bytes, 3, "0123456789", nullptr, nullptr), -2);
}

// ---- IP multicast into one manager ---------------------------------------------------

std::vector<std::uint8_t> sealFor(SpraxGroupManager* manager, const std::string& identity,
                                  const RTMFPUtil::Data& plaintext) {
  // The codec is keyed with the identity text and its hash, so whoever knows the specifier can
  // seal a datagram for the group. Sealing adds 8 bytes to the plaintext, and the output buffer is
  // sized for that. The callers here bring their own plaintexts to a multiple of 16 bytes first.
  std::uint8_t digest[32];
  RTMFPUtil::sha256(identity.data(), std::uint32_t(identity.size()), digest);
  RTMFP::MulticastDatagramCodec codec;
  codec.setKeys(digest, identity);
  std::vector<std::uint8_t> out(plaintext.length() + 8);
  codec.seal(plaintext.bytes(), plaintext.length(), out.data());
  return out;
}

TEST(RtmfpSpraxGroupsTest, MulticastAnnouncementsIntroduceOtherMembersOnly) {
  Fixture x;
  EventLog log;
  const std::uint8_t address[] = {224, 0, 0, 9, 0x27, 0x10};
  const std::string identity = "G:" + option(1) + option(27) + option(10, std::string(reinterpret_cast<const char*>(address), 6));
  SpraxGroup* member = x.controller->joinGroup(identity.c_str(), nullptr, &log);
  ASSERT_NE(member, nullptr);
  SpraxGroupManager* manager = member->manager();
  EXPECT_EQ(x.host.opened, 1);
  EXPECT_EQ(manager->announceRequests(), 2);
  x.advance(1200);
  ASSERT_GE(x.host.sent.size(), 2u);
  // Its own announcement, looped back: nobody is introduced.
  const std::int32_t heardBefore = manager->group()->heardCount();
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_port = htons(4000);
  from.sin_addr.s_addr = htonl(0x0a000002);
  for (const auto& datagram : x.host.sent)
    x.controller->onMulticastDatagram(datagram.data(), std::uint32_t(datagram.size()),
                                      reinterpret_cast<const sockaddr*>(&from), 1);
  EXPECT_EQ(manager->group()->heardCount(), heardBefore);

  // Another member's announcement: heard; the same with one MAC bit off or
  // on an unknown interface: dropped.
  std::uint8_t other[32];
  for (int i = 0; i < 32; ++i) other[i] = std::uint8_t(0x40 + i);
  RTMFPUtil::Data plaintext;
  ASSERT_TRUE(RTMFP::MulticastDatagramCodec::buildAnnouncement(other, false, &plaintext));
  std::vector<std::uint8_t> sealed = sealFor(manager, identity, plaintext);
  // The forged copy differs from the good datagram in one bit of its last byte. The good datagram
  // is delivered on the right interface last, so an unchanged count before that can only mean that
  // both earlier deliveries were dropped.
  std::vector<std::uint8_t> forged = sealed;
  forged.back() ^= 1;
  x.controller->onMulticastDatagram(forged.data(), std::uint32_t(forged.size()),
                                    reinterpret_cast<const sockaddr*>(&from), 1);
  x.controller->onMulticastDatagram(sealed.data(), std::uint32_t(sealed.size()),
                                    reinterpret_cast<const sockaddr*>(&from), 7);
  EXPECT_EQ(manager->group()->heardCount(), heardBefore);
  x.controller->onMulticastDatagram(sealed.data(), std::uint32_t(sealed.size()),
                                    reinterpret_cast<const sockaddr*>(&from), 1);
  EXPECT_EQ(manager->group()->heardCount(), heardBefore + 1);

  // Fragments of a named stream over multicast feed that stream, which
  // the datagram opens; without a stream name they go nowhere.
  RTMFPUtil::Data nameless;
  // The option value is four bytes: 0x20, the fragment index 1 and the text "hi". With its length
  // and type bytes the option takes 6, and the plaintext is then extended to 16.
  RTMFPUtil::appendOption(13, "\x20\x01hi", 4, &nameless);
  nameless.setLength(16);
  sealed = sealFor(manager, identity, nameless);
  x.controller->onMulticastDatagram(sealed.data(), std::uint32_t(sealed.size()),
                                    reinterpret_cast<const sockaddr*>(&from), 1);
  EXPECT_EQ(manager->streamCount(), 0);
  RTMFPUtil::Data fragments;
  RTMFPUtil::appendOption(33, "cam", 3, &fragments);
  RTMFPUtil::appendOption(1, "cam", 3, &fragments);
  RTMFPUtil::appendOption(13, "\x20\x01hi", 4, &fragments);
  // Rounds up to the next multiple of 16. The three options take 5 + 5 + 6 = 16 bytes, so (16 +
  // 15) / 16 * 16 leaves the length at 16, and changing the options keeps the rule intact.
  fragments.setLength((fragments.length() + 15) / 16 * 16);
  sealed = sealFor(manager, identity, fragments);
  x.controller->onMulticastDatagram(sealed.data(), std::uint32_t(sealed.size()),
                                    reinterpret_cast<const sockaddr*>(&from), 1);
  RTMFP::RecvCast* stream = manager->group()->receiveStreamForId(reinterpret_cast<const std::uint8_t*>("cam"), 3);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(manager->nativeStatsFor(stream).fragments, 1u);
  EXPECT_EQ(stream->held().lastIndex(), 1u);
  RTMFP::MulticastInfo info;
  // The stream exists and has data, but this member is not playing it yet, so there are no figures
  // to report.
  EXPECT_FALSE(member->getMulticastInfo(&info));
  member->play("cam");
  const std::uint8_t more[] = {0x20, 0x02, 'y', 'o'};
  RTMFPUtil::Data next;
  // This datagram carries option 1 but not option 33, and must still reach the stream that is
  // already open. Its fragment has index 2.
  RTMFPUtil::appendOption(1, "cam", 3, &next);
  RTMFPUtil::appendOption(13, more, sizeof more, &next);
  next.setLength(16);
  sealed = sealFor(manager, identity, next);
  x.controller->onMulticastDatagram(sealed.data(), std::uint32_t(sealed.size()),
                                    reinterpret_cast<const sockaddr*>(&from), 1);
  ASSERT_EQ(member->recvCast(), stream);
  ASSERT_TRUE(member->getMulticastInfo(&info));
  EXPECT_EQ(info.fragmentsReceivedFromIPMulticast, 2u);
  // Each fragment counts with its whole option value, the two leading bytes included: 4 for "hi"
  // and 4 for "yo" make 8.
  EXPECT_EQ(info.bytesReceivedFromIPMulticast, 8u);
  EXPECT_GT(info.receiveDataBytesPerSecondFromIPMulticast, 0);
  // Multicast is the only source feeding this stream, so the total rate has to equal the multicast
  // rate.
  EXPECT_EQ(info.receiveDataBytesPerSecond, info.receiveDataBytesPerSecondFromIPMulticast);
  member->close();
  EXPECT_EQ(x.host.closed, 1);
}

// ---- on the switch -----------------------------------------------------------------

struct Member {
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  RTMFP::IAPIAdapter api;
  Host host;
  EventLog log;
  rtmfp_test::VirtualHost* vhost = nullptr;
  SpraxGroupsController* controller = nullptr;
  SpraxGroup* group = nullptr;
};

TEST(RtmfpSpraxGroupsNetworkTest, ANewMemberHearsEachKnownNeighbourFirst) {
  // The members' adapters outlive the switch's hosts and their instances.
  std::vector<std::unique_ptr<Member>> members;
  rtmfp_test::VirtualNetwork net(31, {10, 10, 0, 0});
  const std::string specifier = "G:" + option(0) + option(3);
  for (int i = 0; i < 3; ++i) {
    // Each Member lives on the heap because its instance and controller keep pointers to its
    // adapters. Growing the vector then moves only the owning pointers, not the adapters
    // themselves.
    auto m = std::make_unique<Member>();
    m->vhost = net.addHost();
    RTMFP::Instance* instance = m->vhost->start(&m->api, &m->crypto, &m->metadata);
    m->controller = new SpraxGroupsController(instance, &m->host, nullptr);
    m->group = m->controller->joinGroup(specifier.c_str(), nullptr, &m->log);
    ASSERT_NE(m->group, nullptr);
    members.push_back(std::move(m));
  }
  const std::vector<std::uint8_t> bootstrap = rtmfp_test::discriminatorOf(&members[0]->crypto);
  RTMFPUtil::Data descriptor(bootstrap.data(), std::uint32_t(bootstrap.size()));
  auto* address = new RTMFPUtil::Sockaddr();
  address->setSockaddr(reinterpret_cast<const sockaddr*>(&members[0]->vhost->address()));
  // The list is built with retain and release functions and holds its own reference to the
  // address, so the test can drop its reference right after appending.
  RTMFPUtil::List addresses(&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull);
  addresses.append(address);
  address->release();
  // Members 1 and 2 are both pointed at member 0, which is why member 0 is the one expected to end
  // up with two neighbours.
  for (int i = 1; i < 3; ++i)
    members[i]->group->manager()->group()->addPeer(&descriptor, &addresses, RTMFP::PeerGroup::kConnect);
  net.runFor(20000);
  SpraxGroupManager* manager = members[0]->group->manager();
  ASSERT_EQ(manager->neighborTexts().size(), 2u);
  EventLog late;
  // A second join on the same controller with the same specifier shares the manager that already
  // has neighbours. Nothing is reported from inside joinGroup, so the caller has its group pointer
  // before the first callback arrives.
  SpraxGroup* newcomer = members[0]->controller->joinGroup(specifier.c_str(), nullptr, &late);
  ASSERT_NE(newcomer, nullptr);
  EXPECT_TRUE(late.events.empty());
  net.runFor(10);
  ASSERT_GE(late.events.size(), 2u);
  // rfind with start position 0 is a prefix test, so the addresses may come in either order. Other
  // events may follow, but the first two must be the neighbours.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(late.events[i].rfind("connected ", 0), 0u) << late.events[i];
  for (auto& m : members) {
    m->controller->shutdown();
    m->controller->release();
    m->vhost->instance()->shutdown();
  }
}

// A server endpoint: takes every flow, records the messages of each by its
// metadata type, and keeps the server channel and report flows.
struct ServerEndpoint : RTMFP::IAPIAdapter {
  std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> messages;
  RTMFP::RecvFlow* channel = nullptr;
  void onRecvFlow(RTMFP::RecvFlow* flow) override {
    const auto* metadata = static_cast<const RTMFP::RTMPMetadata*>(flow->getMetadata());
    // The kind is stored on the flow before it is accepted, since onMessage files each message
    // under it. A flow without metadata gets kind 0. The tests read kind 2 as the server channel
    // and kind 3 as the report flow.
    flow->setKind(metadata != nullptr ? metadata->type() : 0);
    flow->accept(65536, nullptr, 0);
    // Only the first flow of kind 2 is kept, with a reference of its own that the test must
    // release before shutting down.
    if (flow->getKind() == 2 && channel == nullptr) channel = static_cast<RTMFP::RecvFlow*>(flow->retain());
  }
  void onMessage(RTMFP::RecvFlow* flow, void*, const std::uint8_t* bytes, std::uint32_t length, std::uint64_t,
                 std::uint32_t) override {
    messages.emplace_back(flow->getKind(), std::vector<std::uint8_t>(bytes, bytes + length));
  }
  // Returns copies in order of arrival, so the tests can index the reports as first, second and
  // third.
  std::vector<std::vector<std::uint8_t>> of(std::int32_t kind) const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& [k, bytes] : messages)
      if (k == kind) out.push_back(bytes);
    return out;
  }
};

// The member's connection: the server's first flow becomes its server flow.
struct Connection : RTMFP::IAPIAdapter {
  SpraxGroupsController* controller = nullptr;
  void onRecvFlow(RTMFP::RecvFlow* flow) override {
    flow->accept(65536, nullptr, 0);
    // The controller is created after the instance has started, hence the null check. Later flows
    // are accepted but do not replace the first one.
    if (controller != nullptr && controller->serverFlow() == nullptr) controller->setServerFlow(flow);
  }
};

TEST(RtmfpSpraxGroupsNetworkTest, AServerFillsInAStreamAndHearsItsStatistics) {
  RTMFP::BasicCryptoAdapter serverCrypto(true, nullptr, nullptr);
  RTMFP::RTMPMetadataAdapter serverMetadata(true);
  ServerEndpoint server;
  RTMFP::BasicCryptoAdapter memberCrypto(true, nullptr, nullptr);
  RTMFP::RTMPMetadataAdapter memberMetadata(true);
  Connection connection;
  Host host;
  EventLog log;
  rtmfp_test::VirtualNetwork net(136, {10, 10, 0, 0});
  RTMFP::Instance* serverInstance = net.addHost()->start(&server, &serverCrypto, &serverMetadata);
  rtmfp_test::VirtualHost* memberHost = net.addHost();
  RTMFP::Instance* memberInstance = memberHost->start(&connection, &memberCrypto, &memberMetadata);
  connection.controller = new SpraxGroupsController(memberInstance, &host, nullptr);

  // The connection: a flow from the server to the member.
  const std::vector<std::uint8_t> member = rtmfp_test::discriminatorOf(&memberCrypto);
  const sockaddr* to = reinterpret_cast<const sockaddr*>(&memberHost->address());
  auto* rtmp = new RTMFP::RTMPMetadata(0, 3);
  RTMFP::SendFlow* toMember =
      serverInstance->openFlowToDiscriminator(&to, 1, 0, member.data(), std::uint32_t(member.size()), rtmp, nullptr,
                                              65536, 1);
  rtmp->release();
  ASSERT_NE(toMember, nullptr);
  net.runFor(1000);  // the session opens
  // The receiving side learns of a flow from the first data on it, so a message has to be sent
  // before the member's controller can have a server flow.
  ASSERT_TRUE(toMember->queueMessage("connect", 7, nullptr));
  net.runFor(1000);
  ASSERT_NE(connection.controller->serverFlow(), nullptr);

  // Joining with the server channel on opens it with the identity text.
  const std::string specifier = "G:" + option(1) + option(12);
  SpraxGroup* group = connection.controller->joinGroup(specifier.c_str(), nullptr, &log);
  ASSERT_NE(group, nullptr);
  net.runFor(1000);
  ASSERT_NE(server.channel, nullptr);
  const auto channel = server.of(2);
  ASSERT_EQ(channel.size(), 1u);
  RTMFPUtil::Data expected;
  const std::uint8_t head = 0x01;
  // The expected message is the byte 0x01 and then option 0x10 with the specifier text.
  // "G:0101010c" has 10 characters, so the option has length byte 11 and the whole message takes 1
  // + 2 + 10 = 13 bytes.
  expected.appendBytes(&head, 1);
  RTMFPUtil::appendOption(0x10, specifier.data(), std::uint32_t(specifier.size()), &expected);
  EXPECT_EQ(channel[0], std::vector<std::uint8_t>(expected.bytes(), expected.bytes() + expected.length()));

  // A fill-in data flow names the stream, asks for statistics (which opens
  // the report flow) and sends one fragment twice.
  auto* fd = new RTMFP::RTMPMetadata();
  fd->setType(RTMFP::RTMPMetadata::kFillinData);
  RTMFP::SendFlow* data = serverInstance->openReturnFlow(server.channel, fd, nullptr, 65536, 1);
  fd->release();
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->setReturnAssociation(server.channel));
  const std::uint8_t statistics[] = {0x25};
  // The first 0x20 is the message's own type byte. The other four bytes have the same layout as
  // the multicast fragments: 0x20, index 1 and "hi".
  const std::uint8_t fragment[] = {0x20, 0x20, 0x01, 'h', 'i'};
  // The stream name has to be the first message, because it tells the member which stream the
  // later messages on this flow belong to.
  ASSERT_TRUE(data->queueMessage("cam", 3, nullptr));
  ASSERT_TRUE(data->queueMessage(statistics, 1, nullptr));
  net.runFor(1000);
  ASSERT_EQ(server.of(3).size(), 1u);
  EXPECT_EQ(server.of(3)[0][0], 0x25);
  ASSERT_TRUE(data->queueMessage(fragment, sizeof fragment, nullptr));
  ASSERT_TRUE(data->queueMessage(fragment, sizeof fragment, nullptr));
  net.runFor(1000);
  SpraxGroupManager* manager = group->manager();
  RTMFP::RecvCast* stream = manager->group()->receiveStreamForId(reinterpret_cast<const std::uint8_t*>("cam"), 3);
  ASSERT_NE(stream, nullptr);
  RTMFP::FillinState* state = manager->fillinFor(stream);
  ASSERT_NE(state, nullptr);
  // The repeated fragment is not counted again. The byte count leaves out the message type byte,
  // giving 4 rather than 5, and not 8 for the pair.
  EXPECT_EQ(state->fragmentsFromServer(), 1u);
  EXPECT_EQ(state->bytesFromServer(), 4u);
  auto reports = server.of(3);
  ASSERT_EQ(reports.size(), 2u);
  // Sending the pair adds exactly one report. Its second byte matches the index of the repeated
  // fragment.
  EXPECT_EQ(reports[1], (std::vector<std::uint8_t>{0x2d, 0x01}));

  // A second data flow for the same stream is closed at once.
  auto* again = new RTMFP::RTMPMetadata();
  again->setType(RTMFP::RTMPMetadata::kFillinData);
  RTMFP::SendFlow* second = serverInstance->openReturnFlow(server.channel, again, nullptr, 65536, 1);
  again->release();
  ASSERT_NE(second, nullptr);
  second->setReturnAssociation(server.channel);
  second->queueMessage("cam", 3, nullptr);
  net.runFor(1000);
  // The same state object must still be in place, which shows that the second flow neither
  // replaced nor ended the fill-in that was running.
  EXPECT_EQ(manager->fillinFor(stream), state);

  // The data flow closes: a last statistics report.
  data->close();
  net.runFor(3000);
  // The stream's fill-in state is gone once its data flow has closed, so the state pointer taken
  // earlier must not be used from here on.
  EXPECT_EQ(manager->fillinFor(stream), nullptr);
  reports = server.of(3);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2][0], 0x25);

  // Drops the reference taken in onRecvFlow while the server instance is still running. The
  // controller is likewise let go before its instance shuts down, and the last run gives both ends
  // time to finish closing.
  server.channel->release();
  connection.controller->shutdown();
  connection.controller->release();
  serverInstance->shutdown();
  memberInstance->shutdown();
  net.runFor(1000);
}

}  // namespace rtmfp_sprax_groups_test
