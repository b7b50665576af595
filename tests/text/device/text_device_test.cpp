// tests/text/device/text_device_test.cpp: character formats, the device's
// levels and modes, box drawing, glyph lookup, the colour cache, and
// measuring and drawing with embedded fonts.
#include "text/device/text_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/edge_builder.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "render/raster/rasterizer.h"
#include "tests/render/render_test_support.h"
#include "tests/text/device/text_device_test_support.h"
#include "text/device/ios/zre_device.h"

namespace {

using device_test::charsOf;
using device_test::FontStage;
using device_test::TestOwner;

class PlainFormat : public ECharFormat {
 public:
  void selectIntoDevice(EDevice&, std::int32_t) override {}
};

TEST(CharFormatTest, SettersCutAndDropMetrics) {
  PlainFormat f;
  f.m_flags = ECharFormat::kMetricsValid | ECharFormat::kBold;
  f.m_ascent = 10;
  f.setTarget(std::string(40, 't'));
  EXPECT_EQ(std::string(f.m_target), std::string(31, 't'));
  EXPECT_EQ(f.m_flags, ECharFormat::kBold) << "validity dropped, other bits kept";
  EXPECT_EQ(f.m_ascent, -1);

  f.setURL(std::string(200, 'u'), false);
  EXPECT_EQ(f.m_url.size(), 128u);
  f.setURL(std::string(200, 'u'), true);
  EXPECT_EQ(f.m_url.size(), 200u);

  f.setFontName(std::string(300, 'n'), 5);
  EXPECT_EQ(f.m_legacyFontName.size(), 128u);
  EXPECT_TRUE(f.m_fontName.empty());
  f.setFontName("Name", 6);
  EXPECT_TRUE(f.m_legacyFontName.empty());
  EXPECT_EQ(f.m_fontName, "Name");
  EXPECT_EQ(f.fontNameFor(5), "");
  EXPECT_EQ(f.fontNameFor(6), "Name");
}

TEST(CharFormatTest, Equality) {
  PlainFormat a, b;
  a.init("Arial", -240, ECharFormat::kBold, 0xFF112233, 8);
  b.copyFrom(a);
  b.m_flags |= ECharFormat::kMetricsValid;
  b.m_ascent = 12;
  EXPECT_TRUE(a.equals(b)) << "validity bit and cached metrics are not compared";
  a.setTarget("_Blank");
  b.setTarget("_bLANK");
  EXPECT_TRUE(a.equals(b)) << "targets ignore ASCII case";
  a.setURL("http://A", false);
  b.setURL("http://a", false);
  EXPECT_FALSE(a.equals(b)) << "URLs do not";
  b.setURL("http://A", false);
  b.m_color = 0xFE112233;
  EXPECT_FALSE(a.equals(b)) << "all four colour bytes count";
}

// Counts the platform calls the base machinery makes.
class ProbeDevice : public EDevice {
 public:
  void beginDraw(const EDeviceTarget*) override { ++begins; }
  void drawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint32_t,
                std::int32_t) override {
    lines.push_back({x1, y1, x2, y2});
  }
  void fillRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override { ++fills; }
  int begins = 0;
  int fills = 0;
  std::vector<std::vector<std::int32_t>> lines;
};

TEST(TextDeviceTest, LevelsChooseTheModeOnce) {
  ProbeDevice device;
  EXPECT_FALSE(device.detach()) << "no level open";
  SRECT clip{1, 2, 3, 4};
  EDeviceTarget target;
  target.clip = &clip;
  device.attach(nullptr);
  EXPECT_EQ(device.m_mode, EDevice::kDeviceFonts);
  EXPECT_EQ(device.begins, 1);
  device.attach(&target);
  EXPECT_EQ(device.begins, 1) << "a second attach does not begin again";
  EXPECT_EQ(device.m_clip.xmax, 2) << "but takes the target's clip";
  EXPECT_FALSE(device.detach());
  EXPECT_TRUE(device.detach());
  EXPECT_FALSE(device.detach());

  TestOwner owner;
  owner.flags = EDeviceOwner::kEmbedFonts;
  ProbeDevice embedded;
  embedded.m_owner = &owner;
  embedded.attach(nullptr);
  EXPECT_EQ(embedded.m_mode, EDevice::kEmbeddedFonts);
  EXPECT_EQ(embedded.begins, 0) << "mode 2 never begins platform drawing";
}

