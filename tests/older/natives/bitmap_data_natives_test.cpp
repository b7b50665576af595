// Tests of the older model's bitmap data (class 1100): construction and its
// size limits, the pixel and fill methods, disposal and clones, copies and
// channel operations, drawing, filters and noise, hit tests and
// comparison, and a table of hostile geometry through every method.
#include "older/natives/bitmap_data_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "older/natives/clip_conversions.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "tests/older/natives/natives_test_support.h"
#include "tools/swfwriter/swf_bytes.h"
#include "tools/swfwriter/swf_tags.h"

namespace bitmap_data_natives_test {

using natives_test::callFromMovie;
using natives_test::numberOf;
using older_fixture::OlderFixture;

// These numbers pick the native class in each call; the index beside them picks the method, with
// index 0 running the constructor.
constexpr std::uint32_t kBitmap = 1100;
constexpr std::uint32_t kBlur = 1102;
constexpr std::uint32_t kColorTransform = 1105;
// This also stands for undefined in the results of call(). A NaN equals nothing, itself included,
// so an EXPECT_EQ on a method that returned undefined fails whatever number was expected.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A fixture with a root movie at a chosen SWF version and the makers of
// bitmaps, rectangles and points. Script classes are not reachable by
// path from natives yet, so methods whose result is a new Rectangle or
// BitmapData leave their preset -1.
struct BitmapFixture {
  // The version decides which size limit the constructor applies, so it has to be fixed before the
  // first bitmap is made.
  explicit BitmapFixture(std::uint8_t version = 10) : f(version) {}

  // A bitmap object, or null when the constructor refused.
  ScriptObject* bitmap(double width, double height, bool transparent = true, double fill = 4294967295.0) {
    // The native constructor fills in an object that already exists, so a plain one is made first
    // and then passed as the receiver. The default fill 4294967295 is 0xFFFFFFFF, opaque white.
    ScriptObject* o = f.object();
    NativeCallInfo record{};
    static_cast<void>(f.callNative(kBitmap, 0, o, {f.number(width), f.number(height), ScriptAtom(transparent),
                                                    f.number(fill)}, true, &record));
    // The constructor's result is ignored; kind 27 on the object is what tells success. A refusal
    // must also clear the receiver in the record and leave no native data, so every refused size
    // in the tests checks both.
    if (o->m_nativeKind != 27) {
      EXPECT_EQ(record.thisObject, nullptr) << "a refused construction leaves no receiver";
      EXPECT_EQ(o->nativeData(), nullptr);
      return nullptr;
    }
    return o;
  }
  // A plain object with the four members is enough, because the bitmap methods accept anything
  // that has them. Values go in unconverted, so NaN and infinities reach the methods.
  ScriptObject* rect(double x, double y, double width, double height) {
    ScriptObject* r = f.object();
    r->setMember(f.name("x"), f.number(x), 0);
    r->setMember(f.name("y"), f.number(y), 0);
    r->setMember(f.name("width"), f.number(width), 0);
    r->setMember(f.name("height"), f.number(height), 0);
    return r;
  }
  // With no width or height, the result also serves as an argument that must be refused where a
  // rectangle is expected.
  ScriptObject* point(double x, double y) {
    ScriptObject* p = f.object();
    p->setMember(f.name("x"), f.number(x), 0);
    p->setMember(f.name("y"), f.number(y), 0);
    return p;
  }
  // A method of the bitmap as a number (undefined as NaN).
  double call(ScriptObject* self, std::int32_t index, std::vector<ScriptAtom> args = {}) {
    // The undefined case is split off before numberOf, so that it stays distinct from the numeric
    // codes such as 0 and -1.
    const ScriptAtom r = callFromMovie(f, kBitmap, index, self, std::move(args));
    return r.isUndefined() ? kNaN : numberOf(f, r);
  }
  std::uint32_t pixel(ScriptObject* b, std::int32_t x, std::int32_t y) {
    // Method 10 gives the colour as a signed number: -65536 stands for 0xFFFF0000. The cast goes
    // through int32 first because converting a negative double straight to an unsigned type is
    // undefined in C++. A NaN has no valid conversion either, so b must be a live bitmap.
    return std::uint32_t(std::int32_t(call(b, 10, {f.number(x), f.number(y)})));
  }
  // The cast is unchecked, so the object must be one whose construction gave kind 27.
  static BitmapDataSurface* surface(ScriptObject* b) { return static_cast<BitmapDataSurface*>(b->nativeData()); }
  static ScriptAtom v(ScriptObjectBase* o) { return OlderFixture::value(o); }
  // Every stored word equal.
  static bool samePixels(ScriptObject* a, ScriptObject* b) {
    // The comparison works on the surfaces' own words and not on the colours a script would read,
    // so it also sees differences that unpremultiplying would round away. Sizes come first, since
    // the loops use the bounds of x for both.
    BitmapDataSurface* x = surface(a);
    BitmapDataSurface* y = surface(b);
    if (x->getWidth() != y->getWidth() || x->getHeight() != y->getHeight()) return false;
    for (std::int32_t row = 0; row < x->getHeight(); ++row)
      for (std::int32_t column = 0; column < x->getWidth(); ++column)
        if (x->pixelAt(column, row) != y->pixelAt(column, row)) return false;
    return true;
  }

