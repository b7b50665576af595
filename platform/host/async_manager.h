// platform/host/async_manager.h: asynchronous operations and the delivery of
// their results on the main thread. Work that finishes on other threads
// (sockets, DNS, URL loading, file streams, background SQL) is an operation
// (NetworkASync) registered with the process's ASyncManager; a worker posts
// messages for it from any thread, and the manager's pump delivers them one
// by one on the main thread, in posting order across all operations, inside
// the player's entry guard. Workers never touch the virtual machine or the
// player. One critical section guards the list, the queue and the id counter;
// it is never held while a message is processed or an operation is deleted
// (a destructor may wait for a worker that waits for the section to post),
// nor while a worker wakes the main thread: a woken main thread that ran at
// once would find the section taken and sleep again until the worker ran.
// A worker wakes the main thread only when its message is the first queued
// and no pump is running (a running pump takes it before it ends, or wakes
// the main thread for it as it ends).
//
// The player and the stream classes sit above this layer: they implement
// ASyncOwner, ASyncStream and ASyncCancelTarget.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/host/critical_section.h"

class ASyncManager;
class NetSocket;
class NetworkASync;
class RunLoop;
namespace Vxgc {
class GC;
}

// The player an operation works for, as the manager sees it.
class ASyncOwner {
 public:
  virtual ~ASyncOwner() = default;
  // The collector a delivery enters; may be null.
  [[nodiscard]] virtual Vxgc::GC* getCollector() = 0;
  // The heap is aborting an operation of this player: it is aborted instead
  // of receiving messages.
  [[nodiscard]] virtual bool isAborting() = 0;
  virtual void abortPlayer() = 0;
  [[nodiscard]] virtual bool isShuttingDown() = 0;
  [[nodiscard]] virtual bool hasCorruptContent() = 0;
  // With the delegate-delivery flag set, wake-ups go to notifyASyncMessages
  // (the application delegate's) instead of the manager's run loop. Called
  // from any thread.
  [[nodiscard]] virtual bool deliversThroughDelegate() { return false; }
  virtual void notifyASyncMessages() {}
  virtual void enterPlayerHook() {}
  virtual void leavePlayerHook() {}
};

// The stream an operation stops when it is cancelled.
class ASyncStream {
 public:
  virtual ~ASyncStream() = default;
  // The movie that owns the stream (an identity, compared only).
  [[nodiscard]] virtual const void* owningMovie() = 0;
  [[nodiscard]] virtual bool isStopped() = 0;
  virtual void stop() = 0;
  virtual void cancel(bool notify) = 0;
  // Starts a stream whose start the player deferred to the end of its frame.
  virtual void start() {}
  // Whether the stream, not yet bound to its movie, will load content into
  // the clip (an identity, compared only).
  [[nodiscard]] virtual bool willLoadIntoClip(const void* clip) { return false; }
};

// What an operation without a stream notifies of its cancellation.
class ASyncCancelTarget {
 public:
  virtual ~ASyncCancelTarget() = default;
  // The manager calls it with (0, 0, -1).
  virtual void notifyCancel(int code, int detail, int status) = 0;
};

// A result posted by a worker: allocated with new by the posting thread,
// deleted by the pump (or by the queue when it is dropped).
class NetworkASyncMessageImpl {
 public:
  virtual ~NetworkASyncMessageImpl() = default;
  virtual void process(NetworkASync* operation) = 0;

  NetworkASyncMessageImpl* next = nullptr;
  std::int32_t id = 0;  // the posting operation's
};

// A message of type M for operations of class Manager, which receives it
// through Manager::processMessage(M&).
template <typename M, typename Manager>
class NetworkASyncMessage : public NetworkASyncMessageImpl {
 public:
  void process(NetworkASync* operation) override {
    static_cast<Manager*>(operation)->processMessage(*static_cast<M*>(this));
  }
};

class NetworkASync {
 public:
  // Registers the operation with the manager under a new id.
  NetworkASync(ASyncManager& manager, ASyncOwner* player);
  // Unlinks the operation when it is still registered (one that ends its own
  // life must not leave a dangling entry in the list).
  virtual ~NetworkASync();
  NetworkASync(const NetworkASync&) = delete;
  NetworkASync& operator=(const NetworkASync&) = delete;

