// The memory-copy ceiling of a raster decoder: copying as many bytes as it
// writes, with memcpy, in the same run. A decoder benchmark run through
// RunAgainstCopy reports its time as a multiple of that copy in the counter
// "x_memcpy" (1: as fast as a copy of its output).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace benchcopy {

// Seconds of one memcpy of `bytes`: the mean over copies for a twentieth
// of a second (after one to warm the caches), the same kind of figure as a
// benchmark's mean time, so that load on the machine weighs on both alike.
// The two blocks start at different offsets within a page so that the copy
// does not stall on addresses that alias.
inline double CopySeconds(size_t bytes) {
    std::vector<uint8_t> from(bytes + 4096, 1), to(bytes + 4096);
    std::memcpy(to.data() + 64, from.data() + 2048 + 64, bytes);
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    long copies = 0;
    do {
        std::memcpy(to.data() + 64, from.data() + 2048 + 64, bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        ++copies;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < 0.05);
    return seconds / double(copies);
}

// Runs body() once an iteration and sets "x_memcpy": its mean time over the
// time of copying outputBytes, `copies` times (a body that draws several
// frames into one picture: each copy as warm in the caches as its frame).
template <class Body>
void RunAgainstCopy(benchmark::State& state, size_t outputBytes, Body&& body, size_t copies = 1) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0) {
        state.counters["x_memcpy"] =
            seconds / double(state.iterations()) / (double(copies) * CopySeconds(outputBytes));
    }
}

// The ceiling itself as a benchmark of its own, beside a decoder's.
inline void CopyBytes(benchmark::State& state, size_t bytes) {
    std::vector<uint8_t> from(bytes + 4096, 1), to(bytes + 4096);
    for (auto _ : state) {
        std::memcpy(to.data() + 64, from.data() + 2048 + 64, bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

}  // namespace benchcopy
