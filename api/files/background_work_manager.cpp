// api/files/background_work_manager.cpp: the worker loop, its messages and
// the process's shared manager.
#include "api/files/background_work_manager.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "api/files/zr_file_manager.h"
#include "player/core/core_player.h"

namespace {

// The shared manager of the file operations: the process-wide record's
// field. Read and written on the main thread (and by a shutdown on another
// thread), so it has a lock of its own.
std::mutex sharedWorkManagerLock;
BackgroundWorkManager* sharedWorkManager = nullptr;

constexpr std::int32_t kWorkerThreadType = 0;
// How often waitForThreadEnd asks the worker to quit (real time: a virtual
// clock must not move while a caller waits for a thread).
constexpr std::int64_t kThreadEndPollMs = 20;

ASyncManager& messagesOf(CorePlayer* player) {
  if (player != nullptr && player->m_asyncManager != nullptr) return *player->m_asyncManager;
  // Work of no player: its messages wait in a manager nothing pumps.
  static ASyncManager unowned;
  return unowned;
}

}  // namespace

// ---- BackgroundServicesImpl ----

BackgroundServicesImpl::BackgroundServicesImpl(BackgroundWorkManager* manager) : m_manager(manager) {}

BackgroundServicesImpl::~BackgroundServicesImpl() = default;

CoreFileManager* BackgroundServicesImpl::getFileManager() {
  if (m_fileManager == nullptr) {
    m_fileManager = std::make_unique<ZRFileManager>();
    m_fileManager->configureManager(CoreFileManager::kConfigureWord, m_fileManager.get());
  }
  return m_fileManager.get();
}

// ---- BackgroundWorkManager ----

BackgroundWorkManager::BackgroundWorkManager(CorePlayer* player)
    : BackgroundWorkManager(messagesOf(player), player) {}

BackgroundWorkManager::BackgroundWorkManager(ASyncManager& messages, CorePlayer* player)
    : NetworkASync(messages, player), m_corePlayer(player), m_thread(kWorkerThreadType) {}

BackgroundWorkManager::~BackgroundWorkManager() {
  {
    MonitorScope scope(m_state);
    m_state.m_stopRequested = true;
    m_wake.broadcast();
  }
  // The worker refers to this object: it must be gone before the object is.
  waitForThreadEnd();
  MonitorScope scope(m_state);
  dropQueue(false);
  dropUndelivered();
}

BackgroundWorkManager* BackgroundWorkManager::getManager(CorePlayer* player) {
  return getManager(messagesOf(player), player);
}

BackgroundWorkManager* BackgroundWorkManager::getManager(ASyncManager& messages, CorePlayer* player) {
  if (BackgroundWorkManager* shared = sharedManager()) return shared;
  // Made outside the slot's lock: registering takes the message manager's
  // lock, which is held when a closing manager lets go of the slot.
  auto* made = new BackgroundWorkManager(messages, player);
  BackgroundWorkManager* winner = nullptr;
  {
    const std::lock_guard<std::mutex> guard(sharedWorkManagerLock);
    if (sharedWorkManager == nullptr) sharedWorkManager = made;
    else winner = sharedWorkManager;
  }
  if (winner != nullptr) {
    delete made;
    return winner;
  }
  static_cast<void>(made->startThread());
  return made;
}

void BackgroundWorkManager::queueBackgroundWork(BackgroundWork* work, CorePlayer* player) {
  getManager(player)->queueWork(work);
}

void BackgroundWorkManager::queueBackgroundWork(BackgroundWork* work, ASyncManager& messages, CorePlayer* player) {
  getManager(messages, player)->queueWork(work);
}

BackgroundWorkManager* BackgroundWorkManager::sharedManager() {
  const std::lock_guard<std::mutex> guard(sharedWorkManagerLock);
  return sharedWorkManager;
}

void BackgroundWorkManager::setIdleTimeout(std::int32_t milliseconds) {
  MonitorScope scope(m_state);
  m_idleTimeout = milliseconds;
}

bool BackgroundWorkManager::startThread() { return m_thread.start(&workerThreadMain, this) == 0; }

void BackgroundWorkManager::queueWork(BackgroundWork* work) {
  MonitorScope scope(m_state);
  if (m_state.m_queue.append(work)) m_wake.broadcast();
}

void BackgroundWorkManager::wakeWorker() {
  MonitorScope scope(m_state);
  m_wake.broadcast();
}

bool BackgroundWorkManager::isQueueEmpty() {
  MonitorScope scope(m_state);
  return m_state.m_queue.empty();
}

std::uint64_t BackgroundWorkManager::idleWaitNumber() {
  MonitorScope scope(m_state);
  return m_state.m_waiting ? m_state.m_idleWaits : 0;
}