TEST(TextDeviceTest, BorderOnlyBoxIsFourLines) {
  ProbeDevice device;
  device.attach(nullptr);
  device.drawBox(0, 0, 10, 5, 0xFF000000, 0xFFFFFFFF, true, false);
  EXPECT_EQ(device.fills, 0);
  const std::vector<std::vector<std::int32_t>> expected = {{0, 0, 10, 0}, {10, 0, 10, 5}, {10, 5, 0, 5}, {0, 5, 0, 0}};
  EXPECT_EQ(device.lines, expected);
  device.drawBox(0, 0, 10, 5, 0, 0, false, false);
  EXPECT_EQ(device.lines.size(), 4u) << "neither flag draws nothing";
}

TEST(TextDeviceTest, SpacesOfTheEmbeddedPaths) {
  for (std::uint32_t c : {0x20u, 0xA0u, 0x2000u, 0x200Bu, 0x202Fu, 0x205Fu, 0x3000u, 0xFEFFu})
    EXPECT_TRUE(EDevice::isSpace(c)) << std::hex << c;
  for (std::uint32_t c : {0x09u, 0x41u, 0x200Cu, 0x1680u}) EXPECT_FALSE(EDevice::isSpace(c)) << std::hex << c;
}

void freeColours(RColor* head) {
  while (head != nullptr) {
    RColor* next = head->m_next;
    delete head;
    head = next;
  }
}

TEST(TextDeviceTest, SolidColoursAreCachedOncePerColour) {
  ProbeDevice device;
  RColor* list = nullptr;
  RColor* red = device.getSolidColor(0x80FF0000, &list);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->m_rgb.red, 128) << "255 * 129 >> 8";
  EXPECT_EQ(red->m_rgb.green, 0);
  EXPECT_EQ(red->m_rgb.alpha, 128);
  EXPECT_EQ(red->m_blendMode, 1) << "transparent";
  EXPECT_EQ(red->m_depth, 1);
  // The entry keeps the colour it was asked for, so asking again finds it.
  EXPECT_EQ(device.getSolidColor(0x80FF0000, &list), red);
  RColor* opaque = device.getSolidColor(0xFF00FF00, &list);
  EXPECT_EQ(opaque->m_blendMode, 0);
  EXPECT_EQ(opaque->m_depth, 2);
  EXPECT_EQ(device.getSolidColor(0xFF00FF00, &list), opaque);
  freeColours(list);
}

TEST(TextDeviceTest, SolidColourIsNeverAnotherKindOfFill) {
  // The display object's list also holds the glyph renderer's run colours
  // (stored as opaque green) and mask colours (all zero): asking for those
  // channel values gives a solid colour of its own.
  ProbeDevice device;
  RColor* list = nullptr;
  auto* glyphRun = new RColor(nullptr);
  glyphRun->setColorType(kColorGlyph8);
  glyphRun->m_rgb = RGBI{0, 255, 0, 255};
  glyphRun->m_depth = 1;
  glyphRun->m_next = list;
  list = glyphRun;
  auto* mask = new RColor(nullptr);
  mask->setColorType(kColorClip);
  mask->m_next = list;
  list = mask;
  for (std::uint32_t argb : {0xFF00FF00u, 0x00000000u}) {
    RColor* solid = device.getSolidColor(argb, &list);
    ASSERT_NE(solid, nullptr);
    EXPECT_NE(solid, glyphRun) << std::hex << argb;
    EXPECT_NE(solid, mask) << std::hex << argb;
    EXPECT_EQ(solid->m_type, kColorSolid) << std::hex << argb;
    EXPECT_EQ(device.getSolidColor(argb, &list), solid) << "found again";
  }
  freeColours(list);
}

