// The integer inverse DCT: the vector and scalar 32-bit forms give exactly
// what the 64-bit transform gives, for ordinary blocks and for the extreme ones whose row
// results leave the 32-bit range.
#include "media/video/integer_idct.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

using Block = std::array<std::int16_t, 64>;

Block randomBlock(std::uint32_t& seed, std::int32_t magnitude, std::int32_t nonZero) {
  Block b{};
  for (std::int32_t i = 0; i < nonZero; ++i) {
    seed = seed * 1103515245u + 12345u;
    const std::int32_t at = std::int32_t(seed >> 16) % 64;
    seed = seed * 1103515245u + 12345u;
    b[std::size_t(at)] = std::int16_t(std::int32_t(seed >> 8) % (2 * magnitude + 1) - magnitude);
  }
  return b;
}

TEST(IntegerIdct, ThirtyTwoBitLanesMatchTheWideTransform) {
  std::uint32_t seed = 7;
  for (const std::int32_t magnitude : {1, 40, 600, 2048, 32767}) {
    for (const std::int32_t nonZero : {1, 3, 10, 64}) {
      for (std::int32_t n = 0; n < 200; ++n) {
        const Block b = randomBlock(seed, magnitude, nonZero);
        std::int32_t narrow[64], scalar[64], wide[64];
        inverseDct(b.data(), narrow);
        inverseDctScalar(b.data(), scalar);
        inverseDctWide(b.data(), wide);
        ASSERT_EQ(0, std::memcmp(narrow, wide, sizeof narrow)) << "magnitude " << magnitude << " block " << n;
        ASSERT_EQ(0, std::memcmp(scalar, wide, sizeof scalar)) << "magnitude " << magnitude << " block " << n;
      }
    }
  }
  // Sign patterns that drive every row and column sum to its extreme.
  for (const std::int16_t level : {std::int16_t(2047), std::int16_t(-2048), std::int16_t(32767)}) {
    for (std::uint32_t pattern = 0; pattern < 256; pattern += 5) {
      Block b{};
      for (std::int32_t i = 0; i < 64; ++i)
        b[std::size_t(i)] = ((pattern >> (i % 8)) & 1) != ((pattern >> (i / 8)) & 1) ? level : std::int16_t(-level);
      std::int32_t narrow[64], scalar[64], wide[64];
      inverseDct(b.data(), narrow);
      inverseDctScalar(b.data(), scalar);
      inverseDctWide(b.data(), wide);
      ASSERT_EQ(0, std::memcmp(narrow, wide, sizeof narrow)) << "level " << level << " pattern " << pattern;
      ASSERT_EQ(0, std::memcmp(scalar, wide, sizeof scalar)) << "level " << level << " pattern " << pattern;
    }
  }
}

// Blocks of row DC terms only give rows of one value, four times the term, so
// each column carries +-4 * term in any sign pattern: every column output
// reaches its largest magnitude at 35,076 (the last 32-bit case) and at
// 35,080 (which must take 64 bits or overflow).
TEST(IntegerIdct, RowResultsAtTheThirtyTwoBitLimitStayExact) {
  for (const std::int16_t level : {std::int16_t(8769), std::int16_t(8770), std::int16_t(-8770)}) {
    for (std::uint32_t signs = 0; signs < 256; ++signs) {
      Block b{};
      for (std::int32_t r = 0; r < 8; ++r) b[std::size_t(r * 8)] = ((signs >> r) & 1) != 0 ? level : std::int16_t(-level);
      std::int32_t narrow[64], scalar[64], wide[64];
      inverseDct(b.data(), narrow);
      inverseDctScalar(b.data(), scalar);
      inverseDctWide(b.data(), wide);
      ASSERT_EQ(0, std::memcmp(narrow, wide, sizeof narrow)) << "level " << level << " signs " << signs;
      ASSERT_EQ(0, std::memcmp(scalar, wide, sizeof scalar)) << "level " << level << " signs " << signs;
    }
  }
}

}  // namespace
