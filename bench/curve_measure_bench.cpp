// Path measurement on a path of 100 quadratic segments (a wave of off-curve
// points): the whole length, and the point and tangent at a distance as the
// path tweener asks for it once a run, in calls per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/byte_order.h"

#include "codecs/vector/curve_measure.h"

namespace {

void Append(std::vector<uint8_t>& out, uint32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    StoreBigEndian32(out.data() + at, v);
}

// One open contour: on-curve points at every even x, controls between them
// alternately above and below.
std::vector<uint8_t> Wave(int segments) {
    const uint32_t n = static_cast<uint32_t>(2 * segments + 1);
    std::vector<uint8_t> path;
    Append(path, 1);
    Append(path, n);
    std::vector<uint32_t> words((n + 31) / 32, 0);
    for (uint32_t i = 1; i < n; i += 2) words[i / 32] |= 0x80000000u >> (i % 32);
    for (uint32_t w : words) Append(path, w);
    for (uint32_t i = 0; i < n; ++i) {
        const double y = (i % 2 == 0) ? 0 : ((i / 2) % 2 ? -20 : 20);
        Append(path, static_cast<uint32_t>(static_cast<int32_t>(i * 5 * 65536)));
        Append(path, static_cast<uint32_t>(static_cast<int32_t>(std::lround(y * 65536))));
    }
    return path;
}

void BM_CurvePathLength(benchmark::State& state) {
    const std::vector<uint8_t> path = Wave(100);
    PathLengthRecord out{};
    for (auto _ : state) {
        PathMeasureLength(path.data(), path.size(), 0, &out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurvePathLength);

void BM_CurvePathPointAtLength(benchmark::State& state) {
    const std::vector<uint8_t> path = Wave(100);
    PathLengthRecord whole{};
    PathMeasureLength(path.data(), path.size(), 0, &whole);
    FixedPointRecord point{};
    FixedPointRecord tangent{};
    int step = 0;
    for (auto _ : state) {
        const Fixed distance = static_cast<Fixed>(int64_t{whole.length} * (step++ % 97) / 97);
        PathPointAtLength(path.data(), path.size(), 0, distance, &point, &tangent);
        benchmark::DoNotOptimize(point);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurvePathPointAtLength);

}  // namespace
