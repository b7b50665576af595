// The stage's render pass: frames of the display context (a refused frame
// invalidates everything and draws nothing), the focus rectangle and the
// redraw-region outline at pixels worked out by hand, the planning walk,
// and the GPU path on the GL canvas (Mesa's software GL) against the
// refused-GPU path and a memory canvas, with the order of the render log;
// a pass leaves the rasteriser without the canvas it lent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_globals.h"
#include "player/display/direct_composite.h"
#include "player/display/drawing_command_list.h"
#include "render/gpu/display_context.h"
#include "render/gpu/opengles_canvas.h"
#include "render/gpu/opengles_display_context.h"
#include "render/raster/rasterizer.h"
#include "render/surface/cached_surface.h"
#include "tests/player/display/display_test_support.h"
#include "tests/render/gl_view_test_support.h"
#include "tests/render/render_test_support.h"

namespace {

using display_test::StageFixture;

std::uint32_t renderPassPixel(const render_test::MemoryCanvas& canvas, std::int32_t x, std::int32_t y) {
  return reinterpret_cast<const std::uint32_t*>(canvas.pixels + std::ptrdiff_t(canvas.rowBytes) * y)[x];
}

// A display context over a given back canvas that records its frames and
// refuses them on request.
class ScriptedDisplayContext final : public DisplayContext {
 public:
  explicit ScriptedDisplayContext(Canvas* back) : DisplayContext(nullptr), m_back(back) {}
  Canvas* getBackCanvas() override { return m_back; }
  std::int32_t getKind() const override { return kKindMemory; }
  bool resize(std::int32_t, std::int32_t) override { return false; }
  void presentRegion(std::int32_t, std::int32_t) override {}
  void present() override {}
  bool beginRender(std::int32_t antialiasFactor) override {
    calls.push_back("begin " + std::to_string(antialiasFactor));
    return acceptFrames;
  }
  void endRender() override { calls.emplace_back("end"); }
  Canvas* createCanvas(std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override { return nullptr; }
  void releaseResources() override {}
  bool restoreResources() override { return true; }

  bool acceptFrames = true;
  std::vector<std::string> calls;

 private:
  Canvas* m_back;
};

// A script-drawn square of the colour (twips) on a new sprite at depth 1.
SObject* placeRenderPassSquare(StageFixture& f, const SRECT& r, std::uint32_t rgb) {
  SObject* sprite = f.place(&f.root(), 1, kCharScriptSprite, {0, 0, 0, 0});
  display_test::fillRectangle(*sprite, r, rgb);
  return sprite;
}

TEST(RenderPassTest, ARefusedFrameInvalidatesEverythingAndDrawsNothing) {
  StageFixture f;
  render_test::MemoryCanvas canvas(20, 10, kCanvasArgb32Premultiplied);
  ScriptedDisplayContext context(&canvas);
  f.stage->setDisplayContext(&context);
  EXPECT_EQ(f.stage->mainSurface()->m_canvas, &canvas);
  f.stage->setStageMatrix({0, 400, 0, 200}, {0, 20, 0, 10}, 0, DisplayList::kScaleExactFit);
  placeRenderPassSquare(f, {0, 200, 0, 200}, 0x0000FF);
  f.stage->render();  // the whole stage
  f.stage->mainSurface()->m_dirty.count = 0;
  f.stage->invalidateRect({2, 4, 2, 4});

  context.acceptFrames = false;
  const std::uint32_t before = renderPassPixel(canvas, 15, 5);
  canvas.pixels[std::ptrdiff_t(canvas.rowBytes) * 5 + 4 * 4] = 0x12;  // a marker in the square
  f.stage->render();
  EXPECT_EQ(context.calls, (std::vector<std::string>{"begin 1", "end", "begin 1"}));
  EXPECT_EQ(canvas.pixels[std::ptrdiff_t(canvas.rowBytes) * 5 + 4 * 4], 0x12) << "nothing drawn";
  EXPECT_EQ(renderPassPixel(canvas, 15, 5), before);
  ASSERT_EQ(f.stage->mainSurface()->m_dirty.count, 1);
  EXPECT_TRUE(display_test::sameRect(f.stage->mainSurface()->m_dirty.rects[0], {0, 20, 0, 10}));
  EXPECT_EQ(f.stage->presentList().count, 1) << "only the first frame presents";

  // The next frame that starts draws the whole stage again.
  context.acceptFrames = true;
  f.stage->render();
  EXPECT_EQ(renderPassPixel(canvas, 4, 5), 0xFF0000FFu);
  EXPECT_EQ(f.stage->mainSurface()->m_dirty.count, 0);
  EXPECT_EQ(context.calls.back(), "end");

  // Without a back canvas the frame still runs and empties the dirty list.
  ScriptedDisplayContext empty(nullptr);
  f.stage->setDisplayContext(&empty);
  f.stage->mainSurface()->m_dirtyTracking = true;
  f.stage->invalidateRect({0, 4, 0, 4});
  ASSERT_GT(f.stage->mainSurface()->m_dirty.count, 0);
  f.stage->render();
  EXPECT_EQ(empty.calls, (std::vector<std::string>{"begin 1", "end"}));
  EXPECT_EQ(f.stage->mainSurface()->m_dirty.count, 0);
}

// A canvas lent for one pass may go after it: the drawings built later for
// hit tests must not reach it through the rasteriser (under ASan a kept
// canvas is a use after its scope).
TEST(RenderPassTest, APassLeavesTheRasteriserWithoutItsCanvas) {
  StageFixture f;
  SObject* sprite = placeRenderPassSquare(f, {0, 400, 0, 400}, 0xFF0000);
  {
    render_test::MemoryCanvas canvas(20, 20, kCanvasArgb32Premultiplied);
    f.stage->mainSurface()->setCanvas(&canvas);
    f.stage->setStageMatrix({0, 400, 0, 400}, {0, 20, 0, 20}, 0, DisplayList::kScaleExactFit);
    f.stage->render();
    EXPECT_EQ(renderPassPixel(canvas, 5, 5), 0xFFFF0000u);
    f.stage->mainSurface()->setCanvas(nullptr);
  }
  EXPECT_EQ(f.stage->rasterizer()->m_canvas, nullptr);
  sprite->freeRenderCache();
  EXPECT_EQ(f.stage->hitTestPoint(SPOINT{5, 5}), sprite) << "the drawing is built again without a canvas";
}

TEST(RenderPassTest, FocusRectangleAndRedrawOutlineAtTheirPixels) {
  StageFixture f;
  render_test::MemoryCanvas canvas(40, 30, kCanvasArgb32Premultiplied);
  f.stage->mainSurface()->setCanvas(&canvas);
  // Anti-alias 2: supersampled units are half pixels.
  f.stage->setStageMatrix({0, 800, 0, 600}, {0, 40, 0, 30}, 1, DisplayList::kScaleExactFit);
  f.stage->m_focusObject = &f.root();
  f.stage->m_focusRectBounds = {20, 60, 12, 40};  // pixels 10..30 x 6..20
  f.player->m_showRedrawRegions = true;
  f.stage->render();

  constexpr std::uint32_t kWhite = 0xFFFFFFFF, kYellow = 0xFFFFFF00, kRed = 0xFFFF0000;
  struct Probe {
    const char* name;
    std::int32_t x, y;
    std::uint32_t expected;
  };
  // Bars 3 pixels wide inside the focus bounds; the outline one pixel wide
  // inside the rendered rectangle (the whole stage).
  const Probe probes[] = {
      {"focus_left_bar", 10, 10, kYellow},   {"focus_left_bar_inner", 12, 10, kYellow},
      {"inside_left_bar", 13, 10, kWhite},   {"left_of_focus", 9, 10, kWhite},
      {"focus_right_bar", 29, 12, kYellow},  {"focus_right_bar_inner", 27, 12, kYellow},
      {"inside_right_bar", 26, 12, kWhite},  {"right_of_focus", 30, 12, kWhite},
      {"focus_top_bar", 20, 6, kYellow},     {"focus_top_bar_inner", 20, 8, kYellow},
      {"below_top_bar", 20, 9, kWhite},      {"above_focus", 20, 5, kWhite},
      {"focus_bottom_bar", 20, 19, kYellow}, {"above_bottom_bar", 20, 16, kWhite},
      {"below_focus", 20, 20, kWhite},       {"outline_left", 0, 15, kRed},
      {"outline_right", 39, 15, kRed},       {"outline_top", 20, 0, kRed},
      {"outline_bottom", 20, 29, kRed},      {"inside_outline_left", 1, 15, kWhite},
      {"inside_outline_right", 38, 15, kWhite}, {"inside_outline_top", 20, 1, kWhite},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(renderPassPixel(canvas, p.x, p.y), p.expected) << p.name << ": " << std::hex
                                                             << renderPassPixel(canvas, p.x, p.y);
  }

  // Switched off, disabled or focused elsewhere: no overlays.
  f.player->m_showRedrawRegions = false;
  f.stage->m_focusRectEnabled = false;
  f.stage->invalidateAll();
  f.stage->render();
  EXPECT_EQ(renderPassPixel(canvas, 10, 10), kWhite);
  EXPECT_EQ(renderPassPixel(canvas, 0, 15), kWhite);
}

TEST(RenderPassTest, GpuIndicatorWithoutGpuAndTheCorruptContentStop) {
  CoreGlobals globals;
  globals.m_gpuCompositingIndicator = 1;
  StageFixture f;
  f.player->attachGlobals(&globals);
  render_test::MemoryCanvas canvas(20, 20, kCanvasArgb32Premultiplied);
  ScriptedDisplayContext context(&canvas);
  f.stage->setDisplayContext(&context);
  f.stage->setStageMatrix({0, 400, 0, 400}, {0, 20, 0, 20}, 0, DisplayList::kScaleExactFit);
  f.stage->render();
  // An opaque red square over pixels 3..10 says: no GPU.
  EXPECT_EQ(renderPassPixel(canvas, 3, 3), 0xFFFF0000u);
  EXPECT_EQ(renderPassPixel(canvas, 10, 10), 0xFFFF0000u);
  EXPECT_EQ(renderPassPixel(canvas, 11, 11), 0xFFFFFFFFu);
  EXPECT_EQ(renderPassPixel(canvas, 2, 2), 0xFFFFFFFFu);

  // Content found corrupt: the rectangle stops before any paint, the
  // canvas is unlocked, and the dirty list still empties.
  canvas.pixels[0] = 0x12;
  f.player->flagCorruptContent();
  f.stage->invalidateAll();
  f.stage->render();
  EXPECT_EQ(canvas.pixels[0], 0x12);
  EXPECT_EQ(canvas.lockCount, 0);
  EXPECT_EQ(f.stage->mainSurface()->m_dirty.count, 0);
  f.player->setCorruptContent(false);
  f.stage->setDisplayContext(static_cast<DisplayContext*>(nullptr));
  f.player->attachGlobals(nullptr);
}

// Answers from a table of blend modes, recording what it was asked.
class PlanRecordingVisitor final : public DirectCompositeVisitor {
 public:
  bool canDrawDirect(SObject& object, std::int32_t blendMode, const ColorTransform& transform) override {
    asked.push_back(&object);
    alphas.push_back(transform.aa);
    return blendMode != 8;
  }
  std::vector<SObject*> asked;
  std::vector<std::int32_t> alphas;
};

TEST(RenderPassTest, PlanningWalkMarksWhatCanBeCompositedDirectly) {
  StageFixture f;
  SObject* parent = f.place(&f.root(), 1, kCharSprite);
  SObject* child = f.place(parent, 1, kCharShape);
  ColorTransform fade;
  fade.aa = 128;
  fade.updateFlags();
  parent->setColorTransform(fade);
  struct Case {
    const char* name;
    std::uint8_t childBlend;
    std::int16_t childClipDepth;
    bool childVisible;
    bool result;
    bool parentChildren;  // the parent keeps kDirectCompositeChildren
  };
  const Case cases[] = {
      {"all_normal", 1, 0, true, true, true},
      {"visitor_refuses_add", 8, 0, true, false, false},
      {"subtract_never_direct", 9, 0, true, false, false},
      {"screen_composites_alone", 4, 0, true, true, false},
      {"clip_depth_refuses", 1, 3, true, false, true},
      {"invisible_is_no_obstacle", 9, 0, false, true, false},
  };
  for (const Case& c : cases) {
    child->setBlendMode(c.childBlend);
    child->setClipDepth(c.childClipDepth);
    child->m_flags = c.childVisible ? (child->m_flags | SObject::kVisible) : (child->m_flags & ~SObject::kVisible);
    PlanRecordingVisitor visitor;
    bool childFlag = true;
    EXPECT_EQ(f.root().planDirectComposite(childFlag, visitor, ColorTransform{}), c.result) << c.name;
    EXPECT_FALSE(childFlag) << c.name;
    EXPECT_EQ((f.root().m_flags & SObject::kDirectComposite) != 0, c.result) << c.name;
    EXPECT_EQ((parent->m_flags & SObject::kDirectCompositeChildren) != 0, c.parentChildren) << c.name;
    // The root is asked last, with the identity it was given.
    ASSERT_FALSE(visitor.asked.empty()) << c.name;
    EXPECT_EQ(visitor.asked.back(), &f.root()) << c.name;
  }
  // Children first, each under the fades above it; a layer-blended parent
  // with a screen-blended child is asked with its own transform and tells
  // its parent so.
  child->m_flags |= SObject::kVisible;
  child->setBlendMode(4);
  parent->setBlendMode(2);
  PlanRecordingVisitor visitor;
  bool childFlag = false;
  ColorTransform half;
  half.aa = 128;
  half.updateFlags();
  EXPECT_TRUE(parent->planDirectComposite(childFlag, visitor, half));
  EXPECT_TRUE(childFlag);
  EXPECT_EQ(visitor.asked, (std::vector<SObject*>{child, parent}));
  EXPECT_EQ(visitor.alphas, (std::vector<std::int32_t>{64, 128}));
  // A blended 3D object is never composited directly; a normal one is.
  child->ensureMatrix3D(true);
  EXPECT_FALSE(parent->planDirectComposite(childFlag, visitor, half));
  child->setBlendMode(1);
  EXPECT_TRUE(parent->planDirectComposite(childFlag, visitor, half));
}

// The stage on the GL back canvas of a 32 x 16 window.
class GpuRenderPassTest : public render_test::GLViewTest {
 protected:
  GpuRenderPassTest() : GLViewTest(32, 16) {}
  void SetUp() override {
    GLViewTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    display = std::make_unique<OpenGLESDisplayContext>(&view, 32, 16);
    ASSERT_TRUE(display->restoreResources());
  }
  void TearDown() override {
    display.reset();
    GLViewTest::TearDown();
  }

