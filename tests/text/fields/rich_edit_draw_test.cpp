// tests/text/fields/rich_edit_draw_test.cpp: text fields drawn by the
// display list: box, underline and bullet of an embedded-font field, a
// rotated embedded-font field against rotated and upright device-font
// fields, a field under the platform's text input, and a field of the
// structure of a game's score display (HTML edit text, centred paragraph,
// DefineFont3 font) showing two lines. Embedded glyphs are rectangles whose
// edges lie on whole pixels at 20 pixels a font height, so that pixels can
// be worked out by hand; images are compared with goldens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "player/display/csm_settings.h"
#include "player/display/display_list.h"
#include "player/display/player_display_properties.h"
#include "render/surface/sub_disp.h"
#include "tests/player/display/definition_movie.h"
#include "tests/player/display/timeline_test_support.h"
#include "tests/render/raster/golden_png.h"
#include "tests/render/render_test_support.h"
#include "tests/text/device/pinned_fonts.h"
#include "render/raster/glyph_coverage.h"
#include "render/raster/r_color.h"
#include "text/fields/rich_edit.h"
#include "text/fields/rich_edit_draw.h"
#include "text/quillet/glyph_drawing.h"
#include "text/quillet/player_glyph_hooks.h"
#include "tools/swfwriter/shape_builder.h"

namespace {

using display_test::pixelAt;

// Font units of DefineFont3: 20480 to the em; at 400 twips (20 pixels) a
// pixel is 1024 units.
constexpr std::int32_t kPx = 1024;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

std::vector<std::uint8_t> box(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  swfw::ShapeBuilder s;
  s.fill1(1).rectangle({x0 * kPx, x1 * kPx, y0 * kPx, y1 * kPx});
  return s.shape();
}

std::vector<std::uint8_t> twoBoxes(std::int32_t x0, std::int32_t x1, std::int32_t a0, std::int32_t a1,
                                   std::int32_t b0, std::int32_t b1) {
  swfw::ShapeBuilder s;
  s.fill1(1).rectangle({x0 * kPx, x1 * kPx, a0 * kPx, a1 * kPx});
  s.rectangle({x0 * kPx, x1 * kPx, b0 * kPx, b1 * kPx});
  return s.shape();
}

// "Boxes": capitals and digits 14 pixels tall, lower case 10, ':' two
// 2-pixel squares, '*' a 3-pixel square at the capitals' top, the bullet
// a 4-pixel square above the baseline; each
// glyph one pixel in from the left of its advance. Ascent 16, descent 4
// pixels.
swfw::Tag boxesFont(std::uint16_t id) {
  swfw::Font font;
  font.id = id;
  font.name = "Boxes";
  const auto add = [&](std::uint16_t code, std::vector<std::uint8_t> shape, std::int32_t advancePixels) {
    font.glyphs.push_back({code, std::move(shape), std::int16_t(advancePixels * kPx / 4), {}});
  };
  // Advances are written in quarters: the writer's field is 16 bits.
  const auto capital = [&](std::uint16_t code, std::int32_t width) { add(code, box(1, -14, 1 + width, 0), (width + 2) * 4); };
  const auto lower = [&](std::uint16_t code, std::int32_t width) { add(code, box(1, -10, 1 + width, 0), (width + 2) * 4); };
  add(' ', swfw::ShapeBuilder().shape(), 6 * 4);
  add('*', box(1, -14, 4, -11), 5 * 4);
  capital('0', 6);
  add(':', twoBoxes(1, 3, -10, -8, -2, 0), 4 * 4);
  capital('A', 7);
  capital('B', 8);
  capital('C', 7);
  capital('T', 8);
  lower('c', 5);
  lower('e', 5);
  lower('i', 1);
  lower('k', 5);
  lower('l', 1);
  lower('m', 8);
  lower('s', 5);
  add(149, box(2, -8, 4, -6), 8 * 4);  // the bullet of older content
  add(0x2022, box(2, -9, 6, -5), 8 * 4);
  font.layout = swfw::Font::Layout{std::uint16_t(16 * kPx), std::uint16_t(4 * kPx), 0, {}};
  return swfw::defineFont3(font);
}

// A stage of 200 x 100 pixels at one pixel per 20 twips, rendering into a
// memory canvas, with fields made by the text engine.
struct DrawStage {
  // aaShift: log2 of the rasteriser's antialias factor.
  explicit DrawStage(const std::vector<swfw::Tag>& definitions, const std::vector<swfw::PlaceObject>& places,
                     std::int32_t aaShift = 0, std::uint8_t version = 10)
      : canvas(200, 100, kCanvasArgb32Premultiplied) {
    f.player->m_textFieldFactory = &factory;
    swfw::TagStream tags;
    for (const swfw::Tag& t : definitions) tags.add(t);
    for (const swfw::PlaceObject& p : places) tags.add(swfw::placeObject2(p));
    tags.add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = version;
    header.frame = {0, 4000, 0, 2000};
    f.load(swfw::writeSwf(header, tags));
    f.stage->mainSurface()->setCanvas(&canvas);
    f.stage->setStageMatrix({0, 4000, 0, 2000}, {0, 200, 0, 100}, aaShift, DisplayList::kScaleExactFit);
  }
  ~DrawStage() {
    f.stage->root()->freeRenderCacheTree(false);
    f.stage->mainSurface()->setCanvas(nullptr);
    f.player->m_textFieldFactory = nullptr;
  }
  RichEdit* field(std::int32_t depth) {
    SObject* o = f.at(depth);
    return o != nullptr ? dynamic_cast<RichEdit*>(o->extra().textField.get()) : nullptr;
  }
  void render() {
    f.stage->root()->freeRenderCacheTree(false);
    f.stage->invalidateAll();
    f.stage->render();
  }
  std::int32_t countNotWhite(const SRECT& r) {
    std::int32_t n = 0;
    for (std::int32_t y = r.ymin; y < r.ymax; ++y)
      for (std::int32_t x = r.xmin; x < r.xmax; ++x) n += pixelAt(canvas, x, y) != kWhite;
    return n;
  }

