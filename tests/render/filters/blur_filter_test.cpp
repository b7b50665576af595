// The blur filter: margins and bounds, the in-place and temporary paths
// (which must agree), the SWF 9 in-place rule, scaled amounts beyond 254,
// and what it refuses.
#include "render/filters/blur_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "render/filters/box_blur.h"
#include "tests/render/filters/filter_test_support.h"

namespace {

using filter_test::fields;
using filter_test::pixel;

std::unique_ptr<BlurFilter> blur(double x, double y, std::int32_t quality) {
  auto f = std::make_unique<BlurFilter>();
  f->m_blurX = x;
  f->m_blurY = y;
  f->m_quality = quality;
  return f;
}

// The filter over a whole source canvas into a destination canvas of the
// output bounds' size (or `extra` pixels larger on the right and bottom,
// which takes the temporary path).
struct BlurRun {
  BlurRun(filter_test::Scene& scene, Canvas* source, BlurFilter& filter, const FilterScale& scale = {},
          std::int32_t extra = 0) {
    const SRECT whole = {0, source->width, 0, source->height};
    filter.outputBounds(whole, whole, bounds, 1, scale);
    destination = scene.canvas(bounds.xmax - bounds.xmin + extra, bounds.ymax - bounds.ymin + extra);
    ok = filter.apply(source, whole, destination, bounds, whole, scale);
  }
  SRECT bounds{};
  Canvas* destination = nullptr;
  bool ok = false;
};

TEST(BlurFilterTest, MarginsAndBounds) {
  struct Case {
    const char* name;
    double amount;
    std::int32_t quality;
    double scale;
    std::int32_t margin;
  };
  const Case cases[] = {
      {"b4_q1", 4, 1, 1, 2},         // lrint(5) >> 1
      {"b4_q3", 4, 3, 1, 6},         // lrint(1 + 2.7 x 4 = 11.8) = 12
      {"b4_q0", 4, 0, 1, 0},         // lrint(1) >> 1
      {"b6_q1", 6, 1, 1, 3},         // lrint(7) >> 1
      {"b0_q1", 0, 1, 1, 1},         // max(amount', 1)
      {"b4_q1_x2", 4, 1, 2, 4},      // 1 + 3 x 2 = 7: lrint(8) >> 1
      {"b255_q1_x2", 255, 1, 2, 255},// 509: lrint(510) >> 1
      {"negative_q", 4, -4, 1, 0},   // a negative factor never shrinks
  };
  for (const Case& c : cases) {
    auto filter = blur(c.amount, c.amount, c.quality);
    BlurFilter& f = *filter;
    const FilterScale scale{c.scale, c.scale};
    EXPECT_EQ(f.scaledMargins(scale).x, c.margin) << c.name;
    SRECT out;
    f.outputBounds({0, 10, 0, 10}, {0, 10, 0, 10}, out, 20, scale);
    EXPECT_EQ(fields(out), fields({-20 * c.margin, 10 + 20 * c.margin, -20 * c.margin, 10 + 20 * c.margin})) << c.name;
  }
  SRECT empty, out;
  rectSetEmpty(empty);
  blur(4, 4, 1)->outputBounds(empty, empty, out, 1, {});
  EXPECT_TRUE(rectIsEmpty(out));
}

TEST(BlurFilterTest, OpaqueSquareKeepsItsAlphaAndGrows) {
  // Quality 1: the square (at 6..9, 8..11 in the destination) reaches two
  // pixels further on every side. Quality 3: the bounds grow by 6, and the
  // spread stays inside them (the faintest outer parts floor to 0).
  struct Case {
    const char* name;
    std::int32_t quality;
    std::int32_t grow;
  };
  for (const Case& c : {Case{"q1", 1, 2}, Case{"q3", 3, 6}}) {
    filter_test::Scene scene;
    Canvas* source = scene.canvas(16, 16);
    filter_test::fill(*source, {6, 10, 6, 10}, 0xFFFFFFFF);
    auto filter = blur(4, 4, c.quality);
    BlurRun run(scene, source, *filter);
    ASSERT_TRUE(run.ok) << c.name;
    const std::int32_t g = c.grow;
    EXPECT_EQ(fields(run.bounds), fields({-g, 16 + g, -g, 16 + g})) << c.name;
    const SRECT spread = filter_test::alphaBounds(*run.destination);
    if (c.quality == 1) {
      EXPECT_EQ(fields(spread), fields({6, 14, 6, 14})) << c.name;
    } else {
      EXPECT_TRUE(spread.xmin >= 6 && spread.xmax <= 22 && spread.xmin < 12 && spread.xmax > 16) << c.name;
    }
    // Floors lose less than one level per pixel and pass.
    EXPECT_NEAR(double(filter_test::alphaSum(*run.destination)), 16 * 255.0, 2.0 * 64 * c.quality) << c.name;
  }
  // Worked by hand (quality 1, weights 8, 16, 16, 16, 8 over 64 each way):
  // x = 6 of the destination (source 4) takes 8 x 255 / 64 = 31 across,
  // and row 10 (source 8) takes 56 / 64 of that down: 27. x = 7: 95, then
  // 83. The centre: 223, then 195. Premultiplied white stays grey.
  filter_test::Scene scene;
  Canvas* source = scene.canvas(16, 16);
  filter_test::fill(*source, {6, 10, 6, 10}, 0xFFFFFFFF);
  auto f = blur(4, 4, 1);
  BlurRun run(scene, source, *f);
  EXPECT_EQ(pixel(*run.destination, 6, 10), 0x1B1B1B1Bu);
  EXPECT_EQ(pixel(*run.destination, 7, 10), 0x53535353u);
  EXPECT_EQ(pixel(*run.destination, 10, 10), 0xC3C3C3C3u);
  EXPECT_EQ(pixel(*run.destination, 6, 6), 0x03030303u);  // 31 x 8 / 64
}

TEST(BlurFilterTest, InPlaceAndTemporaryPathsAgree) {
  filter_test::Scene scene;
  Canvas* source = scene.canvas(14, 11);
  for (std::int32_t y = 0; y < 11; ++y)
    for (std::int32_t x = 0; x < 14; ++x)
      pixel(*source, x, y) = ((x * 7 + y * 3) % 5 == 0) ? 0xFF00FF00u : ((x + y) % 4 == 0 ? 0x80402010u : 0u);
  auto filter = blur(3.5, 2.25, 2);
  BlurFilter& f = *filter;
  BlurRun inPlace(scene, source, f);
  BlurRun temporary(scene, source, f, {}, 3);
  ASSERT_TRUE(inPlace.ok && temporary.ok);
  for (std::int32_t y = 0; y < inPlace.destination->height; ++y)
    for (std::int32_t x = 0; x < inPlace.destination->width; ++x)
      ASSERT_EQ(pixel(*inPlace.destination, x, y), pixel(*temporary.destination, x, y)) << x << "," << y;
  // Beyond the output bounds the larger destination is left transparent.
  EXPECT_EQ(pixel(*temporary.destination, inPlace.destination->width + 1, 2), 0u);

  // One canvas as source and destination gives what two canvases give.
  Canvas* same = scene.canvas(20, 20);
  Canvas* other = scene.canvas(20, 20);
  for (Canvas* c : {same, other}) filter_test::fill(*c, {5, 12, 7, 9}, 0xFF808080);
  const SRECT whole = {0, 20, 0, 20};
  ASSERT_TRUE(f.apply(same, whole, same, whole, whole, {}));
  Canvas* target = scene.canvas(20, 20);
  ASSERT_TRUE(f.apply(other, whole, target, whole, whole, {}));
  for (std::int32_t y = 0; y < 20; ++y)
    for (std::int32_t x = 0; x < 20; ++x) ASSERT_EQ(pixel(*same, x, y), pixel(*target, x, y)) << x << "," << y;
}

TEST(BlurFilterTest, NoBlurCopiesAndOneAxisBlursAlone) {
  filter_test::Scene scene;
  Canvas* source = scene.canvas(8, 8);
  filter_test::fill(*source, {2, 5, 3, 4}, 0xC0102030);
  for (const auto& [x, y, q] : {std::tuple{1.0, 1.0, 1}, std::tuple{4.0, 4.0, 0}, std::tuple{1.000001, 0.5, 3}}) {
    auto f = blur(x, y, q);
    BlurRun run(scene, source, *f);
    ASSERT_TRUE(run.ok);
    const std::int32_t m = f->scaledMargins({}).x;
    for (std::int32_t y = 0; y < 8; ++y)
      for (std::int32_t x = 0; x < 8; ++x) ASSERT_EQ(pixel(*run.destination, x + m, y + m), pixel(*source, x, y));
  }
  // blurX 0: the horizontal pass copies; only rows spread.
  auto filter = blur(0, 8, 1);
  BlurFilter& vertical = *filter;
  BlurRun run(scene, source, vertical);
  ASSERT_TRUE(run.ok);
  const SRECT spread = filter_test::alphaBounds(*run.destination);
  const std::int32_t mx = vertical.scaledMargins({}).x, my = vertical.scaledMargins({}).y;
  EXPECT_EQ(spread.xmin, 2 + mx);
  EXPECT_EQ(spread.xmax, 5 + mx);
  EXPECT_LT(spread.ymin, 3 + my);
  EXPECT_GT(spread.ymax, 4 + my);
}

TEST(BlurFilterTest, OlderContentBlursInPlaceAtHalfTheRectangle) {
  // Blur 20 over a 10-pixel source: margins 10, a 30-pixel destination.
  // SWF 9 blurs it in place, each pass limited to 15 (half of 30); SWF 10
  // takes the temporary canvas, wide enough for the whole 20.
  std::vector<std::uint32_t> results[2];
  for (const std::int32_t version : {9, 10}) {
    filter_test::Scene scene;
    scene.player.version = version;
    Canvas* source = scene.canvas(10, 10);
    filter_test::fill(*source, {4, 6, 0, 10}, 0xFFFFFFFF);
    auto f = blur(20, 1, 1);
    BlurRun run(scene, source, *f);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.destination->height, 12) << "blurY 1: margins of 1";
    for (std::int32_t x = 0; x < 30; ++x) results[version - 9].push_back(pixel(*run.destination, x, 5));
  }
  // The SWF 9 row is the pass with 15 over the copied row.
  std::vector<std::uint32_t> row(30, 0), expected(30, 0);
  row[14] = row[15] = 0xFFFFFFFF;
  blurRows32(reinterpret_cast<const std::uint8_t*>(row.data()), 120, reinterpret_cast<std::uint8_t*>(expected.data()),
             4, 30, 1, 15.0, 1);
  EXPECT_EQ(results[0], expected);
  EXPECT_NE(results[1], expected);
}

