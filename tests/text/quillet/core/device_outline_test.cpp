/*
 * Builds small outlines by hand, turns them into device outlines in 16.16 pixels and checks the
 * result point by point. HandOutline collects elements and lays them out as one prepared block;
 * build() passes that block with the render parameters to buildDeviceOutline and wraps the result
 * so that it is released. The tests go from plain matrix mapping through curve flattening and
 * stroke width to hinting, where the hint mode, outline kind and element count decide whether
 * points move.
 */
#include "text/quillet/core/device_outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/text/quillet/core/quillet_test_support.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/normalising_transform.h"
#include "text/quillet/core/prepared_outline.h"
#include "text/quillet/core/stem_hinting.h"

namespace device_outline_test {

using namespace quillet;
using quillet_test::fx;
using quillet_test::scaleParams;

using quillet_test::kOne;

// A prepared outline block made by hand, so that coordinates can be chosen
// exactly (the unit-square mapping is not applied).
class HandOutline {
 public:
  explicit HandOutline(std::int32_t kind = 0, float strokeWidth = 0.0f) : m_kind(kind), m_strokeWidth(strokeWidth) {}
  // Coordinates are given in 16.16 and stored as floats. Type 0 moves, 1 draws a line and 2 a
  // curve whose single control point is (cx, cy); the other types leave the control point at 0.
  void add(std::int32_t type, std::int32_t x, std::int32_t y, std::int32_t cx = 0, std::int32_t cy = 0) {
    m_elements.push_back({type, fx(x), fx(y), fx(cx), fx(cy)});
  }
  // The bounds are not worked out from the elements; they stay zero unless set here.
  void setBounds(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    m_bounds[0] = fx(x0);
    m_bounds[1] = fx(y0);
    m_bounds[2] = fx(x1);
    m_bounds[3] = fx(y1);
  }
  // Rebuilds the whole block on each call, inside storage this object owns. The pointer holds
  // until the next get() or the end of the object, so the HandOutline must outlive its use.
  const PreparedOutline* get() {
    const std::size_t bytes = kPreparedOutlineHeaderSize + m_elements.size() * sizeof(OutlineElement);
    // Storage in 32-bit words keeps the block aligned for its integer and float fields, and the
    // zero fill covers the header fields not set below.
    m_storage.assign(bytes / 4, 0);
    auto* outline = reinterpret_cast<PreparedOutline*>(m_storage.data());
    outline->magic = kPreparedOutlineMagic;
    outline->totalSize = std::uint32_t(bytes);
    outline->elementOffset = kPreparedOutlineHeaderSize;
    outline->elementCount = std::uint32_t(m_elements.size());
    outline->kind = m_kind;
    outline->strokeWidth = m_strokeWidth;
    outline->xMin = m_bounds[0];
    outline->yMin = m_bounds[1];
    outline->xMax = m_bounds[2];
    outline->yMax = m_bounds[3];
    std::copy(m_elements.begin(), m_elements.end(), outline->elements());
    return outline;
  }

 private:
  std::int32_t m_kind;
  float m_strokeWidth;
  float m_bounds[4] = {};
  std::vector<OutlineElement> m_elements;
  std::vector<std::uint32_t> m_storage;
};

// Passes the same null first argument that build() uses, so a block is released the way it was
// made.
struct ReleaseDevice {
  void operator()(DeviceOutline* outline) const { releaseDeviceOutline(nullptr, outline); }
};
using DevicePtr = std::unique_ptr<DeviceOutline, ReleaseDevice>;

// May hold null when building is refused; unique_ptr then skips the release.
DevicePtr build(HandOutline& outline, const RenderParams& params) {
  return DevicePtr(buildDeviceOutline(nullptr, outline.get(), params));
}

TEST(DeviceOutlineTest, EmptyOutlineGivesAnEmptyDeviceOutline) {
  HandOutline outline(3);
  const DevicePtr device = build(outline, scaleParams(12.0f));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->count, 0);
  EXPECT_EQ(device->kind, 3);
  EXPECT_EQ(device->strokeWidth, 0);
  // Even with nothing in it, the element array starts directly behind the struct, in the same
  // block.
  EXPECT_EQ(reinterpret_cast<const std::byte*>(device->elements),
            reinterpret_cast<const std::byte*>(device.get()) + sizeof(DeviceOutline));
}

TEST(DeviceOutlineTest, MapsPointsThroughTheMatrix) {
  HandOutline outline;
  outline.add(0, kOne / 4, kOne / 2);
  outline.add(1, kOne, 0);
  RenderParams params = scaleParams(12.0f);
  // b carries y into x and c carries x into y. Their different values make a swapped pair fail:
  // the first point (0.25, 0.5) must give 3 + 1 + 1.5 = 5.5 and -0.25 + 6 + 0.25 = 6.
  params.b = 2.0f;
  params.tx = 1.5f;
  params.c = -1.0f;
  params.ty = 0.25f;
  const DevicePtr device = build(outline, params);
  ASSERT_EQ(device->count, 2);
  // x' = 12 x + 2 y + 1.5, y' = -x + 12 y + 0.25
  EXPECT_EQ(device->elements[0].x, 3 * kOne + kOne + kOne + kOne / 2);
  EXPECT_EQ(device->elements[0].y, -kOne / 4 + 6 * kOne + kOne / 4);
  EXPECT_EQ(device->elements[1].x, 12 * kOne + kOne + kOne / 2);
  EXPECT_EQ(device->elements[1].type, 1);
}

