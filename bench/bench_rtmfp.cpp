// bench_rtmfp: the RTMFP utility library and crypto profile.
// Sorted set of socket addresses:
// BM_SortedSet/ours adds 100,000 IPv4 addresses to a Set ordered by
// address hash (sockaddrLess, sockaddrEqual, retain and release), finds
// each, then removes each; its peer BM_SortedSet/std does the same with a
// std::set of the same addresses in the same order (hash, then the address
// bytes to split equal hashes). The addresses are made once, outside the
// timing.
// Packet round trip: BM_PacketRoundTrip/ours builds a 1,200-byte packet in
// an instance (one data chunk filling the session limit), seals it under a
// session key, and feeds the datagram back in: unscrambled, decrypted and
// split into its chunk; BM_PacketRoundTrip/openssl runs EVP AES-128-CBC
// over the same padded bytes both ways, nothing else.
// Handshake: BM_Handshake/ours opens a session between two instances on
// the virtual test switch, from the first IHello until both ends are open
// (the instances are made outside the timing); BM_Handshake/openssl does
// the libcrypto work of it alone: two group-2 key pairs, two shared
// secrets, and the HMAC-SHA-256 key derivations of both ends.
// Transfer: BM_Transfer/ours sends 20 MB as 10 KB messages over one flow
// between two instances on loopback UDP, each on its own thread, until the
// last message is delivered in order (the hosts, their session and the
// flow are made outside the timing); BM_Transfer/udp sends the same bytes
// as 1,200-byte datagrams from one loopback socket to another, each sealed
// and opened with EVP AES-128-CBC, with no acknowledgements.
// Group-2 agreement: BM_DhGroup2/ours makes a key pair and the shared
// secret with a far public key through a DiffieHellmanContext;
// BM_DhGroup2/openssl makes the same two powers with BN_mod_exp. In both
// peers the private exponent is marked secret (BN_FLG_CONSTTIME), as
// libcrypto's own Diffie-Hellman marks it and as ours treats it, so both
// take the exponentiation whose time does not depend on the key's bits.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "net/rtmfp/core/api_adapter.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/metadata_adapter.h"
#include "net/rtmfp/core/platform_adapter.h"
#include "net/rtmfp/core/session.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/crypto/basic_crypto_key.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/core/recv_flow.h"
#include "tests/net/rtmfp/core/udp_host.h"
#include "tests/net/rtmfp/core/one_byte_metadata.h"
#include "tests/net/rtmfp/core/virtual_network.h"
#include "net/rtmfp/util/diffie_hellman.h"
#include "net/rtmfp/util/random_number_generator.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/sorted_collection.h"

namespace {

using RTMFPUtil::Object;
using RTMFPUtil::Sockaddr;

constexpr int kAddresses = 100000;

// Both set benchmarks call this before their timed loop, so the list is built by whichever runs
// first. The objects are never released here, so the pointers stay valid for the whole run.
const std::vector<Sockaddr*>& addresses() {
  static const std::vector<Sockaddr*> all = [] {
    std::vector<Sockaddr*> made;
    std::mt19937 random(42);
    for (int i = 0; i < kAddresses; ++i) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      // The step of 7919 gives a different address for each i: the last is 0x0A000000 + 99999 *
      // 7919 = 959,664,241, which fits 32 bits without wrapping. For i = 1 it is 0x0A001EEF.
      v4.sin_addr.s_addr = htonl(0x0A000000u + std::uint32_t(i) * 7919u);
      v4.sin_port = htons(std::uint16_t(1024 + random() % 60000));
      auto* address = new Sockaddr();
      address->setSockaddr(reinterpret_cast<sockaddr*>(&v4));
      made.push_back(address);
    }
    std::shuffle(made.begin(), made.end(), random);
    return made;
  }();
  return all;
}

// A strict order for std::set, which takes two addresses as equal when neither is less. The port
// decides last, after equal hashes and equal address bytes; four bytes suffice because the list
// holds IPv4 only.
struct SameOrder {
  bool operator()(const Sockaddr* a, const Sockaddr* b) const {
    const std::uint32_t ha = a->hash();
    const std::uint32_t hb = b->hash();
    if (ha != hb) return ha < hb;
    return std::memcmp(a->getAddressBytes(), b->getAddressBytes(), 4) < 0 ||
           (std::memcmp(a->getAddressBytes(), b->getAddressBytes(), 4) == 0 && a->getPort() < b->getPort());
  }
};

