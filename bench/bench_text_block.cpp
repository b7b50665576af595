// Lines of the newer text engine: BM_TextBlockLines/ours gives a TextBlock
// a text element of 1,000 words of DejaVu Sans at 12 pixels and makes
// 400-pixel lines from the first until the block reports "complete"
// (store built, analysed, shaped, every line composed and made a TextLine);
// BM_TextBlockLines/pango sets the same text and width on a Pango layout
// and walks its lines with their extents (the peer; never linked into the
// product). Report the ratio ours / pango.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <memory>
#include <string>

#include "api/text/content_element_objects.h"
#include "api/text/element_format_object.h"
#include "api/text/font_description_object.h"
#include "api/text/text_block_object.h"
#include "api/text/text_line_object.h"
#include "bench/display_api_runtime.h"
#include "vm/core/string.h"

namespace {

using bench::DisplayApiRuntime;
using zemplar::Atom;
using zemplar::ElementFormatObject;
using zemplar::FontDescriptionObject;
using zemplar::PlayerDudCore;
using zemplar::PlayerToplevel;
using zemplar::String;
using zemplar::TextBlockObject;
using zemplar::TextElementObject;
namespace atom = zemplar::atom;

// Line width in pixels for both sides, passed as it is to createTextLine and multiplied by
// PANGO_SCALE for Pango, so one change here keeps the two comparable.
constexpr int kBlockLineWidth = 400;

// Built once on the first call and returned by reference, so both benchmarks lay out the same
// bytes.
const std::string& thousandWords() {
  static const std::string text = [] {
    static const char* const kWords[] = {"sphinx", "of",     "black",  "quartz", "judge", "my",    "vow",
                                         "the",    "five",   "boxing", "wizards", "jump", "quickly", "over",
                                         "lazy",   "dogs",   "while",  "pack",   "liquor", "jugs"};
    std::string out;
    for (int i = 0; i < 1000; ++i) {
      if (i > 0) out += ' ';
      // Since 7 and 20 share no factor, each run of 20 indices takes every word once, and i / 20
      // shifts the start by one per run: i = 0 gives word 0, i = 1 word 7, i = 20 gives 141 % 20 =
      // 1. The order repeats after 400 words.
      out += kWords[(i * 7 + i / 20) % 20];
    }
    return out;
  }();
  return text;
}

// One runtime for the process, because the library may call a benchmark function several times
// while it settles the iteration count.
DisplayApiRuntime& textBlockRuntime() {
  static DisplayApiRuntime rt(64);
  return rt;
}

void BM_TextBlockLines_ours(benchmark::State& state) {
  DisplayApiRuntime& rt = textBlockRuntime();
  PlayerToplevel* top = rt.toplevel;
  PlayerDudCore* core = rt.core;
  const std::string& words = thousandWords();
  // The objects are built in this order because each constructor takes the one before it:
  // description, format, element. The letters of the format string stand for the arguments in
  // turn, so "on" goes with an object and a number. All of this stays outside the timed loop.
  auto* description = rt.kept->keep(static_cast<FontDescriptionObject*>(top->constructWithFormat<"S">(
      top->playerClass(FontDescriptionObject::kPlayerClassId), core->internConstantString("DejaVu Sans"))));
  auto* format = rt.kept->keep(static_cast<ElementFormatObject*>(top->constructWithFormat<"on">(
      top->playerClass(ElementFormatObject::kPlayerClassId), static_cast<zemplar::ScriptObject*>(description), 12.0)));
  String* text = core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(words.data()), std::int32_t(words.size()));
  auto* element = rt.kept->keep(static_cast<TextElementObject*>(top->constructWithFormat<"So">(
      top->playerClass(TextElementObject::kPlayerClassId), text, static_cast<zemplar::ScriptObject*>(format))));
  auto* block = rt.kept->keep(static_cast<TextBlockObject*>(
      top->constructWithFormat<"">(top->playerClass(TextBlockObject::kPlayerClassId))));
  String* createTextLine = core->internConstantString("createTextLine");
  std::int64_t lines = 0;
  for (auto _ : state) {
    block->set_content(element);  // a new store and new lines each time
    // A null previous line asks for the first line; after that, each line made is passed back in
    // to get the one that follows it.
    Atom previous = atom::kNullObject;
    while (true) {
      const Atom line = top->callMethodWithFormat<"an">(block->toAtom(), createTextLine, previous, double(kBlockLineWidth));
      if (!atom::isNonNull(line, zemplar::AtomKind::Object)) break;
      previous = line;
      ++lines;
    }
    // Releasing the lines is part of the measured time. The null check covers content that
    // produced no line.
    if (block->get_firstLine() != nullptr) block->releaseLines(block->get_firstLine(), block->get_lastLine());
  }
  // The total grows with the number of iterations; kAvgIterations divides it again, leaving lines
  // per pass, which should be compared with the Pango figure before the times are.
  state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TextBlockLines_ours)->Name("BM_TextBlockLines/ours")->Unit(benchmark::kMillisecond);

void BM_TextBlockLines_pango(benchmark::State& state) {
  const std::string& words = thousandWords();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kBlockLineWidth, 16);
  cairo_t* cr = cairo_create(surface);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  // An absolute size is in device units, so this is 12 pixels whatever the resolution; a plain
  // size would be in points.
  pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
  std::int64_t lines = 0;
  for (auto _ : state) {
    // A new layout per iteration keeps Pango from reusing lines it has already computed for the
    // same text.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, kBlockLineWidth * PANGO_SCALE);
    pango_layout_set_text(layout, words.data(), int(words.size()));
    // Asking for the lines makes Pango compute the layout. The list belongs to the layout, so it
    // is not freed here and must not be used after the unref below.
    for (GSList* l = pango_layout_get_lines_readonly(layout); l != nullptr; l = l->next) {
      PangoRectangle ink, logical;
      pango_layout_line_get_pixel_extents(static_cast<PangoLayoutLine*>(l->data), &ink, &logical);
      benchmark::DoNotOptimize(logical.width);
      ++lines;
    }
    g_object_unref(layout);
  }
  state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kAvgIterations);
  pango_font_description_free(font);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_TextBlockLines_pango)->Name("BM_TextBlockLines/pango")->Unit(benchmark::kMillisecond);

}  // namespace
