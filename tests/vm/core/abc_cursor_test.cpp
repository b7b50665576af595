// tests/vm/core/abc_cursor_test.cpp: the variable-length integers of a block
// at every width, with and without room for the longest form behind them,
// and the reads the cursor refuses (past the end, u30 of 2^30 or more).
#include "vm/core/abc_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using zemplar::AbcCursor;

struct Fault {};

void throwFault(void*) { throw Fault{}; }

struct ReadResult {
  std::uint32_t value;
  std::uint32_t pos;  // after the read
};

// Reads one value at position 0 of bytes followed by `padding` zero bytes;
// nullopt when the cursor refused.
std::optional<ReadResult> readOne(const std::vector<std::uint8_t>& bytes, std::size_t padding, bool u30) {
  std::vector<std::uint8_t> block = bytes;
  block.resize(bytes.size() + padding, 0);
  AbcCursor in(block.data(), block.data() + block.size(), 0, &throwFault, nullptr);
  try {
    const std::uint32_t v = u30 ? in.readU30() : in.readVarint();
    return ReadResult{v, in.pos()};
  } catch (const Fault&) {
    return std::nullopt;
  }
}

TEST(AbcCursorTest, VariableLengthIntegersAtEveryWidth) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint32_t> u30;  // nullopt: refused
    std::optional<std::uint32_t> varint;
    bool cut = false;  // the value runs past the end of the block
  };
  const Case cases[] = {
      {"zero", {0x00}, 0u, 0u},
      {"one_byte_max", {0x7F}, 127u, 127u},
      {"two_bytes_min", {0x80, 0x01}, 128u, 128u},
      {"two_bytes_max", {0xFF, 0x7F}, 16383u, 16383u},
      {"three_bytes_min", {0x80, 0x80, 0x01}, 16384u, 16384u},
      {"four_bytes_max", {0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFFu, 0x0FFFFFFFu},
      {"five_bytes_largest_u30", {0xFF, 0xFF, 0xFF, 0xFF, 0x03}, 0x3FFFFFFFu, 0x3FFFFFFFu},
      {"five_bytes_two_to_the_30", {0x80, 0x80, 0x80, 0x80, 0x04}, std::nullopt, 0x40000000u},
      // The fifth byte gives its whole value, continuation bit included.
      {"fifth_byte_whole", {0x80, 0x80, 0x80, 0x80, 0xFF}, std::nullopt, 0xF0000000u},
      {"redundant_long_form", {0x81, 0x80, 0x80, 0x80, 0x00}, 1u, 1u},
      {"cut_after_one_byte", {0x80}, std::nullopt, std::nullopt, true},
      {"cut_after_four_bytes", {0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt, std::nullopt, true},
      {"empty", {}, std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    // Without padding the value ends the block (bounds checked per byte); with
    // it, the cursor has room for the longest form. A cut value is only read
    // at the end of the block (padding would complete it).
    for (std::size_t padding : {std::size_t(0), std::size_t(8)}) {
      if (c.cut && padding > 0) continue;
      for (bool u30 : {true, false}) {
        const std::optional<std::uint32_t>& expected = u30 ? c.u30 : c.varint;
        const std::optional<ReadResult> got = readOne(c.bytes, padding, u30);
        ASSERT_EQ(got.has_value(), expected.has_value()) << c.name << " padding " << padding << " u30 " << u30;
        if (!expected) continue;
        EXPECT_EQ(got->value, *expected) << c.name << " padding " << padding;
        EXPECT_EQ(got->pos, c.bytes.size()) << c.name << " padding " << padding;
      }
    }
  }
}

TEST(AbcCursorTest, ReadsFollowEachOther) {
  const std::vector<std::uint8_t> block = {0x05, 0x80, 0x01, 0x7F, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x01};
  AbcCursor in(block.data(), block.data() + block.size(), 0, &throwFault, nullptr);
  EXPECT_EQ(in.readU30(), 5u);
  EXPECT_EQ(in.readU30(), 128u);
  EXPECT_EQ(in.readU30(), 127u);
  EXPECT_EQ(in.readU8(), 0xAAu);
  EXPECT_EQ(in.readU30(), 0x3FFFFFFFu);
  EXPECT_EQ(in.readU30(), 1u);
  EXPECT_EQ(in.left(), 0u);
  EXPECT_THROW(static_cast<void>(in.readU30()), Fault);
}

TEST(AbcCursorTest, PositionPastTheEndIsRefused) {
  const std::vector<std::uint8_t> block = {0x01, 0x02};
  for (std::uint32_t pos : {2u, 3u, 100u}) {
    AbcCursor in(block.data(), block.data() + block.size(), pos, &throwFault, nullptr);
    EXPECT_THROW(static_cast<void>(in.readU30()), Fault) << pos;
    EXPECT_THROW(static_cast<void>(in.readVarint()), Fault) << pos;
  }
}

}  // namespace
