// net/rtmfp/crypto/basic_crypto_key.h: the session key object of the basic
// crypto profile. During the handshake it holds the Diffie-Hellman state,
// the two keying components and the negotiation of packet HMACs and
// sequence numbers; once the session keys are derived it holds the two AES
// contexts, the HMAC contexts, the nonces and the replay window, and
// protects packets: AES-128-CBC from a zero IV per packet, behind either a
// 16-bit checksum or a truncated HMAC-SHA-256.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/data.h"

namespace RTMFPUtil {
class AESContext;
class DiffieHellmanContext;
class HMACSHA256Context;
class IndexSet;
class IRandomNumberGenerator;

// Ones' complement sum of the bytes as big-endian 16-bit words (a trailing
// odd byte added as a low byte), complemented.
[[nodiscard]] std::uint16_t packetChecksum(const std::uint8_t* bytes, std::uint32_t length);
}  // namespace RTMFPUtil

namespace RTMFP {

class BasicCryptoKey : public RTMFPUtil::Object {
 public:
  // Modes. Sending: 0 send when asked, 1 send, 2 never. Receiving: 0 do not
  // ask, 1 ask, 2 require (after negotiation: receiving).
  static constexpr std::int32_t kNonceSize = 32;
  // Packet protection never exceeds these: the plaintext buffer must have
  // room for 15 padding bytes behind the plaintext.
  static constexpr std::uint32_t kMaximumPadding = 15;

  BasicCryptoKey() = default;
  ~BasicCryptoKey() override;

  bool makeAESContexts();
  // Both directions keyed with the same key (the default startup key).
  bool setPacketKey(const std::uint8_t* key, int sizeCode);

  void setHMACPolicy(std::int32_t sendLength, std::int32_t sendMode, std::int32_t receiveMode);
  void setSequencePolicy(std::int32_t sendMode, std::int32_t receiveMode);
  bool appendHMACOption(RTMFPUtil::Data* component) const;
  bool appendSequenceOption(RTMFPUtil::Data* component) const;
  // The peer's option 26 (flags, length) and option 30 (flags).
  bool negotiateHMACAsResponder(std::uint8_t flags, std::uint32_t length);
  bool negotiateHMACAsInitiator(std::uint8_t flags, std::uint32_t length);
  bool negotiateSequenceAsResponder(std::uint8_t flags);
  bool negotiateSequenceAsInitiator(std::uint8_t flags);

  bool setStaticKey(std::int32_t group, const std::uint8_t* privateKey, std::uint32_t length);
  bool generateEphemeralKey(std::int32_t group, bool doubleLength, RTMFPUtil::IRandomNumberGenerator* random);
  const std::uint8_t* getPublicKey(std::uint32_t* length);
  [[nodiscard]] std::int32_t getGroup() const { return group_; }
  // Keeps the Data (one reference taken).
  void setNearComponent(RTMFPUtil::Data* component);
  bool setFarComponent(const std::uint8_t* bytes, std::uint32_t length);
  // Agrees the secret with the far public key and derives the packet keys,
  // HMAC keys and nonces; then drops the Diffie-Hellman state and the
  // components.
  bool computeSessionKeys(const std::uint8_t* farPublicKey, std::uint32_t length);
  // Between the own keying component and the session keys: a Diffie-Hellman
  // key and the near component are held.
  [[nodiscard]] bool awaitsSessionKeys() const { return dhContext_ != nullptr && nearComponent_ != nullptr; }

  // `length` is the destination's capacity on entry and the bytes produced
  // on return. encrypt writes padding behind the plaintext (up to 15 bytes)
  // and needs at least one plaintext byte.
  bool encrypt(std::uint8_t* plaintext, std::uint32_t plaintextLength, std::uint8_t* destination,
               std::uint32_t* length);
  // The plaintext with any padding; a refused packet changes no state.
  bool decrypt(const std::uint8_t* wire, std::uint32_t wireLength, std::uint8_t* destination, std::uint32_t* length);

  [[nodiscard]] const std::uint8_t* nearNonce() const { return nearNonce_; }
  [[nodiscard]] const std::uint8_t* farNonce() const { return farNonce_; }
  [[nodiscard]] std::int32_t hmacSendLength() const { return hmacSendLength_; }
  [[nodiscard]] std::int32_t hmacReceiveLength() const { return hmacReceiveLength_; }
  [[nodiscard]] std::int32_t hmacSendMode() const { return hmacSendMode_; }
  [[nodiscard]] std::int32_t hmacReceiveMode() const { return hmacReceiveMode_; }
  [[nodiscard]] std::int32_t sequenceSendMode() const { return sequenceSendMode_; }
  [[nodiscard]] std::int32_t sequenceReceiveMode() const { return sequenceReceiveMode_; }
  [[nodiscard]] const RTMFPUtil::IndexSet* receivedSequence() const { return receivedSequence_; }

 protected:
  // The cipher context of one direction; a subclass may supply another.
  virtual RTMFPUtil::AESContext* newAESContext();

 private:
  bool makeHMACContext(RTMFPUtil::HMACSHA256Context*& context);

  RTMFPUtil::AESContext* encryptContext_ = nullptr;
  RTMFPUtil::AESContext* decryptContext_ = nullptr;
  RTMFPUtil::DiffieHellmanContext* dhContext_ = nullptr;
  std::int32_t group_ = -1;
  RTMFPUtil::HMACSHA256Context* hmacSendContext_ = nullptr;
  std::int32_t hmacSendMode_ = 0;
  std::int32_t hmacSendLength_ = 0;
  RTMFPUtil::HMACSHA256Context* hmacReceiveContext_ = nullptr;
  std::int32_t hmacReceiveMode_ = 0;
  std::int32_t hmacReceiveLength_ = 0;
  std::int32_t sequenceSendMode_ = 0;
  std::uint64_t sequenceCounter_ = 0;
  std::int32_t sequenceReceiveMode_ = 0;
  RTMFPUtil::IndexSet* receivedSequence_ = nullptr;
  RTMFPUtil::Data* nearComponent_ = nullptr;
  RTMFPUtil::Data* farComponent_ = nullptr;
  std::uint8_t nearNonce_[kNonceSize] = {};
  std::uint8_t farNonce_[kNonceSize] = {};
};

}  // namespace RTMFP
