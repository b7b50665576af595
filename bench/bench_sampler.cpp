// The sampler's cost on the allocation path (our own baseline, no peer):
// BM_NewObject makes 10^6 plain script objects per iteration, which nothing
// keeps (reaps free them as the zero-count table fills), on one core
//   /nosampler  without a sampler,
//   /paused     with a sampler that has started (buffer) and paused: its
//               take-sample points are reached but inert; its timer is
//               stopped, and the page heap's hooks are off (a paused
//               sampler with no recorded object has nothing to learn),
//   /sampling   sampling: a new-object record per object and a deallocation
//               record per free, with a callback that clears the 16 MB
//               buffer each time it is two thirds full.
// Compare /paused with /nosampler (the inert hooks) and /sampling with
// /paused (recording), as medians of repetitions run interleaved, so that
// a busy machine weighs on all three alike:
//   bench_sampler --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//                 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_runtime.h"
#include "vm/core/sampler.h"
#include "vm/core/script_object.h"

namespace {

constexpr int kObjectsPerIteration = 1000000;

// A callback that empties the buffer and lets sampling go on.
class ClearingCallback : public zemplar::ScriptObject {
 public:
  explicit ClearingCallback(zemplar::Sampler* sampler) : ScriptObject(bareVTable()), m_sampler(sampler) {}
  zemplar::Atom call(std::int32_t, zemplar::Atom*) override {
    m_sampler->clearSamples();
    return zemplar::atom::kTrue;
  }

 private:
  static zemplar::VTable* bareVTable() {
    static zemplar::VTable vtable(nullptr);
    return &vtable;
  }
  zemplar::Sampler* m_sampler;
};

enum class Mode { kNoSampler, kPaused, kSampling };

void newObjects(benchmark::State& state, Mode mode) {
  bench::Runtime& rt = bench::runtime();
  zemplar::Toplevel* toplevel = rt.builtinToplevel();
  bench::BenchEntry entry;
  zemplar::DudCore* core = rt.core;
  zemplar::Sampler* sampler = nullptr;
  if (mode != Mode::kNoSampler) {
    sampler = new zemplar::Sampler(core);
    core->setSampler(sampler);
    sampler->setCallback(new (rt.gc) ClearingCallback(sampler));
    sampler->startSampling();
    if (mode == Mode::kPaused) sampler->pauseSampling();
  }
  zemplar::VTable* vtable = toplevel->objectVTable();
  for (auto _ : state) {
    for (int i = 0; i < kObjectsPerIteration; ++i) benchmark::DoNotOptimize(core->createObject(vtable, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * kObjectsPerIteration);
  if (sampler != nullptr) {
    sampler->setCallback(nullptr);
    core->setSampler(nullptr);
    delete sampler;
  }
  rt.gc->collect(false);
}

void BM_NewObjectNoSampler(benchmark::State& state) { newObjects(state, Mode::kNoSampler); }
void BM_NewObjectPaused(benchmark::State& state) { newObjects(state, Mode::kPaused); }
void BM_NewObjectSampling(benchmark::State& state) { newObjects(state, Mode::kSampling); }

BENCHMARK(BM_NewObjectNoSampler)->Name("BM_NewObject/nosampler")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewObjectPaused)->Name("BM_NewObject/paused")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewObjectSampling)->Name("BM_NewObject/sampling")->Unit(benchmark::kMillisecond);

}  // namespace
