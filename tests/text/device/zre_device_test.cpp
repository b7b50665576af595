// tests/text/device/zre_device_test.cpp: the platform device on the host's
// 2D graphics (recorded calls), device font names and platform fonts
// through fontconfig, shaping with fallback fonts, the drawing-context scope,
// text-line drawing with a fake line walk, and a golden image of device
// text. Fonts are pinned to DejaVu: the environment below points fontconfig
// at a configuration that lists only the DejaVu directory; the font tests
// skip when DejaVu Sans is not installed.
#include "text/device/ios/zre_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/host/device_font_services.h"
#include "platform/host/ui_font.h"
#include "tests/text/device/pinned_fonts.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/gpu/display_context.h"
#include "render/raster/rasterizer.h"
#include "tests/render/raster/golden_png.h"
#include "tests/text/device/text_device_test_support.h"
#include "text/device/ios/context_scope.h"
#include "text/device/ios/device_fonts.h"
#include "tests/support/thread_cpu_clock.h"

namespace {

using device_test::charsOf;
using device_test::TestOwner;

using pinned_fonts::dejaVuInstalled;
using pinned_fonts::kDejaVuSans;

// GTEST_SKIP returns from the function it expands in, so this has to be a macro used in the test
// body itself. It goes first, before any font is looked up.
#define REQUIRE_DEJAVU() \
  if (!dejaVuInstalled()) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)"

// A memory canvas whose 2D context is the one given (the canvas releases
// it); pixels when the context has them.
class ContextCanvas : public ZRCanvas {
 public:
  // The base class gets no display context. The 2D context is put in afterwards, and with it the
  // pixel pointer and row size, so all three describe the same memory.
  ContextCanvas(std::int32_t width, std::int32_t height, CGContextRef context)
      : ZRCanvas(nullptr, width, height, kCanvasArgb32Premultiplied, kCanvasMemory) {
    cgContext = context;
    // In the bitmap tests this points into the test's own vector. The vector has to be declared
    // before the canvas so that it is destroyed after it.
    pixels = static_cast<std::uint8_t*>(CGBitmapContextGetData(context));
    rowBytes = std::int32_t(CGBitmapContextGetBytesPerRow(context));
  }
};

// The recorded calls as "Name a b c" lines.
std::vector<std::string> callsOf(CGContextRef context) {
  // Lines come out in call order, and a call without arguments is its bare name, such as "Flush".
  // Reading does not empty the recording; a test that wants only later calls clears it first.
  std::vector<std::string> calls;
  for (std::size_t i = 0; i < CGRecordingContextCallCount(context); ++i) {
    const CGRecordedCall call = CGRecordingContextCall(context, i);
    std::string line = call.name;
    for (std::size_t k = 0; k < call.argumentCount; ++k) {
      char number[32];
      // %g drops trailing zeros and keeps six significant digits, so 1.0 reads "1" and 0.2 reads
      // "0.2". Negative zero stays "-0", which the matrix lines of the text-line test depend on.
      std::snprintf(number, sizeof number, " %g", call.arguments[k]);
      line += number;
    }
    calls.push_back(line);
  }
  return calls;
}

// Matches a whole line, arguments included, and says nothing of order or repeats. Tests that care
// about those compare the full list instead.
bool contains(const std::vector<std::string>& calls, const std::string& line) {
  return std::find(calls.begin(), calls.end(), line) != calls.end();
}

// Device y runs down and the context's y runs up, so on a canvas 100 high the top edge 20 becomes
// 80, and the height 25 - 20 becomes -5. The line is moved by half a pixel to run through pixel
// centres: y 0 becomes 100 - 0 - 0.5 = 99.5.
TEST(HostGraphicsTest, RectanglesAndLinesFlipToCanvasSpace) {
  ContextCanvas canvas(200, 100, CGRecordingContextCreate(200, 100));
  ZREDevice device(nullptr);
  EDeviceTarget target;
  target.canvas = &canvas;
  device.attach(&target);
  ASSERT_EQ(device.drawCanvas(), &canvas);
  // The colour is split into fractions of 255: 0x33 is 0.2, 0x66 is 0.4 and 0x99 is 0.6, with
  // alpha 0xFF as 1.
  device.fillRect(10, 20, 30, 25, 0xFF336699);
  device.drawLine(0, 0, 10, 0, 0xFFFF0000, 0);
  device.endDraw();
  // Ending the drawing detaches the canvas and puts the device back to idle. The flush has to come
  // before the graphics state is restored, as the expected list shows.
  EXPECT_EQ(device.drawCanvas(), nullptr);
  EXPECT_EQ(device.m_mode, EDevice::kIdle);
  const std::vector<std::string> expected = {
      "SaveGState",
      "SetRGBFillColor 0.2 0.4 0.6 1",
      "FillRect 10 80 20 -5",
      "SetRGBStrokeColor 1 0 0 1",
      "StrokeLineSegments 2 0.5 99.5 10.5 99.5",
      "Flush",
      "RestoreGState",
  };
  EXPECT_EQ(callsOf(canvas.cgContext), expected);
}