// Curves between (0, 0) and (2, 0) with the control point at (1, h): the
// squared deviation is h^2.
TEST(DeviceOutlineTest, CurvesFlattenByTheirDeviation) {
  // The first split lies between the second and third rows: 15863 is about 0.242 pixel, whose
  // square is just under 15/256, and still gives one line, while a quarter pixel squares to 16/256
  // and gives two.
  const struct {
    const char* name;
    std::int32_t h;  // 16.16
    std::int32_t segments;
  } cases[] = {
      {"on_the_chord", 0, 1},
      {"index_1", 15863, 1},           // 15/256 pixel^2
      {"index_2", kOne / 4, 2},        // 16/256 pixel^2
      {"two_pixels", 2 * kOne, 4},     // 4 pixel^2
      {"five_and_a_half", 5 * kOne + kOne / 2, 6},  // 30.25 pixel^2: the table's last band
      {"hundred", 100 * kOne, 23},     // floor(sqrt(500)) + 1
  };
  for (const auto& c : cases) {
    HandOutline outline;
    outline.add(0, 0, 0);
    outline.add(2, 2 * kOne, 0, kOne, c.h);
    const DevicePtr device = build(outline, scaleParams(1.0f));
    // The move adds one element, and the curve is replaced by its segments.
    ASSERT_EQ(device->count, 1 + c.segments) << c.name;
    const DeviceElement& last = device->elements[device->count - 1];
    // The end point must be exact, with no rounding error built up along the segments, or the next
    // element would start off the curve's end.
    EXPECT_EQ(last.x, 2 * kOne) << c.name;
    EXPECT_EQ(last.y, 0) << c.name;
    for (std::int32_t i = 1; i < device->count; ++i) EXPECT_EQ(device->elements[i].type, 1) << c.name;
  }
}

TEST(DeviceOutlineTest, CurvePoints) {
  // Split in two: a line to the curve's midpoint, then to the end.
  HandOutline two;
  two.add(0, 0, 0);
  two.add(2, 2 * kOne, 0, kOne, kOne / 4);
  const DevicePtr halves = build(two, scaleParams(1.0f));
  ASSERT_EQ(halves->count, 3);
  EXPECT_EQ(halves->elements[1].x, kOne);
  // At t = 1/2 the control point weighs one half, so a height of 1/4 gives 1/8.
  EXPECT_EQ(halves->elements[1].y, kOne / 8);

  // A curve first in the outline starts at (0, 0): control (1, 2), end
  // (2, 0) gives 4 segments, the first ending at t = 1/4.
  HandOutline first;
  first.add(2, 2 * kOne, 0, kOne, 2 * kOne);
  const DevicePtr device = build(first, scaleParams(1.0f));
  // With no move before it, the count is the four segments alone. At t = 1/4 the weights are 3/8
  // for the control point and 1/16 for the end: x is 3/8 + 2/16 = 1/2 and y is 2 * 3/8 = 3/4.
  ASSERT_EQ(device->count, 4);
  EXPECT_EQ(device->elements[0].x, kOne / 2);
  EXPECT_EQ(device->elements[0].y, 3 * kOne / 4);
  EXPECT_EQ(device->elements[1].x, kOne);
  EXPECT_EQ(device->elements[1].y, kOne);
}

TEST(DeviceOutlineTest, HugeDeviationsStayWithinTheReciprocalTable) {
  // Start and end coincide, so the deviation comes from the control point alone. A height of 100
  // pixels already took 23 segments above; these are far larger and must still stop at 123. The
  // last one becomes 32768.0 as a float, just past what 16.16 can hold.
  for (std::int32_t h : {1000 * kOne, 20000 * kOne, 0x7FFFFFFF}) {
    HandOutline outline;
    outline.add(0, 0, 0);
    outline.add(2, 0, 0, 0, h);
    const DevicePtr device = build(outline, scaleParams(1.0f));
    ASSERT_NE(device, nullptr);
    EXPECT_GE(device->count, 2) << h;
    EXPECT_LE(device->count, 1 + 123) << h;
  }
}

