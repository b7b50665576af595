// The box-blur passes: kernels worked by hand, the quality table, the
// clamps of the amount, copies, edge replication, passes, and the division
// by multiplication against the exact quotient.
#include "render/filters/box_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace {

// The kernel's taps, left to right, for a blur > 1.
std::vector<std::int32_t> taps(const BoxBlurKernel& k) {
  std::vector<std::int32_t> out;
  if (k.l != 0) out.push_back(k.l);
  for (std::int32_t i = 0; i < 2 * k.h + 1; ++i) out.push_back(k.e);
  if (k.l != 0) out.push_back(k.l);
  return out;
}

// One row of `count` words through blurRows32 (one row, plain layout).
std::vector<std::uint32_t> blurRow32(const std::vector<std::uint32_t>& row, double blur, std::int32_t passes) {
  std::vector<std::uint32_t> out(row.size(), 0xDEADBEEF);
  blurRows32(reinterpret_cast<const std::uint8_t*>(row.data()), std::ptrdiff_t(row.size()) * 4,
             reinterpret_cast<std::uint8_t*>(out.data()), 4, std::int32_t(row.size()), 1, blur, passes);
  return out;
}

std::vector<std::uint8_t> blurRow8(const std::vector<std::uint8_t>& row, double blur, std::int32_t passes) {
  std::vector<std::uint8_t> out(row.size(), 0xEE);
  blurRows8(row.data(), std::ptrdiff_t(row.size()), out.data(), 1, std::int32_t(row.size()), 1, blur, passes);
  return out;
}

TEST(BoxBlurTest, KernelsWorkedByHand) {
  struct Case {
    const char* name;
    double blur;
    bool eightBit;
    std::vector<std::int32_t> taps;
    std::int32_t total;
  };
  const Case cases[] = {
      {"b2", 2.0, false, {16, 32, 16}, 64},
      {"b4", 4.0, false, {8, 16, 16, 16, 8}, 64},
      {"b5_whole_taps", 5.0, false, {16, 16, 16, 16, 16}, 80},
      {"b1.5", 1.5, false, {16, 64, 16}, 96},
      {"b254", 254.0, false, std::vector<std::int32_t>(253, 1), 253},
      {"b2_bytes_finer", 2.0, true, {32, 64, 32}, 128},
      {"b128_precision_1", 128.0, false, {1}, 0},  // checked below by total
  };
  for (const Case& c : cases) {
    const BoxBlurKernel k = boxBlurKernel(c.blur, c.eightBit);
    if (c.total != 0) {
      EXPECT_EQ(taps(k), c.taps) << c.name;
      EXPECT_EQ(k.m, c.total) << c.name;
    }
    EXPECT_EQ(k.k, (1u << 24) / std::uint32_t(k.m) + 1) << c.name;
  }
  const BoxBlurKernel wide = boxBlurKernel(128.0, false);
  EXPECT_EQ(wide.e, 1);
  EXPECT_EQ(wide.h, 63);
  EXPECT_EQ(wide.l, 0);
}

TEST(BoxBlurTest, MultiplyThenShiftIsTheQuotientForEverySum) {
  // Every kernel that amounts in 1/64 steps make, both forms: (S x k) >> 24
  // == S / m for all sums a pass can make (0..255 m), and every sum fits a
  // 16-bit lane.
  for (const bool eightBit : {false, true}) {
    std::set<std::int32_t> seen;
    for (std::int32_t step = 65; step <= 254 * 64; ++step) {
      const BoxBlurKernel k = boxBlurKernel(step / 64.0, eightBit);
      if (!seen.insert(k.m).second) continue;
      ASSERT_LT(255 * k.m, 65536) << step;
      for (std::uint32_t s = 0; s <= 255u * std::uint32_t(k.m); ++s)
        ASSERT_EQ((s * k.k) >> 24, s / std::uint32_t(k.m)) << "blur " << step / 64.0 << " sum " << s;
    }
  }
}

