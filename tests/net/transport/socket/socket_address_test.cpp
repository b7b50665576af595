// Tests of socket address records, their conversion to IP addresses and the
// numeric text of kernel addresses.
#include "net/transport/socket/socket_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/un.h>

#include <cstring>
#include <string>

#include "player/core/ip_address.h"
#include "tests/net/transport/socket/loopback_support.h"

namespace {

// The text must be a numeric address, as inet_pton resolves no names. The port goes in as host
// order and is stored in network order; port() turns it back, so 8080 reads as 8080.
PlatformSocketAddress v4Record(const char* text, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, text, &address.sin_addr);
  PlatformSocketAddress record;
  record.setSockaddr(reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return record;
}

// The zeroed structure also leaves flow information and scope id at 0, so two records made from
// the same text and port hold the same bytes.
PlatformSocketAddress v6Record(const char* text, std::uint16_t port) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  inet_pton(AF_INET6, text, &address.sin6_addr);
  PlatformSocketAddress record;
  record.setSockaddr(reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return record;
}

TEST(SocketAddressTest, StoresAddressesThatFit) {
  const PlatformSocketAddress fresh;
  EXPECT_FALSE(fresh.isValid());
  EXPECT_EQ(fresh.m_length, 0);
  EXPECT_STREQ(fresh.getText().c_str(), "");

  const PlatformSocketAddress v4 = v4Record("10.1.2.3", 8080);
  EXPECT_TRUE(v4.isValid());
  EXPECT_EQ(v4.m_length, 16);
  EXPECT_EQ(v4.family(), AF_INET);
  EXPECT_EQ(v4.port(), 8080);
  // IPv6 addresses fit too (28 bytes); anything longer does not.
  const PlatformSocketAddress v6 = v6Record("::1", 443);
  EXPECT_TRUE(v6.isValid());
  EXPECT_EQ(v6.m_length, 28);
  EXPECT_EQ(v6.port(), 443);
  sockaddr_storage large{};
  large.ss_family = AF_INET;
  PlatformSocketAddress record = v4;
  // Only the length is at fault here: the family is a supported one, and the storage behind the
  // pointer is larger than the length passed.
  record.setSockaddr(reinterpret_cast<const sockaddr*>(&large), PlatformSocketAddress::kCapacity + 1);
  EXPECT_FALSE(record.isValid());
  record.setSockaddr(nullptr, 4);
  EXPECT_FALSE(record.isValid());
}

TEST(SocketAddressTest, WildcardsAndPorts) {
  PlatformSocketAddress any;
  any.setWildcard(AF_INET);
  EXPECT_TRUE(any.isValid());
  EXPECT_EQ(any.m_length, 16);
  EXPECT_TRUE(PlatformSocketAddress::equals(any, v4Record("0.0.0.0", 0)));
  any.setWildcard(AF_INET6);
  EXPECT_TRUE(any.isValid());
  EXPECT_EQ(any.m_length, 28);
  EXPECT_TRUE(PlatformSocketAddress::equals(any, v6Record("::", 0)));
  // The record still holds the IPv6 wildcard at this point. An unsupported family must invalidate
  // it, not leave the old value in place.
  any.setWildcard(AF_UNIX);
  EXPECT_FALSE(any.isValid());

  PlatformSocketAddress v4 = v4Record("1.2.3.4", 1);
  // The highest port uses all 16 bits, so a signed or narrowed conversion on the way would show up
  // here.
  v4.setPort(65535);
  EXPECT_EQ(v4.port(), 65535);
  const PlatformSocketAddress moved = PlatformSocketAddress::initWithPort(v6Record("fe80::1", 1), 843);
  EXPECT_EQ(moved.port(), 843);
  // An invalid record stays invalid: giving it a port does not make it an address.
  EXPECT_FALSE(PlatformSocketAddress::initWithPort(PlatformSocketAddress(), 843).isValid());

  // A family without a port is left as it is.
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  PlatformSocketAddress other;
  // The length is cut to 16 because a whole sockaddr_un is longer than a record can hold; 16 bytes
  // still include the family.
  other.setSockaddr(reinterpret_cast<const sockaddr*>(&local), 16);
  ASSERT_TRUE(other.isValid());
  const PlatformSocketAddress before = other;
  other.setPort(80);
  EXPECT_TRUE(PlatformSocketAddress::equals(other, before));
  EXPECT_EQ(other.port(), 0);
}

TEST(SocketAddressTest, Equality) {
  struct Case {
    const char* name;
    PlatformSocketAddress a, b;
    bool equal, equalIgnoringPort;
  };
  // The rows pair each difference with both comparisons. Ports 80 and 81 on one host are unequal
  // but match once the port is ignored, while the two wildcards differ by family alone and match
  // in neither.
  const Case cases[] = {
      {"both invalid", PlatformSocketAddress(), PlatformSocketAddress(), true, true},
      {"one invalid", v4Record("1.2.3.4", 80), PlatformSocketAddress(), false, false},
      {"same", v4Record("1.2.3.4", 80), v4Record("1.2.3.4", 80), true, true},
      {"other port", v4Record("1.2.3.4", 80), v4Record("1.2.3.4", 81), false, true},
      {"other host", v4Record("1.2.3.4", 80), v4Record("1.2.3.5", 80), false, false},
      {"v6 other port", v6Record("::1", 80), v6Record("::1", 81), false, true},
      {"families", v4Record("0.0.0.0", 0), v6Record("::", 0), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlatformSocketAddress::equals(c.a, c.b), c.equal) << c.name;
    // The swapped operands check that equality is symmetric, which matters most for the row with
    // one invalid side.
    EXPECT_EQ(PlatformSocketAddress::equals(c.b, c.a), c.equal) << c.name;
    EXPECT_EQ(PlatformSocketAddress::equalsIgnoringPort(c.a, c.b), c.equalIgnoringPort) << c.name;
  }
}

TEST(SocketAddressTest, ToIPAddress) {
  IPAddress address;
  ASSERT_TRUE(address.setFromSocketAddress(v4Record("192.0.2.7", 80)));
  EXPECT_EQ(address.m_family, IPAddress::kIPv4);
  EXPECT_STREQ(address.toString().c_str(), "192.0.2.7");
  EXPECT_FALSE(address.setFromSocketAddress(v6Record("::1", 80)));  // IPv4 records only
  EXPECT_EQ(address.m_family, IPAddress::kNone);
  EXPECT_FALSE(address.setFromSocketAddress(PlatformSocketAddress()));
}

TEST(SocketAddressTest, Text) {
  struct Case {
    PlatformSocketAddress record;
    const char* text;
    std::int32_t port;
    std::int32_t family;
  };
  // The last row is an IPv4-mapped address: it keeps its ::ffff: prefix and reports AF_INET6, not
  // AF_INET, although its tail is written in dotted form.
  const Case cases[] = {
      {v4Record("203.0.113.9", 5000), "203.0.113.9", 5000, AF_INET},
      {v6Record("2001:db8::1", 443), "2001:db8::1", 443, AF_INET6},
      {v6Record("::ffff:1.2.3.4", 1), "::ffff:1.2.3.4", 1, AF_INET6},
  };
  for (const Case& c : cases) {
    SpraxString text;
    // No row expects -1, so both outputs must really be written for the checks to pass.
    std::int32_t port = -1, family = -1;
    EXPECT_TRUE(socketAddressToText(c.record.address(), text, port, &family));
    EXPECT_STREQ(text.c_str(), c.text);
    EXPECT_EQ(port, c.port) << c.text;
    EXPECT_EQ(family, c.family) << c.text;
  }
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  SpraxString text("stale");
  std::int32_t port = 7, family = 7;
  // A family without numeric text still returns true. Callers have to look at the empty text or
  // the zero family to tell it from an IP address; the stale values show that all three outputs
  // are overwritten.
  EXPECT_TRUE(socketAddressToText(reinterpret_cast<const sockaddr*>(&local), text, port, &family));
  EXPECT_STREQ(text.c_str(), "");
  EXPECT_EQ(port, 0);
  EXPECT_EQ(family, 0);
}

TEST(SocketAddressTest, DescriptorAddresses) {
  net_test::LoopbackListener listener;
  ASSERT_NE(listener.port, 0);
  SpraxString text;
  std::int32_t port = 0, family = 0;
  EXPECT_TRUE(getSocketLocalAddress(listener.socket.fd, text, port, &family));
  EXPECT_STREQ(text.c_str(), "127.0.0.1");
  EXPECT_EQ(port, listener.port);
  EXPECT_EQ(family, AF_INET);
  // A listening socket has no peer, so the query fails. It must also clear the text and port that
  // the local query just filled in, and it accepts null for the family.
  EXPECT_FALSE(getSocketPeerAddress(listener.socket.fd, text, port, nullptr));  // not connected
  EXPECT_STREQ(text.c_str(), "");
  EXPECT_EQ(port, 0);
  EXPECT_FALSE(getSocketLocalAddress(-1, text, port, nullptr));
}

}  // namespace
