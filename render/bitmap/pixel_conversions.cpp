// render/bitmap/pixel_conversions.cpp: the row converters and their table.
// Converters work on whole rows; the premultiplied blends scale two channels
// per multiply. Loops keep the count and row pointers in locals and choose
// with selects rather than branches, so that the compiler can vectorise them
// (stores through the rows could otherwise alias the record).
#include "render/bitmap/pixel_conversions.h"

#include <array>
#include <cstring>

#include "render/bitmap/span_converters.h"

namespace {

constexpr std::int32_t kBlitterFormats = 9;

// 5-bit channel values expanded and already in place in a 0xFFRRGGBB word.
struct BlitExpansionTables {
  std::uint32_t red[32], green[32], blue[32];  // red carries the alpha byte
  std::uint32_t green6[64];                    // 565 green, in place
};

constexpr std::uint32_t blitExpandFive(std::uint32_t v) { return v == 0 ? 0 : 8 * v + 7; }
constexpr std::uint32_t blitExpandSix(std::uint32_t v) { return v == 0 ? 0 : 4 * v + 3; }

constexpr BlitExpansionTables makeBlitExpansionTables() {
  BlitExpansionTables t{};
  for (std::uint32_t v = 0; v < 32; ++v) {
    t.red[v] = 0xFF000000u | (blitExpandFive(v) << 16);
    t.green[v] = blitExpandFive(v) << 8;
    t.blue[v] = blitExpandFive(v);
  }
  for (std::uint32_t v = 0; v < 64; ++v) t.green6[v] = blitExpandSix(v) << 8;
  return t;
}
constexpr BlitExpansionTables kBlitExpand = makeBlitExpansionTables();

template <typename T>
T* blitRowDst(const RowConversion& r) {
  return static_cast<T*>(r.m_dst);
}
template <typename T>
const T* blitRowSrc(const RowConversion& r) {
  return static_cast<const T*>(r.m_src);
}

void blitCopyRow16(const RowConversion& r) { std::memmove(r.m_dst, r.m_src, std::size_t(r.m_count) * 2); }
void blitCopyRow32(const RowConversion& r) { std::memmove(r.m_dst, r.m_src, std::size_t(r.m_count) * 4); }

void rowRgb565To555(const RowConversion& r) {
  const std::uint16_t* src = blitRowSrc<std::uint16_t>(r);
  std::uint16_t* dst = blitRowDst<std::uint16_t>(r);
  const std::int32_t count = r.m_count;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint16_t p = src[i];
    dst[i] = static_cast<std::uint16_t>(((p >> 1) & 0x7FE0) | (p & 0x1F));
  }
}

void rowRgb555To565(const RowConversion& r) {
  const std::uint16_t* src = blitRowSrc<std::uint16_t>(r);
  std::uint16_t* dst = blitRowDst<std::uint16_t>(r);
  const std::int32_t count = r.m_count;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint16_t p = src[i];
    const std::uint32_t g5 = (p >> 5) & 0x1F;
    const std::uint32_t g6 = (g5 << 1) | (g5 >> 4);
    dst[i] = static_cast<std::uint16_t>(((p & 0x7C00u) << 1) | (g6 << 5) | (p & 0x1Fu));
  }
}

void rowRgb555To32(const RowConversion& r) {
  const std::uint16_t* src = blitRowSrc<std::uint16_t>(r);
  std::uint32_t* dst = blitRowDst<std::uint32_t>(r);
  const std::int32_t count = r.m_count;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint16_t p = src[i];
    dst[i] = kBlitExpand.red[(p >> 10) & 0x1F] | kBlitExpand.green[(p >> 5) & 0x1F] | kBlitExpand.blue[p & 0x1F];
  }
}

