// The blend surface of a GPU-composited target, against a memory canvas
// whose compositor records what it is asked to composite: the first use
// after the compositor was set clears the locked rectangle, only the first
// leave composites, and a flush whose edges cover nothing composites
// nothing but still starts a new edge list.
#include <gtest/gtest.h>

#include <vector>

#include "render/gpu/blend_state_record.h"
#include "tests/render/raster/raster_test_support.h"

namespace {

// A memory canvas offering itself as compositor while not in use.
class RecordingCompositorCanvas final : public render_test::MemoryCanvas, public IGPUCompositing {
 public:
  RecordingCompositorCanvas(std::int32_t width, std::int32_t height)
      : MemoryCanvas(width, height, kCanvasArgb32Premultiplied) {}
  IGPUCompositing* getGPUCompositing() override { return busyCount != 0 ? nullptr : this; }
  bool beginRender(std::int32_t, const SRECT*) override { return true; }
  // Writes straight into the canvas's memory, right and bottom edges excluded, so the tests can
  // see a clear by reading pixels.
  bool fillRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t argb,
                const RBlendState*) override {
    for (std::int32_t y = y0; y < y1; ++y)
      for (std::int32_t x = x0; x < x1; ++x) word(x, y) = argb;
    return true;
  }
  // Only records the request and leaves the pixels alone, so what a test reads afterwards is what
  // the rasteriser painted. A null clip is recorded as an empty rectangle.
  bool blitTexture(const SRECT* destination, const SRECT* clip, const RBlendState* record, bool blend,
                   std::int32_t, std::int32_t) override {
    blits.push_back(clip != nullptr ? *clip : SRECT{0, 0, 0, 0});
    records.push_back(record);
    EXPECT_EQ(destination, nullptr);
    EXPECT_TRUE(blend);
    // The canvas must already be unlocked when it is asked to composite.
    EXPECT_EQ(lockCount, 0) << "composited after the upload";
    return true;
  }
  // x counts 32-bit pixels while rows are stepped in bytes; neither coordinate is checked against
  // the canvas.
  std::uint32_t& word(std::int32_t x, std::int32_t y) {
    return reinterpret_cast<std::uint32_t*>(pixels + std::ptrdiff_t(rowBytes) * y)[x];
  }

  std::vector<SRECT> blits;
  // Filled in step with blits, so equal indices belong to the same call. The pointers are kept as
  // passed, which lets a test check identity.
  std::vector<const RBlendState*> records;
};

// The raster is given pointers to the player and the canvas, so both are declared before it and
// destroyed after it.
struct BlendSurfaceFixture {
  raster_test::FakeRasterPlayer player;
  RecordingCompositorCanvas canvas{16, 16};
  RRasterizer raster{nullptr};
  raster_test::Scene scene;

  BlendSurfaceFixture() {
    raster.setPlayer(&player);
    // The rectangle lists x bounds, then y bounds. Locking 2..14 of a 16-pixel canvas leaves a
    // border in which a write outside the lock would show.
    raster.attachDisplayContext(&canvas, {2, 14, 2, 14}, 1);
    raster.beginEdges();
  }
  // A red square over pixels x0..x1 x y0..y1 (anti-alias 1).
  void square(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    RColor* red = scene.solid(raster, 0xFFFF0000u, 1);
    scene.rect(red, x0, y0, x1, y1);
    red->buildCache();
    raster.attachColors(scene.edges(), red, nullptr, nullptr);
  }
};

