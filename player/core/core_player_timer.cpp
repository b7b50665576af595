// player/core/core_player_timer.cpp: the player's clock. Frames are driven by
// the platform's repeating timer or by the player's own timer thread, which
// sleeps until the next frame or the next event and then asks the player
// thread for a frame, never running one itself. Here: starting, stopping,
// suspending and pausing that timer, the thread's body, the time of the next
// event that must wake it (network, a sound's wake time, short intervals,
// local connections), the sound threads' stamps and the finished-sound list.
#include <cmath>

#include "gc/arm_numeric.h"
#include "platform/host/clock.h"
#include "platform/host/worker_thread.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/interval_manager.h"
#include "player/core/player_entry_guard.h"

namespace {

double timerClockNow() { return double(getMillisecondClock()); }

// Intervals and local connections never wake the player faster than this
// after a frame.
constexpr double kMinEventGapMs = 16.6666;
// An idle thread's wait when the platform drives frames.
constexpr double kIdleWaitMs = 1000.0;
// The longest wait while the thread drives frames, and the slice it waits
// for a requested frame.
constexpr double kMaxDriveWaitMs = 100.0;
constexpr std::int64_t kFrameDoneSliceMs = 100;

// A zero-time test of the wait (consuming a pending signal) followed by a
// signal when none was pending: a waiter wakes, and no signal piles up.
void timerWakeWait(TThreadWait* wait) {
  if (wait != nullptr && wait->wait(0)) wait->signal();
}

}  // namespace

// What the timer thread starts with: the player and its own references to
// the two waits.
struct CorePlayer::TimerThreadStart {
  CorePlayer* player;
  std::shared_ptr<TThreadWait> timerWait;
  std::shared_ptr<TThreadWait> frameDoneWait;
};

namespace {

}  // namespace

// ---- starting and stopping ----

bool CorePlayer::restartFrameTimer() {
  if (!m_timerRunning) return false;
  const double delay = std::nearbyint(rootFrameInterval());
  m_frameDelay = delay < 1 ? 1 : vmpi::armToInt32(delay);
  m_nextFrameTime.store(0);
  if (!usesTimerThread()) return startPlatformTimer(m_frameDelay, 400);
  startFrameTimerThread();
  if (m_timerThread == nullptr) return startPlatformTimer(m_frameDelay, 400);
  m_timerThreadDrives.store(true);
  m_nextFrameTime.store(timerClockNow());
  computeNextEventTime();
  timerWakeWait(m_frameDoneWait.get());
  timerWakeWait(m_timerWait.get());
  return true;
}

void CorePlayer::stopFrameTimer() {
  if (!usesTimerThread() || m_timerThread == nullptr || m_frameDoneWait == nullptr) {
    stopPlatformTimer();
    return;
  }
  const bool signalled = !m_frameDoneWait->wait(0);
  m_timerThreadDrives.store(false);
  // A thread waiting for a requested frame wakes and sees it must stop.
  if (!signalled) m_frameDoneWait->signal();
}

double CorePlayer::startPlaying() {
  if (m_started) return 1;
  m_timerRunning = true;
  if (!restartFrameTimer()) {
    m_timerRunning = false;
    return 0;
  }
  m_started = true;
  m_playing = true;
  const double now = timerClockNow();
  m_nextFrameTime.store(now);
  m_firstFrameCounter = 8;
  m_firstFrameWord = 0;
  m_firstFrameDue = now + 500;
  return now + 500;
}

void CorePlayer::suspendPlayback() {
  if (m_suspendCount == 0 && m_dudCore != nullptr) {
    m_dudCore->suspendWatchdog();
    stopFrameTimer();
  }
  ++m_suspendCount;
}

void CorePlayer::endSuspension() {
  if (m_suspendCount <= 0) return;
  if (--m_suspendCount == 0 && m_dudCore != nullptr) {
    static_cast<void>(restartFrameTimer());
    m_dudCore->resumeWatchdog();
  }
}

