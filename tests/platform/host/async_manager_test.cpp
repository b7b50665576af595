// Asynchronous operations: posting order across operations and threads,
// wake-ups, the pump's budget and re-entrancy guard, closed operations,
// owners that abort, the shutdown protocol on a virtual clock, and the
// queries that cancel streams.
#include "platform/host/async_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/run_loop.h"
#include "tests/gc/heap_test_support.h"

namespace {

struct FakeOwner : ASyncOwner {
  bool aborting = false, shuttingDown = false, corrupt = false, delegate = false;
  int aborted = 0, delegateWakes = 0;
  Vxgc::GC* getCollector() override { return nullptr; }
  bool isAborting() override { return aborting; }
  void abortPlayer() override { ++aborted; }
  bool isShuttingDown() override { return shuttingDown; }
  bool hasCorruptContent() override { return corrupt; }
  bool deliversThroughDelegate() override { return delegate; }
  void notifyASyncMessages() override { ++delegateWakes; }
};

struct FakeStream : ASyncStream {
  const void* movie = nullptr;
  bool stopped = false;
  int stops = 0, cancels = 0;
  const void* owningMovie() override { return movie; }
  bool isStopped() override { return stopped; }
  void stop() override { ++stops, stopped = true; }
  void cancel(bool) override { ++cancels; }
};

struct FakeTarget : ASyncCancelTarget {
  int notices = 0;
  void notifyCancel(int code, int detail, int status) override {
    if (code == 0 && detail == 0 && status == -1) ++notices;
  }
};

struct TextMessage;

class TestOperation : public NetworkASync {
 public:
  TestOperation(ASyncManager& manager, ASyncOwner* owner, std::string name, std::vector<std::string>* log)
      : NetworkASync(manager, owner), name(std::move(name)), log(log) {}
  void processMessage(TextMessage& message);
  ASyncStream* getStream() override { return stream; }
  ASyncCancelTarget* getTarget() override { return target; }
  void detach() override { ++detaches; }
  void waitForShutdown(std::int64_t remaining, std::int64_t limit) override {
    if (limit == ASyncManager::kShutdownLimitMs && remaining > 0) ++waits;
  }

