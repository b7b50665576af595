/*
 * Checks blending between two morph states by a 16.16 ratio, where 0x10000 is the end state.
 * Colours clamp the ratio to the range from start to end, while plain values and rectangles follow
 * it beyond both ends. The rounding cases send halves upward, and plain values wrap in 32 bits.
 * Matrices build on the same rule, but the call may also rewrite its inputs to the form it was
 * asked for.
 */
#include "render/surface/morph_interpolation.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "tests/render/render_test_support.h"

namespace {

using render_test::rectFields;

TEST(MorphInterpolationTest, ColoursRoundHalvesUpAndClampTheRatio) {
  EXPECT_EQ(interpolateColor(0x00000000, 0xFF0000FF, 0x8000), 0x80000080u);
  EXPECT_EQ(interpolateColor(0xFF0000FF, 0x00000000, 0x8000), 0x80000080u);  // 127.5 up to 128
  EXPECT_EQ(interpolateColor(0x11223344, 0x55667788, 0), 0x11223344u);
  EXPECT_EQ(interpolateColor(0x11223344, 0x55667788, -5), 0x11223344u);
  EXPECT_EQ(interpolateColor(0x11223344, 0x55667788, 0x10000), 0x55667788u);
  EXPECT_EQ(interpolateColor(0x11223344, 0x55667788, 0x20000), 0x55667788u);
  EXPECT_EQ(interpolateColor(0x00000000, 0x00000003, 0x4000), 0x00000001u);  // 0.75 rounds to 1

  const std::uint16_t start[4] = {0, 1, 100, 65535};
  const std::uint16_t end[4] = {1, 0, 200, 0};
  std::uint16_t out[4];
  interpolateShort4(start, end, 0x8000, out);
  // The half rounds up whichever way the value moves: 0 to 1 and 1 to 0 both give 1, and 65535 to
  // 0 gives 32767.5, hence 32768.
  EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{1, 1, 150, 32768}));
}

TEST(MorphInterpolationTest, ValuesWrapAtTheEndsOfTheRange) {
  struct Case {
    const char* name;
    std::int32_t a, b, t, expected;
  };
  const Case cases[] = {
      {"half_way", 10, 20, 0x8000, 15},
      {"half_rounds_up", 0, 3, 0x8000, 2},
      {"start", INT32_MIN, INT32_MAX, 0, INT32_MIN},
      {"end_of_the_range", INT32_MIN, INT32_MAX, 0x10000, INT32_MAX},
      // The difference wraps to -1: a + round(-0.5) = a.
      {"difference_wraps", INT32_MIN, INT32_MAX, 0x8000, INT32_MIN},
      {"sum_wraps", INT32_MAX, INT32_MAX - 2, -0x10000, INT32_MIN + 1},
  };
  // In end_of_the_range the difference wraps to -1, and INT32_MIN - 1 wraps again to INT32_MAX, so
  // the end is still reached exactly. In sum_wraps, -2 times -1 adds 2 to INT32_MAX, giving
  // INT32_MIN + 1.
  for (const Case& c : cases) EXPECT_EQ(morphValue(c.a, c.b, c.t), c.expected) << c.name;
}

TEST(MorphInterpolationTest, RectanglesReachTheEndAndExtrapolate) {
  const SRECT start{0, 10, 0, 10};
  const SRECT end{10, 20, 10, 30};
  SRECT out;
  interpolateRect(start, end, 0x10000, out);
  EXPECT_EQ(rectFields(out), rectFields(end));
  // At ratio 1.5, ymax moves 10 + 20 * 1.5 = 40. At -1 below, it moves 10 - 20 = -10 and meets
  // ymin, leaving a rectangle without height.
  interpolateRect(start, end, 0x18000, out);
  EXPECT_EQ(rectFields(out), (std::vector<std::int32_t>{15, 25, 15, 40}));
  interpolateRect(start, end, -0x10000, out);
  EXPECT_EQ(rectFields(out), (std::vector<std::int32_t>{-10, 0, -10, -10}));
}

TEST(MorphInterpolationTest, MatrixFormFollowsTheContentRules) {
  MATRIX fixedStart;  // fixed identity
  MATRIX floatEnd;
  floatEnd._fp = {3.0f, 1.0f, 0.0f, 2.0f};
  floatEnd.form = kMatrixFloat;
  floatEnd.tx = 101;
  floatEnd.ty = -20;
  MATRIX out;
  // The last argument picks the form of the result, whatever the inputs hold: false gives fixed
  // point, true gives float. Here a goes from 1 to 3, so half way is 2, or 0x20000.
  interpolateMatrix(fixedStart, floatEnd, 0x8000, out, false);
  EXPECT_EQ(floatEnd.form, kMatrixFixed);  // converted in place
  EXPECT_EQ(out.form, kMatrixFixed);
  EXPECT_EQ(out._fixed.a, 0x20000);
  EXPECT_EQ(out._fixed.b, 0x8000);
  EXPECT_EQ(out._fixed.d, 0x18000);
  EXPECT_EQ(out.tx, 51);  // 50.5 up
  EXPECT_EQ(out.ty, -10);

  MATRIX start;
  MATRIX end;
  end._fixed = {0x30000, 0, 0, 0x20000};
  interpolateMatrix(start, end, 0x4000, out, true);
  EXPECT_EQ(start.form, kMatrixFloat);
  EXPECT_EQ(end.form, kMatrixFloat);
  EXPECT_EQ(out.form, kMatrixFloat);
  EXPECT_EQ(out._fp.a, 1.5f);
  EXPECT_EQ(out._fp.d, 1.25f);
  // Writing over an input works only if no field is read after it has been overwritten.
  interpolateMatrix(start, end, 0, start, true);  // output may be an input
  EXPECT_EQ(start._fp.a, 1.0f);
}

}  // namespace