TEST(HostGraphicsTest, FilledRectangleLandsOnTheRightRows) {
  std::vector<std::uint32_t> pixels(40 * 20, 0xFFFFFFFF);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // 8 bits a component and 160 bytes a row, 40 pixels of 4 bytes. Alpha first in little-endian
  // 32-bit words makes each vector element read as 0xAARRGGBB, so pixels compare directly with the
  // colours passed to the device.
  CGContextRef context = CGBitmapContextCreate(pixels.data(), 40, 20, 8, 160, space,
                                               kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  // The bitmap context retains the colour space, so the reference made here can be given up at
  // once.
  CGColorSpaceRelease(space);
  ContextCanvas canvas(40, 20, context);
  ZREDevice device(nullptr);
  EDeviceTarget target;
  target.canvas = &canvas;
  device.attach(&target);
  device.fillRect(2, 3, 6, 5, 0xFF0000FF);  // rows 3 and 4, columns 2 to 5
  device.endDraw();
  // The 8 by 8 corner holds the whole rectangle with a margin on each side. Without the flip the
  // fill would land on rows 15 and 16, and rows 3 and 4 here would stay white.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
      EXPECT_EQ(pixels[std::size_t(y * 40 + x)], inside ? 0xFF0000FFu : 0xFFFFFFFFu) << x << "," << y;
    }
}

