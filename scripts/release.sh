#!/usr/bin/env bash
# Builds the Release configuration as a user builds it (g++, tests and
# benchmarks on), with warnings as errors, and runs every test there: the
# optimiser at -O3 warns where the other configurations do not.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="${VMK_BUILD_DIR:-$root/build-release}"
CC=gcc CXX=g++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVMK_WERROR=ON >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
