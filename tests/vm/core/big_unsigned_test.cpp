/*
 * Checks multi-word unsigned arithmetic by comparing it with results known from elsewhere: 128-bit
 * integers for small operands, decimal text for powers of ten, and exactly rounded doubles.
 * Operands too wide for a reference type are built backwards, from a chosen quotient and
 * remainder, so the division has a known answer. Division leaves the remainder in the object it is
 * called on, and many calls pass the receiver as the result to cover use in place. The random
 * generators have fixed seeds, so a failure repeats.
 */
#include "vm/core/big_unsigned.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace zemplar {
namespace {

using U128 = unsigned __int128;

// Joins the 32-bit words from the highest index down, so word 0 is the least significant. Four
// words are the limit, as a fifth would push the top bits out of the result.
U128 toU128(const BigUnsigned& big) {
  EXPECT_LE(big.wordCount(), 4);
  U128 value = 0;
  for (std::int32_t i = big.wordCount() - 1; i >= 0; --i) value = (value << 32) | big.word(i);
  return value;
}

// Takes a copy because divModSmall replaces the value with its quotient. Digits come out lowest
// first and are reversed at the end; the loop tests after the first digit so that zero gives "0"
// and not an empty text.
std::string decimalText(BigUnsigned value) {
  std::string reversed;
  do {
    reversed.push_back(static_cast<char>('0' + value.divModSmall(10)));
  } while (!value.isZero());
  return {reversed.rbegin(), reversed.rend()};
}

// Every operation against 128-bit arithmetic on random operands, with the
// results used in place (aliasing) where the operation allows it.
TEST(BigUnsignedTest, MatchesInt128) {
  std::mt19937_64 random(12345);
  for (int i = 0; i < 20000; ++i) {
    // The random shift spreads operands over widths from 64 bits down to one or none. Setting the
    // low bit of b keeps it from being zero, since it is used as a divisor below.
    const std::uint64_t a = random() >> (random() % 64);
    const std::uint64_t b = (random() >> (random() % 64)) | 1;
    const BigUnsigned bigA(a);
    const BigUnsigned bigB(b);
    BigUnsigned product;
    bigA.multBy(bigB, product);
    ASSERT_EQ(toU128(product), static_cast<U128>(a) * b);

    BigUnsigned sum = bigA;
    sum.addOrSubtract(bigB, true, sum);
    ASSERT_EQ(toU128(sum), static_cast<U128>(a) + b);
    BigUnsigned difference;
    // Subtraction yields the magnitude whichever operand is larger: 3 and 5 give 2 in either
    // order.
    bigB.addOrSubtract(bigA, false, difference);
    ASSERT_EQ(toU128(difference), a > b ? a - b : b - a);
    ASSERT_EQ(bigA.compare(bigB), a < b ? -1 : (a > b ? 1 : 0));

    const std::int32_t shift = static_cast<std::int32_t>(random() % 64);
    BigUnsigned shifted = bigA;
    shifted.lshift(shift, shifted);
    ASSERT_EQ(toU128(shifted), static_cast<U128>(a) << shift);
    // Shifts three places further right than it went left, so the result is a >> 3 and bits really
    // are dropped.
    shifted.rshift(shift + 3, shifted);
    ASSERT_EQ(toU128(shifted), (static_cast<U128>(a) << shift) >> (shift + 3));

    // With a = 17 and b = 5 the dividend is 85 + 2 = 87, which gives quotient 17 and remainder 2.
    // Adding a % b makes the remainder nonzero in most rounds, and since it is below b the
    // quotient stays a.
    BigUnsigned remainder = product;
    remainder.addOrSubtract(BigUnsigned(a % b), true, remainder);  // a*b + a%b
    BigUnsigned quotient;
    remainder.divBy(bigB, quotient);
    ASSERT_EQ(toU128(quotient), a + (a % b) / b);
    ASSERT_EQ(toU128(remainder), (a % b) % b);

    BigUnsigned scaled = bigA;
    const std::uint32_t factor = static_cast<std::uint32_t>(random());
    const std::uint32_t addend = static_cast<std::uint32_t>(random());
    scaled.multAndIncrementBy(factor, addend);
    ASSERT_EQ(toU128(scaled), static_cast<U128>(a) * factor + addend);
    const std::uint32_t divisor = factor | 1;
    ASSERT_EQ(scaled.divModSmall(divisor), (static_cast<U128>(a) * factor + addend) % divisor);
  }
}

// quickDivMod on multi-word operands, for every quotient 0-9, where the
// estimate from the top 64 bits can be off.
TEST(BigUnsignedTest, QuickDivModEveryDigit) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    BigUnsigned divisor(random() | 1);
    divisor.lshift(static_cast<std::int32_t>(random() % 300), divisor);
    divisor.addOrSubtract(BigUnsigned(random()), true, divisor);
    const std::uint32_t digit = static_cast<std::uint32_t>(i % 10);
    BigUnsigned dividend = divisor;
    dividend.multAndIncrementBy(digit, 0);
    BigUnsigned extra;
    // With a divisor of 40, a digit of 3 and a shift of 3, extra is 5, the dividend 125, and the
    // division must return 3 and leave 5. A shift of 0 would make extra equal to the divisor and
    // raise the quotient by one, so that case is set to zero.
    divisor.rshift(static_cast<std::int32_t>(random() % 8), extra);  // below the divisor
    if (extra.compare(divisor) == 0) extra.setFromInteger(0);
    dividend.addOrSubtract(extra, true, dividend);
    BigUnsigned remainder;
    ASSERT_EQ(dividend.quickDivMod(divisor, remainder), digit);
    ASSERT_EQ(remainder.compare(extra), 0);
    ASSERT_EQ(dividend.quickDivMod(divisor, dividend), digit);  // in place
    ASSERT_EQ(dividend.compare(extra), 0);
  }
}

