// render/bitmap/pixel_conversions.cpp: the row converters and their table.
// Converters work on whole rows: the bulk four or eight pixels a step in
// 128-bit lanes, the rest (and every pixel of the simple pairs) through the
// per-pixel rules of pixel_rules.h, which the lanes reproduce exactly.
// Loops keep the count and row pointers in locals (stores through the rows
// could otherwise alias the record).
#include "render/bitmap/pixel_conversions.h"

#include <array>
#include <cstring>

#include "render/bitmap/pixel_lanes.h"
#include "render/bitmap/pixel_rules.h"
#include "render/bitmap/span_converters.h"

namespace {

// Converts rows of pixels between canvas formats. A caller asks blitterFor for the converter of a
// format pair, fills a RowConversion and calls it for each row; blitterTable builds the function
// table on first use, whichever function gets there first. Converters that dither 32-bit pixels
// down to 16 bits depend on the record's row and column, so a row split into pieces must pass each
// piece's own starting column. maskRowByAlpha and the small format helpers work without the table.
constexpr std::int32_t kBlitterFormats = 9;

// The record holds untyped pointers, and nothing checks T against the real format: the table entry
// is what ties a converter to pixels of the right width.
template <typename T>
T* blitRowDst(const RowConversion& r) {
  return static_cast<T*>(r.m_dst);
}
template <typename T>
const T* blitRowSrc(const RowConversion& r) {
  return static_cast<const T*>(r.m_src);
}

// memmove allows the two rows to overlap, as when a bitmap is copied onto itself. The count must
// not be negative, since the cast would turn it into a huge length.
void blitCopyRow16(const RowConversion& r) { std::memmove(r.m_dst, r.m_src, std::size_t(r.m_count) * 2); }
void blitCopyRow32(const RowConversion& r) { std::memmove(r.m_dst, r.m_src, std::size_t(r.m_count) * 4); }

void rowRgb565To555(const RowConversion& r) {
  const std::uint16_t* src = blitRowSrc<std::uint16_t>(r);
  std::uint16_t* dst = blitRowDst<std::uint16_t>(r);
  const std::int32_t count = r.m_count;
  for (std::int32_t i = 0; i < count; ++i) dst[i] = pixel_rule::rgb565To555(src[i]);
}

void rowRgb555To565(const RowConversion& r) {
  const std::uint16_t* src = blitRowSrc<std::uint16_t>(r);
  std::uint16_t* dst = blitRowDst<std::uint16_t>(r);
  const std::int32_t count = r.m_count;
  for (std::int32_t i = 0; i < count; ++i) dst[i] = pixel_rule::rgb555To565(src[i]);
}

// Lanes of `bits`-bit channel values widened as expandFive (bits 5) or
// expandSix (bits 6): 0 stays 0.
template <int Bits>
U16x8 blitExpandLanes(U16x8 v) {
  // A vector comparison gives all ones in each true lane, so the AND keeps nonzero values and
  // clears the rest. Without it, black would widen to 7 (or 3) instead of 0.
  const U16x8 nonZero = reinterpret_cast<U16x8>(v != 0);
  if constexpr (Bits == 5) return ((v << 3) | 7) & nonZero;
  return ((v << 2) | 3) & nonZero;
}

// 16-bit pixels to opaque 32-bit ones, eight a step.
template <bool Green6>
void rowSixteenTo32(const RowConversion& r) {
  const std::uint16_t* src = blitRowSrc<std::uint16_t>(r);
  std::uint32_t* dst = blitRowDst<std::uint32_t>(r);
  const std::int32_t count = r.m_count;
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const U16x8 p = loadLanes<U16x8>(src + i);
    U16x8 red, green;
    if constexpr (Green6) {
      red = blitExpandLanes<5>(p >> 11);
      green = blitExpandLanes<6>((p >> 5) & 0x3F);
    } else {
      // The mask drops bit 15, which is no part of a 5-5-5 colour; the 5-6-5 branch needs none, as
      // its shift by 11 leaves just the five red bits.
      red = blitExpandLanes<5>((p >> 10) & 0x1F);
      green = blitExpandLanes<5>((p >> 5) & 0x1F);
    }
    const U16x8 blue = blitExpandLanes<5>(p & 0x1F);
    // Builds the two halves of each 0xFFRRGGBB word, which the interleaving then joins. Pure red
    // 0xF800 in 5-6-5 gives greenBlue 0 and alphaRed 0xFFFF, hence 0xFFFF0000.
    const U16x8 greenBlue = blue | green << 8, alphaRed = red | 0xFF00;
    storeLanes(dst + i, interleaveLow(greenBlue, alphaRed));
    storeLanes(dst + i + 4, interleaveHigh(greenBlue, alphaRed));
  }
  for (; i < count; ++i) dst[i] = Green6 ? pixel_rule::rgb565To32(src[i]) : pixel_rule::rgb555To32(src[i]);
}

