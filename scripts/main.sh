#!/usr/bin/env bash
# The main job: builds the library and the vmk tool, then runs vmk on the
# bundled samples. What it writes goes to out/: pictures (PNG), sound (WAV)
# and summary.txt.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVMK_TESTS=OFF -DVMK_BENCH=OFF >/dev/null
cmake --build "$build" --target vmk velamark
out="$root/out"
samples="$root/samples"
mkdir -p "$out"
vmk="$build/tools/vmk/vmk"
summary="$out/summary.txt"
: > "$summary"
: > "$out/vmk.log"
failed=0

# Runs one vmk command, noting in the summary what it made or that it failed.
sample() {
  local title="$1" made="$2"
  shift 2
  if "$vmk" "$@" >>"$out/vmk.log" 2>&1; then
    echo "ok      $title -> $made" | tee -a "$summary"
  else
    echo "FAILED  $title (see out/vmk.log)" | tee -a "$summary"
    failed=1
  fi
}

{
  echo "== registered components"
  "$vmk" components
  echo
  echo "== samples"
} | tee -a "$summary"

sample "Video 1, 4 frames 64x48, one picture a frame" "out/video1-1.png .. out/video1-4.png" \
  decode -c msvc -s 64x48 -d 16 -f 16 -o "$out/video1-%d.png" "$samples"/video1/*.bin
sample "Video 1, last frame" "out/video1.png" \
  decode -c msvc -s 64x48 -d 16 -f 16 -o "$out/video1.png" "$samples"/video1/*.bin

sample "Animation, 8 frames 40x30 32-bit" "out/animation-1.png .. out/animation-8.png" \
  decode -c 'rle ' -s 40x30 -d 32 -o "$out/animation-%d.png" "$samples"/animation/*.bin
mkdir -p "$out/animation-encoded"
sample "Animation, the decoded pictures compressed again" "out/animation-encoded/001.bin .." \
  encode -c 'rle ' -d 32 -k 4 -o "$out/animation-encoded/%03d.bin" \
  "$out"/animation-{1,2,3,4,5,6,7,8}.png
sample "Animation, the new frames decoded" "out/animation-roundtrip.png" \
  decode -c 'rle ' -s 40x30 -d 32 -o "$out/animation-roundtrip.png" "$out"/animation-encoded/*.bin

sample "H.261, 12 QCIF pictures to 32-bit" "out/h261.png" \
  decode -c h261 -s 176x144 -d 24 -o "$out/h261.png" "$samples"/h261/*.bin
sample "H.261, the same as packed 4:2:2" "out/h261-yuvs.raw" \
  decode -c h261 -s 176x144 -d 24 -f yuvs -o "$out/h261-yuvs.raw" "$samples"/h261/*.bin

mkdir -p "$out/graphics-encoded"
sample "Graphics, six paletted pictures compressed (key frame every 3rd)" "out/graphics-encoded/001.bin .." \
  encode -c smc -d 8 -k 3 -o "$out/graphics-encoded/%03d.bin" "$samples"/graphics/*.png
sample "Graphics, the frames decoded" "out/graphics.png" \
  decode -c smc -s 64x48 -d 8 -f 8 --palette "$samples/graphics/001.png" -o "$out/graphics.png" \
  "$out"/graphics-encoded/*.bin
sample "Graphics, decoded at 2x into 32-bit" "out/graphics-2x.png" \
  decode -c smc -s 64x48 -d 8 --scale 2 --palette "$samples/graphics/001.png" -o "$out/graphics-2x.png" \
  "$out"/graphics-encoded/*.bin

sample "Vector drawing, anti-aliased shapes into 32-bit" "out/curve.png" \
  decode -c path -s 160x96 -d 32 -o "$out/curve.png" "$samples/curve/shapes.vec"
sample "Vector drawing, the same into 16-bit 5-6-5" "out/curve-565.png" \
  decode -c path -s 160x96 -d 32 -f L565 -o "$out/curve-565.png" "$samples/curve/shapes.vec"
sample "MPEG audio, 3 s stereo sweep at 44.1 kHz" "out/sweep.wav" \
  decode-audio "$samples/mpeg-audio/sweep-44k-stereo-cbr128.mp3" -o "$out/sweep.wav"
sample "MPEG audio, 2 s mono tone at 22.05 kHz (MPEG-2)" "out/tone.wav" \
  decode-audio "$samples/mpeg-audio/tone-22k-mono-mpeg2.mp3" -o "$out/tone.wav"
title="MPEG audio file with ID3v2 and ID3v1 tags, imported as a movie"
if "$vmk" import "$samples/mpeg-audio/tagged-xing-44k.mp3" >"$out/tagged-movie.txt" 2>>"$out/vmk.log"; then
  echo "ok      $title -> out/tagged-movie.txt" | tee -a "$summary"
  sed 's/^/          /' "$out/tagged-movie.txt" | tee -a "$summary"
else
  echo "FAILED  $title (see out/vmk.log)" | tee -a "$summary"
  failed=1
fi
sample "MPEG audio file with tags, its movie's sound track converted" "out/tagged.wav" \
  convert --quiet "$samples/mpeg-audio/tagged-xing-44k.mp3" -o "$out/tagged.wav"
title="A page embedding the mono tone, opened as that movie with the page's settings"
if "$vmk" import "$samples/embed/page.html" >"$out/embed-movie.txt" 2>>"$out/vmk.log"; then
  echo "ok      $title -> out/embed-movie.txt" | tee -a "$summary"
  sed 's/^/          /' "$out/embed-movie.txt" | tee -a "$summary"
else
  echo "FAILED  $title (see out/vmk.log)" | tee -a "$summary"
  failed=1
fi
sample "The same page, its movie's sound track converted" "out/embed.wav" \
  convert --quiet "$samples/embed/page.html" -o "$out/embed.wav"

for f in video1-mp3 raw-bgr24-pcm; do
  title="AVI file $f.avi, imported as a movie"
  if "$vmk" import "$samples/avi/$f.avi" >"$out/avi-$f-movie.txt" 2>>"$out/vmk.log"; then
    echo "ok      $title -> out/avi-$f-movie.txt" | tee -a "$summary"
    sed 's/^/          /' "$out/avi-$f-movie.txt" | tee -a "$summary"
  else
    echo "FAILED  $title (see out/vmk.log)" | tee -a "$summary"
    failed=1
  fi
  mkdir -p "$out/avi-$f"
  sample "AVI file $f.avi, its frames and sound converted" "out/avi-$f/0001.png .. out/avi-$f.wav" \
    convert --quiet "$samples/avi/$f.avi" -o "$out/avi-$f/%04d.png" --audio "$out/avi-$f.wav"
done

sample "NVOX music, 24 packets of stereo 44.1 kHz" "out/music.wav" \
  decode-audio -c NVOX --wave "$samples/nvox/music.wave" -o "$out/music.wav" "$samples/nvox/music.nvox"
for f in bgr24 rle8 4bit; do
  sample "BMP file $f.bmp imported" "out/bmp-$f.png" import-image "$samples/bmp/$f.bmp" -o "$out/bmp-$f.png"
done

sample "Dissolve between two 96x64 pictures, 8 frames" "out/dissolve-01.png .. out/dissolve-08.png" \
  transition -e dissolve --from "$samples/effects/a.png" --to "$samples/effects/b.png" --frames 8 \
  -o "$out/dissolve-%02d.png"
sample "Push from the left between the same pictures, 8 frames in 16-bit 5-6-5" "out/push-01.png .. out/push-08.png" \
  transition -e push --from-edge left --from "$samples/effects/a.png" --to "$samples/effects/b.png" --frames 8 \
  -f L565 -o "$out/push-%02d.png"
sample "Sprite track, a key frame and three override samples adding up, 5 times" \
  "out/sprites-01.png .. out/sprites-05.png" \
  sprites "$samples/sprite/key.atoms" "$samples/sprite/roll.atoms" "$samples/sprite/restack.atoms" \
  "$samples/sprite/further.atoms" --size 64x48 --times 0,150,250,350,50 --format 4 -o "$out/sprites-%02d.png"
# Tween values, printed by vmk into a text file of their own and copied into the summary.
tween_sample() {
  local title="$1" made="$2"
  shift 2
  if "$vmk" "$@" >"$made" 2>>"$out/vmk.log"; then
    echo "ok      $title -> ${made#$root/}" | tee -a "$summary"
    sed 's/^/          /' "$made" >>"$summary"
  else
    echo "FAILED  $title (see out/vmk.log)" | tee -a "$summary"
    failed=1
  fi
}
tween_sample "Sprite track clicked: a button over a panel, the events and actions of each click" \
  "$out/sprite-clicks.txt" \
  sprites "$samples/sprite/button.atoms" --size 32x24 --times 0 --click 14,10@0 --click 2,2@0 \
  -o "$out/sprite-button.png"
# A sprite showing a BMP file by reference; the track variables it sets go to the text file.
tween_sample "Sprite track showing a BMP by reference (out/sprites-ref-01.png, -02.png), its variables" \
  "$out/sprites-ref.txt" \
  sprites "$samples/sprite-ref/key.atoms" "$samples/sprite-ref/slide.atoms" --size 48x32 --times 0,150 \
  -o "$out/sprites-ref-%02d.png"
tween_sample "List tween, four Fixed values, 5 positions" "$out/tween-list.txt" \
  tween -k list -d "$samples/tween/list.atoms" --steps 5
tween_sample "Multi-matrix tween, a move then a whole turn, 5 positions" "$out/tween-matrix.txt" \
  tween -k matrix -d "$samples/tween/matrix.atoms" --steps 5
tween_sample "Path tween, an arch and a line, as a point at 5 positions" "$out/tween-path-point.txt" \
  tween -k path --subtype vzfp -d "$samples/tween/path.atoms" --steps 5
tween_sample "Path tween, the same path turning with its tangent" "$out/tween-path-turning.txt" \
  tween -k path --subtype vzmr -d "$samples/tween/path.atoms" --steps 3
tween_sample "Path tween, the same path read as y of x" "$out/tween-path-graph.txt" \
  tween -k path --subtype vzxy -d "$samples/tween/path.atoms" --steps 5
tween_sample "Polygon tween, a square leaning back, 3 positions" "$out/tween-polygon.txt" \
  tween -k polygon -d "$samples/tween/polygon.atoms" --steps 3
tween_sample "Spin tween, a quarter turn then 1.5 turns more, 5 positions" "$out/tween-spin.txt" \
  tween -k spin -d "$samples/tween/spin.atoms" --steps 5
tween_sample "Tween track of two 1-second samples (matrix, point, colour, path) played into a receiving track, 5 times" \
  "$out/tween-track.txt" \
  tween-track "$samples/tween-track/moves-1.atoms" "$samples/tween-track/moves-2.atoms" --duration 1000 --steps 5
# Sprite track properties and script messages: the answers are printed.
tween_sample "Sprite track with its hit-test mode set as a property and sprite 2 moved by a script message" \
  "$out/sprites-scripted.txt" \
  sprites "$samples/sprite/key.atoms" --size 64x48 --times 0 -o "$out/sprites-scripted.png" \
  --property sprt/hmod=1 --message 2:area/loc:ZXpt=4,4 --message 2:area/rect

echo "summary written to $summary"
exit $failed
