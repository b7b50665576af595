/*
 * Checks the path from raw path data to a prepared outline: computeNormalisingTransform picks a
 * scale and offsets that fit the path's box into the unit square, createPreparedOutline lays out
 * the header and bounds, and prepareOutline also fills in elements and hints. Expected values are
 * mostly raw 16.16 integers, because each product is rounded down and the exact unit matters. An
 * outline is one block, an 80-byte header followed by 20 bytes per element, and OutlinePtr
 * releases it. Path data that cannot be described yields null.
 */
#include "text/quillet/core/prepared_outline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/text/quillet/core/quillet_test_support.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/normalising_transform.h"

namespace {

using namespace quillet;
using quillet_test::bitsOf;
using quillet_test::fx;
using quillet_test::OutlinePtr;
using quillet_test::TestPath;

struct Transform {
  float scale, offsetX, offsetY, emSize;
};

Transform transformOf(const SADFPathData& data) {
  Transform t{};
  computeNormalisingTransform(data, &t.scale, &t.offsetX, &t.offsetY, &t.emSize);
  return t;
}

// The extent E is 1.4 times the longer side of the box, with 1.4 held as 91750/65536, so 1024
// gives 1433.59375. The scale is 65536 / E = 45.7, cut to 45. The offset is half the slack times
// the scale: (1433.59375 - 1024) / 2 * 45 = 9215.86, cut to 9215, and likewise (1433.59375 - 512)
// / 2 * 45 gives 20735 for y.
TEST(NormalisingTransformTest, MapsTheBoxIntoTheUnitSquare) {
  const struct {
    const char* name;
    std::int32_t kind;
    float strokeWidth;
    float xMin, yMin, xMax, yMax;
    // The emSize column is the scale times the path's em size of 1024: 45 * 1024 = 46080.
    std::int32_t scale, offsetX, offsetY, emSize;  // 16.16; -1: not checked
  } cases[] = {
      // E = 1433.59375; S is the 16.16 quotient, not 1/1433.6.
      {"filled_em_box", 0, 0.0f, 0, 0, 1024, 512, 45, 9215, 20735, 46080},
      // The box of a stroke of width 100 grows by 50 on every side.
      {"stroked_line", 1, 100.0f, 0, 0, 1024, 512, 41, -1, -1, 41 * 1024},
      // The stroke width only counts for a stroked centre line.
      {"filled_ignores_stroke", 0, 100.0f, 0, 0, 1024, 512, 45, 9215, 20735, 46080},
      // A single point gets the extent 1.0: E = 1.4, S = 1 / 1.4.
      {"point", 0, 0.0f, 10, 10, 10, 10, 46811, -1, -1, -1},
  };
  for (const auto& c : cases) {
    TestPath path(c.xMin, c.yMin, c.xMax, c.yMax);
    path.record.kind = c.kind;
    path.record.strokeWidth = c.strokeWidth;
    const Transform t = transformOf(*path.data());
    EXPECT_EQ(toFixed(t.scale), c.scale) << c.name;
    if (c.offsetX >= 0) {
      EXPECT_EQ(toFixed(t.offsetX), c.offsetX) << c.name;
    }
    if (c.offsetY >= 0) {
      EXPECT_EQ(toFixed(t.offsetY), c.offsetY) << c.name;
    }
    if (c.emSize >= 0) {
      EXPECT_EQ(toFixed(t.emSize), c.emSize) << c.name;
    }
  }

  // The point lands on the middle of the square, to within a unit.
  TestPath point(10, 10, 10, 10);
  // The offsets are negative here, about 32768 - 468110, so the table, which skips negative
  // expectations, cannot hold them.
  const Transform t = transformOf(*point.data());
  const std::int32_t s = toFixed(t.scale);
  EXPECT_NEAR(fixedMul(s, toFixed(10.0f)) + toFixed(t.offsetX), 32768, 1);
  EXPECT_NEAR(fixedMul(s, toFixed(10.0f)) + toFixed(t.offsetY), 32768, 1);
}

// With no elements the element offset equals the total size. The bounds are the box corners put
// through the transform: 45 * 1024 + 9215 = 55295 and 45 * 512 + 20735 = 43775.
TEST(PreparedOutlineTest, EmptyOutlineIsAnEightyByteBlock) {
  TestPath path(0, 0, 1024, 512);
  path.record.code = 'A';
  OutlinePtr outline(createPreparedOutline(nullptr, path.data()));
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->magic, 0x494D5031u);
  EXPECT_EQ(outline->totalSize, 80u);
  EXPECT_EQ(outline->elementOffset, 80u);
  EXPECT_EQ(outline->elementCount, 0u);
  EXPECT_EQ(outline->code, std::uint32_t('A'));
  EXPECT_EQ(preparedOutlineSize(nullptr, outline.get()), 80u);
  EXPECT_EQ(toFixed(outline->scale), 45);
  EXPECT_EQ(toFixed(outline->emSize), 46080);
  EXPECT_EQ(toFixed(outline->xMin), 9215);
  EXPECT_EQ(toFixed(outline->yMin), 20735);
  EXPECT_EQ(toFixed(outline->xMax), 55295);
  EXPECT_EQ(toFixed(outline->yMax), 43775);
  EXPECT_EQ(outline->kind, 0);
  EXPECT_EQ(bitsOf(outline->strokeWidth), 0u);
}

