// net/rtmfp/crypto/crypto_adapter.h: the crypto contract of the RTMFP core.
// The core performs no cryptography itself: keys, certificates, identities,
// signatures, hashes, random bytes and packet protection all go through one
// adapter, whose objects and byte strings the core treats as opaque. The
// adapter is not counted; its creator destroys it after the instance.
//
// Objects handed out (certificates, session keys) carry one reference for
// the caller, who gives them back through releaseCertificate and
// releaseSessionKey. Byte buffers handed out come from rtmfpMalloc or
// rtmfpCalloc and belong to the caller (rtmfpFree, or adopted by a Data).
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"

namespace RTMFPUtil {
class UINT256;
}

namespace RTMFP {

using RTMFPUtil::Object;

class ICryptoAdapter {
 public:
  virtual ~ICryptoAdapter() = default;

  // Handshake keying (initiator, responder, initiator again).
  virtual bool makeInitiatorKeyingComponent(Object* responderCertificate, Object** sessionKey,
                                            std::uint8_t** component, std::uint32_t* componentLength) = 0;
  virtual bool makeResponderKeyingComponent(Object* initiatorCertificate, const std::uint8_t* initiatorComponent,
                                            std::uint32_t initiatorComponentLength, Object** sessionKey,
                                            std::uint8_t** component, std::uint32_t* componentLength) = 0;
  virtual bool completeInitiatorKeying(Object* responderCertificate, const std::uint8_t* responderComponent,
                                       std::uint32_t responderComponentLength, Object* sessionKey) = 0;

  // Copies up to `length` bytes of the nonce and answers how many; a null
  // buffer answers the nonce size; a null key answers 0.
  virtual std::uint32_t getNearNonce(std::uint8_t* buffer, std::uint32_t length, Object* sessionKey) = 0;
  virtual std::uint32_t getFarNonce(std::uint8_t* buffer, std::uint32_t length, Object* sessionKey) = 0;

  // Certificates.
  virtual Object* decodeCertificate(const std::uint8_t* bytes, std::uint32_t length) = 0;
  virtual void releaseCertificate(Object* certificate) = 0;
  virtual bool copyOwnCertificate(std::uint8_t** bytes, std::uint32_t* length) = 0;
  virtual bool makeSignature(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t** signature,
                             std::uint32_t* signatureLength) = 0;
  virtual bool verifySignature(const std::uint8_t* bytes, std::uint32_t length, const std::uint8_t* signature,
                               std::uint32_t signatureLength, Object* signerCertificate) = 0;
  // `asResponder`: the responder judging an initiator's certificate.
  virtual bool acceptCertificate(Object* certificate, bool asResponder) = 0;

  // Session keys; a null key object means the default startup key.
  virtual Object* getDefaultSessionKey() = 0;
  virtual void releaseSessionKey(Object* sessionKey) = 0;
  // `length` comes in as the destination's capacity and goes out as the
  // bytes produced; nothing is written past the capacity. Encryption may
  // write up to 15 padding bytes behind the plaintext, in its own buffer.
  virtual bool encryptPacket(Object* sessionKey, std::uint8_t* plaintext, std::uint32_t plaintextLength,
                             std::uint8_t* destination, std::uint32_t* length) = 0;
  virtual bool decryptPacket(Object* sessionKey, const std::uint8_t* ciphertext, std::uint32_t ciphertextLength,
                             std::uint8_t* destination, std::uint32_t* length) = 0;
  virtual std::uint32_t getFixedLength() = 0;

  // -1, 0 or 1: the own certificate against the given one (0: the same).
  virtual int compareWithOwnCertificate(Object* certificate) = 0;
  virtual Object* copyCertificate(Object* certificate) = 0;
  virtual bool certificatesEqual(Object* a, Object* b) = 0;

  virtual bool randomBytes(void* buffer, std::uint32_t length) = 0;
  virtual std::uint32_t getHashSize() = 0;
  virtual bool hash(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t* output) = 0;
  virtual bool hmac(const std::uint8_t* key, std::uint32_t keyLength, const std::uint8_t* bytes,
                    std::uint32_t length, std::uint8_t output[32]) = 0;

  // Endpoint discriminators; a null object encodes as nothing (true).
  virtual bool encodeIdentity(Object* identity, std::uint8_t** bytes, std::uint32_t* length) = 0;
  virtual bool encodeCertificateIdentity(Object* certificate, std::uint8_t** bytes, std::uint32_t* length) = 0;
  virtual bool isSelectedByDiscriminator(const std::uint8_t* discriminator, std::uint32_t length) = 0;
  virtual bool discriminatorMatchesCertificate(const std::uint8_t* discriminator, std::uint32_t length,
                                               Object* certificate) = 0;

  virtual bool hashToUINT256(const std::uint8_t* bytes, std::uint32_t length, RTMFPUtil::UINT256* output) = 0;
  virtual bool getOwnGroupAddress(RTMFPUtil::UINT256* output) = 0;
  virtual Object* newSessionKey() = 0;
};

}  // namespace RTMFP
