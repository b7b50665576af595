// Tests of the datagram socket primitive of the script datagram sockets, on
// loopback.
#include "net/transport/socket/platform_datagram_socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>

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
  PlatformDatagramSocket::Datagram datagram;
  datagram.length = -1;
  r.ok = socket.receive(buffer.data(), capacity, datagram, waitMilliseconds);
  r.length = datagram.length;
  r.data.assign(buffer.data(), std::size_t(r.length > 0 ? r.length : 0));
  static_cast<void>(socketAddressToText(&datagram.source.generic, r.source, r.sourcePort, nullptr));
  static_cast<void>(socketAddressToText(&datagram.destination.generic, r.destination, r.destinationPort, nullptr));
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

// A burst pending at once is read datagram by datagram in the order sent,
// each whole and alone: the largest IPv4 datagram, an empty one (a count of
// 0, still a datagram), and small ones around them.
TEST(PlatformDatagramSocketTest, APendingBurstIsReadInOrderWithItsBoundaries) {
  AddressInfoList list;
  TestDatagramSocket socket;
  ASSERT_TRUE(socket.bind(datagramAddress(list, "127.0.0.1", 0)));
  const auto port = std::uint16_t(socket.getLocalPort());
  net_test::LoopbackDatagram peer;
  const std::vector<std::size_t> sizes = {65507, 1, 0, 1000, 2, 0, 1472, 7, 300, 3};
  std::vector<std::string> sent;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    std::string bytes(sizes[k], '\0');
    for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = char(k * 31 + b);
    ASSERT_TRUE(peer.sendTo(port, bytes.data(), bytes.size()));
    sent.push_back(bytes);
  }
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const Received r = receiveOnce(socket, 65536, 1000);
    ASSERT_TRUE(r.ok) << k;
    EXPECT_EQ(r.length, std::int32_t(sent[k].size())) << k;
    EXPECT_EQ(r.data, sent[k]) << k;
    EXPECT_STREQ(r.source.c_str(), "127.0.0.1");
    EXPECT_EQ(r.sourcePort, peer.port);
    EXPECT_STREQ(r.destination.c_str(), "127.0.0.1");
    EXPECT_EQ(r.destinationPort, port);
  }
  expectEmptied(receiveOnce(socket, 65536, 0));  // all read
}

// Datagrams pending from two senders, more than one read takes: each read
// takes up to its count in the order sent, each datagram in its own slot
// with its own size and sender, the largest IPv4 one and empty ones among
// small ones; the rest come at the next read, and a read after the last
// finds nothing.
TEST(PlatformDatagramSocketTest, ABatchReadTakesEachDatagramWithItsOwnSizeAndSender) {
  AddressInfoList list;
  TestDatagramSocket socket;
  ASSERT_TRUE(socket.bind(datagramAddress(list, "127.0.0.1", 0)));
  const auto port = std::uint16_t(socket.getLocalPort());
  net_test::LoopbackDatagram first, second;
  // Read four at a time: 4, 4, then 3. The largest opens the second read.
  const std::vector<std::size_t> sizes = {1, 0, 300, 2, 65507, 7, 0, 1472, 3, 1000, 5};
  struct Sent {
    std::string bytes;
    std::uint16_t from;
  };
  std::vector<Sent> sent;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    std::string bytes(sizes[k], '\0');
    for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = char(k * 53 + b * 7);
    const net_test::LoopbackDatagram& sender = k % 3 == 1 ? second : first;
    ASSERT_TRUE(sender.sendTo(port, bytes.data(), bytes.size()));
    sent.push_back({bytes, sender.port});
  }
  constexpr std::int32_t kCount = 4;
  constexpr std::int32_t kSlot = 65536;
  std::vector<std::uint8_t> slots(std::size_t(kCount) * kSlot, 0xEE);
  std::size_t next = 0;
  for (const std::int32_t expected : {4, 4, 3}) {
    PlatformDatagramSocket::Datagram datagrams[kCount];
    ASSERT_EQ(socket.receiveBatch(slots.data(), kSlot, datagrams, kCount, 1000), expected) << next;
    for (std::int32_t k = 0; k < expected; ++k, ++next) {
      const PlatformDatagramSocket::Datagram& datagram = datagrams[k];
      ASSERT_EQ(datagram.length, std::int32_t(sent[next].bytes.size())) << next;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(slots.data()) + std::size_t(k) * kSlot,
                            std::size_t(datagram.length)),
                sent[next].bytes)
          << next;
      SpraxString source, destination;
      std::int32_t sourcePort = 0, destinationPort = 0;
      ASSERT_TRUE(socketAddressToText(&datagram.source.generic, source, sourcePort, nullptr));
      EXPECT_STREQ(source.c_str(), "127.0.0.1");
      EXPECT_EQ(sourcePort, sent[next].from) << next;
      ASSERT_TRUE(socketAddressToText(&datagram.destination.generic, destination, destinationPort, nullptr));
      EXPECT_STREQ(destination.c_str(), "127.0.0.1");
      EXPECT_EQ(destinationPort, port);
    }
  }
  PlatformDatagramSocket::Datagram datagrams[kCount];
  EXPECT_EQ(socket.receiveBatch(slots.data(), kSlot, datagrams, kCount, 0), 0);
  EXPECT_EQ(datagrams[0].length, 0);
  // Sent after the queue was found empty: the next read still takes both.
  ASSERT_TRUE(first.sendTo(port, "late", 4));
  ASSERT_TRUE(second.sendTo(port, "later", 5));
  ASSERT_EQ(socket.receiveBatch(slots.data(), kSlot, datagrams, kCount, 1000), 2);
  EXPECT_EQ(datagrams[0].length, 4);
  EXPECT_EQ(datagrams[1].length, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(slots.data()) + kSlot, 5), "later");
}

