#include "text/engine/font/outline_scaler.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"
#include "tests/text/engine/fixture_fonts.h"
#include "tools/fontwriter/builtin_font.h"

namespace {

using fontwriter::Charstring;

fontwriter::Bytes cffFontBytes(const fontwriter::CffFont& cff) {
  fontwriter::SfntFont f = fixture::basicFont({{'A', 1}}, 1000, std::uint16_t(cff.charstrings.size()));
  f.version = fontwriter::kOtto;
  f.tables["CFF "] = fontwriter::cffTable(cff);
  return fontwriter::writeSfnt(f);
}

// A scaler over a fixture font, with a malloc'd path buffer.
struct Scaled {
  explicit Scaled(const fontwriter::CffFont& cff, std::int32_t flags = 0) : open(cffFontBytes(cff)) {
    scaler = outlineScalerCreate(fixture::mallocMemory(), &err, open.font(), fixture::mallocMemory(), 2, flags);
  }
  ~Scaled() {
    outlineScalerDestroy(scaler);
    std::free(outline.buffer);
  }
  void glyph(std::uint32_t g, const VQT_Transform& t) {
    err = 0;
    outlineGetGlyph(scaler, &err, g, t, &outline);
  }
  std::vector<std::int32_t> kinds() const {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < outline.wordCount;) {
      const std::int32_t kind = outline.buffer[i];
      out.push_back(kind);
      i += 1 + 2 * (kind == kPathQuad ? 2 : kind == kPathCubic ? 3 : 1);
    }
    return out;
  }
  fixture::OpenFont open;
  VQT_Error err = 0;
  VQT_FCM_Scaler_* scaler = nullptr;
  VQT_FCM_Outline_ outline;
};

VQT_Transform pixels(double size, double tx = 0, double ty = 0) {
  const auto s = std::int32_t(size * 65536), x = std::int32_t(tx * 65536), y = std::int32_t(ty * 65536);
  return {s, 0, 0, s, x, y};
}

fontwriter::CffFont oneGlyph(const fontwriter::Bytes& charstring) {
  fontwriter::CffFont cff;
  cff.charstrings = {fontwriter::polygonCharstring({{{0, 0}, {10, 0}, {10, 10}}}), charstring};
  cff.privateDict.defaultWidthX = 500;
  cff.privateDict.nominalWidthX = 300;
  return cff;
}

TEST(OutlineScalerTest, CreationNeedsCffAndValidArguments) {
  fixture::OpenFont trueType(fontwriter::writeSfnt(fixture::basicFont({{'A', 1}})));
  VQT_Error err = 0;
  EXPECT_EQ(outlineScalerCreate(fixture::mallocMemory(), &err, trueType.font(), fixture::mallocMemory(), 2, 1), nullptr);
  EXPECT_EQ(engineErrorKind(err), kEngineUnsupported);
  fixture::OpenFont cff(cffFontBytes(oneGlyph(Charstring().op(fontwriter::kEndchar).bytes)));
  for (auto [mode, flags] : {std::pair{3, 0}, std::pair{2, 16}}) {
    err = 0;
    EXPECT_EQ(outlineScalerCreate(fixture::mallocMemory(), &err, cff.font(), fixture::mallocMemory(), mode, flags), nullptr);
    EXPECT_EQ(engineErrorKind(err), kEngineBadArgument);
  }
  // lenIV may be given only as -1 (no charstring encryption).
  for (auto [lenIV, kind] : {std::pair{-1, 0}, std::pair{4, std::int32_t(kEngineInvalidFont)}}) {
    fontwriter::CffFont font = oneGlyph(Charstring().op(fontwriter::kEndchar).bytes);
    font.privateDict.lenIV = {lenIV};
    Scaled s(font);
    EXPECT_EQ(engineErrorKind(s.err), kind) << lenIV;
  }
}

