// Tests of the startup handshake between two instances: hello and keying
// schedules, cookies and their epochs, repeats, simultaneous opens, packets
// that arrive before the keys, and the startup handler's chunk rules.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "net/rtmfp/core/handshake_work_items.h"
#include "net/rtmfp/core/no_session.h"
#include "tests/net/rtmfp/core/session_test_support.h"
#include "tests/net/rtmfp/core/udp_host.h"

namespace {

using RTMFP::Session;
using rtmfp_test::Bytes;
using rtmfp_test::OpenedPacket;
using rtmfp_test::SessionPair;
using rtmfp_test::VirtualNetwork;

constexpr int kIHello = RTMFP::NoSession::kChunkIHello;
constexpr int kIIKeying = RTMFP::NoSession::kChunkIIKeying;
constexpr int kRHello = RTMFP::NoSession::kChunkRHello;
constexpr int kRIKeying = RTMFP::NoSession::kChunkRIKeying;
constexpr int kCookieChange = RTMFP::NoSession::kChunkCookieChange;

// Send times of the startup chunks of one type a host wrote.
std::vector<std::uint64_t> startupTimes(SessionPair& p, std::uint32_t from, RTMFP::ICryptoAdapter* crypto, int type,
                                        std::uint64_t since = 0) {
  std::vector<std::uint64_t> times;
  // The null session key selects the startup key, so keyed session packets do not show up here.
  // Sends that the filter dropped are still listed, and a packet counts once however many chunks
  // of the type it holds.
  for (const auto& [time, packet] : p.written(from, crypto, nullptr, since))
    if (packet.has(type)) times.push_back(time);
  return times;
}

// Whether a datagram is a startup packet carrying a chunk of `type`.
bool carries(RTMFP::ICryptoAdapter* crypto, const VirtualNetwork::Send& send, int type) {
  const auto packet = rtmfp_test::openDatagram(crypto, nullptr, send.bytes);
  return packet && packet->has(type);
}

// On the pattern of 1500, 3000 and 4500 ms gaps the next hello is due at 15000, so b, started at
// 10000, hears its first one within the second run, which ends at 16000.
TEST(RtmfpSessionOpeningTest, HellosRepeatUntilAnsweredThenBothEndsOpen) {
  SessionPair p(1, {}, /*startB=*/false);
  Session* initiator = p.open(p.a, p.b);
  EXPECT_EQ(initiator->state(), Session::S_IHELLO_SENT);
  p.net.runFor(10000);
  EXPECT_EQ(startupTimes(p, 0, &p.cryptoA, kIHello), (std::vector<std::uint64_t>{0, 1500, 4500, 9000}));

  p.b->start(&p.apiB, &p.cryptoB, &p.metadata);
  p.net.runFor(6000);
  ASSERT_EQ(initiator->state(), Session::S_OPEN);
  const auto responders = SessionPair::sessionsIn(p.b, Session::S_OPEN);
  ASSERT_EQ(responders.size(), 1u);
  EXPECT_EQ(initiator->farSessionId(), responders[0]->nearSessionId());
  EXPECT_EQ(responders[0]->farSessionId(), initiator->nearSessionId());
  EXPECT_TRUE(initiator->isInitiator());
  EXPECT_FALSE(responders[0]->isInitiator());
  // The hellos stop with the RHello.
  EXPECT_EQ(startupTimes(p, 0, &p.cryptoA, kIHello, 15100).size(), 0u);
  // The responder's far address is the initiator's own, and the initiator's table must have no
  // entry there.
  EXPECT_EQ(p.a->instance()->sessionForAddress(responders[0]->farAddress()), nullptr);
  EXPECT_EQ(p.a->instance()->sessionForAddress(initiator->farAddress()), initiator);
}

TEST(RtmfpSessionOpeningTest, HandshakeCompletesThroughLossReorderingAndDuplicates) {
  const VirtualNetwork::Conditions rough{5, 120, 250, 150};
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    SessionPair p(seed, rough);
    Session* initiator = p.open(p.a, p.b);
    p.net.runFor(40000);
    ASSERT_EQ(initiator->state(), Session::S_OPEN);
    const auto responders = SessionPair::sessionsIn(p.b, Session::S_OPEN);
    ASSERT_EQ(responders.size(), 1u);
    EXPECT_EQ(initiator->farSessionId(), responders[0]->nearSessionId());
    EXPECT_EQ(responders[0]->farSessionId(), initiator->nearSessionId());
  }
}

