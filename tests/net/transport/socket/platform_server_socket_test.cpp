// Tests of the listening socket primitive of the script server sockets, on
// loopback.
#include "net/transport/socket/platform_server_socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/transport/socket/address_resolution.h"
#include "tests/net/transport/socket/loopback_support.h"

namespace {

using Clock = std::chrono::steady_clock;

class TestServerSocket : public PlatformServerSocket {
 public:
  void abandon() override {}
};

addrinfo* streamAddress(AddressInfoList& list, const char* host, std::int32_t port) {
  return list.resolve(host, port, AI_NUMERICHOST, AF_UNSPEC, SOCK_STREAM, IPPROTO_TCP);
}

TEST(PlatformServerSocketTest, BacklogsOfZeroOrLessAre128) {
  struct Case {
    std::int32_t backlog;
    int kept;
  };
  // The 7 shows that a positive backlog is passed on as it is. Linux cuts a backlog down to
  // net.core.somaxconn, so a machine with that limit under 128 would fail the first two rows.
  const Case cases[] = {{-5, 128}, {0, 128}, {7, 7}};
  for (const Case& c : cases) {
    AddressInfoList list;
    TestServerSocket server;
    ASSERT_TRUE(server.bind(streamAddress(list, "127.0.0.1", 0)));
    ASSERT_TRUE(server.listen(c.backlog));
    EXPECT_EQ(net_test::listenBacklog(AF_INET, std::uint16_t(server.getLocalPort())), c.kept) << c.backlog;
  }
}

TEST(PlatformServerSocketTest, NeedsABoundDescriptor) {
  TestServerSocket server;
  EXPECT_FALSE(server.listen(5));
  EXPECT_EQ(server.accept(), -1);
  EXPECT_FALSE(server.close());
  EXPECT_FALSE(server.bind(nullptr));
  EXPECT_EQ(server.getLocalPort(), 0);
  AddressInfoList list;
  ASSERT_TRUE(server.bind(streamAddress(list, "127.0.0.1", 0)));
  // A second bind must be refused and leave the first descriptor in place. The failed
  // bind(nullptr) above, by contrast, does not use up the socket.
  const int fd = server.m_fd;
  EXPECT_FALSE(server.bind(streamAddress(list, "127.0.0.1", 0)));
  EXPECT_EQ(server.m_fd, fd);
}

TEST(PlatformServerSocketTest, AcceptsConnections) {
  AddressInfoList list;
  TestServerSocket server;
  ASSERT_TRUE(server.bind(streamAddress(list, "::1", 0)));
  int only = 0;
  socklen_t length = sizeof only;
  // Linux leaves this option off by default, so the 1 normally comes from bind. Starting only at 0
  // keeps an unwritten value from passing.
  ASSERT_EQ(getsockopt(server.m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, &length), 0);
  EXPECT_EQ(only, 1);
  ASSERT_TRUE(server.listen(0));
  SpraxString text;
  EXPECT_TRUE(server.getLocalAddress(text));
  EXPECT_STREQ(text.c_str(), "::1");

  net_test::Descriptor client(::socket(AF_INET6, SOCK_STREAM, 0));
  sockaddr_in6 target{};
  target.sin6_family = AF_INET6;
  target.sin6_port = htons(std::uint16_t(server.getLocalPort()));
  target.sin6_addr = in6addr_loopback;
  ASSERT_EQ(::connect(client.fd, reinterpret_cast<const sockaddr*>(&target), sizeof target), 0);
  // The kernel completes the handshake on the listen queue, so connect has already returned and
  // this accept finds a connection without a second thread.
  net_test::Descriptor accepted(server.accept());
  ASSERT_GE(accepted.fd, 0);
  EXPECT_EQ(::send(client.fd, "x", 1, 0), 1);
  char byte = 0;
  EXPECT_EQ(::recv(accepted.fd, &byte, 1, 0), 1);
}

TEST(PlatformServerSocketTest, CloseWakesABlockedAccept) {
  AddressInfoList list;
  TestServerSocket server;
  ASSERT_TRUE(server.bind(streamAddress(list, "127.0.0.1", 0)));
  ASSERT_TRUE(server.listen(0));
  // Read before the close, because getLocalPort gives 0 without a bound descriptor and the
  // fallback connect below needs the port.
  const std::int32_t port = server.getLocalPort();
  int accepted = 0;
  std::atomic<bool> done{false};
  Clock::time_point returned;
  std::thread waiter([&] {
    accepted = server.accept();
    returned = Clock::now();
    done = true;
  });
  // Time for the waiter to block in accept. If it starts later than this, accept meets a closed
  // socket instead and the wake-up is not exercised.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto closed = Clock::now();
  EXPECT_TRUE(server.close());
  while (!done && net_test::millisecondsSince(closed) < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  net_test::Descriptor unblock;
  if (!done) {
    // Still waiting: a connection ends the wait, so that the test fails
    // instead of hanging.
    unblock.reset(::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in target = net_test::loopbackV4(std::uint16_t(port));
    static_cast<void>(::connect(unblock.fd, reinterpret_cast<const sockaddr*>(&target), sizeof target));
  }
  // accepted and returned are plain variables written by the waiter, so they are read only after
  // the join.
  waiter.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(accepted, -1);
  // A close that does not wake the accept leaves it waiting past the second
  // above; half of that holds on a loaded machine.
  EXPECT_LT(net_test::millisecondsBetween(closed, returned), 500.0);
  EXPECT_EQ(server.accept(), -1);
}

}  // namespace
