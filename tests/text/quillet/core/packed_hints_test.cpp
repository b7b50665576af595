/*
 * Checks how packHints and unpackHints carry four hint values as 16-bit halves in two words, next
 * to a mask word. Values 1 and 2 are the low and high half of zoneWord0, values 3 and 4 those of
 * zoneWord1. Mask bit 0 governs values 1 and 3, bit 1 values 2 and 4. Packing loses precision, so
 * the expected numbers are the truncated ones, compared exactly.
 */
#include "text/quillet/core/packed_hints.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "text/quillet/core/core_context.h"

namespace {

using namespace quillet;

constexpr float kUntouched = -777.0f;

// Prefilled so that a value unpackHints leaves alone differs from one it sets to zero.
PreparedOutline outlineWithSentinels() {
  PreparedOutline outline{};
  for (float& value : outline.hintValues) value = kUntouched;
  outline.hintWord = 0xDEADBEEF;
  return outline;
}

SADFPathData packedPath(std::uint32_t mask) {
  SADFPathData data{};
  // The halves read as sign, five exponent bits and ten mantissa bits with an explicit leading
  // one: 0x4B24 has exponent 18 and mantissa 804, so 804/512 * 2^(18-17) = 3.140625.
  data.zoneWord0 = 0x4600u | 0xC200u << 16;  // 1.0 and -0.5
  data.zoneWord1 = 0x4300u | 0x4B24u << 16;  // 0.75 and 3.140625
  data.zoneMask = mask;
  return data;
}

// A clear mask bit leaves value 1 or 2 as it was, but sets its partner, value 3 or 4, to zero.
TEST(PackedHintsTest, UnpackWritesPresentHintsAndClearsAbsentSpans) {
  const struct {
    const char* name;
    std::uint32_t mask;
    float values[4];
  } cases[] = {
      {"none", 0x0, {kUntouched, kUntouched, 0.0f, 0.0f}},
      {"horizontal", 0x1, {1.0f, kUntouched, 0.75f, 0.0f}},
      {"vertical", 0x2, {kUntouched, -0.5f, 0.0f, 3.140625f}},
      {"both", 0x3, {1.0f, -0.5f, 0.75f, 3.140625f}},
      {"other_bits_ride_along", 0xF0000001u, {1.0f, kUntouched, 0.75f, 0.0f}},
  };
  for (const auto& c : cases) {
    PreparedOutline outline = outlineWithSentinels();
    unpackHints(packedPath(c.mask), outline);
    EXPECT_EQ(outline.hintWord, c.mask) << c.name;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(outline.hintValues[i], c.values[i]) << c.name << " value " << i + 1;
  }
}

TEST(PackedHintsTest, PackStoresHalvesAndTheWordUnchanged) {
  PreparedOutline outline{};
  outline.hintValues[0] = 1.0f;
  outline.hintValues[1] = -0.5f;
  outline.hintValues[2] = 0.75f;
  // 3.14159 / 2 * 512 is 804.2; the fraction is dropped, which gives 0x4B24.
  outline.hintValues[3] = 3.14159f;
  outline.hintWord = 0x80000003u;
  SADFPathData data{};
  packHints(outline, data);
  EXPECT_EQ(data.zoneWord0, 0x4600u | 0xC200u << 16);
  EXPECT_EQ(data.zoneWord1, 0x4300u | 0x4B24u << 16);
  EXPECT_EQ(data.zoneMask, 0x80000003u);
}

TEST(PackedHintsTest, OutOfRangeValuesTravelAsZero) {
  PreparedOutline outline{};
  outline.hintValues[0] = 40000.0f;                 // too large
  outline.hintValues[1] = std::ldexp(1.0f, -30);    // too small
  outline.hintValues[2] = std::nanf("");
  outline.hintValues[3] = 0.0f;
  outline.hintWord = 3;
  SADFPathData data{};
  // Starting from all ones shows that packHints overwrites both words in full.
  data.zoneWord0 = data.zoneWord1 = 0xFFFFFFFF;
  packHints(outline, data);
  EXPECT_EQ(data.zoneWord0, 0u);
  EXPECT_EQ(data.zoneWord1, 0u);
  EXPECT_EQ(data.zoneMask, 3u) << "the word is kept even when values packed to 0";

  PreparedOutline back = outlineWithSentinels();
  unpackHints(data, back);
  for (float value : back.hintValues) EXPECT_EQ(std::bit_cast<std::uint32_t>(value), 0u);
}

TEST(PackedHintsTest, RoundTripKeepsValuesToNineFractionBits) {
  PreparedOutline outline{};
  outline.hintValues[0] = 0.123456f;
  outline.hintValues[1] = -0.2f;
  outline.hintValues[2] = 0.0f;
  outline.hintValues[3] = 1.999f;
  outline.hintWord = 0x3 | 0x100;
  SADFPathData data{};
  packHints(outline, data);
  PreparedOutline back = outlineWithSentinels();
  unpackHints(data, back);
  EXPECT_EQ(back.hintWord, 0x103u);
  for (int i = 0; i < 4; ++i) {
    // Clearing 14 of a float's 23 fraction bits leaves nine and rounds towards zero for either
    // sign.
    const std::uint32_t truncated = std::bit_cast<std::uint32_t>(outline.hintValues[i]) & 0xFFFFC000u;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.hintValues[i]), truncated) << "value " << i + 1;
  }
}

}  // namespace
