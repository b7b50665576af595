// player/swf/geometry_records.h: the plain geometry records that SWF data
// carries (SRECT, MATRIX, ColorTransform), as the stream reader fills them.
// Their arithmetic belongs to the rasteriser; the records live here because
// the SWF reader, the lowest layer that needs them, fills them.
#pragma once

#include <cstdint>

// Twips (or pixels where a caller says so). The empty rectangle has all four
// fields kEmptyRectCoord. Plain aggregates (no member defaults), so they sit
// in the unions of character records; SRECT{} is all zero.
struct SRECT {
  std::int32_t xmin, xmax, ymin, ymax;
};

struct SPOINT {
  std::int32_t x, y;
};

inline constexpr std::int32_t kEmptyRectCoord = 0x7FFFFFF;

inline void rectSetEmpty(SRECT& r) { r.xmin = r.xmax = r.ymin = r.ymax = kEmptyRectCoord; }
inline bool rectIsEmpty(const SRECT& r) { return r.xmin == kEmptyRectCoord; }

// a, b, c, d: 16.16 fixed point, or (isFloat) the bits of a float each;
// tx, ty in twips. The SWF reader always fills the fixed form.
struct MATRIX {
  std::int32_t a = 0x10000, b = 0, c = 0, d = 0x10000;
  std::int32_t tx = 0, ty = 0;
  bool isFloat = false;
};

// flags: bit 0 multiply terms present, bit 1 add terms present. Multipliers
// in 8.8 fixed point (256 is one). The terms are kept alpha first.
struct ColorTransform {
  std::int32_t flags = 0;
  std::int16_t alphaMult = 256, alphaAdd = 0;
  std::int16_t redMult = 256, redAdd = 0;
  std::int16_t greenMult = 256, greenAdd = 0;
  std::int16_t blueMult = 256, blueAdd = 0;

  void setIdentity() { *this = ColorTransform{}; }
};
