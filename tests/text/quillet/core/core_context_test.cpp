/*
 * Tests two small pieces of the core: a context that stores a client pointer and hands it back,
 * and a 16-bit float format for hint values. The packing tests fix the bit layout, the status
 * codes and the limits; the round trip then shows that unpacking returns the input cut to fewer
 * fraction bits.
 */
#include "text/quillet/core/core_context.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using namespace quillet;

TEST(CoreContextTest, HoldsItsClientPointer) {
  // A local variable serves as the client, so destroying the context must not free it.
  int client = 0;
  CoreContext* context = createCoreContext(&client);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(getCoreContextClient(context), &client);
  destroyCoreContext(context);

  CoreContext* plain = createCoreContext(nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(getCoreContextClient(plain), nullptr);
  destroyCoreContext(plain);

  EXPECT_EQ(getCoreContextClient(nullptr), nullptr);
  destroyCoreContext(nullptr);  // ignored
}

// The words hold a sign bit, five exponent bits biased by 17 and ten low bits with the leading one
// written out. 0.75 is 1.5 * 2^-1, so exponent 16 and low bits 0x300 give 0x4300. Zero and the
// subnormal count as packed, while 2^-18 reports that it is too small.
TEST(HintValueTest, Pack) {
  constexpr std::uint16_t kUntouched = 0xBEEF;
  const struct {
    const char* name;
    float value;
    int status;
    std::uint16_t packed;
  } cases[] = {
      {"one", 1.0f, kHintPacked, 0x4600},
      {"minus_half", -0.5f, kHintPacked, 0xC200},
      {"three_quarters", 0.75f, kHintPacked, 0x4300},
      {"pi_truncated", 3.14159f, kHintPacked, 0x4B24},
      {"largest", 32767.0f, kHintPacked, 0x7FFF},
      {"smallest", std::ldexp(1.0f, -17), kHintPacked, 0x0200},
      {"zero", 0.0f, kHintPacked, 0x0000},
      {"negative_zero", -0.0f, kHintPacked, 0x0000},
      {"subnormal", std::numeric_limits<float>::denorm_min(), kHintPacked, 0x0000},
      {"too_small", std::ldexp(1.0f, -18), kHintTooSmall, 0x0000},
      {"too_small_negative", -std::ldexp(1.5f, -20), kHintTooSmall, 0x0000},
      {"too_large", 40000.0f, kHintTooLarge, kUntouched},
      {"two_to_the_15", 32768.0f, kHintTooLarge, kUntouched},
      {"infinity", std::numeric_limits<float>::infinity(), kHintTooLarge, kUntouched},
      {"nan", std::numeric_limits<float>::quiet_NaN(), kHintTooLarge, kUntouched},
  };
  for (const auto& c : cases) {
    // The marker separates the two failures: a value too small stores 0, a value too large leaves
    // the output as it was.
    std::uint16_t out = kUntouched;
    EXPECT_EQ(packHintValue(c.value, out), c.status) << c.name;
    EXPECT_EQ(out, c.packed) << c.name;
  }
}

// 0x7FFF gives 16384 * 1023 / 512 = 32736, so the 32767 packed above comes back lower.
TEST(HintValueTest, Unpack) {
  const struct {
    std::uint16_t packed;
    float value;
  } cases[] = {
      {0x4B24, 3.140625f}, {0x7FFF, 32736.0f}, {0x0200, std::ldexp(1.0f, -17)},
      {0xC200, -0.5f},     {0x4600, 1.0f},     {0x0000, 0.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(unpackHintValue(c.packed), c.value) << std::hex << c.packed;
  // Zero low bits mean zero, whatever the sign and exponent say.
  for (std::uint16_t packed : {0x8000, 0xFC00, 0x0400})
    EXPECT_EQ(std::bit_cast<std::uint32_t>(unpackHintValue(packed)), 0u) << std::hex << packed;
}

TEST(HintValueTest, RoundTripTruncatesTheFractionToNineBits) {
  // The bit patterns run from 2^-17 up to, but not including, 2^15, the range that packs. The step
  // is below 0x4000, the size of one truncation interval, so no packed value in the range is
  // skipped.
  for (std::uint32_t bits = 0x37000000u; bits < 0x47000000u; bits += 0x1357) {
    for (std::uint32_t sign : {0u, 0x80000000u}) {
      const float value = std::bit_cast<float>(bits | sign);
      std::uint16_t packed = 0;
      ASSERT_EQ(packHintValue(value, packed), kHintPacked) << value;
      const std::uint32_t expected = (bits | sign) & 0xFFFFC000u;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(unpackHintValue(packed)), expected) << value;
      ASSERT_LE(std::fabs(unpackHintValue(packed)), std::fabs(value));
    }
  }
}

}  // namespace
