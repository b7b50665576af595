// The appended byte stream and its FLV tag reader: probing, tags split over
// appends, seek points, resets and time rebasing, end of sequence, hostile
// headers and sizes, and a clip Debian ffmpeg encodes appended in random
// pieces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "media/message/vl_message.h"
#include "net/rtmp/stream/byte_stream.h"
#include "tests/net/rtmp/stream/stream_test_support.h"

namespace stream_test {
namespace {

// Feeds hand-built FLV bytes to a ByteStream and checks what comes out on the owner's side.
// flvHeader and flvTag build the input, append and appendRange push it in whole or in pieces, and
// RecordingOwner keeps the messages and seek points in order of arrival, copied into plain values
// that compare and print. Message times are relative to a base the stream sets, while seek points
// carry the tag's own time. The last test compares a real encoded clip appended whole with the
// same clip in pieces.
struct Msg {
  std::uint8_t type;
  std::uint32_t time;
  Bytes payload;
  std::uint8_t endMark;
  bool operator==(const Msg&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. The payload is given
// by its size only, and the casts to int keep the 8-bit fields from being printed as characters.
void PrintTo(const Msg& m, std::ostream* os) {
  *os << "{type " << int(m.type) << ", time " << m.time << ", " << m.payload.size() << " bytes, mark "
      << int(m.endMark) << "}";
}

// The time is the tag's own, not rebased, and the offset is that of the tag's first byte, counted
// from the start of the file header.
struct SeekPoint {
  std::uint32_t time;
  std::uint64_t offset;
  bool operator==(const SeekPoint&) const = default;
};

void PrintTo(const SeekPoint& p, std::ostream* os) { *os << "{" << p.time << " ms @ " << p.offset << "}"; }

class RecordingOwner : public ByteStreamOwner {
 public:
  // The message belongs to the owner once it is handed over, so its bytes are copied before it is
  // deleted; the recorded values stay valid after that.
  void takeAppendedMessage(VLMessage* m) override {
    messages.push_back({m->type(), m->timestamp(), Bytes(m->data(), m->data() + m->length()), m->m_endMark});
    VLMessage::deleteMessage(m);
  }
  std::uint32_t appendedStreamId() override { return 7; }
  void onSeekPoint(std::uint32_t time, std::uint64_t offset) override {
    seekPoints.push_back({time, offset});
    // The point is recorded first, so it stays in the list whatever the handler does to the
    // stream.
    if (onSeek) onSeek();
  }
  std::vector<Msg> messages;
  std::vector<SeekPoint> seekPoints;
  // Optional hook that runs inside the stream's own processing, which lets a test call back into
  // the stream from there.
  std::function<void()> onSeek;
};

// The first tag starts at dataOffset + 4, because the 4-byte previous tag size follows the header:
// 13 for the default offset of 9.
Bytes flvHeader(std::uint8_t flags, std::uint32_t dataOffset = 9) {
  Bytes out = {'F', 'L', 'V', 1, flags, std::uint8_t(dataOffset >> 24), std::uint8_t(dataOffset >> 16),
               std::uint8_t(dataOffset >> 8), std::uint8_t(dataOffset)};
  // Pads up to the offset the header claims. An offset such as 0xFFFFFFFF is only written into its
  // field, so the test does not allocate gigabytes to match it.
  if (dataOffset > 9 && dataOffset < 100000) out.resize(dataOffset, 0);
  out.insert(out.end(), 4, 0);  // previous tag size 0
  return out;
}

// A whole tag takes 11 header bytes, the data and a 4-byte trailer, so one data byte gives 16
// bytes in all. The time is stored as its low 24 bits followed by the top 8: 0x01000000 becomes 0,
// 0, 0, 1.
Bytes flvTag(std::uint8_t type, std::uint32_t time, const Bytes& data, std::uint32_t declared = ~0u) {
  // ~0u stands for the real data size; another value makes the header claim a size the data does
  // not have.
  const std::uint32_t n = declared == ~0u ? std::uint32_t(data.size()) : declared;
  Bytes out = {type,
               std::uint8_t(n >> 16),
               std::uint8_t(n >> 8),
               std::uint8_t(n),
               std::uint8_t(time >> 16),
               std::uint8_t(time >> 8),
               std::uint8_t(time),
               std::uint8_t(time >> 24),
               0,
               0,
               1};
  out.insert(out.end(), data.begin(), data.end());
  // The trailer repeats the tag's size without the trailer itself, computed from the declared size
  // and not from the bytes present.
  const std::uint32_t previous = 11 + n;
  out.insert(out.end(), {std::uint8_t(previous >> 24), std::uint8_t(previous >> 16), std::uint8_t(previous >> 8),
                         std::uint8_t(previous)});
  return out;
}

void append(ByteStream& b, const Bytes& bytes) { b.append(bytes.data(), std::uint32_t(bytes.size())); }

// Appends bytes[from, to).
void appendRange(ByteStream& b, const Bytes& bytes, std::size_t from, std::size_t to) {
  b.append(bytes.data() + from, std::uint32_t(to - from));
}

TEST(ByteStreamProbe, WaitsForNineBytesAndRejectsOtherData) {
  RecordingOwner owner;
  ByteStream b(&owner);
  const Bytes file = flvHeader(0x04) + flvTag(8, 0, {0x2F, 1});
  // Eight bytes are one short of the fixed FLV header, so the stream can't decide yet and must
  // keep them without consuming any.
  appendRange(b, file, 0, 8);
  EXPECT_TRUE(b.m_probing);
  EXPECT_EQ(b.consumed(), 0u);
  EXPECT_EQ(b.m_pendingLength, 8u);
  appendRange(b, file, 8, file.size());
  EXPECT_FALSE(b.m_probing);
  ASSERT_EQ(owner.messages.size(), 1u);
  EXPECT_EQ(b.m_pendingLength, 0u) << "an append that ends on a tag keeps nothing";

  RecordingOwner other;
  ByteStream rejected(&other);
  // Thirteen bytes are enough to decide, and the signature is wrong. The verdict lasts: the valid
  // file appended next is ignored too.
  append(rejected, Bytes{'F', 'W', 'S', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0});
  EXPECT_TRUE(rejected.m_unknownFormat);
  EXPECT_EQ(rejected.consumed(), 0u);
  append(rejected, file);
  rejected.endSequence();
  EXPECT_TRUE(other.messages.empty()) << "appends and actions after unknown data do nothing";
}

// A data offset outside [9, 65536] is not FLV; inside, the reader skips to
// the first tag, whose seek point carries its offset.
TEST(ByteStreamProbe, DataOffsetBounds) {
  struct Case {
    std::uint32_t dataOffset;
    bool accepted;
  };
  // The values sit on both sides of each limit: 8 and 9, 65536 and 65537.
  for (const Case& c : {Case{0, false}, Case{5, false}, Case{8, false}, Case{9, true}, Case{20, true},
                        Case{65536, true}, Case{65537, false}, Case{0xFFFFFFFF, false}}) {
    RecordingOwner owner;
    ByteStream b(&owner);
    const Bytes file = flvHeader(0x04, c.dataOffset) + flvTag(8, 5, {0x2F});
    append(b, file);
    EXPECT_EQ(b.m_unknownFormat, !c.accepted) << c.dataOffset;
    if (!c.accepted) continue;
    ASSERT_EQ(owner.seekPoints.size(), 1u) << c.dataOffset;
    // For an offset of 20 the tag starts at 24, after the padding and the 4-byte previous tag
    // size.
    EXPECT_EQ(owner.seekPoints[0], (SeekPoint{5, c.dataOffset + 4u})) << c.dataOffset;
  }
}

TEST(ByteStreamFlv, TagsSplitOverAppends) {
  RecordingOwner owner;
  ByteStream b(&owner);
  // The FLV reader is the first entry of the stream's formats; the cast gives access to its fill
  // count.
  auto* flv = static_cast<ByteStreamFormatFLV*>(b.m_formats);
  append(b, flvHeader(0x04));
  EXPECT_EQ(b.consumed(), 13u);

  // A tag header of 5 + 6 bytes, data in the second piece.
  const Bytes small = flvTag(8, 40, {0x2F, 9});
  appendRange(b, small, 0, 5);
  EXPECT_TRUE(owner.messages.empty());
  EXPECT_EQ(b.m_pendingLength, 5u);
  appendRange(b, small, 5, small.size());
  ASSERT_EQ(owner.messages.size(), 1u);
  EXPECT_EQ(owner.messages[0], (Msg{8, 0, {0x2F, 9}, 0})) << "the first time of a sequence is its base";

  // 1000 data bytes over four appends.
  Bytes data(1000);
  // The pattern repeats every 256 bytes, not every 250, so a piece stored at the wrong place would
  // show in the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7);
  const Bytes big = flvTag(18, 80, data);
  std::vector<std::uint32_t> filled;
  for (std::size_t at = 0; at < 1000; at += 250) {
    // The first piece also carries the 11-byte tag header, bytes 0 to 260; the next is 261 to 510,
    // and so on, each adding 250 data bytes.
    appendRange(b, big, at == 0 ? 0 : 11 + at, 11 + at + 250);
    filled.push_back(flv->m_filled);
  }
  // The count falls back to 0 with the last data byte, before the 4-byte trailer has arrived.
  EXPECT_EQ(filled, (std::vector<std::uint32_t>{250, 500, 750, 0}));
  appendRange(b, big, 1011, big.size());
  ASSERT_EQ(owner.messages.size(), 2u);
  EXPECT_EQ(owner.messages[1].payload, data);
}

TEST(ByteStreamFlv, SeekPoints) {
  // The high four bits of the first byte are the frame type: 1 for a key frame, 2 for an inter
  // frame.
  const Bytes key = {0x12, 0}, inter = {0x22, 0};
  struct Case {
    const char* name;
    Bytes file;
    std::vector<SeekPoint> expected;
  };
  const Bytes audio = flvTag(8, 10, {0x2F}), data = flvTag(18, 20, {2, 0, 0});
  // Without video each tag is a seek point; once the header flags or a video tag show video, only
  // key frames are. In the third case the first audio tag counts, the later one does not, and the
  // key frame lies at 13 + 16 + 17 + 16 = 62. Type 41 is 9 with bit 0x20 set and gives no point
  // even with a key frame's payload, and an empty video tag has no frame type to read.
  const Case cases[] = {
      {"audio_only_every_tag", flvHeader(0x04) + audio + data, {{10, 13}, {20, 13 + 16}}},
      {"with_video_key_frames_only",
       flvHeader(0x05) + audio + flvTag(9, 30, key) + flvTag(9, 40, inter) + flvTag(41, 50, key),
       {{30, 13 + 16}}},
      {"video_after_audio_only_header",
       flvHeader(0x04) + audio + flvTag(9, 30, inter) + audio + flvTag(9, 40, key),
       {{10, 13}, {40, 13 + 16 + 17 + 16}}},
      {"extension_byte", flvHeader(0x04) + flvTag(8, 0x01000000, {0x2F}), {{0x01000000, 13}}},
      {"empty_video_tag", flvHeader(0x05) + flvTag(9, 0, {}), {}},
  };
  for (const Case& c : cases) {
    RecordingOwner owner;
    ByteStream b(&owner);
    append(b, c.file);
    EXPECT_EQ(owner.seekPoints, c.expected) << c.name;
  }
}

TEST(ByteStreamFlv, SeekPointOfAStreamReachesOnlyAScript3Client) {
  class SeekStream : public RecordingStream {
   public:
    void callSeekPointHandler(double seconds, double offset) override { heardSeek.emplace_back(seconds, offset); }
    std::vector<std::pair<double, double>> heardSeek;
  };
  for (bool script3 : {false, true}) {
    SeekStream s;
    s.asObject = script3;
    s.setBufferTimeCommand(1000);
    // The handler gets seconds: 0x01000000 ms is 16777216 ms, or 16777.216 s, and the offset is
    // the 13 bytes before the tag.
    append(s.m_byteStream, flvHeader(0x04) + flvTag(8, 0x01000000, {0x2F, 1}));
    EXPECT_EQ(s.m_buffer.kindCount(0), 1) << "the message went to the play buffer";
    if (script3)
      EXPECT_EQ(s.heardSeek, (std::vector<std::pair<double, double>>{{16777.216, 13}}));
    else
      EXPECT_TRUE(s.heardSeek.empty());
  }
}

TEST(ByteStreamFlv, ResetDropsThePartialTagAndTimesRunOn) {
  RecordingOwner owner;
  ByteStream b(&owner);
  // The first tag sets the base to 1000, so the messages come out at 0 and 500.
  append(b, flvHeader(0x04) + flvTag(8, 1000, {0x2F}) + flvTag(8, 1500, {0x2F}));
  const Bytes partial = flvTag(8, 1600, Bytes(100, 1));
  // Only 50 of the tag's 115 bytes arrive, which leaves the reader in the middle of its data when
  // the reset comes.
  appendRange(b, partial, 0, 50);
  b.reset();
  ASSERT_EQ(owner.messages.size(), 3u);
  EXPECT_EQ(owner.messages[2], (Msg{8, 500, {}, 1})) << "the empty end-marked audio message";
  EXPECT_EQ(b.m_pendingLength, 0u);

  // The next tag starts right away (no skip); its time continues from 500,
  // and a time below the new base becomes 0.
  append(b, flvTag(8, 7000, {0x2F}) + flvTag(8, 7250, {0x2F}) + flvTag(8, 6000, {0x2F}));
  ASSERT_EQ(owner.messages.size(), 6u);
  EXPECT_EQ(owner.messages[3].time, 500u);
  // 7000 became the new base and stands for 500, so 7250 gives 500 + 250 = 750.
  EXPECT_EQ(owner.messages[4].time, 750u);
  EXPECT_EQ(owner.messages[5].time, 0u);

  // resetAndProbe: a new file header follows.
  b.resetAndProbe(true);
  append(b, flvHeader(0x04) + flvTag(8, 0, {0x2F}));
  // Six messages from before, one more from the reset, then the new tag at index 7.
  ASSERT_EQ(owner.messages.size(), 8u);
  EXPECT_EQ(owner.messages[7].time, 0u) << "the sequence runs on from the last time, which was 0";
}

TEST(ByteStreamFlv, EndSequenceAfterAvcAndOtherVideo) {
  struct Case {
    std::uint8_t codec;
    std::vector<Msg> expectedTail;
  };
  // After AVC an end-of-sequence packet comes first, at the last time reached (1040 - 1000 = 40).
  // Both codecs then get an empty audio message, whose mark is 0 here and not the 1 a reset gives.
  const Case cases[] = {
      {7, {{9, 40, {0x17, 2, 0, 0, 0, 0}, 0}, {8, 40, {}, 0}}},
      {2, {{8, 40, {}, 0}}},
  };
  for (const Case& c : cases) {
    RecordingOwner owner;
    ByteStream b(&owner);
    const Bytes frame = {std::uint8_t(0x10 | c.codec), 1, 0, 0, 0};
    append(b, flvHeader(0x05) + flvTag(9, 1000, frame) + flvTag(9, 1040, frame));
    b.endSequence();
    // Leaves out the two frames themselves, so only what endSequence added is compared.
    const std::vector<Msg> tail(owner.messages.begin() + 2, owner.messages.end());
    EXPECT_EQ(tail, c.expectedTail) << int(c.codec);
  }
}

// Hostile sizes: a pending skip takes what arrived, and a huge declared tag
// takes memory for what was appended, not for what it claims.
TEST(ByteStreamFlv, HostileSizesKeepMemoryBounded) {
  RecordingOwner owner;
  ByteStream b(&owner);
  // The offset is the largest one accepted, so over 65000 bytes of padding must be skipped across
  // many appends.
  const Bytes file = flvHeader(0x04, 65536) + flvTag(8, 3, {0x2F});
  for (std::size_t at = 0; at < file.size(); at += 100) {
    appendRange(b, file, at, std::min(file.size(), at + 100));
    // An unfinished tag header, at most 10 bytes, is all that may wait; padding kept for later
    // would soon pass this.
    EXPECT_LT(b.m_pendingLength, 11u) << at;
  }
  ASSERT_EQ(owner.messages.size(), 1u);

  const auto* flv = static_cast<const ByteStreamFormatFLV*>(b.m_formats);
  // The header declares 16777215 bytes while 300 are given, so the tag stays unfinished.
  const Bytes huge = flvTag(9, 0, Bytes(300, 0x12), 0xFFFFFF);
  append(b, huge);
  ASSERT_NE(flv->m_message, nullptr);
  EXPECT_LE(flv->m_message->capacity(), ByteStreamFormatFLV::kInitialTagCapacity);
  const Bytes more(200000, 0x34);
  append(b, more);
  // The factor of 2 leaves room for growth by doubling: about 400 KB at most here, against the 16
  // MB declared.
  EXPECT_LE(flv->m_message->capacity(), 2 * (huge.size() + more.size())) << "grows with the bytes that arrived";
  b.reset();
  EXPECT_EQ(flv->m_message, nullptr);
}

// An append or a reset made by the seek point's handler, inside the pump.
TEST(ByteStreamFlv, ReentryFromTheSeekPointHandler) {
  RecordingOwner owner;
  ByteStream b(&owner);
  const Bytes tags = flvTag(8, 10, {0x2F}) + flvTag(8, 20, {0x2F});
  // This runs at both seek points; if the inner appends were taken, more than two messages would
  // arrive.
  owner.onSeek = [&] { append(b, tags); };
  append(b, flvHeader(0x04) + tags);
  EXPECT_EQ(owner.messages.size(), 2u) << "the inner append was ignored";

  owner.onSeek = [&] {
    owner.onSeek = nullptr;
    b.reset();
  };
  append(b, tags);
  // The reset dropped the rest of the append; the tag already read still
  // goes, at the time the sequence ran up to (20 - 10).
  ASSERT_EQ(owner.messages.size(), 4u);
  // The reset's end-marked message comes ahead of the tag's own, since a seek point is reported
  // before its message is handed over.
  EXPECT_EQ(owner.messages[2].endMark, 1);
  EXPECT_EQ(owner.messages[3].time, 10u);
  append(b, tags);
  EXPECT_EQ(owner.messages.size(), 6u) << "the next append starts at a tag";
}

std::string byteStreamTempDir() {
  // The static makes one directory per process, shared by later calls. mkdtemp writes the final
  // name into its argument, so the pattern has to be a writable array.
  static const std::string dir = [] {
    char pattern[] = "/tmp/sprax-byte-stream-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return dir;
}

// An H.264 and AAC clip Debian ffmpeg encodes.
Bytes avcClip() {
  const std::string path = byteStreamTempDir() + "/avc.flv";
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
      "sine=frequency=440:sample_rate=22050 -t 2 -c:v libx264 -g 12 -c:a aac -ar 22050 -y " + path;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(ByteStreamFlv, ClipInRandomPiecesMatchesOnePiece) {
  const Bytes clip = avcClip();
  ASSERT_GT(clip.size(), 1000u);
  RecordingOwner whole;
  ByteStream one(&whole);
  append(one, clip);
  one.endSequence();
  // Two seconds at 25 frames a second are about 50 pictures, and the audio comes on top.
  ASSERT_GT(whole.messages.size(), 50u);
  // The clip ends with AVC video, so the end-of-sequence packet is second to last, before the
  // empty audio message.
  EXPECT_EQ(whole.messages[whole.messages.size() - 2].payload, (Bytes{0x17, 2, 0, 0, 0, 0}));

  // A fixed seed gives the same cuts on every run, so a failure can be repeated.
  std::mt19937 random(141);
  for (int round = 0; round < 3; ++round) {
    RecordingOwner pieces;
    ByteStream b(&pieces);
    for (std::size_t at = 0; at < clip.size();) {
      // Round 0 uses pieces of 1 to 16 bytes, which often cut through the 11-byte tag headers; the
      // others go up to 3000. The added 1 keeps a piece from being empty, which would make no
      // progress.
      const std::size_t n = std::min<std::size_t>(clip.size() - at, 1 + random() % (round == 0 ? 16 : 3000));
      appendRange(b, clip, at, at + n);
      at += n;
    }
    b.endSequence();
    EXPECT_EQ(pieces.messages, whole.messages) << round;
    EXPECT_EQ(pieces.seekPoints, whole.seekPoints) << round;
  }
}

}  // namespace
}  // namespace stream_test