TEST(OutlineScalerTest, CharstringRules) {
  using namespace fontwriter;
  struct Case {
    const char* name;
    Bytes charstring;
    std::int32_t kind;         // expected error kind
    double advance;            // expected advance at 1000 px per em (units)
  };
  const Case cases[] = {
      {"hmoveto_width", Charstring().num(40).num(100).op(kHmoveto).num(50).num(50).op(kRlineto).op(kEndchar).bytes, 0, 340},
      {"default_width", Charstring().num(100).op(kHmoveto).num(50).num(50).op(kRlineto).op(kEndchar).bytes, 0, 500},
      {"no_endchar_closes", Charstring().num(0).num(0).op(kRmoveto).num(50).num(0).op(kRlineto).bytes, 0, 500},
      {"accent_endchar", Charstring().num(0).num(0).num(65).num(66).op(kEndchar).bytes, kEngineCharstring, 0},
      {"stack_underflow", Charstring().op(kRmoveto).op(kEndchar).bytes, kEngineStackOverflow, 0},
      {"return_at_top", Charstring().op(kReturn).bytes, kEngineCharstring, 0},
  };
  for (const Case& c : cases) {
    Scaled s(oneGlyph(c.charstring));
    ASSERT_NE(s.scaler, nullptr) << c.name;
    s.glyph(1, pixels(1000));
    EXPECT_EQ(engineErrorKind(s.err), c.kind) << c.name;
    if (c.kind == 0) EXPECT_NEAR(s.outline.endX / 65536.0, c.advance, 1e-3) << c.name;
    else EXPECT_EQ(s.outline.wordCount, 0) << c.name;
  }
  Scaled closed(oneGlyph(cases[2].charstring));
  closed.glyph(1, pixels(1000));
  EXPECT_EQ(closed.kinds(), (std::vector<std::int32_t>{kPathMove, kPathLine, kPathLine}));
}

TEST(OutlineScalerTest, SubroutinesNestTenDeep) {
  using namespace fontwriter;
  // Subroutine i calls i + 1; the last draws a line. Local bias is 107.
  auto nested = [](int depth) {
    CffFont cff;
    for (int i = 0; i + 1 < depth; ++i) cff.localSubrs.push_back(Charstring().num(i + 1 - 107).op(kCallsubr).op(kReturn).bytes);
    cff.localSubrs.push_back(Charstring().num(10).num(0).op(kRlineto).op(kReturn).bytes);
    cff.charstrings = {Charstring().op(kEndchar).bytes,
                       Charstring().num(0).num(0).op(kRmoveto).num(-107).op(kCallsubr).op(kEndchar).bytes};
    return cff;
  };
  Scaled ten(nested(10));
  ten.glyph(1, pixels(1000));
  EXPECT_EQ(ten.err, 0);
  EXPECT_GT(ten.outline.wordCount, 0);
  Scaled eleven(nested(11));
  eleven.glyph(1, pixels(1000));
  EXPECT_EQ(engineErrorKind(eleven.err), kEngineStackOverflow);
}

