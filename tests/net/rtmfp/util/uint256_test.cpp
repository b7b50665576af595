/*
 * Checks 256-bit unsigned numbers as points on a ring of 2^256 values: wrapping arithmetic, the
 * shorter distance between two points, membership of an arc, and conversion to and from bytes and
 * fractions. Word 0 holds the most significant 32 bits and word 7 the least.
 */
#include "net/rtmfp/util/uint256.h"

#include <gtest/gtest.h>

namespace {

using RTMFPUtil::UINT256;

UINT256 small(std::uint32_t value) {
  const std::uint32_t words[8] = {0, 0, 0, 0, 0, 0, 0, value};
  return UINT256(words);
}

// Gives 2^256 − 1 − value, so maxMinus(0) is the largest number.
UINT256 maxMinus(std::uint32_t value) {
  UINT256 max;
  max.setMax();
  UINT256 result;
  max.subtract(small(value), result);
  return result;
}

UINT256 half() {
  UINT256 h;
  h.setHalf();
  return h;
}

TEST(RtmfpUint256Test, ArithmeticWrapsModulo2To256) {
  UINT256 result;
  small(0).subtract(small(1), result);
  EXPECT_TRUE(result.isEqual(maxMinus(0)));
  maxMinus(0).add(small(1), result);
  EXPECT_TRUE(result.isZero());
  // Carries run across every word.
  small(0xFFFFFFFFu).add(small(1), result);
  EXPECT_EQ(result.word(6), 1u);
  EXPECT_EQ(result.word(7), 0u);
  maxMinus(0).shiftRightOne(result);
  EXPECT_EQ(result.word(0), 0x7FFFFFFFu);
  EXPECT_EQ(result.word(7), 0xFFFFFFFFu);
  // Results may be written over an operand.
  UINT256 x = small(5);
  x.add(x, x);
  EXPECT_TRUE(x.isEqual(small(10)));
  EXPECT_EQ(small(1).compare(small(2)), -1);
  EXPECT_EQ(half().compare(small(2)), 1);
  EXPECT_TRUE(small(3).isLessThanOrEqual(small(3)));
}

TEST(RtmfpUint256Test, RingDistancesAndArcs) {
  UINT256 distance;
  // The way through zero is 2 steps long; plain subtraction would give 2^256 − 2.
  UINT256::ringDistance(small(1), maxMinus(0), distance);
  EXPECT_TRUE(distance.isEqual(small(2)));
  UINT256::ringDistance(maxMinus(0), small(1), distance);
  EXPECT_TRUE(distance.isEqual(small(2)));
  UINT256::ringDistance(small(0), half(), distance);
  EXPECT_TRUE(distance.isEqual(half()));

  struct Case {
    UINT256 x;
    bool onArc;
  };
  const UINT256 start = maxMinus(9);  // 2^256 − 10
  const UINT256 end = small(5);
  // The arc runs upward from 2^256 − 10 through zero to 5 with both ends included, so 6 and 2^256
  // − 11 are the nearest points outside.
  const Case cases[] = {{small(0), true}, {small(6), false}, {start, true}, {end, true}, {maxMinus(10), false}};
  for (const Case& row : cases) EXPECT_EQ(UINT256::isOnArc(start, end, row.x), row.onArc);
}

TEST(RtmfpUint256Test, BytesAndFractions) {
  std::uint8_t bytes[32];
  small(1).getBytes(bytes);
  for (int i = 0; i < 31; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[31], 1);
  bytes[0] = 0xAB;
  UINT256 value;
  value.setBytes(bytes);
  EXPECT_EQ(value.word(0), 0xAB000000u);
  EXPECT_EQ(value.word(7), 1u);

  EXPECT_EQ(half().toFraction(), 0.5);
  // A quarter of 2^256 is 2^254, which is bit 30 of word 0. Fractions below 0 and above 1 are
  // clamped to the smallest and largest number.
  value.setFraction(0.25);
  EXPECT_EQ(value.word(0), 0x40000000u);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(value.word(i), 0u);
  value.setFraction(-1);
  EXPECT_TRUE(value.isZero());
  value.setFraction(1.5);
  EXPECT_TRUE(value.isEqual(maxMinus(0)));
}

}  // namespace