  [[nodiscard]] virtual bool isFinished() { return m_managed && m_closed.load(); }
  // Right after the manager closed the operation (its lock held).
  virtual void onClosed() {}
  // Right after the manager cleared m_player because the player shut down
  // or is being destroyed (its lock held): the operation lets go of what it
  // holds of that player without entering it, since its deletion may come
  // after the player is gone.
  virtual void onPlayerGone() {}
  [[nodiscard]] virtual ASyncStream* getStream() = 0;
  [[nodiscard]] virtual ASyncCancelTarget* getTarget() = 0;
  // The TCP socket this operation is (net/transport), or null.
  [[nodiscard]] virtual NetSocket* asNetSocket() { return nullptr; }
  // At the player's shutdown, for operations with m_managed clear.
  virtual void detach() {}
  // Repeatedly while the player shuts down, for operations with m_managed
  // clear: the milliseconds left and the limit.
  virtual void waitForShutdown(std::int64_t remainingMs, std::int64_t limitMs) {}

  // Any thread. Takes the message: queues it, or deletes it when the
  // operation is closed. The message is not touched after the queue's lock
  // is released (the main thread may already have delivered and freed it).
  void postMessage(NetworkASyncMessageImpl* message);
  // As postMessage, but a closed operation leaves the message to the
  // caller: false, the message untouched (for a sender that must not free
  // what the message carries on its own thread).
  [[nodiscard]] bool postMessageIfOpen(NetworkASyncMessageImpl* message);
  // Wakes the main thread so that it pumps. Called with the manager's lock
  // held, so the owner cannot be torn down meanwhile.
  void notifyMainThread();

  bool m_managed = true;  // the manager deletes the operation once it is closed
  std::atomic<bool> m_closed{false};
  std::int32_t m_id;
  NetworkASync* m_next = nullptr;
  // Cleared when the owner shuts down or is destroyed; an operation still
  // working then is an orphan, deleted once it is finished.
  std::atomic<ASyncOwner*> m_player;
  const void* m_scriptPlayer = nullptr;   // the movie it works for; an identity only

 private:
  friend class ASyncManager;
  ASyncManager* m_manager;
  bool m_linked = false;    // guarded by the manager's lock
  bool m_orphaned = false;  // its owner went (guarded by the manager's lock)
};

class ASyncManager {
 public:
  static constexpr std::int64_t kShutdownLimitMs = 60000;
  // The budget of a pump that the main-thread service runs.
  static constexpr std::int64_t kServiceBudgetMs = 3600000;
  // The messages after which a pump takes no further batch from the queue
  // (it finishes the one it holds).
  static constexpr std::size_t kFollowOnMessages = 1024;

  // Wake-ups post a pump to mainRunLoop; without one (null) nothing wakes the
  // main thread and it pumps on its own schedule.
  explicit ASyncManager(RunLoop* mainRunLoop = nullptr);
  // Deletes the queued messages unprocessed, and the finished operations
  // whose owner went. The other registered operations are not deleted; they
  // are marked closed and forget the manager.
  ~ASyncManager();
  ASyncManager(const ASyncManager&) = delete;
  ASyncManager& operator=(const ASyncManager&) = delete;

  // Any thread.
  [[nodiscard]] std::int32_t newID();
  void registerOperation(NetworkASync* operation);
  void unregisterOperation(NetworkASync* operation);
  // The open operation with the id, or null (none, or closed).
  [[nodiscard]] NetworkASync* findByID(std::int32_t id);

  // Main thread. Delivers queued messages until the queue is empty or more
  // than budgetMs have passed; at least one is delivered even with a budget
  // of 0. Messages posted during the pump are delivered by it while it has
  // delivered fewer than kFollowOnMessages; later ones wait for the next
  // pump, which this one wakes as it ends (a worker posting without pause
  // cannot hold the main thread here). A pump called from inside a delivery
  // returns at once. It first deletes the finished operations whose owner
  // went.
  void processMessages(std::int64_t budgetMs);
  // Does nothing while a player is inside a frame.
  void processMessagesIfIdle(std::int64_t budgetMs);
  void beginPlayerFrame() { busy.fetch_add(1); }
  void endPlayerFrame() { busy.fetch_sub(1); }

  // Deletes the finished operations of the player (null: of every player,
  // and always those without an owner); cancels the streams of operations
  // whose owner shuts down or holds corrupt content.
  void cleanup(ASyncOwner* player);
  // Stops the streams of one movie's operations; with alsoTargets, notifies
  // the targets of its operations that have no stream.
  void closeForScriptPlayer(const void* scriptPlayer, bool alsoTargets);
  // Stops the player's streams that have not yet bound their movie and
  // would load content into the clip.
  void closeForTargetClip(ASyncOwner* player, const void* clip);
  void stopStreams(ASyncOwner* player);
  void closeAll();
  // Detaches the player's operations, drops every queued message, closes the
  // player's operations and waits (up to kShutdownLimitMs on the host clock,
  // checking every 20 ms) for those the manager does not delete. None of
  // the player's operations keeps the player afterwards: those still working
  // are deleted once finished, by any cleanup, the pump or the destructor.
  void shutdownPlayer(ASyncOwner* player);
  // The player is being destroyed: its operations still registered are
  // closed and forget it, as at its shutdown.
  void releasePlayer(ASyncOwner* player);

