// Stroke outlines: thin bands, hinting, caps and joints, measured by the
// winding of the outline edges at sample points.
#include "player/display/stroke_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "player/display/drawing_command_list.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "tests/gc/gc_test_support.h"

namespace {

QuadCurve strokeTestLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  QuadCurve c;
  curveSetLine(c, {x1, y1}, {x2, y2});
  return c;
}

// One stroke's outline, freed with the fixture. A collector fixture must be
// alive: edges come from the heap's allocator.
struct Outline {
  REdge* head = nullptr;
  RColor colour{nullptr};
  StrokeBuilder builder;

  Outline(std::int32_t width, std::uint16_t flags, std::int32_t aa, const std::vector<SPOINT>& points,
          std::uint16_t miter = 768) {
    builder.init(10, nullptr, &head, flags, miter, aa);
    builder.begin(width, &colour);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      builder.addSegment(strokeTestLine(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y));
    }
    builder.end();
  }
  ~Outline() { freeEdgeList(&head); }

  // The non-zero winding of the outline at (x, y): the rows of an edge run
  // from its top (included) to its bottom (excluded).
  [[nodiscard]] std::int32_t windingAt(std::int32_t x, std::int32_t y) const {
    std::int32_t winding = 0;
    for (const REdge* e = head; e != nullptr; e = e->next) {
      const QuadCurve c{e->x1, e->y1, e->cx, e->cy, e->x2, e->y2, e->isLine};
      winding += e->dir * curveCrossings(c, {x, y}, 0);
    }
    return winding;
  }
  [[nodiscard]] SRECT bounds() const {
    SRECT r;
    rectSetEmpty(r);
    for (const REdge* e = head; e != nullptr; e = e->next) {
      rectUnionPoint({e->x1, e->y1}, r);
      rectUnionPoint({e->x2, e->y2}, r);
    }
    return r;
  }
  [[nodiscard]] std::size_t edgeCount() const {
    std::size_t n = 0;
    for (const REdge* e = head; e != nullptr; e = e->next) ++n;
    return n;
  }
};

TEST(StrokeBuilderTest, ThinBandsCoverTheirRows) {
  vxgc_test::CollectorFixture fx;
  struct Case {
    const char* name;
    std::int32_t width;
    SPOINT from, to;
    std::vector<std::int32_t> insideRows, outsideRows;
  };
  // The sample column is x = 20; a row y is covered when (20, y) is inside.
  const Case cases[] = {
      {"width2_rightwards", 2, {0, 0}, {40, 0}, {-1, 0}, {-2, 1}},
      {"width3_leftwards", 3, {40, 0}, {0, 0}, {-2, -1, 0}, {-3, 1}},
      {"width1", 1, {0, 0}, {40, 0}, {0}, {-1, 1}},
      {"width2_steep", 2, {20, -30}, {21, 30}, {-10, 0, 10}, {-31, 31}},
  };
  // At anti-alias 1 (at 2 and 4 a stroke is at least that wide).
  for (const Case& c : cases) {
    Outline o(c.width, 0, 1, {c.from, c.to});
    for (std::int32_t y : c.insideRows) EXPECT_NE(o.windingAt(20, y), 0) << c.name << " row " << y;
    for (std::int32_t y : c.outsideRows) EXPECT_EQ(o.windingAt(20, y), 0) << c.name << " row " << y;
  }
  Outline band(2, 0, 1, {{0, 0}, {40, 0}});
  const SRECT b = band.bounds();
  EXPECT_EQ(b.ymin, -1);
  EXPECT_EQ(b.ymax, 1);
}

