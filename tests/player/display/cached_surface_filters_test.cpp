// Filtered caches on the stage: a drop shadow placed by a PlaceObject3 tag
// (against a golden image and pixels worked out by hand), one filter run
// again over the dirty rectangles only and a chain over the whole cache, a
// filter canvas the player refuses (drawn unfiltered, warned about once),
// the canvases purged by the bitmap cache and made again, and alpha masks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/bitmap/bitmap_cache.h"
#include "render/filters/blur_filter.h"
#include "render/filters/filter_support.h"
#include "render/gpu/canvas.h"
#include "render/surface/cached_surface.h"
#include "render/surface/surface_cache_item.h"
#include "tests/player/display/counting_object.h"
#include "tests/player/display/definition_movie.h"
#include "tests/player/display/timeline_test_support.h"
#include "tests/render/raster/golden_png.h"
#include "tools/swfwriter/shape_builder.h"
#include "tools/swfwriter/swf_filters.h"

namespace {

using display_test::closeTo;
using display_test::CountingObject;
using display_test::DefinitionMovie;
using display_test::pixelAt;
using display_test::StageFixture;

constexpr std::uint32_t kFiltersWhite = 0xFFFFFFFFu, kFiltersRed = 0xFFFF0000u, kFiltersBlue = 0xFF0000FFu;

// A filter that copies its source unchanged, `margin` pixels on every side
// reaching further, and notes each source rectangle it is applied to.
class CopyFilter final : public SurfaceFilter {
 public:
  CopyFilter(std::vector<SRECT>* log, std::int32_t margin) : m_log(log), m_margin(margin) {}
  std::int32_t filterType() const override { return kBlur; }
  void outputBounds(const SRECT&, const SRECT& input, SRECT& output, std::int32_t unitsPerPixel,
                    const FilterScale&) const override {
    output = input;
    if (!rectIsEmpty(input)) output = filter_support::grow(input, m_margin * unitsPerPixel, m_margin * unitsPerPixel);
  }
  bool apply(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT&, const SRECT&,
             const FilterScale&) override {
    m_log->push_back(sourceRect);
    (void)filter_support::copyRect(source, sourceRect, destination,
                                   {sourceRect.xmin + m_margin, sourceRect.ymin + m_margin}, true);
    return true;
  }
  bool applyToSurface(Canvas*, const SRECT&, Canvas*, const SRECT&, const SRECT&, const FilterScale&, Canvas*,
                      const SRECT*) override {
    return true;
  }
  const char* classPath() const override { return "test.CopyFilter"; }
  SurfaceFilter* clone() const override { return new CopyFilter(m_log, m_margin); }
  bool equals(const SurfaceFilter& other) const override {
    const auto* o = dynamic_cast<const CopyFilter*>(&other);
    return o != nullptr && o->m_log == m_log && o->m_margin == m_margin;
  }

 private:
  std::vector<SRECT>* m_log;
  std::int32_t m_margin;
};

// Gives the object a list of `count` copy filters noting into log.
void setCopyFilters(SObject& object, std::vector<SRECT>* log, int count) {
  SurfaceFilterList list;
  for (int i = 0; i < count; ++i) list.append(new CopyFilter(log, 2));
  object.setFilters(list);
}

// Two opaque squares 10 pixels wide, red at (4, 4) and blue at (30, 20),
// as shapes 1 and 2.
std::vector<swfw::Tag> filtersSquareShapes() {
  const auto square = [](std::uint16_t id, swfw::Rgba colour) {
    swfw::ShapeBuilder s;
    s.fill1(s.addFill(swfw::FillStyle::solid(colour))).rectangle({0, 200, 0, 200});
    return swfw::defineShape(3, id, {0, 200, 0, 200}, s);
  };
  return {square(1, {255, 0, 0, 255}), square(2, {0, 0, 255, 255})};
}

MATRIX filtersPixelsAt(std::int32_t x, std::int32_t y) {
  MATRIX m;
  m.tx = x * 20;
  m.ty = y * 20;
  return m;
}

CountingObject* filtersCountingSprite(StageFixture& f, SObject& parent, std::int32_t depth) {
  auto* object = new (f.player->m_gc) CountingObject(*f.player);
  object->m_characterType = kCharSprite;
  object->m_matrix = MATRIX{};
  object->m_flags = SObject::kVisible;
  object->m_xScale = object->m_yScale = 100.0;
  parent.linkChildBefore(object, nullptr);
  object->setSurface(parent.surface());
  object->m_depth = depth;
  object->invalidate(SObject::kContentChanged);
  return object;
}

// A 64 x 48 pixel stage at anti-alias 4 with a container sprite holding
// the two squares.
struct FilterStage {
  StageFixture f{10, true};
  DefinitionMovie defs{filtersSquareShapes()};
  render_test::MemoryCanvas canvas{64, 48, kCanvasArgb32Premultiplied};
  CountingObject* container = nullptr;
  SObject* red = nullptr;
  SObject* blue = nullptr;

