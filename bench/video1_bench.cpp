// Video 1 decoding of 640 x 480 16-bit frames, in megapixels a second: the
// decoder alone (beside a copy of its destination, and as a multiple of it,
// x_memcpy), and whole frames through the framework's decompression
// path (base decompressor and band protocol included).
//
// The frames are made here from a fixed seed: a key frame of one-, two- and
// eight-colour blocks in the proportions an encoder gives a detailed
// picture (4 : 4 : 2), and an inter frame whose blocks are coded like that
// and skipped in turns, in runs of 1 to 40 blocks. Video1DecodeClip decodes
// the frames of a movie another encoder made, in order, from
// VIDEO1_BENCH_FRAMES (NNN.bin files; bench/compare_video1.sh makes them
// from a natural-looking moving test pattern), its x_memcpy against copying
// every frame's whole picture; with VIDEO1_BENCH_LAST set, the last frame's
// pixels (5-5-5 big-endian, top row first) are written there.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/copy_ceiling.h"
#include "bench/frame_files.h"
#include "codecs/raster/video1_decode.h"
#include "host/codec_driver.h"
#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kBlocks = kWidth / 4 * kHeight / 4;

void PutWord(std::vector<uint8_t>& out, uint16_t w) {
    out.push_back(uint8_t(w));
    out.push_back(uint8_t(w >> 8));
}

uint16_t Colour(std::mt19937& random) { return uint16_t(random() & 0x7FFF); }

// One coded block: one colour, two colours or eight colours.
void PutBlock(std::vector<uint8_t>& out, std::mt19937& random) {
    const uint32_t kind = random() % 10;
    if (kind < 4) {
        PutWord(out, uint16_t(0x8000 | (random() & 0x03FF)));   // 0x80-0x83: one colour
    } else if (kind < 8) {
        PutWord(out, uint16_t(random() & 0x7FFF));
        PutWord(out, Colour(random));
        PutWord(out, Colour(random));
    } else {
        PutWord(out, uint16_t(random() & 0x7FFF));
        PutWord(out, uint16_t(0x8000 | Colour(random)));
        for (int i = 0; i < 7; ++i) PutWord(out, Colour(random));
    }
}

std::vector<uint8_t> MakeFrame(bool inter) {
    std::mt19937 random(inter ? 2 : 1);
    std::vector<uint8_t> out;
    bool skipping = false;
    for (int done = 0; done < kBlocks; skipping = inter && !skipping) {
        const int run = std::min<int>(1 + int(random() % 40), kBlocks - done);
        if (skipping) {
            PutWord(out, uint16_t(0x8400 + run));
        } else {
            for (int i = 0; i < run; ++i) PutBlock(out, random);
        }
        done += run;
    }
    return out;
}

void SetRate(benchmark::State& state) {
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void Video1DecodeFrame(benchmark::State& state) {
    const std::vector<uint8_t> data = MakeFrame(state.range(0) != 0);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 2);
    const MSVideo1Frame frame{pixels.data(), kWidth * 2, data.data(), uint32_t(data.size()), kWidth, kHeight};
    benchcopy::RunAgainstCopy(state, pixels.size(), [&] {
        if (MSVideo1Decode16(frame) != noErr) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    });
    SetRate(state);
}
BENCHMARK(Video1DecodeFrame)->ArgName("inter")->Arg(0)->Arg(1);

void Video1DecodeClip(benchmark::State& state) {
    const std::vector<std::vector<uint8_t>> frames =
        benchframes::FramesNamedBy(state, "VIDEO1_BENCH_FRAMES", "bench/compare_video1.sh");
    if (frames.empty()) return;
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 2);
    benchcopy::RunAgainstCopy(state, pixels.size(), [&] {
        for (const std::vector<uint8_t>& data : frames) {
            const MSVideo1Frame frame{pixels.data(), kWidth * 2, data.data(), uint32_t(data.size()), kWidth, kHeight};
            if (MSVideo1Decode16(frame) != noErr) state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }, frames.size());
    if (const char* last = std::getenv("VIDEO1_BENCH_LAST"); last != nullptr && *last != 0) {
        benchframes::WriteFile(last, pixels);
    }
    state.counters["frames"] = double(frames.size());
    state.counters["Mpixel/s"] = benchmark::Counter(double(kWidth) * kHeight * double(frames.size()) *
                                                        double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(Video1DecodeClip)->Unit(benchmark::kMicrosecond);

// The ceiling of Video1DecodeFrame: a copy of its 16-bit destination.
void Video1DecodeFrameCopyCeiling(benchmark::State& state) {
    benchcopy::CopyBytes(state, size_t(kWidth) * kHeight * 2);
    SetRate(state);
}
BENCHMARK(Video1DecodeFrameCopyCeiling);

void Video1DecompressSequence(benchmark::State& state) {
    const Component component = testsupport::RegisterLibraryComponent(FourCharCode("imdc"), FourCharCode("msvc"));
    if (component == Component::None) {
        state.SkipWithError("the component could not be registered");
        return;
    }

    const std::vector<uint8_t> data = MakeFrame(state.range(0) != 0);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 2);
    PixelMapRecord map{};
    map.baseAddress = pixels.data();
    map.rowBytes = kWidth * 2;
    map.bounds = {0, 0, kHeight, kWidth};
    map.pixelSize = 16;
    map.pixelFormat = 16;
    ImageFormatRecord record{};
    record.recordSize = kImageFormatRecordSize;
    record.codecType = FourCharCode("msvc");
    record.width = kWidth;
    record.height = kHeight;
    record.frameCount = 1;
    record.depth = 16;
    record.colorTableId = -1;
    Handle description = nullptr;
    HandleFromBytes(&record, &description, sizeof record);
    {
        host::DecompressSequence sequence;
        if (sequence.Begin(description, map) != noErr) state.SkipWithError("no sequence");
        for (auto _ : state) {
            if (sequence.DecompressFrame(data.data(), uint32_t(data.size())) != noErr) {
                state.SkipWithError("decode failed");
                break;
            }
            benchmark::ClobberMemory();
        }
    }
    HandleFree(description);
    host::UnregisterComponent(component);
    SetRate(state);
}
BENCHMARK(Video1DecompressSequence)->ArgName("inter")->Arg(0)->Arg(1);

}  // namespace
