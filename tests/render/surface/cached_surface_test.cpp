// The cached surface's canvas rules: a cache canvas grows with its content,
// is kept while the content needs at least three quarters of it, and is
// made again at the needed size below that; the format follows the filters,
// the opaque background and the parent's format.
#include "render/surface/cached_surface.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/bitmap/bitmap_cache.h"
#include "render/filters/blur_filter.h"
#include "render/gpu/canvas.h"
#include "render/surface/surface_3d.h"
#include "render/surface/surface_cache_item.h"

namespace {

std::vector<std::int32_t> surfaceRectFields(const SRECT& r) { return {r.xmin, r.xmax, r.ymin, r.ymax}; }

// Sizes the cache needs a canvas of w x h pixels and brings the canvas up
// to date as an update and a render do.
void needCache(coreplayer::Surface& s, std::int32_t w, std::int32_t h) {
  s.m_cacheWidth = s.m_filterWidth = w;
  s.m_cacheHeight = s.m_filterHeight = h;
  (void)s.dropStaleCanvases(kCanvasArgb32Premultiplied, false);
  ASSERT_TRUE(s.ensureCanvases());
}

TEST(CachedSurfaceCanvasTest, TheCanvasGrowsAndShrinksOnlyBelowThreeQuarters) {
  coreplayer::Surface s(2, nullptr, nullptr, false);
  s.m_state.mode = coreplayer::Surface::kModeCacheAsBitmap;
  struct Step {
    const char* name;
    std::int32_t need;
    std::int32_t canvas;  // side of the square canvas afterwards
  };
  const Step steps[] = {
      {"first", 100, 100},
      {"grows", 110, 110},
      {"back_to_100_keeps_it", 100, 110},  // 10000 x 4 >= 12100 x 3
      {"90_keeps_it_too", 96, 110},        // 9216 x 4 >= 12100 x 3
      {"90_is_below", 90, 90},             // 8100 x 4 < 12100 x 3: made at the need
      {"80_is_below", 77, 77},
  };
  for (const Step& step : steps) {
    needCache(s, step.need, step.need);
    ASSERT_NE(s.m_canvas, nullptr) << step.name;
    EXPECT_EQ(s.m_canvas->width, step.canvas) << step.name;
    EXPECT_EQ(s.m_canvas->height, step.canvas) << step.name;
  }
  s.releaseCanvases(true);
  EXPECT_EQ(s.m_canvas, nullptr);
  EXPECT_EQ(s.m_cacheAllocWidth, -1);
  EXPECT_FALSE(s.m_cacheValid);
}

TEST(CachedSurfaceCanvasTest, FormatChoice) {
  struct Case {
    const char* name;
    std::uint32_t mode;
    bool filters, alwaysAlpha, forceAlpha;
    std::int32_t parentFormat, expected;
  };
  const Case cases[] = {
      {"no_background", coreplayer::Surface::kModeCacheAsBitmap, false, false, false, 7, 8},
      {"background_32_bit_parent", coreplayer::Surface::kModeOpaqueBackground, false, false, false, 7, 7},
      {"background_16_bit_parent", coreplayer::Surface::kModeOpaqueBackground, false, false, false, 4, 4},
      {"background_with_filters", coreplayer::Surface::kModeOpaqueBackground, true, false, false, 7, 8},
      {"background_oblique", coreplayer::Surface::kModeOpaqueBackground, false, false, true, 7, 8},
      {"background_gpu_player", coreplayer::Surface::kModeOpaqueBackground, false, true, false, 7, 8},
  };
  for (const Case& c : cases) {
    coreplayer::Surface s(2, nullptr, nullptr, c.alwaysAlpha);
    s.m_state.mode = c.mode;
    if (c.filters) s.m_filters.append(new BlurFilter);
    EXPECT_EQ(s.chooseFormat(c.parentFormat, c.forceAlpha), c.expected) << c.name;
  }
}

// Unlike the cache canvas, the filter canvas is never kept larger than
// needed: the filters write all of it.
TEST(CachedSurfaceCanvasTest, AFilterCanvasIsKeptOnlyAtItsSize) {
  struct Step {
    const char* name;
    std::int32_t canvas, need;
    bool replaced;
  };
  const Step steps[] = {
      {"larger_than_needed", 100, 90, true},
      {"exactly_needed", 90, 90, false},
      {"smaller_than_needed", 90, 100, true},
  };
  for (const Step& step : steps) {
    coreplayer::Surface s(2, nullptr, nullptr, false);
    s.m_state.mode = coreplayer::Surface::kModeFilters;
    s.m_filters.append(new BlurFilter);
    s.m_cacheWidth = s.m_cacheHeight = 10;
    s.m_filterWidth = s.m_filterHeight = step.canvas;
    ASSERT_TRUE(s.ensureCanvases()) << step.name;
    ASSERT_NE(s.m_filterCanvas, nullptr) << step.name;
    EXPECT_EQ(s.m_filterCanvas->pixelFormat, kCanvasArgb32Premultiplied) << step.name;
    EXPECT_EQ(s.m_filterCanvas->flags, coreplayer::Surface::kFilterCanvasFlags) << step.name;
    s.m_filterWidth = s.m_filterHeight = step.need;
    EXPECT_EQ(s.needsNewFilterCanvas(), step.replaced) << step.name;
    (void)s.dropStaleCanvases(kCanvasArgb32Premultiplied, false);
    ASSERT_TRUE(s.ensureCanvases()) << step.name;
    EXPECT_EQ(s.m_filterCanvas->width, step.need) << step.name;
    EXPECT_EQ(s.m_filterCanvas->height, step.need) << step.name;
  }
}

// Each canvas joins the bitmap cache by its use; the canvases of text
// fields and of type 14 are never purged, nor a canvas a fill reads.
TEST(CachedSurfaceCanvasTest, CacheItemsOfTheCanvasesAndWhatMayBePurged) {
  struct Case {
    const char* name;
    std::int32_t characterType;
    bool purgeable;
  };
  const Case cases[] = {{"shape", 0, true}, {"sprite", 6, true},      {"static_text", 4, false},
                        {"edit_text", 9, false}, {"type_14", 14, false}};
  for (const Case& c : cases) {
    BitmapCache cache;
    coreplayer::Surface s(2, nullptr, nullptr, false);
    s.m_state.mode = coreplayer::Surface::kModeFilters;
    s.m_filters.append(new BlurFilter);
    s.m_cacheWidth = s.m_cacheHeight = 8;
    s.m_filterWidth = s.m_filterHeight = 12;
    coreplayer::Surface::CanvasRequest request;
    request.cache = &cache;
    request.characterType = c.characterType;
    ASSERT_TRUE(s.ensureCanvases(request)) << c.name;
    EXPECT_EQ(cache.totalCount[kCacheKindSurfaceAlternate], 1u) << c.name;
    EXPECT_EQ(cache.totalCount[kCacheKindSurface], 1u) << c.name;
    EXPECT_EQ(cache.totalSize[0], s.m_canvas->getByteSize() + s.m_filterCanvas->getByteSize()) << c.name;
    EXPECT_EQ(s.m_canvas->counterItem->canPurge(), c.purgeable) << c.name;
    EXPECT_EQ(s.m_filterCanvas->counterItem->canPurge(), c.purgeable) << c.name;
    s.m_flags |= coreplayer::Surface::kCacheCanvasLocked;
    EXPECT_FALSE(s.m_canvas->counterItem->canPurge()) << c.name;
    EXPECT_EQ(s.m_filterCanvas->counterItem->canPurge(), c.purgeable) << c.name << ": the other lock";
    s.m_flags &= ~coreplayer::Surface::kCacheCanvasLocked;
    // Made for another use, a canvas is made again.
    request.cacheFlags = kCanvasMemory;
    ASSERT_TRUE(s.ensureCanvases(request)) << c.name;
    EXPECT_EQ(s.m_canvas->flags, std::uint32_t(kCanvasMemory)) << c.name;
    EXPECT_EQ(cache.totalCount[kCacheKindSurfaceAlternate], 1u) << c.name;
    s.releaseCanvases(true);
    EXPECT_EQ(cache.totalSize[0], 0u) << c.name;
    EXPECT_TRUE(cache.verify()) << c.name;
  }
}

// A 3D surface's filter bounds: the content aligned out to the anti-alias
// factor, grown by each filter's reach (a blur of 4 at quality 1 reaches 2
// pixels on every side) in the surface's units; the caller's rectangle grows
// in units of the scale given.
TEST(CachedSurfaceCanvasTest, A3DSurfaceGrowsItsFilterBoundsByItsFilters) {
  struct Case {
    const char* name;
    SRECT content;
    int filters;
    SRECT filterBounds, rect;
  };
  const Case cases[] = {
      {"no_filters", {5, 13, 6, 7}, 0, {4, 16, 4, 8}, {0, 10, 0, 10}},
      {"one_blur", {5, 13, 6, 7}, 1, {-4, 24, -4, 16}, {-6, 16, -6, 16}},
      {"two_blurs", {8, 16, 8, 16}, 2, {-8, 32, -8, 32}, {-12, 22, -12, 22}},
      {"empty_content", {0, 0, 0, 0}, 1, {0, 0, 0, 0}, {0, 10, 0, 10}},
  };
  for (const Case& c : cases) {
    coreplayer::Surface s(4, nullptr, nullptr, false);
    for (int i = 0; i < c.filters; ++i) {
      auto* blur = new BlurFilter;
      blur->m_blurX = blur->m_blurY = 4.0;
      blur->m_quality = 1;
      s.m_filters.append(blur);
    }
    s.m_contentBounds = c.content;
    Surface3D state(&s);
    SRECT rect = {0, 10, 0, 10};
    EXPECT_TRUE(state.growByFilters(3.4f, rect, FilterScale{})) << c.name;
    EXPECT_EQ(surfaceRectFields(s.m_filterBounds), surfaceRectFields(c.filterBounds)) << c.name;
    EXPECT_EQ(surfaceRectFields(rect), surfaceRectFields(c.rect)) << c.name;
  }
}

}  // namespace
