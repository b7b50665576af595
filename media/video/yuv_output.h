// media/video/yuv_output.h: decoded YUV 4:2:0 pictures (VideoPicture) and
// their conversion to 32-bit and 16-bit RGB through a packed colour table
// (YUVColorTable). The picture only points into a codec's frame buffers; the
// codec owns the planes and keeps them valid until its next decode.
#pragma once

#include <cstdint>

#include "media/video/yuv_fast_rows.h"

// 768 packed entries: luma run (by Y), Cr run (by V), Cb run (by U). Each
// entry holds blue in bits 2..11, green in 12..21, red in 22..31, so that a
// pixel is two integer additions and one guard-bit test. The same table in
// linear form (filled with it) lets whole rows convert in vector lanes.
struct YUVColorTable {
  std::uint32_t luma[256];
  std::uint32_t cr[256];
  std::uint32_t cb[256];
  YuvLinearTerms terms;
};

// Matrix kinds of buildColorTable.
enum class YuvMatrix : std::int32_t { kBt601 = 0, kBt709 = 1, kSmpte240 = 2, kFcc = 3 };

// A new table (system heap; free with freeColorTable). Null when no memory.
[[nodiscard]] YUVColorTable* buildColorTable(YuvMatrix kind, bool fullRange);
void freeColorTable(YUVColorTable* table);

// Fills an existing table.
void fillColorTable(YUVColorTable& table, YuvMatrix kind, bool fullRange);

// One pixel as 0xFFRRGGBB (the packed-sum rule: one guard test, per-channel
// saturation only when a channel left 0..255).
[[nodiscard]] inline std::uint32_t yuvToArgb(const YUVColorTable& t, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  std::uint32_t s = t.luma[y] + t.cr[v] + t.cb[u] + 0x7FDFF800u;
  if (s & 0x40100400u) {
    if (s & 0x400u) s = (s & 0x800u) ? (s & ~0x3FFu) + 0x400u : s | 0x3FFu;
    if (s & 0x100000u) s = (s & 0x200000u) ? (s & 0xFFF003FFu) + 0x100000u : s | 0xFFC00u;
    if (s & 0x40000000u) {
      s = (static_cast<std::int32_t>(s) < 0) ? (s & 0xC00FFFFFu) + 0x40000000u : (s | 0x3FF00000u) & 0x3FFFFFFFu;
    }
  }
  return 0xFF000000u | ((s >> 22) & 0xFF) << 16 | ((s >> 12) & 0xFF) << 8 | ((s >> 2) & 0xFF);
}

// The premultiplied form with alpha a from the alpha plane: 0 for a = 0,
// else each channel limited to a.
[[nodiscard]] inline std::uint32_t applyVideoAlpha(std::uint32_t opaque, std::uint8_t a) {
  if (a == 0) return 0;
  std::uint32_t r = (opaque >> 16) & 0xFF, g = (opaque >> 8) & 0xFF, b = opaque & 0xFF;
  if (r > a) r = a;
  if (g > a) g = a;
  if (b > a) b = a;
  return std::uint32_t(a) << 24 | r << 16 | g << 8 | b;
}

// 16-bit forms: format 4 (5-5-5) and format 5 (5-5-5 with green at 6..10).
[[nodiscard]] inline std::uint16_t argbTo16(std::uint32_t argb, bool format5) {
  const std::uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  return format5 ? std::uint16_t((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3))
                 : std::uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

// The picture a codec publishes after each decoded frame.
struct VideoPicture {
  void* decoder = nullptr;              // the codec's own state
  YUVColorTable* colorTable = nullptr;  // owned
  std::int32_t width = 0;               // displayed size, pixels
  std::int32_t height = 0;
  const std::uint8_t* planes[4] = {};  // Y, U (Cb), V (Cr), alpha (null: none); the codec's
  std::int32_t lumaStride = 0;
  std::int32_t chromaStride = 0;
  std::int32_t alphaStride = 0;
};

// Where a frame conversion writes. Only format 3 (32-bit 0xAARRGGBB) is
// accepted.
struct VideoOutputTarget {
  static constexpr std::int32_t kFormat32 = 3;
  std::int32_t format = kFormat32;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bottomUp = 0;  // non-zero: picture row 0 goes to the last target row
  std::int32_t rowBytes = 0;
  std::uint8_t* pixels = nullptr;
};

inline constexpr std::int32_t kConvertBadFormat = 50;

// Converts width x height pixels of the picture into the target (clipped to
// the target's size). 0, or kConvertBadFormat for a target not of format 3
// (left untouched); nothing (0) without a Y plane or a target.
[[nodiscard]] std::int32_t convertFrame(const VideoPicture* picture, const VideoOutputTarget* target);

// One pixel of the picture, opaque or with alpha when it has an alpha plane;
// (x, y) inside the picture.
[[nodiscard]] std::uint32_t picturePixel32(const VideoPicture& picture, std::int32_t x, std::int32_t y);