  OlderFixture f;
};

TEST(BitmapDataNativesTest, TheConstructorKeepsToTheSizeRuleOfTheContentsVersion) {
  struct Case {
    std::uint8_t version;
    double width, height;
    bool made;
  };
  // Version 9 allows 2880 a side. Version 10 allows 8191 a side and also limits the area: 4096 x
  // 4095 is 16773120 pixels and passes, 4096 x 4096 is 16777216 and does not. The last width is
  // 2^32 + 1, which wraps to 1 in 32 bits and so is accepted.
  const Case cases[] = {
      {9, 2880, 2880, true},   {9, 2881, 1, false},     {9, 1, 2881, false},    {10, 4096, 4095, true},
      {10, 4096, 4096, false}, {10, 8191, 1, true},     {10, 8192, 1, false},   {10, 0, 10, false},
      {10, -1, 10, false},     {10, kNaN, 10, false},   {10, kInf, 10, false},  {10, 4294967297.0, 1, true},
  };
  for (const Case& c : cases) {
    // Each row needs a fixture of its own, as the version is set when the fixture is built.
    BitmapFixture b(c.version);
    ScriptObject* made = b.bitmap(c.width, c.height);
    EXPECT_EQ(made != nullptr, c.made) << int(c.version) << " " << c.width << " x " << c.height;
  }
  BitmapFixture b;
  // One object takes both refused calls, so its kind staying 0 shows that neither left anything
  // behind.
  ScriptObject* o = b.f.object();
  static_cast<void>(b.f.callNative(kBitmap, 0, o, {b.f.number(10)}, true));
  EXPECT_EQ(o->m_nativeKind, 0) << "one argument makes nothing";
  // The final false marks a plain call; the size itself would be accepted with new.
  static_cast<void>(b.f.callNative(kBitmap, 0, o, {b.f.number(10), b.f.number(10)}, false));
  EXPECT_EQ(o->m_nativeKind, 0) << "nor a call without new";
}

TEST(BitmapDataNativesTest, PixelsCrossTheScriptBoundaryUnpremultiplied) {
  BitmapFixture b;
  ScriptObject* white = b.bitmap(100, 100);
  // White with full alpha is 0xFFFFFFFF, which is -1 as a signed 32-bit number.
  EXPECT_EQ(b.call(white, 10, {b.f.number(0), b.f.number(0)}), -1);
  ScriptObject* opaque = b.bitmap(100, 100, false, 0x80FF0000);
  // The fill 0x80FF0000 is stored with alpha 0xFF, giving 0xFFFF0000, or -65536 when signed.
  EXPECT_EQ(b.call(opaque, 10, {b.f.number(0), b.f.number(0)}), -65536) << "an opaque bitmap ignores the alpha";
  // Method 1 leaves the alpha out, so white is 0xFFFFFF, or 16777215, where method 10 would give
  // -1.
  EXPECT_EQ(b.call(b.bitmap(2, 2, false), 1, {b.f.number(0), b.f.number(0)}), 16777215);
  EXPECT_EQ(b.call(b.bitmap(2, 2, false), 106), 0);
  EXPECT_EQ(b.call(white, 106), 1);

  ScriptObject* clear = b.bitmap(4, 4, true, 0);
  // Method 2 sets the colour but not the alpha. Red premultiplied by alpha 0 is 0, so the colour
  // is lost and the next read gives 0 in all four channels.
  EXPECT_EQ(b.call(clear, 2, {b.f.number(0), b.f.number(0), b.f.number(0xFF0000)}), 0);
  EXPECT_EQ(b.pixel(clear, 0, 0), 0u) << "setPixel keeps the alpha 0";
  // Method 11 sets the alpha as well. Red 0xFF at alpha 0x80 is stored as 0x80 and divides back to
  // exactly 0xFF, so this colour survives the round trip without rounding.
  static_cast<void>(b.call(clear, 11, {b.f.number(1), b.f.number(0), b.f.number(0x80FF0000)}));
  EXPECT_EQ(b.pixel(clear, 1, 0), 0x80FF0000u);
  // The alpha 0 given here is replaced by 0xFF because the bitmap is opaque.
  static_cast<void>(b.call(opaque, 11, {b.f.number(0), b.f.number(0), b.f.number(0x00123456)}));
  EXPECT_EQ(b.pixel(opaque, 0, 0), 0xFF123456u);
  // The points lie just past the left, right and bottom edges of the 100 x 100 bitmap. A read
  // there gives 0, which cannot be mistaken for the white inside.
  for (const auto& [x, y] : {std::pair{-1, 0}, std::pair{100, 0}, std::pair{0, 100}})
    EXPECT_EQ(b.call(white, 1, {b.f.number(x), b.f.number(y)}), 0) << x << "," << y;
  EXPECT_EQ(b.call(white, 10, {b.f.number(0)}), -1) << "too few arguments";

  // fillRect truncates and clips.
  ScriptObject* fill = b.bitmap(20, 20, false, 0);
  // The rectangle runs from -10 up to but not including 10, so clipping leaves rows and columns 0
  // to 9. The three reads below sit on both sides of that border.
  EXPECT_EQ(b.call(fill, 3, {BitmapFixture::v(b.rect(-10, -10, 20, 20)), b.f.number(0xFF00FF)}), 0);
  EXPECT_EQ(b.pixel(fill, 9, 9), 0xFFFF00FFu);
  EXPECT_EQ(b.pixel(fill, 10, 9), 0xFF000000u);
  EXPECT_EQ(b.pixel(fill, 9, 10), 0xFF000000u);
  static_cast<void>(b.call(fill, 3, {BitmapFixture::v(b.rect(11.9, 12, 3, 1)), b.f.number(0x00FF00)}));
  EXPECT_EQ(b.pixel(fill, 10, 12), 0xFF000000u);
  EXPECT_EQ(b.pixel(fill, 11, 12), 0xFF00FF00u) << "x 11.9 starts at column 11";
  EXPECT_EQ(b.call(fill, 3, {BitmapFixture::v(b.point(1, 1)), b.f.number(0)}), -1) << "a point is no rectangle";

  // floodFill and the colour bounds.
  EXPECT_EQ(b.call(fill, 12, {b.f.number(15), b.f.number(15), b.f.number(0xFF0000FF)}), 1);
  // The region already has the requested colour after the first fill, so a repeat reports 0
  // instead of 1.
  EXPECT_EQ(b.call(fill, 12, {b.f.number(15), b.f.number(15), b.f.number(0xFF0000FF)}), 0) << "nothing to change";
  // A start point outside the bitmap also reports 0.
  EXPECT_EQ(b.call(fill, 12, {b.f.number(-1), b.f.number(15), b.f.number(0)}), 0);
  EXPECT_EQ(b.call(fill, 13, {b.f.number(0xFFFFFFFF)}), -1) << "too few arguments";
  EXPECT_EQ(b.call(fill, 6, {b.f.number(0), b.f.number(0)}), 0) << "scroll";
}

TEST(BitmapDataNativesTest, DisposeCloneAndWrongReceivers) {
  BitmapFixture b;
  ScriptObject* a = b.bitmap(8, 8, true, 0x40102030);
  // Method 21 is run twice: the first clone only answers whether an object came back, and the
  // second is the one kept. It goes through callNative because call() would turn the object into a
  // number.
  ScriptObject* copy = b.f.callNative(kBitmap, 21, a).object() != nullptr
                           ? static_cast<ScriptObject*>(b.f.callNative(kBitmap, 21, a).object())
                           : nullptr;
  // This must stop the test, since everything after it dereferences the clone.
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_nativeKind, 27);
  EXPECT_TRUE(BitmapFixture::samePixels(a, copy));
  EXPECT_EQ(b.call(copy, 106), 1);
  // One changed pixel is enough to tell separate storage from shared storage.
  static_cast<void>(b.call(copy, 11, {b.f.number(0), b.f.number(0), b.f.number(0xFFFFFFFF)}));
  EXPECT_FALSE(BitmapFixture::samePixels(a, copy)) << "the copy has pixels of its own";

