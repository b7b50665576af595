#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "net/rtmp/wire/stream_clock.h"
#include "platform/host/clock.h"
#include "tests/net/rtmp/wire/rtmp_wire_test_support.h"

namespace {

using namespace rtmp_test;

// Writer and reader on a virtual clock, the reader's events going to the
// writer the way the engine passes them on.
struct Connection {
  VirtualClock clock{5000000};
  ScopedHostClock scopedClock{clock};
  RtmpChunkWriter writer;
  ByteSink sink;
  RtmpChunkReader reader;
  ByteSource source;
  bool failed = false;
  Connection() {
    sink.attach(writer);
    source.attach(reader);
    reader.setEventFunction(&Connection::onEvent, this);
  }
  static bool onEvent(void* context, const RtmpEvent& event) {
    auto& self = *static_cast<Connection*>(context);
    if (!self.writer.handleEvent(event)) self.failed = true;
    return !self.failed;
  }
  void step() {
    bool progress = true;
    while (progress) VLMessage::deleteMessage(writer.sendStep(&progress));
  }
};

TEST(RtmpHandshakeTest, C2EchoesS1WithTheReceiveTime) {
  Connection c;
  c.step();
  ASSERT_EQ(c.sink.bytes.size(), 1537u);  // C0 and C1, then nothing until S1
  EXPECT_EQ(c.sink.bytes[0], 3);
  c.step();
  EXPECT_EQ(c.sink.bytes.size(), 1537u);

  Bytes s1(1536);
  for (std::size_t i = 0; i < s1.size(); ++i) s1[i] = std::uint8_t(i * 13 + 1);
  c.source.bytes = {3};
  c.source.append(Bytes(s1.begin(), s1.begin() + 100));
  EXPECT_EQ(readAll(c.reader).size(), 0u);
  c.clock.advanceMilliseconds(42);
  c.source.append(Bytes(s1.begin() + 100, s1.end()));
  EXPECT_EQ(readAll(c.reader).size(), 0u);
  c.sink.bytes.clear();
  c.step();
  ASSERT_EQ(c.sink.bytes.size(), 1536u);
  Bytes expected = s1;
  expected[4] = expected[5] = expected[6] = 0;
  expected[7] = 42;
  EXPECT_EQ(c.sink.bytes, expected);
  EXPECT_EQ(c.writer.handshakeState(), 3);
  EXPECT_FALSE(c.failed);
}

TEST(RtmpHandshakeTest, C1IsTimeThenZeroThenFillerDerivedFromTheTime) {
  Connection c;
  c.clock.advanceMilliseconds(0x0102);
  c.step();
  ASSERT_EQ(c.sink.bytes.size(), 1537u);
  const std::uint8_t* c1 = c.sink.bytes.data() + 1;
  Bytes head = u32(streamClockMillis());
  head.resize(8, 0);
  EXPECT_EQ(Bytes(c1, c1 + 8), head);
  // Every filler byte is set, by a recurrence: a second writer at the same
  // time makes the same bytes, and they are not all alike.
  RtmpChunkWriter twin;
  ByteSink twinSink;
  twinSink.attach(twin);
  bool progress = false;
  VLMessage::deleteMessage(twin.sendStep(&progress));
  EXPECT_EQ(twinSink.bytes, c.sink.bytes);
  EXPECT_GT(std::set<std::uint8_t>(c1 + 8, c1 + 1536).size(), 200u);
}

TEST(RtmpHandshakeTest, ServerVersionsOtherThan3EndTheConnection) {
  const struct {
    std::uint8_t version;
    bool readerError;
    bool eventFailure;
  } cases[] = {{3, false, false}, {2, false, true}, {0, false, true}, {6, true, false}, {200, false, true}};
  for (const auto& v : cases) {
    Connection c;
    c.source.bytes = {v.version};
    static_cast<void>(readAll(c.reader));
    EXPECT_EQ(c.reader.error(), v.readerError) << int(v.version);
    EXPECT_EQ(c.failed, v.eventFailure) << int(v.version);
  }
}

TEST(RtmpHandshakeTest, PeerBandwidthLimitTypes) {
  struct Change {
    std::int32_t value;
    std::uint8_t type;
  };
  const struct {
    const char* name;
    std::vector<Change> changes;
    std::uint32_t bandwidth;
    bool hard;
    std::uint32_t sendLimitGrowth;
    std::vector<std::uint32_t> windowSizesQueued;
  } cases[] = {
      {"hard 500 becomes 1000", {{500, 0}}, 1000, true, 1000, {1000}},
      {"soft above the current", {{300000, 1}}, 250000, false, 0, {}},
      {"dynamic after soft is ignored", {{300000, 1}, {400000, 2}}, 250000, false, 0, {}},
      {"dynamic at the start acts as hard", {{400000, 2}}, 400000, true, 400000, {400000}},
      {"soft below the current", {{100000, 1}}, 100000, false, 100000, {100000}},
      {"zero changes nothing", {{0, 0}}, 250000, true, 0, {}},
  };
  for (const auto& c : cases) {
    Connection conn;
    completeHandshake(conn.writer, conn.sink);
    const std::uint32_t before = conn.writer.sendLimit();
    for (const Change& change : c.changes) conn.writer.onPeerBandwidth(change.value, change.type);
    EXPECT_EQ(conn.writer.peerBandwidth(), c.bandwidth) << c.name;
    EXPECT_EQ(conn.writer.hardLimit(), c.hard) << c.name;
    EXPECT_EQ(conn.writer.sendLimit() - before, c.sendLimitGrowth) << c.name;
    std::vector<std::uint32_t> queued;
    conn.reader.setEventFunction(nullptr, nullptr);
    conn.source.bytes = serverHandshake();
    conn.step();
    conn.source.append(conn.sink.bytes);
    static_cast<void>(readAll(conn.reader));
    EXPECT_EQ(conn.reader.windowSize(), c.windowSizesQueued.empty() ? 250000u : c.windowSizesQueued.back())
        << c.name;
  }
}

// Peer bandwidth changes that arrive faster than the writer sends (a peer
// that does not read ours) leave one Window Acknowledgement Size, the
// newest, waiting; each change still widens the send limit.
TEST(RtmpHandshakeTest, WaitingWindowSizeTakesTheNewerValue) {
  Connection c;
  completeHandshake(c.writer, c.sink);
  const std::uint32_t before = c.writer.sendLimit();
  for (std::int32_t value : {2000, 3000, 4000}) c.writer.onPeerBandwidth(value, 0);
  EXPECT_EQ(c.writer.sendLimit() - before, 9000u);
  c.sink.bytes.clear();
  c.step();
  EXPECT_EQ(c.sink.bytes, control(kRtmpWindowAckSize, u32(4000)));
}

// Sends n payload bytes through the writer in one message.
void sendBytes(Connection& c, std::size_t n, QueueProducer& producer) {
  producer.queue.push_back({20, 0, 1, Bytes(n, 1)});
  c.step();
}

TEST(RtmpHandshakeTest, AcknowledgementLimitsTheOutput) {
  // 1000 ms after the previous acknowledgement, 300,000 bytes sent in
  // between: the rate allowed 250,000, so 50,000 are excess.
  Connection c;
  completeHandshake(c.writer, c.sink);
  QueueProducer producer;
  producer.registerWith(c.writer, 10);
  c.writer.sendSetChunkSize(65536);
  c.step();
  const std::uint32_t start = c.writer.bytesSent();
  c.writer.onAcknowledgement(start);
  c.clock.advanceMilliseconds(1000);
  sendBytes(c, 300000 - 25, producer);  // headers: 1 + 11 + 4 more chunks of 1
  const std::uint32_t sent = c.writer.bytesSent();
  ASSERT_EQ(sent - start, 300000u - 25 + 12 + 4);
  const std::uint32_t sequence = sent - 100000;
  c.writer.onAcknowledgement(sequence);
  const std::int64_t room = 250000 - 100000;
  const std::int64_t excess = std::int64_t(sent - start) - 250000;
  const std::int64_t expected = std::max<std::int64_t>(250000 - excess, room - 125000 + 1);
  EXPECT_EQ(c.writer.sendLimit(), sent + std::uint32_t(expected));

  // 50 ms later the rate allows one twentieth of the window.
  c.clock.advanceMilliseconds(50);
  sendBytes(c, 20000, producer);
  const std::uint32_t later = c.writer.bytesSent();
  c.writer.onAcknowledgement(later);
  const std::int64_t excess50 = std::int64_t(later - sent) - 250000 / 20;
  EXPECT_EQ(c.writer.sendLimit(), later + std::uint32_t(std::max<std::int64_t>(250000 - excess50, 250000 - 125000 + 1)));
}

TEST(RtmpHandshakeTest, LargeBandwidthsDoNotWrapTheAllowanceOrTheGate) {
  // 2^30 bytes a second for 4 ms is 2^32: 0 in 32 bits. The allowance
  // covers everything sent, so the full window is the limit, and ten
  // windows keep the gate open.
  Connection c;
  completeHandshake(c.writer, c.sink);
  c.writer.onPeerBandwidth(1 << 30, 0);
  c.writer.onAcknowledgement(c.writer.bytesSent());
  c.clock.advanceMilliseconds(4);
  QueueProducer producer;
  producer.registerWith(c.writer, 10);
  sendBytes(c, 1000, producer);
  const std::uint32_t sent = c.writer.bytesSent();
  c.writer.onAcknowledgement(sent);
  EXPECT_EQ(c.writer.sendLimit(), sent + (1u << 30));
  EXPECT_TRUE(c.writer.mayWrite());
}

TEST(RtmpHandshakeTest, AcknowledgementBelowThePreviousRebases) {
  Connection c;
  completeHandshake(c.writer, c.sink);
  QueueProducer producer;
  producer.registerWith(c.writer, 10);
  sendBytes(c, 5000, producer);
  const std::uint32_t sent = c.writer.bytesSent();
  c.writer.onAcknowledgement(4000);
  c.writer.onAcknowledgement(100);  // the peer's counter restarted
  EXPECT_EQ(c.writer.bytesSent(), sent - 4000);
  // From zero: room = 250000 - (bytesSent - 100), no time, everything
  // since the last acknowledgement (nothing) is within the allowance.
  const std::uint32_t rebased = sent - 4000;
  const std::int64_t room = 250000 - std::int64_t(rebased - 100);
  EXPECT_EQ(c.writer.sendLimit(), rebased + std::uint32_t(std::max<std::int64_t>(250000, room - 125000 + 1)));

  // The next acknowledgement counts only what went out since the restart
  // (fewer bytes than the old sequence number), well within a second's
  // rate: everything is acknowledged, so the full window is the limit.
  c.clock.advanceMilliseconds(1000);
  sendBytes(c, 1000, producer);
  const std::uint32_t after = c.writer.bytesSent();
  ASSERT_LT(after - rebased, 4000u);
  c.writer.onAcknowledgement(after);
  EXPECT_EQ(c.writer.sendLimit(), after + 250000);
}

TEST(RtmpHandshakeTest, OutputStopsPastElevenWindowsWithoutAcknowledgement) {
  Connection c;
  completeHandshake(c.writer, c.sink);
  QueueProducer producer;
  producer.registerWith(c.writer, 10);
  c.writer.sendSetChunkSize(4096);
  c.step();
  for (int i = 0; i < 800; ++i) producer.queue.push_back({20, 0, 1, Bytes(4000, 1)});
  c.step();
  const std::uint32_t stopped = c.writer.bytesSent();
  EXPECT_GT(stopped, 2750000u);
  EXPECT_LT(stopped, 2750000u + 4200);
  EXPECT_FALSE(c.writer.mayWrite());
  EXPECT_FALSE(producer.queue.empty());

  // A pending acknowledgement still leaves.
  c.sink.bytes.clear();
  VLMessage* ack = VLMessage::create(4);
  ASSERT_TRUE(ack->append(u32(77).data(), 4));
  ASSERT_TRUE(c.writer.handleEvent({RtmpReaderEvent::kSendAcknowledgement, ack}));
  bool progress = false;
  VLMessage::deleteMessage(c.writer.sendStep(&progress));
  EXPECT_EQ(c.sink.bytes, control(kRtmpAcknowledgement, u32(77)));
  EXPECT_FALSE(c.writer.ackPending());
  EXPECT_FALSE(c.writer.mayWrite());
}

// A peer that shrinks the window and trickles bytes makes an
// acknowledgement due after every read while it does not read ours: the
// acknowledgements are cumulative, so one waiting in the queue takes the
// newer sequence number instead of another message queuing behind it.
TEST(RtmpHandshakeTest, WaitingAcknowledgementTakesTheNewerSequence) {
  Connection c;
  completeHandshake(c.writer, c.sink);
  for (std::uint32_t sequence : {10u, 20u, 30u}) {
    VLMessage* ack = VLMessage::create(4);
    ASSERT_TRUE(ack->append(u32(sequence).data(), 4));
    ASSERT_TRUE(c.writer.handleEvent({RtmpReaderEvent::kSendAcknowledgement, ack}));
  }
  EXPECT_TRUE(c.writer.ackPending());
  c.sink.bytes.clear();
  c.step();
  EXPECT_EQ(c.sink.bytes, control(kRtmpAcknowledgement, u32(30)));
  EXPECT_FALSE(c.writer.ackPending());
}

}  // namespace
