// net/rtmfp/util/diffie_hellman.h: Diffie-Hellman key agreement over the
// MODP groups 2, 5 and 14: a context holds a generator, a prime and a
// private key, computes its public key once and the shared secret with a
// far public key. Values cross as big-endian bytes without leading zeros.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/data.h"

struct bn_mont_ctx_st;

namespace RTMFPUtil {

class IRandomNumberGenerator;

struct DHGroup {
  std::int32_t id;
  std::int32_t generator;  // -1 ends the table
  const std::uint8_t* prime;
  std::int32_t primeLength;
  std::int32_t privateKeyLength;
};

// Groups 2 (the 1024-bit MODP prime), 5 (1536) and 14 (2048), then the end.
extern const DHGroup dhGroupTable[];
// The group with that id, or null.
[[nodiscard]] const DHGroup* findDHGroup(std::int32_t id);

class DiffieHellmanContext : public Object {
 public:
  enum State : std::uint8_t {
    kGeneratorSet = 0x01,
    kPrimeSet = 0x02,
    kPrivateKeySet = 0x04,
    kPublicKeyComputed = 0x08,
    kSecretComputed = 0x10,
  };

  DiffieHellmanContext() = default;
  ~DiffieHellmanContext() override;

  // Each setter drops a computed public key and secret. False for g < 2, an
  // empty prime or private key (then nothing changes).
  bool setGenerator(std::int32_t g);
  bool setPrime(const std::uint8_t* bytes, std::uint32_t n);
  bool setPrivateKey(const std::uint8_t* bytes, std::uint32_t n);
  // n random bytes from `random`; false for a null generator or n = 0.
  bool generatePrivateKey(std::uint32_t n, IRandomNumberGenerator* random);
  // generator ^ private key mod prime, computed once; null until generator,
  // prime and private key are set, or when the computation fails.
  const std::uint8_t* getPublicKey(std::uint32_t* length);
  // far ^ private key mod prime. The far key must lie in 2 … p − 2: 0, 1
  // and p − 1 would fix the secret whatever the private key, and p or more
  // is no element of the group.
  bool computeSharedSecret(const std::uint8_t* farPublicKey, std::uint32_t n);
  // The secret once computed, else null.
  const std::uint8_t* getSharedSecret(std::uint32_t* length) const;

  // Generator and prime of the group; its private key length goes to
  // `privateKeyLength`. False for a null context or an unknown group.
  static bool setGroup(DiffieHellmanContext* context, std::int32_t groupId, std::int32_t* privateKeyLength);

  [[nodiscard]] std::uint8_t state() const { return state_; }

 private:
  std::int32_t generator_ = 0;
  Data prime_;
  // The prime's Montgomery form, made at the first exponentiation and kept
  // for the public key and the secret alike.
  bn_mont_ctx_st* montgomery_ = nullptr;
  Data privateKey_;
  Data publicKey_;
  Data sharedSecret_;
  std::uint8_t state_ = 0;
};

}  // namespace RTMFPUtil
