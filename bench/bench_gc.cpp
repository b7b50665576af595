// Memory manager benchmarks. BM_FixedMalloc compares the fixed-size malloc
// with the C library's on the same churn: a window of live allocations of 8 to
// 2048 bytes in which each step frees the oldest and allocates a new one.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "gc/fixed_malloc.h"
#include "gc/gc_heap.h"

namespace {

constexpr std::size_t kWindow = 256;
constexpr std::size_t kSizes = 4096;

const std::array<std::uint32_t, kSizes>& requestSizes() {
  static const std::array<std::uint32_t, kSizes> sizes = [] {
    std::array<std::uint32_t, kSizes> table{};
    std::uint32_t seed = 12345;
    for (std::uint32_t& size : table) {
      seed = seed * 1664525 + 1013904223;
      size = 8 + (seed >> 8) % (2048 - 8 + 1);
    }
    return table;
  }();
  return sizes;
}

template <typename Alloc, typename Free>
void churn(benchmark::State& state, Alloc alloc, Free release) {
  const auto& sizes = requestSizes();
  std::array<void*, kWindow> live{};
  for (std::size_t i = 0; i < kWindow; ++i) live[i] = alloc(sizes[i]);
  std::size_t step = 0;
  for (auto _ : state) {
    const std::size_t slot = step % kWindow;
    release(live[slot]);
    void* item = alloc(sizes[step % kSizes]);
    static_cast<char*>(item)[0] = 1;
    live[slot] = item;
    benchmark::DoNotOptimize(item);
    ++step;
  }
  for (void* item : live) release(item);
  state.SetItemsProcessed(state.iterations());
}

Vxgc::FixedMalloc& fixedMalloc() {
  static Vxgc::FixedMalloc* instance = [] {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
    return &Vxgc::GCHeap::getInstance()->getFixedMalloc();
  }();
  return *instance;
}

void fixedMallocOurs(benchmark::State& state) {
  Vxgc::FixedMalloc& malloc = fixedMalloc();
  churn(state, [&malloc](std::size_t size) { return malloc.alloc(size); },
        [&malloc](void* item) { malloc.free(item); });
}

void fixedMallocGlibc(benchmark::State& state) {
  churn(state, [](std::size_t size) { return std::malloc(size); }, [](void* item) { std::free(item); });
}

const bool registered = [] {
  benchmark::RegisterBenchmark("BM_FixedMalloc/ours", fixedMallocOurs);
  benchmark::RegisterBenchmark("BM_FixedMalloc/glibc", fixedMallocGlibc);
  return true;
}();

}  // namespace
