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
  VirtualClock clock{10000 * 1000};
  ScopedHostClock useClock{clock};
  const zemplar::CompiledAbcInfo* blocks[1] = {&aot::clickgame::compiledAbcInfo};
  runtime::Runtime::setApplicationBlocks(blocks, 1);
  {
    ZRAppDescriptor descriptor{nullptr};
    RunLoop loop;
    ZRApplication application(loop);
    ZRAppController controller({"sprax"}, &descriptor);
    application.setDelegate(&controller);
    application.finishLaunching();
    loop.runOnce(0);
    controller.playerTimerAction();  // the first frame makes the main timeline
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
    application.terminate();
    application.setDelegate(nullptr);
  }
  runtime::Runtime::setApplicationBlocks(nullptr, 0);
}
BENCHMARK(BM_TapToClick);

}  // namespace
