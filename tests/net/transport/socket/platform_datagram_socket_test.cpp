// Tests of the datagram socket primitive of the script datagram sockets, on
// loopback.
#include "net/transport/socket/platform_datagram_socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/transport/socket/address_resolution.h"
#include "tests/net/transport/socket/interrupted_poll.h"
#include "tests/net/transport/socket/loopback_support.h"

namespace {

using net_test::millisecondsSince;
using Clock = std::chrono::steady_clock;

class TestDatagramSocket : public PlatformDatagramSocket {
 public:
  void abandon() override {}
};

addrinfo* datagramAddress(AddressInfoList& list, const char* host, std::int32_t port) {
  return list.resolve(host, port, AI_NUMERICHOST, AF_UNSPEC, SOCK_DGRAM, IPPROTO_UDP);
}

struct Received {
  bool ok = false;
  std::int32_t length = 0;
  std::string data;
  SpraxString source{"stale"}, destination{"stale"};
  std::int32_t sourcePort = -1, destinationPort = -1;
};

Received receiveOnce(PlatformDatagramSocket& socket, std::int32_t capacity, std::int32_t waitMilliseconds) {
  Received r;
  std::vector<char> buffer(std::size_t(capacity) + 1);
  r.length = capacity;
  r.ok = socket.receive(buffer.data(), r.length, r.source, r.sourcePort, r.destination, r.destinationPort,
                        waitMilliseconds);
  r.data.assign(buffer.data(), std::size_t(r.length > 0 ? r.length : 0));
  return r;
}

void expectEmptied(const Received& r) {
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.length, 0);
  EXPECT_STREQ(r.source.c_str(), "");
  EXPECT_STREQ(r.destination.c_str(), "");
  EXPECT_EQ(r.sourcePort, 0);
  EXPECT_EQ(r.destinationPort, 0);
}

TEST(PlatformDatagramSocketTest, BindsOnce) {
  AddressInfoList list;
  TestDatagramSocket socket;
  EXPECT_FALSE(socket.bind(nullptr));
  ASSERT_TRUE(socket.bind(datagramAddress(list, "127.0.0.1", 0)));
  const int fd = socket.m_fd;
  EXPECT_FALSE(socket.bind(datagramAddress(list, "127.0.0.1", 0)));
  EXPECT_EQ(socket.m_fd, fd);
  EXPECT_NE(socket.getLocalPort(), 0);
  SpraxString text;
  std::int32_t family = 0;
  EXPECT_TRUE(socket.getLocalAddress(text, &family));
  EXPECT_STREQ(text.c_str(), "127.0.0.1");
  EXPECT_EQ(family, AF_INET);
  EXPECT_TRUE(socket.close());
  EXPECT_EQ(socket.m_fd, -1);
  EXPECT_FALSE(socket.close());
}

TEST(PlatformDatagramSocketTest, BoundToTheIPv6WildcardIsIPv6Only) {
  AddressInfoList list;
  TestDatagramSocket socket;
  ASSERT_TRUE(socket.bind(datagramAddress(list, "::", 0)));
  int only = 0;
  socklen_t length = sizeof only;
  ASSERT_EQ(getsockopt(socket.m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, &length), 0);
  EXPECT_EQ(only, 1);
  const std::int32_t port = socket.getLocalPort();
  net_test::LoopbackDatagram v4;
  ASSERT_TRUE(v4.sendTo(std::uint16_t(port), "v4", 2));
  expectEmptied(receiveOnce(socket, 16, 100));  // IPv4 does not arrive

  AddressInfoList target;
  TestDatagramSocket v6;
  ASSERT_TRUE(v6.bind(datagramAddress(list, "::1", 0)));
  ASSERT_EQ(v6.send("v6", 2, datagramAddress(target, "::1", port)), PlatformDatagramSocket::kSent);
  const Received r = receiveOnce(socket, 16, 1000);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.data, "v6");
  EXPECT_STREQ(r.source.c_str(), "::1");
  EXPECT_EQ(r.sourcePort, v6.getLocalPort());
  EXPECT_STREQ(r.destination.c_str(), "::");
  EXPECT_EQ(r.destinationPort, port);
}

