// Tests of open sessions: closing from either end, aborts, the idle limit,
// session chunks, the round-trip estimate, the retransmission timer with its
// back-off and give-up, keepalives, and following a peer to a new address.
#include <gtest/gtest.h>

#include "tests/net/rtmfp/core/session_test_support.h"

namespace {

using RTMFP::Session;
using rtmfp_test::Bytes;
using rtmfp_test::SessionPair;
using rtmfp_test::VirtualNetwork;

// A packet from b to a's session as b would send it: with the responder
// mark unless other flags are given.
Bytes fromB(Session* initiator, Session* responder, SessionPair& p, const Bytes& chunks, std::uint8_t flags = 0x02) {
  Bytes plaintext{flags};
  plaintext.insert(plaintext.end(), chunks.begin(), chunks.end());
  // Seals with the responder's own key and the initiator's session id, so the packet opens like a
  // genuine one and a test can vary just its flags, chunks or source address.
  return rtmfp_test::sealDatagram(&p.cryptoB, responder->getSessionKey(0, 0), initiator->nearSessionId(), plaintext);
}

// What a wrote from `since` on that b's key opens, with its send times.
std::vector<std::pair<std::uint64_t, rtmfp_test::OpenedPacket>> fromA(SessionPair& p, Session* responder,
                                                                     std::uint64_t since) {
  return p.written(0, &p.cryptoB, responder->getSessionKey(0, 0), since);
}

std::vector<std::uint64_t> timesOf(const std::vector<std::pair<std::uint64_t, rtmfp_test::OpenedPacket>>& packets,
                                   int type, std::uint64_t origin = 0) {
  // A packet counts once even if it holds several chunks of the type. Times are unsigned, so
  // origin must not be later than the first packet.
  std::vector<std::uint64_t> times;
  for (const auto& [time, packet] : packets)
    if (packet.has(type)) times.push_back(time - origin);
  return times;
}

TEST(RtmfpSessionTest, NewSessionStartsIdleWithDefaults) {
  rtmfp_test::InstanceFixture f;
  Session* session = f.instance->newSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->state(), Session::S_IDLE);
  EXPECT_NE(session->nearSessionId(), 0u);
  EXPECT_EQ(session->cwnd(), 3072u);
  EXPECT_EQ(session->ssthresh(), 0x3FFFFFFFu);
  EXPECT_EQ(session->rto(), 3000u);
  // Until a round trip has been measured, both timer values stand at 3000 ms; there is no session
  // key either before a handshake.
  EXPECT_EQ(session->computedRTO(), 3000u);
  EXPECT_EQ(session->smoothedRTT(), 200u);
  EXPECT_EQ(session->maxChunkBytes(), 1195u);
  EXPECT_EQ(session->getSessionKey(0, 0), nullptr);
  EXPECT_EQ(f.instance->sessionForId(session->nearSessionId()), session);
}

TEST(RtmfpSessionTest, AcknowledgedBufferFieldInBytes) {
  EXPECT_EQ(Session::bufferFieldToBytes(0), 0u);
  EXPECT_EQ(Session::bufferFieldToBytes(1), 1024u);
  // The field counts units of 1024 bytes: 0x3FFFFF times 1024 is 4294966272, the last product that
  // fits 32 bits. One more would be 2 to the 32nd, so the result stops at 0xFFFFFFFF instead of
  // wrapping to 0.
  EXPECT_EQ(Session::bufferFieldToBytes(0x3FFFFF), 4294966272u);
  EXPECT_EQ(Session::bufferFieldToBytes(0x400000), 0xFFFFFFFFu);
}

TEST(RtmfpSessionCloseTest, CloseRequestIsRepeatedUntilAcknowledged) {
  SessionPair p;
  const auto [initiatorSession, responderSession] = p.openPair();
  Session* initiator = initiatorSession;
  Session* responder = responderSession;
  ASSERT_NE(responder, nullptr);
  responder->acquireUse();
  // close only sends the request; the session waits in S_NEARCLOSE until the acknowledgement ends
  // it. The other end lingers after acknowledging, still so after 100 ms and closed by 19100.
  initiator->close(Session::CLOSE_NORMAL);
  EXPECT_EQ(initiator->state(), Session::S_NEARCLOSE);
  p.net.runFor(100);
  EXPECT_EQ(initiator->state(), Session::S_CLOSED);
  EXPECT_EQ(initiator->nearSessionId(), 0u);
  EXPECT_EQ(responder->state(), Session::S_FARCLOSE_LINGER);
  p.net.runFor(19000);
  EXPECT_EQ(responder->state(), Session::S_CLOSED);
  EXPECT_EQ(p.a->instance()->sessionCount(), 0);
  EXPECT_EQ(p.b->instance()->sessionCount(), 0);
}