TEST(RtmfpSessionOpeningTest, UnansweredOpeningFailsAtNinetyFiveSeconds) {
  SessionPair p(1, {}, /*startB=*/false);
  Session* initiator = p.open(p.a, p.b);
  // The two runs pin the limit to the millisecond: still waiting at 94999, failed at 95000.
  p.net.runFor(94999);
  EXPECT_EQ(initiator->state(), Session::S_IHELLO_SENT);
  p.net.runFor(1);
  EXPECT_EQ(initiator->state(), Session::S_OPEN_FAILED);
  EXPECT_EQ(initiator->nearSessionId(), 0u);
  EXPECT_EQ(p.a->instance()->sessionCount(), 0);
}

TEST(RtmfpSessionOpeningTest, PacketsBeforeTheKeysAreReplayedOnceOpen) {
  SessionPair p;
  bool holdRIKeying = true;
  // Returning true drops the send. The flag is captured by reference, so clearing it later lets
  // the next RIKeying through, which the initiator draws by repeating its IIKeying.
  p.net.setFilter([&](const VirtualNetwork::Send& send) {
    return holdRIKeying && send.from == 1 && carries(&p.cryptoB, send, kRIKeying);
  });
  Session* initiator = p.open(p.a, p.b);
  p.net.runFor(500);
  ASSERT_EQ(initiator->state(), Session::S_KEYING_SENT);
  // The responder opens once it has accepted the IIKeying, with no sign yet that its RIKeying
  // arrived, so it can send keyed packets while the initiator still lacks the keys.
  const auto responders = SessionPair::sessionsIn(p.b, Session::S_OPEN);
  ASSERT_EQ(responders.size(), 1u);
  Session* responder = p.hold(responders[0]);

  // Thirteen keyed pings the initiator cannot read yet.
  for (std::uint8_t number = 1; number <= 13; ++number) responder->sendChunk(Session::kChunkPing, &number, 1);
  p.net.runFor(200);
  EXPECT_EQ(initiator->state(), Session::S_KEYING_SENT);

  holdRIKeying = false;
  const std::uint64_t since = p.net.now();
  p.net.runFor(3000);
  ASSERT_EQ(initiator->state(), Session::S_OPEN);
  Bytes answered;
  for (const auto& [time, packet] : p.written(0, &p.cryptoB, responder->getSessionKey(0, 0), since))
    if (const Bytes* body = packet.body(Session::kChunkPingReply)) answered.insert(answered.end(), body->begin(), body->end());
  // The reply to ping 1 is missing: twelve early packets are held, and the thirteenth pushes out
  // the oldest. The rest are answered in arrival order.
  EXPECT_EQ(answered, (Bytes{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

// Anyone who knows the initiator's session id can send it an RIKeying under
// the startup key; one that arrives after the genuine one, before that is
// verified, must not give the session its far session id.
TEST(RtmfpSessionOpeningTest, ForgedRIKeyingAfterTheGenuineOneDoesNotSetTheFarSessionId) {
  SessionPair p;
  p.net.setFilter([&](const VirtualNetwork::Send& send) { return send.from == 1 && carries(&p.cryptoB, send, kRIKeying); });
  Session* initiator = p.open(p.a, p.b);
  p.net.runFor(500);
  ASSERT_EQ(initiator->state(), Session::S_KEYING_SENT);
  const auto responders = SessionPair::sessionsIn(p.b, Session::S_OPEN);
  ASSERT_EQ(responders.size(), 1u);
  Session* responder = p.hold(responders[0]);
  // The log keeps dropped sends too, so the genuine RIKeying can be found although it never
  // arrived. Its bytes are copied before the instance runs again, because new sends can grow the
  // log and leave the pointer dangling.
  const VirtualNetwork::Send* genuine = nullptr;
  for (const VirtualNetwork::Send& send : p.net.sends())
    if (send.from == 1 && carries(&p.cryptoB, send, kRIKeying)) genuine = &send;
  ASSERT_NE(genuine, nullptr);
  const Bytes real = genuine->bytes;

  // The body starts with a made-up four-byte session id, so a session that took its far id from
  // this chunk would fail the last comparison.
  Bytes forgedBody{0x44, 0x33, 0x22, 0x11, 2, 0xAA, 0xBB};
  forgedBody.insert(forgedBody.end(), 32, 0xCC);
  Bytes plaintext{0x03};
  const Bytes forgedChunk = rtmfp_test::chunk(kRIKeying, forgedBody);
  plaintext.insert(plaintext.end(), forgedChunk.begin(), forgedChunk.end());
  const Bytes forged = rtmfp_test::sealDatagram(&p.cryptoA, nullptr, initiator->nearSessionId(), plaintext);
  const sockaddr_in& from = p.b->address();
  // Both datagrams go in with the clock standing still, so the second arrives while the check of
  // the first is pending; the run below lets that check finish.
  for (const Bytes* datagram : {&real, &forged})
    p.a->instance()->onPacket(datagram->data(), std::uint32_t(datagram->size()), &from, sizeof from,
                              p.a->interfaceHandle());
  p.net.runFor(100);
  ASSERT_EQ(initiator->state(), Session::S_OPEN);
  EXPECT_EQ(initiator->farSessionId(), responder->nearSessionId());
}

TEST(RtmfpSessionOpeningTest, OpensOverLoopbackUdpInUnderOneSecond) {
  // The adapters and the metadata are declared before the hosts, and so destroyed after them,
  // because the hosts are given pointers to them.
  RTMFP::IAPIAdapter api;
  RTMFP::BasicCryptoAdapter cryptoA(true, nullptr, nullptr);
  RTMFP::BasicCryptoAdapter cryptoB(true, nullptr, nullptr);
  rtmfp_test::NullMetadata metadata;
  rtmfp_test::UdpHost a(&api, &cryptoA, &metadata);
  rtmfp_test::UdpHost b(&api, &cryptoB, &metadata);
  ASSERT_TRUE(a.isBound() && b.isBound());
  a.start();
  b.start();
  const Bytes wanted = rtmfp_test::discriminatorOf(&cryptoB);
  const sockaddr_in far = b.address();

  const auto started = std::chrono::steady_clock::now();
  Session* session = nullptr;
  std::promise<void> opened;
  // The session is touched only in functions posted to the host, never directly from the test. The
  // retain here is the test's own reference, which the last posted function gives back.
  a.post([&](RTMFP::Instance* instance, std::int32_t) {
    session = instance->newSession();
    session->retain();
    session->acquireUse();
    RTMFPUtil::Data discriminator(wanted.data(), std::uint32_t(wanted.size()));
    session->open(&discriminator);
    const rtmfp_test::Address address(far);
    session->addOpenAddress(&address, 0);
  });
  Session::State state = Session::S_IDLE;
  // Each pass waits until the host has run the query, so the loop does not spin, and the promise
  // in its scope outlives the function that refers to it.
  while (state != Session::S_OPEN && std::chrono::steady_clock::now() - started < std::chrono::seconds(1)) {
    std::promise<Session::State> now;
    a.post([&](RTMFP::Instance*, std::int32_t) { now.set_value(session->state()); });
    state = now.get_future().get();
  }
  EXPECT_EQ(state, Session::S_OPEN);
  std::promise<void> released;
  a.post([&](RTMFP::Instance*, std::int32_t) {
    session->release();
    released.set_value();
  });
  // The wait keeps the locals captured by reference alive until the function has run.
  released.get_future().wait();
}

TEST(RtmfpSessionOpeningTest, CookieOfThePreviousEpochIsAccepted) {
  SessionPair p;
  p.net.runFor(100000);  // the responder's cookies are of epoch 1
  const std::uint64_t opened = p.net.now();
  // An IIKeying is dropped until the clock reads 150000, which is 50000 ms after an opening at
  // 100000. The first repeat to pass still carries its epoch 1 cookie.
  p.net.setFilter([&](const VirtualNetwork::Send& send) {
    return send.from == 0 && send.time < opened + 50000 && carries(&p.cryptoA, send, kIIKeying);
  });
  Session* initiator = p.open(p.a, p.b);
  p.net.runFor(60000);  // the IIKeying that passes arrives in epoch 2
  EXPECT_EQ(initiator->state(), Session::S_OPEN);
  EXPECT_TRUE(startupTimes(p, 1, &p.cryptoB, kCookieChange).empty());
}

TEST(RtmfpSessionOpeningTest, OlderOwnCookieDrawsACookieChangeAndTheNewKeyingReplacesTheOld) {
  SessionPair p;
  p.net.runFor(148000);  // RHello cookie of epoch 1
  const std::uint64_t opened = p.net.now();
  Bytes oldBody;
  int newSeen = 0;
  // The filter remembers the first IIKeying body as the old one and counts a different body as
  // new. With the opening at 148000 the old body passes from 228000 on, two epochs after its
  // cookie was made.
  p.net.setFilter([&](const VirtualNetwork::Send& send) {
    if (send.from != 0) return false;
    const auto packet = rtmfp_test::openDatagram(&p.cryptoA, nullptr, send.bytes);
    const Bytes* body = packet ? packet->body(kIIKeying) : nullptr;
    if (body == nullptr) return false;
    if (oldBody.empty()) oldBody = *body;
    // The old keying passes only in epoch 3; the first three new ones are
    // held back to show their schedule.
    if (*body == oldBody) return send.time < opened + 80000;
    // Only new bodies get this far, so the counter drops numbers 0, 1 and 2 and lets the fourth
    // send pass.
    return newSeen++ < 3;
  });
  Session* initiator = p.open(p.a, p.b);
  // Stops before the 95000 ms at which an unanswered opening fails. The cookie change and the four
  // new keyings have to fit into the 14000 ms after the old keying is let through.
  p.net.runFor(94000);
  EXPECT_EQ(initiator->state(), Session::S_OPEN);

  const auto changes = startupTimes(p, 1, &p.cryptoB, kCookieChange);
  ASSERT_EQ(changes.size(), 1u);
  std::vector<std::uint64_t> newTimes;
  std::uint64_t lastOld = 0;
  for (const auto& [time, packet] : p.written(0, &p.cryptoA, nullptr)) {
    const Bytes* body = packet.body(kIIKeying);
    if (body == nullptr) continue;
    if (*body == oldBody)
      lastOld = time;
    else
      newTimes.push_back(time);
  }
  // After the cookie change the old keying must not go out again, and the new one starts a
  // schedule of its own at 0, 1500 and 4500 ms instead of keeping the long gaps already reached.
  EXPECT_LT(lastOld, changes[0]);
  ASSERT_EQ(newTimes.size(), 4u);
  EXPECT_EQ(newTimes[1] - newTimes[0], 1500u);
  EXPECT_EQ(newTimes[2] - newTimes[0], 4500u);
}

TEST(RtmfpSessionOpeningTest, RepeatedKeyingIsAnsweredWithTheSameRIKeying) {
  SessionPair p;
  int riKeyings = 0;
  p.net.setFilter([&](const VirtualNetwork::Send& send) {
    // The count stands last in the condition, so it goes up only for an RIKeying: the first is
    // dropped, later ones pass.
    return send.from == 1 && carries(&p.cryptoB, send, kRIKeying) && riKeyings++ == 0;
  });
  const auto [initiator, responder] = p.openPair();
  ASSERT_NE(responder, nullptr);
  EXPECT_EQ(initiator->state(), Session::S_OPEN);
  std::vector<Bytes> bodies;
  for (const auto& [time, packet] : p.written(1, &p.cryptoB, nullptr))
    if (const Bytes* body = packet.body(kRIKeying)) bodies.push_back(*body);
  // One body was dropped and one arrived. Equal bytes and a single open session mean that a
  // repeated IIKeying finds the existing responder session and does not start another.
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], bodies[1]);
  EXPECT_EQ(SessionPair::sessionsIn(p.b, Session::S_OPEN).size(), 1u);
}

TEST(RtmfpSessionOpeningTest, SimultaneousOpensLeaveOneSession) {
  SessionPair p;
  Session* fromA = p.open(p.a, p.b);
  Session* fromB = p.open(p.b, p.a);
  p.net.runFor(5000);
  // Either attempt may be the survivor, so the sessions are looked up by state. Ids that match
  // both ways show that the two ends kept the same one.
  const auto openA = SessionPair::sessionsIn(p.a, Session::S_OPEN);
  const auto openB = SessionPair::sessionsIn(p.b, Session::S_OPEN);
  ASSERT_EQ(openA.size(), 1u);
  ASSERT_EQ(openB.size(), 1u);
  EXPECT_EQ(openA[0]->farSessionId(), openB[0]->nearSessionId());
  EXPECT_EQ(openB[0]->farSessionId(), openA[0]->nearSessionId());
  // Exactly one of the two attempts went through; the other gave way.
  EXPECT_NE(fromA->state() == Session::S_OPEN, fromB->state() == Session::S_OPEN);
}

// The responder's cookie rules, called directly on one instance.
struct Responder {
  rtmfp_test::InstanceFixture f;
  // Members are initialized in declaration order, so f has to stay above handle, whose initializer
  // already calls the instance.
  std::int32_t handle = f.instance->addInterface(1);
  sockaddr_in peer{};

  Responder() {
    f.crypto.plain = true;
    peer.sin_family = AF_INET;
    peer.sin_port = htons(1935);
    peer.sin_addr.s_addr = htonl(0x7F000001);
  }
  sockaddr_in at(std::uint16_t port) const {
    sockaddr_in address = peer;
    address.sin_port = htons(port);
    return address;
  }
  // The other fields all point into one filler body, so what the tests see depends on the cookie
  // and the sender.
  bool iikeying(const Bytes& cookie, const RTMFPUtil::Sockaddr& sender) {
    const Bytes body(100, 1);
    return f.instance->onIIKeying(body.data(), std::uint32_t(body.size()), 7, cookie.data(),
                                  std::uint32_t(cookie.size()), body.data(), 10, body.data(), 10, body.data(), 10,
                                  &sender, handle);
  }
  // The chunks the instance sends in its next write opportunity.
  std::vector<rtmfp_test::ReadChunk> sent() {
    // Clearing first makes back() the datagram of this write and not of an earlier one. An empty
    // result can mean that nothing was written or that the datagram did not open.
    f.platform.written.clear();
    f.instance->onInterfaceWritable(handle);
    if (f.platform.written.empty()) return {};
    const auto packet = rtmfp_test::openDatagram(&f.crypto, nullptr, f.platform.written.back());
    return packet ? packet->chunks : std::vector<rtmfp_test::ReadChunk>{};
  }
};

TEST(RtmfpResponderCookieTest, ForeignCookiesAreDroppedAndAnotherPortGetsItsOwnCookie) {
  Responder r;
  const rtmfp_test::Address port1935(r.at(1935));
  const rtmfp_test::Address port1936(r.at(1936));
  RTMFPUtil::Data* cookie1935 = r.f.instance->makeCookie(&port1935, 0);
  RTMFPUtil::Data* cookie1936 = r.f.instance->makeCookie(&port1936, 0);
  ASSERT_EQ(cookie1935->length(), 64u);
  EXPECT_TRUE(r.f.instance->isOwnCookie(cookie1935->bytes(), cookie1935->length()));

  // Another instance's cookie: nothing at all.
  Bytes foreign(64, 0x5A);
  EXPECT_FALSE(r.iikeying(foreign, port1935));
  EXPECT_TRUE(r.sent().empty());
  // A foreign cookie must not even leave a work item behind.
  EXPECT_TRUE(r.f.platform.work.empty());

  // Ours, made for another port: a cookie change with that port's cookie.
  const Bytes mine(cookie1935->bytes(), cookie1935->bytes() + cookie1935->length());
  EXPECT_FALSE(r.iikeying(mine, port1936));
  const auto chunks = r.sent();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].type, kCookieChange);
  // The braces make one byte of value 64, the length of the cookie sent, not 64 bytes. The old
  // cookie and the new one follow, 1 + 64 + 64 = 129 bytes in all.
  Bytes expected{64};
  expected.insert(expected.end(), mine.begin(), mine.end());
  expected.insert(expected.end(), cookie1936->bytes(), cookie1936->bytes() + cookie1936->length());
  EXPECT_EQ(chunks[0].body, expected);
  cookie1935->release();
  cookie1936->release();
}