void rowOpaqueTo555(const RowConversion& r) {
  convertOpaqueSpanTo555({blitRowDst<std::uint16_t>(r), blitRowSrc<std::uint32_t>(r), r.m_count, r.m_row, r.m_column});
}

void rowPremultipliedOver555(const RowConversion& r) {
  blendPremultipliedSpanOver555({blitRowDst<std::uint16_t>(r), blitRowSrc<std::uint32_t>(r), r.m_count, r.m_row, r.m_column});
}

// The row's dither values, index k belonging to column m_column + k (mod 4).
struct BlitDitherRow {
  std::uint32_t value[4];
  explicit BlitDitherRow(const RowConversion& r) {
    // Starting at the row's own column keeps the pattern fixed to the canvas wherever the span
    // begins. The pattern repeats every 4 pixels, so one set of values serves every step of 8 and
    // the tail as i & 3.
    for (std::int32_t k = 0; k < 4; ++k) value[k] = ditherValue(r.m_row, r.m_column + k);
  }
  // Eight lanes of value[k & 3] / divisor.
  [[nodiscard]] U16x8 lanes(std::uint32_t divisor) const {
    U16x8 v;
    // The division truncates, so a dither of 7 becomes 3 for divisor 2. Six-bit green loses only
    // two bits in packing and needs half the range that five-bit channels do.
    for (int k = 0; k < 8; ++k) v[k] = std::uint16_t(value[k & 3] / divisor);
    return v;
  }
};

void rowOpaqueTo565(const RowConversion& r) {
  const std::int32_t count = r.m_count;
  const std::uint32_t* src = blitRowSrc<std::uint32_t>(r);
  std::uint16_t* dst = blitRowDst<std::uint16_t>(r);
  const BlitDitherRow dither(r);
  U32x4 words;
  for (int k = 0; k < 4; ++k) words[k] = ditherWord565(dither.value[k]);
  const U8x16 ditherBytes = reinterpret_cast<U8x16>(words);
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // Saturation keeps bright channels at 255; a wrapping add would turn 252 + 7 into 3. The
    // dither vector covers four pixels and fits both halves of the step.
    const U32x4 lo = reinterpret_cast<U32x4>(addSaturating(loadLanes<U8x16>(src + i), ditherBytes));
    const U32x4 hi = reinterpret_cast<U32x4>(addSaturating(loadLanes<U8x16>(src + i + 4), ditherBytes));
    storeLanes(dst + i, packLanes565(lo, hi));
  }
  for (; i < count; ++i) dst[i] = pixel_rule::opaqueTo565(src[i], dither.value[i & 3]);
}

