// player/core/core_player.cpp: construction and destruction of the player,
// its virtual operations, timers and collector hooks.
// The frame cycle itself is in core_player_frames.cpp.
#include "player/core/core_player.h"

#include "player/core/platform_screens.h"
#include "player/core/shader_job_service.h"

#include <cmath>
#include <thread>

#include "gc/gc.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "gc/system_alloc.h"
#include "player/core/bitmap_size_limit.h"
#include "platform/host/clock.h"
#include "platform/host/worker_thread.h"
#include "player/core/core_globals.h"
#include "player/core/interval_manager.h"
#include "player/core/network_detector.h"
#include "player/core/profiler.h"
#include "player/core/settings_manager.h"
#include "player/core/touch_point_state.h"
#include "vm/builtins/vector_object.h"


CorePlayer::CorePlayer(ASyncManager& asyncManager, Vxgc::GC* gc, OlderScriptModel* model)
    : Vxgc::GCRoot(gc),
      PlayerScriptCore(gc, model),
      m_gc(gc),
      m_profiler(std::make_unique<Profiler>(nullptr)),
      m_settingsManager(std::make_unique<SettingsManager>(this)),
      m_displayListManager(gc),
      m_timerWait(std::make_shared<TThreadWait>(this)),
      m_frameDoneWait(std::make_shared<TThreadWait>(this)),
      m_intervalMgr(std::make_unique<IntervalMgr>(this)) {
  m_profiler->setPlayer(this);
  // Frame marks count from the player's start.
  m_profiler->mPlayerStartTimeMS = getMicrosecondClock();
  m_corePlayer = this;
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

TextEngineHome& CorePlayer::textEngineHome() {
  return m_globals != nullptr ? m_globals->textEngineHome() : m_ownTextEngine;
}

GlyphRendererHome& CorePlayer::glyphRendererHome() {
  return m_globals != nullptr ? m_globals->glyphRendererHome() : m_ownGlyphRenderer;
}

void CorePlayer::attachGlobals(CoreGlobals* globals) {
  m_globals = globals;
  const std::uint64_t started = m_profiler->mPlayerStartTimeMS;
  m_profiler = std::make_unique<Profiler>(globals);
  m_profiler->setPlayer(this);
  m_profiler->mPlayerStartTimeMS = started;
}

CorePlayer::~CorePlayer() {
  if (m_supportedGestures != nullptr) {
    m_supportedGestures->decrementRef();
    m_supportedGestures = nullptr;
  }
  NetworkDetector::destroy(m_networkDetector);
  m_networkDetector = nullptr;
  // A player the platform never closed is closed here, once. It is marked
  // closing first, as the platform's close does: its movies then unload
  // without a fresh root being made for a player that goes.
  if (!m_closed && !m_aborted) {
    m_closing = true;
    close();
  }
  stopFrameTimerThread();
  processURLRequests(true);
  if (m_shaderJobManager != nullptr) m_shaderJobManager->shutdown();
  m_shaderJobManager = nullptr;
  m_intervalMgr.reset();
  // Operations still at work (a socket's thread that has not ended yet) are
  // closed and forget the player; the manager deletes them once finished.
  if (m_asyncManager != nullptr) m_asyncManager->releasePlayer(this);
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

ScreenManager* CorePlayer::screenManager() {
  if (m_attachedScreenManager != nullptr) return m_attachedScreenManager;
  if (!m_hostScreenManager) m_hostScreenManager = std::make_unique<PlatformScreenManager>(m_gc);
  return m_hostScreenManager.get();
}

NetworkDetector* CorePlayer::getNetworkDetector() {
  if (m_networkDetector == nullptr && m_networkDetectorFactory != nullptr) {
    m_networkDetector = m_networkDetectorFactory->createDetector(*this);
    if (m_networkDetector != nullptr) m_networkDetector->installChangeNotification();
  }
  return m_networkDetector;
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

// An abort marks the content corrupt, so nothing of it runs again; a reclaim
// request frees the render caches at the next admitted frame.
void CorePlayer::memoryStatusChange(Vxgc::MemoryStatus, Vxgc::MemoryStatus to) {
  if (to == Vxgc::MemoryStatus::kAbort) {
    if (m_globals != nullptr) m_globals->m_heapAborted = true;
    m_corruptContent = true;
    abortHook();
    return;
  }
  if (to == Vxgc::MemoryStatus::kReclaim) m_purgePending = true;
}

void CorePlayer::reportError(std::int32_t kind, std::int32_t) {
  if (kind == 0) m_purgePending = true;
}

// ---- bitmap limits ----

bool CorePlayer::isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const {
  return isBitmapSizeAllowedForVersion(getSwfVersion(), width, height);
}

std::int32_t CorePlayer::maxBitmapWidth() const { return getSwfVersion() >= 10 ? 8192 : 2880; }
std::int32_t CorePlayer::maxBitmapHeight() const { return getSwfVersion() >= 10 ? 8192 : 2880; }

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
