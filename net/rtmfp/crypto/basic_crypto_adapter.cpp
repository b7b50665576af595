// net/rtmfp/crypto/basic_crypto_adapter.cpp: the basic profile's own
// certificate, keying components and discriminator matching. A keying step
// that fails hands nothing back: the temporary key and component go with
// the release pool.
#include "net/rtmfp/crypto/basic_crypto_adapter.h"

#include <openssl/crypto.h>

#include <cstring>
#include <initializer_list>

#include "net/rtmfp/crypto/basic_crypto_key.h"
#include "net/rtmfp/crypto/option_reader.h"
#include "net/rtmfp/rtmfp_memory.h"
#include "net/rtmfp/util/diffie_hellman.h"
#include "net/rtmfp/util/random_number_generator.h"
#include "net/rtmfp/util/release_pool.h"
#include "net/rtmfp/util/sha256.h"
#include "net/rtmfp/util/uint256.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::ReleasePool;

// Our own constant: the text "sprax startup 01".
const std::uint8_t BasicCryptoAdapter::kDefaultStartupKey[16] = {'s', 'p', 'r', 'a', 'x', ' ', 's', 't',
                                                                 'a', 'r', 't', 'u', 'p', ' ', '0', '1'};

namespace {

constexpr std::uint32_t kRandomSize = 64;
constexpr std::uint32_t kStaticPrivateKeySize = 16;
// Our own static key exists in this one group, so a static initiator needs a peer that supports
// it.
constexpr std::int32_t kStaticGroup = 2;

// What a keying component says.
struct Component {
  // -1 means that no key option has been read. parseComponent uses it to refuse a second one, and
  // the responder to refuse an offer without a group.
  std::int32_t group = -1;
  // Points into the parsed bytes, which have to outlive this struct. It stays null for a static
  // key option, whose public key is found in the certificate instead.
  const std::uint8_t* publicKey = nullptr;
  std::uint32_t publicKeyLength = 0;
  std::uint8_t hmacFlags = 0;
  std::uint32_t hmacLength = 0;
  std::uint8_t sequenceFlags = 0;
};

// Reads the options in whatever order they come; markers and unknown types are skipped. Options
// that are absent leave the defaults, and a repeated HMAC or sequence option overrides the earlier
// one. On failure the output may be partly filled.
bool parseComponent(const std::uint8_t* bytes, std::uint32_t length, Component& out) {
  if (bytes == nullptr && length != 0) return false;
  OptionReader reader(bytes, length);
  while (!reader.atEnd()) {
    Option option;
    if (!reader.next(option)) return false;
    if (option.marker) continue;
    const std::uint8_t* end = option.value + option.valueLength;
    switch (option.type) {
      case kEphemeralKeyOption:
      case kStaticKeyOption: {
        if (out.group != -1) return false;  // one group per component
        std::uint32_t group = 0;
        const std::uint32_t size = RTMFPUtil::vluDecode32(option.value, &group, end);
        // The upper limit keeps the cast from giving a negative number, which would be mistaken
        // for a missing group. Groups that findDHGroup does not know are refused here too.
        if (size == 0 || group > 0x7FFFFFFF || RTMFPUtil::findDHGroup(std::int32_t(group)) == nullptr) return false;
        out.group = std::int32_t(group);
        if (option.type == kEphemeralKeyOption) {
          // What follows the group number is the public key. In a value of 129 bytes for group 2,
          // the number takes one byte and the key the other 128.
          out.publicKey = option.value + size;
          out.publicKeyLength = option.valueLength - size;
        }
        break;
      }
      case kHMACOption: {
        // The flag byte has to be there before the length behind it is read.
        if (option.valueLength == 0) return false;
        std::uint32_t hmacLength = 0;
        if (RTMFPUtil::vluDecode32(option.value + 1, &hmacLength, end) == 0) return false;
        const std::uint8_t flags = option.value[0];
        const bool sends = (flags & 0x06) != 0;
        // The length has to fit the flags: with either bit of 0x06 set it lies between 4 and 32,
        // the full size of an HMAC-SHA256, and otherwise it is zero. Flags 0x02 with length 10
        // pass; flags 0x01 with length 10 fail.
        if (sends ? hmacLength < 4 || hmacLength > 32 : hmacLength != 0) return false;
        out.hmacFlags = flags;
        out.hmacLength = hmacLength;
        break;
      }
      case kSequenceOption:
        if (option.valueLength == 0) return false;
        out.sequenceFlags = option.value[0];
        break;
      default:
        break;
    }
  }
  return true;
}

// A copy of the bytes in a block of the memory hooks.
bool handOut(const void* bytes, std::uint32_t length, std::uint8_t** out, std::uint32_t* outLength) {
  // The outputs are written only once the block exists, so a failed call leaves the caller's
  // variables alone. The caller owns the block afterwards.
  auto* block = static_cast<std::uint8_t*>(rtmfpCalloc(1, length));
  if (block == nullptr) return false;
  if (length != 0) std::memcpy(block, bytes, length);
  *out = block;
  *outLength = length;
  return true;
}

// A side with a static key puts these fresh bytes into its component, where an ephemeral side puts
// a new public key.
bool appendRandomOption(RTMFPUtil::IRandomNumberGenerator* random, Data* component) {
  std::uint8_t bytes[kRandomSize];
  return random->getRandomBytes(bytes, sizeof bytes) &&
         RTMFPUtil::appendOption(kRandomOption, bytes, sizeof bytes, component);
}

// Writes the layout that parseComponent reads: the group number, then the raw key. With a length
// of zero the value is the group number alone, as in a static initiator's component.
bool appendKeyOption(std::uint32_t type, std::int32_t group, const std::uint8_t* publicKey, std::uint32_t length,
                     Data* output) {
  Data value;
  return RTMFPUtil::appendVLU(std::uint64_t(group), &value) && value.appendBytes(publicKey, length) &&
         RTMFPUtil::appendOption(type, value.bytes(), value.length(), output);
}

// Gives null for an object of another type as well as for null, so callers test the result once.
BasicCryptoCert* asCertificate(Object* object) { return dynamic_cast<BasicCryptoCert*>(object); }

}  // namespace

