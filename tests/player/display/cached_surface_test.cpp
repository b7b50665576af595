// Objects cached as bitmaps and filtered objects: drawn from their cache
// (counting the draws of the object itself), redrawn only when their look
// changes, composited with the same pixels as a direct draw, and given their
// surface and filters by PlaceObject3 tags written with the SWF writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "player/display/render_transform.h"
#include "render/filters/blur_filter.h"
#include "render/filters/color_matrix_filter.h"
#include "render/filters/drop_shadow_filter.h"
#include "render/surface/cached_surface.h"
#include "tests/player/display/counting_object.h"
#include "tests/player/display/definition_movie.h"
#include "tests/player/display/timeline_test_support.h"
#include "tools/swfwriter/shape_builder.h"
#include "tools/swfwriter/swf_filters.h"

namespace {

using display_test::closeTo;
using display_test::CountingObject;
using display_test::DefinitionMovie;
using display_test::pixelAt;
using display_test::StageFixture;

// A counting object showing the character (null: a container), not yet on
// a stage.
CountingObject* makeCounting(StageFixture& f, SCharacter* character) {
  auto* object = new (f.player->m_gc) CountingObject(*f.player);
  object->m_character = character;
  object->m_characterType = character != nullptr ? character->type : kCharSprite;
  object->m_matrix = MATRIX{};
  object->m_flags = SObject::kVisible;
  object->m_xScale = object->m_yScale = 100.0;
  return object;
}

// Adds the object to the stage at the depth, as a placement does.
CountingObject* addToStage(StageFixture& f, CountingObject* object, std::int32_t depth) {
  f.root().linkChildBefore(object, nullptr);
  object->setSurface(f.root().surface());
  object->m_depth = depth;
  object->invalidate(SObject::kContentChanged);
  return object;
}

CountingObject* placeCounting(StageFixture& f, SCharacter* character, std::int32_t depth) {
  return addToStage(f, makeCounting(f, character), depth);
}

// An opaque red rectangle 5..30 x 5..25 pixels, a half-transparent blue
// square over it and a 3-pixel green line: edges of every kind of coverage.
swfw::Tag sceneShape() {
  swfw::ShapeBuilder s;
  const std::uint32_t red = s.addFill(swfw::FillStyle::solid({255, 0, 0, 255}));
  const std::uint32_t blue = s.addFill(swfw::FillStyle::solid({0, 0, 255, 128}));
  swfw::LineStyle green;
  green.width = 60;
  green.color = {0, 255, 0, 255};
  const std::uint32_t line = s.addLine(green);
  s.fill1(red).rectangle({100, 600, 100, 500});
  s.fill1(blue).rectangle({400, 900, 300, 810});
  s.fill1(0).line(line).moveTo(110, 880).lineBy(1000, 0);
  return swfw::defineShape(3, 1, {70, 1130, 70, 910}, s);
}

// Red becomes green.
ColorTransform greenForRed() {
  ColorTransform green;
  green.ra = 0;
  green.gb = 255;
  green.updateFlags();
  return green;
}

// A new colour transform, announced as a move tag announces it.
void recolor(SObject& object, const ColorTransform& cx) {
  object.invalidate(SObject::kContentChanged);
  object.setColorTransform(cx);
}

struct CachedStage {
  StageFixture f{10, true};
  DefinitionMovie defs{{sceneShape()}};
  render_test::MemoryCanvas canvas{64, 48, kCanvasArgb32Premultiplied};