void BM_SortedSetOurs(benchmark::State& state) {
  const std::vector<Sockaddr*>& all = addresses();
  for (auto _ : state) {
    // The set is built and destroyed inside the timed loop, so both costs count. The first two
    // functions order and match the entries, the last two take and drop the set's reference to an
    // entry.
    RTMFPUtil::Set set(&RTMFPUtil::sockaddrLess, &RTMFPUtil::sockaddrEqual, &Object::retainIfNotNull,
                       &Object::releaseIfNotNull);
    for (Sockaddr* a : all) set.add(a);
    int found = 0;
    for (Sockaddr* a : all) found += set.contains(static_cast<Object*>(a)) ? 1 : 0;
    for (Sockaddr* a : all) set.removeObject(static_cast<Object*>(a));
    benchmark::DoNotOptimize(found);
    if (found != kAddresses || set.count() != 0) state.SkipWithError("set lost addresses");
  }
}

void BM_SortedSetStd(benchmark::State& state) {
  const std::vector<Sockaddr*>& all = addresses();
  for (auto _ : state) {
    // This set holds bare pointers and does no reference counting, so its time leaves out the
    // retain and release work that the other set does.
    std::set<Sockaddr*, SameOrder> set;
    for (Sockaddr* a : all) set.insert(a);
    int found = 0;
    for (Sockaddr* a : all) found += set.count(a) != 0 ? 1 : 0;
    for (Sockaddr* a : all) set.erase(a);
    benchmark::DoNotOptimize(found);
    if (found != kAddresses || !set.empty()) state.SkipWithError("set lost addresses");
  }
}

constexpr std::uint32_t kPacket = 1200;
constexpr std::uint32_t kMacLength = 10;

// A session key that sends 10-byte HMACs, keyed through a real agreement.
RTMFP::BasicCryptoKey* sealingKey() {
  auto* key = new RTMFP::BasicCryptoKey();
  auto* peer = new RTMFP::BasicCryptoKey();
  for (RTMFP::BasicCryptoKey* k : {key, peer}) {
    k->setHMACPolicy(kMacLength, 1, 2);
    k->setSequencePolicy(2, 0);
  }
  key->negotiateHMACAsInitiator(0x05, kMacLength);
  key->negotiateSequenceAsInitiator(0);
  const std::uint8_t a[16] = {1}, b[16] = {2};
  key->setStaticKey(2, a, 16);
  peer->setStaticKey(2, b, 16);
  std::uint32_t length = 0;
  const std::uint8_t* far = peer->getPublicKey(&length);
  std::vector<std::uint8_t> farKey(far, far + length);
  auto* near = new RTMFPUtil::Data("near", 4);
  key->setNearComponent(near);
  near->release();
  key->setFarComponent(reinterpret_cast<const std::uint8_t*>("far"), 3);
  if (!key->computeSessionKeys(farKey.data(), length)) return nullptr;
  peer->release();
  return key;
}

void BM_PacketSealOurs(benchmark::State& state) {
  RTMFP::BasicCryptoKey* key = sealingKey();
  if (key == nullptr) return state.SkipWithError("no session key");
  std::vector<std::uint8_t> plaintext(kPacket + 15, 0x5A), wire(kPacket + 64);
  for (auto _ : state) {
    // encrypt takes length by pointer and may change it, so the capacity of wire is set again
    // before each call.
    std::uint32_t length = std::uint32_t(wire.size());
    if (!key->encrypt(plaintext.data(), kPacket, wire.data(), &length)) state.SkipWithError("seal failed");
    benchmark::DoNotOptimize(wire.data());
  }
  key->release();
}

