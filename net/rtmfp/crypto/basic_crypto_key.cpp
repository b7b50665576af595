// net/rtmfp/crypto/basic_crypto_key.cpp: negotiation, key derivation and
// packet protection of a basic-profile session key. Packets allocate
// nothing: the first block is built in a local buffer, the rest goes from
// the caller's buffer to its destination, and the HMAC contexts restart
// from their keyed state. Secrets are cleared after use.
#include "net/rtmfp/crypto/basic_crypto_key.h"

#include <openssl/crypto.h>

#include <bit>
#include <cstring>
#include <initializer_list>

#include "net/rtmfp/crypto/option_reader.h"
#include "net/rtmfp/util/aes_context.h"
#include "net/rtmfp/util/diffie_hellman.h"
#include "net/rtmfp/util/index_set.h"
#include "net/rtmfp/util/sha256.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFPUtil {

// The ones' complement sum of the big-endian 16-bit words (a last odd byte
// counts as it is), complemented. The bulk is summed as native 32-bit
// halves of 64-bit loads: the ones' complement sum does not depend on byte
// order except for a final swap, and 65536 is 1 modulo 0xFFFF, so a wider
// word folds to the sum of its 16-bit parts.
std::uint16_t packetChecksum(const std::uint8_t* bytes, std::uint32_t length) {
  // Two 64-bit accumulators cannot overflow: a 32-bit length gives fewer than 2^28 rounds, and
  // each adds less than 2^33 to either one.
  std::uint64_t even = 0;
  std::uint64_t odd = 0;
  std::uint32_t i = 0;
  for (; i + 16 <= length; i += 16) {
    std::uint64_t first;
    std::uint64_t second;
    std::memcpy(&first, bytes + i, 8);
    std::memcpy(&second, bytes + i + 8, 8);
    even += (first & 0xFFFFFFFF) + (first >> 32);
    odd += (second & 0xFFFFFFFF) + (second >> 32);
  }
  std::uint64_t native = even + odd;
  while ((native >> 16) != 0) native = (native & 0xFFFF) + (native >> 16);
  std::uint64_t sum = native;
  // The folded sum is still in native byte order here, so a little-endian host swaps its two bytes
  // before the tail, which is read big-endian, is added.
  if (std::endian::native == std::endian::little) sum = (native >> 8 | native << 8) & 0xFFFF;
  // At most 15 bytes are left for this tail. For the three bytes 01 02 03 the sum is 0x0102 + 0x03
  // = 0x0105, and the result is 0xFEFA.
  for (; i + 1 < length; i += 2) sum += std::uint32_t(bytes[i]) << 8 | bytes[i + 1];
  if (i < length) sum += bytes[i];
  while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  return std::uint16_t(~sum);
}

}  // namespace RTMFPUtil