void rowPremultipliedOver565(const RowConversion& r) {
  const std::int32_t count = r.m_count;
  const std::uint32_t* src = blitRowSrc<std::uint32_t>(r);
  std::uint16_t* dst = blitRowDst<std::uint16_t>(r);
  const BlitDitherRow dither(r);
  const U16x8 ditherFull = dither.lanes(1), ditherHalf = dither.lanes(2);
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const U16x8 under = loadLanes<U16x8>(dst + i);
    const U32x4 s0 = loadLanes<U32x4>(src + i), s1 = loadLanes<U32x4>(src + i + 4);
    // Splits each source word into 16-bit lanes: green over blue from the low half, alpha over red
    // from the high half.
    const U16x8 greenBlue = narrowToHalves(s0, s1), alphaRed = narrowToHalves(s0 >> 16, s1 >> 16);
    const U16x8 alpha = alphaRed >> 8;
    // Ranges from 256 for alpha 0 down to 1 for alpha 255, where 255 x 1 >> 8 = 0 and the
    // destination vanishes. At alpha 128 a destination red of 255 contributes 127, so a source red
    // of 100 gives 227.
    const U16x8 inv = 256 - alpha;
    // Each product stays below 2^16 and each sum below 2^15.
    const U16x8 red = minSmall((alphaRed & 0xFF) + ((blitExpandLanes<5>(under >> 11) * inv) >> 8), U16x8{} + 255);
    const U16x8 green =
        minSmall((greenBlue >> 8) + ((blitExpandLanes<6>((under >> 5) & 0x3F) * inv) >> 8), U16x8{} + 255);
    const U16x8 blue = minSmall((greenBlue & 0xFF) + ((blitExpandLanes<5>(under & 0x1F) * inv) >> 8), U16x8{} + 255);
    // Dither goes on after blending, and the cap stops a bright channel from carrying into its
    // neighbour's bits when packed.
    const U16x8 redD = minSmall(red + ditherFull, U16x8{} + 255);
    const U16x8 greenD = minSmall(green + ditherHalf, U16x8{} + 255);
    const U16x8 blueD = minSmall(blue + ditherFull, U16x8{} + 255);
    const U16x8 packed = ((redD & 0xF8) << 8) | ((greenD & 0xFC) << 3) | (blueD >> 3);
    // Pixels with alpha 0 keep their exact destination bits. Blending them would still add dither:
    // red 10 widens to 87, and a dither of 1 makes 88, which packs to 11.
    const U16x8 clear = reinterpret_cast<U16x8>(alpha == 0);
    storeLanes(dst + i, (under & clear) | (packed & ~clear));
  }
  for (; i < count; ++i) dst[i] = pixel_rule::premultipliedOver565(src[i], dst[i], dither.value[i & 3]);
}

// Writes blue, green, red and drops the top byte. Storing single bytes needs no alignment and
// never touches memory past the last pixel.
void rowOpaqueTo24(const RowConversion& r) {
  const std::int32_t count = r.m_count;
  const std::uint32_t* src = blitRowSrc<std::uint32_t>(r);
  std::uint8_t* dst = blitRowDst<std::uint8_t>(r);
  for (std::int32_t i = 0; i < count; ++i, dst += 3) {
    const std::uint32_t s = src[i];
    dst[0] = static_cast<std::uint8_t>(s);
    dst[1] = static_cast<std::uint8_t>(s >> 8);
    dst[2] = static_cast<std::uint8_t>(s >> 16);
  }
}

// Four premultiplied pixels over four 32-bit ones (pixel_rule::premultipliedOver32).
U32x4 blitOverLanes(U32x4 source, U32x4 under) {
  const U8x16 s = reinterpret_cast<U8x16>(source), d = reinterpret_cast<U8x16>(under);
  // Widening to 16 bits makes room for the products. The alpha lane is blended like the colours,
  // so an opaque destination stays opaque: source alpha 128 over 255 gives 128 + 127 = 255.
  const U16x8 sLow = widenLow(s), sHigh = widenHigh(s);
  // (256 - alpha) x channel stays below 2^16.
  const U16x8 low = sLow + ((widenLow(d) * (256 - broadcastAlpha(sLow))) >> 8);
  const U16x8 high = sHigh + ((widenHigh(d) * (256 - broadcastAlpha(sHigh))) >> 8);
  // Narrowing keeps only the low byte and does not saturate, so this relies on source channels not
  // exceeding their alpha.
  const U32x4 blended = reinterpret_cast<U32x4>(narrowToBytes(low, high));
  // Alpha 0 already leaves the destination unscaled (256 / 256); the mask also discards any colour
  // that such a source pixel carries.
  const U32x4 clear = reinterpret_cast<U32x4>((source >> 24) == 0);
  return (under & clear) | (blended & ~clear);
}

