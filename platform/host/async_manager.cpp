// platform/host/async_manager.cpp
#include "platform/host/async_manager.h"

#include <cassert>
#include <vector>

#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "platform/host/clock.h"
#include "platform/host/run_loop.h"
#include "platform/host/worker_thread.h"

// ---- operations ----

NetworkASync::NetworkASync(ASyncManager& manager, ASyncOwner* player)
    : m_id(manager.newID()), m_player(player), m_manager(&manager) {
  manager.registerOperation(this);
}

NetworkASync::~NetworkASync() {
  if (m_manager != nullptr) m_manager->unregisterOperation(this);
}

void NetworkASync::postMessage(NetworkASyncMessageImpl* message) {
  if (!postMessageIfOpen(message)) delete message;
}

bool NetworkASync::postMessageIfOpen(NetworkASyncMessageImpl* message) {
  if (m_manager == nullptr) return false;  // the manager is gone: the operation is closed
  ASyncManager& manager = *m_manager;
  // Released after the manager's lock (declared first): the wake-up runs
  // between the two.
  std::unique_lock<std::mutex> waking(manager.wakeLock, std::defer_lock);
  ASyncManager::Wake wake;
  {
    CriticalSectionScope guard(manager.lock);
    // Closing happens under the same lock, so an operation seen open here
    // stays open (and its owner alive) until the message is queued.
    if (m_closed.load()) return false;
    message->next = nullptr;
    message->id = m_id;
    const bool wasEmpty = manager.queue.first == nullptr;
    if (wasEmpty) manager.queue.first = message;
    else manager.queue.last->next = message;
    manager.queue.last = message;
    if (!wasEmpty) return true;
    // A running pump takes the message before it ends; one that ends early
    // wakes the main thread for it.
    if (manager.queue.processingQueue) {
      manager.queue.wakeDeferred = true;
      manager.queue.deferredWaker = m_id;
      return true;
    }
    if (!manager.prepareWake(this, wake)) return true;
    waking.lock();
  }
  // Neither the message nor the manager is touched from here: the wake lock
  // keeps the owner and the run loop.
  wake.run();
  return true;
}

void NetworkASync::notifyMainThread() {
  if (m_manager != nullptr) m_manager->wakeMainThread(this);
}

// ---- the manager ----

namespace {

// Operations unlinked under the manager's lock, deleted once it is released
// (declared before the lock's scope, so it ends after it). A destructor may
// wait for a lock that a worker holds while it posts (a URL stream cuts the
// link its network thread posts through), and that post waits for the
// manager's lock: deleting under it would leave both threads waiting.
class UnlinkedOperations {
 public:
  UnlinkedOperations() = default;
  UnlinkedOperations(const UnlinkedOperations&) = delete;
  UnlinkedOperations& operator=(const UnlinkedOperations&) = delete;
  ~UnlinkedOperations() {
    for (NetworkASync* operation : operations) delete operation;
  }
  std::vector<NetworkASync*> operations;
};

}  // namespace

ASyncManager::ASyncManager(RunLoop* mainRunLoop)
    : mainRunLoop(mainRunLoop), liveToken(std::make_shared<ASyncManager*>(this)) {}

ASyncManager::~ASyncManager() {
  // Operations that outlive the manager become closed and forget it, so
  // their destructors and late posts do not reach freed memory.
  UnlinkedOperations finished;
  CriticalSectionScope guard(lock);
  inFlight.clear();
  // An orphan whose work has ended would be deleted by the next cleanup or
  // pump; there is none after this. It is deleted once the lock is released,
  // while the manager's members still live.
  unlinkFinishedOrphans(finished.operations);
  for (NetworkASync* operation = head; operation != nullptr;) {
    NetworkASync* following = operation->m_next;
    operation->m_closed.store(true);
    operation->m_linked = false;
    operation->m_next = nullptr;
    operation->m_manager = nullptr;
    operation = following;
  }
  head = nullptr;
  // A worker still waking the main thread goes through the run loop or an
  // owner this manager was given.
  waitForWakes();
}

