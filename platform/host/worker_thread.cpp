// platform/host/worker_thread.cpp
#include "platform/host/worker_thread.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sched.h>
#include <unistd.h>

#include "gc/enter_frame.h"
#include "platform/host/clock.h"

struct TSafeThread::Shared {
  TMutex fRunningMutex;
  bool fbQuit = false;
  bool fbRunning = false;
  Body fFunc = nullptr;
  void* fpArg = nullptr;
  // Notified once fbRunning has gone false, so a real-time stop wakes as the
  // body returns instead of polling.
  std::mutex endedMutex;
  std::condition_variable ended;
};

TSafeThread::TSafeThread(std::int32_t threadType)
    : fThreadType(threadType), shared(std::make_shared<Shared>()) {}

TSafeThread::~TSafeThread() {
  const bool ended = stop(2000);
  if (!fThreadJoinable) return;
  if (ended) pthread_join(fThread, nullptr);
  else pthread_detach(fThread);
}

void TSafeThread::stopAndJoin() {
  requestQuit();
  joinFinishedThread();
}

void TSafeThread::abandon() {
  requestQuit();
  if (!fThreadJoinable) return;
  pthread_detach(fThread);
  fThreadJoinable = false;
}

void TSafeThread::joinFinishedThread() {
  if (!fThreadJoinable) return;
  pthread_join(fThread, nullptr);
  fThreadJoinable = false;
}

int TSafeThread::start(Body body, void* argument, int /*hint*/) {
  CriticalSectionScope running(shared->fRunningMutex);
  if (shared->fbRunning) return EBUSY;
  joinFinishedThread();
  shared->fFunc = body;
  shared->fpArg = argument;
  shared->fbRunning = true;
  shared->fbQuit = false;
  auto* reference = new std::shared_ptr<Shared>(shared);
  const int error = pthread_create(&fThread, nullptr, threadEntry, reference);
  if (error != 0) {
    delete reference;
    shared->fbRunning = false;
    return error;
  }
  fThreadJoinable = true;
  return 0;
}

void TSafeThread::requestQuit() {
  CriticalSectionScope running(shared->fRunningMutex);
  // A body that has already returned has nothing to quit: a flag set now
  // would outlive it and stop the next body at once.
  if (shared->fbRunning) shared->fbQuit = true;
}

bool TSafeThread::stop(std::int64_t timeoutMs) {
  requestQuit();
  const std::int64_t deadline = getMillisecondClock() + timeoutMs;
  for (;;) {
    if (!isRunning()) return true;
    sleepMilliseconds(20);
    if (deadline <= getMillisecondClock()) return false;
  }
}

bool TSafeThread::stopWithinRealTime(std::int64_t timeoutMs) {
  requestQuit();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(shared->endedMutex);
  return shared->ended.wait_until(lock, deadline, [this] { return !isRunning(); });
}

bool TSafeThread::isRunning() {
  CriticalSectionScope running(shared->fRunningMutex);
  return shared->fbRunning;
}

bool TSafeThread::isQuitRequested() {
  CriticalSectionScope running(shared->fRunningMutex);
  return shared->fbQuit;
}

void* TSafeThread::threadEntry(void* reference) {
  std::shared_ptr<Shared> owned = std::move(*static_cast<std::shared_ptr<Shared>*>(reference));
  delete static_cast<std::shared_ptr<Shared>*>(reference);
  runGuarded(*owned);
  {
    CriticalSectionScope running(owned->fRunningMutex);
    owned->fbRunning = false;
    owned->fbQuit = false;
  }
  // Under the waiters' lock: a stop that found the body running is waiting
  // by now, or checks again after this.
  { const std::lock_guard<std::mutex> lock(owned->endedMutex); }
  owned->ended.notify_all();
  return nullptr;
}

// The heap's refusal and the frame's registration are one step: a heap that
// aborts and goes between the two is never entered.
void TSafeThread::runGuarded(Shared& shared) {
  Vxgc::EnterFrame frame(Vxgc::EnterFrame::kUnlessRefused);
  (void)frame.run([&] { shared.fFunc(shared.fpArg); });
}

TThreadWait::TThreadWait(void* owner) : m_owner(owner) {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&m_condition, &attributes);
  pthread_condattr_destroy(&attributes);
  pthread_mutex_init(&m_mutex, nullptr);
}

TThreadWait::~TThreadWait() {
  pthread_cond_destroy(&m_condition);
  pthread_mutex_destroy(&m_mutex);
}

bool TThreadWait::wait(std::int64_t milliseconds) {
  pthread_mutex_lock(&m_mutex);
  if (m_signalled) {
    m_signalled = false;
    pthread_mutex_unlock(&m_mutex);
    return false;
  }
  // The condition may wake without a signal: only the flag ends the wait
  // early, and the deadline stays the one taken at the start.
  int result = 0;
  const struct timespec deadline = monotonicDeadlineAfter(milliseconds < 0 ? 0 : milliseconds);
  while (!m_signalled && result != ETIMEDOUT) {
    result = milliseconds < 0 ? pthread_cond_wait(&m_condition, &m_mutex)
                              : pthread_cond_timedwait(&m_condition, &m_mutex, &deadline);
  }
  const bool timedOut = !m_signalled;
  m_signalled = false;
  pthread_mutex_unlock(&m_mutex);
  return timedOut;
}

void TThreadWait::signal() {
  pthread_mutex_lock(&m_mutex);
  m_signalled = true;
  pthread_cond_signal(&m_condition);
  pthread_mutex_unlock(&m_mutex);
}

void TThreadWait::signalAfterUnlock() {
  pthread_mutex_lock(&m_mutex);
  m_signalled = true;
  pthread_mutex_unlock(&m_mutex);
  pthread_cond_signal(&m_condition);
}

void TThreadWait::reset() {
  pthread_mutex_lock(&m_mutex);
  m_signalled = false;
  pthread_mutex_unlock(&m_mutex);
}

void sleepMilliseconds(std::int64_t milliseconds) { hostClock().sleepMilliseconds(milliseconds); }

void yieldThread() { sched_yield(); }

int getProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count < 1 ? 1 : int(count);
}

int getThreadProcessorCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return getProcessorCount();
  const int count = CPU_COUNT(&allowed);
  return count < 1 ? 1 : count;
}

int getCurrentProcessor() {
  const int processor = sched_getcpu();
  return processor < 0 ? -1 : processor;
}
