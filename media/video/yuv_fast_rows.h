// media/video/yuv_fast_rows.h: an exact arithmetic form of a packed colour
// table and a vector row converter built on it.
//
// Every table buildColorTable makes is, channel by channel, a clamped input
// mapped through the floor of a linear function: luma by Y, red and green by
// V, green and blue by U; each output channel is the clamped sum of its terms.
// fitColorTerms finds integer multipliers and offsets giving every term
// exactly for all 256 inputs; when it does, rows convert in vector lanes and
// match yuvToArgb bit for bit.
#pragma once

#include <cstdint>

struct YUVColorTable;

// One term: value = (clamp(input, lo, hi) * mul + add) >> kYuvTermShift.
struct YuvLinearTerm {
  std::int32_t mul = 0;
  std::int32_t add = 0;
};

inline constexpr std::int32_t kYuvTermShift = 14;

// The terms of a table, in the order luma, red by V, green by V, green by U,
// blue by U. exact is false when some term has no such form (rows then take
// the per-pixel path).
struct YuvLinearTerms {
  bool exact = false;
  YuvLinearTerm term[5];
};

// Fits the terms of a filled table.
[[nodiscard]] YuvLinearTerms fitColorTerms(const YUVColorTable& table);

// True when this processor runs the vector converter.
[[nodiscard]] bool yuvVectorRowsAvailable();

// Converts the first (count / 32) * 32 pixels of one or two picture rows that
// share a chroma row (row1 and out1 null for one), starting at column 0, to
// opaque 0xFFRRGGBB; returns how many pixels of each row it wrote. Needs
// terms.exact and yuvVectorRowsAvailable().
std::int32_t convertRowsVector(const YuvLinearTerms& terms, const std::uint8_t* row0, const std::uint8_t* row1,
                               const std::uint8_t* uRow, const std::uint8_t* vRow, std::int32_t count,
                               std::uint32_t* out0, std::uint32_t* out1);