// A hint mask covers every stem declared so far, but only the kept stems'
// bits are read: a glyph declaring millions of stems and then masking them
// a million times finishes at once instead of reading the mask bytes each
// time.
TEST(OutlineScalerTest, HintMasksOfHostileStemCountsStayCheap) {
  using namespace fontwriter;
  CffFont cff;
  // Local subroutine 0 declares 24 stems; 1 to 5 each call the one below
  // ten times (100,000 calls: 2,400,000 stems, masks of 300,000 bytes).
  Charstring stems;
  for (int i = 0; i < 48; ++i) stems.num(1);
  cff.localSubrs.push_back(stems.op(kHstemhm).op(kReturn).bytes);
  // Global subroutine 0 is a hint mask; 1 to 6 each call the one below ten
  // times (a million masks).
  cff.globalSubrs.push_back(Charstring().op(kHintmask).bytes);
  for (int level = 1; level <= 6; ++level) {
    Charstring local, global;
    for (int k = 0; k < 10; ++k) {
      local.num(level - 1 - 107).op(kCallsubr);
      global.num(level - 1 - 107).op(kCallgsubr);
    }
    if (level <= 5) cff.localSubrs.push_back(local.op(kReturn).bytes);
    cff.globalSubrs.push_back(global.op(kReturn).bytes);
  }
  // Glyph 0 is padding, so the masks' bytes lie inside the table.
  cff.charstrings = {Bytes(400000, 0x8B),
                     Charstring().num(5 - 107).op(kCallsubr).num(6 - 107).op(kCallgsubr).num(0).num(0).op(kRmoveto)
                         .num(10).num(10).op(kRlineto).op(kEndchar).bytes};
  // Unhinted the masks are skipped; hinted each is read (and the map
  // rebuilt only while it changes, a bounded number of times).
  for (std::int32_t flags : {0, 1}) {
    Scaled s(cff, flags);
    ASSERT_NE(s.scaler, nullptr) << s.err;
    s.glyph(1, pixels(16));
    EXPECT_EQ(s.err, 0) << flags;
    EXPECT_EQ(s.kinds(), (std::vector<std::int32_t>{kPathMove, kPathLine, kPathLine})) << flags;
  }
}

// Hint masks over the most stems kept (96 of each direction), repeated ten
// million times and changing every time, in a darkened glyph drawn twice
// (its contour turns clockwise): only the first few thousand are read, so
// the glyph takes no longer than an unhinted one; later masks keep the
// last selection.
TEST(OutlineScalerTest, HintMasksRepeatedByTheMillionStayCheap) {
  using namespace fontwriter;
  CffFont cff;
  Charstring leaf;
  for (int k = 0; k < 10; ++k) {
    leaf.op(kHintmask);
    for (int b = 0; b < 24; ++b) leaf.raw(k % 2 != 0 ? 0xAA : 0x55);
  }
  cff.globalSubrs.push_back(leaf.op(kReturn).bytes);
  for (int level = 1; level <= 6; ++level) {
    Charstring calls;
    for (int k = 0; k < 10; ++k) calls.num(level - 1 - 107).op(kCallgsubr);
    cff.globalSubrs.push_back(calls.op(kReturn).bytes);
  }
  Charstring glyph;
  for (std::uint8_t op : {kHstemhm, kVstemhm})
    for (int group = 0; group < 4; ++group) {
      for (int i = 0; i < 24; ++i) glyph.num(10).num(5);
      glyph.op(op);
    }
  glyph.num(6 - 107).op(kCallgsubr).num(0).num(0).op(kRmoveto).num(0).num(700).op(kRlineto).num(400).num(0)
      .op(kRlineto).num(0).num(-700).op(kRlineto).op(kEndchar);
  cff.charstrings = {Charstring().op(kEndchar).bytes, glyph.bytes};
  Scaled s(cff, 3);
  ASSERT_NE(s.scaler, nullptr) << s.err;
  const double began = test_support::threadCpuSeconds();
  s.glyph(1, pixels(16));
  // Reading every mask took 15 s here; the charstring itself a third of a
  // second (two under instrumentation).
  EXPECT_LT(test_support::threadCpuSeconds() - began, 6.0 * time_bounds::kSanitizerSlowdown);
  EXPECT_EQ(s.err, 0);
  // Darkened, each side is offset and joined to the next by a line.
  EXPECT_EQ(s.kinds(), (std::vector<std::int32_t>{kPathMove, kPathLine, kPathLine, kPathLine, kPathLine, kPathLine,
                                                  kPathLine, kPathLine, kPathLine}));
}

