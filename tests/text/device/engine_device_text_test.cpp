// tests/text/device/engine_device_text_test.cpp: device text with its fonts,
// glyphs, advances and fallbacks answered by the text engine's device-font
// cache and fallback lists (the services the application installs): the
// family table's PostScript names, shared cache entries, fallback order by
// script and locale, and the device text golden drawn again through them.
// Fonts are pinned to DejaVu, as in the other device tests.
#include "text/engine/layout/engine_device_fonts.h"

#include <gtest/gtest.h>

#include "gc/gc_heap.h"
#include "platform/host/ui_font.h"
#include "player/core/text_engine_home.h"
#include "render/gpu/core_graphics_canvas.h"
#include "tests/render/raster/golden_png.h"
#include "tests/text/device/pinned_fonts.h"
#include "tests/text/device/text_device_test_support.h"
#include "text/device/ios/context_scope.h"
#include "text/device/ios/zre_device.h"
#include "text/engine/unicode/unicode_properties.h"

namespace engine_device_text {

using device_test::charsOf;
using device_test::TestOwner;

#define REQUIRE_PINNED_DEJAVU() \
  if (!pinned_fonts::dejaVuInstalled()) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)"

// The engine's memory comes from the collector's fixed-size malloc: a heap
// for the test, and the engine services installed for device text.
struct EngineFontsFixture : ::testing::Test {
  EngineFontsFixture() {
    if (Vxgc::GCHeap::getInstance() == nullptr) {
      Vxgc::GCHeapConfig config;
      Vxgc::GCHeap::defaultConfig(config);
      Vxgc::GCHeap::init(config);
      ownsHeap = true;
    }
    setDeviceFontServices(&services);
  }
  ~EngineFontsFixture() override {
    setDeviceFontServices(nullptr);
    home.release();
    if (ownsHeap) static_cast<void>(Vxgc::GCHeap::destroyInstance());
  }

  bool ownsHeap = false;
  TextEngineHome home;
  vqt::EngineDeviceFonts services{home};
};

class BitmapCanvas : public ZRCanvas {
 public:
  BitmapCanvas(std::int32_t width, std::int32_t height, CGContextRef context)
      : ZRCanvas(nullptr, width, height, kCanvasArgb32Premultiplied, kCanvasMemory) {
    cgContext = context;
    pixels = static_cast<std::uint8_t*>(CGBitmapContextGetData(context));
    rowBytes = std::int32_t(CGBitmapContextGetBytesPerRow(context));
  }
};

TEST_F(EngineFontsFixture, FamiliesResolveThroughTheFamilyTableAndTheCache) {
  REQUIRE_PINNED_DEJAVU();
  EXPECT_EQ(&deviceFontServices(), &services);
  EXPECT_EQ(services.postScriptName("Arial", true, true), "Arial-BoldItalicMT");
  EXPECT_EQ(services.postScriptName("arial", true, false), "arial");
  EXPECT_EQ(services.postScriptName("Helvetica Neue", false, true), "Helvetica Neue");
  // A family and its face's PostScript name reach one platform face; two
  // requests for one name share one opened font.
  EngineFont* arialBold = services.findFont(u"Arial", true, false);
  ASSERT_NE(arialBold, nullptr);
  EXPECT_EQ(services.findFont(u"Arial", true, false), arialBold);
  EngineFont* named = services.findFont(u"Arial-BoldMT", false, false);
  ASSERT_NE(named, nullptr);
  EngineFont* regular = services.findFont(u"Arial", false, false);
  ASSERT_NE(regular, nullptr);
  EXPECT_NE(regular, arialBold);
  EXPECT_EQ(services.findFont(u"AppleGothic", false, false), nullptr) << "no host face";
  EXPECT_EQ(services.findFont(u"", false, false), nullptr);
  // Glyphs and advances of DejaVu Sans Bold, in its 2048 units.
  EXPECT_EQ(services.unitsPerEm(arialBold), 2048);
  const std::uint32_t glyph = services.glyphForChar(arialBold, 'H');
  EXPECT_NE(glyph, 0u);
  EXPECT_EQ(services.glyphForChar(named, 'H'), glyph);
  EXPECT_GT(services.glyphAdvance(arialBold, glyph), services.glyphAdvance(regular, services.glyphForChar(regular, 'H')))
      << "the bold face is wider";
  EXPECT_EQ(services.glyphForChar(arialBold, 0x4E00), 0u);
  EXPECT_EQ(services.glyphForChar(nullptr, 'H'), 0u);
  EXPECT_EQ(services.unitsPerEm(nullptr), 0);
  CGFontRef cg = nullptr;
  ASSERT_TRUE(services.copyCGFont(arialBold, &cg));
  EXPECT_NE(cg, nullptr);
  CGFontRelease(cg);
}

TEST_F(EngineFontsFixture, FallbacksFollowTheListsOfScriptClassAndLocale) {
  REQUIRE_PINNED_DEJAVU();
  EngineFont* times = services.findFont(u"Times New Roman", false, false);
  ASSERT_NE(times, nullptr);
  struct Case {
    const char* name;
    std::uint32_t code;
    const char* locale;
  };
  // Hangul: AppleGothic (no host face), then Times New Roman; an ideograph
  // under "ko", "ja-JP" and "en": only Times New Roman of their lists has
  // a host face; Latin: Times New Roman.
  const Case cases[] = {
      {"hangul", 0xAC00, "ko"}, {"ideograph_ko", 0x4E00, "ko"}, {"ideograph_ja", 0x4E00, "ja-JP"},
      {"ideograph_en", 0x4E00, "en"}, {"latin", 'A', "en"},
  };
  for (const Case& c : cases) {
    const std::vector<EngineFont*> fonts = services.fallbackFonts(ucdScript(c.code), c.code, c.locale);
    ASSERT_FALSE(fonts.empty()) << c.name;
    EXPECT_EQ(fonts.front(), times) << c.name;
    EXPECT_EQ(services.fallbackFonts(ucdScript(c.code), c.code, c.locale), fonts) << c.name << ": kept";
  }
}

// The device text golden, drawn with the engine's fonts: the same pixels
// as with the host's.
TEST_F(EngineFontsFixture, HelloAt12PixelsMatchesTheDeviceGolden) {
  REQUIRE_PINNED_DEJAVU();
  const int width = 48, height = 16;
  std::vector<std::uint32_t> pixels(std::size_t(width * height), 0xFFFFFFFF);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(pixels.data(), width, height, 8, width * 4, space,
                                               kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(space);
  BitmapCanvas canvas(width, height, context);
  TestOwner owner;
  ZREDevice device(nullptr);
  device.m_owner = &owner;
  ZREContextScope scope(&canvas, nullptr);
  device.attach(scope.target());
  ZRECharFormat format;
  format.init("_sans", -240, 0, 0xFF000000, 10);
  format.selectIntoDevice(device, 10);
  EXPECT_EQ(device.engineFont(), services.findFont(u"Helvetica", false, false));
  const auto chars = charsOf(u"Hello");
  EXPECT_EQ(device.measureText(chars.data(), 5, 10, nullptr), 30);
  device.drawText(2, 12, chars.data(), 5, 0xFF000000, 10);
  device.endDraw();
  EXPECT_EQ(raster_test::compareWithGolden(canvas, "hello_12px"), "");
}

}  // namespace engine_device_text
