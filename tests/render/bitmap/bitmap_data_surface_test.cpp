/*
 * Exercises a bitmap surface, and the functions that fill, copy, scroll, draw and query its
 * pixels, against canvases in plain memory. A fake host supplies the size rule and the canvases,
 * so a test sets the host's fields first and then creates surfaces, which reach those settings
 * through it. Results are read back as script colours with getPixel32, as stored premultiplied
 * words with pixelAt, or straight from canvas bytes. Rectangles list xmin, xmax, ymin, ymax, with
 * the max sides exclusive. The later tests share one decoded symbol bitmap between surfaces and
 * check share counts, copying on detach and the cache totals, so there the order of releases
 * matters.
 */
#include "render/bitmap/bitmap_data_surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "player/core/bitmap_size_limit.h"
#include "render/bitmap/bitmap_copy.h"
#include "render/bitmap/bitmap_draw.h"
#include "render/bitmap/bitmap_pixel_ops.h"
#include "render/bitmap/bitmap_queries.h"
#include "render/bitmap/sbitmap_core_cache_item.h"
#include "tests/render/render_test_support.h"

namespace {

using render_test::MemoryCanvas;

// The fields are read at the moment of each call, so changing swfVersion or bottomUp affects the
// surfaces created afterwards and leaves existing canvases as they are.
class FakeSurfaceHost : public BitmapSurfaceHost {
 public:
  bool isBitmapSizeAllowed(std::int32_t w, std::int32_t h) const override {
    return isBitmapSizeAllowedForVersion(swfVersion, w, h);
  }
  // The flags are ignored, so a request for a texture canvas also gets plain memory; GpuCopyHost
  // overrides this. The canvas is handed over as a bare heap pointer and the host keeps no record
  // of it.
  Canvas* createCanvas(std::int32_t w, std::int32_t h, std::int32_t format, std::uint32_t) override {
    return new MemoryCanvas(w, h, format, nullptr, bottomUp);
  }
  BitmapCache* bitmapCache() override { return cache; }
  std::int32_t swfVersion = 10;
  bool bottomUp = false;
  // Null unless a test sets it; the surface tests that leave it so run without any cache to count
  // their canvases in.
  BitmapCache* cache = nullptr;
};

class RecordingDependent : public BitmapSurfaceDependent {
 public:
  void surfacePixelsChanged(const SRECT& rect) override { changes.push_back(rect); }
  std::vector<SRECT> changes;
};

// Ties one surface to a scope: the constructor creates and fills it, and the destructor lets go
// with release(nullptr), the form used when no dependent is named. Pass it by reference or
// pointer, because a copied Surface would release the same object a second time.
struct Surface {
  explicit Surface(FakeSurfaceHost& host, std::int32_t w, std::int32_t h, bool transparent, std::uint32_t fill)
      : s(new BitmapDataSurface(&host)) {
    s->init(w, h, transparent, fill);
  }
  ~Surface() { s->release(nullptr); }
  BitmapDataSurface* operator->() const { return s; }
  BitmapDataSurface& operator*() const { return *s; }
  BitmapDataSurface* s;
};

TEST(BitmapDataSurfaceTest, SizeRuleAndFill) {
  FakeSurfaceHost host;
  struct Case {
    std::int32_t version, w, h;
    bool valid;
  };
  // The pairs sit on either side of each limit. For version 10, 4096 x 4095 is 16773120 pixels and
  // passes while one more row, 16777216, does not; a side of 8191 passes and 8192 fails. For
  // version 9 a side may be 2880 but not 2881. Zero and negative sides fail.
  const Case cases[] = {{10, 4096, 4095, true}, {10, 4096, 4096, false}, {10, 0, 5, false}, {10, 5, -1, false},
                        {9, 2880, 2880, true},  {9, 2881, 1, false},     {10, 8191, 2, true}, {10, 8192, 1, false}};
  for (const Case& c : cases) {
    host.swfVersion = c.version;
    Surface s(host, c.w, c.h, false, 0);
    EXPECT_EQ(s->isValid(), c.valid) << c.version << ": " << c.w << "x" << c.h;
    // A refused size leaves a surface that can still be queried and released; it reports width 0
    // instead of the width asked for.
    EXPECT_EQ(s->getWidth(), c.valid ? c.w : 0);
  }
  host.swfVersion = 10;
  Surface translucent(host, 3, 2, true, 0x80FF0000);
  // pixelAt returns the stored word, whose colours are already multiplied by alpha 0x80;
  // getPixel32 divides that out again and gives back the script colour.
  EXPECT_EQ(translucent->pixelAt(2, 1), argbScale(0xFFFF0000, 0x80));
  EXPECT_EQ(translucent->getPixel32(2, 1), 0x80FF0000u);
  // Without transparency the alpha byte given is ignored, both by the fill and by setPixel32, and
  // reads back as 0xFF.
  Surface opaque(host, 3, 2, false, 0x00FF0000);
  EXPECT_EQ(opaque->getPixel32(0, 0), 0xFFFF0000u);
  opaque->setPixel32(1, 1, 0x00123456);
  EXPECT_EQ(opaque->getPixel32(1, 1), 0xFF123456u);
  // Column 3 is just past a width of 3. A read outside gives 0 with alpha 0 as well, even though
  // this bitmap is opaque.
  EXPECT_EQ(opaque->getPixel32(3, 0), 0u);
  opaque->setPixel32(-1, 0, 0);  // outside: nothing
}

TEST(BitmapDataSurfaceTest, BottomUpCanvasesAddressRowsFromTheEnd) {
  FakeSurfaceHost host;
  host.bottomUp = true;
  Surface s(host, 2, 3, false, 0);
  s->setPixel32(1, 0, 0xFF0000FF);
  auto* canvas = static_cast<MemoryCanvas*>(s->canvas());
  // Pixel 1 starts at byte 4, and in a little-endian word the lowest byte is blue. The black fill
  // left 0 there, so 0xFF can only come from the write above.
  EXPECT_EQ(canvas->byteAt(4, 2), 0xFF);  // row 0 is the last row in memory
  EXPECT_EQ(s->getPixel32(1, 0), 0xFF0000FFu);
}

// A fill covers exactly its rectangle (clipped to the canvas) whichever way
// rows lie: full-width bands, which go out as one run of words, touch no
// row above or below them, and narrower ones no column beside them.
TEST(BitmapDataSurfaceTest, FillRectCoversExactlyItsClippedRectangle) {
  // In order: the whole canvas, a full-width middle band, a rectangle overhanging three sides that
  // clips to columns 0 to 4 and rows 2 to 3, the last row alone, a narrower block of full height,
  // and a single pixel.
  const SRECT rects[] = {{0, 5, 0, 4}, {0, 5, 1, 3}, {-2, 9, 2, 7}, {0, 5, 3, 4}, {1, 4, 0, 4}, {2, 3, 1, 2}};
  for (const bool bottomUp : {false, true}) {
    for (const SRECT& r : rects) {
      MemoryCanvas canvas(5, 4, kCanvasArgb32Premultiplied, nullptr, bottomUp);
      canvasFillRect(&canvas, r, 0x80102030);
      ASSERT_TRUE(canvas.lock());
      for (std::int32_t y = 0; y < 4; ++y) {
        for (std::int32_t x = 0; x < 5; ++x) {
          std::uint32_t word;
          // canvasPixelAddress takes the row direction into account, so the same x and y name the
          // same pixel in both passes.
          std::memcpy(&word, canvasPixelAddress(&canvas, {x, y}, nullptr), 4);
          // The unclipped rectangle is enough here, since the loops visit no pixel outside the
          // canvas.
          const bool inside = x >= r.xmin && x < r.xmax && y >= r.ymin && y < r.ymax;
          // A new MemoryCanvas holds 0xAB in its bytes, so 0xABABABAB marks a pixel the fill never
          // touched.
          EXPECT_EQ(word, inside ? 0x80102030u : 0xABABABABu)
              << (bottomUp ? "bottom-up " : "top-down ") << r.xmin << "," << r.xmax << "," << r.ymin << ","
              << r.ymax << " at " << x << "," << y;
        }
      }
      canvas.unlock(false);
    }
  }
}

// A bitmap drawn into itself along its rows reads each row before writing
// it: it ends as a draw from an identical copy, whichever way rows lie.
TEST(BitmapDataSurfaceTest, DrawnIntoItselfReadsEachRowBeforeWritingIt) {
  FakeSurfaceHost host;
  for (const bool bottomUp : {false, true}) {
    // Must be set before this pass creates its surfaces, because the row direction is fixed when
    // the host makes the canvas.
    host.bottomUp = bottomUp;
    // The overlap is tried in both directions. Moving right by 3, column 6 takes column 3; written
    // in place from the left, column 3 would by then already hold column 0. A shift of 1 gives the
    // largest overlap.
    for (const std::int32_t dx : {3, -3, 1})
    for (const bool smoothed : {false, true}) {
      Surface self(host, 24, 3, false, 0);
      // Each pixel gets its own colour, with the row in red and the column in green, so a pixel
      // taken from the wrong place shows up.
      for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 24; ++x) self->setPixel32(x, y, 0xFF000000u | std::uint32_t(x << 8 | y << 16 | 7));
      // Both clones are taken before anything is drawn: one serves as an untouched source, the
      // other as the destination that shows the right result.
      Surface copy(host, 1, 1, false, 0), expected(host, 1, 1, false, 0);
      // The loop goes over pointers so that no Surface is copied. Each 1 x 1 bitmap is disposed of
      // first, then initFrom gives it the 24 x 3 size and the pixels of self.
      for (const Surface* clone : {&copy, &expected}) {
        (*clone)->dispose();
        (*clone)->initFrom(self.s);
      }
      BitmapDrawTransform t;
      // The form selects the floating-point coefficients in _fp. They map twips to device pixels,
      // so 1/20 draws one bitmap pixel per device pixel at anti-alias factor 1, and tx is a shift
      // in whole pixels.
      t.matrix.form = kMatrixFloat;
      // Smoothed, the copy is also stretched, so its samples fall between
      // the pixels of columns already written.
      t.matrix._fp = {(smoothed ? 1.5f : 1.0f) / 20, 0.0f, 0.0f, 1.0f / 20};
      t.matrix.tx = dx;
      t.colorTransform.updateFlags();
      expected->drawBitmap(copy.s, t, {0, 24, 0, 3}, smoothed, 1);
      self->drawBitmap(self.s, t, {0, 24, 0, 3}, smoothed, 1);
      for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 24; ++x)
          ASSERT_EQ(self->getPixel32(x, y), expected->getPixel32(x, y))
              << (bottomUp ? "bottom-up" : "top-down") << (smoothed ? " smoothed" : "") << " dx " << dx << " at " << x
              << "," << y;
    }
  }
}

