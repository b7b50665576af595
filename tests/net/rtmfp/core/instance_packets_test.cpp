// Tests of the packet framing: datagram input down to the chunks, packet
// building, sealing and the scrambled session id.
#include <gtest/gtest.h>

#include <vector>

#include "net/rtmfp/core/instance.h"
#include "tests/net/rtmfp/core/core_test_support.h"

namespace {

using rtmfp_test::Bytes;
using rtmfp_test::datagramFor;
using rtmfp_test::InstanceFixture;
using rtmfp_test::RecordingSession;

// The session pointer is borrowed: registered() gives up the creator's reference, and the one the
// instance's table took at registration keeps the session alive.
struct Received {
  RecordingSession* session;
  std::uint32_t id;
};

Received registered(InstanceFixture& f) {
  auto* session = new RecordingSession(f.instance);
  const std::uint32_t id = f.instance->registerSession(session);
  session->release();
  return {session, id};
}

void deliver(InstanceFixture& f, const Bytes& datagram) {
  f.instance->onPacket(datagram.data(), std::uint32_t(datagram.size()), nullptr, 0, 1);
}

TEST(RtmfpPacketInputTest, ShortAndUnknownDatagramsAreDropped) {
  InstanceFixture f;
  const Received r = registered(f);
  // Three bytes cannot hold the four-byte session id, and an id missing from the table has no
  // session to decrypt for. Both datagrams end before the crypto is called, hence the two zero
  // counts.
  deliver(f, {std::uint8_t(r.id), 0, 0});
  EXPECT_EQ(f.crypto.decryptions, 0);
  deliver(f, datagramFor(r.id + 40, {0x00, 0x10, 0x00, 0x00}));
  EXPECT_EQ(f.crypto.decryptions, 0);

  // Four bytes: the id is the first word alone, and 0 bytes are decrypted.
  deliver(f, {std::uint8_t(r.id), 0, 0, 0});
  EXPECT_EQ(f.crypto.decryptions, 1);
  EXPECT_EQ(f.crypto.lastCiphertextLength, 0u);
  // The id matched, so decryption ran, but an empty plaintext lacks even the flags byte and the
  // session gets no packet.
  EXPECT_EQ(r.session->packets, 0);
  EXPECT_TRUE(f.platform.work.empty());
  EXPECT_TRUE(f.platform.written.empty());
}

TEST(RtmfpPacketInputTest, HeaderAndChunks) {
  struct Case {
    const char* name;
    Bytes plaintext;
    bool dispatched;
    std::vector<rtmfp_test::ReadChunk> chunks;
    // What the session is told when the walk over the chunks ends: 0 if too few bytes remain for a
    // three-byte chunk header, otherwise the type of the chunk whose length does not fit. The -1
    // rows are never compared.
    int endType;
  };
  // Flag 0x08 announces a two-byte timestamp and 0x04 a two-byte echo, so 0x0C needs four more
  // bytes: 01 02 03 leaves the echo one short and the packet is dropped. In the overrun row chunk
  // 0x11 claims five bytes with two left; the walk stops there, but chunk 0x10 before it is still
  // delivered.
  const Case cases[] = {
      {"flags_only", {0x00}, true, {}, 0},
      {"timestamp_cut_short", {0x08}, false, {}, -1},
      {"echo_cut_short", {0x0C, 0x01, 0x02, 0x03}, false, {}, -1},
      {"timestamp_and_echo_then_chunk", {0x0C, 0x01, 0x02, 0x03, 0x04, 0x10, 0x00, 0x01, 0xAA}, true,
       {{0x10, {0xAA}}}, 0},
      {"empty_chunk_advances_three", {0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x01, 0xBB}, true,
       {{0x01, {}}, {0x02, {0xBB}}}, 0},
      {"overrun_stops_after_earlier_chunks", {0x01, 0x10, 0x00, 0x01, 0xAA, 0x11, 0x00, 0x05, 0x01, 0x02}, true,
       {{0x10, {0xAA}}}, 0x11},
      {"padding_ends_cleanly", {0x01, 0x10, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, true, {{0x10, {}}}, 0xFF},
      {"trailing_two_bytes", {0x01, 0x10, 0x00, 0x00, 0x4C, 0x00}, true, {{0x10, {}}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstanceFixture f;
    const Received r = registered(f);
    deliver(f, datagramFor(r.id, c.plaintext));
    ASSERT_EQ(r.session->packets, c.dispatched ? 1 : 0);
    if (!c.dispatched) continue;
    EXPECT_EQ(r.session->lastSessionId, r.id);
    ASSERT_EQ(r.session->chunks.size(), c.chunks.size());
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(r.session->chunks[i].type, c.chunks[i].type);
      EXPECT_EQ(r.session->chunks[i].body, c.chunks[i].body);
    }
    EXPECT_EQ(r.session->endType, c.endType);
    EXPECT_EQ(f.instance->packetFlags(), c.plaintext[0]);
  }
}

TEST(RtmfpPacketInputTest, TimestampsAreReadAndUndecryptablePacketsReported) {
  InstanceFixture f;
  const Received r = registered(f);
  deliver(f, datagramFor(r.id, {0x0C, 0x12, 0x34, 0xAB, 0xCD}));
  EXPECT_EQ(f.instance->packetTimestamp(), 0x1234u);
  EXPECT_EQ(f.instance->packetTimestampEcho(), 0xABCDu);

  // With the real profile on, these sixteen bytes fail to decrypt. The session hears of it through
  // a separate counter, while packets stays at 1 from the delivery above.
  f.crypto.plain = false;
  deliver(f, datagramFor(r.id, Bytes(16, 0x5A)));
  EXPECT_EQ(r.session->undecryptable, 1);
  EXPECT_EQ(r.session->packets, 1);
}

TEST(RtmfpPacketOutputTest, ChunkLimitHoldsAndAbandonRestores) {
  InstanceFixture f;
  const Bytes body(1193, 0x42);
  f.instance->startPacket(1195, false);
  EXPECT_EQ(f.instance->chunkLimit(), 1195u);
  ASSERT_TRUE(f.instance->startChunk(0x10));
  // The limit also covers the chunk's three-byte header, so 1195 - 3 leaves 1192 bytes of body. An
  // append that does not fit is refused whole: the body length is still 0 afterwards.
  EXPECT_FALSE(f.instance->appendChunkBytes(body.data(), 1193));
  EXPECT_EQ(f.instance->chunkBodyLength(), 0u);
  ASSERT_TRUE(f.instance->appendChunkBytes(body.data(), 1192));
  EXPECT_FALSE(f.instance->appendChunkBytes(body.data(), 1));
  EXPECT_FALSE(f.instance->startChunk(0x11));
  EXPECT_FALSE(f.instance->startChunk(256));
  EXPECT_FALSE(f.instance->appendBytes(nullptr, 1));
  // Abandoning takes back the header along with the body, so chunk 0x11 starts where 0x10 did and
  // the sent bytes show no trace of 0x10.
  ASSERT_TRUE(f.instance->abandonChunk());

  ASSERT_TRUE(f.instance->startChunk(0x11));
  ASSERT_TRUE(f.instance->appendChunkVLU(300));
  // The clock moves after startPacket, so the timestamp of 250 below (1003 / 4, rounded down)
  // shows that it is taken when the packet is finished.
  f.platform.now = 1003;
  ASSERT_TRUE(f.instance->finishPacket(nullptr, 0));
  EXPECT_FALSE(f.instance->isPacketOpen());
  EXPECT_FALSE(f.instance->startChunk(0x10));
  EXPECT_FALSE(f.instance->abandonChunk());
  EXPECT_FALSE(f.instance->finishPacket(nullptr, 0));

  const Bytes sent(f.instance->datagram() + 4, f.instance->datagram() + f.instance->datagramLength());
  // Flags, timestamp 0x00FA, then chunk 0x11 with length 2. The VLU of 300 is 2 * 128 + 44: 0x82
  // is the 2 with the continuation bit, 0x2C the 44.
  EXPECT_EQ(sent, (Bytes{0x08, 0x00, 250, 0x11, 0x00, 0x02, 0x82, 0x2C}));
}

TEST(RtmfpPacketOutputTest, StartupModeAllowsFiveThousandBytes) {
  InstanceFixture f;
  const Bytes body(5000, 0x01);
  f.instance->startPacket(100, true);
  EXPECT_EQ(f.instance->chunkLimit(), 5000u);
  ASSERT_TRUE(f.instance->appendBytes(body.data(), 4999));
  EXPECT_FALSE(f.instance->appendBytes(body.data(), 2));
  ASSERT_TRUE(f.instance->appendBytes(body.data(), 1));
  f.instance->setPacketTimestampEcho(0x1234);
  f.instance->addPacketFlags(RTMFP::Instance::kFlagTimestampEcho);
  ASSERT_TRUE(f.instance->finishPacket(nullptr, 0));
  // The id takes 4 bytes; flags, timestamp and echo take 5 and come on top of the 5000 allowed for
  // chunks. The flags byte 0x0F is 0x08 for the timestamp, 0x04 for the echo and 0x03 from startup
  // mode.
  EXPECT_EQ(f.instance->datagramLength(), 4u + 5u + 5000u);
  EXPECT_EQ(f.instance->datagram()[4], 0x0F);
  EXPECT_EQ(f.instance->datagram()[7], 0x12);
}

TEST(RtmfpPacketOutputTest, TimestampIsTheClockOverFourWrapping) {
  struct Case {
    std::uint32_t now;
    std::uint16_t timestamp;
  };
  // The quotient is rounded down and cut to 16 bits: 262144 / 4 is 65536, which wraps to 0, while
  // one millisecond earlier gives 65535, the highest value.
  const Case cases[] = {{1003, 250}, {3, 0}, {4 * 65536, 0}, {4 * 65536 + 7, 1}, {4 * 65536 - 1, 0xFFFF}};
  for (const Case& c : cases) {
    InstanceFixture f;
    f.platform.now = c.now;
    f.instance->startPacket(1000, false);
    ASSERT_TRUE(f.instance->finishPacket(nullptr, 0));
    const std::uint8_t* plain = f.instance->datagram() + 4;
    EXPECT_EQ(plain[1] << 8 | plain[2], c.timestamp) << c.now;
  }
}

TEST(RtmfpPacketOutputTest, ScrambledIdReadsBackAndSealedPacketsRoundTrip) {
  for (bool plain : {true, false}) {
    for (std::uint32_t farId : {0u, 1u, 0x01020304u, 0xFFFFFFFFu}) {
      InstanceFixture f;
      f.crypto.plain = plain;
      f.instance->startPacket(1000, false);
      ASSERT_TRUE(f.instance->finishPacket(nullptr, farId));
      // Plain packets are 7 bytes: the scrambling covers zeros past the end.
      EXPECT_EQ(f.instance->datagramLength(), plain ? 7u : 20u);
      EXPECT_EQ(RTMFP::Instance::unscrambleSessionId(f.instance->datagram(), f.instance->datagramLength()), farId)
          << farId;
    }
  }

  // A full round trip through the real profile under the startup key.
  InstanceFixture f;
  f.crypto.plain = false;
  const Received r = registered(f);
  const Bytes body(1188, 0x33);
  f.instance->startPacket(1195, false);
  ASSERT_TRUE(f.instance->startChunk(0x10));
  ASSERT_TRUE(f.instance->appendChunkBytes(body.data(), std::uint32_t(body.size())));
  ASSERT_TRUE(f.instance->finishPacket(nullptr, r.id));
  const Bytes datagram(f.instance->datagram(), f.instance->datagram() + f.instance->datagramLength());
  deliver(f, datagram);
  ASSERT_EQ(r.session->packets, 1);
  ASSERT_EQ(r.session->chunks.size(), 1u);
  EXPECT_EQ(r.session->chunks[0].body, body);
  // Header and chunk come to 3 + 3 + 1188 = 1194 bytes, not a multiple of the 16-byte block.
  // Sealing pads with 0xFF, and the walk ends on that padding.
  EXPECT_EQ(r.session->endType, 0xFF);
}

}  // namespace