// Row 19 of a canvas 20 high maps to y 20 - 19 - 0.5 = 0.5, the centre of the last row. A line on
// a whole y would straddle two rows and leave both half covered.
TEST(HostGraphicsTest, LinesLandOnTheirRows) {
  // The top row and the bottom row of the canvas: a box's top and bottom
  // border.
  std::vector<std::uint32_t> pixels(40 * 20, 0xFFFFFFFF);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(pixels.data(), 40, 20, 8, 160, space,
                                               kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(space);
  ContextCanvas canvas(40, 20, context);
  ZREDevice device(nullptr);
  EDeviceTarget target;
  target.canvas = &canvas;
  device.attach(&target);
  device.drawLine(2, 0, 10, 0, 0xFF000000, 0);
  device.drawLine(2, 19, 10, 19, 0xFF000000, 0);
  device.endDraw();
  // Column 5 lies well inside the line from 2 to 10, so how the ends are drawn does not matter.
  // The next rows inward must keep their exact white.
  for (int y : {0, 19}) EXPECT_EQ(pixels[std::size_t(y * 40 + 5)], 0xFF000000u) << y;
  for (int y : {1, 18}) EXPECT_EQ(pixels[std::size_t(y * 40 + 5)], 0xFFFFFFFFu) << y;
}

TEST(ContextScopeTest, ClipsToTheCanvasAndRestores) {
  ContextCanvas canvas(320, 480, CGRecordingContextCreate(320, 480));
  {
    // With no rectangle given, the clip is the whole canvas, recorded as y 480 and height -480
    // after the flip.
    ZREContextScope scope(&canvas, nullptr);
    ASSERT_NE(scope.target(), nullptr);
    EXPECT_EQ(scope.target()->canvas, &canvas);
    // The target refers to the scope's own rectangle by address, so it is good only while the
    // scope lives.
    EXPECT_EQ(scope.target()->clip, &scope.clip());
    EXPECT_EQ(scope.clip().xmax, 320);
    EXPECT_EQ(scope.clip().ymax, 480);
  }
  {
    // The order is xmin, xmax, ymin, ymax. The clip is 110 - 10 = 100 wide, starts at 480 - 20 =
    // 460 and is 70 - 20 = 50 high, negative because it runs down.
    const SRECT clip{10, 110, 20, 70};
    ZREContextScope scope(&canvas, &clip);
  }
  const std::vector<std::string> expected = {"SaveGState", "ClipToRect 0 480 320 -480", "RestoreGState",
                                             "SaveGState", "ClipToRect 10 460 100 -50", "RestoreGState"};
  // The restore is recorded when each scope is destroyed, so the list is read only after both
  // blocks have closed.
  EXPECT_EQ(callsOf(canvas.cgContext), expected);

  ZREContextScope none(nullptr, nullptr);
  EXPECT_NE(none.target(), nullptr) << "without a context the target is still handed out";
}

// A display context that does nothing but hand out one canvas. The pointer is borrowed: the canvas
// must outlive the context, and null plays a context that has no memory canvas.
class BackCanvasContext final : public DisplayContext {
 public:
  explicit BackCanvasContext(Canvas* back) : DisplayContext(nullptr), m_back(back) {}
  Canvas* getBackCanvas() override { return m_back; }
  std::int32_t getKind() const override { return kKindMemory; }
  bool resize(std::int32_t, std::int32_t) override { return false; }
  void presentRegion(std::int32_t, std::int32_t) override {}
  void present() override {}
  bool beginRender(std::int32_t) override { return true; }
  void endRender() override {}
  Canvas* createCanvas(std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override { return nullptr; }
  void releaseResources() override {}
  bool restoreResources() override { return true; }

 private:
  Canvas* m_back;
};

TEST(ContextScopeTest, RenderScopeOfTheDisplayList) {
  ContextCanvas canvas(64, 32, CGRecordingContextCreate(64, 32));
  BackCanvasContext context(&canvas);
  ZRERenderScope scope;
  // The rectangle is again xmin, xmax, ymin, ymax: on a canvas 32 high it gives x 4, y 32 - 2 =
  // 30, width 16 and height -10.
  scope.openRenderScope(&context, SRECT{4, 20, 2, 12});
  ASSERT_NE(scope.scope(), nullptr);
  EXPECT_EQ(scope.scope()->target()->canvas, &canvas);
  // Closing drops the scope and so restores the graphics state. The same object can then be opened
  // again, as is done below.
  scope.closeRenderScope();
  EXPECT_EQ(scope.scope(), nullptr);
  const std::vector<std::string> expected = {"SaveGState", "ClipToRect 4 30 16 -10", "RestoreGState"};
  EXPECT_EQ(callsOf(canvas.cgContext), expected);

  BackCanvasContext none(nullptr);
  scope.openRenderScope(&none, SRECT{0, 1, 0, 1});
  EXPECT_EQ(scope.scope(), nullptr) << "no memory canvas, no scope";
}

// Font services with made-up fonts: each font has units per em 1000 and
// a table of code -> (glyph, advance).
class FakeFontServices : public DeviceFontServices {
 public:
  struct Font {
    std::map<std::uint32_t, std::pair<std::uint32_t, std::int32_t>> glyphs;
  };
  // Name and style are ignored: the first entry of the table is the font of every format, and the
  // later entries serve only as fallbacks.
  EngineFont* findFont(std::u16string_view, bool, bool) override { return handle(0); }
  std::int32_t unitsPerEm(EngineFont* font) override { return font != nullptr ? 1000 : 0; }
  std::uint32_t glyphForChar(EngineFont* font, std::uint32_t code) override {
    if (font == nullptr) return 0;
    // The handle is an index into the table, so a font whose glyphs are looked up must have been
    // added before the lookup.
    const auto& g = fonts[index(font)].glyphs;
    auto found = g.find(code);
    return found != g.end() ? found->second.first : 0;
  }
  std::int32_t glyphAdvance(EngineFont* font, std::uint32_t glyph) override {
    if (font == nullptr) return 0;
    // The search goes from glyph back to its entry, so glyph numbers must be unique within a font.
    // A glyph that is not listed gets 500, which is 5 pixels at size 10.
    for (const auto& [code, entry] : fonts[index(font)].glyphs)
      if (entry.first == glyph) return entry.second;
    return 500;  // glyph 0
  }
  std::vector<EngineFont*> fallbackFonts(std::int32_t, std::uint32_t, std::string_view) override {
    // Counted so that a test can tell a new search from the reuse of a font already found.
    ++fallbackSearches;
    std::vector<EngineFont*> out;
    // The fonts are offered in table order whether or not they have the character. The caller has
    // to check each one, which is what the fallback test exercises.
    for (std::size_t i = 1; i < fonts.size(); ++i) out.push_back(handle(i));
    return out;
  }
  // Each non-null handle gives a real graphics font made from the same file, since the recorded
  // glyph numbers come from the tables and not from that font. A null handle fails, which is how a
  // run comes to have no graphics font.
  bool copyCGFont(EngineFont* font, CGFontRef* out) override {
    if (font == nullptr) return false;
    *out = CGFontCreateWithFile(kDejaVuSans, 0);
    return *out != nullptr;
  }
  std::string postScriptName(std::string_view family, bool, bool) override { return std::string(family); }

  // One is added so that index 0 does not become a null pointer. The handle is a number in pointer
  // form and must never be dereferenced; index() takes the one off again.
  static EngineFont* handle(std::size_t i) { return reinterpret_cast<EngineFont*>(i + 1); }
  static std::size_t index(EngineFont* font) { return reinterpret_cast<std::size_t>(font) - 1; }

  std::vector<Font> fonts;
  int fallbackSearches = 0;
};

// A device in mode 1 drawing into a recording canvas with a 10-pixel format.
struct ShapingCase {
  FakeFontServices services;
  ContextCanvas canvas{100, 50, CGRecordingContextCreate(100, 50)};
  TestOwner owner;
  ZREDevice device{nullptr, &services};
  ZRECharFormat format;
  ShapingCase() {
    device.m_owner = &owner;
    EDeviceTarget target;
    target.canvas = &canvas;
    device.attach(&target);
    // The height is in twips: 200 times the owner's scale of 3277 / 65536, about 0.05, makes 10
    // pixels.
    format.init("_sans", -200, 0, 0xFF000000, 10);
  }
  // Kept out of the constructor so that a test can fill the font table first.
  void select() { format.selectIntoDevice(device, 10); }
};

TEST(DeviceShapingTest, SpaceLandsOnAWholePixel) {
  REQUIRE_DEJAVU();
  ShapingCase c;
  // At 1000 units per em and size 10, an advance of 1030 is 10.3 pixels and one of 340 is 3.4. The
  // sum 13.7 is not whole, so the space is widened to 3.7 to end at 14.
  c.services.fonts.push_back({{{'a', {7, 1030}}, {' ', {3, 340}}}});
  c.select();
  ASSERT_NE(c.device.platformFont(), nullptr);
  EXPECT_FLOAT_EQ(c.device.fontSize(), 10.0f);
  const auto chars = charsOf(u"a ");
  EXPECT_EQ(c.device.measureText(chars.data(), 2, 10, nullptr), 14) << "10.3, then a 3.4 space ends at 14.0";
  // Drops what attaching, selecting and measuring recorded, leaving only the calls of the draw.
  CGRecordingContextClear(c.canvas.cgContext);
  c.device.drawText(5, 30, chars.data(), 2, 0xFF000000, 10);
  const auto calls = callsOf(c.canvas.cgContext);
  EXPECT_TRUE(contains(calls, "TranslateCTM 5 20")) << "the baseline at canvas height - y";
  // After the count come glyph, x advance and y advance for each glyph. The drawn space has the
  // widened 3.7, so drawing and measuring agree on where the text ends.
  EXPECT_TRUE(contains(calls, "ShowGlyphsWithAdvances 2 7 10.3 0 3 3.7 0"));
}

TEST(DeviceShapingTest, FallbackFontsThenGlyphZero) {
  REQUIRE_DEJAVU();
  ShapingCase c;
  // Only the first font is the format's own. The two after it are offered in this order for a
  // missing character, so the search for x has to pass over the second.
  c.services.fonts.push_back({{{'a', {1, 1000}}}});
  c.services.fonts.push_back({{{'b', {2, 2000}}}});                  // lacks x
  c.services.fonts.push_back({{{'x', {5, 600}}, {'y', {6, 700}}}});  // has x and y
  c.select();
  const auto chars = charsOf(u"axy\u4E00");
  CGRecordingContextClear(c.canvas.cgContext);
  c.device.drawText(0, 20, chars.data(), 4, 0xFF000000, 10);
  const auto calls = callsOf(c.canvas.cgContext);
  // 'a' in the first font; 'x' found in the third, which 'y' then uses
  // directly; U+4E00 is in none and takes glyph 0 of the font in use.
  EXPECT_TRUE(contains(calls, "ShowGlyphsWithAdvances 1 1 10 0"));
  // The 'a' took 10 pixels in the first font, so the glyphs of the next font start at x 10.
  EXPECT_TRUE(contains(calls, "SetTextPosition 10 0"));
  // One call covers three characters because the font does not change: x advances 6, y advances 7,
  // and the missing ideograph is glyph 0 with the default advance of 5.
  EXPECT_TRUE(contains(calls, "ShowGlyphsWithAdvances 3 5 6 0 6 7 0 0 5 0"));
  EXPECT_EQ(c.services.fallbackSearches, 2) << "for x and for U+4E00, not for y";
}

TEST(DeviceShapingTest, FontconfigFallbackForAMissingCharacter) {
  REQUIRE_DEJAVU();
  DeviceFontServices& services = hostFontServices();
  // The pinned configuration answers this name with DejaVu Serif. The test means something only if
  // that differs from the sans face, hence the check that the two handles are not equal.
  EngineFont* serif = services.findFont(u"Times New Roman", false, false);
  EngineFont* sans = services.findFont(u"DejaVu Sans", false, false);
  ASSERT_NE(serif, nullptr);
  ASSERT_NE(sans, nullptr);
  ASSERT_NE(serif, sans);
  // A character DejaVu Sans has and DejaVu Serif lacks.
  std::uint32_t code = 0;
  // The character is searched for rather than written down, since which glyphs the faces have
  // depends on the installed fonts. The loop stops at the first hit, and a code of 0 afterwards
  // means there was none.
  for (std::uint32_t c = 0x2190; c < 0x2800 && code == 0; ++c)
    if (services.glyphForChar(serif, c) == 0 && services.glyphForChar(sans, c) != 0) code = c;
  ASSERT_NE(code, 0u);
  bool sansOffered = false;
  for (EngineFont* f : services.fallbackFonts(0, code, "en")) sansOffered |= services.glyphForChar(f, code) != 0;
  EXPECT_TRUE(sansOffered);
  EXPECT_TRUE(services.fallbackFonts(24, 0x4E00, "ja").empty()) << "no DejaVu face has Han ideographs";

  ContextCanvas canvas(100, 40, CGRecordingContextCreate(100, 40));
  TestOwner owner;
  // No services are passed here, unlike in ShapingCase, and the check on engineFont() below
  // expects the same handle that the host's services gave.
  ZREDevice device(nullptr);
  device.m_owner = &owner;
  EDeviceTarget target;
  target.canvas = &canvas;
  device.attach(&target);
  ZRECharFormat format;
  format.init("Times New Roman", -240, 0, 0xFF000000, 10);
  format.selectIntoDevice(device, 10);
  EXPECT_EQ(device.engineFont(), serif);
  // One character for each path: in the format's own font, in a fallback font, and in no font at
  // all.
  const std::u16string text = {u'A', char16_t(code), u'\u4E00'};
  const auto chars = charsOf(text);
  CGRecordingContextClear(canvas.cgContext);
  device.drawText(0, 20, chars.data(), 3, 0xFF000000, 10);
  std::vector<std::string> shows;
  // rfind with start position 0 is a prefix test, so the arguments do not matter here.
  for (const std::string& call : callsOf(canvas.cgContext))
    if (call.rfind("ShowGlyphsWithAdvances", 0) == 0) shows.push_back(call);
  // The ideograph found in no font stays with the font in use, so it joins the second call instead
  // of making a third.
  ASSERT_EQ(shows.size(), 2u) << "A in DejaVu Serif; the rest in DejaVu Sans";
  EXPECT_NE(shows[1].find(" 0 "), std::string::npos) << "U+4E00 drawn as glyph 0";
}

TEST(DeviceShapingTest, FallbackAnswersAreKeptAcrossMeasures) {
  REQUIRE_DEJAVU();
  DeviceFontServices& services = hostFontServices();
  // Ideographs no installed face has, and arrows one has: a field measures
  // its lines again on every key typed, and each search sorted every font.
  std::vector<std::uint32_t> codes;
  for (std::uint32_t c = 0x4E00; c < 0x4E00 + 1500; ++c) codes.push_back(c);
  for (std::uint32_t c = 0x2190; c < 0x2190 + 100; ++c) codes.push_back(c);
  std::vector<std::vector<EngineFont*>> first;
  // These first searches fill the store and stay outside the timed part. Their results are also
  // the reference that later answers must equal, order of fonts included.
  for (std::uint32_t code : codes) first.push_back(services.fallbackFonts(0, code, "en"));
  // The first code is the ideograph U+4E00 and the last the arrow U+21F3, so both an empty answer
  // and a found one are among those repeated. An empty answer has to be kept too, or those
  // characters would be searched again each time.
  EXPECT_TRUE(first.front().empty());
  EXPECT_FALSE(first.back().empty());
  const double start = test_support::threadCpuSeconds();  // this thread's processor time: load does not count
  // 1600 codes asked 100 times make 160,000 lookups, enough for repeated searching to go far past
  // the limit.
  for (int measure = 0; measure < 100; ++measure) {
    for (std::size_t i = 0; i < codes.size(); ++i)
      ASSERT_EQ(services.fallbackFonts(0, codes[i], "en"), first[i]) << std::hex << codes[i];
  }
  const double seconds = test_support::threadCpuSeconds() - start;
  // Kept answers take about 0.01 s, 0.25 s under the address sanitizer; a
  // search for each took some 0.3 ms, a minute for these.
  EXPECT_LT(seconds, 4.0);
  // Another locale is another question.
  EXPECT_TRUE(services.fallbackFonts(0, 0x4E00, "ja").empty());
}

// Generic names match whatever their case, but only as a whole: "_sans " with a trailing space
// comes back unchanged, as does an ordinary name such as Verdana.
TEST(DeviceFontNamesTest, GenericNames) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"_SANS", "Helvetica"},
      {"_sans ", "_sans "},
      {"_serif", "Times New Roman"},
      {"_Typewriter", "Courier New"},
      {"\x5F\x83\x53\x83\x56\x83\x62\x83\x4E", "Hiragino Kaku Gothic ProN"},
      {"\x5F\x96\xBE\x92\xA9", "Heiti J"},
      {"\x5F\xE6\x98\x8E\xE6\x9C\x9D", "\x5F\xE6\x98\x8E\xE6\x9C\x9D"},
      {"\xE6\x98\x8E\xE6\x9C\x9D", "Heiti J"},
      {"Verdana", "Verdana"},
  };
  for (const Case& c : cases) EXPECT_EQ(mapDeviceFontName(c.name), c.expected) << c.name;
  // Text blocks have a mapping of their own: "_sans" becomes Arial here and Helvetica above, while
  // "_serif" gives the same face in both.
  EXPECT_EQ(mapDeviceFontNameForTextBlock("_sans"), "Arial");
  EXPECT_EQ(mapDeviceFontNameForTextBlock("_serif"), "Times New Roman");
}

