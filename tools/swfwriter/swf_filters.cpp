// tools/swfwriter/swf_filters.cpp: FILTERLIST bodies in the reader's order.
#include "tools/swfwriter/swf_filters.h"

#include <cassert>
#include <cstring>

namespace swfw {

namespace {

// Serializes filter descriptions into the bytes of a FILTERLIST. The factories fill in a
// FilterRecord for some common kinds and leave other fields at their defaults. filterList writes
// the count and passes the records in order to writeFilter, which picks the body layout by kind.
// Kinds with strength and shadow flags share writeShadowTail, and float parameters go through
// writeFloat.
void writeFloat(SwfBytes& out, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  out.u32(bits);
}

// Blur, optional angle and distance, strength and the flags byte of the
// shadow family; passBits 5, or 4 with the on-top flag.
void writeShadowTail(SwfBytes& out, const FilterRecord& f, bool angleAndDistance, int passBits) {
  out.u32(f.blurX);
  out.u32(f.blurY);
  if (angleAndDistance) {
    // The cast keeps the two's complement bits, so negative angles and distances survive the
    // unsigned write.
    out.u32(static_cast<std::uint32_t>(f.angle));
    out.u32(static_cast<std::uint32_t>(f.distance));
  }
  out.u16(f.strength);
  out.bit(f.inner);
  out.bit(f.knockout);
  out.bit(f.compositeSource);
  // The flags and the pass count fill exactly one byte: three flags and 5 bits, or four flags and
  // 4 bits. A default record gives 0x21 either way. The pass count must stay within 31 or 15, or
  // ub asserts.
  if (passBits == 4) out.bit(f.onTop);
  out.ub(passBits, f.passes);
  out.align();
}

}  // namespace

FilterRecord FilterRecord::blur(std::uint32_t x, std::uint32_t y, std::uint8_t passes) {
  FilterRecord f;
  f.kind = kBlur;
  f.blurX = x;
  f.blurY = y;
  f.passes = passes;
  return f;
}

// One blur value serves both axes; strength, passes and the flags keep their defaults.
FilterRecord FilterRecord::dropShadow(Rgba color, std::uint32_t blur, std::int32_t angle, std::int32_t distance) {
  FilterRecord f;
  f.kind = kDropShadow;
  f.color = color;
  f.blurX = f.blurY = blur;
  f.angle = angle;
  f.distance = distance;
  return f;
}

FilterRecord FilterRecord::colorMatrix(const std::vector<float>& values) {
  assert(values.size() == 20 && "a colour matrix has 20 values");
  FilterRecord f;
  f.kind = kColorMatrix;
  f.matrix = values;
  return f;
}

void writeFilter(SwfBytes& out, const FilterRecord& f) {
  // The enum value itself is the FilterID in the file, so the numbers in Kind must not be
  // reordered.
  out.u8(f.kind);
  switch (f.kind) {
    case FilterRecord::kDropShadow:
      out.rgba(f.color);
      writeShadowTail(out, f, true, 5);
      break;
    case FilterRecord::kBlur:
      out.u32(f.blurX);
      out.u32(f.blurY);
      // The 5-bit count sits at the top of its byte and align adds three zero bits: 1 pass gives
      // 0x08.
      out.ub(5, f.passes);
      out.align();
      break;
    case FilterRecord::kGlow:
      out.rgba(f.color);
      writeShadowTail(out, f, false, 5);
      break;
    case FilterRecord::kBevel:
      out.rgba(f.color);
      out.rgba(f.shadowColor);
      writeShadowTail(out, f, true, 4);
      break;
    case FilterRecord::kGradientGlow:
    case FilterRecord::kGradientBevel:
      assert(f.gradientColors.size() == f.gradientRatios.size() && f.gradientColors.size() < 256);
      out.u8(static_cast<std::uint8_t>(f.gradientColors.size()));
      // The whole run of colours comes before the run of ratios; they are not interleaved, and one
      // count serves both.
      for (const Rgba& c : f.gradientColors) out.rgba(c);
      for (std::uint8_t r : f.gradientRatios) out.u8(r);
      writeShadowTail(out, f, true, 4);
      break;
    case FilterRecord::kConvolution:
      // The reader derives the number of weights from the two dimensions, so a 3 by 3 matrix must
      // bring 9.
      assert(f.matrix.size() == std::size_t(f.matrixX) * f.matrixY && "convolution weights");
      out.u8(f.matrixX);
      out.u8(f.matrixY);
      writeFloat(out, f.divisor);
      writeFloat(out, f.bias);
      for (float v : f.matrix) writeFloat(out, v);
      out.rgba(f.defaultColor);
      // Bit 0 is preserve alpha and bit 1 is clamp, so the defaults give 3.
      out.u8(static_cast<std::uint8_t>((f.preserveAlpha ? 1 : 0) | (f.clamp ? 2 : 0)));
      break;
    case FilterRecord::kColorMatrix:
      assert(f.matrix.size() == 20 && "a colour matrix has 20 values");
      for (float v : f.matrix) writeFloat(out, v);
      break;
  }
}

std::vector<std::uint8_t> filterList(const std::vector<FilterRecord>& filters) {
  assert(filters.size() < 256 && "a FILTERLIST counts in one byte");
  SwfBytes out;
  out.u8(static_cast<std::uint8_t>(filters.size()));
  for (const FilterRecord& f : filters) writeFilter(out, f);
  return out.take();
}

}  // namespace swfw