void BM_PacketSealOpenssl(benchmark::State& state) {
  const std::uint8_t aesKey[16] = {3}, macKey[32] = {4};
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  EVP_CIPHER_CTX* aes = EVP_CIPHER_CTX_new();
  // The key is expanded once here; the loop passes null for cipher and key and sets only the IV,
  // with -1 keeping the direction. Key setup thus stays out of the time.
  EVP_CipherInit_ex(aes, cipher, nullptr, aesKey, nullptr, 1);
  EVP_CIPHER_CTX_set_padding(aes, 0);
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* mac = EVP_MAC_CTX_new(hmac);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  EVP_MAC_init(mac, macKey, sizeof macKey, params);
  // The same padded length as ours: 1,200 bytes to 1,200 + 0 … 15.
  const std::uint32_t padded = (kPacket + 15) / 16 * 16;
  std::vector<std::uint8_t> plaintext(padded, 0x5A), wire(padded + 64);
  for (auto _ : state) {
    const std::uint8_t iv[16] = {};
    int written = 0;
    std::size_t macSize = 0;
    std::uint8_t tag[32];
    EVP_CipherInit_ex(aes, nullptr, nullptr, nullptr, iv, -1);
    EVP_CipherUpdate(aes, wire.data(), &written, plaintext.data(), int(padded));
    // A null key restarts the HMAC with the key set before the loop, so a pass does not pay for
    // setting it again.
    EVP_MAC_init(mac, nullptr, 0, nullptr);
    EVP_MAC_update(mac, wire.data(), padded);
    EVP_MAC_final(mac, tag, &macSize, sizeof tag);
    // The HMAC covers the ciphertext, and only the first 10 of its 32 bytes follow the data, at
    // offset 1,200 in wire.
    std::memcpy(wire.data() + padded, tag, kMacLength);
    benchmark::DoNotOptimize(wire.data());
  }
  EVP_MAC_CTX_free(mac);
  EVP_MAC_free(hmac);
  EVP_CIPHER_CTX_free(aes);
  EVP_CIPHER_free(cipher);
}

// A far public key of group 2 (2^x for a fixed x), made once.
std::vector<std::uint8_t> farGroup2Key() {
  RTMFPUtil::DiffieHellmanContext far;
  RTMFPUtil::DiffieHellmanContext::setGroup(&far, 2, nullptr);
  const std::uint8_t x[16] = {0x42, 1, 2, 3};
  far.setPrivateKey(x, sizeof x);
  std::uint32_t length = 0;
  const std::uint8_t* key = far.getPublicKey(&length);
  // key comes from far, which is destroyed on return, so the bytes are copied out.
  return {key, key + length};
}

void BM_DhGroup2Ours(benchmark::State& state) {
  const std::vector<std::uint8_t> farKey = farGroup2Key();
  RTMFPUtil::RandomNumberGenerator random;
  for (auto _ : state) {
    RTMFPUtil::DiffieHellmanContext dh;
    std::int32_t privateKeyLength = 0;
    RTMFPUtil::DiffieHellmanContext::setGroup(&dh, 2, &privateKeyLength);
    std::uint32_t length = 0;
    // The order matters: the private key must exist before the public key and the shared secret
    // can be computed from it. The || chain stops at the first step that fails.
    if (!dh.generatePrivateKey(std::uint32_t(privateKeyLength), &random) || dh.getPublicKey(&length) == nullptr ||
        !dh.computeSharedSecret(farKey.data(), std::uint32_t(farKey.size())))
      state.SkipWithError("agreement failed");
    benchmark::DoNotOptimize(dh.getSharedSecret(&length));
  }
}