  CachedStage() {
    f.stage->mainSurface()->setCanvas(&canvas);
    f.stage->setStageMatrix({0, 1280, 0, 960}, {0, 64, 0, 48}, 2, DisplayList::kScaleExactFit);
  }
  // Repaints the whole stage.
  void renderAll() {
    f.stage->invalidateAll();
    f.stage->render();
  }
};

TEST(CachedSurfaceTest, ACachedObjectIsDrawnFromItsCacheUntilItsLookChanges) {
  CachedStage s;
  CountingObject* object = placeCounting(s.f, s.defs.character(1), 1);
  object->setCacheAsBitmap(true);
  s.f.stage->render();
  ASSERT_EQ(object->draws, 1);
  ASSERT_NE(object->drawSurface(), nullptr);
  EXPECT_TRUE(object->drawSurface()->m_cacheValid);
  EXPECT_EQ(pixelAt(s.canvas, 10, 10), 0xFFFF0000u);

  s.renderAll();
  EXPECT_EQ(object->draws, 1) << "the whole stage repainted from the cache";
  EXPECT_EQ(pixelAt(s.canvas, 10, 10), 0xFFFF0000u);

  // Ten pixels to the right, as a move tag does it.
  object->invalidate(SObject::kContentChanged);
  object->m_matrix.tx = 200;
  s.f.stage->render();
  EXPECT_EQ(object->draws, 1) << "a translation composites the cache at its new place";
  EXPECT_EQ(pixelAt(s.canvas, 10, 10), 0xFFFFFFFFu) << "the old place is repainted";
  EXPECT_EQ(pixelAt(s.canvas, 20, 10), 0xFFFF0000u);

  // Alpha alone is applied when the cache is composited.
  ColorTransform half;
  half.aa = 128;
  half.updateFlags();
  recolor(*object, half);
  s.f.stage->render();
  EXPECT_EQ(object->draws, 1);
  EXPECT_TRUE(closeTo(pixelAt(s.canvas, 20, 10), 0xFFFF7F7F, 2)) << std::hex << pixelAt(s.canvas, 20, 10);

  // Other colour changes are rendered into the cache.
  recolor(*object, greenForRed());
  s.f.stage->render();
  EXPECT_EQ(object->draws, 2);
  EXPECT_EQ(pixelAt(s.canvas, 20, 10), 0xFF00FF00u);

  // Off the stage the cache is given back, and made again on return.
  object->invalidate(SObject::kContentChanged);
  object->m_matrix.tx = 4000;
  s.f.stage->render();
  EXPECT_EQ(object->drawSurface()->m_canvas, nullptr);
  EXPECT_EQ(pixelAt(s.canvas, 20, 10), 0xFFFFFFFFu);
  object->invalidate(SObject::kContentChanged);
  object->m_matrix.tx = 200;
  s.f.stage->render();
  EXPECT_EQ(object->draws, 4) << "visited directly off the stage, then rendered into a new cache";
  EXPECT_NE(object->drawSurface()->m_canvas, nullptr);
  EXPECT_EQ(pixelAt(s.canvas, 20, 10), 0xFF00FF00u);

  // Without cache-as-bitmap the object is drawn directly again.
  object->setCacheAsBitmap(false);
  s.f.stage->render();
  EXPECT_EQ(object->draws, 5);
  EXPECT_FALSE(object->usesSurface());
  EXPECT_EQ(pixelAt(s.canvas, 20, 10), 0xFF00FF00u);
}

// The container is cached before it joins the stage in the second case.
TEST(CachedSurfaceTest, AChangedChildRedrawsTheCacheOfItsContainer) {
  for (const bool cachedOffStage : {false, true}) {
    SCOPED_TRACE(cachedOffStage ? "cached off stage" : "cached on stage");
    CachedStage s;
    CountingObject* container = makeCounting(s.f, nullptr);
    if (cachedOffStage) container->setCacheAsBitmap(true);
    addToStage(s.f, container, 1);
    SObject* child = display_test::placeCharacter(s.f, s.defs.character(1), 1, MATRIX{}, container);
    ASSERT_NE(child, nullptr);
    container->setCacheAsBitmap(true);
    s.f.stage->render();
    ASSERT_EQ(container->draws, 1);
    EXPECT_EQ(child->surface(), container->drawSurface()) << "the child draws into its container's cache";
    EXPECT_EQ(child->getDisplayList(), s.f.stage);
    EXPECT_EQ(pixelAt(s.canvas, 10, 10), 0xFFFF0000u);

    recolor(*child, greenForRed());
    s.f.stage->render();
    EXPECT_EQ(container->draws, 2);
    EXPECT_EQ(pixelAt(s.canvas, 10, 10), 0xFF00FF00u);

    // The container's area is repainted when it goes.
    ASSERT_TRUE(DisplayList::removeObject(*s.f.player, &s.f.root(), 1, nullptr));
    s.f.stage->render();
    EXPECT_EQ(pixelAt(s.canvas, 10, 10), 0xFFFFFFFFu);
  }
}

// Pixels of the canvas (rows as stored) that differ from the reference by
// more than one level in a channel; the first few are reported.
int differingPixels(const render_test::MemoryCanvas& canvas, const std::vector<std::uint8_t>& reference) {
  int differing = 0;
  for (std::int32_t y = 0; y < canvas.height; ++y) {
    for (std::int32_t x = 0; x < canvas.width; ++x) {
      const std::uint32_t expected =
          reinterpret_cast<const std::uint32_t*>(reference.data() + std::ptrdiff_t(canvas.rowBytes) * y)[x];
      if (closeTo(pixelAt(canvas, x, y), expected, 1)) continue;
      if (++differing <= 5) {
        ADD_FAILURE() << x << "," << y << ": " << std::hex << pixelAt(canvas, x, y) << " vs " << expected;
      }
    }
  }
  return differing;
}

// The cache is copied into a top-down canvas and painted through a bitmap
// fill into a bottom-up one (which takes no copies).
TEST(CachedSurfaceTest, ACachedObjectShowsTheSamePixelsAsADirectDraw) {
  for (const bool bottomUp : {false, true}) {
    CachedStage s;
    render_test::MemoryCanvas canvas(64, 48, kCanvasArgb32Premultiplied, nullptr, bottomUp);
    s.f.stage->mainSurface()->setCanvas(&canvas);
    CountingObject* object = placeCounting(s.f, s.defs.character(1), 1);
    s.f.stage->render();
    const std::vector<std::uint8_t> direct(canvas.pixels, canvas.pixels + canvas.rowBytes * canvas.height);

    object->setCacheAsBitmap(true);
    s.renderAll();
    s.renderAll();
    ASSERT_TRUE(object->drawSurface()->m_cacheValid);
    EXPECT_EQ(object->draws, 2) << "once directly, once into the cache";
    EXPECT_EQ(differingPixels(canvas, direct), 0) << (bottomUp ? "bottom-up" : "top-down");
  }
}

TEST(CachedSurfaceTest, AMaskClipsACachedSiblingItCovers) {
  CachedStage s;
  swfw::ShapeBuilder small;
  small.fill1(small.addFill(swfw::FillStyle::solid({0, 0, 0, 255}))).rectangle({0, 300, 0, 300});
  DefinitionMovie maskDefs({swfw::defineShape(3, 2, {0, 300, 0, 300}, small)});
  SObject* mask = display_test::placeCharacter(s.f, maskDefs.character(2), 1);
  mask->setClipDepth(5);
  SObject* covered = display_test::placeCharacter(s.f, s.defs.character(1), 3);
  s.f.stage->render();
  EXPECT_EQ(pixelAt(s.canvas, 20, 10), 0xFFFFFFFFu) << "drawn directly, outside the mask";
  covered->setCacheAsBitmap(true);
  s.renderAll();
  ASSERT_TRUE(covered->drawSurface()->m_cacheValid);
  EXPECT_EQ(pixelAt(s.canvas, 10, 10), 0xFFFF0000u) << "inside the mask";
  EXPECT_EQ(pixelAt(s.canvas, 20, 10), 0xFFFFFFFFu) << "covered but outside the mask";
}

// A square 100..300 twips in a cached container placed at (600, 400): its
// drawing is built in the cache's units while the cache is rendered, yet the
// object search and the hit test ask with stage points, also after the
// container moves and its cache is composited at the new place unchanged.
TEST(CachedSurfaceTest, HitTestsFindAnObjectInACacheWhereTheStageShowsIt) {
  CachedStage s;
  swfw::ShapeBuilder square;
  square.fill1(square.addFill(swfw::FillStyle::solid({0, 0, 0, 255}))).rectangle({100, 300, 100, 300});
  DefinitionMovie squareDefs({swfw::defineShape(3, 2, {100, 300, 100, 300}, square)});
  CountingObject* container = makeCounting(s.f, nullptr);
  container->m_matrix.tx = 600;
  container->m_matrix.ty = 400;
  addToStage(s.f, container, 1);
  SObject* child = display_test::placeCharacter(s.f, squareDefs.character(2), 1, MATRIX{}, container);
  ASSERT_NE(child, nullptr);
  container->setCacheAsBitmap(true);
  RenderTransform stage;
  stage.matrix = s.f.stage->stageMatrix();
  const auto onStage = [&](std::int32_t x, std::int32_t y) {
    SPOINT out;
    matrixTransformPoint(stage.matrix, {x, y}, out);
    return out;
  };
  // The child's stage matrix (its own is the identity).
  const auto childOnStage = [&]() {
    MATRIX own = container->m_matrix, outer = stage.matrix, m;
    matrixConcat(own, outer, m);
    return m;
  };
  struct Probe {
    const char* name;
    SPOINT point;
    bool hit;
  };
  const auto check = [&](const char* step, const std::vector<Probe>& probes) {
    for (const Probe& p : probes) {
      SCOPED_TRACE(std::string(step) + ": " + p.name);
      EXPECT_EQ(s.f.root().findObjectAt(stage, p.point), p.hit ? child : nullptr);
      EXPECT_EQ(child->hitTestPoint(childOnStage(), nullptr, p.point, false), p.hit);
    }
  };

  s.f.stage->render();
  ASSERT_TRUE(container->drawSurface()->m_cacheValid);
  ASSERT_EQ(container->draws, 1);
  EXPECT_EQ(pixelAt(s.canvas, 40, 30), 0xFF000000u);
  // Where the square's middle lies in the cache's own units.
  MATRIX content, containerOnStage = childOnStage();
  container->surfaceContentMatrix(containerOnStage, content);
  SPOINT inCache;
  matrixTransformPoint(content, {200, 200}, inCache);
  ASSERT_GT(std::abs(inCache.x - onStage(800, 600).x), onStage(400, 0).x - onStage(0, 0).x)
      << "the cache's units must lie apart from the stage's for this test";
  check("rendered", {{"middle", onStage(800, 600), true},
                     {"the middle in the cache's units", inCache, false},
                     {"beside", onStage(650, 600), false}});
  // A second look at the same frame asks with the same points.
  check("again", {{"middle", onStage(800, 600), true}, {"the middle in the cache's units", inCache, false}});

  // Moved as a move tag moves it: the cache is composited at the new place.
  container->invalidate(SObject::kContentChanged);
  container->m_matrix.tx = 300;
  container->m_matrix.ty = 600;
  s.f.stage->render();
  ASSERT_EQ(container->draws, 1) << "a translation reuses the cache";
  EXPECT_EQ(pixelAt(s.canvas, 25, 40), 0xFF000000u);
  check("moved", {{"new middle", onStage(500, 800), true},
                  {"old middle", onStage(800, 600), false},
                  {"the middle in the cache's units", inCache, false}});
}

// Hit tests between renders of a directly drawn object reuse the drawing the
// render built under the same transform (a drawing made for a hit test would
// be geometry only).
TEST(CachedSurfaceTest, HitTestsBetweenRendersKeepADirectDrawing) {
  CachedStage s;
  CountingObject* object = placeCounting(s.f, s.defs.character(1), 1);
  object->m_matrix.tx = 200;
  RenderTransform stage;
  stage.matrix = s.f.stage->stageMatrix();
  SPOINT red;
  matrixTransformPoint(stage.matrix, {400, 300}, red);
  for (int i = 0; i < 2; ++i) {
    s.renderAll();
    ASSERT_NE(object->m_edges, nullptr);
    EXPECT_EQ(s.f.root().findObjectAt(stage, red), object);
    EXPECT_EQ(object->m_flags & SObject::kGeometryOnlyDrawing, 0u) << "pass " << i;
  }
}

// Drawing a subtree into a bitmap moves its objects' bounds and caches;
// what it saves first is put back afterwards, object by object.
TEST(CachedSurfaceTest, SurfaceStatesOfASubtreeAreSavedAndPutBack) {
  CachedStage s;
  CountingObject* container = placeCounting(s.f, nullptr, 1);
  SObject* child = display_test::placeCharacter(s.f, s.defs.character(1), 1, MATRIX{}, container);
  ASSERT_NE(child, nullptr);
  container->setCacheAsBitmap(true);
  s.f.stage->render();
  const coreplayer::Surface& surface = *container->drawSurface();
  ASSERT_TRUE(surface.m_cacheValid);

  std::vector<SObject::SurfaceSaveRecord> saved(container->surfaceStateCount());
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(container->saveSurfaceStates(saved.data()), saved.data() + saved.size());
  EXPECT_EQ(render_test::rectFields(saved[0].screenBounds), render_test::rectFields(surface.m_screenBounds));
  EXPECT_EQ(saved[0].originX, surface.m_originX);
  EXPECT_TRUE(rectIsEmpty(saved[1].screenBounds)) << "the child has no cache of its own";
  EXPECT_EQ(render_test::rectFields(saved[1].deviceBounds), render_test::rectFields(child->m_deviceBounds));

  const SRECT before = surface.m_screenBounds, childBefore = child->m_deviceBounds;
  const std::uint32_t flags = child->m_flags;
  container->drawSurface()->offsetBounds(40, 80);
  child->m_deviceBounds = {1, 2, 3, 4};
  child->m_flags ^= SObject::kDrawn;
  EXPECT_EQ(container->restoreSurfaceStates(saved.data()), saved.data() + saved.size());
  EXPECT_EQ(render_test::rectFields(surface.m_screenBounds), render_test::rectFields(before));
  EXPECT_EQ(surface.m_originX, saved[0].originX);
  EXPECT_EQ(surface.m_filterOriginY, saved[0].filterOriginY);
  EXPECT_EQ(surface.m_contentOffsetMatrix.tx, saved[0].contentOffsetMatrix.tx);
  EXPECT_EQ(render_test::rectFields(child->m_deviceBounds), render_test::rectFields(childBefore));
  EXPECT_EQ(child->m_flags, flags);
}

// ---- PlaceObject3 with a filter list ----

using timeline_test::PlaybackFixture;

std::vector<std::uint8_t> placeMovie(const std::vector<swfw::Tag>& places) {
  swfw::TagStream tags;
  tags.add(timeline_test::rectangleShape(1));
  for (const swfw::Tag& t : places) tags.add(t);
  tags.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 8;
  return swfw::writeSwf(header, tags);
}

swfw::Tag placeWithFilters(std::uint16_t depth, const std::vector<std::uint8_t>& filterList,
                           std::optional<std::uint8_t> cacheAsBitmap) {
  swfw::PlaceObject p;
  p.depth = depth;
  p.characterId = 1;
  p.filterList = filterList;
  p.cacheAsBitmap = cacheAsBitmap;
  return swfw::placeObject3(p);
}

SObject* playFirstFrame(PlaybackFixture& f, const std::vector<std::uint8_t>& file, std::int32_t depth) {
  f.load(file);
  if (f.at(depth) == nullptr) f.movie().advanceFrame(1, false);
  return f.at(depth);
}

TEST(CachedSurfaceTest, APlacedFilterListGivesTheObjectAFilteredSurface) {
  const std::vector<float> sepia = {0.4f, 0.7f, 0.2f, 0, 0, 0.3f, 0.7f, 0.2f, 0, 0,
                                    0.3f, 0.5f, 0.1f, 0, 0, 0,    0,    0,    1, 0};
  const std::vector<std::uint8_t> bytes = swfw::filterList({
      swfw::FilterRecord::blur(5u << 16, 0x68000, 3),
      swfw::FilterRecord::dropShadow({255, 0, 0, 128}, 4u << 16, 0x0000C90F, -2 << 16),
      swfw::FilterRecord::colorMatrix(sepia),
  });
  PlaybackFixture f;
  SObject* object = playFirstFrame(f, placeMovie({placeWithFilters(1, bytes, 1)}), 1);
  ASSERT_NE(object, nullptr);
  const coreplayer::Surface* surface = object->drawSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->m_state.mode, coreplayer::Surface::kModeFilters) << "a filter list makes the mode exactly 0x10";
  EXPECT_TRUE(object->usesSurface());
  EXPECT_TRUE(f.player->m_surfacesInUse);

