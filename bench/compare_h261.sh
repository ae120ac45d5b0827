#!/bin/bash
# Decoding speed of the H.261 decompressor against ffmpeg on the same CIF
# pictures (the fixture tests/h261/data/cif-mandel), in frames per second,
# into 32-bit ARGB and into packed 4:2:2 ('yuvs', which ffmpeg calls yuyv422).
# ffmpeg runs single-threaded; its figure is the wall time of decoding the
# stream looped 500 times less that of decoding it once (start-up), best of 5.
# Usage: bench/compare_h261.sh [BUILD_DIR]   (default: build-h261 beside the repo)
# Needs: ffmpeg, python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/../scripts/setup.sh" bench
build=${1:-$here/../build-test}
[ -f "$build/build.ninja" ] || cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
data="$here/../tests/h261/data/cif-mandel"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in ffmpeg python3; do
  command -v "$tool" > /dev/null || { echo "compare_h261.sh: $tool is missing" >&2; exit 1; }
done
frames=$(ls "$data"/frames/*.bin | wc -l)
loops=500

ninja -C "$build" vmk_bench > /dev/null
H261_BENCH_FRAMES="$data/frames" "$build/bench/vmk_bench" --benchmark_filter='BM_H261Decode' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json > "$work/ours.json"

# Best of five runs, wall time in seconds.
best_of() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
best = None
for _ in range(5):
    start = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(f"{best:.6f}")
PY
}

peer() {   # loop count, pixel format
  best_of ffmpeg -hide_banner -nostdin -loglevel error -threads 1 -filter_threads 1 -stream_loop $(($1 - 1)) \
    -f h261 -i "$data/stream.h261" -f rawvideo -pix_fmt "$2" -y /dev/null
}

results=()
for fmt in argb yuyv422 yuv420p; do
  results+=("$(peer $loops $fmt)" "$(peer 1 $fmt)")
done

python3 - "$work/ours.json" "$frames" "$loops" "${results[@]}" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
frames, loops = int(sys.argv[2]), int(sys.argv[3])
t = list(map(float, sys.argv[4:10]))
ours = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        ours[b["run_name"]] = frames / (b["real_time"] / 1e6)   # us per pass -> frames per second
peer = lambda long, short: frames * (loops - 1) / (long - short)
argb, yuyv, native = peer(t[0], t[1]), peer(t[2], t[3]), peer(t[4], t[5])
print(f"CIF 352 x 288, {frames} pictures, frames per second (higher is faster)")
print(f"  32-bit ARGB:  ours {ours['BM_H261DecodeCifArgb32']:8.0f}   ffmpeg -pix_fmt argb    {argb:8.0f}   ratio {ours['BM_H261DecodeCifArgb32'] / argb:5.2f}")
print(f"  'yuvs':       ours {ours['BM_H261DecodeCifYuvs']:8.0f}   ffmpeg -pix_fmt yuyv422 {yuyv:8.0f}   ratio {ours['BM_H261DecodeCifYuvs'] / yuyv:5.2f}")
print(f"  (ffmpeg's own planar 4:2:0 output, no conversion: {native:8.0f})")
PY