void BM_DhGroup2Openssl(benchmark::State& state) {
  const std::vector<std::uint8_t> farBytes = farGroup2Key();
  // The 1,024-bit prime of group 2, whose generator is 2. These values, the far key and the
  // scratch context are made once, outside the time.
  BIGNUM* p = BN_get_rfc2409_prime_1024(nullptr);
  BIGNUM* g = BN_new();
  BN_set_word(g, 2);
  BIGNUM* far = BN_bin2bn(farBytes.data(), int(farBytes.size()), nullptr);
  BN_CTX* context = BN_CTX_new();
  for (auto _ : state) {
    std::uint8_t bytes[16];
    RAND_bytes(bytes, sizeof bytes);
    BIGNUM* x = BN_bin2bn(bytes, sizeof bytes, nullptr);
    // The flag has to be on x before BN_mod_exp, which reads it to choose its method; both powers
    // below use this x.
    BN_set_flags(x, BN_FLG_CONSTTIME);
    BIGNUM* y = BN_new();
    BIGNUM* s = BN_new();
    BN_mod_exp(y, g, x, p, context);
    BN_mod_exp(s, far, x, p, context);
    std::uint8_t out[128];
    benchmark::DoNotOptimize(BN_bn2bin(y, out));
    benchmark::DoNotOptimize(BN_bn2bin(s, out));
    BN_clear_free(x);
    BN_free(y);
    BN_clear_free(s);
  }
  BN_CTX_free(context);
  for (BIGNUM* n : {p, g, far}) BN_free(n);
}

// A platform that does nothing: the clock stands at 1000, posted work and wake requests are
// dropped, and no packet is sent. The round trip reads the finished datagram from the instance
// instead.
class BenchPlatform : public RTMFP::IPlatformAdapter {
 public:
  std::uint32_t getCurrentTime() override { return 1000; }
  void postWorkItem(int, RTMFPUtil::Object*, std::uintptr_t) override {}
  void setWakeFlag(std::int32_t) override {}
  void writePacket(const std::uint8_t*, std::uint32_t, const void*, std::uint32_t, std::int32_t) override {}
};

class BenchMetadata : public RTMFP::IMetadataAdapter {
 public:
  bool encode(void*, std::uint8_t**, std::uint32_t*) override { return false; }
  bool decode(const std::uint8_t*, std::uint32_t, void**) override { return false; }
  void release(void*) override {}
};

// Splits every packet it is given into its chunks.
class Splitter : public RTMFP::ISession {
 public:
  // key_ is a bare pointer with no reference taken, so the key must outlive the splitter.
  Splitter(RTMFP::Instance* instance, RTMFPUtil::Object* key) : ISession(instance), key_(key) {}
  int sendQueued(std::int32_t, std::int32_t, int) override { return 0; }
  // Incoming packets get the key that sealed them, whatever arguments are passed, because the
  // session here talks to itself.
  RTMFPUtil::Object* getSessionKey(std::uint32_t, int) override { return key_; }
  void onPacketChunks(const RTMFPUtil::Sockaddr*, std::uint32_t, std::int32_t) override {
    int type = 0;
    std::uint32_t length = 0;
    // A null pointer ends the packet. length is set anew for each chunk, and the sum in bytes lets
    // the benchmark check that nothing was lost.
    while (const std::uint8_t* body = instance->readNextChunk(&type, &length)) {
      bytes += length;
      benchmark::DoNotOptimize(body);
    }
  }
  std::uint64_t bytes = 0;

 private:
  RTMFPUtil::Object* key_;
};

void BM_PacketRoundTripOurs(benchmark::State& state) {
  BenchPlatform platform;
  RTMFP::IAPIAdapter api;
  BenchMetadata metadata;
  RTMFP::BasicCryptoAdapter crypto(true, nullptr, nullptr);
  auto* key = static_cast<RTMFP::BasicCryptoKey*>(crypto.newSessionKey());
  const std::uint8_t packetKey[16] = {7};
  if (!key->setPacketKey(packetKey, 0)) return state.SkipWithError("no packet key");
  auto* instance = new RTMFP::Instance(&platform, &api, &crypto, &metadata);
  auto* splitter = new Splitter(instance, key);
  // The id returned here is given to finishPacket below, so the datagram is addressed to the
  // splitter and comes back to it through onPacket.
  const std::uint32_t id = instance->registerSession(splitter);
  // Three bytes are left for the chunk header, one of type and two of length, so the chunk as a
  // whole fills the limit given to startPacket.
  const std::vector<std::uint8_t> payload(RTMFP::Session::kMaxChunkBytes - 3, 0x5A);
  // The datagram crosses to a receive buffer of its own, as off a socket.
  std::vector<std::uint8_t> received(RTMFP::Instance::kDatagramCapacity);
  for (auto _ : state) {
    instance->startPacket(RTMFP::Session::kMaxChunkBytes, false);
    // The steps depend on each other: a packet is started, then a chunk, then its bytes are added,
    // and finishPacket seals the lot. The datagram and its length are read only afterwards.
    if (!instance->startChunk(0x10) || !instance->appendChunkBytes(payload.data(), std::uint32_t(payload.size())) ||
        !instance->finishPacket(key, id))
      state.SkipWithError("build failed");
    const std::uint32_t length = instance->datagramLength();
    std::memcpy(received.data(), instance->datagram(), length);
    instance->onPacket(received.data(), length, nullptr, 0, 1);
  }
  if (splitter->bytes != std::uint64_t(state.iterations()) * payload.size()) state.SkipWithError("chunks lost");
  splitter->release();
  instance->release();
  key->release();
}