// Subroutines calling each other ten times per level multiply small
// charstrings into hostile glyphs: one draws millions of lines, past the
// path bound; one runs more than 20,000,000 operators. Both fail with kind
// 15 and leave an empty outline.
TEST(OutlineScalerTest, HostileGlyphsStopAtTheirBounds) {
  using namespace fontwriter;
  auto tree = [](const Bytes& leaf, int levels) {
    CffFont cff;
    cff.localSubrs.push_back(leaf);
    for (int level = 1; level <= levels; ++level) {
      Charstring calls;
      for (int k = 0; k < 10; ++k) calls.num(level - 1 - 107).op(kCallsubr);
      cff.localSubrs.push_back(calls.op(kReturn).bytes);
    }
    cff.charstrings = {Charstring().op(kEndchar).bytes,
                       Charstring().num(0).num(0).op(kRmoveto).num(levels - 107).op(kCallsubr).op(kEndchar).bytes};
    return cff;
  };
  Charstring lines;
  for (int i = 0; i < 24; ++i) lines.num(1).num(1);
  const struct {
    const char* name;
    CffFont cff;
  } cases[] = {
      {"path_bound", tree(lines.op(kRlineto).op(kReturn).bytes, 5)},       // 2,400,000 lines
      {"operator_limit", tree(Charstring().op(kReturn).bytes, 7)},         // 10,000,000 calls
  };
  for (const auto& c : cases) {
    Scaled s(c.cff);
    ASSERT_NE(s.scaler, nullptr) << c.name;
    s.glyph(1, pixels(16));
    EXPECT_EQ(engineErrorKind(s.err), kEngineCharstring) << c.name;
    EXPECT_EQ(s.outline.wordCount, 0) << c.name;
  }
}

TEST(OutlineScalerTest, CurveModes) {
  using namespace fontwriter;
  // At 1 px per unit (1000 px per em) the third difference is in pixels:
  // dx 27 per step gives x3 - 3x2 + 3x1 - x0 = 81 - 162 + 81... choose
  // controls so that f is 81: x0 0, x1 0, x2 0, x3 81.
  const Bytes curvy = Charstring().num(0).num(0).op(kRmoveto).num(0).num(0).num(0).num(0).num(81).num(0).op(kRrcurveto).op(kEndchar).bytes;
  const Bytes straight = Charstring().num(0).num(0).op(kRmoveto).num(1).num(0).num(1).num(0).num(1).num(0).op(kRrcurveto).op(kEndchar).bytes;
  struct Case {
    const char* name;
    Bytes charstring;
    std::int32_t mode;
    std::vector<std::int32_t> kinds;
  };
  const Case cases[] = {
      {"f81_three_quadratics", curvy, 1, {kPathMove, kPathQuad, kPathQuad, kPathQuad, kPathLine}},
      {"straight_one_quadratic", straight, 1, {kPathMove, kPathQuad, kPathLine}},
      {"cubic_kept", curvy, 2, {kPathMove, kPathCubic, kPathLine}},
  };
  for (const Case& c : cases) {
    Scaled s(oneGlyph(c.charstring));
    VQT_Error err = 0;
    outlineSetCurveMode(s.scaler, &err, c.mode);
    s.glyph(1, pixels(1000));
    EXPECT_EQ(s.err, 0) << c.name;
    EXPECT_EQ(s.kinds(), c.kinds) << c.name;
  }
  Scaled lines(oneGlyph(curvy));
  VQT_Error err = 0;
  outlineSetCurveMode(lines.scaler, &err, 3);
  lines.glyph(1, pixels(1000));
  for (std::int32_t kind : lines.kinds()) EXPECT_NE(kind, kPathCubic);
  outlineSetCurveMode(lines.scaler, &err, 4);
  EXPECT_EQ(engineErrorKind(err), kEngineBadArgument);
}

