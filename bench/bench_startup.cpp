// bench/bench_startup.cpp: BM_ColdStart, from the start of a sprax process to
// its first frame tick and its exit (`sprax --frames 1 --virtual-time`, output
// discarded): heap, descriptor, runtime singleton, player with its virtual
// machine core, the carried game loaded as root content with its first
// frame played (document class, frame script, timers) in one player-timer
// action, and the teardown. Our own baseline; there is no peer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int runSpraxOneFrame() {
  const char* argv[] = {SPRAX_PATH, "--frames", "1", "--virtual-time", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, SPRAX_PATH, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_ColdStart(benchmark::State& state) {
  for (auto _ : state) {
    if (runSpraxOneFrame() != 0) {
      state.SkipWithError("sprax --frames 1 failed");
      break;
    }
  }
}
// The time is the child's: wall-clock, not this process's CPU.
BENCHMARK(BM_ColdStart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