void ASyncManager::MessageQueue::clear() {
  NetworkASyncMessageImpl* message = first;
  first = last = nullptr;
  processingQueue = false;
  wakeDeferred = false;
  while (message != nullptr) {
    NetworkASyncMessageImpl* following = message->next;
    delete message;
    message = following;
  }
}

std::int32_t ASyncManager::newID() {
  CriticalSectionScope guard(lock);
  return ++idCounter;
}

void ASyncManager::registerOperation(NetworkASync* operation) {
  CriticalSectionScope guard(lock);
  operation->m_next = head;
  head = operation;
  operation->m_linked = true;
}

void ASyncManager::unregisterOperation(NetworkASync* operation) {
  CriticalSectionScope guard(lock);
  if (!operation->m_linked) return;
  removals.fetch_add(1);
  for (NetworkASync** link = &head; *link != nullptr; link = &(*link)->m_next) {
    if (*link != operation) continue;
    *link = operation->m_next;
    break;
  }
  operation->m_next = nullptr;
  operation->m_linked = false;
}

NetworkASync* ASyncManager::findByID(std::int32_t id) {
  CriticalSectionScope guard(lock);
  for (NetworkASync* operation = head; operation != nullptr; operation = operation->m_next)
    if (operation->m_id == id) return operation->m_closed.load() ? nullptr : operation;
  return nullptr;
}

bool ASyncManager::prepareWake(NetworkASync* operation, Wake& wake) {
  ASyncOwner* owner = operation->m_player.load();
  if (owner != nullptr && owner->deliversThroughDelegate()) {
    wake.delegate = owner;
    return true;
  }
  if (mainRunLoop == nullptr) return false;
  wake.loop = mainRunLoop;
  wake.token = liveToken;
  return true;
}

void ASyncManager::Wake::run() const {
  if (delegate != nullptr) {
    delegate->notifyASyncMessages();
    return;
  }
  if (loop == nullptr) return;
  loop->post([token = token] {
    if (std::shared_ptr<ASyncManager*> live = token.lock()) (*live)->processMessages(kServiceBudgetMs);
  });
}

void ASyncManager::wakeMainThread(NetworkASync* operation) {
  Wake wake;
  if (prepareWake(operation, wake)) wake.run();
}

bool ASyncManager::deliver(NetworkASync* operation, NetworkASyncMessageImpl* message) {
  ASyncOwner* owner = operation->m_player.load();
  if (owner != nullptr && owner->isAborting()) {
    owner->abortPlayer();
    return false;
  }
  // The heap refuses entry: there is none, or it is aborting (the pump's own
  // frame does not count, as a frame opened for this delivery would not).
  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  if (heap == nullptr || heap->getStatus() == Vxgc::MemoryStatus::kAbort) return false;
  Vxgc::GCAutoEnter entered(owner != nullptr ? owner->getCollector() : nullptr);
  if (owner != nullptr) owner->enterPlayerHook();
  message->process(operation);
  if (owner != nullptr) owner->leavePlayerHook();
  return true;
}

void ASyncManager::returnInFlightMessages() {
  if (inFlight.first == nullptr) return;
  inFlight.last->next = queue.first;
  if (queue.first == nullptr) queue.last = inFlight.last;
  queue.first = inFlight.first;
  inFlight.first = inFlight.last = nullptr;
}

void ASyncManager::finishPump() {
  CriticalSectionScope guard(lock);
  returnInFlightMessages();
  queue.processingQueue = false;
  // What was posted during the pump would have woken the main thread had no
  // pump been running: the wake goes the way that post's would have.
  if (queue.wakeDeferred && queue.first != nullptr && head != nullptr) {
    NetworkASync* waker = head;
    for (NetworkASync* operation = head; operation != nullptr; operation = operation->m_next) {
      if (operation->m_id != queue.deferredWaker) continue;
      waker = operation;
      break;
    }
    waker->notifyMainThread();
  }
  queue.wakeDeferred = false;
}

