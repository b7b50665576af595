// The layout engine against its peers, items (UTF-16 units) per second.
// BM_Shape: runs of Latin and Arabic in DejaVu Sans and of Devanagari in
// Noto Sans Devanagari (about 400 units each): ours through a text store,
// paragraph analysis and paragraphShape (mapping, features, metrics),
// HarfBuzz through hb_shape on a buffer with guessed properties, both over
// the same font files in memory.
// BM_Bidi: embedding levels of 100 KB of mixed Hebrew, Arabic and Latin
// (with digits, spaces and punctuation): ours through the analysis's bidi
// step (property lookup and resolution), ICU through ubidi_setPara and
// ubidi_getLevels. Report the ratio of each pair.
#include <benchmark/benchmark.h>
#include <hb.h>
#include <unicode/ubidi.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <random>
#include <string>
#include <vector>

#include "text/engine/font/font_file.h"
#include "text/engine/font/font_source.h"
#include "text/engine/layout/paragraph_analysis.h"
#include "text/engine/layout/shaping.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

// Built once, on first use, and read by both bidi benchmarks, so they resolve the same string.
const std::u16string& mixedText() {
  static const std::u16string text = [] {
    const std::u16string words[] = {u"text", u"layout", u"engine", u"\u05E9\u05DC\u05D5\u05DD", u"\u05E2\u05D5\u05DC\u05DD",
                                    u"\u0645\u0631\u062D\u0628\u0627", u"\u0627\u0644\u0639\u0627\u0644\u0645",
                                    u"2026", u"3.14", u"\u0661\u0662\u0663", u"(ok)", u"-", u"!"};
    // The fixed seed and the plain modulo give the same word order on every run, because the
    // standard defines this generator's output exactly.
    std::mt19937 rng(7);
    std::u16string t;
    // The limit is 51200 units of two bytes each, which makes 100 KB. Whole words are appended, so
    // the text can pass it by a few units.
    while (t.size() < 100 * 1024 / 2) {
      t += words[rng() % std::size(words)];
      t += u' ';
    }
    return t;
  }();
  return text;
}