TEST(BitmapDataSurfaceTest, ChangesReachDependentsUnlessLocked) {
  FakeSurfaceHost host;
  Surface s(host, 4, 4, true, 0);
  RecordingDependent shown;
  s->addRef(&shown);
  // Set by hand so that the write below has something to clear; no scaled or GPU copy exists here.
  s->m_scaledCopyValid = s->m_gpuCopyValid = true;
  // Locking holds back only the notice to dependents. The write still lands and still marks the
  // cached copies out of date, or they would go on showing old pixels.
  s->setLocked(true);
  s->setPixel32(1, 2, 0xFFFFFFFF);
  EXPECT_FALSE(s->m_scaledCopyValid || s->m_gpuCopyValid);
  EXPECT_TRUE(shown.changes.empty());
  s->setLocked(false);
  // Writes the colour the pixel already has; the dependent is told all the same, so a notice does
  // not prove that the value changed.
  s->setPixel32(1, 2, 0xFFFFFFFF);
  ASSERT_EQ(shown.changes.size(), 1u);
  // One pixel at 1,2 is reported as the exclusive rectangle 1 to 2 by 2 to 3.
  EXPECT_EQ(render_test::rectFields(shown.changes[0]), (std::vector<std::int32_t>{1, 2, 2, 3}));
  // Takes away this dependent alone. The surface lives on through the reference held by s, and
  // later writes no longer reach the recorder.
  s->release(&shown);
  s->setPixel32(0, 0, 0);
  EXPECT_EQ(shown.changes.size(), 1u);

  Surface clone(host, 1, 1, false, 0);
  clone->dispose();
  EXPECT_FALSE(clone->isValid());
  // Initialising from another surface replaces the size, the transparency and the pixels: the
  // clone began as an opaque 1 x 1 and ends as a transparent 4 x 4.
  clone->initFrom(s.s);
  ASSERT_TRUE(clone->isValid());
  EXPECT_TRUE(clone->isTransparent());
  EXPECT_EQ(clone->getPixel32(1, 2), 0xFFFFFFFFu);
  EXPECT_EQ(clone->getPixel32(3, 3), 0u);
}