  SurfaceFilterList expected;
  auto* blur = new BlurFilter;
  blur->m_blurX = 5.0;
  blur->m_blurY = 6.5;
  blur->m_quality = 3;
  expected.append(blur);
  auto* shadow = new DropShadowFilter;
  shadow->m_color = 0x80FF0000;
  shadow->m_blurX = shadow->m_blurY = 4.0;
  shadow->m_angle = 0xC90F / 65536.0;
  shadow->m_distance = -2.0;
  shadow->m_quality = 1;
  expected.append(shadow);
  auto* matrix = new ColorMatrixFilter;
  std::copy(sepia.begin(), sepia.end(), matrix->m_matrix);
  expected.append(matrix);
  EXPECT_TRUE(surface->m_filters.equals(expected));
}

TEST(CachedSurfaceTest, ABadFilterListFailsItsTag) {
  std::vector<std::uint8_t> truncated = swfw::filterList({swfw::FilterRecord::blur(1u << 16, 1u << 16, 1)});
  truncated.pop_back();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> filters;
  };
  const Case cases[] = {
      {"body_past_the_tag", truncated},
      {"unknown_filter_id", {1, 9, 0, 0, 0, 0}},
      {"count_past_the_tag", {2, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0x08}},
  };
  for (const Case& c : cases) {
    PlaybackFixture f;
    (void)playFirstFrame(f, placeMovie({placeWithFilters(1, c.filters, std::nullopt)}), 1);
    EXPECT_EQ(f.at(1), nullptr) << c.name << ": nothing placed";
    EXPECT_TRUE(f.player->hasCorruptContent()) << c.name << ": the movie reports the bad tag";
  }
}