  EXPECT_EQ(b.call(a, 100), 8);
  EXPECT_EQ(b.call(a, 30), -1) << "an index without a method";
  // Method 22 disposes of the bitmap. The checks that need a live one have to come before this
  // line.
  EXPECT_EQ(b.call(a, 22), -1);
  // After disposal each of these returns -1, a second dispose included.
  for (std::int32_t index : {100, 102, 106, 22, 1, 3})
    EXPECT_EQ(b.call(a, index, {b.f.number(0), b.f.number(0)}), -1) << index << " after dispose";
  EXPECT_EQ(b.call(b.f.object(), 100), -1) << "a plain receiver";
  // Without a receiver the result is undefined rather than -1, so the atom is tested directly.
  EXPECT_TRUE(b.f.callNative(kBitmap, 100, nullptr).isUndefined()) << "no receiver";
  EXPECT_EQ(b.call(copy, 100), 8) << "the clone lives on";
}

TEST(BitmapDataNativesTest, CopiesAndChannelOperations) {
  BitmapFixture b;
  // Blue is x * 40 and green is y * 40, as 0x2800 is 40 shifted up by one byte. With x and y up to
  // 5 the largest value is 200, so no channel spills into the next and every pixel has its own
  // colour. A misplaced copy therefore always shows.
  const auto gradient = [&](ScriptObject* o) {
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x)
        static_cast<void>(b.call(o, 11, {b.f.number(x), b.f.number(y), b.f.number(0xFF000000 + x * 40 + y * 0x2800)}));
  };
  // copyPixels of a bitmap onto itself equals a copy from a twin, wherever
  // the destination lies against the source rectangle (1, 1, 4, 4).
  struct Shift {
    int dx, dy;
  };
  // The shifts cover overlap in each direction, where a wrong row or column order would read
  // pixels already overwritten. With (4, 0) the copy starts at column 5, clear of source columns 1
  // to 4, and all but one column is clipped. (0, 0) copies the area onto itself.
  const Shift shifts[] = {{1, 0},  {-1, 1}, {0, 1},  {1, 1},  {-3, 1}, {3, 1}, {-1, 0},
                          {0, -1}, {1, -1}, {-1, -1}, {4, 0},  {-2, 3}, {0, 4}, {0, 0}};
  for (const Shift& shift : shifts) {
    // The three start out identical. self is both source and destination, while target reads from
    // twin, which is not written during the copy, so target holds the right answer.
    ScriptObject* self = b.bitmap(6, 6, false);
    ScriptObject* twin = b.bitmap(6, 6, false);
    ScriptObject* target = b.bitmap(6, 6, false);
    gradient(self);
    gradient(twin);
    gradient(target);
    const ScriptAtom area = BitmapFixture::v(b.rect(1, 1, 4, 4));
    const ScriptAtom at = BitmapFixture::v(b.point(1 + shift.dx, 1 + shift.dy));
    EXPECT_EQ(b.call(self, 4, {BitmapFixture::v(self), area, at}), 0);
    EXPECT_EQ(b.call(target, 4, {BitmapFixture::v(twin), area, at}), 0);
    EXPECT_TRUE(BitmapFixture::samePixels(self, target)) << shift.dx << "," << shift.dy;
  }
  ScriptObject* self = b.bitmap(6, 6, false);
  ScriptObject* twin = b.bitmap(6, 6, false);
  gradient(twin);
  const ScriptAtom area = BitmapFixture::v(b.rect(0, 0, 5, 6));
  // A source that is no bitmap gives -2; too few arguments give -1 before the kinds of the
  // arguments matter.
  EXPECT_EQ(b.call(self, 4, {b.f.number(1), area, BitmapFixture::v(b.point(0, 0))}), -2);
  EXPECT_EQ(b.call(self, 4, {BitmapFixture::v(twin), BitmapFixture::v(b.point(0, 0))}), -1) << "too few";
  EXPECT_EQ(b.call(self, 4, {BitmapFixture::v(twin), BitmapFixture::v(b.point(0, 0)), b.f.number(0)}), -4);

  // threshold: "LT" acts as "<"; five arguments write transparent black.
  ScriptObject* t1 = b.bitmap(6, 6, true, 0);
  ScriptObject* t2 = b.bitmap(6, 6, true, 0);
  const ScriptAtom whole = BitmapFixture::v(b.rect(0, 0, 6, 6));
  const ScriptAtom origin = BitmapFixture::v(b.point(0, 0));
  // If whole words are compared, two twin pixels lie below 0xFF000050: 0xFF000000 and 0xFF000028,
  // the first two of row 0. Every later row has green in it and is larger.
  const double lt = b.call(t1, 7, {BitmapFixture::v(twin), whole, origin, b.f.string("LT"), b.f.number(0xFF000050),
                                  b.f.number(0xFFFF0000)});
  const double less = b.call(t2, 7, {BitmapFixture::v(twin), whole, origin, b.f.string("<"),
                                    b.f.number(0xFF000050), b.f.number(0xFFFF0000)});
  // Without this, two calls that both changed nothing would pass the comparisons below.
  EXPECT_GT(lt, 0);
  EXPECT_EQ(lt, less);
  EXPECT_TRUE(BitmapFixture::samePixels(t1, t2));

  // merge clamps its multipliers.
  ScriptObject* m1 = b.bitmap(6, 6, false, 0xFF808080);
  ScriptObject* m2 = b.bitmap(6, 6, false, 0xFF808080);
  // 300 should act as 256 and -5 as 0, so m2 gets those values directly and must end up with the
  // same pixels.
  EXPECT_EQ(b.call(m1, 18, {BitmapFixture::v(twin), whole, origin, b.f.number(300), b.f.number(-5), b.f.number(300)}),
            -1);
  static_cast<void>(
      b.call(m2, 18, {BitmapFixture::v(twin), whole, origin, b.f.number(256), b.f.number(0), b.f.number(256)}));
  EXPECT_TRUE(BitmapFixture::samePixels(m1, m2));

  // colorTransform takes colour transform objects only.
  ScriptObject* c = b.bitmap(6, 6, false, 0xFF808080);
  EXPECT_EQ(b.call(c, 15, {whole, BitmapFixture::v(b.f.object())}), -3);
  // Both arguments are wrong here, and the code is the rectangle's -2, so the rectangle is checked
  // before the transform.
  EXPECT_EQ(b.call(c, 15, {b.f.number(0), BitmapFixture::v(b.f.object())}), -2);
  EXPECT_EQ(b.pixel(c, 0, 0), 0xFF808080u);
  ScriptObject* transform = b.f.object();
  // The first four numbers multiply red, green, blue and alpha, and the other four are added. Only
  // red has a multiplier other than 1, so 0xFF808080 becomes 0xFF008080.
  static_cast<void>(b.f.callNative(kColorTransform, 0, transform,
                                   {b.f.number(0), b.f.number(1), b.f.number(1), b.f.number(1), b.f.number(0),
                                    b.f.number(0), b.f.number(0), b.f.number(0)}, true));
  EXPECT_EQ(b.call(c, 15, {whole, BitmapFixture::v(transform)}), -1);
  EXPECT_EQ(b.pixel(c, 0, 0), 0xFF008080u) << "red multiplied by 0";

  // copyChannel and paletteMap report success as -1.
  EXPECT_EQ(b.call(c, 20, {BitmapFixture::v(twin), whole, origin, b.f.number(1), b.f.number(4)}), -1);
  const ScriptAtom reds = BitmapFixture::v(natives_test::numbers(b.f, {1, 2}));
  // The table has two entries, far fewer than the 256 values of a channel, and the green and blue
  // tables are left out.
  EXPECT_EQ(b.call(c, 17, {BitmapFixture::v(twin), whole, origin, reds}), -1);
}

