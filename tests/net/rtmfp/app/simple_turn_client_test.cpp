// The TURN client against a scripted server on the virtual clock: the
// allocation and its refresh, the give-up, the release, permissions and
// relayed datagrams, and responses that belong to no request.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/app/simple_turn_client.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "tests/net/rtmfp/core/virtual_network.h"

namespace {

using RTMFP::SimpleTURNClient;
using Bytes = std::vector<std::uint8_t>;

// Drives the TURN client by hand on a virtual clock. The scripted server is the client's adapter:
// it records each message the client sends along with its time, and counts the callbacks. A test
// picks a recorded request, builds a reply that carries the same transaction id and feeds it to
// the client as a datagram from the server's address. Nothing answers by itself, so silence,
// forged ids and wrong sources are all scripted by what a test feeds or leaves out.
std::uint32_t get16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }

// The time is the virtual clock's, in milliseconds. The type is read from the first two bytes, so
// the message must not be shorter than that.
struct Sent {
  std::uint64_t time;
  Bytes bytes;
  [[nodiscard]] std::uint32_t type() const { return get16(bytes.data()); }
  // The value of the first attribute of that type; empty when absent.
  [[nodiscard]] Bytes attribute(std::uint32_t wanted) const {
    // Attributes start after the 20-byte header, each with a 4-byte head of type and length.
    for (std::size_t at = 20; at + 4 <= bytes.size();) {
      const std::uint32_t n = get16(&bytes[at + 2]);
      if (get16(&bytes[at]) == wanted) return Bytes(bytes.begin() + long(at) + 4, bytes.begin() + long(at + 4 + n));
      // The length field leaves out the padding, which has to be stepped over: a value of 5 bytes
      // occupies 8, so the next attribute starts 12 bytes on.
      at += 4 + ((n + 3) & ~3u);
    }
    return {};
  }
};

// It keeps a plain pointer to the network for the time, so the network must outlive it.
class ScriptedServer : public RTMFP::ITURNClientAdapter {
 public:
  explicit ScriptedServer(rtmfp_test::VirtualNetwork* net) : net_(net) {}
  void onAllocated(SimpleTURNClient*, void*) override { ++allocated; }
  void onFailed(SimpleTURNClient*, void*) override { ++failed; }
  void onRelayedPacket(SimpleTURNClient*, void*, const std::uint8_t* bytes, std::uint32_t length, const void* source,
                       std::uint32_t, std::intptr_t) override {
    // Copied, because the tests look at the bytes after the callback has returned.
    relayed.emplace_back(bytes, bytes + length);
    const auto* in = static_cast<const sockaddr_in*>(source);
    // A source that is not IPv4 is recorded as port 0, which no check expects.
    relayedFrom.push_back(in->sin_family == AF_INET ? ntohs(in->sin_port) : 0);
  }
  void sendToServer(SimpleTURNClient*, void*, const std::uint8_t* bytes, std::uint32_t length, const void*,
                    std::uint32_t) override {
    // Stamping the virtual time lets a test measure the gap between a reply and the next request
    // exactly.
    sent.push_back({net_->now(), Bytes(bytes, bytes + length)});
  }

