// Objects of the older script model against a hash map: BM_GetSetByName/ours
// sets 1,000 interned names on 16 objects made with 64 slots each (about 63
// names each, so every object keeps its index from construction), then reads
// every name back through the objects' lookups under the exact rule;
// BM_GetSetByName/unordered_map does the same with 16 std::unordered_maps from
// the same interned name pointers to values, reserved for 64 entries. The
// objects and maps live across iterations (the first adds the names, the
// others store into them), so the figure is that of named access;
// BM_GetSetByName/ours_fresh and /unordered_map_fresh make them anew every
// iteration, adding (and index upkeep, allocation and release) included. ns
// per iteration; items are name operations (set + get).
// BM_SetExisting/ours assigns the 1,000 names again through setMember once
// they exist (the assignment's common path: an existing own slot, no
// watches, no bound text fields); BM_SetExisting/unordered_map assigns the
// existing keys of the maps. Items are assignments.
// BM_SortNumbers/ours sorts an older-model array of 100,000 random numbers
// with the array class's sort and the NUMERIC option (the whole call:
// reading the elements, sorting, writing them back); BM_SortNumbers/qsort
// sorts the same doubles with the C library's qsort. The unsorted order is
// restored before each iteration, untimed. Items are elements.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "older/object/script_object.h"
#include "older/older_model.h"
#include "gc/gc_heap.h"
#include "gc/gc_roots.h"
#include "gc/vxgc.h"
#include "gc/enter_frame.h"
#include "gc/gc_auto_enter.h"
#include "older/natives/array_natives.h"
#include "player/core/player_script_core.h"
#include "tests/player/swf/headless_player.h"

