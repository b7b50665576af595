/*
 * Checks the row converters between canvas formats 4 to 8: which pairs exist, how channels widen,
 * narrow and dither, and how premultiplied pixels blend over each destination. Fixed values pin
 * down single pixels through convert32. Larger runs use seeded random rows and compare each pixel
 * with the reference functions, which state every rule one channel at a time, and then check that
 * nothing outside the row was written. A rule changed in a converter therefore has to change in
 * its reference as well.
 */
#include "render/bitmap/pixel_conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "render/bitmap/span_converters.h"

namespace {

// Runs a converter on a single pixel, passing destination before source as the table does. Row and
// column matter only for converters that dither. Formats narrower than 4 bytes use the low bytes
// of the words, which come first in memory on a little-endian machine.
std::uint32_t convert32(std::int32_t dst, std::int32_t src, std::uint32_t srcPixel, std::uint32_t dstPixel,
                        std::int32_t row = 0, std::int32_t column = 0) {
  const RowConverter f = blitterFor(dst, src);
  EXPECT_NE(f, nullptr);
  std::uint8_t in[4] = {}, out[4] = {};
  std::memcpy(in, &srcPixel, 4);
  std::memcpy(out, &dstPixel, 4);
  f({out, in, 1, row, column});
  std::uint32_t result = 0;
  std::memcpy(&result, out, 4);
  // Narrower destinations keep their untouched bytes out of the result.
  const std::int32_t bytes = canvasBytesPerPixel(dst);
  // Four bytes are handled apart because shifting a 32-bit 1 by 32 is undefined. Two bytes give
  // the mask 0xFFFF, three give 0xFFFFFF.
  return bytes == 4 ? result : result & ((1u << (8 * bytes)) - 1);
}

TEST(PixelConversionsTest, TableHoldsExactlyTheSupportedPairs) {
  registerBlitters();
  registerBlitters();  // later calls change nothing
  const std::set<std::pair<int, int>> supported = {{4, 4}, {4, 5}, {4, 7}, {4, 8}, {5, 4}, {5, 5},
                                                   {5, 7}, {5, 8}, {6, 7}, {6, 8}, {7, 4}, {7, 5},
                                                   {7, 7}, {7, 8}, {8, 4}, {8, 5}, {8, 7}, {8, 8}};
  // Runs one past the set on either side, so -1 and 9 must yield null instead of indexing outside
  // the table.
  for (int d = -1; d <= 9; ++d) {
    for (int s = -1; s <= 9; ++s) {
      EXPECT_EQ(blitterFor(d, s) != nullptr, supported.count({d, s}) == 1) << d << " <- " << s;
    }
  }
  // Widening a 16-bit pixel writes alpha 0xFF, which suits both 32-bit formats, so one function
  // serves the two.
  EXPECT_EQ(blitterFor(7, 4), blitterFor(8, 4));
}

TEST(PixelConversionsTest, WideningAndSixteenBitConversions) {
  struct Case {
    const char* name;
    std::int32_t dst, src;
    std::uint32_t in, expected;
  };
  // Widening fills the freed low bits with ones, except that 0 stays 0: a 5-bit 1 becomes 15 and a
  // 6-bit 1 becomes 7. Going from 555 to 565 repeats the top green bit at the bottom, so green 16
  // becomes 33, which is 0x0420 in place.
  const Case cases[] = {
      {"555_white", 7, 4, 0x7FFF, 0xFFFFFFFF},
      {"555_black", 7, 4, 0x0000, 0xFF000000},
      {"555_blue_1", 7, 4, 0x0001, 0xFF00000F},
      {"555_bit15_ignored", 8, 4, 0x8000, 0xFF000000},
      {"565_green_1", 7, 5, 0x0020, 0xFF000700},
      {"565_green_0_red_1", 8, 5, 0x0800, 0xFF0F0000},
      {"565_white_to_555", 4, 5, 0xFFFF, 0x7FFF},
      {"555_white_to_565", 5, 4, 0x7FFF, 0xFFFF},
      {"555_blue_16_to_565", 5, 4, 0x0010, 0x0010},
      {"555_green_16_to_565", 5, 4, 0x0200, 0x0420},
      {"copy_16", 4, 4, 0x1234, 0x1234},
      {"copy_32", 7, 7, 0x80112233, 0x80112233},
      {"set_alpha", 8, 7, 0x00112233, 0xFF112233},
      {"to_24", 6, 7, 0xFF112233, 0x112233},
  };
  for (const Case& c : cases) EXPECT_EQ(convert32(c.dst, c.src, c.in, 0), c.expected) << c.name;
  EXPECT_EQ(expand5To8(1), 15u);
  EXPECT_EQ(expand6To8(1), 7u);
  EXPECT_EQ(expand6To8(0), 0u);
  EXPECT_EQ(expand5To8(31), 255u);
}

TEST(PixelConversionsTest, LosslessRoundTripsAndTheOneLossyWay) {
  std::vector<std::uint16_t> all(32768), wide(32768), back(32768);
  for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>(i);
  // The values stop at 32767 because bit 15 carries no colour in 555 and would not survive the
  // trip.
  blitterFor(5, 4)({wide.data(), all.data(), 32768, 0, 0});
  blitterFor(4, 5)({back.data(), wide.data(), 32768, 0, 0});
  EXPECT_EQ(back, all);  // 555 -> 565 -> 555

  std::vector<std::uint16_t> every565(65536), narrow(65536), again(65536);
  for (std::uint32_t i = 0; i < every565.size(); ++i) every565[i] = static_cast<std::uint16_t>(i);
  blitterFor(4, 5)({narrow.data(), every565.data(), 65536, 0, 0});
  blitterFor(5, 4)({again.data(), narrow.data(), 65536, 0, 0});
  for (std::uint32_t i = 0; i < 65536; ++i) {
    // Only the low green bit is lost, replaced by the top green bit.
    const std::uint32_t g6 = (i >> 5) & 0x3F;
    // Green 32 loses nothing going down to 16, yet comes back as 33, since the top bit is copied
    // into the empty low bit.
    const std::uint32_t expectedGreen = (g6 & 0x3E) | (g6 >> 5);
    ASSERT_EQ(again[i], (i & 0xF81F) | (expectedGreen << 5)) << i;
  }

  // 32-bit pixels survive 555 -> 32 -> 555 wherever the dither adds 0.
  std::vector<std::uint32_t> expanded(32768);
  std::vector<std::uint16_t> narrowed(32768);
  blitterFor(7, 4)({expanded.data(), all.data(), 32768, 0, 0});
  // Any dither above 0 would break this: blue 1 widens to 15, and 15 + 1 already narrows to 2.
  for (std::uint32_t i = 0; i < 32768; i += 4) {
    blitterFor(4, 7)({&narrowed[i], &expanded[i], 1, 0, 1});  // dither [0][1] is 0
    ASSERT_EQ(narrowed[i], all[i]) << i;
  }
}

TEST(PixelConversionsTest, DitherTableAndOpaqueTo565) {
  const std::uint32_t rows[4][4] = {{7, 0, 5, 1}, {2, 6, 4, 3}, {4, 3, 7, 2}, {0, 6, 1, 5}};
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      // The table repeats every four rows and columns, so indices up to 7 must wrap.
      EXPECT_EQ(ditherValue(r, c), rows[r & 3][c & 3]);
      EXPECT_EQ(spanDither4x4[r & 3][c & 3], rows[r & 3][c & 3]);
    }
  }
  // The first row adds 7, 0, 5 and 1; white must stay white under each of them, which needs the
  // sum clamped at 255.
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(convert32(5, 7, 0xFFFFFFFF, 0, 0, column), 0xFFFFu) << column;
    EXPECT_EQ(convert32(4, 7, 0xFFFFFFFF, 0, 0, column), 0x7FFFu) << column;
  }
  // The largest dither, 7, still shifts down to 0 in five bits. Green has six bits and gets half
  // the dither, 3, for the same reason.
  EXPECT_EQ(convert32(5, 7, 0xFF000000, 0, 0, 0), 0u);  // black with dither 7
  // Red 250 + 7 saturates; green 100 + 3; blue 9 + 7 = 16.
  EXPECT_EQ(convert32(5, 7, 0xFFFA6409, 0, 0, 0), 0xF800u | (((100 + 3) & 0xFC) << 3) | (16 >> 3));
}

