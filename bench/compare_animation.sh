#!/bin/bash
# Decoding speed of the Animation decompressor against ffmpeg on the same
# movies, in one run, printing the ratio ours / peer (below 1: we are
# faster). ffmpeg encodes 60 frames of 640 x 480 at 24 and 32 bits (key and
# difference frames as its encoder chooses) of two contents: its moving test
# pattern, and the same under strong noise that changes every pixel of
# every frame. Both decoders draw every frame into a 32-bit ARGB
# destination (ffmpeg converting its 24-bit output, into its null output,
# so that no file writing is timed); the last frame of each must come out
# the same. ffmpeg's time in its own pixel format is shown beside.
# ffmpeg runs single-threaded as a whole process; its figure is the wall
# time of decoding the movie looped 10 times less that of decoding it once
# (start-up), per 60 frames, best of several. Ours is the best of several
# runs of vmk_bench decoding the frames (extracted from the movie) through
# the framework's decompression path.
# Usage: bench/compare_animation.sh [BUILD_DIR]   (default: the repository's build-test)
# Needs: ffmpeg (with ffprobe), python3; hyperfine if present.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/compare_support.sh"
compare_begin "${1:-}" ffmpeg ffprobe python3
ninja -C "$build" vmk_bench > /dev/null

loops=10
declare -A sources=(
  [pattern]="testsrc2=s=640x480:r=30"
  [noise]="testsrc2=s=640x480:r=30,noise=alls=40:allf=t"
)
results=()
for content in pattern noise; do
  for depth in 24 32; do
    name="$content-$depth"
    format=rgb24
    [ "$depth" = 32 ] && format=argb
    "${ffmpeg_in[@]}" -f lavfi -i "${sources[$content]}" -frames:v 60 -c:v qtrle -pix_fmt "$format" -y "$work/$name.mov"
    extract_packets "$work/$name.mov" "$work/$name"

    ANIMATION_BENCH_FRAMES="$work/$name" ANIMATION_BENCH_LAST="$work/$name.ours" "$build/bench/vmk_bench" \
      --benchmark_filter="AnimationSequence/depth:$depth\$" --benchmark_repetitions=9 --benchmark_format=json \
      > "$work/$name.json"
    "${ffmpeg_in[@]}" -i "$work/$name.mov" -vf 'select=eq(n\,59)' -f rawvideo -pix_fmt argb -y "$work/$name.peer"
    cmp -s "$work/$name.ours.$depth" "$work/$name.peer" ||
      { echo "compare_animation.sh: $name: the last frames differ" >&2; exit 1; }

    long=$(best_of "${ffmpeg_in[@]}" -stream_loop $((loops - 1)) -i "$work/$name.mov" -pix_fmt argb -f null -)
    short=$(best_of "${ffmpeg_in[@]}" -i "$work/$name.mov" -pix_fmt argb -f null -)
    native_long=$(best_of "${ffmpeg_in[@]}" -stream_loop $((loops - 1)) -i "$work/$name.mov" -f null -)
    native_short=$(best_of "${ffmpeg_in[@]}" -i "$work/$name.mov" -f null -)
    results+=("$name" "$work/$name.json" "$long" "$short" "$native_long" "$native_short")
  done
done

python3 - "$loops" "${results[@]}" <<'PY'
import json, sys
loops = int(sys.argv[1])
rest = sys.argv[2:]
print("Animation, 60 frames of 640 x 480 into 32-bit ARGB, milliseconds per 60 frames (lower is faster)")
for i in range(0, len(rest), 6):
    name, path = rest[i], rest[i + 1]
    long, short, native_long, native_short = map(float, rest[i + 2:i + 6])
    ours = min(b["real_time"] for b in json.load(open(path))["benchmarks"] if b.get("run_type") == "iteration")
    peer = (long - short) / (loops - 1) * 1000.0
    native = (native_long - native_short) / (loops - 1) * 1000.0
    print(f"  {name:10s} ours {ours:7.2f}   ffmpeg into argb {peer:7.2f}   ratio {ours / peer:5.2f}"
          f"   (ffmpeg in its own format, no conversion: {native:7.2f}, ratio {ours / native:5.2f})")
PY