TEST(BlurFilterTest, ScaledAmountsBeyond254BlurAs254) {
  // 255 at scale 2 (509) and 128 at scale 2 (255) both blur by 254 in the
  // passes; their bounds grow by 255 and 128 pixels.
  std::vector<std::uint32_t> columns[2];
  const double amounts[2] = {255, 128};
  const std::int32_t margins[2] = {255, 128};
  for (int i = 0; i < 2; ++i) {
    filter_test::Scene scene;
    Canvas* source = scene.canvas(6, 4);
    filter_test::fill(*source, {2, 4, 0, 4}, 0xFF0000FF);
    auto f = blur(amounts[i], 1, 1);
    const FilterScale scale{2, 1};
    ASSERT_EQ(f->scaledMargins(scale).x, margins[i]);
    BlurRun run(scene, source, *f, scale);
    ASSERT_TRUE(run.ok);
    for (std::int32_t x = 0; x < 6 + 2 * 128; ++x) columns[i].push_back(pixel(*run.destination, x + margins[i] - 128, 1));
  }
  EXPECT_EQ(columns[0], columns[1]);
}

TEST(BlurFilterTest, RefusalsAndUnrenderedFormats) {
  filter_test::Scene scene;
  Canvas* source = scene.canvas(10, 10);
  filter_test::fill(*source, {3, 6, 3, 6}, 0xFFFFFFFF);
  auto filter = blur(6, 6, 2);
  BlurFilter& f = *filter;
  // The temporary canvas is refused by the player's size rule.
  scene.player.maxSide = 12;
  const SRECT whole = {0, 10, 0, 10};
  SRECT out;
  f.outputBounds(whole, whole, out, 1, {});
  Canvas* larger = scene.canvas(40, 40);
  EXPECT_FALSE(f.apply(source, whole, larger, out, whole, {}));
  EXPECT_EQ(filter_test::alphaSum(*larger), 0) << "nothing drawn";
  scene.player.maxSide = 0;
  // A 16-bit destination is left untouched.
  Canvas* sixteen = scene.canvas(20, 20, kCanvasRgb555);
  std::vector<std::uint8_t> before(sixteen->pixels, sixteen->pixels + sixteen->rowBytes * 20);
  EXPECT_TRUE(f.applyToSurface(source, whole, sixteen, whole, whole, {}, nullptr, nullptr));
  EXPECT_EQ(std::vector<std::uint8_t>(sixteen->pixels, sixteen->pixels + sixteen->rowBytes * 20), before);
  // An opaque source into a premultiplied destination goes through a
  // converted copy and blurs the same as a premultiplied source.
  Canvas* opaque = scene.canvas(10, 10, kCanvasRgb32Opaque);
  filter_test::fill(*opaque, whole, 0xFF000000);
  filter_test::fill(*opaque, {3, 6, 3, 6}, 0xFFFFFFFF);
  Canvas* premultiplied = scene.canvas(10, 10);
  filter_test::fill(*premultiplied, whole, 0xFF000000);
  filter_test::fill(*premultiplied, {3, 6, 3, 6}, 0xFFFFFFFF);
  Canvas* a = scene.canvas(10, 10);
  Canvas* b = scene.canvas(10, 10);
  f.applyToSurface(opaque, whole, a, whole, whole, {}, nullptr, nullptr);
  f.applyToSurface(premultiplied, whole, b, whole, whole, {}, nullptr, nullptr);
  for (std::int32_t y = 0; y < 10; ++y)
    for (std::int32_t x = 0; x < 10; ++x) ASSERT_EQ(pixel(*a, x, y), pixel(*b, x, y));
  EXPECT_NE(pixel(*a, 2, 4), 0xFF000000u) << "blurred";
}

TEST(BlurFilterTest, RectanglesAtTheCoordinateLimit) {
  // A source area far beyond the source's bounds is transparent, whatever
  // the rectangles' sizes: the destination, which covers the whole canvas,
  // ends cleared. (The source area's far edge was once the sum of two
  // 32-bit coordinates, which overflowed and left the old pixels.)
  filter_test::Scene scene;
  Canvas* source = scene.canvas(8, 6);
  filter_test::fill(*source, {0, 8, 0, 6}, 0xFFFFFFFF);
  Canvas* destination = scene.canvas(6, 5);
  filter_test::fill(*destination, {0, 6, 0, 5}, 0xFF804020);
  auto filter = blur(4, 4, 1);
  const std::int32_t limit = 0x3FFFFFFF;
  const SRECT far = {limit - 3, limit, limit - 3, limit};
  const SRECT everything = {-limit, limit, -limit, limit};
  EXPECT_TRUE(filter->apply(source, far, destination, everything, {0, 8, 0, 6}, {}));
  EXPECT_EQ(filter_test::alphaSum(*destination), 0);
}

}  // namespace