TEST(TextDeviceTest, StrokerGoesWithTheDevice) {
  // Leak checkers catch a stroker the device forgets.
  auto device = std::make_unique<ProbeDevice>();
  StrokeBuilder* stroker = device->getStroker();
  EXPECT_EQ(device->getStroker(), stroker);
  device.reset();
}

// A DefineFont2/3 font "Boxes" of glyphs A, B, space and a small-text flag.
swfw::Font boxesFont(bool smallText, std::int16_t advanceA) {
  swfw::Font font;
  font.id = 1;
  font.name = "Boxes";
  font.smallText = smallText;
  font.glyphs.push_back({' ', swfw::ShapeBuilder().shape(), 256, {}});
  font.glyphs.push_back({'A', device_test::boxShape(100, -700, 400, 0), advanceA, {}});
  font.glyphs.push_back({'B', device_test::boxShape(100, -700, 500, 0), 600, {}});
  // A round glyph of four curves, 100 to 900 units across.
  swfw::ShapeBuilder round;
  round.fill1(1).moveTo(900, -500).curveBy(0, 400, -400, 0).curveBy(-400, 0, 0, -400).curveBy(0, -400, 400, 0).curveBy(
      400, 0, 0, 400);
  font.glyphs.push_back({'O', round.shape(), 1000, {}});
  swfw::Font::Layout layout;
  layout.ascent = 16000;
  layout.descent = 4480;
  layout.kerning.push_back({'A', 'B', -100});
  font.layout = layout;
  return font;
}

struct EmbeddedCase {
  FontStage stage;
  ZREDevice device;
  ZRECharFormat format;
  EmbeddedCase(const swfw::Tag& font, std::int32_t version, std::uint32_t flags = 0)
      : stage({font}, "Boxes", flags & 0xFF), device(nullptr) {
    stage.owner.version = version;
    device.m_owner = &stage.owner;
    device.attach(nullptr);
    format.init("Boxes", -240, flags, 0xFF000000, version);
    format.selectIntoDevice(device, version);
  }
};

TEST(EmbeddedTextTest, MetricsOfADefineFont3) {
  EmbeddedCase c(swfw::defineFont3(boxesFont(false, 512)), 10);
  ASSERT_NE(c.stage.font, nullptr);
  ASSERT_EQ(c.device.m_mode, EDevice::kEmbeddedFonts);
  std::int32_t ascent = -1, descent = -1, width = -1;
  c.device.getMetrics(&ascent, &descent, &width);
  EXPECT_EQ(ascent, 187);
  EXPECT_EQ(descent, 52);
  EXPECT_EQ(width, 119);

  c.format.setFontName("Missing", 10);
  c.format.selectIntoDevice(c.device, 10);
  c.device.getMetrics(&ascent, &descent, &width);
  EXPECT_EQ(ascent, 0) << "no font measures 0";
}

TEST(EmbeddedTextTest, AdvancesAndSmallTextSteps) {
  struct Case {
    const char* name;
    bool smallText;
    std::int16_t advanceA;
    std::int32_t version;
    double expected;  // twips of "A"
  };
  const Case cases[] = {
      {"plain_512", false, 512, 10, 120},
      {"small_120_stays", true, 512, 7, 120},
      {"small_121_rounds_up", true, 517, 7, 140},
      {"small_before_7", true, 517, 6, 121},
  };
  for (const Case& k : cases) {
    EmbeddedCase c(swfw::defineFont2(boxesFont(k.smallText, k.advanceA)), k.version);
    const auto chars = charsOf(u"A");
    EXPECT_EQ(c.device.measureRun(chars.data(), 1, nullptr, nullptr, nullptr, 0), k.expected) << k.name;
  }
}

