#!/usr/bin/env bash
# The main job: builds the library and the vmk tool, then runs vmk on the
# bundled samples. What it writes goes to out/ (pictures, sound, summary).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVMK_TESTS=OFF -DVMK_BENCH=OFF >/dev/null
cmake --build "$build" --target vmk velamark
out="$root/out"
mkdir -p "$out"
vmk="$build/tools/vmk/vmk"
summary="$out/summary.txt"
{
  echo "== registered components"
  "$vmk" components
} | tee "$summary"
echo "summary written to $summary"
