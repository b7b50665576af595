// platform/host/worker_thread.h: the wrapper every worker thread of the
// runtime is started and stopped through (TSafeThread), the event such
// threads sleep on (TThreadWait), and the sleep, yield and processor-count
// helpers. Stopping is cooperative: the owner raises the quit flag, the body
// polls it and returns; nothing forces a thread to end.
//
// A body runs inside its own enter frame (an out-of-memory abort on the
// thread abandons the body) and enters no collector: it may not allocate
// managed objects or run script. It is not run at all when the heap refuses
// entry (no heap, or an aborted heap). The running and quit flags live in a
// block the thread shares, so a wrapper destroyed while its body still runs
// leaves the thread nothing freed to touch; every thread is joined, or
// detached when its body outlives the wrapper's stop.
#pragma once
#include <cstdint>
#include <memory>

#include <pthread.h>

#include "platform/host/critical_section.h"

class TSafeThread {
 public:
  using Body = void (*)(void* argument);

  explicit TSafeThread(std::int32_t threadType = 0);
  // stop(2000), then joins the thread, or detaches it when it still runs.
  ~TSafeThread();
  TSafeThread(const TSafeThread&) = delete;
  TSafeThread& operator=(const TSafeThread&) = delete;

  // Starts the body on a new thread: 0, or the thread-creation error code
  // (EBUSY while a previous body still runs). The hint (a scheduling request)
  // has no effect here.
  [[nodiscard]] int start(Body body, void* argument, int hint = 0);
  // Requests the stop and waits until the body has returned (true) or the
  // time-out passed (false), checking every 20 ms.
  bool stop(std::int64_t timeoutMs);
  // As stop, but the time-out is real time whatever the host clock is, and
  // the call returns as soon as the body has returned. An
  // owner whose body refers to it must see the body return before it goes,
  // and under a virtual clock stop's sleeps use up their time in a few
  // yields, long before a loaded machine has let the body run.
  bool stopWithinRealTime(std::int64_t timeoutMs);
  // Requests the stop and joins the thread however long its body takes to
  // return: an owner whose body refers to it, going away. Nothing when no
  // thread was started.
  void stopAndJoin();
  // Gives the thread up unjoined: it ends on its own. For a wrapper that is
  // never destroyed (left in memory that is abandoned), whose thread would
  // otherwise be neither joined nor detached.
  void abandon();
  [[nodiscard]] bool isRunning();
  [[nodiscard]] bool isQuitRequested();
  [[nodiscard]] std::int32_t threadType() const { return fThreadType; }

 private:
  void requestQuit();
  struct Shared;
  static void* threadEntry(void* shared);
  static void runGuarded(Shared& shared);
  void joinFinishedThread();

  std::int32_t fThreadType;
  std::shared_ptr<Shared> shared;  // fbQuit, fRunningMutex, fbRunning, fFunc, fpArg
  pthread_t fThread{};
  bool fThreadJoinable = false;
  [[maybe_unused]] const char* tag = nullptr;  // a name; no behaviour
};

// An event with timed waits. A signal given before the wait is kept until one
// wait consumes it. A wake-up without a signal (spurious, or a signal that
// reset() withdrew) goes on waiting until the time is up.
class TThreadWait {
 public:
  explicit TThreadWait(void* owner = nullptr);
  ~TThreadWait();
  TThreadWait(const TThreadWait&) = delete;
  TThreadWait& operator=(const TThreadWait&) = delete;

  // Waits up to milliseconds (a negative value: without limit); answers
  // true only when the wait ended by time-out. Consumes the signal.
  bool wait(std::int64_t milliseconds);
  void signal();
  // As signal, but the waiter is woken after the mutex is let go, so it
  // does not wake only to block on the mutex behind a signaller that may
  // be preempted holding it. Only for an event the signalling side keeps
  // alive through the call (a shared owner): a waiter may return, and its
  // owner free the event, before the wake-up is given.
  void signalAfterUnlock();
  void reset();
  [[nodiscard]] void* owner() const { return m_owner; }

 private:
  // Tests wake a waiter without a signal through it.
  friend struct TThreadWaitTestAccess;

  void* m_owner;
  pthread_cond_t m_condition;
  pthread_mutex_t m_mutex;
  bool m_signalled = false;
};

// Blocks for the time on the host clock (a virtual clock advances instead).
void sleepMilliseconds(std::int64_t milliseconds);
void yieldThread();
// At least 1.
[[nodiscard]] int getProcessorCount();
// The processors the calling thread may run on (its affinity, as taskset or
// a container sets it), at least 1: with one, every thread of the process
// shares it, and a thread that spins only holds the others off it.
[[nodiscard]] int getThreadProcessorCount();
// The processor the calling thread runs on at the moment, or -1 when the
// system does not tell. It may have moved by the time the caller looks.
[[nodiscard]] int getCurrentProcessor();