  std::unique_ptr<OpenGLESDisplayContext> display;
};

// A blue square with a triangle's slanted edge over it, at anti-alias 4.
void drawRenderPassScene(StageFixture& f, bool refuseGpu) {
  f.stage->setStageMatrix({0, 640, 0, 320}, {0, 32, 0, 16}, 2, DisplayList::kScaleExactFit);
  SObject* square = placeRenderPassSquare(f, {40, 300, 20, 260}, 0x2040C0);
  auto* list = square->drawingCommands();
  list->beginFill(0xE06010, 100, 0);
  list->moveTo(200, 40, 0);
  list->lineTo(560, 300, 0);
  list->lineTo(200, 300, 0);
  list->endFill();
  if (refuseGpu) {
    // An alpha multiplier above 256 leaves opaque fills as they are, but
    // the GPU compositor cannot take it.
    ColorTransform brighter;
    brighter.aa = 300;
    brighter.updateFlags();
    square->setColorTransform(brighter);
  }
  f.stage->render();
}

TEST_F(GpuRenderPassTest, GpuAndRefusedGpuPathsDrawTheSamePixelsAsMemory) {
  std::vector<std::uint32_t> reference;
  {
    StageFixture f;
    render_test::MemoryCanvas canvas(32, 16, kCanvasArgb32Premultiplied);
    f.stage->mainSurface()->setCanvas(&canvas);
    drawRenderPassScene(f, false);
    for (std::int32_t y = 0; y < 16; ++y) {
      for (std::int32_t x = 0; x < 32; ++x) reference.push_back(renderPassPixel(canvas, x, y));
    }
  }
  ASSERT_EQ(reference[0], 0xFFFFFFFFu);
  ASSERT_EQ(reference[std::size_t(5 * 32 + 4)], 0xFF2040C0u);

  for (const bool refuse : {false, true}) {
    const char* name = refuse ? "refused" : "gpu";
    StageFixture f;
    f.stage->setDisplayContext(display.get());
    auto* back = dynamic_cast<OpenGLESCanvas*>(display->getBackCanvas());
    ASSERT_NE(back, nullptr);
    drawRenderPassScene(f, refuse);
    EXPECT_EQ(back->busyCount, 0) << name;
    EXPECT_EQ(back->pixelFormat, kCanvasArgb32Premultiplied) << name;
    EXPECT_EQ(back->lockCount, 0) << name;
    display->present();
    ASSERT_EQ(layer.presentedPixels.size(), reference.size()) << name;
    std::int32_t worst = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
      for (int shift = 0; shift < 32; shift += 8) {
        const std::int32_t difference =
            std::abs(std::int32_t(layer.presentedPixels[i] >> shift & 0xFF) - std::int32_t(reference[i] >> shift & 0xFF));
        worst = std::max(worst, difference);
      }
    }
    EXPECT_LE(worst, 1) << name;
    // A transparent stage: the GPU clears to it; in software nothing is
    // painted around the shapes, and the window keeps what it showed.
    f.stage->setBackgroundColor(0, -1);
    f.stage->render();
    display->present();
    EXPECT_EQ(layer.presentedPixels[0], refuse ? reference[0] : 0u) << name;
    EXPECT_EQ(layer.presentedPixels[std::size_t(5 * 32 + 4)], reference[std::size_t(5 * 32 + 4)]) << name;
    f.stage->setDisplayContext(static_cast<DisplayContext*>(nullptr));
  }
}

TEST_F(GpuRenderPassTest, RenderLogFollowsThePath) {
  struct Case {
    const char* name;
    bool refuse;
    std::vector<std::string> inOrder;
    std::string absent;
  };
  const Case cases[] = {
      {"gpu",
       false,
       {"[GPU-BLEND]Begin render aa=4\n", "[GPU-BLEND]Clearing buffer", "[GPU-BLEND]Blitting Texture on",
        "[GPU-BLEND]End render\n"},
       "Global disable"},
      {"refused",
       true,
       {"[GPU-BLEND]Begin render aa=4\n", "[GPU-BLEND]Global disable GPU Blending on ",
        "[GPU-BLEND]Global re-enable 3D rendering on ", "[GPU-BLEND]Blitting Texture on",
        "[GPU-BLEND]End render\n"},
       "Clearing buffer"},
  };
  for (const Case& c : cases) {
    StageFixture f;
    f.stage->setDisplayContext(display.get());
    renderPlayer.log.clear();
    drawRenderPassScene(f, c.refuse);
    std::size_t at = 0;
    for (const std::string& line : c.inOrder) {
      const std::size_t found = renderPlayer.log.find(line, at);
      ASSERT_NE(found, std::string::npos) << c.name << ": " << line << " after " << at << " in\n" << renderPlayer.log;
      at = found + line.size();
    }
    EXPECT_EQ(renderPlayer.log.find(c.absent), std::string::npos) << c.name;
    if (c.refuse) {
      // Both switch messages name the canvas's compositor.
      char pointer[64];
      std::snprintf(pointer, sizeof pointer, "%p\n",
                    static_cast<void*>(static_cast<IGPUCompositing*>(
                        dynamic_cast<OpenGLESCanvas*>(display->getBackCanvas()))));
      EXPECT_NE(renderPlayer.log.find(std::string("Blending on ") + pointer), std::string::npos) << c.name;
      EXPECT_NE(renderPlayer.log.find(std::string("rendering on ") + pointer), std::string::npos) << c.name;
    }
    f.stage->setDisplayContext(static_cast<DisplayContext*>(nullptr));
  }
}

// The scene with the square cached as a bitmap and a half-transparent
// cached copy of it moved right: on the GL path the compositor copies the
// caches (memory canvases) onto the back canvas, on the refused path they
// are painted in software; both show the memory canvas's pixels within 1.
TEST_F(GpuRenderPassTest, CachedObjectsOnTheGpuPathMatchTheMemoryPath) {
  const auto scene = [](StageFixture& f, bool refuseGpu) {
    f.stage->setStageMatrix({0, 640, 0, 320}, {0, 32, 0, 16}, 2, DisplayList::kScaleExactFit);
    SObject* square = placeRenderPassSquare(f, {40, 300, 20, 260}, 0x2040C0);
    auto* list = square->drawingCommands();
    list->beginFill(0xE06010, 100, 0);
    list->moveTo(200, 40, 0);
    list->lineTo(560, 300, 0);
    list->lineTo(200, 300, 0);
    list->endFill();
    square->setCacheAsBitmap(true);
    SObject* faded = f.place(&f.root(), 2, kCharScriptSprite, {0, 0, 0, 0});
    display_test::fillRectangle(*faded, {330, 600, 20, 300}, 0x10A040);
    faded->setCacheAsBitmap(true);
    ColorTransform half;
    half.aa = 128;
    if (refuseGpu) half.aa = 300;  // more than the compositor can take
    half.updateFlags();
    if (refuseGpu) square->setColorTransform(half);
    half.aa = 128;
    half.updateFlags();
    faded->setColorTransform(half);
    f.stage->render();
    return std::pair<SObject*, SObject*>(square, faded);
  };
  std::vector<std::uint32_t> reference;
  {
    StageFixture f;
    render_test::MemoryCanvas canvas(32, 16, kCanvasArgb32Premultiplied);
    f.stage->mainSurface()->setCanvas(&canvas);
    const auto [square, faded] = scene(f, false);
    ASSERT_TRUE(square->drawSurface()->m_cacheValid);
    ASSERT_TRUE(faded->drawSurface()->m_cacheValid);
    for (std::int32_t y = 0; y < 16; ++y) {
      for (std::int32_t x = 0; x < 32; ++x) reference.push_back(renderPassPixel(canvas, x, y));
    }
  }
  ASSERT_EQ(reference[std::size_t(5 * 32 + 4)], 0xFF2040C0u);

  for (const bool refuse : {false, true}) {
    const char* name = refuse ? "refused" : "gpu";
    StageFixture f;
    f.stage->setDisplayContext(display.get());
    renderPlayer.log.clear();
    const auto [square, faded] = scene(f, refuse);
    ASSERT_TRUE(square->drawSurface()->m_cacheValid) << name;
    // The caches are memory canvases on the GL context too.
    EXPECT_EQ(square->drawSurface()->m_canvas->getGPUCompositing(), nullptr) << name;
    EXPECT_EQ(square->drawSurface()->m_canvas->flags, coreplayer::Surface::kCacheCanvasFlags) << name;
    EXPECT_EQ(renderPlayer.log.find("[GPU-BLEND]Blitting SOFTWARE Surface") != std::string::npos, !refuse) << name;
    display->present();
    ASSERT_EQ(layer.presentedPixels.size(), reference.size()) << name;
    std::int32_t worst = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
      for (int shift = 0; shift < 32; shift += 8) {
        const std::int32_t difference =
            std::abs(std::int32_t(layer.presentedPixels[i] >> shift & 0xFF) - std::int32_t(reference[i] >> shift & 0xFF));
        worst = std::max(worst, difference);
      }
    }
    EXPECT_LE(worst, 1) << name;
    f.stage->setDisplayContext(static_cast<DisplayContext*>(nullptr));
  }
}

}  // namespace
