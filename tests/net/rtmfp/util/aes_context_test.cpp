/*
 * Checks AES in three ways: fixed single-block answers, the rules for setting a key, and random
 * CBC messages compared with libcrypto. A context is keyed for one direction by setKey and then
 * serves only that direction's calls. The CBC calls keep their chaining value in the caller's iv
 * buffer and overwrite it, so a message can be split over calls as long as the same buffer is
 * passed on.
 */
#include "net/rtmfp/util/aes_context.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "tests/net/rtmfp/rtmfp_test_support.h"

namespace {

using RTMFPUtil::AESContext;
using rtmfp_test::fromHex;
using rtmfp_test::toHex;
using Bytes = std::vector<std::uint8_t>;

TEST(RtmfpAesContextTest, KnownAnswersOfEveryKeySizeBothWays) {
  struct Case {
    int sizeCode;
    const char* key;
    const char* ciphertext;
  };
  const Case cases[] = {
      {AESContext::kAES128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {AESContext::kAES192, "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {AESContext::kAES256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  const Bytes plaintext = fromHex("00112233445566778899aabbccddeeff");
  for (const Case& row : cases) {
    SCOPED_TRACE(row.key);
    const Bytes key = fromHex(row.key);
    AESContext encrypt, decrypt;
    ASSERT_TRUE(encrypt.setKey(key.data(), row.sizeCode, AESContext::kEncrypt));
    ASSERT_TRUE(decrypt.setKey(key.data(), row.sizeCode, AESContext::kDecrypt));
    // The size codes 0, 1 and 2 stand for 16, 24 and 32 byte keys, giving 10, 12 and 14 rounds.
    EXPECT_EQ(encrypt.rounds(), 10 + 2 * row.sizeCode);
    std::uint8_t out[16], back[16];
    ASSERT_TRUE(encrypt.encryptBlock(plaintext.data(), out));
    EXPECT_EQ(toHex(out, 16), row.ciphertext);
    ASSERT_TRUE(decrypt.decryptBlock(out, back));
    EXPECT_EQ(Bytes(back, back + 16), plaintext);
    // Each direction refuses the other's operation.
    EXPECT_FALSE(encrypt.decryptBlock(out, back));
    EXPECT_FALSE(decrypt.encryptBlock(out, back));
  }
}

TEST(RtmfpAesContextTest, KeyingRulesAndModes) {
  AESContext context;
  // An unkeyed context already reports decrypt mode, so the refusal below comes from the missing
  // key and not from the direction.
  EXPECT_TRUE(context.isDecryptMode());
  std::uint8_t block[16] = {}, out[16];
  EXPECT_FALSE(context.decryptBlock(block, out));  // no key yet
  const Bytes key = fromHex("000102030405060708090a0b0c0d0e0f");
  ASSERT_TRUE(context.setKey(key.data(), AESContext::kAES128, AESContext::kEncrypt));
  EXPECT_FALSE(context.isDecryptMode());
  const Bytes other(32, 0x77);
  // Size code 3 is one past the last. The buffer holds 32 bytes, enough for the largest key, so
  // only the code can be at fault.
  EXPECT_FALSE(context.setKey(other.data(), 3, AESContext::kEncrypt));
  EXPECT_FALSE(context.setKey(nullptr, AESContext::kAES128, AESContext::kEncrypt));
  const Bytes plaintext = fromHex("00112233445566778899aabbccddeeff");
  ASSERT_TRUE(context.encryptBlock(plaintext.data(), out));
  EXPECT_EQ(toHex(out, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");  // the old key stayed
  EXPECT_FALSE(context.encryptBlock(nullptr, out));
  std::uint8_t iv[16] = {};
  // Zero blocks is a successful no-op, whereas a null iv with a block to process is refused.
  EXPECT_TRUE(context.encryptCBC(iv, block, 0, out));
  EXPECT_FALSE(context.encryptCBC(nullptr, block, 1, out));
}

TEST(RtmfpAesContextTest, ChainsContinueAcrossCallsAndMatchLibcrypto) {
  // The fixed seed repeats the same sequence on every run, so the index printed on failure
  // identifies the case.
  std::mt19937 random(123);
  for (int i = 0; i < 1000; ++i) {
    const int sizeCode = int(random() % 3);
    // One to eight whole blocks, since the CBC calls count in blocks and do not pad.
    Bytes key(16 + 8 * sizeCode), iv(16), plaintext(16 * (1 + random() % 8));
    for (auto* bytes : {&key, &iv, &plaintext})
      for (auto& b : *bytes) b = std::uint8_t(random());
    AESContext encrypt, decrypt;
    ASSERT_TRUE(encrypt.setKey(key.data(), sizeCode, AESContext::kEncrypt));
    ASSERT_TRUE(decrypt.setKey(key.data(), sizeCode, AESContext::kDecrypt));
    const std::uint32_t blocks = std::uint32_t(plaintext.size() / 16);
    // Our chain in two calls, the second in place.
    Bytes ours(plaintext.size());
    // A copy, because the calls write to it and the original iv is needed again for libcrypto and
    // for decryption.
    Bytes chain = iv;
    // The range includes both 0 and blocks, so either of the two calls may have nothing to do.
    const std::uint32_t firstPart = std::uint32_t(random() % (blocks + 1));
    ASSERT_TRUE(encrypt.encryptCBC(chain.data(), plaintext.data(), firstPart, ours.data()));
    // Places the remaining plaintext in the output buffer, so that the second call reads and
    // writes the same memory.
    std::copy(plaintext.begin() + firstPart * 16, plaintext.end(), ours.begin() + firstPart * 16);
    ASSERT_TRUE(encrypt.encryptCBC(chain.data(), ours.data() + firstPart * 16, blocks - firstPart,
                                   ours.data() + firstPart * 16));
    // CBC chains on the last ciphertext block. This also holds when the second call gets no blocks
    // and must leave the first call's value alone.
    EXPECT_EQ(Bytes(chain), Bytes(ours.end() - 16, ours.end()));

    const EVP_CIPHER* cipher = sizeCode == 0 ? EVP_aes_128_cbc() : sizeCode == 1 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    EVP_CIPHER_CTX* reference = EVP_CIPHER_CTX_new();
    Bytes theirs(plaintext.size());
    int written = 0;
    ASSERT_EQ(EVP_EncryptInit_ex(reference, cipher, nullptr, key.data(), iv.data()), 1);
    // The input is whole blocks, so with padding off the update call yields the complete
    // ciphertext and no final call is needed.
    EVP_CIPHER_CTX_set_padding(reference, 0);
    ASSERT_EQ(EVP_EncryptUpdate(reference, theirs.data(), &written, plaintext.data(), int(plaintext.size())), 1);
    EVP_CIPHER_CTX_free(reference);
    ASSERT_EQ(ours, theirs) << i;

    Bytes back(plaintext.size());
    // After encryption the buffer holds the last ciphertext block, so decryption has to start from
    // the iv again.
    chain = iv;
    ASSERT_TRUE(decrypt.decryptCBC(chain.data(), ours.data(), firstPart, back.data()));
    ASSERT_TRUE(decrypt.decryptCBC(chain.data(), ours.data() + firstPart * 16, blocks - firstPart,
                                   back.data() + firstPart * 16));
    ASSERT_EQ(back, plaintext) << i;
  }
}

}  // namespace
