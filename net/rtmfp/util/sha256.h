// net/rtmfp/util/sha256.h: SHA-256 and HMAC-SHA-256 of the RTMFP libraries,
// computed by libcrypto (EVP digests and EVP_MAC). The contexts add the
// libraries' state rules on top: a digest may be read again and again once
// computed, input after it corrupts the context until it is reset, and an
// HMAC context is keyed once and restarted for every message.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"

struct evp_md_ctx_st;
struct evp_mac_ctx_st;

namespace RTMFPUtil {

constexpr std::uint32_t kSHA256Size = 32;

class SHA256Context : public Object {
 public:
  SHA256Context();
  ~SHA256Context() override;
  SHA256Context(const SHA256Context&) = delete;
  SHA256Context& operator=(const SHA256Context&) = delete;

  // Starts a new message; clears the computed and corrupted states.
  SHA256Context* reset();
  // Length 0 succeeds and changes nothing, whatever the state; null bytes
  // with a length fail; after the digest was produced the context becomes
  // corrupted and fails, as it does while corrupted.
  bool input(const void* bytes, std::uint32_t length);
  // Writes the 32-byte digest; the first call finishes the message, later
  // calls write the same digest again. Fails on a corrupted context and for
  // a null output (the output is then untouched).
  bool result(std::uint8_t digest[kSHA256Size]);
  // Takes over another context's whole state; fails, copying nothing, for
  // null or a corrupted source.
  bool copyFrom(const SHA256Context* source);

  [[nodiscard]] bool isComputed() const { return computed_; }
  [[nodiscard]] bool isCorrupted() const { return corrupted_; }

 private:
  evp_md_ctx_st* context_;
  std::uint8_t digest_[kSHA256Size] = {};
  bool computed_ = false;
  bool corrupted_ = false;
  bool open_ = false;  // the digest context took its initialisation
};

// One-shot digest; zero bytes may be null.
bool sha256(const void* bytes, std::uint32_t length, std::uint8_t digest[kSHA256Size]);

class HMACSHA256Context : public Object {
 public:
  HMACSHA256Context();
  ~HMACSHA256Context() override;
  HMACSHA256Context(const HMACSHA256Context&) = delete;
  HMACSHA256Context& operator=(const HMACSHA256Context&) = delete;

  // Keys the context and starts the first message. A null key of length 0
  // is the empty key; a null key with a length fails. Keys over 64 bytes
  // are hashed first, as HMAC does.
  bool setKey(const void* key, std::uint32_t length);
  // Starts a new message under the same key (no key setup repeated).
  bool restart();
  // As SHA256Context::input on the message.
  bool input(const void* bytes, std::uint32_t length);
  // The 32-byte MAC; repeated calls write it again until restart, input in
  // between makes this fail until restart.
  bool result(std::uint8_t mac[kSHA256Size]);

 private:
  evp_mac_ctx_st* context_;
  std::uint8_t mac_[kSHA256Size] = {};
  bool keyed_ = false;
  bool computed_ = false;
  bool corrupted_ = false;
};

// One-shot HMAC-SHA-256.
bool hmacSHA256(const void* key, std::uint32_t keyLength, const void* bytes, std::uint32_t length,
                std::uint8_t mac[kSHA256Size]);

}  // namespace RTMFPUtil
