// The font engine against its peers, items per second.
// BM_CmapLookup: every code point DejaVu Sans maps, looked up in its
// character map: ours through fontGetGlyph, FreeType through
// FT_Get_Char_Index (both over the same file in memory).
// BM_LineBreaks: the break opportunities of 100 KB of mixed scripts (Latin,
// Cyrillic, Thai-free Greek, Han, Hangul, Arabic and digits, with spaces and
// punctuation): ours through lineBreakNext over the property tables, ICU
// through a UBRK_LINE break iterator walked with ubrk_next.
// BM_CffOutline: 500 glyphs of a font-writer CFF font (curves, lines and
// subroutines) outlined at 16 pixels per em, unhinted: ours through
// outlineGetGlyph (cubic curves kept), FreeType through FT_Load_Glyph with
// FT_LOAD_NO_HINTING (its outline then decomposed, as ours is built).
// Report the ratio of each pair.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <unicode/ubrk.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "text/engine/font/font_file.h"
#include "text/engine/font/font_source.h"
#include "text/engine/font/outline_scaler.h"
#include "text/engine/unicode/text_breaks.h"
#include "text/engine/unicode/unicode_properties.h"
#include "tools/fontwriter/builtin_font.h"
#include "tools/fontwriter/cff_writer.h"
#include "tools/fontwriter/cmap_writer.h"
#include "tools/fontwriter/font_tables.h"
#include "tools/fontwriter/sfnt_writer.h"

namespace {

// Callbacks over malloc, realloc and free. A request for 0 bytes becomes 1 byte, because malloc(0)
// may return null, which would read as out of memory, and realloc(p, 0) may free p. The static
// object outlives everything created with it, so the pointer can be handed out freely.
VQT_Memory_* mallocMemory() {
  static VQT_Memory_ memory{
      [](VQT_Memory_*, std::size_t size) { return std::malloc(size == 0 ? 1 : size); },
      [](VQT_Memory_*, void* p, std::size_t size) { return std::realloc(p, size == 0 ? 1 : size); },
      [](VQT_Memory_*, void* p) { std::free(p); }};
  return &memory;
}

// The file is read once, on the first call, so disk time stays out of the timed loops. Callers may
// keep pointers into the bytes, since the vector is static and never changes after that.
const std::vector<std::uint8_t>& dejaVuSans() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// FreeType does not copy the bytes of a memory face, so the vector passed in must outlive this
// object. Both callers pass static vectors.
struct FreeTypeFace {
  explicit FreeTypeFace(const std::vector<std::uint8_t>& bytes) {
    FT_Init_FreeType(&library);
    FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face);
  }
  ~FreeTypeFace() {
    // The face goes first: FT_Done_FreeType destroys the faces still open in the library, which
    // would leave this pointer dangling.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

// Walks FreeType's character map in increasing code order. Glyph index 0 marks the end of the
// walk. Both cmap benchmarks take this list, so they look up the same codes in the same order.
std::vector<std::uint32_t> mappedCodes() {
  FreeTypeFace ft(dejaVuSans());
  std::vector<std::uint32_t> codes;
  FT_UInt glyph = 0;
  for (FT_ULong c = FT_Get_First_Char(ft.face, &glyph); glyph != 0; c = FT_Get_Next_Char(ft.face, c, &glyph))
    codes.push_back(std::uint32_t(c));
  return codes;
}

void cmapOurs(benchmark::State& state) {
  const std::vector<std::uint32_t> codes = mappedCodes();
  VQT_Error err = 0;
  VQT_FCM_FontSource_* source = fontSourceCreateFromMemory(mallocMemory(), &err, dejaVuSans().data(),
                                                           std::int32_t(dejaVuSans().size()), 0, nullptr);
  VQT_FCM_Font_* font = fontOpen(mallocMemory(), &err, source, 0);
  // One iteration is a pass over the whole list, which is why the item count multiplies iterations
  // by the number of codes.
  for (auto _ : state)
    for (std::uint32_t c : codes) benchmark::DoNotOptimize(fontGetGlyph(&err, font, c));
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(codes.size()));
  fontClose(font);
  source->release(source);
}

void cmapFreeType(benchmark::State& state) {
  const std::vector<std::uint32_t> codes = mappedCodes();
  FreeTypeFace ft(dejaVuSans());
  for (auto _ : state)
    for (std::uint32_t c : codes) benchmark::DoNotOptimize(FT_Get_Char_Index(ft.face, c));
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(codes.size()));
}

