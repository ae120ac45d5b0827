// Animation decoding at 640 x 480: each decompress loop over a key frame of
// literals (noise) and of runs (flat stretches), in megapixels per second,
// beside the rate of copying a destination of the same size with memcpy in
// the same run, the ceiling a decoder that writes every pixel can reach
// (x_memcpy: each loop's time as a multiple of that copy).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "bench/copy_ceiling.h"
#include "codecs/raster/animation/animation_frame.h"
#include "codecs/raster/animation/animation_instance.h"
#include "host/base_codec.h"
#include "host/codec_driver.h"
#include "host/component_registry.h"
#include "host/imaging_hooks.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

constexpr int16_t kWidth = 640;
constexpr int16_t kHeight = 480;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

void RegisterCodec() { testsupport::RequireLibraryComponents(); }

enum class Content { Literals, Runs };

int16_t SourcePixelSize(int16_t depth) { return depth == 24 ? int16_t{32} : depth; }

// A key frame of the picture, compressed by the codec itself (once per
// depth and content).
const std::vector<uint8_t>& KeyFrame(int16_t depth, Content content) {
    static std::map<std::pair<int16_t, Content>, std::vector<uint8_t>> frames;
    auto found = frames.find({depth, content});
    if (found != frames.end()) return found->second;
    RegisterCodec();
    const int16_t pixelSize = SourcePixelSize(depth);
    const uint32_t rowBytes = static_cast<uint32_t>((kWidth * pixelSize + 31) / 32 * 4);
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * kHeight);
    uint32_t state = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (uint32_t i = 0; i < rowBytes; ++i) {
            state = state * 1664525u + 1013904223u;
            // Runs: stretches of 24 bytes of one value a line.
            pixels[static_cast<size_t>(y) * rowBytes + i] =
                content == Content::Literals ? static_cast<uint8_t>(state >> 24) : static_cast<uint8_t>((i / 24) * 37 + y);
        }
    }
    PixelMapRecord map{};
    map.baseAddress = pixels.data();
    map.rowBytes = rowBytes;
    map.bounds = {0, 0, kHeight, kWidth};
    map.pixelSize = pixelSize;
    Handle table = nullptr;
    if (depth <= 8) host::NewDefaultColorTable(depth, &table);
    host::CompressOptions options;
    options.codecType = FourCharCode("rle ");
    options.depth = depth;
    options.colorTable = table;
    host::CompressedFrame frame;
    host::CompressImage(map, options, &frame);
    ColorTableFree(table);
    return frames[{depth, content}] = frame.data;
}