  FilterStage() {
    f.stage->mainSurface()->setCanvas(&canvas);
    f.stage->setStageMatrix({0, 1280, 0, 960}, {0, 64, 0, 48}, 2, DisplayList::kScaleExactFit);
    container = filtersCountingSprite(f, f.root(), 1);
    red = display_test::placeCharacter(f, defs.character(1), 1, filtersPixelsAt(4, 4), container);
    blue = display_test::placeCharacter(f, defs.character(2), 2, filtersPixelsAt(30, 20), container);
  }
  void renderAll() {
    f.stage->invalidateAll();
    f.stage->render();
  }
  BitmapCache& cache() { return *f.movies->bitmapCache(); }
  std::uint32_t pixel(std::int32_t x, std::int32_t y) const { return pixelAt(canvas, x, y); }
};

// Red becomes green, as a move tag's colour transform announces it.
void filtersTurnGreen(SObject& object) {
  ColorTransform green;
  green.ra = 0;
  green.gb = 255;
  green.updateFlags();
  object.invalidate(SObject::kContentChanged);
  object.setColorTransform(green);
}

TEST(CachedSurfaceFiltersTest, OneFilterRunsPerDirtyRectangleAChainOverTheWholeCache) {
  FilterStage s;
  std::vector<SRECT> applied;
  setCopyFilters(*s.container, &applied, 1);
  s.f.stage->render();
  const coreplayer::Surface& surface = *s.container->drawSurface();
  ASSERT_TRUE(surface.m_cacheValid);
  ASSERT_NE(surface.m_filterCanvas, nullptr);
  const SRECT whole = {0, surface.m_cacheWidth, 0, surface.m_cacheHeight};
  ASSERT_EQ(applied.size(), 1u) << "a new filter list runs over the whole cache";
  EXPECT_EQ(render_test::rectFields(applied[0]), render_test::rectFields(whole));
  EXPECT_EQ(surface.m_filterWidth, surface.m_cacheWidth + 4) << "two pixels reach on each side";
  EXPECT_EQ(s.pixel(6, 6), kFiltersRed);
  EXPECT_EQ(s.pixel(35, 25), kFiltersBlue);
  EXPECT_EQ(s.pixel(20, 15), kFiltersWhite);

  // The red square changes: the one filter runs over its area only.
  applied.clear();
  filtersTurnGreen(*s.red);
  s.f.stage->render();
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_LT(filter_support::width(applied[0]), 16) << render_test::rectFields(applied[0])[1];
  EXPECT_LT(filter_support::height(applied[0]), 16);
  EXPECT_EQ(s.pixel(6, 6), 0xFF00FF00u);
  EXPECT_EQ(s.pixel(35, 25), kFiltersBlue);

  // Two filters: every change runs the chain over the whole cache.
  setCopyFilters(*s.container, &applied, 2);
  s.f.stage->render();
  applied.clear();
  filtersTurnGreen(*s.blue);
  s.f.stage->render();
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(render_test::rectFields(applied[0]), render_test::rectFields(whole));
  EXPECT_EQ(filter_support::width(applied[1]), surface.m_cacheWidth + 4) << "the second reads the first's canvas";
  EXPECT_EQ(surface.m_filterWidth, surface.m_cacheWidth + 8);
  EXPECT_EQ(s.pixel(35, 25), 0xFF00FFFFu) << "green added to blue";
  EXPECT_EQ(s.pixel(6, 6), 0xFF00FF00u);
}

// The bitmap cache purges an object canvas (the next render draws the
// whole cache again) or a filter canvas (the next render keeps the object
// canvas and runs the whole chain), never one of a surface at work.
TEST(CachedSurfaceFiltersTest, PurgedCanvasesAreMadeAgainAtTheNextRender) {
  FilterStage s;
  s.container->setCacheAsBitmap(true);
  s.f.stage->render();
  coreplayer::Surface& surface = *s.container->drawSurface();
  ASSERT_NE(surface.m_canvas, nullptr);
  ASSERT_EQ(s.container->draws, 1);
  BitmapCacheItem* item = surface.m_canvas->counterItem;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->kind(), kCacheKindSurfaceAlternate);
  EXPECT_EQ(s.cache().totalSize[kCacheKindSurfaceAlternate], surface.m_canvas->getByteSize());
  surface.m_busy = true;
  EXPECT_FALSE(item->canPurge()) << "a surface at work keeps its canvases";
  EXPECT_EQ(s.cache().purge(1u << 30), 0u);
  surface.m_busy = false;

  EXPECT_GT(s.cache().purge(1u << 30), 0u);
  EXPECT_EQ(surface.m_canvas, nullptr);
  EXPECT_EQ(s.cache().totalCount[kCacheKindSurfaceAlternate], 0u);
  EXPECT_TRUE(s.cache().verify());
  s.renderAll();
  EXPECT_EQ(s.container->draws, 2) << "the whole cache drawn again";
  ASSERT_NE(surface.m_canvas, nullptr);
  EXPECT_EQ(s.pixel(6, 6), kFiltersRed);
  EXPECT_EQ(s.pixel(35, 25), kFiltersBlue);

  std::vector<SRECT> applied;
  setCopyFilters(*s.container, &applied, 1);
  s.f.stage->render();
  ASSERT_NE(surface.m_filterCanvas, nullptr);
  EXPECT_EQ(surface.m_filterCanvas->counterItem->kind(), kCacheKindSurface);
  const int draws = s.container->draws;
  const Canvas* objectCanvas = surface.m_canvas;
  applied.clear();
  ASSERT_TRUE(surface.m_filterCanvas->counterItem->canPurge());
  surface.m_filterCanvas->counterItem->purge();
  EXPECT_EQ(surface.m_filterCanvas, nullptr);
  EXPECT_EQ(s.cache().totalCount[kCacheKindSurface], 0u);
  s.renderAll();
  EXPECT_EQ(s.container->draws, draws) << "the object canvas kept its pixels";
  EXPECT_EQ(surface.m_canvas, objectCanvas);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(render_test::rectFields(applied[0]), (std::vector<std::int32_t>{0, surface.m_cacheWidth, 0,
                                                                            surface.m_cacheHeight}));
  EXPECT_EQ(s.pixel(6, 6), kFiltersRed);
  EXPECT_TRUE(s.cache().verify());
}

}  // namespace
