// platform/ios/player/zr_player_timer_glue.h: ZRPlayerTimerGlue, the
// player's link to the main run loop: one play step on request (what the
// core's requestPlay runs) and the network timer that services the player's
// sockets every quarter of a second. Once killTimers has run (the player's
// shutdown sends it first) every play request and timer action does nothing.
// Main thread only.
#pragma once
#include <cstdint>

#include "platform/host/run_loop.h"

class ZRPlayer;

class ZRPlayerTimerGlue {
 public:
  static constexpr std::int32_t kNetworkTimerMs = 250;

  explicit ZRPlayerTimerGlue(ZRPlayer& player) : m_player(player) {}
  ~ZRPlayerTimerGlue();
  ZRPlayerTimerGlue(const ZRPlayerTimerGlue&) = delete;
  ZRPlayerTimerGlue& operator=(const ZRPlayerTimerGlue&) = delete;

  // Installs the repeating network timer on the shared application's run
  // loop (false without one); a running timer is kept.
  bool startNetworkTimer();
  void stopNetworkTimer();
  [[nodiscard]] bool isNetworkTimerRunning() const { return m_networkTimer != 0; }
  // Ignores every later request and stops the timer.
  void killTimers();
  [[nodiscard]] bool didKillTimers() const { return m_didKillTimers; }

  // One play step under the player's entry: queued input to the view, the
  // core's play step, the stage view's one load notice, the sockets, the
  // sound mixer's output queue.
  void doPlay();
  // The network timer's action: the sockets, under the player's entry.
  void doNetwork();
  // The millisecond clock at the end of the last play step (0 before one).
  [[nodiscard]] std::int64_t lastDoPlayTimerStamp() const { return m_lastDoPlayTimerStamp; }

 private:
  ZRPlayer& m_player;
  RunLoop* m_loop = nullptr;  // the network timer's
  RunLoop::TimerId m_networkTimer = 0;
  std::int64_t m_lastDoPlayTimerStamp = 0;
  bool m_didKillTimers = false;
};
