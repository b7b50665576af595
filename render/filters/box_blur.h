// render/filters/box_blur.h: the one blur every filter is made of: a box blur
// of fractional width along each row, repeated once per quality pass, written
// out transposed, so that two calls (rows, then the rows of the result) blur
// horizontally and then vertically and give the image back in its own
// orientation. A 32-bit form for premultiplied ARGB words and an 8-bit form
// for alpha masks share every rule. Also the quality table from which every
// filter derives how far its blur reaches.
#pragma once

#include <cstddef>
#include <cstdint>

// How much a blur of quality (passes) q widens an image, for both sides
// together, per pixel of blur amount: 0, 1.0, 2.1, 2.7, 3.1, 3.5, 3.8, 4.0,
// 4.2, 4.4, 4.6 for q = 0..10; q / 2 (integer division) above 10. The test
// is unsigned, so a negative q is "above 10" too (-4 gives -2).
[[nodiscard]] float blurExtentFactor(std::int32_t quality);

// The kernel of one pass for a blur amount b > 1 (after the clamps of
// blurRows): weight `e` on the 2h + 1 pixels around the output, `l` on the
// two beyond them, `m` in all; an output is (sum x k) >> 24, which is
// floor(sum / m) for every sum that can occur.
struct BoxBlurKernel {
  std::int32_t h;  // taps of full weight on each side
  std::int32_t e;  // full weight (a power of two: the fractional precision)
  std::int32_t l;  // weight of the two outer taps, 0 <= l < e
  std::int32_t m;  // total weight, 2 (h e + l) + e
  std::uint32_t k; // 2^24 / m + 1
};
// eightBit selects the 8-bit form's finer precision (e doubled).
[[nodiscard]] BoxBlurKernel boxBlurKernel(double blur, bool eightBit);

// Row r (0-based) of `rows` is the `count` pixels at source + r x
// sourceStride (bytes); output j of that row goes to destination + r x
// pixelSize + j x destinationStep (bytes; may be negative). With a
// destination step of rows x pixelSize the destination is the transposed
// image. The blur is first limited to 254 and to half the row; at most 1
// (or NaN) copies the rows transposed whatever `passes` says; otherwise
// `passes` box passes run and passes below 1 write nothing. Pixels beyond
// either end of a row repeat the end pixel. Source and destination must not
// overlap (a caller blurring in place goes through a buffer).
void blurRows32(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint8_t* destination,
                std::ptrdiff_t destinationStep, std::int32_t count, std::int32_t rows, double blur,
                std::int32_t passes);
void blurRows8(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint8_t* destination,
               std::ptrdiff_t destinationStep, std::int32_t count, std::int32_t rows, double blur,
               std::int32_t passes);
