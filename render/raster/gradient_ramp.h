// render/raster/gradient_ramp.h: gradient colour ramps: 257 premultiplied
// 0xAARRGGBB entries for positions 0..256 made from up to 16 stops, plainly
// or in linear light; and the sRGB transfer functions they use.
#pragma once

#include <cstdint>

#include "player/core/gradient_ramp_cache.h"

inline constexpr std::int32_t kRampEntries = 257;

// Fills ramp[0..256]; mode 1 interpolates in linear light, every other mode
// plainly. A null ramp does nothing; a gradient without stops gives zeros.
void buildGradientRamp(std::uint32_t* ramp, const GradientRecord& gradient, std::int32_t mode);

// The colour bytes of a 0xAARRGGBB word through the sRGB transfer function
// (alpha untouched), results truncated.
[[nodiscard]] std::uint32_t linearToSrgb(std::uint32_t colour);
[[nodiscard]] std::uint32_t srgbToLinear(std::uint32_t colour);
