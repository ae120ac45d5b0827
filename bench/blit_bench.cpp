// The Blit decompressor's drawing of whole 640 x 480 frames, each kind of
// work into the destination it serves, in megapixels a second and as a
// multiple of copying the destination's bytes (x_memcpy), beside that copy.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/copy_ceiling.h"
#include "codecs/raster/blit_draw.h"
#include "platform/imaging.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Work {
    const char* name;
    BlitWork work;
    PixelFormat format;
    int32_t destinationBytes;   // per pixel
    int32_t sourceBytes;        // per pixel
};

const Work kWorks[] = {
    {"copy_32", BlitWork::Copy, kPixelDepth32, 4, 4},
    {"translate_into_L565", BlitWork::Translate16, kPixelFormatL565, 2, 1},
    {"translate_into_16", BlitWork::Translate16, kPixelDepth16, 2, 1},
    {"translate_into_32", BlitWork::Translate32, kPixelDepth32, 4, 1},
    {"translate_into_BGRA", BlitWork::Translate32, kPixelFormatBGRA, 4, 1},
    {"BGRA_into_24BG", BlitWork::BgraTo24, FourCharCode("24BG"), 3, 4},
    {"overlay_8", BlitWork::Overlay, kPixelDepth8, 1, 1},
    {"fill_32", BlitWork::Fill, kPixelDepth32, 4, 0},
};

void DrawFrames(benchmark::State& state, const Work& w) {
    const size_t pixels = size_t(kWidth) * kHeight;
    // A fill has no source bytes, yet the buffer still gets one byte a pixel; the drawing is then
    // handed a null source instead.
    std::vector<uint8_t> source(pixels * size_t(w.sourceBytes > 0 ? w.sourceBytes : 1));
    std::vector<uint8_t> back(pixels), table(256 * 4), destination(pixels * size_t(w.destinationBytes));
    // A fixed seed gives every run the same bytes. The top byte of the state is used because the
    // low bits of such a generator repeat after short periods.
    uint32_t x = 12345;
    for (auto* bytes : {&source, &back, &table}) {
        for (uint8_t& b : *bytes) {
            x = x * 1664525u + 1013904223u;
            b = uint8_t(x >> 24);
        }
    }
    // An overlay that shows the frame through about half its pixels.
    for (uint8_t& b : back) b = b < 128 ? 0 : b;
    BlitDrawing d{};
    d.destination = destination.data();
    // Rows are packed without padding, for example 640 * 3 = 1920 bytes for 24BG, so the
    // destination's size is exactly what a frame covers.
    d.destinationRowBytes = uint32_t(kWidth * w.destinationBytes);
    d.destinationBytesPerPixel = w.destinationBytes;
    d.destinationFormat = w.format;
    d.source = w.sourceBytes > 0 ? source.data() : nullptr;
    d.sourceRowBytes = uint32_t(kWidth * w.sourceBytes);
    d.back = back.data();
    d.backRowBytes = kWidth;
    d.width = kWidth;
    d.height = kHeight;
    d.translation = table.data();
    d.fillPattern[0] = 0xFF, d.fillPattern[1] = 0x12, d.fillPattern[2] = 0x34, d.fillPattern[3] = 0x56;
    // The period is in bytes, so the pattern repeats with each 32-bit pixel of the fill.
    d.fillPeriod = 4;
    d.work = w.work;
    // The copy it is measured against has the destination's size, not the source's: 1228800 bytes
    // for a 32-bit frame, even where the source has one byte a pixel.
    benchcopy::RunAgainstCopy(state, destination.size(), [&] {
        BlitDrawWholeFrame(d);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    });
    state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The initializer registers the benchmarks as a side effect; the 0 it returns only gives the
// constant a value.
const int kRegistered = [] {
    for (const Work& w : kWorks) {
        // Capturing by reference works because kWorks has static storage and outlives the
        // registration, when the benchmark is run.
        benchmark::RegisterBenchmark((std::string("blit/draw/") + w.name).c_str(),
                                     [&w](benchmark::State& s) { DrawFrames(s, w); });
    }
    for (int bytes : {1, 2, 3, 4}) {
        benchmark::RegisterBenchmark(("blit/memcpy_ceiling/" + std::to_string(8 * bytes) + "bit").c_str(),
                                     [bytes](benchmark::State& s) {
                                         // The loop variable is gone by the time this runs, so it
                                         // is captured by value. Sizes 1 to 4 cover each
                                         // destination pixel size in kWorks.
                                         benchcopy::CopyBytes(s, size_t(kWidth) * kHeight * size_t(bytes));
                                     });
    }
    return 0;
}();

}  // namespace
