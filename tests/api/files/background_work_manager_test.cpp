// The background work manager on a virtual clock: items run in order on one
// worker and complete in order on the main thread; an idle worker reports
// once after 10 s (held back while completions are on their way) and the
// shared manager ends, the next item making a new one; an item that comes
// before the report is handled runs, and its completion is delivered;
// shutting down abandons what waits.
// Built on its own so that it also runs under the thread sanitizer.
#include "api/files/background_work_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/clock.h"
#include "tests/gc/heap_test_support.h"

namespace {

class Recorder {
 public:
  void add(const std::string& event) {
    const std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(event);
  }
  std::vector<std::string> events() {
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
  }
  // The events that begin with the prefix, in order.
  std::vector<std::string> only(const std::string& prefix) {
    std::vector<std::string> picked;
    for (const std::string& event : events())
      if (event.rfind(prefix, 0) == 0) picked.push_back(event);
    return picked;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_events;
};

class RecordingWork final : public BackgroundWork {
 public:
  RecordingWork(Recorder& recorder, std::string name, std::function<void(BackgroundServices&)> body = nullptr)
      : m_recorder(recorder), m_name(std::move(name)), m_body(std::move(body)) {}
  ~RecordingWork() override { m_recorder.add("destroy " + m_name); }
  void run(BackgroundServices& services) override {
    m_recorder.add("run " + m_name);
    if (m_body) m_body(services);
  }
  void complete(CorePlayer*) override { m_recorder.add("complete " + m_name); }
  void abandon() override { m_recorder.add("abandon " + m_name); }

 private:
  Recorder& m_recorder;
  std::string m_name;
  std::function<void(BackgroundServices&)> m_body;
};

class BackgroundWorkManagerTest : public ::testing::Test {
 protected:
  ~BackgroundWorkManagerTest() override {
    if (BackgroundWorkManager* shared = BackgroundWorkManager::sharedManager()) shared->stop();
    messages.closeAll();
    EXPECT_TRUE(pumpUntil([&] {
      messages.cleanup(nullptr);
      return messages.operationCount() == 0;
    }));
  }

  // Pumps the main thread's messages until the condition holds (real time).
  bool pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      messages.processMessages(50);
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Waits (real time, without pumping) until that many messages are queued.
  bool waitForQueued(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (messages.queuedMessageCount() < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return messages.queuedMessageCount() == count;
  }
  // Waits (real time) until the worker is in an idle wait later than `after`;
  // the wait's number.
  std::uint64_t waitForIdleWaitAfter(BackgroundWorkManager& manager, std::uint64_t after) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::uint64_t number = manager.idleWaitNumber();
      if (number > after) return number;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the worker never went idle";
    return after;
  }
  void queue(const std::string& name, std::function<void(BackgroundServices&)> body = nullptr) {
    BackgroundWorkManager::queueBackgroundWork(new RecordingWork(recorder, name, std::move(body)), messages, nullptr);
  }
  // Gives a worker that would wrongly act some real time to do it.
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }

  vxgc_test::ScopedHeap heap;
  VirtualClock clock;
  ScopedHostClock installedClock{clock};
  ASyncManager messages;
  Recorder recorder;
};

TEST_F(BackgroundWorkManagerTest, ItemsRunAndCompleteInOrderThenTheIdleManagerEnds) {
  std::mutex threadsLock;
  std::vector<std::thread::id> threads;
  auto noteThread = [&](BackgroundServices&) {
    const std::lock_guard<std::mutex> guard(threadsLock);
    threads.push_back(std::this_thread::get_id());
  };
  queue("a", noteThread);
  queue("b", noteThread);
  queue("c", noteThread);
  BackgroundWorkManager* first = BackgroundWorkManager::sharedManager();
  ASSERT_NE(first, nullptr);
  const std::int32_t firstId = first->m_id;

  // All three completions posted, none delivered: the worker's time-out is
  // held back while they are on their way.
  ASSERT_TRUE(waitForQueued(3));
  std::uint64_t wait = waitForIdleWaitAfter(*first, 0);
  clock.advanceMilliseconds(10000);
  wait = waitForIdleWaitAfter(*first, wait);
  EXPECT_EQ(messages.queuedMessageCount(), 3u) << "no report while completions are pending";

  ASSERT_TRUE(pumpUntil([&] { return recorder.only("complete").size() == 3; }));
  EXPECT_EQ(recorder.only("run"), (std::vector<std::string>{"run a", "run b", "run c"}));
  EXPECT_EQ(recorder.only("complete"), (std::vector<std::string>{"complete a", "complete b", "complete c"}));
  {
    const std::lock_guard<std::mutex> guard(threadsLock);
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[1], threads[2]);
    EXPECT_NE(threads[0], std::this_thread::get_id());
  }

