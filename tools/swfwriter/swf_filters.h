// tools/swfwriter/swf_filters.h: the FILTERLIST record of PlaceObject3 (and
// of button records): a count byte, then per filter its FilterID and body,
// multi-byte fields little-endian. One FilterRecord describes any of the
// eight filters; each kind writes only the fields its body has.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/swfwriter/swf_bytes.h"

namespace swfw {

struct FilterRecord {
  enum Kind : std::uint8_t {
    kDropShadow = 0,
    kBlur = 1,
    kGlow = 2,
    kBevel = 3,
    kGradientGlow = 4,
    kConvolution = 5,
    kColorMatrix = 6,
    kGradientBevel = 7,
  };
  Kind kind = kBlur;
  // Shadow and glow colour; a bevel's first (highlight) colour.
  Rgba color{0, 0, 0, 255};
  Rgba shadowColor{0, 0, 0, 255};  // a bevel's second colour
  std::uint32_t blurX = 4u << 16, blurY = 4u << 16;  // 16.16
  std::int32_t angle = 0, distance = 0;              // 16.16
  std::uint16_t strength = 256;                      // 8.8
  bool inner = false, knockout = false, compositeSource = true, onTop = false;
  std::uint8_t passes = 1;  // 5 bits (4 for bevels and gradients)
  // Gradient glow and bevel: colours and ratios (one ratio per colour).
  std::vector<Rgba> gradientColors;
  std::vector<std::uint8_t> gradientRatios;
  // Convolution: columns, rows and the weights row by row; colour matrix:
  // its 20 values in matrix.
  std::uint8_t matrixX = 0, matrixY = 0;
  float divisor = 1.0f, bias = 0;
  std::vector<float> matrix;
  Rgba defaultColor{0, 0, 0, 0};
  bool preserveAlpha = true, clamp = true;

  static FilterRecord blur(std::uint32_t x, std::uint32_t y, std::uint8_t passes);
  static FilterRecord dropShadow(Rgba color, std::uint32_t blur, std::int32_t angle, std::int32_t distance);
  static FilterRecord colorMatrix(const std::vector<float>& values);
};

void writeFilter(SwfBytes& out, const FilterRecord& f);
// The whole FILTERLIST record.
std::vector<std::uint8_t> filterList(const std::vector<FilterRecord>& filters);

}  // namespace swfw
