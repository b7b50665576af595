// Tests of IP address literals: parsing, canonical text, the round trip,
// the address predicates and the host-text helpers.
#include "player/core/ip_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Checks IP literals by running them through IPAddress and comparing what comes out. Table rows go
// through parse and then either toString or the predicates, and random byte patterns go the other
// way, from bytes to text and back. Each row works on an address of its own, so rows can be added
// or moved freely. The last test covers the helpers that turn a host text into an http URL.
// Strings are compared through addressText, which shows a null pointer as a marker and so keeps it
// apart from an empty string.
std::string addressText(const SpraxString& s) { return s.c_str() != nullptr ? s.c_str() : "<absent>"; }

TEST(IPAddressTest, ParsesLiterals) {
  struct Case {
    const char* text;
    // When set, an IPv6 literal must stand in brackets; when clear, brackets are refused. A dotted
    // quad parses either way.
    bool bracketMode;
    const char* printed;  // null: refused
  };
  const Case cases[] = {
      {"192.168.001.010", false, "192.168.1.10"},
      {"0.0.0.0", false, "0.0.0.0"},
      {"255.255.255.255", false, "255.255.255.255"},
      {"1.2.3.4", false, "1.2.3.4"},  // never IPv6: a dotted quad cannot come first
      {"256.1.1.1", false, nullptr},
      {"1.2.3", false, nullptr},
      {"1.2.3.4x", false, nullptr},
      {"1.2.3.4.", false, nullptr},
      {"1..2.3", false, nullptr},
      {"1.2.3.4", true, "1.2.3.4"},  // the bracket mode is for IPv6 only
      {"", false, nullptr},
      {"::1", false, "[::1]"},
      {"::1", true, nullptr},
      {"[::1]", true, "[::1]"},
      {"[::1]", false, nullptr},
      {"[::1", false, nullptr},
      {"[]", true, nullptr},
      {"::", false, "[::]"},
      {"1::", false, "[1:0:0:0:0:0:0:0]"},
      {"1:2:3:4:5:6:7::", false, "[1:2:3:4:5:6:7:0]"},  // the marker stands for one group
      {"::2:3:4:5:6:7:8", false, "[0:2:3:4:5:6:7:8]"},
      {"1:2:3:4:5:6:7:8", false, "[1:2:3:4:5:6:7:8]"},
      {"1:2:3:4:5:6:7:8::", false, nullptr},
      {"1:2:3:4:5:6:7:8:9", false, nullptr},
      {"1:2:3:4:5:6:7", false, nullptr},
      {"1:2:3:4:5:6:7:", false, nullptr},
      {"1::2::3", false, nullptr},
      {"1:::2", false, nullptr},
      {":1::", false, nullptr},
      {"12345::", false, nullptr},
      {"::g", false, nullptr},
      {"::ffff:10.0.0.1", false, "[::ffff:10.0.0.1]"},
      {"[::ffff:10.0.0.1]", true, "[::ffff:10.0.0.1]"},
      {"::10.0.0.1", false, "[::10.0.0.1]"},
      {"::0.0.0.1", false, "[::1]"},
      {"1:2:3:4:5:6:1.2.3.4", false, "[1:2:3:4:5:6:102:304]"},
      {"1:2:3:4:5:6:7:1.2.3.4", false, nullptr},  // 18 bytes
      {"::1.2.3.4:5", false, nullptr},
      {"::1.2.3.4::", false, nullptr},
      {"::1.2.3.256", false, nullptr},
      {"fe80:0:0:0:0:0:0:1", false, "[fe80:0:0:0:0:0:0:1]"},
      {"FE80::0001", false, "[fe80:0:0:0:0:0:0:1]"},
      {"2001:db8::ff00:42:8329", false, "[2001:db8:0:0:0:ff00:42:8329]"},
  };
  for (const Case& c : cases) {
    IPAddress address;
    const bool ok = address.parse(c.text, c.bracketMode);
    EXPECT_EQ(ok, c.printed != nullptr) << c.text << " bracketMode " << c.bracketMode;
    if (ok) {
      EXPECT_EQ(addressText(address.toString()), c.printed) << c.text;
    } else {
      EXPECT_EQ(address.m_family, IPAddress::kNone) << c.text;
      for (std::uint8_t b : address.m_bytes) EXPECT_EQ(b, 0) << c.text;
    }
  }
  IPAddress address;
  EXPECT_FALSE(address.parse(nullptr, false));
  // An address without a family prints as an empty string, not as a null one, which addressText
  // would show as its marker.
  EXPECT_EQ(addressText(address.toString()), "");
  ASSERT_TRUE(address.parse("1::", false));
  // Bytes are in network order: the group 1 is stored as 0, 1, and the initializer fills the other
  // fourteen with zeros.
  const std::uint8_t oneThenZeros[16] = {0, 1};
  EXPECT_EQ(std::memcmp(address.m_bytes, oneThenZeros, 16), 0);
}

