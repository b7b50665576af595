// tests/player/core/vl_data_parser_test.cpp: the byte-buffer reader and
// writer: reads past the end, doubles both ways, writer growth, strings,
// record headers, and cursors that hostile lengths cannot overflow.
#include "player/core/vl_data_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/player/core/player_core_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes only the bytes up to the cursor; the capacity reported by size() is usually larger.
Bytes written(const VLDataParser& w) { return Bytes(w.buffer(), w.buffer() + w.position()); }

using player_test::take;

TEST(VLDataParserTest, ShortReadsFailStickilyAndStillAdvance) {
  const Bytes three{1, 2, 3};
  VLDataParser r(three.data(), 3);
  EXPECT_EQ(r.readU32(), 0u);
  EXPECT_TRUE(r.error());
  // The cursor moves by the full 4 bytes requested although only 3 exist, so it can stand beyond
  // the end of the data.
  EXPECT_EQ(r.position(), 4);
  EXPECT_EQ(r.readU8(), 0u) << "every later read fails";
  EXPECT_EQ(r.position(), 5);

  const Bytes seven(7, 0x40);
  VLDataParser d(seven.data(), 7);
  EXPECT_EQ(d.readDouble(), 0.0);
  EXPECT_TRUE(d.error());
  EXPECT_EQ(d.position(), 8) << "nothing is taken partially";
}

TEST(VLDataParserTest, IntegersAreBigEndian) {
  // The reads take 1 + 2 + 4 bytes and end exactly at the limit, which is not an error.
  const Bytes bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
  VLDataParser r(bytes.data(), std::int32_t(bytes.size()));
  EXPECT_EQ(r.readU8(), 0x12u);
  EXPECT_EQ(r.readU16(), 0x3456u);
  EXPECT_EQ(r.readU32(), 0x789ABCDEu);
  EXPECT_FALSE(r.error());
  EXPECT_EQ(readU32BigEndian(bytes.data() + 1), 0x3456789Au);
}

TEST(VLDataParserTest, PiReadsAndWritesAsTheSameEightBytes) {
  // The sign and exponent byte comes first. Exact comparison is right here because all 64 bits
  // make the round trip.
  const Bytes pi{0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18};
  VLDataParser r(pi.data(), 8);
  EXPECT_EQ(r.readDouble(), 3.141592653589793);
  VLDataParser w;
  w.initWriter();
  EXPECT_EQ(w.writeDouble(3.141592653589793), 1);
  EXPECT_EQ(written(w), pi);
}

TEST(VLDataParserTest, WriterGrowsByDoublingThenBy64K) {
  VLDataParser w;
  w.initWriter();
  std::vector<std::int32_t> capacities;
  for (int i = 0; i < 70000; ++i) {
    ASSERT_EQ(w.writeU8(std::uint32_t(i)), 1);
    // Notes the capacity only when it changes, so the list holds one entry per growth step. 70000
    // bytes are enough to pass 65536 and force the last step.
    if (capacities.empty() || capacities.back() != w.size()) capacities.push_back(w.size());
  }
  EXPECT_EQ(capacities, (std::vector<std::int32_t>{256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072}));
  // The last byte is 69999 modulo 256, which is 111: writeU8 keeps the low eight bits, and the
  // content survives each move to a larger buffer.
  EXPECT_EQ(w.buffer()[69999], std::uint8_t(69999));

  VLDataParser one;
  one.initWriter();
  // A single write far beyond the first capacity gets its need plus slack: 100000 + 1024 = 101024.
  const Bytes big(100000, 7);
  EXPECT_EQ(one.writeBytes(big.data(), 100000), 1);
  EXPECT_EQ(one.size(), 101024) << "need + 1024 when doubling is not enough";

  VLDataParser stepped;
  stepped.initWriter();
  // The first write gives 131072 + 1024 = 132096. The next 1024 bytes fill that exactly without
  // growth, and one more byte brings the capacity to 197632.
  const Bytes chunk(131072, 1);
  ASSERT_EQ(stepped.writeBytes(chunk.data(), 131072), 1);
  ASSERT_EQ(stepped.size(), 132096);
  ASSERT_EQ(stepped.writeBytes(chunk.data(), 1024), 1);
  ASSERT_EQ(stepped.size(), 132096) << "full, not grown";
  ASSERT_EQ(stepped.writeU8(1), 1);
  EXPECT_EQ(stepped.size(), 132096 + 65536) << "above 64K the capacity grows by 64K";
}

