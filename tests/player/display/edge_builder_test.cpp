// Edges from curves and lines: orientation, splitting, the 16-bit range and
// the bounds modes.
#include "player/display/edge_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "gc/fixed_malloc.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "tests/gc/gc_test_support.h"

namespace {

// The edges of one build, freed with the fixture.
// A collector fixture must be alive: edges come from the heap's allocator.
struct EdgeCollector {
  REdge* head = nullptr;
  EdgeBuilder builder;

  explicit EdgeCollector(std::int32_t version = 10) { builder.init(version, nullptr, &head); }
  ~EdgeCollector() { freeEdgeList(&head); }

  std::vector<REdge> edges() const {
    std::vector<REdge> out;
    for (const REdge* e = head; e != nullptr; e = e->next) out.push_back(*e);
    return out;
  }
};

QuadCurve curve(std::int32_t x1, std::int32_t y1, std::int32_t cx, std::int32_t cy, std::int32_t x2, std::int32_t y2) {
  return {x1, y1, cx, cy, x2, y2, 0};
}

QuadCurve line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  QuadCurve c;
  curveSetLine(c, {x1, y1}, {x2, y2});
  return c;
}

TEST(EdgeBuilderTest, SplitsAndDrops) {
  vxgc_test::CollectorFixture fx;
  struct Case {
    const char* name;
    std::int32_t version;
    QuadCurve segment;
    std::size_t minEdges, maxEdges;
  };
  const Case cases[] = {
      {"horizontal_line", 10, line(0, 10, 100, 10), 0, 0},
      {"horizontal_curve_flat", 10, curve(0, 10, 50, 10, 100, 10), 0, 0},
      {"control_2_below_kept_whole", 10, curve(0, 0, 50, 102, 100, 100), 1, 1},
      {"control_2_below_level_snapped", 10, curve(0, 0, 50, 2, 100, 0), 0, 0},
      {"control_3_below_split", 10, curve(0, 0, 50, 3, 100, 0), 2, 2},
      {"control_3_above_split", 10, curve(0, 0, 50, -3, 100, 0), 2, 2},
      {"vertical_70000", 10, line(5, -35000, 5, 35000), 2, 8},
      {"far_below", 10, line(0, 40000, 100, 45000), 0, 0},
      {"far_above", 10, line(0, -45000, 100, -40000), 0, 0},
      {"tall_curve_steps", 10, curve(0, 0, 100, 300, 0, 600), 3, 4},
      {"wide_curve_swf8", 8, curve(0, 0, 300, 50, 600, 100), 3, 4},
      {"wide_curve_swf7", 7, curve(0, 0, 300, 50, 600, 100), 1, 1},
  };
  for (const Case& c : cases) {
    EdgeCollector out(c.version);
    out.builder.addCurve(c.segment);
    const std::vector<REdge> edges = out.edges();
    EXPECT_GE(edges.size(), c.minEdges) << c.name;
    EXPECT_LE(edges.size(), c.maxEdges) << c.name;
    for (const REdge& e : edges) {
      EXPECT_LT(e.y1, e.y2) << c.name;
      EXPECT_TRUE(e.cy >= e.y1 && e.cy <= e.y2) << c.name << ": monotone in y";
      if (!e.isLine) {
        EXPECT_LE(e.y2 - e.y1, kMaxCurveSubScanlines) << c.name;
      }
    }
  }
}

// A control point a few units past an anchor of a very tall curve puts the
// extremum so near that anchor that its parameter rounds to 0 or 1; the
// curve is still stored, covering the 16-bit rows without a gap.
TEST(EdgeBuilderTest, TallCurvesWithASmallOvershootAreKept) {
  vxgc_test::CollectorFixture fx;
  struct Case {
    const char* name;
    QuadCurve segment;
  };
  const Case cases[] = {
      {"above_the_start", curve(0, 0, 10, -3, 20, 1000000)},
      {"below_the_end", curve(0, 0, 10, 1000003, 20, 1000000)},
      {"below_the_end_reversed", curve(20, 1000000, 10, 1000003, 0, 0)},
  };
  for (const Case& c : cases) {
    EdgeCollector out;
    out.builder.addCurve(c.segment);
    const std::vector<REdge> edges = out.edges();
    EXPECT_FALSE(edges.empty()) << c.name;
    std::int32_t top = EdgeBuilder::kCoordMax, bottom = EdgeBuilder::kCoordMin, covered = 0;
    for (const REdge& e : edges) {
      top = std::min<std::int32_t>(top, e.y1);
      bottom = std::max<std::int32_t>(bottom, e.y2);
      covered += e.y2 - e.y1;
    }
    EXPECT_EQ(top, 0) << c.name;
    EXPECT_GE(bottom, EdgeBuilder::kCoordMax) << c.name;
    EXPECT_EQ(covered, bottom - top) << c.name << ": no row twice, none left out";
  }
}