TEST(PlatformDatagramSocketTest, ReceivesWithTheSocketsOwnAddressAsDestination) {
  AddressInfoList list, target;
  TestDatagramSocket socket;
  ASSERT_TRUE(socket.bind(datagramAddress(list, "0.0.0.0", 0)));
  const std::int32_t port = socket.getLocalPort();
  ASSERT_EQ(socket.send("hello", 5, datagramAddress(target, "127.0.0.1", port)), PlatformDatagramSocket::kSent);
  Received r = receiveOnce(socket, 16, 1000);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.data, "hello");
  EXPECT_STREQ(r.source.c_str(), "127.0.0.1");
  EXPECT_EQ(r.sourcePort, port);
  EXPECT_STREQ(r.destination.c_str(), "0.0.0.0");  // not the address it was sent to
  EXPECT_EQ(r.destinationPort, port);
  // A short buffer takes the start of the datagram.
  ASSERT_EQ(socket.send("truncated", 9, target.head()), PlatformDatagramSocket::kSent);
  r = receiveOnce(socket, 4, 1000);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.data, "trun");
}

TEST(PlatformDatagramSocketTest, SendResults) {
  AddressInfoList list, target;
  TestDatagramSocket socket;
  EXPECT_EQ(socket.send("x", 1, nullptr), PlatformDatagramSocket::kSendFailed);  // no descriptor
  ASSERT_TRUE(socket.bind(datagramAddress(list, "127.0.0.1", 0)));
  net_test::LoopbackDatagram peer;
  const std::vector<char> huge(70000, 'x');
  EXPECT_EQ(socket.send(huge.data(), std::int32_t(huge.size()), datagramAddress(target, "127.0.0.1", peer.port)),
            PlatformDatagramSocket::kMessageTooLong);
  EXPECT_EQ(socket.send("x", 1, nullptr), PlatformDatagramSocket::kSendFailed);  // not connected

  ASSERT_TRUE(socket.connect(target.head()));
  SpraxString text;
  std::int32_t family = 0;
  EXPECT_TRUE(socket.getRemoteAddress(text, &family));
  EXPECT_STREQ(text.c_str(), "127.0.0.1");
  EXPECT_EQ(socket.getRemotePort(), peer.port);
  EXPECT_EQ(socket.send(huge.data(), std::int32_t(huge.size()), nullptr), PlatformDatagramSocket::kMessageTooLong);
  EXPECT_EQ(socket.send("ok", 2, nullptr), PlatformDatagramSocket::kSent);
  char buffer[4] = {};
  EXPECT_EQ(::recv(peer.socket.fd, buffer, sizeof buffer, 0), 2);
  EXPECT_FALSE(socket.connect(nullptr));
}

TEST(PlatformDatagramSocketTest, ReceiveWithNothingPendingWaitsThenEmptiesEverything) {
  AddressInfoList list;
  TestDatagramSocket socket;
  expectEmptied(receiveOnce(socket, 16, 100));  // no descriptor: at once
  ASSERT_TRUE(socket.bind(datagramAddress(list, "127.0.0.1", 0)));
  const auto start = Clock::now();
  expectEmptied(receiveOnce(socket, 16, 100));
  EXPECT_GE(millisecondsSince(start), 95.0);
}

// A receive waiting for a datagram and interrupted by a signal waits on for
// the rest of its time.
TEST(PlatformDatagramSocketTest, AWaitingReceiveOutlastsAnInterruptedPoll) {
  AddressInfoList list, target;
  TestDatagramSocket socket;
  ASSERT_TRUE(socket.bind(datagramAddress(list, "127.0.0.1", 0)));
  net_test::LoopbackDatagram peer;
  const std::int32_t port = socket.getLocalPort();
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    static_cast<void>(peer.sendTo(std::uint16_t(port), "late", 4));
  });
  net_test::interruptedPolls() = 1;
  const Received r = receiveOnce(socket, 16, 2000);
  net_test::interruptedPolls() = 0;
  sender.join();
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.data, "late");
}

TEST(PlatformDatagramSocketTest, CloseWakesAWaitingReceive) {
  AddressInfoList list;
  TestDatagramSocket socket;
  ASSERT_TRUE(socket.bind(datagramAddress(list, "127.0.0.1", 0)));
  Received r;
  Clock::time_point returned;
  std::thread waiter([&] {
    r = receiveOnce(socket, 16, 2000);  // a close that does not wake costs 2 s
    returned = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto closed = Clock::now();
  EXPECT_TRUE(socket.close());
  waiter.join();
  expectEmptied(r);
  // Half of what a close that does not wake costs: room for a loaded machine.
  EXPECT_LT(net_test::millisecondsBetween(closed, returned), 1000.0);
}

}  // namespace
