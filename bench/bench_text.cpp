// Device text: a 60-character line in DejaVu Sans at 12 pixels, measured
// and drawn into a 32-bit canvas of 480 x 24 pixels, per iteration.
// Ours: a text device in device-font mode on a memory canvas's 2D context,
// measureText then drawText (shaping through the font services, glyphs drawn
// by the host's 2D graphics). Pango (the peer; never linked into the
// product): a layout of the same text and font set again, its pixel size
// read, then pango_cairo_show_layout onto a cairo image surface. Report the
// ratio of the two times.
//
// Text fields: 10,000 characters in DejaVu Sans at 12 pixels in a 400-pixel
// word-wrapped device-font field. BM_FieldWrap: ours imports the text into
// the field (its lines re-broken), Pango sets the text and the width and
// reads the line count. BM_FieldEdit: ours inserts one character mid-text
// and deletes it again (each an incremental re-break); Pango, which has no
// incremental layout, lays out the edited text and the original again.
//
// BM_HtmlImport: 100 KB of markup in paragraphs (P), fonts (FONT, nested
// for a coloured word) and bold (B) set as htmlText of an empty 400-pixel
// word-wrapped html field (read, inserted and broken into lines). Pango
// gets the same text and formats as its own markup through
// pango_layout_set_markup (a span per FONT, b per B, a line feed per
// paragraph) on an empty layout, is given the width and reads the line
// count.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/core_graphics.h"
#include "render/gpu/core_graphics_canvas.h"
#include "text/device/ios/context_scope.h"
#include "text/device/ios/zre_device.h"
#include "text/fields/rich_edit.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 24;
constexpr const char* kLine = "The quick brown fox jumps over the lazy dog while 0123456789";
static_assert(sizeof("The quick brown fox jumps over the lazy dog while 0123456789") - 1 == 60);

class BenchOwner : public EDeviceOwner {
 public:
  BenchOwner() { matrix._fixed.a = matrix._fixed.d = 3277; }  // twips to pixels
  std::uint32_t fieldFlags() override { return 0; }
  std::int32_t getContentVersion() override { return 10; }
  std::int32_t toDeviceUnits(std::int32_t value, bool) override { return value; }
  std::int32_t getFontLanguageCode() override { return 1; }
  SObject* displayObject() override { return nullptr; }
  CorePlayer* corePlayer() override { return nullptr; }
  const MATRIX& deviceMatrix() override { return matrix; }
  const ColorTransform& colorTransform() override { return colors; }
  EEdgeList& fillEdges() override { return fill; }
  EEdgeList& clipEdges() override { return clip; }
  MATRIX matrix;
  ColorTransform colors;
  EEdgeList fill, clip;
};

