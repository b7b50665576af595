/*
 * Checks the repeatable JunkyRandomSource against known values and RandomNumberGenerator for its
 * results on success and on failure. The second takes an optional draw function, which lets a test
 * force a failure.
 */
#include <gtest/gtest.h>

#include <vector>

#include "net/rtmfp/util/junky_random_source.h"
#include "net/rtmfp/util/random_number_generator.h"

namespace {

using RTMFPUtil::JunkyRandomSource;
using RTMFPUtil::RandomNumberGenerator;

TEST(RtmfpRandomTest, JunkySourceIsTheMinimalStandardGenerator) {
  JunkyRandomSource source;
  source.setSeed(1);
  // Each state is the last one times 16807 modulo 2^31 − 1, so seed 1 gives 16807 and then 16807 ×
  // 16807 = 282475249, still below the modulus.
  EXPECT_EQ(source.next(), 16807u);
  EXPECT_EQ(source.next(), 282475249u);
  EXPECT_EQ(source.next(), 1622650073u);
  EXPECT_EQ(JunkyRandomSource::maxValue(), 2147483647u);
  // The state never leaves 1 .. 2^31 − 2 from a valid seed.
  source.setSeed(0x7FFFFFFEu);
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t x = source.next();
    ASSERT_GT(x, 0u);
    ASSERT_LT(x, 0x7FFFFFFFu);
  }
}

TEST(RtmfpRandomTest, GeneratorFillsFromOpenSsl) {
  RandomNumberGenerator generator;
  std::vector<std::uint8_t> a(64, 0), b(64, 0);
  EXPECT_TRUE(generator.getRandomBytes(a.data(), 64));
  EXPECT_TRUE(generator.getRandomBytes(b.data(), 64));
  EXPECT_NE(a, b);
  EXPECT_TRUE(generator.getRandomBytes(nullptr, 0));
}

TEST(RtmfpRandomTest, FailedDrawYieldsNoBytes) {
  // A source that writes part of the request and then reports failure.
  RandomNumberGenerator generator([](unsigned char* buffer, int count) {
    for (int i = 0; i < count / 2; ++i) buffer[i] = 0x5A;
    return 0;
  });
  std::vector<std::uint8_t> key(32, 0xEE);
  EXPECT_FALSE(generator.getRandomBytes(key.data(), 32));
  // Neither the 16 bytes of 0x5A already written nor the old 0xEE may remain: a failed draw zeroes
  // the whole buffer.
  EXPECT_EQ(key, std::vector<std::uint8_t>(32, 0));
  EXPECT_FALSE(generator.getRandomBytes(nullptr, 4));
}

}  // namespace
