// The rasteriser context: edge buckets, the corrupt-list rule, the block
// allocator and the supersampling helpers.
#include "render/raster/rasterizer.h"

#include <gtest/gtest.h>

#include "render/raster/r_color.h"
#include "tests/render/raster/raster_test_support.h"

namespace {

using raster_test::FakeRasterPlayer;
using raster_test::Scene;
using render_test::MemoryCanvas;

// A 16 x 16 canvas with a rasteriser ready to take edges. The player and canvas are declared
// before the rasteriser, so they outlive the pointers it holds to them.
struct RasterContextFixture {
  explicit RasterContextFixture(std::int32_t antialias = 4) {
    raster.setPlayer(&player);
    raster.attachDisplayContext(&canvas, SRECT{0, 16, 0, 16}, antialias);
    raster.beginEdges();
  }
  FakeRasterPlayer player;
  MemoryCanvas canvas{16, 16, kCanvasArgb32Premultiplied};
  RRasterizer raster{nullptr};
};

TEST(RasterizerTest, ConstructionDefaults) {
  RRasterizer raster(nullptr);
  EXPECT_EQ(raster.m_antialias, 2);
  EXPECT_EQ(raster.m_quality, 0);
  EXPECT_EQ(raster.m_dither, 1);
  // Painting is skipped until an edge list has been accepted; the bucket test below sees this drop
  // to 0.
  EXPECT_EQ(raster.m_skipPaint, 1);
  EXPECT_EQ(raster.m_player, nullptr);
  ASSERT_NE(raster.m_baseColor, nullptr);
  EXPECT_EQ(raster.m_baseColor->m_type, kColorSolid);
  EXPECT_EQ(raster.m_rootLayer.colors[0], raster.m_baseColor);
  EXPECT_EQ(raster.m_rootLayer.colors[1], raster.m_baseColor);
}

TEST(RasterizerTest, AttachSetsClipAndBuckets) {
  RasterContextFixture f(4);
  EXPECT_EQ(render_test::rectFields(f.raster.m_lockRect), (std::vector<std::int32_t>{0, 16, 0, 16}));
  EXPECT_EQ(render_test::rectFields(f.raster.m_clip), (std::vector<std::int32_t>{0, 64, 0, 64}));
  EXPECT_EQ(f.raster.m_bucketCount, 65);
  // Version 10 allows 24 layers and version 7 allows 12.
  EXPECT_EQ(f.raster.m_maxLayers, 24);
  f.player.version = 7;
  // The rectangle reaches outside the canvas in x and is cut to 0..16, while y 2..10 already fits.
  // Passing 0 as the factor leaves the 4 of the first attach in place.
  f.raster.attachDisplayContext(&f.canvas, SRECT{-5, 40, 2, 10}, 0);
  EXPECT_EQ(f.raster.m_antialias, 4);
  EXPECT_EQ(render_test::rectFields(f.raster.m_lockRect), (std::vector<std::int32_t>{0, 16, 2, 10}));
  EXPECT_EQ(f.raster.m_maxLayers, 12);
}

TEST(RasterizerTest, EdgesAreBucketedByStartLine) {
  struct Case {
    const char* name;
    std::int32_t y1, y2;
    std::int32_t bucket;  // -1: not bucketed
  };
  const Case cases[] = {
      {"inside", 5, 9, 5},
      {"starts_above_clip", -7, 3, 0},
      {"ends_at_clip_top", -7, 0, -1},
      {"starts_below_clip", 65, 70, -1},
      {"starts_on_last_line", 64, 70, 64},
  };
  for (const Case& c : cases) {
    RasterContextFixture f;
    Scene scene;
    RColor* fill = scene.solid(f.raster, 0xff000000, 1);
    REdge* edge = scene.line(fill, 3, c.y1, 3, c.y2);
    f.raster.addEdges(scene.edges());
    // Looking at all buckets also catches an edge filed in a second place.
    for (std::int32_t i = 0; i < f.raster.m_bucketCount; ++i) {
      EXPECT_EQ(f.raster.m_edgeBuckets[i], i == c.bucket ? edge : nullptr) << c.name << " bucket " << i;
    }
    // These hold for the unbucketed cases as well: the list was accepted even though its edge lies
    // outside the clip.
    EXPECT_EQ(f.raster.m_edgesAdded, 1) << c.name;
    EXPECT_EQ(f.raster.m_skipPaint, 0) << c.name;
  }
}

TEST(RasterizerTest, EdgeWithoutFillFlagsCorruptAndEndsTheList) {
  RasterContextFixture f;
  Scene scene;
  RColor* fill = scene.solid(f.raster, 0xff000000, 1);
  REdge* first = scene.line(fill, 1, 1, 1, 9);
  scene.line(nullptr, 2, 2, 2, 9);
  scene.line(fill, 3, 3, 3, 9);
  // The walk stops at the edge with a null fill. The first edge is already in bucket 1 and stays
  // there, the third is not reached, and the list does not count as added, so painting remains
  // off.
  f.raster.addEdges(scene.edges());
  EXPECT_EQ(f.player.corruptFlags, 1);
  EXPECT_EQ(f.raster.m_edgeBuckets[1], first);
  EXPECT_EQ(f.raster.m_edgeBuckets[3], nullptr);
  EXPECT_EQ(f.raster.m_edgesAdded, 0);
  EXPECT_EQ(f.raster.m_skipPaint, 1);
}

TEST(RasterizerTest, RangesAndNextEdgeLine) {
  RasterContextFixture f;
  Scene scene;
  RColor* fill = scene.solid(f.raster, 0xff000000, 1);
  // The control point at x -3 lies left of both ends, and the x range has to include it.
  scene.curve(fill, 10, 4, -3, 8, 20, 12);
  scene.line(fill, 7, 30, 9, 40);
  f.raster.addEdges(scene.edges());
  EXPECT_EQ(f.raster.m_edgeYMin, 4);
  EXPECT_EQ(f.raster.m_edgeYMax, 40);
  EXPECT_EQ(f.raster.m_edgeXMin, -3);
  EXPECT_EQ(f.raster.m_edgeXMax, 20);
  // nextEdgeY looks strictly after the line given: from 4 it finds 30, not 4 again. When no later
  // edge exists it returns the bucket count, 65.
  EXPECT_EQ(f.raster.nextEdgeY(0), 4);
  EXPECT_EQ(f.raster.nextEdgeY(4), 30);
  EXPECT_EQ(f.raster.nextEdgeY(30), 65);
  EXPECT_EQ(f.raster.nextEdgeY(64), 65);
}

TEST(RasterizerTest, SupersamplingHelpers) {
  RRasterizer raster(nullptr);
  raster.m_antialias = 4;
  SPOINT p{-3, 5};
  raster.scaleDownPoint(p);
  // Scaling down rounds towards minus infinity: -3 / 4 gives -1, where truncation would give 0.
  // Scaling back up therefore yields -4 and 4, not the original -3 and 5.
  EXPECT_EQ(p.x, -1);
  EXPECT_EQ(p.y, 1);
  raster.scalePoint(p);
  EXPECT_EQ(p.x, -4);
  EXPECT_EQ(p.y, 4);

  MATRIX m;
  // In 16.16 fixed point 0x20000 is 2.0; divided by the factor 4 it becomes 0.5, or 0x8000. The
  // translation is divided too: 40 to 10 and -8 to -2.
  m._fixed = {0x20000, 0x100, -0x300, 0x10000};
  m.tx = 40;
  m.ty = -8;
  MATRIX out;
  raster.toPixelMatrix(m, out);  // no player: fixed rules
  EXPECT_EQ(out.form, kMatrixFixed);
  EXPECT_EQ(out._fixed.a, 0x8000);
  EXPECT_EQ(out.tx, 10);
  EXPECT_EQ(out.ty, -2);

  // With factor 1 the matrix comes through unchanged.
  raster.m_antialias = 1;
  raster.toPixelMatrix(m, out);
  EXPECT_EQ(out._fixed.a, m._fixed.a);
  EXPECT_EQ(out._fixed.c, m._fixed.c);
  EXPECT_EQ(out.tx, m.tx);

  FakeRasterPlayer player;
  raster.setPlayer(&player);
  raster.m_antialias = 2;
  // The test player reports version 10, and the result is now in float form: 2.0 / 2 = 1.0. Up to
  // here m was still the fixed matrix, since the earlier calls wrote to out.
  raster.toPixelMatrixInPlace(m);
  EXPECT_EQ(m.form, kMatrixFloat);
  EXPECT_FLOAT_EQ(m._fp.a, 1.0f);
}

TEST(RasterizerTest, LayerStampAndAcquire) {
  RRasterizer raster(nullptr);
  raster.stampLayer(nullptr);
  EXPECT_EQ(raster.m_layerCounter, 0x10000);
  ClipLayerList layers{};
  layers.count = 2;
  layers.ids[1] = 7;
  raster.stampLayer(&layers);
  // The last id is 7, and (7 + 1) << 16 = 0x80000. Without layers the counter is 0x10000, the
  // value id 0 would give.
  EXPECT_EQ(raster.m_layerCounter, 0x80000);
  EXPECT_TRUE(raster.tryAcquire());
  // Acquiring is not recursive: a second attempt fails, even from the same thread, until
  // release().
  EXPECT_FALSE(raster.tryAcquire());
  raster.release();
  EXPECT_TRUE(raster.tryAcquire());
}

TEST(RasterizerTest, BlockAllocatorGrowsAndReuses) {
  RasterAllocator* allocator = createRasterAllocator(2);
  allocator->blockCapacity = 1;  // force the table to double
  void* a = rasterAllocRecord(*allocator, 8);
  void* b = rasterAllocRecord(*allocator, 8);
  void* c = rasterAllocRecord(*allocator, 8);
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 8);
  // The first two records are adjacent in one block; the third needs a second block, which makes
  // the table grow from 1 to 2.
  EXPECT_EQ(allocator->blockIndex, 1);
  EXPECT_EQ(allocator->blockCapacity, 2);
  // Reset keeps the blocks and hands out the same addresses again, so records from before it must
  // no longer be used.
  rasterAllocatorReset(*allocator);
  EXPECT_EQ(rasterAllocRecord(*allocator, 8), a);
  EXPECT_NE(rasterAllocRecord(*allocator, 8), nullptr);
  EXPECT_EQ(rasterAllocRecord(*allocator, 8), c);
  freeRasterAllocator(allocator);
}

}  // namespace
