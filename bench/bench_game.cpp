// bench/bench_game.cpp: BM_GameFrame, one frame tick of the carried game in
// the middle of a round on the virtual clock: the clock moves on by a frame
// (1/24 s), a tap on button_1 waits in the input queue, and one player-timer
// action runs the frame: the tap's mouse dispatch and click listener, the
// game's timers, its 10 ms timer setting the score field's text (which
// differs every frame, since every frame counts a click) and the render.
// Headless, the stage has no display context (sprax renders the whole
// stage only for a snapshot or its window), so here it gets one that keeps
// its pixels, as a stage view's does: the tick's render pass draws what
// changed into it, and it is presented. /software uses the platform's
// memory display context, /gl the OpenGL ES display context (Mesa's
// llvmpipe on the surfaceless EGL platform; presenting submits the
// renderbuffer, which is read back once at the end for a check of its
// pixels), finished every frame. The
// view's own present is kept off. When a round ends (ten seconds), Reset
// and a new first tap start the next one, outside the
// measured time. The budget for both: 24 frames a second at under 2% of one
// core, 0.83 ms of CPU a frame. Our own baseline: no peer runs this game.
#include <benchmark/benchmark.h>

#include <memory>

#include "api/display/display_object.h"
#include "clickgame/clickgame_offsets.h"
#include "clickgame/clickgame_tables.h"
#include "bench/launched_game.h"
#include "platform/host/clock.h"
#include "platform/host/core_animation.h"
#include "platform/host/eagl_context.h"
#include "platform/host/run_loop.h"
#include "platform/ios/app/platform_entry_guard.h"
#include "platform/ios/app/runtime.h"
#include "platform/ios/app/zr_app_controller.h"
#include "platform/ios/app/zr_app_descriptor.h"
#include "platform/ios/player/zr_player.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/script_player.h"
#include "render/gpu/core_graphics_display_context.h"
#include "render/gpu/opengles_display_context.h"
#include "render/gpu/render_view.h"

