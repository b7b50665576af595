// net/rtmfp/util/aes_context.h: the AES block cipher of the RTMFP libraries:
// one key, scheduled for encryption or for decryption, with single blocks
// and CBC chains whose IV the caller carries from call to call. The cipher
// is libcrypto's AES (128-, 192- and 256-bit keys) without padding.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"

struct evp_cipher_ctx_st;

namespace RTMFPUtil {

class IAESContext : public Object {
 public:
  virtual bool isDecryptMode() const = 0;
  virtual bool setKey(const std::uint8_t* key, int sizeCode, int mode) = 0;
  virtual bool encryptBlock(const std::uint8_t* input, std::uint8_t* output) = 0;
  virtual bool decryptBlock(const std::uint8_t* input, std::uint8_t* output) = 0;
  virtual bool encryptCBC(std::uint8_t* iv, const std::uint8_t* input, std::uint32_t blocks,
                          std::uint8_t* output) = 0;
  virtual bool decryptCBC(std::uint8_t* iv, const std::uint8_t* input, std::uint32_t blocks,
                          std::uint8_t* output) = 0;
};

class AESContext : public IAESContext {
 public:
  static constexpr std::uint32_t kBlockSize = 16;
  enum SizeCode { kAES128 = 0, kAES192 = 1, kAES256 = 2 };
  enum Mode { kEncrypt = 0, kDecrypt = 1 };

  AESContext();
  ~AESContext() override;
  AESContext(const AESContext&) = delete;
  AESContext& operator=(const AESContext&) = delete;

  // True before any key is set.
  bool isDecryptMode() const override { return (modeFlags_ & kEncryptFlag) == 0; }
  // Size code 0, 1, 2 reads 16, 24 or 32 key bytes; mode 0 schedules for
  // encryption, any other for decryption. A null key or another size code
  // fails and keeps the earlier key.
  bool setKey(const std::uint8_t* key, int sizeCode, int mode) override;
  // Fail unless keyed for that direction and every pointer is given.
  bool encryptBlock(const std::uint8_t* input, std::uint8_t* output) override;
  bool decryptBlock(const std::uint8_t* input, std::uint8_t* output) override;
  // CBC over `blocks` blocks; 0 blocks succeed at once. The IV (16 bytes)
  // comes back as the last ciphertext block, so a following call continues
  // the chain. Encryption may work in place; decryption output must not
  // overlap its input.
  bool encryptCBC(std::uint8_t* iv, const std::uint8_t* input, std::uint32_t blocks, std::uint8_t* output) override;
  bool decryptCBC(std::uint8_t* iv, const std::uint8_t* input, std::uint32_t blocks, std::uint8_t* output) override;

  // 10, 12 or 14 once keyed; 0 before.
  [[nodiscard]] int rounds() const { return rounds_; }

 private:
  static constexpr std::uint8_t kEncryptFlag = 0x01;
  static constexpr std::uint8_t kKeyedFlag = 0x02;

  bool run(std::uint8_t* iv, const std::uint8_t* input, std::uint32_t blocks, std::uint8_t* output);
  // Records where libcrypto's chain stands after a call.
  void continueChain(const std::uint8_t* lastCiphertextBlock);

  evp_cipher_ctx_st* context_;
  std::uint8_t chain_[kBlockSize] = {};
  bool chainValid_ = false;
  int rounds_ = 0;
  std::uint8_t modeFlags_ = 0;
};

}  // namespace RTMFPUtil
