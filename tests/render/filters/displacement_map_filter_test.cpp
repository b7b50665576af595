// The displacement map: displacements worked by hand, the four modes, the
// range cache and bounds, the 64-bit product, an empty source, the map's
// counted reference and its resampled copy.
#include "render/filters/displacement_map_filter.h"

#include <gtest/gtest.h>

#include <memory>

#include "player/core/bitmap_size_limit.h"
#include "tests/render/filters/filter_test_support.h"

namespace {

using filter_test::fields;
using filter_test::pixel;

class MapHost : public BitmapSurfaceHost {
 public:
  bool isBitmapSizeAllowed(std::int32_t w, std::int32_t h) const override { return isBitmapSizeWithinLargestLimit(w, h); }
  Canvas* createCanvas(std::int32_t w, std::int32_t h, std::int32_t format, std::uint32_t) override {
    ++canvasesMade;
    return new render_test::MemoryCanvas(w, h, format);
  }
  std::int32_t canvasesMade = 0;
};

// A map surface filled with one colour (opaque surfaces keep their colour
// exactly); the holder gives back its reference.
struct Map {
  Map(MapHost& host, std::int32_t w, std::int32_t h, std::uint32_t colour) : surface(new BitmapDataSurface(&host)) {
    surface->init(w, h, false, colour);
  }
  ~Map() { surface->release(nullptr); }
  BitmapDataSurface* surface;
};

// A source whose every pixel tells its position: 0xFF, x, y, 0x55.
Canvas* positions(filter_test::Scene& scene, std::int32_t w, std::int32_t h) {
  Canvas* source = scene.canvas(w, h);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) pixel(*source, x, y) = 0xFF000055u | std::uint32_t(x) << 16 | std::uint32_t(y) << 8;
  return source;
}

std::uint32_t positionWord(std::int32_t x, std::int32_t y) {
  return 0xFF000055u | std::uint32_t(x) << 16 | std::uint32_t(y) << 8;
}

void configure(DisplacementMapFilter& f, BitmapDataSurface* map, float scaleX, float scaleY, std::int32_t mode) {
  f.setMapBitmap(map);
  f.m_componentX = DisplacementMapFilter::kRed;
  f.m_componentY = DisplacementMapFilter::kGreen;
  f.m_scaleX = scaleX;
  f.m_scaleY = scaleY;
  f.m_mode = mode;
}

// The filter over the whole source into a destination of its output bounds.
struct MapRun {
  MapRun(filter_test::Scene& scene, Canvas* source, DisplacementMapFilter& f) {
    const SRECT whole = {0, source->width, 0, source->height};
    f.outputBounds(whole, whole, bounds, 1, {});
    destination = scene.canvas(bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin);
    ok = f.apply(source, whole, destination, bounds, whole, {});
  }
  std::uint32_t at(std::int32_t x, std::int32_t y) const { return pixel(*destination, x - bounds.xmin, y - bounds.ymin); }
  SRECT bounds{};
  Canvas* destination = nullptr;
  bool ok = false;
};

TEST(DisplacementMapFilterTest, DisplacementsWorkedByHand) {
  MapHost host;
  filter_test::Scene scene;
  // Channel 128 everywhere moves nothing, whatever the scale.
  Canvas* source = positions(scene, 10, 6);
  Map neutral(host, 10, 6, 0x808080);
  DisplacementMapFilter f;
  configure(f, neutral.surface, 900, -77, DisplacementMapFilter::kWrap);
  MapRun still(scene, source, f);
  ASSERT_TRUE(still.ok);
  for (std::int32_t y = 0; y < 6; ++y)
    for (std::int32_t x = 0; x < 10; ++x) ASSERT_EQ(still.at(x, y), positionWord(x, y));
  // scaleX 256 (a factor of 65536) with red 255: t = 65536 x 127, 127
  // pixels exactly.
  Canvas* wide = positions(scene, 200, 2);
  Map full(host, 200, 2, 0xFF8080);
  DisplacementMapFilter far;
  configure(far, full.surface, 256, 256, DisplacementMapFilter::kClamp);
  MapRun moved(scene, wide, far);
  EXPECT_EQ(moved.at(0, 0), positionWord(127, 0));
  EXPECT_EQ(moved.at(50, 1), positionWord(177, 1));
  EXPECT_EQ(moved.at(100, 1), positionWord(199, 1)) << "clamped to the last column";
  // Half a pixel: red 129 with scaleX 128 is t = 32768: whole 0, fraction
  // 128; the two columns mix (weights 128 and 128 of 256).
  Map half(host, 10, 6, 0x818080);
  DisplacementMapFilter mix;
  configure(mix, half.surface, 128, 0, DisplacementMapFilter::kClamp);
  MapRun mixed(scene, source, mix);
  const std::uint32_t a = positionWord(3, 2), b = positionWord(4, 2);
  std::uint32_t expected = 0;
  for (int shift = 0; shift < 32; shift += 8)
    expected |= ((128 * ((a >> shift) & 0xFF) + 128 * ((b >> shift) & 0xFF)) >> 8) << shift;
  EXPECT_EQ(mixed.at(3, 2), expected);
}

