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
export CCACHE_DIR=${CCACHE_DIR:-$PWD/.ccache}
export EGL_PLATFORM=${EGL_PLATFORM:-surfaceless}
presets=("${@:-default asan}")
for p in ${presets[@]}; do run_preset "$p"; done
