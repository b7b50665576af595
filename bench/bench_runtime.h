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
#include "tests/support/standalone_runtime.h"
#include "vm/core/dud_core.h"
#include "vm/core/pool_object.h"
#include "vm/core/toplevel.h"

namespace bench {

struct Runtime : vm_support::StandaloneRuntime {
  zemplar::Toplevel* toplevel = nullptr;  // made by builtinToplevel()
  std::unique_ptr<Vxgc::GCRoot> toplevelRoot;

  Runtime() : StandaloneRuntime(true) {}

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
