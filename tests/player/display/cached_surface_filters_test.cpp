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
#include "render/gpu/display_context.h"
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

// Squares 10 pixels wide: opaque red (shape 1), opaque blue (2) and black
// at alpha 128 (3); a red rectangle 8200 x 10 pixels (4).
std::vector<swfw::Tag> filtersSquareShapes() {
  const auto rectangle = [](std::uint16_t id, swfw::Rgba colour, std::int32_t width) {
    swfw::ShapeBuilder s;
    // Edges of at most 16 bits: long sides in pieces.
    const std::int32_t pieces = (width + 30000) / 30001;
    s.fill1(s.addFill(swfw::FillStyle::solid(colour))).moveTo(0, 0);
    for (std::int32_t i = 0; i < pieces; ++i) s.lineBy(width / pieces + (i < width % pieces ? 1 : 0), 0);
    s.lineBy(0, 200);
    for (std::int32_t i = 0; i < pieces; ++i) s.lineBy(-(width / pieces + (i < width % pieces ? 1 : 0)), 0);
    s.lineBy(0, -200);
    return swfw::defineShape(3, id, {0, width, 0, 200}, s);
  };
  return {rectangle(1, {255, 0, 0, 255}, 200), rectangle(2, {0, 0, 255, 255}, 200), rectangle(3, {0, 0, 0, 128}, 200),
          rectangle(4, {255, 0, 0, 255}, 164000)};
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

// A red rectangle 8..28 x 8..24 pixels placed by PlaceObject3 with a drop
// shadow (black at alpha 128, blur 4, 45 degrees, distance 8) on a 48 x 40
// pixel stage at anti-alias 4.
TEST(CachedSurfaceFiltersTest, APlacedDropShadowMatchesItsGolden) {
  swfw::ShapeBuilder shape;
  shape.fill1(shape.addFill(swfw::FillStyle::solid({255, 0, 0, 255}))).rectangle({160, 560, 160, 480});
  swfw::PlaceObject place;
  place.depth = 1;
  place.characterId = 1;
  place.filterList = swfw::filterList({swfw::FilterRecord::dropShadow({0, 0, 0, 128}, 4u << 16, 0xC910, 8 << 16)});
  swfw::TagStream tags;
  tags.add(swfw::defineShape(3, 1, {160, 560, 160, 480}, shape)).add(swfw::placeObject3(place));
  tags.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.frame = {0, 960, 0, 800};

  timeline_test::PlaybackFixture f;
  render_test::MemoryCanvas canvas(48, 40, kCanvasArgb32Premultiplied);
  f.stage->mainSurface()->setCanvas(&canvas);
  f.stage->setStageMatrix({0, 960, 0, 800}, {0, 48, 0, 40}, 2, DisplayList::kScaleExactFit);
  f.load(swfw::writeSwf(header, tags));
  if (f.at(1) == nullptr) f.movie().advanceFrame(1, false);
  SObject* object = f.at(1);
  ASSERT_NE(object, nullptr);
  f.stage->render();
  ASSERT_NE(object->drawSurface(), nullptr);
  ASSERT_TRUE(object->drawSurface()->m_cacheValid);
  EXPECT_EQ(raster_test::compareWithGolden(canvas, "place_object3_drop_shadow"), "");

  // By hand: the rectangle over its shadow; the shadow 5.66 pixels down
  // and right (13.66..33.66 x 13.66..29.66), half black over white (255 x
  // 128 / 255 left of each channel) where the blur's two pixels on each
  // side stay inside it, fading out over its edges.
  EXPECT_EQ(pixelAt(canvas, 10, 10), kFiltersRed);
  EXPECT_EQ(pixelAt(canvas, 27, 23), kFiltersRed);
  EXPECT_TRUE(closeTo(pixelAt(canvas, 30, 26), 0xFF808080u, 1)) << std::hex << pixelAt(canvas, 30, 26);
  EXPECT_TRUE(closeTo(pixelAt(canvas, 20, 26), 0xFF808080u, 1)) << std::hex << pixelAt(canvas, 20, 26);
  const std::uint32_t inner = pixelAt(canvas, 33, 20) & 0xFF, outer = pixelAt(canvas, 34, 20) & 0xFF;
  EXPECT_GT(inner, 0x80u);
  EXPECT_GT(outer, inner) << "lighter further out";
  EXPECT_LT(outer, 0xFFu);
  EXPECT_EQ(pixelAt(canvas, 37, 20), kFiltersWhite);
  EXPECT_EQ(pixelAt(canvas, 6, 6), kFiltersWhite) << "no shadow up and left";
}

// A player that records the warnings meant for the debugger channel.
class WarningPlayer final : public player_test::FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  void sendDebuggerWarning(std::int32_t code, const char* text1, const char* text2, const char*,
                           const char*) override {
    warnings.push_back(std::to_string(code) + " " + text1 + " " + text2);
  }
  std::vector<std::string> warnings;
};