  std::string name;
  std::vector<std::string>* log;
  FakeStream* stream = nullptr;
  FakeTarget* target = nullptr;
  int detaches = 0, waits = 0;
};

struct TextMessage : NetworkASyncMessage<TextMessage, TestOperation> {
  explicit TextMessage(std::string text, std::function<void()> action = {}, std::vector<std::string>* deleted = nullptr)
      : text(std::move(text)), action(std::move(action)), deleted(deleted) {}
  ~TextMessage() override {
    if (deleted != nullptr) deleted->push_back(text);
  }
  std::string text;
  std::function<void()> action;
  std::vector<std::string>* deleted;
};

void TestOperation::processMessage(TextMessage& message) {
  log->push_back(name + ":" + message.text);
  if (message.action) message.action();
}

class AsyncManagerTest : public ::testing::Test {
 protected:
  vxgc_test::ScopedHeap heap;
  std::vector<std::string> log;
};

TEST_F(AsyncManagerTest, MessagesFromAWorkerArriveInPostingOrder) {
  RunLoop mainLoop;
  ASyncManager manager(&mainLoop);
  auto* a = new TestOperation(manager, nullptr, "A", &log);
  auto* b = new TestOperation(manager, nullptr, "B", &log);
  std::thread worker([&] {
    a->postMessage(new TextMessage("1"));
    b->postMessage(new TextMessage("2"));
    a->postMessage(new TextMessage("3"));
  });
  while (log.size() < 3) mainLoop.runOnce(1000);
  worker.join();
  EXPECT_EQ(log, (std::vector<std::string>{"A:1", "B:2", "A:3"}));
  EXPECT_EQ(a->m_id, 1);
  EXPECT_EQ(b->m_id, 2);
  manager.closeAll();
  manager.cleanup(nullptr);
  EXPECT_EQ(manager.operationCount(), 0u);
}

TEST_F(AsyncManagerTest, OnlyAPostToAnEmptyQueueWakesTheMainThread) {
  ASyncManager manager;
  FakeOwner owner;
  owner.delegate = true;
  TestOperation operation(manager, &owner, "A", &log);
  operation.m_managed = false;
  operation.postMessage(new TextMessage("1"));
  operation.postMessage(new TextMessage("2"));
  EXPECT_EQ(owner.delegateWakes, 1);
  manager.processMessages(1000);
  operation.postMessage(new TextMessage("3"));
  EXPECT_EQ(owner.delegateWakes, 2);
  manager.processMessages(1000);
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(AsyncManagerTest, ABudgetOfZeroStillDeliversOne) {
  VirtualClock clock;
  ScopedHostClock installed(clock);
  ASyncManager manager;
  FakeOwner owner;
  owner.delegate = true;
  TestOperation operation(manager, &owner, "A", &log);
  operation.m_managed = false;
  for (const char* text : {"1", "2", "3", "4", "5"})
    operation.postMessage(new TextMessage(text, [&] { clock.advanceMilliseconds(1); }));
  manager.processMessages(0);
  EXPECT_EQ(log, std::vector<std::string>{"A:1"});
  EXPECT_EQ(manager.queuedMessageCount(), 4u);
  EXPECT_EQ(owner.delegateWakes, 2) << "the rest is pumped later";
  manager.processMessages(2);
  EXPECT_EQ(log.size(), 4u) << "elapsed 0, 1, 2 deliver; 3 stops";
}

TEST_F(AsyncManagerTest, ANestedPumpReturnsAtOnce) {
  ASyncManager manager;
  TestOperation operation(manager, nullptr, "A", &log);
  operation.m_managed = false;
  operation.postMessage(new TextMessage("outer", [&] {
    manager.processMessages(1000);
    log.push_back("nested returned");
  }));
  operation.postMessage(new TextMessage("second"));
  manager.processMessages(1000);
  EXPECT_EQ(log, (std::vector<std::string>{"A:outer", "nested returned", "A:second"}));
}

TEST_F(AsyncManagerTest, AShutdownInsideAHandlerDropsWhatThePumpHasLeft) {
  ASyncManager manager;
  FakeOwner owner;
  std::vector<std::string> deleted;
  TestOperation operation(manager, &owner, "A", &log);
  operation.m_managed = false;
  operation.postMessage(new TextMessage("first", [&] {
    manager.shutdownPlayer(&owner);
    operation.postMessage(new TextMessage("closed by now", {}, &deleted));
  }));
  operation.postMessage(new TextMessage("second", {}, &deleted));
  manager.processMessages(1000);
  EXPECT_EQ(log, std::vector<std::string>{"A:first"});
  EXPECT_EQ(deleted, (std::vector<std::string>{"second", "closed by now"}));
  EXPECT_EQ(manager.queuedMessageCount(), 0u);
}

TEST_F(AsyncManagerTest, PostsDuringAPumpAreDeliveredByIt) {
  ASyncManager manager;
  TestOperation operation(manager, nullptr, "A", &log);
  operation.m_managed = false;
  operation.postMessage(new TextMessage("1", [&] { operation.postMessage(new TextMessage("2")); }));
  manager.processMessages(1000);
  EXPECT_EQ(log, (std::vector<std::string>{"A:1", "A:2"}));
}

// A handler that always posts the next message (as a worker posting as fast
// as the main thread delivers): the pump delivers kFollowOnMessages and
// returns with the rest queued, waking the main thread for them through the
// posting operation's owner; later pumps go on in order.
TEST_F(AsyncManagerTest, APumpLeavesAnEndlessRunOfPostsToTheNextPump) {
  ASyncManager manager;
  FakeOwner owner;
  owner.delegate = true;
  TestOperation operation(manager, &owner, "A", &log);
  operation.m_managed = false;
  constexpr int kLinks = 3 * int(ASyncManager::kFollowOnMessages);
  std::function<void(int)> postLink = [&](int link) {
    if (link < kLinks) operation.postMessage(new TextMessage(std::to_string(link), [&, link] { postLink(link + 1); }));
  };
  postLink(0);
  manager.processMessages(ASyncManager::kServiceBudgetMs);
  EXPECT_EQ(log.size(), ASyncManager::kFollowOnMessages);
  EXPECT_EQ(manager.queuedMessageCount(), 1u);
  EXPECT_EQ(owner.delegateWakes, 2) << "the rest is pumped later";
  for (int pump = 0; pump < 4 && manager.queuedMessageCount() != 0; ++pump)
    manager.processMessages(ASyncManager::kServiceBudgetMs);
  ASSERT_EQ(log.size(), std::size_t(kLinks));
  for (int link = 0; link < kLinks; ++link) ASSERT_EQ(log[std::size_t(link)], "A:" + std::to_string(link));
}

// A post to a pump that is running wakes nobody: the pump takes it. A pump
// that stops before it has delivered it (its owner aborts at the next
// message) wakes the main thread for what is left, as the post would have:
// through the posting operation's owner, also when a newer operation that
// could wake nobody (no owner, no run loop) heads the list.
TEST_F(AsyncManagerTest, APostDuringAPumpWakesOnlyWhenThePumpStopsEarly) {
  struct Case {
    bool stopsEarly;
    bool newerOperationWithoutOwner;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.stopsEarly ? "stops early" : "runs to the end") +
                 (c.newerOperationWithoutOwner ? ", newer operation without owner" : ""));
    std::vector<std::string> delivered;
    ASyncManager manager;
    FakeOwner owner;
    owner.delegate = true;
    TestOperation operation(manager, &owner, "A", &delivered);
    operation.m_managed = false;
    std::unique_ptr<TestOperation> newer;
    if (c.newerOperationWithoutOwner) {
      newer = std::make_unique<TestOperation>(manager, nullptr, "B", &delivered);
      newer->m_managed = false;
    }
    operation.postMessage(new TextMessage("1", [&] {
      owner.aborting = c.stopsEarly;
      operation.postMessage(new TextMessage("2"));
      operation.postMessage(new TextMessage("3"));
    }));
    EXPECT_EQ(owner.delegateWakes, 1);
    manager.processMessages(1000);
    EXPECT_EQ(owner.delegateWakes, c.stopsEarly ? 2 : 1);
    EXPECT_EQ(delivered,
              (c.stopsEarly ? std::vector<std::string>{"A:1"} : std::vector<std::string>{"A:1", "A:2", "A:3"}));
    EXPECT_EQ(manager.queuedMessageCount(), c.stopsEarly ? 1u : 0u);
  }
}