BasicCryptoAdapter::BasicCryptoAdapter(bool ephemeral, const char* hostName,
                                       RTMFPUtil::IRandomNumberGenerator* random)
    : random_(random != nullptr ? random : new RTMFPUtil::RandomNumberGenerator()) {
  // A generator made here already comes with our reference; one passed in needs its own. The
  // destructor can then release either in the same way.
  if (random != nullptr) random->retain();
  std::memcpy(startupKey_, kDefaultStartupKey, sizeof startupKey_);
  // Failures here leave a certificate that negotiates nothing; they are not
  // reported further.
  if (ephemeral) {
    std::uint8_t bytes[kRandomSize];
    if (random_->getRandomBytes(bytes, sizeof bytes)) {
      // An ephemeral certificate carries no public key. It holds an empty ancillary data option,
      // random bytes that tell it from others, and the groups from which a peer may choose.
      RTMFPUtil::appendOption(kAncillaryDataOption, nullptr, 0, &certificateBytes_);
      RTMFPUtil::appendOption(kRandomOption, bytes, sizeof bytes, &certificateBytes_);
      for (const std::uint8_t group : {2, 5, 14})
        RTMFPUtil::appendOption(kGroupOption, &group, 1, &certificateBytes_);
    }
  } else {
    std::uint8_t privateKey[kStaticPrivateKeySize];
    if (random_->getRandomBytes(privateKey, sizeof privateKey)) {
      // The private key is kept for later negotiations, while the certificate gets the public key
      // derived from it.
      staticPrivateKey_ = new Data();
      staticPrivateKey_->appendBytes(privateKey, sizeof privateKey);
      RTMFPUtil::DiffieHellmanContext dh;
      std::uint32_t length = 0;
      const std::uint8_t* publicKey = nullptr;
      if (RTMFPUtil::DiffieHellmanContext::setGroup(&dh, kStaticGroup, nullptr) &&
          dh.setPrivateKey(privateKey, sizeof privateKey) && (publicKey = dh.getPublicKey(&length)) != nullptr)
        appendKeyOption(kStaticKeyOption, kStaticGroup, publicKey, length, &certificateBytes_);
      // Clears the stack copy; staticPrivateKey_ keeps the one that is used from now on.
      OPENSSL_cleanse(privateKey, sizeof privateKey);
    }
  }
  if (hostName != nullptr)
    RTMFPUtil::appendOption(kHostNameOption, hostName, std::uint32_t(std::strlen(hostName)), &certificateBytes_);
  // Gives setBytes a valid address even when no option was added and the length is zero.
  static const std::uint8_t kNothing = 0;
  certificate_.setBytes(certificateBytes_.length() != 0 ? certificateBytes_.bytes() : &kNothing,
                        certificateBytes_.length());
  // The identity is derived from the certificate, so this has to come after setBytes.
  identity_.setFromCertificate(&certificate_);
}