TEST(PreparedOutlineTest, MapsEveryElementThroughTheTransform) {
  TestPath path(0, 0, 1024, 512);
  path.moveTo(0, 0);
  path.lineTo(1024, 512);
  // The control point comes first in curveTo, so (1024, 0) must end up in cx and cy and (512, 0)
  // in x and y.
  path.curveTo(1024, 0, 512, 0);
  // Its nonzero control point must come out as zero, since only type 2 keeps one.
  path.elements.push_back({7, 1024, 512, 1024, 512});  // unknown type: copied, not checked
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  ASSERT_NE(outline, nullptr);
  ASSERT_EQ(outline->elementCount, 4u);
  ASSERT_EQ(outline->totalSize, 80u + 4 * 20u);
  const OutlineElement* e = outline->elements();
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(e) - reinterpret_cast<const std::uint8_t*>(outline.get()), 80);

  EXPECT_EQ(e[0].type, 0);
  EXPECT_EQ(e[0].x, fx(9215));
  EXPECT_EQ(e[0].y, fx(20735));
  EXPECT_EQ(e[1].type, 1);
  EXPECT_EQ(e[1].x, fx(55295));
  EXPECT_EQ(e[1].y, fx(43775));
  EXPECT_EQ(e[2].type, 2);
  EXPECT_EQ(e[2].x, fx(45 * 512 + 9215));
  EXPECT_EQ(e[2].y, fx(20735));
  EXPECT_EQ(e[2].cx, fx(55295));
  EXPECT_EQ(e[2].cy, fx(20735));
  EXPECT_EQ(e[3].type, 7);
  EXPECT_EQ(e[3].x, fx(55295));
  // Only curves carry a control point.
  for (int i : {0, 1, 3}) {
    EXPECT_EQ(bitsOf(e[i].cx), 0u) << i;
    EXPECT_EQ(bitsOf(e[i].cy), 0u) << i;
  }
}

