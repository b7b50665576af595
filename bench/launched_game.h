// bench/launched_game.h: the carried game launched as the application does
// it, on a virtual clock standing at 10 s, with its first frame played (the
// frame makes the main timeline); taken down as the application ends.
#pragma once

#include "clickgame/clickgame_tables.h"
#include "platform/host/clock.h"
#include "platform/host/run_loop.h"
#include "platform/ios/app/runtime.h"
#include "platform/ios/app/zr_app_controller.h"
#include "platform/ios/app/zr_app_descriptor.h"

class LaunchedGame {
 public:
  LaunchedGame() {
    application.setDelegate(&controller);
    application.finishLaunching();
    loop.runOnce(0);
    controller.playerTimerAction();
  }
  ~LaunchedGame() {
    application.terminate();
    application.setDelegate(nullptr);
  }
  LaunchedGame(const LaunchedGame&) = delete;
  LaunchedGame& operator=(const LaunchedGame&) = delete;

  VirtualClock clock{10000 * 1000};

 private:
  // The game's compiled blocks are the application's for the launch's life.
  struct Blocks {
    Blocks() { runtime::Runtime::setApplicationBlocks(blocks, 1); }
    ~Blocks() { runtime::Runtime::setApplicationBlocks(nullptr, 0); }
    const zemplar::CompiledAbcInfo* blocks[1] = {&aot::clickgame::compiledAbcInfo};
  };
  ScopedHostClock m_useClock{clock};
  Blocks m_blocks;
  ZRAppDescriptor m_descriptor{nullptr};
  RunLoop loop;

 public:
  ZRApplication application{loop};
  ZRAppController controller{{"sprax"}, &m_descriptor};
};
