// bench_rtmfp's group engine figures.
// Ring arithmetic: BM_Uint256Ring/ours computes, for 1,024 prepared
// random triples (a, b, x), the ring distance of a and b and whether x
// lies on the arc from a to b with the 256-bit values of the RTMFP
// utility library; its peer BM_Uint256Ring/gmp does the same with GMP
// integers reduced modulo 2^256 (the operands are made outside the
// timing in both).
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "net/rtmfp/util/uint256.h"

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

}  // namespace

BENCHMARK(BM_Uint256RingOurs)->Name("BM_Uint256Ring/ours");
BENCHMARK(BM_Uint256RingGmp)->Name("BM_Uint256Ring/gmp");