TEST(CachedSurfaceTest, MoveTagsSetCacheAsBitmapAndReplaceFilters) {
  PlaybackFixture f;
  SObject* object =
      playFirstFrame(f, placeMovie({placeWithFilters(1, swfw::filterList({swfw::FilterRecord::blur(1u << 16, 1u << 16, 1)}), 0)}), 1);
  ASSERT_NE(object, nullptr);
  coreplayer::Surface* surface = object->drawSurface();
  ASSERT_NE(surface, nullptr);

  PlaceInfo move;
  move.depth = 1;
  move.flags = PlaceInfo::kMove | PlaceInfo::kHasCacheAsBitmap | PlaceInfo::kHasFilterList;
  move.cacheAsBitmap = 1;
  const std::vector<std::uint8_t> none = swfw::filterList({});
  move.filterList = none.data();
  move.filterListLength = std::int32_t(none.size());
  ASSERT_EQ(DisplayList::moveObject(*f.player, f.rootClip(), move), object);
  EXPECT_EQ(surface->m_state.mode, coreplayer::Surface::kModeCacheAsBitmap);
  EXPECT_TRUE(surface->m_filters.empty());
}

// Whether following the surfaces each cache was composited into from the
// object's cache ends (at a surface that is no cache, or nowhere) rather
// than coming back round: a loop of counted links would keep its surfaces
// alive after their objects are gone.
bool compositingChainEnds(const SObject& object) {
  const SubDisp* s = object.drawSurface();
  for (int hops = 0; hops < 16 && s != nullptr; ++hops) {
    const auto* cached = dynamic_cast<const coreplayer::Surface*>(s);
    if (cached == nullptr) return true;
    s = cached->m_parentSurface;
  }
  return s == nullptr;
}

