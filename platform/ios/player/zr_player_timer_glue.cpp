// platform/ios/player/zr_player_timer_glue.cpp: the play step on request and
// the network timer.
#include "platform/ios/player/zr_player_timer_glue.h"

#include "net/transport/socket/platform_socket.h"
#include "platform/host/clock.h"
#include "platform/host/host_application.h"
#include "platform/ios/player/zr_globals.h"
#include "platform/ios/player/zr_player.h"
#include "player/core/platform_sound_mix.h"
#include "player/core/player_entry_guard.h"

// Runs the player's work under PlayerEntryGuard: a full play step on request, or only the sockets
// from a repeating run loop timer. Starting, stopping and killing share the timer's id and loop,
// where id 0 means no timer; after killTimers a new start is refused. The destructor cancels the
// timer because its action captures this.
ZRPlayerTimerGlue::~ZRPlayerTimerGlue() { stopNetworkTimer(); }

bool ZRPlayerTimerGlue::startNetworkTimer() {
  if (m_networkTimer != 0 || m_didKillTimers) return m_networkTimer != 0;
  HostApplication* application = HostApplication::sharedApplication();
  if (application == nullptr) return false;
  m_loop = &application->runLoop();
  m_networkTimer = m_loop->addTimer(kNetworkTimerMs, true, [this] { doNetwork(); });
  return true;
}

void ZRPlayerTimerGlue::stopNetworkTimer() {
  if (m_networkTimer != 0 && m_loop != nullptr) m_loop->cancelTimer(m_networkTimer);
  m_networkTimer = 0;
  m_loop = nullptr;
}

void ZRPlayerTimerGlue::killTimers() {
  m_didKillTimers = true;
  stopNetworkTimer();
}

void ZRPlayerTimerGlue::doPlay() {
  if (m_didKillTimers) return;
  static_cast<void>(PlayerEntryGuard::run(&m_player, [this] {
    // Read before the work and stored after it, so the stamp is the time at which the latest
    // completed step began.
    const std::int64_t now = std::int64_t(getMillisecondClock());
    // Input goes first so that the play step below already works with it.
    m_player.dispatchInputEvents();
    m_player.doPlay();
    m_player.notifyStageViewLoaded();
    if (ASyncManager* manager = m_player.m_globals.core().m_asyncManager) serviceSockets(*manager, &m_player);
    serviceSoundOutput(m_player.m_globals.core().getSoundMix());
    m_lastDoPlayTimerStamp = now;
  }));
}

void ZRPlayerTimerGlue::doNetwork() {
  if (m_networkTimer == 0 || m_didKillTimers) return;
  static_cast<void>(PlayerEntryGuard::run(&m_player, [this] {
    if (ASyncManager* manager = m_player.m_globals.core().m_asyncManager) serviceSockets(*manager, &m_player);
  }));
}