  RichEditFactory factory;
  timeline_test::PlaybackFixture f;
  render_test::MemoryCanvas canvas;
};

swfw::PlaceObject place(std::uint16_t depth, std::uint16_t id, const swfw::Matrix& m = {}) {
  swfw::PlaceObject p;
  p.depth = depth;
  p.characterId = id;
  p.matrix = m;
  return p;
}

swfw::EditText embeddedField(std::uint16_t id, std::uint16_t fontId) {
  swfw::EditText t;
  t.id = id;
  t.bounds = {0, 3000, 0, 1200};  // 150 x 60 pixels; text from (2, 2)
  t.useOutlines = true;
  t.fontId = fontId;
  t.fontHeight = 400;
  t.multiline = true;
  t.readOnly = true;
  t.color = swfw::Rgba{0, 0, 0x80, 0xFF};
  return t;
}

TEST(RichEditDrawTest, BackgroundBorderUnderlineAndBullet) {
  swfw::EditText t = embeddedField(2, 1);
  t.border = true;
  DrawStage stage({boxesFont(1), swfw::defineEditText(t)}, {place(1, 2, swfw::Matrix::translate(400, 400))});
  RichEdit* field = stage.field(1);
  ASSERT_NE(field, nullptr);
  field->m_backgroundColor = 0xFFFFF0C0u;
  field->m_borderColor = 0xFF008000u;
  field->m_currentFormat.m_flags |= ECharFormat::kUnderline;
  field->m_currentParaFormat.m_bullet = true;
  field->importHtml("AB\nA", false);
  stage.render();
  EXPECT_FALSE(stage.f.player->hasCorruptContent());
  EXPECT_EQ(raster_test::compareWithGolden(stage.canvas, "field_box_underline_bullet"), "");

  // The field's box is (20, 20) to (170, 80). Text starts 2 + 36 (the
  // bullet's 720 twips) pixels in: x 58; the first baseline is 2 + 16
  // pixels down: y 38.
  EXPECT_EQ(pixelAt(stage.canvas, 10, 10), kWhite) << "outside the field";
  EXPECT_EQ(pixelAt(stage.canvas, 150, 70), 0xFFFFF0C0u) << "background";
  EXPECT_EQ(pixelAt(stage.canvas, 100, 20), 0xFF008000u) << "top border";
  EXPECT_EQ(pixelAt(stage.canvas, 20, 50), 0xFF008000u) << "left border";
  // 'A' covers x 59..65 and rows 24..37; 'B' starts at 58 + 9.
  EXPECT_EQ(pixelAt(stage.canvas, 59, 24), 0xFF000080u) << "A's top left";
  EXPECT_EQ(pixelAt(stage.canvas, 65, 37), 0xFF000080u) << "A's bottom right";
  EXPECT_EQ(pixelAt(stage.canvas, 66, 30), 0xFFFFF0C0u) << "between A and B";
  EXPECT_EQ(pixelAt(stage.canvas, 68, 30), 0xFF000080u) << "B";
  EXPECT_EQ(pixelAt(stage.canvas, 59, 23), 0xFFFFF0C0u) << "above A";
  // Underline: baseline + descent / 2 = row 40, from x 58 to the end of
  // "AB" (58 + 9 + 10 = 77).
  EXPECT_EQ(pixelAt(stage.canvas, 70, 40), 0xFF000080u) << "underline";
  EXPECT_EQ(pixelAt(stage.canvas, 80, 40), 0xFFFFF0C0u) << "underline ends with the run";
  // Bullet: 18 pixels (360 twips) left of the text start, x 40; its square
  // is x 42..45, rows 29..32, in the run's colour; one per paragraph.
  EXPECT_EQ(pixelAt(stage.canvas, 42, 29), 0xFF000080u) << "first bullet";
  EXPECT_EQ(pixelAt(stage.canvas, 45, 32), 0xFF000080u);
  EXPECT_EQ(pixelAt(stage.canvas, 46, 32), 0xFFFFF0C0u);
  EXPECT_EQ(pixelAt(stage.canvas, 42, 49), 0xFF000080u) << "second paragraph's bullet, 20 pixels lower";
}

TEST(RichEditDrawTest, BulletCodeAndColourByContentVersion) {
  // The bullet of version 10 is U+2022 in the run's colour (a 4-pixel
  // square, x 22..25, rows 9..12); version 7 draws it opaque black;
  // version 5 draws code 149 (a 2-pixel square, x 22..23, rows 10..11).
  struct Case {
    std::uint8_t version;
    std::uint32_t colour;
    SRECT square;
  };
  const Case cases[] = {
      {10, 0xFF000080u, {22, 26, 9, 13}},
      {7, 0xFF000000u, {22, 26, 9, 13}},
      {5, 0xFF000000u, {22, 24, 10, 12}},
  };
  for (const Case& c : cases) {
    swfw::EditText t = embeddedField(2, 1);
    DrawStage stage({boxesFont(1), swfw::defineEditText(t)}, {place(1, 2)}, 0, c.version);
    RichEdit* field = stage.field(1);
    ASSERT_NE(field, nullptr) << int(c.version);
    field->m_currentParaFormat.m_bullet = true;
    field->importHtml("A", false);
    stage.render();
    const std::int32_t area = (c.square.xmax - c.square.xmin) * (c.square.ymax - c.square.ymin);
    EXPECT_EQ(stage.countNotWhite(c.square), area) << int(c.version);
    EXPECT_EQ(stage.countNotWhite({0, 38, 0, 60}), area) << int(c.version) << ": nothing else left of the text";
    EXPECT_EQ(pixelAt(stage.canvas, c.square.xmin, c.square.ymin), c.colour) << int(c.version);
  }
}

TEST(RichEditDrawTest, WrappedLinesShowOneBulletPerParagraph) {
  swfw::EditText t = embeddedField(2, 1);
  t.wordWrap = true;
  t.bounds = {0, 1400, 0, 1200};  // 70 pixels: "AB" and "A" do not share a line
  DrawStage stage({boxesFont(1), swfw::defineEditText(t)}, {place(1, 2)});
  RichEdit* field = stage.field(1);
  ASSERT_NE(field, nullptr);
  field->m_currentParaFormat.m_bullet = true;
  field->importHtml("AB A", false);
  ASSERT_EQ(field->lineCount(), 2);
  stage.render();
  EXPECT_EQ(pixelAt(stage.canvas, 22, 9), 0xFF000080u) << "bullet of the paragraph's first line";
  EXPECT_EQ(stage.countNotWhite({0, 38, 20, 40}), 0) << "no bullet on the wrapped line";
  EXPECT_EQ(pixelAt(stage.canvas, 39, 30), 0xFF000080u) << "the wrapped line's A";
}

TEST(RichEditDrawTest, RotatedEmbeddedFieldDrawsRotatedAndDeviceFieldNothing) {
  if (!pinned_fonts::dejaVuInstalled()) GTEST_SKIP() << "DejaVu Sans is not installed";
  swfw::EditText embedded = embeddedField(2, 1);
  embedded.bounds = {0, 1600, 0, 600};
  swfw::EditText device;
  device.id = 3;
  device.bounds = {0, 1600, 0, 600};
  device.border = true;
  device.readOnly = true;
  device.fontHeight = 240;
  device.color = swfw::Rgba{0, 0, 0, 0xFF};
  device.initialText = "Hello";
  // A quarter turn: x goes down the stage, y to the left.
  const swfw::Matrix turn{0, 0x10000, -0x10000, 0, 0, 0};
  swfw::Matrix embeddedAt = turn, deviceAt = turn, uprightAt = swfw::Matrix::translate(2400, 1000);
  embeddedAt.tx = 1000;
  embeddedAt.ty = 200;
  deviceAt.tx = 2000;
  deviceAt.ty = 200;
  DrawStage stage({boxesFont(1), swfw::defineEditText(embedded), swfw::defineEditText(device)},
                  {place(1, 2, embeddedAt), place(2, 3, deviceAt), place(3, 3, uprightAt)});
  RichEdit* field = stage.field(1);
  ASSERT_NE(field, nullptr);
  field->importHtml("AB", false);
  stage.render();

  // The upright device-font field shows its border (x 120..200, y 50..80,
  // cut by the stage's right edge) and text.
  EXPECT_EQ(pixelAt(stage.canvas, 120, 65), 0xFF000000u) << "left border";
  EXPECT_EQ(pixelAt(stage.canvas, 150, 50), 0xFF000000u) << "top border";
  EXPECT_EQ(pixelAt(stage.canvas, 150, 80), 0xFF000000u) << "bottom border";
  EXPECT_GT(stage.countNotWhite({121, 199, 51, 80}), 40) << "upright device text";
  // The turned one shows nothing, not even its border: x 70..100, y 10..90.
  EXPECT_EQ(stage.countNotWhite({70, 101, 10, 91}), 0) << "turned device field";
  // The turned embedded field runs down the stage: its x axis is the
  // stage's y. 'A' lies 1..8 pixels along and 4..18 pixels across
  // (leftwards from x 50 - 2).
  // The turned embedded field runs down the stage: x' = 50 - y, y' = 10 +
  // x (pixels). 'A' lies at field x 3..9 and y 4..17: stage columns 33..46
  // less one (the far edge), rows 13..19; 'B' from row 22.
  EXPECT_EQ(pixelAt(stage.canvas, 38, 15), 0xFF000080u) << "A, turned";
  EXPECT_EQ(pixelAt(stage.canvas, 38, 20), 0xFFFFFFFFu) << "between A and B, turned";
  EXPECT_EQ(pixelAt(stage.canvas, 38, 22), 0xFF000080u) << "B, turned";
  EXPECT_EQ(stage.countNotWhite({32, 46, 13, 20}), 14 * 7) << "A covers 14 x 7";
  EXPECT_EQ(stage.countNotWhite({0, 200, 0, 50}), 14 * 7 + 14 * 8) << "nothing but A and B above the upright field";

  // The image without the upright field: only the turned glyphs.
  stage.f.stage->root()->freeRenderCacheTree(false);
  SObject* upright = stage.f.at(3);
  ASSERT_NE(upright, nullptr);
  upright->m_flags &= ~SObject::kVisible;
  stage.render();
  EXPECT_EQ(raster_test::compareWithGolden(stage.canvas, "field_turned_embedded_and_device"), "");
}

TEST(RichEditDrawTest, FieldUnderPlatformEditingDrawsOnlyItsBox) {
  swfw::EditText t = embeddedField(2, 1);
  t.border = true;
  DrawStage stage({boxesFont(1), swfw::defineEditText(t)}, {place(1, 2, swfw::Matrix::translate(400, 400))});
  RichEdit* field = stage.field(1);
  ASSERT_NE(field, nullptr);
  field->m_backgroundColor = 0xFFFFF0C0u;
  field->importHtml("AB", false);
  stage.render();
  EXPECT_EQ(pixelAt(stage.canvas, 23, 30), 0xFF000080u) << "text while not edited";
  field->m_flags |= RichEdit::kPlatformEditing;
  stage.render();
  EXPECT_EQ(pixelAt(stage.canvas, 23, 30), 0xFFFFF0C0u) << "no text while edited";
  EXPECT_EQ(pixelAt(stage.canvas, 100, 20), 0xFF000000u) << "the border stays";
  // The background covers x 20..169, y 20..79; the one-pixel border's
  // sides run along the top and left inside it and along the right and
  // bottom outside it, each side leaving out one corner: (170, 20) and
  // (20, 80) stay white.
  EXPECT_EQ(stage.countNotWhite({20, 171, 20, 81}), 151 * 61 - 2) << "the box and nothing else";
  EXPECT_EQ(raster_test::compareWithGolden(stage.canvas, "field_platform_editing"), "");
}

TEST(RichEditDrawTest, UnderlinesStayInsideTheTextRectangle) {
  // An 80-pixel field at x 50..130, y 20..80: text x 52..128, underline
  // row 20 + 2 + 16 + 4 / 2 = 40. A run scrolled off to the left, or one
  // that starts past the right edge, draws no underline outside the field.
  struct Case {
    const char* name;
    const char* text;
    bool html;
    std::int32_t scrollH;  // twips
  };
  const Case cases[] = {
      {"scrolled_left", "AAAAAAAAAAAAAAAAAAAA", false, 1000},
      {"run_past_the_right_edge", "<P><FONT FACE=\"Boxes\">AAAAAAAAAA<U>B</U></FONT></P>", true, 0},
  };
  for (const Case& c : cases) {
    swfw::EditText t = embeddedField(2, 1);
    t.bounds = {0, 1600, 0, 1200};
    t.html = c.html;
    DrawStage stage({boxesFont(1), swfw::defineEditText(t)}, {place(1, 2, swfw::Matrix::translate(1000, 400))});
    RichEdit* field = stage.field(1);
    ASSERT_NE(field, nullptr) << c.name;
    if (!c.html) field->m_currentFormat.m_flags |= ECharFormat::kUnderline;
    field->importHtml(c.text, c.html);
    field->setScrollH(c.scrollH);
    ASSERT_EQ(field->m_scrollH, c.scrollH) << c.name;
    stage.render();
    EXPECT_EQ(stage.countNotWhite({0, 50, 0, 100}), 0) << c.name << ": left of the field";
    EXPECT_EQ(stage.countNotWhite({130, 200, 0, 100}), 0) << c.name << ": right of the field";
    if (!c.html) EXPECT_EQ(pixelAt(stage.canvas, 100, 40), 0xFF000080u) << c.name << ": the underline inside";
  }
}

TEST(RichEditDrawTest, DeviceFieldScaledPastTheCoordinateRangeDrawsItsBox) {
  if (!pinned_fonts::dejaVuInstalled()) GTEST_SKIP() << "DejaVu Sans is not installed";
  // A horizontal scale of 10^9 maps the field's box out to the largest
  // coordinate: the part on the stage is its canvas, the field's left
  // side at the stage's left edge; its 60 pixels of height keep their
  // scale.
  struct Case {
    const char* name;
    SRECT bounds;  // twips
  };
  const Case cases[] = {
      {"box_to_the_largest_coordinate", {0, 1000000, 0, 1200}},
      // Out to both ends: the text rectangle's width stays a 32-bit number.
      {"box_across_the_coordinates", {-1000000, 1000000, 0, 1200}},
  };
  for (const Case& c : cases) {
    swfw::EditText t;
    t.id = 2;
    t.bounds = {c.bounds.xmin, c.bounds.xmax, c.bounds.ymin, c.bounds.ymax};
    t.border = true;
    t.readOnly = true;
    DrawStage stage({swfw::defineEditText(t)}, {place(1, 2)});
    RichEdit* field = stage.field(1);
    ASSERT_NE(field, nullptr) << c.name;
    field->m_backgroundColor = 0xFFFFF0C0u;
    field->importHtml("Hello", false);
    matrixSetFloatScale(1e9f, 1.0f, stage.f.at(1)->m_matrix);
    stage.render();
    EXPECT_EQ(pixelAt(stage.canvas, 100, 30), 0xFFFFF0C0u) << c.name << ": background";
    if (c.bounds.xmin == 0) EXPECT_EQ(pixelAt(stage.canvas, 0, 30), 0xFF000000u) << c.name << ": left border";
    EXPECT_EQ(pixelAt(stage.canvas, 100, 0), 0xFF000000u) << c.name << ": top border";
    EXPECT_EQ(pixelAt(stage.canvas, 100, 60), 0xFF000000u) << c.name << ": bottom border";
    EXPECT_EQ(pixelAt(stage.canvas, 100, 61), kWhite) << c.name << ": below the field";
    ASSERT_NE(field->m_canvasCache, nullptr) << c.name;
    EXPECT_EQ(field->m_canvasCache->canvas->width, 200) << c.name;
    EXPECT_LE(std::int64_t(field->m_textRect.xmax) - field->m_textRect.xmin, INT32_MAX) << c.name;
  }
}

TEST(RichEditDrawTest, ChangedTextOrFormatIsDrawnAgainWithoutFreeingCaches) {
  // Renders that free nothing: only the field's own invalidation brings a
  // new drawing. "AB" at (20, 20): A covers x 23..29, B x 32..39, rows
  // 26..39 (the caps of the text at 2 + 16 pixels baseline). A leading
  // space moves A 6 pixels right; (23, 30) no longer shows the text's
  // colour.
  struct Case {
    const char* name;
    std::uint8_t version;
    bool wordWrap;
    void (*change)(RichEdit&);
    std::int32_t x, y;  // a pixel the change takes the text colour from
  };
  const Case cases[] = {
      {"import_plain", 10, false, [](RichEdit& f) { f.importHtml(" AB", false); }, 23, 30},
      {"import_plain_wrapping", 10, true, [](RichEdit& f) { f.importHtml(" AB", false); }, 23, 30},
      {"import_markup_v6", 6, false, [](RichEdit& f) { f.importHtml("<P> AB</P>", true); }, 23, 30},
      {"set_text_bytes", 10, false, [](RichEdit& f) { f.setTextBytes(" AB"); }, 23, 30},
      {"set_text_bytes_v6", 6, false, [](RichEdit& f) { f.setTextBytes(" AB"); }, 23, 30},
      {"replace_selection", 10, false,
       [](RichEdit& f) {
         f.setSelection(0, 0);
         (void)f.replaceSelection(u" ", 1);
       },
       23, 30},
      {"insert_bytes_wrapping", 8, true,
       [](RichEdit& f) {
         f.setSelection(0, 0);
         (void)f.insertBytes(" ", 1, false);
       },
       23, 30},
      {"delete_text", 10, false, [](RichEdit& f) { f.deleteText(0, 1); }, 35, 30},
      {"delete_text_v6", 6, false, [](RichEdit& f) { f.deleteText(0, 1); }, 35, 30},
      {"text_colour", 10, false, [](RichEdit& f) { f.setTextColor(0xFFFFF0C0u); }, 23, 30},
  };
  for (const Case& c : cases) {
    swfw::EditText t = embeddedField(2, 1);
    t.wordWrap = c.wordWrap;
    t.html = true;
    DrawStage stage({boxesFont(1), swfw::defineEditText(t)}, {place(1, 2, swfw::Matrix::translate(400, 400))},
                    0, c.version);
    RichEdit* field = stage.field(1);
    ASSERT_NE(field, nullptr) << c.name;
    field->m_backgroundColor = 0xFFFFF0C0u;
    field->m_flags |= RichEdit::kBackground;
    field->importHtml("AB", false);
    stage.render();
    ASSERT_EQ(pixelAt(stage.canvas, c.x, c.y), 0xFF000080u) << c.name << ": text before the change";
    stage.f.stage->render();
    ASSERT_EQ(pixelAt(stage.canvas, c.x, c.y), 0xFF000080u) << c.name << ": an unchanged field stays";
    c.change(*field);
    stage.f.stage->render();
    EXPECT_NE(pixelAt(stage.canvas, c.x, c.y), 0xFF000080u) << c.name << ": drawn again after the change";
    EXPECT_EQ(pixelAt(stage.canvas, 100, 70), 0xFFFFF0C0u) << c.name << ": the box stays";
  }
}

TEST(RichEditDrawTest, LinesShownByHeightAndScroll) {
  // Lines are 20 pixels (400 twips); text rows start 2 pixels down. Glyph
  // columns tell the letters apart: A covers x 3..9, B 3..10, C 3..9.
  struct Case {
    const char* name;
    std::int32_t height;  // of the bounds, twips
    const char* text;
    std::int32_t scrollV;
    std::vector<std::int32_t> rowsWithA, rowsWithB, rowsWithC, emptyRows;
    std::int32_t scrollVAfter;
  };
  const Case cases[] = {
      // Text rows 2..48: a third line (rows 42..61) does not fit.
      {"partly_visible_last_line_left_out", 1000, "A\nB\nC", 0, {10}, {30}, {}, {50}, 0},
      // Text rows 2..13: the one line is taller, and still drawn (cut to
      // the text rectangle).
      {"single_tall_line_drawn", 300, "A", 0, {10}, {}, {}, {16}, 0},
      // Two lines fit: scrolling to line 5 draws from the last full page.
      {"scroll_beyond_maximum", 1000, "A\nB\nC", 5, {}, {10}, {30}, {50}, 1},
  };
  for (const Case& c : cases) {
    swfw::EditText t = embeddedField(2, 1);
    t.bounds = {0, 1000, 0, c.height};
    DrawStage stage({boxesFont(1), swfw::defineEditText(t)}, {place(1, 2)});
    RichEdit* field = stage.field(1);
    ASSERT_NE(field, nullptr) << c.name;
    field->importHtml(c.text, false);
    field->m_scrollV = c.scrollV;
    stage.render();
    for (std::int32_t y : c.rowsWithA) {
      EXPECT_EQ(pixelAt(stage.canvas, 9, y), 0xFF000080u) << c.name << " A at row " << y;
      EXPECT_EQ(pixelAt(stage.canvas, 10, y), kWhite) << c.name << " not B at row " << y;
    }
    for (std::int32_t y : c.rowsWithB) EXPECT_EQ(pixelAt(stage.canvas, 10, y), 0xFF000080u) << c.name << " B, row " << y;
    for (std::int32_t y : c.rowsWithC) {
      EXPECT_EQ(pixelAt(stage.canvas, 9, y), 0xFF000080u) << c.name << " C at row " << y;
      EXPECT_EQ(pixelAt(stage.canvas, 10, y), kWhite) << c.name << " not B at row " << y;
    }
    for (std::int32_t y : c.emptyRows) EXPECT_EQ(stage.countNotWhite({0, 60, y, y + 1}), 0) << c.name << " row " << y;
    EXPECT_EQ(field->m_scrollV, c.scrollVAfter) << c.name;
  }
}

TEST(RichEditDrawTest, PasswordStarsAndJustifiedWords) {
  {
    swfw::EditText t = embeddedField(2, 1);
    t.password = true;
    DrawStage stage({boxesFont(1), swfw::defineEditText(t)}, {place(1, 2)});
    RichEdit* field = stage.field(1);
    ASSERT_NE(field, nullptr);
    field->importHtml("AB", false);
    stage.render();
    // Two stars (3 x 3 pixels, 5 apart) at the capitals' top, rows 4..6.
    EXPECT_EQ(stage.countNotWhite({0, 150, 0, 60}), 18);
    EXPECT_EQ(pixelAt(stage.canvas, 3, 4), 0xFF000080u);
    EXPECT_EQ(pixelAt(stage.canvas, 8, 6), 0xFF000080u);
    EXPECT_EQ(field->getText(), u"AB") << "drawing leaves the text";
  }
  {
    // "AA AA AA" in a 60-pixel text rectangle: "AA AA " fills the first
    // line, justified; the paragraph's last line is not.
    swfw::EditText t = embeddedField(2, 1);
    t.bounds = {0, 1280, 0, 1200};
    t.wordWrap = true;
    t.layout = swfw::EditText::Layout{3, 0, 0, 0, 0};
    DrawStage stage({boxesFont(1), swfw::defineEditText(t)}, {place(1, 2)});
    RichEdit* field = stage.field(1);
    ASSERT_NE(field, nullptr);
    field->importHtml("AA AA AA", false);
    ASSERT_EQ(field->lineCount(), 2);
    stage.render();
    // The second word ends at the right edge (x 62): its second A covers
    // x 54..60, its first 45..51.
    EXPECT_EQ(pixelAt(stage.canvas, 45, 10), 0xFF000080u) << "second word, moved right";
    EXPECT_EQ(pixelAt(stage.canvas, 60, 10), 0xFF000080u);
    EXPECT_EQ(pixelAt(stage.canvas, 44, 10), kWhite);
    EXPECT_EQ(stage.countNotWhite({21, 44, 4, 18}), 0) << "nothing where the word stood unjustified";
    EXPECT_EQ(pixelAt(stage.canvas, 12, 30), 0xFF000080u) << "last line from the left";
    EXPECT_EQ(pixelAt(stage.canvas, 21, 30), kWhite);
  }
}

TEST(RichEditDrawTest, DeviceTextCanvasIsKeptAndPurgedOnlyBetweenRenders) {
  if (!pinned_fonts::dejaVuInstalled()) GTEST_SKIP() << "DejaVu Sans is not installed";
  swfw::EditText t;
  t.id = 2;
  t.bounds = {0, 1600, 0, 600};
  t.readOnly = true;
  t.initialText = "Hello";
  DrawStage stage({swfw::defineEditText(t)}, {place(1, 2, swfw::Matrix::translate(200, 200))});
  RichEdit* field = stage.field(1);
  ASSERT_NE(field, nullptr);
  stage.render();
  ASSERT_NE(field->m_canvasCache, nullptr);
  // Text rectangle only (no box): bounds less 2 pixels a side, 76 x 26.
  EXPECT_EQ(field->m_canvasCache->canvas->width, 76);
  EXPECT_EQ(field->m_canvasCache->canvas->height, 26);
  EXPECT_GT(stage.countNotWhite({12, 88, 12, 38}), 20) << "the canvas is composited";
  BitmapCache* cache = stage.f.movie().host().bitmapCache();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->totalCount[kCacheKindTextBitmap], 1u);
  // Same size: the next drawing keeps the canvas.
  const Canvas* first = field->m_canvasCache->canvas.get();
  stage.render();
  EXPECT_EQ(field->m_canvasCache->canvas.get(), first);

