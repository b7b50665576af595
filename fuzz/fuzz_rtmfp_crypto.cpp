// The basic crypto profile of RTMFP on arbitrary bytes. The first byte picks
// a mode: certificate parsing (accepted certificates copy, compare equal and
// are selected by their own peer-id discriminator; static keys lie inside
// the bytes), discriminator parsing (an accepted discriminator encodes and
// parses back to the same identity), a responder's keying on an initiator
// component, an initiator's completion on a responder component (both
// static and ephemeral ends), far Diffie-Hellman keys (accepted exactly
// when 1 < y < p − 1, against libcrypto), and packet decryption under HMAC
// and sequence settings the input chooses, where an accepted packet never
// grows and a refused one leaves the replay window unchanged. A broken
// property traps; leaks show in the replay's leak check.
#include <openssl/bn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/crypto/basic_crypto_key.h"
#include "net/rtmfp/rtmfp_memory.h"
#include "net/rtmfp/util/diffie_hellman.h"
#include "net/rtmfp/util/index_set.h"

namespace {

using RTMFP::BasicCryptoAdapter;
using RTMFP::BasicCryptoCert;
using RTMFP::BasicCryptoIdentity;
using RTMFP::BasicCryptoKey;
using RTMFPUtil::Data;
using RTMFPUtil::Object;
using Bytes = std::vector<std::uint8_t>;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Endpoints made once: key generation is not what is being fuzzed.
struct Endpoints {
  BasicCryptoAdapter staticEnd{false, "host", nullptr};
  BasicCryptoAdapter ephemeralEnd{true, nullptr, nullptr};
  Bytes staticCert = own(staticEnd);
  Bytes ephemeralCert = own(ephemeralEnd);
  static Bytes own(BasicCryptoAdapter& adapter) {
    std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    check(adapter.copyOwnCertificate(&bytes, &length));
    Bytes out(bytes, bytes + length);
    rtmfpFree(bytes);
    return out;
  }
};

Endpoints& endpoints() {
  static Endpoints* const made = new Endpoints();
  return *made;
}

void fuzzCertificate(const std::uint8_t* p, std::uint32_t n) {
  BasicCryptoAdapter& adapter = endpoints().ephemeralEnd;
  Object* object = adapter.decodeCertificate(p, n);
  if (object == nullptr) return;
  auto* cert = static_cast<BasicCryptoCert*>(object);
  check(cert->signedLength() <= n);
  for (const std::int32_t group : {2, 5, 14}) {
    std::uint32_t length = 0;
    const std::uint8_t* key = cert->getStaticKey(group, &length);
    if (key != nullptr) check(key >= cert->bytes().bytes() && key + length <= cert->bytes().bytes() + n);
    if (cert->supportsGroup(group) && cert->hasStaticKeys()) check(key != nullptr && length != 0);
  }
  Object* copy = adapter.copyCertificate(object);
  check(copy != nullptr && adapter.certificatesEqual(object, copy));
  std::uint8_t* discriminator = nullptr;
  std::uint32_t length = 0;
  check(adapter.encodeCertificateIdentity(object, &discriminator, &length));
  check(adapter.discriminatorMatchesCertificate(discriminator, length, copy));
  rtmfpFree(discriminator);
  BasicCryptoIdentity identity;
  check(identity.setFromCertificate(cert));
  check(std::strlen(identity.getPeerIdText()) == 64);
  adapter.releaseCertificate(copy);
  adapter.releaseCertificate(object);
}

void fuzzDiscriminator(const std::uint8_t* p, std::uint32_t n) {
  BasicCryptoIdentity identity;
  endpoints().staticEnd.isSelectedByDiscriminator(p, n);
  endpoints().ephemeralEnd.isSelectedByDiscriminator(p, n);
  if (!identity.setFromDiscriminator(p, n)) return;
  Data encoded;
  check(identity.encode(&encoded));
  BasicCryptoIdentity again;
  static const std::uint8_t kNothing = 0;  // an empty buffer has no bytes
  check(again.setFromDiscriminator(encoded.length() != 0 ? encoded.bytes() : &kNothing, encoded.length()));
  Data reencoded;
  check(again.encode(&reencoded) && reencoded.isEqual(&encoded));
}

void fuzzResponder(const std::uint8_t* p, std::uint32_t n, bool ephemeral) {
  Endpoints& ends = endpoints();
  BasicCryptoAdapter& responder = ephemeral ? ends.ephemeralEnd : ends.staticEnd;
  const Bytes& initiatorCert = ephemeral ? ends.staticCert : ends.ephemeralCert;
  Object* cert = responder.decodeCertificate(initiatorCert.data(), std::uint32_t(initiatorCert.size()));
  check(cert != nullptr);
  Object* key = nullptr;
  std::uint8_t* component = nullptr;
  std::uint32_t length = 0;
  if (responder.makeResponderKeyingComponent(cert, p, n, &key, &component, &length)) {
    check(key != nullptr && component != nullptr);
    rtmfpFree(component);
    responder.releaseSessionKey(key);
  } else {
    check(key == nullptr);
  }
  responder.releaseCertificate(cert);
}

void fuzzInitiator(const std::uint8_t* p, std::uint32_t n, bool ephemeral) {
  Endpoints& ends = endpoints();
  BasicCryptoAdapter& initiator = ephemeral ? ends.ephemeralEnd : ends.staticEnd;
  const Bytes& responderCert = ephemeral ? ends.staticCert : ends.ephemeralCert;
  Object* cert = initiator.decodeCertificate(responderCert.data(), std::uint32_t(responderCert.size()));
  Object* key = nullptr;
  std::uint8_t* component = nullptr;
  std::uint32_t length = 0;
  check(initiator.makeInitiatorKeyingComponent(cert, &key, &component, &length));
  rtmfpFree(component);
  initiator.completeInitiatorKeying(cert, p, n, key);
  initiator.releaseSessionKey(key);
  initiator.releaseCertificate(cert);
}

void fuzzFarKey(const std::uint8_t* p, std::uint32_t n) {
  RTMFPUtil::DiffieHellmanContext dh;
  check(RTMFPUtil::DiffieHellmanContext::setGroup(&dh, 2, nullptr));
  const std::uint8_t privateKey[16] = {0x5A, 1, 2, 3};
  check(dh.setPrivateKey(privateKey, sizeof privateKey));
  const bool accepted = dh.computeSharedSecret(p, n);
  BIGNUM* y = BN_bin2bn(n != 0 ? p : privateKey, int(n), nullptr);
  BIGNUM* top = BN_get_rfc2409_prime_1024(nullptr);
  BN_sub_word(top, 1);
  const bool inGroup = n != 0 && BN_cmp(y, BN_value_one()) > 0 && BN_cmp(y, top) < 0;
  check(accepted == inGroup);
  if (accepted) {
    std::uint32_t length = 0;
    const std::uint8_t* secret = dh.getSharedSecret(&length);
    check(secret != nullptr && length > 0 && length <= 128 && secret[0] != 0);
  }
  BN_free(y);
  BN_free(top);
}

// Two keys that negotiated with each other, as a handshake leaves them.
void negotiatedPair(std::uint32_t macLength, bool sequences, BasicCryptoKey& a, BasicCryptoKey& b) {
  for (BasicCryptoKey* key : {&a, &b}) {
    if (macLength != 0)
      key->setHMACPolicy(std::int32_t(macLength), 1, 2);
    else
      key->setHMACPolicy(0, 2, 0);
    key->setSequencePolicy(sequences ? 1 : 2, sequences ? 2 : 0);
  }
  const std::uint8_t hmacFlags = macLength != 0 ? 0x05 : 0;
  check(b.negotiateHMACAsResponder(hmacFlags, macLength) && b.negotiateSequenceAsResponder(sequences ? 5 : 0));
  check(a.negotiateHMACAsInitiator(hmacFlags, macLength) && a.negotiateSequenceAsInitiator(sequences ? 5 : 0));
  const std::uint8_t x[16] = {3}, y[16] = {4};
  check(a.setStaticKey(2, x, 16) && b.setStaticKey(2, y, 16));
  std::uint32_t la = 0, lb = 0;
  const std::uint8_t* pa = a.getPublicKey(&la);
  const Bytes publicA(pa, pa + la);
  const std::uint8_t* pb = b.getPublicKey(&lb);
  const Bytes publicB(pb, pb + lb);
  auto* near = new Data("near", 4);
  auto* far = new Data("far", 3);
  a.setNearComponent(near);
  a.setFarComponent(far->bytes(), far->length());
  b.setNearComponent(far);
  b.setFarComponent(near->bytes(), near->length());
  near->release();
  far->release();
  check(a.computeSessionKeys(publicB.data(), lb) && b.computeSessionKeys(publicA.data(), la));
}

void fuzzDecrypt(const std::uint8_t* p, const std::uint8_t* end) {
  if (end - p < 2) return;
  const std::uint32_t macLength = p[0] % 30 == 0 ? 0 : 4 + p[0] % 29;
  const bool sequences = (p[1] & 1) != 0;
  p += 2;
  auto* a = new BasicCryptoKey();
  auto* b = new BasicCryptoKey();
  negotiatedPair(macLength, sequences, *a, *b);
  // Packets separated by a length byte; odd lengths seal the bytes first so
  // that some inputs reach the checks behind the MAC and the checksum.
  while (p < end) {
    const std::uint8_t declared = *p++;
    const std::uint32_t n = std::uint32_t(std::min<std::ptrdiff_t>(declared, end - p));
    Bytes wire(p, p + n);
    p += n;
    if (n % 2 == 1) {
      Bytes plaintext(wire);
      plaintext.resize(n + 15);
      Bytes sealed(n + 64);
      std::uint32_t length = std::uint32_t(sealed.size());
      check(a->encrypt(plaintext.data(), n, sealed.data(), &length));
      sealed.resize(length);
      wire = sealed;
    }
    const std::uint64_t before = sequences ? b->receivedSequence()->indexCount() : 0;
    const std::int32_t rangesBefore = sequences ? b->receivedSequence()->rangeCount() : 0;
    Bytes out(wire.size());
    std::uint32_t length = std::uint32_t(out.size());
    const bool opened = b->decrypt(wire.data(), std::uint32_t(wire.size()), out.data(), &length);
    if (opened) {
      check(length <= wire.size());
    } else if (sequences) {
      check(b->receivedSequence()->indexCount() == before && b->receivedSequence()->rangeCount() == rangesBefore);
    }
    // A forged packet that passed the checksum may have moved the replay
    // window past the sealed ones; without sequence numbers nothing can.
    if (n % 2 == 1 && !sequences) check(opened);
  }
  a->release();
  b->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  const std::uint8_t* p = data + 1;
  const std::uint32_t n = std::uint32_t(size - 1);
  switch (data[0] % 8) {
    case 0: fuzzCertificate(p, n); break;
    case 1: fuzzDiscriminator(p, n); break;
    case 2: fuzzResponder(p, n, false); break;
    case 3: fuzzResponder(p, n, true); break;
    case 4: fuzzInitiator(p, n, false); break;
    case 5: fuzzInitiator(p, n, true); break;
    case 6: fuzzFarKey(p, n); break;
    default: fuzzDecrypt(p, data + size); break;
  }
  return 0;
}
