// Tests of the SHA-256 digest against the standard's test vectors.
#include "net/transport/url/sha256_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Hashes strings of several lengths and compares the lower-case hex text with known values; the
// length is passed explicitly, so bytes after a NUL are hashed too.
std::string hexDigest(const std::string& data) {
  std::uint8_t digest[kSha256DigestBytes];
  sha256Digest(data.data(), data.size(), digest);
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : digest) {
    // The high half comes first: for 0xE3, b >> 4 is 14 and gives "e", then b & 15 is 3 and gives
    // "3".
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

TEST(Sha256DigestTest, StandardVectors) {
  struct Case {
    std::string data;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Bytes after a NUL count.
      {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const Case& c : cases) EXPECT_EQ(hexDigest(c.data), c.digest) << c.data.size();
  std::uint8_t digest[kSha256DigestBytes];
  // A null pointer is accepted with length 0 and hashes as the empty string, whose digest starts
  // with 0xE3 as in the first row above.
  sha256Digest(nullptr, 0, digest);
  EXPECT_EQ(digest[0], 0xE3);
}

}  // namespace
