// bench/bench_rtmfp_netgroup.cpp: NetGroup between two players on loopback
// (our own baseline): a message posted by one player until the other's
// "NetGroup.Posting.Notify" has run. The players are serverless "rtmfp:"
// connections that meet by IP multicast, in a network namespace the bench
// makes (so it needs root and ip); the other player runs in a child process
// and answers each notice with a byte on a pipe.
//
// The GroupSpecifier digest benchmarks (calcSHA256Digest against libcrypto)
// belong beside these, in bench_rtmfp_groupspec.cpp of the same executable.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/api/net/groups/net_group_test_support.h"

namespace bench_rtmfp_netgroup {

using namespace net_group_test;

// "G:" with routing, posting, IP multicast member updates and
// 239.1.2.4:30001.
const char kSpecifier[] = "G:01000103011b070aef0102047531";

bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

// The member that answers: joins, says 'j' once it has a neighbour, then
// 'n' for each posting it hears, until its input closes.
int runReceiver(int out, int in) {
  GroupFixture f;
  NetConnectionObject* nc = f.serverless();
  NetGroupObject* g = f.group(nc, kSpecifier);
  f.onGroupEvent = [&](Atom info) {
    if (f.text(f.get(info, "code")) == "NetGroup.Posting.Notify") static_cast<void>(write(out, "n", 1));
  };
  f.listenGroup(g);
  if (!f.passUntil("group:NetGroup.Neighbor.Connect", std::chrono::milliseconds(15000))) return 1;
  static_cast<void>(write(out, "j", 1));
  while (!readable(in, 0)) {
    f.pass();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return 0;
}

void BM_PostToNotify(benchmark::State& state) {
  if (unshare(CLONE_NEWNET) != 0 ||
      std::system("ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo") != 0) {
    state.SkipWithError("no network namespace with loopback multicast (needs root and ip)");
    return;
  }
  int answers[2], stop[2];
  if (pipe(answers) != 0 || pipe(stop) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  const pid_t receiver = fork();
  if (receiver == 0) {
    close(answers[0]);
    close(stop[1]);
    _exit(runReceiver(answers[1], stop[0]));
  }
  close(answers[1]);
  close(stop[0]);
  {
    GroupFixture f;
    NetConnectionObject* nc = f.serverless();
    NetGroupObject* g = f.group(nc, kSpecifier);
    f.listenGroup(g);
    char answer = 0;
    const bool ready = f.passUntil("group:NetGroup.Neighbor.Connect", std::chrono::milliseconds(15000)) &&
                       read(answers[0], &answer, 1) == 1 && answer == 'j';
    if (!ready) state.SkipWithError("the players did not meet");
    std::int64_t sequence = 0;
    for (auto _ : state) {
      if (!ready) break;
      // Each message differs: a posting already held is not fetched again.
      const std::string message = "posting " + std::to_string(sequence++);
      benchmark::DoNotOptimize(f.call(g, "post", {f.s(message.c_str())}));
      for (;;) {
        f.pass();
        if (readable(answers[0], 0) && read(answers[0], &answer, 1) == 1) break;
      }
    }
  }
  close(stop[1]);
  close(answers[0]);
  int status = 0;
  waitpid(receiver, &status, 0);
}

BENCHMARK(BM_PostToNotify)->Name("BM_PostToNotify/ours")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace bench_rtmfp_netgroup