void bidiOurs(benchmark::State& state) {
  const std::u16string& text = mixedText();
  const std::size_t n = text.size();
  std::vector<std::int32_t> classes(n), scratch(n);
  std::vector<std::uint8_t> levels(n);
  for (auto _ : state) {
    // The lookup is repeated in each iteration because ICU also does its own inside ubidi_setPara.
    // One unit per call is enough here: the words hold no surrogate pairs, so each unit is a
    // complete code point.
    for (std::size_t i = 0; i < n; ++i) classes[i] = ucdBidiClass(text[i]);
    bidiResolve(classes.data(), levels.data(), scratch.data(), std::int32_t(n), 0);
    benchmark::DoNotOptimize(levels.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
}

void bidiIcu(benchmark::State& state) {
  const std::u16string& text = mixedText();
  // One object serves all iterations, so ICU can reuse the memory it has already allocated, just
  // as our side reuses its vectors.
  UBiDi* bidi = ubidi_open();
  for (auto _ : state) {
    // Reset each time, since ICU functions return at once when they are entered with a failure
    // code.
    UErrorCode status = U_ZERO_ERROR;
    // ICU keeps a pointer to the text instead of copying it, which works because mixedText is
    // static. Level 0 fixes the paragraph as left to right, with no detection from the content.
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), std::int32_t(text.size()), 0, nullptr, &status);
    // The array belongs to bidi and is valid only until the next ubidi_setPara or the close, so it
    // is not freed here.
    const UBiDiLevel* levels = ubidi_getLevels(bidi, &status);
    benchmark::DoNotOptimize(levels);
  }
  ubidi_close(bidi);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

VQT_Memory_* mallocMemory() {
  // Static, so its address stays valid for whatever holds on to it. The three functions ignore
  // their first argument and go straight to the C heap.
  static VQT_Memory_ memory{[](VQT_Memory_*, std::size_t size) { return std::malloc(size); },
                            [](VQT_Memory_*, void* p, std::size_t size) { return std::realloc(p, size); },
                            [](VQT_Memory_*, void* p) { std::free(p); }};
  return &memory;
}

struct ShapeInput {
  std::vector<std::uint8_t> bytes;
  std::u16string text;
  // The paragraph level given to our analysis: 1 for the Arabic run, 0 for the others. HarfBuzz
  // does not receive it and guesses the direction instead.
  std::int32_t level;
};

// Holds the font bytes and texts for both shaping benchmarks. Fonts are opened directly on these
// bytes, so the vector must not be changed once it is built.
std::vector<ShapeInput>& shapeInputs() {
  static std::vector<ShapeInput> inputs = [] {
    // A path that cannot be opened gives an empty vector, not an error.
    auto read = [](const char* path) {
      std::ifstream in(path, std::ios::binary);
      return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Appends whole phrases until at least 400 units are reached. The Latin phrase has 44 units,
    // so ten copies make 440; the other two runs come to 418 each.
    auto repeat = [](const std::u16string& s) {
      std::u16string t;
      while (t.size() < 400) t += s;
      return t;
    };
    const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::vector<ShapeInput> v;
    // Dense in ff, fi and fl sequences, so ligature substitution has work to do where the font
    // provides it.
    v.push_back({read(dejavu), repeat(u"The office staff first fluffed the waffles. "), 0});
    v.push_back({read(dejavu), repeat(u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u0648\u0631\u062D\u0645\u0629 "), 1});
    // These words contain vowel signs stored after their consonant but drawn before it, and
    // conjuncts, so shaping has to reorder and not just map characters.
    v.push_back({read("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"),
                 repeat(u"\u0939\u093F\u0928\u094D\u0926\u0940 \u0915\u093F\u0930\u094D\u0924\u093F \u0915\u094D\u0937\u0947\u0924\u094D\u0930 "), 0});
    return v;
  }();
  return inputs;
}

// One iteration shapes all three runs, so it counts 440 + 418 + 418 = 1276 units.
std::int64_t totalUnits() {
  std::int64_t n = 0;
  for (const ShapeInput& in : shapeInputs()) n += std::int64_t(in.text.size());
  return n;
}

void shapeOurs(benchmark::State& state) {
  struct Open {
    VQT_FCM_FontSource_* source;
    VQT_FCM_Font_* font;
  };
  std::vector<Open> fonts;
  // Opens the fonts before timing, in the order of shapeInputs, because the loop below pairs
  // fonts[k] with input k.
  for (ShapeInput& in : shapeInputs()) {
    VQT_Error err = 0;
    VQT_FCM_FontSource_* source =
        fontSourceCreateFromMemory(mallocMemory(), &err, in.bytes.data(), std::int32_t(in.bytes.size()), 0, nullptr);
    fonts.push_back({source, fontOpen(mallocMemory(), &err, source, 0)});
  }
  for (auto _ : state) {
    for (std::size_t k = 0; k < fonts.size(); ++k) {
      const ShapeInput& in = shapeInputs()[k];
      VQT_Error err = 0;
      // A new store is made and released for each run inside the timing, so our rate includes that
      // allocation, while HarfBuzz keeps one buffer.
      VQT_TextStore_* store = textStoreCreate(mallocMemory(), &err);
      textStoreAppendText(store, in.text.data(), 0, in.text.size(), utf16Next, 0);
      // Runs after the append because count then covers the slots that need a font, and before the
      // analysis and shaping that work on them.
      for (std::int32_t i = 0; i < store->count; ++i) store->slots[i].font = fonts[k].font;
      paragraphAnalyse(store, 0, store->count, in.level);
      benchmark::DoNotOptimize(paragraphShape(store, 0, store->count, nullptr, 0));
      textStoreRelease(store);
    }
  }
  for (Open& f : fonts) {
    // Undoes the opening in reverse: the font goes before the source it was opened on.
    fontClose(f.font);
    f.source->release(f.source);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * totalUnits());
}

void shapeHarfBuzz(benchmark::State& state) {
  std::vector<hb_font_t*> fonts;
  for (ShapeInput& in : shapeInputs()) {
    // Read-only mode lets the blob point at the bytes without copying them, so they must outlive
    // the font.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(in.bytes.data()), unsigned(in.bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    fonts.push_back(hb_font_create(face));
    // The font holds a reference to the face and the face one to the blob, so dropping ours here
    // leaves them alive until hb_font_destroy.
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    for (std::size_t k = 0; k < fonts.size(); ++k) {
      const ShapeInput& in = shapeInputs()[k];
      // Shaping left glyphs in the buffer, so it must be cleared before text is added again. This
      // also resets the segment properties.
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(in.text.data()), int(in.text.size()), 0,
                          int(in.text.size()));
      // Has to follow the text, since script and direction are derived from the buffer's contents:
      // the Arabic run comes out right to left.
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(fonts[k], buffer, nullptr, 0);
      benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
    }
  }
  hb_buffer_destroy(buffer);
  for (hb_font_t* f : fonts) hb_font_destroy(f);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * totalUnits());
}

}  // namespace

// As registered, each pair differs only after the slash, so one filter runs both sides of a
// comparison.
BENCHMARK(shapeOurs)->Name("BM_Shape/ours");
BENCHMARK(shapeHarfBuzz)->Name("BM_Shape/harfbuzz");
BENCHMARK(bidiOurs)->Name("BM_Bidi/ours");
BENCHMARK(bidiIcu)->Name("BM_Bidi/icu");