TEST(BitmapCopyTest, CopyPixelsClipsAndComposites) {
  FakeSurfaceHost host;
  Surface source(host, 20, 20, true, 0);
  // Column in green and row in blue, so a copied pixel tells which source position it came from.
  for (std::int32_t y = 0; y < 20; ++y)
    for (std::int32_t x = 0; x < 20; ++x) source->setPixel32(x, y, 0xFF000000u | std::uint32_t(x << 8 | y));
  Surface target(host, 30, 30, true, 0);
  BitmapBitsView view(source->canvas());
  SRECT written;
  // Placing the source at -10,-10 cuts off its first ten columns and rows. Target 0,0 therefore
  // receives source 10,10 (0x0A0A) and target 9,9 receives source 19,19 (0x1313).
  ASSERT_TRUE(copyPixels(view, target->canvas(), {0, 20, 0, 20}, {-10, -10}, nullptr, nullptr, true, &written));
  // The rectangle reported is the clipped one, in the target's coordinates.
  EXPECT_EQ(render_test::rectFields(written), (std::vector<std::int32_t>{0, 10, 0, 10}));
  EXPECT_EQ(target->getPixel32(0, 0), 0xFF000A0Au);
  EXPECT_EQ(target->getPixel32(9, 9), 0xFF001313u);
  EXPECT_EQ(target->getPixel32(10, 10), 0u);

  // A transparent source into an opaque bitmap composites even when replacing.
  Surface clear(host, 4, 4, true, 0);
  clear->setPixel32(1, 1, 0x80FF0000);
  Surface opaque(host, 4, 4, false, 0x0000FF);
  BitmapBitsView clearView(clear->canvas());
  ASSERT_TRUE(copyPixels(clearView, opaque->canvas(), {0, 4, 0, 4}, {0, 0}, nullptr, nullptr, true, nullptr));
  EXPECT_EQ(opaque->getPixel32(0, 0), 0xFF0000FFu);
  // Red 255 at alpha 0x80 is stored as 0x80, and the blue below keeps 255 x 128 >> 8 = 127, which
  // is 0x7F. The alpha stays 0xFF because the destination is opaque.
  EXPECT_EQ(opaque->getPixel32(1, 1), 0xFF80007Fu);

  // An alpha bitmap of alpha 0 everywhere: nothing changes in an opaque
  // destination; a premultiplied one is cleared when replacing.
  Surface alpha(host, 4, 4, true, 0);
  const SPOINT alphaPoint = {0, 0};
  Surface solid(host, 4, 4, false, 0x00FF00);
  BitmapBitsView solidView(solid->canvas());
  Surface opaqueTarget(host, 4, 4, false, 0x123456);
  ASSERT_TRUE(copyPixels(solidView, opaqueTarget->canvas(), {0, 4, 0, 4}, {0, 0}, alpha->canvas(), &alphaPoint, true, nullptr));
  EXPECT_EQ(opaqueTarget->getPixel32(2, 2), 0xFF123456u);
  Surface premultipliedTarget(host, 4, 4, true, 0xFF123456);
  ASSERT_TRUE(copyPixels(solidView, premultipliedTarget->canvas(), {0, 4, 0, 4}, {0, 0}, alpha->canvas(), &alphaPoint,
                         true, nullptr));
  EXPECT_EQ(premultipliedTarget->pixelAt(2, 2), 0u);

  // The alpha bitmap's rectangle is clipped together with the source.
  Surface halfAlpha(host, 2, 4, true, 0xFF000000);
  ASSERT_TRUE(copyPixels(solidView, premultipliedTarget->canvas(), {0, 4, 0, 4}, {0, 0}, halfAlpha->canvas(),
                         &alphaPoint, true, &written));
  // The alpha bitmap is two columns wide, so columns 2 and 3 are not written; pixel 3,1 below is
  // still 0 from the copy before, not from this one.
  EXPECT_EQ(render_test::rectFields(written), (std::vector<std::int32_t>{0, 2, 0, 4}));
  EXPECT_EQ(premultipliedTarget->getPixel32(1, 1), 0xFF00FF00u);
  EXPECT_EQ(premultipliedTarget->pixelAt(3, 1), 0u);

  // Returns false when clipping leaves nothing: first the target point lies just past the right
  // edge, then the source rectangle has no width.
  EXPECT_FALSE(copyPixels(solidView, opaqueTarget->canvas(), {0, 4, 0, 4}, {4, 0}, nullptr, nullptr, true, nullptr));
  EXPECT_FALSE(copyPixels(solidView, opaqueTarget->canvas(), {2, 2, 0, 4}, {0, 0}, nullptr, nullptr, true, nullptr));
}

