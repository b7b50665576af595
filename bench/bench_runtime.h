// bench/bench_runtime.h: the one heap, collector and core of a benchmark
// process, with the builtin block loaded and, on first use, its toplevel
// with every builtin class made (the builtin scripts run). Benchmarks enter
// the collector themselves (BenchEntry) around their loops.
#pragma once

#include <cstdint>
#include <memory>

#include "gc/gc.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "gc/gc_roots.h"
#include "vm/core/NativeTables.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/dud_core.h"
#include "vm/core/pool_object.h"
#include "vm/core/toplevel.h"

namespace bench {

struct Runtime {
  Vxgc::GC* gc = nullptr;
  zemplar::DudCore* core = nullptr;
  zemplar::Toplevel* toplevel = nullptr;  // made by builtinToplevel()
  std::unique_ptr<Vxgc::GCRoot> toplevelRoot;

  Runtime() {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
    gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
    Vxgc::EnterFrame frame;
    Vxgc::GCAutoEnter enter(gc);
    core = new zemplar::DudCore(gc);
    static constexpr std::uint32_t kCompatibility[] = {2047, 1370, 2044, 1368, 1360, 2016,
                                                       1344, 1920, 1280, 1536, 1024};
    core->configureAPIs(std::int32_t(zemplar::kFirstApiVersion), std::int32_t(zemplar::kApiVersionCount), 35,
                        zemplar::kVersionedUris, kCompatibility);
    zemplar::initBuiltinPool(core);
  }

  // The toplevel of the builtin block with every builtin class made.
  zemplar::Toplevel* builtinToplevel() {
    if (toplevel != nullptr) return toplevel;
    Vxgc::EnterFrame frame;
    Vxgc::GCAutoEnter enter(gc);
    zemplar::PoolObject* pool = core->abc().builtinPool;
    toplevelRoot = std::make_unique<Vxgc::GCRoot>(gc, &toplevel, sizeof(toplevel));
    static_cast<void>(core->prepareAbcScripts(pool, nullptr, toplevel, nullptr));
    for (std::uint32_t i = 0; i < pool->classes.length(); ++i) static_cast<void>(toplevel->getBuiltinClass(i));
    return toplevel;
  }
};

inline Runtime& runtime() {
  static Runtime instance;
  return instance;
}

// The collector entered for the length of a benchmark.
struct BenchEntry {
  Vxgc::EnterFrame frame;
  Vxgc::GCAutoEnter enter{runtime().gc};
};

}  // namespace bench