// copyPixels whose alpha bitmap is the destination itself equals the same
// call on a twin whose alpha bitmap is an identical copy, wherever the
// destination lies against the alpha point: the copy used to read alpha
// rows it had already written wherever the destination lay below it.
TEST(BitmapDataNativesTest, AnAlphaBitmapThatIsTheDestinationReadsAsACopyWould) {
  BitmapFixture b;
  // The seed shifts the alpha pattern, and the mask keeps it in one byte: at (1, 1) with seed 200
  // it is 37 + 91 + 200 = 328, which becomes 72. Alpha thus varies from pixel to pixel, so reading
  // it from a wrong place changes the result.
  const auto paint = [&](ScriptObject* o, std::uint32_t seed) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const std::uint32_t alpha = (std::uint32_t(x * 37 + y * 91) + seed) & 0xFF;
        static_cast<void>(b.call(o, 11, {b.f.number(x), b.f.number(y),
                                         b.f.number(double((alpha << 24) | std::uint32_t(x * 30 << 16) | (y * 30 << 8) | 0x40))}));
      }
  };
  // The colours come from a separate bitmap, so only the alpha can overlap the destination.
  ScriptObject* source = b.bitmap(8, 8, true);
  paint(source, 5);
  // The alpha point stays at (1, 1) while the destination moves around it. At -2 it starts at (-1,
  // -1) and is clipped at the top and left; at 2 it covers 3 to 7 and just fits.
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      ScriptObject* self = b.bitmap(8, 8, true);
      ScriptObject* target = b.bitmap(8, 8, true);
      ScriptObject* alphaCopy = b.bitmap(8, 8, true);
      // One seed for all three makes alphaCopy equal to what self holds before the call, and gives
      // target the same background.
      for (ScriptObject* o : {self, target, alphaCopy}) paint(o, 200);
      const ScriptAtom area = BitmapFixture::v(b.rect(1, 1, 5, 5));
      const ScriptAtom at = BitmapFixture::v(b.point(1 + dx, 1 + dy));
      const ScriptAtom alphaAt = BitmapFixture::v(b.point(1, 1));
      EXPECT_EQ(b.call(self, 4, {BitmapFixture::v(source), area, at, BitmapFixture::v(self), alphaAt}), 0);
      EXPECT_EQ(b.call(target, 4, {BitmapFixture::v(source), area, at, BitmapFixture::v(alphaCopy), alphaAt}), 0);
      EXPECT_TRUE(BitmapFixture::samePixels(self, target)) << dx << "," << dy;
    }
  }
}

