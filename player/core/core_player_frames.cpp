// player/core/core_player_frames.cpp: the play entry and the frame cycle. Each
// tick of the platform's timer enters here: the entry guards, the frame-due
// decision (clock, or the streaming sound with its lag corrector), the frames
// with everything that happens once per frame in the player, the services
// that follow them, the render, and the frame-timer thread's hand-shake.
#include <cmath>

#include "gc/arm_numeric.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "platform/host/clock.h"
#include "platform/host/worker_thread.h"
#include "player/core/core_player.h"
#include "player/core/shader_job_service.h"
#include "player/core/url_stream.h"
#include "player/core/interval_manager.h"
#include "player/core/profiler.h"
#include "player/core/script_security_context.h"

namespace {

std::int64_t frameCycleClockNow() { return getMillisecondClock(); }

// round(): to nearest, ties to even.
double frameCycleRounded(double ms) { return std::nearbyint(ms); }

// The frame step's rule for a frame due at `next` when the clock reads `now`:
// more than two intervals off either way, the schedule restarts at the clock
// instead of running a burst of catch-up frames or waiting long.
double frameCycleRebased(double next, std::int64_t now, double interval) {
  const double clock = double(now);
  if (clock > next + 2 * interval || clock < next - 2 * interval) return clock;
  return next;
}

}  // namespace

// ---- the play entry ----

void CorePlayer::doPlay() {
  if (isHeapAborting()) {
    abortPlayer();
    return;
  }
  if (Vxgc::GCHeap::refusesEntry()) return;
  Vxgc::EnterFrame frame;
  // A heap abort ends the cycle here; the frame closes on the way out.
  static_cast<void>(frame.run([this] { playCycle(); }));
}

void CorePlayer::playCycle() {
  Vxgc::GCAutoEnter enter(m_gc);
  enterPlayerHook();
  m_asyncManager->beginPlayerFrame();
  // The busy counter and the hook are undone on every way out, or the
  // message pump would wait for this player for ever.
  struct CycleScope {
    CorePlayer& player;
    ~CycleScope() {
      player.m_inFrame = false;
      player.m_asyncManager->endPlayerFrame();
      player.leavePlayerHook();
    }
  } scope{*this};

  m_inFrame = true;
  if (canEnterFrame()) {
    markFrame(FrameMark::kFrameStart);
    if (isFrameDue() && runFrames()) {
      renderViews();
      markFrame(FrameMark::kFrameEnd);
      updateAdaptiveQuality();
      services().updateAdaptiveQuality();
    } else {
      markFrame(FrameMark::kFrameEnd);
    }
  } else if (!m_paused) {
    // The services between frames run while frames cannot.
    static_cast<void>(isFrameDue());
  }
  // A selection dragged outside its text field scrolls it on every tick.
  if (!m_paused)
    forEachDisplayList(m_displayListManager, [](CoreDisplayList& displayList) { displayList.tickTextFocus(); });
  m_inFrame = false;

  if (m_timerThreadDrives.load()) {
    computeNextEventTime();
    m_frameDoneTime.store(double(frameCycleClockNow()));
    if (m_frameDoneWait != nullptr) m_frameDoneWait->signal();
  }
}

// ---- the frame-due decision ----

bool CorePlayer::checkCorruptContentQuit() {
  if (m_dudCore != nullptr && m_dudCore->inUncaughtExceptionHandler()) return m_corruptContent;
  if (!m_corruptContent) return false;
  if (m_quitSent) return true;
  m_quitSent = true;
  handleSXCommand(kQuitCommand);
  resetPlayer(false);
  return m_corruptContent;
}

bool CorePlayer::isFrameDue() {
  if (checkCorruptContentQuit()) return false;
  services().serviceSockets();
  if (m_suspendCount > 0) {
    // While suspended, a third of a frame keeps the platform responsive.
    m_asyncManager->processMessages(std::int64_t(vmpi::armToInt32(rootFrameInterval() * 0.33)));
    m_asyncManager->cleanup(this);
  }

  Vxgc::GCWeakRef*& clickTarget = lastClickTarget();
  if (m_lastClickClock != 0 && clickTarget != nullptr && clickTarget->get() != nullptr &&
      frameCycleClockNow() - m_lastClickClock > 500) {
    m_lastClickClock = 0;
    clickTarget = nullptr;
  }

  m_frameClock = frameCycleClockNow();
  m_soundSyncThread = nullptr;
  m_framesToRun = m_paused ? 0 : 1;

  const bool due = decideFrame();
  // The do-actions scope closes at every return of the decision.
  pollActionsBeforeFrame();
  return due;
}

bool CorePlayer::decideFrame() {
  if (m_shaderJobManager != nullptr) m_shaderJobManager->poll();
  services().serviceShaderJobs();
  services().serviceNetConnectionIO();
  const double nextFrameTime = frameCycleRounded(m_nextFrameTime.load());
  if (services().serviceNetConnections() && double(m_frameClock) < nextFrameTime) {
    // Video advances at its own rate between frames.
    forEachDisplayList(m_displayListManager, [](CoreDisplayList& displayList) {
      if (displayList.hasView()) displayList.updateView();
    });
  }
  services().serviceLocalConnections();
  pumpLocalConnections();
  if (m_xmlSocketRecords != nullptr) m_xmlSocketRecords->sweep();
  services().serviceFileReferences();
  if (m_fileReferences != nullptr) m_fileReferences->poll();
  if (m_sharedObjects != nullptr) m_sharedObjects->service();

  StreamSoundSync sync;
  if (!m_paused && services().serviceSoundMixer() && m_movies != nullptr && m_movies->findStreamSoundSync(sync)) {
    m_framesToRun = sync.framePosition - sync.currentFrame;
    if (getSwfVersion() > 5) {
      const std::int32_t lag = vmpi::armToInt32(double(m_frameClock) - nextFrameTime);
      m_framesToRun +=
          m_soundLag.correct(lag, rootFrameInterval(), streamSoundDurationMs(sync.sampleCount, sync.rateCode));
    }
    m_soundSyncThread = sync.timeline;
    if (m_framesToRun > 0) return true;
    // Wake when the sound reaches the next frame.
    if (m_timerThreadDrives.load()) m_nextFrameTime.store(double(m_frameClock + sync.timeInFrameMs));
    return false;
  }

  if (double(m_frameClock) >= nextFrameTime) return true;
  m_intervalMgr->fireFastIntervals();
  deliverSoundCompletions();
  return false;
}