std::u16string mixedText() {
  const std::u16string pieces[] = {u"The quick brown fox jumps over the lazy dog. ",
                                   u"Съешь же ещё этих мягких французских булок, да выпей чаю. ",
                                   u"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. ",
                                   u"我能吞下玻璃而不伤身体。日本語の文章、かな交じり。",
                                   u"다람쥐 헌 쳇바퀴에 타고파. ",
                                   u"نص عربي للتجربة 123,456. ",
                                   u"(1999–2024) \"quoted\" text; 42% off! "};
  std::u16string text;
  // The size is counted in UTF-16 bytes, so the loop stops at 51,200 code units or slightly above,
  // as the last piece is appended whole.
  for (std::size_t i = 0; text.size() * 2 < 100 * 1024; ++i) text += pieces[i % std::size(pieces)];
  return text;
}

void breaksOurs(benchmark::State& state) {
  const std::u16string text = mixedText();
  // One code unit can stand for one code point here because no piece holds a surrogate pair. Text
  // beyond the basic plane would need decoding first.
  auto classAt = [](void* user, std::size_t p) { return ucdLineBreak(static_cast<const char16_t*>(user)[p]); };
  std::int64_t breaks = 0;
  for (auto _ : state) {
    std::size_t at = 0;
    std::int32_t kind = 0;
    while (at < text.size()) {
      // Each call resumes at the position the previous one returned, until the end of the text is
      // reached. The const_cast only fits the void pointer parameter, and classAt reads the text
      // as const again.
      at = lineBreakNext(at, text.size(), classAt, const_cast<char16_t*>(text.data()), &kind);
      ++breaks;
    }
  }
  benchmark::DoNotOptimize(breaks);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size() * 2));
}

void breaksIcu(benchmark::State& state) {
  const std::u16string text = mixedText();
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* it = ubrk_open(UBRK_LINE, "en", reinterpret_cast<const UChar*>(text.data()),
                                 std::int32_t(text.size()), &status);
  std::int64_t breaks = 0;
  for (auto _ : state) {
    // Rewinds to the start without counting it. The boundary at the end of the text is counted,
    // since ubrk_next returns it before UBRK_DONE.
    ubrk_first(it);
    while (ubrk_next(it) != UBRK_DONE) ++breaks;
  }
  benchmark::DoNotOptimize(breaks);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size() * 2));
  // The iterator refers to the text without owning a copy, so it is closed while the string is
  // still alive.
  ubrk_close(it);
}

const std::vector<std::uint8_t>& cffFont() {
  static const std::vector<std::uint8_t> bytes = [] {
    using namespace fontwriter;
    CffFont cff;
    // One curve with a net move of (100, 0), shared by every glyph through the call below.
    cff.localSubrs = {Charstring().num(30).num(60).num(40).num(0).num(30).num(-60).op(kRrcurveto).op(kReturn).bytes};
    // Shapes depend on g only through g % 50 and g % 7, so there are 350 different outlines: glyph
    // 350 repeats glyph 0.
    for (int g = 0; g < 500; ++g) {
      Charstring c;
      c.num(20 + g % 50).num(0).op(kRmoveto);
      // Operands are three relative points. For g = 0 and k = 0 they are (100, 50), (60, 120) and
      // (-10, 150), which moves the pen by (150, 320).
      for (int k = 0; k < 4; ++k) c.num(100 + g % 7).num(50 + k * 10).num(60).num(120).num(-10 - k).num(150).op(kRrcurveto);
      // Type 2 charstrings add a bias of 107 to subroutine numbers when there are fewer than 1240,
      // so -107 calls subroutine 0.
      c.num(-107).op(kCallsubr).num(-200).num(-300).op(kRlineto);
      // A second contour, 80 by 90 units: one operator draws three sides and closing the contour
      // supplies the fourth.
      c.num(50).num(50).op(kRmoveto).num(80).num(0).num(0).num(90).num(-80).num(0).op(kRlineto).op(kEndchar);
      cff.charstrings.push_back(c.bytes);
    }
    SfntFont f;
    f.version = kOtto;
    f.tables["CFF "] = cffTable(cff);
    f.tables["head"] = headTable({});
    f.tables["hhea"] = horizontalHeader(800, -200, 0, 500);
    // The 500 in these tables and in both timing loops must match the number of charstrings built
    // above.
    f.tables["hmtx"] = metricsTable(std::vector<std::pair<std::uint16_t, std::int16_t>>(500, {600, 0}));
    f.tables["OS/2"] = os2Table({});
    f.tables["maxp"] = maxpTable(500, false);
    f.tables["cmap"] = cmapTable({{3, 1, cmapFormat4({{'A', 1}})}});
    f.tables["post"] = postTable(-100, 50);
    return writeSfnt(f);
  }();
  return bytes;
}