TEST(DisplacementMapFilterTest, Modes) {
  MapHost host;
  filter_test::Scene scene;
  Canvas* source = positions(scene, 10, 6);
  // Red 131, green 129 at scale 256: 3 right and 1 down.
  Map map(host, 10, 6, 0x838180);
  DisplacementMapFilter f;
  configure(f, map.surface, 256, 256, DisplacementMapFilter::kWrap);
  MapRun wrapped(scene, source, f);
  EXPECT_EQ(wrapped.at(8, 5), positionWord(1, 0)) << "beyond the right and bottom edges: from the left and top";
  EXPECT_EQ(wrapped.at(2, 2), positionWord(5, 3));
  f.m_mode = DisplacementMapFilter::kClamp;
  EXPECT_EQ(MapRun(scene, source, f).at(8, 5), positionWord(9, 5));
  // Ignore: the axis that leaves keeps its coordinate, the other moves.
  f.m_mode = DisplacementMapFilter::kIgnore;
  MapRun ignored(scene, source, f);
  EXPECT_EQ(ignored.at(8, 2), positionWord(8, 3));
  EXPECT_EQ(ignored.at(2, 5), positionWord(5, 5));
  EXPECT_EQ(ignored.at(2, 2), positionWord(5, 3));
  // Colour: the bounds grow by the largest displacement (3 and 1) and what
  // lies outside the source takes the colour, premultiplied.
  f.m_mode = DisplacementMapFilter::kColor;
  f.m_color = 0x80FF0000;
  MapRun coloured(scene, source, f);
  EXPECT_EQ(fields(coloured.bounds), fields({-3, 13, -1, 7}));
  const std::uint32_t colour = argbScale(0xFFFF0000u, 0x80);
  EXPECT_EQ(f.m_colorPremultiplied, colour);
  EXPECT_EQ(coloured.at(-3, 0), colour) << "grown area";
  EXPECT_EQ(coloured.at(12, 6), colour);
  EXPECT_EQ(coloured.at(2, 2), positionWord(5, 3));
  EXPECT_EQ(coloured.at(7, 2), colour) << "displaced beyond the source";
  // Outside colour mode the bounds keep to the source's.
  f.m_mode = DisplacementMapFilter::kWrap;
  SRECT out;
  f.outputBounds({0, 10, 0, 6}, {2, 5, 2, 4}, out, 1, {});
  EXPECT_EQ(fields(out), fields({0, 8, 1, 5}));
  f.outputBounds({0, 10, 0, 6}, {0, 10, 0, 6}, out, 1, {});
  EXPECT_EQ(fields(out), fields({0, 10, 0, 6}));
}

TEST(DisplacementMapFilterTest, LargeScalesAndEmptySources) {
  MapHost host;
  filter_test::Scene scene;
  Canvas* source = positions(scene, 10, 2);
  Canvas* destination = scene.canvas(10, 2);
  Map map(host, 10, 2, 0xFF8080);
  DisplacementMapFilter f;
  configure(f, map.surface, 65535, 0, DisplacementMapFilter::kClamp);
  // At twice the scale the factor is 33553920; times 127 passes 32 bits.
  // Computed in 64 bits the move is 65023 pixels to the right: the last
  // column (a 32-bit product would wrap to a move to the left).
  const SRECT whole = {0, 10, 0, 2};
  Canvas* mapCanvas = map.surface->canvas();
  ASSERT_TRUE(source->lock(nullptr) && destination->lock(nullptr));
  ASSERT_TRUE(f.applyToSurface(source, whole, destination, whole, whole, {2, 1}, mapCanvas, &whole));
  EXPECT_EQ(pixel(*destination, 0, 0), positionWord(9, 0));
  // Wrap over an empty source samples nothing (no modulo by zero): the
  // destination keeps what it held. Colour mode writes its colour.
  filter_test::fill(*destination, whole, 0x12345678);
  f.m_mode = DisplacementMapFilter::kWrap;
  const SRECT nothing = {0, 0, 0, 0};
  EXPECT_TRUE(f.applyToSurface(source, whole, destination, whole, nothing, {}, mapCanvas, &whole));
  EXPECT_EQ(pixel(*destination, 3, 1), 0x12345678u);
  f.m_mode = DisplacementMapFilter::kColor;
  f.m_colorPremultiplied = 0xFF00FF00;
  EXPECT_TRUE(f.applyToSurface(source, whole, destination, whole, nothing, {}, mapCanvas, &whole));
  EXPECT_EQ(pixel(*destination, 3, 1), 0xFF00FF00u);
  destination->unlock(false);
  source->unlock(false);
}

