// ID3 readers: UTF-8 of code points and surrogates, the four text encodings,
// unsynchronised reads and the integer readers at the end of the data.
#include "platform/host/id3_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string encoded(std::initializer_list<std::uint32_t> codePoints) {
  ID3V2Reader reader({});
  std::string out;
  for (std::uint32_t c : codePoints) reader.encodeUTF8(c, out);
  return out;
}

TEST(ID3ReaderTest, EncodeUtf8) {
  EXPECT_EQ(encoded({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
  EXPECT_EQ(encoded({0xD800, 0x41}), "") << "lone high surrogate and its follower dropped";
  EXPECT_EQ(encoded({0xDC00}), "\xED\xB0\x80");
  EXPECT_EQ(encoded({0x41, 0xE9, 0x20AC}), "A\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(encoded({0x200000}), "\xF8\x88\x80\x80\x80");
  EXPECT_EQ(encoded({0x7FFFFFFF}), "\xFD\xBF\xBF\xBF\xBF\xBF");
}

TEST(ID3ReaderTest, DecodeText) {
  struct Case {
    const char* name;
    Bytes text;
    int encoding;
    std::string expected;
    std::size_t consumed;
  };
  const Case cases[] = {
      {"utf16_bom_big_endian", {0xFE, 0xFF, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42}, 1, std::string("A\0\0", 3), 6},
      {"utf16_bom_little_endian", {0xFF, 0xFE, 0x41, 0x00}, 1, std::string("A\0", 2), 4},
      {"utf16_no_bom_is_big_endian", {0x00, 0xE9}, 1, std::string("\xC3\xA9\0", 3), 2},
      {"utf16_odd_byte_left", {0x00, 0x41, 0x00}, 2, std::string("A\0", 2), 2},
      {"utf16_lone_mark_byte", {0xFE}, 1, std::string("\0", 1), 0},
      {"utf16_pair", {0xD8, 0x3D, 0xDE, 0x00}, 2, std::string("\xF0\x9F\x98\x80\0", 5), 4},
      {"latin1", {0xE9, 0x00, 0x41}, 0, std::string("\xC3\xA9\0\0", 4), 2},
      {"utf8_copied", {0xC3, 0xA9}, 3, std::string("\xC3\xA9\0", 3), 2},
      {"unknown_encoding", {0x41}, 4, std::string("\0", 1), 0},
      {"empty", {}, 0, std::string("\0", 1), 0},
  };
  for (const Case& c : cases) {
    ID3V2Reader reader({});
    std::string out;
    EXPECT_EQ(reader.decodeText(out, c.text, c.encoding), c.consumed) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(ID3ReaderTest, UnsynchronisedReads) {
  const Bytes data = {0xFF, 0x00, 0x41};
  ID3V2Reader reader(data);
  std::string out;
  EXPECT_EQ(reader.readBytes(3, &out, true), 2);
  EXPECT_EQ(out, "\xFF" "A");
  EXPECT_EQ(reader.readBytes(1, &out, true), 0) << "at the end";

  ID3V2Reader plain(data);
  out.clear();
  EXPECT_EQ(plain.readBytes(3, &out, false), 3);
  EXPECT_EQ(out, std::string("\xFF\0A", 3));
  ID3V2Reader counting(data);
  EXPECT_EQ(counting.readBytes(2, nullptr, true), 0);
  EXPECT_EQ(counting.position(), 2u);
  EXPECT_EQ(counting.readBytes(-1, &out, true), 0);
}

TEST(ID3ReaderTest, IntegerReaders) {
  const Bytes synchsafe = {0x00, 0x00, 0x02, 0x01};
  ID3V2Reader size(synchsafe);
  EXPECT_EQ(size.readSynchsafe(4), 0x101u);
  EXPECT_EQ(size.readSynchsafe(4), 0u) << "at the end";

  const Bytes stuffed = {0x12, 0xFF, 0x00, 0x34};
  ID3V2Reader big(stuffed);
  EXPECT_EQ(big.readBigEndian(4, true), 0x12FF34u) << "the stuffed zero contributes nothing";
  ID3V2Reader short_(stuffed);
  short_.seek(3);
  EXPECT_EQ(short_.readBigEndian(4, false), 0x34u) << "what was collected before the end";
  EXPECT_EQ(short_.readBigEndian(0, false), 0u);
}

}  // namespace
