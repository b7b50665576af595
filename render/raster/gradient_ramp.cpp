// render/raster/gradient_ramp.cpp: ramps from gradient stops.
#include "render/raster/gradient_ramp.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns gradient stops into a premultiplied lookup table. buildGradientRamp walks the positions
// once, blending the two stops around each. In linear light the stops are converted first and
// every entry is converted back before alpha is multiplied in. Both conversions use this byte
// mapper, which clamps to 0..255 and drops fractions.
std::uint32_t mapColourBytes(std::uint32_t colour, double (*transfer)(float)) {
  std::uint32_t out = colour & 0xff000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const float x = float((colour >> shift) & 0xff) / 255.0f;
    const double y = transfer(x);
    const float scaled = float(y * 255.0);
    const std::uint32_t byte = scaled > 0 ? std::min<std::uint32_t>(std::uint32_t(scaled), 255) : 0;
    out |= byte << shift;
  }
  return out;
}

double rampToLinear(float x) {
  if (x <= 0.04045f) return x / 12.92f;
  return std::pow((double(x) + 0.055) / 1.055, 2.4);
}

double rampToSrgb(float x) {
  if (x <= 0.003130805f) return 12.92f * x;
  return 1.055 * std::pow(double(x), 1.0 / 2.4) - 0.055;
}

std::int32_t rampChannel(std::uint32_t c, std::int32_t shift) { return std::int32_t((c >> shift) & 0xff); }

}  // namespace

// Truncation makes a round trip inexact: byte 13 becomes 1 in linear light and returns as 12.
std::uint32_t linearToSrgb(std::uint32_t colour) { return mapColourBytes(colour, rampToSrgb); }
std::uint32_t srgbToLinear(std::uint32_t colour) { return mapColourBytes(colour, rampToLinear); }

void buildGradientRamp(std::uint32_t* ramp, const GradientRecord& gradient, std::int32_t mode) {
  if (ramp == nullptr) return;
  const std::int32_t n = std::min<std::int32_t>(gradient.count, GradientRecord::kMaxStops);
  if (n == 0) {
    std::fill_n(ramp, kRampEntries, 0u);
    return;
  }
  const bool linearLight = mode == 1;
  auto stopColour = [&](std::int32_t i) {
    return linearLight ? srgbToLinear(gradient.colours[i]) : gradient.colours[i];
  };
  // The first segment has stop 0 at both ends, so positions up to its ratio hold its colour.
  std::int32_t hi = gradient.ratios[0];
  std::int32_t lo = 0;
  std::uint32_t upper = stopColour(0);
  std::uint32_t lower = upper;
  std::int32_t next = 1;
  for (std::int32_t k = 0; k < kRampEntries; ++k) {
    if (k > hi) {
      lower = upper;
      if (next < n) {
        lo = hi;
        hi = gradient.ratios[next];
        upper = stopColour(next);
        ++next;
      } else {
        lo = hi;
        hi = 256;
      }
    }
    std::uint32_t entry = lower;
    const std::int32_t span = hi - lo;
    // Stops with equal ratios give a span of zero, which must not reach the division below.
    if (span > 0) {
      entry = 0;
      for (std::int32_t shift = 0; shift <= 24; shift += 8) {
        // With 0 at ratio 0 and 100 at ratio 200, position 50 gives (0 * 150 + 100 * 50) / 200 =
        // 25.
        const std::int32_t c = (rampChannel(lower, shift) * (hi - k) + rampChannel(upper, shift) * (k - lo)) / span;
        entry |= std::uint32_t(c & 0xff) << shift;
      }
    }
    if (linearLight) entry = linearToSrgb(entry);
    const std::uint32_t a = entry >> 24;
    if (a == 0) {
      entry = 0;
    } else if (a != 255) {
      std::uint32_t out = a << 24;
      for (std::int32_t shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t c = (entry >> shift) & 0xff;
        // This is c * (a + 1) / 256: 200 at alpha 128 gives 25800 >> 8 = 100.
        out |= ((c * a + c) >> 8) << shift;
      }
      entry = out;
    }
    ramp[k] = entry;
  }
}
