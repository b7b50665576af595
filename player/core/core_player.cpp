// player/core/core_player.cpp: construction and destruction of the player,
// its virtual operations, timers and collector hooks.
// The frame cycle itself is in core_player_frames.cpp.
#include "player/core/core_player.h"

#include <cmath>
#include <thread>

#include "gc/gc.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "gc/system_alloc.h"
#include "player/core/bitmap_size_limit.h"
#include "platform/host/clock.h"
#include "platform/host/worker_thread.h"
#include "player/core/settings_manager.h"

// The touch point record; the touch handling fills the rest.
struct CorePlayer::TouchPointState : Vxgc::GCFinalizedObject {
  Vxgc::WriteBarrier<Vxgc::GCWeakRef> over;
  Vxgc::WriteBarrier<Vxgc::GCWeakRef> target;
};

CorePlayer::CorePlayer(ASyncManager& asyncManager, Vxgc::GC* gc, OlderScriptModel* model)
    : Vxgc::GCRoot(gc),
      PlayerScriptCore(gc, model),
      m_gc(gc),
      m_settingsManager(std::make_unique<SettingsManager>(this)),
      m_displayListManager(gc),
      m_timerWait(std::make_unique<TThreadWait>(this)),
      m_frameDoneWait(std::make_unique<TThreadWait>(this)) {
  m_asyncManager = &asyncManager;
  m_asyncOwner = this;
  m_hasSettingsManager = true;
  if (isHeapAborting()) {
    // The object is still being built: it is only marked, never destroyed
    // from inside its own constructor; the platform tests m_aborted.
    m_aborted = true;
    return;
  }
  if (Vxgc::GCHeap::refusesEntry()) return;
  Vxgc::EnterFrame frame;
  if (!frame.run([this] { constructGuarded(); })) m_aborted = true;
}

// The part of construction that allocates: inside the entry guard.
void CorePlayer::constructGuarded() {
  Vxgc::GCAutoEnter enter(m_gc);
  enterPlayerHook();
  if (Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance()) {
    heap->addOOMCallback(this);
    m_oomCallbackRegistered = true;
  }
  m_playerVersion = kPlayerVersion;

  m_touchPoints = new (m_gc) GCSortedMap<TouchPointState*>(m_gc, kTouchListCapacity);
  m_gcInterface = new GCInterface(*this);

  m_startTime = double(getMillisecondClock());
  m_stringCache =
      static_cast<StringRep16**>(Vxgc::systemAlloc(sizeof(StringRep16*) * std::size_t(kStringCacheSize), Vxgc::kZero));
  m_fixedNames.build(*this);
  leavePlayerHook();
}

CorePlayer::~CorePlayer() {
  stopFrameTimerThread();
  // Views and windows outliving the player see it gone.
  for (CorePlayer** slot : m_referrers) *slot = nullptr;
  m_referrers.clear();
  if (m_oomCallbackRegistered) {
    if (Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance()) heap->removeOOMCallback(this);
  }
  delete m_gcInterface;
  m_gcInterface = nullptr;
  Vxgc::systemFreeIfSet(m_stringCache);
  m_stringCache = nullptr;
}

void CorePlayer::attachMainDisplayList(CoreDisplayList* displayList) {
  if (m_displayList != nullptr) m_displayListManager.remove(m_displayList);
  m_displayList = displayList;
  if (displayList != nullptr) m_displayListManager.add(displayList);
}

void CorePlayer::removeReferrer(CorePlayer** slot) {
  for (auto it = m_referrers.begin(); it != m_referrers.end(); ++it) {
    if (*it != slot) continue;
    m_referrers.erase(it);
    return;
  }
}

double CorePlayer::rootFrameInterval() const { return m_movies != nullptr ? m_movies->rootFrameInterval() : 1.0; }

// ---- heap aborts ----

// A thread inside the heap (its enter count above 0) is being unwound by the
// abort itself; only entries from outside abort the player.
bool CorePlayer::isHeapAborting() const {
  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  return heap != nullptr && heap->getStatus() == Vxgc::MemoryStatus::kAbort && !m_aborted &&
         Vxgc::EnterFrame::current() == nullptr;
}

// Tears the player down once. Views and windows that still point at it see
// their pointer cleared by the destructor, so none is left referring to it.
void CorePlayer::abortPlayer() {
  Vxgc::EnterFrame frame;
  static_cast<void>(frame.run([this] {
    m_aborted = true;
    destroy();
  }));
}

void CorePlayer::destroy() { delete this; }

