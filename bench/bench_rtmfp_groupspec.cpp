// bench_rtmfp: GroupSpecifier's digest native. BM_GroupspecDigest/ours
// calls calcSHA256Digest on a 64 KB ByteArray (the digest and its
// hexadecimal text, as scripts get it); its peer BM_GroupspecDigest/openssl
// computes libcrypto's SHA-256 of the same bytes and nothing else. The
// player core and the array are made once, outside the timing.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <cstdint>
#include <vector>

#include "api/net/byte_array_object.h"
#include "api/net/groupspec_object.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"

namespace {

using events_support::PlayerEventsRuntime;
using namespace zemplar;

constexpr std::uint32_t kDigestBytes = 64 * 1024;

std::vector<std::uint8_t> digestInput() {
  std::vector<std::uint8_t> bytes(kDigestBytes);
  std::uint32_t state = 2463534242u;
  for (std::uint8_t& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = std::uint8_t(state);
  }
  return bytes;
}

struct DigestSample {
  DigestSample() : kept(rt.gc) {
    PlayerToplevel* top = rt.toplevel;
    array = kept.keep(static_cast<ByteArrayObject*>(
        top->constructWithFormat<"">(top->playerClass(ByteArrayObject::kPlayerClassId))));
    array->file().write(bytes.data(), std::uint32_t(bytes.size()));
    groupspec = static_cast<GroupspecClass*>(top->playerClass(GroupspecClass::kPlayerClassId));
  }
  PlayerEventsRuntime rt;
  vm_test::KeptObjects kept;
  std::vector<std::uint8_t> bytes = digestInput();
  ByteArrayObject* array = nullptr;
  GroupspecClass* groupspec = nullptr;
};

// Each run makes its own sample: the player runtime owns the process's one
// heap while it lives, and other benchmarks of this executable make theirs.
void BM_GroupspecDigestOurs(benchmark::State& state) {
  DigestSample sample;
  for (auto _ : state) benchmark::DoNotOptimize(sample.groupspec->calcSHA256Digest(sample.array));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kDigestBytes);
}

void BM_GroupspecDigestOpenssl(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = digestInput();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  for (auto _ : state) {
    SHA256(bytes.data(), bytes.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kDigestBytes);
}

}  // namespace

BENCHMARK(BM_GroupspecDigestOurs)->Name("BM_GroupspecDigest/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupspecDigestOpenssl)->Name("BM_GroupspecDigest/openssl")->Unit(benchmark::kMicrosecond);