// The 5-5-5 converters against a per-pixel statement of the rule, over
// rows, columns, destination alignments and short counts.
std::uint16_t reference555(std::uint32_t s, std::uint16_t d, std::uint32_t dither, bool blend) {
  const std::uint32_t a = s >> 24;
  // Without this exit the colour bytes of a clear pixel would be added to the destination, and bit
  // 15 of the destination would be lost.
  if (blend && a == 0) return d;
  std::uint32_t channels[3] = {(s >> 16) & 0xFF, (s >> 8) & 0xFF, s & 0xFF};
  if (blend && a < 255) {
    // Here the destination widens to a plain multiple of 8, without the ones that referenceExpand
    // adds: 31 counts as 248. The 565 blend widens the other way, so the two rules cannot share
    // code.
    const std::uint32_t dst[3] = {((d >> 10) & 0x1Fu) << 3, ((d >> 5) & 0x1Fu) << 3, (d & 0x1Fu) << 3};
    for (int i = 0; i < 3; ++i) channels[i] += (dst[i] * (256 - a)) >> 8;
  }
  // The clamp comes before the shift: 255 + 7 = 262 would give 32, which overflows five bits into
  // the next channel.
  for (std::uint32_t& c : channels) c = std::min<std::uint32_t>(c + dither, 255) >> 3;
  return static_cast<std::uint16_t>((channels[0] << 10) | (channels[1] << 5) | channels[2]);
}