// An owner whose delegate runs a hook on the thread that wakes it.
struct HookedOwner : FakeOwner {
  std::function<void()> onWake;
  void notifyASyncMessages() override {
    FakeOwner::notifyASyncMessages();
    if (onWake) onWake();
  }
};

// A worker wakes the main thread after releasing the manager: the woken
// thread takes the manager's lock at once instead of sleeping until the
// worker runs again.
TEST_F(AsyncManagerTest, TheWokenThreadTakesTheManagerWhileTheWorkerWakesIt) {
  ASyncManager manager;
  HookedOwner owner;
  owner.delegate = true;
  TestOperation operation(manager, &owner, "A", &log);
  operation.m_managed = false;
  std::mutex lock;
  std::condition_variable changed;
  bool woken = false, counted = false, countedDuringWake = false;
  owner.onWake = [&] {
    std::unique_lock<std::mutex> guard(lock);
    woken = true;
    changed.notify_all();
    countedDuringWake = changed.wait_for(guard, std::chrono::seconds(5), [&] { return counted; });
  };
  std::thread worker([&] { operation.postMessage(new TextMessage("1")); });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return woken; });
  }
  const std::size_t queued = manager.queuedMessageCount();
  {
    std::lock_guard<std::mutex> guard(lock);
    counted = true;
  }
  changed.notify_all();
  worker.join();
  EXPECT_EQ(queued, 1u);
  EXPECT_TRUE(countedDuringWake) << "the worker held the manager's lock while it woke the main thread";
  manager.processMessages(1000);
  EXPECT_EQ(log, std::vector<std::string>{"A:1"});
}