TEST(OutlineScalerTest, HintedOriginsSitOnWholePixelsInY) {
  using namespace fontwriter;
  CffFont cff = oneGlyph(Charstring().num(20).num(680).op(kHstem).num(0).num(0).op(kRmoveto).num(400).num(0).op(kRlineto)
                             .num(0).num(700).op(kRlineto).num(-400).num(0).op(kRlineto).op(kEndchar).bytes);
  cff.privateDict.blueValues = {-10, 0, 700, 710};
  Scaled hinted(cff, 1);
  for (double ty : {0.3, 5.5, 12.75}) {
    // Glyph 0 starts at its origin: x stays, y snaps to a whole pixel.
    hinted.glyph(0, pixels(13, 3.25, ty));
    ASSERT_EQ(hinted.err, 0);
    EXPECT_EQ(hinted.outline.buffer[1], std::int32_t(3.25 * 65536)) << ty;
    EXPECT_EQ(hinted.outline.buffer[2] % 65536, 0) << ty;
    // Glyph 1's stem top lies in a top zone and lands on a whole pixel.
    hinted.glyph(1, pixels(13, 3.25, ty));
    ASSERT_EQ(hinted.err, 0);
    EXPECT_EQ(hinted.outline.yMax % 65536, 0) << ty;
  }
  hinted.glyph(1, VQT_Transform{65536 * 3000, 0, 0, 65536, 0, 0});
  EXPECT_EQ(engineErrorKind(hinted.err), kEngineTransformRange);
  hinted.glyph(7, pixels(10));
  EXPECT_EQ(engineErrorKind(hinted.err), kEngineBadArgument);
}

// A box with its stems declared (absolute start, end pairs), drawn
// counter-clockwise or clockwise from its lower left corner.
fontwriter::Bytes boxGlyph(int x0, int y0, int x1, int y1, bool counterClockwise,
                           const std::vector<std::pair<int, int>>& hstems,
                           const std::vector<std::pair<int, int>>& vstems = {}) {
  using namespace fontwriter;
  Charstring c;
  auto declare = [&](const std::vector<std::pair<int, int>>& stems, std::uint8_t op) {
    if (stems.empty()) return;
    int previous = 0;
    for (const auto& [a, b] : stems) c.num(a - previous).num(b - a), previous = b;
    c.op(op);
  };
  declare(hstems, kHstem);
  declare(vstems, kVstem);
  c.num(x0).num(y0).op(kRmoveto);
  if (counterClockwise) c.num(x1 - x0).num(0).op(kRlineto).num(0).num(y1 - y0).op(kRlineto).num(x0 - x1).num(0).op(kRlineto);
  else c.num(0).num(y1 - y0).op(kRlineto).num(x1 - x0).num(0).op(kRlineto).num(0).num(y0 - y1).op(kRlineto);
  return c.op(kEndchar).bytes;
}

// Stem edges in blue zones: below BlueScale (0.039625 px per unit, about
// 40 px at 1000 units) overshoots are suppressed, so an overshooting box is
// as tall as a flat one and the flats are pushed outward before rounding;
// above it an overshoot of BlueShift (7) or more stays at least a pixel
// beyond the flat. A family flat less than a pixel away replaces the
// zone's own.
TEST(OutlineScalerTest, HintingAlignsStemsToBlueZones) {
  using namespace fontwriter;
  const Bytes flat = boxGlyph(0, 0, 400, 700, true, {{0, 20}, {680, 700}});
  const Bytes overshoot = boxGlyph(0, -10, 400, 710, true, {{-10, 20}, {690, 710}});
  // 8 units at 50 px round onto the flats; as 8 is at least BlueShift they
  // are kept a pixel beyond.
  const Bytes smallOvershoot = boxGlyph(0, -8, 400, 708, true, {{-8, 20}, {690, 708}});
  struct Case {
    const char* name;
    const Bytes* glyph;
    double size;
    std::vector<std::int32_t> familyBlues;
    std::int32_t yMin, yMax;  // pixels
  };
  const Case cases[] = {
      {"flat_13px", &flat, 13, {}, 0, 10},
      {"overshoot_13px_suppressed", &overshoot, 13, {}, 0, 10},
      {"flat_200px", &flat, 200, {}, 0, 140},
      {"overshoot_200px_kept", &overshoot, 200, {}, -2, 142},
      {"small_overshoot_50px_beyond_flat", &smallOvershoot, 50, {}, -1, 36},
      {"flat_29px", &flat, 29, {}, 0, 20},
      {"family_flat_29px", &flat, 29, {-10, 0, 703, 713}, 0, 21},
  };
  for (const Case& c : cases) {
    CffFont cff = oneGlyph(*c.glyph);
    cff.privateDict.blueValues = {-10, 0, 700, 710};
    cff.privateDict.familyBlues = c.familyBlues;
    Scaled hinted(cff, 1);
    hinted.glyph(1, pixels(c.size));
    ASSERT_EQ(hinted.err, 0) << c.name;
    EXPECT_EQ(hinted.outline.yMin, c.yMin * 65536) << c.name;
    EXPECT_EQ(hinted.outline.yMax, c.yMax * 65536) << c.name;
  }
}