TEST(EmbeddedTextTest, KerningFromVersion8WhenOn) {
  const auto chars = charsOf(u"AB");
  for (std::int32_t version : {7, 8}) {
    EmbeddedCase c(swfw::defineFont2(boxesFont(false, 512)), version, ECharFormat::kKerning);
    std::int32_t lastKern = 99;
    const double width = c.device.measureRun(chars.data(), 1, &lastKern, nullptr, nullptr, 0);
    if (version == 7) {
      EXPECT_EQ(width, 120) << "no kerning before 8";
      EXPECT_EQ(lastKern, 99);
    } else {
      EXPECT_EQ(width, 96) << "(512 - 100) * 240 / 1024";
      EXPECT_EQ(lastKern, 23) << "the pair with the record after the run, negated, in twips";
    }
  }
}

TEST(EmbeddedTextTest, GlyphLookup) {
  EmbeddedCase c(swfw::defineFont2(boxesFont(false, 512)), 10);
  const auto glyphs = c.device.mapEmbeddedGlyphs(charsOf(u"BxA ").data(), 4);
  EXPECT_EQ(glyphs, (std::vector<std::uint16_t>{2, 0xFFFF, 1, 0}));
  std::int32_t offset = 0;
  SCharacter* font = c.device.findEmbeddedFont(&offset);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(EDevice::glyphIndex(font, offset, 'A'), 1);
  // An 8-bit code table never holds a code above 255. The table's bytes
  // 20 00 41 00 42 00 read as three 8-bit codes are 0x20, 0, 0x41: 'A' is
  // the third and the space, out of order, is not found.
  FontCharacterObject* info = fontCharacterData(*font);
  info->fontFlags &= ~FontCharacterObject::kWideCodes;
  EXPECT_EQ(EDevice::glyphIndex(font, offset, 0x263A), 0xFFFF);
  EXPECT_EQ(EDevice::glyphIndex(font, offset, 'A'), 2);
  EXPECT_EQ(EDevice::glyphIndex(font, offset, ' '), 0xFFFF);
  EXPECT_EQ(EDevice::glyphIndex(nullptr, 0, 'A'), 0xFFFF);
}

TEST(EmbeddedTextTest, NameFieldByContentVersion) {
  const auto chars = charsOf(u"A");
  EmbeddedCase legacy(swfw::defineFont2(boxesFont(false, 512)), 5);
  EXPECT_EQ(legacy.device.measureRun(chars.data(), 1, nullptr, nullptr, nullptr, 0), 120) << "legacy name at 5";
  // The name held only in the field the version does not read finds nothing.
  legacy.format.m_fontName = "Boxes";
  legacy.format.m_legacyFontName.clear();
  legacy.format.selectIntoDevice(legacy.device, 5);
  EXPECT_EQ(legacy.device.measureRun(chars.data(), 1, nullptr, nullptr, nullptr, 0), 0);
}

TEST(EmbeddedTextTest, FontFoundByItsExportedName) {
  // A format may name the font by the name its movie exports it under.
  EmbeddedCase c(swfw::defineFont2(boxesFont(false, 512)), 10);
  ASSERT_NE(c.stage.font, nullptr);
  c.stage.stage.movie().m_exports["LinkedBoxes"] = c.stage.font;
  c.format.setFontName("LinkedBoxes", 10);
  c.format.selectIntoDevice(c.device, 10);
  const auto chars = charsOf(u"A");
  EXPECT_EQ(c.device.measureRun(chars.data(), 1, nullptr, nullptr, nullptr, 0), 120);
}