  // A message of `type` with the transaction id of `request` and the
  // given attributes (type, value).
  static Bytes reply(const Sent& request, std::uint16_t type, const std::vector<std::pair<std::uint16_t, Bytes>>& attrs) {
    Bytes out(20);
    out[0] = std::uint8_t(type >> 8);
    out[1] = std::uint8_t(type);
    // These 16 bytes are the cookie and the 12-byte transaction id, by which the client matches an
    // answer to its request.
    std::memcpy(&out[4], &request.bytes[4], 16);
    for (const auto& [t, v] : attrs) {
      out.push_back(std::uint8_t(t >> 8));
      out.push_back(std::uint8_t(t));
      // The unpadded size is written here, and the zeros after the value only bring the next
      // attribute to a multiple of four.
      out.push_back(std::uint8_t(v.size() >> 8));
      out.push_back(std::uint8_t(v.size()));
      out.insert(out.end(), v.begin(), v.end());
      while (out.size() % 4 != 0) out.push_back(0);
    }
    // The message length is known only after all attributes are in, and it leaves out the header.
    // A reply with just a lifetime is 28 bytes long and carries 8 here.
    out[2] = std::uint8_t((out.size() - 20) >> 8);
    out[3] = std::uint8_t(out.size() - 20);
    return out;
  }
  // An IPv4 XOR address value (the header's cookie is fixed).
  static Bytes xorAddress(std::uint32_t ip, std::uint16_t port) {
    const std::uint32_t cookie = SimpleTURNClient::kMagicCookie;
    // The port is combined with the upper half of the cookie and the address with all of it. With
    // the STUN cookie 0x2112A442, port 7000 (0x1B58) becomes 0x3A4A.
    const std::uint16_t xport = std::uint16_t(port ^ (cookie >> 16));
    const std::uint32_t xip = ip ^ cookie;
    return {0, 1, std::uint8_t(xport >> 8), std::uint8_t(xport), std::uint8_t(xip >> 24), std::uint8_t(xip >> 16),
            std::uint8_t(xip >> 8), std::uint8_t(xip)};
  }
  // Network byte order: a lifetime of 600 becomes 00 00 02 58.
  static Bytes u32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
  }

  std::vector<Sent> sent;
  std::vector<Bytes> relayed;
  std::vector<int> relayedFrom;
  int allocated = 0;
  int failed = 0;

 private:
  rtmfp_test::VirtualNetwork* net_;
};

struct TurnFixture {
  rtmfp_test::VirtualNetwork net{1, {}};
  rtmfp_test::VirtualHost* host = net.addHost();
  RTMFP::IAPIAdapter api;
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::DataMetadataAdapter metadata;
  ScriptedServer server{&net};
  SimpleTURNClient* client;
  sockaddr_in serverAddress{};

  // The client needs a running instance, so the host is started before the client is made.
  TurnFixture() {
    host->start(&api, &crypto, &metadata);
    client = new SimpleTURNClient(host->instance(), &server, nullptr);
    serverAddress.sin_family = AF_INET;
    serverAddress.sin_port = htons(3478);
    serverAddress.sin_addr.s_addr = htonl(0x7f000001);
  }
  // The client is released before the members are destroyed, while the server adapter and the host
  // it uses still exist.
  ~TurnFixture() { client->release(); }
  void feed(const Bytes& bytes) {
    client->onDatagram(bytes.data(), std::uint32_t(bytes.size()), &serverAddress, sizeof serverAddress, 1);
  }
  bool start() { return client->start(reinterpret_cast<const sockaddr*>(&serverAddress), 2); }
  void allocate(std::uint32_t lifetime) {
    ASSERT_TRUE(start());
    // The request goes out only when the clock moves, so one millisecond has to pass before there
    // is anything to answer.
    net.runFor(1);
    ASSERT_FALSE(server.sent.empty());
    // The answer belongs to the newest request. A failed assertion above only leaves this
    // function, not the test that called it, so callers still have to check the outcome.
    feed(ScriptedServer::reply(server.sent.back(), SimpleTURNClient::kAllocateSuccess,
                               {{SimpleTURNClient::kXorRelayedAddress, ScriptedServer::xorAddress(0x7f000001, 50000)},
                                {SimpleTURNClient::kLifetime, ScriptedServer::u32(lifetime)}}));
  }
};

