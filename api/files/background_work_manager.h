// api/files/background_work_manager.h: BackgroundWorkManager runs units of
// work (BackgroundWork) one after another on a worker thread of its own and
// completes each on the main thread, through a CompletionMessage that the
// player's message pump delivers in posting order. The file operations of
// File share one manager per process (getManager, queueBackgroundWork),
// which ends after 10 s without work and is made again by the next item;
// every asynchronous SQL connection makes and starts a manager of its own.
//
// Threads and locks: m_state (a recursive monitor) guards the queue and the
// worker's state; the worker holds it while it checks the queue and waits,
// never while an item runs or a message is posted. Items run in queue
// order, one at a time; their completions are posted in the same order,
// after whatever the item posted itself. The main thread queues work,
// handles the messages and normally stops the manager. The idle wait runs
// on the host clock, so tests drive the time-out with a virtual clock.
#pragma once
#include <cstdint>
#include <memory>

#include "api/files/background_work_queue.h"
#include "api/files/core_file_manager.h"
#include "platform/host/async_manager.h"
#include "platform/host/monitor.h"
#include "platform/host/worker_thread.h"

class BackgroundWorkManager;
class CorePlayer;
class ZRFileManager;

// What the worker hands to the items it runs.
class BackgroundServices {
 public:
  virtual ~BackgroundServices() = default;
  // The worker's own file manager, made (and configured) on first use and
  // kept until the worker ends.
  virtual CoreFileManager* getFileManager() = 0;
};

// One unit of work. The manager owns an item from queueWork on, and
// destroys it after its completion or abandonment; the caller never does.
class BackgroundWork {
 public:
  virtual ~BackgroundWork() = default;
  // On the worker thread; must not let exceptions escape, touch script
  // objects or allocate managed memory.
  virtual void run(BackgroundServices& services) = 0;
  // On the main thread, when the item's completion is delivered. Never
  // called when the manager was closed by then.
  virtual void complete(CorePlayer* player) {}
  // On the thread that shuts the manager down: the item will never run, or
  // runs on to its end without completing.
  virtual void abandon() {}

  BackgroundWork* m_next = nullptr;  // the queue's link, owned by the queue
};

class BackgroundServicesImpl final : public BackgroundServices {
 public:
  explicit BackgroundServicesImpl(BackgroundWorkManager* manager);
  ~BackgroundServicesImpl() override;
  CoreFileManager* getFileManager() override;

 private:
  [[maybe_unused]] BackgroundWorkManager* m_manager;
  std::unique_ptr<ZRFileManager> m_fileManager;
};

class BackgroundWorkManager : public NetworkASync {
 public:
  static constexpr std::int32_t kDefaultIdleTimeoutMs = 10000;
  static constexpr std::int32_t kWaitWithoutLimit = -1;

  struct State {
    BackgroundWorkQueue m_queue;
    BackgroundWork* m_current = nullptr;  // the item whose run is in progress
    bool m_currentAbandoned = false;      // shutdown told m_current so
    // Items that ran after the manager closed and whose completion was
    // dropped: abandoned and destroyed by the thread that shuts the manager
    // down or destroys it, never on the worker (an item's teardown may
    // touch main-thread objects). Linked through m_next.
    BackgroundWork* m_undelivered = nullptr;
    bool m_stopRequested = false;
    // The last wait ended by time-out; cleared by any other wake-up and when
    // an item is taken.
    bool m_timedOut = false;
    std::int32_t m_completionsPending = 0;  // posted and not yet handled
    bool m_waiting = false;       // the worker waits for work, its deadline taken
    std::uint64_t m_idleWaits = 0;  // idle waits begun
  };

  class CompletionMessage final : public NetworkASyncMessage<CompletionMessage, BackgroundWorkManager> {
   public:
    explicit CompletionMessage(BackgroundWork* work) : m_work(work) {}
    std::unique_ptr<BackgroundWork> m_work;
  };
  class TimeoutMessage final : public NetworkASyncMessage<TimeoutMessage, BackgroundWorkManager> {};

