#!/usr/bin/env bash
# Runs every benchmark of one executable once, briefly, as a check that it
# still runs: a crash, an abort or a benchmark that reports an error (a skip)
# fails. No figure is looked at. Usage: smoke.sh <bench executable>
set -euo pipefail
exe=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$exe" --benchmark_min_time=0.0001 --benchmark_out="$out" --benchmark_out_format=json
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1])).get("benchmarks", [])
failed = [f"{r['name']}: {r.get('error_message', '')}" for r in runs if r.get("error_occurred")]
if not runs:
    sys.exit("no benchmark ran")
if failed:
    sys.exit("benchmarks that reported an error:\n  " + "\n  ".join(failed))
print(f"{len(runs)} benchmarks ran")
PY