TEST(SimpleTurnClientTest, AllocatesUntilItGivesUp) {
  TurnFixture f;
  ASSERT_TRUE(f.client->setSoftware("Quarn Sprax Player; test"));
  // One byte over the 1024 allowed. The later "soft" replaces the earlier text, and it is the one
  // found in the request.
  EXPECT_FALSE(f.client->setSoftware(std::string(1025, 'x').c_str()));
  ASSERT_TRUE(f.client->setSoftware("soft"));
  // The value 10 is AF_INET6 on Linux and is still refused. The refusal leaves the client able to
  // start, as the next call shows.
  EXPECT_FALSE(f.client->start(reinterpret_cast<const sockaddr*>(&f.serverAddress), 10)) << "family 2 or 30 only";
  ASSERT_TRUE(f.start());
  f.net.runFor(1);
  ASSERT_EQ(f.server.sent.size(), 1u);
  // This refers into the vector of sent messages, so it must not be used after the clock runs
  // again: another request may move the elements.
  const Sent& first = f.server.sent[0];
  EXPECT_EQ(first.type(), SimpleTURNClient::kAllocate);
  EXPECT_EQ(first.bytes.size() % 4, 0u);
  EXPECT_EQ(get16(&first.bytes[2]), first.bytes.size() - 20);
  // 17 is the protocol number of UDP, followed by three reserved zero bytes.
  EXPECT_EQ(first.attribute(SimpleTURNClient::kRequestedTransport), (Bytes{17, 0, 0, 0}));
  EXPECT_EQ(first.attribute(SimpleTURNClient::kSoftware), (Bytes{'s', 'o', 'f', 't'}));
  // IPv4 is what a server allocates by default, so no family is asked for.
  EXPECT_TRUE(first.attribute(SimpleTURNClient::kRequestedAddressFamily).empty());
  // An error answer changes nothing: requests go on every 5 s until 39 s.
  f.feed(ScriptedServer::reply(first, SimpleTURNClient::kAllocateSuccess | 0x0010,
                               {{SimpleTURNClient::kErrorCode, {0, 0, 4, 1}}}));
  EXPECT_FALSE(f.client->isAllocated());
  // Requests at 0, 5, 10 and so on up to 35 s make eight. The clock now stands just past 38 s,
  // short of the give-up.
  f.net.runFor(38000);
  EXPECT_EQ(f.server.sent.size(), 8u);
  EXPECT_EQ(f.server.failed, 0);
  // This step crosses 39 s, before a ninth request would be due at 40 s.
  f.net.runFor(1000);
  EXPECT_EQ(f.server.failed, 1);
  f.net.runFor(20000);
  EXPECT_EQ(f.server.sent.size(), 8u) << "a given-up client sends nothing more";
}

TEST(SimpleTurnClientTest, ResponsesToNoRequestOfOursChangeNothing) {
  TurnFixture f;
  ASSERT_TRUE(f.start());
  f.net.runFor(1);
  Sent forged = f.server.sent.back();
  // Byte 19 is the last of the transaction id, so a single differing byte must be enough to reject
  // the answer.
  forged.bytes[19] ^= 0xFF;
  f.feed(ScriptedServer::reply(forged, SimpleTURNClient::kAllocateSuccess,
                               {{SimpleTURNClient::kLifetime, ScriptedServer::u32(600)}}));
  EXPECT_FALSE(f.client->isAllocated());
  EXPECT_EQ(f.server.allocated, 0);
  // An all-zero id matches none of the request slots not yet used.
  Sent zero = f.server.sent.back();
  // Bytes 8 to 19 are the id. The cookie before them stays right, so the id alone decides.
  std::fill(zero.bytes.begin() + 8, zero.bytes.begin() + 20, 0);
  f.feed(ScriptedServer::reply(zero, SimpleTURNClient::kAllocateSuccess,
                               {{SimpleTURNClient::kLifetime, ScriptedServer::u32(600)}}));
  EXPECT_FALSE(f.client->isAllocated());
  // Malformed: an attribute longer than the message.
  Bytes bad = ScriptedServer::reply(f.server.sent.back(), SimpleTURNClient::kAllocateSuccess,
                                    {{SimpleTURNClient::kLifetime, ScriptedServer::u32(600)}});
  // Byte 22 is the high byte of the first attribute's length, which grows from 4 to 0x4004, or
  // 16388, in a message of 28 bytes. The transaction id is right, so only the length check can
  // refuse it.
  bad[22] = 0x40;
  f.feed(bad);
  EXPECT_FALSE(f.client->isAllocated());
}

