// bench_regex: our engine (BM_Regex/ours/<case>) against PCRE2's interpreter
// without JIT (BM_Regex/pcre2/<case>) on the same patterns over the same
// 1 MB text. Each iteration finds every match of the pattern in the text.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vm/regexp/regex_engine.h"
#include "vm/regexp/regex_memory.h"

namespace {

struct Case {
  const char* name;
  const char* pattern;
};

const Case kCases[] = {
    {"literal", "Sherlock"},
    {"literal_caseless", "(?i)sherlock"},
    {"alternation", "Sherlock|Holmes|Watson|Irene"},
    {"class_suffix", "[a-z]+ing"},
    {"digits_date", "\\d{4}-\\d{2}-\\d{2}"},
    {"email", "[\\w.]+@[\\w]+\\.com"},
    {"word_pair_alternation", "(?:[Tt]he|[Aa]nd) \\w+"},
    {"backref_repeat_word", "\\b(\\w+)\\s+\\1\\b"},
    {"lazy_dotstar", "Sherlock.*?Watson"},
    {"greedy_dotstar", "Holmes.*Irene"},
    {"line_anchor_greedy", "(?m)^.*ing$"},
};

// A deterministic 1 MB text of words, dates, addresses and repeated words.
const std::string& benchText() {
  // The lambda runs on the first call and the static keeps its result, so both engines scan the
  // same bytes and later calls cost nothing but the lookup.
  static const std::string text = [] {
    const char* words[] = {"the",     "and",    "Sherlock", "Holmes", "Watson", "walking",
                           "reading", "London", "baker",    "street", "case",   "detective",
                           "Irene",   "Adler",  "singing",  "night",  "fog",    "cab"};
    std::string t;
    std::uint32_t seed = 12345;
    auto next = [&seed] {
      // Unsigned arithmetic wraps modulo 2^32 by definition. The low bits of such a generator
      // repeat quickly, so bits 16 to 30 are taken, giving 0 to 32767.
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) & 0x7FFF;
    };
    while (t.size() < (1u << 20)) {
      const std::uint32_t r = next();
      // The tests run in order, so r = 0, divisible by all three numbers, gives a date. For r = 97
      // the month is 97 % 9 + 1 = 8 and the day 17.
      if (r % 97 == 0) {
        t += "2024-0" + std::to_string(r % 9 + 1) + "-1" + std::to_string(r % 10);
      } else if (r % 89 == 0) {
        t += "john.doe" + std::to_string(r % 100) + "@example.com";
      } else if (r % 83 == 0) {
        t += "the the";
      } else {
        t += words[r % (sizeof(words) / sizeof(words[0]))];
      }
      // The same r picks the separator: r = 26 adds words[8] and then a newline. A dot that stops
      // at newlines keeps the .* patterns within one line.
      t += (r % 13 == 0) ? "\n" : " ";
    }
    return t;
  }();
  return text;
}

void BM_RegexOurs(benchmark::State& state, const char* pattern) {
  const std::string& text = benchText();
  int errorCode = 0;
  int errorOffset = 0;
  const char* errorText = nullptr;
  real_pcre* re = regex_compile_ex(pattern, 0, &errorCode, &errorText, &errorOffset, nullptr);
  if (re == nullptr) {
    state.SkipWithError("compile failed");
    return;
  }
  int offsets[30];
  long matches = 0;
  for (auto _ : state) {
    matches = 0;
    int start = 0;
    const int length = int(text.size());
    // A start equal to length is still tried, since an empty match can sit at the end of the text.
    while (start <= length) {
      const int rc = regex_exec(re, nullptr, text.data(), length, start, 0, offsets, 30);
      if (rc < 0) break;
      ++matches;
      // The next search begins at the end of this match: 10 to 18 continues at 18. An empty match
      // at 10 continues at 11, or the loop would find it for ever.
      start = offsets[1] > offsets[0] ? offsets[1] : offsets[0] + 1;
    }
    benchmark::DoNotOptimize(matches);
  }
  // matches is reset in each pass, so this is the count of the last one; equal counts from both
  // engines suggest they did the same work.
  state.counters["matches"] = double(matches);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
  regex_free(re);
}

void BM_RegexPcre2(benchmark::State& state, const char* pattern) {
  const std::string& text = benchText();
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0,
                                 &errorCode, &errorOffset, nullptr);
  if (re == nullptr) {
    state.SkipWithError("compile failed");
    return;
  }
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(re, nullptr);
  long matches = 0;
  for (auto _ : state) {
    matches = 0;
    PCRE2_SIZE start = 0;
    const PCRE2_SIZE length = text.size();
    while (start <= length) {
      const int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(text.data()), length, start, 0,
                                 data, nullptr);
      if (rc < 0) break;
      // The vector belongs to data and the next match overwrites it, so the offsets are read
      // before the loop goes round.
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
      ++matches;
      start = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = double(matches);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
  pcre2_match_data_free(data);
  pcre2_code_free(re);
}

// Initialising this constant registers the benchmarks before main runs; the pattern pointers they
// keep stay valid because they point at string literals.
const bool kRegistered = [] {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("BM_Regex/ours/") + c.name).c_str(), BM_RegexOurs,
                                 c.pattern)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_Regex/pcre2/") + c.name).c_str(),
                                 BM_RegexPcre2, c.pattern)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
