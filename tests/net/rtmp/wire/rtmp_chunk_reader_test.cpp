#include "net/rtmp/wire/rtmp_chunk_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/rtmp/wire/received_bytes_budget.h"
#include "tests/net/rtmp/wire/rtmp_wire_test_support.h"

namespace {

using namespace rtmp_test;

// Records the reader's events as (code, value) pairs, acknowledgements with
// the sequence they carry.
struct EventLog {
  std::vector<std::pair<int, std::uint32_t>> events;
  static bool record(void* context, const RtmpEvent& event) {
    auto& self = *static_cast<EventLog*>(context);
    std::uint32_t value = event.value;
    if (event.message != nullptr) value = event.message->leadingU32();
    self.events.emplace_back(int(event.code), value);
    if (event.code == RtmpReaderEvent::kSendAcknowledgement) VLMessage::deleteMessage(event.message);
    return true;
  }
};

// A reader past the handshake over `chunks`, served `slice` bytes at a time.
struct ReaderFixture {
  RtmpChunkReader reader;
  ByteSource source;
  EventLog log;
  explicit ReaderFixture(const Bytes& chunks, std::size_t slice = 0) {
    source.bytes = serverHandshake();
    source.append(chunks);
    source.slice = slice;
    source.attach(reader);
    reader.setEventFunction(&EventLog::record, &log);
  }
};

Bytes filled(std::size_t n, std::uint8_t seed = 1) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = std::uint8_t(seed + i * 7);
  return bytes;
}

Bytes join(std::initializer_list<Bytes> segments) {
  Bytes out;
  for (const Bytes& p : segments) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RtmpChunkReaderTest, BasicHeaderFormsNameTheSameChunkStream) {
  // A message through the header form under test, then a format-3 chunk in
  // the shortest form of the id: it repeats the first message's header only
  // when both reached the same record.
  const struct {
    Bytes basic;
    std::int32_t id;
  } cases[] = {
      {{0x03}, 3},
      {{0x00, 0x05}, 69},
      {{0x01, 0x05, 0x00}, 69},
      {{0x01, 0x05, 0x01}, 325},
      {{0x01, 0xFF, 0xFF}, 65599},
  };
  for (const auto& c : cases) {
    Bytes first = c.basic;
    const Bytes h = header0(1000, 2, 20, 1);
    first.insert(first.end(), h.begin(), h.end());
    first.insert(first.end(), {'h', 'i'});
    ReaderFixture f(join({first, chunk(c.id, 3, {}, {'y', 'o'})}));
    const std::vector<Sent> expected = {{20, 1, 1000, {'h', 'i'}}, {20, 1, 2000, {'y', 'o'}}};
    EXPECT_EQ(readAll(f.reader), expected) << c.id;
  }
}

TEST(RtmpChunkReaderTest, CompressedHeadersRunTheTimestamp) {
  const Bytes delta40 = {0, 0, 40, 0, 0, 1, 9};
  ReaderFixture f(join({
      chunk(4, 0, header0(1000, 1, 8, 1), {'a'}),
      chunk(4, 3, {}, {'b'}),                // 1000 again: 2000
      chunk(4, 1, delta40, {'c'}),           // 2040, new type
      chunk(4, 3, {}, {'d'}),                // 2080
      chunk(4, 2, {0, 0, 5}, {'e'}),         // 2085
      chunk(4, 0, header0(7, 0, 18, 2)),     // absolute again, empty
  }));
  const std::vector<Sent> expected = {
      {8, 1, 1000, {'a'}}, {8, 1, 2000, {'b'}}, {9, 1, 2040, {'c'}},
      {9, 1, 2080, {'d'}}, {9, 1, 2085, {'e'}}, {18, 2, 7, {}},
  };
  EXPECT_EQ(readAll(f.reader), expected);
}

