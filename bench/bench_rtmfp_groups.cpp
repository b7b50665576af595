// bench_rtmfp's group engine figures.
// Ring arithmetic: BM_Uint256Ring/ours computes, for 1,024 prepared
// random triples (a, b, x), the ring distance of a and b and whether x
// lies on the arc from a to b with the 256-bit values of the RTMFP
// utility library; its peer BM_Uint256Ring/gmp does the same with GMP
// integers reduced modulo 2^256 (the operands are made outside the
// timing in both).
// Posting flood: BM_PostingFlood/ours posts one 100-byte posting (a new
// one each iteration) from one member of a group of 50 instances on the
// virtual test switch and runs the switch until every other member has
// delivered it (the members join and settle their neighbours outside the
// timing); our own baseline.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/uint256.h"
#include "tests/net/rtmfp/core/virtual_network.h"

namespace {

constexpr int kTriples = 1024;

std::vector<std::uint8_t> randomOperands() {
  std::mt19937_64 random(256);
  std::vector<std::uint8_t> bytes(std::size_t(kTriples) * 3 * 32);
  for (auto& b : bytes) b = std::uint8_t(random());
  return bytes;
}

void BM_Uint256RingOurs(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = randomOperands();
  std::vector<RTMFPUtil::UINT256> values(std::size_t(kTriples) * 3);
  for (std::size_t i = 0; i < values.size(); ++i) values[i].setBytes(&bytes[i * 32]);
  for (auto _ : state) {
    int onArc = 0;
    RTMFPUtil::UINT256 distance;
    for (int i = 0; i < kTriples; ++i) {
      const RTMFPUtil::UINT256* t = &values[std::size_t(i) * 3];
      RTMFPUtil::UINT256::ringDistance(t[0], t[1], distance);
      onArc += RTMFPUtil::UINT256::isOnArc(t[0], t[1], t[2]) ? 1 : 0;
      benchmark::DoNotOptimize(distance);
    }
    benchmark::DoNotOptimize(onArc);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kTriples);
}

void BM_Uint256RingGmp(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = randomOperands();
  std::vector<mpz_t> values(std::size_t(kTriples) * 3);
  for (std::size_t i = 0; i < values.size(); ++i) {
    mpz_init(values[i]);
    mpz_import(values[i], 32, 1, 1, 1, 0, &bytes[i * 32]);
  }
  mpz_t d, e, ring;
  mpz_inits(d, e, ring, nullptr);
  mpz_setbit(ring, 256);
  for (auto _ : state) {
    int onArc = 0;
    for (int i = 0; i < kTriples; ++i) {
      mpz_t* t = &values[std::size_t(i) * 3];
      mpz_sub(d, t[0], t[1]);
      mpz_fdiv_r_2exp(d, d, 256);
      if (mpz_tstbit(d, 255)) mpz_sub(d, ring, d);
      benchmark::DoNotOptimize(d);
      mpz_sub(d, t[2], t[0]);
      mpz_fdiv_r_2exp(d, d, 256);
      mpz_sub(e, t[1], t[0]);
      mpz_fdiv_r_2exp(e, e, 256);
      onArc += mpz_cmp(d, e) <= 0 ? 1 : 0;
    }
    benchmark::DoNotOptimize(onArc);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kTriples);
  mpz_clears(d, e, ring, nullptr);
  for (auto& v : values) mpz_clear(v);
}

struct FloodMember : RTMFP::IGroupAPIAdapter {
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  RTMFP::IAPIAdapter api;
  RTMFP::PeerGroup* group = nullptr;
  int delivered = 0;
  bool onPosting(RTMFP::PeerGroup* g, void* context, const std::uint8_t* bytes, std::uint32_t length) override {
    ++delivered;
    return IGroupAPIAdapter::onPosting(g, context, bytes, length);
  }
};

void BM_PostingFloodOurs(benchmark::State& state) {
  constexpr int kMembers = 50;
  std::vector<std::unique_ptr<FloodMember>> members;
  rtmfp_test::VirtualNetwork net(50, {10, 10, 0, 0});
  for (int i = 0; i < kMembers; ++i) {
    auto member = std::make_unique<FloodMember>();
    RTMFP::Instance* instance = net.addHost()->start(&member->api, &member->crypto, &member->metadata);
    instance->setGroupsControllerFactory(&RTMFP::PeerGroupsController::make);
    member->group = static_cast<RTMFP::PeerGroup*>(instance->joinGroup("G:flood", nullptr, member.get(), nullptr));
    members.push_back(std::move(member));
  }
  const std::vector<std::uint8_t> first = rtmfp_test::discriminatorOf(&members[0]->crypto);
  RTMFPUtil::Data descriptor(first.data(), std::uint32_t(first.size()));
  auto* address = new RTMFPUtil::Sockaddr();
  address->setSockaddr(reinterpret_cast<const sockaddr*>(&net.host(0)->address()));
  RTMFPUtil::List addresses(&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull);
  addresses.append(address);
  address->release();
  for (int i = 1; i < kMembers; ++i) members[i]->group->addPeer(&descriptor, &addresses, RTMFP::PeerGroup::kConnect);
  net.runFor(120000);
  int serial = 0;
  for (auto _ : state) {
    for (auto& m : members) m->delivered = 0;
    std::string posting(100, 'p');
    posting += std::to_string(serial++);
    members[0]->group->post(reinterpret_cast<const std::uint8_t*>(posting.data()), std::uint32_t(posting.size()),
                            false);
    int reached = 0;
    for (int step = 0; step < 1000 && reached < kMembers - 1; ++step) {
      net.runFor(10);
      reached = 0;
      for (int i = 1; i < kMembers; ++i) reached += members[i]->delivered;
    }
    if (reached != kMembers - 1) state.SkipWithError("a member missed the posting");
  }
  for (int i = 0; i < kMembers; ++i) net.host(std::uint32_t(i))->instance()->shutdown();
}

}  // namespace

BENCHMARK(BM_PostingFloodOurs)->Name("BM_PostingFlood/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uint256RingOurs)->Name("BM_Uint256Ring/ours");
BENCHMARK(BM_Uint256RingGmp)->Name("BM_Uint256Ring/gmp");
