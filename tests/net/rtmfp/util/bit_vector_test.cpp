/*
 * Checks that a bit vector keeps its length, its bytes and its allocations consistent as it grows,
 * shrinks and is refused memory. Bits are numbered from the lowest bit of the first byte, and
 * access at or past the length fails even where the byte exists. A refused block must leave the
 * old length and contents in place.
 */
#include "net/rtmfp/util/bit_vector.h"

#include <gtest/gtest.h>

#include "tests/net/rtmfp/rtmfp_test_support.h"

namespace {

using RTMFPUtil::BitVector;
using rtmfp_test::CountingAllocator;

TEST(RtmfpBitVectorTest, BitsPastTheLengthStayClear) {
  CountingAllocator allocator;
  {
    BitVector bits(10);
    EXPECT_EQ(bits.byteLength(), 2u);
    EXPECT_FALSE(bits.setBit(true, 10));
    EXPECT_FALSE(bits.getBit(10));
    EXPECT_TRUE(bits.setBit(true, 9));
    EXPECT_TRUE(bits.setBit(true, 0));
    // Bit 9 is bit 1 of byte 1 (9 = 8 + 1), hence 0x02.
    EXPECT_EQ(bits.bytes()[1], 0x02);
    // Lengths 9 and 10 both take two bytes, so no byte is added on the way back. Bit 9 reads clear
    // only if the shortening or the lengthening cleared it.
    EXPECT_TRUE(bits.setLength(9));
    EXPECT_TRUE(bits.setLength(10));
    EXPECT_FALSE(bits.getBit(9));
    EXPECT_TRUE(bits.getBit(0));
    EXPECT_TRUE(bits.setBit(false, 0));
    EXPECT_FALSE(bits.getBit(0));
    // Growing by bytes zeroes the new ones.
    EXPECT_TRUE(bits.setBit(true, 8));
    EXPECT_TRUE(bits.setLength(40));
    EXPECT_EQ(bits.byteLength(), 5u);
    for (std::uint32_t i = 9; i < 40; ++i) EXPECT_FALSE(bits.getBit(i)) << i;
    EXPECT_TRUE(bits.getBit(8));
    EXPECT_TRUE(bits.setLength(3));
    EXPECT_EQ(bits.byteLength(), 1u);
  }
  // Read after the inner scope, once the destructor has returned the block.
  EXPECT_EQ(allocator.outstanding(), 0);
}

TEST(RtmfpBitVectorTest, SetBytesAndRefusals) {
  CountingAllocator allocator;
  BitVector empty(nullptr, 0);
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_EQ(empty.bytes(), nullptr);
  EXPECT_EQ(allocator.requested(), 0);
  BitVector bits;
  const std::uint8_t bytes[] = {0x81, 0x01};
  EXPECT_FALSE(bits.setBytes(nullptr, 2));
  EXPECT_TRUE(bits.setBytes(bytes, 2));
  EXPECT_EQ(bits.length(), 16u);
  // 0x81 sets bits 0 and 7, and the 0x01 in the second byte is bit 8.
  EXPECT_TRUE(bits.getBit(7) && bits.getBit(8) && bits.getBit(0));
  allocator.setRefuseAll(true);
  // Bit 17 would need a third byte and so a new block.
  EXPECT_FALSE(bits.setLength(17));
  EXPECT_EQ(bits.length(), 16u);
  EXPECT_TRUE(bits.getBit(8));
  allocator.setRefuseAll(false);
}

TEST(RtmfpBitVectorTest, SetBytesFromItsOwnStorage) {
  CountingAllocator allocator;
  {
    const std::uint8_t bytes[] = {0x11, 0x22, 0x33};
    BitVector bits(bytes, 3);
    // The source lies inside the storage being replaced, so its bytes must be taken before that
    // storage is overwritten or released.
    ASSERT_TRUE(bits.setBytes(bits.bytes() + 1, 2));
    ASSERT_EQ(bits.byteLength(), 2u);
    EXPECT_EQ(bits.bytes()[0], 0x22);
    EXPECT_EQ(bits.bytes()[1], 0x33);
    ASSERT_TRUE(bits.setBytes(bits.bytes(), 2));
    EXPECT_EQ(bits.bytes()[0], 0x22);
    allocator.setRefuseAll(true);
    // Even one byte, which would fit in the present block, asks for a new one, so the refusal
    // shows here and the old bytes survive.
    EXPECT_FALSE(bits.setBytes(bits.bytes() + 1, 1));
    EXPECT_EQ(bits.length(), 16u);
    EXPECT_EQ(bits.bytes()[1], 0x33);
    allocator.setRefuseAll(false);
  }
  EXPECT_EQ(allocator.outstanding(), 0);
}

}  // namespace