TEST(RtmpChunkReaderTest, MessagesSpanChunksOfTheChunkSize) {
  const Bytes payload = filled(300);
  const Bytes wire = join({chunk(3, 0, header0(0, 300, 9, 1), Bytes(payload.begin(), payload.begin() + 128)),
                           chunk(3, 3, {}, Bytes(payload.begin() + 128, payload.begin() + 256)),
                           chunk(3, 3, {}, Bytes(payload.begin() + 256, payload.end()))});
  for (std::size_t slice : {0, 1, 7}) {
    ReaderFixture f(wire, slice);
    EXPECT_EQ(readAll(f.reader), (std::vector<Sent>{{9, 1, 0, payload}})) << slice;
    EXPECT_EQ(f.reader.partialBytes(), 0u);
  }
  // Two chunks only: nothing yet.
  ReaderFixture partial(Bytes(wire.begin(), wire.end() - 45));
  EXPECT_TRUE(readAll(partial.reader).empty());
  EXPECT_FALSE(partial.reader.error());
}

TEST(RtmpChunkReaderTest, ExtendedTimestampTravelsWithEveryChunk) {
  const Bytes payload = filled(200);
  Bytes h = header0(0xFFFFFF, 200, 8, 1);
  const Bytes ext = u32(0x12345678);
  h.insert(h.end(), ext.begin(), ext.end());
  const Bytes wire = join({chunk(5, 0, h, Bytes(payload.begin(), payload.begin() + 128)),
                           chunk(5, 3, ext, Bytes(payload.begin() + 128, payload.end()))});
  ReaderFixture f(wire);
  EXPECT_EQ(readAll(f.reader), (std::vector<Sent>{{8, 1, 0x12345678, payload}}));
  EXPECT_FALSE(f.reader.error());
}

TEST(RtmpChunkReaderTest, SetChunkSizeAppliesToTheNextChunk) {
  const Bytes payload = filled(4096);
  ReaderFixture f(join({control(kRtmpSetChunkSize, u32(4096)), chunk(3, 0, header0(1, 4096, 9, 1), payload)}));
  EXPECT_EQ(readAll(f.reader), (std::vector<Sent>{{9, 1, 1, payload}}));
  EXPECT_EQ(f.reader.chunkSize(), 4096);
}

TEST(RtmpChunkReaderTest, AbortDropsTheHalfMessage) {
  const Bytes payload = filled(300);
  ReaderFixture f(join({chunk(5, 0, header0(10, 300, 9, 1), Bytes(payload.begin(), payload.begin() + 128)),
                  control(kRtmpAbortMessage, u32(5)), chunk(5, 0, header0(20, 3, 9, 1), {'n', 'e', 'w'})}));
  EXPECT_EQ(readAll(f.reader), (std::vector<Sent>{{9, 1, 20, {'n', 'e', 'w'}}}));
  EXPECT_EQ(f.reader.partialBytes(), 0u);
}

// A reset in the middle of a chunk (its header, its extended timestamp or
// its payload) leaves a reader that starts the next chunk afresh, not one
// that goes on with the record the reset deleted.
TEST(RtmpChunkReaderTest, AResetMidChunkStartsAtTheNextChunk) {
  const Bytes payload = filled(300);
  const Bytes half = join({chunk(5, 0, header0(0xFFFFFF, 300, 9, 1)), u32(70000), Bytes(payload.begin(), payload.begin() + 100)});
  for (std::size_t cut : {std::size_t(1), std::size_t(6), std::size_t(14), half.size()}) {
    ReaderFixture f(Bytes(half.begin(), half.begin() + std::ptrdiff_t(cut)));
    EXPECT_TRUE(readAll(f.reader).empty()) << cut;
    f.reader.reset();
    EXPECT_EQ(f.reader.partialBytes(), 0u);
    f.source.append(chunk(5, 0, header0(20, 3, 9, 1), {'n', 'e', 'w'}));
    EXPECT_EQ(readAll(f.reader), (std::vector<Sent>{{9, 1, 20, {'n', 'e', 'w'}}})) << cut;
    EXPECT_FALSE(f.reader.error()) << cut;
  }
}

