// PollableWait: signals kept for one wait, wake-ups from another thread
// while the waiter is inside poll, descriptor events that end the wait
// without a signal, and time-outs.
#include "platform/host/pollable_wait.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Pair {
  int fds[2] = {-1, -1};
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~Pair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

TEST(PollableWaitTest, ASignalIsKeptForOneWaitAndATimeOutReportsNone) {
  PollableWait event;
  event.signal();
  event.signal();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(event.wait(1000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_FALSE(event.wait(10)) << "two signals before a wait are one";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 10ms);
  event.signal();
  event.reset();
  EXPECT_FALSE(event.wait(0));
}

TEST(PollableWaitTest, ASignalFromAnotherThreadEndsAWaitInsidePoll) {
  PollableWait event;
  Pair quiet;
  for (int round = 0; round < 3; ++round) {
    std::thread signaller([&] {
      std::this_thread::sleep_for(20ms);
      event.signal();
    });
    pollfd entry{quiet.fds[0], POLLIN, 0};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(event.wait(5000, &entry, 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    EXPECT_EQ(entry.revents, 0);
    signaller.join();
  }
  // The wake-ups those signals wrote are no signal for the next wait.
  EXPECT_FALSE(event.wait(20));
}

TEST(PollableWaitTest, AnEndlessLookingTimeOutStillWaitsForTheSignal) {
  PollableWait event;
  for (const std::int64_t milliseconds : {std::int64_t(4294967295), INT64_MAX}) {
    std::thread signaller([&] {
      std::this_thread::sleep_for(30ms);
      event.signal();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(event.wait(milliseconds)) << milliseconds;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms) << milliseconds;
    signaller.join();
  }
}

TEST(PollableWaitTest, ADescriptorEventEndsTheWaitWithoutASignal) {
  PollableWait event;
  Pair pair;
  ASSERT_EQ(::write(pair.fds[1], "x", 1), 1);
  pollfd entries[2] = {{pair.fds[1], POLLIN, 0}, {pair.fds[0], POLLIN, 0}};
  EXPECT_FALSE(event.wait(5000, entries, 2));
  EXPECT_EQ(entries[0].revents, 0);
  EXPECT_NE(entries[1].revents & POLLIN, 0);
  // A signal given before a wait ends it at once, descriptors or not.
  event.signal();
  EXPECT_TRUE(event.wait(5000, entries + 1, 1));
}

}  // namespace
