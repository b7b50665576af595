// tests/player/core/player_models_test_support.h: a player core together with
// a player object whose older script model is the one of older/, both on the
// core's collector, for the tests where values and calls cross between the
// two models. The older model's ScriptObject is a global name: files that
// include this take the ActionScript 3 names one by one.
#pragma once

#include <memory>

#include "older/older_model.h"
#include "platform/host/async_manager.h"
#include "player/core/core_player.h"
#include "tests/player/core/player_vm_test_support.h"

namespace player_models_test {

class ModelPlayer : public CorePlayer {
 public:
  ModelPlayer(ASyncManager& async, Vxgc::GC* gc, OlderScriptModel* model) : CorePlayer(async, gc, model) {}
  void requestFrame(TThreadWait*) override {}
  bool startPlatformTimer(std::int32_t, std::int32_t) override { return true; }
  void stopPlatformTimer() override {}
  void handleSXCommand(const char*) override {}
};

// The player core of PlayerCoreInstance with a player object over the model
// (made by the fixture's user, so it can be a subclass of Dud1Model).
class TwoModels {
 public:
  explicit TwoModels(OlderScriptModel* model) : player(std::make_unique<ModelPlayer>(async, p.gc, model)) {
    p.host.player = player.get();
  }
  ~TwoModels() {
    p.host.player = nullptr;
    player.reset();
  }
  TwoModels(const TwoModels&) = delete;
  TwoModels& operator=(const TwoModels&) = delete;

  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  ASyncManager async;
  std::unique_ptr<ModelPlayer> player;
};

}  // namespace player_models_test