TEST(BitmapQueriesTest, RandomGenerator) {
  EXPECT_EQ(randomSeedInit(0), 1);
  // Zero and negative seeds become 1 minus the seed, which is always positive: -5 gives 6.
  EXPECT_EQ(randomSeedInit(-5), 6);
  // The largest integer equals the generator's modulus and would turn every later draw into 0, so
  // it is moved down by one.
  EXPECT_EQ(randomSeedInit(2147483647), 2147483646);
  // 1 minus the smallest integer would overflow, hence the remainder first: it is -2, and the seed
  // becomes 3. The value is spelled as a subtraction because 2147483648 does not fit in a 32-bit
  // integer literal.
  EXPECT_EQ(randomSeedInit(-2147483647 - 1), 1 - ((-2147483647 - 1) % 2147483646));
  EXPECT_EQ(randomSeedInit(12), 12);
  EXPECT_EQ(randomNext(1), 16807);
  // 2147483646 is -1 modulo 2147483647, so multiplying by 16807 gives -16807. The plain product
  // does not fit in 32 bits.
  EXPECT_EQ(randomNext(2147483646), 2147466840);  // -16807 plus the modulus
  // The result is the position of the highest set bit counted from 1, and 0 when no bit is set.
  EXPECT_EQ(bitsNeeded(0), 0);
  EXPECT_EQ(bitsNeeded(1), 1);
  EXPECT_EQ(bitsNeeded(3), 2);
  EXPECT_EQ(bitsNeeded(4), 3);
  EXPECT_EQ(bitsNeeded(0xFFFFFFFF), 32);
}

TEST(BitmapQueriesTest, HitTests) {
  FakeSurfaceHost host;
  Surface transparent(host, 4, 4, true, 0);
  // Two neighbours whose alphas are 255 and 254 show that a threshold includes its own value: the
  // second is hit at 254 and missed at 255.
  transparent->setPixel32(1, 1, 0xFF000000);
  transparent->setPixel32(2, 1, 0xFE000000);
  // The second argument is where the bitmap's corner lies and the third is the point in the same
  // space, so this tests pixel 1,1.
  EXPECT_TRUE(transparent->hitTestPoint(255, {10, 10}, {11, 11}));
  EXPECT_FALSE(transparent->hitTestPoint(255, {10, 10}, {12, 11}));
  EXPECT_TRUE(transparent->hitTestPoint(254, {10, 10}, {12, 11}));
  // At threshold 0 any alpha passes, yet column 4 is outside the bitmap and is no hit.
  EXPECT_FALSE(transparent->hitTestPoint(0, {10, 10}, {14, 11}));
  EXPECT_TRUE(transparent->hitTestRect(255, {0, 0}, {0, 2, 0, 2}));
  // Columns 2 and 3 hold nothing stronger than alpha 254.
  EXPECT_FALSE(transparent->hitTestRect(255, {0, 0}, {2, 4, 0, 4}));
  EXPECT_FALSE(transparent->hitTestRect(1, {0, 0}, {4, 8, 0, 4}));

  Surface a(host, 4, 4, false, 0), b(host, 4, 4, false, 0);
  // Two opaque bitmaps are compared as rectangles, with their edges counted in: widths of 4 placed
  // at 0 and 4 hit, while a gap of one pixel does not.
  EXPECT_TRUE(a->hitTestBitmap(0, {0, 0}, *b, {4, 0}, 0));  // touching edges
  EXPECT_FALSE(a->hitTestBitmap(0, {0, 0}, *b, {5, 0}, 0));
  // The opaque bitmap acts as a rectangle from 1,1, which covers the alpha 255 pixel. Moved to 2,2
  // it lies below both pixels that were set.
  EXPECT_TRUE(transparent->hitTestBitmap(255, {0, 0}, *a, {1, 1}, 0));
  EXPECT_FALSE(transparent->hitTestBitmap(255, {0, 0}, *a, {2, 2}, 0));
  // The arguments are swapped round: the solid pixel 1,1 of the second bitmap, itself placed at
  // 1,1, falls on 2,2, the corner of the first.
  EXPECT_TRUE(a->hitTestBitmap(0, {2, 2}, *transparent, {1, 1}, 255));
  Surface other(host, 4, 4, true, 0);
  other->setPixel32(0, 0, 0xFF000000);
  // Both solid pixels meet at 1,1. One column further right the other bitmap's pixel meets alpha
  // 254, which is below the first threshold.
  EXPECT_TRUE(transparent->hitTestBitmap(255, {0, 0}, *other, {1, 1}, 255));
  EXPECT_FALSE(transparent->hitTestBitmap(255, {0, 0}, *other, {2, 1}, 255));
}

TEST(BitmapQueriesTest, Compare) {
  FakeSurfaceHost host;
  Surface a(host, 2, 2, false, 0x102030), b(host, 2, 2, false, 0x102030), small(host, 1, 2, false, 0);
  EXPECT_EQ(a->compare(*b), nullptr);
  // A null result covers different sizes as well as equal pixels, so a caller that needs to tell
  // them apart has to compare the sizes itself.
  EXPECT_EQ(a->compare(*small), nullptr);
  b->setPixel32(1, 0, 0x302030);
  // The caller owns the difference bitmap that compare returns, hence the unique_ptr.
  std::unique_ptr<BitmapDataSurface> difference(a->compare(*b));
  ASSERT_NE(difference, nullptr);
  EXPECT_TRUE(difference->isTransparent());
  // Channels are subtracted modulo 256: red 0x10 - 0x30 gives 0xE0, and alpha is set to 0xFF.
  // Pixels that match become 0.
  EXPECT_EQ(difference->getPixel32(1, 0), 0xFFE00000u);
  EXPECT_EQ(difference->getPixel32(0, 0), 0u);
  Surface t1(host, 1, 1, true, 0xFFFFFFFF), t2(host, 1, 1, true, 0x80FFFFFF);
  std::unique_ptr<BitmapDataSurface> alphaOnly(t1->compare(*t2));
  ASSERT_NE(alphaOnly, nullptr);
  // When the colours agree and only the alphas differ, the difference goes into the alpha byte:
  // 0xFF - 0x80 = 0x7F.
  EXPECT_EQ(alphaOnly->getPixel32(0, 0) >> 24, 0x7Fu);
}