TEST(PixelConversionsTest, DitheredRowsTo555MatchThePerPixelRule) {
  std::mt19937 random(32);
  for (const bool blend : {false, true}) {
    // Starts at 0, where nothing may be written and both returned pointers must equal the ones
    // passed in.
    for (std::int32_t count = 0; count <= 9; ++count) {
      for (std::int32_t offset = 0; offset <= 1; ++offset) {
        for (std::int32_t row = 0; row < 4; ++row) {
          for (std::int32_t column = 0; column < 5; ++column) {
            std::vector<std::uint32_t> src(count);
            for (auto& p : src) {
              p = random();
              if (blend) {  // premultiplied, with some fully clear and some solid
                // About a quarter of the pixels become clear and a quarter solid, because random
                // alpha alone would rarely hit either special case.
                const std::uint32_t a = (p >> 24) % 4 == 0 ? 0 : (p >> 24) % 4 == 1 ? 255 : p >> 24;
                const auto scale = [a](std::uint32_t c) { return (c * a) / 255; };
                p = (a << 24) | (scale((p >> 16) & 0xFF) << 16) | (scale((p >> 8) & 0xFF) << 8) | scale(p & 0xFF);
                if (a == 0) p = 0x00123456;  // colour bytes of a clear pixel are ignored
              }
            }
            // Two spare words leave at least one after the row, and one before it when the offset
            // is 1, to reveal a write outside.
            std::vector<std::uint16_t> buffer(count + 2);
            for (auto& d : buffer) d = static_cast<std::uint16_t>(random() & 0x7FFF);
            const std::vector<std::uint16_t> before = buffer;
            std::uint16_t* dst = buffer.data() + offset;
            const SpanConvertArgs args{dst, src.data(), count, row, column};
            const SpanConvertEnd end = blend ? blendPremultipliedSpanOver555(args) : convertOpaqueSpanTo555(args);
            EXPECT_EQ(end.destination, dst + count);
            EXPECT_EQ(end.source, src.data() + count);
            for (std::int32_t i = 0; i < count; ++i) {
              // The dither phase follows the position on the canvas, not the index in the row, so
              // a row split into pieces gets the same pattern.
              const std::uint32_t dither = spanDither4x4[row & 3][(column + i) & 3];
              ASSERT_EQ(dst[i], reference555(src[i], before[offset + i], dither, blend))
                  << blend << " count " << count << " offset " << offset << " row " << row << " column " << column;
            }
            EXPECT_EQ(buffer[offset + count], before[offset + count]);  // nothing past the row
            if (offset == 1) {
              EXPECT_EQ(buffer[0], before[0]);
            }
          }
        }
      }
    }
  }
}

// Every converter of the table against a channel-by-channel statement of
// its rule, on random rows: lengths around the lane widths and long ones,
// every alignment of both rows, every dither phase, premultiplied sources
// (clear, solid, partial) and arbitrary bytes. Nothing past the row changes.
std::uint32_t referenceChannel(std::uint32_t v, int byte) { return (v >> (8 * byte)) & 0xFF; }