// A responder session that cannot take over the checked IIKeying does not
// stay behind in the session table.
TEST(RtmfpResponderCookieTest, SessionThatCannotTakeOverTheKeyingIsRemoved) {
  Responder r;
  // Makes the takeover fail in the test crypto, while the certificate comes from a separate
  // adapter so that decoding it still works.
  r.f.crypto.failForeignIdentity = true;
  RTMFP::BasicCryptoAdapter initiator(true, nullptr, nullptr);
  std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  ASSERT_TRUE(initiator.copyOwnCertificate(&bytes, &length));
  RTMFPUtil::Object* certificate = r.f.crypto.decodeCertificate(bytes, length);
  rtmfpFree(bytes);
  ASSERT_NE(certificate, nullptr);
  const Bytes field(8, 1);
  const rtmfp_test::Address sender(r.peer);
  auto* item = new RTMFP::IIKeyingWorkItem(7, certificate, field.data(), 8, field.data(), 8, field.data(), 8, &sender,
                                           r.handle, &r.f.crypto);
  // The item is handed in as work already checked. The instance gets as far as making a session,
  // the takeover fails, and a count of 0 shows that the session was taken out again.
  r.f.instance->doWorkItem(RTMFP::Instance::kWorkAcceptIIKeying, item, 0);
  EXPECT_EQ(r.f.instance->sessionCount(), 0);
  item->release();
}

