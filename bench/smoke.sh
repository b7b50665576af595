#!/usr/bin/env bash
# Runs every benchmark of one executable once, briefly, as a check that it
# still runs: a crash, an abort or a benchmark that reports an error (a skip)
# fails. No figure is looked at. Usage: smoke.sh <bench executable>
set -euo pipefail
exe=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$exe" --benchmark_min_time=0.0001 --benchmark_out="$out" --benchmark_out_format=json
ran=$(grep -c '"run_name"' "$out" || true)
if [[ "$ran" -eq 0 ]]; then
  echo "no benchmark ran" >&2
  exit 1
fi
if grep -q '"error_occurred": true' "$out"; then
  echo "benchmarks that reported an error:" >&2
  grep -E '"(run_name|error_message)"' "$out" | grep -B1 '"error_message"' >&2
  exit 1
fi
echo "$ran benchmarks ran"