// Sprites cached as bitmaps are moved through the display API so that a
// parent ends up under what was its cached child; the caches keep naming
// only surfaces they are composited into now, and no loop forms among them
// (under the leak checker the stage's teardown frees them all).
TEST(CachedSurfaceTest, ACacheMovedUnderItsOwnCachedChildFormsNoLoop) {
  enum Kind { kAdd, kRemove, kCache, kUncache, kRender };
  struct Step {
    Kind kind;
    int object;
    int parent;  // kAdd: -1 for the stage's root
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Objects 0, 1, 2 are containers, each holding the shape.
  const Case cases[] = {
      {"parent moved under its removed child",
       {{kAdd, 2, 0}, {kCache, 0, 0}, {kCache, 2, 0}, {kRender, 0, 0}, {kRemove, 2, 0}, {kAdd, 0, 2},
        {kRemove, 0, 0}}},
      {"parent moved under a child it held through a plain container",
       {{kAdd, 1, 0}, {kAdd, 2, 1}, {kCache, 0, 0}, {kCache, 2, 0}, {kRender, 0, 0}, {kRemove, 1, 0}, {kAdd, 0, 2},
        {kRemove, 0, 0}}},
      {"a chain of three caches reversed off the stage",
       {{kAdd, 1, 0}, {kAdd, 2, 1}, {kCache, 0, 0}, {kCache, 1, 0}, {kCache, 2, 0}, {kRender, 0, 0},
        {kRemove, 0, 0}, {kRemove, 2, 0}, {kRemove, 1, 0}, {kAdd, 1, 2}, {kAdd, 0, 1}, {kRemove, 0, 0},
        {kRemove, 1, 0}}},
      {"a chain of three caches reversed and drawn again",
       {{kAdd, 1, 0}, {kAdd, 2, 1}, {kCache, 0, 0}, {kCache, 1, 0}, {kCache, 2, 0}, {kRender, 0, 0},
        {kAdd, 2, -1}, {kAdd, 1, 2}, {kAdd, 0, 1}, {kRender, 0, 0}, {kRemove, 1, 0}, {kRemove, 0, 0}}},
      {"caching turned off after the move",
       {{kAdd, 2, 0}, {kCache, 0, 0}, {kCache, 2, 0}, {kRender, 0, 0}, {kRemove, 2, 0}, {kAdd, 0, 2},
        {kRemove, 0, 0}, {kUncache, 0, 0}, {kUncache, 2, 0}}},
      {"the stage goes with the parent drawn under its child",
       {{kAdd, 2, 0}, {kCache, 0, 0}, {kCache, 2, 0}, {kRender, 0, 0}, {kRemove, 2, 0}, {kAdd, 0, 2},
        {kAdd, 2, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CachedStage s;
    CountingObject* objects[3];
    for (int i = 0; i < 3; ++i) {
      objects[i] = placeCounting(s.f, nullptr, i + 1);
      ASSERT_NE(display_test::placeCharacter(s.f, s.defs.character(1), 1, MATRIX{}, objects[i]), nullptr);
    }
    s.renderAll();
    for (const Step& step : c.steps) {
      SObject& object = *objects[step.object];
      switch (step.kind) {
        case kAdd:
          DisplayList::addChildAt(object, step.parent < 0 ? &s.f.root() : objects[step.parent], -1, false);
          break;
        case kRemove:
          ASSERT_TRUE(DisplayList::removeChild(*s.f.player, object, false));
          break;
        case kCache:
        case kUncache:
          object.setCacheAsBitmap(step.kind == kCache);
          break;
        case kRender:
          s.renderAll();
          break;
      }
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(compositingChainEnds(*objects[i])) << "object " << i;
    }
    // The stage's teardown takes what is on it.
    for (CountingObject* object : objects) {
      if (object->parent() == nullptr) DisplayList::addChildAt(*object, &s.f.root(), -1, false);
    }
    s.renderAll();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(compositingChainEnds(*objects[i])) << "object " << i;
  }
}

// The focus rectangle of an object drawn into a cache is found through the
// surfaces the caches are composited into. A cached sprite moved into
// another cache and the rectangle refreshed before the next pass: the
// rectangle stays, and the pass draws it where a full repaint does.
TEST(CachedSurfaceTest, AFocusRectInACacheMovedIntoAnotherCacheIsKept) {
  CachedStage s;
  CountingObject* moved = placeCounting(s.f, nullptr, 1);
  CountingObject* target = placeCounting(s.f, nullptr, 2);
  target->m_matrix.tx = 100;
  target->m_matrix.ty = 60;
  SObject* focused = display_test::placeCharacter(s.f, s.defs.character(1), 1, MATRIX{}, moved);
  ASSERT_NE(focused, nullptr);
  ASSERT_NE(display_test::placeCharacter(s.f, s.defs.character(1), 1, MATRIX{}, target), nullptr);
  moved->setCacheAsBitmap(true);
  target->setCacheAsBitmap(true);
  s.renderAll();
  s.f.stage->m_focusObject = focused;
  s.f.stage->refreshFocusRect();
  s.f.stage->render();
  const auto yellowPixels = [&] {
    std::int32_t n = 0;
    for (std::int32_t y = 0; y < 48; ++y) {
      for (std::int32_t x = 0; x < 64; ++x) n += pixelAt(s.canvas, x, y) == 0xFFFFFF00u ? 1 : 0;
    }
    return n;
  };
  ASSERT_GT(yellowPixels(), 0) << "the rectangle around the shape in its cache";

  DisplayList::addChildAt(*moved, target, -1, false);
  s.f.stage->refreshFocusRect();
  EXPECT_FALSE(rectIsEmpty(s.f.stage->m_focusRectBounds));
  s.f.stage->render();
  const std::size_t bytes = std::size_t(s.canvas.rowBytes) * 48;
  const std::vector<std::uint8_t> shown(s.canvas.pixels, s.canvas.pixels + bytes);
  EXPECT_GT(yellowPixels(), 0) << "the rectangle after the move";
  s.renderAll();
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), s.canvas.pixels)) << "as a full repaint shows it";
  s.f.stage->m_focusObject = nullptr;
}

}  // namespace