TEST(BigUnsignedTest, PowersOfTenUpToTheLargestOperand) {
  for (std::int32_t exponent : {0, 1, 9, 10, 19, 20, 22, 100, 330, 1106}) {
    BigUnsigned power;
    power.setPowerOfTen(exponent);
    EXPECT_EQ(decimalText(power), "1" + std::string(static_cast<std::size_t>(exponent), '0'))
        << exponent;
  }
  // 10^1106 takes 3675 bits, and the shift by 60 makes 3735, which is 117 words of 32 bits.
  BigUnsigned largest;
  largest.setPowerOfTen(1106);
  largest.lshift(60, largest);
  EXPECT_LE(largest.wordCount(), BigUnsigned::kMaxWords);
}

// Long division with a quotient far wider than 64 bits.
TEST(BigUnsignedTest, DivByWideQuotient) {
  BigUnsigned divisor;
  divisor.setPowerOfTen(40);
  divisor.addOrSubtract(BigUnsigned(12345), true, divisor);
  BigUnsigned quotientExpected;
  quotientExpected.setPowerOfTen(150);
  quotientExpected.addOrSubtract(BigUnsigned(987654321), true, quotientExpected);
  BigUnsigned dividend;
  quotientExpected.multBy(divisor, dividend);
  dividend.addOrSubtract(BigUnsigned(999), true, dividend);
  BigUnsigned quotient;
  dividend.divBy(divisor, quotient);
  EXPECT_EQ(quotient.compare(quotientExpected), 0);
  EXPECT_EQ(decimalText(dividend), "999");
}

TEST(BigUnsignedTest, ToDoubleRoundsToNearestEven) {
  struct Case {
    const char* name;
    std::uint64_t mantissa;
    std::int32_t shift;
    double expected;
  };
  const double two53 = 9007199254740992.0;
  // 2^53 + 1 lies halfway between the doubles 2^53 and 2^53 + 2 and goes to the even one, below;
  // 2^53 + 3 goes up to 2^53 + 4. (2^54 - 1) * 2^970 is halfway between the largest double and
  // 2^1024, so it becomes infinity.
  const Case cases[] = {
      {"exact", 12345, 0, 12345.0},
      {"tie_to_even_down", (1ull << 53) + 1, 0, two53},
      {"tie_to_even_up", (1ull << 53) + 3, 0, two53 + 4},
      {"above_tie", (1ull << 54) + 3, 0, 2 * two53 + 4},
      {"wide_tie_down", (1ull << 53) + 1, 40, std::ldexp(two53, 40)},
      {"wide_tie_up", (1ull << 53) + 3, 40, std::ldexp(two53 + 4, 40)},
      {"largest", (1ull << 53) - 1, 971, 1.7976931348623157e308},
      {"halfway_to_overflow", (1ull << 54) - 1, 970, HUGE_VAL},
      {"overflow", 1, 1024, HUGE_VAL},
      {"zero", 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    BigUnsigned value(c.mantissa);
    value.lshift(c.shift, value);
    EXPECT_EQ(value.toDouble(), c.expected) << c.name;
  }
  // A bit far below the tie breaks it upward.
  BigUnsigned sticky((1ull << 53) + 1);
  sticky.lshift(100, sticky);
  sticky.addOrSubtract(BigUnsigned(1), true, sticky);
  EXPECT_EQ(sticky.toDouble(), std::ldexp(two53 + 2, 100));
}

TEST(BigUnsignedTest, SetFromDoubleIsExact) {
  // The literal 9007199254740993.0 is itself rounded to 2^53, so the entry after the subtraction
  // is 2^53 - 1, with all 53 mantissa bits set.
  for (double value : {0.0, 1.0, 4294967296.0, 9007199254740993.0 - 1, 1e22, 1e300,
                       1.7976931348623157e308}) {
    BigUnsigned big;
    big.setFromDouble(value);
    EXPECT_EQ(big.toDouble(), value);
  }
  BigUnsigned big;
  // 1e22 is the largest power of ten that a double holds exactly, so its digits must be a one and
  // zeros.
  big.setFromDouble(1e22);
  EXPECT_EQ(decimalText(big), "10000000000000000000000");
}

}  // namespace
}  // namespace zemplar
