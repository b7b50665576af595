// tests/player/swf/headless_player.h: a player without a platform for
// benchmarks and fuzz targets (no timer, no host commands), run inside its
// own collector under a virtual clock, and action-queue rules under which
// every timeline runs in one context that may access everything, so queued
// actions are seen without a security layer. No test framework needed.
#pragma once

#include <cstdint>

#include "gc/enter_frame.h"
#include "gc/gc.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "platform/host/async_manager.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/swf/action_list.h"

class HeadlessPlayer : public CorePlayer {
 public:
  using CorePlayer::CorePlayer;
  void requestFrame(TThreadWait*) override {}
  bool startPlatformTimer(std::int32_t, std::int32_t) override { return true; }
  void stopPlatformTimer() override {}
  void handleSXCommand(const char*) override {}
};

// A headless player whose frames are never timed by a thread of its own.
class TimerlessPlayer final : public HeadlessPlayer {
 public:
  using HeadlessPlayer::HeadlessPlayer;
  ~TimerlessPlayer() override { stopFrameTimerThread(); }
  [[nodiscard]] bool usesTimerThread() const override { return false; }
};

class OpenSecurityContext : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
};

class OpenQueueRules : public ActionQueueRules {
 public:
  const ScriptSecurityContext* contextOfTarget(ScriptThread&) override { return &context; }
  OpenSecurityContext context;
};

// Runs body(player, clock) with a new collector entered (the process heap is
// made on first use) and a player of type Player made in it; both go
// afterwards.
template <typename Player = HeadlessPlayer, typename Body>
void runHeadlessPlayer(Body body) {
  if (Vxgc::GCHeap::getInstance() == nullptr) {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
  }
  Vxgc::EnterFrame frame;
  auto* gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
  {
    Vxgc::GCAutoEnter enter(gc);
    VirtualClock clock(1000000000);
    ScopedHostClock useClock(clock);
    ASyncManager async;
    auto* player = new Player(async, gc);
    body(*player, clock);
    delete player;
  }
  delete gc;
}