// The box grows by half the stroke on each side, to 1124 across, which lowers the scale from 45 to
// 41. The bounds include that margin, while the elements stay on the centre line.
TEST(PreparedOutlineTest, StrokedLineKeepsItsWidthAndWidensTheBounds) {
  TestPath path(0, 0, 1024, 512);
  path.record.kind = 1;
  path.record.strokeWidth = 100.0f;
  path.moveTo(0, 0);
  path.lineTo(1024, 512);
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  ASSERT_NE(outline, nullptr);
  const std::int32_t s = toFixed(outline->scale);
  ASSERT_EQ(s, 41);
  // The width is scaled but gets no offset, as it is a length and not a position.
  const std::int32_t width = fixedMul(s, 100 * 65536);  // 4100
  EXPECT_EQ(outline->kind, 1);
  EXPECT_EQ(toFixed(outline->strokeWidth), width);
  const std::int32_t tx = toFixed(outline->offsetX);
  const std::int32_t ty = toFixed(outline->offsetY);
  EXPECT_EQ(toFixed(outline->xMin), tx - width / 2);
  EXPECT_EQ(toFixed(outline->yMin), ty - width / 2);
  EXPECT_EQ(toFixed(outline->xMax), fixedMul(s, 1024 * 65536) + tx + width / 2);
  EXPECT_EQ(toFixed(outline->yMax), fixedMul(s, 512 * 65536) + ty + width / 2);
  EXPECT_EQ(outline->elements()[1].x, fx(fixedMul(s, 1024 * 65536) + tx));
}

TEST(PreparedOutlineTest, ZeroMapsToPositiveZeroAndNegativeProductsRoundDown) {
  TestPath path(0, 0, 1024, 512);
  // 45 * x / 65536 lands on -9215 - a fraction, which the offset 9215 cancels.
  path.moveTo(-204.765625f, 0);
  path.lineTo(-1.0f / 65536, 0);
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(bitsOf(outline->elements()[0].x), 0u);
  // A product of -45 / 65536 units is -1 unit, not 0.
  EXPECT_EQ(outline->elements()[1].x, fx(9215 - 1));
}

TEST(PreparedOutlineTest, CarriesTheUnpackedHints) {
  TestPath path(0, 0, 1024, 512);
  path.record.zoneWord0 = 0x4600u | 0x4300u << 16;
  path.record.zoneWord1 = 0x4200u | 0x4B24u << 16;
  path.record.zoneMask = 0x3;
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->hintWord, 3u);
  EXPECT_EQ(outline->hintValues[0], 1.0f);
  EXPECT_EQ(outline->hintValues[1], 0.75f);
  EXPECT_EQ(outline->hintValues[2], 0.5f);
  EXPECT_EQ(outline->hintValues[3], 3.140625f);

  // unpackHints skips the first two values when their mask bits are clear, so the zeros show that
  // prepareOutline hands it cleared ones.
  path.record.zoneMask = 0;
  OutlinePtr plain(prepareOutline(nullptr, path.data()));
  ASSERT_NE(plain, nullptr);
  for (float value : plain->hintValues) EXPECT_EQ(bitsOf(value), 0u);
}

// A count of 214748361 needs 80 + 20 * 214748361 = 4294967300 bytes, just past 32 bits; one
// element fewer would fit. Only one element really exists, so the refusal has to come before any
// elements are read. A null element pointer is refused only with a nonzero count: an empty
// TestPath passes null and is accepted.
TEST(PreparedOutlineTest, RefusesPathDataItCannotDescribe) {
  EXPECT_EQ(createPreparedOutline(nullptr, nullptr), nullptr);
  EXPECT_EQ(prepareOutline(nullptr, nullptr), nullptr);

  const struct {
    const char* name;
    std::int32_t count;
    bool elements;
  } cases[] = {
      {"negative_count", -1, true},
      {"most_negative_count", INT32_MIN, true},
      {"size_beyond_32_bits", 214748361, true},
      {"count_without_elements", 3, false},
  };
  SADFPathElement element{1, 0, 0, 0, 0};
  for (const auto& c : cases) {
    SADFPathData data{};
    data.emSize = 1024.0f;
    data.elementCount = c.count;
    data.elements = c.elements ? &element : nullptr;
    EXPECT_EQ(prepareOutline(nullptr, &data), nullptr) << c.name;
  }
}

// The release calls have no result to compare; they pass by returning normally on null.
TEST(PreparedOutlineTest, HandlesAcceptNull) {
  EXPECT_EQ(preparedOutlineSize(nullptr, nullptr), 0u);
  releasePreparedOutline(nullptr, nullptr);
  releaseGrid(nullptr, nullptr);
  releaseDeviceOutline(nullptr, nullptr);
}

}  // namespace
