/*
 * Pins the byte layout of m_header (timestamp in bytes 0 to 2, length in 3 to 5, type in 6, stream
 * id in 7 to 10, extended timestamp in 11 to 14) and the message header size of the four formats.
 */
#include "net/rtmp/wire/rtmp_chunk_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RtmpChunkStreamTest, TimestampMovesToTheExtendedFieldFrom0xFFFFFF) {
  const struct {
    std::uint32_t value;
    Bytes field;
    Bytes extended;
  } cases[] = {
      {0xFFFFFE, {0xFF, 0xFF, 0xFE}, {0, 0, 0, 0}},
      {0xFFFFFF, {0xFF, 0xFF, 0xFF}, {0, 0xFF, 0xFF, 0xFF}},
      {0x80000001, {0xFF, 0xFF, 0xFF}, {0x80, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    RtmpChunkStream stream;
    stream.setHeaderTimestamp(0xFFFFFFFF);  // the smaller value clears it
    stream.setHeaderTimestamp(c.value);
    EXPECT_EQ(Bytes(stream.m_header, stream.m_header + 3), c.field) << c.value;
    EXPECT_EQ(Bytes(stream.m_header + 11, stream.m_header + 15), c.extended) << c.value;
    EXPECT_EQ(stream.headerTimestamp(), c.value);
  }
}

TEST(RtmpChunkStreamTest, FieldsAndFormats) {
  RtmpChunkStream stream;
  EXPECT_EQ(stream.headerLength(), 0u);
  EXPECT_EQ(stream.headerType(), 0);
  EXPECT_EQ(stream.headerStreamId(), 0u);
  EXPECT_EQ(stream.m_weight, 1u);
  stream.setHeaderStreamId(1);
  stream.setHeaderLength(300);
  stream.setHeaderType(20);
  // 300 is 0x012C, so the length reads 0, 1, 44 with the high byte first. The stream id alone has
  // its low byte first: 1 becomes 1, 0, 0, 0.
  EXPECT_EQ(Bytes(stream.m_header + 3, stream.m_header + 11), (Bytes{0, 1, 44, 20, 1, 0, 0, 0}));
  EXPECT_EQ(stream.headerStreamId(), 1u);
  // The format comes from the top two bits; the 5 in the low bits must not change the size.
  const int sizes[] = {11, 7, 3, 0};
  for (int format = 0; format < 4; ++format)
    EXPECT_EQ(RtmpChunkStream::headerSizeForFormat(std::uint8_t(format << 6 | 5)), sizes[format]);
}

}  // namespace