// Decodes the frame with the loop the codec selects for the destination.
void Decode(benchmark::State& state, int16_t depth, PixelFormat format, int16_t pixelSize, uint16_t mode,
            uint16_t flags, Content content) {
    const std::vector<uint8_t>& frame = KeyFrame(depth, content);
    const RleLoop* loop = RleSelectDecoder(mode, format, depth, flags);
    if (loop == nullptr || frame.size() < 14) {
        state.SkipWithError("no loop or no frame");
        return;
    }
    const int scale = loop->doubles ? 2 : 1;
    const uint32_t rowBytes = static_cast<uint32_t>((kWidth * scale * pixelSize + 31) / 32 * 4);
    std::vector<uint8_t> destination(static_cast<size_t>(rowBytes) * kHeight * scale);
    RleInstance in{};
    RleFillConstantTables(&in);
    in.width = kWidth;
    in.height = kHeight;
    in.depth = depth;
    in.unitsPerLine = static_cast<int16_t>(RleUnitsPerLine(kWidth, depth));
    in.pixels = destination.data();
    in.rowBytes = static_cast<int32_t>(rowBytes);
    in.lineWidthBits = static_cast<uint32_t>(kWidth * scale * pixelSize);
    in.flags = flags;
    // The tables the loops index; their contents do not change the speed.
    in.translation = HandleAllocClear(12 + 16384 * 4);
    const size_t header = LoadBigEndian16(frame.data() + 4) == 8 ? 14 : 6;
    const size_t written = static_cast<size_t>(kWidth) * scale * kHeight * scale * pixelSize / 8;
    benchcopy::RunAgainstCopy(state, written, [&] {
        in.startLine = 0;
        in.lineCount = kHeight;
        const uint8_t* cursor = frame.data() + header;
        loop->run(&in, &cursor, static_cast<uint32_t>(frame.size() - header), 0);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    });
    HandleFree(in.translation);
    state.counters["Mpixel/s"] = benchmark::Counter(kMegapixels * scale * scale, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}

// The ceiling: copying a destination of the same size.
void CopyDestination(benchmark::State& state, int16_t pixelSize) {
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * pixelSize / 8;
    // The two blocks start at different offsets within a page, so that the
    // copy does not stall on addresses that alias.
    std::vector<uint8_t> from(bytes + 4096, 1), to(bytes + 4096);
    for (auto _ : state) {
        std::memcpy(to.data() + 64, from.data() + 2048 + 64, bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

struct Pair {
    const char* name;
    int16_t depth;
    PixelFormat format;
    int16_t pixelSize;
    uint16_t mode;
    uint16_t flags;
};

const Pair kPairs[] = {
    {"1_into_1", 1, 1, 1, 0, 0},
    {"2_into_2", 2, 2, 2, 0, 0},
    {"4_into_4", 4, 4, 4, 0, 0},
    {"8_into_8", 8, 8, 8, 0, 0},
    {"8_into_8_translated", 8, 8, 8, 0, kRleFlagTranslate},
    {"8_into_16", 8, 16, 16, 0, 0},
    {"8_into_32", 8, 32, 32, 0, 0},
    {"16_into_16", 16, 16, 16, 0, 0},
    {"16_into_L565", 16, kPixelFormatL565, 16, 0, 0},
    {"16_into_32", 16, 32, 32, 0, 0},
    {"16_into_BGRA", 16, kPixelFormatBGRA, 32, 0, 0},
    {"16_into_32_doubled", 16, 32, 32, 0, kRleFlagDoubled},
    {"16_into_8", 16, 8, 8, 0, 0},
    {"16_into_8_dithered", 16, 8, 8, 0, kRleFlagDither},
    {"24_into_16", 24, 16, 16, 0, 0},
    {"24_into_L565", 24, kPixelFormatL565, 16, 0, 0},
    {"24_into_32", 24, 32, 32, 0, 0},
    {"24_into_RGBA", 24, kPixelFormatRGBA, 32, 0, 0},
    {"24_into_8_dithered", 24, 8, 8, 0, kRleFlagDither},
    {"32_into_32", 32, 32, 32, 0, 0},
    {"32_into_BGRA", 32, kPixelFormatBGRA, 32, 0, 0},
    {"32_into_32_alpha", 32, 32, 32, kTransferAlpha, 0},
    {"32_into_L565_alpha", 32, kPixelFormatL565, 16, kTransferAlpha, 0},
};

const int kRegistered = [] {
    for (int16_t pixelSize : {1, 2, 4, 8, 16, 32}) {
        benchmark::RegisterBenchmark(("animation/memcpy_ceiling/" + std::to_string(pixelSize) + "bit").c_str(),
                                     [pixelSize](benchmark::State& s) { CopyDestination(s, pixelSize); });
    }
    for (const Pair& p : kPairs) {
        for (Content content : {Content::Literals, Content::Runs}) {
            const std::string name = std::string("animation/decode/") + p.name +
                                     (content == Content::Literals ? "/literals" : "/runs");
            benchmark::RegisterBenchmark(name.c_str(), [p, content](benchmark::State& s) {
                Decode(s, p.depth, p.format, p.pixelSize, p.mode, p.flags, content);
            });
        }
    }
    return 0;
}();

}  // namespace