namespace {

constexpr std::int32_t kStageWidth = 320, kStageHeight = 480;
// button_1 and Reset lie at (100, 250) and (100, 350), 120 by 60 pixels.
constexpr float kButtonX = 160, kClickButtonY = 280, kResetButtonY = 380;

// The GL side of a stage view: the EAGL context and the stage layer's
// renderbuffer the display context draws into.
class GameRenderPlayer : public RenderPlayer {
 public:
  SRECT fullScreenSourceRect() const override { return {kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord}; }
  EAGLContext* eaglContext() const override { return eagl; }
  CALayer* stageViewLayer() const override { return layer; }
  EAGLContext* eagl = nullptr;
  CALayer* layer = nullptr;
};

class GameRenderView : public RenderView {
 public:
  RenderPlayer* renderPlayer() const override { return player; }
  bool isFullScreen() const override { return false; }
  void getMainScreenSize(std::int32_t& width, std::int32_t& height) const override {
    width = kStageWidth;
    height = kStageHeight;
  }
  RenderPlayer* player = nullptr;
};

enum class Target { kSoftware, kGl };

void gameFrame(benchmark::State& state, Target target) {
  std::unique_ptr<EAGLContext> eagl;
  if (target == Target::kGl) {
    eagl = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES1);
    if (eagl == nullptr || !EAGLContext::setCurrentContext(eagl.get())) {
      state.SkipWithError(("no OpenGL ES context: " + EAGLContext::lastError()).c_str());
      return;
    }
  }
  {
    LaunchedGame game;
    VirtualClock& clock = game.clock;
    ZRAppController& controller = game.controller;
    ZRPlayer* player = controller.player();
    DisplayList* stage = controller.runtime() != nullptr ? controller.runtime()->mainStage() : nullptr;
    SObject* root = controller.runtime() != nullptr ? controller.runtime()->rootScriptPlayer()->rootObject() : nullptr;
    auto* timeline = root != nullptr ? zemplar::DisplayObject::of(root) : nullptr;
    if (timeline == nullptr || stage == nullptr || stage->mainSurface() == nullptr) {
      state.SkipWithError("the game made no main timeline or stage");
    } else {
      auto& seconds = *reinterpret_cast<double*>(reinterpret_cast<char*>(timeline) +
                                                  aot::clickgame::offset::clickgame_MainTimeline_Min);
      // The frame's display context: memory, or GL over a stage layer of
      // the stage's size.
      GameRenderPlayer renderPlayer;
      GameRenderView view;
      CAEAGLLayer layer(kStageWidth, kStageHeight);
      renderPlayer.eagl = eagl.get();
      renderPlayer.layer = &layer;
      view.player = &renderPlayer;
      std::unique_ptr<DisplayContext> context;
      if (target == Target::kGl)
        context = std::make_unique<OpenGLESDisplayContext>(&view, kStageWidth, kStageHeight);
      else
        context = std::make_unique<ZRCoreGraphicsDisplayContext>(&view, kStageWidth, kStageHeight,
                                                                 kCanvasArgb32Premultiplied);
      DisplayContext* ownContext = stage->displayContext();
      const bool ready = context->restoreResources();
      if (ready) {
        player->m_renderSuppressed = 1;  // the view's present: this loop presents
        stage->setDisplayContext(context.get());
        stage->invalidateAll();
      }
      // Anything the tick left undrawn, then the frame shown.
      auto render = [&] {
        static_cast<void>(PlatformEntryGuard::run(player, [&] { stage->render(); }));
        context->present();
        if (target == Target::kGl) glFinish();
      };
      auto tap = [&](float y) {
        player->queueMouseEvent(ZRPlayer::_InputEvent::kMouseDown, kButtonX, y);
        player->queueMouseEvent(ZRPlayer::_InputEvent::kMouseUp, kButtonX, y);
      };
      if (!ready) {
        state.SkipWithError("the frame's target could not be made");
      } else {
        tap(kClickButtonY);  // the round's first tap starts its clock
        controller.playerTimerAction();
        render();
        std::int64_t frames = 0;
        for (auto _ : state) {
          // 1/24 s in whole microseconds: three frames make 125,000.
          clock.advanceMicroseconds(frames % 3 == 2 ? 41666 : 41667);
          tap(kClickButtonY);
          controller.playerTimerAction();
          render();
          ++frames;
          if (seconds >= 10) {
            state.PauseTiming();
            tap(kResetButtonY);
            controller.playerTimerAction();
            tap(kClickButtonY);
            controller.playerTimerAction();
            render();
            state.ResumeTiming();
          }
        }
        state.SetItemsProcessed(frames);
        // The GL frames show the game: button_1's blue face left of its label.
        // The stage layer reads the last frame back only for this check.
        if (target == Target::kGl) {
          layer.keepsPresentedPixels = true;
          context->present();
          const std::size_t at = std::size_t(280) * kStageWidth + 110;
          const std::uint32_t argb = at < layer.presentedPixels.size() ? layer.presentedPixels[at] : 0;
          if ((argb & 0xFF) < 200 || (argb >> 16 & 0xFF) > 100) state.SkipWithError("the GL frame does not show the game");
        }
      }
      if (ready) {
        player->m_renderSuppressed = 0;
        stage->setDisplayContext(ownContext);
        stage->invalidateAll();
      }
      context.reset();
    }
  }
  if (eagl != nullptr) EAGLContext::setCurrentContext(nullptr);
}

void BM_GameFrameSoftware(benchmark::State& state) { gameFrame(state, Target::kSoftware); }
void BM_GameFrameGl(benchmark::State& state) { gameFrame(state, Target::kGl); }

BENCHMARK(BM_GameFrameSoftware)->Name("BM_GameFrame/software")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameFrameGl)->Name("BM_GameFrame/gl")->Unit(benchmark::kMillisecond);

}  // namespace
