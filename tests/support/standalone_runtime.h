// tests/support/standalone_runtime.h: one heap, collector and core for a whole
// process, for fuzz targets and benchmarks (tests use the fixtures of their
// own area). With builtins, the core's API versions are configured and the
// builtin block is read, as a host does at start-up; StandaloneToplevel adds
// a toplevel made from that block.
#pragma once

#include <memory>

#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "gc/gc_roots.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/dud_core.h"
#include "vm/core/toplevel.h"

namespace vm_support {

class StandaloneRuntime {
 public:
  enum class Teardown {
    kCore,  // the core's malloc'd tables go, so a leak check at exit sees them freed
    kAll,   // also the collector and the heap
  };

  explicit StandaloneRuntime(bool withBuiltins, Teardown teardown = Teardown::kCore) : m_teardown(teardown) {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
    gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
    Vxgc::EnterFrame frame;
    Vxgc::GCAutoEnter enter(gc);
    core = new zemplar::DudCore(gc);
    if (withBuiltins) {
      zemplar::configureBuiltinAPIs(core);
      zemplar::initBuiltinPool(core);
    }
  }
  ~StandaloneRuntime() {
    {
      Vxgc::EnterFrame frame;
      Vxgc::GCAutoEnter enter(gc);
      delete core;
    }
    if (m_teardown == Teardown::kAll) {
      delete gc;
      Vxgc::GCHeap::destroyInstance();
    }
  }
  StandaloneRuntime(const StandaloneRuntime&) = delete;
  StandaloneRuntime& operator=(const StandaloneRuntime&) = delete;

  Vxgc::GC* gc = nullptr;
  zemplar::DudCore* core = nullptr;

 private:
  Teardown m_teardown;
};

// The builtin classes' runtime with a toplevel whose scripts are prepared
// (its classes made on first use), rooted for the whole process. The
// toplevel goes before the core, which the base takes down at exit.
class StandaloneToplevel {
 public:
  StandaloneToplevel() {
    Vxgc::EnterFrame frame;
    Vxgc::GCAutoEnter enter(gc);
    root = std::make_unique<Vxgc::GCRoot>(gc, &toplevel, sizeof toplevel);
    static_cast<void>(core->prepareAbcScripts(core->abc().builtinPool, nullptr, toplevel, nullptr));
  }
  ~StandaloneToplevel() {
    Vxgc::EnterFrame frame;
    Vxgc::GCAutoEnter enter(gc);
    root.reset();
    toplevel = nullptr;
  }
  StandaloneToplevel(const StandaloneToplevel&) = delete;
  StandaloneToplevel& operator=(const StandaloneToplevel&) = delete;

  StandaloneRuntime base{true, StandaloneRuntime::Teardown::kAll};
  Vxgc::GC* gc = base.gc;
  zemplar::DudCore* core = base.core;
  zemplar::Toplevel* toplevel = nullptr;

 private:
  std::unique_ptr<Vxgc::GCRoot> root;
};

}  // namespace vm_support