TEST(BitmapDataNativesTest, DrawFiltersNoiseAndComparison) {
  BitmapFixture b;
  ScriptObject* target = b.bitmap(10, 10, true, 0);
  ScriptObject* source = b.bitmap(4, 4, false, 0xFF00FF00);
  // A null given as the matrix is refused, unlike a matrix left out, which draws unscaled further
  // down. The read after it shows that nothing was drawn.
  EXPECT_EQ(b.call(target, 8, {BitmapFixture::v(source), ScriptAtom::null()}), -4) << "a null matrix";
  EXPECT_EQ(b.pixel(target, 0, 0), 0u);
  // This is an identity matrix but for the missing ty; one absent member is enough for refusal.
  ScriptObject* noTy = b.f.object();
  for (const char* name : {"a", "b", "c", "d", "tx"})
    noTy->setMember(b.f.name(name), b.f.number(name[0] == 'a' || name[0] == 'd' ? 1 : 0), 0);
  EXPECT_EQ(b.call(target, 8, {BitmapFixture::v(source), BitmapFixture::v(noTy)}), -4);
  EXPECT_EQ(b.call(target, 8, {b.f.number(3)}), -2);
  EXPECT_EQ(b.call(target, 8, {BitmapFixture::v(source)}), 0);
  EXPECT_EQ(b.pixel(target, 3, 3), 0xFF00FF00u) << "drawn 1:1 at the top left";
  EXPECT_EQ(b.pixel(target, 4, 4), 0u);

  // applyFilter takes filter objects only.
  const ScriptAtom whole = BitmapFixture::v(b.rect(0, 0, 4, 4));
  const ScriptAtom origin = BitmapFixture::v(b.point(0, 0));
  EXPECT_EQ(b.call(target, 5, {BitmapFixture::v(source), whole, origin, BitmapFixture::v(b.f.object())}), -5);
  ScriptObject* blur = b.f.object();
  static_cast<void>(b.f.callNative(kBlur, 0, blur, {b.f.number(4), b.f.number(4)}, true));
  // The target's corner is already opaque green from the draw above. It can only turn partly
  // transparent, as checked below, if the filter result replaces the pixels instead of being
  // blended over them.
  EXPECT_EQ(b.call(target, 5, {BitmapFixture::v(source), whole, origin, BitmapFixture::v(blur)}), 0);
  EXPECT_EQ(b.call(target, 23, {whole, b.f.number(1)}), -2);
  const std::uint32_t edge = b.pixel(target, 0, 0) >> 24;
  EXPECT_TRUE(edge > 0 && edge < 255) << "the blur softened the source's corner: " << edge;
  // perlinNoise with 40 octaves uses 30.
  ScriptObject* p40 = b.bitmap(16, 16, false);
  ScriptObject* p30 = b.bitmap(16, 16, false);
  // The seed and all the other arguments are fixed, so the octave count is the only thing that
  // could make the two bitmaps differ.
  const auto perlin = [&](ScriptObject* o, double octaves) {
    return b.call(o, 14, {b.f.number(8), b.f.number(8), b.f.number(octaves), b.f.number(7), ScriptAtom(false),
                          ScriptAtom(true)});
  };
  EXPECT_EQ(perlin(p40, 40), 0);
  EXPECT_EQ(perlin(p30, 30), 0);
  EXPECT_TRUE(BitmapFixture::samePixels(p40, p30));
  // The lower bound 200 is above the upper bound 100, and the call still reports 0.
  EXPECT_EQ(b.call(p40, 19, {b.f.number(3), b.f.number(200), b.f.number(100)}), 0) << "noise";

  // compare.
  ScriptObject* tall = b.bitmap(10, 11);
  ScriptObject* wide = b.bitmap(11, 10);
  ScriptObject* same = b.bitmap(10, 10, true, 0);
  ScriptObject* equal = b.bitmap(10, 10, true, 0);
  // A different height gives -4 and a different width -3, while equal pixels give 0.
  EXPECT_EQ(b.call(same, 24, {BitmapFixture::v(tall)}), -4);
  EXPECT_EQ(b.call(same, 24, {BitmapFixture::v(wide)}), -3);
  EXPECT_EQ(b.call(same, 24, {BitmapFixture::v(equal)}), 0);
  EXPECT_EQ(b.call(same, 24, {b.f.number(1)}), -2);
  // Differing pixels call for a new bitmap as the result, which natives cannot make here, so the
  // checks rule out the codes for equal and for a wrong argument instead of naming a value.
  const double difference = b.call(same, 24, {BitmapFixture::v(target)});
  EXPECT_NE(difference, 0) << "the pixels differ";
  EXPECT_NE(difference, -2);
  // hitTest.
  ScriptObject* solid = b.bitmap(10, 10, false);
  const ScriptAtom zero = BitmapFixture::v(b.point(0, 0));
  // The bitmap's alpha is 255 and so is the threshold, so a pixel equal to the threshold counts as
  // a hit.
  EXPECT_EQ(b.call(solid, 16, {zero, b.f.number(255), BitmapFixture::v(b.point(5, 5))}), 1);
  EXPECT_EQ(b.call(solid, 16, {zero, b.f.number(255), BitmapFixture::v(b.point(15, 5))}), 0);
  // The codes tell which argument was wrong: -2 the first point, -3 the object tested against, -4
  // the second bitmap's point.
  EXPECT_EQ(b.call(solid, 16, {b.f.number(0), b.f.number(255), BitmapFixture::v(b.point(5, 5))}), -2);
  EXPECT_EQ(b.call(solid, 16, {zero, b.f.number(1), b.f.number(3)}), -3);
  EXPECT_EQ(b.call(solid, 16, {zero, b.f.number(1), BitmapFixture::v(same), b.f.number(3)}), -4);
  // The rectangle reaches past the bitmap, but its first two rows and columns, 8 and 9, lie
  // inside, and that is enough for a hit.
  EXPECT_EQ(b.call(solid, 16, {zero, b.f.number(1), BitmapFixture::v(b.rect(8, 8, 5, 5))}), 1);
}

