#include "render/bitmap/bitmap_pixel_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "player/core/bitmap_size_limit.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "tests/render/render_test_support.h"

namespace {

class PixelOpsHost : public BitmapSurfaceHost {
 public:
  bool isBitmapSizeAllowed(std::int32_t w, std::int32_t h) const override { return isBitmapSizeWithinLargestLimit(w, h); }
  Canvas* createCanvas(std::int32_t w, std::int32_t h, std::int32_t format, std::uint32_t) override {
    return new render_test::MemoryCanvas(w, h, format);
  }
};

std::unique_ptr<BitmapDataSurface> makeSurface(PixelOpsHost& host, std::int32_t w, std::int32_t h, bool transparent,
                                               std::uint32_t fill) {
  auto s = std::make_unique<BitmapDataSurface>(&host);
  s->init(w, h, transparent, fill);
  return s;
}

TEST(BitmapPixelOpsTest, DissolveVisitsEveryPixelOncePerCycle) {
  PixelOpsHost host;
  auto s = makeSurface(host, 4, 4, false, 0);
  // Same canvas: the fill colour goes in, (0, 0) first, then 15 others.
  const std::int32_t seed = canvasPixelDissolve(s->canvas(), {0, 4, 0, 4}, s->canvas(), {0, 0}, 0, 15, 0xFFFFFF);
  for (std::int32_t y = 0; y < 4; ++y)
    for (std::int32_t x = 0; x < 4; ++x) EXPECT_EQ(s->getPixel32(x, y), 0xFFFFFFFFu) << x << "," << y;
  // Seed 0 started at the tap mask 0xC; 15 steps of the 4-bit sequence
  // return to it.
  EXPECT_EQ(seed, 0xC);
  // Counting visits on a fresh source: each pixel written once by 15 + (0, 0).
  auto source = makeSurface(host, 4, 4, false, 0);
  for (std::int32_t y = 0; y < 4; ++y)
    for (std::int32_t x = 0; x < 4; ++x) source->setPixel32(x, y, std::uint32_t(y * 4 + x));
  auto target = makeSurface(host, 4, 4, false, 0x777777);
  std::int32_t next = canvasPixelDissolve(source->canvas(), {0, 4, 0, 4}, target->canvas(), {0, 0}, 0, 7, 0);
  std::int32_t copied = 0;
  for (std::int32_t i = 0; i < 16; ++i) copied += target->getPixel32(i % 4, i / 4) != 0xFF777777u;
  EXPECT_EQ(copied, 8);  // (0, 0) and seven more
  next = canvasPixelDissolve(source->canvas(), {0, 4, 0, 4}, target->canvas(), {0, 0}, next, 8, 0);
  for (std::int32_t i = 0; i < 16; ++i) EXPECT_EQ(target->getPixel32(i % 4, i / 4), 0xFF000000u | std::uint32_t(i));

  // A width or height of 1 writes nothing and keeps the seed; a 16-bit
  // destination is refused.
  auto thin = makeSurface(host, 1, 8, false, 0);
  EXPECT_EQ(canvasPixelDissolve(thin->canvas(), {0, 1, 0, 8}, thin->canvas(), {0, 0}, 99, 5, 0xFFFFFF), 99);
  EXPECT_EQ(thin->getPixel32(0, 0), 0xFF000000u);
  render_test::MemoryCanvas sixteen(4, 4, kCanvasRgb555);
  EXPECT_EQ(canvasPixelDissolve(s->canvas(), {0, 4, 0, 4}, &sixteen, {0, 0}, 5, 5, 0), 5);
  // A seed whose next state would be 0 ends instead of spinning.
  (void)canvasPixelDissolve(s->canvas(), {0, 4, 0, 4}, s->canvas(), {0, 0}, 2 * 0xC + 1, 100000, 0);
  // A source of another format is read through a copy in the destination's
  // format: composited over a new (white) memory canvas.
  auto transparent = makeSurface(host, 4, 4, true, 0x80FF0000);
  auto opaque = makeSurface(host, 4, 4, false, 0);
  (void)canvasPixelDissolve(transparent->canvas(), {-1, 4, 0, 4}, opaque->canvas(), {0, 0}, 0, 15, 0);
  EXPECT_EQ(opaque->getPixel32(0, 0), 0xFF000000u);  // left of the clipped source
  EXPECT_EQ(opaque->getPixel32(1, 0), 0xFFFF7F7Fu);
}

TEST(BitmapPixelOpsTest, FloodFill) {
  PixelOpsHost host;
  // A ring of walls with a gap: the fill reaches inside and out, not past walls.
  const char* rows[] = {
      "..........",
      ".#######..",
      ".#.....#..",
      ".#.###.#..",
      ".#.#.#.#..",
      ".#.###.#..",
      ".#........",
      ".#########",
  };
  auto s = makeSurface(host, 10, 8, false, 0);
  for (std::int32_t y = 0; y < 8; ++y)
    for (std::int32_t x = 0; x < 10; ++x) s->setPixel32(x, y, rows[y][x] == '#' ? 0xFFFFFF : 0);
  SRECT changed;
  ASSERT_TRUE(canvasFloodFill(s->canvas(), {0, 10, 0, 8}, 2, 2, 0xFF0000FF, changed));
  for (std::int32_t y = 0; y < 8; ++y) {
    for (std::int32_t x = 0; x < 10; ++x) {
      const bool enclosed = x == 4 && y == 4;
      const std::uint32_t expected = rows[y][x] == '#' ? 0xFFFFFFFF : enclosed ? 0xFF000000 : 0xFF0000FF;
      EXPECT_EQ(s->getPixel32(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(render_test::rectFields(changed), (std::vector<std::int32_t>{0, 10, 0, 8}));
  EXPECT_FALSE(canvasFloodFill(s->canvas(), {0, 10, 0, 8}, 2, 2, 0xFF0000FF, changed));  // already that colour
  EXPECT_FALSE(canvasFloodFill(s->canvas(), {0, 10, 0, 8}, 3, 8, 0xFF00FF00, changed));  // y = height
  // A large open area fills whole.
  auto big = makeSurface(host, 300, 200, false, 0);
  ASSERT_TRUE(canvasFloodFill(big->canvas(), {0, 300, 0, 200}, 150, 100, 0xFF00FF00, changed));
  EXPECT_EQ(big->getPixel32(299, 199), 0xFF00FF00u);
  EXPECT_EQ(big->getPixel32(0, 0), 0xFF00FF00u);
}

// The fill reaches rows above its start through the start column and the
// columns next to it: vertical corridors 1 to 4 wide filled from their
// middle, and pockets above the start on either side of a wall.
TEST(BitmapPixelOpsTest, FloodFillGoesUpThroughNarrowPassages) {
  struct Case {
    const char* name;
    std::vector<const char*> rows;  // '.' to fill, '#' wall, 'S' the start
  };
  const Case cases[] = {
      {"corridor 1 wide", {"#.#", "#.#", "#S#", "#.#", "#.#"}},
      {"corridor 2 wide", {"#..#", "#..#", "#S.#", "#..#"}},
      {"corridor 3 wide", {"#...#", "#...#", "#.S.#", "#...#"}},
      {"corridor 4 wide", {"#....#", "#....#", "#.S..#", "#....#"}},
      {"pockets beside a wall above", {"#.#.#", "#.#.#", "#.S.#", "#####"}},
      {"start on the top row", {"#S.#", "#..#"}},
  };
  PixelOpsHost host;
  for (const Case& c : cases) {
    const auto height = std::int32_t(c.rows.size());
    const auto width = std::int32_t(std::strlen(c.rows[0]));
    auto s = makeSurface(host, width, height, false, 0);
    SPOINT start = {0, 0};
    for (std::int32_t y = 0; y < height; ++y)
      for (std::int32_t x = 0; x < width; ++x) {
        s->setPixel32(x, y, c.rows[y][x] == '#' ? 0xFFFFFF : 0);
        if (c.rows[y][x] == 'S') start = {x, y};
      }
    SRECT changed;
    ASSERT_TRUE(canvasFloodFill(s->canvas(), {0, width, 0, height}, start.x, start.y, 0xFF0000FF, changed)) << c.name;
    for (std::int32_t y = 0; y < height; ++y)
      for (std::int32_t x = 0; x < width; ++x)
        EXPECT_EQ(s->getPixel32(x, y), c.rows[y][x] == '#' ? 0xFFFFFFFFu : 0xFF0000FFu) << c.name << " " << x << "," << y;
  }
}

TEST(BitmapPixelOpsTest, ChannelMergePaletteThresholdAndColourWrite) {
  PixelOpsHost host;
  auto source = makeSurface(host, 2, 2, false, 0x102030);
  auto destination = makeSurface(host, 2, 2, false, 0x405060);
  destination->merge(source->canvas(), {0, 2, 0, 2}, {0, 0}, 256, 0, 128, 0);
  EXPECT_EQ(destination->getPixel32(0, 0), 0xFF105048u);

  auto alpha = makeSurface(host, 2, 2, true, 0x80FFFFFF);
  auto opaque = makeSurface(host, 2, 2, false, 0x000000);
  opaque->copyChannel(alpha->canvas(), {0, 2, 0, 2}, {0, 0}, 8, 8);
  EXPECT_EQ(opaque->getPixel32(1, 1), 0xFF000000u);  // alpha into an opaque bitmap: still opaque
  opaque->copyChannel(alpha->canvas(), {0, 2, 0, 2}, {0, 0}, 8, 1);
  EXPECT_EQ(opaque->getPixel32(1, 1), 0xFF800000u);
  auto translucent = makeSurface(host, 2, 2, true, 0xFF000000);
  translucent->copyChannel(alpha->canvas(), {0, 2, 0, 2}, {0, 0}, 8, 8);
  EXPECT_EQ(translucent->getPixel32(0, 0) >> 24, 0x80u);

  // Terms are added, not OR-ed: 0x10 of red plus a green term of 0x180000.
  std::vector<std::uint32_t> green(256, 0x00180000);
  auto mapped = makeSurface(host, 2, 2, false, 0);
  source->paletteMap(mapped->canvas(), {0, 2, 0, 2}, {0, 0}, nullptr, green.data(), nullptr, nullptr);
  EXPECT_EQ(mapped->getPixel32(0, 0), 0xFF280030u);
  const std::vector<std::uint32_t> red(256, 0x00FF0000);
  auto saturated = makeSurface(host, 2, 2, false, 0);
  auto bright = makeSurface(host, 2, 2, false, 0x204060);
  bright->paletteMap(saturated->canvas(), {0, 2, 0, 2}, {0, 0}, red.data(), nullptr, nullptr, nullptr);
  EXPECT_EQ(saturated->getPixel32(1, 0), 0xFFFF4060u);

  auto levels = makeSurface(host, 4, 1, true, 0);
  levels->setPixel32(0, 0, 0x80FFFFFF);
  levels->setPixel32(1, 0, 0x80000000);
  levels->setPixel32(2, 0, 0xFF000000);
  auto out = makeSurface(host, 4, 1, true, 0);
  EXPECT_EQ(levels->threshold(out->canvas(), {0, 4, 0, 1}, {0, 0}, 0x80000000, 0xFF00FF00, 0xFF000000, 2, false), 2u);
  EXPECT_EQ(out->getPixel32(1, 0), 0xFF00FF00u);
  EXPECT_EQ(out->getPixel32(2, 0), 0u);
  EXPECT_EQ(levels->threshold(out->canvas(), {0, 4, 0, 1}, {0, 0}, 0x80000000, 0xFF0000FF, 0xFF000000, 5, true), 3u);
  EXPECT_EQ(out->getPixel32(3, 0), 0u);  // failed, copied from the source
  EXPECT_EQ(levels->threshold(out->canvas(), {0, 4, 0, 1}, {0, 0}, 0, 0, 0, 6, true), 0u);
  // Into an opaque canvas every word keeps alpha 0xFF: the colour set and
  // the source copied.
  auto opaqueOut = makeSurface(host, 4, 1, false, 0x123456);
  EXPECT_EQ(levels->threshold(opaqueOut->canvas(), {0, 4, 0, 1}, {0, 0}, 0x80000000, 0x4000FF00, 0xFF000000, 2, true),
            2u);
  for (std::int32_t x = 0; x < 4; ++x) EXPECT_EQ(opaqueOut->pixelAt(x, 0) >> 24, 0xFFu) << x;
  EXPECT_EQ(opaqueOut->getPixel32(0, 0), 0xFF00FF00u);

  auto keep = makeSurface(host, 1, 1, true, 0x40FFFFFF);
  keep->setPixelRGB(0, 0, 0x00FF00);
  EXPECT_EQ(keep->pixelAt(0, 0) >> 24, 0x40u);
  EXPECT_EQ(keep->pixelAt(0, 0) & 0xFFFFFF, 0x004000u);
}

TEST(PerlinNoiseTest, DeterministicChannelsAndModes) {
  PixelOpsHost host;
  const double offsets[4] = {0, 0, 0, 0};
  const auto render = [&](bool transparent, std::int32_t seed, std::uint32_t channels, bool grey, bool fractal,
                          std::int32_t octaves = 3, bool stitch = false, std::int32_t width = 16) {
    auto s = makeSurface(host, width, 8, transparent, 0);
    EXPECT_TRUE(s->perlinNoise({0, width, 0, 8}, 30, 20, octaves, seed, stitch, fractal, channels, grey, offsets, offsets));
    std::vector<std::uint32_t> pixels;
    for (std::int32_t y = 0; y < 8; ++y)
      for (std::int32_t x = 0; x < width; ++x) pixels.push_back(s->pixelAt(x, y));
    return pixels;
  };
  EXPECT_EQ(render(false, 5, 7, false, true), render(false, 5, 7, false, true));
  EXPECT_EQ(render(false, 0, 7, false, true), render(false, 1, 7, false, true));
  EXPECT_NE(render(false, 2, 7, false, true), render(false, 1, 7, false, true));
  for (std::uint32_t p : render(false, 9, 0, true, true)) {
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_EQ(p >> 16 & 0xFF, p & 0xFF);
    EXPECT_EQ(p >> 8 & 0xFF, p & 0xFF);
  }
  // Blue alone uses gradient table 0, as red alone does.
  const auto blue = render(false, 4, 4, false, false);
  const auto red = render(false, 4, 1, false, false);
  for (std::size_t i = 0; i < blue.size(); ++i) {
    EXPECT_EQ(blue[i] & 0xFFFF0000, 0xFF000000u);
    EXPECT_EQ(blue[i] & 0xFF, red[i] >> 16 & 0xFF);
  }
  for (std::uint32_t p : render(false, 3, 0, false, true)) EXPECT_EQ(p, 0xFF000000u);
  for (std::uint32_t p : render(true, 3, 15, false, true, 0)) EXPECT_EQ(p, 0x7F7F7F7Fu);
  for (std::uint32_t p : render(false, 3, 7, false, false, 0)) EXPECT_EQ(p, 0xFF000000u);
  for (std::uint32_t p : render(true, 8, 15, false, true)) {
    const std::uint32_t a = p >> 24;
    EXPECT_LE(p >> 16 & 0xFF, a);
    EXPECT_LE(p >> 8 & 0xFF, a);
    EXPECT_LE(p & 0xFF, a);
  }
  // Stitching moves the frequency to one that tiles the rectangle.
  EXPECT_NE(render(false, 6, 7, false, true, 1, true, 64), render(false, 6, 7, false, true, 1, false, 64));
}

// Each stitched octave doubles the tiling period: past 30 octaves it leaves
// 32 bits, past 62 any 64-bit width. Many octaves stay defined (the
// sanitizer build checks) and the first octaves still decide the picture.
TEST(PerlinNoiseTest, StitchingThroughManyOctaves) {
  PixelOpsHost host;
  std::vector<double> offsets(100, 0.0);
  const auto render = [&](std::int32_t octaves) {
    auto s = makeSurface(host, 16, 8, false, 0);
    EXPECT_TRUE(s->perlinNoise({0, 16, 0, 8}, 30, 20, octaves, 7, true, true, 7, false, offsets.data(), offsets.data()));
    std::vector<std::uint32_t> pixels;
    for (std::int32_t y = 0; y < 8; ++y)
      for (std::int32_t x = 0; x < 16; ++x) pixels.push_back(s->pixelAt(x, y));
    return pixels;
  };
  EXPECT_EQ(render(40), render(100)) << "octaves this far down add less than one level";
  EXPECT_NE(render(100), render(1));
}

}  // namespace
