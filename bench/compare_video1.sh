#!/bin/bash
# Decoding speed of the Video 1 decompressor against ffmpeg on the same
# movie, in one run, printing the ratio ours / peer (below 1: we are
# faster), and each Video 1 benchmark's time as a multiple of copying the
# pixels it writes (x_memcpy). ffmpeg encodes 60 frames of its moving test
# pattern at 640 x 480 (key and inter frames as its encoder chooses; the
# copy of a frame's whole picture is the ceiling of each frame); both
# decoders draw 5-5-5 pixels, and the last frame of each must come out the
# same (bit 15, which is not colour, aside). ffmpeg runs single-threaded as
# a whole process into its null output; its figure is the wall time of
# decoding the movie looped 10 times less that of decoding it once
# (start-up), per 60 frames, best of several. Ours is the best of several
# runs of vmk_bench decoding the frames (extracted from the movie).
# Usage: bench/compare_video1.sh [BUILD_DIR]   (default: the repository's build-test)
# Needs: ffmpeg (with ffprobe), python3; hyperfine if present.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/compare_support.sh"
compare_begin "${1:-}" ffmpeg ffprobe python3
ninja -C "$build" vmk_bench > /dev/null

loops=10
"${ffmpeg_in[@]}" -f lavfi -i "testsrc2=s=640x480:r=30" -frames:v 60 -c:v msvideo1 -y "$work/clip.avi"
extract_packets "$work/clip.avi" "$work/frames"

VIDEO1_BENCH_FRAMES="$work/frames" VIDEO1_BENCH_LAST="$work/ours.raw" "$build/bench/vmk_bench" \
  --benchmark_filter='Video1DecodeClip|Video1DecodeFrame/' --benchmark_repetitions=9 --benchmark_format=json \
  > "$work/ours.json"
# The first frame (a key frame, every block coded) alone.
mkdir "$work/key"
cp "$work/frames/000.bin" "$work/key/"
VIDEO1_BENCH_FRAMES="$work/key" "$build/bench/vmk_bench" --benchmark_filter='Video1DecodeClip' \
  --benchmark_repetitions=9 --benchmark_format=json > "$work/key.json"
"${ffmpeg_in[@]}" -i "$work/clip.avi" -vf 'select=eq(n\,59)' -f rawvideo -pix_fmt rgb555be -y "$work/peer.raw"
python3 - "$work/ours.raw" "$work/peer.raw" <<'PY' || { echo "compare_video1.sh: the last frames differ" >&2; exit 1; }
import sys
ours, peer = (bytearray(open(p, "rb").read()) for p in sys.argv[1:3])
for picture in (ours, peer):
    picture[0::2] = bytes(b & 0x7F for b in picture[0::2])   # bit 15 (high byte first) is not colour
sys.exit(0 if ours == peer else 1)
PY

long=$(best_of "${ffmpeg_in[@]}" -stream_loop $((loops - 1)) -i "$work/clip.avi" -f null -)
short=$(best_of "${ffmpeg_in[@]}" -i "$work/clip.avi" -f null -)

python3 - "$loops" "$work/ours.json" "$long" "$short" "$work/key.json" <<'PY'
import json, sys
loops, path = int(sys.argv[1]), sys.argv[2]
long, short = map(float, sys.argv[3:5])
runs = [b for b in json.load(open(path))["benchmarks"] if b.get("run_type") == "iteration"]
key = [b for b in json.load(open(sys.argv[5]))["benchmarks"] if b.get("run_type") == "iteration"]
def best(name, runs=runs):
    mine = [b for b in runs if b["run_name"] == name]
    fastest = min(mine, key=lambda b: b["real_time"])
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[fastest["time_unit"]]
    return fastest["real_time"] * scale, min(b["x_memcpy"] for b in mine)
ours, clip_copies = best("Video1DecodeClip")
peer = (long - short) / (loops - 1) * 1000.0
print("Video 1, 60 frames of 640 x 480 (ffmpeg's encoder, moving test pattern), milliseconds (lower is faster)")
print(f"  ours {ours:7.2f}   ffmpeg {peer:7.2f}   ratio {ours / peer:5.2f}")
print("Time as a multiple of copying the pixels written (x_memcpy, best of several)")
print(f"  the movie's frames                         {clip_copies:6.2f}")
print(f"  the movie's key frame alone                {best('Video1DecodeClip', key)[1]:6.2f}")
for name, what in (("Video1DecodeFrame/inter:0", "made-up key frame, random block kinds"),
                   ("Video1DecodeFrame/inter:1", "made-up inter frame, random block kinds")):
    print(f"  {what:42s} {best(name)[1]:6.2f}")
PY
