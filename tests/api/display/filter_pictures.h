// tests/api/display/filter_pictures.h: one picture made through both
// script models, for tests that compare them pixel for pixel. The scene is
// fixed here: a filled rectangle on a 64 x 48 stage rendered at 1:1, with
// a blur, a bevel and a convolution filter; and a transparent bitmap the
// size of the stage that draws the unfiltered rectangle's clip with a
// translation and then runs the same three filters, each from one bitmap
// into the next. The older model's pictures are made in a file of their
// own (older_filter_pictures.cpp): its header clashes with the display
// API's names, so this interface shares plain pixels only.
#pragma once

#include <cstdint>
#include <vector>

namespace filter_pictures {

inline constexpr std::int32_t kWidth = 64;
inline constexpr std::int32_t kHeight = 48;

// The rectangle in stage pixels and its colour.
inline constexpr double kLeft = 16, kTop = 12, kRight = 44, kBottom = 34;
inline constexpr std::uint32_t kFill = 0xCC2200;

// The draw's translation in pixels.
inline constexpr double kDrawX = 3, kDrawY = -2;

// BlurFilter(blurX, blurY, quality).
inline constexpr double kBlur[] = {5, 3, 2};
// BevelFilter(distance, angle, highlightColor, highlightAlpha, shadowColor,
// shadowAlpha, blurX, blurY, strength, quality), type "inner", no knockout.
inline constexpr double kBevel[] = {3, 30, 0xFFEE88, 0.75, 0x000066, 0.5, 4, 4, 2, 1};
// ConvolutionFilter(matrixX, matrixY, matrix, divisor, bias,
// preserveAlpha, clamp, color, alpha): a sharpening 3 x 3 matrix over a
// divisor of 2, not keeping alpha, the edges clamped.
inline constexpr double kMatrix[] = {0, -1, 0, -1, 6, -1, 0, -1, 0};
inline constexpr double kDivisor = 2, kBias = 8;

// The stage's pixels (premultiplied ARGB, row by row) with the clip
// filtered through the older model's blur, bevel and convolution classes.
[[nodiscard]] std::vector<std::uint32_t> olderFilteredClip();
// The last bitmap's stored pixels after the older model's draw and its
// three applyFilter calls.
[[nodiscard]] std::vector<std::uint32_t> olderFilteredBitmap();

}  // namespace filter_pictures
