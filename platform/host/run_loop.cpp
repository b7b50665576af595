// platform/host/run_loop.cpp
#include "platform/host/run_loop.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/host/clock.h"

namespace {

std::int64_t runLoopNowMs() { return std::int64_t(hostClock().monotonicMicroseconds() / 1000); }

}  // namespace

RunLoop::RunLoop() : wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), loopThread(pthread_self()) {
  // Without its wake-up the loop could still poll, but every cross-thread
  // delivery would stall; a process that cannot make one eventfd is out of
  // descriptors and cannot run anyway.
  if (wakeFd < 0) std::abort();
}

RunLoop::~RunLoop() {
  // Sources still registered hear that the loop ends, before anything of it
  // goes: their platform side stops posting to it.
  for (auto& [id, onLoopEnd] : std::exchange(sources, {})) {
    if (onLoopEnd) onLoopEnd();
  }
  close(wakeFd);
}

void RunLoop::post(Task task) {
  bool wasEmpty = false;
  {
    std::lock_guard<std::mutex> guard(postLock);
    wasEmpty = posted.empty();
    posted.push_back(std::move(task));
  }
  // A loop that is not waiting finds the task before it waits (it checks the
  // queue after announcing the wait), so only a waiting loop needs the fd.
  if (!wasEmpty || !waiting.load()) return;
  wakePending.store(true);
  const std::uint64_t one = 1;
  while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void RunLoop::stop() {
  stopRequested.store(true);
  post([] {});
}

RunLoop::TimerId RunLoop::addTimer(std::int64_t intervalMs, bool repeats, Task action) {
  assert(isLoopThread() && "timers belong to the loop's thread");
  if (intervalMs < 0) intervalMs = 0;
  const TimerId id = nextTimerId++;
  timers.push_back(Timer{id, runLoopNowMs() + intervalMs, intervalMs, repeats, std::move(action)});
  return id;
}

void RunLoop::cancelTimer(TimerId id) {
  assert(isLoopThread() && "timers belong to the loop's thread");
  std::erase_if(timers, [id](const Timer& timer) { return timer.id == id; });
}

RunLoop::SourceId RunLoop::addSource(std::function<void()> onLoopEnd) {
  assert(isLoopThread() && "sources belong to the loop's thread");
  sources.emplace_back(nextSourceId, std::move(onLoopEnd));
  return nextSourceId++;
}

void RunLoop::removeSource(SourceId id) {
  assert(isLoopThread() && "sources belong to the loop's thread");
  std::erase_if(sources, [id](const auto& source) { return source.first == id; });
}

RunLoop::Timer* RunLoop::findTimer(TimerId id) {
  for (Timer& timer : timers)
    if (timer.id == id) return &timer;
  return nullptr;
}

int RunLoop::runDueTimers() {
  const std::int64_t now = runLoopNowMs();
  std::vector<std::pair<std::int64_t, TimerId>> due;
  for (const Timer& timer : timers)
    if (timer.dueMs <= now) due.emplace_back(timer.dueMs, timer.id);
  std::sort(due.begin(), due.end());
  int ran = 0;
  for (const auto& [dueMs, id] : due) {
    // An earlier action may have cancelled it.
    Timer* timer = findTimer(id);
    if (timer == nullptr) continue;
    Task action = timer->action;
    if (timer->repeats) {
      timer->dueMs += std::max<std::int64_t>(timer->intervalMs, 1);
      if (timer->dueMs <= now) timer->dueMs = now + std::max<std::int64_t>(timer->intervalMs, 1);
    } else {
      cancelTimer(id);
    }
    action();
    ++ran;
  }
  return ran;
}

int RunLoop::runPostedTasks() {
  if (wakePending.exchange(false)) {
    std::uint64_t count;
    while (read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
  std::vector<Task> batch;
  {
    std::lock_guard<std::mutex> guard(postLock);
    batch.swap(posted);
  }
  for (Task& task : batch) task();
  const int ran = int(batch.size());
  // The batch's storage goes back to an empty queue, so that the next post
  // allocates none.
  batch.clear();
  std::lock_guard<std::mutex> guard(postLock);
  if (posted.empty()) posted.swap(batch);
  return ran;
}

void RunLoop::waitForWork(std::int64_t maxWaitMs) {
  std::int64_t wait = maxWaitMs;
  for (const Timer& timer : timers) wait = std::min(wait, std::max<std::int64_t>(timer.dueMs - runLoopNowMs(), 0));
  waiting.store(true);
  bool queued;
  {
    std::lock_guard<std::mutex> guard(postLock);
    queued = !posted.empty();
  }
  if (!queued && wait > 0) {
    struct pollfd wake = {wakeFd, POLLIN, 0};
    (void)poll(&wake, 1, int(std::min<std::int64_t>(wait, 1 << 30)));
  }
  waiting.store(false);
}

int RunLoop::runOnce(std::int64_t maxWaitMs) {
  assert(isLoopThread() && "the loop runs on its own thread");
  int ran = runDueTimers() + runPostedTasks();
  if (ran > 0 || maxWaitMs <= 0 || stopRequested.load()) return ran;
  waitForWork(maxWaitMs);
  return runDueTimers() + runPostedTasks();
}

void RunLoop::run() {
  do {
    runOnce(1000);
  } while (!stopRequested.exchange(false));
}

std::int64_t RunLoop::millisecondsToNextTimer() const {
  if (timers.empty()) return -1;
  const std::int64_t now = runLoopNowMs();
  std::int64_t soonest = timers.front().dueMs;
  for (const Timer& timer : timers) soonest = std::min(soonest, timer.dueMs);
  return std::max<std::int64_t>(soonest - now, 0);
}
