// Tests of the datagram socket primitive on loopback.
#include "net/transport/socket/primitive_socket_udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/net/transport/socket/loopback_support.h"

namespace {

// Port 0 makes a record to bind with: the kernel then picks a free port, which the tests read back
// through getLocalPort.
PlatformSocketAddress loopbackRecord(std::uint16_t port) {
  const sockaddr_in address = net_test::loopbackV4(port);
  PlatformSocketAddress record;
  record.setSockaddr(reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return record;
}

TEST(PrimitiveSocketUDPTest, OpensNonBlocking) {
  PlatformPrimitiveSocketUDP socket;
  EXPECT_FALSE(socket.isOpen());
  EXPECT_TRUE(socket.m_blocking);
  ASSERT_TRUE(socket.open(AF_INET));
  EXPECT_TRUE(socket.isOpen());
  EXPECT_EQ(socket.m_family, AF_INET);
  EXPECT_FALSE(socket.m_blocking);
  // Asks the kernel for the descriptor's own flags, so that m_blocking is not the only evidence of
  // the mode.
  EXPECT_NE(fcntl(socket.m_fd, F_GETFL) & O_NONBLOCK, 0);
  const int fd = socket.m_fd;
  ASSERT_TRUE(socket.open(AF_INET));  // an open socket keeps its descriptor
  EXPECT_EQ(socket.m_fd, fd);
  EXPECT_TRUE(socket.close());
  EXPECT_EQ(socket.m_fd, -1);
  EXPECT_TRUE(socket.close());
}

TEST(PrimitiveSocketUDPTest, SendsAndReceivesOnLoopback) {
  PlatformPrimitiveSocketUDP receiver;
  ASSERT_TRUE(receiver.open(AF_INET));
  ASSERT_TRUE(receiver.bind(loopbackRecord(0)));
  const std::int32_t port = receiver.getLocalPort();
  ASSERT_NE(port, 0);

  char buffer[64];
  // The record starts out valid, so finding it invalid after the failed receive shows that
  // receiveFrom clears it and leaves no earlier sender behind.
  PlatformSocketAddress from = loopbackRecord(1);
  EXPECT_EQ(receiver.receiveFrom(buffer, sizeof buffer, from), -1);  // nothing yet
  EXPECT_FALSE(from.isValid());

  PlatformPrimitiveSocketUDP sender;
  ASSERT_TRUE(sender.open(AF_INET));
  ASSERT_TRUE(sender.bind(loopbackRecord(0)));
  EXPECT_EQ(sender.sendTo("datagram", 8, loopbackRecord(std::uint16_t(port))), 8);
  // No wait comes before this non-blocking receive: it relies on loopback having queued the
  // datagram by the time sendTo returns.
  ASSERT_EQ(receiver.receiveFrom(buffer, sizeof buffer, from), 8);
  EXPECT_EQ(std::string(buffer, 8), "datagram");
  EXPECT_TRUE(PlatformSocketAddress::equals(from, loopbackRecord(std::uint16_t(sender.getLocalPort()))));

  // An empty datagram reads as 0 on a non-blocking socket.
  EXPECT_EQ(sender.sendTo("", 0, loopbackRecord(std::uint16_t(port))), 0);
  // The 0 stands for a datagram that arrived; an empty queue gives -1, as in the first receive
  // above.
  EXPECT_EQ(receiver.receiveFrom(buffer, sizeof buffer, from), 0);
}

TEST(PrimitiveSocketUDPTest, BroadcastOnlyFromAClosedSocket) {
  PlatformPrimitiveSocketUDP socket;
  ASSERT_TRUE(socket.open(AF_INET));
  const int fd = socket.m_fd;
  // With the socket open the call returns 0, and the unchanged descriptor shows that it was
  // neither closed nor replaced.
  EXPECT_EQ(socket.broadcast("x", 1, 9), 0);
  EXPECT_EQ(socket.m_fd, fd);
}

TEST(PrimitiveSocketUDPTest, OptionsNeedAnOpenSocket) {
  PlatformPrimitiveSocketUDP socket;
  PlatformSocketAddress group;
  // A wildcard is enough as the group: the membership calls below must fail on the closed socket
  // or on the family mismatch, whatever the address.
  group.setWildcard(AF_INET);
  EXPECT_FALSE(socket.setReuseAddress(true));
  EXPECT_FALSE(socket.setMulticastMembership(true, group));
  EXPECT_EQ(socket.getLocalPort(), 0);
  ASSERT_TRUE(socket.open(AF_INET));
  EXPECT_TRUE(socket.setReuseAddress(true));
  EXPECT_TRUE(socket.setReuseAddress(false));
  // A group of the other family is refused before the kernel is asked.
  PlatformSocketAddress v6Group;
  v6Group.setWildcard(AF_INET6);
  EXPECT_FALSE(socket.setMulticastMembership(true, v6Group));
  PlatformPrimitiveSocketUDP v6;
  ASSERT_TRUE(v6.open(AF_INET6));
  EXPECT_FALSE(v6.setMulticastMembership(true, group));
  PlatformSocketAddress any6;
  any6.setWildcard(AF_INET6);
  ASSERT_TRUE(v6.bind(any6));
  // The bind to port 0 gave this socket a real port, so a 0 from getLocalPort does not prove that
  // a socket is unbound.
  EXPECT_EQ(v6.getLocalPort(), 0);  // the port query reads IPv4 only
}

}  // namespace
