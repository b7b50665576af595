// text/quillet/core/packed_hints.cpp
#include "text/quillet/core/packed_hints.h"

#include "text/quillet/core/core_context.h"

namespace quillet {

namespace {

// Moves hint values between the packed halves in the path data and the floats of a prepared
// outline. Low halves hold the horizontal pair and high halves the vertical one, so one hint bit
// governs the same half of both words. Unpacking obeys the hint bits, while packing converts all
// four values whatever the bits say.
std::uint16_t lowHalf(std::uint32_t word) { return std::uint16_t(word); }
std::uint16_t highHalf(std::uint32_t word) { return std::uint16_t(word >> 16); }

std::uint32_t packOrZero(float value) {
  std::uint16_t packed = 0;
  return packHintValue(value, packed) == kHintPacked ? packed : 0u;
}

}  // namespace

void unpackHints(const SADFPathData& pathData, PreparedOutline& outline) {
  const std::uint32_t word = pathData.zoneMask;
  outline.hintWord = word;
  if (word & kHorizontalHint) {
    outline.hintValues[0] = unpackHintValue(lowHalf(pathData.zoneWord0));
    outline.hintValues[2] = unpackHintValue(lowHalf(pathData.zoneWord1));
  } else {
    // The position in hintValues[0] keeps its old content, so a fresh block must be cleared
    // beforehand, as prepareOutline does.
    outline.hintValues[2] = 0.0f;
  }
  if (word & kVerticalHint) {
    outline.hintValues[1] = unpackHintValue(highHalf(pathData.zoneWord0));
    outline.hintValues[3] = unpackHintValue(highHalf(pathData.zoneWord1));
  } else {
    outline.hintValues[3] = 0.0f;
  }
}

void packHints(const PreparedOutline& outline, SADFPathData& pathData) {
  const std::uint32_t value1 = packOrZero(outline.hintValues[0]);
  const std::uint32_t value2 = packOrZero(outline.hintValues[1]);
  const std::uint32_t value3 = packOrZero(outline.hintValues[2]);
  const std::uint32_t value4 = packOrZero(outline.hintValues[3]);
  pathData.zoneWord0 = value1 | value2 << 16;
  pathData.zoneWord1 = value3 | value4 << 16;
  pathData.zoneMask = outline.hintWord;
}

}  // namespace quillet
