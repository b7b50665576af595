// bench_data: byte arrays. BM_Compress/ours compresses 1 MB of text-like
// bytes with ByteArray's compress ("zlib", level 9: output buffer, zlib,
// then the array emptied and refilled with the output); its peer
// BM_Compress/zlib is zlib's compress2 at level 9 on the same bytes into a
// buffer of compressBound. BM_IntLoop/ours writes 1 M values with writeInt
// and reads them back with readInt (big-endian, through the stream's
// virtual read and write); BM_IntLoop/memcpy, the floor, is a plain loop of
// 4-byte copies with a byte swap each way.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "api/net/byte_array_object.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"

namespace {

using events_support::PlayerEventsRuntime;
using namespace zemplar;

constexpr std::size_t kCompressBytes = 1 << 20;
constexpr std::int32_t kIntCount = 1 << 20;

PlayerEventsRuntime& benchRuntime() {
  static PlayerEventsRuntime runtime;
  return runtime;
}

// Words from a small vocabulary in a fixed pseudo-random order, so that the
// compressor has work to do at every level.
const std::vector<std::uint8_t>& sampleText() {
  static const std::vector<std::uint8_t> text = [] {
    static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta ", "stage ", "frame ", "movie ",
                                         "sprite ", "shape ", "bitmap ", "sound ", "stream ", "42 ", "1999 ",
                                         "\n", "<tag/> "};
    std::vector<std::uint8_t> out;
    std::uint32_t state = 12345;
    while (out.size() < kCompressBytes) {
      state = state * 1103515245u + 12345u;
      const char* word = kWords[(state >> 16) % 16];
      out.insert(out.end(), word, word + std::strlen(word));
    }
    out.resize(kCompressBytes);
    return out;
  }();
  return text;
}

ByteArrayObject* newByteArray(PlayerEventsRuntime& rt, vm_test::KeptObjects& kept) {
  ScriptObject* made = rt.toplevel->constructWithFormat<"">(rt.toplevel->playerClass(ByteArrayObject::kPlayerClassId));
  return kept.keep(static_cast<ByteArrayObject*>(made));
}

void BM_CompressOurs(benchmark::State& state) {
  PlayerEventsRuntime& rt = benchRuntime();
  const std::vector<std::uint8_t>& text = sampleText();
  vm_test::KeptObjects kept(rt.gc);
  ByteArrayObject* array = newByteArray(rt, kept);
  String* zlib = rt.str("zlib");
  for (auto _ : state) {
    state.PauseTiming();
    array->set_length(0);
    array->file().write(text.data(), std::uint32_t(text.size()));
    state.ResumeTiming();
    array->_compress(zlib);
  }
  state.counters["bytes_out"] = double(array->get_length());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kCompressBytes));
}

void BM_CompressZlib(benchmark::State& state) {
  const std::vector<std::uint8_t>& text = sampleText();
  uLongf outLength = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> out(compressBound(uLong(text.size())));
    outLength = uLongf(out.size());
    if (compress2(out.data(), &outLength, text.data(), uLong(text.size()), 9) != Z_OK) state.SkipWithError("zlib");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_out"] = double(outLength);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kCompressBytes));
}

void BM_IntLoopOurs(benchmark::State& state) {
  PlayerEventsRuntime& rt = benchRuntime();
  vm_test::KeptObjects kept(rt.gc);
  ByteArrayObject* array = newByteArray(rt, kept);
  std::int64_t sum = 0;
  for (auto _ : state) {
    array->set_position(0);
    for (std::int32_t i = 0; i < kIntCount; ++i) array->writeInt(i);
    array->set_position(0);
    for (std::int32_t i = 0; i < kIntCount; ++i) sum += array->readInt();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kIntCount);
}

void BM_IntLoopMemcpy(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(std::size_t(kIntCount) * 4);
  std::int64_t sum = 0;
  for (auto _ : state) {
    std::uint8_t* out = buffer.data();
    for (std::int32_t i = 0; i < kIntCount; ++i) {
      const std::uint32_t swapped = __builtin_bswap32(std::uint32_t(i));
      std::memcpy(out + 4 * i, &swapped, 4);
    }
    benchmark::ClobberMemory();
    for (std::int32_t i = 0; i < kIntCount; ++i) {
      std::uint32_t value;
      std::memcpy(&value, out + 4 * i, 4);
      sum += std::int32_t(__builtin_bswap32(value));
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kIntCount);
}

}  // namespace

BENCHMARK(BM_CompressOurs)->Name("BM_Compress/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressZlib)->Name("BM_Compress/zlib")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntLoopOurs)->Name("BM_IntLoop/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntLoopMemcpy)->Name("BM_IntLoop/memcpy")->Unit(benchmark::kMillisecond);