TEST(DeviceFontNamesTest, PlatformFontsOfFormats) {
  REQUIRE_DEJAVU();
  struct Case {
    const char* name;
    std::string fontName;
    std::int32_t version;
    std::uint32_t flags;
    std::int32_t language;
    const char* family;
  };
  // In a list of names the first one decides: "Arial,_serif" gives the sans face, where the second
  // name would have given the serif one. An unknown name ends at the system font, also sans here.
  const Case cases[] = {
      {"generic_sans", "_SANS", 10, 0, 1, "DejaVu Sans"},
      {"first_of_list", "Arial,_serif", 10, 0, 1, "DejaVu Sans"},
      {"generic_serif", "_serif", 10, 0, 1, "DejaVu Serif"},
      {"typewriter", "_typewriter", 10, 0, 1, "DejaVu Sans Mono"},
      {"empty_falls_back", "", 10, 0, 1, "DejaVu Serif"},
      {"unknown_is_system", "No Such Face", 10, 0, 1, "DejaVu Sans"},
      {"shift_jis_v5", "\x82\xA0\x82\xA2", 5, ECharFormat::kShiftJis, 1, "DejaVu Sans"},
      {"japanese_field", "", 8, 0, 2, "DejaVu Sans"},
      {"bold", "_serif", 10, ECharFormat::kBold, 1, "DejaVu Serif"},
  };
  for (const Case& c : cases) {
    TestOwner owner;
    owner.version = c.version;
    owner.language = c.language;
    ZRECharFormat format;
    // The version given to init and to resolveFont is the same in each case, and the owner reports
    // it too. The height of 240 twips at the owner's scale gives the 12 points checked below.
    format.init(c.fontName, -240, c.flags, 0xFF000000, c.version);
    UIFont* font = format.resolveFont(&owner, c.version);
    ASSERT_NE(font, nullptr) << c.name;
    EXPECT_EQ(font->familyName(), c.family) << c.name;
    EXPECT_EQ(font->bold(), (c.flags & ECharFormat::kBold) != 0) << c.name;
    EXPECT_FLOAT_EQ(font->pointSize(), 12.0f) << c.name;
  }
}

