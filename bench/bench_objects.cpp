// Script objects: BM_GetSlot reads a declared slot of an object through its
// traits' slot layout (getSlotAtom, an int slot and a String slot of the
// builtin global object); BM_GetDynamic reads a dynamic property of a plain
// Object by interned name (an own property among 16, and one found on the
// prototype). Both in ns per operation, our own baseline for later changes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "vm/builtins/string.h"
#include "vm/core/NativeTables.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/dud_core.h"
#include "vm/core/pool_object.h"
#include "vm/core/script_object.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits_bindings.h"

namespace {

using namespace zemplar;

// One heap, collector and core with the builtin block for the process.
struct Runtime {
  Vxgc::GC* gc = nullptr;
  DudCore* core = nullptr;
  Runtime() {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
    gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
    Vxgc::EnterFrame frame;
    Vxgc::GCAutoEnter enter(gc);
    core = new DudCore(gc);
    static constexpr std::uint32_t kCompatibility[] = {2047, 1370, 2044, 1368, 1360, 2016,
                                                       1344, 1920, 1280, 1536, 1024};
    core->configureAPIs(std::int32_t(kFirstApiVersion), std::int32_t(kApiVersionCount), 35, kVersionedUris,
                        kCompatibility);
    initBuiltinPool(core);
  }
};

Runtime& runtime() {
  static Runtime instance;
  return instance;
}

// A counted object that stays alive for the benchmark.
ScriptObject* makeObject(Traits* traits, ScriptObject* proto) {
  DudCore* core = runtime().core;
  auto* toplevel = new (core->getGC()) Toplevel(core);
  traits->resolveSignatures(toplevel);
  VTable* vtable = core->createVTable(traits, nullptr, toplevel);
  vtable->link(nullptr);
  auto* o = new (core->getGC(), Vxgc::kAllocZeroed | Vxgc::kAllocScanned, traits->extraSize()) ScriptObject(vtable, proto);
  o->incrementRef();
  return o;
}

void BM_GetSlot(benchmark::State& state) {
  Vxgc::EnterFrame frame;
  Vxgc::GCAutoEnter enter(runtime().gc);
  DudCore* core = runtime().core;
  PoolObject* pool = core->abc().builtinPool;
  Traits* global = pool->scripts.get(pool->scripts.length() - 1);
  ScriptObject* o = makeObject(global, nullptr);
  TraitsBindings* b = global->getTraitsBindings();
  const auto slot = [&](const char* name) {
    return binding::index(b->lookupBindingByName(core->internStringLatin1(name)));
  };
  const std::uint32_t flags = slot("INCLUDE_TRAITS");
  const std::uint32_t text = slot("AS3");
  o->setSlotAtom(flags, core->intToAtom(256));
  for (auto _ : state) {
    benchmark::DoNotOptimize(o->getSlotAtom(flags));
    benchmark::DoNotOptimize(o->getSlotAtom(text));
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["ns/op"] = benchmark::Counter(double(state.iterations()) * 2,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetSlot);

void BM_GetDynamic(benchmark::State& state) {
  Vxgc::EnterFrame frame;
  Vxgc::GCAutoEnter enter(runtime().gc);
  DudCore* core = runtime().core;
  Traits* object = core->builtinTraits(BuiltinType::Object);
  ScriptObject* proto = makeObject(object, nullptr);
  ScriptObject* o = makeObject(object, proto);
  std::vector<Atom> names;
  for (int i = 0; i < 16; ++i)
    names.push_back(core->internStringLatin1(("property" + std::to_string(i)).c_str())->toAtom());
  for (int i = 0; i < 16; ++i) o->setAtomProperty(names[i], core->intToAtom(i));
  const Atom inherited = core->internStringLatin1("inherited")->toAtom();
  proto->setAtomProperty(inherited, atom::kTrue);
  for (auto _ : state) {
    benchmark::DoNotOptimize(o->getAtomProperty(names[7]));
    benchmark::DoNotOptimize(o->getAtomProperty(inherited));
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["ns/op"] = benchmark::Counter(double(state.iterations()) * 2,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetDynamic);

}  // namespace