TEST(EmbeddedTextTest, ReadsStayInsideTheFontData) {
  // The font's data cut short inside its code table, its layout words and
  // its advance table: nothing is read past the end, measuring gives 0,
  // nothing is drawn, and the cut layout flags the content corrupt.
  struct Case {
    const char* name;
    std::int32_t keep;  // bytes kept after the code table's offset
  };
  const Case cases[] = {{"no_code_table", 0}, {"half_code_table", 3}, {"no_layout", 6},
                        {"half_layout", 9},   {"no_advances", 12},    {"last_advance_cut", 17}};
  for (const Case& k : cases) {
    EmbeddedCase c(swfw::defineFont2(boxesFont(false, 512)), 10);
    std::int32_t offset = 0;
    SCharacter* font = c.device.findEmbeddedFont(&offset);
    ASSERT_NE(font, nullptr);
    font->dataLength = offset + k.keep;
    const auto chars = charsOf(u"AB");
    EXPECT_EQ(c.device.measureRun(chars.data(), 2, nullptr, nullptr, nullptr, 0), 0) << k.name;
    c.device.drawRun(0, 0, chars.data(), 2, 0xFF000000, nullptr, nullptr);
    EXPECT_EQ(c.stage.object->m_edges, nullptr) << k.name;
    EXPECT_TRUE(c.stage.stage.player->hasCorruptContent()) << k.name;
  }
}

TEST(EmbeddedTextTest, ShapePathAddsGlyphEdges) {
  EmbeddedCase c(swfw::defineFont2(boxesFont(false, 512)), 10);
  c.stage.object->m_character->bounds = {0, 1000, 0, 1000};  // a field that holds the run
  const auto chars = charsOf(u"A A");
  c.device.drawRun(200, 300, chars.data(), 3, 0xFF0000FF, nullptr, nullptr);
  EXPECT_FALSE(c.stage.stage.player->hasCorruptContent());
  ASSERT_NE(c.stage.object->m_edges, nullptr);
  // Two boxes: the first from 200 + 100 * 240 / 1024, the second one
  // advance of A and one of the space later.
  const SRECT& b = c.stage.object->m_deviceBounds;
  EXPECT_NEAR(b.xmin, 200 + 23, 2);
  EXPECT_NEAR(b.xmax, 200 + 120 + 60 + 93, 2);
}

// The glyph edges of a display object painted alone at anti-alias 1 on a
// transparent canvas (one unit a pixel): the painted pixels' words.
std::vector<std::uint32_t> paintedEdges(SObject& object, std::int32_t size) {
  render_test::MemoryCanvas canvas(size, size, kCanvasArgb32Premultiplied);
  std::fill_n(canvas.pixels, std::size_t(canvas.rowBytes) * std::size_t(size), 0);
  RRasterizer* raster = object.getRasterizer();
  if (raster == nullptr) return {};
  raster->attachDisplayContext(&canvas, SRECT{0, size, 0, size}, 1);
  raster->beginEdges();
  raster->attachColors(object.m_edges, object.m_colors, nullptr, nullptr);
  for (RColor* fill = object.m_colors; fill != nullptr; fill = fill->m_next) fill->buildCache();
  static_cast<void>(raster->paintLocked());
  std::vector<std::uint32_t> words(std::size_t(size) * std::size_t(size));
  for (std::int32_t y = 0; y < size; ++y)
    std::memcpy(&words[std::size_t(y) * std::size_t(size)], canvas.pixels + std::ptrdiff_t(canvas.rowBytes) * y,
                std::size_t(size) * 4);
  return words;
}