TEST(DisplacementMapFilterTest, WithoutMapCopiesAndParameters) {
  MapHost host;
  filter_test::Scene scene;
  Canvas* source = positions(scene, 6, 4);
  DisplacementMapFilter f;
  f.m_scaleX = 100;
  f.m_componentX = DisplacementMapFilter::kRed;
  MapRun copied(scene, source, f);
  ASSERT_TRUE(copied.ok);
  EXPECT_EQ(copied.at(5, 3), positionWord(5, 3));
  // Equality: the same map object and every parameter; clones share the
  // map (counted) and start with an invalid range.
  Map map(host, 4, 4, 0x808080);
  configure(f, map.surface, 10, 20, DisplacementMapFilter::kIgnore);
  f.computeRange();
  std::unique_ptr<SurfaceFilter> copy(f.clone());
  auto& c = static_cast<DisplacementMapFilter&>(*copy);
  EXPECT_TRUE(c.equals(f));
  EXPECT_EQ(c.mapBitmap(), map.surface);
  EXPECT_FALSE(c.m_rangeValid);
  c.m_scaleY = 21;
  EXPECT_FALSE(c.equals(f)) << "only scaleY differs";
  c.m_scaleY = 20;
  Map other(host, 4, 4, 0x808080);
  c.setMapBitmap(other.surface);
  EXPECT_FALSE(c.equals(f)) << "an equal but different map";
  // The mode names.
  EXPECT_STREQ(DisplacementMapFilter::modeName(3), "color");
  EXPECT_STREQ(DisplacementMapFilter::modeName(7), "unknown");
  EXPECT_EQ(DisplacementMapFilter::modeFromName("ignore"), 2);
  EXPECT_EQ(DisplacementMapFilter::modeFromName("CLAMP"), 0);
}

TEST(DisplacementMapFilterTest, ScaledMapCopyIsReusedUntilThePixelsChange) {
  MapHost host;
  Map map(host, 100, 50, 0x3366FF);
  const std::int32_t before = host.canvasesMade;
  Canvas* first = map.surface->getScaledCopy(200, 100, false, 4);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(host.canvasesMade, before + 1);
  EXPECT_EQ(pixel(*first, 150, 70), 0xFF3366FFu);
  EXPECT_EQ(pixel(*first, 199, 99), 0xFF3366FFu) << "the copy's span reaches its last pixel";
  EXPECT_EQ(map.surface->getScaledCopy(200, 100, false, 4), first);
  EXPECT_EQ(host.canvasesMade, before + 1) << "reused";
  map.surface->setPixel32(99, 49, 0xFF000000);
  EXPECT_FALSE(map.surface->m_scaledCopyValid);
  EXPECT_EQ(map.surface->getScaledCopy(200, 100, false, 4), first) << "redrawn in place";
  EXPECT_EQ(pixel(*first, 199, 99), 0xFF000000u);
  Canvas* other = map.surface->getScaledCopy(50, 25, false, 4);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->width, 50);
  EXPECT_EQ(map.surface->getScaledCopy(0, 25, false, 4), nullptr);
  // The filter at scale 2 displaces with the resampled map.
  filter_test::Scene scene;
  Canvas* source = positions(scene, 200, 100);
  Map right(host, 100, 50, 0x838080);
  DisplacementMapFilter f;
  configure(f, right.surface, 128, 0, DisplacementMapFilter::kClamp);  // 3 x 128 x 2: 3 pixels at scale 2
  Canvas* destination = scene.canvas(200, 100);
  const SRECT whole = {0, 200, 0, 100};
  ASSERT_TRUE(f.apply(source, whole, destination, whole, whole, {2, 2}));
  EXPECT_EQ(pixel(*destination, 10, 10), positionWord(13, 10));
}

TEST(DisplacementMapFilterTest, HugeScalesGrowTheBoundsToTheLimit) {
  // In "color" mode the bounds grow by the largest move, however large the
  // scale: they reach the coordinate limit, in pixels and in twips, and
  // never shrink (the move was once a 64-bit value that its absolute value
  // and the units per pixel overflowed).
  MapHost host;
  Map map(host, 4, 4, 0x00FF00);  // red 0: a difference of 128
  DisplacementMapFilter f;
  configure(f, map.surface, 1e30f, -1e30f, DisplacementMapFilter::kColor);
  const std::int32_t limit = 0x3FFFFFFF;
  const SRECT input = {0, 10, 0, 10};
  for (const float scale : {1e30f, -1e30f, 3e38f}) {
    f.m_scaleX = scale;
    f.m_scaleY = -scale;
    for (const std::int32_t units : {1, 20}) {
      SRECT out;
      f.outputBounds(input, input, out, units, {});
      EXPECT_EQ(fields(out), fields({-limit, limit, -limit, limit})) << scale << " x " << units;
    }
  }
  // Applying with such a scale places everything beyond the destination.
  filter_test::Scene scene;
  Canvas* source = positions(scene, 4, 4);
  Canvas* destination = scene.canvas(6, 6);
  EXPECT_TRUE(f.apply(source, input, destination, input, input, {}));
  EXPECT_EQ(filter_test::alphaSum(*destination), 0);
}

}  // namespace
