// Collections: BM_ArraySort sorts 10^5 random numbers (NUMERIC) and 10^5
// random strings (the default order by UTF-16 units) with Array's sort
// native ("ours": the index permutation and quicksort over the value list,
// then the write-back) against std::sort of the same values in a
// std::vector ("std_sort": doubles, and std::u16string compared by code
// unit). Each iteration sorts a fresh copy; the copy is not timed.
// BM_VectorPush appends ints to a Vector.<int> and atoms to a Vector.<*>
// through the push native (ns per element).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_runtime.h"
#include "vm/builtins/array_class.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"

namespace {

using namespace zemplar;
using bench::runtime;

constexpr std::uint32_t kCount = 100000;

// The same pseudo-random values for both contenders.
std::vector<double> randomNumbers() {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> value(0.0, 1e6);
  std::vector<double> out(kCount);
  for (double& d : out) d = value(random);
  return out;
}

std::vector<std::u16string> randomStrings() {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> length(4, 16);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::vector<std::u16string> out(kCount);
  for (std::u16string& s : out) {
    s.resize(std::size_t(length(random)));
    for (char16_t& c : s) c = char16_t(letter(random));
  }
  return out;
}

// The source values as atoms, in an array kept alive (counted) for the
// process.
ArrayObject* sourceArray(bool strings) {
  DudCore* core = runtime().core;
  ArrayClass* arrays = runtime().builtinToplevel()->arrayClass();
  ArrayObject* source = arrays->newArray(kCount);
  source->incrementRef();
  if (strings) {
    for (const std::u16string& s : randomStrings()) {
      const Atom a = String::createUTF16(core, s.data(), std::int32_t(s.size()))->toAtom();
      source->push(&a, 1);
    }
  } else {
    for (double d : randomNumbers()) {
      const Atom a = core->doubleToAtom(d);
      source->push(&a, 1);
    }
  }
  return source;
}

void sortOurs(benchmark::State& state, bool strings) {
  bench::BenchEntry entry;
  ArrayClass* arrays = runtime().builtinToplevel()->arrayClass();
  ArrayObject* source = sourceArray(strings);
  const Atom options = atom::fromInteger(strings ? 0 : ArraySortOptions::kNumeric);
  ArrayObject* args = arrays->newArrayFromAtoms(&options, 1);
  args->incrementRef();
  for (auto _ : state) {
    state.PauseTiming();
    ArrayObject* copy = arrays->newArrayFromAtoms(source->dense().data(), source->denseCount());
    state.ResumeTiming();
    benchmark::DoNotOptimize(arrays->sort(copy->toAtom(), args));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void sortStd(benchmark::State& state, bool strings) {
  if (strings) {
    const std::vector<std::u16string> source = randomStrings();
    for (auto _ : state) {
      state.PauseTiming();
      std::vector<std::u16string> copy = source;
      state.ResumeTiming();
      std::sort(copy.begin(), copy.end());
      benchmark::DoNotOptimize(copy.data());
    }
  } else {
    const std::vector<double> source = randomNumbers();
    for (auto _ : state) {
      state.PauseTiming();
      std::vector<double> copy = source;
      state.ResumeTiming();
      std::sort(copy.begin(), copy.end());
      benchmark::DoNotOptimize(copy.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_VectorPush(benchmark::State& state) {
  bench::BenchEntry entry;
  Toplevel* toplevel = runtime().builtinToplevel();
  const bool objects = state.range(0) != 0;
  VectorBaseObject* vector =
      objects ? static_cast<VectorBaseObject*>(
                    static_cast<VectorClass*>(toplevel->coreClass(Toplevel::CoreClass::Vector))->newVector(nullptr, 0))
              : static_cast<IntVectorClass*>(toplevel->coreClass(Toplevel::CoreClass::VectorInt))->newVector(0);
  vector->incrementRef();
  std::int32_t i = 0;
  for (auto _ : state) {
    const Atom value = atom::fromInteger(i++ & 0xFFFF);
    benchmark::DoNotOptimize(vector->push(&value, 1));
    // Start again every 2^16 elements: the cost per push, amortised growth
    // included, without filling memory.
    if ((i & 0xFFFF) == 0) {
      if (objects) {
        static_cast<ObjectVectorObject*>(vector)->set_length(0);
      } else {
        static_cast<IntVectorObject*>(vector)->set_length(0);
      }
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ns/op"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VectorPush)->ArgName("objects")->Arg(0)->Arg(1);

const bool registered = [] {
  for (const bool strings : {false, true}) {
    const std::string kind = strings ? "/strings" : "/numbers";
    benchmark::RegisterBenchmark(("BM_ArraySort/ours" + kind).c_str(),
                                 [strings](benchmark::State& s) { sortOurs(s, strings); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_ArraySort/std_sort" + kind).c_str(),
                                 [strings](benchmark::State& s) { sortStd(s, strings); })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