// A font matrix that slants (x from y) or shears (y from x) keeps doing so
// when hinted: with no stems or zones the hinted box is the unhinted one.
TEST(OutlineScalerTest, HintingKeepsTheFontMatrixCrossTerms) {
  using namespace fontwriter;
  const std::vector<std::string> matrices[] = {{"0.001", "0", "0.00025", "0.001", "0", "0"},
                                               {"0.001", "0.0002", "0", "0.001", "0", "0"}};
  for (const std::vector<std::string>& matrix : matrices) {
    CffFont cff = oneGlyph(boxGlyph(0, 0, 400, 700, true, {}));
    cff.fontMatrix = matrix;
    Scaled plain(cff, 0), hinted(cff, 1);
    plain.glyph(1, pixels(16));
    hinted.glyph(1, pixels(16));
    ASSERT_EQ(plain.err, 0);
    ASSERT_EQ(hinted.err, 0);
    EXPECT_GT(plain.outline.xMax + plain.outline.yMax, (400 + 700) * 16 * 65536 / 1000) << matrix[1] << matrix[2];
    EXPECT_EQ(hinted.outline.xMax, plain.outline.xMax) << matrix[1] << matrix[2];
    EXPECT_EQ(hinted.outline.yMax, plain.outline.yMax) << matrix[1] << matrix[2];
  }
}

// Vertical stems put their edges on whole pixels in x (the origin's x
// stays exact); without the stem the box's sides fall between pixels.
TEST(OutlineScalerTest, VerticalStemsLandOnWholePixels) {
  using namespace fontwriter;
  for (bool withStem : {true, false}) {
    const Bytes glyph = boxGlyph(100, 0, 180, 700, true, {}, withStem ? std::vector<std::pair<int, int>>{{100, 180}}
                                                                       : std::vector<std::pair<int, int>>{});
    Scaled hinted(oneGlyph(glyph), 1);
    hinted.glyph(1, pixels(13, 0.3, 0));
    ASSERT_EQ(hinted.err, 0);
    EXPECT_EQ(hinted.outline.xMin % 65536 == 0 && hinted.outline.xMax % 65536 == 0, withStem)
        << hinted.outline.xMin << " " << hinted.outline.xMax;
    EXPECT_GE(hinted.outline.xMax - hinted.outline.xMin, 65536) << "at least a pixel wide";
  }
}

// Darkening widens stems: at 16 px a stem of 75 units moves its upper and
// right edges by 333 / 16 thousandths of an em (lower and left edges stay),
// whichever way the contour turns.
TEST(OutlineScalerTest, DarkeningWidensStemsWhicheverWayContoursTurn) {
  const double darkened = 333.0 / 16 * 16 / 1000;  // pixels
  for (bool counterClockwise : {true, false}) {
    Scaled plain(oneGlyph(boxGlyph(0, 0, 400, 700, counterClockwise, {})), 0);
    Scaled dark(oneGlyph(boxGlyph(0, 0, 400, 700, counterClockwise, {})), 2);
    plain.glyph(1, pixels(16));
    dark.glyph(1, pixels(16));
    ASSERT_EQ(plain.err, 0);
    ASSERT_EQ(dark.err, 0);
    EXPECT_EQ(dark.outline.xMin, plain.outline.xMin) << counterClockwise;
    EXPECT_EQ(dark.outline.yMin, plain.outline.yMin) << counterClockwise;
    EXPECT_NEAR((dark.outline.xMax - plain.outline.xMax) / 65536.0, darkened, 1e-4) << counterClockwise;
    EXPECT_NEAR((dark.outline.yMax - plain.outline.yMax) / 65536.0, darkened, 1e-4) << counterClockwise;
  }
}