TEST(BitmapQueriesTest, ColorBounds) {
  FakeSurfaceHost host;
  struct Case {
    const char* name;
    std::vector<SPOINT> targets;
    std::vector<std::int32_t> expected;  // xmin, xmax, ymin, ymax
  };
  const Case cases[] = {
      {"none", {}, {0, 0, 0, 0}},
      {"one at 3,5", {{3, 5}}, {3, 4, 5, 6}},
      {"one at 0,0", {{0, 0}}, {0, 1, 0, 1}},
      {"spread", {{4, 1}, {1, 3}, {6, 3}, {2, 6}}, {1, 7, 1, 7}},
  };
  for (const Case& c : cases) {
    Surface s(host, 8, 8, false, 0xFFFFFF);
    for (SPOINT p : c.targets) s->setPixel32(p.x, p.y, 0);
    SRECT out;
    // Passing false asks for the pixels that do not match the colour under the mask, here those
    // that are not white. Finding none still returns true, with an empty rectangle.
    ASSERT_TRUE(canvasColorBounds(s->canvas(), {0, 8, 0, 8}, 0xFFFFFFFF, 0xFFFFFFFF, false, out)) << c.name;
    EXPECT_EQ(render_test::rectFields(out), c.expected) << c.name;
  }
  Surface s(host, 8, 8, false, 0xFFFFFF);
  SRECT out;
  // Passing true asks for the matching pixels. The bounds count from the corner of the searched
  // area, so columns 2 to 7 come out as 0 to 6.
  ASSERT_TRUE(canvasColorBounds(s->canvas(), {2, 8, 2, 8}, 0xFFFFFFFF, 0xFFFFFFFF, true, out));
  EXPECT_EQ(render_test::rectFields(out), (std::vector<std::int32_t>{0, 6, 0, 6}));
}

TEST(BitmapQueriesTest, NoiseAndScroll) {
  FakeSurfaceHost host;
  Surface s(host, 8, 4, false, 0);
  // Seed 7, values from 10 to 20 inclusive, and channel mask 1, which means red alone; green and
  // blue stay 0 and alpha stays 0xFF.
  s->noise({0, 8, 0, 4}, 7, 10, 20, 1, false);
  std::set<std::uint32_t> reds;
  for (std::int32_t y = 0; y < 4; ++y) {
    for (std::int32_t x = 0; x < 8; ++x) {
      const std::uint32_t p = s->getPixel32(x, y);
      EXPECT_EQ(p & 0xFF00FFFF, 0xFF000000u);
      reds.insert(p >> 16 & 0xFF);
      EXPECT_GE(p >> 16 & 0xFF, 10u);
      EXPECT_LE(p >> 16 & 0xFF, 20u);
    }
  }
  // A constant value would also pass the range checks, so this asks for some variety.
  EXPECT_GT(reds.size(), 3u);
  // The first draw of seed 7: randomNext(7) = 117649, 10 + 117649 % 11.
  EXPECT_EQ(s->getPixel32(0, 0) >> 16 & 0xFF, 10u + 117649u % 11u);
  Surface grey(host, 3, 3, true, 0);
  grey->noise({0, 3, 0, 3}, 1, 0, 255, 15, true);
  for (std::int32_t x = 0; x < 3; ++x) {
    const std::uint32_t p = grey->pixelAt(x, 2);
    // In a premultiplied pixel a colour can't exceed its alpha, so random alpha has to be
    // multiplied into the grey before it is stored.
    EXPECT_LE(p >> 16 & 0xFF, p >> 24);
  }

  Surface rows(host, 8, 2, false, 0);
  for (std::int32_t x = 0; x < 8; ++x) rows->setPixel32(x, 0, std::uint32_t(x + 1));
  // Columns 0 to 2 move to 5 to 7 and the rest fall off the right edge. The values 1 to 8 show
  // where each pixel came from.
  rows->scroll(5, 0);
  EXPECT_EQ(rows->getPixel32(5, 0), 0xFF000001u);
  EXPECT_EQ(rows->getPixel32(7, 0), 0xFF000003u);
  EXPECT_EQ(rows->getPixel32(0, 0), 0xFF000001u);  // uncovered strip unchanged
  EXPECT_EQ(rows->getPixel32(4, 0), 0xFF000005u);
  rows->scroll(0, 1);
  EXPECT_EQ(rows->getPixel32(5, 1), 0xFF000001u);
  // Moves left and up at once, bringing pixel 5,1 to 0,0.
  rows->scroll(-5, -1);
  EXPECT_EQ(rows->getPixel32(0, 0), 0xFF000001u);
  rows->scroll(9, 0);  // nothing left to move
}

}  // namespace

namespace {

// A memory canvas that also answers as a GPU render target, recording the
// compositing calls the bitmap operations hand it.
class RecordingCompositing : public IGPUCompositing {
 public:
  bool beginRender(std::int32_t, const SRECT*) override { return true; }
  bool fillRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t argb,
                const RBlendState*) override {
    // The colour is logged in decimal, so an expected string holds 4278255360 for 0xFF00FF00.
    calls.push_back("fill " + std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1) + "," +
                    std::to_string(y1) + " " + std::to_string(argb));
    return true;
  }
  bool blitTexture(const SRECT* destination, const SRECT* clip, const RBlendState*, bool blend, std::int32_t,
                   std::int32_t) override {
    if (destination == nullptr) {  // the whole canvas
      calls.push_back("blit");
      return true;
    }
    // Only the horizontal extent is logged, followed by whether a clip and blending were passed.
    calls.push_back("blit " + std::to_string(destination->xmin) + "," + std::to_string(destination->xmax) +
                    (clip == nullptr ? "" : " clipped") + (blend ? " blend" : ""));
    return true;
  }
  // The vertical corner comes before the horizontal one in this signature; the log puts them back
  // in width x height order.
  bool scroll(std::int32_t dx, std::int32_t dy, std::int32_t cornerY, std::int32_t cornerX) override {
    calls.push_back("scroll " + std::to_string(dx) + "," + std::to_string(dy) + " " + std::to_string(cornerX) + "x" +
                    std::to_string(cornerY));
    return true;
  }
  std::vector<std::string> calls;
};