// The wake-up runs without the manager's lock, yet the owner it reaches stays
// alive through it: releasing the player waits for a wake-up in progress.
TEST_F(AsyncManagerTest, ReleasingThePlayerWaitsForAWakeUpInProgress) {
  ASyncManager manager;
  HookedOwner owner;
  owner.delegate = true;
  TestOperation operation(manager, &owner, "A", &log);
  operation.m_managed = false;
  std::mutex lock;
  std::condition_variable changed;
  bool woken = false, finish = false;
  std::atomic<bool> wakeDone{false}, releaseSawWakeDone{false};
  owner.onWake = [&] {
    std::unique_lock<std::mutex> guard(lock);
    woken = true;
    changed.notify_all();
    changed.wait(guard, [&] { return finish; });
    wakeDone.store(true);
  };
  std::thread worker([&] { operation.postMessage(new TextMessage("1")); });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return woken; });
  }
  std::atomic<bool> released{false};
  std::thread releasing([&] {
    manager.releasePlayer(&owner);
    releaseSawWakeDone.store(wakeDone.load());
    released.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(released.load());
  {
    std::lock_guard<std::mutex> guard(lock);
    finish = true;
  }
  changed.notify_all();
  worker.join();
  releasing.join();
  EXPECT_TRUE(releaseSawWakeDone.load());
  EXPECT_EQ(operation.m_player.load(), nullptr);
}

TEST_F(AsyncManagerTest, MessagesOfClosedOperationsAreDroppedUnprocessed) {
  ASyncManager manager;
  std::vector<std::string> deleted;
  TestOperation operation(manager, nullptr, "A", &log);
  operation.m_managed = false;
  operation.postMessage(new TextMessage("queued", {}, &deleted));
  operation.m_closed = true;
  EXPECT_EQ(manager.findByID(operation.m_id), nullptr);
  EXPECT_EQ(manager.operationCount(), 1u) << "closed, still linked";
  operation.postMessage(new TextMessage("late", {}, &deleted));
  EXPECT_EQ(deleted, std::vector<std::string>{"late"});
  manager.processMessages(1000);
  EXPECT_EQ(deleted, (std::vector<std::string>{"late", "queued"}));
  EXPECT_TRUE(log.empty());
}

TEST_F(AsyncManagerTest, DestroyingTheManagerDeletesQueuedMessagesInOrder) {
  std::vector<std::string> deleted;
  auto manager = std::make_unique<ASyncManager>();
  TestOperation operation(*manager, nullptr, "A", &log);
  for (const char* text : {"1", "2", "3"}) operation.postMessage(new TextMessage(text, {}, &deleted));
  manager.reset();
  EXPECT_EQ(deleted, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(log.empty());
  operation.postMessage(new TextMessage("after", {}, &deleted));
  EXPECT_EQ(deleted.back(), "after") << "an operation outliving its manager is closed";
}

TEST_F(AsyncManagerTest, AnAbortingOwnerIsAbortedAndThePumpEnds) {
  ASyncManager manager;
  FakeOwner owner;
  owner.aborting = true;
  TestOperation operation(manager, &owner, "A", &log);
  operation.m_managed = false;
  operation.postMessage(new TextMessage("1"));
  operation.postMessage(new TextMessage("2"));
  manager.processMessages(1000);
  EXPECT_EQ(owner.aborted, 1);
  EXPECT_TRUE(log.empty());
  owner.aborting = false;
  manager.processMessages(1000);
  EXPECT_EQ(log, std::vector<std::string>{"A:2"}) << "the pump stays usable";
}

TEST_F(AsyncManagerTest, AHandlerThatThrowsLeavesThePumpUsable) {
  ASyncManager manager;
  TestOperation operation(manager, nullptr, "A", &log);
  operation.m_managed = false;
  operation.postMessage(new TextMessage("1", [] { throw std::runtime_error("handler"); }));
  operation.postMessage(new TextMessage("2"));
  EXPECT_THROW(manager.processMessages(1000), std::runtime_error);
  manager.processMessages(1000);
  EXPECT_EQ(log, (std::vector<std::string>{"A:1", "A:2"}));
}

TEST_F(AsyncManagerTest, NoHeapNoDelivery) {
  ASyncManager manager;
  TestOperation operation(manager, nullptr, "A", &log);
  operation.m_managed = false;
  operation.postMessage(new TextMessage("1"));
  Vxgc::GCHeap::destroyInstance();
  manager.processMessages(1000);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(manager.queuedMessageCount(), 0u) << "the popped message is dropped";
  Vxgc::GCHeapConfig config;
  Vxgc::GCHeap::defaultConfig(config);
  Vxgc::GCHeap::init(config);  // for the fixture to destroy
}

TEST_F(AsyncManagerTest, ShutdownWithoutUnmanagedOperationsDoesNotWait) {
  VirtualClock clock;
  ScopedHostClock installed(clock);
  ASyncManager manager;
  FakeOwner owner, other;
  FakeStream stream;
  auto* mine = new TestOperation(manager, &owner, "mine", &log);
  mine->stream = &stream;
  TestOperation theirs(manager, &other, "theirs", &log);
  theirs.m_managed = false;
  theirs.postMessage(new TextMessage("dropped"));
  manager.shutdownPlayer(&owner);
  EXPECT_EQ(getMillisecondClock(), 0);
  EXPECT_EQ(stream.stops, 1);
  EXPECT_EQ(manager.operationCount(), 1u) << "the player's managed operation is closed and deleted";
  EXPECT_EQ(manager.queuedMessageCount(), 0u) << "every player's messages go";
  EXPECT_FALSE(theirs.m_closed);
}

TEST_F(AsyncManagerTest, ShutdownGivesUpOnAnOperationThatNeverGoesAfterTheLimit) {
  VirtualClock clock;
  ScopedHostClock installed(clock);
  ASyncManager manager;
  FakeOwner owner;
  TestOperation stuck(manager, &owner, "stuck", &log);
  stuck.m_managed = false;
  stuck.m_closed = true;  // closed earlier, so it keeps its owner and is waited for every pass
  TestOperation open(manager, &owner, "open", &log);
  open.m_managed = false;
  manager.shutdownPlayer(&owner);
  EXPECT_GE(getMillisecondClock(), ASyncManager::kShutdownLimitMs);
  EXPECT_LE(getMillisecondClock(), ASyncManager::kShutdownLimitMs + 20);
  EXPECT_EQ(stuck.detaches, 1);
  EXPECT_GT(stuck.waits, 2000);
  EXPECT_EQ(open.waits, 1) << "closed by the shutdown and released from its owner";
  EXPECT_TRUE(open.m_closed);
  EXPECT_EQ(open.m_player.load(), nullptr);
}

TEST_F(AsyncManagerTest, CancellingStreamsAndTargets) {
  ASyncManager manager;
  FakeOwner owner;
  int movie = 0, otherMovie = 0;
  FakeStream moviesStream, otherStream;
  moviesStream.movie = &movie;
  otherStream.movie = &otherMovie;
  FakeTarget target;
  TestOperation streaming(manager, &owner, "s", &log), other(manager, &owner, "o", &log),
      targeted(manager, &owner, "t", &log);
  for (TestOperation* operation : {&streaming, &other, &targeted}) operation->m_managed = false;
  streaming.stream = &moviesStream;
  other.stream = &otherStream;
  targeted.target = &target;
  targeted.m_scriptPlayer = &movie;

  manager.closeForScriptPlayer(&movie, false);
  EXPECT_EQ(moviesStream.stops, 1);
  EXPECT_EQ(target.notices, 0);
  manager.closeForScriptPlayer(&movie, true);
  EXPECT_EQ(target.notices, 1);
  EXPECT_EQ(otherStream.stops, 0);

  manager.stopStreams(&owner);
  EXPECT_EQ(moviesStream.stops, 2) << "already stopped streams are skipped";
  EXPECT_EQ(otherStream.stops, 1);

  owner.corrupt = true;
  manager.cleanup(&owner);
  EXPECT_EQ(moviesStream.cancels, 1);
  EXPECT_EQ(otherStream.cancels, 1);
  EXPECT_EQ(manager.operationCount(), 3u);
}

// An operation with a thread of its own (a socket's receive, accept or
// connect thread): closed, it is finished only once the thread has ended.
class WorkingOperation : public NetworkASync {
 public:
  WorkingOperation(ASyncManager& manager, ASyncOwner* owner, int* destroyed)
      : NetworkASync(manager, owner), destroyed(destroyed) {}
  ~WorkingOperation() override { ++*destroyed; }
  void onPlayerGone() override { ++playerGone; }
  bool isFinished() override { return m_managed && m_closed.load() && !working.load(); }
  ASyncStream* getStream() override { return nullptr; }
  ASyncCancelTarget* getTarget() override { return nullptr; }
  std::atomic<bool> working{true};
  int* destroyed;
  int playerGone = 0;
};

// The player goes (shut down, or destroyed without a shutdown) while an
// operation's thread still runs: the operation keeps no pointer to it, so a
// second player's cleanup never reaches the freed player (under ASan that
// would be reported), and the operation is deleted once its thread ends, by
// whichever of a cleanup, the pump or the manager's destruction comes next.
TEST_F(AsyncManagerTest, AnOperationStillWorkingWhenItsPlayerGoesIsDeletedOnceItEnds) {
  enum class Going { kShutdown, kShutdownWaitingForOthers, kDestroyed };
  enum class Deleter { kCleanup, kPump, kManager };
  for (Going going : {Going::kShutdown, Going::kShutdownWaitingForOthers, Going::kDestroyed}) {
    for (Deleter deleter : {Deleter::kCleanup, Deleter::kPump, Deleter::kManager}) {
      SCOPED_TRACE(testing::Message() << "going " << int(going) << ", deleted by " << int(deleter));
      VirtualClock clock;
      ScopedHostClock installed(clock);
      int destroyed = 0;
      {
        ASyncManager manager;
        auto first = std::make_unique<FakeOwner>();
        FakeOwner second;
        second.shuttingDown = true;  // its cleanup asks every owner it meets
        auto* working = new WorkingOperation(manager, first.get(), &destroyed);
        // With an unmanaged operation the shutdown waits; one closed before
        // it keeps its player through the waits.
        std::unique_ptr<TestOperation> unmanaged;
        if (going == Going::kShutdownWaitingForOthers) {
          unmanaged = std::make_unique<TestOperation>(manager, first.get(), "unmanaged", &log);
          unmanaged->m_managed = false;
          working->m_closed = true;
        }
        if (going == Going::kDestroyed) manager.releasePlayer(first.get());
        else manager.shutdownPlayer(first.get());
        EXPECT_TRUE(working->m_closed);
        EXPECT_EQ(working->m_player.load(), nullptr);
        EXPECT_EQ(destroyed, 0) << "its thread still runs";
        working->postMessage(new TextMessage("late"));
        EXPECT_EQ(manager.queuedMessageCount(), 0u) << "nothing reaches an operation of a player that went";
        first.reset();

        manager.cleanup(&second);
        manager.processMessages(0);
        EXPECT_EQ(destroyed, 0);
        working->working = false;
        if (deleter == Deleter::kCleanup) manager.cleanup(&second);
        if (deleter == Deleter::kPump) manager.processMessages(0);
        if (deleter != Deleter::kManager) EXPECT_EQ(destroyed, 1);
      }
      EXPECT_EQ(destroyed, 1);
    }
  }
}

// An operation still open when its player shuts down while an unmanaged one
// is waited for is closed by the shutdown's waits: it too lets go of the
// player, and the pump deletes it once its thread ends.
TEST_F(AsyncManagerTest, AnOperationClosedDuringTheShutdownWaitsBecomesAnOrphan) {
  VirtualClock clock;
  ScopedHostClock installed(clock);
  int destroyed = 0;
  {
    ASyncManager manager;
    auto first = std::make_unique<FakeOwner>();
    auto* working = new WorkingOperation(manager, first.get(), &destroyed);
    TestOperation unmanaged(manager, first.get(), "unmanaged", &log);
    unmanaged.m_managed = false;
    manager.shutdownPlayer(first.get());
    EXPECT_TRUE(working->m_closed);
    EXPECT_EQ(working->m_player.load(), nullptr);
    EXPECT_EQ(working->playerGone, 1) << "what it holds of the player is let go";
    first.reset();
    working->working = false;
    manager.processMessages(0);
    EXPECT_EQ(destroyed, 1) << "the pump deletes it once finished";
  }
  EXPECT_EQ(destroyed, 1);
}

// An operation whose destructor cuts the link its worker reaches it through,
// waiting until the worker lets go of the link, as a URL stream's does; the
// worker holds the link while it takes the manager's lock (as it does to
// post). Its destructor lets the worker go on and waits for the link a
// bounded time, so a deletion under the manager's lock fails here instead of
// leaving both threads waiting.
class LinkedOperation : public NetworkASync {
 public:
  struct Link {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, deleting = false, cut = false;
  };
  LinkedOperation(ASyncManager& manager, ASyncOwner* owner, Link& link) : NetworkASync(manager, owner), link(link) {}
  ~LinkedOperation() override {
    std::unique_lock<std::mutex> hold(link.lock);
    link.deleting = true;
    link.changed.notify_all();
    link.cut = link.changed.wait_for(hold, std::chrono::seconds(5), [&] { return !link.held; });
  }
  ASyncStream* getStream() override { return nullptr; }
  ASyncCancelTarget* getTarget() override { return nullptr; }
  Link& link;
};

// A finished operation is deleted by a cleanup, by the pump (an orphan) or by
// the manager's destruction (an orphan) while its worker, holding the link,
// waits for the manager's lock: the deletion comes after that lock is
// released, and both go on.
TEST_F(AsyncManagerTest, AnOperationIsDeletedOutsideTheManagersLock) {
  enum class Deleter { kCleanup, kPump, kManager };
  for (Deleter deleter : {Deleter::kCleanup, Deleter::kPump, Deleter::kManager}) {
    SCOPED_TRACE(testing::Message() << "deleted by " << int(deleter));
    LinkedOperation::Link link;
    link.held = true;  // the worker's from the start
    std::optional<ASyncManager> manager(std::in_place);
    FakeOwner owner;
    auto* operation = new LinkedOperation(*manager, &owner, link);
    if (deleter == Deleter::kCleanup) operation->m_closed = true;
    else manager->releasePlayer(&owner);
    // The worker reaches the manager while its destructor runs, too.
    std::thread worker([&link, reached = &*manager] {
      {
        std::unique_lock<std::mutex> hold(link.lock);
        link.changed.wait(hold, [&] { return link.deleting; });
      }
      static_cast<void>(reached->queuedMessageCount());
      std::lock_guard<std::mutex> hold(link.lock);
      link.held = false;
      link.changed.notify_all();
    });
    if (deleter == Deleter::kCleanup) manager->cleanup(nullptr);
    if (deleter == Deleter::kPump) manager->processMessages(0);
    if (deleter == Deleter::kManager) {
      manager.reset();
    } else {
      EXPECT_EQ(manager->operationCount(), 0u);
    }
    worker.join();
    EXPECT_TRUE(link.cut) << "the deletion waited for the manager's lock";
  }
}

// Two workers post while the main thread pumps. The worker never reads a
// message after queueing it (under ASan a read of a delivered, freed message
// would be reported).
TEST_F(AsyncManagerTest, WorkersPostWhileTheMainThreadPumps) {
  RunLoop mainLoop;
  ASyncManager manager(&mainLoop);
  TestOperation a(manager, nullptr, "a", &log), b(manager, nullptr, "b", &log);
  a.m_managed = b.m_managed = false;
  constexpr int kEach = 2000;
  auto post = [](TestOperation* operation) {
    for (int i = 0; i < kEach; ++i) operation->postMessage(new TextMessage(std::to_string(i)));
  };
  std::thread first(post, &a), second(post, &b);
  while (log.size() < 2 * kEach) mainLoop.runOnce(1000);
  first.join();
  second.join();
  int nextA = 0, nextB = 0;
  for (const std::string& entry : log) {
    int& next = entry[0] == 'a' ? nextA : nextB;
    ASSERT_EQ(entry.substr(2), std::to_string(next++));
  }
  EXPECT_EQ(nextA + nextB, 2 * kEach);
}

// Two workers whose posts race with the main thread going to sleep: bursts of
// one to four messages, each followed by no pause, a yield or a short sleep,
// so that posts find the queue empty or not, a pump running or ended, and the
// run loop awake, settling into its wait, or asleep. A lost wake-up leaves a
// message queued while the loop waits out its whole (long) wait; no wait
// comes near that length otherwise. Each worker's messages arrive in its
// posting order.
TEST_F(AsyncManagerTest, PostsRacingWithTheMainThreadGoingToSleepAlwaysWakeIt) {
  RunLoop mainLoop;
  ASyncManager manager(&mainLoop);
  TestOperation a(manager, nullptr, "a", &log), b(manager, nullptr, "b", &log);
  a.m_managed = b.m_managed = false;
  constexpr int kEach = 10000;
  constexpr std::int64_t kLongWaitMs = 30000;
  auto post = [](TestOperation* operation, std::uint32_t random) {
    for (int i = 0; i < kEach;) {
      random = random * 1664525u + 1013904223u;
      for (int burst = 1 + int(random >> 30); burst > 0 && i < kEach; --burst, ++i)
        operation->postMessage(new TextMessage(std::to_string(i)));
      const std::uint32_t pause = (random >> 16) % 3;
      if (pause == 1) std::this_thread::yield();
      if (pause == 2) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  };
  std::thread first(post, &a, 1u), second(post, &b, 2u);
  bool stalled = false;
  while (log.size() < 2 * kEach && !stalled) {
    const auto start = std::chrono::steady_clock::now();
    mainLoop.runOnce(kLongWaitMs);
    stalled = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kLongWaitMs / 2);
  }
  first.join();
  second.join();
  ASSERT_FALSE(stalled) << "a post did not wake the waiting main thread";
  int nextA = 0, nextB = 0;
  for (const std::string& entry : log) {
    int& next = entry[0] == 'a' ? nextA : nextB;
    ASSERT_EQ(entry.substr(2), std::to_string(next++));
  }
}

}  // namespace