// Glyphs drawn as shapes are cut to the field's bounds less 40 twips: one
// that overflows them paints nothing outside (and what it paints inside is
// its own), one inside them paints as it would without a cut.
TEST(EmbeddedTextTest, ShapePathCutsGlyphsToTheFieldBoundsLessAMargin) {
  constexpr std::int32_t kSize = 320;
  const SRECT field{0, 300, 0, 300};  // 40 to 260 on both axes inside the margin
  const SRECT huge{-100000, 100000, -100000, 100000};
  struct Case {
    const char* name;
    const char16_t* text;
    double x;
    std::int32_t y;
  };
  // "A" is a box 23 to 94 twips right of the pen and 164 up from it; "O" a
  // round 23 to 211 twips right of it and 23 to 211 up.
  const Case cases[] = {
      {"inside", u"A", 50, 250},
      {"over_the_right_and_top_sides", u"A", 200, 150},
      {"over_the_left_and_bottom_sides", u"A", 0, 280},
      {"outside_entirely", u"A", 270, 100},
      {"round_inside", u"O", 40, 255},
      {"round_over_the_right_and_top_sides", u"O", 150, 200},
      {"round_over_the_left_and_bottom_sides", u"O", -60, 300},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::uint32_t> painted[2];
    for (int cut = 0; cut < 2; ++cut) {
      EmbeddedCase c(swfw::defineFont2(boxesFont(false, 512)), 10);
      ASSERT_NE(c.stage.object, nullptr);
      ASSERT_NE(c.stage.object->m_character, nullptr);
      c.stage.object->m_character->bounds = cut != 0 ? field : huge;
      const auto chars = charsOf(k.text);
      c.device.drawRun(k.x, k.y, chars.data(), 1, 0xFF0000FF, nullptr, nullptr);
      EXPECT_FALSE(c.stage.stage.player->hasCorruptContent());
      painted[cut] = paintedEdges(*c.stage.object, kSize);
      ASSERT_EQ(painted[cut].size(), std::size_t(kSize) * kSize);
    }
    const std::vector<std::uint32_t>& whole = painted[0];
    const std::vector<std::uint32_t>& cut = painted[1];
    const auto onOutline = [](const std::vector<std::uint32_t>& image, std::int32_t x, std::int32_t y) {
      const std::uint32_t here = image[std::size_t(y) * kSize + std::size_t(x)];
      for (std::int32_t dy = -1; dy <= 1; ++dy) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
          const std::int32_t nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= kSize || ny >= kSize) continue;
          if (image[std::size_t(ny) * kSize + std::size_t(nx)] != here) return true;
        }
      }
      return false;
    };
    std::int32_t inside = 0, outside = 0, differing = 0;
    for (std::int32_t y = 0; y < kSize; ++y) {
      for (std::int32_t x = 0; x < kSize; ++x) {
        const std::size_t at = std::size_t(y) * kSize + std::size_t(x);
        const bool within = x >= 40 && x < 260 && y >= 40 && y < 260;
        if (whole[at] != 0) ++(within ? inside : outside);
        if (!within) {
          ASSERT_EQ(cut[at], 0u) << "painted outside at " << x << ", " << y;
          continue;
        }
        // Inside, only pixels on the glyph's outline (a cut curve is
        // stepped anew: one unit either way) or on the margin may differ.
        const bool onSide = x == 40 || x == 259 || y == 40 || y == 259;
        if (cut[at] != whole[at] && !onSide && !onOutline(whole, x, y)) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
    const std::string name = k.name;
    if (name == "inside" || name == "round_inside") {
      EXPECT_GT(inside, 1000);
      EXPECT_EQ(outside, 0);
      EXPECT_EQ(cut, whole) << "unchanged";
    } else if (name == "outside_entirely") {
      EXPECT_EQ(inside, 0);
      EXPECT_GT(outside, 1000);
    } else {
      EXPECT_GT(inside, 500);
      EXPECT_GT(outside, 500) << "the glyph does overflow";
    }
  }
}