BasicCryptoAdapter::~BasicCryptoAdapter() {
  if (defaultKey_ != nullptr) defaultKey_->release();
  if (staticPrivateKey_ != nullptr) {
    // The bytes are cleared before the release, after which they may no longer be reachable.
    OPENSSL_cleanse(staticPrivateKey_->bytes(), staticPrivateKey_->length());
    staticPrivateKey_->release();
  }
  random_->release();
  OPENSSL_cleanse(startupKey_, sizeof startupKey_);
}

bool BasicCryptoAdapter::setStartupKey(const std::uint8_t key[16]) {
  if (key == nullptr) return false;
  std::memcpy(startupKey_, key, sizeof startupKey_);
  // A default key that exists already is changed in place, so holders of the pointer use the new
  // key. If there is none yet, getDefaultSessionKey picks up the stored bytes later.
  return defaultKey_ == nullptr || defaultKey_->setPacketKey(startupKey_, 0);
}

Object* BasicCryptoAdapter::newSessionKey() { return new BasicCryptoKey(); }

// The caller owns the returned key. The policies are set before any option is written or
// negotiated, because both steps work on the key.
BasicCryptoKey* BasicCryptoAdapter::startNegotiation() {
  auto* key = static_cast<BasicCryptoKey*>(newSessionKey());
  key->setHMACPolicy(hmacSendLength_, hmacSendMode_, hmacReceiveMode_);
  key->setSequencePolicy(sequenceSendMode_, sequenceReceiveMode_);
  return key;
}

bool BasicCryptoAdapter::makeInitiatorKeyingComponent(Object* responderCertificate, Object** sessionKey,
                                                      std::uint8_t** component, std::uint32_t* componentLength) {
  BasicCryptoCert* far = asCertificate(responderCertificate);
  if (far == nullptr || sessionKey == nullptr || component == nullptr || componentLength == nullptr) return false;
  ReleasePool pool;
  // The pool drops its references on every return. On success the extra retain at the end passes
  // one to the caller.
  BasicCryptoKey* key = pool.add(startNegotiation());
  Data* own = pool.add(new Data());
  if (staticPrivateKey_ == nullptr) {
    // A negative result means the two certificates share no usable group.
    const std::int32_t group = BasicCryptoCert::chooseGroup(&certificate_, far, preferredGroup_);
    std::uint32_t length = 0;
    const std::uint8_t* publicKey = nullptr;
    if (group < 0 || !key->generateEphemeralKey(group, doubleEphemeralKeyLength_, random_) ||
        (publicKey = key->getPublicKey(&length)) == nullptr ||
        !appendKeyOption(kEphemeralKeyOption, group, publicKey, length, own))
      return false;
  } else {
    // The component names just the group and adds random bytes. The responder takes our public key
    // from our certificate, so it is not sent again.
    if (!far->supportsGroup(kStaticGroup) || !appendKeyOption(kStaticKeyOption, kStaticGroup, nullptr, 0, own) ||
        !appendRandomOption(random_, own) ||
        !key->setStaticKey(kStaticGroup, staticPrivateKey_->bytes(), staticPrivateKey_->length()))
      return false;
  }
  if (!key->appendHMACOption(own) || !key->appendSequenceOption(own)) return false;
  // The key is given the finished component, the same bytes that are handed out, so both sides
  // work from identical data.
  key->setNearComponent(own);
  // This is the last step that can fail, so the session key is handed over only together with a
  // component.
  if (!handOut(own->bytes(), own->length(), component, componentLength)) return false;
  *sessionKey = key->retain();
  return true;
}

