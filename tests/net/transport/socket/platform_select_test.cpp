#include "net/transport/socket/platform_select.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/transport/socket/primitive_socket_udp.h"
#include "tests/net/transport/socket/interrupted_poll.h"
#include "tests/net/transport/socket/loopback_support.h"

namespace {

TEST(PlatformSelectTest, EmptyLoopSleepsUntilTheTimeOut) {
  PlatformSelect loop;
  bool error = true;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(loop.wait(250, error), 0);
  EXPECT_FALSE(error);
  EXPECT_GE(net_test::millisecondsSince(start), 240.0);
}

TEST(PlatformSelectTest, EachSignalIsReportedOnce) {
  PlatformSelect loop;
  PlatformSelectEvent wake;
  ASSERT_TRUE(wake.isUsable());
  loop.add(&wake);
  ASSERT_TRUE(wake.signal());
  ASSERT_TRUE(wake.signal());
  bool error = false;
  EXPECT_EQ(loop.wait(0, error), 1);
  EXPECT_EQ(loop.wait(0, error), 1);
  EXPECT_EQ(loop.wait(10, error), 0);
  EXPECT_FALSE(error);
}

// A signal interrupting the wait or the taking of a wake-up's byte is no
// failure: the wake-up is still reported, once, and an interrupted wait
// keeps to its time.
TEST(PlatformSelectTest, InterruptedPollsAreNoError) {
  PlatformSelect loop;
  PlatformSelectEvent wake;
  loop.add(&wake);
  ASSERT_TRUE(wake.signal());
  net_test::interruptedPolls() = 1;
  EXPECT_TRUE(wake.acknowledge());
  net_test::interruptedPolls() = 0;
  bool error = false;
  EXPECT_EQ(loop.wait(0, error), 0);
  EXPECT_FALSE(error);

  ASSERT_TRUE(wake.signal());
  net_test::interruptedPolls() = 1;
  EXPECT_EQ(loop.wait(1000, error), 1);
  net_test::interruptedPolls() = 0;
  EXPECT_FALSE(error);
}

TEST(PlatformSelectTest, SignalFromAnotherThreadWakesTheWait) {
  PlatformSelect loop;
  PlatformSelectEvent wake;
  loop.add(&wake);
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    wake.signal();
  });
  bool error = false;
  EXPECT_EQ(loop.wait(5000, error), 1);
  signaller.join();
}

// Sources are reported in the order they were added; a source without a
// descriptor takes the index of the next one that has one.
TEST(PlatformSelectTest, FirstAddedReadySourceWins) {
  PlatformPrimitiveSocketUDP datagram;
  ASSERT_TRUE(datagram.open(AF_INET));
  net_test::LoopbackDatagram sender;
  PlatformPrimitiveSocketUDP detached;  // never opened: no descriptor
  PlatformSelectSocket closedSource;
  closedSource.setSocket(&detached);
  PlatformSelectSocket socketSource;
  socketSource.setSocket(&datagram);
  PlatformSelectEvent first;
  PlatformSelectEvent last;
  PlatformSelect loop;
  loop.add(&first);
  loop.add(&closedSource);
  loop.add(&socketSource);
  loop.add(&last);

  sockaddr_in bound = net_test::loopbackV4(0);
  ASSERT_EQ(::bind(datagram.m_fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound), 0);
  ASSERT_TRUE(sender.sendTo(net_test::boundPort(datagram.m_fd), "x", 1));
  last.signal();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  bool error = false;
  EXPECT_EQ(loop.wait(100, error), 2);  // the socket: the closed source shares its index
  EXPECT_EQ(closedSource.m_index, 2);
  EXPECT_EQ(socketSource.m_index, 2);
  EXPECT_EQ(last.m_index, 3);
  // Still ready until read: the socket keeps winning over the event.
  EXPECT_EQ(loop.wait(100, error), 2);
  first.signal();
  EXPECT_EQ(loop.wait(100, error), 1);
  char byte;
  ASSERT_EQ(::recv(datagram.m_fd, &byte, 1, 0), 1);
  EXPECT_EQ(loop.wait(100, error), 3);
  EXPECT_FALSE(error);
}

// An event whose byte someone else consumed is an error, not readiness.
TEST(PlatformSelectTest, StolenWakeUpIsAnError) {
  PlatformSelectEvent wake;
  ASSERT_TRUE(wake.signal());
  ASSERT_TRUE(wake.acknowledge());
  EXPECT_FALSE(wake.acknowledge());
}

// Descriptor numbers past a fixed descriptor set work.
TEST(PlatformSelectTest, HighDescriptorNumbersWork) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < 1600) {
    rlimit raised = limit;
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1600);
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0 || raised.rlim_cur < 1600) GTEST_SKIP() << "descriptor limit";
  }
  PlatformSelectEvent wake;
  const int high = fcntl(int(wake.m_handle), F_DUPFD_CLOEXEC, 1500);
  ASSERT_GE(high, 1500);
  ::close(int(wake.m_handle));
  wake.m_handle = high;
  PlatformSelect loop;
  loop.add(&wake);
  wake.signal();
  bool error = false;
  EXPECT_EQ(loop.wait(100, error), 1);
  EXPECT_FALSE(error);
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