// Unhinted outlines agree with FreeType's within 1/64 pixel.
TEST(OutlineScalerTest, UnhintedOutlinesAgreeWithFreeType) {
  using namespace fontwriter;
  CffFont cff;
  cff.charstrings = {
      polygonCharstring({{{0, 0}, {500, 0}, {500, 700}, {0, 700}}, {{100, 100}, {100, 600}, {400, 600}}}),
      Charstring().num(50).num(10).op(kRmoveto).num(100).num(0).num(150).num(200).num(0).num(300).op(kRrcurveto)
          .num(-120).num(50).op(kRlineto).num(30).num(-40).num(-80).num(-90).num(-60).num(-10).op(kRrcurveto)
          .op(kEndchar).bytes,
  };
  const Bytes bytes = cffFontBytes(cff);
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face), 0);
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 16), 0);
  Scaled ours(cff);
  VQT_Error err = 0;
  outlineSetCurveMode(ours.scaler, &err, 0);
  for (std::uint32_t g = 0; g < 2; ++g) {
    ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    std::vector<std::pair<double, double>> theirs;
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* p, void* u) { static_cast<decltype(theirs)*>(u)->push_back({p->x / 64.0, p->y / 64.0}); return 0; };
    funcs.line_to = funcs.move_to;
    funcs.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* p, void* u) {
      auto* v = static_cast<std::vector<std::pair<double, double>>*>(u);
      for (const FT_Vector* q : {a, b, p}) v->push_back({q->x / 64.0, q->y / 64.0});
      return 0;
    };
    ASSERT_EQ(FT_Outline_Decompose(&face->glyph->outline, &funcs, &theirs), 0);
    ours.glyph(g, pixels(16));
    ASSERT_EQ(ours.err, 0);
    std::vector<std::pair<double, double>> mine;
    for (std::int32_t i = 0; i < ours.outline.wordCount;) {
      const std::int32_t kind = ours.outline.buffer[i++];
      for (int k = 0; k < (kind == kPathCubic ? 3 : 1); ++k, i += 2)
        mine.push_back({ours.outline.buffer[i] / 65536.0, ours.outline.buffer[i + 1] / 65536.0});
    }
    ASSERT_EQ(mine.size(), theirs.size()) << g;
    for (std::size_t i = 0; i < mine.size(); ++i) {
      EXPECT_NEAR(mine[i].first, theirs[i].first, 1.0 / 64) << g << " point " << i;
      EXPECT_NEAR(mine[i].second, theirs[i].second, 1.0 / 64) << g << " point " << i;
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST(OutlineScalerTest, BuiltinFontDrawsItsBox) {
  VQT_Error err = 0;
  VQT_FCM_FontSource_* source = fontSourceCreateBuiltin(fixture::mallocMemory(), &err);
  VQT_FCM_Font_* font = fontOpen(fixture::mallocMemory(), &err, source, 0);
  VQT_FCM_Scaler_* scaler = outlineScalerCreate(fixture::mallocMemory(), &err, font, fixture::mallocMemory(), 2, 1);
  ASSERT_NE(scaler, nullptr) << err;
  EXPECT_EQ(outlineGetGlyphCount(scaler), 1);
  VQT_FCM_Outline_ outline;
  outlineGetGlyph(scaler, &err, 0, pixels(20), &outline);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(outline.moveCount, 5);
  EXPECT_EQ(outline.xMax, 10 * 65536);
  EXPECT_EQ(outline.yMax, 14 * 65536);
  EXPECT_EQ(outline.endX, 10 * 65536);
  std::free(outline.buffer);
  outlineScalerDestroy(scaler);
  fontClose(font);
  source->release(source);
}

}  // namespace
