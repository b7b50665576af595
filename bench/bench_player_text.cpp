// UTF-8 to UTF-16 conversion of the player core against glibc's iconv, on
// mixed text (ASCII words, accented Latin, CJK and emoji). Both convert into
// a buffer sized once; "ours" is decodeUtf8, the converter behind
// utf8ToUtf16. Report the ratio of the two times in the same run.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/core/text_encoding.h"

namespace {

std::string mixedText() {
  const std::string pieces[] = {"player ", "caf\xC3\xA9 ", "\xE6\x96\x87\xE5\xAD\x97 ", "na\xC3\xAFve ",
                                "\xF0\x9F\x98\x80 ", "frame-rate=30&quality=high "};
  std::string text;
  for (std::size_t i = 0; text.size() < 64 * 1024; ++i) text += pieces[(i * 7) % std::size(pieces)];
  return text;
}

void BM_Utf8ToUtf16(benchmark::State& state, bool ours) {
  const std::string text = mixedText();
  std::vector<char16_t> units(text.size() + 1);
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  for (auto _ : state) {
    if (ours) {
      benchmark::DoNotOptimize(decodeUtf8(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          static_cast<std::int32_t>(text.size()), units.data(),
                                          static_cast<std::int32_t>(units.size())));
    } else {
      char* in = const_cast<char*>(text.data());
      std::size_t inLeft = text.size();
      char* out = reinterpret_cast<char*>(units.data());
      std::size_t outLeft = units.size() * sizeof(char16_t);
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      benchmark::DoNotOptimize(iconv(cd, &in, &inLeft, &out, &outLeft));
    }
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

BENCHMARK_CAPTURE(BM_Utf8ToUtf16, ours, true);
BENCHMARK_CAPTURE(BM_Utf8ToUtf16, iconv, false);

}  // namespace
