// Fill rate of the vector renderer per destination format, on edge-heavy
// paths and with gradients, in pixels per second (items = pixels covered
// by the drawing's bounds). bench/compare_curve.sh runs the same shapes
// through rsvg-convert (cairo) for the peer figure.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/vector/curve_render.h"
#include "platform/image_codec.h"

namespace {

// Encodes a square, a circle and a star as one-contour paths and times how fast CurveRenderPath
// fills them in a 512 x 512 buffer. Path writes the contour count, the point count, the off-curve
// bits and the coordinates as 32-bit words, most significant byte first. Each benchmark hands a
// path, a destination format and perhaps a color ramp to Render, which sets up one record and
// reuses it for the whole timed loop.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
// 16.16 fixed point, rounded to nearest: 1.5 becomes 98304. The magnitude of v must stay below
// 32768 to fit.
Fixed Fx(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }

// One contour; off-curve flags per point.
std::vector<uint8_t> Path(const std::vector<std::pair<double, double>>& points, const std::vector<bool>& off) {
    std::vector<uint8_t> out;
    Put32(out, 1);
    const size_t n = points.size();
    Put32(out, static_cast<uint32_t>(n));
    // One bit a point, rounded up to whole words: 4 points take one word, the circle's 128 take
    // four and the star's 2000 take 63.
    for (size_t w = 0; w < (n + 31) / 32; ++w) {
        uint32_t word = 0;
        for (size_t k = 0; k < 32 && w * 32 + k < n; ++k) {
            // The first point has the top bit, so point 1 is 0x40000000. An empty list means that
            // each point is on the curve.
            if (!off.empty() && off[w * 32 + k]) word |= 0x80000000u >> k;
        }
        Put32(out, word);
    }
    for (const auto& p : points) {
        Put32(out, static_cast<uint32_t>(Fx(p.first)));
        Put32(out, static_cast<uint32_t>(Fx(p.second)));
    }
    return out;
}

constexpr int kSize = 512;

// The shapes, also written by compare_curve.sh: a full square, a circle of
// 64 quadratics, a 2000-point star.
std::vector<uint8_t> Square() { return Path({{0, 0}, {kSize, 0}, {kSize, kSize}, {0, kSize}}, {}); }
std::vector<uint8_t> Circle() {
    std::vector<std::pair<double, double>> p;
    std::vector<bool> off;
    const int n = 64;
    // A control point at r / cos(pi / n) is where the tangents of its two neighbours meet, so the
    // segments join smoothly. Here that is 255 * 1.0012, about 255.3, still inside the half width
    // of 256.
    const double r = kSize / 2.0 - 1, c = kSize / 2.0, k = 1.0 / std::cos(M_PI / n);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        const double b = a + M_PI / n;
        p.push_back({c + r * std::cos(a), c + r * std::sin(a)});
        off.push_back(false);
        p.push_back({c + r * k * std::cos(b), c + r * k * std::sin(b)});
        off.push_back(true);
    }
    return Path(p, off);
}
std::vector<uint8_t> Star() {
    std::vector<std::pair<double, double>> p;
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        // Radii alternate between 128 and 255, giving 1000 long thin spikes and many edges on a
        // scan line.
        const double r = (i % 2) ? kSize / 2.0 - 1 : kSize / 4.0;
        p.push_back({kSize / 2.0 + r * std::cos(a), kSize / 2.0 + r * std::sin(a)});
    }
    return Path(p, {});
}

struct Target {
    uint32_t format;
    uint32_t size;
};