// The stage fixture's parts around a WarningPlayer (SWF 10 content).
struct WarningStage {
  vxgc_test::CollectorFixture fx;
  VirtualClock clock{10000 * 1000};
  ScopedHostClock useClock{clock};
  ASyncManager async;
  player_test::CallLog log;
  WarningPlayer* player;
  std::unique_ptr<CorePlayerMovies> movies;
  DisplayList* stage = nullptr;

  WarningStage() : player(new WarningPlayer(async, fx.gc, log)) {
    movies = std::make_unique<CorePlayerMovies>(*player);
    movies->rootPlayer().m_version = 10;
    movies->rootPlayer().m_isActionScript3 = true;
    player->m_rootUsesSwf8Rules = true;
    stage = new (fx.gc) DisplayList(*player, fx.gc);
    stage->setRootMovie(&movies->rootPlayer());
  }
  ~WarningStage() {
    delete stage;
    movies.reset();
    delete player;
  }
};

// From SWF 10 on no side of a bitmap may reach 8192 pixels: a cache of
// 8182 pixels is allowed, its filter canvas of 8198 is not. The object is
// drawn directly, without its filter, and the debugger hears of it once
// (99); a 3D object's cache too large is warned about with 98.
TEST(CachedSurfaceFiltersTest, SurfacesTooLargeAreWarnedAboutOnce) {
  WarningStage w;
  DefinitionMovie defs{filtersSquareShapes()};
  render_test::MemoryCanvas canvas(64, 48, kCanvasArgb32Premultiplied);
  w.stage->mainSurface()->setCanvas(&canvas);
  w.stage->setStageMatrix({0, 1280, 0, 960}, {0, 64, 0, 48}, 0, DisplayList::kScaleExactFit);
  PlaceInfo info;
  info.character = defs.character(1);
  info.depth = 1;
  matrixSetValues(info.matrix, 818.0, 0, 0, 1.0, 0, 200);  // 8180 x 10 pixels from (0, 10)
  info.flags |= PlaceInfo::kHasCharacter | PlaceInfo::kHasMatrix;
  SObject* wide = DisplayList::placeObject(*w.player, w.stage->root(), info);
  ASSERT_NE(wide, nullptr);
  SurfaceFilterList filters;
  auto* blur = new BlurFilter;
  blur->m_blurX = blur->m_blurY = 16.0;
  filters.append(blur);
  wide->setFilters(filters);

  for (int frame = 0; frame < 2; ++frame) {
    w.stage->invalidateAll();
    wide->invalidate(SObject::kContentChanged);
    w.stage->render();
    const coreplayer::Surface& surface = *wide->drawSurface();
    EXPECT_LT(surface.m_cacheWidth, 8192) << frame;
    EXPECT_GE(surface.m_filterWidth, 8192) << frame;
    EXPECT_FALSE(surface.m_cacheValid) << frame;
    EXPECT_EQ(surface.m_canvas, nullptr) << frame;
    EXPECT_EQ(pixelAt(canvas, 30, 12), kFiltersRed) << frame;
    EXPECT_EQ(pixelAt(canvas, 30, 9), kFiltersWhite) << frame << ": a sharp edge, no blur";
  }
  ASSERT_EQ(w.player->warnings.size(), 1u);
  EXPECT_EQ(w.player->warnings[0], "99 " + std::to_string(wide->drawSurface()->m_filterWidth) + " " +
                                       std::to_string(wide->drawSurface()->m_filterHeight));

  // An 8200 pixels wide rectangle in 3D: its cache is refused, it is not
  // drawn (flat it would be in the wrong place), warned about once.
  wide->invalidate(SObject::kContentChanged);
  wide->m_flags &= ~SObject::kVisible;
  info.character = defs.character(4);
  info.depth = 2;
  matrixSetValues(info.matrix, 1.0, 0, 0, 1.0, 0, 200);
  SObject* flat = DisplayList::placeObject(*w.player, w.stage->root(), info);
  ASSERT_NE(flat, nullptr);
  (void)flat->ensureMatrix3D(true);
  w.player->warnings.clear();
  for (int frame = 0; frame < 2; ++frame) {
    w.stage->invalidateAll();
    flat->invalidate(SObject::kContentChanged);
    w.stage->render();
    EXPECT_GE(flat->drawSurface()->m_cacheWidth, 8192) << frame;
    EXPECT_FALSE(flat->drawSurface()->m_cacheValid) << frame;
    EXPECT_EQ(pixelAt(canvas, 30, 12), kFiltersWhite) << frame;
  }
  ASSERT_EQ(w.player->warnings.size(), 1u);
  EXPECT_EQ(w.player->warnings[0].substr(0, 3), "98 ");
}