// The pixels still live in memory, so a test can inspect both the recorded calls and the bytes.
// The flag marks the canvas as a render target, and getGPUCompositing supplies the recorder.
class GpuTargetCanvas : public MemoryCanvas {
 public:
  GpuTargetCanvas(std::int32_t w, std::int32_t h) : MemoryCanvas(w, h, kCanvasArgb32Premultiplied) {
    flags |= kCanvasRenderTarget;
  }
  IGPUCompositing* getGPUCompositing() override { return &compositing; }
  RecordingCompositing compositing;
};

// A palette store steps a byte per pixel: its view has no canvas format,
// and a copy from it reports failure and writes nothing (read as words it
// would run past the rows). A 32-bit store still copies.
TEST(BitmapCopyTest, NothingIsCopiedFromAPaletteStore) {
  FakeSurfaceHost host;
  SColorTable table{};
  table.count = 2;
  table.colors[1] = 0xFFFF0000u;
  SBitmapCore palette;
  ASSERT_TRUE(palette.allocBits(kBitmapPalette8, 4, 2, &table, false, false));
  // Gives every pixel index 1, which is red in the table, so a copy made by mistake would change
  // the target visibly.
  std::memset(palette.m_bits, 1, std::size_t(palette.m_rowBytes) * 2);
  Surface target(host, 4, 2, true, 0x12345678);
  // Read back rather than assumed, since a low alpha loses colour precision when premultiplied.
  const std::uint32_t before = target->getPixel32(0, 0);
  {
    BitmapBitsView view(&palette);
    EXPECT_FALSE(view.isValid());
    EXPECT_FALSE(copyPixels(view, target->canvas(), {0, 4, 0, 2}, {0, 0}, nullptr, nullptr, true, nullptr));
  }
  for (std::int32_t y = 0; y < 2; ++y)
    for (std::int32_t x = 0; x < 4; ++x) EXPECT_EQ(target->getPixel32(x, y), before) << x << "," << y;

  SBitmapCore words;
  ASSERT_TRUE(words.allocBits(kBitmapArgb32, 4, 2, nullptr, false, false));
  std::memset(words.m_bits, 0xFF, std::size_t(words.m_rowBytes) * 2);
  words.m_transparent = true;
  BitmapBitsView view(&words);
  EXPECT_TRUE(view.isValid());
  EXPECT_TRUE(copyPixels(view, target->canvas(), {0, 4, 0, 2}, {0, 0}, nullptr, nullptr, true, nullptr));
  EXPECT_EQ(target->getPixel32(3, 1), 0xFFFFFFFFu);
}

TEST(BitmapCopyTest, GpuTargetsFillScrollAndCompositeThemselves) {
  FakeSurfaceHost host;
  GpuTargetCanvas target(8, 8);
  // The rectangle's xmin, xmax, ymin, ymax order turns into two corners in the call, so 1,3,2,4 is
  // logged as 1,2,3,4.
  canvasFillRect(&target, {1, 3, 2, 4}, 0xFF00FF00);
  canvasScroll(&target, 2, 0, 8, 8);
  Surface source(host, 4, 4, true, 0x80FF0000);
  BitmapBitsView view(source->canvas());
  // Four columns placed at 6 on a canvas 8 wide are clipped to 6 to 8, the extent the blit
  // records.
  ASSERT_TRUE(copyPixels(view, &target, {0, 4, 0, 4}, {6, 0}, nullptr, nullptr, false, nullptr));
  EXPECT_EQ(target.compositing.calls,
            (std::vector<std::string>{"fill 1,2,3,4 4278255360", "scroll 2,0 8x8", "blit 6,8 blend"}));
  // The pixels were replaced, not composited: the canvas's own bytes (0xAB)
  // are gone under the copy.
  EXPECT_EQ(target.byteAt(6 * 4 + 3, 0), 0x80);
}

TEST(BitmapCopyTest, ColorTransformRect) {
  struct Case {
    const char* name;
    bool transparent;
    std::uint32_t fill;  // as script gives it
    ColorTransform transform;
    std::uint32_t expected;  // stored word inside the rectangle
  };
  // Multipliers are in 256ths and offsets are added afterwards; the terms not listed keep their
  // defaults. updateFlags comes last so that the flags describe the values just set.
  auto terms = [](std::int16_t aa, std::int16_t ab, std::int16_t ra, std::int16_t rb, std::int16_t gb) {
    ColorTransform t;
    t.aa = aa;
    t.ab = ab;
    t.ra = ra;
    t.rb = rb;
    t.gb = gb;
    t.updateFlags();
    return t;
  };
  // Where alpha drops to 0 the whole stored word becomes 0: 255 - 255 leaves no alpha, so the
  // premultiplied colours vanish with it.
  const Case cases[] = {
      {"identity", true, 0xFF804020, ColorTransform{}, 0xFF804020},
      // The multiply-only path: every channel times 128 / 256.
      {"half_alpha", true, 0xFF804020, terms(128, 0, 256, 0, 0), 0x7F402010},
      // An opaque bitmap's colours darken too, but its alpha stays 0xFF.
      {"half_alpha_opaque", false, 0xFF804020, terms(128, 0, 256, 0, 0), 0xFF402010},
      {"alpha_offset_clears", true, 0xFF804020, terms(256, -255, 256, 0, 0), 0x00000000},
      // Unpremultiplied red 255 and green 0 + 255, premultiplied again by
      // 128: (255 x 129) >> 8.
      {"green_added_premultiplied", true, 0x80FF0000, terms(256, 0, 256, 0, 255), 0x80808000},
      // Opaque without alpha terms: each channel through its map.
      {"red_halved_opaque", false, 0xFF804020, terms(256, 0, 128, 0, 0), 0xFF404020},
      // Alpha 255 x 128 >> 8 = 127; red (128 + 16) x 128 >> 8 = 72.
      {"mixed_opaque", false, 0xFF804020, terms(128, 0, 256, 16, 0), 0xFF482010},
  };
  FakeSurfaceHost host;
  for (const Case& c : cases) {
    Surface s(host, 4, 4, c.transparent, c.fill);
    const std::uint32_t before = s->pixelAt(3, 3);
    // Clipped to columns and rows 0 and 1, which puts pixel 2,2 just outside.
    colorTransformRect(s->canvas(), {-5, 2, -5, 2}, c.transform);
    EXPECT_EQ(s->pixelAt(1, 1), c.expected) << c.name;
    EXPECT_EQ(s->pixelAt(0, 0), c.expected) << c.name;
    EXPECT_EQ(s->pixelAt(2, 2), before) << c.name;  // outside the rectangle
  }
  // A null canvas is accepted and nothing is done.
  colorTransformRect(nullptr, {0, 4, 0, 4}, terms(128, 0, 256, 0, 0));
}