TEST(RtmfpSessionCloseTest, UnacknowledgedCloseEndsAfterTheLinger) {
  SessionPair p;
  const auto [initiatorSession, responderSession] = p.openPair();
  Session* initiator = initiatorSession;
  Session* responder = responderSession;
  ASSERT_NE(responder, nullptr);
  p.net.setFilter([](const VirtualNetwork::Send& send) { return send.from == 1; });
  const std::uint64_t closed = p.net.now();
  initiator->close(Session::CLOSE_NORMAL);
  // A second close of any gentle kind changes nothing.
  initiator->close(Session::CLOSE_FAR);
  initiator->close(Session::CLOSE_NORMAL);
  // The linger ends at exactly 90000 ms. The first three requests at 0, 5000 and 10000 also show
  // that the extra close calls neither sent a request of their own nor restarted the schedule.
  p.net.runFor(89999);
  EXPECT_EQ(initiator->state(), Session::S_NEARCLOSE);
  const auto requests = timesOf(fromA(p, responder, closed), Session::kChunkCloseRequest, closed);
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0], 0u);
  EXPECT_EQ(requests[1], 5000u);
  EXPECT_EQ(requests[2], 10000u);
  p.net.runFor(1);
  EXPECT_EQ(initiator->state(), Session::S_CLOSED);
  EXPECT_EQ(p.a->instance()->sessionCount(), 0);
}

TEST(RtmfpSessionCloseTest, AbortSendsOneCloseAcknowledgementWhenOpenAndNothingWhileKeying) {
  {
    // On an open session the abort closes at once and does not wait for an answer. The one
    // CloseAck, sent without a request before it, is what closes the other end.
    SessionPair p;
    const auto [initiatorSession, responderSession] = p.openPair();
  Session* initiator = initiatorSession;
  Session* responder = responderSession;
    ASSERT_NE(responder, nullptr);
    responder->acquireUse();
    const std::uint64_t aborted = p.net.now();
    initiator->close(Session::CLOSE_ABORT);
    EXPECT_EQ(initiator->state(), Session::S_CLOSED);
    p.net.runFor(20000);
    EXPECT_EQ(timesOf(fromA(p, responder, aborted), Session::kChunkCloseAck).size(), 1u);
    EXPECT_EQ(timesOf(fromA(p, responder, aborted), Session::kChunkCloseRequest).size(), 0u);
    EXPECT_EQ(responder->state(), Session::S_CLOSED);
  }
  {
    SessionPair p;
    // b's sends up to 15 ms pass, which lets the RHello through, and the later RIKeying is lost,
    // so the initiator stays in S_KEYING_SENT.
    p.net.setFilter([](const VirtualNetwork::Send& send) { return send.from == 1 && send.time > 15; });
    Session* initiator = p.open(p.a, p.b);
    p.net.runFor(1000);
    ASSERT_EQ(initiator->state(), Session::S_KEYING_SENT);
    // Marks where the log stands at the abort; from here on no send may come from host 0 in the
    // 20000 ms that follow.
    const std::size_t before = p.net.sends().size();
    initiator->close(Session::CLOSE_ABORT);
    EXPECT_EQ(initiator->state(), Session::S_OPEN_FAILED);
    p.net.runFor(20000);
    for (std::size_t i = before; i < p.net.sends().size(); ++i) EXPECT_NE(p.net.sends()[i].from, 0u);
  }
}

