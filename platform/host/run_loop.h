// platform/host/run_loop.h: the main thread's run loop, the host's stand-in
// for the phone's: timers that fire on the loop's thread, and tasks that any
// thread posts to it. The loop waits on a condition variable under the lock
// of its posted tasks; a post wakes it (one futex call) only when the queue
// was empty and the loop waits, so a burst of posts costs one wake-up and a
// busy loop none. A loop that has just run posted tasks yields its core once
// before it waits when its poster shares that core, and otherwise naps
// briefly: a poster still posting, on that core or another, goes on instead
// of waking it once per post.
// Timers run on the host clock (clock.h): under a virtual clock they fire as
// tests advance it. Tasks and timer actions run on the loop's thread, in
// posting order and in due order.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <pthread.h>

class RunLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = std::uint64_t;

  // The constructing thread is the loop's thread.
  RunLoop();
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Any thread.
  void post(Task task);
  void stop();

  // The loop's thread. The first firing is intervalMs from now; a repeating
  // timer that falls behind skips the firings it missed.
  TimerId addTimer(std::int64_t intervalMs, bool repeats, Task action);
  void cancelTimer(TimerId id);
  // Runs the due timers and the posted tasks; when there were none, waits up
  // to maxWaitMs of real time for a post or the next timer and runs once
  // more. Answers how many tasks and timer actions ran.
  int runOnce(std::int64_t maxWaitMs);
  // Runs until stop() is called (from a task, a timer or another thread);
  // a stop that came before the run ends it after one pass.
  void run();

  // Sources: objects registered to be woken by the platform on this loop
  // (a network detector's change notification). The platform side posts
  // their wake-ups; the loop keeps the registrations so that their owners
  // add and remove them as on the phone, and calls onLoopEnd of each source
  // still registered when it is destroyed. The loop's thread.
  using SourceId = std::uint64_t;
  SourceId addSource(std::function<void()> onLoopEnd = {});
  // An unknown id is ignored.
  void removeSource(SourceId id);
  [[nodiscard]] std::size_t sourceCount() const { return sources.size(); }

  [[nodiscard]] bool isLoopThread() const { return pthread_equal(loopThread, pthread_self()) != 0; }
  [[nodiscard]] std::size_t timerCount() const { return timers.size(); }
  // Milliseconds of the host clock until the soonest timer is due (0 when it
  // is due already); -1 without timers. A driver of virtual time advances the
  // clock by this much when nothing else is left to run.
  [[nodiscard]] std::int64_t millisecondsToNextTimer() const;

 private:
  struct Timer {
    TimerId id;
    std::int64_t dueMs;
    std::int64_t intervalMs;
    bool repeats;
    Task action;
  };
  int runDueTimers();
  int runPostedTasks();
  void waitForWork(std::int64_t maxWaitMs);
  // maxWaitMs, or the milliseconds until the soonest timer is due if sooner.
  [[nodiscard]] std::int64_t waitLimit(std::int64_t maxWaitMs) const;
  [[nodiscard]] Timer* findTimer(TimerId id);

  // A yield shorter than this gave the core to no one. How long a loop whose
  // yield returned at once sleeps before it waits for the next post.
  static constexpr std::chrono::microseconds kYieldReturnedAtOnce{3};
  static constexpr std::chrono::microseconds kPosterNap{10};

  pthread_t loopThread;
  std::mutex postLock;
  std::condition_variable wakeUp;  // waited on with postLock
  std::vector<Task> posted;        // guarded by postLock
  bool waiting = false;            // the loop waits on wakeUp (guarded by postLock)
  bool postsRan = false;           // the last pass ran posted tasks (the loop's thread)
  std::atomic<bool> stopRequested{false};
  std::atomic<int> lastPosterCpu{-1};  // the core the latest post of another thread came from
  std::vector<Timer> timers;
  TimerId nextTimerId = 1;
  std::vector<std::pair<SourceId, std::function<void()>>> sources;
  SourceId nextSourceId = 1;
};