// Does the responder's whole side in one call: it reads the offer, settles the options, builds the
// answer and computes the session keys. The key handed back is therefore ready, while the
// initiator still has to call completeInitiatorKeying with the answer.
bool BasicCryptoAdapter::makeResponderKeyingComponent(Object* initiatorCertificate,
                                                      const std::uint8_t* initiatorComponent,
                                                      std::uint32_t initiatorComponentLength, Object** sessionKey,
                                                      std::uint8_t** component, std::uint32_t* componentLength) {
  BasicCryptoCert* far = asCertificate(initiatorCertificate);
  if (far == nullptr || sessionKey == nullptr || component == nullptr || componentLength == nullptr) return false;
  ReleasePool pool;
  BasicCryptoKey* key = pool.add(startNegotiation());
  if (!key->setFarComponent(initiatorComponent, initiatorComponentLength)) return false;
  Component offer;
  if (!parseComponent(initiatorComponent, initiatorComponentLength, offer) || offer.group < 0) return false;
  // The initiator chose the group, so it is checked against both certificates and not just our
  // own.
  if (!certificate_.supportsGroup(offer.group) || !far->supportsGroup(offer.group)) return false;
  // An offer without a public key works only if the initiator's certificate can supply one.
  if (offer.publicKey == nullptr && !far->hasStaticKeys()) return false;
  // Negotiation comes before the options are appended, so that the answer is written from the
  // settled state of the key.
  if (!key->negotiateHMACAsResponder(offer.hmacFlags, offer.hmacLength) ||
      !key->negotiateSequenceAsResponder(offer.sequenceFlags))
    return false;
  Data* own = pool.add(new Data());
  if (!key->appendHMACOption(own) || !key->appendSequenceOption(own)) return false;
  const std::uint8_t* farKey = offer.publicKey;
  std::uint32_t farKeyLength = offer.publicKeyLength;
  // A static key in the certificate takes precedence over a public key sent in the component, so a
  // peer with such a certificate cannot use another key here.
  if (far->hasStaticKeys()) farKey = far->getStaticKey(offer.group, &farKeyLength);
  if (farKey == nullptr || farKeyLength == 0) return false;
  if (staticPrivateKey_ != nullptr) {
    if (!key->setStaticKey(offer.group, staticPrivateKey_->bytes(), staticPrivateKey_->length()) ||
        !appendRandomOption(random_, own))
      return false;
  } else {
    std::uint32_t length = 0;
    const std::uint8_t* publicKey = nullptr;
    if (!key->generateEphemeralKey(offer.group, doubleEphemeralKeyLength_, random_) ||
        (publicKey = key->getPublicKey(&length)) == nullptr ||
        !appendKeyOption(kEphemeralKeyOption, offer.group, publicKey, length, own))
      return false;
  }
  key->setNearComponent(own);
  // Needs both components, our own key and the negotiated options, so it comes after the steps
  // that set them.
  if (!key->computeSessionKeys(farKey, farKeyLength)) return false;
  if (!handOut(own->bytes(), own->length(), component, componentLength)) return false;
  *sessionKey = key->retain();
  return true;
}