TEST(RtmfpSessionCloseTest, UnusedOpenSessionClosesAfterTheIdleLimit) {
  SessionPair p;
  const auto [initiatorSession, responderSession] = p.openPair();
  Session* initiator = initiatorSession;
  Session* responder = responderSession;
  ASSERT_NE(responder, nullptr);
  // The responder stays in use, so the idle limit that runs out is the initiator's.
  responder->acquireUse();
  p.net.runFor(1000);
  initiator->releaseUse();
  p.net.runFor(299999);
  EXPECT_EQ(initiator->state(), Session::S_OPEN);
  // Taken up again and let go: the limit starts over.
  initiator->acquireUse();
  // The release starts a new limit of 300000 ms. The two runs of 299999 together are well past one
  // limit, so the session would be gone if the first count had gone on.
  initiator->releaseUse();
  p.net.runFor(299999);
  EXPECT_EQ(initiator->state(), Session::S_OPEN);
  p.net.runFor(1);
  EXPECT_EQ(initiator->state(), Session::S_NEARCLOSE);
}

TEST(RtmfpSessionCloseTest, ShutdownAbortsSessionsAndStopsOnceTheirChunksAreOut) {
  SessionPair p;
  const auto [initiatorSession, responderSession] = p.openPair();
  Session* initiator = initiatorSession;
  Session* responder = responderSession;
  ASSERT_NE(responder, nullptr);
  responder->acquireUse();
  // shutdown closes the sessions at once, but the host counts as stopped only after the last
  // chunks are written. The far end needs that CloseAck to close in turn.
  p.a->instance()->shutdown();
  EXPECT_EQ(initiator->state(), Session::S_CLOSED);
  EXPECT_EQ(p.a->instance()->sessionCount(), 0);
  p.net.runFor(100);
  EXPECT_TRUE(p.a->isStopped());
  EXPECT_EQ(responder->state(), Session::S_CLOSED);
}

TEST(RtmfpSessionChunksTest, PingsCloseRequestsAndTheirSenders) {
  SessionPair p;
  const auto [initiatorSession, responderSession] = p.openPair();
  Session* initiator = initiatorSession;
  Session* responder = responderSession;
  ASSERT_NE(responder, nullptr);
  responder->acquireUse();

  // What a writes after each step: time moves on between the steps.
  auto mark = [&p] {
    // The 50 ms put earlier output before the returned time, so that what is read from it on
    // belongs to the next step.
    p.net.runFor(50);
    return p.net.now();
  };
  std::uint64_t since = mark();
  p.inject(p.a, fromB(initiator, responder, p, rtmfp_test::chunk(Session::kChunkPing, {7, 8, 9})), p.b->address());
  // No clock run is needed: inject delivers at once and the reply is written at the same instant.
  auto replies = fromA(p, responder, since);
  ASSERT_EQ(timesOf(replies, Session::kChunkPingReply).size(), 1u);
  for (const auto& [time, packet] : replies) {
    const Bytes* body = packet.body(Session::kChunkPingReply);
    if (body != nullptr) {
      EXPECT_EQ(*body, (Bytes{7, 8, 9}));
    }
  }

  // A packet marked as from an initiator does not fit this session at all.
  since = mark();
  // Key and address are right here, and the initiator mark alone makes the packet unfit, since
  // this session's far end is the responder.
  p.inject(p.a, fromB(initiator, responder, p, rtmfp_test::chunk(Session::kChunkPing, {1}), 0x01), p.b->address());
  EXPECT_TRUE(timesOf(fromA(p, responder, since), Session::kChunkPingReply).empty());

  // A close request from another address closes nothing.
  sockaddr_in elsewhere = p.b->address();
  elsewhere.sin_addr.s_addr = htonl(0x0A000009);
  // Here the packet itself is genuine; only its source differs from the session's far address.
  p.inject(p.a, fromB(initiator, responder, p, rtmfp_test::chunk(Session::kChunkCloseRequest, {})), elsewhere);
  EXPECT_EQ(initiator->state(), Session::S_OPEN);

  since = mark();
  p.inject(p.a, fromB(initiator, responder, p, rtmfp_test::chunk(Session::kChunkCloseRequest, {})), p.b->address());
  EXPECT_EQ(initiator->state(), Session::S_FARCLOSE_LINGER);
  EXPECT_EQ(timesOf(fromA(p, responder, since), Session::kChunkCloseAck).size(), 1u);

  // Outside S_OPEN a ping ends its packet unanswered.
  since = mark();
  // Two pings in one packet also cover the case that the first is refused but the rest of the
  // packet is still handled.
  Bytes twoPings = rtmfp_test::chunk(Session::kChunkPing, {1});
  const Bytes second = rtmfp_test::chunk(Session::kChunkPing, {2});
  twoPings.insert(twoPings.end(), second.begin(), second.end());
  p.inject(p.a, fromB(initiator, responder, p, twoPings), p.b->address());
  EXPECT_TRUE(timesOf(fromA(p, responder, since), Session::kChunkPingReply).empty());
}