namespace {

constexpr std::int32_t kNames = 1000;
constexpr std::int32_t kObjects = 16;
constexpr std::uint32_t kSlotsPerObject = 64;

Vxgc::GCHeap* pageHeap() {
  static Vxgc::GCHeap* instance = [] {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
    return Vxgc::GCHeap::getInstance();
  }();
  return instance;
}

struct OlderModelRun {
  OlderModelRun() : gc(new Vxgc::GC(pageHeap(), Vxgc::CollectorMode::kIncremental)) {
    enter = std::make_unique<Vxgc::GCAutoEnter>(gc);
    core = std::make_unique<PlayerScriptCore>(gc, &model);
    for (std::int32_t i = 0; i < kNames; ++i) names.push_back(core->names().constant(("name" + std::to_string(i)).c_str()));
    for (std::int32_t i = 0; i < kNames; ++i) values.push_back(ScriptAtom::fromWord(std::uintptr_t(i) << 3));
    // The name table holds names weakly: the run keeps its own alive.
    namesRoot = std::make_unique<Vxgc::GCRoot>(gc, names.data(), names.size() * sizeof(ScriptAtom));
  }
  ~OlderModelRun() {
    namesRoot.reset();
    core.reset();
    enter.reset();
    delete gc;
  }
  Vxgc::EnterFrame frame;
  Vxgc::GC* gc;
  std::unique_ptr<Vxgc::GCAutoEnter> enter;
  Dud1Model model;
  std::unique_ptr<PlayerScriptCore> core;
  std::vector<ScriptAtom> names;
  std::vector<ScriptAtom> values;
  std::unique_ptr<Vxgc::GCRoot> namesRoot;
};

using Maps = std::vector<std::unordered_map<const void*, std::uintptr_t>>;

void makeObjects(OlderModelRun& run, ScriptObject* (&objects)[kObjects]) {
  for (ScriptObject*& o : objects) o = new (run.gc) ScriptObject(run.core.get(), nullptr, kSlotsPerObject);
}
std::uintptr_t setThenGet(OlderModelRun& run, ScriptObject* (&objects)[kObjects]) {
  std::uintptr_t sum = 0;
  for (std::int32_t i = 0; i < kNames; ++i) objects[i % kObjects]->setMember(run.names[i], run.values[i], 0);
  for (std::int32_t i = 0; i < kNames; ++i)
    sum += objects[i % kObjects]->findSlot(run.names[i], true)->m_value.get().word();
  return sum;
}
void makeMaps(Maps& maps) {
  maps.assign(kObjects, {});
  for (auto& m : maps) m.reserve(kSlotsPerObject);
}
std::uintptr_t setThenGet(OlderModelRun& run, Maps& maps) {
  std::uintptr_t sum = 0;
  for (std::int32_t i = 0; i < kNames; ++i) maps[i % kObjects][run.names[i].pointer()] = run.values[i].word();
  for (std::int32_t i = 0; i < kNames; ++i) sum += maps[i % kObjects].find(run.names[i].pointer())->second;
  return sum;
}

void getSetOurs(benchmark::State& state) {
  OlderModelRun run;
  ScriptObject* objects[kObjects];
  makeObjects(run, objects);
  for (ScriptObject* o : objects) o->incrementRef();  // held across iterations
  for (auto _ : state) benchmark::DoNotOptimize(setThenGet(run, objects));
  state.SetItemsProcessed(state.iterations() * kNames * 2);
}

void getSetUnorderedMap(benchmark::State& state) {
  OlderModelRun run;
  Maps maps;
  makeMaps(maps);
  for (auto _ : state) benchmark::DoNotOptimize(setThenGet(run, maps));
  state.SetItemsProcessed(state.iterations() * kNames * 2);
}

void getSetOursFresh(benchmark::State& state) {
  OlderModelRun run;
  for (auto _ : state) {
    ScriptObject* objects[kObjects];
    makeObjects(run, objects);
    benchmark::DoNotOptimize(setThenGet(run, objects));
    run.gc->reap(false);
  }
  state.SetItemsProcessed(state.iterations() * kNames * 2);
}

void getSetUnorderedMapFresh(benchmark::State& state) {
  OlderModelRun run;
  for (auto _ : state) {
    Maps maps;
    makeMaps(maps);
    benchmark::DoNotOptimize(setThenGet(run, maps));
  }
  state.SetItemsProcessed(state.iterations() * kNames * 2);
}

void setExistingOurs(benchmark::State& state) {
  OlderModelRun run;
  ScriptObject* objects[kObjects];
  makeObjects(run, objects);
  for (ScriptObject* o : objects) o->incrementRef();  // held across iterations
  benchmark::DoNotOptimize(setThenGet(run, objects));  // every name exists from here on
  std::int32_t shift = 0;
  for (auto _ : state) {
    ++shift;
    for (std::int32_t i = 0; i < kNames; ++i)
      objects[i % kObjects]->setMember(run.names[i], run.values[(i + shift) % kNames], 0);
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}

void setExistingUnorderedMap(benchmark::State& state) {
  OlderModelRun run;
  Maps maps;
  makeMaps(maps);
  benchmark::DoNotOptimize(setThenGet(run, maps));
  std::int32_t shift = 0;
  for (auto _ : state) {
    ++shift;
    for (std::int32_t i = 0; i < kNames; ++i)
      maps[i % kObjects][run.names[i].pointer()] = run.values[(i + shift) % kNames].word();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}

constexpr std::int32_t kSortedNumbers = 100000;
constexpr std::int32_t kSortMethod = 10;
constexpr std::int32_t kNumericOption = 16;

std::vector<double> randomNumbers() {
  std::mt19937 random(115);
  std::uniform_real_distribution<double> spread(-1e6, 1e6);
  std::vector<double> out(kSortedNumbers);
  for (double& x : out) x = spread(random);
  return out;
}

// A player of the older model, made for one benchmark run.
struct OlderPlayerRun {
  OlderPlayerRun() : gc(new Vxgc::GC(pageHeap(), Vxgc::CollectorMode::kIncremental)) {
    enter = std::make_unique<Vxgc::GCAutoEnter>(gc);
    player = new HeadlessPlayer(async, gc, &model);
  }
  ~OlderPlayerRun() {
    delete player;
    enter.reset();
    delete gc;
  }
  Vxgc::EnterFrame frame;
  Vxgc::GC* gc;
  std::unique_ptr<Vxgc::GCAutoEnter> enter;
  VirtualClock clock{1000000000};
  ScopedHostClock useClock{clock};
  ASyncManager async;
  Dud1Model model;
  HeadlessPlayer* player;
};

void sortNumbersOurs(benchmark::State& state) {
  OlderPlayerRun run;
  CorePlayer& player = *run.player;
  auto* source = static_cast<ScriptObject*>(player.newArrayObject());
  auto* array = static_cast<ScriptObject*>(player.newArrayObject());
  source->incrementRef();  // both held across iterations
  array->incrementRef();
  for (const double x : randomNumbers()) {
    ScriptAtom value;
    value.setDouble(x, player);
    source->appendElement(value, 0);
  }
  ScriptAtom option;
  option.setInt(kNumericOption, player);
  for (auto _ : state) {
    state.PauseTiming();
    for (std::int32_t i = 0; i < kSortedNumbers; ++i) {
      ScriptAtom value;
      source->getElement(i, value);
      array->setElement(i, value);
    }
    state.ResumeTiming();
    NativeCallInfo call{&player, nullptr, 1, &option, 0, ScriptAtom(), array, kSortMethod};
    arrayNative(call);
    benchmark::DoNotOptimize(call.result);
  }
  state.SetItemsProcessed(state.iterations() * kSortedNumbers);
}

int compareDoubles(const void* a, const void* b) {
  const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}

void sortNumbersQsort(benchmark::State& state) {
  const std::vector<double> numbers = randomNumbers();
  std::vector<double> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = numbers;
    state.ResumeTiming();
    std::qsort(work.data(), work.size(), sizeof(double), &compareDoubles);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSortedNumbers);
}

}  // namespace

BENCHMARK(sortNumbersOurs)->Name("BM_SortNumbers/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(sortNumbersQsort)->Name("BM_SortNumbers/qsort")->Unit(benchmark::kMillisecond);
BENCHMARK(setExistingOurs)->Name("BM_SetExisting/ours");
BENCHMARK(setExistingUnorderedMap)->Name("BM_SetExisting/unordered_map");
BENCHMARK(getSetOurs)->Name("BM_GetSetByName/ours");
BENCHMARK(getSetUnorderedMap)->Name("BM_GetSetByName/unordered_map");
BENCHMARK(getSetOursFresh)->Name("BM_GetSetByName/ours_fresh");
BENCHMARK(getSetUnorderedMapFresh)->Name("BM_GetSetByName/unordered_map_fresh");
