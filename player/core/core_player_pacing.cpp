// player/core/core_player_pacing.cpp: the player services around one frame:
// whether a frame may run at all, the adaptive render rate that lets a slow
// device render fewer frames than it advances, the render of every view, and
// the optional frame statistics of the core log. Player thread only, inside
// the play step's collector frame.
//
// The frame start time of these rules is m_frameClock (the clock of the
// frame-due decision); the previous frame's start is m_frameStartClock until
// the frame step moves it on.
#include <cmath>
#include <cstdio>
#include <string>

#include "gc/gc_heap.h"
#include "gc/vmpi_memory.h"
#include "platform/host/clock.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/player_view.h"
#include "player/core/profiler.h"
#include "player/core/player_window.h"

namespace {

std::int64_t pacingClockNow() { return getMillisecondClock(); }

// Samples above this are stalls, never averaged.
constexpr std::uint32_t kPacingMaxSampleMs = RunningAverage::kMaxSampleMs;

}  // namespace

// ---- admission ----

bool CorePlayer::canEnterFrame() {
  // Any one of these holds refuses the frame. A non-zero call depth is among them, so a frame
  // never starts inside a call that is still counted.
  if (m_paused || m_suspendCount > 0 || !m_hasContent || m_callDepth != 0) return false;
  if (m_blockingDepth > 0 || m_modalHold || m_frameHold != 0) return false;
  // Reached only when no hold applies, so a refused frame leaves the purge pending for a later
  // one. The cached drawings are released before the collection is requested.
  if (m_purgePending) {
    runPendingPurge();
    m_purgePending = false;
    services().collectAtSoftLimit();
  }
  return true;
}

void CorePlayer::runPendingPurge() {
  forEachDisplayList(m_displayListManager, [](CoreDisplayList& displayList) { displayList.releaseCachedDrawings(); });
}

void CorePlayer::pollActionsBeforeFrame() {
  if (getSwfVersion() >= 6) notifyDoActionsManager(false);
}

// ---- adaptive render rate ----

void CorePlayer::adaptFrameRate() {
  // An interval of 0 makes renderViews render every frame, since the elapsed time is not below 0
  // while the clock runs forward.
  if (m_globals == nullptr || !m_globals->m_adaptRateEnable) {
    m_renderInterval = 0;
    return;
  }
  // This must run before the frame step moves m_frameStartClock on, or the gap would be 0. The
  // unsigned cast turns a negative gap into a very large number, which the limit then drops.
  const auto gap = std::uint32_t(m_frameClock - m_frameStartClock);
  if (gap <= kPacingMaxSampleMs) m_frameIntervals.add(gap);
  if (m_framesToRun > 1) {
    // Frames are behind: render every one until they catch up.
    m_renderInterval = 0;
    // Divisor 8 with interval 0 is the state of full rendering: eight renders for every eight
    // frames.
    m_renderDivisor = 8;
    return;
  }
  // The rate is reconsidered at most about twice a second, which keeps it from changing on every
  // frame.
  if (m_frameClock <= m_nextRateCheck) return;
  m_nextRateCheck = m_frameClock + 500;

  const std::uint32_t avgInterval = m_frameIntervals.sum / 8;
  const auto frameMs = std::int32_t(std::lrint(rootFrameInterval()));
  const std::int32_t minInterval = std::max(frameMs, m_globals->m_adaptRateMax);
  // While every frame is rendered, nothing changes until the average interval exceeds the trigger.
  // Once an interval is set, the check goes on so that the rate can rise again.
  if (m_renderInterval == 0 && std::int32_t(avgInterval) <= m_globals->m_adaptRateTrigger) return;

  const auto avgRender = std::int32_t(m_renderTimes.sum / 8);
  const auto avgWork = std::int32_t(m_workTimes.sum / 8);
  // Predicted time for eight frames of work plus n renders. Zero average work counts as 1 ms per
  // frame. With work 5 and render 20, eight renders predict 40 + 160 = 200 ms and four predict 120
  // ms.
  const std::int32_t work8 = avgWork == 0 ? 8 : 8 * avgWork;
  auto predicted = [&](std::int32_t n) { return work8 + n * avgRender; };
  std::int32_t n = 8;
  std::int32_t t = predicted(8);
  // Drops renders until the time per render, t / n, reaches the minimum, but keeps at least one
  // and never lets the predicted frame time fall below minInterval. With the figures above, a
  // minimum of 30 and a minInterval of 15, n falls from 8 to 4, where 120 / 4 = 30.
  while (t / n < m_globals->m_adaptRateMinRender) {
    if (n - 1 <= 0 || minInterval > predicted(n - 1) / 8) break;
    --n;
    t = predicted(n);
  }

  const auto measured = std::int32_t(8 * avgInterval);
  // Rendering less must be predicted to save over a quarter of the measured time. At an average
  // interval of 25 ms, eight frames take 200 ms; a prediction of 120 saves 80, more than 50, so
  // the interval becomes 30 and the divisor 4.
  if (n < 8 && measured - t > measured / 4) {
    m_renderInterval = t / n;
    m_renderDivisor = std::int16_t(n);
  } else if (n > m_renderDivisor) {
    // A rise in n is taken without the saving test, and n == 8 returns to rendering every frame.
    m_renderInterval = n == 8 ? 0 : t / n;
    m_renderDivisor = std::int16_t(n);
  } else {
    m_renderDivisor = std::int16_t(n);
  }
}

// ---- rendering ----