void outlinesOurs(benchmark::State& state) {
  VQT_Error err = 0;
  VQT_FCM_FontSource_* source =
      fontSourceCreateFromMemory(mallocMemory(), &err, cffFont().data(), std::int32_t(cffFont().size()), 0, nullptr);
  VQT_FCM_Font_* font = fontOpen(mallocMemory(), &err, source, 0);
  VQT_FCM_Scaler_* scaler = outlineScalerCreate(mallocMemory(), &err, font, mallocMemory(), 2, 0);
  outlineSetCurveMode(scaler, &err, 2);
  VQT_FCM_Outline_ outline;
  for (auto _ : state)
    for (std::uint32_t g = 0; g < 500; ++g) {
      // The scale is 16.16 fixed point: 16 << 16 is 1,048,576, or 16.0 on both axes, with the
      // other entries zero.
      outlineGetGlyph(scaler, &err, g, {16 << 16, 0, 0, 16 << 16, 0, 0}, &outline);
      benchmark::DoNotOptimize(outline.wordCount);
    }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 500);
  if (err != 0) state.SkipWithError("outline failed");
  std::free(outline.buffer);
  // Teardown reverses creation: scaler, then font, then source.
  outlineScalerDestroy(scaler);
  fontClose(font);
  source->release(source);
}

void outlinesFreeType(benchmark::State& state) {
  FreeTypeFace ft(cffFont());
  // A width of 0 tells FreeType to use the height, giving 16 by 16 pixels per em.
  if (ft.face == nullptr || FT_Set_Pixel_Sizes(ft.face, 0, 16) != 0) {
    state.SkipWithError("FreeType cannot open the font");
    return;
  }
  FT_Outline_Funcs funcs{};
  // Each callback counts one element and returns 0, as any other value would stop the
  // decomposition.
  funcs.move_to = [](const FT_Vector*, void* u) { ++*static_cast<int*>(u); return 0; };
  funcs.line_to = funcs.move_to;
  funcs.conic_to = [](const FT_Vector*, const FT_Vector*, void* u) { ++*static_cast<int*>(u); return 0; };
  funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void* u) { ++*static_cast<int*>(u); return 0; };
  int elements = 0;
  for (auto _ : state)
    for (FT_UInt g = 0; g < 500; ++g) {
      // Each load overwrites the face's single glyph slot, so the outline is decomposed before the
      // next load.
      FT_Load_Glyph(ft.face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
      FT_Outline_Decompose(&ft.face->glyph->outline, &funcs, &elements);
    }
  benchmark::DoNotOptimize(elements);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 500);
}

}  // namespace

BENCHMARK(cmapOurs)->Name("BM_CmapLookup/ours");
BENCHMARK(cmapFreeType)->Name("BM_CmapLookup/freetype");
BENCHMARK(breaksOurs)->Name("BM_LineBreaks/ours");
BENCHMARK(breaksIcu)->Name("BM_LineBreaks/icu");
BENCHMARK(outlinesOurs)->Name("BM_CffOutline/ours");
BENCHMARK(outlinesFreeType)->Name("BM_CffOutline/freetype");
