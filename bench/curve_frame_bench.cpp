// Whole vector frames at 640 x 480 through the Curve codec component, the
// base decompressor and the framework's driver, in frames per second:
// fills, strokes, gradients and colour transforms, each anti-aliased or not.
#include <benchmark/benchmark.h>

#include <cmath>
#include <tuple>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/codec_driver.h"
#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/image_codec.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

// Composes a frame of 24 stars as a run of typed atoms and times a decompress sequence that draws
// it again and again into one 32-bit buffer. FrameWriter appends the atoms, and Frame puts the
// settings for the chosen kind ahead of the color and path pairs. The benchmark builds the frame,
// image description and destination first, begins the sequence once, and times only
// DecompressFrame. The sequence must end before the description is freed.
constexpr int kWidth = 640, kHeight = 480;
constexpr OSType kPathType = FourCharCode("path");

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
int32_t Fx(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }

// Collects a frame in bytes. The methods return the writer so that calls can be chained, and End
// has to come last. Taking the type as an array of five characters makes the compiler reject a
// literal that is not four characters long.
struct FrameWriter {
    std::vector<uint8_t> bytes;
    FrameWriter& Atom(const char (&type)[5], const std::vector<uint8_t>& data) {
        // The size counts the eight header bytes and the data but not the padding: five data bytes
        // give a size of 13, followed by three zeros so that the next atom starts on a multiple of
        // four.
        Put32(bytes, static_cast<uint32_t>(8 + data.size()));
        Put32(bytes, FourCharCode(type));
        bytes.insert(bytes.end(), data.begin(), data.end());
        while (bytes.size() % 4) bytes.push_back(0);
        return *this;
    }
    FrameWriter& Word(const char (&type)[5], uint32_t v) {
        std::vector<uint8_t> d;
        Put32(d, v);
        return Atom(type, d);
    }
    FrameWriter& Color(uint16_t a, uint16_t r, uint16_t g, uint16_t b) {
        std::vector<uint8_t> d;
        for (uint16_t v : {a, r, g, b}) Put16(d, v);
        return Atom("argb", d);
    }
    // A star of n points around (cx, cy), every other point off the curve
    // when curved.
    FrameWriter& Star(double cx, double cy, double r, int n, bool curved) {
        std::vector<uint8_t> d;
        Put32(d, 1);
        // A star of n points has 2n path points, since an inner one at 0.45 of the radius follows
        // each tip.
        const int points = 2 * n;
        Put32(d, static_cast<uint32_t>(points));
        for (int w = 0; w < (points + 31) / 32; ++w) {
            uint32_t word = 0;
            for (int k = 0; k < 32 && w * 32 + k < points; ++k) {
                // Odd points are the inner ones, so the tips stay on the curve. A curved star with
                // n = 7 has 14 points and the single word 0x55540000.
                if (curved && (w * 32 + k) % 2 == 1) word |= 0x80000000u >> k;
            }
            Put32(d, word);
        }
        for (int i = 0; i < points; ++i) {
            const double a = i * M_PI / n;
            const double radius = i % 2 ? r * 0.45 : r;
            Put32(d, static_cast<uint32_t>(Fx(cx + radius * std::cos(a))));
            Put32(d, static_cast<uint32_t>(Fx(cy + radius * std::sin(a))));
        }
        return Atom("path", d);
    }
    FrameWriter& End() {
        // The closing atom has a size of 0, not 8, so it cannot go through Atom.
        Put32(bytes, 0);
        Put32(bytes, FourCharCode("zero"));
        return *this;
    }
};

std::vector<uint8_t> TransferBlock() {
    std::vector<uint8_t> d;
    Put32(d, 3);   // HSV working space
    Put32(d, 0);
    Put32(d, 0);
    for (int m = 0; m < 3; ++m) {
        // Read as five rows of four, the ones fall on entries 0, 5, 10 and 15: an identity matrix
        // with a fifth row of zeros.
        for (int i = 0; i < 20; ++i) Put32(d, (i % 5 == 0 && i < 20) ? 0x10000 : 0);
    }
    Put32(d, 0);
    // Each of the four records is 2 + 7 * 2 = 16 bytes, which makes the whole block 12 + 240 + 4 +
    // 64 = 320.
    for (int k = 0; k < 4; ++k) {
        d.push_back(3);   // weighted blend
        d.push_back(0);
        for (uint16_t v : {0, 65535, 0, 65535, 0, 65535, 40000}) Put16(d, v);
    }
    return d;
}

