// Masks drawn through their whole subtree: a mask set by script, a timeline
// mask that is a sprite with children, a script mask inside a timeline mask
// and a mask turned in 3D, each rendered through the display list into a
// memory canvas and checked at pixels worked out by hand. Every scene is
// rendered twice, so the second pass replaces the first pass's mask fill.
// A mask or clip layer taken away uncovers everything it hid.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "player/display/s_object.h"
#include "tests/player/display/definition_movie.h"
#include "tests/player/display/display_test_support.h"
#include "tests/render/render_test_support.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using display_test::DefinitionMovie;
using display_test::pixelAt;
using display_test::placeCharacter;
using display_test::StageFixture;

constexpr std::uint32_t kMaskTestBlue = 0xFF0000FFu;
constexpr std::uint32_t kMaskTestWhite = 0xFFFFFFFFu;

// Character 1: a blue square over the whole 800-twip stage; 2 and 3: black
// squares of 200 and 400 twips at the origin (black would show wherever a
// mask were drawn as content).
swfw::Tag maskTestSquare(std::uint16_t id, std::int32_t side, swfw::Rgba colour) {
  swfw::ShapeBuilder shape;
  shape.fill1(shape.addFill(swfw::FillStyle::solid(colour))).rectangle({0, side, 0, side});
  return swfw::defineShape(3, id, {0, side, 0, side}, shape);
}

MATRIX maskTestAt(std::int32_t tx, std::int32_t ty) {
  MATRIX m;
  m.tx = tx;
  m.ty = ty;
  return m;
}

struct MaskScene {
  StageFixture& f;
  DefinitionMovie& defs;
  SObject* place(std::uint16_t id, std::int32_t depth, std::int32_t tx = 0, std::int32_t ty = 0,
                 SObject* parent = nullptr) {
    return placeCharacter(f, defs.character(id), depth, maskTestAt(tx, ty), parent);
  }
  SObject* sprite(std::int32_t depth, SObject* parent = nullptr) {
    return f.place(parent != nullptr ? parent : &f.root(), depth, kCharScriptSprite, {0, 0, 0, 0});
  }
};

struct MaskProbe {
  std::int32_t x, y;
  std::uint32_t pixel;
};

struct MaskCase {
  const char* name;
  // Builds the scene; returns the object invalidated before the second pass.
  std::function<SObject*(MaskScene&)> build;
  std::vector<MaskProbe> probes;
};

TEST(MaskRenderTest, MaskSubtreesClipWhatTheyCover) {
  // 40 x 40 pixels over 800 x 800 twips: 20 twips a pixel.
  const MaskCase cases[] = {
      {"script mask: the 200-twip square at (400, 400) shows pixels 20..30",
       [](MaskScene& s) {
         SObject* content = s.place(1, 1);
         content->setMask(s.place(2, 2, 400, 400));
         return content;
       },
       {{25, 25, kMaskTestBlue}, {21, 29, kMaskTestBlue}, {15, 15, kMaskTestWhite}, {35, 35, kMaskTestWhite},
        {25, 5, kMaskTestWhite}}},
      {"script mask inside the masked sprite, both moved: the mask's place counts its parent's",
       [](MaskScene& s) {
         SObject* holder = s.sprite(1);
         holder->setMatrix(maskTestAt(200, 0));
         s.place(1, 1, 0, 0, holder);
         holder->setMask(s.place(2, 2, 200, 400, holder));
         return holder;
       },
       {{25, 25, kMaskTestBlue}, {15, 25, kMaskTestWhite}, {5, 5, kMaskTestWhite}, {35, 25, kMaskTestWhite}}},
      {"timeline mask with two children clips to their union",
       [](MaskScene& s) {
         SObject* mask = s.sprite(1);
         s.place(2, 1, 0, 0, mask);
         s.place(2, 2, 600, 600, mask);
         mask->setClipDepth(5);
         return s.place(1, 3);
       },
       {{5, 5, kMaskTestBlue}, {35, 35, kMaskTestBlue}, {20, 20, kMaskTestWhite}, {5, 35, kMaskTestWhite},
        {35, 5, kMaskTestWhite}}},
      {"script mask inside a timeline mask clips to the intersection (pixels 10..20)",
       [](MaskScene& s) {
         s.place(3, 1)->setClipDepth(5);
         SObject* content = s.place(1, 3);
         content->setMask(s.place(3, 10, 200, 200));
         return content;
       },
       {{15, 15, kMaskTestBlue}, {5, 5, kMaskTestWhite}, {25, 25, kMaskTestWhite}, {15, 25, kMaskTestWhite},
        {35, 35, kMaskTestWhite}}},
      {"a timeline mask turned in 3D does not mask and is not drawn",
       [](MaskScene& s) {
         SObject* mask = s.place(2, 1);
         mask->setClipDepth(5);
         (void)mask->ensureMatrix3D(true);
         return s.place(1, 3);
       },
       {{5, 5, kMaskTestBlue}, {35, 35, kMaskTestBlue}}},
  };
  for (const MaskCase& c : cases) {
    StageFixture f(10, true);
    DefinitionMovie defs({maskTestSquare(1, 800, {0, 0, 255, 255}), maskTestSquare(2, 200, {0, 0, 0, 255}),
                          maskTestSquare(3, 400, {0, 0, 0, 255})});
    MaskScene scene{f, defs};
    SObject* redrawn = c.build(scene);
    render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
    f.stage->mainSurface()->setCanvas(&canvas);
    f.stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
    for (int pass = 0; pass < 2; ++pass) {
      f.stage->render();
      for (const MaskProbe& p : c.probes) {
        EXPECT_EQ(pixelAt(canvas, p.x, p.y), p.pixel) << c.name << ", pass " << pass << " at " << p.x << "," << p.y;
      }
      redrawn->invalidate(SObject::kContentChanged);
    }
  }
}

