// bench_player (continued): BM_TapToClick is one tap on the carried game's
// first button, from the player's input queue to the game's compiled
// "click" listener: the press and the release as the stage view queues them
// (movie pixels), one player timer tick that hands them to the main view,
// the view's pointer entries with button tracking, the stage's hit test
// and the mouseDown, mouseUp and click dispatches, and the listener that
// counts the click. The stage view of the platform would add its touch
// records in front of the queue; it is not part of the measured path. The
// virtual clock stands still, so no frame is due during the taps. Our own
// baseline: no peer runs this path.
#include <benchmark/benchmark.h>

#include "clickgame/clickgame_offsets.h"
#include "clickgame/clickgame_tables.h"
#include "api/display/display_object.h"
#include "bench/launched_game.h"
#include "platform/host/clock.h"
#include "platform/host/run_loop.h"
#include "platform/ios/app/runtime.h"
#include "platform/ios/app/zr_app_controller.h"
#include "platform/ios/app/zr_app_descriptor.h"
#include "platform/ios/player/zr_player.h"
#include "player/display/s_object.h"
#include "player/swf/script_player.h"

namespace {

void BM_TapToClick(benchmark::State& state) {
  {
    LaunchedGame game;
    ZRAppController& controller = game.controller;
    SObject* root = controller.runtime()->rootScriptPlayer()->rootObject();
    auto* timeline = root != nullptr ? zemplar::DisplayObject::of(root) : nullptr;
    if (timeline == nullptr) {
      state.SkipWithError("the game made no main timeline");
    } else {
      auto& clicks = *reinterpret_cast<double*>(reinterpret_cast<char*>(timeline) +
                                                aot::clickgame::offset::clickgame_MainTimeline_Clicks);
      ZRPlayer* player = controller.player();
      for (auto _ : state) {
        // button_1 lies at (100, 250), 120 by 60 pixels.
        player->queueMouseEvent(ZRPlayer::_InputEvent::kMouseDown, 160, 280);
        player->queueMouseEvent(ZRPlayer::_InputEvent::kMouseUp, 160, 280);
        controller.playerTimerAction();
      }
      if (clicks != double(state.iterations())) state.SkipWithError("a tap missed the click listener");
      state.SetItemsProcessed(std::int64_t(state.iterations()));
    }
  }
}
BENCHMARK(BM_TapToClick);

}  // namespace
