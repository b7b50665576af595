/*
 * Checks how queued messages become chunks: which producer is asked next, how far a header
 * shrinks, where a payload is cut and which control messages go in between. The first tests pull
 * whole messages with nextWholeMessage and need neither handshake nor sink. Those that look at
 * chunks start from a writer past its handshake, queue messages on a producer, step the writer
 * until it makes no progress, then compare the finished messages or the sink's bytes. The last one
 * feeds those bytes to a reader, whose acknowledgements go back to the writer.
 */
#include "net/rtmp/wire/rtmp_chunk_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/net/rtmp/wire/rtmp_wire_test_support.h"

namespace {

using namespace rtmp_test;

// A writer past its handshake with an emptied sink, so offset 0 is the first byte of the first
// chunk. The writer holds the sink's address as its context, so a fixture has to stay where it was
// built.
struct WriterFixture {
  RtmpChunkWriter writer;
  ByteSink sink;
  WriterFixture() {
    sink.attach(writer);
    completeHandshake(writer, sink);
  }
};

TEST(RtmpChunkWriterTest, IdsTakeTheLowestFreeNumber) {
  RtmpChunkWriter writer;
  QueueProducer producer;
  RtmpChunkStream* a = producer.registerWith(writer, 10);
  RtmpChunkStream* b = producer.registerWith(writer, 10);
  EXPECT_EQ(a->m_id, 3);
  EXPECT_EQ(b->m_id, 4);
  writer.removeChunkStream(a);
  EXPECT_EQ(producer.registerWith(writer, 10)->m_id, 5);  // 3 not swept yet
  void* owner = nullptr;
  EXPECT_EQ(writer.nextWholeMessage(&owner), nullptr);  // a scheduling call sweeps
  EXPECT_EQ(producer.registerWith(writer, 10)->m_id, 3);
}

TEST(RtmpChunkWriterTest, WholeMessagesNameTheirProducer) {
  RtmpChunkWriter writer;
  QueueProducer commands;
  QueueProducer audio;
  commands.registerWith(writer, RtmpChunkWriter::kCommandWeight);
  audio.registerWith(writer, RtmpChunkWriter::kAudioWeight, 0);
  commands.queue.push_back({20, 0, 1, {1}});
  audio.queue.push_back({8, 1, 2, {2}});
  writer.sendWindowAckSize(5000);
  void* owner = &writer;
  std::vector<std::pair<std::uint8_t, void*>> got;
  while (VLMessage* m = writer.nextWholeMessage(&owner)) {
    got.emplace_back(m->type(), owner);
    VLMessage::deleteMessage(m);
  }
  // The window size was queued last but comes out first, ahead of what the producers hold.
  const std::vector<std::pair<std::uint8_t, void*>> expected = {
      {kRtmpWindowAckSize, &writer}, {20, &commands}, {8, &audio}};
  EXPECT_EQ(got, expected);
}

// Ping answers of a peer that pings faster than ours go out: one waits at
// most, carrying the newest time; other User Control events each keep
// their own message.
TEST(RtmpChunkWriterTest, OnePingAnswerWaitsWithTheNewestTime) {
  RtmpChunkWriter writer;
  const auto ping = [&](std::uint32_t time) {
    const std::uint8_t answer[6] = {0, 7, std::uint8_t(time >> 24), std::uint8_t(time >> 16), std::uint8_t(time >> 8),
                                    std::uint8_t(time)};
    writer.sendUserControl(answer, 6);
  };
  const auto waiting = [&] {
    std::vector<Sent> got;
    void* owner = nullptr;
    while (VLMessage* m = writer.nextWholeMessage(&owner)) {
      got.push_back(describe(*m));
      VLMessage::deleteMessage(m);
    }
    return got;
  };
  const std::uint8_t bufferLength[10] = {0, 3, 0, 0, 0, 1, 0, 0, 0x0B, 0xB8};
  ping(0);
  writer.sendUserControl(bufferLength, 10);
  for (std::uint32_t time = 1; time <= 100000; ++time) ping(time);
  // 100000 is 0x000186A0, written high byte first after the two-byte event type 7.
  const Bytes newest = {0, 7, 0, 1, 0x86, 0xA0};
  // The answer keeps the place that ping(0) took, ahead of the buffer length event, although its
  // time was replaced after that event was queued.
  EXPECT_EQ(waiting(), (std::vector<Sent>{{kRtmpUserControl, 0, 0, newest},
                                          {kRtmpUserControl, 0, 0, Bytes(bufferLength, bufferLength + 10)}}));
  // Once that answer went, the next ping is answered again.
  ping(5);
  EXPECT_EQ(waiting(), (std::vector<Sent>{{kRtmpUserControl, 0, 0, {0, 7, 0, 0, 0, 5}}}));
}

// A header leaves out what the previous message on the chunk stream already told. In the steady
// case 1000 goes out in full (0), 1040 brings a new delta of 40 with the same length and type (2),
// and 1080 repeats that delta (3). A new length needs format 1. A new stream id or a timestamp
// that goes back needs the full header, since a delta can express neither.
TEST(RtmpChunkWriterTest, HeadersCompressAgainstThePreviousMessage) {
  // First byte of each message's first chunk: the format in its top bits.
  const struct {
    const char* name;
    std::vector<Sent> messages;
    std::vector<std::uint8_t> formats;
  } cases[] = {
      {"steady timestamps", {{9, 1, 1000, {1}}, {9, 1, 1040, {2}}, {9, 1, 1080, {3}}}, {0, 2, 3}},
      {"after timestamp 0", {{9, 1, 0, {1}}, {9, 1, 40, {2}}}, {0, 0}},
      {"going back", {{9, 1, 1000, {1}}, {9, 1, 900, {2}}}, {0, 0}},
      {"new length", {{9, 1, 1000, {1}}, {9, 1, 1040, {2, 2}}}, {0, 1}},
      {"new stream id", {{9, 1, 1000, {1}}, {9, 2, 1040, {2}}}, {0, 0}},
  };
  for (const auto& c : cases) {
    WriterFixture f;
    QueueProducer producer;
    producer.registerWith(f.writer, 10);
    std::vector<std::uint8_t> formats;
    for (const Sent& m : c.messages) {
      producer.queue.push_back(m);
      // Only the sink is emptied; the writer keeps its memory of the previous message, which the
      // next header is compressed against.
      f.sink.bytes.clear();
      EXPECT_EQ(drain(f.writer), std::vector<Sent>{m}) << c.name;
      formats.push_back(f.sink.bytes.at(0) >> 6);
    }
    EXPECT_EQ(formats, c.formats) << c.name;
  }
}

// Ids up to 63 fit in the first byte. From 64 on, id - 64 follows in one byte (319 gives 255), and
// from 320 in two with the low byte first: 320 - 64 = 256 gives 0, 1. The format bits are 0
// because each message is the first on its stream.
TEST(RtmpChunkWriterTest, ChunkStreamIdsInTheirWireForms) {
  const struct {
    std::int32_t id;
    Bytes basic;
  } cases[] = {{63, {63}}, {64, {0x00, 0}}, {319, {0x00, 255}}, {320, {0x01, 0, 1}}};
  for (const auto& c : cases) {
    WriterFixture f;
    QueueProducer producer;
    // Ids are handed out from 3 upward, so registering until the wanted one appears occupies those
    // below it.
    RtmpChunkStream* last = nullptr;
    while (last == nullptr || last->m_id < c.id) last = producer.registerWith(f.writer, 10);
    ASSERT_EQ(last->m_id, c.id);
    f.writer.removeChunkStream(last);  // leave one record with the id wanted
    void* owner = nullptr;
    // Sweeps the removed record. Without this call its id would still be taken and the next
    // registration would get c.id + 1.
    EXPECT_EQ(f.writer.nextWholeMessage(&owner), nullptr);
    // A separate producer makes sure the one message leaves on the id under test; the streams
    // registered above share a producer with an empty queue.
    QueueProducer mine;
    mine.queue.push_back({20, 0, 5, {7}});
    ASSERT_EQ(mine.registerWith(f.writer, 10)->m_id, c.id);
    f.sink.bytes.clear();
    EXPECT_EQ(drain(f.writer).size(), 1u);
    EXPECT_EQ(Bytes(f.sink.bytes.begin(), f.sink.bytes.begin() + std::ptrdiff_t(c.basic.size())), c.basic) << c.id;
  }
}

TEST(RtmpChunkWriterTest, PayloadIsCutAtTheChunkSize) {
  WriterFixture f;
  QueueProducer producer;
  producer.registerWith(f.writer, 10);
  Bytes payload(300);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = std::uint8_t(i);
  producer.queue.push_back({9, 1, 7, payload});
  ASSERT_EQ(drain(f.writer).size(), 1u);
  // 12 header bytes + 128, then 1 + 128, then 1 + 44.
  const Bytes& out = f.sink.bytes;
  ASSERT_EQ(out.size(), 12u + 128 + 1 + 128 + 1 + 44);
  // 0xC3 is format 3 in the top bits (0xC0) with chunk stream id 3. The second chunk starts at 12
  // + 128 = 140, the third at 140 + 1 + 128 = 269.
  EXPECT_EQ(out[140], 0xC3);
  EXPECT_EQ(out[269], 0xC3);
  EXPECT_EQ(Bytes(out.begin() + 270, out.end()), Bytes(payload.begin() + 256, payload.end()));
}

TEST(RtmpChunkWriterTest, AudioRaisesTheChunkSizeAfterItsFirstChunk) {
  WriterFixture f;
  QueueProducer producer;
  producer.registerWith(f.writer, RtmpChunkWriter::kAudioWeight, 0);
  producer.queue.push_back({8, 1, 7, Bytes(400, 0xAA)});
  ASSERT_EQ(drain(f.writer).size(), 1u);
  // First chunk 12 + 128; Set Chunk Size 400 on chunk stream 2 (12 + 4);
  // then the remaining 272 bytes in one format-3 chunk.
  const Bytes& out = f.sink.bytes;
  ASSERT_EQ(out.size(), 140u + 16 + 1 + 272);
  // A full header on chunk stream 2: timestamp 0, length 4, type 1, stream id 0, then 400 as
  // 0x0190. It may stand between two chunks of the audio message because it travels on another
  // chunk stream. At 128 bytes a chunk the 400 bytes would have needed four chunks instead of two.
  EXPECT_EQ(Bytes(out.begin() + 140, out.begin() + 156),
            (Bytes{0x02, 0, 0, 0, 0, 0, 4, 1, 0, 0, 0, 0, 0, 0, 1, 0x90}));
  EXPECT_EQ(out[156], 0xC3);
  EXPECT_EQ(f.writer.chunkSize(), 400);
}

TEST(RtmpChunkWriterTest, ExtendedTimestampOnEveryChunk) {
  WriterFixture f;
  QueueProducer producer;
  producer.registerWith(f.writer, 10);
  producer.queue.push_back({9, 1, 0x01000000, Bytes(200, 1)});
  ASSERT_EQ(drain(f.writer).size(), 1u);
  const Bytes& out = f.sink.bytes;
  ASSERT_EQ(out.size(), 12u + 4 + 128 + 1 + 4 + 72);
  EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 4), (Bytes{0xFF, 0xFF, 0xFF}));
  // The first chunk takes 1 + 11 + 4 + 128 = 144 bytes, so byte 144 is the second chunk's basic
  // header and the repeated timestamp follows at 145.
  EXPECT_EQ(Bytes(out.begin() + 145, out.begin() + 149), u32(0x01000000));
}

