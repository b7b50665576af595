// The platform half of the local-connection managers: one segment per scope
// shared by the managers of the process and removed with the last of them,
// and the scope's lock, recursive per thread and refused after its wait
// limit while another thread holds it.
#include "net/transport/local/platform_local_connection_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "net/transport/local/shared_memory_registry.h"
#include "platform/host/clock.h"

namespace {

TEST(PlatformLocalConnectionManagerTest, ManagersOfAScopeShareOneSegment) {
  for (bool perUser : {false, true}) {
    auto first = std::make_unique<PlatformLocalConnectionManager>(nullptr, perUser);
    auto second = std::make_unique<PlatformLocalConnectionManager>(nullptr, perUser);
    auto other = std::make_unique<PlatformLocalConnectionManager>(nullptr, !perUser);
    ASSERT_TRUE(first->hasSegment() && second->hasSegment() && other->hasSegment());
    EXPECT_EQ(first->memory(), second->memory());
    EXPECT_NE(first->memory(), other->memory());
    ASSERT_NE(first->lock(), 0);
    ASSERT_TRUE(first->addListener("shared", 0, 0, '3'));
    EXPECT_EQ(second->getListenerVersion("shared", 0), 3);
    EXPECT_EQ(other->getListenerVersion("shared", 0), 0);
    first->unlock();

    // The segment stays while one manager is attached, and is made afresh
    // (empty) after the last one left.
    first.reset();
    ASSERT_NE(second->lock(), 0);
    EXPECT_EQ(second->getListenerVersion("shared", 0), 3);
    second->unlock();
    second.reset();
    auto fresh = std::make_unique<PlatformLocalConnectionManager>(nullptr, perUser);
    ASSERT_NE(fresh->lock(), 0);
    EXPECT_EQ(fresh->getListenerVersion("shared", 0), 0);
    fresh->unlock();
  }
  EXPECT_EQ(PlatformLocalConnectionManager::scopeKey(false), 0x53414E44u);
}

TEST(PlatformLocalConnectionManagerTest, NestedLocksReleaseTheScopeOnce) {
  PlatformLocalConnectionManager manager(nullptr, false);
  ASSERT_TRUE(manager.hasSegment());
  EXPECT_EQ(manager.lock(), 1);
  EXPECT_EQ(manager.lock(), 2);
  manager.unlock();
  manager.unlock();

  // Another thread takes the scope and holds it: a second release above
  // would have let this thread in as well.
  std::promise<void> taken;
  std::promise<void> release;
  std::thread holder([&] {
    PlatformLocalConnectionManager other(nullptr, false);
    EXPECT_NE(other.lock(), 0);
    taken.set_value();
    release.get_future().wait();
    other.unlock();
  });
  taken.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(manager.lock(), 0) << "the scope is held by the other thread";
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(PlatformLocalConnectionManager::kLockWaitMs - 50));
  release.set_value();
  holder.join();
  EXPECT_EQ(manager.lock(), 1);
  manager.unlock();
}

// A second manager of the scope locking inside the first one's lock stamps
// its message with the time now, so the message is not stale at once.
TEST(PlatformLocalConnectionManagerTest, ANestedLockOfAnotherManagerTakesTheTimeNow) {
  VirtualClock clock{5000000};
  ScopedHostClock useClock{clock};
  PlatformLocalConnectionManager first(nullptr, false);
  PlatformLocalConnectionManager second(nullptr, false);
  clock.advanceMilliseconds(10000);
  ASSERT_NE(first.lock(), 0);
  ASSERT_TRUE(first.addListener("nested", 0, 0, '3'));
  ASSERT_NE(second.lock(), 0);
  EXPECT_EQ(second.getLockTime(), first.getLockTime());
  const std::uint8_t message[] = {2, 0, 6, 'n', 'e', 's', 't', 'e', 'd'};
  EXPECT_EQ(second.writeMessage(message, sizeof message, 8, 3, 0), ILcdAccessor::kDelivered);
  second.unlock();
  first.unlock();
  ASSERT_NE(first.lock(), 0);
  EXPECT_FALSE(first.discardStaleMessage()) << "the message was written just now";
  first.clearMessage();
  EXPECT_TRUE(first.removeListener("nested", 0));
  first.unlock();
}

TEST(PlatformLocalConnectionManagerTest, RegistryCalls) {
  const std::uint32_t key = 0x7E570001;
  const int id = sharedMemoryGet(key, 64, 0);
  ASSERT_GE(id, 0);
  EXPECT_EQ(sharedMemoryGet(key, 128, 0), id) << "an existing block whatever size";
  std::uint8_t* memory = sharedMemoryAttach(id);
  ASSERT_NE(memory, nullptr);
  SharedMemoryStatus status;
  EXPECT_EQ(sharedMemoryControl(id, kSharedMemoryStatus, &status), 0);
  EXPECT_EQ(status.attachCount, 1);
  EXPECT_EQ(sharedMemoryControl(id, kSharedMemorySet, &status), -1);
  EXPECT_EQ(sharedMemoryControl(id, kSharedMemoryRemove, nullptr), -1) << "still attached";
  EXPECT_EQ(sharedMemoryDetach(memory + 1), -1);
  EXPECT_EQ(sharedMemoryDetach(memory), 0);
  int holder = id;
  sharedMemoryRemoveIfUnused(&holder);
  EXPECT_EQ(holder, 0);
  EXPECT_EQ(sharedMemoryAttach(id), nullptr);
  EXPECT_EQ(sharedMemoryControl(id, kSharedMemoryStatus, &status), -1);
}

}  // namespace
