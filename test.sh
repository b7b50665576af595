#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: installs missing packages,
# builds the default (GCC, optimised) and asan (clang, ASan + UBSan) presets,
# runs the unit tests in both, and replays the fuzz corpora in the asan build.
# Usage: ./test.sh [default|asan]   (no argument: both)
set -euo pipefail
cd "$(dirname "$0")"

install_packages() {
  local missing=()
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < .ci/packages
  [[ ${#missing[@]} -eq 0 ]] && return
  local sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

run_preset() {
  local preset=$1
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
}

install_packages
# One compiler cache for the whole machine, shared by every clone in any
# folder: paths under the source root are hashed relative to it, and the
# working directory (in the debug information) is left out of the hash.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# CI replays each fuzz corpus and fuzzes one second past it.
export FUZZ_SECONDS=${FUZZ_SECONDS:-1}
export EGL_PLATFORM=${EGL_PLATFORM:-surfaceless}
presets=("${@:-default asan}")
for p in ${presets[@]}; do run_preset "$p"; done