// The source is premultiplied and is added unscaled. Weighting by 256 - a keeps exact ends: at
// alpha 255 the rest is 255 * 1 >> 8 = 0. The final mask matters for sources that are not
// premultiplied, whose sums can pass 255 and would carry into the next channel. With three
// channels, alpha is left out of the result.
std::uint32_t referenceOver(std::uint32_t s, std::uint32_t under, int channels) {
  const std::uint32_t a = s >> 24;
  if (a == 0) return under;
  std::uint32_t out = 0;
  for (int c = 0; c < channels; ++c) {
    out |= ((referenceChannel(s, c) + ((referenceChannel(under, c) * (256 - a)) >> 8)) & 0xFF) << (8 * c);
  }
  return out;
}

// Gives 8 * 31 + 7 = 255 and 4 * 63 + 3 = 255, so full stays full. Zero is an exception, as the
// formula would turn black into 7 or 3.
std::uint32_t referenceExpand(std::uint32_t v, int bits) {
  if (v == 0) return 0;
  return bits == 5 ? 8 * v + 7 : 4 * v + 3;
}

// Blue, green, red of a 16-bit pixel widened to bytes.
void referenceWiden(std::uint32_t p, bool green6, std::uint32_t bgr[3]) {
  bgr[0] = referenceExpand(p & 0x1F, 5);
  bgr[1] = green6 ? referenceExpand((p >> 5) & 0x3F, 6) : referenceExpand((p >> 5) & 0x1F, 5);
  // In 565 red reaches the top of the 16-bit word and needs no mask; in 555 the mask drops bit 15.
  bgr[2] = referenceExpand(green6 ? p >> 11 : (p >> 10) & 0x1F, 5);
}

std::uint32_t referenceDithered565(const std::uint32_t bgr[3], std::uint32_t d) {
  // Green drops two bits instead of three, so it gets half the dither: a full 7 would lift black
  // to 7 >> 2 = 1.
  const std::uint32_t b = std::min<std::uint32_t>(bgr[0] + d, 255), g = std::min<std::uint32_t>(bgr[1] + d / 2, 255);
  const std::uint32_t r = std::min<std::uint32_t>(bgr[2] + d, 255);
  return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
}

// The destination pixel the (dst, src) converter makes of s over d.
std::uint32_t referencePixel(std::int32_t dst, std::int32_t src, std::uint32_t s, std::uint32_t d,
                             std::uint32_t dither) {
  std::uint32_t bgr[3] = {referenceChannel(s, 0), referenceChannel(s, 1), referenceChannel(s, 2)};
  // The source format is at most 8, so multiplying the destination by 9 gives each pair its own
  // key.
  switch (dst * 9 + src) {
    case 4 * 9 + 4:
    case 5 * 9 + 5:
    case 7 * 9 + 7:
      return s;
    case 4 * 9 + 5:
      return (s >> 11) << 10 | ((s >> 6) & 0x1F) << 5 | (s & 0x1F);
    case 5 * 9 + 4: {
      const std::uint32_t g5 = (s >> 5) & 0x1F;
      return ((s >> 10) & 0x1F) << 11 | (g5 << 1 | g5 >> 4) << 5 | (s & 0x1F);
    }
    case 4 * 9 + 7:
    case 4 * 9 + 8:
      return reference555(s, static_cast<std::uint16_t>(d), dither, src == 8);
    case 5 * 9 + 7:
      return referenceDithered565(bgr, dither);
    case 5 * 9 + 8: {
      if (s >> 24 == 0) return d;
      std::uint32_t under[3];
      referenceWiden(d, true, under);
      // Half-transparent black over white leaves 255 * 128 >> 8 = 127 in each channel, which packs
      // to 0x7BEF when the dither is 0. The clamp is needed for sources that are not
      // premultiplied.
      for (int c = 0; c < 3; ++c) bgr[c] = std::min<std::uint32_t>(bgr[c] + ((under[c] * (256 - (s >> 24))) >> 8), 255);
      return referenceDithered565(bgr, dither);
    }
    case 6 * 9 + 7:
      return s & 0xFFFFFF;
    case 6 * 9 + 8:
      return referenceOver(s, d, 3);
    case 7 * 9 + 4:
    case 8 * 9 + 4:
    case 7 * 9 + 5:
    case 8 * 9 + 5:
      referenceWiden(s, src == 5, bgr);
      return 0xFF000000u | bgr[2] << 16 | bgr[1] << 8 | bgr[0];
    case 7 * 9 + 8:
    case 8 * 9 + 8:
      // The alpha byte is blended like a colour, for format 7 too: alpha 128 over 255 gives 128 +
      // 127 = 255, so an opaque destination stays opaque.
      return referenceOver(s, d, 4);
    case 8 * 9 + 7:
      return s | 0xFF000000u;
    default:
      // A pair added to the table without a rule here fails instead of passing unchecked.
      ADD_FAILURE() << "no reference for " << dst << " <- " << src;
      return 0;
  }
}

