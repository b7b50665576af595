/*
 * Checks a variable-length integer coding that stores seven bits per byte, most significant group
 * first, with the top bit set on every byte but the last. Decoders return the number of bytes they
 * consumed, or 0 on failure, and then leave the output as it was. On top of this the tests cover
 * length-prefixed fields and options, whose length counts the type and the value.
 */
#include "net/rtmfp/util/vlu.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/rtmfp/util/data.h"

namespace {

using RTMFPUtil::Data;
using Bytes = std::vector<std::uint8_t>;

Bytes appendedBytes(const Data& data) { return {data.bytes(), data.bytes() + data.length()}; }

TEST(RtmfpVluTest, EncodesTheShortestForm) {
  struct Case {
    std::uint64_t value;
    Bytes wire;
  };
  // 300 is 2 * 128 + 44, hence 0x82 0x2C. The largest 64-bit value needs ten bytes: nine groups
  // carry 63 bits and the first carries the one left over.
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {300, {0x82, 0x2C}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x81, 0x80, 0x00}},
      {~std::uint64_t(0), {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.value);
    std::uint8_t buffer[10];
    ASSERT_EQ(RTMFPUtil::vluEncode(row.value, buffer), row.wire.size());
    EXPECT_EQ(Bytes(buffer, buffer + row.wire.size()), row.wire);
    // Without a buffer the encoder only measures.
    EXPECT_EQ(RTMFPUtil::vluEncode(row.value, nullptr), row.wire.size());
    // Starts at 1 so that a decoder that writes nothing is caught in the row for 0.
    std::uint64_t decoded = 1;
    EXPECT_EQ(RTMFPUtil::vluDecode(row.wire.data(), &decoded, row.wire.data() + row.wire.size()), row.wire.size());
    EXPECT_EQ(decoded, row.value);
  }
}

TEST(RtmfpVluTest, Decodes) {
  struct Case {
    const char* name;
    Bytes input;
    bool bounded;  // the end is right after the input
    std::uint32_t consumed;
    std::uint64_t value;
    std::uint32_t value32;
  };
  // Twelve groups of ones make 84 bits. The decoder must still consume all twelve bytes and stop
  // at the largest value instead of wrapping.
  Bytes elevenFF(11, 0xFF);
  elevenFF.push_back(0x7F);
  const Case cases[] = {
      {"leading_zero_groups", {0x80, 0x80, 0x01}, true, 3, 1, 1},
      {"truncated", {0x81}, true, 0, 0, 0},
      {"empty", {}, true, 0, 0, 0},
      {"saturates", elevenFF, true, 12, ~std::uint64_t(0), 0xFFFFFFFFu},
      {"two_to_the_32", {0x90, 0x80, 0x80, 0x80, 0x00}, true, 5, std::uint64_t(1) << 32, 0xFFFFFFFFu},
      {"unbounded", {0x82, 0x2C, 0xFF}, false, 2, 300, 300},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::uint8_t* end = row.bounded ? row.input.data() + row.input.size() : nullptr;
    // A value no row expects, so a failed decode that touches its output shows up.
    std::uint64_t value = 12345;
    std::uint32_t value32 = 12345;
    ASSERT_EQ(RTMFPUtil::vluDecode(row.input.data(), &value, end), row.consumed);
    ASSERT_EQ(RTMFPUtil::vluDecode32(row.input.data(), &value32, end), row.consumed);
    EXPECT_EQ(value, row.consumed != 0 ? row.value : 12345u);
    EXPECT_EQ(value32, row.consumed != 0 ? row.value32 : 12345u);
  }
  EXPECT_EQ(RTMFPUtil::vluDecode(nullptr, nullptr, nullptr), 0u);
}

TEST(RtmfpVluTest, FieldsMustFitBeforeTheEnd) {
  const std::uint8_t three[] = {0x03, 0x41, 0x42};
  const std::uint8_t two[] = {0x02, 0x41, 0x42};
  std::uint32_t length = 99;
  // The field claims three bytes and only two follow, so it is refused. When a field fits, the
  // return value is the size of its length prefix, not of the field. Unlike vluDecode, this
  // function refuses a null end.
  EXPECT_EQ(RTMFPUtil::vluDecodeField(three, &length, three + 3), 0u);
  EXPECT_EQ(length, 99u);
  EXPECT_EQ(RTMFPUtil::vluDecodeField(two, &length, two + 3), 1u);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(RTMFPUtil::vluDecodeField(two, &length, nullptr), 0u);
  EXPECT_EQ(RTMFPUtil::vluDecodeField(two + 2, &length, two), 0u);
  // A length past 32 bits saturates and never fits.
  const std::uint8_t huge[] = {0x90, 0x80, 0x80, 0x80, 0x00, 0x00};
  // Cut to 32 bits, 2^32 would read as 0 and seem to fit.
  EXPECT_EQ(RTMFPUtil::vluDecodeField(huge, &length, huge + sizeof(huge)), 0u);
}

TEST(RtmfpVluTest, AppendsOptionsOrNothing) {
  Data data;
  const std::uint8_t value[] = {0xAA, 0xBB, 0xCC};
  EXPECT_TRUE(RTMFPUtil::appendOption(0x0A, value, 3, &data));
  EXPECT_TRUE(RTMFPUtil::appendOption(300, nullptr, 0, &data));
  EXPECT_TRUE(RTMFPUtil::appendVLU(128, &data));
  // The first length, 4, is one type byte plus three value bytes; the second, 2, is the two-byte
  // type 300 with no value.
  EXPECT_EQ(appendedBytes(data), (Bytes{0x04, 0x0A, 0xAA, 0xBB, 0xCC, 0x02, 0x82, 0x2C, 0x81, 0x00}));
  EXPECT_FALSE(RTMFPUtil::appendVLU(1, nullptr));
  EXPECT_FALSE(RTMFPUtil::appendOption(1, value, 3, nullptr));

  // Room for the length and the type but not the value.
  std::uint8_t memory[3];
  Data bounded;
  ASSERT_TRUE(bounded.init(memory, 3, Data::kNoCopy | Data::kBounded));
  bounded.setLength(0);
  // The length and type take two of the three bytes, then the value does not fit, so the bytes
  // already written must be taken back.
  EXPECT_FALSE(RTMFPUtil::appendOption(0x0A, value, 3, &bounded));
  EXPECT_EQ(bounded.length(), 0u);
}

}  // namespace