// A symbol's bitmap as the SWF reader decodes it: 3 x 2 premultiplied
// pixels (transparent or opaque), decodable again after a purge.
struct SymbolBitmapDecoder : BitmapCharacterDecoder {
  void decodeCharacter(SBitmapCore& bitmap, SCharacter*, ScriptPlayer*, std::int32_t) override {
    ++decodes;
    ASSERT_TRUE(bitmap.allocBits(kBitmapArgb32, 3, 2, nullptr, false, true));
    bitmap.m_transparent = transparent;
    for (std::int32_t y = 0; y < 2; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(bitmap.m_bits + std::ptrdiff_t(bitmap.m_rowBytes) * y);
      // The six words differ only in their lowest bits, by 0 to 5, so each position can be checked
      // after a copy.
      for (std::int32_t x = 0; x < 3; ++x) row[x] = firstWord() + std::uint32_t(x + 3 * y);
    }
    // The cache item is created by the first decode and reused by later ones, but every decode
    // enters the bitmap in the cache again, since a purge may have dropped its bits.
    if (bitmap.m_cacheItem == nullptr)
      bitmap.m_cacheItem = new SBitmapCoreCacheItem(cache, &bitmap, this, nullptr, nullptr, 0);
    bitmap.m_cacheItem->addToCache();
  }
  // In the transparent word no colour exceeds the alpha 0x40, even after 5 is added, so it stays a
  // valid premultiplied pixel.
  [[nodiscard]] std::uint32_t firstWord() const { return transparent ? 0x40201000u : 0xFF102030u; }
  BitmapCache* cache = nullptr;
  bool transparent = true;
  int decodes = 0;
};

TEST(BitmapDataSurfaceTest, SymbolSharedUntilDetached) {
  for (const bool transparent : {true, false}) {
    FakeSurfaceHost host;
    BitmapCache cache;
    SymbolBitmapDecoder decoder;
    decoder.cache = &cache;
    decoder.transparent = transparent;
    auto* symbol = new SBitmapCore();
    SBitmapFillHandle* ownShare = symbol->takeFillHandle();  // the character's share
    const BitmapSymbol shared = {symbol, &decoder, nullptr, nullptr};

    // Held by bare pointers because the test checks the counts after each separate release.
    auto* s = new BitmapDataSurface(&host);
    s->initFromSymbol(shared);
    EXPECT_EQ(decoder.decodes, 1);
    EXPECT_TRUE(s->isValid());
    EXPECT_EQ(s->canvas(), nullptr);
    EXPECT_EQ(s->getWidth(), 3);
    EXPECT_EQ(s->getHeight(), 2);
    EXPECT_EQ(s->isTransparent(), transparent);
    EXPECT_EQ(s->getPixel32(0, 0), 0u);  // no pixels of its own to read yet
    s->setPixel32(0, 0, 0xFFFFFFFF);     // nor to write
    // The use count follows surfaces that use the pixels, while the share count below also
    // includes the bitmap's own share and the character's.
    EXPECT_EQ(symbol->m_useCount, 1);
    EXPECT_EQ(ownShare->count, 3);  // the bitmap's own, the character's, the surface's

    // A clone of a sharing surface shares too; no pixels are copied.
    auto* clone = new BitmapDataSurface(&host);
    clone->initFrom(s);
    EXPECT_EQ(clone->symbolBitmap(), symbol);
    EXPECT_EQ(symbol->m_useCount, 2);

    RecordingDependent shown;
    s->addRef(&shown);
    // Copies the symbol's pixels into a canvas of the surface's own, gives up its use and share,
    // and reports the whole 3 x 2 area to dependents.
    s->detachFromSymbol();
    ASSERT_NE(s->canvas(), nullptr);
    EXPECT_EQ(s->symbolBitmap(), nullptr);
    EXPECT_EQ(s->isTransparent(), transparent);
    EXPECT_EQ(s->canvas()->pixelFormat, transparent ? kCanvasArgb32Premultiplied : kCanvasRgb32Opaque);
    for (std::int32_t y = 0; y < 2; ++y)
      for (std::int32_t x = 0; x < 3; ++x)
        EXPECT_EQ(s->pixelAt(x, y), decoder.firstWord() + std::uint32_t(x + 3 * y)) << x << "," << y;
    ASSERT_EQ(shown.changes.size(), 1u);
    EXPECT_EQ(render_test::rectFields(shown.changes[0]), (std::vector<std::int32_t>{0, 3, 0, 2}));
    EXPECT_EQ(symbol->m_useCount, 1);
    EXPECT_EQ(ownShare->count, 3);  // the clone's share remains
    // Copy on write: the symbol keeps its pixels.
    s->setPixel32(0, 0, 0xFFFFFFFF);
    EXPECT_EQ(reinterpret_cast<std::uint32_t*>(symbol->m_bits)[0], decoder.firstWord());
    s->detachFromSymbol();  // nothing more to do
    s->release(&shown);
    s->release(nullptr);

    // Disposing the last user frees the bits the character can decode again.
    clone->dispose();
    EXPECT_FALSE(clone->isValid());
    EXPECT_EQ(clone->getWidth(), 0);
    EXPECT_EQ(symbol->m_useCount, 0);
    EXPECT_EQ(symbol->m_bits, nullptr);
    EXPECT_EQ(ownShare->count, 2);

    // Another surface decodes them again; its destructor keeps the bits.
    auto* again = new BitmapDataSurface(&host);
    again->initFromSymbol(shared);
    EXPECT_EQ(decoder.decodes, 2);
    // Unlike dispose, the final release leaves the decoded bits in place, so another user would
    // not need to decode them again.
    again->release(nullptr);
    EXPECT_NE(symbol->m_bits, nullptr);
    // dispose emptied this surface but did not destroy it, so its reference still has to be
    // released.
    clone->release(nullptr);

    // The character lets go of its share and of its bitmap.
    releaseFillHandle(ownShare, false);
    delete symbol;
  }
}