// Copies bytes, so a pixel may start at any address, as 3-byte pixels do.
std::uint32_t readPixel(const std::uint8_t* at, std::int32_t bytes) {
  std::uint32_t v = 0;
  std::memcpy(&v, at, std::size_t(bytes));
  return v;
}

TEST(PixelConversionsTest, EveryConverterMatchesItsPerPixelRuleOnRandomRows) {
  // A fixed seed repeats the same rows on each run, so a failure can be reproduced.
  std::mt19937 random(46);
  std::vector<std::int32_t> counts;
  for (std::int32_t n = 0; n <= 34; ++n) counts.push_back(n);
  counts.insert(counts.end(), {63, 64, 65, 255, 1027});
  for (std::int32_t dst = 4; dst <= 8; ++dst) {
    for (std::int32_t src = 4; src <= 8; ++src) {
      const RowConverter convert = blitterFor(dst, src);
      if (convert == nullptr) continue;
      const std::int32_t srcBytes = canvasBytesPerPixel(src), dstBytes = canvasBytesPerPixel(dst);
      for (const std::int32_t count : counts) {
        for (int trial = 0; trial < 3; ++trial) {
          const std::int32_t srcOffset = std::int32_t(random() % 4), dstOffset = std::int32_t(random() % 4);
          const std::int32_t row = std::int32_t(random() % 8), column = std::int32_t(random() % 8);
          // Eight spare pixels with an offset of at most 3 leave five or more behind the row, room
          // enough to catch a write past its end.
          std::vector<std::uint8_t> in((std::size_t(count) + 8) * srcBytes), out((std::size_t(count) + 8) * dstBytes);
          for (std::int32_t i = 0; i < count + 8; ++i) {
            std::uint32_t p = random();
            // The third trial keeps arbitrary bytes, where colour may exceed alpha. It shows which
            // blends wrap and which clamp.
            if (src == 8 && trial < 2) {  // premultiplied: clear, solid or partial
              const std::uint32_t pick = p % 3, a = pick == 0 ? 0 : pick == 1 ? 255 : p >> 24;
              const auto scale = [a](std::uint32_t c) { return (c * a) / 255; };
              p = a << 24 | scale((p >> 16) & 0xFF) << 16 | scale((p >> 8) & 0xFF) << 8 | scale(p & 0xFF);
            }
            std::memcpy(in.data() + std::size_t(i) * srcBytes, &p, std::size_t(srcBytes));
          }
          for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(random());
          // Saved because blending overwrites its own input; the expected value needs the pixel
          // that was there before.
          const std::vector<std::uint8_t> before = out;
          std::uint8_t* to = out.data() + std::size_t(dstOffset) * dstBytes;
          const std::uint8_t* from = in.data() + std::size_t(srcOffset) * srcBytes;
          convert({to, from, count, row, column});
          for (std::int32_t i = 0; i < count; ++i) {
            const std::uint32_t s = readPixel(from + std::size_t(i) * srcBytes, srcBytes);
            const std::uint32_t d = readPixel(before.data() + std::size_t(dstOffset + i) * dstBytes, dstBytes);
            ASSERT_EQ(readPixel(to + std::size_t(i) * dstBytes, dstBytes),
                      referencePixel(dst, src, s, d, ditherValue(row, column + i)))
                << dst << " <- " << src << " count " << count << " pixel " << i << " source " << std::hex << s
                << " under " << d;
          }
          const std::size_t first = std::size_t(dstOffset) * dstBytes, last = first + std::size_t(count) * dstBytes;
          ASSERT_TRUE(std::equal(out.begin(), out.begin() + std::ptrdiff_t(first), before.begin()));
          ASSERT_TRUE(std::equal(out.begin() + std::ptrdiff_t(last), out.end(), before.begin() + std::ptrdiff_t(last)));
        }
      }
    }
  }
}