TEST(SimpleTurnClientTest, StunMessagesFromAnotherAddressThanTheServerChangeNothing) {
  TurnFixture f;
  ASSERT_TRUE(f.start());
  f.net.runFor(1);
  // Taken as a copy, so it stays valid whatever the client sends later.
  const Sent request = f.server.sent.back();
  sockaddr_in other = f.serverAddress;
  // Only the port differs, which shows that the address comparison includes it.
  other.sin_port = htons(3479);
  const Bytes answer = ScriptedServer::reply(request, SimpleTURNClient::kAllocateSuccess,
                                             {{SimpleTURNClient::kLifetime, ScriptedServer::u32(600)}});
  f.client->onDatagram(answer.data(), std::uint32_t(answer.size()), &other, sizeof other, 1);
  EXPECT_FALSE(f.client->isAllocated()) << "a right transaction id from the wrong address";
  // The same bytes now succeed, so the copy from the wrong address did not use up the pending
  // request.
  f.feed(answer);
  ASSERT_TRUE(f.client->isAllocated());
  const Bytes data = ScriptedServer::reply(request, SimpleTURNClient::kDataIndication,
                                           {{SimpleTURNClient::kXorPeerAddress, ScriptedServer::xorAddress(0x0a000005, 7000)},
                                            {SimpleTURNClient::kData, {9, 8, 7}}});
  f.client->onDatagram(data.data(), std::uint32_t(data.size()), &other, sizeof other, 1);
  EXPECT_TRUE(f.server.relayed.empty()) << "a Data indication that did not come through the server";
  // Relayed data follows the same rule: the identical indication is delivered once it comes from
  // the server.
  f.feed(data);
  EXPECT_EQ(f.server.relayed.size(), 1u);
}

TEST(SimpleTurnClientTest, AnAllocationRefreshesAtSevenEighthsOfItsLifetimeAndIsReleasedOnStop) {
  TurnFixture f;
  f.allocate(600);
  ASSERT_TRUE(f.client->isAllocated());
  EXPECT_EQ(f.server.allocated, 1);
  sockaddr_in relayed{};
  // The length goes in as the room available in the buffer.
  std::uint32_t length = sizeof relayed;
  ASSERT_TRUE(f.client->getRelayedAddress(reinterpret_cast<sockaddr*>(&relayed), &length));
  EXPECT_EQ(ntohs(relayed.sin_port), 50000);
  // Feeding the answer does not move the clock, so this is the moment of the allocation itself.
  const std::uint64_t allocatedAt = f.net.now();
  const std::size_t before = f.server.sent.size();
  // This stops 10 ms before the expected refresh, and the 20 ms step after it ends 10 ms past it.
  // Seven eighths of 600 s is 525 s; the check below pins the refresh at 526000 ms, one second
  // later.
  f.net.runFor(525990);
  EXPECT_EQ(f.server.sent.size(), before) << "nothing before the refresh time";
  f.net.runFor(20);
  ASSERT_EQ(f.server.sent.size(), before + 1);
  EXPECT_EQ(f.server.sent.back().type(), SimpleTURNClient::kRefresh);
  EXPECT_EQ(f.server.sent.back().time - allocatedAt, 526000u);
  f.feed(ScriptedServer::reply(f.server.sent.back(), SimpleTURNClient::kRefreshSuccess,
                               {{SimpleTURNClient::kLifetime, ScriptedServer::u32(600)}}));
  // A minute is far longer than the 5 s between unanswered allocation requests, so a client that
  // still counted the refresh as open would show itself here.
  f.net.runFor(60000);
  EXPECT_EQ(f.server.sent.size(), before + 1) << "the answered refresh waits for the next";
  f.client->stop();
  // The clock has not moved since stop, so the release is sent from within that call.
  ASSERT_EQ(f.server.sent.size(), before + 2);
  EXPECT_EQ(f.server.sent.back().type(), SimpleTURNClient::kRefresh);
  // A refresh with a lifetime of zero asks the server to end the allocation at once.
  EXPECT_EQ(f.server.sent.back().attribute(SimpleTURNClient::kLifetime), (Bytes{0, 0, 0, 0}));
  EXPECT_FALSE(f.client->isAllocated());
  // A second stop has no allocation left to give up, so it must send nothing.
  f.client->stop();
  f.net.runFor(600000);
  EXPECT_EQ(f.server.sent.size(), before + 2) << "one release only";
}