bool BasicCryptoAdapter::completeInitiatorKeying(Object* responderCertificate,
                                                 const std::uint8_t* responderComponent,
                                                 std::uint32_t responderComponentLength, Object* sessionKey) {
  BasicCryptoCert* far = asCertificate(responderCertificate);
  auto* key = dynamic_cast<BasicCryptoKey*>(sessionKey);
  // A key whose session keys are agreed already (or that never made its
  // component) is refused before the negotiation could change it.
  if (far == nullptr || key == nullptr || !key->awaitsSessionKeys()) return false;
  Component answer;
  if (!parseComponent(responderComponent, responderComponentLength, answer)) return false;
  // The answer's flags and length are checked by the key, which made the offer and can refuse a
  // reply that does not fit it.
  if (!key->negotiateHMACAsInitiator(answer.hmacFlags, answer.hmacLength) ||
      !key->negotiateSequenceAsInitiator(answer.sequenceFlags))
    return false;
  const std::uint8_t* farKey = answer.publicKey;
  std::uint32_t farKeyLength = answer.publicKeyLength;
  // The group comes from our own key and not from the answer. A static responder sends random
  // bytes and no key option, so its parsed group stays -1, which is accepted here.
  if (far->hasStaticKeys()) farKey = far->getStaticKey(key->getGroup(), &farKeyLength);
  if (farKey == nullptr || farKeyLength == 0) return false;
  // The far component has to be stored before the keys are computed; if that fails, the
  // computation is skipped.
  return key->setFarComponent(responderComponent, responderComponentLength) &&
         key->computeSessionKeys(farKey, farKeyLength);
}

std::uint32_t BasicCryptoAdapter::getNearNonce(std::uint8_t* buffer, std::uint32_t length, Object* sessionKey) {
  auto* key = dynamic_cast<BasicCryptoKey*>(sessionKey);
  if (key == nullptr) return 0;
  // A null buffer asks for the size. Otherwise at most the given length is copied, so a buffer of
  // 16 bytes gets the first 16 and the return value says how many were written.
  if (buffer == nullptr) return BasicCryptoKey::kNonceSize;
  const std::uint32_t n = length < BasicCryptoKey::kNonceSize ? length : BasicCryptoKey::kNonceSize;
  std::memcpy(buffer, key->nearNonce(), n);
  return n;
}

std::uint32_t BasicCryptoAdapter::getFarNonce(std::uint8_t* buffer, std::uint32_t length, Object* sessionKey) {
  auto* key = dynamic_cast<BasicCryptoKey*>(sessionKey);
  if (key == nullptr) return 0;
  // The same rules as in getNearNonce: a null buffer returns the size, a short one gets the
  // beginning.
  if (buffer == nullptr) return BasicCryptoKey::kNonceSize;
  const std::uint32_t n = length < BasicCryptoKey::kNonceSize ? length : BasicCryptoKey::kNonceSize;
  std::memcpy(buffer, key->farNonce(), n);
  return n;
}

Object* BasicCryptoAdapter::decodeCertificate(const std::uint8_t* bytes, std::uint32_t length) {
  auto* certificate = new BasicCryptoCert();
  // On success the caller owns the certificate and gives it back through releaseCertificate; bytes
  // that do not parse yield null.
  if (certificate->setBytes(bytes, length)) return certificate;
  certificate->release();
  return nullptr;
}

void BasicCryptoAdapter::releaseCertificate(Object* certificate) {
  // Our own certificate is a member of the adapter and not a separate allocation, so it is left
  // alone when passed in.
  if (certificate != nullptr && certificate != &certificate_) certificate->release();
}

bool BasicCryptoAdapter::copyOwnCertificate(std::uint8_t** bytes, std::uint32_t* length) {
  return bytes != nullptr && length != nullptr &&
         handOut(certificateBytes_.bytes(), certificateBytes_.length(), bytes, length);
}