TEST(StrokeBuilderTest, HintedLinesSitOnPixelCentres) {
  vxgc_test::CollectorFixture fx;
  // A 1-pixel hinted line at anti-alias 4: every coordinate becomes
  // (c & ~3) | 2, so the band covers exactly pixel row 1 (y 4 .. 7).
  Outline o(4, kLinePixelHinting | kLineStartCapNone | kLineEndCapNone, 4, {{1, 5}, {41, 5}});
  const SRECT b = o.bounds();
  EXPECT_EQ(b.xmin, 2);
  EXPECT_EQ(b.xmax, 42);
  EXPECT_EQ(b.ymin, 4);
  EXPECT_EQ(b.ymax, 8);
  for (std::int32_t y = 4; y < 8; ++y) EXPECT_NE(o.windingAt(20, y), 0) << y;
  EXPECT_EQ(o.windingAt(20, 3), 0);
  EXPECT_EQ(o.windingAt(20, 8), 0);

  // An odd hinted width at anti-alias 4 is cut to a multiple of 4.
  Outline wide(7, kLinePixelHinting, 4, {{0, 0}, {40, 0}});
  EXPECT_EQ(wide.builder.width(), 4);
}

TEST(StrokeBuilderTest, CapsAndJoints) {
  vxgc_test::CollectorFixture fx;
  const std::vector<SPOINT> square = {{0, 0}, {400, 0}, {400, 400}, {0, 400}, {0, 0}};
  Outline closed(40, 0, 4, square);
  Outline open(40, kLineNoClose, 4, square);
  for (const Outline* o : {&closed, &open}) {
    EXPECT_EQ(o->windingAt(200, 200), 0);  // the ring's hole
    EXPECT_NE(o->windingAt(200, 10), 0);
    EXPECT_NE(o->windingAt(-13, -13), 0);  // the round corner
    EXPECT_EQ(o->windingAt(-19, -19), 0);  // beyond the radius
  }
  // The open ring caps its ends at the first corner instead of joining them.
  EXPECT_GT(open.edgeCount(), closed.edgeCount());

  // Square caps reach half the width beyond the ends, none caps stop there.
  Outline squareCaps(40, kLineStartCapSquare | kLineEndCapSquare, 4, {{0, 0}, {400, 0}});
  Outline noCaps(40, kLineStartCapNone | kLineEndCapNone, 4, {{0, 0}, {400, 0}});
  EXPECT_EQ(squareCaps.bounds().xmin, -20);
  EXPECT_EQ(squareCaps.bounds().xmax, 420);
  EXPECT_EQ(noCaps.bounds().xmin, 0);
  EXPECT_EQ(noCaps.bounds().xmax, 400);
}

TEST(StrokeBuilderTest, MiterJointsAreCutAtTheLimit) {
  vxgc_test::CollectorFixture fx;
  // A right angle keeps its sharp corner under a limit of 3.0.
  Outline right(40, kLineJointMiter, 4, {{0, 0}, {400, 0}, {400, 400}}, 768);
  EXPECT_NE(right.windingAt(418, -18), 0);
  // A 10-degree corner would reach 11.5 half-widths out: it is cut at 3.
  Outline sharp(40, kLineJointMiter, 4, {{0, 0}, {400, 0}, {6, 69}}, 768);
  EXPECT_LE(sharp.bounds().xmax, 400 + 3 * 20 + 1);
  EXPECT_NE(sharp.windingAt(420, 0), 0);
  // A bevel joint leaves the corner open.
  Outline bevel(40, kLineJointBevel, 4, {{0, 0}, {400, 0}, {400, 400}});
  EXPECT_EQ(bevel.windingAt(418, -18), 0);
}

TEST(StrokeBuilderTest, SinglePointsMakeDots) {
  vxgc_test::CollectorFixture fx;
  Outline dot(2, 0, 1, {{10, 10}, {10, 10}});
  EXPECT_NE(dot.windingAt(10, 10), 0);
  EXPECT_EQ(dot.windingAt(10, 12), 0);
  Outline none(2, kLineEndCapNone, 1, {{10, 10}, {10, 10}});
  EXPECT_EQ(none.head, nullptr);
  Outline round(40, 0, 4, {{100, 100}, {100, 100}});
  EXPECT_NE(round.windingAt(100, 85), 0);
  EXPECT_EQ(round.windingAt(85, 85), 0);
}

}  // namespace
