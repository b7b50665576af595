#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: installs missing packages,
# builds the default (GCC, optimised) and asan (clang, ASan + UBSan) presets,
# runs the unit tests in both, and replays the fuzz corpora in the asan build.
# Usage: ./test.sh [default|asan]   (no argument: both)
set -euo pipefail
cd "$(dirname "$0")"

source .ci/install_packages.sh
source .ci/test_servers.sh

run_preset() {
  local preset=$1
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  # Two test jobs for each CPU this process may use (nproc follows the
  # affinity mask, so a run pinned to two cores runs four): many entries
  # spend much of their time waiting (delays the product keeps, servers,
  # libFuzzer's whole seconds), and time-bounded tests bound processor
  # time, not wall time.
  ctest --preset "$preset" -j "$((2 * $(nproc)))"
}

install_packages
use_compiler_cache
# Loopback servers the network tests talk to; tests that need them fail
# under CI when they are missing. The window tests need the virtual X
# server and fail without it.
trap 'stop_test_servers; stop_test_display' EXIT
trap 'exit 130' INT TERM
if ! start_test_servers; then
  echo "test servers did not start" >&2
  [[ -n "${CI:-}" ]] && exit 1
fi
if ! start_test_display; then
  echo "the virtual X server did not start" >&2
  [[ -n "${CI:-}" ]] && exit 1
fi
# CI replays each fuzz corpus and fuzzes one second past it.
export FUZZ_SECONDS=${FUZZ_SECONDS:-1}
export EGL_PLATFORM=${EGL_PLATFORM:-surfaceless}
presets=("${@:-default asan}")
for p in ${presets[@]}; do run_preset "$p"; done
