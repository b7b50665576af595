// net/rtmfp/crypto/basic_crypto_adapter.h: the crypto profile the runtime
// ships. Each endpoint has a certificate of options (a static group-2
// Diffie-Hellman key, or ephemeral keying over groups 2, 5 and 14, and an
// optional host name) whose SHA-256 is its peer id; sessions agree AES-128
// keys by Diffie-Hellman and protect packets with a checksum or, when
// negotiated, a truncated HMAC-SHA-256, and optionally sequence numbers.
//
// These sessions are unauthenticated: the profile signs with a fixed byte
// and accepts every certificate and signature, so it resists passive
// listeners but not an active party in the middle. Packets outside sessions
// travel under the startup key, which every endpoint shares.
#pragma once
#include <cstdint>

#include "net/rtmfp/crypto/basic_crypto_cert.h"
#include "net/rtmfp/crypto/basic_crypto_identity.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/util/data.h"

namespace RTMFPUtil {
class IRandomNumberGenerator;
}

namespace RTMFP {

class BasicCryptoKey;

class BasicCryptoAdapter : public ICryptoAdapter {
 public:
  // The AES-128 key of packets outside sessions unless setStartupKey
  // replaces it; endpoints that talk to each other must share it.
  static const std::uint8_t kDefaultStartupKey[16];

  // With a null generator the adapter makes one of its own (libcrypto's).
  BasicCryptoAdapter(bool ephemeral, const char* hostName, RTMFPUtil::IRandomNumberGenerator* random);
  ~BasicCryptoAdapter() override;
  BasicCryptoAdapter(const BasicCryptoAdapter&) = delete;
  BasicCryptoAdapter& operator=(const BasicCryptoAdapter&) = delete;

  // Replaces the startup key (16 bytes), also in a default key object that
  // exists already.
  bool setStartupKey(const std::uint8_t key[16]);
  // The own peer id as 64 lowercase hex digits.
  const char* getIdentityText() { return identity_.getPeerIdText(); }
  [[nodiscard]] const BasicCryptoCert& certificate() const { return certificate_; }

  bool makeInitiatorKeyingComponent(Object* responderCertificate, Object** sessionKey, std::uint8_t** component,
                                    std::uint32_t* componentLength) override;
  bool makeResponderKeyingComponent(Object* initiatorCertificate, const std::uint8_t* initiatorComponent,
                                    std::uint32_t initiatorComponentLength, Object** sessionKey,
                                    std::uint8_t** component, std::uint32_t* componentLength) override;
  bool completeInitiatorKeying(Object* responderCertificate, const std::uint8_t* responderComponent,
                               std::uint32_t responderComponentLength, Object* sessionKey) override;
  std::uint32_t getNearNonce(std::uint8_t* buffer, std::uint32_t length, Object* sessionKey) override;
  std::uint32_t getFarNonce(std::uint8_t* buffer, std::uint32_t length, Object* sessionKey) override;
  Object* decodeCertificate(const std::uint8_t* bytes, std::uint32_t length) override;
  void releaseCertificate(Object* certificate) override;
  bool copyOwnCertificate(std::uint8_t** bytes, std::uint32_t* length) override;
  bool makeSignature(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t** signature,
                     std::uint32_t* signatureLength) override;
  bool verifySignature(const std::uint8_t* bytes, std::uint32_t length, const std::uint8_t* signature,
                       std::uint32_t signatureLength, Object* signerCertificate) override {
    return true;
  }
  bool acceptCertificate(Object* certificate, bool asResponder) override { return true; }
  Object* getDefaultSessionKey() override;
  void releaseSessionKey(Object* sessionKey) override;
  bool encryptPacket(Object* sessionKey, std::uint8_t* plaintext, std::uint32_t plaintextLength,
                     std::uint8_t* destination, std::uint32_t* length) override;
  bool decryptPacket(Object* sessionKey, const std::uint8_t* ciphertext, std::uint32_t ciphertextLength,
                     std::uint8_t* destination, std::uint32_t* length) override;
  std::uint32_t getFixedLength() override { return 32; }
  int compareWithOwnCertificate(Object* certificate) override;
  Object* copyCertificate(Object* certificate) override;
  bool certificatesEqual(Object* a, Object* b) override;
  bool randomBytes(void* buffer, std::uint32_t length) override;
  std::uint32_t getHashSize() override { return 32; }
  bool hash(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t* output) override;
  bool hmac(const std::uint8_t* key, std::uint32_t keyLength, const std::uint8_t* bytes, std::uint32_t length,
            std::uint8_t output[32]) override;
  bool encodeIdentity(Object* identity, std::uint8_t** bytes, std::uint32_t* length) override;
  bool encodeCertificateIdentity(Object* certificate, std::uint8_t** bytes, std::uint32_t* length) override;
  bool isSelectedByDiscriminator(const std::uint8_t* discriminator, std::uint32_t length) override;
  bool discriminatorMatchesCertificate(const std::uint8_t* discriminator, std::uint32_t length,
                                       Object* certificate) override;
  bool hashToUINT256(const std::uint8_t* bytes, std::uint32_t length, RTMFPUtil::UINT256* output) override;
  bool getOwnGroupAddress(RTMFPUtil::UINT256* output) override;
  Object* newSessionKey() override;

 private:
  BasicCryptoKey* keyFor(Object* sessionKey);
  BasicCryptoKey* startNegotiation();

  RTMFPUtil::Data* staticPrivateKey_ = nullptr;
  RTMFPUtil::Data certificateBytes_;
  RTMFPUtil::IRandomNumberGenerator* random_;
  BasicCryptoKey* defaultKey_ = nullptr;
  BasicCryptoIdentity identity_;
  BasicCryptoCert certificate_;
  std::uint8_t startupKey_[16];
  const std::int32_t preferredGroup_ = 2;
  const bool doubleEphemeralKeyLength_ = false;
  const std::int32_t hmacSendMode_ = 0;
  const std::int32_t hmacSendLength_ = 10;
  const std::int32_t hmacReceiveMode_ = 0;
  const std::int32_t sequenceSendMode_ = 0;
  const std::int32_t sequenceReceiveMode_ = 0;
};

}  // namespace RTMFP