// A mask set by script over the cached container (red at 4..14, blue at
// 30..40 x 20..30): a cached mask multiplies the cache by its alpha (128:
// red at half over white) and clears what it does not cover, one that
// misses clears the whole cache, one without a cache of its own clips.
TEST(CachedSurfaceFiltersTest, AMaskOverACachedObject) {
  struct Case {
    const char* name;
    bool maskCached;
    std::int32_t maskX, maskY;  // pixels
    std::uint32_t insideRed, outsideRed, blue;
  };
  const Case cases[] = {
      {"alpha_mask", true, 8, 8, 0xFFFF8080u, kFiltersWhite, kFiltersWhite},
      {"alpha_mask_missing", true, 46, 2, kFiltersWhite, kFiltersWhite, kFiltersWhite},
      {"clip_without_a_cache", false, 8, 8, kFiltersRed, kFiltersWhite, kFiltersWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterStage s;
    s.container->setCacheAsBitmap(true);
    SObject* mask = display_test::placeCharacter(s.f, s.defs.character(3), 2, filtersPixelsAt(c.maskX, c.maskY));
    ASSERT_NE(mask, nullptr);
    if (c.maskCached) mask->setCacheAsBitmap(true);
    s.container->setMask(mask);
    s.f.stage->render();
    ASSERT_TRUE(s.container->drawSurface()->m_cacheValid);
    EXPECT_EQ(mask->usesSurface() && mask->drawSurface()->m_cacheValid, c.maskCached);
    EXPECT_TRUE(closeTo(s.pixel(10, 10), c.insideRed, 1)) << std::hex << s.pixel(10, 10);
    EXPECT_EQ(s.pixel(5, 5), c.outsideRed);
    EXPECT_EQ(s.pixel(35, 25), c.blue);
    EXPECT_EQ(s.pixel(50, 6), kFiltersWhite) << "the mask itself is not drawn";
    // Drawn again from the masked cache.
    const int draws = s.container->draws;
    s.renderAll();
    EXPECT_EQ(s.container->draws, draws);
    EXPECT_TRUE(closeTo(s.pixel(10, 10), c.insideRed, 1)) << std::hex << s.pixel(10, 10);
    if (c.maskCached && c.insideRed != kFiltersWhite) {
      // The mask moves up and left: the cache is masked again.
      mask->invalidate(SObject::kContentChanged);
      mask->m_matrix = filtersPixelsAt(2, 2);
      s.f.stage->render();
      EXPECT_TRUE(closeTo(s.pixel(5, 5), c.insideRed, 1)) << std::hex << s.pixel(5, 5);
      EXPECT_EQ(s.pixel(13, 13), kFiltersWhite);
    }
  }
}

// A memory canvas that stands for a GPU texture: it offers a compositor
// whose fills write its memory, and may lose its content.
class TextureCanvas final : public render_test::MemoryCanvas, public IGPUCompositing {
 public:
  TextureCanvas(std::int32_t width, std::int32_t height, std::int32_t format, std::uint32_t creationFlags)
      : MemoryCanvas(width, height, format) {
    flags = creationFlags;
  }
  IGPUCompositing* getGPUCompositing() override { return busyCount != 0 ? nullptr : this; }
  bool beginRender(std::int32_t, const SRECT*) override { return true; }
  bool fillRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t argb,
                const RBlendState*) override {
    for (std::int32_t y = std::max(y0, 0); y < std::min(y1, height); ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(pixels + std::ptrdiff_t(rowBytes) * y);
      for (std::int32_t x = std::max(x0, 0); x < std::min(x1, width); ++x) row[x] = argb;
    }
    return true;
  }
};

