// The rasteriser's fast span, sampling and writing paths against the literal
// per-pixel ones (RRasterizer::m_literalPaths): random scenes of overlapping
// shapes (lines, curves, circles, rectangles under both fill rules) filled
// with solid colours of every alpha, gradients of every style and spread
// through random matrices, and bitmap fills (opaque and transparent,
// clipped and repeated, smoothed or not, scaled, flipped and rotated,
// with and without colour transforms), painted over random target bytes in
// every paintable format, anti-alias factor and content version, on small
// targets and on ones wider than the span buffers. Both paintings must
// agree in every byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "gc/arm_numeric.h"
#include "render/bitmap/pixel_lanes.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/raster/r_color.h"
#include "render/raster/span_painters.h"
#include "tests/render/raster/raster_test_support.h"

namespace {

using raster_test::Paint;

struct SceneSettings {
  std::int32_t format, antialias, version, quality;
  bool opaqueSolids;  // every fill an opaque solid colour (the simple-row path)
  bool oneFill;       // every shape filled with the same one of them
  bool wide;          // a target wider than the span buffers
};

class RandomScene {
 public:
  RandomScene(std::uint32_t seed, const SceneSettings& settings) : m_random(seed), m_settings(settings) {}

  // Makes the scene in p (the same one for the same seed and settings).
  void build(Paint& p) {
    const std::int32_t f = m_settings.antialias;
    const std::int32_t width = p.canvas.width * f, height = p.canvas.height * f;
    const std::int32_t shapes = between(1, m_settings.opaqueSolids ? 12 : 6);
    RColor* shared = nullptr;
    for (std::int32_t s = 0; s < shapes; ++s) {
      RColor* fill = shared != nullptr ? shared : makeFill(p, between(1, 8));
      if (m_settings.oneFill) shared = fill;
      const std::uint8_t rule = between(0, 1) != 0 ? kFillRuleNonZero : kFillRuleEvenOdd;
      switch (between(0, 3)) {
        case 0: {
          std::vector<SPOINT> points;
          for (std::int32_t i = between(3, 7); i > 0; --i) {
            points.push_back({between(-2 * f, width + 2 * f), between(-2 * f, height + 2 * f)});
          }
          p.scene.polygon(fill, points, rule);
          break;
        }
        case 1:
          p.scene.circle(fill, between(0, width), between(0, height), between(f, width / 2), rule);
          break;
        case 2: {
          // Pixel-aligned or not: aligned rectangles take the band path.
          const std::int32_t snap = between(0, 1) != 0 ? f : 1;
          const std::int32_t x0 = between(-f, width) / snap * snap, y0 = between(-f, height) / snap * snap;
          const std::int32_t x1 = x0 + between(1, width) / snap * snap + snap;
          const std::int32_t y1 = y0 + between(1, height) / snap * snap + snap;
          p.scene.rect(fill, x0, y0, x1, y1, rule);
          break;
        }
        default: {
          // A curved wedge.
          const SPOINT a{between(0, width), between(0, height)}, b{between(0, width), between(0, height)};
          p.scene.curve(fill, a.x, a.y, between(-width / 2, width * 3 / 2), between(0, height), b.x, b.y, rule);
          p.scene.line(fill, b.x, b.y, a.x, a.y, rule);
          break;
        }
      }
      p.shape({fill});
    }
  }

 private:
  std::int32_t between(std::int32_t lo, std::int32_t hi) {
    return lo + std::int32_t(m_random() % std::uint32_t(hi - lo + 1));
  }

  std::uint32_t randomAlpha() {
    switch (between(0, 3)) {
      case 0:
        return 0;
      case 1:
        return std::uint32_t(between(1, 254));
      default:
        return 255;
    }
  }

  RColor* makeFill(Paint& p, std::int32_t depth) {
    if (m_settings.opaqueSolids) return p.scene.solid(p.raster, 0xFF000000u | (m_random() & 0xFFFFFF), depth);
    switch (between(0, 3)) {
      case 0:
        return p.scene.solid(p.raster, randomAlpha() << 24 | (m_random() & 0xFFFFFF), depth);
      case 1:
        return gradientFill(p, depth);
      default:
        return bitmapFill(p, depth);
    }
  }