// The player's sounds live in the globals' sound mix: without a mixer there
// is nothing to pause or resume.
void CorePlayer::pause() {
  if (m_globals != nullptr && m_globals->getSoundMix() != nullptr) services().pausePlayerSounds();
  if (m_globals != nullptr)
    m_globals->log(2, "Player paused [%s]\r\n", getMovieFileName().c_str());
  m_paused = true;
  m_soundPaused.store(true, std::memory_order_relaxed);
}

void CorePlayer::resume() {
  if (!m_paused) return;
  m_paused = false;
  m_soundPaused.store(false, std::memory_order_relaxed);
  static_cast<void>(restartFrameTimer());
  if (m_globals != nullptr && m_globals->getSoundMix() != nullptr) services().resumePlayerSounds();
  if (m_globals != nullptr)
    m_globals->log(2, "Player resumed [%s]\r\n", getMovieFileName().c_str());
}

void CorePlayer::stopAllSounds() { services().stopPlayerSounds(); }

// ---- the sound threads' side ----

void CorePlayer::wakeTimerThread() {
  m_nextEventTime.store(timerClockNow());
  if (m_timerWait != nullptr) m_timerWait->signal();
}

void CorePlayer::noteSoundActivity() {
  const double now = timerClockNow();
  double seen = m_lastSoundActivity.load();
  while (seen < now && !m_lastSoundActivity.compare_exchange_weak(seen, now)) {
  }
}

void CorePlayer::noteSoundEventTime(double time) {
  double seen = m_earliestSoundEvent.load();
  while ((seen < 0 || time < seen) && !m_earliestSoundEvent.compare_exchange_weak(seen, time)) {
  }
}

SoundXform CorePlayer::soundTransform() const {
  std::lock_guard<std::mutex> hold(m_soundXformLock);
  return m_soundXform;
}

void CorePlayer::setSoundTransform(const SoundXform& transform) {
  std::lock_guard<std::mutex> hold(m_soundXformLock);
  m_soundXform = transform;
}

void CorePlayer::noteSoundEnded() {
  noteSoundActivity();
  wakeTimerThread();
}

void CorePlayer::adjustDecompressorCount(bool more) { m_soundDecompressors.fetch_add(more ? 1 : -1); }

void CorePlayer::queueFinishedSound(void* channel) {
  CriticalSectionScope guard(m_lock);
  m_finishedSounds.push_back(channel);
}

void* CorePlayer::takeFinishedSound() {
  CriticalSectionScope guard(m_lock);
  if (m_finishedSounds.empty()) return nullptr;
  void* channel = m_finishedSounds.back();
  m_finishedSounds.pop_back();
  return channel;
}

// ---- the next event ----

void CorePlayer::computeNextEventTime() {
  m_nextEventTime.store(kNoEventTime);
  if (m_closing) return;
  m_usesEventTimes.store(usesEventTimes());
  if (!m_usesEventTimes.load()) return;
  const double now = timerClockNow();
  const double lastFrame = double(m_lastFrameTick.load());
  double next = kNoEventTime;
  {
    CriticalSectionScope guard(m_lock);
    next = std::min(next, services().nextNetworkEventTime());
  }
  const double wake = m_earliestSoundEvent.load();
  if (wake > 0) {
    next = std::min(next, wake);
    if (wake >= now) m_earliestSoundEvent.store(-1.0);
  }
  if (m_lockedIntervalMode) {
    CriticalSectionScope guard(m_lock);
    double due = m_intervalMgr->nextFireTime(nullptr);
    if (due != kNoEventTime && due < lastFrame + kMinEventGapMs) due = lastFrame + kMinEventGapMs;
    next = std::min(next, due);
  } else {
    next = std::min(next, m_intervalMgr->nextFireTime(nullptr));
  }
  if ((services().localConnectionsNeedPolling(now) || localConnectionsActive(now)) &&
      now - std::min(m_nextFrameTime.load(), next) > kMinEventGapMs)
    next = std::min(next, now + kMinEventGapMs);
  if (next <= lastFrame) next = now + kMinEventGapMs;
  m_nextEventTime.store(next);
  if (next < m_nextFrameTime.load() && m_timerWait != nullptr) m_timerWait->signal();
}

// ---- the timer thread ----