TEST(DeviceFontNamesTest, ResolvedOnceUntilTheFlagsChange) {
  REQUIRE_DEJAVU();
  TestOwner owner;
  ZRECharFormat format;
  format.init("_sans", -240, 0, 0xFF000000, 10);
  UIFont* first = format.resolveFont(&owner, 10);
  EXPECT_EQ(format.resolveFont(&owner, 10), first);
  // The flag is set directly, with no call to drop the font held. resolveFont has to notice by
  // itself that the flags differ from those the held font was made for.
  format.m_flags |= ECharFormat::kBold;
  UIFont* bold = format.resolveFont(&owner, 10);
  EXPECT_NE(bold, first);
  EXPECT_TRUE(bold->bold());

  // A copy never shares the platform font.
  ZRECharFormat copy(format);
  EXPECT_EQ(copy.platformFont(), nullptr);
}

TEST(DeviceFontNamesTest, FamiliesAndSizes) {
  REQUIRE_DEJAVU();
  std::vector<std::string> families;
  enumerateDeviceFonts(&families);
  EXPECT_NE(std::find(families.begin(), families.end(), "DejaVu Sans"), families.end());
  // Family names that begin with a dot must be left out of the list.
  for (const std::string& f : families) EXPECT_NE(f[0], '.');
  EXPECT_TRUE(platformFontExists("Anything At All")) << "the system font stands in";
  EXPECT_FALSE(platformFontExists("\xFF\xFE")) << "no UTF-8";
  // Starts at 0 so that the 3 afterwards shows that the call wrote the requested style through the
  // pointer.
  std::uint8_t style = 0;
  EXPECT_TRUE(deviceFontAvailable(&style, 10, "_sans", 3));
  EXPECT_EQ(style, 3);

  struct SizeCase {
    std::int32_t height;
    double d;
    std::int32_t version;
    bool swf8;
    float expected;
  };
  // A negative height is multiplied by the scale: 240 * 0.05 = 12. For 10 * 0.01 = 0.1 the result
  // depends on the version: at least 1 with a version 10 movie, 0 with version 7. The last row has
  // a positive height, which is not scaled the same way: 120 at scale 1 gives 12.
  const SizeCase sizes[] = {
      {-240, 0.05, 7, false, 12.0f}, {-240, 0.05, 10, true, 12.0f}, {-10, 0.01, 10, true, 1.0f},
      {-10, 0.01, 7, false, 0.0f},   {120, 1.0, 10, false, 12.0f},
  };
  for (const SizeCase& s : sizes) {
    display_test::StageFixture stage(s.swf8 ? 10 : 7);
    TestOwner owner;
    owner.version = s.version;
    owner.player = stage.player;
    // The owner's constructor fills the fixed-point fields, so the matrix is turned to its
    // floating form before the scale is set as a double.
    matrixToFloat(owner.matrix);
    matrixSetValues(owner.matrix, s.d, 0, 0, s.d, 0, 0);
    ZRECharFormat format;
    format.m_height = s.height;
    EXPECT_FLOAT_EQ(format.fontSizeFor(&owner), s.expected) << s.height << " at " << s.d;
  }
}