void CorePlayer::memoryStatusChange(Vxgc::MemoryStatus, Vxgc::MemoryStatus to) {
  if (to == Vxgc::MemoryStatus::kReclaim || to == Vxgc::MemoryStatus::kSoftLimit) reportError(0, 0);
}

void CorePlayer::reportError(std::int32_t kind, std::int32_t) {
  if (kind == 0) m_memoryReliefPending = true;
}

// ---- bitmap limits ----

bool CorePlayer::isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const {
  return isBitmapSizeAllowedForVersion(getSwfVersion(), width, height);
}

std::int32_t CorePlayer::maxBitmapWidth() const { return getSwfVersion() >= 10 ? 8192 : 2880; }
std::int32_t CorePlayer::maxBitmapHeight() const { return getSwfVersion() >= 10 ? 8192 : 2880; }

// ---- timers ----

void CorePlayer::startPlayTimer() {
  if (!m_hasContent) return;
  const double period = std::nearbyint(rootFrameInterval());
  m_timerPeriod = period < 1 ? 1 : std::int32_t(period);
  m_nextFrameTime.store(0);
  if (usesTimerThread()) {
    startFrameTimerThread();
    m_timerThreadMode.store(true);
    m_nextFrameTime.store(double(getMillisecondClock()));
    m_timerWait->signal();
    return;
  }
  startPlayerTimer(m_timerPeriod, 400);
}

void CorePlayer::stopPlayTimer() {
  if (m_timerThreadMode.exchange(false)) {
    m_timerWait->signal();
    return;
  }
  stopPlayerTimer();
}

void CorePlayer::suspendPlayTimer() {
  if (m_timerSuspendCount++ == 0) stopPlayTimer();
}

void CorePlayer::resumePlayTimer() {
  if (m_timerSuspendCount <= 0) return;
  if (--m_timerSuspendCount == 0) startPlayTimer();
}

void CorePlayer::resume() {
  m_paused = false;
  startPlayTimer();
}

// The thread starts with the first play timer, once the platform player is
// fully built: its body calls the platform's virtual operations.
void CorePlayer::startFrameTimerThread() {
  if (m_timerThread != nullptr) return;
  m_timerStop.store(false);
  m_timerThread = std::make_unique<TSafeThread>(kFrameTimerThreadType);
  if (m_timerThread->start(&CorePlayer::frameTimerThreadBody, this) != 0) m_timerThread.reset();
}

void CorePlayer::stopFrameTimerThread() {
  if (m_timerThread == nullptr) return;
  m_timerStop.store(true);
  m_timerWait->signal();
  m_frameDoneWait->signal();
  // The body refers to this player, so it must have returned before the
  // player goes; once signalled it returns within one of its waits.
  m_timerThread->stopWithinRealTime(10000);
  m_timerThread.reset();
}

void CorePlayer::frameTimerThreadBody(void* player) { static_cast<CorePlayer*>(player)->frameTimerThread(); }

void CorePlayer::frameTimerThread() {
  timerThreadStarted(m_timerPeriod);
  while (!m_timerStop.load()) {
    const bool threadMode = m_timerThreadMode.load();
    const double now = double(getMillisecondClock());
    double sleep = m_nextFrameTime.load() - now + 1;
    const double untilEvent = m_nextEventTime.load() - now;
    if (untilEvent < sleep) sleep = untilEvent;
    const double cap = threadMode ? 100 : 1000;
    if (!(sleep <= cap)) sleep = cap;  // NaN too
    if (sleep < 0) sleep = 0;
    if (timerThreadSleep(std::int32_t(sleep)) != 0 && sleep > 0) m_timerWait->wait(std::int64_t(sleep));
    if (m_timerStop.load() || !m_timerThreadMode.load()) continue;

    m_frameRequestTime.store(double(getMillisecondClock()));
    schedulePlay();
    // Wait for the cycle to end, asking again when a request got lost.
    while (!m_timerStop.load() && m_timerThreadMode.load() && m_frameDoneTime.load() < m_frameRequestTime.load()) {
      if (m_frameDoneWait->wait(100)) schedulePlay();
    }
  }
  timerThreadExit();
}

// ---- collector hooks ----

void CorePlayer::GCInterface::presweep() {
  StringRep16** cache = m_player.m_stringCache;
  if (cache == nullptr) return;
  std::uint32_t dropped = 0;
  for (std::uint32_t i = 0; i < m_player.m_stringCacheSize; ++i) {
    if (cache[i] != nullptr && !m_player.m_gc->isMarked(cache[i])) {
      cache[i] = nullptr;
      ++dropped;
    }
  }
  m_player.m_stringCacheUsed = dropped > m_player.m_stringCacheUsed ? 0 : m_player.m_stringCacheUsed - dropped;
}
