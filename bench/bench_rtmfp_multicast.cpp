// bench_rtmfp's multicast figures.
// Datagram sealing: BM_MulticastSeal/ours seals a 1,200-byte plaintext
// into an IP multicast datagram of a group (AES-128-CBC with a zero IV, then
// the truncated HMAC-SHA-256) and opens it again (MAC check, decryption)
// with the group's datagram codec; its peer BM_MulticastSeal/openssl does
// the same work with libcrypto's EVP cipher and MAC calls alone (keys and
// contexts prepared outside the timing in both).
// Fan-out: BM_MulticastFanout/ours publishes 1 MB (100 messages of 10,000
// bytes) from one member of a group of seven instances on the virtual test
// switch and runs the switch until the six others have delivered all of
// it (the members join, settle and learn of the stream outside the timing);
// our own baseline.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/rtmfp/app/native_multicast.h"
#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/multicast_stream.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/sockaddr.h"
#include "tests/net/rtmfp/core/virtual_network.h"

namespace {

// 1,200 is 75 whole AES blocks of 16 bytes, so the ciphertext is as long as the plaintext and
// needs no padding. A new size must stay a multiple of 16.
constexpr std::uint32_t kPlaintext = 1200;
// Used as text: the OpenSSL peer keys its HMAC with these 22 characters as they stand.
const std::string kIdentity = "G:010103010e0121636166";

// Gives both benchmarks the same repeatable bytes, wrapping at 256: digest[0] is 5, digest[1] is
// 16 and digest[23] is 258 - 256 = 2.
void fillKey(std::uint8_t digest[32]) {
  for (int i = 0; i < 32; ++i) digest[i] = std::uint8_t(i * 11 + 5);
}

void BM_MulticastSealOurs(benchmark::State& state) {
  std::uint8_t digest[32];
  fillKey(digest);
  RTMFP::MulticastDatagramCodec codec;
  codec.setKeys(digest, kIdentity);
  std::vector<std::uint8_t> plain(kPlaintext, 0x5a);
  // Ciphertext followed by the 8-byte truncated MAC, 1,208 bytes in all.
  std::vector<std::uint8_t> sealed(kPlaintext + 8);
  std::vector<std::uint8_t> opened(kPlaintext + 8);
  for (auto _ : state) {
    // open must return exactly the plaintext length, 1,200; any other result counts as a failure.
    // The opened bytes themselves are not compared.
    if (!codec.seal(plain.data(), kPlaintext, sealed.data()) ||
        codec.open(sealed.data(), kPlaintext + 8, opened.data()) != std::int32_t(kPlaintext))
      state.SkipWithError("seal or open failed");
    benchmark::DoNotOptimize(opened.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kPlaintext);
}

void BM_MulticastSealOpenssl(benchmark::State& state) {
  std::uint8_t digest[32];
  fillKey(digest);
  EVP_CIPHER_CTX* encrypt = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* decrypt = EVP_CIPHER_CTX_new();
  // Sets the cipher and key once, leaving the IV to each iteration. AES-128 reads only the first
  // 16 of the 32 digest bytes.
  EVP_EncryptInit_ex(encrypt, EVP_aes_128_cbc(), nullptr, digest, nullptr);
  EVP_DecryptInit_ex(decrypt, EVP_aes_128_cbc(), nullptr, digest, nullptr);
  // With padding on, EVP_DecryptUpdate would hold back the last block for a final call, giving
  // 1,184 bytes instead of 1,200. Turning it off lets the loop do without final calls on either
  // side.
  EVP_CIPHER_CTX_set_padding(encrypt, 0);
  EVP_CIPHER_CTX_set_padding(decrypt, 0);
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* macKeyed = EVP_MAC_CTX_new(hmac);
  // A writable array because the parameter constructor takes a non-const char pointer. The size of
  // 0 passed with it makes OpenSSL measure the string itself.
  char sha256[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, sha256, 0), OSSL_PARAM_END};
  // macKeyed is only a template: it takes the key here and is never updated, so each duplicate
  // starts from the keyed state without repeating the key setup.
  EVP_MAC_init(macKeyed, reinterpret_cast<const unsigned char*>(kIdentity.data()), kIdentity.size(), params);
  std::vector<std::uint8_t> plain(kPlaintext, 0x5a);
  std::vector<std::uint8_t> sealed(kPlaintext + 8);
  // One spare block beyond the input, the output room OpenSSL asks for when decrypting with a
  // block cipher.
  std::vector<std::uint8_t> opened(kPlaintext + 16);
  const std::uint8_t iv[16] = {};
  for (auto _ : state) {
    int n = 0;
    // Null cipher and key keep the prepared ones and only the IV is set again. Without this, CBC
    // would chain from the last ciphertext block of the previous iteration.
    EVP_EncryptInit_ex(encrypt, nullptr, nullptr, nullptr, iv);
    EVP_EncryptUpdate(encrypt, sealed.data(), &n, plain.data(), int(kPlaintext));
    std::uint8_t mac[32];
    std::size_t macLength = 0;
    EVP_MAC_CTX* m = EVP_MAC_CTX_dup(macKeyed);
    // The MAC covers the ciphertext, so the opening half can check it before decrypting.
    EVP_MAC_update(m, sealed.data(), kPlaintext);
    EVP_MAC_final(m, mac, &macLength, sizeof mac);
    EVP_MAC_CTX_free(m);
    // Only the first 8 of the 32 HMAC bytes travel with the datagram.
    std::memcpy(sealed.data() + kPlaintext, mac, 8);
    // The opening half computes the MAC afresh, since the final call has used up the first
    // duplicate. One iteration therefore costs two MACs, one encryption and one decryption.
    m = EVP_MAC_CTX_dup(macKeyed);
    EVP_MAC_update(m, sealed.data(), kPlaintext);
    EVP_MAC_final(m, mac, &macLength, sizeof mac);
    EVP_MAC_CTX_free(m);
    if (CRYPTO_memcmp(mac, sealed.data() + kPlaintext, 8) != 0) state.SkipWithError("MAC mismatch");
    EVP_DecryptInit_ex(decrypt, nullptr, nullptr, nullptr, iv);
    EVP_DecryptUpdate(decrypt, opened.data(), &n, sealed.data(), int(kPlaintext));
    benchmark::DoNotOptimize(opened.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kPlaintext);
  EVP_MAC_CTX_free(macKeyed);
  EVP_MAC_free(hmac);
  EVP_CIPHER_CTX_free(encrypt);
  EVP_CIPHER_CTX_free(decrypt);
}

struct CastMember : RTMFP::IGroupAPIAdapter {
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  RTMFP::IAPIAdapter api;
  RTMFP::PeerGroup* group = nullptr;
  std::uint64_t bytes = 0;
  // Plays a stream as soon as it is announced, so that its messages reach the byte count below.
  void onNewStream(RTMFP::PeerGroup*, void*, RTMFP::RecvCast* stream) override { stream->play(nullptr, 0); }
  void onStreamMessage(RTMFP::CastStream*, void*, const std::uint8_t*, std::uint32_t length, std::uint64_t,
                       std::uint32_t) override {
    bytes += length;
  }
};

void BM_MulticastFanoutOurs(benchmark::State& state) {
  constexpr int kMembers = 7;
  constexpr std::uint32_t kMessage = 10000;
  constexpr int kMessages = 100;
  // Declared before net so that it is destroyed after it: the instances hold pointers to these
  // adapters. Holding members by unique_ptr also keeps their addresses fixed when the vector
  // grows.
  std::vector<std::unique_ptr<CastMember>> members;
  rtmfp_test::VirtualNetwork net(7, {10, 10, 0, 0});
  for (int i = 0; i < kMembers; ++i) {
    auto member = std::make_unique<CastMember>();
    RTMFP::Instance* instance = net.addHost()->start(&member->api, &member->crypto, &member->metadata);
    // Must precede joinGroup, whose result is cast to the PeerGroup that this controller works
    // with.
    instance->setGroupsControllerFactory(&RTMFP::PeerGroupsController::make);
    member->group = static_cast<RTMFP::PeerGroup*>(instance->joinGroup("G:fanout", nullptr, member.get(), nullptr));
    members.push_back(std::move(member));
  }
  const std::vector<std::uint8_t> first = rtmfp_test::discriminatorOf(&members[0]->crypto);
  RTMFPUtil::Data descriptor(first.data(), std::uint32_t(first.size()));
  auto* address = new RTMFPUtil::Sockaddr();
  address->setSockaddr(reinterpret_cast<const sockaddr*>(&net.host(0)->address()));
  RTMFPUtil::List addresses(&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull);
  // The list retains what it is given, so the creating reference can be dropped right after,
  // leaving the list as holder.
  addresses.append(address);
  address->release();
  // Every other member is pointed at member 0 alone; further neighbours have to come from the
  // group itself while the network runs.
  for (int i = 1; i < kMembers; ++i) members[i]->group->addPeer(&descriptor, &addresses, RTMFP::PeerGroup::kConnect);
  net.runFor(30000);
  RTMFP::SendCast* stream = members[0]->group->publish(nullptr, 0);
  // Makes the stream known before timing starts. The counters are zeroed at the start of each
  // iteration, so these five bytes, delivered during the run below, do not count.
  stream->write(reinterpret_cast<const std::uint8_t*>("start"), 5);
  net.runFor(10000);
  const std::vector<std::uint8_t> message(kMessage, 0x42);
  for (auto _ : state) {
    for (auto& m : members) m->bytes = 0;
    for (int i = 0; i < kMessages; ++i) {
      stream->write(message.data(), kMessage);
      // Lets the network run between writes, so delivery overlaps publishing instead of starting
      // after the last message.
      net.runFor(10);
    }
    bool all = false;
    // Allows at most 3,000 steps of 10, or 30,000 of virtual time, so a lost message ends in an
    // error and not an endless loop.
    for (int step = 0; step < 3000 && !all; ++step) {
      net.runFor(10);
      all = true;
      // Member 0 is the publisher and is left out. Each of the others must reach 10,000 * 100 =
      // 1,000,000 bytes.
      for (int i = 1; i < kMembers; ++i) all = all && members[i]->bytes >= std::uint64_t(kMessage) * kMessages;
    }
    if (!all) state.SkipWithError("a member missed part of the stream");
  }
  // Counts delivered bytes, not published ones: six receivers make 6,000,000 per iteration.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kMessage * kMessages * (kMembers - 1));
  stream->close();
  stream->release();
  // Instances are shut down while the adapters they point to are still alive.
  for (int i = 0; i < kMembers; ++i) net.host(std::uint32_t(i))->instance()->shutdown();
}

}  // namespace

BENCHMARK(BM_MulticastSealOurs)->Name("BM_MulticastSeal/ours");
BENCHMARK(BM_MulticastSealOpenssl)->Name("BM_MulticastSeal/openssl");
BENCHMARK(BM_MulticastFanoutOurs)->Name("BM_MulticastFanout/ours")->Unit(benchmark::kMillisecond);