TEST(VLDataParserTest, StringKinds) {
  struct Case {
    std::int32_t kind;
    Bytes bytes;
    std::int32_t result;
  };
  // The result counts the length prefix as well as the text: 2 + 3 = 5 for the short kind and 4 +
  // 3 = 7 for the long one.
  const Case cases[] = {
      {VLDataParser::kShortString, {0x00, 0x03, 'a', 'b', 'c'}, 5},
      {VLDataParser::kLongString, {0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c'}, 7},
      {5, {}, 3},  // unknown kind: nothing written, the length returned
  };
  for (const Case& c : cases) {
    VLDataParser w;
    w.initWriter();
    EXPECT_EQ(w.writeString("abc", c.kind), c.result) << c.kind;
    EXPECT_EQ(written(w), c.bytes) << c.kind;
    // The unknown kind wrote nothing, so there is nothing to read back.
    if (c.bytes.empty()) continue;
    VLDataParser r(c.bytes.data(), std::int32_t(c.bytes.size()));
    EXPECT_EQ(take(r.readString(c.kind)), "abc");
    EXPECT_FALSE(r.error());
  }

  // A text the kind's length cannot carry is not written at all: a wrapped
  // length would make the rest of the text read as what follows it.
  for (const std::size_t length : {std::size_t(65535), std::size_t(65536), std::size_t(70000)}) {
    const std::string text(length, 'n');
    VLDataParser w;
    w.initWriter();
    // 65535 is the largest length two bytes can hold, and writing it returns 65537. Cut to 16
    // bits, 65536 would be stored as 0 and 70000 as 4464.
    const bool fits = length <= 65535;
    EXPECT_EQ(w.writeString(text.c_str(), VLDataParser::kShortString), fits ? std::int32_t(length + 2) : 0) << length;
    // The cursor still at 0 shows that the refusal comes before the length prefix is written.
    EXPECT_EQ(w.position(), fits ? std::int32_t(length + 2) : 0) << length;
  }
}

TEST(VLDataParserTest, OverrunningStringsGiveEmptyTextAndAnError) {
  // The prefix announces 5 bytes but 2 follow. The cursor goes to 2 + 5 = 7, past the limit of 4,
  // as with other short reads.
  const Bytes shortText{0x00, 0x05, 'a', 'b'};
  VLDataParser r(shortText.data(), 4);
  EXPECT_EQ(take(r.readString(VLDataParser::kShortString)), "");
  EXPECT_TRUE(r.error());
  EXPECT_EQ(r.position(), 7) << "advanced by the length";

  // As a signed number the length is -2. Added to the cursor it would lead from 4 back to 2, and
  // the prefix would be read again as data.
  const Bytes negative{0xFF, 0xFF, 0xFF, 0xFE, 'a'};
  VLDataParser n(negative.data(), 5);
  EXPECT_EQ(take(n.readString(VLDataParser::kLongString)), "");
  EXPECT_TRUE(n.error());
  EXPECT_EQ(n.position(), 4) << "a negative length does not move the cursor back";
}

// A length from outside near 2^31 must not wrap the 32-bit cursor: it stops
// at the limit and stays there, and every later read still fails.
TEST(VLDataParserTest, HostileLengthsNeverOverflowThePosition) {
  // The prefix is 2147483647, so adding it to a cursor already at 4 would overflow 32 bits.
  Bytes bytes{0x7F, 0xFF, 0xFF, 0xFF, 'x', 'y', 'z', 'w', 0x00, 0x01};
  VLDataParser r(bytes.data(), std::int32_t(bytes.size()));
  EXPECT_EQ(take(r.readString(VLDataParser::kLongString)), "");
  EXPECT_EQ(r.position(), VLDataParser::kMaxPosition);
  // Without the stop at the limit, each round would push the cursor further by the sizes of its
  // failed reads.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.readU32(), 0u);
    EXPECT_EQ(take(r.readString(VLDataParser::kLongString)), "");
    EXPECT_EQ(r.readDouble(), 0.0);
  }
  EXPECT_EQ(r.position(), VLDataParser::kMaxPosition);
  EXPECT_TRUE(r.error());

  VLDataParser w;
  w.initWriter();
  // The byte written first matters: the need is the cursor plus the request, so even one byte
  // takes it over the maximum.
  ASSERT_EQ(w.writeU8(1), 1);
  EXPECT_EQ(w.reserve(VLDataParser::kMaxPosition), 0) << "a need beyond 2^31 - 1 is refused";
  EXPECT_EQ(w.position(), 1);
}

TEST(VLDataParserTest, RecordHeaders) {
  const Bytes body(10, 0xAA);
  VLDataParser shortForm;
  shortForm.initWriter();
  // The short header is one big-endian 16-bit word, the code shifted left by 6 with the length in
  // the low bits: 2 << 6 is 0x80, plus 10 gives 0x8A. The length is known only once the body is
  // written, so the header is complete only after endTag.
  shortForm.beginTag(2, false);
  ASSERT_EQ(shortForm.writeBytes(body.data(), 10), 1);
  shortForm.endTag();
  EXPECT_EQ(Bytes(shortForm.buffer(), shortForm.buffer() + 2), (Bytes{0x00, 0x8A}));
  EXPECT_EQ(shortForm.position(), 12);
  EXPECT_EQ(shortForm.openTagCode(), 0u);

  VLDataParser longForm;
  longForm.initWriter();
  // The flag forces the long form even for a small body. The low six bits are all ones, giving
  // 0xBF, and the real length 10 follows in four bytes.
  longForm.beginTag(2, true);
  ASSERT_EQ(longForm.writeBytes(body.data(), 10), 1);
  longForm.endTag();
  EXPECT_EQ(Bytes(longForm.buffer(), longForm.buffer() + 6), (Bytes{0x00, 0xBF, 0x00, 0x00, 0x00, 0x0A}));

  struct Case {
    Bytes bytes;
    std::int32_t code;
    std::int32_t length;
  };
  const Case cases[] = {
      {{0x00, 0xBF, 0x00, 0x00, 0x01, 0x00}, 2, 256},
      {{0x00, 0x8A}, 2, 10},
      {{0xFF, 0xC5}, 1023, 5},
      {{0x00}, -1, 99},              // short header: length untouched
      {{0x00, 0xBF, 0x00, 0x00}, -1, 99},  // long form without its length
  };
  for (const Case& c : cases) {
    VLDataParser r(c.bytes.data(), std::int32_t(c.bytes.size()));
    // 99 is a marker that no valid case uses, so it shows whether a failed read touched the
    // output. The code is -1 on failure, also when the length field is cut short.
    std::int32_t length = 99;
    EXPECT_EQ(r.readTagHeader(length), c.code);
    EXPECT_EQ(length, c.length);
  }
}

}  // namespace