// The pass as its definition states it: every output the weighted sum of
// its taps with the ends repeated, divided by the total.
std::vector<std::uint32_t> referenceBlur32(const std::vector<std::uint32_t>& row, double blur) {
  const std::int32_t n = std::int32_t(row.size());
  const BoxBlurKernel k = boxBlurKernel(std::min(std::min(blur, 254.0), n * 0.5), false);
  const auto at = [&](std::int32_t i) { return row[std::size_t(std::clamp(i, 0, n - 1))]; };
  std::vector<std::uint32_t> out(row.size());
  for (std::int32_t j = 0; j < n; ++j) {
    std::uint32_t word = 0;
    std::uint32_t alphaSum = 0;
    for (std::int32_t shift = 0; shift < 32; shift += 8) {
      std::uint32_t sum = 0;
      for (std::int32_t t = -k.h; t <= k.h; ++t) sum += std::uint32_t(k.e) * ((at(j + t) >> shift) & 0xFF);
      sum += std::uint32_t(k.l) * (((at(j - k.h - 1) >> shift) & 0xFF) + ((at(j + k.h + 1) >> shift) & 0xFF));
      word |= (sum / std::uint32_t(k.m)) << shift;
      if (shift == 24) alphaSum = sum;
    }
    out[std::size_t(j)] = alphaSum == 0 ? 0 : word;
  }
  return out;
}

TEST(BoxBlurTest, SlidingSumMatchesTheDefinition) {
  std::uint32_t seed = 99;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  for (const std::int32_t length : {3, 4, 7, 16, 33, 100, 600}) {
    std::vector<std::uint32_t> row(static_cast<std::size_t>(length));
    for (std::uint32_t& w : row) {
      const std::uint32_t r = next(), a = (r >> 7) % 3 == 0 ? 0 : r >> 24;
      w = a << 24 | (((r >> 16) & 0xFF) * a / 255) << 16 | (((r >> 8) & 0xFF) * a / 255) << 8 | (r & 0xFF) * a / 255;
    }
    for (const double b : {1.01, 1.5, 2.0, 2.9, 3.0, 4.25, 8.0, 15.5, 31.75, 64.0, 127.9, 128.0, 200.0, 254.0}) {
      if (std::min(b, length * 0.5) <= 1.0) continue;
      ASSERT_EQ(blurRow32(row, b, 1), referenceBlur32(row, b)) << "length " << length << " blur " << b;
    }
  }
}

TEST(BoxBlurTest, QualityTable) {
  struct Case {
    std::int32_t quality;
    float factor;
  };
  const Case cases[] = {{0, 0.0f}, {1, 1.0f}, {2, 2.1f},  {3, 2.7f},  {4, 3.1f}, {5, 3.5f},
                        {6, 3.8f}, {7, 4.0f}, {8, 4.2f},  {9, 4.4f},  {10, 4.6f}, {11, 5.0f},
                        {15, 7.0f}, {31, 15.0f}, {-1, 0.0f}, {-4, -2.0f}, {-7, -3.0f}};
  for (const Case& c : cases) EXPECT_EQ(blurExtentFactor(c.quality), c.factor) << c.quality;
}

TEST(BoxBlurTest, SinglePixelSpreadsByTheKernel) {
  // An opaque white pixel in a transparent row, b = 2, one pass: 16, 32, 16
  // parts of 64, floored per channel.
  std::vector<std::uint32_t> row(9, 0);
  row[4] = 0xFFFFFFFF;
  const std::vector<std::uint32_t> out = blurRow32(row, 2.0, 1);
  EXPECT_EQ(out[3], 0x3F3F3F3Fu);  // 255 x 16 / 64 = 63.75
  EXPECT_EQ(out[4], 0x7F7F7F7Fu);  // 255 x 32 / 64 = 127.5
  EXPECT_EQ(out[5], 0x3F3F3F3Fu);
  EXPECT_EQ(out[2], 0u);
  EXPECT_EQ(out[6], 0u);
  // Channels are independent: only red set, alpha sum 0 clears the output.
  std::vector<std::uint32_t> colourOnly(9, 0);
  colourOnly[4] = 0x00FF0000;
  EXPECT_EQ(blurRow32(colourOnly, 2.0, 1)[4], 0u) << "no alpha, no output";
  std::vector<std::uint8_t> bytes(9, 0);
  bytes[4] = 255;
  const std::vector<std::uint8_t> b8 = blurRow8(bytes, 2.0, 1);
  EXPECT_EQ(b8[3], 63);
  EXPECT_EQ(b8[4], 127);
}