void rowPremultipliedOver24(const RowConversion& r) {
  const std::int32_t count = r.m_count;
  const std::uint32_t* src = blitRowSrc<std::uint32_t>(r);
  std::uint8_t* dst = blitRowDst<std::uint8_t>(r);
  std::int32_t i = 0;
  // Four pixels (three words of the row) a step.
  for (; i + 4 <= count; i += 4) {
    // Reads and writes exactly the 12 bytes of four pixels, so the step stays inside the row.
    // memcpy is used because a 24-bit row need not be word-aligned.
    std::uint8_t* at = dst + std::ptrdiff_t(i) * 3;
    std::uint32_t w[3];
    std::memcpy(w, at, sizeof(w));
    // Pixels straddle the little-endian words: pixel 1 has its blue in the top byte of w[0] and
    // its green and red in the low half of w[1]. The top byte of each lane is left 0.
    const U32x4 under = {w[0] & 0xFFFFFFu, (w[0] >> 24 | w[1] << 8) & 0xFFFFFFu, (w[1] >> 16 | w[2] << 16) & 0xFFFFFFu,
                         w[2] >> 8};
    const U32x4 out = blitOverLanes(loadLanes<U32x4>(src + i), under);
    // Reverses the unpacking. The blended top bytes are masked or shifted out, as this format has
    // no room for alpha.
    w[0] = (out[0] & 0xFFFFFFu) | out[1] << 24;
    w[1] = ((out[1] >> 8) & 0xFFFFu) | out[2] << 16;
    w[2] = ((out[2] >> 16) & 0xFFu) | out[3] << 8;
    std::memcpy(at, w, sizeof(w));
  }
  for (; i < count; ++i) {
    std::uint8_t* at = dst + std::ptrdiff_t(i) * 3;
    const std::uint32_t under = std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16;
    const std::uint32_t out = pixel_rule::premultipliedOver24(src[i], under);
    at[0] = static_cast<std::uint8_t>(out);
    at[1] = static_cast<std::uint8_t>(out >> 8);
    at[2] = static_cast<std::uint8_t>(out >> 16);
  }
}

// Serves both 32-bit destinations, 7 and 8. The destination is read before it is written, and the
// tail handles at most three pixels.
void rowPremultipliedOver32(const RowConversion& r) {
  const std::int32_t count = r.m_count;
  const std::uint32_t* src = blitRowSrc<std::uint32_t>(r);
  std::uint32_t* dst = blitRowDst<std::uint32_t>(r);
  std::int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    storeLanes(dst + i, blitOverLanes(loadLanes<U32x4>(src + i), loadLanes<U32x4>(dst + i)));
  }
  for (; i < count; ++i) dst[i] = pixel_rule::premultipliedOver32(src[i], dst[i]);
}

// The source's top byte is overwritten whatever it holds, so that a destination with real alpha
// receives opaque pixels.
void rowSetAlpha(const RowConversion& r) {
  const std::int32_t count = r.m_count;
  const std::uint32_t* src = blitRowSrc<std::uint32_t>(r);
  std::uint32_t* dst = blitRowDst<std::uint32_t>(r);
  for (std::int32_t i = 0; i < count; ++i) dst[i] = src[i] | 0xFF000000u;
}

using BlitRowTable = std::array<RowConverter, kBlitterFormats * kBlitterFormats>;