TEST(RtmpChunkWriterTest, IdleProducerIsAskedOncePerSchedulingCall) {
  WriterFixture f;
  QueueProducer idle;
  QueueProducer busy;
  // The idle stream outweighs the busy one 1000 to 1, so a scheduler that returned to it within
  // one call would push the count above 2.
  idle.registerWith(f.writer, 1000);
  busy.registerWith(f.writer, 1);
  busy.queue.push_back({20, 0, 5, Bytes(10, 1)});
  ASSERT_EQ(drain(f.writer).size(), 1u);
  // One call for the chunk, one for the step that found nothing more.
  EXPECT_EQ(idle.empty, 2);
}

TEST(RtmpChunkWriterTest, InterleavingFollowsTheWeights) {
  WriterFixture f;
  QueueProducer audio;
  QueueProducer video;
  audio.registerWith(f.writer, RtmpChunkWriter::kAudioWeight, 0);
  video.registerWith(f.writer, RtmpChunkWriter::kVideoWeight, 1);
  // One-chunk messages: 404 audio (chunk size stays 128: 100 bytes), 4 video.
  for (int i = 0; i < 404; ++i) audio.queue.push_back({8, 1, std::uint32_t(1000 + i), Bytes(100, 1)});
  for (int i = 0; i < 4; ++i) video.queue.push_back({9, 1, std::uint32_t(1000 + i), Bytes(100, 2)});
  const std::vector<Sent> order = drain(f.writer);
  ASSERT_EQ(order.size(), 408u);
  int videoBefore = 0;
  // 404 to 4 is 101 to 1, so the first 202 messages should hold about two video ones. None would
  // mean video waits for audio to run dry; all four would mean the weights are ignored.
  for (std::size_t i = 0; i < 202; ++i) videoBefore += order[i].type == 9 ? 1 : 0;
  EXPECT_GE(videoBefore, 1);
  EXPECT_LE(videoBefore, 3);
}