void BackgroundWorkManager::waitForThreadEnd() {
  while (m_thread.isRunning()) static_cast<void>(m_thread.stopWithinRealTime(kThreadEndPollMs));
}

void BackgroundWorkManager::stop() {
  m_closed.store(true);
  shutdown();
}

void BackgroundWorkManager::shutdown() { shutdownWork(true); }

void BackgroundWorkManager::shutdownWork(bool abandonCurrent) {
  {
    const std::lock_guard<std::mutex> guard(sharedWorkManagerLock);
    if (sharedWorkManager == this) sharedWorkManager = nullptr;
  }
  MonitorScope scope(m_state);
  if (abandonCurrent && m_state.m_current != nullptr && !m_state.m_currentAbandoned) {
    m_state.m_current->abandon();
    m_state.m_currentAbandoned = true;
  }
  dropQueue(true);
  dropUndelivered();
  m_state.m_stopRequested = true;
  m_wake.broadcast();
}

void BackgroundWorkManager::dropQueue(bool abandon) {
  BackgroundWork* work = m_state.m_queue.takeAll();
  while (work != nullptr) {
    BackgroundWork* next = work->m_next;
    work->m_next = nullptr;
    if (abandon) work->abandon();
    delete work;
    work = next;
  }
}

void BackgroundWorkManager::dropUndelivered() {
  BackgroundWork* work = std::exchange(m_state.m_undelivered, nullptr);
  while (work != nullptr) {
    BackgroundWork* next = work->m_next;
    work->m_next = nullptr;
    work->abandon();
    delete work;
    work = next;
  }
}

bool BackgroundWorkManager::isFinished() { return m_managed && m_closed.load() && !m_thread.isRunning(); }

void BackgroundWorkManager::onClosed() { shutdown(); }

void BackgroundWorkManager::onPlayerGone() { m_corePlayer = nullptr; }

void BackgroundWorkManager::processMessage(CompletionMessage& message) {
  {
    MonitorScope scope(m_state);
    --m_state.m_completionsPending;
  }
  message.m_work->complete(m_corePlayer);
}

void BackgroundWorkManager::processMessage(TimeoutMessage&) {
  {
    MonitorScope scope(m_state);
    // A completion still on its way came from an item that ran after this
    // report was posted (messages arrive in posting order): the report is
    // stale, even when the worker has timed out again since, and stopping
    // now would drop that completion.
    if (!m_state.m_timedOut || !m_state.m_queue.empty() || m_state.m_completionsPending != 0) return;
  }
  stop();
}

void BackgroundWorkManager::workerThreadMain(void* self) {
  auto* manager = static_cast<BackgroundWorkManager*>(self);
  BackgroundServicesImpl services(manager);
  Monitor<State>& state = manager->m_state;
  state.enter();
  for (;;) {
    while (state.m_queue.empty() && !state.m_stopRequested) {
      manager->onIdle();
      if (NetworkASyncMessageImpl* message = manager->takeIdleMessage()) {
        state.leave();
        manager->postMessage(message);
        state.enter();
        continue;
      }
      state.m_waiting = true;
      ++state.m_idleWaits;
      bool woken = true;
      if (manager->m_idleTimeout == kWaitWithoutLimit) manager->m_wake.wait(state);
      else woken = manager->m_wake.waitForHostTime(state, manager->m_idleTimeout);
      state.m_waiting = false;
      if (woken) {
        state.m_timedOut = false;
        continue;
      }
      state.m_timedOut = true;
      if (!state.m_queue.empty()) break;
      // Results still on their way to the main thread hold the report back.
      if (state.m_stopRequested || state.m_completionsPending != 0) continue;
      state.leave();
      manager->postMessage(new TimeoutMessage);
      state.enter();
    }
    state.m_timedOut = false;
    BackgroundWork* work = state.m_queue.popFront();
    if (work == nullptr) break;  // asked to stop, nothing queued
    state.m_current = work;
    state.m_currentAbandoned = false;
    state.leave();
    work->run(services);
    state.enter();
    state.m_current = nullptr;
    const bool abandoned = state.m_currentAbandoned;
    ++state.m_completionsPending;
    state.leave();
    auto* message = new CompletionMessage(work);
    if (manager->postMessageIfOpen(message)) {
      state.enter();
      continue;
    }
    // Closed meanwhile: the completion is dropped. An item the shutdown
    // abandoned is let go of here; one it never saw (the manager closed
    // after the run ended) waits for the shutdown or the destructor, which
    // abandon it on their own thread.
    static_cast<void>(message->m_work.release());
    delete message;
    if (abandoned) delete work;
    state.enter();
    --state.m_completionsPending;
    if (!abandoned) {
      work->m_next = state.m_undelivered;
      state.m_undelivered = work;
    }
  }
  state.leave();
  manager->onThreadExit();
}