// A line walk of one run of three glyphs.
class FakeLine : public ZRTextLine {
 public:
  std::int32_t glyphCount() const override { return 3; }
  // Run and rotation are put in the state before the first callback, which learns of them only
  // through it. The first glyph is marked as opening a run and the last as the point where the
  // collected glyphs are shown.
  void forEachLineGlyph(ZRGlyphRun& state, std::int32_t) override {
    state.lineRotation = lineRotation;
    state.run = &run;
    const std::int32_t xs[3] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
      const std::int32_t flags = (i == 0 ? kGlyphNewRun : 0) | (i == 2 ? kGlyphShowAfter : 0);
      // Positions are in units of 1/2048 pixel: 10 * 2048 is recorded as 10, and a run size of 12
      // * 2048 as font size 12.
      state.callback(state, nullptr, std::uint32_t(40 + i), xs[i] * 2048, 4 * 2048, flags);
    }
  }
  ZRTextRun run;
  std::int32_t lineRotation = 0;
};

TEST(TextLineTest, RunsShowAtTheirPositions) {
  if (!std::filesystem::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  FakeFontServices services;
  ContextCanvas canvas(100, 50, CGRecordingContextCreate(100, 50));
  ZREDevice device(nullptr, &services);
  EDeviceTarget target;
  target.canvas = &canvas;
  device.attach(&target);
  FakeLine line;
  line.run = ZRTextRun{FakeFontServices::handle(0), 12 * 2048, 0xFF102030, 0};
  ZRRenderTransform transform;
  // With antialias 4 the translation is in quarter pixels: 400 / 4 = 100 across and 80 / 4 = 20
  // down, which is 50 - 20 = 30 on a canvas 50 high.
  transform.tx = 400;
  transform.ty = 80;
  RRasterizer raster(nullptr);
  raster.m_antialias = 4;
  CGRecordingContextClear(canvas.cgContext);
  device.drawTextLine(&raster, transform, nullptr, line);
  auto calls = callsOf(canvas.cgContext);
  EXPECT_TRUE(contains(calls, "ConcatCTM 5 -0 -0 5 100 30")) << "k = 20 / 4, translation / 4, y flipped";
  EXPECT_TRUE(contains(calls, "SetFontSize 12"));
  EXPECT_TRUE(contains(calls, "ShowGlyphsAtPositions 3 40 10 4 41 20 4 42 30 4"));

  // A quarter turn puts (x, y) at (y, -x) under the turn.
  line.run.rotation = 1;
  CGRecordingContextClear(canvas.cgContext);
  device.drawTextLine(&raster, transform, nullptr, line);
  calls = callsOf(canvas.cgContext);
  // This matrix takes (x, y) to (-y, x), so a glyph placed at (4, -10) lands at (10, 4), its place
  // without the turn. The glyphs turn, but their origins stay on the line.
  EXPECT_TRUE(contains(calls, "ConcatCTM 0 1 -1 0 0 0"));
  EXPECT_TRUE(contains(calls, "ShowGlyphsAtPositions 3 40 4 -10 41 4 -20 42 4 -30"));
  device.endDraw();
}

// Two runs of the walk, each shown after its last glyph.
class TwoRunLine : public ZRTextLine {
 public:
  std::int32_t glyphCount() const override { return 5; }
  void forEachLineGlyph(ZRGlyphRun& state, std::int32_t) override {
    // The run is changed between the loops, not during them. Glyph numbers start at 40 in the
    // first run and 50 in the second, so a recorded call shows which run its glyphs came from.
    state.run = &first;
    for (int i = 0; i < 3; ++i)
      state.callback(state, nullptr, std::uint32_t(40 + i), (10 + i) * 2048, 0,
                     (i == 0 ? kGlyphNewRun : 0) | (i == 2 ? kGlyphShowAfter : 0));
    state.run = &second;
    for (int i = 0; i < 2; ++i)
      state.callback(state, nullptr, std::uint32_t(50 + i), (20 + i) * 2048, 0,
                     (i == 0 ? kGlyphNewRun : 0) | (i == 1 ? kGlyphShowAfter : 0));
  }
  ZRTextRun first, second;
};

TEST(TextLineTest, RunWithoutAGraphicsFontShowsNothing) {
  if (!std::filesystem::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  FakeFontServices services;
  ContextCanvas canvas(100, 50, CGRecordingContextCreate(100, 50));
  ZREDevice device(nullptr, &services);
  EDeviceTarget target;
  target.canvas = &canvas;
  device.attach(&target);
  TwoRunLine line;
  line.first = ZRTextRun{FakeFontServices::handle(0), 12 * 2048, 0xFF000000, 0};
  line.second = ZRTextRun{nullptr, 12 * 2048, 0xFF000000, 0};  // no graphics font
  ZRRenderTransform transform;
  CGRecordingContextClear(canvas.cgContext);
  // Also covers drawing without a rasterizer.
  device.drawTextLine(nullptr, transform, nullptr, line);
  std::vector<std::string> shows;
  for (const std::string& call : callsOf(canvas.cgContext))
    if (call.rfind("ShowGlyphs", 0) == 0) shows.push_back(call);
  // The first run once; neither the first run's glyphs again nor the second
  // run's glyphs in the first run's font.
  EXPECT_EQ(shows, std::vector<std::string>{"ShowGlyphsAtPositions 3 40 10 0 41 11 0 42 12 0"});
  device.endDraw();
}

TEST(DeviceTextGoldenTest, HelloAt12Pixels) {
  REQUIRE_DEJAVU();
  const int width = 48, height = 16;
  // Opaque white to begin with, so a pixel the text does not touch can be compared exactly, and
  // black glyphs can only darken the rest.
  std::vector<std::uint32_t> pixels(std::size_t(width * height), 0xFFFFFFFF);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(pixels.data(), width, height, 8, width * 4, space,
                                               kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(space);
  ContextCanvas canvas(width, height, context);
  TestOwner owner;
  ZREDevice device(nullptr);
  device.m_owner = &owner;
  // The scope supplies the target and its clip, so it has to stay open until the drawing is ended.
  ZREContextScope scope(&canvas, nullptr);
  device.attach(scope.target());
  ZRECharFormat format;
  format.init("_sans", -240, 0, 0xFF000000, 10);
  format.selectIntoDevice(device, 10);
  const auto chars = charsOf(u"Hello");
  EXPECT_EQ(device.measureText(chars.data(), 5, 10, nullptr), 30);
  // y is the baseline, not the top of the text: the letters stand on row 12 and fill the rows
  // above it.
  device.drawText(2, 12, chars.data(), 5, 0xFF000000, 10);
  device.endDraw();
  EXPECT_EQ(raster_test::compareWithGolden(canvas, "hello_12px"), "");
  // By hand: the H's left stem (column 3, rows 4 to 11) is dark, the gap
  // between its stems above the bar (6, 4) and the row above the cap (3, 1)
  // are white, and nothing reaches below the baseline's row 12 but the
  // round letters' overshoot.
  for (int y = 4; y <= 11; ++y) EXPECT_LT(pixels[std::size_t(y * width + 3)] & 0xFF, 64u) << y;
  // Pixels are found by row * width + column, so this is column 6 of row 4. These checks hold
  // independently of the stored image, so replacing it with a wrong one does not make the test
  // pass.
  EXPECT_EQ(pixels[4 * width + 6], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[1 * width + 3], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[13 * width + 3], 0xFFFFFFFFu);
}

}  // namespace