// The thread starts with the first frame timer, once the platform player is
// fully built: its body calls the platform's virtual operations.
void CorePlayer::startFrameTimerThread() {
  if (m_timerThread != nullptr || m_timerWait == nullptr || m_frameDoneWait == nullptr) return;
  m_stopTimerThread.store(false);
  m_timerThread = std::make_unique<TSafeThread>(kFrameTimerThreadType);
  auto* start = new TimerThreadStart{this, m_timerWait, m_frameDoneWait};
  if (m_timerThread->start(&CorePlayer::frameTimerThreadBody, start) != 0) {
    delete start;
    m_timerThread.reset();
  }
}

bool CorePlayer::stopTimerThreadWithin(std::int64_t timeoutMs) {
  if (m_timerThread == nullptr) return true;
  m_stopTimerThread.store(true);
  if (m_timerWait != nullptr) m_timerWait->signal();
  if (m_frameDoneWait != nullptr) m_frameDoneWait->signal();
  const bool stopped = m_timerThread->stopWithinRealTime(timeoutMs);
  if (stopped)
    m_timerThread.reset();
  else
    m_lingeringTimerThread = std::move(m_timerThread);
  return stopped;
}

void CorePlayer::stopFrameTimerThread() {
  // The body refers to this player, so it must have returned before the
  // player goes; once signalled it returns within one of its waits.
  static_cast<void>(stopTimerThreadWithin(10000));
  if (m_lingeringTimerThread != nullptr) {
    static_cast<void>(m_lingeringTimerThread->stopWithinRealTime(10000));
    m_lingeringTimerThread.reset();
  }
}

void CorePlayer::frameTimerThreadBody(void* start) {
  std::unique_ptr<TimerThreadStart> owned(static_cast<TimerThreadStart*>(start));
  owned->player->frameTimerThread(*owned->timerWait, *owned->frameDoneWait);
}

double CorePlayer::frameTimerWait() {
  const double now = timerClockNow();
  const double nextFrame = m_nextFrameTime.load();
  const double nextEvent = m_nextEventTime.load();
  double wait = nextFrame > nextEvent ? nextEvent - now : nextFrame - now + 1.0;
  // An event time is used once.
  if (nextEvent > double(m_lastFrameTick.load())) m_nextEventTime.store(kNoEventTime);
  if (!(wait <= kMaxDriveWaitMs)) wait = kMaxDriveWaitMs;  // NaN too
  if (!m_timerThreadDrives.load()) wait = kIdleWaitMs;
  if (!m_usesEventTimes.load() && now - m_lastSoundActivity.load() >= 500 &&
      now - m_lastSoundActivity2.load() >= 500)
    wait = std::max(wait, services().isPlayerSoundPlaying() ? 100.0 : 500.0);
  return wait;
}

// The waits are the thread's own references (the player may drop its
// pointers at close while the body still runs).
void CorePlayer::frameTimerThread(TThreadWait& timerWait, TThreadWait& frameDoneWait) {
  if (m_timerThreadDrives.load()) {
    requestFrame(&frameDoneWait);
    timerWait.reset();
  }
  timerThreadStarted(rootFrameInterval());
  for (;;) {
    if (m_stopTimerThread.load()) break;
    const double wait = frameTimerWait();
    if (wait > 0) {
      static_cast<void>(willSleep(wait));
      // A signal (a sound needs the player, the timer restarted, the player
      // stops) ends the sleep early: the wait is computed afresh.
      if (!timerWait.wait(std::int64_t(std::lrint(wait)))) continue;
      if (m_stopTimerThread.load()) break;
    }
    if (!m_timerThreadDrives.load()) continue;
    m_frameRequestTime.store(timerClockNow());
    requestFrame(&frameDoneWait);
    while (!m_stopTimerThread.load() && m_timerThreadDrives.load()) {
      if (frameDoneWait.wait(kFrameDoneSliceMs)) break;
      // A signal of a frame that ended before this request is not its answer.
      if (m_frameDoneTime.load() >= m_frameRequestTime.load()) break;
    }
    timerWait.reset();
  }
  timerThreadExiting();
}

void CorePlayer::setApplicationActive(bool active) {
  static_cast<void>(PlayerEntryGuard::run(this, [this, active] {
    if (m_dudCore != nullptr) m_dudCore->applicationActivation(active);
  }));
}