// Every address prints a text that parses back to the same address.
TEST(IPAddressTest, PrintsAndParsesBackToItself) {
  // The engine's output is used directly, without a distribution, so this seed gives the same
  // addresses with every standard library.
  std::mt19937 random(56);
  const auto check = [](const IPAddress& address) {
    const SpraxString text = address.toString();
    IPAddress again;
    // toString puts IPv6 in brackets, so only that family is parsed back in bracket mode. A failed
    // ASSERT leaves the lambda, not the test, and the loop goes on with the next address.
    ASSERT_TRUE(again.parse(text.c_str(), address.m_family == IPAddress::kIPv6)) << text.c_str();
    EXPECT_EQ(again.m_family, address.m_family) << text.c_str();
    // All 16 bytes are compared for IPv4 too, so the twelve that it does not use must also match.
    EXPECT_EQ(std::memcmp(again.m_bytes, address.m_bytes, 16), 0) << text.c_str();
  };
  for (int i = 0; i < 20000; ++i) {
    IPAddress address;
    address.m_family = i % 2 == 0 ? IPAddress::kIPv4 : IPAddress::kIPv6;
    const int n = address.m_family == IPAddress::kIPv4 ? 4 : 16;
    // Mostly zero bytes, so that the special IPv6 forms come up often.
    const int zeroShare = int(random() % 4);
    // A share of 3 zeroes a byte when the draw is 0, 1 or 2, which is three times in four; a share
    // of 0 leaves each byte random.
    for (int b = 0; b < n; ++b) address.m_bytes[b] = int(random() % 4) < zeroShare ? 0 : std::uint8_t(random());
    // Odd i are the IPv6 ones, so this takes i = 1, 15, 29 and so on. Clearing twelve bytes gives
    // the IPv4-compatible form, and i = 15, also divisible by 3, becomes an IPv4-mapped one.
    if (address.m_family == IPAddress::kIPv6 && i % 7 == 1) {
      std::memset(address.m_bytes, 0, 12);
      if (i % 3 == 0) address.m_bytes[10] = address.m_bytes[11] = 0xFF;
    }
    check(address);
  }
  // These sit where the printed forms meet, and random bytes would hardly ever hit them.
  for (const char* text : {"::", "::1", "::2", "::ffff:0.0.0.0", "::0.0.1.0", "0.0.0.0"}) {
    IPAddress address;
    ASSERT_TRUE(address.parse(text, false)) << text;
    check(address);
  }
}

TEST(IPAddressTest, Predicates) {
  struct Case {
    const char* text;
    bool unspecified, loopback, linkLocal, mapped, compatible;
  };
  // At most one predicate holds per row. "::" and "::1" also start with twelve zero bytes but do
  // not count as IPv4-compatible, whereas "::2" does. febf and fec0 lie on either side of the end
  // of the link-local range, which is fixed by the top ten bits.
  const Case cases[] = {
      {"0.0.0.0", true, false, false, false, false},
      {"127.0.0.1", false, true, false, false, false},
      {"127.0.0.2", false, false, false, false, false},  // only that one address
      {"169.254.3.4", false, false, true, false, false},
      {"169.253.3.4", false, false, false, false, false},
      {"::", true, false, false, false, false},
      {"::1", false, true, false, false, false},
      {"fe80::1", false, false, true, false, false},
      {"febf::1", false, false, true, false, false},
      {"fec0::1", false, false, false, false, false},
      {"::ffff:1.2.3.4", false, false, false, true, false},
      {"::1.2.3.4", false, false, false, false, true},
      {"::2", false, false, false, false, true},
      {"1::", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    IPAddress a;
    ASSERT_TRUE(a.parse(c.text, false)) << c.text;
    EXPECT_EQ(a.isUnspecified(), c.unspecified) << c.text;
    EXPECT_EQ(a.isLoopback(), c.loopback) << c.text;
    EXPECT_EQ(a.isLinkLocal(), c.linkLocal) << c.text;
    EXPECT_EQ(a.isIPv4Mapped(), c.mapped) << c.text;
    EXPECT_EQ(a.isIPv4Compatible(), c.compatible) << c.text;
  }
  const IPAddress none;
  EXPECT_FALSE(none.isUnspecified() || none.isLoopback() || none.isLinkLocal() || none.isIPv4Mapped() ||
               none.isIPv4Compatible());
}

TEST(IPAddressTest, HostText) {
  struct Case {
    const char* text;
    bool unbracketedColon;
    const char* url;
  };
  const Case cases[] = {
      {"10.0.0.01", false, "http://10.0.0.1"},
      {"[0:0::1]", false, "http://[::1]"},
      {"example:80", true, "example:80"},
      {"::1", true, "::1"},
      {"example.com", false, "http://example.com"},
      {"[::1]:80", false, "http://[::1]:80"},
      {"a[b:c", false, "http://a[b:c"},
      {"a:b[c", true, "a:b[c"},
      {"", false, "http://"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hasUnbracketedColon(c.text), c.unbracketedColon) << c.text;
    // hostToHttpURL edits its argument in place, so each row works on a copy.
    SpraxString text(c.text);
    hostToHttpURL(text);
    EXPECT_EQ(addressText(text), c.url) << c.text;
  }
  EXPECT_FALSE(hasUnbracketedColon(nullptr));
}

}  // namespace