TEST(BoxBlurTest, AmountClampsAndCopies) {
  std::vector<std::uint32_t> ramp(600);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0xFF000000u | std::uint32_t(i % 256) * 0x010101u;
  EXPECT_EQ(blurRow32(ramp, 300.0, 2), blurRow32(ramp, 254.0, 2)) << "300 acts as 254";
  // A row of 4 is blurred by at most half its length.
  const std::vector<std::uint32_t> four = {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
  EXPECT_EQ(blurRow32(four, 10.0, 1), blurRow32(four, 2.0, 1));
  // 1 and below copy, whatever the passes (none at all included).
  for (const double b : {1.0, 0.5, 0.0, -3.0}) {
    EXPECT_EQ(blurRow32(four, b, 5), four) << b;
    EXPECT_EQ(blurRow32(four, b, 0), four) << b;
  }
  // Passes below 1 with a real blur write nothing.
  const std::vector<std::uint32_t> untouched(4, 0xDEADBEEF);
  EXPECT_EQ(blurRow32(four, 2.0, 0), untouched);
}

TEST(BoxBlurTest, EdgesRepeatAndPassesCompose) {
  // A constant row stays constant for any blur: the ends repeat.
  for (const double b : {1.5, 2.0, 3.7, 9.0, 40.0}) {
    const std::vector<std::uint32_t> flat(80, 0x80402010u);
    EXPECT_EQ(blurRow32(flat, b, 3), flat) << b;
    const std::vector<std::uint8_t> flatBytes(80, 77);
    EXPECT_EQ(blurRow8(flatBytes, b, 3), flatBytes) << b;
  }
  // Two passes equal one pass applied twice.
  std::vector<std::uint32_t> noisy(50);
  std::uint32_t seed = 12345;
  for (std::uint32_t& w : noisy) {
    seed = seed * 1103515245u + 12345u;
    const std::uint32_t a = seed >> 24;
    w = a << 24 | (((seed >> 16) & 0xFF) * a / 255) << 16 | (((seed >> 8) & 0xFF) * a / 255) << 8 | (seed & 0xFF) * a / 255;
  }
  for (const double b : {2.0, 3.3, 7.9}) EXPECT_EQ(blurRow32(noisy, b, 2), blurRow32(blurRow32(noisy, b, 1), b, 1)) << b;
  // The edge pixel repeats: at the left end of a two-valued row the output
  // mixes pixel 0 counted for every tap beyond the start.
  const std::vector<std::uint8_t> step = {200, 0, 0, 0, 0, 0};
  EXPECT_EQ(blurRow8(step, 2.0, 1)[0], (200 * 32 + 200 * 64) / 128);
}

TEST(BoxBlurTest, RowsComeOutTransposed) {
  // 3 rows of 4: the destination step of rows x 4 bytes writes column r.
  std::vector<std::uint32_t> image(12);
  for (std::uint32_t i = 0; i < 12; ++i) image[i] = 0xFF000000u | i;
  std::vector<std::uint32_t> transposed(12, 0);
  blurRows32(reinterpret_cast<const std::uint8_t*>(image.data()), 16, reinterpret_cast<std::uint8_t*>(transposed.data()),
             12, 4, 3, 1.0, 1);
  for (std::uint32_t r = 0; r < 3; ++r)
    for (std::uint32_t j = 0; j < 4; ++j) EXPECT_EQ(transposed[j * 3 + r], image[r * 4 + j]);
}

}  // namespace