// The width grows by the square root of the determinant's size. Scales 2 and 8 give a determinant
// of 16, so a 0.5 stroke becomes 4 * 0.5 = 2; the rotation has determinant 25 and gives 2.5. The
// uniform scale must be exact, while the other two may be off by two units of 1/65536.
TEST(DeviceOutlineTest, StrokeWidthScalesWithTheMatrix) {
  const struct {
    const char* name;
    float a, b, c, d;
    std::int32_t width;  // of a 0.5 stroke
    std::int32_t tolerance;
  } cases[] = {
      {"uniform", 3.0f, 0.0f, 0.0f, 3.0f, 3 * kOne / 2, 0},
      {"determinant_16", 2.0f, 0.0f, 0.0f, 8.0f, 2 * kOne, 2},
      {"rotated_by_90", 0.0f, -5.0f, 5.0f, 0.0f, 5 * kOne / 2, 2},
  };
  for (const auto& c : cases) {
    HandOutline outline(1, 0.5f);
    outline.add(0, 0, 0);
    outline.add(1, kOne, 0);
    RenderParams params = scaleParams(1.0f);
    params.a = c.a;
    params.b = c.b;
    params.c = c.c;
    params.d = c.d;
    const DevicePtr device = build(outline, params);
    EXPECT_NEAR(device->strokeWidth, c.width, c.tolerance) << c.name;
    EXPECT_EQ(device->kind, 1);
  }
  // A filled outline has no stroke width.
  HandOutline filled(0, 0.5f);
  // The 0.5 passed in above must be ignored, because the kind is 0.
  filled.add(0, 0, 0);
  EXPECT_EQ(build(filled, scaleParams(3.0f))->strokeWidth, 0);
}

// The 2.3-pixel square of the stem hinter, at 30 pixels per em.
HandOutline hintableSquare() {
  HandOutline outline;
  const std::int32_t x0 = 268697, y0 = 209715, x1 = 419430, y1 = 360448;  // 4.1, 3.2, 6.4, 5.5
  outline.add(0, x0, y0);
  outline.add(1, x1, y0);
  outline.add(1, x1, y1);
  outline.add(1, x0, y1);
  // The contour is closed by an explicit line back to its start, which makes the left side an
  // element of its own and the count five.
  outline.add(1, x0, y0);
  return outline;
}

TEST(DeviceOutlineTest, OnlyOutlineHintingMovesPoints) {
  for (std::int32_t mode : {0, 1, 2, 3}) {
    HandOutline outline = hintableSquare();
    RenderParams params = scaleParams(1.0f);
    params.hintMode = mode;
    params.deviceSize = 30.0f;
    const DevicePtr device = build(outline, params);
    ASSERT_EQ(device->count, 5);
    // Mode 3 moves the bottom edge from 3.2 to 3.5, the middle of pixel row 3. In the other modes
    // the point must come back bit for bit, which works because 209715 fits a float exactly and
    // the scale is 1.
    EXPECT_EQ(device->elements[0].y, mode == 3 ? 3 * kOne + 0x8000 : 209715) << mode;
  }
}

TEST(DeviceOutlineTest, StrokedLinesAreSnappedInsteadOfStemHinted) {
  HandOutline outline(1, 2.5f);
  outline.add(0, kOne, 209715);  // y 3.2
  outline.add(1, 9 * kOne, 209715);
  outline.setBounds(0, 0, 10 * kOne, 10 * kOne);
  RenderParams params = scaleParams(1.0f);
  params.hintMode = 3;
  params.deviceSize = 30.0f;
  const DevicePtr device = build(outline, params);
  // Width 2.5 rounds to 2 (even: half a pixel shift); the line snaps to 3.
  EXPECT_EQ(device->strokeWidth, 2 * kOne);
  // Row 3 plus the half-pixel shift is 3.5, which is also where the filled square's edge at 3.2
  // ends up. The rounded stroke width checked above is therefore what shows that snapping ran.
  EXPECT_EQ(device->elements[0].y, 3 * kOne + 0x8000);
  EXPECT_EQ(device->elements[1].y, 3 * kOne + 0x8000);
}

// The hinters' work grows with the square of the elements: outlines above
// the limit are drawn unhinted. The square is hinted with filler up to the
// limit, and not one element beyond it.
TEST(DeviceOutlineTest, HintingStopsAtItsElementLimit) {
  for (const std::int32_t count : {kMaxHintedElements, kMaxHintedElements + 1}) {
    HandOutline outline = hintableSquare();
    // Starts a second contour far from the square. The filler lines all end on this same point, so
    // they have no length and raise the count without adding a stem.
    outline.add(0, 100 * kOne, 100 * kOne);
    // Counting starts at 6 because the square's five elements and the move are already there.
    for (std::int32_t i = 6; i < count; ++i) outline.add(1, 100 * kOne, 100 * kOne);
    RenderParams params = scaleParams(1.0f);
    params.hintMode = 3;
    params.deviceSize = 30.0f;
    const DevicePtr device = build(outline, params);
    ASSERT_NE(device, nullptr) << count;
    // Going over the limit loses the hinting but no elements: the outline is still built in full.
    ASSERT_EQ(device->count, count);
    EXPECT_EQ(device->elements[0].y, count <= kMaxHintedElements ? 3 * kOne + 0x8000 : 209715) << count;
  }
}

// With mode 3 and no elements the result is null, not a block with a count of 0, so code that
// turns hinting on has to check for null.
TEST(DeviceOutlineTest, RefusedHintingGivesNoOutline) {
  HandOutline empty;
  RenderParams params = scaleParams(1.0f);
  params.hintMode = 3;
  EXPECT_EQ(build(empty, params), nullptr);
}

}  // namespace device_outline_test