  // Ten seconds without work, less a millisecond: nothing.
  clock.advanceMilliseconds(9999);
  settle();
  EXPECT_EQ(messages.queuedMessageCount(), 0u);
  clock.advanceMilliseconds(1);
  ASSERT_TRUE(waitForQueued(1)) << "one report";
  ASSERT_TRUE(pumpUntil([&] { return BackgroundWorkManager::sharedManager() == nullptr; }));
  ASSERT_TRUE(pumpUntil([&] {
    messages.cleanup(nullptr);
    return messages.operationCount() == 0;
  })) << "the stopped manager's thread ends and the manager goes";

  queue("d", noteThread);
  BackgroundWorkManager* second = BackgroundWorkManager::sharedManager();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->m_id, firstId) << "a new manager";
  ASSERT_TRUE(pumpUntil([&] { return recorder.only("complete").size() == 4; }));
}

TEST_F(BackgroundWorkManagerTest, AnItemBeforeTheReportIsHandledRunsAndTheReportDoesNothing) {
  queue("a");
  BackgroundWorkManager* manager = BackgroundWorkManager::sharedManager();
  ASSERT_TRUE(pumpUntil([&] { return recorder.only("complete").size() == 1; }));
  const std::uint64_t wait = waitForIdleWaitAfter(*manager, 0);
  clock.advanceMilliseconds(10000);
  static_cast<void>(waitForIdleWaitAfter(*manager, wait));
  ASSERT_EQ(messages.queuedMessageCount(), 1u) << "the report, posted and not handled";
  queue("b");
  EXPECT_EQ(BackgroundWorkManager::sharedManager(), manager);
  ASSERT_TRUE(pumpUntil([&] { return recorder.only("complete").size() == 2; }));
  EXPECT_EQ(BackgroundWorkManager::sharedManager(), manager) << "the late report stopped nothing";
  EXPECT_FALSE(manager->m_closed.load());
}

// A report posted before an item came, and handled only after the worker
// timed out again while that item's completion was on its way: the report
// is stale, and the completion is delivered.
TEST_F(BackgroundWorkManagerTest, ALateReportNeverDropsACompletionStillOnItsWay) {
  queue("a");
  BackgroundWorkManager* manager = BackgroundWorkManager::sharedManager();
  ASSERT_TRUE(pumpUntil([&] { return recorder.only("complete").size() == 1; }));
  std::uint64_t wait = waitForIdleWaitAfter(*manager, 0);
  clock.advanceMilliseconds(10000);
  wait = waitForIdleWaitAfter(*manager, wait);
  ASSERT_TRUE(waitForQueued(1)) << "the report, not handled yet";
  queue("b");
  ASSERT_TRUE(waitForQueued(2)) << "b's completion behind the report";
  wait = waitForIdleWaitAfter(*manager, wait);
  clock.advanceMilliseconds(10000);
  static_cast<void>(waitForIdleWaitAfter(*manager, wait));
  EXPECT_EQ(messages.queuedMessageCount(), 2u) << "no report while b's completion is pending";
  ASSERT_TRUE(pumpUntil([&] { return recorder.only("complete").size() == 2; })) << "b's completion was dropped";
  EXPECT_EQ(BackgroundWorkManager::sharedManager(), manager);
  EXPECT_FALSE(manager->m_closed.load());
  // The next time-out, with nothing on its way, reports and ends it.
  wait = waitForIdleWaitAfter(*manager, 0);
  clock.advanceMilliseconds(10000);
  ASSERT_TRUE(waitForQueued(1));
  EXPECT_TRUE(pumpUntil([&] { return BackgroundWorkManager::sharedManager() == nullptr; }));
}

