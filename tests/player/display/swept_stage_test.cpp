// A stage that a collection sweeps together with its drawn objects: the
// objects' fills go in the same sweep and still reach the stage's rasteriser
// and its gradient-ramp cache, which are freed only after the sweep (run
// under ASan, a leak or a use after free shows here).
#include <gtest/gtest.h>

#include "gc/gc_roots.h"
#include "player/display/drawing_command_list.h"
#include "tests/player/display/display_test_support.h"
#include "tests/render/render_test_support.h"

namespace {

using display_test::StageFixture;

// A second stage with a gradient-filled and a solid-filled drawing,
// rendered once; only a weak reference to it is kept.
[[gnu::noinline]] Vxgc::GCWeakRef* renderUnreachableStage(StageFixture& f, render_test::MemoryCanvas& canvas) {
  auto* stage = new (f.fx.gc) DisplayList(*f.player, f.fx.gc);
  stage->setRootMovie(&f.movie());
  PlaceInfo info;
  info.character = f.character(kCharScriptSprite, {0, 0, 0, 0});
  info.depth = 1;
  SObject* sprite = DisplayList::placeObject(*f.player, stage->root(), info);
  auto* list = new DrawingCommandList(*sprite);
  sprite->setDrawingCommands(list);
  const std::uint32_t colours[] = {0xFF0000, 0x0000FF};
  const double alphas[] = {100, 100};
  const std::int32_t ratios[] = {0, 255};
  MATRIX m;
  list->gradientStyle(0x10, 2, colours, alphas, ratios, m, 0, 0, false);
  list->moveTo(0, 0, 0);
  list->lineTo(400, 0, 0);
  list->lineTo(400, 400, 0);
  list->lineTo(0, 400, 0);
  list->endFill();
  list->beginFill(0x00FF00, 100, 0);
  list->moveTo(400, 0, 0);
  list->lineTo(800, 0, 0);
  list->lineTo(800, 400, 0);
  list->lineTo(400, 400, 0);
  list->endFill();
  stage->mainSurface()->setCanvas(&canvas);
  stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
  stage->render();
  return f.fx.gc->getWeakRef(stage);
}

TEST(SweptStageTest, ACollectedStageFreesItsRasteriserOnceItsFillsAreGone) {
  StageFixture f(10, true);
  render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
  Vxgc::GCWeakRef* weak = renderUnreachableStage(f, canvas);
  ASSERT_FALSE(weak->isNull());
  EXPECT_NE(reinterpret_cast<const std::uint32_t*>(canvas.pixels)[5 * 40 + 25], 0xABABABABu) << "drawn";
  // Without the stack scan only these roots (and the player's) keep objects:
  // the fixture's stage stays, the second one goes.
  Vxgc::GCRoot stageRoot(f.fx.gc, &f.stage, sizeof f.stage);
  Vxgc::GCRoot weakRoot(f.fx.gc, &weak, sizeof weak);
  f.fx.gc->collect(false);
  EXPECT_TRUE(weak->isNull()) << "the stage was swept";
}

}  // namespace