TEST(RtmpChunkWriterTest, WithdrawnStreamMidMessageSendsAbort) {
  WriterFixture f;
  QueueProducer producer;
  RtmpChunkStream* stream = producer.registerWith(f.writer, 10);
  producer.queue.push_back({9, 1, 5, Bytes(300, 1)});
  bool progress = false;
  // Null because the message is unfinished: 128 of its 300 bytes went out.
  EXPECT_EQ(f.writer.sendStep(&progress), nullptr);  // first chunk out
  f.writer.removeChunkStream(stream);
  f.sink.bytes.clear();
  EXPECT_TRUE(drain(f.writer).empty());
  // The remaining 172 bytes are never sent. The abort names chunk stream 3, so that the peer drops
  // the part it already holds.
  EXPECT_EQ(f.sink.bytes, control(kRtmpAbortMessage, u32(3)));
}

// A producer that withdraws another chunk stream (whose owner may then
// free its context) while the writer is scheduling: the withdrawn stream's
// producer is not asked in that call or after.
TEST(RtmpChunkWriterTest, StreamWithdrawnDuringSchedulingIsNotAsked) {
  WriterFixture f;
  struct Withdrawer {
    RtmpChunkWriter* writer = nullptr;
    RtmpChunkStream* victim = nullptr;
    static VLMessage* produce(void* context, std::int32_t, std::uint32_t*, std::uint32_t*) {
      auto& self = *static_cast<Withdrawer*>(context);
      if (self.victim != nullptr) self.writer->removeChunkStream(self.victim);
      // Cleared so that a later call doesn't hand the writer a record it has already been told to
      // remove.
      self.victim = nullptr;
      return nullptr;
    }
  } withdrawer;
  auto* first = new RtmpChunkStream;
  first->setProducer(&Withdrawer::produce, &withdrawer);
  // The test relies on this stream being asked before the victim, so it is registered first and
  // with the same weight.
  f.writer.addChunkStream(first, 10, 2);
  QueueProducer victim;
  withdrawer.writer = &f.writer;
  withdrawer.victim = victim.registerWith(f.writer, 10);
  victim.queue.push_back({20, 0, 5, Bytes(10, 1)});
  EXPECT_TRUE(drain(f.writer).empty());
  EXPECT_EQ(victim.queue.size(), 1u);
  EXPECT_EQ(victim.empty, 0);
}