TEST(SimpleTurnClientTest, RelaysDatagramsBothWaysWithAPermissionFirst) {
  TurnFixture f;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(7000);
  peer.sin_addr.s_addr = htonl(0x0a000005);
  const std::uint8_t payload[] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(f.client->sendRelayed(payload, 5, &peer, sizeof peer)) << "not before the allocation";
  f.allocate(600);
  const std::size_t before = f.server.sent.size();
  ASSERT_TRUE(f.client->sendRelayed(payload, 5, &peer, sizeof peer));
  ASSERT_TRUE(f.client->sendRelayed(payload, 5, &peer, sizeof peer));
  // Two datagrams make three messages: the permission, then one Send indication for each. The
  // permission has to go first, because a TURN server drops data for a peer that has none.
  ASSERT_EQ(f.server.sent.size(), before + 3);
  const Sent& permission = f.server.sent[before];
  EXPECT_EQ(permission.type(), SimpleTURNClient::kCreatePermission);
  const Sent& send = f.server.sent[before + 1];
  EXPECT_EQ(send.type(), SimpleTURNClient::kSendIndication);
  EXPECT_EQ(send.attribute(SimpleTURNClient::kData), Bytes(payload, payload + 5));
  // XOR-PEER-ADDRESS with this message's cookie: port and address.
  const Bytes xpeer = send.attribute(SimpleTURNClient::kXorPeerAddress);
  ASSERT_EQ(xpeer.size(), 8u);
  EXPECT_EQ(xpeer, ScriptedServer::xorAddress(0x0a000005, 7000));
  EXPECT_EQ(f.server.sent[before + 2].type(), SimpleTURNClient::kSendIndication) << "the permission is kept";

  f.feed(ScriptedServer::reply(send, SimpleTURNClient::kDataIndication,
                               {{SimpleTURNClient::kXorPeerAddress, ScriptedServer::xorAddress(0x0a000005, 7000)},
                                {SimpleTURNClient::kData, {9, 8, 7}}}));
  // Datagrams that are no STUN messages pass as they came.
  const Bytes rtmfp = {0x80, 0, 0, 0, 0x21, 0x12, 0xA4, 0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The first byte 0x80 has its top bit set, while a STUN message starts with two zero bits. The
  // cookie is in its usual place, so it must not be enough to take this for STUN.
  f.feed(rtmfp);
  // One byte short of a STUN header, so it too has to be passed on unread.
  const Bytes shortOne(19, 0);
  f.feed(shortOne);
  ASSERT_EQ(f.server.relayed.size(), 3u);
  EXPECT_EQ(f.server.relayed[0], (Bytes{9, 8, 7}));
  // The peer's port comes back decoded from its XOR form, not as the server's own port.
  EXPECT_EQ(f.server.relayedFrom[0], 7000);
  EXPECT_EQ(f.server.relayed[1], rtmfp);
  EXPECT_EQ(f.server.relayed[2], shortOne);
  // One byte over the limit is refused even though the allocation and the permission are in place.
  std::vector<std::uint8_t> huge(SimpleTURNClient::kMaxRelayedPayload + 1);
  EXPECT_FALSE(f.client->sendRelayed(huge.data(), std::uint32_t(huge.size()), &peer, sizeof peer));
}

}  // namespace