  // Not while a render runs; between renders the canvas and the drawing
  // that shows it go.
  ++stage.f.player->m_renderDepth;
  EXPECT_EQ(cache->purge(1u << 30), 0u);
  --stage.f.player->m_renderDepth;
  EXPECT_NE(field->m_canvasCache, nullptr);
  // Rows of 80 pixels (the width rounded up to 16), 4 bytes each.
  EXPECT_EQ(cache->purge(1u << 30), std::uint64_t(80 * 26 * 4)) << "the canvas's bytes";
  EXPECT_EQ(field->m_canvasCache, nullptr);
  EXPECT_EQ(stage.f.at(1)->m_colors, nullptr);
  EXPECT_EQ(cache->totalCount[kCacheKindTextBitmap], 0u);
  stage.render();
  EXPECT_NE(field->m_canvasCache, nullptr) << "drawn again";
  EXPECT_GT(stage.countNotWhite({12, 88, 12, 38}), 20);
}

// CSMTextSettings of a text: the advanced renderer with pixel grid fit.
swfw::Tag advancedSettings(std::uint16_t textId) {
  return swfw::Tag{74, {std::uint8_t(textId), std::uint8_t(textId >> 8), 0x48, 0, 0, 0, 0, 0, 0, 0, 0}};
}

TEST(RichEditDrawTest, AdvancedFieldsDrawThroughTheGlyphRendererUnlessLinesAreTooTall) {
  swfw::EditText small = embeddedField(2, 1);
  swfw::EditText tall = embeddedField(3, 1);
  tall.fontHeight = 6000;  // 300-pixel lines: beyond what the renderer caches
  DrawStage stage({boxesFont(1), swfw::defineEditText(small), advancedSettings(2), swfw::defineEditText(tall),
                   advancedSettings(3)},
                  {place(1, 2), place(2, 3, swfw::Matrix::translate(0, 1000))}, 2);
  quillet::PlayerGlyphHooks hooks(*stage.f.player);
  stage.f.player->m_glyphTextHooks = &hooks;
  RichEdit* field = stage.field(1);
  RichEdit* tallField = stage.field(2);
  ASSERT_NE(field, nullptr);
  ASSERT_NE(tallField, nullptr);
  field->importHtml("AB", false);
  tallField->importHtml("A", false);
  stage.render();
  EXPECT_FALSE(stage.f.player->hasCorruptContent());
  EXPECT_TRUE(field->m_glyphRendererInUse);
  EXPECT_FALSE(tallField->m_glyphRendererInUse) << "6000 twips a line";
  std::int32_t records = -1;
  for (RColor* c = stage.f.at(1)->m_colors; c != nullptr; c = c->m_next) {
    if ((c->m_type == kColorGlyph8 || c->m_type == kColorGlyphSubpixel) && c->densityInfo() != nullptr)
      records = c->densityInfo()->m_count;
  }
  EXPECT_EQ(records, 2) << "one glyph record each for A and B";
  // A closing player makes no renderer (the old one is let go).
  stage.f.player->m_closing = true;
  field->createGlyphRenderer();
  EXPECT_EQ(field->m_glyphRenderer, nullptr);
  stage.f.player->m_closing = false;
  field->createGlyphRenderer();
  EXPECT_NE(field->m_glyphRenderer, nullptr);
  // 'A' at x 3..9, rows 4..17 (edges partly covered): its middle is
  // dark, the rows above it and the gap before B white.
  EXPECT_LT(pixelAt(stage.canvas, 6, 10) >> 16 & 0xFF, 0x40u) << "inside the A";
  EXPECT_EQ(pixelAt(stage.canvas, 6, 1), kWhite) << "above the A";
  EXPECT_EQ(pixelAt(stage.canvas, 11, 10), kWhite) << "between A and B";
  stage.f.stage->root()->freeRenderCacheTree(false);
  stage.f.player->m_glyphTextHooks = nullptr;
}

