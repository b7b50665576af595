/*
 * Checks Sockaddr, which holds an IPv4 or IPv6 address with its port and an origin value. The
 * tests take addresses from text through the system's sockaddr structures into the class, then out
 * again as wire bytes, text or a sockaddr. They also fix how an address that was never set
 * behaves, and that failed decodes and conversions leave the old value in place.
 */
#include "net/rtmfp/util/sockaddr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/rtmfp/util/list.h"

namespace {

using RTMFPUtil::Sockaddr;

// An address from text ("a.b.c.d" or IPv6) and a port.
void setAddress(Sockaddr& address, const char* text, std::uint16_t port) {
  sockaddr_in6 v6{};
  sockaddr_in v4{};
  // Tries IPv4 first, since inet_pton returns 1 only for text valid in the given family; the rest
  // must parse as IPv6. A failed ASSERT returns from this helper only, so the calling test goes
  // on.
  if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    ASSERT_TRUE(address.setSockaddr(reinterpret_cast<sockaddr*>(&v4)));
  } else {
    ASSERT_EQ(inet_pton(AF_INET6, text, &v6.sin6_addr), 1) << text;
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    ASSERT_TRUE(address.setSockaddr(reinterpret_cast<sockaddr*>(&v6)));
  }
}

// The buffer has one byte more than the longest text, for the terminator, which the returned
// length does not count.
std::string textOf(const Sockaddr& address, bool addressOnly) {
  char text[Sockaddr::kMaxTextLength + 1];
  const std::uint32_t length = address.toText(text, addressOnly);
  EXPECT_EQ(length, std::strlen(text));
  return text;
}