// A forwarded IHello makes the instance answer to an address the far end
// names: one datagram draws one answer however many it carries, and a
// session draws a few each second. Counted as datagrams a writes to the
// named address, where no host is.
TEST(RtmfpSessionChunksTest, ForwardedIHellosDrawOneAnswerPerDatagramAndAFewPerSecond) {
  struct Case {
    const char* name;
    int datagrams;
    int chunksEach;
    std::uint32_t spacingMs;  // between datagrams
    std::size_t answers;
  };
  // Twenty datagrams 10 ms apart span 200 ms, so they meet the limit of one second; the test needs
  // kForwardedHellosPerSecond to be below 20.
  const std::size_t perSecond = Session::kForwardedHellosPerSecond;
  const Case cases[] = {
      {"one datagram of eighteen", 1, 18, 0, 1},
      {"one of one", 1, 1, 0, 1},
      {"twenty in one second", 20, 1, 10, perSecond},
      {"twenty of eighteen in one second", 20, 18, 10, perSecond},
      {"one a second for six seconds", 6, 3, 1000, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionPair p;
    const auto [initiator, responder] = p.openPair();
    ASSERT_NE(responder, nullptr);
    responder->acquireUse();
    sockaddr_in named = p.b->address();
    named.sin_addr.s_addr = htonl(0x0A0000C8);  // 10.0.0.200
    named.sin_port = htons(5555);
    const Bytes wanted = rtmfp_test::discriminatorOf(&p.cryptoA);
    Bytes body{std::uint8_t(wanted.size())};
    body.insert(body.end(), wanted.begin(), wanted.end());
    // An encoded address is a leading byte, 4 or 16 address bytes and a 2-byte port, so 19 is the
    // longest; this one uses 7.
    std::uint8_t wire[19];
    const std::uint32_t used = rtmfp_test::Address(named).encode(wire);
    body.insert(body.end(), wire, wire + used);
    body.insert(body.end(), 16, 0x5A);  // the initiator's tag
    Bytes chunks;
    for (int i = 0; i < c.chunksEach; ++i) {
      const Bytes one = rtmfp_test::chunk(Session::kChunkForwardedIHello, body);
      chunks.insert(chunks.end(), one.begin(), one.end());
    }
    // Each datagram gets a second of its own from the session's clock when
    // spaced a second apart; the counter ticks on the instance's timers.
    p.net.runFor(1000);
    const std::uint64_t since = p.net.now();
    for (int d = 0; d < c.datagrams; ++d) {
      p.inject(p.a, fromB(initiator, responder, p, chunks), p.b->address());
      p.net.runFor(c.spacingMs);
    }
    p.net.runFor(100);
    std::size_t toNamed = 0;
    for (const VirtualNetwork::Send& send : p.net.sends())
      if (send.from == 0 && send.time >= since && send.to.sin_addr.s_addr == named.sin_addr.s_addr &&
          send.to.sin_port == named.sin_port)
        ++toNamed;
    EXPECT_EQ(toNamed, c.answers);
  }
}

TEST(RtmfpSessionTimingTest, RoundTripSamplesFromTimestampEchoes) {
  struct Case {
    const char* name;
    std::uint32_t ticksAgo;
    std::uint32_t smoothed;
    std::uint32_t variation;
    std::uint32_t rto;
  };
  // Ticks are 4 ms long: an echo 25 ticks old is a sample of 100 ms, and the first sample also
  // sets the variation to half of it. A sample of 0 counts as 1. At 40000 ticks, more than half
  // the 16-bit range, the echo is ignored and the defaults stay.
  const Case cases[] = {
      {"first_sample_100ms", 25, 100, 50, 301},
      {"sample_0_floors_at_250", 0, 1, 0, 250},
      {"echo_40000_ticks_old_is_no_sample", 40000, 200, 0, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rtmfp_test::InstanceFixture f;
    f.platform.now = 400000;
    Session* session = f.instance->newSession();
    // 400000 / 4 is 100000 ticks; less 25 that is 99975, and its low 16 bits are 34439, or 0x8687,
    // sent high byte first.
    const std::uint32_t echo = (f.platform.now / 4 - c.ticksAgo) & 0xFFFF;
    // The flags 0x05 join the initiator mark 0x01 with 0x04, which announces the two echo bytes.
    const Bytes datagram =
        rtmfp_test::datagramFor(session->nearSessionId(), {0x05, std::uint8_t(echo >> 8), std::uint8_t(echo)});
    f.instance->onPacket(datagram.data(), std::uint32_t(datagram.size()), nullptr, 0, 1);
    EXPECT_EQ(session->smoothedRTT(), c.smoothed);
    EXPECT_EQ(session->rttVariation(), c.variation);
    EXPECT_EQ(session->rto(), c.rto);
  }
}

TEST(RtmfpSessionTimingTest, UnansweredKeepaliveBacksOffThenGivesUpAtTheLimit) {
  SessionPair p;
  const auto [initiatorSession, responderSession] = p.openPair();
  Session* initiator = initiatorSession;
  Session* responder = responderSession;
  ASSERT_NE(responder, nullptr);
  responder->acquireUse();
  // No reply arrives, so each timeout lengthens the timer by a factor of the square root of 2:
  // 3000, 4243, 6000, 8485.
  p.net.setFilter([](const VirtualNetwork::Send& send) { return send.from == 1; });
  initiator->setRetransmitLimit(20000);
  const std::uint64_t start = p.net.now();
  initiator->sendKeepalive();
  EXPECT_TRUE(initiator->isKeepalivePending());
  // Timeouts after 3000, 4243, 6000 and 8485 ms; the one after the limit
  // closes the session.
  p.net.runFor(21727);
  EXPECT_EQ(initiator->state(), Session::S_OPEN);
  EXPECT_EQ(timesOf(fromA(p, responder, start), Session::kChunkPing, start),
            (std::vector<std::uint64_t>{0, 3000, 7243, 13243}));
  EXPECT_EQ(initiator->rto(), 8485u);
  // The four timeouts add up to 21728 ms. Passing 20000 does nothing by itself; the limit is
  // looked at when a timeout comes, and this last millisecond brings it.
  p.net.runFor(1);
  EXPECT_EQ(initiator->state(), Session::S_NEARCLOSE);
}

TEST(RtmfpSessionTimingTest, IdleInstancePingsOneSessionEveryFiveSeconds) {
  SessionPair p;
  // The period is set before the sessions are opened and is longer than the test, so the pings
  // seen come from the instance and not from a session's own keepalive.
  p.a->instance()->setDefaultKeepalivePeriod(100000000);
  p.b->instance()->setDefaultKeepalivePeriod(100000000);
  const auto [initiatorSession, responderSession] = p.openPair();
  Session* initiator = initiatorSession;
  Session* responder = responderSession;
  ASSERT_NE(responder, nullptr);
  responder->acquireUse();
  p.net.runFor(3611000 - std::uint32_t(p.net.now()));
  // The pings begin once the clock reaches one hour, 3600000 ms, and follow 5000 ms apart; the run
  // to 3611000 covers three.
  const auto pings = timesOf(fromA(p, responder, 3500000), Session::kChunkPing);
  EXPECT_EQ(pings, (std::vector<std::uint64_t>{3600000, 3605000, 3610000}));
  EXPECT_EQ(initiator->state(), Session::S_OPEN);
}

TEST(RtmfpSessionTimingTest, PingOpenSessionsPingsEveryOpenSession) {
  SessionPair p;
  const auto [initiatorSession, responderSession] = p.openPair();
  Session* initiator = initiatorSession;
  Session* responder = responderSession;
  ASSERT_NE(responder, nullptr);
  const std::uint64_t since = p.net.now();
  p.a->instance()->pingOpenSessions();
  p.net.runFor(100);
  EXPECT_EQ(timesOf(fromA(p, responder, since), Session::kChunkPing).size(), 1u);
  EXPECT_FALSE(initiator->isKeepalivePending());
}

TEST(RtmfpSessionAddressTest, PeerIsFollowedOnlyAfterAKeyedCheck) {
  SessionPair p;
  const auto [initiatorSession, responderSession] = p.openPair();
  // Plain copies can be captured by the reply lambda below, which C++17 does not allow for
  // structured bindings.
  Session* initiator = initiatorSession;
  Session* responder = responderSession;
  ASSERT_NE(responder, nullptr);
  responder->acquireUse();
  // b's keepalives go unanswered for more than two minutes here, so its limit is raised to keep it
  // from giving up.
  responder->setRetransmitLimit(1000000);
  p.net.runFor(1500);
  const sockaddr_in old = p.b->address();
  p.b->moveTo(11);
  const sockaddr_in moved = p.b->address();
  const rtmfp_test::Address oldAddress(old);
  const rtmfp_test::Address newAddress(moved);
  bool answerChecks = false;
  // What a sends to the new address is held back until answerChecks is set, so b cannot answer a
  // check before the test has tried its own replies.
  p.net.setFilter([&](const VirtualNetwork::Send& send) {
    return !answerChecks && send.from == 0 && send.to.sin_addr.s_addr == moved.sin_addr.s_addr;
  });

  // b keeps talking from its new address; a checks it at most once per tick
  // of its seconds counter (which ticks on whole seconds of the switch).
  const std::uint64_t movedAt = p.net.now();
  // Fourteen keepalives 250 ms apart cover 3500 ms and so cross three or four whole seconds, which
  // gives the bounds on the number of checks below.
  for (int i = 0; i < 14; ++i) {
    responder->sendKeepalive();
    p.net.runFor(250);
  }
  std::vector<std::pair<std::uint64_t, Bytes>> checks;
  for (const auto& [time, packet] : fromA(p, responder, movedAt)) {
    const Bytes* body = packet.body(Session::kChunkPing);
    // A leading zero byte tells a's address checks from its other pings.
    if (body != nullptr && !body->empty() && (*body)[0] == 0) checks.emplace_back(time, *body);
  }
  ASSERT_GE(checks.size(), 3u);
  for (std::size_t i = 1; i < checks.size(); ++i) EXPECT_GT(checks[i].first / 1000, checks[i - 1].first / 1000);
  EXPECT_LE(checks.size(), 4u);
  EXPECT_TRUE(initiator->farAddress()->isEqual(&oldAddress));

  auto reply = [&](const Bytes& body) {
    // Key, flags and source address are right in each reply, so the body alone decides whether the
    // session moves.
    p.inject(p.a, fromB(initiator, responder, p, rtmfp_test::chunk(Session::kChunkPingReply, body)), moved);
  };
  Bytes wrongHash = checks.back().second;
  wrongHash.back() ^= 1;
  reply(wrongHash);
  EXPECT_TRUE(initiator->farAddress()->isEqual(&oldAddress));
  Bytes shortened = checks.back().second;
  shortened.pop_back();
  reply(shortened);
  EXPECT_TRUE(initiator->farAddress()->isEqual(&oldAddress));

  // A correct answer that comes more than 132 seconds late is ignored.
  p.net.runFor(133000);
  // The bytes are unchanged and the source is right; only the age of the check is against it.
  reply(checks.front().second);
  EXPECT_TRUE(initiator->farAddress()->isEqual(&oldAddress));

  // b's own echo of a fresh check moves the session, its table entry with it.
  answerChecks = true;
  // A fresh check needs a new packet from b first, so the run has to last until b sends again.
  p.net.runFor(15000);
  EXPECT_TRUE(initiator->farAddress()->isEqual(&newAddress));
  EXPECT_EQ(p.a->instance()->sessionForAddress(&newAddress), initiator);
  EXPECT_EQ(p.a->instance()->sessionForAddress(&oldAddress), nullptr);
  EXPECT_EQ(initiator->state(), Session::S_OPEN);
}

}  // namespace