// The stage's display context over a memory back canvas, making texture
// canvases.
class TextureContext final : public DisplayContext {
 public:
  explicit TextureContext(Canvas* back) : DisplayContext(nullptr), m_back(back) {}
  Canvas* getBackCanvas() override { return m_back; }
  std::int32_t getKind() const override { return kKindGpu; }
  bool resize(std::int32_t, std::int32_t) override { return false; }
  void presentRegion(std::int32_t, std::int32_t) override {}
  void present() override {}
  Canvas* createCanvas(std::int32_t width, std::int32_t height, std::int32_t format, std::uint32_t flags) override {
    ++made;
    return new TextureCanvas(width, height, format, flags);
  }
  void releaseResources() override {}
  bool restoreResources() override { return true; }
  int made = 0;

 private:
  Canvas* m_back;
};

// Canvases come from the stage's display context with the creation flags
// of their use; a cache texture that lost its content is drawn whole again.
TEST(CachedSurfaceFiltersTest, CanvasesComeFromTheDisplayContextAndLostContentIsDrawnAgain) {
  FilterStage s;
  TextureContext context(&s.canvas);
  s.f.stage->setDisplayContext(&context);
  std::vector<SRECT> applied;
  setCopyFilters(*s.container, &applied, 1);
  s.f.stage->render();
  coreplayer::Surface& surface = *s.container->drawSurface();
  ASSERT_EQ(context.made, 2);
  ASSERT_NE(surface.m_canvas, nullptr);
  ASSERT_NE(surface.m_filterCanvas, nullptr);
  EXPECT_EQ(surface.m_canvas->flags, coreplayer::Surface::kCacheCanvasFlags);
  EXPECT_EQ(surface.m_filterCanvas->flags, coreplayer::Surface::kFilterCanvasFlags);
  IGPUCompositing* cacheTexture = surface.m_canvas->getGPUCompositing();
  IGPUCompositing* filterTexture = surface.m_filterCanvas->getGPUCompositing();
  ASSERT_NE(cacheTexture, nullptr);
  EXPECT_FALSE(cacheTexture->contentLost);
  EXPECT_FALSE(filterTexture->contentLost);
  EXPECT_EQ(s.pixel(6, 6), kFiltersRed);
  const int draws = s.container->draws;

  s.renderAll();
  EXPECT_EQ(s.container->draws, draws) << "kept";
  cacheTexture->contentLost = true;
  applied.clear();
  s.renderAll();
  EXPECT_EQ(s.container->draws, draws + 1) << "drawn whole again";
  EXPECT_FALSE(cacheTexture->contentLost);
  ASSERT_EQ(applied.size(), 1u);
  filterTexture->contentLost = true;
  applied.clear();
  s.renderAll();
  EXPECT_EQ(s.container->draws, draws + 1) << "only the filter runs again";
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(render_test::rectFields(applied[0]),
            (std::vector<std::int32_t>{0, surface.m_cacheWidth, 0, surface.m_cacheHeight}));
  EXPECT_FALSE(filterTexture->contentLost);
  EXPECT_EQ(context.made, 2);
  EXPECT_EQ(s.pixel(6, 6), kFiltersRed);
  s.f.stage->setDisplayContext(static_cast<DisplayContext*>(nullptr));
}

}  // namespace