  // The ids of the registered, open operations of the player (null: of
  // every player), in list order: a walk that may close or add operations
  // looks each one up again (findByID) instead of holding the list.
  [[nodiscard]] std::vector<std::int32_t> openOperationIds(ASyncOwner* player);

  [[nodiscard]] std::size_t queuedMessageCount();
  [[nodiscard]] std::size_t operationCount();

 private:
  friend class NetworkASync;
  struct MessageQueue {
    NetworkASyncMessageImpl* first = nullptr;
    NetworkASyncMessageImpl* last = nullptr;  // meaningful while first is set
    bool processingQueue = false;
    // A post found the queue empty while a pump ran and did not wake the
    // main thread: a pump that ends before it has taken everything wakes it,
    // through that post's operation (its owner may deliver through a
    // delegate) while it is still listed.
    bool wakeDeferred = false;
    std::int32_t deferredWaker = 0;
    // Detaches the queue, then deletes its messages in order. Takes no lock.
    void clear();
    ~MessageQueue() { clear(); }
  };

  // Lock held.
  void closeOperation(NetworkASync* operation);
  // Clears the player from its operations, which become orphans.
  void orphanOperationsOf(ASyncOwner* player);
  void orphanOperation(NetworkASync* operation);
  // Unlinks the finished orphans into unlinked; the caller deletes them once
  // the lock is released (an operation's destructor may wait for a worker
  // that is waiting for this lock).
  void unlinkFinishedOrphans(std::vector<NetworkASync*>& unlinked);
  // A wake-up decided under the lock and made after it is released. The
  // wake lock, taken before the manager's lock is released, keeps the owner
  // and the manager alive until it is done: whatever tears either down takes
  // the wake lock after it has cut the operations from the owner.
  struct Wake {
    ASyncOwner* delegate = nullptr;  // the owner that delivers through its delegate
    RunLoop* loop = nullptr;
    std::weak_ptr<ASyncManager*> token;
    void run() const;
  };
  // Lock held. False when nothing is to be woken.
  [[nodiscard]] bool prepareWake(NetworkASync* operation, Wake& wake);
  // Lock held: waits for a worker's wake-up in progress.
  void waitForWakes() { std::lock_guard<std::mutex> wakes(wakeLock); }
  void wakeMainThread(NetworkASync* operation);
  // false ends the pump: the owner is aborting, the heap refuses entry, or
  // an out-of-memory abort ended the delivery.
  bool deliver(NetworkASync* operation, NetworkASyncMessageImpl* message);
  void pumpQueuedMessages(std::int64_t budgetMs);
  void returnInFlightMessages();
  void finishPump();
  // findByID for the pump (main thread), remembering its last answer.
  [[nodiscard]] NetworkASync* findOpenOperation(std::int32_t id);

  NetworkASync* head = nullptr;  // newest first
  PlatformCriticalSection lock;
  // Held by a worker from before it releases the lock until its wake-up is
  // done; taken after the lock, never before it.
  std::mutex wakeLock;
  MessageQueue queue;
  // The batch a pump is delivering, taken from the queue at once; only the
  // main thread touches it. It and the pump's remembered lookup start a
  // cache line of their own: the lock and the queue above are written by
  // every post, and sharing their line would cost the pump a miss a message.
  alignas(64) MessageQueue inFlight;
  // Counts operations leaving the list, so the pump's remembered lookup
  // knows when it may be stale.
  std::atomic<std::uint64_t> removals{0};
  std::int32_t cachedOperationId = 0;
  NetworkASync* cachedOperation = nullptr;
  std::uint64_t cachedRemovals = 0;
  std::atomic<std::int32_t> busy{0};
  std::int32_t idCounter = 0;
  bool orphansPending = false;  // an orphan may be linked (lock held)
  RunLoop* mainRunLoop;
  // Posted pumps hold a weak reference: a manager destroyed before the run
  // loop runs them is not touched.
  std::shared_ptr<ASyncManager*> liveToken;
};