bool BasicCryptoAdapter::makeSignature(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t** signature,
                                       std::uint32_t* signatureLength) {
  static const std::uint8_t kSignature = 'X';
  return signature != nullptr && signatureLength != nullptr && handOut(&kSignature, 1, signature, signatureLength);
}

Object* BasicCryptoAdapter::getDefaultSessionKey() {
  // The key is made on first use and stored only after the startup key was accepted, so a failure
  // can be retried by the next call. The caller borrows it; the adapter keeps the reference.
  if (defaultKey_ == nullptr) {
    auto* key = static_cast<BasicCryptoKey*>(newSessionKey());
    if (!key->setPacketKey(startupKey_, 0)) {
      key->release();
      return nullptr;
    }
    defaultKey_ = key;
  }
  return defaultKey_;
}

void BasicCryptoAdapter::releaseSessionKey(Object* sessionKey) {
  // The default key was lent and not given, so its reference stays with the adapter until the
  // destructor.
  if (sessionKey != nullptr && sessionKey != getDefaultSessionKey()) sessionKey->release();
}

// A null session key selects the default key, for packets sent before a session has its own. An
// object of another type gives null, and both encryptPacket and decryptPacket then fail.
BasicCryptoKey* BasicCryptoAdapter::keyFor(Object* sessionKey) {
  return sessionKey != nullptr ? dynamic_cast<BasicCryptoKey*>(sessionKey)
                               : static_cast<BasicCryptoKey*>(getDefaultSessionKey());
}

bool BasicCryptoAdapter::encryptPacket(Object* sessionKey, std::uint8_t* plaintext, std::uint32_t plaintextLength,
                                       std::uint8_t* destination, std::uint32_t* length) {
  BasicCryptoKey* key = keyFor(sessionKey);
  return key != nullptr && key->encrypt(plaintext, plaintextLength, destination, length);
}

bool BasicCryptoAdapter::decryptPacket(Object* sessionKey, const std::uint8_t* ciphertext,
                                       std::uint32_t ciphertextLength, std::uint8_t* destination,
                                       std::uint32_t* length) {
  BasicCryptoKey* key = keyFor(sessionKey);
  return key != nullptr && key->decrypt(ciphertext, ciphertextLength, destination, length);
}

int BasicCryptoAdapter::compareWithOwnCertificate(Object* certificate) {
  return BasicCryptoCert::compare(&certificate_, asCertificate(certificate));
}

Object* BasicCryptoAdapter::copyCertificate(Object* certificate) {
  auto* copy = new BasicCryptoCert();
  // On failure the half-made copy is released, so the caller gets either a complete certificate of
  // its own or null.
  if (copy->copyFrom(asCertificate(certificate))) return copy;
  copy->release();
  return nullptr;
}

bool BasicCryptoAdapter::certificatesEqual(Object* a, Object* b) {
  BasicCryptoCert* first = asCertificate(a);
  // Something that is not one of our certificates equals nothing, so two null pointers are
  // reported as different.
  return first != nullptr && BasicCryptoCert::compare(first, asCertificate(b)) == 0;
}

bool BasicCryptoAdapter::randomBytes(void* buffer, std::uint32_t length) {
  return buffer != nullptr && random_->getRandomBytes(buffer, length);
}

bool BasicCryptoAdapter::hash(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t* output) {
  return RTMFPUtil::sha256(bytes, length, output);
}

bool BasicCryptoAdapter::hmac(const std::uint8_t* key, std::uint32_t keyLength, const std::uint8_t* bytes,
                              std::uint32_t length, std::uint8_t output[32]) {
  return RTMFPUtil::hmacSHA256(key, keyLength, bytes, length, output);
}

bool BasicCryptoAdapter::encodeIdentity(Object* identity, std::uint8_t** bytes, std::uint32_t* length) {
  if (bytes == nullptr || length == nullptr) return false;
  // No identity is a valid case: it succeeds with a null pointer and length zero, and there is no
  // block to free.
  if (identity == nullptr) {
    *bytes = nullptr;
    *length = 0;
    return true;
  }
  auto* named = dynamic_cast<BasicCryptoIdentity*>(identity);
  Data encoded;
  return named != nullptr && named->encode(&encoded) && handOut(encoded.bytes(), encoded.length(), bytes, length);
}