// A host whose display context makes texture canvases for GPU copies.
class GpuCopyHost : public FakeSurfaceHost {
 public:
  Canvas* createCanvas(std::int32_t w, std::int32_t h, std::int32_t format, std::uint32_t flags) override {
    // Requests without a GPU copy flag still get ordinary memory canvases, so a surface's own
    // pixels and its texture copy are different kinds of canvas here.
    if ((flags & BitmapDataSurface::kGpuCopyCanvasFlags) == 0) return FakeSurfaceHost::createCanvas(w, h, format, flags);
    auto* canvas = new GpuTargetCanvas(w, h);
    // GpuTargetCanvas is built as premultiplied; the format asked for replaces that, so copies of
    // opaque bitmaps are marked correctly.
    canvas->pixelFormat = format;
    return canvas;
  }
};

// Every canvas a surface holds is counted in the player's bitmap cache by
// its kind: new (3), detached from a symbol (4), resampled copy (6),
// cloned (7), the texture copy of a symbol's pixels (8). None can be purged,
// and each leaves the totals with its canvas. The texture copy of a canvas
// holds the same pixels and is not counted again.
TEST(BitmapDataSurfaceTest, CanvasesAreCountedInTheBitmapCache) {
  GpuCopyHost host;
  BitmapCache cache;
  // Set before the first surface is made, so that each canvas is counted from its creation.
  host.cache = &cache;
  SymbolBitmapDecoder decoder;
  decoder.cache = &cache;
  auto* symbol = new SBitmapCore();
  SBitmapFillHandle* ownShare = symbol->takeFillHandle();

  auto* fresh = new BitmapDataSurface(&host);
  fresh->init(7, 5, true, 0);
  auto* clone = new BitmapDataSurface(&host);
  clone->initFrom(fresh);
  auto* detached = new BitmapDataSurface(&host);
  detached->initFromSymbol({symbol, &decoder, nullptr, nullptr});
  detached->detachFromSymbol();
  Canvas* copy = fresh->getScaledCopy(9, 3, false, 2);
  ASSERT_NE(copy, nullptr);
  auto* shared = new BitmapDataSurface(&host);
  shared->initFromSymbol({symbol, &decoder, nullptr, nullptr});
  Canvas* symbolTexture = shared->getGpuCopy();
  ASSERT_NE(symbolTexture, nullptr);
  ASSERT_NE(fresh->getGpuCopy(), nullptr);
  // A null counter item shows that this texture repeats pixels already counted with the surface's
  // own canvas.
  EXPECT_EQ(fresh->getGpuCopy()->counterItem, nullptr);

  // Taken now because the decoded symbol is in the same cache and has to be subtracted from the
  // overall total.
  const std::uint64_t symbolBytes = cache.totalSize[kCacheKindCharacterBitmap];
  struct Case {
    const char* name;
    std::int32_t kind;
    const Canvas* canvas;
  };
  const Case cases[] = {{"new", kCacheKindNewBitmapData, fresh->canvas()},
                        {"detached", kCacheKindDetachedBitmapData, detached->canvas()},
                        {"resampled_copy", kCacheKindResampledCopy, copy},
                        {"cloned", kCacheKindClonedBitmapData, clone->canvas()},
                        {"symbol_texture", kCacheKindSharedSymbolGpuCopy, symbolTexture}};
  std::uint64_t canvasBytes = 0;
  for (const Case& c : cases) {
    ASSERT_NE(c.canvas, nullptr) << c.name;
    EXPECT_EQ(cache.totalCount[c.kind], 1u) << c.name;
    EXPECT_EQ(cache.totalSize[c.kind], c.canvas->getByteSize()) << c.name;
    canvasBytes += c.canvas->getByteSize();
  }
  // Entry 0 holds the sum over the kinds, so without the symbol's bits it must equal the five
  // canvases together.
  EXPECT_EQ(cache.totalSize[0] - symbolBytes, canvasBytes);
  EXPECT_TRUE(cache.verify());
  // Asks for as many bytes as are counted, yet gets back only the symbol's; the canvases stay
  // although the request is not met.
  EXPECT_EQ(cache.purge(canvasBytes + symbolBytes), symbolBytes) << "only the symbol's bits can go";
  EXPECT_NE(fresh->canvas(), nullptr);

  // New pixels drop the texture copy and its count.
  shared->detachFromSymbol();
  shared->setPixel32(0, 0, 0);
  EXPECT_EQ(shared->getGpuCopy()->counterItem, nullptr) << "a copy of the surface's own canvas";
  EXPECT_EQ(cache.totalCount[kCacheKindSharedSymbolGpuCopy], 0u);

  fresh->release(nullptr);
  clone->release(nullptr);
  detached->release(nullptr);
  shared->release(nullptr);
  // With the surfaces gone their canvases have left the totals, and what remains is the symbol's
  // bitmap, which the surfaces never owned.
  EXPECT_EQ(cache.totalSize[0], cache.totalSize[kCacheKindCharacterBitmap]) << "the symbol's bits, decoded again";
  for (const Case& c : cases) EXPECT_EQ(cache.totalCount[c.kind], 0u) << c.name;
  EXPECT_TRUE(cache.verify());
  releaseFillHandle(ownShare, false);
  delete symbol;
}

}  // namespace
