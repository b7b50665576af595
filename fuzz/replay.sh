#!/bin/sh
# Replays a fuzz target's seed corpus for a few seconds. Usage: replay.sh <target> <scratch> <corpus>
# The scratch directory receives whatever new inputs the run finds; the
# checked-in corpus is only read. An input is a hang past 30 s: a slow one
# (a large filter under the sanitizers on a loaded machine) is not.
set -e
target=$1; scratch=$2; corpus=$3
rm -rf "$scratch"; mkdir -p "$scratch"
# A dictionary beside the corpus (<corpus>.dict) gives the mutator its words.
set --
if [ -f "$corpus.dict" ]; then set -- -dict="$corpus.dict"; fi
exec "$target" -max_total_time="${FUZZ_SECONDS:-5}" -timeout=30 -rss_limit_mb=2048 \
  -artifact_prefix="$scratch/" "$@" "$scratch" "$corpus"
