// Dissolve and Push frames at 640 x 480, in frames a second, played the way
// the framework plays an effect (the transition driver: the effect, effect
// playback, the base decompressor's band protocol and, for Dissolve, the
// blend blitter), in 32-bit and 16-bit 5-6-5 destinations. The peer is one
// copy of a whole frame, the least any effect frame costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "host/component_registry.h"
#include "host/standins.h"
#include "host/transition_driver.h"
#include "tests/support/library_components.h"

namespace {

// Plays a transition between two pseudo-random pictures over and over and reports the frames drawn
// in a second, beside a plain copy of one 32-bit frame. EffectFrames does the work for both
// effects and both destination formats: it begins a TransitionPlayer once, outside the timing, and
// then draws one frame an iteration. The source pictures are 32-bit in each case, so only the
// destination changes with the format.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 30;

void RegisterEffects() { testsupport::RequireLibraryComponents(); }

std::vector<uint8_t> Picture(uint32_t seed) {
    std::vector<uint8_t> p(size_t(kWidth) * kHeight * 4);
    // The xorshift steps below would stay at 0 forever if they started there. The seeds 1 and 2
    // both give a nonzero start and different pictures.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : p) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = uint8_t(x);
    }
    return p;
}

void EffectFrames(benchmark::State& state, OSType effect, PixelFormat format, int pixelSize) {
    RegisterEffects();
    const std::vector<uint8_t> a = Picture(1), b = Picture(2);
    // 2560 bytes for 32-bit pixels and 1280 for 16-bit ones.
    const uint32_t rowBytes = uint32_t(kWidth * pixelSize / 8);
    std::vector<uint8_t> pixels(size_t(rowBytes) * kHeight);
    PixelMapRecord destination{};
    destination.baseAddress = pixels.data();
    destination.rowBytes = rowBytes;
    destination.bounds = {0, 0, kHeight, kWidth};
    destination.pixelSize = int16_t(pixelSize);
    destination.pixelFormat = format;
    host::TransitionPlayer player;
    const host::TransitionPicture from{a.data(), kWidth * 4, kWidth, kHeight}, to{b.data(), kWidth * 4, kWidth, kHeight};
    if (player.Begin(effect, host::MakeTransitionDescription(effect, host::TransitionEdge::Left), from, to, destination,
                     kFrames) != noErr) {
        state.SkipWithError("the effect did not start");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        if (player.DrawFrame(frame) != noErr) {
            state.SkipWithError("a frame failed");
            break;
        }
        // After frame 29 the transition starts again at 0, so the mean covers its early, middle
        // and late frames. An effect's frames need not all cost the same.
        frame = (frame + 1) % kFrames;
        benchmark::DoNotOptimize(pixels.data());
    }
    // kIsRate divides the count by the measured time, so this must follow the loop.
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DissolveFrame32(benchmark::State& state) { EffectFrames(state, host::kDissolveEffectType, 32, 32); }
void BM_DissolveFrameL565(benchmark::State& state) {
    EffectFrames(state, host::kDissolveEffectType, FourCharCode("L565"), 16);
}
void BM_PushFrame32(benchmark::State& state) { EffectFrames(state, host::kPushEffectType, 32, 32); }
void BM_PushFrameL565(benchmark::State& state) { EffectFrames(state, host::kPushEffectType, FourCharCode("L565"), 16); }

void BM_FrameCopy32(benchmark::State& state) {
    const std::vector<uint8_t> a = Picture(1);
    // 640 * 480 * 4 = 1,228,800 bytes, twice what a frame in a 16-bit destination holds.
    std::vector<uint8_t> out(a.size());
    for (auto _ : state) {
        std::memcpy(out.data(), a.data(), a.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DissolveFrame32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DissolveFrameL565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushFrame32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushFrameL565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameCopy32)->Unit(benchmark::kMillisecond);

}  // namespace