TEST(MaskRenderTest, AMaskTakenAwayIsDrawnAsContentAgain) {
  // A sprite mask with two children set by script, then taken away: the
  // children draw their own black fills, the content shows everywhere else.
  StageFixture f(10, true);
  DefinitionMovie defs({maskTestSquare(1, 800, {0, 0, 255, 255}), maskTestSquare(2, 200, {0, 0, 0, 255})});
  MaskScene scene{f, defs};
  SObject* content = scene.place(1, 1);
  SObject* mask = scene.sprite(2);
  scene.place(2, 1, 0, 0, mask);
  scene.place(2, 2, 600, 600, mask);
  content->setMask(mask);
  render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
  f.stage->mainSurface()->setCanvas(&canvas);
  f.stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
  f.stage->render();
  EXPECT_EQ(pixelAt(canvas, 5, 5), kMaskTestBlue);
  EXPECT_EQ(pixelAt(canvas, 20, 20), kMaskTestWhite);
  content->setMask(nullptr);
  f.stage->render();
  EXPECT_EQ(pixelAt(canvas, 5, 5), 0xFF000000u);
  EXPECT_EQ(pixelAt(canvas, 35, 35), 0xFF000000u);
  EXPECT_EQ(pixelAt(canvas, 20, 20), kMaskTestBlue);
}

TEST(MaskRenderTest, AClipLayerTakenAwayUncoversWhatItClipped) {
  // The 200-twip clip layer shows the blue square only in its corner; once
  // it is gone the whole square shows, far outside where the layer was.
  struct Case {
    const char* name;
    bool nested;    // in a sprite moved 200 twips right and down
    bool timeline;  // removed by the timeline, else by the display API
  };
  const Case cases[] = {
      {"display API, on the root", false, false},
      {"display API, in a moved sprite", true, false},
      {"timeline, on the root", false, true},
      {"timeline, in a moved sprite", true, true},
  };
  for (const Case& c : cases) {
    StageFixture f(10, true);
    DefinitionMovie defs({maskTestSquare(1, 800, {0, 0, 255, 255}), maskTestSquare(2, 200, {0, 0, 0, 255})});
    MaskScene scene{f, defs};
    SObject* parent = &f.root();
    std::int32_t inside = 5;
    if (c.nested) {
      parent = scene.sprite(1);
      parent->setMatrix(maskTestAt(200, 200));
      inside = 15;
    }
    SObject* layer = scene.place(2, 1, 0, 0, parent);
    layer->setClipDepth(5);
    scene.place(1, 3, 0, 0, parent);
    render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
    f.stage->mainSurface()->setCanvas(&canvas);
    f.stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
    f.stage->render();
    EXPECT_EQ(pixelAt(canvas, inside, inside), kMaskTestBlue) << c.name;
    EXPECT_EQ(pixelAt(canvas, 35, 35), kMaskTestWhite) << c.name;
    if (c.timeline) {
      ASSERT_TRUE(DisplayList::removeObject(*f.player, parent, 1, nullptr)) << c.name;
    } else {
      ASSERT_TRUE(DisplayList::removeChild(*f.player, *layer, false)) << c.name;
    }
    f.stage->render();
    EXPECT_EQ(pixelAt(canvas, inside, inside), kMaskTestBlue) << c.name;
    EXPECT_EQ(pixelAt(canvas, 35, 35), kMaskTestBlue) << c.name << ": the square shows whole";
    if (!c.timeline) DisplayList::addChildAt(*layer, parent, 0, false);  // the stage's teardown takes it
  }
}

TEST(MaskRenderTest, AScriptMaskIsHitTestedWhereItIsDrawn) {
  // The scene of "script mask inside the masked sprite": the mask is drawn
  // over pixels 20..30 (its parent, the holder, moved 200 twips right), so
  // only points there reach the content, by every search.
  StageFixture f(10, true);
  DefinitionMovie defs({maskTestSquare(1, 800, {0, 0, 255, 255}), maskTestSquare(2, 200, {0, 0, 0, 255})});
  MaskScene scene{f, defs};
  // A timeline sprite, so that the mouse search takes the holder as a whole.
  SObject* holder = f.place(&f.root(), 1, kCharSprite, {0, 0, 0, 0});
  holder->setMatrix(maskTestAt(200, 0));
  SObject* content = scene.place(1, 1, 0, 0, holder);
  holder->setMask(scene.place(2, 2, 200, 400, holder));
  f.stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
  struct Probe {
    SPOINT pixel;
    bool hit;
  };
  const Probe probes[] = {{{25, 25}, true}, {{21, 29}, true}, {{15, 25}, false}, {{35, 25}, false}, {{25, 5}, false}};
  for (const Probe& p : probes) {
    EXPECT_EQ(f.stage->hitTestPoint(p.pixel), p.hit ? content : nullptr) << p.pixel.x << "," << p.pixel.y;
    EXPECT_EQ(f.stage->hitTestMouse(p.pixel, 0), p.hit ? holder : nullptr) << p.pixel.x << "," << p.pixel.y;
  }
}

}  // namespace
