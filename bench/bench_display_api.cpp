// bench_display_api: the display API's container natives. BM_Children adds
// 10,000 shapes to a sprite (addChild), reads each back by index
// (getChildAt) and removes them (removeChild), all through the natives the
// script's calls reach, with the display list's insertion, index array and
// removal underneath. Our own baseline; no peer.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "api/display/display_api_services.h"
#include "api/display/shape_object.h"
#include "api/display/sprite_object.h"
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

namespace {

using namespace zemplar;

constexpr int kChildren = 10000;

// A player with one stage and a script core with the display API, code
// running in its movie's context, for the process's length.
class DisplayApiRuntime {
 public:
  DisplayApiRuntime() {
    if (Vxgc::GCHeap::getInstance() == nullptr) {
      Vxgc::GCHeapConfig config;
      Vxgc::GCHeap::defaultConfig(config);
      Vxgc::GCHeap::init(config);
    }
    frame = std::make_unique<Vxgc::EnterFrame>();
    gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
    enter = std::make_unique<Vxgc::GCAutoEnter>(gc);
    player = new HeadlessPlayer(async, gc);
    kept = std::make_unique<vm_test::KeptObjects>(gc, 2 * kChildren);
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

DisplayApiRuntime& benchDisplayRuntime() {
  static DisplayApiRuntime runtime;
  return runtime;
}

// One sprite and its children, made once for every run.
struct ChildrenSet {
  explicit ChildrenSet(DisplayApiRuntime& rt) : sprite(rt.make<SpriteObject>(SpriteObject::kPlayerClassId)) {
    shapes.reserve(kChildren);
    for (int i = 0; i < kChildren; ++i) shapes.push_back(rt.make<ShapeObject>(ShapeObject::kPlayerClassId));
  }
  SpriteObject* sprite;
  std::vector<ShapeObject*> shapes;
};

void BM_Children(benchmark::State& state) {
  static ChildrenSet set(benchDisplayRuntime());
  SpriteObject* sprite = set.sprite;
  const std::vector<ShapeObject*>& shapes = set.shapes;
  for (auto _ : state) {
    for (ShapeObject* shape : shapes) benchmark::DoNotOptimize(sprite->addChild(shape));
    for (int i = 0; i < kChildren; ++i) benchmark::DoNotOptimize(sprite->getChildAt(i));
    for (ShapeObject* shape : shapes) benchmark::DoNotOptimize(sprite->removeChild(shape));
  }
  if (sprite->get_numChildren() != 0) state.SkipWithError("children left");
  state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(BM_Children)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
