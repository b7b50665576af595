// platform/host/shared_helpers.cpp
#include "platform/host/shared_helpers.h"

// Fixed lookups and small calculations that keep no state of their own; the two table lookups
// check the range before indexing, so an unknown number gets 0 or null.
std::int8_t pixelFormatBitDepth(int format) {
  constexpr std::int8_t kBits[11] = {1, 2, 4, 8, 16, 16, 24, 32, 32, 32, 32};
  return format >= 0 && format <= 10 ? kBits[format] : 0;
}

const char* blendModeName(int mode) {
  constexpr const char* kNames[15] = {"opaque", "normal",     "layer",    "multiply", "screen",
                                      "lighten", "darken",    "difference", "add",    "subtract",
                                      "invert",  "alpha",     "erase",    "overlay",  "hardlight"};
  return mode >= 0 && mode < 15 ? kNames[mode] : nullptr;
}

void ScriptColorTransform::setIdentity() {
  redMultiplier = greenMultiplier = blueMultiplier = alphaMultiplier = 1.0;
  redOffset = greenOffset = blueOffset = alphaOffset = 0.0;
}

std::uint32_t nextPowerOfTwo(std::uint32_t value) {
  if (value > 0x80000000u) return 0;
  // Doubles from 1 until the value is reached: 5 goes 1, 2, 4, 8 and gives 8, while 64 gives 64
  // itself.
  std::uint32_t power = 1;
  while (power < value) power <<= 1;
  return power;
}
