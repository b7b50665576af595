// Number text conversions against the standard library's shortest forms:
// BM_DoubleToString/{ours,to_chars} and BM_StringToDouble/{ours,from_chars}
// over the same doubles (half of ordinary magnitudes, half of any exponent).
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vm/builtins/math_utils.h"

namespace {

using zemplar::MathUtils;

const std::vector<double>& sampleDoubles() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(42);
    std::vector<double> out;
    for (int i = 0; i < 4096; ++i) {
      const std::uint64_t bits = random();
      if (i % 2 == 0) {
        // 1e-5 to 1e15, full mantissas.
        out.push_back(std::pow(10.0, static_cast<double>(bits % 20000) / 1000.0 - 5.0));
      } else {
        const std::uint64_t exponent = 1 + (bits >> 52) % 0x7FE;
        out.push_back(std::bit_cast<double>((bits & ((std::uint64_t{1} << 52) - 1)) | (exponent << 52)));
      }
    }
    return out;
  }();
  return values;
}

const std::vector<std::string>& sampleTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (double value : sampleDoubles()) {
      char buffer[64];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
      out.emplace_back(buffer, result.ptr);
    }
    return out;
  }();
  return texts;
}

void BM_DoubleToString(benchmark::State& state, bool ours) {
  const std::vector<double>& values = sampleDoubles();
  std::size_t i = 0;
  for (auto _ : state) {
    const double value = values[i++ % values.size()];
    if (ours) {
      const zemplar::DoubleText text = MathUtils::convertDoubleToString(value, 0, 15);
      benchmark::DoNotOptimize(text.data()[0]);
    } else {
      char buffer[64];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
      benchmark::DoNotOptimize(result.ptr);
      benchmark::DoNotOptimize(buffer[0]);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_StringToDouble(benchmark::State& state, bool ours) {
  const std::vector<std::string>& texts = sampleTexts();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& text = texts[i++ % texts.size()];
    double value = 0;
    if (ours) {
      benchmark::DoNotOptimize(MathUtils::convertStringToDouble(text, value, true));
    } else {
      benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), value).ptr);
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK_CAPTURE(BM_DoubleToString, ours, true);
BENCHMARK_CAPTURE(BM_DoubleToString, to_chars, false);
BENCHMARK_CAPTURE(BM_StringToDouble, ours, true);
BENCHMARK_CAPTURE(BM_StringToDouble, from_chars, false);

}  // namespace
