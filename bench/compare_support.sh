# Shared by the bench/compare_*.sh scripts (sourced, not run).

# compare_begin BUILD_DIR TOOL...: installs the peer tools, configures the
# build directory (the repository's build-test when BUILD_DIR is empty)
# when it has no build yet, and checks that each TOOL is there; sets
# `build`, and `work`, a scratch directory removed on exit.
compare_begin() {
  local root script
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  script=$(basename "$0")
  "$root/scripts/setup.sh" bench
  build=${1:-$root/build-test}
  shift
  [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  local tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null || { echo "$script: $tool is missing" >&2; exit 1; }
  done
}

# ffmpeg as the comparisons run it: one thread, no prompts, errors only.
ffmpeg_in=(ffmpeg -hide_banner -nostdin -loglevel error -threads 1 -filter_threads 1)

# best_of COMMAND...: the shortest wall time in seconds of several runs of a
# whole command, its output discarded; through hyperfine when installed.
best_of() {
  if command -v hyperfine > /dev/null; then
    local json
    json=$(mktemp)
    hyperfine --style none -N --warmup 2 --runs "${BEST_OF_RUNS:-9}" --export-json "$json" \
      "$(printf '%q ' "$@")" > /dev/null 2>&1
    python3 -c 'import json, sys; print("%.6f" % min(json.load(open(sys.argv[1]))["results"][0]["times"]))' "$json"
    rm -f "$json"
    return
  fi
  python3 - "$@" <<'PY'
import os, subprocess, sys, time
best = None
for _ in range(int(os.environ.get("BEST_OF_RUNS", "9"))):
    start = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(f"{best:.6f}")
PY
}

# extract_packets MOVIE DIRECTORY: each video packet of the movie, in
# order, as DIRECTORY/NNN.bin (what the sequence benchmarks decode).
extract_packets() {
  mkdir -p "$2"
  ffprobe -v error -select_streams v -show_entries packet=size,pos -of csv=p=0 "$1" |
    python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
for i, line in enumerate(sys.stdin):
    size, pos = map(int, line.strip().split(",")[:2])
    open("%s/%03d.bin" % (sys.argv[2], i), "wb").write(data[pos:pos + size])
' "$1" "$2"
}