TEST(RichEditDrawTest, FieldGrowingFromItsCentrePlacesEveryGlyphToSubpixels) {
  // Pixel grid fit, sized from the centre: every glyph of the pass is
  // placed to sub-pixels (2), the left-aligned paragraph's after a
  // centred one's too.
  swfw::EditText t = embeddedField(2, 1);
  t.html = true;
  DrawStage stage({boxesFont(1), swfw::defineEditText(t), advancedSettings(2)}, {place(1, 2)}, 2);
  quillet::PlayerGlyphHooks hooks(*stage.f.player);
  stage.f.player->m_glyphTextHooks = &hooks;
  RichEdit* field = stage.field(1);
  ASSERT_NE(field, nullptr);
  field->m_autoSize = 2;
  field->importHtml("<P ALIGN=\"CENTER\"><FONT FACE=\"Boxes\">AB</FONT></P>"
                    "<P ALIGN=\"LEFT\"><FONT FACE=\"Boxes\">BA</FONT></P>",
                    true);
  stage.render();
  EXPECT_TRUE(field->m_glyphRendererInUse);
  std::vector<std::uint8_t> fits;
  for (RColor* c = stage.f.at(1)->m_colors; c != nullptr; c = c->m_next) {
    if ((c->m_type != kColorGlyph8 && c->m_type != kColorGlyphSubpixel) || c->densityInfo() == nullptr) continue;
    RDensityInfo& run = *c->densityInfo();
    for (std::int32_t i = 0; i < run.m_count; ++i) {
      if (const quillet::GlyphRecord* record = quillet::recordOf(run.m_entries[i])) fits.push_back(record->gridFit);
    }
  }
  EXPECT_EQ(fits, std::vector<std::uint8_t>(4, 2));
  EXPECT_EQ(stage.f.at(1)->getCSMSettings()->gridFitType, 1) << "the field's own setting is put back";
  stage.f.stage->root()->freeRenderCacheTree(false);
  stage.f.player->m_glyphTextHooks = nullptr;
}