// An AES-128-CBC encrypting and decrypting context under one fixed key,
// without padding, for the OpenSSL baselines; freed with the pair.
struct AesCbcPair {
  AesCbcPair() {
    const std::uint8_t aesKey[16] = {7};
    EVP_CipherInit_ex(encrypt, cipher, nullptr, aesKey, nullptr, 1);
    EVP_CipherInit_ex(decrypt, cipher, nullptr, aesKey, nullptr, 0);
    EVP_CIPHER_CTX_set_padding(encrypt, 0);
    EVP_CIPHER_CTX_set_padding(decrypt, 0);
  }
  ~AesCbcPair() {
    EVP_CIPHER_CTX_free(decrypt);
    EVP_CIPHER_CTX_free(encrypt);
    EVP_CIPHER_free(cipher);
  }
  AesCbcPair(const AesCbcPair&) = delete;
  AesCbcPair& operator=(const AesCbcPair&) = delete;

  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  EVP_CIPHER_CTX* encrypt = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* decrypt = EVP_CIPHER_CTX_new();
};

void BM_PacketRoundTripOpenssl(benchmark::State& state) {
  AesCbcPair aes;
  EVP_CIPHER_CTX* encrypt = aes.encrypt;
  EVP_CIPHER_CTX* decrypt = aes.decrypt;
  // Rounds up to whole 16-byte blocks, which CBC without padding requires: (1200 + 15) / 16 * 16 =
  // 1200, while 1201 would give 1216.
  const std::uint32_t padded = (kPacket + 15) / 16 * 16;
  std::vector<std::uint8_t> plaintext(padded, 0x5A), wire(padded + 16), back(padded + 16);
  for (auto _ : state) {
    const std::uint8_t iv[16] = {};
    int written = 0;
    // Only the IV is set again, so a pass starts a new CBC chain; decryption must start from the
    // same IV or its first block comes out wrong.
    EVP_CipherInit_ex(encrypt, nullptr, nullptr, nullptr, iv, -1);
    EVP_CipherUpdate(encrypt, wire.data(), &written, plaintext.data(), int(padded));
    EVP_CipherInit_ex(decrypt, nullptr, nullptr, nullptr, iv, -1);
    // With padding off, the update writes all the blocks at once and holds none back, so no final
    // call is needed.
    EVP_CipherUpdate(decrypt, back.data(), &written, wire.data(), int(padded));
    benchmark::DoNotOptimize(back.data());
  }
}

class BenchAddress : public RTMFPUtil::Sockaddr {
 public:
  explicit BenchAddress(const sockaddr_in& address) { setSockaddr(reinterpret_cast<const sockaddr*>(&address)); }
};

