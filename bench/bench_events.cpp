// bench_events: event dispatch. BM_Dispatch/ours/N dispatches a bubbling
// event from the leaf of a chain of display objects 10 levels deep (stand-in
// display objects under a stage) to N listeners on the stage: the target
// chain, the capture walk down, the target, the bubble walk up and N
// listener calls, each in its own code context and exception frame.
// BM_DispatchEventNoListener/ours is the script's dispatchEvent of a new
// event when nobody listens: the chain is built and asked, and no event is
// delivered. BM_DispatchNoListener/ours is what native code pays to raise an
// event nobody listens to (the typed dispatch from the leaf: the gate and the
// listener test over the chain, no event built); its peer
// BM_DispatchNoListener/signals2 emits a Boost.Signals2 signal with no slot.
// BM_TimerFire/ours/100 is one pass of the player's interval manager over
// 100 started Timers of delay 0, each with a "timer" listener: every running
// timer's tick, its TimerEvent and the listener call. The manager holds at
// most 32 intervals, so 32 of the 100 run; the "fired" counter says how many
// firings a pass makes. BM_MouseMove/ours is one pointer move over a stage of
// 1,000 sprites with stand-in display objects, alternating between two
// points: the mouse-target search over the whole stage (the point changes
// every time, so the cached answer never serves), "mouseMove" and the hover
// update; the display hooks only count the events ("events" per move; our
// own baseline, no peer). The stage plays an ActionScript 3 root movie, so
// every sprite placed on it has a timeline and takes the mouse: each move
// finds a sprite and moves the hover from the other one ("mouseMove",
// "mouseOut", "rollOut", "mouseOver", "rollOver").
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "api/events/timer.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/drawing_command_list.h"
#include "player/display/mouse_events.h"
#include "player/display/s_object.h"
#include "player/swf/place_info.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "tests/player/swf/headless_player.h"
#include "platform/host/async_manager.h"
#include "player/core/core_player.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"