TEST(RtmfpSockaddrTest, WireFormRoundTrips) {
  struct Case {
    const char* address;
    std::uint16_t port;
    int origin;
    std::vector<std::uint8_t> wire;
  };
  // The first byte carries the origin in its low bits and 0x80 for IPv6, so origin 1 on IPv6 gives
  // 0x81. The address follows, then the port with its high byte first: 1935 is 07 8F and 443 is 01
  // BB.
  const Case cases[] = {
      {"192.0.2.1", 1935, 2, {0x02, 0xC0, 0x00, 0x02, 0x01, 0x07, 0x8F}},
      {"2001:db8::1", 443, 0, {0x80, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01, 0xBB}},
      {"2001:db8::1", 443, 1, {0x81, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01, 0xBB}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.address);
    Sockaddr address;
    setAddress(address, row.address, row.port);
    address.setOrigin(row.origin);
    // Room for the longest form: 1 flag byte, 16 address bytes and 2 port bytes.
    std::uint8_t wire[19];
    ASSERT_EQ(address.encode(wire), row.wire.size());
    EXPECT_EQ(std::vector<std::uint8_t>(wire, wire + row.wire.size()), row.wire);
    Sockaddr decoded;
    EXPECT_EQ(decoded.decode(row.wire.data(), row.wire.data() + row.wire.size()), row.wire.size());
    EXPECT_TRUE(decoded.isEqual(&address));
    EXPECT_EQ(decoded.getPort(), row.port);
    // The origin needs a check of its own because isEqual ignores it.
    EXPECT_EQ(decoded.origin(), row.origin);
  }
  Sockaddr unset;
  // Filled with nines so that the zeros expected below must have been written by encode. An unset
  // address takes the 7-byte IPv4 form.
  std::uint8_t wire[7] = {9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(unset.encode(wire), 7u);
  EXPECT_EQ(std::vector<std::uint8_t>(wire, wire + 7), std::vector<std::uint8_t>(7, 0));
}

TEST(RtmfpSockaddrTest, TruncatedDecodeLeavesTheAddressUnchanged) {
  Sockaddr address;
  setAddress(address, "192.0.2.1", 80);
  // The 0x80 flag calls for 19 bytes and only 11 are there; the IPv4 form below has 6 of its 7.
  // Decode returns the number of bytes used, so 0 means nothing was read.
  const std::uint8_t v6[11] = {0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::uint8_t v4[6] = {0x00, 1, 2, 3, 4, 5};
  EXPECT_EQ(address.decode(v6, v6 + sizeof(v6)), 0u);
  EXPECT_EQ(address.decode(v4, v4 + sizeof(v4)), 0u);
  EXPECT_EQ(address.decode(v4, v4), 0u);
  EXPECT_EQ(address.decode(nullptr, nullptr), 0u);
  EXPECT_EQ(textOf(address, false), "192.0.2.1:80");
}

TEST(RtmfpSockaddrTest, TextForms) {
  struct Case {
    const char* address;
    std::uint16_t port;
    bool addressOnly;
    const char* text;
  };
  // The longest run of zero groups becomes "::", and the first one wins a tie: 1:0:0:2:0:0:3:4
  // gives 1::2:0:0:3:4, while in 1:0:0:2:: the last run of four beats the earlier two. A single
  // zero group is written out. Brackets appear only when a port follows an IPv6 address.
  const Case cases[] = {
      {"192.0.2.1", 1935, false, "192.0.2.1:1935"},
      {"2001:db8::1", 443, false, "[2001:db8::1]:443"},
      {"::1", 0, true, "::1"},
      {"::", 0, false, "[::]:0"},
      {"1:0:2:3:4:5:6:7", 0, true, "1:0:2:3:4:5:6:7"},
      {"1::", 0, true, "1::"},
      {"1:0:0:2::", 0, true, "1:0:0:2::"},
      {"1:0:0:2:0:0:3:4", 0, true, "1::2:0:0:3:4"},
      {"::ffff:192.0.2.1", 0, true, "::ffff:192.0.2.1"},
      {"::1.2.3.4", 0, true, "::1.2.3.4"},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 65535, false,
       "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.address);
    Sockaddr address;
    setAddress(address, row.address, row.port);
    EXPECT_EQ(textOf(address, row.addressOnly), row.text);
  }
  Sockaddr unset;
  char text[4];
  EXPECT_EQ(unset.toText(text, false), 0u);
  EXPECT_EQ(unset.toText(nullptr, false), 0u);
}

TEST(RtmfpSockaddrTest, FamilyConversions) {
  Sockaddr address;
  setAddress(address, "192.0.2.1", 80);
  // With true the address itself must survive the change, so IPv4 goes into the ::ffff: mapped
  // form and can come back from it.
  ASSERT_TRUE(address.setFamily(AF_INET6, true));
  EXPECT_EQ(textOf(address, false), "[::ffff:192.0.2.1]:80");
  ASSERT_TRUE(address.setFamily(AF_INET, true));
  EXPECT_EQ(textOf(address, false), "192.0.2.1:80");

  Sockaddr v6;
  setAddress(v6, "2001:db8::1", 443);
  EXPECT_FALSE(v6.canConvertToFamily(AF_INET));
  EXPECT_FALSE(v6.setFamily(AF_INET, true));
  EXPECT_EQ(textOf(v6, false), "[2001:db8::1]:443");
  EXPECT_FALSE(v6.setFamily(AF_UNIX, false));
  // With false the address may be lost: it becomes the wildcard of the new family, and only the
  // port 443 is kept.
  ASSERT_TRUE(v6.setFamily(AF_INET, false));
  EXPECT_EQ(textOf(v6, false), "0.0.0.0:443");

  // Copying an address onto itself keeps it.
  Sockaddr self;
  setAddress(self, "2001:db8::7", 1935);
  const std::uint32_t hash = self.hash();
  EXPECT_TRUE(self.copyFrom(&self));
  EXPECT_TRUE(self.setSockaddr(self.sockaddrPointer()));
  EXPECT_EQ(textOf(self, false), "[2001:db8::7]:1935");
  EXPECT_EQ(self.hash(), hash);

  Sockaddr unset;
  EXPECT_FALSE(unset.setFamily(AF_INET, true));
  // Without a family there is no place for a port, so setting one fails.
  EXPECT_FALSE(unset.setPort(1));
  EXPECT_EQ(unset.getAddressBytes(), nullptr);
}

TEST(RtmfpSockaddrTest, EqualityAndHashIgnoreOriginAndScope) {
  Sockaddr a, b;
  setAddress(a, "2001:db8::1", 443);
  setAddress(b, "2001:db8::1", 443);
  a.setOrigin(1);
  b.setOrigin(3);
  sockaddr_in6 scoped{};
  socklen_t length = sizeof(scoped);
  ASSERT_TRUE(b.getSockaddr(reinterpret_cast<sockaddr*>(&scoped), &length));
  // Scope and flow information are changed in b only; neither may affect equality or the hash,
  // whereas the port changed below must break equality.
  scoped.sin6_scope_id = 7;
  scoped.sin6_flowinfo = 9;
  b.setSockaddr(reinterpret_cast<sockaddr*>(&scoped));
  EXPECT_TRUE(a.isEqual(&b));
  EXPECT_EQ(a.hash(), b.hash());
  b.setPort(444);
  EXPECT_FALSE(a.isEqual(&b));
  EXPECT_FALSE(a.isEqual(nullptr));

  Sockaddr unset1, unset2;
  EXPECT_FALSE(unset1.isEqual(&unset2));
  EXPECT_EQ(unset1.hash(), 0u);
  // The static comparison treats two null pointers as equal, unlike two unset addresses, which are
  // not equal to each other.
  EXPECT_TRUE(Sockaddr::sockaddrsEqual(nullptr, nullptr));

  // The size of an IPv4 structure is too small for the IPv6 address held in a.
  socklen_t tooShort = sizeof(sockaddr_in);
  EXPECT_FALSE(a.getSockaddr(nullptr, &tooShort));
  EXPECT_FALSE(unset1.getSockaddr(nullptr, nullptr));
}

TEST(RtmfpSockaddrTest, ListFromSockaddrsSkipsWhatItCannotStore) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  sockaddr unknown{};
  unknown.sa_family = AF_UNIX;
  // Null and the unsupported family are skipped without failing the call. The same IPv4 entry
  // appears twice and both are kept, which gives a count of 2.
  const sockaddr* entries[] = {reinterpret_cast<sockaddr*>(&v4), nullptr, &unknown, reinterpret_cast<sockaddr*>(&v4)};
  RTMFPUtil::List* list = Sockaddr::listFromSockaddrs(entries, 4);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 2);
  // The list holds the only reference to its addresses, so releasing the list frees them too.
  EXPECT_EQ(list->first()->retainCount(), 1);
  list->release();
  // A null array is an error if entries are claimed, but with a count of 0 it gives an empty list
  // that the caller must release.
  EXPECT_EQ(Sockaddr::listFromSockaddrs(nullptr, 1), nullptr);
  RTMFPUtil::List* empty = Sockaddr::listFromSockaddrs(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count(), 0);
  empty->release();
}

}  // namespace
