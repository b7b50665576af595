// bench_player: the play entry. BM_DoPlay/1000 runs one frame cycle of a
// player whose root movie has 1000 empty timelines: the entry guards, the
// frame-due decision, the downward walk of the timeline registry, the action
// lists' join and run, the services and the render pass (no stage attached).
// BM_DoPlay/0 is the same cycle with the root timeline alone; the counter
// ns_per_timeline is the difference per timeline. This is our own baseline:
// no peer plays SWF timelines here.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gc/enter_frame.h"
#include "gc/gc.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "platform/host/async_manager.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"

namespace {

class BenchPlayer : public CorePlayer {
 public:
  using CorePlayer::CorePlayer;
  void schedulePlay() override {}
  void startPlayerTimer(std::int32_t, std::int32_t) override {}
  void stopPlayerTimer() override {}
  void handleSXCommand(const char*) override {}
};

Vxgc::GCHeap* benchPlayerHeap() {
  if (Vxgc::GCHeap::getInstance() == nullptr) {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
  }
  return Vxgc::GCHeap::getInstance();
}

void BM_DoPlay(benchmark::State& state) {
  Vxgc::GCHeap* heap = benchPlayerHeap();
  Vxgc::EnterFrame frame;
  auto* gc = new Vxgc::GC(heap, Vxgc::CollectorMode::kIncremental);
  {
    Vxgc::GCAutoEnter enter(gc);
    VirtualClock clock(1000000000);
    ScopedHostClock useClock(clock);
    ASyncManager async;
    auto* player = new BenchPlayer(async, gc);
    {
      CorePlayerMovies movies(*player);
      movies.rootPlayer().m_frameInterval = 1000.0 / 60;
      std::vector<std::unique_ptr<ScriptThread>> timelines;
      for (std::int64_t i = 0; i < state.range(0); ++i) timelines.push_back(std::make_unique<ScriptThread>(movies));
      player->m_hasContent = true;
      player->m_nextFrameTime = double(getMillisecondClock());
      for (auto _ : state) {
        player->doPlay();
        clock.advanceMilliseconds(17);
      }
      if (player->m_frameCount != std::int32_t(state.iterations())) state.SkipWithError("a cycle ran no frame");
    }
    delete player;
  }
  delete gc;
  // The cycle's time divided among its timelines (the root one included).
  state.counters["per_timeline"] = benchmark::Counter(
      double(state.range(0) + 1), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DoPlay)->Arg(0)->Arg(1000);

}  // namespace