void BM_HandshakeOurs(benchmark::State& state) {
  RTMFP::IAPIAdapter api;
  BenchMetadata metadata;
  RTMFP::BasicCryptoAdapter cryptoA(true, nullptr, nullptr);
  RTMFP::BasicCryptoAdapter cryptoB(true, nullptr, nullptr);
  // The discriminator lets the first end ask for the second by identity. cryptoB serves all the
  // passes, so it is computed once.
  const std::vector<std::uint8_t> wanted = rtmfp_test::discriminatorOf(&cryptoB);
  for (auto _ : state) {
    // The timer stops while the network and hosts are built. It is stopped again before the inner
    // block closes, so their destructors are left out too, and started once more for the loop
    // itself.
    state.PauseTiming();
    {
      rtmfp_test::VirtualNetwork net(1, {});
      rtmfp_test::VirtualHost* a = net.addHost();
      rtmfp_test::VirtualHost* b = net.addHost();
      a->start(&api, &cryptoA, &metadata);
      b->start(&api, &cryptoB, &metadata);
      const BenchAddress far(b->address());
      RTMFPUtil::Data discriminator(wanted.data(), std::uint32_t(wanted.size()));
      state.ResumeTiming();
      RTMFP::Session* session = a->instance()->newSession();
      session->acquireUse();
      session->open(&discriminator);
      session->addOpenAddress(&far, 0);
      // Runs the virtual network for 40 units of its own clock, within which the handshake has to
      // finish; the state check that follows catches one that did not.
      net.runFor(40);
      if (session->state() != RTMFP::Session::S_OPEN) state.SkipWithError("not open");
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

void BM_HandshakeOpenssl(benchmark::State& state) {
  std::int32_t privateKeyLength = 0;
  // The probe is used only to learn the private key length that our own context asks for in group
  // 2, so the exponents below get that size.
  RTMFPUtil::DiffieHellmanContext probe;
  RTMFPUtil::DiffieHellmanContext::setGroup(&probe, 2, &privateKeyLength);
  BIGNUM* p = BN_get_rfc2409_prime_1024(nullptr);
  BIGNUM* g = BN_new();
  BN_set_word(g, 2);
  BN_CTX* context = BN_CTX_new();
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* mac = EVP_MAC_CTX_new(hmac);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  // HMAC-SHA-256 of bytes under key, written to the 32 bytes of out. The key differs from call to
  // call, so it is set again each time, unlike in the sealing loop.
  auto derive = [&](const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* bytes, std::size_t length,
                    std::uint8_t out[32]) {
    std::size_t size = 0;
    EVP_MAC_init(mac, key, keyLength, params);
    EVP_MAC_update(mac, bytes, length);
    EVP_MAC_final(mac, out, &size, 32);
  };
  for (auto _ : state) {
    std::uint8_t privateBytes[2][256];
    BIGNUM* x[2];
    BIGNUM* y[2];
    std::uint8_t publicKey[2][128] = {};
    for (int side = 0; side < 2; ++side) {
      RAND_bytes(privateBytes[side], privateKeyLength);
      x[side] = BN_bin2bn(privateBytes[side], privateKeyLength, nullptr);
      BN_set_flags(x[side], BN_FLG_CONSTTIME);
      y[side] = BN_new();
      BN_mod_exp(y[side], g, x[side], p, context);
      // Leading zero bytes are kept, so the result is 128 bytes long whatever the value; the HMACs
      // below take that fixed length.
      BN_bn2binpad(y[side], publicKey[side], 128);
    }
    std::uint8_t secret[2][128] = {};
    // A second loop is needed because each end uses the other's public key. Side 0 raises y[1] to
    // x[0] and side 1 raises y[0] to x[1], which give the same secret.
    for (int side = 0; side < 2; ++side) {
      BIGNUM* s = BN_new();
      BN_mod_exp(s, y[1 - side], x[side], p, context);
      BN_bn2binpad(s, secret[side], 128);
      BN_clear_free(s);
    }
    // Each end: a mixing HMAC per direction over the two nonces, then the
    // packet key of each direction from the shared secret.
    for (int side = 0; side < 2; ++side) {
      std::uint8_t mixed[2][32], keys[2][32];
      // The public keys serve as the nonces. On side 0, mixed[0] is keyed by public key 0 over
      // public key 1, and mixed[1] the other way round; side 1 gets the two swapped, so the key
      // for one direction comes out equal at both ends.
      derive(publicKey[side], 128, publicKey[1 - side], 128, mixed[0]);
      derive(publicKey[1 - side], 128, publicKey[side], 128, mixed[1]);
      derive(secret[side], 128, mixed[0], 32, keys[0]);
      derive(secret[side], 128, mixed[1], 32, keys[1]);
      benchmark::DoNotOptimize(keys);
    }
    for (int side = 0; side < 2; ++side) {
      BN_clear_free(x[side]);
      BN_free(y[side]);
    }
  }
  EVP_MAC_CTX_free(mac);
  EVP_MAC_free(hmac);
  BN_CTX_free(context);
  BN_free(p);
  BN_free(g);
}

constexpr std::uint32_t kTransferMessage = 10000;
constexpr int kTransferMessages = 2000;

// Both ends of the transfer: the sender queues while writable once started,
// the receiver counts what arrives in order.
class TransferApi : public RTMFP::IAPIAdapter {
 public:
  // In-order delivery is required: onMessage compares the first byte of each message with its
  // running count.
  void onRecvFlow(RTMFP::RecvFlow* flow) override { flow->accept(130048, nullptr, RTMFP::RecvFlow::kInOrder); }
  void onMessage(RTMFP::RecvFlow*, void*, const std::uint8_t* bytes, std::uint32_t length, std::uint64_t,
                 std::uint32_t) override {
    // The receiver's thread runs this while the benchmark's thread waits on done, so the counters
    // are changed under the lock.
    std::lock_guard<std::mutex> hold(lock);
    // The first byte carries the message number modulo 256: message 256 carries 0, and
    // uint8_t(256) is 0. One that does not match leaves received where it is, and the wait ends in
    // a timeout.
    if (length == kTransferMessage && bytes[0] == std::uint8_t(received)) ++received;
    bytesReceived += length;
    if (received >= target) done.notify_all();
  }
  // Queues at most one message per call and returns whether more remain: with target 1 the first
  // call queues message 0 and returns false. After that a new target needs another
  // notifyWhenWritable.
  bool onSendFlowWritable(RTMFP::SendFlow* flow, void*) override {
    if (!started || queued >= target) return false;
    message[0] = std::uint8_t(queued);
    flow->queueMessage(message.data(), kTransferMessage, nullptr);
    return ++queued < target;
  }

  std::vector<std::uint8_t> message = std::vector<std::uint8_t>(kTransferMessage, 0x5A);
  std::mutex lock;
  std::condition_variable done;
  int received = 0;
  int target = 0;
  std::uint64_t bytesReceived = 0;
  bool started = false;  // the sender's thread only
  int queued = 0;
};

void BM_TransferOurs(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      TransferApi sendingApi, receivingApi;
      rtmfp_test::OneByteMetadata sendingMetadata('b'), receivingMetadata('b');
      RTMFP::BasicCryptoAdapter sendingCrypto(true, nullptr, nullptr), receivingCrypto(true, nullptr, nullptr);
      // The hosts are declared after the adapters they use, so they are destroyed first, while
      // those still exist.
      rtmfp_test::UdpHost receiver(&receivingApi, &receivingCrypto, &receivingMetadata);
      rtmfp_test::UdpHost sender(&sendingApi, &sendingCrypto, &sendingMetadata);
      receivingApi.target = sendingApi.target = 1;
      receiver.start();
      sender.start();
      const std::vector<std::uint8_t> wanted = rtmfp_test::discriminatorOf(&receivingCrypto);
      const sockaddr_in to = receiver.address();
      // Carries the flow from the sender's thread to this one. Waiting on the future also keeps
      // the locals captured by reference alive until the posted work has used them.
      std::promise<RTMFP::SendFlow*> opened;
      sender.post([&](RTMFP::Instance* instance, std::int32_t) {
        const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&to)};
        RTMFP::SendFlow* flow = instance->openFlowToDiscriminator(
            addresses, 1, 0, wanted.data(), std::uint32_t(wanted.size()), nullptr, nullptr, 262144, 3);
        // started must be true before the writable callback can run, or it would return false and
        // queue nothing.
        sendingApi.started = true;
        if (flow != nullptr) flow->notifyWhenWritable();
        opened.set_value(flow);
      });
      RTMFP::SendFlow* flow = opened.get_future().get();
      if (flow == nullptr) {
        state.SkipWithError("no flow");
        break;
      }
      // One message opens the session and the receive flow.
      {
        std::unique_lock<std::mutex> hold(receivingApi.lock);
        receivingApi.done.wait_for(hold, std::chrono::seconds(10), [&] { return receivingApi.received >= 1; });
        // The opening message has already been counted, so 2,000 more bring the count to 2,001.
        // The lock is held because onMessage reads target on the receiver's thread.
        receivingApi.target = kTransferMessages + 1;
      }
      state.ResumeTiming();
      // The sender's target is changed on the sender's own thread, where onSendFlowWritable reads
      // it without a lock. The flow is then asked to call back again, since it stopped at the
      // first target.
      sender.post([&](RTMFP::Instance*, std::int32_t) {
        sendingApi.target = kTransferMessages + 1;
        flow->notifyWhenWritable();
      });
      std::unique_lock<std::mutex> hold(receivingApi.lock);
      // The condition is tested before waiting, so a transfer that ended before the lock was taken
      // is not missed. After 60 seconds the run is marked as incomplete.
      const bool all = receivingApi.done.wait_for(hold, std::chrono::seconds(60),
                                                  [&] { return receivingApi.received >= receivingApi.target; });
      hold.unlock();
      state.PauseTiming();
      if (!all) state.SkipWithError("transfer incomplete");
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kTransferMessages * kTransferMessage);
}