void ASyncManager::processMessages(std::int64_t budgetMs) {
  {
    UnlinkedOperations finished;
    CriticalSectionScope guard(lock);
    if (queue.processingQueue) return;  // a pump further up the stack
    queue.processingQueue = true;
    queue.wakeDeferred = false;
    // The operations of a player that went are deleted here once finished,
    // so that they do not wait for another player's cleanup.
    if (orphansPending) unlinkFinishedOrphans(finished.operations);
  }
  // One enter frame for the whole pump rather than one per delivery: an
  // out-of-memory abort in any delivery lands here and ends the pump, as it
  // would in a frame of its own, without registering a frame per message.
  // Inside a platform entry's frame this one is inner and lets the abort pass.
  bool completed = true;
  try {
    if (Vxgc::GCHeap::refusesEntry()) {
      pumpQueuedMessages(budgetMs);
    } else {
      Vxgc::EnterFrame frame;
      completed = frame.run([&] { pumpQueuedMessages(budgetMs); });
    }
  } catch (...) {
    finishPump();
    throw;
  }
  if (!completed) finishPump();
}

// Takes the queued messages in batches: the whole queue moves to the
// in-flight list (the main thread's alone) under one lock, so a worker that
// posts meanwhile rarely meets the pump on the lock. Messages the pump does
// not deliver go back to the front of the queue. Once kFollowOnMessages have
// been delivered the pump takes no further batch: what was posted meanwhile
// waits for the next pump, which finishPump wakes, so a worker that posts as
// fast as the main thread delivers (a datagram flood) cannot hold the pump
// for its whole budget.
void ASyncManager::pumpQueuedMessages(std::int64_t budgetMs) {
  const std::int64_t start = getMillisecondClock();
  std::int64_t elapsed = 0;
  std::size_t delivered = 0;
  for (;;) {
    if (inFlight.first == nullptr || elapsed > budgetMs) {
      bool yielding = false;
      {
        CriticalSectionScope guard(lock);
        if (elapsed > budgetMs) {
          returnInFlightMessages();
          if (queue.first != nullptr && head != nullptr) head->notifyMainThread();
          queue.processingQueue = false;
          queue.wakeDeferred = false;
          return;
        }
        if (queue.first == nullptr) {
          queue.processingQueue = false;
          return;
        }
        yielding = delivered >= kFollowOnMessages;
        if (!yielding) {
          inFlight.first = queue.first;
          inFlight.last = queue.last;
          queue.first = queue.last = nullptr;
        }
      }
      // The queue holds only what was posted after the last batch was
      // taken: its first post found the queue empty and left its wake-up to
      // the pump's end.
      if (yielding) {
        finishPump();
        return;
      }
    }
    NetworkASyncMessageImpl* message = inFlight.first;
    inFlight.first = message->next;
    if (inFlight.first == nullptr) inFlight.last = nullptr;
    // The next message was written on the posting thread: its line is
    // fetched while this one is delivered.
    else __builtin_prefetch(inFlight.first);
    // The message is deleted on every way out; the caller puts the rest of
    // the batch back when the pump ends early or a handler throws.
    std::unique_ptr<NetworkASyncMessageImpl> popped(message);
    NetworkASync* operation = findOpenOperation(message->id);
    if (operation != nullptr && !deliver(operation, message)) {
      finishPump();
      return;
    }
    popped.reset();
    ++delivered;
    elapsed = getMillisecondClock() - start;
  }
}

NetworkASync* ASyncManager::findOpenOperation(std::int32_t id) {
  // Messages come in runs for one operation; the last answer holds while no
  // operation has left the list since it was looked up.
  if (id == cachedOperationId && removals.load() == cachedRemovals && cachedOperation != nullptr)
    return cachedOperation->m_closed.load() ? nullptr : cachedOperation;
  CriticalSectionScope guard(lock);
  cachedRemovals = removals.load();
  cachedOperationId = id;
  cachedOperation = nullptr;
  for (NetworkASync* operation = head; operation != nullptr; operation = operation->m_next) {
    if (operation->m_id != id) continue;
    cachedOperation = operation;
    break;
  }
  return cachedOperation != nullptr && !cachedOperation->m_closed.load() ? cachedOperation : nullptr;
}