// ---- the frame step ----

bool CorePlayer::runFrames() {
  adaptFrameRate();

  m_frameStartClock = m_frameClock;
  m_lastFrameTick.store(m_frameClock);
  const double interval = rootFrameInterval();
  const std::int32_t frames = m_framesToRun;
  m_nextFrameTime.store(frameCycleRebased(m_nextFrameTime.load() + frames * interval, m_frameClock, interval));

  services().stampBitmapCacheFrame();
  // The glyph caches keep 32-bit times.
  const std::int64_t agedBefore = m_frameClock - 30000;
  services().ageGlyphCaches(std::int32_t(m_frameClock), agedBefore < 0 ? 0 : std::int32_t(agedBefore));

  if (frames > 1) m_skippedFrames += frames - 1;
  m_frameCount += frames;
  m_statsFrames += frames;

  while (m_framesToRun > 0) {
    --m_framesToRun;
    runOneFrame();
  }

  services().serviceSharedObjects();
  // The remoting calls of the frame leave together, one request per
  // connection.
  for (RemotingConnection* connection = m_netConnections; connection != nullptr;
       connection = connection->m_nextInPlayer) {
    connection->sendQueuedCalls();
  }
  services().serviceRemoting();
  services().deliverAsyncResults();
  services().processURLRequests();
  processURLRequests(false);
  services().servicePolicyFiles();
  refreshBoundTextFields();
  reevaluateMouse();
  // A runaway call aborts scripts for the rest of its frame only.
  m_scriptsAborted = false;
  return true;
}

void CorePlayer::runOneFrame() {
  if (m_movies != nullptr) m_movies->advanceTimelines(m_soundSyncThread);
  if (m_eventFlagsDirty) {
    m_eventFlagsDirty = false;
    if (m_movies != nullptr) m_movies->refreshClipEventMasks();
  }
  if (m_dudCore != nullptr) {
    forEachDisplayList(m_displayListManager,
                       [this](CoreDisplayList& displayList) { m_dudCore->dispatchEnterFrame(displayList); });
  }
  frameHook();
  m_intervalMgr->fireIntervals();
  deliverSoundCompletions();
  if (m_movies != nullptr) m_movies->joinActionLists();
  notifyDoActionsManager(false);
  markFrame(FrameMark::kScriptsStart);
  if (m_dudCore != nullptr) m_dudCore->executeQueued();
  if (m_movies != nullptr) m_movies->sendLoadInits();
  markFrame(FrameMark::kScriptsEnd);
  // Streams scripts loaded during the frame start now, outside any script.
  flushURLStreamQueue(m_urlStreamQueue, false);
}

void CorePlayer::markFrame(FrameMark mark) {
  Profiler& recorder = *m_profiler;
  if (!recorder.mFrameProfilingOn) return;
  if (m_currentSecurityContext != nullptr && m_currentSecurityContext->isExactDomainFlagSet()) return;
  const bool scripts = mark == FrameMark::kScriptsStart || mark == FrameMark::kScriptsEnd;
  if (scripts && m_buildingGlobals) return;
  const std::uint64_t now = getMicrosecondClock();
  switch (mark) {
    case FrameMark::kFrameStart: return recorder.recordFrameStart(now);
    case FrameMark::kFrameEnd: return recorder.recordFrameEnd(now);
    case FrameMark::kScriptsStart: return recorder.recordScriptsStart(now);
    case FrameMark::kScriptsEnd: return recorder.recordScriptsEnd(now);
  }
}

void CorePlayer::notifyDoActionsManager(bool) {
  if (m_movies != nullptr) m_movies->runQueuedActions();
  runDoLaterQueue();
}

// Objects that moved under a pointer held pressed still get their pointer
// events: the last position is sent again after the frames.
void CorePlayer::reevaluateMouse() {
  forEachDisplayList(m_displayListManager, [this](CoreDisplayList& displayList) {
    if (!displayList.hasView() || displayList.isRenderTargetBusy()) return;
    if (displayList.hasCapture() || m_mouseHold || m_buttonPressState != 1 || m_mouseDisplayList != &displayList)
      return;
    displayList.updateCursor(m_lastMousePos.x, m_lastMousePos.y);
    services().sendMouseMove(displayList, m_lastMousePos.x, m_lastMousePos.y);
  });
}

void CorePlayer::pumpLocalConnections() {
  for (int scope : {kSharedScope, kPerUserScope}) {
    // A pump may run script that makes the other scope's manager.
    if (LocalConnectionPump* manager = m_localConnectionManagers[scope].get()) manager->process();
  }
}

bool CorePlayer::localConnectionsActive(double now) const {
  constexpr double kRecentActivityMs = 500;
  bool any = false;
  for (const auto& manager : m_localConnectionManagers) {
    if (manager == nullptr) continue;
    if (manager->hasListeners()) return true;
    any = true;
  }
  return any && now - m_lastLocalConnectionActivity < kRecentActivityMs;
}