TEST_F(BackgroundWorkManagerTest, StoppingAbandonsTheQueueAndTellsTheRunningItem) {
  auto* manager = new BackgroundWorkManager(messages, nullptr);
  ASSERT_TRUE(manager->startThread());
  std::atomic<bool> release{false};
  manager->queueWork(new RecordingWork(recorder, "running", [&](BackgroundServices&) {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    recorder.add("run end");
  }));
  manager->queueWork(new RecordingWork(recorder, "b"));
  manager->queueWork(new RecordingWork(recorder, "c"));
  ASSERT_TRUE(pumpUntil([&] { return !recorder.only("run running").empty(); }));
  manager->stop();
  EXPECT_TRUE(manager->isQueueEmpty());
  EXPECT_EQ(recorder.events(), (std::vector<std::string>{"run running", "abandon running", "abandon b", "destroy b",
                                                         "abandon c", "destroy c"}));
  release = true;
  // The running item ends its run; its completion is dropped with the
  // closed manager, which goes once its thread has ended.
  ASSERT_TRUE(pumpUntil([&] {
    messages.cleanup(nullptr);
    return messages.operationCount() == 0;
  }));
  const std::vector<std::string> tail = recorder.events();
  EXPECT_EQ(std::vector<std::string>(tail.begin() + 6, tail.end()),
            (std::vector<std::string>{"run end", "destroy running"}));
}

TEST_F(BackgroundWorkManagerTest, AnItemWhoseCompletionIsDroppedIsAbandonedAndDestroyedByTheShutdown) {
  // The manager closes after the item's run ended and before its completion
  // is posted (closing marks it closed before the shutdown's steps run): the
  // worker must neither destroy the item itself nor skip its abandon.
  // A shutdown that ran before the item was kept leaves it to the
  // destructor, on the thread that deletes the manager.
  for (const bool byShutdown : {true, false}) {
    Recorder seen;
    auto* manager = new BackgroundWorkManager(messages, nullptr);
    ASSERT_TRUE(manager->startThread());
    const std::uint64_t idle = waitForIdleWaitAfter(*manager, 0);
    manager->queueWork(new RecordingWork(seen, "late", [&](BackgroundServices&) { manager->m_closed.store(true); }));
    waitForIdleWaitAfter(*manager, idle);
    settle();
    EXPECT_EQ(seen.events(), (std::vector<std::string>{"run late"}));
    if (byShutdown) manager->shutdown();
    else delete manager;
    EXPECT_EQ(seen.events(), (std::vector<std::string>{"run late", "abandon late", "destroy late"})) << byShutdown;
  }
}

TEST_F(BackgroundWorkManagerTest, AWorkerThatWaitsWithoutLimitNeverReportsAndKeepsOneFileManager) {
  auto* manager = new BackgroundWorkManager(messages, nullptr);
  manager->setIdleTimeout(BackgroundWorkManager::kWaitWithoutLimit);
  ASSERT_TRUE(manager->startThread());
  std::atomic<bool> same{false};
  manager->queueWork(new RecordingWork(recorder, "a", [&](BackgroundServices& services) {
    CoreFileManager* fileManager = services.getFileManager();
    same = fileManager != nullptr && services.getFileManager() == fileManager;
  }));
  ASSERT_TRUE(pumpUntil([&] { return recorder.only("complete").size() == 1; }));
  EXPECT_TRUE(same.load());
  const std::uint64_t wait = waitForIdleWaitAfter(*manager, 0);
  clock.advanceMilliseconds(3600 * 1000);
  settle();
  EXPECT_EQ(manager->idleWaitNumber(), wait) << "still in the same wait";
  EXPECT_EQ(messages.queuedMessageCount(), 0u);
  manager->stop();
}

}  // namespace