// A matrix object holding the identity draws exactly as no matrix: its
// factors times the display scale over 20 keep their precision, so a wide
// source still covers its last column.
TEST(BitmapDataNativesTest, DrawWithAnIdentityMatrixEqualsDrawWithout) {
  BitmapFixture b;
  // The width makes small errors visible: a scale too low by one part in 4000 moves the right edge
  // in by a whole column.
  ScriptObject* plain = b.bitmap(4000, 2, true, 0);
  ScriptObject* matrixed = b.bitmap(4000, 2, true, 0);
  ScriptObject* source = b.bitmap(4000, 2, false, 0xFF00FF00);
  ScriptObject* identity = b.f.object();
  for (const char* name : {"a", "b", "c", "d", "tx", "ty"})
    identity->setMember(b.f.name(name), b.f.number(name[0] == 'a' || name[0] == 'd' ? 1 : 0), 0);
  EXPECT_EQ(b.call(plain, 8, {BitmapFixture::v(source)}), 0);
  EXPECT_EQ(b.call(matrixed, 8, {BitmapFixture::v(source), BitmapFixture::v(identity)}), 0);
  // Checking the last pixel first keeps two equally short or blank drawings from passing as equal.
  EXPECT_EQ(b.pixel(plain, 3999, 1), 0xFF00FF00u);
  EXPECT_TRUE(BitmapFixture::samePixels(plain, matrixed));
}