// A field that draws through the shape path frame after frame keeps its
// glyphs' edges and replays them while a glyph is drawn the same way. Each
// frame frees the drawing (as a render does) and draws again; whatever
// changes between frames, the kept edges paint exactly what edges made
// afresh paint.
TEST(EmbeddedTextTest, KeptGlyphEdgesPaintAsEdgesMadeAfresh) {
  constexpr std::int32_t kSize = 640;
  const SRECT huge{-100000, 100000, -100000, 100000};
  // A second font of the same codes, glyph order and advances, whose A and
  // B are other boxes.
  swfw::Font other = boxesFont(false, 512);
  other.id = 2;
  other.name = "Other";
  other.glyphs[1].shape = device_test::boxShape(150, -650, 450, 0);
  other.glyphs[2].shape = device_test::boxShape(50, -600, 450, 0);
  struct Frame {
    const char* name;
    const char16_t* text;
    double x;
    std::int32_t height;  // twips, negative as formats hold it
    std::int32_t scale;   // 16.16 device matrix scale
    const char* font;
    SRECT field;
    std::uint32_t color;
  };
  const SRECT cutting{0, 200, 0, 400};
  const Frame frames[] = {
      {"first", u"ABO", 20, -240, 0x10000, "Boxes", huge, 0xFF0000FF},
      {"again", u"ABO", 20, -240, 0x10000, "Boxes", huge, 0xFF0000FF},
      {"text_change", u"BAO", 20, -240, 0x10000, "Boxes", huge, 0xFF0000FF},
      {"text_back", u"ABO", 20, -240, 0x10000, "Boxes", huge, 0xFF0000FF},
      {"moved", u"ABO", 37, -240, 0x10000, "Boxes", huge, 0xFF0000FF},
      {"size_change", u"ABO", 20, -300, 0x10000, "Boxes", huge, 0xFF0000FF},
      {"scale_change", u"ABO", 20, -240, 0x14000, "Boxes", huge, 0xFF0000FF},
      {"font_change", u"ABO", 20, -240, 0x10000, "Other", huge, 0xFF0000FF},
      {"font_back", u"ABO", 20, -240, 0x10000, "Boxes", huge, 0xFF0000FF},
      {"cut_by_the_field", u"ABO", 20, -240, 0x10000, "Boxes", cutting, 0xFF0000FF},
      {"colour_change", u"ABO", 20, -240, 0x10000, "Boxes", huge, 0xFF00FF00},
  };
  EmbeddedCase c(swfw::defineFont2(boxesFont(false, 512)), 10);
  ASSERT_NE(c.stage.object, nullptr);
  ASSERT_NE(c.stage.object->m_character, nullptr);
  // The second font joins the movie under its own name.
  display_test::DefinitionMovie otherMovie({swfw::defineFont2(other)});
  SCharacter* otherFont = otherMovie.character(2);
  ASSERT_NE(otherFont, nullptr);
  c.stage.stage.movie().m_fontNames[fontNameKey(0, "Other")] = otherFont;
  // Each frame is drawn with the kept edges (which the frames before left),
  // then again with none, which makes every edge afresh.
  const auto drawBoth = [&](const Frame& k) {
    std::vector<std::uint32_t> painted[2];
    for (int kept = 1; kept >= 0; --kept) {
      c.device.m_glyphEdges.m_enabled = kept != 0;
      c.stage.object->freeEdgesAndColors();
      c.stage.object->m_character->bounds = k.field;
      c.stage.owner.matrix = MATRIX{};
      c.stage.owner.matrix._fixed.a = c.stage.owner.matrix._fixed.d = k.scale;
      c.format.init(k.font, k.height, 0, 0xFF000000, 10);
      c.format.selectIntoDevice(c.device, 10);
      const auto chars = charsOf(k.text);
      c.device.drawRun(k.x, 300, chars.data(), 3, k.color, nullptr, nullptr);
      EXPECT_FALSE(c.stage.stage.player->hasCorruptContent());
      painted[kept] = paintedEdges(*c.stage.object, kSize);
      ASSERT_EQ(painted[kept].size(), std::size_t(kSize) * kSize);
    }
    EXPECT_GT(std::count_if(painted[0].begin(), painted[0].end(), [](std::uint32_t w) { return w != 0; }), 1000)
        << "the glyphs are drawn";
    EXPECT_TRUE(painted[1] == painted[0]) << "kept edges paint other pixels";
  };
  for (const Frame& k : frames) {
    SCOPED_TRACE(k.name);
    drawBoth(k);
  }
  // More glyph places than the cache holds, then recent places (kept) and
  // the first places (long gone) again: entries go and come back without
  // one replaying another's edges.
  std::vector<int> places;
  for (int p = 0; p < 30; ++p) places.push_back(p);
  for (int p : {29, 28, 27, 0, 1}) places.push_back(p);
  for (int p : places) {
    SCOPED_TRACE(p);
    drawBoth(Frame{"moving", u"ABO", 20.0 + 7 * p, -240, 0x10000, "Boxes", huge, 0xFF0000FF});
  }
}