void rowRgb565To32(const RowConversion& r) {
  const std::uint16_t* src = blitRowSrc<std::uint16_t>(r);
  std::uint32_t* dst = blitRowDst<std::uint32_t>(r);
  const std::int32_t count = r.m_count;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint16_t p = src[i];
    dst[i] = kBlitExpand.red[p >> 11] | kBlitExpand.green6[(p >> 5) & 0x3F] | kBlitExpand.blue[p & 0x1F];
  }
}

void rowOpaqueTo555(const RowConversion& r) {
  convertOpaqueSpanTo555({blitRowDst<std::uint16_t>(r), blitRowSrc<std::uint32_t>(r), r.m_count, r.m_row, r.m_column});
}

void rowPremultipliedOver555(const RowConversion& r) {
  blendPremultipliedSpanOver555({blitRowDst<std::uint16_t>(r), blitRowSrc<std::uint32_t>(r), r.m_count, r.m_row, r.m_column});
}

// The four dither words of a row for 565 targets (red and blue get d, green
// d / 2), rotated so that index 0 belongs to the row's first column.
struct BlitDither565Words {
  std::uint32_t word[4];
  BlitDither565Words(std::int32_t row, std::int32_t column) {
    for (std::int32_t i = 0; i < 4; ++i) {
      const std::uint32_t d = ditherValue(row, column + i);
      word[i] = (d << 16) | ((d / 2) << 8) | d;
    }
  }
};

// 0x??RRGGBB to 565. A channel above 254 becomes the maximum, which is what
// the saturating additions before it leave.
std::uint16_t blitPackRgb565(std::uint32_t rgb) {
  return static_cast<std::uint16_t>(((rgb >> 8) & 0xF800u) | ((rgb >> 5) & 0x07E0u) | ((rgb >> 3) & 0x001Fu));
}

void rowOpaqueTo565(const RowConversion& r) {
  const std::int32_t count = r.m_count;
  const std::uint32_t* src = blitRowSrc<std::uint32_t>(r);
  std::uint16_t* dst = blitRowDst<std::uint16_t>(r);
  const BlitDither565Words dither(r.m_row, r.m_column);
  std::int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    for (int k = 0; k < 4; ++k) dst[i + k] = blitPackRgb565(addBytesSaturating(src[i + k], dither.word[k]));
  }
  for (; i < count; ++i) dst[i] = blitPackRgb565(addBytesSaturating(src[i], dither.word[i & 3]));
}

void rowPremultipliedOver565(const RowConversion& r) {
  const std::int32_t count = r.m_count;
  const std::uint32_t* src = blitRowSrc<std::uint32_t>(r);
  std::uint16_t* dst = blitRowDst<std::uint16_t>(r);
  const BlitDither565Words dither(r.m_row, r.m_column);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t s = src[i];
    const std::uint32_t a = s >> 24;
    const std::uint32_t p = dst[i];
    // Alpha 255 leaves inv = 1, whose products vanish: the opaque conversion.
    const std::uint32_t inv = 256 - a;
    const std::uint32_t red = (blitExpandFive(p >> 11) * inv) >> 8;
    const std::uint32_t blue = (blitExpandFive(p & 0x1F) * inv) >> 8;
    std::uint32_t g = (p & 0x7E0) >> 3;
    g = g == 0 ? 0 : ((g | 3) * inv) >> 8;
    const std::uint32_t under = addBytesSaturating(s & 0x00FFFFFFu, (red << 16) | (g << 8) | blue);
    const std::uint16_t blended = blitPackRgb565(addBytesSaturating(under, dither.word[i & 3]));
    dst[i] = a == 0 ? static_cast<std::uint16_t>(p) : blended;
  }
}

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

