// Animation decoding of a whole movie's frames in order, key and difference
// frames alike, through the framework's decompression path into a 32-bit
// destination. The frames come from ANIMATION_BENCH_FRAMES (a directory of
// NNN.bin files, as bench/compare_animation.sh extracts them from a movie
// another encoder made) at ANIMATION_BENCH_WIDTH x ANIMATION_BENCH_HEIGHT
// (default 640 x 480); the depth is the benchmark's argument (24 or 32).
// With ANIMATION_BENCH_LAST set, the last frame's pixels (ARGB, top row
// first) are written to that path, so that the comparison can check that
// both decoders drew the same picture.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/frame_files.h"
#include "host/codec_driver.h"
#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/memory.h"

extern "C" ComponentResult RLE_CDComponentDispatch(ComponentParameters* params, void* storage);

namespace {

int EnvironmentNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::atoi(text) : fallback;
}

void AnimationSequence(benchmark::State& state) {
    const std::vector<std::vector<uint8_t>> frames =
        benchframes::FramesNamedBy(state, "ANIMATION_BENCH_FRAMES", "bench/compare_animation.sh");
    if (frames.empty()) return;
    const int width = EnvironmentNumber("ANIMATION_BENCH_WIDTH", 640);
    const int height = EnvironmentNumber("ANIMATION_BENCH_HEIGHT", 480);

    host::RegisterStandInComponents();
    host::ComponentRegistration r;
    r.description = {FourCharCode("imdc"), FourCharCode("rle "), FourCharCode("vlmk"), 0, 0};
    r.name = "Animation decompressor";
    r.entry = &RLE_CDComponentDispatch;
    const Component component = host::RegisterComponent(r);

    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    PixelMapRecord map{};
    map.baseAddress = pixels.data();
    map.rowBytes = width * 4;
    map.bounds = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    map.pixelSize = 32;
    map.pixelFormat = 32;
    ImageFormatRecord record{};
    record.recordSize = kImageFormatRecordSize;
    record.codecType = FourCharCode("rle ");
    record.width = static_cast<int16_t>(width);
    record.height = static_cast<int16_t>(height);
    record.frameCount = 1;
    record.depth = static_cast<int16_t>(state.range(0));
    record.colorTableId = -1;
    Handle description = nullptr;
    HandleFromBytes(&record, &description, sizeof record);
    {
        host::DecompressSequence sequence;
        if (sequence.Begin(description, map) != noErr) state.SkipWithError("no sequence");
        for (auto _ : state) {
            for (const std::vector<uint8_t>& frame : frames) {
                if (sequence.DecompressFrame(frame.data(), static_cast<uint32_t>(frame.size())) != noErr) {
                    state.SkipWithError("decode failed");
                    break;
                }
            }
            benchmark::DoNotOptimize(pixels.data());
            benchmark::ClobberMemory();
        }
    }
    if (const char* last = std::getenv("ANIMATION_BENCH_LAST"); last != nullptr && *last != 0) {
        benchframes::WriteFile(std::string(last) + "." + std::to_string(state.range(0)), pixels);
    }
    HandleFree(description);
    host::UnregisterComponent(component);
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames.size()) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(AnimationSequence)->ArgName("depth")->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