TEST(RtmpChunkReaderTest, AcknowledgesPastHalfTheWindow) {
  // 3073 handshake bytes and one message of 130,000 bytes at chunk size
  // 65536: more than 125,000 arrived.
  const Bytes payload = filled(130000);
  Bytes wire = control(kRtmpSetChunkSize, u32(65536));
  const Bytes first = chunk(3, 0, header0(0, 130000, 9, 1), Bytes(payload.begin(), payload.begin() + 65536));
  const Bytes second = chunk(3, 3, {}, Bytes(payload.begin() + 65536, payload.end()));
  wire = join({wire, first, second});
  ReaderFixture f(wire);
  ASSERT_EQ(readAll(f.reader).size(), 1u);
  f.reader.acknowledgeIfDue(1);
  const std::uint32_t total = 3073 + std::uint32_t(wire.size());
  ASSERT_EQ(f.reader.bytesReceived(), total);
  EXPECT_EQ(f.log.events.back(), std::make_pair(int(RtmpReaderEvent::kSendAcknowledgement), total));
  const std::size_t events = f.log.events.size();
  f.reader.acknowledgeIfDue(1);  // nothing new arrived
  EXPECT_EQ(f.log.events.size(), events);

  // A new window acknowledges at once when already exceeded.
  f.source.append(control(kRtmpWindowAckSize, u32(20)));
  EXPECT_TRUE(readAll(f.reader).empty());
  EXPECT_EQ(f.reader.windowSize(), 20u);
  EXPECT_EQ(f.log.events.back().first, int(RtmpReaderEvent::kSendAcknowledgement));
}

TEST(RtmpChunkReaderTest, HandshakeEvents) {
  RtmpChunkReader reader;
  ByteSource source;
  EventLog log;
  source.bytes = serverHandshake();
  source.attach(reader);
  reader.setEventFunction(&EventLog::record, &log);
  EXPECT_TRUE(readAll(reader).empty());
  const std::vector<std::pair<int, std::uint32_t>> expected = {{6, 3}, {7, 0}, {8, 0}};
  EXPECT_EQ(log.events, expected);

  // Version 1: no handshake, no acknowledgements, chunks right after.
  RtmpChunkReader old;
  ByteSource oldSource;
  EventLog oldLog;
  oldSource.bytes = join({{1}, chunk(3, 0, header0(0, 1, 20, 0), {'x'})});
  oldSource.attach(old);
  old.setEventFunction(&EventLog::record, &oldLog);
  EXPECT_EQ(readAll(old), (std::vector<Sent>{{20, 0, 0, {'x'}}}));
  EXPECT_EQ(oldLog.events, (std::vector<std::pair<int, std::uint32_t>>{{6, 1}, {3, 0}}));
  EXPECT_FALSE(old.sendsAcknowledgements());
}

TEST(RtmpChunkReaderTest, UnusableInputSetsTheErrorFlag) {
  const struct {
    const char* name;
    Bytes bytes;  // after the handshake, unless it starts with a version
    bool withHandshake;
  } cases[] = {
      {"version 4", {4}, false},
      {"version 127", {127}, false},
      {"length above 10 MiB", chunk(3, 0, header0(0, 10 * 1024 * 1024 + 1, 9, 1)), true},
      {"type 7 on chunk stream 2", control(7, u32(1)), true},
      {"chunk size 0", control(kRtmpSetChunkSize, u32(0)), true},
      {"chunk size with the top bit", control(kRtmpSetChunkSize, u32(0x80000080)), true},
      {"chunk size of 3 bytes", control(kRtmpSetChunkSize, {0, 0, 1}), true},
      {"abort of 2 bytes", control(kRtmpAbortMessage, {0, 5}), true},
      {"acknowledgement of 3 bytes", control(kRtmpAcknowledgement, {0, 0, 1}), true},
      {"window of 3 bytes", control(kRtmpWindowAckSize, {0, 0, 1}), true},
      {"peer bandwidth of 4 bytes", control(kRtmpSetPeerBandwidth, u32(5000)), true},
      {"user control of 1 byte", control(kRtmpUserControl, {0}), true},
      {"stream begin without its id", control(kRtmpUserControl, {0, 0, 0, 0, 1}), true},
      {"buffer length without its time", control(kRtmpUserControl, {0, 3, 0, 0, 0, 1, 0, 0, 0}), true},
  };
  for (const auto& c : cases) {
    RtmpChunkReader reader;
    ByteSource source;
    if (c.withHandshake) source.bytes = serverHandshake();
    source.append(c.bytes);
    source.append(chunk(4, 0, header0(0, 1, 20, 0), {'x'}));
    source.attach(reader);
    EXPECT_TRUE(readAll(reader).empty()) << c.name;
    EXPECT_TRUE(reader.error()) << c.name;
  }
}