// The structure of the game's score field: an HTML edit text with a
// centred paragraph in an embedded DefineFont3 font, whose script sets
// "Clicks: 0", CR, "Time: 0:0".
TEST(RichEditDrawTest, ScoreFieldShowsTwoCentredLines) {
  swfw::EditText t = embeddedField(2, 1);
  t.html = true;
  t.wordWrap = true;
  t.bounds = {0, 3600, 0, 1000};  // 180 x 50 pixels
  t.color = swfw::Rgba{0xFF, 0xFF, 0xFF, 0xFF};
  t.layout = swfw::EditText::Layout{2, 0, 0, 0, 0};
  t.initialText = "<P ALIGN=\"CENTER\"><FONT FACE=\"Boxes\" SIZE=\"20\" COLOR=\"#FFFFFF\">Clicks: 0</FONT></P>";
  swfw::Tag backdrop;
  {
    swfw::ShapeBuilder s;
    s.fill1(s.addFill(swfw::FillStyle::solid({0x20, 0x30, 0x40, 0xFF}))).rectangle({0, 4000, 0, 2000});
    backdrop = swfw::defineShape(3, 3, {0, 4000, 0, 2000}, s);
  }
  DrawStage stage({boxesFont(1), backdrop, swfw::defineEditText(t)},
                  {place(1, 3), place(2, 2, swfw::Matrix::translate(200, 400))});
  RichEdit* field = stage.field(2);
  ASSERT_NE(field, nullptr);
  // The markup gave the centred paragraph; the script sets the text
  // through the plain-text path, which keeps it.
  field->importHtml("Clicks: 0\rTime: 0:0", false);
  ASSERT_EQ(field->lineCount(), 2);
  stage.render();
  EXPECT_EQ(raster_test::compareWithGolden(stage.canvas, "field_score_two_centred_lines"), "");
  // Widths: "Clicks: 0" = C9 l3 i3 c7 k7 s7 :4 space6 0(8) = 54 pixels;
  // "Time: 0:0" = T10 i3 m10 e7 :4 space6 0 8 :4 0 8 = 60. The text
  // rectangle is x 12..188 (176 wide): the lines start at 12 + 61 = 73
  // and 12 + 58 = 70; baselines at 22 + 16 = 38 and 58.
  const std::uint32_t backdropColor = 0xFF203040u;
  EXPECT_EQ(pixelAt(stage.canvas, 73, 30), backdropColor) << "left of the C";
  EXPECT_EQ(pixelAt(stage.canvas, 74, 24), 0xFFFFFFFFu) << "C's top left";
  EXPECT_EQ(pixelAt(stage.canvas, 80, 37), 0xFFFFFFFFu) << "C's bottom right";
  EXPECT_EQ(pixelAt(stage.canvas, 71, 44), 0xFFFFFFFFu) << "T's top left";
  EXPECT_EQ(pixelAt(stage.canvas, 70, 44), backdropColor) << "left of the T";
  EXPECT_EQ(pixelAt(stage.canvas, 128, 57), 0xFFFFFFFFu) << "last 0's bottom right";
  EXPECT_EQ(pixelAt(stage.canvas, 129, 57), backdropColor) << "right of the last 0";
}

}  // namespace


