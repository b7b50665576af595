// net/rtmfp/util/aes_context.cpp: AES contexts over libcrypto's CBC cipher.
// A single block is a one-block chain from a zero IV, which is the block
// cipher itself; libcrypto's context keeps the key schedule and clears it
// when freed.
#include "net/rtmfp/util/aes_context.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

namespace RTMFPUtil {

namespace {

const EVP_CIPHER* cbcCipher(int sizeCode) {
  static EVP_CIPHER* const ciphers[] = {EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr),
                                        EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr),
                                        EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)};
  return ciphers[sizeCode];
}

}  // namespace

AESContext::AESContext() : context_(EVP_CIPHER_CTX_new()) {}

AESContext::~AESContext() {
  EVP_CIPHER_CTX_free(context_);
  OPENSSL_cleanse(chain_, sizeof chain_);
}

bool AESContext::setKey(const std::uint8_t* key, int sizeCode, int mode) {
  if (key == nullptr || sizeCode < kAES128 || sizeCode > kAES256 || context_ == nullptr) return false;
  const EVP_CIPHER* cipher = cbcCipher(sizeCode);
  const bool encrypt = mode == kEncrypt;
  modeFlags_ = encrypt ? kEncryptFlag : 0;
  rounds_ = 0;
  chainValid_ = false;
  if (cipher == nullptr || EVP_CipherInit_ex(context_, cipher, nullptr, key, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context_, 0) != 1)
    return false;
  rounds_ = 10 + 2 * sizeCode;
  modeFlags_ |= kKeyedFlag;
  return true;
}

bool AESContext::run(std::uint8_t* iv, const std::uint8_t* input, std::uint32_t blocks, std::uint8_t* output) {
  if (blocks > 0x7FFFFFF) return false;  // the byte count must fit libcrypto's int
  // libcrypto's context carries the chain on from the last call: a caller
  // that continues it (a packet's first block, then the rest) needs no new
  // IV set.
  if (!chainValid_ || std::memcmp(iv, chain_, kBlockSize) != 0) {
    chainValid_ = false;
    if (EVP_CipherInit_ex(context_, nullptr, nullptr, nullptr, iv, -1) != 1) return false;
  }
  int written = 0;
  const int bytes = int(blocks * kBlockSize);
  chainValid_ = false;
  if (EVP_CipherUpdate(context_, output, &written, input, bytes) != 1 || written != bytes) return false;
  return true;
}

void AESContext::continueChain(const std::uint8_t* lastCiphertextBlock) {
  std::memcpy(chain_, lastCiphertextBlock, kBlockSize);
  chainValid_ = true;
}

bool AESContext::encryptBlock(const std::uint8_t* input, std::uint8_t* output) {
  std::uint8_t iv[kBlockSize] = {};
  return encryptCBC(iv, input, 1, output);
}

bool AESContext::decryptBlock(const std::uint8_t* input, std::uint8_t* output) {
  std::uint8_t iv[kBlockSize] = {};
  std::uint8_t block[kBlockSize];
  if (input == nullptr || output == nullptr) return false;
  // The caller may decrypt a block in place.
  std::memcpy(block, input, kBlockSize);
  return decryptCBC(iv, block, 1, output);
}

bool AESContext::encryptCBC(std::uint8_t* iv, const std::uint8_t* input, std::uint32_t blocks,
                            std::uint8_t* output) {
  if ((modeFlags_ & (kKeyedFlag | kEncryptFlag)) != (kKeyedFlag | kEncryptFlag)) return false;
  if (iv == nullptr || input == nullptr || output == nullptr) return false;
  if (blocks == 0) return true;
  if (!run(iv, input, blocks, output)) return false;
  std::memcpy(iv, output + (blocks - 1) * kBlockSize, kBlockSize);
  continueChain(iv);
  return true;
}

bool AESContext::decryptCBC(std::uint8_t* iv, const std::uint8_t* input, std::uint32_t blocks,
                            std::uint8_t* output) {
  if ((modeFlags_ & (kKeyedFlag | kEncryptFlag)) != kKeyedFlag) return false;
  if (iv == nullptr || input == nullptr || output == nullptr) return false;
  if (blocks == 0) return true;
  std::uint8_t last[kBlockSize];
  std::memcpy(last, input + (blocks - 1) * kBlockSize, kBlockSize);
  if (!run(iv, input, blocks, output)) return false;
  std::memcpy(iv, last, kBlockSize);
  continueChain(iv);
  return true;
}

}  // namespace RTMFPUtil
