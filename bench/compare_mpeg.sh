#!/bin/bash
# Decoding speed of the MPEG audio decoder against mpg123 and ffmpeg on the
# same 60-second stereo 44.1 kHz stream at 192 kbit/s, made here with sox and
# lame, in one run, printing the ratio ours / peer (below 1: we are faster).
# Every decoder runs single-threaded and writes 16-bit samples. Each figure
# is the best of several runs: the peers as whole processes (through
# hyperfine when it is installed) less the same for a 1-second stream, which
# takes out their start-up; ours through vmk_bench, which decodes the stream
# in-process the way the decompressor component does. A second table times
# whole processes as a user runs them, start-up and file writing included:
# `vmk decode-audio` against mpg123, each writing raw 16-bit samples to a
# file in the same directory.
# Usage: bench/compare_mpeg.sh [BUILD_DIR]   (default: the repository's build-test)
# Needs: sox, lame, mpg123, ffmpeg, python3; hyperfine if present.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/compare_support.sh"
compare_begin "${1:-}" sox lame mpg123 ffmpeg python3

# 60 seconds: pink noise on the left, a swept tone on the right, joint
# stereo at 192 kbit/s without an Info frame.
sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth 60 pinknoise sine 100-8000 gain -8
lame --quiet -t -b 192 -m j "$work/in.wav" "$work/stream.mp3"
# A one-second stream measures each tool's start-up cost.
sox -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 1 pinknoise sine 440 gain -8
lame --quiet -t -b 192 -m j "$work/short.wav" "$work/short.mp3"

ninja -C "$build" vmk_bench vmk velamark > /dev/null
MPEG_BENCH_STREAM="$work/stream.mp3" "$build/bench/vmk_bench" --benchmark_filter='BM_MpegDecode' \
  --benchmark_repetitions=9 --benchmark_format=json > "$work/ours.json"

mpg123_cmd=(mpg123 -q --no-gapless -e s16 -s)
mpg123_generic=(mpg123 -q --no-gapless --cpu generic -e s16 -s)
ffmpeg_cmd=(ffmpeg -hide_banner -nostdin -loglevel error -threads 1 -filter_threads 1 -y -c:a mp3float -i)

m_long=$(best_of "${mpg123_cmd[@]}" "$work/stream.mp3")
m_short=$(best_of "${mpg123_cmd[@]}" "$work/short.mp3")
g_long=$(best_of "${mpg123_generic[@]}" "$work/stream.mp3")
g_short=$(best_of "${mpg123_generic[@]}" "$work/short.mp3")
f_long=$(best_of "${ffmpeg_cmd[@]}" "$work/stream.mp3" -f s16le /dev/null)
f_short=$(best_of "${ffmpeg_cmd[@]}" "$work/short.mp3" -f s16le /dev/null)
vmk_cmd=(env "VMK_LIBRARY=$build/libvelamark.so" "$build/tools/vmk/vmk" decode-audio --quiet)
v_whole=$(best_of "${vmk_cmd[@]}" "$work/stream.mp3" -o "$work/ours.raw")
m_whole=$(best_of "${mpg123_cmd[@]}" -O "$work/peer.raw" "$work/stream.mp3")

python3 - "$work/ours.json" "$m_long" "$m_short" "$g_long" "$g_short" "$f_long" "$f_short" "$v_whole" "$m_whole" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
ours = {}
for b in data["benchmarks"]:
    if b.get("run_type") == "iteration":
        seconds = b["real_time"] / 1000.0   # ms -> s
        ours[b["run_name"]] = min(seconds, ours.get(b["run_name"], seconds))
m_long, m_short, g_long, g_short, f_long, f_short = map(float, sys.argv[2:8])
# Decoding time of the 59 seconds of audio more than the start-up stream.
peers = {
    "mpg123 (default CPU path)": (m_long - m_short) * 60.0 / 59.0,
    "mpg123 --cpu generic (plain C)": (g_long - g_short) * 60.0 / 59.0,
    "ffmpeg mp3float, 1 thread": (f_long - f_short) * 60.0 / 59.0,
}
int16 = ours["BM_MpegDecodeInt16"]
print("60 s stereo 44.1 kHz, 192 kbit/s joint stereo, 16-bit output")
print(f"  ours (16-bit):  {int16 * 1000:8.2f} ms  ({60.0 / int16:7.1f} x real time)")
print(f"  ours (float):   {ours['BM_MpegDecodeFloat'] * 1000:8.2f} ms")
for name, seconds in peers.items():
    print(f"  {name:30s} {seconds * 1000:8.2f} ms  ratio ours/peer {int16 / seconds:5.2f}")
print("  (peer times: whole-command wall time, best of several, less the same for a 1-second stream)")
v_whole, m_whole = map(float, sys.argv[8:10])
print("Whole processes writing the samples to a file, wall time, best of several")
print(f"  vmk decode-audio {v_whole * 1000:8.2f} ms   mpg123 {m_whole * 1000:8.2f} ms   ratio ours/peer {v_whole / m_whole:5.2f}")
PY