enum Kind { kFills, kStrokes, kGradients, kTransforms };

std::vector<uint8_t> Frame(Kind kind, bool antiAlias) {
    FrameWriter f;
    f.Word("anti", antiAlias ? 1 : 0);
    // The width is in 16.16 fixed point, so 6 << 16 is 6.0, as 200 << 16 is 200.0 for the radius
    // below.
    if (kind == kStrokes) f.Word("fill", 2).Word("pent", 6 << 16).Word("join", 1);
    if (kind == kGradients) {
        std::vector<uint8_t> ramp;
        for (auto [a, r, g, b, at] : std::vector<std::tuple<uint16_t, uint16_t, uint16_t, uint16_t, double>>{
                 {0xFFFF, 0xFFFF, 0, 0, 0}, {0xFFFF, 0, 0xFFFF, 0, 0.5}, {0xFFFF, 0, 0, 0xFFFF, 1}}) {
            for (uint16_t v : {a, r, g, b}) Put16(ramp, v);
            Put32(ramp, static_cast<uint32_t>(Fx(at)));
        }
        f.Word("grdt", 1).Word("radi", 200 << 16).Atom("grad", ramp);
    }
    if (kind == kTransforms) f.Atom("xfer", TransferBlock());
    for (int i = 0; i < 24; ++i) {
        // The largest i is 23, so red reaches 62100 and green falls to 3435; both stay within 16
        // bits.
        f.Color(0xFFFF, static_cast<uint16_t>(i * 2700), static_cast<uint16_t>(65535 - i * 2700), 0x8000);
        // Six columns by four rows, with centers from (60, 70) to (580, 400). At 104 apart and 70
        // in radius, neighbours in a row can overlap, and the right column reaches x = 650, past
        // the frame's edge, so clipping is part of the work.
        f.Star(60 + (i % 6) * 104, 70 + (i / 6) * 110, 70, 7 + i % 5, i % 2 == 1);
    }
    return f.End().bytes;
}

void BM_CurveFrame640x480(benchmark::State& state) {
    // The static runs registration once in the process and keeps its result, so after a failure
    // each combination of arguments reports the error.
    static const bool registered = testsupport::RegisterLibraryComponents() == 0;
    if (!registered) {
        state.SkipWithError("registration failed");
        return;
    }
    const Kind kind = static_cast<Kind>(state.range(0));
    const bool antiAlias = state.range(1) != 0;
    const std::vector<uint8_t> frame = Frame(kind, antiAlias);
    ImageFormatRecord desc{};
    desc.recordSize = kImageFormatRecordSize;
    desc.codecType = kPathType;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.depth = 32;
    desc.dataSize = static_cast<uint32_t>(frame.size());
    Handle description = nullptr;
    HandleFromBytes(&desc, &description, sizeof desc);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * 4 * kHeight, 0xFF);
    PixelMapRecord map{};
    map.baseAddress = pixels.data();
    map.rowBytes = kWidth * 4;
    map.bounds = {0, 0, kHeight, kWidth};
    map.pixelSize = 32;
    map.pixelFormat = 32;
    host::DecompressSequence sequence;
    if (sequence.Begin(description, map) != noErr) {
        state.SkipWithError("the sequence did not begin");
        HandleFree(description);
        return;
    }
    for (auto _ : state) {
        if (sequence.DecompressFrame(frame.data(), static_cast<uint32_t>(frame.size())) != noErr) {
            state.SkipWithError("a frame failed");
            // SkipWithError does not leave a range-based loop by itself.
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations());   // frames
    sequence.End();
    HandleFree(description);
}
BENCHMARK(BM_CurveFrame640x480)
    ->ArgNames({"kind", "aa"})
    ->ArgsProduct({{kFills, kStrokes, kGradients, kTransforms}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