  RColor* gradientFill(Paint& p, std::int32_t depth) {
    GradientRecord g{};
    g.count = std::uint8_t(between(1, 5));
    std::int32_t ratio = 0;
    for (std::int32_t i = 0; i < g.count; ++i) {
      ratio = std::min(255, ratio + between(0, 120));
      g.ratios[i] = std::uint8_t(ratio);
      g.colours[i] = (between(0, 2) != 0 ? 0xFF000000u : randomAlpha() << 24) | (m_random() & 0xFFFFFF);
    }
    const std::uint8_t spreads[] = {kSpreadPad, kSpreadReflect, kSpreadRepeat};
    RColor* fill = p.scene.fill(p.raster, depth);
    const bool linear = between(0, 1) != 0;
    fill->setGradientFill(ColorTransform{}, linear, std::uint8_t(spreads[between(0, 2)] | between(0, 1)),
                          linear || between(0, 1) != 0 ? 0 : between(-255, 255), MATRIX{}, g);
    // Device pixels x 256 to the gradient square (+-2^22): from about a
    // pixel to the whole target across it, at any angle.
    const double scale = std::ldexp(1.0, between(22, 30)) * (0.5 + (m_random() % 1000) / 1000.0);
    const double angle = (m_random() % 6284) / 1000.0, squeeze = between(0, 3) == 0 ? 0.3 : 1.0;
    MATRIX& m = fill->gradientFill()->deviceMatrix;
    m = MATRIX{};
    m._fixed = {std::int32_t(scale * std::cos(angle)), std::int32_t(scale * std::sin(angle)),
                std::int32_t(-scale * squeeze * std::sin(angle)), std::int32_t(scale * squeeze * std::cos(angle))};
    if (between(0, 4) == 0) m._fixed.a = between(0, 255);  // the constant-colour span
    // Far across a wide target the offset saturates, as the device's
    // conversion does.
    m.tx = vmpi::armToInt32(-between(0, p.canvas.width) * (scale / 256));
    m.ty = vmpi::armToInt32(-between(0, p.canvas.height) * (scale / 256));
    return fill;
  }

  RColor* bitmapFill(Paint& p, std::int32_t depth) {
    auto bitmap = std::make_unique<SBitmapCore>();
    const std::int32_t w = between(1, 12), h = between(1, 12);
    EXPECT_TRUE(bitmap->allocBits(kBitmapArgb32, w, h, nullptr, false, true));
    bitmap->m_transparent = between(0, 1) != 0;
    for (std::int32_t y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(bitmap->m_bits + std::ptrdiff_t(bitmap->m_rowBytes) * y);
      for (std::int32_t x = 0; x < w; ++x) {
        std::uint32_t word = m_random();
        if (!bitmap->m_transparent) {
          word |= 0xFF000000u;
        } else if (between(0, 2) != 0) {  // premultiplied; otherwise any bytes
          const std::uint32_t a = randomAlpha();
          const auto scale = [a](std::uint32_t c) { return c * a / 255; };
          word = a << 24 | scale((word >> 16) & 0xFF) << 16 | scale((word >> 8) & 0xFF) << 8 | scale(word & 0xFF);
        }
        row[x] = word;
      }
    }
    // Device pixels to bitmap pixels (16.16): scales from an eighth to four
    // times, either sign, axis-aligned or rotated, any offset.
    const std::int32_t scales[] = {0x2000, 0x4000, 0x5555, 0x8000, 0xC000, 0x10000, 0x18000, 0x20000, 0x40000};
    const std::int32_t sx = scales[between(0, 8)] * (between(0, 4) == 0 ? -1 : 1);
    const std::int32_t sy = between(0, 1) != 0 ? sx : scales[between(0, 8)];
    MATRIX m;
    if (between(0, 2) == 0) {
      const double angle = (m_random() % 6284) / 1000.0;
      m._fixed = {std::int32_t(sx * std::cos(angle)), std::int32_t(sx * std::sin(angle)),
                  std::int32_t(-sy * std::sin(angle)), std::int32_t(sy * std::cos(angle))};
    } else {
      m._fixed = {sx, 0, 0, sy};
    }
    m.tx = between(-8 << 16, 8 << 16);
    m.ty = between(-8 << 16, 8 << 16);
    if (between(0, 3) == 0) {
      m.tx &= ~0xFFFF;
      m.ty &= ~0xFFFF;
    }
    ColorTransform transform;
    if (between(0, 4) == 0) {
      transform.aa = std::int16_t(between(0, 256));
      transform.rb = std::int16_t(between(-64, 64));
      transform.updateFlags();
    }
    RColor* fill = p.scene.fill(p.raster, depth);
    fill->setBitmapFill(transform, bitmap.get(), m, between(0, 1) != 0, between(0, 3) != 0);
    m_bitmaps.push_back(std::move(bitmap));
    return fill;
  }