TEST(RtmfpStartupChunksTest, StartupPacketRules) {
  struct Case {
    const char* name;
    std::uint8_t flags;
    Bytes before;  // chunks ahead of an IHello that selects the instance
    bool answered;
  };
  // The IHello at the end shows whether parsing got that far. In the last case {5, 1} announces
  // five bytes and has one left; {1, 0, 0} is one byte short of a four-byte session id.
  const Case cases[] = {
      {"startup_mode_answers", 0x03, {}, true},
      {"other_mode_is_ignored", 0x01, {}, false},
      {"unknown_chunks_are_skipped", 0x03, rtmfp_test::chunk(0x55, {1, 2, 3}), true},
      {"iikeying_with_id_0_ends_the_packet", 0x03, rtmfp_test::chunk(kIIKeying, {0, 0, 0, 0, 0, 0, 0}), false},
      {"iikeying_of_3_bytes_ends_the_packet", 0x03, rtmfp_test::chunk(kIIKeying, {1, 0, 0}), false},
      {"rhello_for_no_session_ends_the_packet", 0x03, rtmfp_test::chunk(kRHello, {1, 9, 0}), false},
      {"overrunning_field_ends_the_packet", 0x03, rtmfp_test::chunk(kIHello, {5, 1}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Responder r;
    const Bytes wanted = rtmfp_test::discriminatorOf(&r.f.crypto);
    // An IHello body is a length byte, the discriminator and a 16-byte tag.
    Bytes hello{std::uint8_t(wanted.size())};
    hello.insert(hello.end(), wanted.begin(), wanted.end());
    hello.insert(hello.end(), 16, 0xAB);
    Bytes plaintext{c.flags};
    plaintext.insert(plaintext.end(), c.before.begin(), c.before.end());
    const Bytes tail = rtmfp_test::chunk(kIHello, hello);
    plaintext.insert(plaintext.end(), tail.begin(), tail.end());
    const Bytes datagram = rtmfp_test::datagramFor(0, plaintext);
    r.f.instance->onPacket(datagram.data(), std::uint32_t(datagram.size()), &r.peer, sizeof r.peer, r.handle);
    const auto chunks = r.sent();
    EXPECT_EQ(!chunks.empty() && chunks[0].type == kRHello, c.answered);
  }
}

// A startup datagram's source is not proven: one datagram draws at most
// one reply, and replies waiting to go out are bounded.
TEST(RtmfpStartupChunksTest, OneDatagramDrawsOneReplyAndTheReplyQueueIsBounded) {
  Responder r;
  const Bytes wanted = rtmfp_test::discriminatorOf(&r.f.crypto);
  Bytes hello{std::uint8_t(wanted.size())};
  hello.insert(hello.end(), wanted.begin(), wanted.end());
  hello.insert(hello.end(), 16, 0xAB);
  const Bytes one = rtmfp_test::chunk(kIHello, hello);
  // Writes every queued chunk; the number of datagrams written.
  const auto drain = [&r] {
    r.f.platform.written.clear();
    // Ends at the first write opportunity that adds no datagram; the cap keeps the loop finite and
    // is well above the 2000 hellos fed in below.
    for (int i = 0; i < 10000; ++i) {
      const std::size_t before = r.f.platform.written.size();
      r.f.instance->onInterfaceWritable(r.handle);
      if (r.f.platform.written.size() == before) break;
    }
    return r.f.platform.written.size();
  };

  Bytes plaintext{0x03};
  while (plaintext.size() + one.size() <= 8000) plaintext.insert(plaintext.end(), one.begin(), one.end());
  ASSERT_GT((plaintext.size() - 1) / one.size(), 100u);
  const Bytes packed = rtmfp_test::datagramFor(0, plaintext);
  r.f.instance->onPacket(packed.data(), std::uint32_t(packed.size()), &r.peer, sizeof r.peer, r.handle);
  EXPECT_EQ(drain(), 1u);

  plaintext.resize(1);
  plaintext.insert(plaintext.end(), one.begin(), one.end());
  const Bytes single = rtmfp_test::datagramFor(0, plaintext);
  // Each hello has its own source port, so the limit met is that of the whole queue, not one per
  // sender. kMaxQueuedChunks has to stay below 2000 for this loop to reach it.
  for (std::uint16_t port = 1000; port < 3000; ++port) {
    const sockaddr_in from = r.at(port);
    r.f.instance->onPacket(single.data(), std::uint32_t(single.size()), &from, sizeof from, r.handle);
  }
  EXPECT_EQ(drain(), std::size_t(RTMFP::NoSession::kMaxQueuedChunks));
}

// An opening session on the responder fixture with one candidate, and
// the tag of its IHellos.
struct Opening {
  Session* session;
  Bytes tag;
};

Opening openWithOneCandidate(Responder& r) {
  Session* session = r.f.instance->newSession();
  // The test's own reference, which each caller gives back with release.
  session->retain();
  session->acquireUse();
  const Bytes wanted(8, 1);
  RTMFPUtil::Data discriminator(wanted.data(), std::uint32_t(wanted.size()));
  session->open(&discriminator);
  const rtmfp_test::Address first(r.at(2000));
  session->addOpenAddress(&first, 0);
  r.f.instance->fireTimers();
  const auto hello = r.sent();
  EXPECT_EQ(hello.size(), 1u);
  // ASSERT macros need a function that returns void, so a bad hello gives an empty tag here. The
  // size check also guards the end() - 16 below.
  if (hello.empty() || hello[0].body.size() < 16) return {session, {}};
  return {session, Bytes(hello[0].body.end() - 16, hello[0].body.end())};
}

void redirect(Responder& r, const Bytes& tag, const std::vector<std::uint16_t>& ports) {
  Bytes body{16};
  body.insert(body.end(), tag.begin(), tag.end());
  for (std::uint16_t port : ports) {
    // The port goes in high byte first: 3000 is 0x0BB8 and gives 0x0B, 0xB8. The four bytes before
    // it match the address that redirected returns.
    const Bytes entry{0x01, 10, 1, 1, 1, std::uint8_t(port >> 8), std::uint8_t(port)};
    body.insert(body.end(), entry.begin(), entry.end());
  }
  Bytes plaintext{0x03};
  const Bytes c = rtmfp_test::chunk(RTMFP::NoSession::kChunkRedirect, body);
  plaintext.insert(plaintext.end(), c.begin(), c.end());
  const Bytes datagram = rtmfp_test::datagramFor(0, plaintext);
  r.f.instance->onPacket(datagram.data(), std::uint32_t(datagram.size()), &r.peer, sizeof r.peer, r.handle);
}

sockaddr_in redirected(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(0x0A010101);
  return address;
}

TEST(RtmfpStartupChunksTest, EmptyRedirectAddsItsSource) {
  Responder r;
  const Opening opening = openWithOneCandidate(r);
  const rtmfp_test::Address source(r.peer);
  EXPECT_FALSE(opening.session->isOpeningAddress(&source));
  // With no list the redirect stands for the address it came from, which was no candidate before.
  redirect(r, opening.tag, {});
  EXPECT_TRUE(opening.session->isOpeningAddress(&source));
  opening.session->release();
}

TEST(RtmfpStartupChunksTest, RedirectAddsAtMostTwentyThreeInListOrder) {
  Responder r;
  const Opening opening = openWithOneCandidate(r);
  std::vector<std::uint16_t> ports;
  // Thirty ports meet a session that already has one candidate. With room for 24 in all, 3000 to
  // 3022 are taken and the seven from 3023 on are left out.
  for (std::uint16_t port = 3000; port < 3030; ++port) ports.push_back(port);
  redirect(r, opening.tag, ports);
  for (std::uint16_t port : ports) {
    const rtmfp_test::Address address(redirected(port));
    EXPECT_EQ(opening.session->isOpeningAddress(&address), port < 3023) << port;
  }
  // With 24 candidates even an empty redirect adds nothing.
  redirect(r, opening.tag, {});
  const rtmfp_test::Address source(r.peer);
  EXPECT_FALSE(opening.session->isOpeningAddress(&source));
  opening.session->release();
}

}  // namespace
