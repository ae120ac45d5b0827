#!/bin/bash
# Rebuilds data/writer/: the hand-built streams of writer_scenarios.cpp and
# their float decodes by an independent decoder (mpg123; ffmpeg for the
# streams listed in FFMPEG_REFERENCE, where mpg123 gives no finite output).
# Both decoders are run and their agreement printed.
# Usage: make_writer_references.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
out=$here/data/writer
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
FFMPEG_REFERENCE=" mpeg1-intensity-large-positions "
mkdir -p "$out"
ninja -C "$build" mpeg_make_writer_streams > /dev/null
"$build/tests/mpeg/mpeg_make_writer_streams" "$out"
for mp3 in "$out"/*.mp3; do
  name=$(basename "$mp3" .mp3)
  ffmpeg -hide_banner -loglevel error -y -c:a mp3float -i "$mp3" -f f32le "$tmp/$name.ffmpeg.f32"
  mpg123 -q --no-gapless -e f32 -s "$mp3" > "$tmp/$name.mpg123.f32" 2> /dev/null || true
  if [[ "$FFMPEG_REFERENCE" == *" $name "* ]]; then
    cp "$tmp/$name.ffmpeg.f32" "$out/$name.f32"
  else
    cp "$tmp/$name.mpg123.f32" "$out/$name.f32"
  fi
  python3 - "$tmp/$name.ffmpeg.f32" "$tmp/$name.mpg123.f32" "$name" <<'PY'
import array, sys
a = array.array('f', open(sys.argv[1], 'rb').read())
b = array.array('f', open(sys.argv[2], 'rb').read())
n = min(len(a), len(b))
worst = max((abs(a[i] - b[i]) for i in range(n)), default=0.0)
print(f"{sys.argv[3]}: ffmpeg {len(a)} samples, mpg123 {len(b)} samples, max difference {worst:.3g}")
PY
done