class BenchCanvas : public ZRCanvas {
 public:
  BenchCanvas()
      : ZRCanvas(nullptr, kWidth, kHeight, kCanvasArgb32Premultiplied, kCanvasMemory), memory(kWidth * kHeight) {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    cgContext = CGBitmapContextCreate(memory.data(), kWidth, kHeight, 8, kWidth * 4, space,
                                      kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGColorSpaceRelease(space);
    pixels = reinterpret_cast<std::uint8_t*>(memory.data());
    rowBytes = kWidth * 4;
  }
  std::vector<std::uint32_t> memory;
};

void BM_DeviceLine_ours(benchmark::State& state) {
  BenchCanvas canvas;
  BenchOwner owner;
  ZREDevice device(nullptr);
  device.m_owner = &owner;
  std::vector<EChar> chars;
  for (const char* c = kLine; *c != 0; ++c) chars.push_back(EChar{std::uint16_t(*c), 0, 0});
  chars.push_back(EChar{0x0D, 0, 0});
  ZRECharFormat format;
  format.init("DejaVu Sans", -240, 0, 0xFF000000, 10);
  ZREContextScope scope(&canvas, nullptr);
  for (auto _ : state) {
    device.attach(scope.target());
    format.selectIntoDevice(device, 10);
    std::int32_t height = 0;
    const std::int32_t width = device.measureText(chars.data(), 60, 10, &height);
    device.drawText(2, 18, chars.data(), 60, 0xFF000000, 10);
    device.endDraw();
    benchmark::DoNotOptimize(width);
    benchmark::DoNotOptimize(canvas.memory.data());
  }
}
BENCHMARK(BM_DeviceLine_ours)->Name("BM_DeviceLine/ours")->Unit(benchmark::kMicrosecond);

void BM_DeviceLine_pango(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
  for (auto _ : state) {
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, kLine, 60);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    cairo_move_to(cr, 2, 4);
    cairo_set_source_rgb(cr, 0, 0, 0);
    pango_cairo_show_layout(cr, layout);
    benchmark::DoNotOptimize(width);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_DeviceLine_pango)->Name("BM_DeviceLine/pango")->Unit(benchmark::kMicrosecond);

constexpr int kFieldWidth = 400;

std::string fieldText() {
  static const std::string text = [] {
    const std::string words =
        "Sphinx of black quartz, judge my vow; the five boxing wizards jump quickly over 1,234 lazy dogs. ";
    std::string out;
    while (out.size() < 10000) out += words;
    out.resize(10000);
    return out;
  }();
  return text;
}

struct BenchField {
  BenchField() : field(nullptr, nullptr, &format()) {
    field.setContentVersion(10);
    field.m_flags = RichEdit::kWordWrap | RichEdit::kMultiline | RichEdit::kReadOnly;
    field.m_textRect = SRECT{0, kFieldWidth, 0, 100000};
    field.m_wrapAtLayout = true;
  }
  static const ZRECharFormat& format() {
    static const ZRECharFormat f = [] {
      ZRECharFormat g;
      g.init("DejaVu Sans", -240, 0, 0xFF000000, 10);
      return g;
    }();
    return f;
  }
  RichEdit field;
};

void BM_FieldWrap_ours(benchmark::State& state) {
  BenchField f;
  const std::string text = fieldText();
  for (auto _ : state) {
    f.field.importHtml(text, false);
    benchmark::DoNotOptimize(f.field.lineCount());
  }
  state.counters["lines"] = f.field.lineCount();
}
BENCHMARK(BM_FieldWrap_ours)->Name("BM_FieldWrap/ours")->Unit(benchmark::kMicrosecond);

struct PangoField {
  PangoField() {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cr = cairo_create(surface);
    layout = pango_cairo_create_layout(cr);
    font = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  ~PangoField() {
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  int layOut(const std::string& text) {
    pango_layout_set_text(layout, text.data(), int(text.size()));
    pango_layout_set_width(layout, kFieldWidth * PANGO_SCALE);
    return pango_layout_get_line_count(layout);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
  PangoLayout* layout;
  PangoFontDescription* font;
};

void BM_FieldWrap_pango(benchmark::State& state) {
  PangoField p;
  const std::string text = fieldText();
  int lines = 0;
  for (auto _ : state) {
    lines = p.layOut(text);
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = lines;
}
BENCHMARK(BM_FieldWrap_pango)->Name("BM_FieldWrap/pango")->Unit(benchmark::kMicrosecond);

void BM_FieldEdit_ours(benchmark::State& state) {
  BenchField f;
  f.field.importHtml(fieldText(), false);
  const std::int32_t middle = f.field.textLength() / 2;
  const char16_t typed = u'x';
  for (auto _ : state) {
    f.field.setSelection(middle, middle);
    f.field.replaceSelection(&typed, 1);
    f.field.deleteText(middle, middle + 1);
    benchmark::DoNotOptimize(f.field.lineCount());
  }
}
BENCHMARK(BM_FieldEdit_ours)->Name("BM_FieldEdit/ours")->Unit(benchmark::kMicrosecond);

void BM_FieldEdit_pango(benchmark::State& state) {
  PangoField p;
  const std::string text = fieldText();
  std::string edited = text;
  edited.insert(edited.size() / 2, 1, 'x');
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.layOut(edited));
    benchmark::DoNotOptimize(p.layOut(text));
  }
}
BENCHMARK(BM_FieldEdit_pango)->Name("BM_FieldEdit/pango")->Unit(benchmark::kMicrosecond);

// One paragraph in the field's markup and in Pango's.
struct MarkupPair {
  std::string ours, pango;
};

const MarkupPair& htmlMarkup() {
  static const MarkupPair markup = [] {
    MarkupPair out;
    for (int i = 0; out.ours.size() < 100 * 1024; ++i) {
      const std::string n = std::to_string(i);
      out.ours += "<P ALIGN=\"LEFT\"><FONT FACE=\"DejaVu Sans\" SIZE=\"12\" COLOR=\"#202020\">Sphinx of black quartz, "
                  "<B>judge my vow</B>; the five boxing wizards jump quickly over <FONT COLOR=\"#C00000\">" +
                  n + "</FONT> lazy dogs &amp; foxes.</FONT></P>";
      out.pango += "<span font_desc=\"DejaVu Sans 12px\" foreground=\"#202020\">Sphinx of black quartz, "
                   "<b>judge my vow</b>; the five boxing wizards jump quickly over <span foreground=\"#C00000\">" +
                   n + "</span> lazy dogs &amp; foxes.</span>\n";
    }
    return out;
  }();
  return markup;
}

void BM_HtmlImport_ours(benchmark::State& state) {
  BenchField f;
  f.field.m_flags |= RichEdit::kHtml;
  const std::string& markup = htmlMarkup().ours;
  for (auto _ : state) {
    f.field.importHtml(markup, true);
    benchmark::DoNotOptimize(f.field.lineCount());
    state.PauseTiming();
    f.field.importHtml("", false);  // the next import starts from an empty field
    state.ResumeTiming();
  }
  f.field.importHtml(markup, true);
  state.counters["lines"] = f.field.lineCount();
  state.counters["chars"] = f.field.textLength();
}
BENCHMARK(BM_HtmlImport_ours)->Name("BM_HtmlImport/ours")->Unit(benchmark::kMillisecond);

void BM_HtmlImport_pango(benchmark::State& state) {
  PangoField p;
  const std::string& markup = htmlMarkup().pango;
  int lines = 0, chars = 0;
  for (auto _ : state) {
    pango_layout_set_markup(p.layout, markup.data(), int(markup.size()));
    pango_layout_set_width(p.layout, kFieldWidth * PANGO_SCALE);
    lines = pango_layout_get_line_count(p.layout);
    benchmark::DoNotOptimize(lines);
    state.PauseTiming();
    chars = pango_layout_get_character_count(p.layout);
    pango_layout_set_text(p.layout, "", 0);  // as ours, from an empty layout
    pango_layout_get_line_count(p.layout);
    state.ResumeTiming();
  }
  state.counters["lines"] = lines;
  state.counters["chars"] = chars;
}
BENCHMARK(BM_HtmlImport_pango)->Name("BM_HtmlImport/pango")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
