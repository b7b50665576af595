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
#include <benchmark/benchmark.h>

#include <vector>

#include <boost/signals2/signal.hpp>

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

}  // namespace
