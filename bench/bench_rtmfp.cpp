// bench_rtmfp: the RTMFP utility library's sorted set of socket addresses.
// BM_SortedSet/ours adds 100,000 IPv4 addresses to a Set ordered by
// address hash (sockaddrLess, sockaddrEqual, retain and release), finds
// each, then removes each; its peer BM_SortedSet/std does the same with a
// std::set of the same addresses in the same order (hash, then the address
// bytes to split equal hashes). The addresses are made once, outside the
// timing.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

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

}  // namespace

BENCHMARK(BM_SortedSetOurs)->Name("BM_SortedSet/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedSetStd)->Name("BM_SortedSet/std")->Unit(benchmark::kMillisecond);