const BlitRowTable& blitterTable() {
  // A function-local static is built once, even when several threads arrive together. The array
  // starts out zeroed, so pairs not set below stay null; that includes every pair with 24-bit as
  // the source.
  static const BlitRowTable table = [] {
    BlitRowTable t{};
    // Destination comes first, in the argument order as in the index: (5, 8) lands at 5 x 9 + 8 =
    // 53.
    const auto set = [&t](std::int32_t dst, std::int32_t src, RowConverter f) { t[dst * kBlitterFormats + src] = f; };
    set(4, 4, blitCopyRow16);
    set(4, 5, rowRgb565To555);
    set(4, 7, rowOpaqueTo555);
    set(4, 8, rowPremultipliedOver555);
    set(5, 4, rowRgb555To565);
    set(5, 5, blitCopyRow16);
    set(5, 7, rowOpaqueTo565);
    set(5, 8, rowPremultipliedOver565);
    set(6, 7, rowOpaqueTo24);
    set(6, 8, rowPremultipliedOver24);
    set(7, 4, rowSixteenTo32<false>);
    set(7, 5, rowSixteenTo32<true>);
    set(7, 7, blitCopyRow32);
    set(7, 8, rowPremultipliedOver32);
    set(8, 4, rowSixteenTo32<false>);
    set(8, 5, rowSixteenTo32<true>);
    set(8, 7, rowSetAlpha);
    set(8, 8, rowPremultipliedOver32);
    return t;
  }();
  return table;
}

}  // namespace

// The result is dropped; the call only forces the construction, so that later lookups find the
// table ready.
void registerBlitters() { static_cast<void>(blitterTable()); }

RowConverter blitterFor(std::int32_t destinationFormat, std::int32_t sourceFormat) {
  // Both numbers need their own check, because a bad one can still give an index inside the table:
  // (4, 12) would land on 48, the slot of (5, 3).
  if (destinationFormat < 0 || destinationFormat >= kBlitterFormats || sourceFormat < 0 ||
      sourceFormat >= kBlitterFormats) {
    return nullptr;
  }
  return blitterTable()[destinationFormat * kBlitterFormats + sourceFormat];
}

void convertRowTo555(std::int32_t row, std::int32_t column, std::int32_t count, const std::uint32_t* source32,
                     std::uint16_t* destination16) {
  const RowConverter convert = blitterFor(4, 7);
  if (convert == nullptr) return;
  convert({destination16, source32, count, row, column});
}

void maskRowByAlpha(std::uint32_t* destination32, const std::uint32_t* mask32, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t m = mask32[i] >> 24;
    // Not just a shortcut: the general path divides by 256, so a full mask would turn 255 into 255
    // x 255 >> 8 = 254.
    if (m == 255) continue;
    if (m == 0) {
      destination32[i] = 0;
      continue;
    }
    const std::uint32_t d = destination32[i];
    // Scales two channels per multiplication, since each product fits its 16-bit field. Alpha and
    // green are shifted down first, so their results land in place without a shift back. With m =
    // 128, 0xFF804020 becomes 0x7F402010.
    const std::uint32_t redBlue = (((d & 0x00FF00FFu) * m) >> 8) & 0x00FF00FFu;
    const std::uint32_t alphaGreen = (((d >> 8) & 0x00FF00FFu) * m) & 0xFF00FF00u;
    destination32[i] = redBlue | alphaGreen;
  }
}

std::int32_t canvasBytesPerPixel(std::int32_t format) {
  // Only format numbers with a known pixel size are listed; 0 to 2 fall to the default like any
  // other, so a caller must handle 0 before using it as a divisor or row size.
  switch (format) {
    case 3: return 1;
    case 4:
    case 5: return 2;
    case 6: return 3;
    case 7:
    case 8: return 4;
    default: return 0;
  }
}

std::uint32_t ditherValue(std::int32_t row, std::int32_t column) {
  // Masking also handles negative positions, since -1 & 3 is 3, so the pattern continues unbroken
  // across zero.
  return spanDither4x4[row & 3][column & 3];
}

// Bits above the channel are masked off first, so a shifted pixel can be passed without cleaning
// it.
std::uint32_t expand5To8(std::uint32_t v) { return expandFive(v & 0x1F); }
std::uint32_t expand6To8(std::uint32_t v) { return expandSix(v & 0x3F); }
