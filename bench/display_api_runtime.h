// bench/display_api_runtime.h: a player with one stage and a script core
// with the display API installed, code running in its movie's context, for
// the benchmarks of the display API (one per process, made on first use).
#pragma once

#include <cstdint>
#include <memory>

#include "api/display/display_api_services.h"
#include "api/player_library_block.h"
#include "gc/enter_frame.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "platform/host/async_manager.h"
#include "platform/host/clock.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/display_list.h"
#include "tests/player/core/player_vm_test_support.h"
#include "tests/player/swf/headless_player.h"

namespace bench {

using namespace zemplar;

// A player with one stage and a script core with the display API, code
// running in its movie's context, for the process's length.
class DisplayApiRuntime {
 public:
  // keptCapacity: how many objects benchmarks keep across collections;
  // model: the older script model the player runs (null: none).
  explicit DisplayApiRuntime(std::uint32_t keptCapacity, OlderScriptModel* model = nullptr) {
    if (Vxgc::GCHeap::getInstance() == nullptr) {
      Vxgc::GCHeapConfig config;
      Vxgc::GCHeap::defaultConfig(config);
      Vxgc::GCHeap::init(config);
    }
    frame = std::make_unique<Vxgc::EnterFrame>();
    gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
    enter = std::make_unique<Vxgc::GCAutoEnter>(gc);
    player = new HeadlessPlayer(async, gc, model);
    kept = std::make_unique<vm_test::KeptObjects>(gc, keptCapacity);
    stage = kept->keepPlain(new (gc) DisplayList(*player, gc));
    host = std::make_unique<player_vm_test::RecordingVmHost>(gc);
    host->player = player;
    core = new PlayerDudCore(host.get(), playerLibraryBlock(), false);
    services = std::make_unique<DisplayApiServices>(core);
    services->install(player);
    domain = std::make_unique<ScriptDomain>(gc, false);
    movie = std::make_unique<player_vm_test::TestMovie>(domain.get(), &context);
    toplevel = core->createToplevel(movie.get());
    running = std::make_unique<CodeContextFrame>(core, toplevel->ownCodeContext());
  }
  ~DisplayApiRuntime() {
    running.reset();
    services->uninstall(player);
    services.reset();
    movie.reset();
    domain.reset();
    delete core;
    delete stage;
    kept.reset();
    delete player;
    enter.reset();
    delete gc;
    frame.reset();
  }
  DisplayApiRuntime(const DisplayApiRuntime&) = delete;
  DisplayApiRuntime& operator=(const DisplayApiRuntime&) = delete;

  template <typename T>
  T* make(std::uint32_t classId) {
    return kept->keep(static_cast<T*>(toplevel->constructWithFormat<"">(toplevel->playerClass(classId))));
  }

  std::unique_ptr<Vxgc::EnterFrame> frame;
  Vxgc::GC* gc = nullptr;
  std::unique_ptr<Vxgc::GCAutoEnter> enter;
  VirtualClock clock{1000000000};
  ScopedHostClock useClock{clock};
  ASyncManager async;
  HeadlessPlayer* player = nullptr;
  std::unique_ptr<vm_test::KeptObjects> kept;
  DisplayList* stage = nullptr;
  std::unique_ptr<player_vm_test::RecordingVmHost> host;
  PlayerDudCore* core = nullptr;
  std::unique_ptr<DisplayApiServices> services;
  player_vm_test::TestSecurityContext context;
  std::unique_ptr<ScriptDomain> domain;
  std::unique_ptr<player_vm_test::TestMovie> movie;
  PlayerToplevel* toplevel = nullptr;
  std::unique_ptr<CodeContextFrame> running;
};

}  // namespace bench