// Bound to the wildcard, then connected: the kernel gives the socket the
// route's own address, and later datagrams name it as their destination.
TEST(PlatformDatagramSocketTest, TheDestinationFollowsAConnect) {
  AddressInfoList list, target;
  TestDatagramSocket socket;
  ASSERT_TRUE(socket.bind(datagramAddress(list, "0.0.0.0", 0)));
  const auto port = std::uint16_t(socket.getLocalPort());
  net_test::LoopbackDatagram peer;
  ASSERT_TRUE(peer.sendTo(port, "before", 6));
  Received r = receiveOnce(socket, 16, 1000);
  ASSERT_TRUE(r.ok);
  EXPECT_STREQ(r.destination.c_str(), "0.0.0.0");
  ASSERT_TRUE(socket.connect(datagramAddress(target, "127.0.0.1", peer.port)));
  ASSERT_TRUE(peer.sendTo(port, "after", 5));
  r = receiveOnce(socket, 16, 1000);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.data, "after");
  EXPECT_STREQ(r.destination.c_str(), "127.0.0.1");
  EXPECT_EQ(r.destinationPort, port);
}

// A connected socket's send to a port nobody holds leaves the kernel's
// report (ICMP port unreachable) on the socket: one receive reads it as
// nothing received, and the next datagram still arrives.
TEST(PlatformDatagramSocketTest, AReportedErrorIsNoDatagramAndTheNextOneArrives) {
  AddressInfoList list, target;
  TestDatagramSocket socket;
  ASSERT_TRUE(socket.bind(datagramAddress(list, "127.0.0.1", 0)));
  const auto port = std::uint16_t(socket.getLocalPort());
  std::uint16_t gone = 0;
  {
    net_test::LoopbackDatagram closed;
    gone = closed.port;
  }
  ASSERT_TRUE(socket.connect(datagramAddress(target, "127.0.0.1", gone)));
  ASSERT_EQ(socket.send("x", 1, nullptr), PlatformDatagramSocket::kSent);
  pollfd entry{socket.m_fd, 0, 0};
  ASSERT_EQ(::poll(&entry, 1, 2000), 1);
  ASSERT_NE(entry.revents & POLLERR, 0);
  expectEmptied(receiveOnce(socket, 16, 1000));
  // A socket on the refused port again: the connected socket takes its
  // datagrams.
  net_test::Descriptor again(::socket(AF_INET, SOCK_DGRAM, 0));
  const sockaddr_in address = net_test::loopbackV4(gone);
  ASSERT_EQ(::bind(again.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const sockaddr_in to = net_test::loopbackV4(port);
  ASSERT_EQ(::sendto(again.fd, "next", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 4);
  const Received r = receiveOnce(socket, 16, 1000);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.data, "next");
  EXPECT_EQ(r.sourcePort, gone);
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