  // Registers with the manager that pumps the player's messages (the
  // player's own when it has one). The thread is not started.
  explicit BackgroundWorkManager(CorePlayer* player);
  BackgroundWorkManager(ASyncManager& messages, CorePlayer* player);
  // Stops the worker and waits for it to end (it refers to this object),
  // then destroys the items still queued.
  ~BackgroundWorkManager() override;

  // The process's shared manager, made for the player (and its thread
  // started) when there is none.
  static BackgroundWorkManager* getManager(CorePlayer* player);
  static BackgroundWorkManager* getManager(ASyncManager& messages, CorePlayer* player);
  // getManager, then queueWork: how the file operations queue their work.
  static void queueBackgroundWork(BackgroundWork* work, CorePlayer* player);
  static void queueBackgroundWork(BackgroundWork* work, ASyncManager& messages, CorePlayer* player);
  // The shared manager, or null (tests and teardown).
  [[nodiscard]] static BackgroundWorkManager* sharedManager();

  // Before startThread: how long the idle worker waits before it reports
  // (kWaitWithoutLimit: never).
  void setIdleTimeout(std::int32_t milliseconds);
  // Starts the worker; false when no thread could be made (items then wait
  // until the manager is shut down).
  bool startThread();
  // Appends the item (its link cleared) and wakes the worker when the queue
  // was empty.
  void queueWork(BackgroundWork* work);
  // Wakes the worker (it calls onIdle again when idle).
  void wakeWorker();
  // No item waits (the one running does not count).
  [[nodiscard]] bool isQueueEmpty();
  // The number of the idle wait the worker is in (they count from 1, and
  // its deadline is set), or 0 while it does not wait.
  [[nodiscard]] std::uint64_t idleWaitNumber();
  // Waits until the worker has ended (a caller that stopped the manager and
  // must see its thread go).
  void waitForThreadEnd();

  // Closes the manager and shuts it down (the idle time-out, owners).
  virtual void stop();
  // Lets go of the shared slot, abandons the running item and every queued
  // one (destroying the latter) and tells the worker to leave. Does not wait.
  virtual void shutdown();

  // Closed, and the worker has ended (or never started).
  [[nodiscard]] bool isFinished() override;
  // The manager being closed by the player's teardown: shut down as well.
  void onClosed() override;
  // Completions delivered from now on reach no player.
  void onPlayerGone() override;
  ASyncStream* getStream() override { return nullptr; }
  ASyncCancelTarget* getTarget() override { return nullptr; }

  void processMessage(CompletionMessage& message);
  void processMessage(TimeoutMessage& message);

 protected:
  // On the worker, m_state held, each time it is about to wait because the
  // queue is empty; overrides may take further locks only after it.
  virtual void onIdle() {}
  // On the worker, after it left its loop and released m_state.
  virtual void onThreadExit() {}
  // On the worker, right after onIdle: a message onIdle prepared, which the
  // worker posts with m_state released (posting takes the message
  // manager's lock, which its owner may hold while it closes this manager).
  virtual NetworkASyncMessageImpl* takeIdleMessage() { return nullptr; }
  // shutdown's steps; without abandonCurrent the item in progress is left
  // to finish (its completion is dropped once the manager is closed), for
  // callers that must not wait for it.
  void shutdownWork(bool abandonCurrent);

  [[nodiscard]] CorePlayer* player() const { return m_corePlayer; }

 private:
  static void workerThreadMain(void* self);
  // Detaches the queue and destroys its items, each abandoned first when
  // asked. m_state held.
  void dropQueue(bool abandon);
  // Abandons and destroys the undelivered items. m_state held.
  void dropUndelivered();

  CorePlayer* m_corePlayer;
  std::int32_t m_idleTimeout = kDefaultIdleTimeoutMs;
  Monitor<State> m_state;
  Condition m_wake;
  TSafeThread m_thread;
};