  std::mt19937 m_random;
  SceneSettings m_settings;
  std::vector<std::unique_ptr<SBitmapCore>> m_bitmaps;
};

// Paints the scene of `seed` over random target bytes, through the fast or
// the literal paths, and returns the target's bytes.
std::vector<std::uint8_t> paintScene(std::uint32_t seed, const SceneSettings& settings, bool literal) {
  Paint p(settings.wide ? 700 : 37, settings.wide ? 4 : 29, settings.format, settings.antialias, settings.version);
  std::mt19937 background(seed ^ 0x5EED);
  const std::size_t bytes = std::size_t(p.canvas.rowBytes) * std::size_t(p.canvas.height);
  for (std::size_t i = 0; i < bytes; ++i) p.canvas.pixels[i] = std::uint8_t(background());
  p.raster.m_quality = settings.quality;
  p.raster.m_literalPaths = literal ? 1 : 0;
  RandomScene scene(seed, settings);
  scene.build(p);
  p.run();
  return {p.canvas.pixels, p.canvas.pixels + bytes};
}

TEST(FastPathsTest, RandomScenesPaintTheSamePixelsAsTheLiteralPaths) {
  const std::int32_t formats[] = {kCanvasArgb32Premultiplied, kCanvasRgb32Opaque, kCanvasRgb555, kCanvasRgb24};
  std::uint32_t seed = 1;
  for (const std::int32_t format : formats) {
    for (const std::int32_t antialias : {1, 2, 4}) {
      for (const std::int32_t version : {7, 10}) {
        for (const std::int32_t quality : {0, 1, 5}) {
          for (int i = 0; i < 16; ++i, ++seed) {
            const SceneSettings settings{format, antialias, version, quality, i % 4 == 0, i % 8 == 0, i % 3 == 2};
            const std::vector<std::uint8_t> fast = paintScene(seed, settings, false);
            const std::vector<std::uint8_t> literal = paintScene(seed, settings, true);
            ASSERT_EQ(fast.size(), literal.size());
            const auto differs = std::mismatch(fast.begin(), fast.end(), literal.begin());
            ASSERT_TRUE(differs.first == fast.end())
                << "seed " << seed << " format " << format << " antialias " << antialias << " version " << version
                << " quality " << quality << (settings.opaqueSolids ? " opaque solids" : "")
                << (settings.oneFill ? " one fill" : "") << (settings.wide ? " wide" : "")
                << ": first difference at byte " << (differs.first - fast.begin());
          }
        }
      }
    }
  }
}

// A placed picture: a clipped, unsmoothed bitmap fill read one bitmap pixel
// a device pixel, whose spans the 32-bit targets copy from the bitmap's
// rows, against the literal paths. Whole and fractional offsets from far
// left of and above the bitmap to past its right and bottom (the border
// pixels repeated), bitmaps of one pixel and wider than a span, opaque
// bitmaps whose words hold any alpha (forced opaque where written) and a
// transparent one, on targets with and without alpha, content versions
// with and without the sampling offset, aliased and anti-aliased, spans cut
// by an opaque and a translucent bar above, by the canvas's sides and by a
// lock rectangle inside it, an offset whose 16.16 positions leave the
// 32-bit range, and the bitmap painted over its own pixels (the canvas's
// memory).
TEST(FastPathsTest, PlacedPictureSpansPaintTheSamePixelsAsTheLiteralPaths) {
  struct Case {
    const char* name;
    std::int32_t bitmapWidth, bitmapHeight;  // 0: the canvas itself
    std::int32_t tx, ty;                     // device to bitmap, 16.16
    bool transparent, lockInside;
  };
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const Case cases[] = {
      {"aligned at the origin", 40, 20, 0, 0, false, false},
      {"whole offset inside", 40, 20, 3 << 16, 2 << 16, false, false},
      {"fractional offset", 40, 20, (5 << 16) + 0x8000, (1 << 16) + 0x1234, false, false},
      {"left of and above the bitmap", 40, 20, -(9 << 16) - 0x4000, -(4 << 16), false, false},
      {"past the right and bottom", 12, 6, 2 << 16, 3 << 16, false, false},
      {"one pixel", 1, 1, -(2 << 16), 0x7FFF, false, false},
      {"wider than a span", 600, 3, -(40 << 16) + 0xFFFF, 0, false, false},
      {"inside a lock rectangle", 600, 20, -(3 << 16), -(1 << 16), false, true},
      {"past the 32-bit range", 40, 20, kMax - (300 << 16), 0, false, false},
      {"transparent", 40, 20, (5 << 16) + 0x8000, -(1 << 16), true, false},
      {"over its own pixels", 0, 0, (7 << 16) + 0x2000, 0, false, false},
      {"over its own pixels, shifted right", 0, 0, -(5 << 16), 0, false, true},
      {"over its own pixels, transparent", 0, 0, -(5 << 16), 0, true, false},
  };
  constexpr std::int32_t kWidth = 530, kHeight = 13;
  std::uint32_t seed = 77;
  for (const Case& c : cases) {
    for (const std::int32_t format : {kCanvasArgb32Premultiplied, kCanvasRgb32Opaque}) {
      for (const std::int32_t version : {7, 10}) {
        for (const std::int32_t antialias : {1, 4}) {
          ++seed;
          const auto paint = [&](bool literal) {
            Paint p(kWidth, kHeight, format, antialias, version);
            std::mt19937 random(seed);
            const std::size_t bytes = std::size_t(p.canvas.rowBytes) * kHeight;
            for (std::size_t i = 0; i < bytes; ++i) p.canvas.pixels[i] = std::uint8_t(random());
            if (c.lockInside) {
              p.raster.attachDisplayContext(&p.canvas, SRECT{37, kWidth - 61, 2, kHeight - 3}, antialias);
              p.raster.beginEdges();
            }
            p.raster.m_literalPaths = literal ? 1 : 0;
            SBitmapCore bitmap;
            std::vector<std::uint32_t> words;
            if (c.bitmapWidth == 0) {
              bitmap.m_format = kBitmapArgb32;
              bitmap.m_width = kWidth;
              bitmap.m_height = kHeight;
              bitmap.m_rowBytes = p.canvas.rowBytes;
              bitmap.m_baseAddr = p.canvas.pixels;
              bitmap.m_external = true;
            } else {
              EXPECT_TRUE(bitmap.allocBits(kBitmapArgb32, c.bitmapWidth, c.bitmapHeight, nullptr, false, true));
              for (std::int32_t y = 0; y < c.bitmapHeight; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(bitmap.m_bits + std::ptrdiff_t(bitmap.m_rowBytes) * y);
                for (std::int32_t x = 0; x < c.bitmapWidth; ++x) row[x] = random();
              }
            }
            bitmap.m_transparent = c.transparent;
            MATRIX m;
            m._fixed = {0x10000, 0, 0, 0x10000};
            m.tx = c.tx;
            m.ty = c.ty;
            const std::int32_t f = antialias;
            RColor* picture = p.scene.fill(p.raster, 1);
            picture->setBitmapFill(ColorTransform{}, &bitmap, m, true, false);
            p.scene.rect(picture, -3 * f, -f, (kWidth + 2) * f, (kHeight + 1) * f);
            p.shape({picture});
            RColor* bar = p.scene.solid(p.raster, 0xFF3366CCu, 2);
            p.scene.rect(bar, 17 * f, 0, 19 * f + 1, kHeight * f);
            p.shape({bar});
            RColor* glass = p.scene.solid(p.raster, 0x80FFEE00u, 3);
            p.scene.rect(glass, 300 * f + 2, 3 * f, 303 * f, (kHeight - 2) * f);
            p.shape({glass});
            p.run();
            bitmap.m_baseAddr = nullptr;
            return std::vector<std::uint8_t>(p.canvas.pixels, p.canvas.pixels + bytes);
          };
          const std::vector<std::uint8_t> fast = paint(false), literal = paint(true);
          const auto differs = std::mismatch(fast.begin(), fast.end(), literal.begin());
          ASSERT_TRUE(differs.first == fast.end())
              << c.name << ", format " << format << " version " << version << " antialias " << antialias
              << ": first difference at byte " << (differs.first - fast.begin());
        }
      }
    }
  }
}

// The 32-bit span writer and reader, which go four pixels a step, against
// their per-pixel statement: the low byte of each channel (whatever the
// channel holds), alpha forced by an opaque write, and read back with alpha
// 255 where an opaque target is composited through layers.
TEST(FastPathsTest, ThirtyTwoBitSpanWriterAndReaderMatchTheirPerPixelRule) {
  std::mt19937 random(46);
  for (const std::int32_t format : {kCanvasArgb32Premultiplied, kCanvasRgb32Opaque}) {
    for (int trial = 0; trial < 200; ++trial) {
      Paint p(41, 1, format, 1);
      p.raster.m_baseAddr = p.canvas.pixels;
      p.raster.m_rowBytes = p.canvas.rowBytes;
      p.raster.m_hasLayers = std::uint8_t(trial % 2);
      p.raster.setRow(0);
      auto* words = reinterpret_cast<std::uint32_t*>(p.canvas.pixels);
      for (std::int32_t i = 0; i < 41; ++i) words[i] = random();
      const std::vector<std::uint32_t> before(words, words + 41);
      const std::int32_t x0 = std::int32_t(random() % 41), x1 = x0 + std::int32_t(random() % std::uint32_t(42 - x0));
      std::vector<RGBI> in(std::size_t(x1 - x0)), out(std::size_t(x1 - x0));
      for (RGBI& c : in) {
        const std::uint32_t wide = trial % 3 == 0 ? 0xFFFF : 0xFF;  // channels above a byte now and then
        c = {std::uint16_t(random() & wide), std::uint16_t(random() & wide), std::uint16_t(random() & wide),
             std::uint16_t(random() & wide)};
      }
      const bool opaque = random() % 2 == 0;
      spanWriterFor(format)(p.raster, x0, x1, in.data(), opaque);
      for (std::int32_t x = 0; x < 41; ++x) {
        std::uint32_t expected = before[std::size_t(x)];
        if (x >= x0 && x < x1) {
          const RGBI& c = in[std::size_t(x - x0)];
          expected = std::uint32_t(c.alpha & 0xFF) << 24 | std::uint32_t(c.red & 0xFF) << 16 |
                     std::uint32_t(c.green & 0xFF) << 8 | std::uint32_t(c.blue & 0xFF) | (opaque ? 0xFF000000u : 0);
        }
        ASSERT_EQ(words[x], expected) << "write, trial " << trial << " x " << x;
      }
      for (std::int32_t i = 0; i < 41; ++i) words[i] = random();
      spanReaderFor(format)(p.raster, x0, x1, out.data());
      const bool forceOpaque = p.raster.m_hasLayers && format == kCanvasRgb32Opaque;
      for (std::int32_t x = x0; x < x1; ++x) {
        const std::uint32_t w = words[x];
        const RGBI& c = out[std::size_t(x - x0)];
        ASSERT_EQ(c.blue, w & 0xFF) << "read, trial " << trial << " x " << x;
        ASSERT_EQ(c.green, (w >> 8) & 0xFF);
        ASSERT_EQ(c.red, (w >> 16) & 0xFF);
        ASSERT_EQ(c.alpha, forceOpaque ? 255u : w >> 24);
      }
    }
  }
}

// The word fill behind solid 32-bit spans, short runs in lanes and long
// ones through the C library: exactly count copies, nothing around them.
TEST(FastPathsTest, WordFillWritesExactlyItsRun) {
  std::mt19937 random(64);
  for (const std::int32_t count : {0, 1, 7, 8, 9, 63, 64, 65, 127, 200, 513}) {
    for (const std::uint32_t value : {0u, 0xFFFFFFFFu, 0x80000001u, std::uint32_t(random())}) {
      const std::int32_t offset = std::int32_t(random() % 4);
      std::vector<std::uint32_t> words(std::size_t(count + 8), 0x5A5A5A5Au);
      fillWords(words.data() + offset, count, value);
      for (std::int32_t i = 0; i < count + 8; ++i) {
        const bool inside = i >= offset && i < offset + count;
        ASSERT_EQ(words[std::size_t(i)], inside ? value : 0x5A5A5A5Au) << "count " << count << " word " << i;
      }
    }
  }
}

// The smoothed samplers' spans written straight into 32-bit words, and the
// lanes samplers' records, against the literal samplers' records (put
// through the 32-bit writer's rule for the words): every sampler kind,
// opaque and not, magnified (twice over from either half of a texel) and
// shrunk, runs inside the bitmap's columns and runs that leave them (then
// no word is written).
TEST(FastPathsTest, SmoothedSpansIntoWordsMatchTheLiteralSamplerAndWriter) {
  std::mt19937 random(4646);
  for (int trial = 0; trial < 400; ++trial) {
    SBitmapCore bitmap;
    const std::int32_t w = 2 + std::int32_t(random() % 20), h = 1 + std::int32_t(random() % 6);
    ASSERT_TRUE(bitmap.allocBits(kBitmapArgb32, w, h, nullptr, false, true));
    for (std::int32_t y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(bitmap.m_bits + std::ptrdiff_t(bitmap.m_rowBytes) * y);
      for (std::int32_t x = 0; x < w; ++x) row[x] = random();
    }
    const SamplerKind kind = trial % 2 == 0 ? SamplerKind::kSmoothedOpaque : SamplerKind::kSmoothedCompositing;
    const bool opaque = trial % 4 < 2;
    RSamplerState state{};
    state.bitmap = &bitmap;
    const std::int32_t steps[] = {0x2000, 0x5555, 0x8000, 0x10000, 0x18000, -0x8000};
    state.a = steps[random() % 6];
    const SPOINT start{std::int32_t(random() % std::uint32_t(w << 16)), std::int32_t(random() % std::uint32_t(h << 16))};
    const std::int32_t count = 1 + std::int32_t(random() % 40);
    std::vector<std::uint32_t> words(std::size_t(count), 0x5A5A5A5Au);
    const bool done = smoothedSpanTo32(rowSamplerFor(kind, kBitmapArgb32), state, start, count, words.data(), opaque);
    const std::int64_t last = start.x + std::int64_t(state.a) * (count - 1);
    const bool inside = std::min<std::int64_t>(start.x, last) >= 0 && std::max<std::int64_t>(start.x, last) < std::int64_t(w - 1) << 16;
    ASSERT_EQ(done, inside) << "trial " << trial;
    if (!done) {
      for (const std::uint32_t word : words) ASSERT_EQ(word, 0x5A5A5A5Au) << "trial " << trial;
      continue;
    }
    std::vector<RGBI> samples(static_cast<std::size_t>(count)), lanes(static_cast<std::size_t>(count));
    SPOINT pos = start, lanesPos = start;
    rowSamplerFor(kind, kBitmapArgb32, true)(state, pos, count, samples.data());
    rowSamplerFor(kind, kBitmapArgb32)(state, lanesPos, count, lanes.data());
    ASSERT_TRUE(lanesPos.x == pos.x && lanesPos.y == pos.y) << "trial " << trial;
    ASSERT_EQ(std::memcmp(lanes.data(), samples.data(), sizeof(RGBI) * samples.size()), 0) << "trial " << trial;
    for (std::int32_t i = 0; i < count; ++i) {
      const RGBI& c = samples[std::size_t(i)];
      const std::uint32_t expected = (std::uint32_t(c.alpha & 0xFF) << 24 | std::uint32_t(c.red & 0xFF) << 16 |
                                      std::uint32_t(c.green & 0xFF) << 8 | std::uint32_t(c.blue & 0xFF)) |
                                     (opaque ? 0xFF000000u : 0);
      ASSERT_EQ(words[std::size_t(i)], expected) << "trial " << trial << " pixel " << i;
    }
  }
}

// Nearest sampling one pixel a step along a row (an untransformed bitmap)
// against the literal per-pixel loop: runs starting left of the bitmap,
// inside it and past it, leaving it on either side, rows above and below
// it (clamped), and runs whose fixed-point x would leave the 32-bit range.
TEST(FastPathsTest, UnitStepNearestRowsMatchTheLiteralSampler) {
  std::mt19937 random(4747);
  const RRowSampler fast = rowSamplerFor(SamplerKind::kNearest, kBitmapArgb32);
  const RRowSampler literal = rowSamplerFor(SamplerKind::kNearest, kBitmapArgb32, true);
  for (int trial = 0; trial < 300; ++trial) {
    SBitmapCore bitmap;
    const std::int32_t w = 1 + std::int32_t(random() % 16), h = 1 + std::int32_t(random() % 4);
    ASSERT_TRUE(bitmap.allocBits(kBitmapArgb32, w, h, nullptr, false, true));
    for (std::int32_t y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(bitmap.m_bits + std::ptrdiff_t(bitmap.m_rowBytes) * y);
      for (std::int32_t x = 0; x < w; ++x) row[x] = random();
    }
    RSamplerState state{};
    state.bitmap = &bitmap;
    state.a = 0x10000;
    const std::int32_t count = 1 + std::int32_t(random() % 40);
    SPOINT start{(std::int32_t(random() % std::uint32_t(w + 40)) - 20) * 0x10000 + std::int32_t(random() % 0x10000),
                 (std::int32_t(random() % std::uint32_t(h + 4)) - 2) * 0x10000 + std::int32_t(random() % 0x10000)};
    if (trial % 10 == 9) start.x = std::numeric_limits<std::int32_t>::max() - std::int32_t(random() % (64 << 16));
    SPOINT fastPos = start, literalPos = start;
    std::vector<RGBI> fastOut(static_cast<std::size_t>(count)), literalOut(static_cast<std::size_t>(count));
    fast(state, fastPos, count, fastOut.data());
    literal(state, literalPos, count, literalOut.data());
    EXPECT_EQ(fastPos.x, literalPos.x) << "trial " << trial;
    EXPECT_EQ(fastPos.y, literalPos.y) << "trial " << trial;
    for (std::int32_t i = 0; i < count; ++i) {
      const RGBI& f = fastOut[std::size_t(i)];
      const RGBI& l = literalOut[std::size_t(i)];
      ASSERT_TRUE(f.blue == l.blue && f.green == l.green && f.red == l.red && f.alpha == l.alpha)
          << "trial " << trial << " pixel " << i << " of " << count << " from x " << start.x << " y " << start.y;
    }
  }
}


// The same over bitmaps whose pixels sit in a buffer of exactly their size
// (a read past either end shows under ASan) with rows longer than the
// bitmap filled with other words (a read past a row's last column shows in
// the pixels): widths of 1 and wider than a span, runs from anywhere in the
// 32-bit range of x and y (both ends, and far outside the bitmap on either
// side), of 0 to thousands of pixels.
TEST(FastPathsTest, UnitStepNearestRowsMatchTheLiteralSamplerAtAnyOffset) {
  std::mt19937 random(4848);
  const RRowSampler fast = rowSamplerFor(SamplerKind::kNearest, kBitmapArgb32);
  const RRowSampler literal = rowSamplerFor(SamplerKind::kNearest, kBitmapArgb32, true);
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const auto anywhere = [&](std::int32_t size) -> std::int32_t {
    const std::int32_t near = std::int32_t(random() % 0x10000);
    switch (random() % 6) {
      case 0: return kMin + std::int32_t(random() % (4096u << 16));
      case 1: return kMax - std::int32_t(random() % (4096u << 16));
      case 2: return std::int32_t(random());
      case 3: return (size - 1) * 0x10000 + near;  // the last column or row
      case 4: return -0x10000 + near;              // just before the first
      default: return (std::int32_t(random() % std::uint32_t(size + 8)) - 4) * 0x10000 + near;
    }
  };
  for (int trial = 0; trial < 2000; ++trial) {
    const std::int32_t widths[] = {1, 1 + std::int32_t(random() % 8), 1 + std::int32_t(random() % 64), 3000};
    const std::int32_t w = widths[random() % 4], h = 1 + std::int32_t(random() % 3);
    const std::int32_t stride = w + (random() % 2 == 0 ? 0 : 1 + std::int32_t(random() % 3));
    auto words = std::make_unique<std::uint32_t[]>(std::size_t(stride) * std::size_t(h - 1) + std::size_t(w));
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < (y + 1 < h ? stride : w); ++x)
        words[std::size_t(y) * std::size_t(stride) + std::size_t(x)] = x < w ? random() : 0xDEADBEEFu;
    SBitmapCore bitmap;
    bitmap.m_format = kBitmapArgb32;
    bitmap.m_width = w;
    bitmap.m_height = h;
    bitmap.m_rowBytes = stride * 4;
    bitmap.m_baseAddr = reinterpret_cast<std::uint8_t*>(words.get());
    bitmap.m_external = true;
    RSamplerState state{};
    state.bitmap = &bitmap;
    state.a = 0x10000;
    const std::int32_t counts[] = {0, 1, 1 + std::int32_t(random() % 64), 1 + std::int32_t(random() % 5000)};
    const std::int32_t count = counts[random() % 4];
    const SPOINT start{anywhere(w), anywhere(h)};
    SPOINT fastPos = start, literalPos = start;
    std::vector<RGBI> fastOut(std::size_t(count) + 1, RGBI{1, 2, 3, 4});
    std::vector<RGBI> literalOut(std::size_t(count) + 1, RGBI{1, 2, 3, 4});
    fast(state, fastPos, count, fastOut.data());
    literal(state, literalPos, count, literalOut.data());
    // The same run straight into a 32-bit target's words: the literal
    // samples as writeSpan32 writes them, or (false) nothing written.
    const bool opaque = random() % 2 == 0;
    std::vector<std::uint32_t> target(std::size_t(count) + 1, 0x5A5A5A5Au);
    if (nearestSpanTo32(fast, state, start, count, target.data(), opaque)) {
      for (std::int32_t i = 0; i < count; ++i) {
        const RGBI& c = literalOut[std::size_t(i)];
        const std::uint32_t expected = (std::uint32_t(c.alpha & 0xFF) << 24 | std::uint32_t(c.red & 0xFF) << 16 |
                                        std::uint32_t(c.green & 0xFF) << 8 | std::uint32_t(c.blue & 0xFF)) |
                                       (opaque ? 0xFF000000u : 0);
        ASSERT_EQ(target[std::size_t(i)], expected) << "trial " << trial << " pixel " << i;
      }
    } else {
      // It declines a run that leaves the 32-bit range, and a target that
      // lies within the bitmap's rows (the padding past the last column
      // counted: where the heap puts the target next to the pixels).
      ASSERT_TRUE(std::int64_t(start.x) + std::int64_t(count) * 0x10000 > std::int64_t(kMax) ||
                  wordsOverlapBitmap(bitmap, target.data(), count))
          << "trial " << trial;
      for (std::int32_t i = 0; i < count; ++i) ASSERT_EQ(target[std::size_t(i)], 0x5A5A5A5Au) << "trial " << trial;
    }
    ASSERT_EQ(target[std::size_t(count)], 0x5A5A5A5Au) << "trial " << trial;
    // Into the bitmap's own pixels it declines, so the sampler's buffer
    // reads the span before it is overwritten.
    if (count > 0 && count <= w) {
      ASSERT_FALSE(nearestSpanTo32(fast, state, start, count, words.get(), opaque)) << "trial " << trial;
      // The same pixels seen bottom-up: base on the last row in memory, a
      // negative row step; the first row in memory is still its own.
      bitmap.m_baseAddr = reinterpret_cast<std::uint8_t*>(words.get() + std::ptrdiff_t(stride) * (h - 1));
      bitmap.m_rowBytes = -stride * 4;
      ASSERT_FALSE(nearestSpanTo32(fast, state, start, count, words.get(), opaque)) << "trial " << trial;
      bitmap.m_baseAddr = reinterpret_cast<std::uint8_t*>(words.get());
      bitmap.m_rowBytes = stride * 4;
    }
    bitmap.m_baseAddr = nullptr;
    ASSERT_TRUE(fastPos.x == literalPos.x && fastPos.y == literalPos.y)
        << "trial " << trial << " from x " << start.x << " y " << start.y << " count " << count;
    ASSERT_EQ(std::memcmp(fastOut.data(), literalOut.data(), sizeof(RGBI) * fastOut.size()), 0)
        << "trial " << trial << " width " << w << " from x " << start.x << " y " << start.y << " count " << count;
  }
}

}  // namespace