void ASyncManager::processMessagesIfIdle(std::int64_t budgetMs) {
  if (busy.load() > 0) return;
  processMessages(budgetMs);
}

void ASyncManager::cleanup(ASyncOwner* player) {
  UnlinkedOperations finished;
  CriticalSectionScope guard(lock);
  NetworkASync** link = &head;
  while (NetworkASync* operation = *link) {
    ASyncOwner* owner = operation->m_player.load();
    const bool covered = owner == nullptr || owner == player || player == nullptr;
    if (covered && operation->isFinished()) {
      removals.fetch_add(1);
      *link = operation->m_next;
      operation->m_next = nullptr;
      operation->m_linked = false;
      finished.operations.push_back(operation);
      continue;
    }
    if (owner != nullptr && (owner->isShuttingDown() || owner->hasCorruptContent())) {
      if (ASyncStream* stream = operation->getStream()) stream->cancel(false);
    }
    link = &operation->m_next;
  }
}

std::vector<std::int32_t> ASyncManager::openOperationIds(ASyncOwner* player) {
  std::vector<std::int32_t> ids;
  CriticalSectionScope guard(lock);
  for (NetworkASync* operation = head; operation != nullptr; operation = operation->m_next) {
    if (operation->m_closed.load()) continue;
    if (player == nullptr || operation->m_player.load() == player) ids.push_back(operation->m_id);
  }
  return ids;
}

void ASyncManager::closeForScriptPlayer(const void* scriptPlayer, bool alsoTargets) {
  struct Cancellation {
    ASyncStream* stream;
    ASyncCancelTarget* target;
  };
  std::vector<Cancellation> cancellations;
  {
    CriticalSectionScope guard(lock);
    for (NetworkASync* operation = head; operation != nullptr; operation = operation->m_next) {
      ASyncStream* stream = operation->getStream();
      const bool ofMovie = (stream != nullptr && stream->owningMovie() == scriptPlayer) ||
                           (alsoTargets && operation->m_scriptPlayer == scriptPlayer);
      if (ofMovie) cancellations.push_back({stream, operation->getTarget()});
    }
  }
  for (const Cancellation& cancellation : cancellations) {
    if (cancellation.stream != nullptr) cancellation.stream->stop();
    else if (alsoTargets && cancellation.target != nullptr) cancellation.target->notifyCancel(0, 0, -1);
  }
}

void ASyncManager::closeForTargetClip(ASyncOwner* player, const void* clip) {
  std::vector<ASyncStream*> streams;
  {
    CriticalSectionScope guard(lock);
    for (NetworkASync* operation = head; operation != nullptr; operation = operation->m_next) {
      if (operation->m_closed.load() || operation->m_player.load() != player) continue;
      if (ASyncStream* stream = operation->getStream()) streams.push_back(stream);
    }
  }
  // The streams look their target up in the player: without the lock.
  for (ASyncStream* stream : streams)
    if (!stream->isStopped() && stream->willLoadIntoClip(clip)) stream->stop();
}

void ASyncManager::stopStreams(ASyncOwner* player) {
  CriticalSectionScope guard(lock);
  for (NetworkASync* operation = head; operation != nullptr; operation = operation->m_next) {
    if (operation->m_player.load() != player) continue;
    ASyncStream* stream = operation->getStream();
    if (stream != nullptr && !stream->isStopped()) stream->stop();
  }
}

void ASyncManager::closeOperation(NetworkASync* operation) {
  if (ASyncStream* stream = operation->getStream()) stream->stop();
  operation->m_closed.store(true);
  operation->onClosed();
}

void ASyncManager::orphanOperationsOf(ASyncOwner* player) {
  for (NetworkASync* operation = head; operation != nullptr; operation = operation->m_next) {
    if (operation->m_player.load() == player) orphanOperation(operation);
  }
  // No worker finds the player from now on; one that found it before may
  // still be waking it.
  waitForWakes();
}

void ASyncManager::orphanOperation(NetworkASync* operation) {
  operation->m_player.store(nullptr);
  // One the manager does not delete leaves the list by itself.
  if (operation->m_managed) {
    operation->m_orphaned = true;
    orphansPending = true;
  }
  operation->onPlayerGone();
}

