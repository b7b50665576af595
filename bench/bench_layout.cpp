// The layout engine against its peers, items (UTF-16 units) per second.
// BM_Bidi: embedding levels of 100 KB of mixed Hebrew, Arabic and Latin
// (with digits, spaces and punctuation): ours through the analysis's bidi
// step (property lookup and resolution), ICU through ubidi_setPara and
// ubidi_getLevels. Report the ratio of each pair.
#include <benchmark/benchmark.h>
#include <unicode/ubidi.h>

#include <random>
#include <string>
#include <vector>

#include "text/engine/layout/paragraph_analysis.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

const std::u16string& mixedText() {
  static const std::u16string text = [] {
    const std::u16string words[] = {u"text", u"layout", u"engine", u"\u05E9\u05DC\u05D5\u05DD", u"\u05E2\u05D5\u05DC\u05DD",
                                    u"\u0645\u0631\u062D\u0628\u0627", u"\u0627\u0644\u0639\u0627\u0644\u0645",
                                    u"2026", u"3.14", u"\u0661\u0662\u0663", u"(ok)", u"-", u"!"};
    std::mt19937 rng(7);
    std::u16string t;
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
    for (std::size_t i = 0; i < n; ++i) classes[i] = ucdBidiClass(text[i]);
    bidiResolve(classes.data(), levels.data(), scratch.data(), std::int32_t(n), 0);
    benchmark::DoNotOptimize(levels.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
}

void bidiIcu(benchmark::State& state) {
  const std::u16string& text = mixedText();
  UBiDi* bidi = ubidi_open();
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), std::int32_t(text.size()), 0, nullptr, &status);
    const UBiDiLevel* levels = ubidi_getLevels(bidi, &status);
    benchmark::DoNotOptimize(levels);
  }
  ubidi_close(bidi);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

}  // namespace

BENCHMARK(bidiOurs)->Name("BM_Bidi/ours");
BENCHMARK(bidiIcu)->Name("BM_Bidi/icu");