TEST(RtmpChunkReaderTest, PartialPayloadsFollowTheBytesReceived) {
  // A 10 MiB message announced, one chunk of it sent: memory for that chunk,
  // not for the announcement.
  ReaderFixture one(chunk(3, 0, header0(0, 10 * 1024 * 1024, 9, 1), filled(128)));
  EXPECT_TRUE(readAll(one.reader).empty());
  EXPECT_FALSE(one.reader.error());
  EXPECT_LE(one.reader.partialBytes(), RtmpChunkReader::kPayloadStep);

  // The same on every chunk stream id: the partial messages together hit
  // the bound, and the reader stops there.
  Bytes wire = control(kRtmpSetChunkSize, u32(1));
  for (std::int32_t id = 3; id <= RtmpChunkWriter::kMaxChunkStreamId; ++id) {
    const Bytes c = chunk(id, 0, header0(0, 10 * 1024 * 1024, 9, 1), {1});
    wire.insert(wire.end(), c.begin(), c.end());
  }
  ReaderFixture many(wire);
  EXPECT_TRUE(readAll(many.reader).empty());
  EXPECT_TRUE(many.reader.error());
  EXPECT_LE(many.reader.partialBytes(), RtmpChunkReader::kMaxPartialBytes);

  // A whole 10 MiB message still arrives.
  const Bytes big = filled(10 * 1024 * 1024);
  ReaderFixture whole(join({control(kRtmpSetChunkSize, u32(1 << 20)), chunk(3, 0, header0(0, std::uint32_t(big.size()), 9, 1)),
                      Bytes()}));
  Bytes rest;
  for (std::size_t at = 0; at < big.size(); at += 1 << 20) {
    if (at > 0) rest.push_back(0xC3);
    rest.insert(rest.end(), big.begin() + std::ptrdiff_t(at), big.begin() + std::ptrdiff_t(at + (1 << 20)));
  }
  whole.source.append(rest);
  const std::vector<Sent> got = readAll(whole.reader);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, big);
}

// What the reader holds for the server (partial payloads, and the chunk
// stream records its ids make) is charged to the connection's budget and
// given back as it goes; past the budget the reader fails.
TEST(RtmpChunkReaderTest, PartialPayloadsAndChunkStreamRecordsAreChargedToTheBudget) {
  ReceivedBytesBudget* budget = ReceivedBytesBudget::create(256 * 1024);
  {
    // One byte of a two-byte message on every chunk stream id.
    Bytes wire = control(kRtmpSetChunkSize, u32(1));
    for (std::int32_t id = 3; id <= RtmpChunkWriter::kMaxChunkStreamId; ++id) {
      const Bytes c = chunk(id, 0, header0(0, 2, 9, 1), {1});
      wire.insert(wire.end(), c.begin(), c.end());
    }
    ReaderFixture many(wire);
    many.reader.setBudget(budget);
    EXPECT_TRUE(readAll(many.reader).empty());
    EXPECT_TRUE(many.reader.error());
    EXPECT_LE(budget->held(), budget->limit());
    many.reader.reset();
    EXPECT_EQ(budget->held(), 0u);
  }
  {
    // A whole message: its payload is no longer the reader's; the record of
    // its chunk stream stays until the reader lets go.
    ReaderFixture whole(join({chunk(3, 0, header0(0, 300, 9, 1), filled(128)), {0xC3}, filled(128), {0xC3}, filled(44)}));
    whole.reader.setBudget(budget);
    EXPECT_EQ(readAll(whole.reader).size(), 1u);
    EXPECT_FALSE(whole.reader.error());
    EXPECT_GT(budget->held(), 0u);
    EXPECT_LT(budget->held(), 1024u);
    whole.reader.setBudget(nullptr);
    EXPECT_EQ(budget->held(), 0u);
  }
  budget->release();
}

}  // namespace