// createFromSymbol shares an exported bitmap's pixels until a method needs
// pixels of its own.
TEST(BitmapDataNativesTest, ABitmapFromAnExportedSymbol) {
  const std::vector<std::uint8_t> argb = {0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0x80, 0, 0, 0x80, 0, 0, 0, 0};
  swfw::TagStream tags;
  // The bitmap has the id 1, and the export tag below ties the name "picture" to that same id. The
  // stream must be complete before the fixture is built from it.
  tags.add(swfw::defineBitsLossless(true, 1, 5, 2, 2, argb));
  tags.add(swfw::exportAssets({{1, "picture"}}));
  tags.add(swfw::showFrame()).add(swfw::endTag());
  OlderFixture f(8, tags);
  // Method 40 takes the class as its receiver, and the new bitmap gets its prototype from the
  // class's prototype member, as checked below.
  ScriptObject* cls = f.object();
  ScriptObject* proto = f.object();
  cls->setMember(f.name("prototype"), OlderFixture::value(proto), 0);
  const ScriptAtom made = callFromMovie(f, kBitmap, 40, cls, {f.string("picture")});
  auto* bitmap = static_cast<ScriptObject*>(made.object());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->m_nativeKind, 27);
  EXPECT_EQ(bitmap->getPrototypeObject(), proto);
  // The pointer is fetched once and used until the end, so the change from shared to own pixels
  // must happen within this same surface.
  auto* surface = static_cast<BitmapDataSurface*>(bitmap->nativeData());
  EXPECT_NE(surface->symbolBitmap(), nullptr) << "shared until pixels are needed";
  EXPECT_EQ(numberOf(f, callFromMovie(f, kBitmap, 100, bitmap)), 2);
  EXPECT_NE(surface->symbolBitmap(), nullptr) << "the width needs none";
  EXPECT_EQ(numberOf(f, callFromMovie(f, kBitmap, 10, bitmap, {f.number(0), f.number(0)})), -65536);
  EXPECT_EQ(surface->symbolBitmap(), nullptr) << "a pixel read gave it its own";
  // A name that was not exported gives undefined, not an empty bitmap.
  EXPECT_TRUE(callFromMovie(f, kBitmap, 40, cls, {f.string("nothing")}).isUndefined());
}