TEST(RichEditDrawTest, TextChangeRepaintsOnlyWhereTheOldAndNewTextLie) {
  // A field at (20, 20), 150 x 60 pixels, on a white stage. After each
  // change the stage's own render must show what a full repaint shows; a
  // marker pixel at (160, 70), inside the field but past any text, tells
  // whether the render repainted beyond the text (a change of the text
  // alone need not).
  struct Case {
    const char* name;
    std::int32_t aaShift;
    bool advanced;  // drawn through the glyph renderer
    const char* before;
    void (*change)(RichEdit&, SObject&);
    bool confined;  // the marker survives
  };
  const Case cases[] = {
      {"shorter", 0, false, "ABAB", [](RichEdit& f, SObject&) { f.importHtml("A", false); }, true},
      {"shorter_antialiased", 2, false, "ABAB", [](RichEdit& f, SObject&) { f.importHtml("A", false); }, true},
      // The glyph renderer's fill spans the whole field and a margin.
      {"shorter_glyph_renderer", 2, true, "ABAB", [](RichEdit& f, SObject&) { f.importHtml("B", false); }, false},
      {"longer", 0, false, "A", [](RichEdit& f, SObject&) { f.importHtml("ABCABC", false); }, true},
      {"emptied", 0, false, "AB", [](RichEdit& f, SObject&) { f.importHtml("", false); }, true},
      {"colour", 0, false, "AB", [](RichEdit& f, SObject&) { f.setTextColor(0xFFC00000u); }, true},
      {"scrolled", 0, false, "A<br>B<br>C<br>T", [](RichEdit& f, SObject&) { f.setScrollV(2); }, true},
      {"background", 0, false, "AB",
       [](RichEdit& f, SObject&) {
         f.m_backgroundColor = 0xFFFFF0C0u;
         f.m_flags |= RichEdit::kBackground;
         f.importHtml("A", false);
       },
       false},
      {"border", 0, false, "AB",
       [](RichEdit& f, SObject&) {
         f.m_borderColor = 0xFF008000u;
         f.m_flags |= RichEdit::kBorder;
         f.importHtml("A", false);
       },
       false},
      {"moved_with_the_text", 0, false, "ABAB",
       [](RichEdit& f, SObject& o) {
         f.importHtml("A", false);
         MATRIX m = o.m_matrix;
         m.tx += 100;
         o.setMatrix(m);
         o.invalidate(SObject::kTransformChanged);
       },
       false},
  };
  constexpr std::uint32_t kMarker = 0xFF00FF00u;
  for (const Case& c : cases) {
    swfw::EditText t = embeddedField(2, 1);
    t.html = true;
    std::vector<swfw::Tag> definitions = {boxesFont(1), swfw::defineEditText(t)};
    if (c.advanced) definitions.push_back(advancedSettings(2));
    DrawStage stage(definitions, {place(1, 2, swfw::Matrix::translate(400, 400))}, c.aaShift);
    quillet::PlayerGlyphHooks hooks(*stage.f.player);
    if (c.advanced) stage.f.player->m_glyphTextHooks = &hooks;
    RichEdit* field = stage.field(1);
    ASSERT_NE(field, nullptr) << c.name;
    field->importHtml(c.before, false);
    stage.render();
    stage.f.stage->render();  // a render of nothing changed draws nothing
    EXPECT_EQ(field->m_glyphRendererInUse, c.advanced) << c.name;
    auto* marker = reinterpret_cast<std::uint32_t*>(stage.canvas.pixels + std::ptrdiff_t(stage.canvas.rowBytes) * 70) + 160;
    ASSERT_EQ(*marker, kWhite) << c.name;
    *marker = kMarker;
    c.change(*field, *stage.f.at(1));
    stage.f.stage->render();
    EXPECT_EQ(*marker == kMarker, c.confined) << c.name;
    if (*marker == kMarker) *marker = kWhite;
    const std::vector<std::uint8_t> shown(stage.canvas.pixels,
                                          stage.canvas.pixels + std::size_t(stage.canvas.rowBytes) * 100);
    stage.render();
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), stage.canvas.pixels)) << c.name << ": not what a full repaint shows";
    stage.f.stage->root()->freeRenderCacheTree(false);
    stage.f.player->m_glyphTextHooks = nullptr;
  }
}