TEST(EdgeBuilderTest, OrientsDownwardsAndKeepsTheDirection) {
  vxgc_test::CollectorFixture fx;
  EdgeCollector out;
  out.builder.addCurve(line(10, 100, 20, 0));
  out.builder.addCurve(line(30, 0, 40, 100));
  // An upward curve split at its extremum: both halves keep the winding of
  // the part of the path they come from.
  out.builder.addCurve(curve(0, 100, 50, -100, 100, 0));
  const std::vector<REdge> edges = out.edges();
  ASSERT_EQ(edges.size(), 4u);
  // Newest first.
  EXPECT_EQ(edges[3].dir, -1);
  EXPECT_EQ(edges[3].x1, 20);
  EXPECT_EQ(edges[3].y1, 0);
  EXPECT_EQ(edges[2].dir, 1);
  EXPECT_EQ(edges[2].isLine, 1);
  // The split curve rises to y = 0 (t = 2/3) from its start, then falls.
  std::int32_t rising = 0, falling = 0;
  for (int i = 0; i < 2; ++i) (edges[i].x1 < 50 || edges[i].x2 < 50 ? rising : falling) += edges[i].dir;
  EXPECT_EQ(rising, -1);
  EXPECT_EQ(falling, 1);
}

TEST(EdgeBuilderTest, ClampsToTheSixteenBitRange) {
  vxgc_test::CollectorFixture fx;
  EdgeCollector out;
  out.builder.addCurve(line(-50000, -100, -40000, 100));  // all left: pinned to the left edge
  out.builder.addCurve(line(40000, 0, 50000, 50));        // all right
  out.builder.addCurve(line(0, -33000, 0, -32000));       // y clamped
  const std::vector<REdge> edges = out.edges();
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(edges[2].x1, EdgeBuilder::kCoordMin);
  EXPECT_EQ(edges[2].x2, EdgeBuilder::kCoordMin);
  EXPECT_EQ(edges[1].x1, EdgeBuilder::kCoordMax);
  EXPECT_EQ(edges[0].y1, EdgeBuilder::kCoordMin);
  EXPECT_EQ(edges[0].y2, -32000);

  // A line across the whole x range is cut until its pieces fit.
  EdgeCollector across;
  across.builder.addCurve(line(-60000, 0, 60000, 4000));
  std::int32_t covered = 0;
  for (const REdge& e : across.edges()) covered += e.y2 - e.y1;
  EXPECT_EQ(covered, 4000);
}

TEST(EdgeBuilderTest, DegenerateCurvesStopSplitting) {
  vxgc_test::CollectorFixture fx;
  EdgeCollector out;
  out.builder.addCurve(curve(0, -2000000000, 2000000000, 2000000000, -2000000000, -2000000000));
  EXPECT_LE(out.edges().size(), std::size_t(1) << (EdgeBuilder::kMaxDepth - 1));
}