void ASyncManager::unlinkFinishedOrphans(std::vector<NetworkASync*>& unlinked) {
  bool left = false;
  NetworkASync** link = &head;
  while (NetworkASync* operation = *link) {
    if (operation->m_orphaned && operation->m_player.load() == nullptr && operation->isFinished()) {
      removals.fetch_add(1);
      *link = operation->m_next;
      operation->m_next = nullptr;
      operation->m_linked = false;
      unlinked.push_back(operation);
      continue;
    }
    left = left || operation->m_orphaned;
    link = &operation->m_next;
  }
  orphansPending = left;
}

void ASyncManager::closeAll() {
  CriticalSectionScope guard(lock);
  for (NetworkASync* operation = head; operation != nullptr; operation = operation->m_next) {
    operation->m_closed.store(true);
    operation->onClosed();
  }
}

void ASyncManager::shutdownPlayer(ASyncOwner* player) {
  bool anyUnmanaged = false;
  {
    CriticalSectionScope guard(lock);
    for (NetworkASync* operation = head; operation != nullptr; operation = operation->m_next) {
      if (operation->m_player.load() != player || operation->m_managed) continue;
      operation->detach();
      anyUnmanaged = true;
    }
    // Messages of every player go, not only this one's, with those a pump
    // further up the stack has in flight.
    inFlight.clear();
    queue.clear();
  }
  if (!anyUnmanaged) {
    {
      CriticalSectionScope guard(lock);
      for (NetworkASync* operation = head; operation != nullptr; operation = operation->m_next)
        if (operation->m_player.load() == player && !operation->m_closed.load()) closeOperation(operation);
    }
    cleanup(player);
    // Those whose threads still run are deleted once they end, by whichever
    // cleanup or pump comes next: the player may be gone by then.
    CriticalSectionScope guard(lock);
    orphanOperationsOf(player);
    return;
  }
  const std::int64_t deadline = getMillisecondClock() + kShutdownLimitMs;
  for (;;) {
    const std::int64_t remaining = deadline - getMillisecondClock();
    if (remaining <= 0) break;
    // The waits run without the lock: an operation's worker may still post.
    std::vector<NetworkASync*> toWaitFor;
    {
      CriticalSectionScope guard(lock);
      for (NetworkASync* operation = head; operation != nullptr; operation = operation->m_next) {
        if (operation->m_player.load() != player) continue;
        if (!operation->m_closed.load()) {
          closeOperation(operation);
          orphanOperation(operation);
        }
        if (!operation->m_managed) toWaitFor.push_back(operation);
      }
    }
    for (NetworkASync* operation : toWaitFor) operation->waitForShutdown(remaining, kShutdownLimitMs);
    if (toWaitFor.empty()) break;
    sleepMilliseconds(20);
  }
  cleanup(player);
  // Operations closed before the shutdown keep the player through the
  // waits; none keeps it past them.
  CriticalSectionScope guard(lock);
  orphanOperationsOf(player);
}

void ASyncManager::releasePlayer(ASyncOwner* player) {
  if (player == nullptr) return;
  CriticalSectionScope guard(lock);
  for (NetworkASync* operation = head; operation != nullptr; operation = operation->m_next) {
    if (operation->m_player.load() != player || operation->m_closed.load()) continue;
    // Nothing of a player being destroyed is delivered to any more.
    operation->m_closed.store(true);
    operation->onClosed();
  }
  orphanOperationsOf(player);
}

std::size_t ASyncManager::queuedMessageCount() {
  CriticalSectionScope guard(lock);
  std::size_t count = 0;
  for (NetworkASyncMessageImpl* message = inFlight.first; message != nullptr; message = message->next) ++count;
  for (NetworkASyncMessageImpl* message = queue.first; message != nullptr; message = message->next) ++count;
  return count;
}

std::size_t ASyncManager::operationCount() {
  CriticalSectionScope guard(lock);
  std::size_t count = 0;
  for (NetworkASync* operation = head; operation != nullptr; operation = operation->m_next) ++count;
  return count;
}
