#!/usr/bin/env bash
# Runs the threaded test targets under ThreadSanitizer: builds them in the
# tsan preset (clang, build/tsan), starts the loopback test servers and the
# virtual X server as test.sh does, and runs the targets' CTest entries with
# the suppressions kept beside this file (.ci/tsan.supp, each with its
# reason). Any report fails the run, also one from a test that passed: the
# sanitizer writes every report to build/tsan/tsan-reports/, which must stay
# empty, and a report makes the test's exit code fail it as well.
# Not part of CI (two cores have no room for a third build); run it before
# resolving an issue that touches threaded code.
# Usage: ./.ci/tsan.sh [all | target...]   (all: also test_older and
# test_player_core; targets: only those, e.g. test_net_rtmfp_groups)
# Environment: TSAN_BUILD_JOBS (default 3), TSAN_TEST_JOBS (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(
  test_platform_host test_vm_core test_gc test_net_transport test_net_rtmp test_net_rtmp_engine
  test_net_rtmp_stream test_net_rtmp_stream_script test_net_rtmp_files test_net_rtmfp test_net_rtmfp_core
  test_net_rtmfp_groups test_net_rtmfp_player test_api_url_stream test_api_socket test_api_loader
  test_api_media test_api_files test_api_files_background test_api_filereference test_api_sql_work test_media_video
)
case "${1:-}" in
  "") ;;
  all) targets+=(test_older test_player_core) ;;
  -*) echo "usage: $0 [all | target...]" >&2; exit 2 ;;
  *) targets=("$@") ;;
esac

source .ci/install_packages.sh
source .ci/test_servers.sh
install_packages
use_compiler_cache

started=$SECONDS
cmake --preset tsan >/dev/null
cmake --build build/tsan -j "${TSAN_BUILD_JOBS:-3}" --target "${targets[@]}"
built=$SECONDS

trap 'stop_test_servers; stop_test_display' EXIT
trap 'exit 130' INT TERM
start_test_servers || { echo "test servers did not start" >&2; exit 1; }
start_test_display || { echo "the virtual X server did not start" >&2; exit 1; }

reports=$PWD/build/tsan/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
# GL tests draw with Mesa's software rasteriser on its own thread only
# (LP_NUM_THREADS=0): its worker threads race with each other inside the
# driver, which is not ours to fix.
export EGL_PLATFORM=surfaceless LP_NUM_THREADS=0
# allocator_may_return_null: tests ask for allocations that must fail
# (2^60 bytes) and check the refusal. die_after_fork=0: a test forks into a
# network namespace of its own while other threads run.
export TSAN_OPTIONS="suppressions=$PWD/.ci/tsan.supp allocator_may_return_null=1 die_after_fork=0 \
second_deadlock_stack=1 exitcode=66 log_path=$reports/report"

regex="^($(IFS='|'; echo "${targets[*]}"))\\.shard[0-9]+\$"
status=0
ctest --test-dir build/tsan -R "$regex" -j "${TSAN_TEST_JOBS:-2}" --output-on-failure || status=$?
tested=$SECONDS

# Any file there is a finding: a report, or the sanitizer's own failure.
files=("$reports"/report.*)
count=0
if [[ -e "${files[0]}" ]]; then
  cat "${files[@]}" >&2
  count=$(cat "${files[@]}" | grep -c '^WARNING: ThreadSanitizer' || true)
  echo "ThreadSanitizer: $count report(s) in ${#files[@]} file(s), kept in $reports" >&2
  status=1
fi
echo "tsan: ${#targets[@]} targets, build $((built - started)) s, tests $((tested - built)) s," \
  "$count report(s), exit $status"
exit "$status"