void Render(benchmark::State& state, const std::vector<uint8_t>& path, Target target, bool aa, int fill,
            const std::vector<uint8_t>& ramp, uint32_t gradientType) {
    // Rows are rounded up to four bytes: 512 pixels take 64 bytes at 1 bit and 1024 at 16 bits.
    const uint32_t rowBytes = (kSize * target.size + 31) / 32 * 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * kSize, 0);
    // Twelve bytes come before 16384 four-byte entries, with the entry count stored at offset 8 in
    // the machine's own byte order. The fill value makes each entry 0x01010101.
    std::vector<uint8_t> translation(12 + 4 * 16384, 1);
    const uint32_t entries = 16384;
    std::memcpy(translation.data() + 8, &entries, 4);
    RenderWorkBuffer* buffer = CurveEnsureRenderBuffer(nullptr, path.data(), path.size(), fill);
    const RectRecord rect{0, 0, kSize, kSize};
    const CurveRenderLimits limits{path.size(), static_cast<uint32_t>(ramp.size()), nullptr};
    PathRenderRecord r{};
    r.workBuffer = buffer;
    r.path = path.data();
    r.fillType = fill;
    // Colors for the smaller depths repeat one pattern across 32 bits: 0x1234 twice, or 0x05 four
    // times.
    r.color = target.size == 32 ? 0xFF336699u : (target.size == 16 ? 0x1234'1234u : 0x05050505u);
    r.antiAlias = aa;
    r.gradientType = gradientType;
    r.ramp = ramp.empty() ? nullptr : ramp.data();
    // One field serves both gradients: a radius of 256 for type 1, otherwise 30 as the angle.
    r.angleOrRadius = gradientType == 1 ? Fx(kSize / 2.0) : Fx(30);
    r.centerX = r.centerY = Fx(kSize / 2.0);
    r.baseAddress = pixels.data();
    r.destinationRect = &rect;
    r.rowBytes = rowBytes;
    r.pixelSize = target.size;
    r.pixelFormat = target.format;
    r.translationTable = translation.data();
    for (auto _ : state) {
        CurveRenderPath(&r, limits);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSize} * kSize);
    CurveFreeRenderBuffer(buffer);
}

// The benchmarks' arguments index this table and kTargetNames alike, so the two must keep the same
// order and length.
const Target kTargets[] = {{32, 32}, {kPixelFormatBGRA, 32}, {16, 16}, {kPixelFormatL565, 16}, {8, 8}, {1, 1}};
const char* const kTargetNames[] = {"32", "BGRA", "16", "L565", "8", "1"};

void BM_CurveFillSquare(benchmark::State& state) {
    Render(state, Square(), kTargets[state.range(0)], state.range(1) != 0, 3, {}, 0);
    state.SetLabel(kTargetNames[state.range(0)]);
}
BENCHMARK(BM_CurveFillSquare)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}});

void BM_CurveFillCircle(benchmark::State& state) {
    Render(state, Circle(), kTargets[state.range(0)], state.range(1) != 0, 4, {}, 0);
    state.SetLabel(kTargetNames[state.range(0)]);
}
BENCHMARK(BM_CurveFillCircle)->ArgsProduct({{0, 2, 4}, {0, 1}});

void BM_CurveStar2000(benchmark::State& state) {
    Render(state, Star(), kTargets[0], state.range(0) != 0, static_cast<int>(state.range(1)), {}, 0);
}
BENCHMARK(BM_CurveStar2000)->ArgsProduct({{0, 1}, {3, 4}});

std::vector<uint8_t> Ramp() {
    std::vector<uint8_t> out;
    // Each stop is four 16-bit components, alpha first, and a fixed-point position, 12 bytes in
    // all: opaque red at 0 and opaque blue at 1.0.
    const uint16_t e[2][4] = {{65535, 65535, 0, 0}, {65535, 0, 0, 65535}};
    for (int i = 0; i < 2; ++i) {
        for (uint16_t v : e[i]) {
            out.push_back(static_cast<uint8_t>(v >> 8));
            out.push_back(static_cast<uint8_t>(v));
        }
        Put32(out, i ? 0x10000u : 0u);
    }
    return out;
}

void BM_CurveGradient(benchmark::State& state) {
    Render(state, Square(), kTargets[state.range(1)], false, 3, Ramp(), static_cast<uint32_t>(state.range(0)));
    state.SetLabel(state.range(0) ? "radial" : "linear");
}
BENCHMARK(BM_CurveGradient)->ArgsProduct({{0, 1}, {0, 2}});

}  // namespace