TEST(RichEditDrawTest, FieldsDrawnPastTheirBoxRepaintAsAFullRepaint) {
  // Field 1 at (20, 10), 80 x 30 pixels, on the stage; field 2, 60 x 25
  // pixels, at (10, 50) inside a sprite. Their glyphs are cut to the box
  // each was defined with, so a box made smaller, or a line taller than
  // the box, has glyphs painted past it; the glyph renderer paints a little
  // past the box too. After each frame the stage's own render must show
  // what a full repaint shows.
  // kRender: the stage's render alone; kFrame: the render, then the check;
  // kAntialias: the stage's antialias factor becomes 2^value (the drawing
  // of the next render is built by the render itself).
  enum Kind { kText, kWidth, kHeight, kX, kY, kParentX, kAntialias, kRender, kFrame };
  struct Step {
    Kind kind;
    int field;  // 1 or 2
    int value = 0;  // pixels
    const char* text = nullptr;
  };
  struct Case {
    const char* name;
    bool glyphRenderer;
    std::vector<Step> steps;
  };
  const Step frame{kFrame, 0}, render{kRender, 0};
  const Case cases[] = {
      {"narrowed_box_moved_in_one_frame", false, {{kX, 1, 82}, {kText, 1, 0, "AB CAB TAB"}, {kWidth, 1, 40}, frame}},
      {"lowered_box_then_moved", false, {{kText, 1, 0, "TAB"}, {kHeight, 1, 8}, frame, {kY, 1, 30}, frame}},
      {"lowered_box_then_parent_moved", false, {{kHeight, 2, 8}, frame, {kText, 2, 0, "ABC"}, {kParentX, 0, 30}, frame}},
      {"narrowed_box_then_moved", false, {{kWidth, 1, 20}, frame, {kText, 1, 0, "TTTTTT"}, {kX, 1, 50}, frame}},
      {"glyph_renderer_text_then_moved", true, {{kText, 1, 0, "AB CAB TAB"}, frame, {kY, 1, 50}, frame}},
      {"glyph_renderer_text_changed_then_moved", true, {{kText, 1, 0, "AB CAB TAB"}, render, {kX, 1, 40}, frame}},
      {"glyph_renderer_antialias_changed_then_moved",
       true,
       {{kText, 1, 0, "AB CAB TAB"}, frame, {kAntialias, 0, 1}, frame, {kY, 1, 60}, frame}},
  };
  for (const Case& c : cases) {
    swfw::EditText a = embeddedField(2, 1);
    a.bounds = {0, 1600, 0, 600};
    swfw::EditText b = embeddedField(3, 1);
    b.bounds = {0, 1200, 0, 500};
    swfw::TagStream inner;
    inner.add(swfw::placeObject2(place(1, 3))).add(swfw::showFrame()).add(swfw::endTag());
    std::vector<swfw::Tag> definitions = {boxesFont(1), swfw::defineEditText(a), swfw::defineEditText(b),
                                          swfw::defineSprite(4, inner)};
    if (c.glyphRenderer) {
      definitions.push_back(advancedSettings(2));
      definitions.push_back(advancedSettings(3));
    }
    DrawStage stage(definitions,
                    {place(1, 2, swfw::Matrix::translate(400, 200)), place(2, 4, swfw::Matrix::translate(200, 1000))});
    quillet::PlayerGlyphHooks hooks(*stage.f.player);
    if (c.glyphRenderer) stage.f.player->m_glyphTextHooks = &hooks;
    SObject* sprite = stage.f.at(2);
    ASSERT_NE(sprite, nullptr) << c.name;
    SObject* objects[] = {stage.f.at(1), sprite->firstChild()};
    ASSERT_NE(objects[0], nullptr) << c.name;
    ASSERT_NE(objects[1], nullptr) << c.name;
    stage.render();
    CorePlayer& player = *stage.f.player;
    int frameNumber = 0;
    for (const Step& s : c.steps) {
      SObject* o = s.field > 0 ? objects[s.field - 1] : nullptr;
      switch (s.kind) {
        case kText: {
          auto* field = dynamic_cast<RichEdit*>(o->extra().textField.get());
          ASSERT_NE(field, nullptr) << c.name;
          field->importHtml(s.text, false);
          o->invalidate(SObject::kContentChanged);
          break;
        }
        case kWidth: playerSetProperty(player, o, 8, s.value); break;
        case kHeight: playerSetProperty(player, o, 9, s.value); break;
        case kX: playerSetProperty(player, o, 0, s.value); break;
        case kY: playerSetProperty(player, o, 1, s.value); break;
        case kParentX: playerSetProperty(player, sprite, 0, s.value); break;
        case kAntialias:
          stage.f.stage->setStageMatrix({0, 4000, 0, 2000}, {0, 200, 0, 100}, s.value, DisplayList::kScaleExactFit);
          break;
        case kRender: stage.f.stage->render(); break;
        case kFrame: {
          ++frameNumber;
          stage.f.stage->render();
          const std::vector<std::uint8_t> shown(stage.canvas.pixels,
                                                stage.canvas.pixels + std::size_t(stage.canvas.rowBytes) * 100);
          stage.render();
          EXPECT_TRUE(std::equal(shown.begin(), shown.end(), stage.canvas.pixels))
              << c.name << ", frame " << frameNumber << ": not what a full repaint shows";
          break;
        }
      }
    }
    stage.f.stage->root()->freeRenderCacheTree(false);
    stage.f.player->m_glyphTextHooks = nullptr;
  }
}