TEST(BlendSurfaceTest, OnlyTheFirstLeaveComposites) {
  BlendSurfaceFixture f;
  // Opaque green differs from the zero of a clear and from the red of the square, so each later
  // check can tell who wrote the pixel.
  std::fill_n(reinterpret_cast<std::uint32_t*>(f.canvas.pixels), 16 * 16, 0xFF00FF00u);
  f.raster.beginBlendSurface();
  ASSERT_EQ(f.raster.m_blendTarget, static_cast<IGPUCompositing*>(&f.canvas));
  EXPECT_EQ(f.canvas.busyCount, 1);
  EXPECT_EQ(f.canvas.lockCount, 1);

  f.raster.enterBlendSurface();
  EXPECT_EQ(f.canvas.word(5, 5), 0u) << "the first use clears the locked rectangle";
  EXPECT_EQ(f.canvas.word(1, 1), 0xFF00FF00u) << "outside the lock";
  // Blue is put in by hand after the first clear; a second clear would wipe it out.
  f.canvas.word(5, 5) = 0xFF0000FFu;
  f.raster.enterBlendSurface();
  EXPECT_EQ(f.canvas.word(5, 5), 0xFF0000FFu) << "a nested use clears nothing";
  EXPECT_EQ(f.raster.m_blendDepth, 2);

  f.square(8, 8, 12, 12);
  RBlendState record{};
  // Set by hand so that the address handed to the compositor can be recognised in the records.
  f.raster.m_blendState = &record;
  // The depth is 2 here, yet this single leave already paints, unlocks and composites.
  f.raster.leaveBlendSurface();
  EXPECT_EQ(f.canvas.word(10, 10), 0xFFFF0000u) << "the pending paint is done first";
  EXPECT_EQ(f.canvas.lockCount, 0);
  EXPECT_EQ(f.canvas.busyCount, 0);
  EXPECT_EQ(f.raster.m_blendTarget, nullptr);
  ASSERT_EQ(f.canvas.blits.size(), 1u);
  // The square covers only 8..12, but after an enter the composite spans the full lock, 2..14 both
  // ways.
  EXPECT_EQ(render_test::rectFields(f.canvas.blits[0]), (std::vector<std::int32_t>{2, 14, 2, 14}))
      << "the whole locked rectangle";
  EXPECT_EQ(f.canvas.records[0], &record);

  f.raster.leaveBlendSurface();
  EXPECT_EQ(f.canvas.blits.size(), 1u) << "a second leave does nothing";
  EXPECT_EQ(f.canvas.busyCount, 0);
}

TEST(BlendSurfaceTest, LeavingWithoutEnteringFlushesWhatWasAttached) {
  // With no enter, the composite shrinks to what was painted: the square from (4, 5) to (9, 7) is
  // reported as x 4..9, y 5..7.
  BlendSurfaceFixture f;
  f.raster.beginBlendSurface();
  f.square(4, 5, 9, 7);
  f.raster.leaveBlendSurface();
  ASSERT_EQ(f.canvas.blits.size(), 1u);
  EXPECT_EQ(render_test::rectFields(f.canvas.blits[0]), (std::vector<std::int32_t>{4, 9, 5, 7}))
      << "the rectangle the edges cover";
  EXPECT_EQ(f.canvas.word(6, 6), 0xFFFF0000u);
  EXPECT_EQ(f.canvas.busyCount, 0);
  EXPECT_EQ(f.canvas.lockCount, 0);
}

TEST(BlendSurfaceTest, AFlushCoveringNothingStillStartsANewEdgeList) {
  BlendSurfaceFixture f;
  // Wholly left of the clip (2..14): the covered rectangle is empty.
  f.square(0, 4, 2, 8);
  // Makes sure an edge list was really pending, as otherwise the zero after the flush would prove
  // nothing.
  ASSERT_EQ(f.raster.m_edgesAdded, 1);
  // Cleared by hand so that the 1 found afterwards can only have been set by the flush.
  f.raster.m_targetValid = 0;
  f.raster.flushBlendSurface();
  EXPECT_TRUE(f.canvas.blits.empty());
  EXPECT_EQ(f.raster.m_edgesAdded, 0);
  EXPECT_EQ(f.raster.m_targetValid, 1);
  EXPECT_EQ(f.canvas.lockCount, 0);
}

}  // namespace
