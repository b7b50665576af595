// bench_rtmfp: the RTMFP utility library and crypto profile.
// Sorted set of socket addresses:
// BM_SortedSet/ours adds 100,000 IPv4 addresses to a Set ordered by
// address hash (sockaddrLess, sockaddrEqual, retain and release), finds
// each, then removes each; its peer BM_SortedSet/std does the same with a
// std::set of the same addresses in the same order (hash, then the address
// bytes to split equal hashes). The addresses are made once, outside the
// timing.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "net/rtmfp/crypto/basic_crypto_key.h"
#include "net/rtmfp/util/diffie_hellman.h"
#include "net/rtmfp/util/random_number_generator.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/sorted_collection.h"

namespace {

using RTMFPUtil::Object;
using RTMFPUtil::Sockaddr;

constexpr int kAddresses = 100000;

const std::vector<Sockaddr*>& addresses() {
  static const std::vector<Sockaddr*> all = [] {
    std::vector<Sockaddr*> made;
    std::mt19937 random(42);
    for (int i = 0; i < kAddresses; ++i) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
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
    EVP_MAC_init(mac, nullptr, 0, nullptr);
    EVP_MAC_update(mac, wire.data(), padded);
    EVP_MAC_final(mac, tag, &macSize, sizeof tag);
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
    if (!dh.generatePrivateKey(std::uint32_t(privateKeyLength), &random) || dh.getPublicKey(&length) == nullptr ||
        !dh.computeSharedSecret(farKey.data(), std::uint32_t(farKey.size())))
      state.SkipWithError("agreement failed");
    benchmark::DoNotOptimize(dh.getSharedSecret(&length));
  }
}

void BM_DhGroup2Openssl(benchmark::State& state) {
  const std::vector<std::uint8_t> farBytes = farGroup2Key();
  BIGNUM* p = BN_get_rfc2409_prime_1024(nullptr);
  BIGNUM* g = BN_new();
  BN_set_word(g, 2);
  BIGNUM* far = BN_bin2bn(farBytes.data(), int(farBytes.size()), nullptr);
  BN_CTX* context = BN_CTX_new();
  for (auto _ : state) {
    std::uint8_t bytes[16];
    RAND_bytes(bytes, sizeof bytes);
    BIGNUM* x = BN_bin2bn(bytes, sizeof bytes, nullptr);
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

}  // namespace

BENCHMARK(BM_SortedSetOurs)->Name("BM_SortedSet/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedSetStd)->Name("BM_SortedSet/std")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacketSealOurs)->Name("BM_PacketSeal/ours");
BENCHMARK(BM_PacketSealOpenssl)->Name("BM_PacketSeal/openssl");
BENCHMARK(BM_DhGroup2Ours)->Name("BM_DhGroup2/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DhGroup2Openssl)->Name("BM_DhGroup2/openssl")->Unit(benchmark::kMicrosecond);
