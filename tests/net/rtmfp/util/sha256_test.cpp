/*
 * Checks SHA-256 and HMAC-SHA-256, both as one-shot functions and as contexts fed piece by piece.
 * Published answers pin the results first, then libcrypto serves as the reference for edge lengths
 * and random input. The context tests also fix the order of calls: input, then result, then a
 * reset, restart or new key before more input. Digests are compared as hex text so that a mismatch
 * prints readably.
 */
#include "net/rtmfp/util/sha256.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/net/rtmfp/rtmfp_test_support.h"

namespace {

using RTMFPUtil::HMACSHA256Context;
using RTMFPUtil::SHA256Context;
using rtmfp_test::fromHex;
using rtmfp_test::toHex;
using Bytes = std::vector<std::uint8_t>;

// Hashes the message in one call and returns 64 hex digits. A failed hash is reported but does not
// stop the caller.
std::string digestOf(const std::string& message) {
  std::uint8_t digest[32];
  EXPECT_TRUE(RTMFPUtil::sha256(message.data(), std::uint32_t(message.size()), digest));
  return toHex(digest, 32);
}

TEST(RtmfpSha256Test, KnownAnswers) {
  EXPECT_EQ(digestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(digestOf(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  std::uint8_t digest[32];
  // A null pointer is a valid empty message as long as the length is 0; with length 1 the same
  // pointer must be refused.
  ASSERT_TRUE(RTMFPUtil::sha256(nullptr, 0, digest));
  EXPECT_EQ(toHex(digest, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_FALSE(RTMFPUtil::sha256(nullptr, 1, digest));
}

TEST(RtmfpSha256Test, ResultRepeatsAndLateInputCorruptsUntilReset) {
  SHA256Context context;
  std::uint8_t first[32], second[32];
  ASSERT_TRUE(context.input("abc", 3));
  ASSERT_TRUE(context.result(first));
  ASSERT_TRUE(context.result(second));
  EXPECT_EQ(toHex(first, 32), toHex(second, 32));
  EXPECT_TRUE(context.input("x", 0));  // nothing to add: no harm done
  EXPECT_TRUE(context.result(second));
  EXPECT_FALSE(context.input(nullptr, 1));
  // Non-empty input after result is refused and also spoils the context: the next result fails and
  // leaves its output buffer as it was, here all zeros.
  EXPECT_FALSE(context.input("d", 1));
  std::uint8_t untouched[32] = {};
  EXPECT_FALSE(context.result(untouched));
  EXPECT_EQ(toHex(untouched, 32), std::string(64, '0'));
  SHA256Context copy;
  // A spoiled context cannot be copied, so the damage does not spread as a seemingly valid state.
  EXPECT_FALSE(copy.copyFrom(&context));
  context.reset();
  ASSERT_TRUE(context.input("ab", 2));
  // A copy taken mid-message finishes the same message.
  ASSERT_TRUE(copy.copyFrom(&context));
  ASSERT_TRUE(copy.input("c", 1));
  ASSERT_TRUE(copy.result(second));
  EXPECT_EQ(toHex(first, 32), toHex(second, 32));
}

TEST(RtmfpSha256Test, HmacKnownAnswers) {
  struct Case {
    Bytes key;
    std::string data;
    const char* mac;  // a prefix when the vector is truncated
  };
  const std::string longKeyData =
      "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
      "hashed before being used by the HMAC algorithm.";
  Bytes key25;
  for (int i = 1; i <= 25; ++i) key25.push_back(std::uint8_t(i));
  const Case cases[] = {
      {Bytes(20, 0x0b), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {Bytes{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Bytes(20, 0xaa), std::string(50, '\xdd'), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {key25, std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {Bytes(20, 0x0c), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
      {Bytes(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {Bytes(131, 0xaa), longKeyData, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.mac);
    std::uint8_t mac[32];
    ASSERT_TRUE(RTMFPUtil::hmacSHA256(row.key.data(), std::uint32_t(row.key.size()), row.data.data(),
                                      std::uint32_t(row.data.size()), mac));
    // Cutting the computed text to the length of the expected one handles the truncated vector:
    // its 32 digits check the first 16 bytes only, while the full rows compare all 64 digits.
    EXPECT_EQ(toHex(mac, 32).substr(0, std::strlen(row.mac)), row.mac);
  }
}

TEST(RtmfpSha256Test, HmacContextRestartsUnderOneKey) {
  HMACSHA256Context context;
  EXPECT_FALSE(context.setKey(nullptr, 4));
  ASSERT_TRUE(context.setKey("key", 3));
  std::uint8_t once[32], again[32], oneShot[32];
  // Both rounds use the key set once above. The second round shows that restart clears the
  // finished message but keeps the key.
  for (std::uint8_t* out : {once, again}) {
    ASSERT_TRUE(context.restart());
    ASSERT_TRUE(context.input("message", 7));
    ASSERT_TRUE(context.result(out));
  }
  ASSERT_TRUE(RTMFPUtil::hmacSHA256("key", 3, "message", 7, oneShot));
  EXPECT_EQ(toHex(once, 32), toHex(oneShot, 32));
  EXPECT_EQ(toHex(again, 32), toHex(oneShot, 32));
  // Input between result and restart spoils the message.
  EXPECT_FALSE(context.input("more", 4));
  EXPECT_FALSE(context.result(again));
  ASSERT_TRUE(context.restart());
  ASSERT_TRUE(context.input("message", 7));
  ASSERT_TRUE(context.result(again));
  EXPECT_EQ(toHex(again, 32), toHex(oneShot, 32));

  // The empty key, and keys of exactly and just over one block.
  for (const std::uint32_t keyLength : {0u, 64u, 65u}) {
    SCOPED_TRACE(keyLength);
    const Bytes key(keyLength, 0x5a);
    std::uint8_t mac[32], expected[32];
    unsigned int size = 0;
    ASSERT_TRUE(RTMFPUtil::hmacSHA256(keyLength != 0 ? key.data() : nullptr, keyLength, "m", 1, mac));
    // Gives libcrypto a real pointer along with length 0, so the reference result does not depend
    // on how it treats a null key.
    static const std::uint8_t kNothing = 0;
    ASSERT_NE(HMAC(EVP_sha256(), keyLength != 0 ? key.data() : &kNothing, int(keyLength),
                   reinterpret_cast<const unsigned char*>("m"), 1, expected, &size),
              nullptr);
    EXPECT_EQ(toHex(mac, 32), toHex(expected, 32));
  }
}

TEST(RtmfpSha256Test, RandomInputsMatchLibcrypto) {
  // A fixed seed makes each run draw the same inputs, so the index printed on failure is enough to
  // find the case again.
  std::mt19937 random(152);
  HMACSHA256Context keyed;
  for (int i = 0; i < 1000; ++i) {
    // Messages of 0 to 299 bytes cover empty, partial and several blocks; keys of 0 to 99 bytes
    // fall on both sides of the 64-byte block.
    Bytes message(random() % 300), key(random() % 100);
    for (auto& b : message) b = std::uint8_t(random());
    for (auto& b : key) b = std::uint8_t(random());
    std::uint8_t ours[32], theirs[32];
    // Fed split in two through a context, against one call of libcrypto.
    SHA256Context context;
    // The empty message is kept apart because a modulo by zero is undefined. Otherwise the split
    // lies between 0 and size − 1, so the first part may be empty but the second is not.
    const std::uint32_t split = message.empty() ? 0 : std::uint32_t(random() % message.size());
    ASSERT_TRUE(context.input(message.data(), split));
    ASSERT_TRUE(context.input(message.data() + split, std::uint32_t(message.size() - split)));
    ASSERT_TRUE(context.result(ours));
    SHA256(message.data(), message.size(), theirs);
    ASSERT_EQ(toHex(ours, 32), toHex(theirs, 32)) << i;

    static const std::uint8_t kNothing = 0;
    unsigned int size = 0;
    // One context serves all rounds. Setting a key must by itself begin a new message, even though
    // the previous round ended with result and no restart is called.
    ASSERT_TRUE(keyed.setKey(key.data(), std::uint32_t(key.size())));
    ASSERT_TRUE(keyed.input(message.data(), std::uint32_t(message.size())));
    ASSERT_TRUE(keyed.result(ours));
    HMAC(EVP_sha256(), key.empty() ? &kNothing : key.data(), int(key.size()),
         message.empty() ? &kNothing : message.data(), message.size(), theirs, &size);
    ASSERT_EQ(toHex(ours, 32), toHex(theirs, 32)) << i;
  }
}

}  // namespace
