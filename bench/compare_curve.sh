#!/bin/bash
# Fill rate of the vector renderer against cairo (through rsvg-convert) on
# the shapes of bench/curve_bench.cpp, 512 x 512, in megapixels per second.
# rsvg-convert's figure includes its start-up and the PNG encoding, so its
# start-up cost is measured on an empty drawing and taken out.
# Usage: bench/compare_curve.sh [BUILD_DIR]   (default: build-curve beside the repo)
# Needs: rsvg-convert (librsvg2-bin), python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/../scripts/setup.sh" bench
build=${1:-$here/../build-test}
[ -f "$build/build.ninja" ] || cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v rsvg-convert > /dev/null || { echo "compare_curve.sh: rsvg-convert is missing (librsvg2-bin)" >&2; exit 1; }

ninja -C "$build" vmk_bench > /dev/null
"$build/bench/vmk_bench" --benchmark_filter='BM_Curve' --benchmark_format=json > "$work/ours.json"

python3 - "$work" <<'PY'
import json, math, subprocess, sys, time
work = sys.argv[1]
S = 512
REPEAT = 40
def svg(name, d, rule="nonzero", crisp=False, fill="#336699", defs=""):
    rendering = ' shape-rendering="crispEdges"' if crisp else ''
    # The shape drawn REPEAT times, so that drawing outweighs start-up.
    body = f'<path d="{d}" fill="{fill}" fill-rule="{rule}"{rendering}/>' * REPEAT if d else ''
    open(f"{work}/{name}.svg", "w").write(
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{S}" height="{S}">{defs}{body}</svg>')
square = f"M0 0 L{S} 0 L{S} {S} L0 {S} Z"
n = 64; r = S / 2 - 1; c = S / 2; k = 1 / math.cos(math.pi / n)
circle = f"M{c + r} {c}"
for i in range(n):
    b = 2 * math.pi * i / n + math.pi / n; a2 = 2 * math.pi * (i + 1) / n
    circle += f" Q{c + r * k * math.cos(b)} {c + r * k * math.sin(b)} {c + r * math.cos(a2)} {c + r * math.sin(a2)}"
circle += " Z"
star = ""
for i in range(2000):
    a = 2 * math.pi * i / 2000; rr = (S / 2 - 1) if i % 2 else S / 4
    star += ("M" if i == 0 else " L") + f"{S / 2 + rr * math.cos(a)} {S / 2 + rr * math.sin(a)}"
star += " Z"
grad = '<defs><linearGradient id="g"><stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></linearGradient></defs>'
svg("empty", "")
for aa in (0, 1):
    svg(f"square{aa}", square, crisp=not aa)
    svg(f"circle{aa}", circle, crisp=not aa)
    svg(f"star{aa}", star, crisp=not aa)
svg("gradient", square, fill="url(#g)", defs=grad)
def best(name, runs=15):
    t = None
    for _ in range(runs):
        s = time.perf_counter()
        subprocess.run(["rsvg-convert", "-o", f"{work}/out.png", f"{work}/{name}.svg"], check=True)
        e = time.perf_counter() - s
        t = e if t is None else min(t, e)
    return t
base = best("empty")
ours = {b["name"]: b for b in json.load(open(f"{work}/ours.json"))["benchmarks"]}
def mpx(name):
    b = ours[name]
    return b["items_per_second"] / 1e6
rows = [
    ("square 32-bit", "BM_CurveFillSquare/0/0", "BM_CurveFillSquare/0/1", "square"),
    ("circle 32-bit", "BM_CurveFillCircle/0/0", "BM_CurveFillCircle/0/1", "circle"),
    ("star 2000 pts 32-bit", "BM_CurveStar2000/0/4", "BM_CurveStar2000/1/4", "star"),
]
print(f"{'shape':24} {'ours no-AA':>11} {'ours AA':>9} {'cairo no-AA':>12} {'cairo AA':>9}  (Mpx/s)")
for label, plain, aa, svgname in rows:
    c0 = REPEAT * S * S / max(best(f"{svgname}0") - base, 1e-6) / 1e6
    c1 = REPEAT * S * S / max(best(f"{svgname}1") - base, 1e-6) / 1e6
    print(f"{label:24} {mpx(plain):11.1f} {mpx(aa):9.1f} {c0:12.1f} {c1:9.1f}")
g = REPEAT * S * S / max(best("gradient") - base, 1e-6) / 1e6
print(f"{'linear gradient 32-bit':24} {mpx('BM_CurveGradient/0/0'):11.1f} {'':>9} {g:12.1f}")
print("per format (square, no-AA / AA):")
for i, name in enumerate(["32", "BGRA", "16", "L565", "8", "1"]):
    print(f"  {name:6} {mpx(f'BM_CurveFillSquare/{i}/0'):9.1f} {mpx(f'BM_CurveFillSquare/{i}/1'):9.1f}")
PY