void CorePlayer::renderViews() {
  const std::int64_t now = pacingClockNow();
  m_renderStartTime = now;
  // With an interval of 30, a frame that comes 20 ms after the last render is skipped and counted.
  if (now - m_lastRenderTime < m_renderInterval) {
    ++m_statsSkips;
    ++m_skippedFrames;
  } else {
    m_lastRenderTime = now;
    Profiler& recorder = *m_profiler;
    if (recorder.mRendererProfilingOn) recorder.recordRenderStart(getMicrosecondClock());
    forEachDisplayList(m_displayListManager, [](CoreDisplayList& displayList) {
      if (coreplayer::View* view = displayList.coreView()) {
        // The return ends only this display list's turn; the others are still visited.
        if (view->window() != nullptr && view->window()->isDrawingSuspended()) return;
        view->updateAndRender();
        return;
      }
      // A stage shown by the platform's own view renders itself.
      if (displayList.hasView() && !displayList.isRenderTargetBusy()) displayList.render();
    });
    if (recorder.mRendererProfilingOn) recorder.recordRenderEnd(getMicrosecondClock());
    const auto spent = std::uint32_t(pacingClockNow() - m_renderStartTime);
    if (spent <= kPacingMaxSampleMs) m_renderTimes.add(spent);
  }
  // Uses the time taken before rendering, so the sample covers frame start to render start and is
  // recorded for skipped frames too.
  const auto work = std::uint32_t(now - m_frameClock);
  if (work <= kPacingMaxSampleMs) m_workTimes.add(work);
  if (frameStatisticsEnabled()) collectFrameStatistics();
}

// Renders at once, whatever the render interval, and leaves the last render time and the averages
// untouched.
void CorePlayer::updateViewsNow() {
  forEachDisplayList(m_displayListManager, [](CoreDisplayList& displayList) {
    if (coreplayer::View* view = displayList.coreView()) {
      view->updateAndRender();
    } else if (displayList.hasView()) {
      displayList.render();
    }
  });
}

// ---- statistics ----

bool CorePlayer::frameStatisticsEnabled() const { return m_globals != nullptr && (m_globals->m_logMask & 1u) != 0; }

void CorePlayer::collectFrameStatistics() {
  const std::int64_t now = pacingClockNow();
  if (m_statsStartTime == 0) m_statsStartTime = now;
  m_statsRenderTime += std::int32_t(now - m_renderStartTime);
  m_statsScriptTime += std::int32_t(m_renderStartTime - m_frameClock);
  // Times add up on every call, but the memory peaks are sampled only when more than 1000 ms of
  // frame clock have passed.
  if (m_frameClock - m_statsLastSample <= 1000) return;
  if (Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance()) {
    const auto bytes = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(heap->getAllocatedPages()) * 4096, 0xFFFFFFFFu));
    m_statsMaxHeap = std::max(m_statsMaxHeap, bytes);
  }
  const std::uint64_t resident = std::uint64_t(vmpiGetPrivateResidentPageCount()) * vmpiGetVMPageSize();
  m_statsMaxPrivate = std::max(m_statsMaxPrivate, std::uint32_t(std::min<std::uint64_t>(resident, 0xFFFFFFFFu)));
  m_statsLastSample = m_frameClock;
}

void CorePlayer::logFrameStatistics() {
  if (m_globals == nullptr) return;
  RootMovieFacts facts;
  const bool haveRoot = m_movies != nullptr && m_movies->rootMovieFacts(facts);
  const auto time = std::int32_t(m_frameClock - m_statsStartTime);
  // Adding 0.005 before the floor rounds to two decimals: 100 frames in 3000 ms give 33.33. A time
  // of 0 or less yields 0 instead of a division.
  const double averageFps =
      time > 0 ? std::floor((m_statsFrames * 1000.0 / time + 0.005) * 100) / 100 : 0.0;
  char line[1024];
  std::snprintf(line, sizeof line,
                "ver=%d,mode=%s,vm=%d,w=%d,h=%d,expfps=%f,avgfps=%f,time=%d,frames=%d,skips=%d,heap=%d,priv=%d,"
                "script=%d,render=%d,url=\"%s\"\r\n",
                getSwfVersion(), "cpu", haveRoot && facts.actionScript3 ? 3 : 2,
                haveRoot && facts.headerRead ? facts.widthPixels : 0,
                haveRoot && facts.headerRead ? facts.heightPixels : 0, haveRoot ? facts.frameRate : 0.0, averageFps,
                time, m_statsFrames, m_statsSkips, std::int32_t(m_statsMaxHeap / 1024),
                std::int32_t(m_statsMaxPrivate / 1024), m_statsScriptTime, m_statsRenderTime,
                m_movieURL.m_url.c_str() != nullptr ? m_movieURL.m_url.c_str() : "");
  m_globals->log(0, "%s", line);
}

void CorePlayer::resetFrameStatistics() {
  // A start time of 0 tells collectFrameStatistics to begin a new period at its next call.
  m_statsStartTime = m_statsFrames = m_statsSkips = 0;
  m_statsMaxHeap = m_statsMaxPrivate = 0;
  m_statsLastSample = m_statsRenderTime = m_statsScriptTime = 0;
}

void CorePlayer::stopPlaying() {
  if (m_playing) {
    stopFrameTimer();
    m_playing = false;
    // The line must be logged before the reset below clears its counters. That reset also runs
    // when the player was not playing.
    if (frameStatisticsEnabled()) logFrameStatistics();
    if (m_movies != nullptr) m_movies->stopTimelineSounds();
    stopAllSounds();
  }
  resetFrameStatistics();
}