TEST(EdgeBuilderTest, BoundsModesGrowTheFillsInsteadOfMakingEdges) {
  vxgc_test::CollectorFixture fx;
  EdgeCollector out;
  RColor solid(nullptr), gradient(nullptr);
  gradient.setColorType(kColorGradient);
  out.builder.m_fill = &solid;
  out.builder.m_line = &gradient;
  out.builder.m_mode = EdgeBuilder::kBoundsOnly | EdgeBuilder::kBoundsFirstOfGradients;
  out.builder.addCurve(line(0, 0, 100, 50));
  EXPECT_EQ(out.head, nullptr);
  EXPECT_EQ(solid.m_boundsPair, nullptr);
  ASSERT_NE(gradient.m_boundsPair, nullptr);
  EXPECT_EQ(gradient.m_boundsPair->defined.xmax, 100);
  EXPECT_EQ(gradient.m_boundsPair->defined.ymax, 50);

  out.builder.m_mode = EdgeBuilder::kBoundsFirstOfAll;
  out.builder.m_hasMatrix = true;
  matrixSetScale(0x20000, 0x20000, out.builder.m_matrix);
  out.builder.addCurve(line(0, 0, 10, 20));
  ASSERT_NE(solid.m_boundsPair, nullptr);
  EXPECT_EQ(solid.m_boundsPair->defined.ymax, 40);
  EXPECT_NE(out.head, nullptr);  // without kBoundsOnly the edge is made too
}

}  // namespace

TEST(EdgeBuilderTest, EdgesFreedUnderOneHeapAreNeverHandedOutUnderTheNext) {
  // Freed edges are kept for reuse. The heap they came from takes its
  // memory back when it goes, and the next heap hands the same addresses
  // out again: an edge kept from the first would share memory with the
  // second's own allocations.
  {
    vxgc_test::CollectorFixture fx;
    std::vector<REdge*> edges;
    for (int i = 0; i < 64; ++i) edges.push_back(allocEdge());
    for (REdge* e : edges) freeEdge(e);
  }
  vxgc_test::CollectorFixture fx;
  Vxgc::FixedMalloc& allocator = *Vxgc::FixedMalloc::getInstance();
  std::vector<void*> others;
  for (int i = 0; i < 64; ++i) others.push_back(allocator.alloc(sizeof(REdge)));
  std::vector<REdge*> edges;
  for (int i = 0; i < 64; ++i) edges.push_back(allocEdge());
  for (REdge* e : edges) {
    EXPECT_EQ(std::count(others.begin(), others.end(), static_cast<void*>(e)), 0) << "an edge of the heap that went";
  }
  for (REdge* e : edges) freeEdge(e);
  for (void* p : others) allocator.free(p);
}

TEST(EdgeBuilderTest, EdgesAnotherThreadKeptAreNeverHandedOutUnderTheNextHeap) {
  // The thread destroying a heap gives its kept edges back; another thread
  // still holds its own when the next heap starts handing out the same
  // addresses.
  auto first = std::make_unique<vxgc_test::CollectorFixture>();
  std::latch freed(1), replaced(1);
  std::vector<REdge*> edges;
  std::thread worker([&] {
    std::vector<REdge*> kept;
    for (int i = 0; i < 64; ++i) kept.push_back(allocEdge());
    for (REdge* e : kept) freeEdge(e);
    freed.count_down();
    replaced.wait();
    for (int i = 0; i < 64; ++i) edges.push_back(allocEdge());
  });
  freed.wait();
  first.reset();
  vxgc_test::CollectorFixture second;
  Vxgc::FixedMalloc& allocator = *Vxgc::FixedMalloc::getInstance();
  std::vector<void*> others;
  for (int i = 0; i < 64; ++i) others.push_back(allocator.alloc(sizeof(REdge)));
  replaced.count_down();
  worker.join();
  for (REdge* e : edges) {
    EXPECT_EQ(std::count(others.begin(), others.end(), static_cast<void*>(e)), 0) << "an edge of the heap that went";
  }
  for (REdge* e : edges) freeEdge(e);
  for (void* p : others) allocator.free(p);
}

TEST(EdgeBuilderTest, EdgesKeptForReuseAreNotReportedAsLeakedWhenTheHeapGoes) {
  // The heap reports what is still allocated when it goes (the player's
  // leak report): freed edges the destroying thread keeps for reuse are not
  // held by anyone and must not count.
  Vxgc::GCHeap::init(vxgc_test::ScopedHeap::defaults());
  std::vector<REdge*> edges;
  for (int i = 0; i < 64; ++i) edges.push_back(allocEdge());
  for (REdge* e : edges) freeEdge(e);
  EXPECT_EQ(Vxgc::GCHeap::destroyInstance(), 0u);
  // Edges keep being handed out under the next heap.
  vxgc_test::ScopedHeap heap;
  REdge* edge = allocEdge();
  ASSERT_NE(edge, nullptr);
  freeEdge(edge);
}
