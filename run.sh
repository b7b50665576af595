#!/usr/bin/env bash
# Runs the application this runtime carries: installs missing packages,
# builds the sprax executable (default preset: GCC, optimised) and runs it
# with the given options (sprax --help lists them).
# Usage: ./run.sh [sprax options]
set -euo pipefail
cd "$(dirname "$0")"

source .ci/install_packages.sh
install_packages >&2
use_compiler_cache
export EGL_PLATFORM=${EGL_PLATFORM:-surfaceless}
cmake --preset default >/dev/null
cmake --build --preset default --target sprax >&2
exec build/default/platform/ios/sprax "$@"
