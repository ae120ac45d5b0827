#!/bin/bash
# Decoding speed of the MPEG audio decoder against mpg123 and ffmpeg on the
# same 30-second stereo 44.1 kHz stream, made here with sox and lame.
# Every decoder runs single-threaded and writes 16-bit samples.
# Usage: bench/compare_mpeg.sh [BUILD_DIR]   (default: the repository's build-test)
# Needs: sox, lame, mpg123, ffmpeg, python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/../scripts/setup.sh" bench
build=${1:-$here/../build-test}
[ -f "$build/build.ninja" ] || cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in sox lame mpg123 ffmpeg python3; do
  command -v "$tool" > /dev/null || { echo "compare_mpeg.sh: $tool is missing" >&2; exit 1; }
done

# 30 seconds: pink noise on the left, a swept tone on the right, joint
# stereo at 128 kbit/s without an Info frame.
sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth 30 pinknoise sine 100-8000 gain -8
lame --quiet -t -b 128 -m j "$work/in.wav" "$work/stream.mp3"
# A one-second stream measures each tool's start-up cost.
sox -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 1 pinknoise sine 440 gain -8
lame --quiet -t -b 128 -m j "$work/short.wav" "$work/short.mp3"

ninja -C "$build" vmk_bench > /dev/null
MPEG_BENCH_STREAM="$work/stream.mp3" "$build/bench/vmk_bench" --benchmark_filter='BM_MpegDecode' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json > "$work/ours.json"

# Best of several runs, wall time in seconds.
best_of() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
best = None
for _ in range(7):
    start = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(f"{best:.6f}")
PY
}

mpg123_cmd=(mpg123 -q --no-gapless -e s16 -s)
mpg123_generic=(mpg123 -q --no-gapless --cpu generic -e s16 -s)
ffmpeg_cmd=(ffmpeg -hide_banner -loglevel error -threads 1 -filter_threads 1 -y -c:a mp3float -i)

m_long=$(best_of "${mpg123_cmd[@]}" "$work/stream.mp3")
m_short=$(best_of "${mpg123_cmd[@]}" "$work/short.mp3")
g_long=$(best_of "${mpg123_generic[@]}" "$work/stream.mp3")
g_short=$(best_of "${mpg123_generic[@]}" "$work/short.mp3")
f_long=$(best_of "${ffmpeg_cmd[@]}" "$work/stream.mp3" -f s16le /dev/null)
f_short=$(best_of "${ffmpeg_cmd[@]}" "$work/short.mp3" -f s16le /dev/null)

python3 - "$work/ours.json" "$m_long" "$m_short" "$g_long" "$g_short" "$f_long" "$f_short" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
ours = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        ours[b["run_name"]] = b["real_time"] / 1000.0   # ms -> s
m_long, m_short, g_long, g_short, f_long, f_short = map(float, sys.argv[2:8])
# Decoding time of 29 seconds of audio more than the start-up stream.
peers = {
    "mpg123 (default CPU path)": (m_long - m_short) * 30.0 / 29.0,
    "mpg123 --cpu generic (plain C)": (g_long - g_short) * 30.0 / 29.0,
    "ffmpeg mp3float, 1 thread": (f_long - f_short) * 30.0 / 29.0,
}
int16 = ours["BM_MpegDecodeInt16"]
print(f"30 s stereo 44.1 kHz, 128 kbit/s joint stereo, 16-bit output")
print(f"  ours (16-bit):  {int16 * 1000:8.2f} ms  ({30.0 / int16:7.1f} x real time)")
print(f"  ours (float):   {ours['BM_MpegDecodeFloat'] * 1000:8.2f} ms")
for name, seconds in peers.items():
    print(f"  {name:28s} {seconds * 1000:8.2f} ms  ratio ours/peer {int16 / seconds:5.2f}")
print("  (peer times: whole-command wall time, best of 7, less the same for a 1-second stream)")
PY