void rowPremultipliedOver24(const RowConversion& r) {
  const std::int32_t count = r.m_count;
  const std::uint32_t* src = blitRowSrc<std::uint32_t>(r);
  std::uint8_t* dst = blitRowDst<std::uint8_t>(r);
  for (std::int32_t i = 0; i < count; ++i, dst += 3) {
    const std::uint32_t s = src[i];
    const std::uint32_t a = s >> 24;
    // Alpha 255 leaves inv = 1: the source bytes as they are.
    const std::uint32_t inv = a == 0 ? 256 : 256 - a;
    const std::uint32_t keep = a == 0 ? 0 : 0xFFFFFFFFu;
    dst[0] = static_cast<std::uint8_t>((s & keep) + ((dst[0] * inv) >> 8));
    dst[1] = static_cast<std::uint8_t>(((s >> 8) & keep) + ((dst[1] * inv) >> 8));
    dst[2] = static_cast<std::uint8_t>(((s >> 16) & keep) + ((dst[2] * inv) >> 8));
  }
}

void rowPremultipliedOver32(const RowConversion& r) {
  const std::int32_t count = r.m_count;
  const std::uint32_t* src = blitRowSrc<std::uint32_t>(r);
  std::uint32_t* dst = blitRowDst<std::uint32_t>(r);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t s = src[i];
    const std::uint32_t a = s >> 24;
    const std::uint32_t d = dst[i];
    // Alpha 255 gives inv = 1, which scales every destination channel to 0:
    // the source word itself. Alpha 0 keeps the destination whatever the
    // source's colour bytes hold.
    const std::uint32_t inv = 256 - a;
    const std::uint32_t redBlue = (s & 0x00FF00FFu) + ((((d & 0x00FF00FFu) * inv) >> 8) & 0x00FF00FFu);
    const std::uint32_t alphaGreen = ((s >> 8) & 0x00FF00FFu) + (((((d >> 8) & 0x00FF00FFu) * inv) >> 8) & 0x00FF00FFu);
    const std::uint32_t blended = (redBlue & 0x00FF00FFu) | ((alphaGreen & 0x00FF00FFu) << 8);
    dst[i] = a == 0 ? d : blended;
  }
}

void rowSetAlpha(const RowConversion& r) {
  const std::int32_t count = r.m_count;
  const std::uint32_t* src = blitRowSrc<std::uint32_t>(r);
  std::uint32_t* dst = blitRowDst<std::uint32_t>(r);
  for (std::int32_t i = 0; i < count; ++i) dst[i] = src[i] | 0xFF000000u;
}

using BlitRowTable = std::array<RowConverter, kBlitterFormats * kBlitterFormats>;

const BlitRowTable& blitterTable() {
  static const BlitRowTable table = [] {
    BlitRowTable t{};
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
    set(7, 4, rowRgb555To32);
    set(7, 5, rowRgb565To32);
    set(7, 7, blitCopyRow32);
    set(7, 8, rowPremultipliedOver32);
    set(8, 4, rowRgb555To32);
    set(8, 5, rowRgb565To32);
    set(8, 7, rowSetAlpha);
    set(8, 8, rowPremultipliedOver32);
    return t;
  }();
  return table;
}

}  // namespace

void registerBlitters() { static_cast<void>(blitterTable()); }

RowConverter blitterFor(std::int32_t destinationFormat, std::int32_t sourceFormat) {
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
    if (m == 255) continue;
    if (m == 0) {
      destination32[i] = 0;
      continue;
    }
    const std::uint32_t d = destination32[i];
    const std::uint32_t redBlue = (((d & 0x00FF00FFu) * m) >> 8) & 0x00FF00FFu;
    const std::uint32_t alphaGreen = (((d >> 8) & 0x00FF00FFu) * m) & 0xFF00FF00u;
    destination32[i] = redBlue | alphaGreen;
  }
}

std::int32_t canvasBytesPerPixel(std::int32_t format) {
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
  return spanDither4x4[row & 3][column & 3];
}

std::uint32_t expand5To8(std::uint32_t v) { return blitExpandFive(v & 0x1F); }
std::uint32_t expand6To8(std::uint32_t v) { return blitExpandSix(v & 0x3F); }