// Writer into reader: random messages on a few chunk streams with random
// stream ids, wrapping timestamps, lengths up to 1 MB, chunk size changes
// and weights, through a sink that takes odd amounts, come out as they
// went in, in order per chunk stream.
TEST(RtmpChunkWriterTest, RandomMessagesRoundTripThroughTheReader) {
  // The fixed seed makes a failing run repeat exactly.
  std::mt19937 random(98);
  RtmpChunkWriter writer;
  ByteSink sink;
  sink.attach(writer);
  completeHandshake(writer, sink);
  constexpr int kStreams = 5;
  QueueProducer producers[kStreams];
  const std::uint32_t weights[kStreams] = {100, 1, 10, 10, 1000};
  std::vector<Sent> sent[kStreams];
  for (int s = 0; s < kStreams; ++s) {
    producers[s].registerWith(writer, weights[s], s % 4);
    // Starts at most 4351 below 2^32, so steps of up to 99999 soon carry it past zero.
    std::uint32_t timestamp = 0xFFFFFF00u - std::uint32_t(random() % 4096);
    for (int i = 0; i < 40; ++i) {
      std::size_t length = random() % 3 == 0 ? random() % 1048577 : random() % 600;
      // Each stream opens with an empty message, which still needs a chunk for its header.
      if (i == 0) length = 0;
      Bytes payload(length);
      for (auto& b : payload) b = std::uint8_t(random());
      timestamp += random() % 4 == 0 ? 0 : std::uint32_t(random() % 100000);
      const std::uint8_t types[] = {8, 9, 18, 20, 23, 40};
      Sent m{types[random() % 6], std::uint32_t(random() % 3 == 0 ? random() % 0x1000000 : 1), timestamp, payload};
      sent[s].push_back(m);
      producers[s].queue.push_back(m);
    }
  }
  // The reader stands for the peer: its acknowledgements reach the writer.
  RtmpChunkReader reader;
  ByteSource source;
  // completeHandshake dropped the writer's own handshake from the sink, and the reader expects a
  // server's before any chunk.
  source.bytes = serverHandshake();
  source.attach(reader);
  reader.setEventFunction(
      [](void* context, const RtmpEvent& event) {
        if (event.code != RtmpReaderEvent::kSendAcknowledgement) return true;
        // Some 35 MB go through here, far more than the writer sends unacknowledged, so without
        // this call it would stop for good.
        static_cast<RtmpChunkWriter*>(context)->onAcknowledgement(event.message->leadingU32());
        VLMessage::deleteMessage(event.message);
        return true;
      },
      &writer);
  std::vector<Sent> received;
  bool finished = false;
  // The bound turns a stalled connection into a failed assertion instead of an endless loop.
  for (int round = 0; round < 100000 && !finished; ++round) {
    if (round % 50 == 7) writer.sendSetChunkSize(std::uint32_t(1 + random() % 70000));
    // At most 8999 bytes a round, so writes break off at arbitrary places, inside headers too.
    sink.room = std::int64_t(random() % 9000);
    // A full sink still counts as progress: the engine would flush it.
    bool progress = true;
    while (progress && sink.room > 0) VLMessage::deleteMessage(writer.sendStep(&progress));
    source.append(sink.bytes);
    sink.bytes.clear();
    for (Sent& m : readAll(reader)) received.push_back(std::move(m));
    ASSERT_FALSE(reader.error());
    reader.acknowledgeIfDue(1);
    bool left = false;
    for (const auto& p : producers) left = left || !p.queue.empty();
    // Empty queues alone are not enough: the last messages may still be partly inside the writer
    // or the reader.
    finished = !left && received.size() == kStreams * 40u;
  }
  ASSERT_TRUE(finished) << received.size() << " messages arrived, " << writer.bytesSent() << " bytes sent, gate "
                        << writer.mayWrite();
  // The index of the next message expected from each stream. A received message carries no chunk
  // stream id, so it is compared with those next ones only: streams may interleave freely, but
  // order within one must hold.
  std::size_t matched[kStreams] = {};
  for (const Sent& m : received) {
    bool found = false;
    for (int s = 0; s < kStreams && !found; ++s) {
      if (matched[s] < sent[s].size() && sent[s][matched[s]] == m) {
        ++matched[s];
        found = true;
      }
    }
    ASSERT_TRUE(found) << "a message came out that did not go in (type " << int(m.type) << ")";
  }
  for (int s = 0; s < kStreams; ++s) EXPECT_EQ(matched[s], sent[s].size()) << s;
}

}  // namespace
