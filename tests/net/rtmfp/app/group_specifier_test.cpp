// Group specifiers: what a text means, which texts are refused, the group
// id of the identity part (against sha256sum's digest) and the checks of
// publish and posting authorizations.
#include "net/rtmfp/app/group_specifier.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/util/sha256.h"

namespace rtmfp_group_specifier_test {

using RTMFP::GroupSpecifier;

// Builds group specifier texts from hexadecimal options and checks how GroupSpecifier and
// checkGroupSpecifier take them. The option builder turns a type and value into bytes, which the
// hex helper makes into text that the tests join after "G:", with "00" between the identity part
// and the rest. Expected group ids come from the sha256sum command, so the hashing under test is
// not compared with itself.
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The length byte counts the type byte as well as the value, so option(33, "cam") gives 04 21 63
// 61 66. A value can hold at most 254 bytes before that count wraps.
std::string option(int type, const std::string& value = "") {
  std::vector<std::uint8_t> bytes = {std::uint8_t(value.size() + 1), std::uint8_t(type)};
  bytes.insert(bytes.end(), value.begin(), value.end());
  return hexOf(bytes);
}

// The text goes into a single-quoted shell word, so it must not contain a single quote. The first
// 64 characters of the output are the hex digest. A pipe that cannot be opened or read gives an
// empty string, which then fails the comparison in the tests.
std::string shellSha256(const std::string& text) {
  const std::string command = "printf '%s' '" + text + "' | sha256sum";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  return read ? std::string(line, 64) : std::string();
}

TEST(RtmfpGroupSpecifierTest, ABareSpecifierHasEveryFeatureOffAndTheDigestOfItsText) {
  GroupSpecifier s;
  ASSERT_TRUE(s.parse("G:"));
  EXPECT_FALSE(s.routing || s.multicast || s.replication || s.posting || s.serverChannel || s.peerToPeerDisabled ||
               s.memberUpdates);
  EXPECT_EQ(s.identityText, "G:");
  RTMFP::BasicCryptoAdapter crypto(true, nullptr, nullptr);
  EXPECT_EQ(s.groupId(&crypto), shellSha256("G:"));
  EXPECT_EQ(RTMFP::checkGroupSpecifier("G:"), 1);
}

TEST(RtmfpGroupSpecifierTest, OnlyTheIdentityPartNamesTheGroup) {
  // Both texts share everything before "00" and differ after it, even in an option(1) that b
  // repeats there. Equal ids therefore show that nothing behind the marker enters the hash.
  const std::string identity = "G:" + option(0) + option(1) + option(3) + option(33, "cam");
  const std::string a = identity + "00" + option(21, "pw") + option(11, "peer");
  const std::string b = identity + "00" + option(23, "other") + option(1);
  GroupSpecifier first, second;
  ASSERT_TRUE(first.parse(a.c_str()));
  ASSERT_TRUE(second.parse(b.c_str()));
  EXPECT_EQ(first.identityText, identity);
  EXPECT_EQ(second.identityText, identity);
  RTMFP::BasicCryptoAdapter crypto(true, nullptr, nullptr);
  EXPECT_EQ(first.groupId(&crypto), second.groupId(&crypto));
  EXPECT_EQ(first.groupId(&crypto), shellSha256(identity));
  EXPECT_TRUE(first.routing && first.multicast && first.posting && !first.replication);
  ASSERT_EQ(first.streamNames.size(), 1u);
  EXPECT_EQ(first.bootstrapPeers.size(), 1u);
  EXPECT_TRUE(first.havePublishPassword);
  EXPECT_TRUE(second.havePostingPassword);
}

TEST(RtmfpGroupSpecifierTest, MalformedTextsAreRefused) {
  // Each text breaks one rule: "0500" announces five bytes where one follows, and "01" announces a
  // type byte that is not there. The address value needs its explicit length of 6, because its
  // zero bytes would end a C string early; its port 0x0050 is 80.
  const std::string bad[] = {
      "g:",                                  // lower-case prefix
      "G:0",                                 // odd digit count
      "G:0x",                                // not hexadecimal
      "G:0500",                              // a length past the end
      "G:" + option(127, "\x02"),            // flag neither 0 nor 1
      "G:" + option(5, "short"),             // authorization shorter than a digest
      "G:" + option(10, std::string("\xe0\x00\x00\x01\x00\x50", 6)),  // port below 1024
      "G:" + option(10, "12345"),            // no address form
      "G:01",                                // a type that cannot be read
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    GroupSpecifier s;
    EXPECT_FALSE(s.parse(text.c_str()));
  }
  for (const char* text : {"g:", "G:0", "G:0x", "G:0500", "G:01"}) EXPECT_EQ(RTMFP::checkGroupSpecifier(text), 0);
  // The position of option 13 decides the answer: "G:010d" gives 2, while "G:00010d", with the
  // same option behind the marker, gives 1.
  EXPECT_EQ(RTMFP::checkGroupSpecifier(("G:" + option(13)).c_str()), 2);
  EXPECT_EQ(RTMFP::checkGroupSpecifier(("G:00" + option(13)).c_str()), 1);
  EXPECT_EQ(RTMFP::checkGroupSpecifier(("G:" + option(127, "\x01")).c_str()), 1);
}

TEST(RtmfpGroupSpecifierTest, PublishingNeedsThePasswordOfItsAuthorization) {
  const std::string salt = "salty";
  const std::string password = "secret";
  std::uint8_t digest[32];
  // The salt comes before the password in the hash and again in clear before the digest, so the
  // authorization here is 5 + 32 = 37 bytes long.
  const std::string joined = salt + password;
  RTMFPUtil::sha256(joined.data(), std::uint32_t(joined.size()), digest);
  const std::string auth = salt + std::string(reinterpret_cast<const char*>(digest), 32);
  struct Case {
    std::string text;
    bool allowed;
  };
  // The fourth case has an authorization but no password, and the last has the right password but
  // lacks option 1. Both must be refused.
  const Case cases[] = {
      {"G:" + option(1), true},
      {"G:" + option(1) + option(5, auth) + "00" + option(21, password), true},
      {"G:" + option(1) + option(5, auth) + "00" + option(21, "wrong"), false},
      {"G:" + option(1) + option(5, auth), false},
      {"G:" + option(5, auth) + "00" + option(21, password), false},  // multicast off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GroupSpecifier s;
    // Refused cases must parse as well, so that the refusal comes from publishAllowed and not from
    // a malformed text.
    ASSERT_TRUE(s.parse(c.text.c_str()));
    EXPECT_EQ(s.publishAllowed(), c.allowed);
  }
}

}  // namespace rtmfp_group_specifier_test
