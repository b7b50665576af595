#include "text/quillet/core/winding_sign.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/text/quillet/core/quillet_test_support.h"
#include "text/quillet/core/distance_grid.h"
#include "text/quillet/core/glyph_placement.h"
#include "tests/support/thread_cpu_clock.h"

namespace winding_sign_test {

using namespace quillet;
using quillet_test::scaleParams;
using quillet_test::TestDeviceOutline;
using quillet_test::TestGrid;

// Signs an untouched grid (every sample -128.0) and draws it: '#' for the
// samples made positive (inside), '.' for the rest.
std::vector<std::string> sign(TestDeviceOutline& outline, std::int32_t columns, std::int32_t rows) {
  TestGrid g(columns, rows);
  applyWindingSign(nullptr, outline.get(), scaleParams(1.0f), g.grid);
  std::vector<std::string> picture;
  for (std::int32_t j = 0; j < rows; ++j) {
    std::string line;
    for (std::int32_t i = 0; i < columns; ++i) {
      const std::int32_t v = g.at(i, j);
      EXPECT_TRUE(v == kFarDistance || v == -kFarDistance);
      line += v > 0 ? '#' : '.';
    }
    picture.push_back(line);
  }
  return picture;
}

TEST(WindingSignTest, SquaresWoundEitherWayFillTheSame) {
  const std::vector<std::string> expected = {
      "......", "......", "..###.", "..###.", "..###.", "......",
  };
  for (bool clockwise : {false, true}) {
    TestDeviceOutline outline;
    outline.rectangle(1.5, 1.5, 4.5, 4.5, clockwise);
    EXPECT_EQ(sign(outline, 6, 6), expected) << clockwise;
  }
}

TEST(WindingSignTest, HolesFollowTheNonZeroRule) {
  TestDeviceOutline opposite;
  opposite.rectangle(0.5, 0.5, 6.5, 6.5);
  opposite.rectangle(2.5, 2.5, 4.5, 4.5, true);
  EXPECT_EQ(sign(opposite, 8, 8), (std::vector<std::string>{
                                       "........", ".######.", ".######.", ".##..##.",
                                       ".##..##.", ".######.", ".######.", "........",
                                   }));
  TestDeviceOutline same;
  same.rectangle(0.5, 0.5, 6.5, 6.5);
  same.rectangle(2.5, 2.5, 4.5, 4.5);
  EXPECT_EQ(sign(same, 8, 8), (std::vector<std::string>{
                                   "........", ".######.", ".######.", ".######.",
                                   ".######.", ".######.", ".######.", "........",
                               }));
}

TEST(WindingSignTest, VerticesOnASampleRowCountOnce) {
  // A diamond whose side vertices lie on row 3 and whose top and bottom
  // vertices lie on rows 6 and 0.
  TestDeviceOutline outline;
  outline.moveTo(3.5, 0);
  outline.lineTo(6.5, 3);
  outline.lineTo(3.5, 6);
  outline.lineTo(0.5, 3);
  outline.lineTo(3.5, 0);
  EXPECT_EQ(sign(outline, 8, 7), (std::vector<std::string>{
                                      "........", "...##...", "..####..", ".######.",
                                      "..####..", "...##...", "........",
                                  }));
}

TEST(WindingSignTest, SegmentsThatCrossNoRowCountNothing) {
  TestDeviceOutline flat;
  flat.moveTo(0.5, 2.5);
  flat.lineTo(5.5, 2.5);
  flat.lineTo(1.5, 2.7);
  const std::vector<std::string> empty(4, "......");
  EXPECT_EQ(sign(flat, 6, 4), empty);

  // Wholly above the grid, or wholly below it.
  TestDeviceOutline outside;
  outside.rectangle(1.5, -5.5, 3.5, -0.5);
  outside.rectangle(1.5, 4.5, 3.5, 9.5);
  EXPECT_EQ(sign(outside, 6, 4), empty);
}

TEST(WindingSignTest, OpenSegmentsAndTheOrigin) {
  // Without a move, the first segment starts at (0, 0); contours are not
  // closed, so a lone segment left of the grid flips whole rows.
  TestDeviceOutline fromOrigin;
  fromOrigin.lineTo(-3.5, 2.5);
  EXPECT_EQ(sign(fromOrigin, 4, 4), (std::vector<std::string>{"....", "####", "####", "...."}));
}

// A segment 30,000 pixels long across 12 rows steps thousands of columns
// per row; the stepping takes one division per row, not one step per column.
TEST(WindingSignTest, LongShallowSegmentsFinishAtOnce) {
  const double start = test_support::threadCpuSeconds();  // this thread's processor time: load does not count
  for (int repeat = 0; repeat < 200; ++repeat) {
    TestDeviceOutline outline;
    outline.moveTo(-15000, -0.5);
    outline.lineTo(15000, 11.5);
    // Upward across row 1 within 4/65536 of y: 2^31 / 4 columns per unit.
    outline.moveTo(15000, 1.0 + 2.0 / 65536);
    outline.lineTo(-15000, 1.0 - 2.0 / 65536);
    TestGrid g(20, 12);
    applyWindingSign(nullptr, outline.get(), scaleParams(1.0f), g.grid);
    // The first segment meets rows 0 to 5 left of the grid (column 0) and
    // rows 6 to 11 right of it (not counted); the second meets row 1 at x = 0
    // going the other way, which cancels the first there.
    for (int j = 0; j < 12; ++j) {
      const bool flipped = j <= 5 && j != 1;
      EXPECT_EQ(g.at(0, j) > 0, flipped) << j;
      EXPECT_EQ(g.at(19, j) > 0, flipped) << j;
    }
  }
  EXPECT_LT(test_support::threadCpuSeconds() - start, 2.0);
}

TEST(WindingSignTest, ThirdPixelRowsAndTheFarValue) {
  // Kind 3: three rows per pixel. A square from 1 to 2 pixels down covers
  // sample rows 4 and 5 (y = 1.333 and 1.667), and 3 (y = 1.0, lowered).
  TestDeviceOutline outline;
  outline.rectangle(0.5, 1.0, 2.5, 2.0);
  TestGrid g(3, 9, 0x10000, 0x5555, 0x10000, 3 * 0x10000);
  applyWindingSign(nullptr, outline.get(), scaleParams(1.0f), g.grid);
  for (int j = 0; j < 9; ++j) EXPECT_EQ(g.at(1, j), (j >= 3 && j <= 5) ? -kFarDistance : kFarDistance) << j;
}

}  // namespace winding_sign_test