namespace RTMFP {

using RTMFPUtil::AESContext;
using RTMFPUtil::Data;
using RTMFPUtil::HMACSHA256Context;

namespace {

// Bits of the flag byte in the HMAC and sequence options. An offer carries at most one of the two
// sending bits; the asking bit is independent of them.
constexpr std::uint8_t kAsksPeer = 0x01;
constexpr std::uint8_t kSendsWhenAsked = 0x02;
constexpr std::uint8_t kSends = 0x04;
constexpr std::uint32_t kBlock = AESContext::kBlockSize;
// A sequence number must end within the first block, leaving room for a
// checksum.
constexpr std::uint32_t kSequenceArea = 14;
// Packets may arrive this many sequence numbers late.
constexpr std::uint64_t kReplayWindow = 32;

// Gives back one reference and clears the pointer, so a second drop of the same field does nothing
// and later null tests see the field as empty.
template <typename T>
void drop(T*& object) {
  if (object != nullptr) object->release();
  object = nullptr;
}

// Turns a pair of modes into the flag byte. Send mode 0 with receive mode 2 gives 0x02 | 0x01 =
// 0x03; send mode 2 with receive mode 0 gives 0. Requiring and merely asking look the same to the
// peer.
std::uint8_t offerFlags(std::int32_t sendMode, std::int32_t receiveMode) {
  std::uint8_t flags = sendMode == 1 ? kSends : (sendMode == 0 ? kSendsWhenAsked : 0);
  if (receiveMode == 1 || receiveMode == 2) flags |= kAsksPeer;
  return flags;
}

}  // namespace

BasicCryptoKey::~BasicCryptoKey() {
  drop(encryptContext_);
  drop(decryptContext_);
  drop(dhContext_);
  drop(hmacSendContext_);
  drop(hmacReceiveContext_);
  drop(receivedSequence_);
  drop(nearComponent_);
  drop(farComponent_);
  // The nonces are derived from the shared secret and live inside the object, so they are wiped
  // here and not left in freed memory.
  OPENSSL_cleanse(nearNonce_, sizeof nearNonce_);
  OPENSSL_cleanse(farNonce_, sizeof farNonce_);
}

AESContext* BasicCryptoKey::newAESContext() { return new AESContext(); }

// Creates just the contexts that are absent, through the virtual factory, so a second call keeps
// the present objects and setKey can give them a new key.
bool BasicCryptoKey::makeAESContexts() {
  if (encryptContext_ == nullptr) encryptContext_ = newAESContext();
  if (decryptContext_ == nullptr) decryptContext_ = newAESContext();
  return encryptContext_ != nullptr && decryptContext_ != nullptr;
}

bool BasicCryptoKey::setPacketKey(const std::uint8_t* key, int sizeCode) {
  return makeAESContexts() && encryptContext_->setKey(key, sizeCode, AESContext::kEncrypt) &&
         decryptContext_->setKey(key, sizeCode, AESContext::kDecrypt);
}

// An existing context is reused, so a repeated negotiation does not leak one. The new context has
// no key until computeSessionKeys sets it.
bool BasicCryptoKey::makeHMACContext(HMACSHA256Context*& context) {
  if (context == nullptr) context = new HMACSHA256Context();
  return true;
}

// Keeps the send length and mode in step: mode 2 forces the length to 0, and any other mode with
// length 0 gets 10. Encrypt looks at the length alone, so a length left over in mode 2 would still
// add an HMAC.
void BasicCryptoKey::setHMACPolicy(std::int32_t sendLength, std::int32_t sendMode, std::int32_t receiveMode) {
  hmacSendLength_ = sendLength;
  hmacSendMode_ = sendMode;
  hmacReceiveMode_ = receiveMode;
  if (sendMode == 2)
    hmacSendLength_ = 0;
  else if (hmacSendLength_ == 0)
    hmacSendLength_ = 10;
}

void BasicCryptoKey::setSequencePolicy(std::int32_t sendMode, std::int32_t receiveMode) {
  sequenceSendMode_ = sendMode;
  sequenceReceiveMode_ = receiveMode;
}

// The option value is the flag byte and then the length in seven bits. After setHMACPolicy(0, 1,
// 1) the two bytes are 05 0A.
bool BasicCryptoKey::appendHMACOption(Data* component) const {
  const std::uint8_t value[2] = {offerFlags(hmacSendMode_, hmacReceiveMode_),
                                 std::uint8_t(hmacSendLength_ & 0x7F)};
  return RTMFPUtil::appendOption(kHMACOption, value, sizeof value, component);
}

bool BasicCryptoKey::appendSequenceOption(Data* component) const {
  const std::uint8_t flags = offerFlags(sequenceSendMode_, sequenceReceiveMode_);
  return RTMFPUtil::appendOption(kSequenceOption, &flags, 1, component);
}

// Settles both directions from the initiator's offer. The send mode ends as 1 or 2, so an option
// appended afterwards says plainly whether this side sends, and no longer "when asked". It must
// run before computeSessionKeys, which keys just the HMAC contexts that exist by then.
bool BasicCryptoKey::negotiateHMACAsResponder(std::uint8_t flags, std::uint32_t length) {
  const bool offered = length != 0 && (flags & (kSendsWhenAsked | kSends)) != 0;
  if (!offered && hmacReceiveMode_ == 2) return false;
  // A peer that sends only on request sends only when this side asks.
  if (length != 0 && (flags & kSends) == 0 && hmacReceiveMode_ != 1 && hmacReceiveMode_ != 2) length = 0;
  // Zero means that incoming packets carry a checksum instead. With flags 0x02, length 10 and
  // receive mode 0 the length was cleared above, since nobody asks this peer to send.
  hmacReceiveLength_ = std::int32_t(length);
  if (hmacSendLength_ != 0) {
    // This side sends if its own policy says so or if the peer asks; otherwise the length is
    // cleared too, because encrypt decides by it.
    if (hmacSendMode_ == 1 || (flags & kAsksPeer) != 0) {
      hmacSendMode_ = 1;
      makeHMACContext(hmacSendContext_);
    } else {
      hmacSendLength_ = 0;
      hmacSendMode_ = 2;
    }
  } else {
    hmacSendMode_ = 2;
  }
  if (hmacReceiveLength_ != 0) {
    hmacReceiveMode_ = 2;
    makeHMACContext(hmacReceiveContext_);
  }
  return true;
}

// Reads the responder's answer. The peer's length is taken as it stands, and a zero length is
// refused only when this side requires an HMAC.
bool BasicCryptoKey::negotiateHMACAsInitiator(std::uint8_t flags, std::uint32_t length) {
  if (length == 0 && hmacReceiveMode_ == 2) return false;
  // An offer to send when asked lapses if the answer does not ask. With send mode 0, length 10 and
  // flags 0x04 the send length becomes 0 and no send context is made.
  if (hmacSendLength_ != 0 && hmacSendMode_ != 1 && (flags & kAsksPeer) == 0) hmacSendLength_ = 0;
  hmacReceiveLength_ = std::int32_t(length);
  if (hmacSendLength_ != 0) {
    hmacSendMode_ = 1;
    makeHMACContext(hmacSendContext_);
  }
  if (hmacReceiveLength_ != 0) {
    hmacReceiveMode_ = 2;
    makeHMACContext(hmacReceiveContext_);
  }
  return true;
}

// The peer's numbers are tracked if it sends them unasked, or if it sends on request and this side
// asks or requires. With flags 0x03, send mode 0 and receive mode 1, the set is created, the
// receive mode becomes 2 and the send mode 1.
bool BasicCryptoKey::negotiateSequenceAsResponder(std::uint8_t flags) {
  if ((flags & (kSendsWhenAsked | kSends)) == 0 && sequenceReceiveMode_ == 2) return false;
  if (((flags & kSendsWhenAsked) != 0 && (sequenceReceiveMode_ == 1 || sequenceReceiveMode_ == 2)) ||
      (flags & kSends) != 0) {
    if (receivedSequence_ == nullptr) receivedSequence_ = new RTMFPUtil::IndexSet();
    sequenceReceiveMode_ = 2;
  } else {
    // With the receive mode at 0, an option appended afterwards does not ask the peer for numbers
    // that this side would not strip from its packets.
    sequenceReceiveMode_ = 0;
  }
  sequenceSendMode_ = sequenceSendMode_ == 1 || (sequenceSendMode_ == 0 && (flags & kAsksPeer) != 0) ? 1 : 2;
  return true;
}

// The answer is expected to be definite, so only the bit for unconditional sending counts as a
// promise to send numbers.
bool BasicCryptoKey::negotiateSequenceAsInitiator(std::uint8_t flags) {
  if ((flags & kSends) == 0 && sequenceReceiveMode_ == 2) return false;
  // A peer that asks will expect a number at the front of each packet. An initiator that never
  // sends one must refuse here, or its packets would be misread.
  if (sequenceSendMode_ == 2 && (flags & kAsksPeer) != 0) return false;
  if ((flags & kSends) != 0) {
    if (receivedSequence_ == nullptr) receivedSequence_ = new RTMFPUtil::IndexSet();
    sequenceReceiveMode_ = 2;
  }
  // Send mode 2 together with a request was refused above, so a request can safely set the mode to
  // 1 here.
  sequenceSendMode_ = sequenceSendMode_ == 1 || (flags & kAsksPeer) != 0 ? 1 : 2;
  return true;
}

// Replaces any earlier Diffie-Hellman state. After a failure the new context stays without a
// private key, and computeSessionKeys tests for that before it uses the context.
bool BasicCryptoKey::setStaticKey(std::int32_t group, const std::uint8_t* privateKey, std::uint32_t length) {
  drop(dhContext_);
  dhContext_ = new RTMFPUtil::DiffieHellmanContext();
  if (!RTMFPUtil::DiffieHellmanContext::setGroup(dhContext_, group, nullptr)) return false;
  group_ = group;
  return dhContext_->setPrivateKey(privateKey, length);
}

bool BasicCryptoKey::generateEphemeralKey(std::int32_t group, bool doubleLength,
                                          RTMFPUtil::IRandomNumberGenerator* random) {
  drop(dhContext_);
  dhContext_ = new RTMFPUtil::DiffieHellmanContext();
  std::int32_t privateKeyLength = 0;
  if (!RTMFPUtil::DiffieHellmanContext::setGroup(dhContext_, group, &privateKeyLength)) return false;
  group_ = group;
  if (doubleLength) privateKeyLength *= 2;
  // The public key is fetched here just to test it, so a failure to compute it is reported now and
  // not when the key is to be sent.
  return dhContext_->generatePrivateKey(std::uint32_t(privateKeyLength), random) &&
         dhContext_->getPublicKey(nullptr) != nullptr;
}

const std::uint8_t* BasicCryptoKey::getPublicKey(std::uint32_t* length) {
  return dhContext_ != nullptr ? dhContext_->getPublicKey(length) : nullptr;
}

void BasicCryptoKey::setNearComponent(Data* component) {
  // The retain comes before the drop, so passing the component already held does not free it. Null
  // clears the field.
  if (component != nullptr) component->retain();
  drop(nearComponent_);
  nearComponent_ = component;
}

bool BasicCryptoKey::setFarComponent(const std::uint8_t* bytes, std::uint32_t length) {
  // The copy is completed before the old component is dropped, so a failed append leaves the
  // earlier one in place.
  auto* copy = new Data();
  if (!copy->appendBytes(bytes, length)) {
    copy->release();
    return false;
  }
  drop(farComponent_);
  farComponent_ = copy;
  return true;
}

// Needs a private key and both components. If one is missing, or the secret cannot be agreed, it
// returns before anything is dropped; past that point the Diffie-Hellman state and the components
// are used up, whether or not the derivation succeeds.
bool BasicCryptoKey::computeSessionKeys(const std::uint8_t* farPublicKey, std::uint32_t length) {
  if (dhContext_ == nullptr || (dhContext_->state() & RTMFPUtil::DiffieHellmanContext::kPrivateKeySet) == 0 ||
      nearComponent_ == nullptr || farComponent_ == nullptr)
    return false;
  if (!dhContext_->computeSharedSecret(farPublicKey, length)) return false;
  std::uint32_t secretLength = 0;
  const std::uint8_t* secret = dhContext_->getSharedSecret(&secretLength);
  const std::uint8_t* near = nearComponent_->bytes();
  const std::uint8_t* far = farComponent_->bytes();
  const std::uint32_t nearLength = nearComponent_->length();
  const std::uint32_t farLength = farComponent_->length();

  // The peer holds the same two components with near and far exchanged, so its b equals this
  // side's a, and its decrypt key equals this encrypt key. Swapping the arguments on one side only
  // would leave the two unable to read each other.
  std::uint8_t a[32], b[32], encryptKey[32], decryptKey[32], hmacKey[32];
  bool ok = RTMFPUtil::hmacSHA256(far, farLength, near, nearLength, a) &&
            RTMFPUtil::hmacSHA256(near, nearLength, far, farLength, b) &&
            RTMFPUtil::hmacSHA256(secret, secretLength, a, sizeof a, encryptKey) &&
            RTMFPUtil::hmacSHA256(secret, secretLength, b, sizeof b, decryptKey) && makeAESContexts() &&
            encryptContext_->setKey(encryptKey, AESContext::kAES128, AESContext::kEncrypt) &&
            decryptContext_->setKey(decryptKey, AESContext::kAES128, AESContext::kDecrypt);
  // Each HMAC key comes from the secret and the full 32 bytes of that direction's derived key, of
  // which AES-128 itself takes only 16. So the two directions get different HMAC keys.
  if (ok && hmacSendLength_ != 0 && hmacSendContext_ != nullptr)
    ok = RTMFPUtil::hmacSHA256(secret, secretLength, encryptKey, sizeof encryptKey, hmacKey) &&
         hmacSendContext_->setKey(hmacKey, sizeof hmacKey);
  if (ok && hmacReceiveLength_ != 0 && hmacReceiveContext_ != nullptr)
    ok = RTMFPUtil::hmacSHA256(secret, secretLength, decryptKey, sizeof decryptKey, hmacKey) &&
         hmacReceiveContext_->setKey(hmacKey, sizeof hmacKey);
  // The near nonce here equals the peer's far nonce, by the same exchange of components.
  ok = ok && RTMFPUtil::hmacSHA256(secret, secretLength, near, nearLength, nearNonce_) &&
       RTMFPUtil::hmacSHA256(secret, secretLength, far, farLength, farNonce_);
  for (std::uint8_t* key : {a, b, encryptKey, decryptKey, hmacKey}) OPENSSL_cleanse(key, 32);
  // The secret and component pointers used above point into these objects, so they may be dropped
  // only after the last derivation.
  drop(dhContext_);
  drop(nearComponent_);
  drop(farComponent_);
  return ok;
}

bool BasicCryptoKey::encrypt(std::uint8_t* plaintext, std::uint32_t plaintextLength, std::uint8_t* destination,
                             std::uint32_t* length) {
  if (plaintext == nullptr || plaintextLength == 0 || destination == nullptr || length == nullptr) return false;
  if (encryptContext_ == nullptr) return false;
  const std::uint32_t macLength = std::uint32_t(hmacSendLength_);
  if (macLength != 0 && hmacSendContext_ == nullptr) return false;
  // The first block holds the optional sequence number, then the checksum if there is no HMAC,
  // then the first plaintext bytes. Building it apart means the plaintext need not be shifted.
  std::uint8_t first[kBlock];
  std::uint32_t k = 0;
  // The number is consumed even if the packet fails further on, so no number is used twice; the
  // receiver just sees a gap. A 64-bit VLU takes at most 10 bytes, which leaves room for the
  // checksum.
  if (sequenceSendMode_ == 1) k = RTMFPUtil::vluEncode(sequenceCounter_++, first);
  const std::uint32_t checksumAt = k;
  if (macLength == 0) k += 2;
  // The outer remainder turns a padding of 16 into 0. With a one-byte number, a checksum and 20
  // plaintext bytes, k is 3, 23 % 16 is 7, the padding is 9 and the total 32.
  const std::uint32_t padding = (kBlock - (k + plaintextLength) % kBlock) % kBlock;
  const std::uint64_t total = std::uint64_t(k) + plaintextLength + padding;
  if (total + macLength > *length) return false;
  std::memset(plaintext + plaintextLength, 0xFF, padding);
  if (macLength == 0) {
    // The checksum covers the padding as well, because decrypt cannot tell padding from plaintext
    // and sums both. So the padding must be written first.
    const std::uint16_t checksum = RTMFPUtil::packetChecksum(plaintext, plaintextLength + padding);
    first[checksumAt] = std::uint8_t(checksum >> 8);
    first[checksumAt + 1] = std::uint8_t(checksum);
  }
  // The total is a non-zero multiple of 16, so the plaintext with its padding has at least kBlock
  // - k bytes and the copy stays inside it.
  std::memcpy(first + k, plaintext, kBlock - k);
  std::uint8_t iv[kBlock] = {};
  // Both calls share iv, so the CBC chain runs on from the first block into the rest. With a total
  // of 16 the second call gets zero blocks.
  if (!encryptContext_->encryptCBC(iv, first, 1, destination) ||
      !encryptContext_->encryptCBC(iv, plaintext + (kBlock - k), std::uint32_t(total / kBlock - 1),
                                   destination + kBlock))
    return false;
  if (macLength != 0) {
    std::uint8_t mac[RTMFPUtil::kSHA256Size];
    // The HMAC is taken over the ciphertext, so the receiver can reject a packet before decrypting
    // it.
    if (!hmacSendContext_->restart() || !hmacSendContext_->input(destination, std::uint32_t(total)) ||
        !hmacSendContext_->result(mac))
      return false;
    std::memcpy(destination + total, mac, macLength);
  }
  *length = std::uint32_t(total) + macLength;
  return true;
}

bool BasicCryptoKey::decrypt(const std::uint8_t* wire, std::uint32_t wireLength, std::uint8_t* destination,
                             std::uint32_t* length) {
  if (wire == nullptr || destination == nullptr || length == nullptr || decryptContext_ == nullptr) return false;
  const std::uint32_t macLength = std::uint32_t(hmacReceiveLength_);
  // There must be at least one whole block, and nothing but whole blocks before the HMAC. With a
  // 10-byte HMAC, 42 bytes pass and 40 do not.
  if (wireLength < macLength + kBlock || (wireLength - macLength) % kBlock != 0) return false;
  std::uint32_t m = wireLength;
  if (macLength != 0) {
    if (hmacReceiveContext_ == nullptr) return false;
    std::uint8_t mac[RTMFPUtil::kSHA256Size];
    // The comparison takes the same time wherever the bytes differ, so its duration does not
    // reveal how much of a forged HMAC was right.
    if (!hmacReceiveContext_->restart() || !hmacReceiveContext_->input(wire, m - macLength) ||
        !hmacReceiveContext_->result(mac) || CRYPTO_memcmp(mac, wire + m - macLength, macLength) != 0)
      return false;
    m -= macLength;
  }
  std::uint8_t iv[kBlock] = {};
  std::uint8_t first[kBlock];
  if (!decryptContext_->decryptCBC(iv, wire, 1, first)) return false;
  std::uint32_t k = 0;
  std::uint64_t sequence = 0;
  // The presence of the set, made during negotiation, and not the receive mode, decides whether a
  // number is expected.
  if (receivedSequence_ != nullptr) {
    // The decode may use 14 bytes at most, so the two checksum bytes behind it still lie within
    // the 16-byte block.
    k = RTMFPUtil::vluDecode(first, &sequence, first + kSequenceArea);
    if (k == 0 || receivedSequence_->containsIndex(sequence)) return false;
  }
  std::uint16_t stored = 0;
  if (macLength == 0) {
    stored = std::uint16_t(first[k] << 8 | first[k + 1]);
    k += 2;
  }
  if (m - k > *length) return false;
  // The header bytes stay in the local block and only payload reaches the destination. The
  // destination is filled before the checksum is tested, so after a false return its contents must
  // not be used.
  std::memcpy(destination, first + k, kBlock - k);
  if (!decryptContext_->decryptCBC(iv, wire + kBlock, m / kBlock - 1, destination + (kBlock - k))) return false;
  if (macLength == 0 && RTMFPUtil::packetChecksum(destination, m - k) != stored) return false;
  if (receivedSequence_ != nullptr) {
    // The number is recorded only after the checks have passed; otherwise a damaged packet could
    // block the genuine one with the same number. If 0 to 9 are known and 100 arrives, 0 to 68 are
    // then marked: 69 may still come, 68 is refused.
    receivedSequence_->addIndex(sequence);
    // Once a gap is open, numbers more than the window behind count as
    // received: a packet may come at most that late.
    if (receivedSequence_->rangeCount() >= 2 && sequence > kReplayWindow)
      receivedSequence_->addRange(0, sequence - kReplayWindow);
  }
  *length = m - k;
  return true;
}

}  // namespace RTMFP