void BM_TransferUdp(benchmark::State& state) {
  constexpr std::uint32_t kDatagram = 1200;
  const std::uint64_t total = std::uint64_t(kTransferMessages) * kTransferMessage;
  const int from = socket(AF_INET, SOCK_DGRAM, 0);
  const int to = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the system choose a free port, and getsockname writes the choice back into
  // address, which sendto then uses.
  bind(to, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(to, reinterpret_cast<sockaddr*>(&address), &length);
  AesCbcPair aes;
  EVP_CIPHER_CTX* encrypt = aes.encrypt;
  EVP_CIPHER_CTX* decrypt = aes.decrypt;
  std::vector<std::uint8_t> plaintext(kDatagram, 0x5A), wire(kDatagram + 16), back(kDatagram + 16);
  for (auto _ : state) {
    std::uint64_t received = 0;
    for (std::uint64_t sent = 0; sent < total; sent += kDatagram) {
      const std::uint8_t iv[16] = {};
      int written = 0;
      EVP_CipherInit_ex(encrypt, nullptr, nullptr, nullptr, iv, -1);
      EVP_CipherUpdate(encrypt, wire.data(), &written, plaintext.data(), int(kDatagram));
      sendto(from, wire.data(), kDatagram, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
      // A datagram is taken off the socket before the next is sent, on the same thread, so they
      // cannot pile up in the receive buffer. wire is reused for the received bytes.
      const ssize_t got = recv(to, wire.data(), wire.size(), 0);
      EVP_CipherInit_ex(decrypt, nullptr, nullptr, nullptr, iv, -1);
      EVP_CipherUpdate(decrypt, back.data(), &written, wire.data(), int(got > 0 ? got : 0));
      received += std::uint64_t(got > 0 ? got : 0);
    }
    benchmark::DoNotOptimize(received);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(total));
  close(from);
  close(to);
}

}  // namespace

BENCHMARK(BM_PacketRoundTripOurs)->Name("BM_PacketRoundTrip/ours");
BENCHMARK(BM_PacketRoundTripOpenssl)->Name("BM_PacketRoundTrip/openssl");
BENCHMARK(BM_HandshakeOurs)->Name("BM_Handshake/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandshakeOpenssl)->Name("BM_Handshake/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortedSetOurs)->Name("BM_SortedSet/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedSetStd)->Name("BM_SortedSet/std")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacketSealOurs)->Name("BM_PacketSeal/ours");
BENCHMARK(BM_PacketSealOpenssl)->Name("BM_PacketSeal/openssl");
BENCHMARK(BM_DhGroup2Ours)->Name("BM_DhGroup2/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DhGroup2Openssl)->Name("BM_DhGroup2/openssl")->Unit(benchmark::kMicrosecond);
// The sending and receiving happen on the hosts' threads while this one waits, so its CPU time
// would miss nearly all of the work; wall time is used instead.
BENCHMARK(BM_TransferOurs)->Name("BM_Transfer/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransferUdp)->Name("BM_Transfer/udp")->Unit(benchmark::kMillisecond)->UseRealTime();
