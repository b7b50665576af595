// platform/host/run_loop.cpp
#include "platform/host/run_loop.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <thread>
#include <utility>

#include <sched.h>

#include "platform/host/clock.h"

namespace {

std::int64_t runLoopNowMs() { return std::int64_t(hostClock().monotonicMicroseconds() / 1000); }

}  // namespace

RunLoop::RunLoop() : loopThread(pthread_self()) {}

RunLoop::~RunLoop() {
  // Sources still registered hear that the loop ends, before anything of it
  // goes: their platform side stops posting to it.
  for (auto& [id, onLoopEnd] : std::exchange(sources, {})) {
    if (onLoopEnd) onLoopEnd();
  }
}

void RunLoop::post(Task task) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(postLock);
    // A waiting loop found the queue empty under this lock: the first post
    // after that wakes it, later ones find the queue holding that one.
    wake = waiting && posted.empty();
    posted.push_back(std::move(task));
  }
  // Where the poster runs decides how the loop waits after taking its posts.
  // The loop's own posts say nothing of that: it runs them itself, and no
  // other thread on its core is posting because of them.
  if (!isLoopThread()) lastPosterCpu.store(sched_getcpu(), std::memory_order_relaxed);
  if (wake) wakeUp.notify_one();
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
  std::vector<Task> batch;
  {
    std::lock_guard<std::mutex> guard(postLock);
    batch.swap(posted);
  }
  for (Task& task : batch) task();
  const int ran = int(batch.size());
  if (ran > 0) postsRan = true;
  // The batch's storage goes back to an empty queue, so that the next post
  // allocates none.
  batch.clear();
  std::lock_guard<std::mutex> guard(postLock);
  if (posted.empty()) posted.swap(batch);
  return ran;
}

std::int64_t RunLoop::waitLimit(std::int64_t maxWaitMs) const {
  std::int64_t wait = maxWaitMs;
  for (const Timer& timer : timers) wait = std::min(wait, std::max<std::int64_t>(timer.dueMs - runLoopNowMs(), 0));
  return wait;
}

void RunLoop::waitForWork(std::int64_t maxWaitMs) {
  std::int64_t wait = waitLimit(maxWaitMs);
  if (wait <= 0) return;
  if (std::exchange(postsRan, false)) {
    // The loop has just run posted tasks: their poster may still be posting.
    // Left to wake the loop, it would be set aside by nearly every wake-up
    // on a core it shares with the loop, and on a core of its own each of
    // its posts would find the loop asleep. A poster that last posted from
    // this core gets the core back: it goes on and its posts are taken in
    // one pass, the loop returning as soon as the poster stops or blocks (a
    // timed nap alone left the core idle for the rest of the nap, timer
    // slack included). The yield is kept to that case: on a core that
    // another busy thread shares, it would hold the loop off until that
    // thread's time slice ends, and posts from other cores with it. A poster
    // on another core (or a yield that returned at once: no one else was
    // waiting for this core) gets a short nap, in which its posts gather.
    // An idle loop, woken only by timers, does neither.
    bool nap = true;
    const int cpu = sched_getcpu();
    if (cpu >= 0 && cpu == lastPosterCpu.load(std::memory_order_relaxed)) {
      const auto yielded = std::chrono::steady_clock::now();
      std::this_thread::yield();
      nap = std::chrono::steady_clock::now() - yielded < kYieldReturnedAtOnce;
    }
    if (nap) std::this_thread::sleep_for(kPosterNap);
    // The time to the next timer counts from now: a yield that gave the core
    // away for a whole time slice brought that timer nearer, or made it due.
    wait = waitLimit(maxWaitMs);
    if (wait <= 0) return;
  }
  std::unique_lock<std::mutex> guard(postLock);
  waiting = true;
  wakeUp.wait_for(guard, std::chrono::milliseconds(std::min<std::int64_t>(wait, 1 << 30)),
                  [this] { return !posted.empty(); });
  waiting = false;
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
