// tools/swfwriter/swf_records.h: the bit-packed records of SWF data (RECT,
// MATRIX, CXFORM, CXFORMWITHALPHA) and SOUNDINFO, each written with the fewest
// bits its values need. The player's stream reader reads them back; the field
// order here is the order it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/swfwriter/swf_bytes.h"

namespace swfw {

// Twips; written xmin, xmax, ymin, ymax.
struct Rect {
  std::int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// a, b, c, d in 16.16 fixed point (a = scale x, b = rotate skew 0,
// c = rotate skew 1, d = scale y); tx, ty in twips. The scale and rotate parts
// are written only when they differ from the identity.
struct Matrix {
  std::int32_t a = 0x10000, b = 0, c = 0, d = 0x10000;
  std::int32_t tx = 0, ty = 0;

  static Matrix translate(std::int32_t x, std::int32_t y) { return {0x10000, 0, 0, 0x10000, x, y}; }
};

// Multipliers in 8.8 fixed point (256 is one), offsets as given. The multiply
// and add parts are written only when they differ from the identity. Terms
// must fit in 15 signed bits (the record's bit count field holds 4 bits).
struct ColorTransform {
  std::int16_t redMult = 256, greenMult = 256, blueMult = 256, alphaMult = 256;
  std::int16_t redAdd = 0, greenAdd = 0, blueAdd = 0, alphaAdd = 0;
};

struct SoundEnvelopePoint {
  std::uint32_t position44 = 0;  // in 44 kHz samples
  std::uint16_t leftLevel = 0, rightLevel = 0;
};

// SOUNDINFO: sync flags, then the optional fields in the order of their flag
// bits (in point, out point, loop count, envelope).
struct SoundInfo {
  bool syncStop = false;
  bool syncNoMultiple = false;
  std::optional<std::uint32_t> inPoint;
  std::optional<std::uint32_t> outPoint;
  std::optional<std::uint16_t> loopCount;
  std::optional<std::vector<SoundEnvelopePoint>> envelope;  // at most 255 points
};

void writeRect(SwfBytes& out, const Rect& r);
void writeMatrix(SwfBytes& out, const Matrix& m);
void writeColorTransform(SwfBytes& out, const ColorTransform& cx, bool withAlpha);
void writeSoundInfo(SwfBytes& out, const SoundInfo& info);

}  // namespace swfw