TEST(PixelConversionsTest, PremultipliedBlendsOverEveryDestination) {
  // A clear source leaves every destination format as it was.
  for (const std::int32_t dst : {4, 5, 6, 7, 8}) {
    // The whole word must survive, even bits without colour: in format 4 the expected 0xCDEF has
    // bit 15 set.
    EXPECT_EQ(convert32(dst, 8, 0x00FFFFFF, 0x00ABCDEF), 0x00ABCDEFu & (dst == 6 ? 0xFFFFFFu : dst < 6 ? 0xFFFFu : ~0u))
        << dst;
  }
  // Half-transparent black over white.
  EXPECT_EQ(convert32(7, 8, 0x80000000, 0xFFFFFFFF), 0xFF7F7F7Fu);
  EXPECT_EQ(convert32(8, 8, 0x80000000, 0xFFFFFFFF), 0xFF7F7F7Fu);
  EXPECT_EQ(convert32(6, 8, 0x80000000, 0xFFFFFF), 0x7F7F7Fu);
  EXPECT_EQ(convert32(5, 8, 0x80000000, 0xFFFF, 0, 1), 0x7BEFu);  // dither 0
  EXPECT_EQ(convert32(4, 8, 0x80000000, 0x7FFF, 0, 1), reference555(0x80000000, 0x7FFF, 0, true));
  // Solid sources replace.
  EXPECT_EQ(convert32(7, 8, 0xFF123456, 0xFFFFFFFF), 0xFF123456u);
  EXPECT_EQ(convert32(6, 8, 0xFF123456, 0xFFFFFF), 0x123456u);
  EXPECT_EQ(convert32(5, 8, 0xFFFFFFFF, 0, 0, 0), 0xFFFFu);
  // A mixed pixel over a mixed 32-bit pixel, channel by channel.
  const std::uint32_t s = 0x40201008, d = 0x80C06020;
  const std::uint32_t inv = 256 - 0x40;
  std::uint32_t expected = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // With a weight of 192, blue is 0x08 + (0x20 * 192 >> 8) = 8 + 24 = 0x20, and the full result
    // is 0xA0B05820.
    expected |= ((((s >> shift) & 0xFF) + ((((d >> shift) & 0xFF) * inv) >> 8)) & 0xFF) << shift;
  }
  EXPECT_EQ(convert32(8, 8, s, d), expected);
}

TEST(PixelConversionsTest, MaskRowAndConvertRowTo555) {
  std::uint32_t row[4] = {0xFF804020, 0xFF804020, 0xFF804020, 0x12345678};
  const std::uint32_t mask[4] = {0x00FFFFFF, 0xFF000000, 0x80000000, 0x80000000};
  // Only the alpha of the mask counts, and it scales all four bytes, so the row stays
  // premultiplied. Alpha 255 must leave a pixel exactly as it was; 128 halves and truncates, 0xFF
  // to 0x7F.
  maskRowByAlpha(row, mask, 4);
  EXPECT_EQ(row[0], 0u);
  EXPECT_EQ(row[1], 0xFF804020u);
  EXPECT_EQ(row[2], 0x7F402010u);
  EXPECT_EQ(row[3], 0x091A2B3Cu);

  const std::uint32_t source[3] = {0xFFFFFFFF, 0xFF000000, 0xFF808080};
  std::uint16_t out[3] = {};
  // Column 5 wraps to 1 in the dither row. The grey is 128 + 2 = 130, and 130 >> 3 = 16 in each
  // channel.
  convertRowTo555(2, 5, 3, source, out);  // dither row 2, columns 1..3: 3 7 2
  EXPECT_EQ(out[0], 0x7FFF);
  EXPECT_EQ(out[1], 0x0000);  // 7 >> 3 = 0
  EXPECT_EQ(out[2], reference555(0xFF808080, 0, 2, false));
}

}  // namespace