// Every method with NaN, infinite and huge rectangles, points and sizes:
// nothing may crash, overflow or read outside a bitmap.
TEST(BitmapDataNativesTest, HostileGeometryThroughEveryMethod) {
  BitmapFixture b;
  // The same bitmap receives every call for every value, so each method also meets the pixels that
  // earlier ones left.
  ScriptObject* self = b.bitmap(16, 16);
  ScriptObject* other = b.bitmap(16, 16, false);
  ScriptObject* blur = b.f.object();
  static_cast<void>(b.f.callNative(kBlur, 0, blur, {b.f.number(255), b.f.number(255), b.f.number(15)}, true));
  // NaN blurs are stored as NaN and filter as none.
  ScriptObject* nanBlur = b.f.object();
  static_cast<void>(b.f.callNative(kBlur, 0, nanBlur, {b.f.number(kNaN), b.f.number(kNaN), b.f.number(3)}, true));
  ScriptObject* nanShadow = b.f.object();
  static_cast<void>(b.f.callNative(1101, 0, nanShadow, {b.f.number(kNaN), b.f.number(kNaN), b.f.number(0),
                                                        b.f.number(kNaN), b.f.number(kNaN), b.f.number(kNaN)}, true));
  // Besides NaN and the infinities there are doubles far beyond any integer type, both ends of the
  // signed 32-bit range, the largest unsigned value, and a small negative and positive number for
  // ordinary clipping.
  const double values[] = {kNaN, kInf, -kInf, 1e300, -1e300, 2147483647.0, -2147483648.0, 4294967295.0, -5, 7};
  for (const double v : values) {
    const ScriptAtom n = b.f.number(v);
    // For 2147483647 the right edge x + width is 4294967294, past the signed 32-bit range. For 7
    // the rectangle covers rows -7 to -1, ending exactly at the bitmap's top edge.
    const ScriptAtom rect = BitmapFixture::v(b.rect(v, -v, v, v));
    // For 7 this spans columns -7 to -1 and rows -7 to 6, so it crosses the top edge but only
    // touches the left one.
    const ScriptAtom wideRect = BitmapFixture::v(b.rect(-v, -v, v, 2 * v));
    const ScriptAtom point = BitmapFixture::v(b.point(v, -v));
    const ScriptAtom src = BitmapFixture::v(other);
    // The list is rebuilt for each value because its arguments are made from that value. The calls
    // on self mix it as source and destination, and the filters come with extreme as well as NaN
    // settings.
    const std::vector<std::pair<std::int32_t, std::vector<ScriptAtom>>> calls = {
        {1, {n, n}}, {2, {n, n, n}}, {3, {rect, n}}, {3, {wideRect, n}}, {6, {n, n}}, {10, {n, n}}, {11, {n, n, n}},
        {12, {n, n, n}}, {13, {n, n, ScriptAtom(false)}},
        {4, {src, rect, point, src, point, ScriptAtom(true)}}, {4, {BitmapFixture::v(self), wideRect, point}},
        {5, {src, rect, point, BitmapFixture::v(blur)}}, {5, {src, wideRect, point, BitmapFixture::v(blur)}},
        {5, {src, wideRect, point, BitmapFixture::v(nanBlur)}}, {5, {src, rect, point, BitmapFixture::v(nanShadow)}},
        {23, {rect, BitmapFixture::v(nanBlur)}}, {23, {rect, BitmapFixture::v(nanShadow)}},
        {7, {src, rect, point, b.f.string(">"), n, n, n, ScriptAtom(true)}},
        {8, {src, BitmapFixture::v(b.f.object()), n, n, rect, ScriptAtom(true)}},
        {9, {src, rect, point, n, n, n}}, {14, {n, n, n, n, ScriptAtom(true), ScriptAtom(true), n, n, point}},
        {15, {rect, n}}, {16, {point, n, rect}}, {16, {point, n, point}}, {16, {point, n, src, point, n}},
        {17, {src, wideRect, point, src, src}}, {18, {src, wideRect, point, n, n, n, n}},
        {19, {n, n, n, n}}, {20, {src, wideRect, point, n, n}}, {23, {wideRect, BitmapFixture::v(blur)}},
    };
    // The codes are dropped, as they vary with the value; what counts is that each call returns.
    for (const auto& [index, args] : calls) static_cast<void>(b.call(self, index, args));
    ScriptObject* o = b.f.object();
    static_cast<void>(b.f.callNative(kBitmap, 0, o, {n, n}, true));
    // This runs on the same object again. For 7 the line above has already made it a 7 x 7 bitmap,
    // so the constructor also meets an object that holds a surface.
    static_cast<void>(b.f.callNative(kBitmap, 0, o, {n, b.f.number(2)}, true));
  }
  // The width still reads 16, so none of the calls disposed of the bitmap or changed its size.
  EXPECT_EQ(b.call(self, 100), 16);
}

}  // namespace bitmap_data_natives_test