namespace {

using events_support::PlayerEventsRuntime;
using events_support::StandInDisplayObject;
using namespace zemplar;

constexpr int kDepth = 10;

PlayerEventsRuntime& benchEventsRuntime() {
  static PlayerEventsRuntime runtime;
  return runtime;
}

// A stage and kDepth - 1 objects below it, each the parent of the next; the
// leaf last. Kept for the benchmark's length.
std::vector<StandInDisplayObject*> benchChain(PlayerEventsRuntime& rt, vm_test::KeptObjects& kept) {
  std::vector<StandInDisplayObject*> chain;
  StandInDisplayObject* stage = kept.keep(StandInDisplayObject::make(rt.toplevel, nullptr, nullptr));
  stage->stageItself = true;
  chain.push_back(stage);
  for (int i = 1; i < kDepth; ++i) chain.push_back(kept.keep(StandInDisplayObject::make(rt.toplevel, chain.back(), stage)));
  return chain;
}

void BM_Dispatch(benchmark::State& state) {
  PlayerEventsRuntime& rt = benchEventsRuntime();
  vm_test::KeptObjects kept(rt.gc);
  auto chain = benchChain(rt, kept);
  std::int64_t calls = 0;
  events_support::g_listenerHook = [&](int, EventObject*) { ++calls; };
  for (std::int64_t i = 0; i < state.range(0); ++i)
    static_cast<void>(chain.front()->addEventListener(rt.str("tick"), rt.newListener(int(i)), false, 0, false));
  String* type = kept.keep(rt.str("tick"));
  for (auto _ : state) {
    EventObject* event = rt.newEvent(type, true);
    benchmark::DoNotOptimize(chain.back()->dispatchEventFunction(event));
  }
  events_support::g_listenerHook = nullptr;
  if (calls != std::int64_t(state.iterations()) * state.range(0)) state.SkipWithError("listeners missed");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  chain.front()->removeAllListeners();
}
BENCHMARK(BM_Dispatch)->Name("BM_Dispatch/ours")->Arg(1)->Arg(10)->Arg(100);

void BM_DispatchEventNoListener(benchmark::State& state) {
  PlayerEventsRuntime& rt = benchEventsRuntime();
  vm_test::KeptObjects kept(rt.gc);
  auto chain = benchChain(rt, kept);
  String* type = kept.keep(rt.str("nobody"));
  for (auto _ : state) {
    EventObject* event = rt.newEvent(type, true);
    benchmark::DoNotOptimize(chain.back()->dispatchEventFunction(event));
  }
}
BENCHMARK(BM_DispatchEventNoListener)->Name("BM_DispatchEventNoListener/ours");

void BM_DispatchNoListenerOurs(benchmark::State& state) {
  PlayerEventsRuntime& rt = benchEventsRuntime();
  vm_test::KeptObjects kept(rt.gc);
  auto chain = benchChain(rt, kept);
  String* type = kept.keep(rt.str("nobody"));
  for (auto _ : state) benchmark::DoNotOptimize(chain.back()->dispatchSimpleEvent(type, true, false));
}
BENCHMARK(BM_DispatchNoListenerOurs)->Name("BM_DispatchNoListener/ours");

void BM_DispatchNoListenerSignals2(benchmark::State& state) {
  boost::signals2::signal<void(int)> signal;
  int value = 0;
  for (auto _ : state) {
    signal(value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_DispatchNoListenerSignals2)->Name("BM_DispatchNoListener/signals2");

void BM_TimerFire(benchmark::State& state) {
  PlayerEventsRuntime& rt = benchEventsRuntime();
  ASyncManager async;
  // A root of the collector that covers itself: made with new.
  auto owned = std::make_unique<TimerlessPlayer>(async, rt.gc);
  TimerlessPlayer& player = *owned;
  rt.attachPlayer(&player);
  {
    vm_test::KeptObjects kept(rt.gc);
    std::int64_t calls = 0;
    events_support::g_listenerHook = [&](int, EventObject*) { ++calls; };
    std::int64_t running = 0;
    constexpr std::uint32_t kTimerClass = 354;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      ScriptObject* made = rt.toplevel->constructWithFormat<"ni">(rt.toplevel->playerClass(kTimerClass), 0.0, 0);
      auto* timer = kept.keep(static_cast<TimerObject*>(made));
      static_cast<void>(timer->addEventListener(rt.str("timer"), rt.newListener(int(i)), false, 0, false));
      static_cast<void>(rt.toplevel->callMethodWithFormat<"">(timer->toAtom(), rt.str("start")));
      running += timer->get_running() ? 1 : 0;
    }
    for (auto _ : state) player.intervals().fireIntervals();
    events_support::g_listenerHook = nullptr;
    if (calls != std::int64_t(state.iterations()) * running) state.SkipWithError("timers missed");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * running);
    state.counters["fired"] = double(running);
    player.intervals().clearAll();
  }
  rt.attachPlayer(nullptr);
  owned.reset();
}
BENCHMARK(BM_TimerFire)->Name("BM_TimerFire/ours")->Arg(100);

// ---- pointer moves over a stage ----

struct CountingHooks : DisplayObjectHooks {
  bool dispatchMouseEvent(Vxgc::RCObject*, InputEvent, bool, bool, std::int32_t, std::int32_t, Vxgc::RCObject*,
                          std::int32_t) override {
    ++events;
    return false;
  }
  std::int64_t events = 0;
};
struct BenchDisplayObject : Vxgc::RCObject {};

void BM_MouseMove(benchmark::State& state) {
  constexpr std::int32_t kObjects = 1000;
  constexpr std::int32_t kColumns = 40;
  constexpr std::int32_t kCell = 100;  // twips
  runHeadlessPlayer([&](CorePlayer& player, VirtualClock&) {
    CountingHooks hooks;
    player.m_displayObjectHooks = &hooks;
    CorePlayerMovies movies(player);
    movies.rootPlayer().m_version = 10;
    movies.rootPlayer().m_isActionScript3 = true;
    auto* stage = new (player.m_gc) DisplayList(player, player.m_gc);
    stage->setRootMovie(&movies.rootPlayer());
    stage->setStageMatrix({0, 4000, 0, 4000}, {0, 200, 0, 200}, 2, DisplayList::kScaleExactFit);
    std::vector<std::unique_ptr<SCharacter>> characters;
    for (std::int32_t i = 0; i < kObjects; ++i) {
      const std::int32_t x = (i % kColumns) * kCell, y = (i / kColumns) * kCell;
      characters.push_back(
          std::make_unique<SCharacter>(&movies.rootPlayer(), std::uint16_t(i + 1), kCharSprite, 0));
      characters.back()->bounds = {x, x + kCell, y, y + kCell};
      characters.back()->edgeBounds = characters.back()->bounds;
      PlaceInfo info;
      info.character = characters.back().get();
      info.depth = i + 1;
      SObject* node = DisplayList::placeObject(player, stage->root(), info);
      auto* drawing = new DrawingCommandList(*node);
      node->setDrawingCommands(drawing);
      drawing->beginFill(0x000000, 100, 0);
      drawing->moveTo(x, y, 0);
      drawing->lineTo(x + kCell - 10, y, 0);
      drawing->lineTo(x + kCell - 10, y + kCell - 10, 0);
      drawing->lineTo(x, y + kCell - 10, 0);
      drawing->lineTo(x, y, 0);
      drawing->endFill();
      node->m_flags |= SObject::kActionScript3;
      node->setDisplayObject(new (player.m_gc) BenchDisplayObject());
    }
    stage->root()->setDisplayObject(new (player.m_gc) BenchDisplayObject());
    // Bring the stage up to date once (the surface's bounds, the drawings).
    SRECT rects[4];
    stage->collectPresentRects(rects);
    stage->clearPresentRects();
    const std::int32_t xs[2] = {50, 2050};
    std::int32_t turn = 0;
    for (auto _ : state) {
      playerMouseEvent(player, *stage, std::int32_t(MouseEventKind::kMove), xs[turn], 1050, kCountClicks);
      turn ^= 1;
    }
    state.counters["events"] = benchmark::Counter(double(hooks.events), benchmark::Counter::kAvgIterations);
    if (state.iterations() > 1 && hooks.events < 5 * std::int64_t(state.iterations()) - 4)
      state.SkipWithError("a move found no sprite");
    player.m_displayObjectHooks = nullptr;
    delete stage;
  });
}
BENCHMARK(BM_MouseMove)->Name("BM_MouseMove/ours");

}  // namespace