bool BasicCryptoAdapter::encodeCertificateIdentity(Object* certificate, std::uint8_t** bytes,
                                                   std::uint32_t* length) {
  if (bytes == nullptr || length == nullptr) return false;
  if (certificate == nullptr) {
    *bytes = nullptr;
    *length = 0;
    return true;
  }
  BasicCryptoCert* cert = asCertificate(certificate);
  std::uint8_t peerId[32];
  Data encoded;
  // Writes the certificate's peer ID as one option. A null certificate has already been answered
  // above with an empty result, while an object of another type fails here.
  return cert != nullptr && cert->computePeerId(peerId) &&
         RTMFPUtil::appendOption(kPeerIdOption, peerId, sizeof peerId, &encoded) &&
         handOut(encoded.bytes(), encoded.length(), bytes, length);
}

bool BasicCryptoAdapter::isSelectedByDiscriminator(const std::uint8_t* discriminator, std::uint32_t length) {
  return discriminatorMatchesCertificate(discriminator, length, &certificate_);
}

// Compares in order of precision. A peer ID settles the question alone; without one, a wanted host
// name has to match exactly, and then wanted ancillary data has to be present.
bool BasicCryptoAdapter::discriminatorMatchesCertificate(const std::uint8_t* discriminator, std::uint32_t length,
                                                         Object* certificate) {
  BasicCryptoIdentity wanted;
  BasicCryptoIdentity offered;
  if (!wanted.setFromDiscriminator(discriminator, length) || !offered.setFromCertificate(asCertificate(certificate)))
    return false;
  std::uint32_t wantedLength = 0;
  const std::uint8_t* wantedId = wanted.getPeerId(&wantedLength);
  if (wantedId != nullptr) {
    std::uint32_t offeredLength = 0;
    const std::uint8_t* offeredId = offered.getPeerId(&offeredLength);
    // The lengths are compared first, so memcmp stays within both IDs.
    return offeredId != nullptr && offeredLength == wantedLength && std::memcmp(offeredId, wantedId, wantedLength) == 0;
  }
  // A different or missing host name rules the certificate out, even if the ancillary data would
  // match.
  if (wanted.getHostName() != nullptr &&
      (offered.getHostName() == nullptr || std::strcmp(wanted.getHostName(), offered.getHostName()) != 0))
    return false;
  // Only the presence of ancillary data is compared, not its content.
  if (wanted.getAncillaryData(nullptr) != nullptr) return offered.getAncillaryData(nullptr) != nullptr;
  // Reached when no ancillary data was asked for. A host name that matched above is enough, while
  // a discriminator with none of the three selects nothing.
  return wanted.getHostName() != nullptr;
}

bool BasicCryptoAdapter::hashToUINT256(const std::uint8_t* bytes, std::uint32_t length, RTMFPUtil::UINT256* output) {
  std::uint8_t digest[32];
  // The output is changed only after the digest has been computed, so it keeps its old value on
  // failure.
  if (bytes == nullptr || output == nullptr || !RTMFPUtil::sha256(bytes, length, digest)) return false;
  output->setBytes(digest);
  return true;
}

bool BasicCryptoAdapter::getOwnGroupAddress(RTMFPUtil::UINT256* output) {
  std::uint8_t peerId[32];
  Data option;
  // The address is the SHA-256 of the encoded peer ID option, with its type and length, and not of
  // the bare 32 bytes. Hashing the bare ID would give another address.
  return certificate_.computePeerId(peerId) && RTMFPUtil::appendOption(kPeerIdOption, peerId, sizeof peerId, &option) &&
         hashToUINT256(option.bytes(), option.length(), output);
}

}  // namespace RTMFP