// A glyph kept again under its key after its bytes changed (a font replaced
// in place) takes its place within the edge bound like any other, and long
// shapes within the shape-byte bound: the least recently used entries go to
// make room.
TEST(GlyphEdgeCacheTest, AGlyphKeptAgainStaysWithinTheEdgeBound) {
  display_test::StageFixture stage(10, false);  // the edges' heap
  std::vector<std::uint8_t> data(32768);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7);
  RColor* const fill = reinterpret_cast<RColor*>(std::uintptr_t(0x1000));  // compared only
  const auto keyAt = [&](std::int32_t offset) {
    GlyphEdgeCache::Key key;
    key.data = data.data();
    key.offset = offset;
    key.available = std::int32_t(data.size()) - offset;
    return key;
  };
  GlyphEdgeCache cache;
  const SRECT bounds{0, 1, 0, 1};
  const auto keep = [&](std::int32_t offset, std::size_t edges, std::int32_t length = 8) {
    REdge* head = nullptr;
    for (std::size_t i = 0; i < edges; ++i) {
      REdge* edge = allocEdge();
      edge->x1 = edge->x2 = std::int16_t(i);
      edge->y2 = 10;
      edge->isLine = 1;
      edge->dir = 1;
      edge->color1 = fill;
      edge->next = head;
      head = edge;
    }
    cache.record(keyAt(offset), length, fill, head, nullptr, bounds);
    freeEdgeList(&head);
  };
  const auto kept = [&](std::int32_t offset) {
    REdge* edges = nullptr;
    SRECT b;
    const bool found = cache.replay(keyAt(offset), fill, &edges, b);
    freeEdgeList(&edges);
    return found;
  };
  constexpr std::size_t kLargest = GlyphEdgeCache::kMaxGlyphEdges;
  constexpr std::int32_t kLarge = GlyphEdgeCache::kMaxEdges / kLargest - 1;
  for (std::int32_t k = 0; k < kLarge; ++k) keep(16 * k, kLargest);
  keep(1024, 1);
  keep(1040, 1);
  // The second glyph's bytes change and it is kept again, far larger: the
  // bound is passed by one edge, and the first glyph drawn goes.
  data[1024] ^= 0xFF;
  keep(1024, kLargest);
  EXPECT_FALSE(kept(0)) << "the least recently used goes";
  for (std::int32_t k = 1; k < kLarge; ++k) EXPECT_TRUE(kept(16 * k)) << k;
  EXPECT_TRUE(kept(1024));
  EXPECT_TRUE(kept(1040));

  // Shapes as long as may be kept fill the shape-byte bound before the entry
  // or edge bounds: one more pushes the least recently used out.
  cache.clear();
  constexpr std::int32_t kLong = GlyphEdgeCache::kMaxShapeBytes;
  constexpr std::int32_t kFit = std::int32_t(GlyphEdgeCache::kMaxShapeTotal / kLong);
  for (std::int32_t k = 0; k <= kFit; ++k) keep(2048 + k * kLong, 1, kLong);
  EXPECT_FALSE(kept(2048)) << "past the shape bytes held, the least recently used goes";
  for (std::int32_t k = 1; k <= kFit; ++k) EXPECT_TRUE(kept(2048 + k * kLong)) << k;
}

}  // namespace
