// BMP drawing of 1920 x 1080 pictures, in megapixels a second: 24-bit rows
// (beside a copy of their destination, and as a multiple of it, x_memcpy)
// and RLE8, by the decoders alone, through the BMP decompressor's requests
// (from memory and through a data-load procedure), and whole files through
// the graphics importer into a 32-bit destination.
//
// The pictures are made here from a fixed seed. The RLE8 data is what an
// encoder gives a picture of flat areas and detail: runs of 1 to 24 pixels
// and absolute runs of 3 to 12, in turns, row by row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench/copy_ceiling.h"
#include "codecs/raster/bmp_decode.h"
#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/graphics_import.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

// Builds random 24-bit rows and valid RLE8 data, then times drawing them at three depths: direct
// decoder calls, band requests to an opened component, and draws by an importer holding a complete
// file in memory. The same two builders feed each depth, so the differences between figures come
// from the layers and not from the pictures. Building data, opening components and preparing stay
// outside the timed loops. After its loop each benchmark calls SetRate, which needs the final
// iteration count.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::vector<uint8_t> Rows24() {
    std::mt19937 random(1);
    // At this width a row is 1920 * 3 = 5760 bytes, already a multiple of four, so BMP's row
    // alignment adds no padding.
    std::vector<uint8_t> data(size_t(bmp::BmpRowBytes(kWidth, 24)) * kHeight);
    for (uint8_t& b : data) b = uint8_t(random());
    return data;
}

std::vector<uint8_t> Rle8() {
    std::mt19937 random(2);
    std::vector<uint8_t> out;
    for (int row = 0; row < kHeight; ++row) {
        int x = 0;
        bool absolute = false;
        while (x < kWidth) {
            const int left = kWidth - x;
            // After a zero byte the counts 0, 1 and 2 are RLE8 escape codes, so an absolute run
            // needs at least three pixels. With one or two pixels left in the row, the branch
            // below writes an encoded run instead, even when an absolute run is due.
            if (absolute && left >= 3) {
                const int n = std::min(left, 3 + int(random() % 10));
                out.push_back(0);
                out.push_back(uint8_t(n));
                for (int i = 0; i < n; ++i) out.push_back(uint8_t(random()));
                // Absolute runs are padded to an even number of bytes: n = 5 gives 2 + 5 + 1 = 8.
                // Without the pad the next code pair would be read one byte out of step.
                if (n & 1) out.push_back(0);
                x += n;
            } else {
                // The count lies between 1 and 24 and is cut to the rest of the row. It cannot be
                // 0, which would turn the pair into an escape.
                const int n = std::min(left, 1 + int(random() % 24));
                out.push_back(uint8_t(n));
                out.push_back(uint8_t(random()));
                x += n;
            }
            absolute = !absolute;
        }
        // The pair 0 0 ends a row. The last row gets 0 1, end of bitmap, in its place.
        out.push_back(0);
        out.push_back(row + 1 < kHeight ? 0 : 1);
    }
    return out;
}

// One iteration is 1920 * 1080 = 2.0736 megapixels, and kIsRate divides the total by the measured
// time: 100 iterations in half a second show 414.72. Call it after the loop, since the iteration
// count is 0 before the loop starts.
void SetRate(benchmark::State& state) {
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void RegisterOnce() { testsupport::RequireLibraryComponents(); }

// ---- The decoders alone ---------------------------------------------------------

void BmpDecode24(benchmark::State& state) {
    const std::vector<uint8_t> data = Rows24();
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    bmp::BmpImage image{kWidth, kHeight, 24, bmp::BmpRowBytes(kWidth, 24), true, false};
    const bmp::BmpTarget target{pixels.data(), pixels.size(), kWidth * 4, 0, kWidth * 4};
    benchcopy::RunAgainstCopy(state, pixels.size(), [&] {
        // A fresh source for each iteration puts the cursor back on the first byte, whatever the
        // previous decode did to it.
        bmp::BmpSource source;
        source.cursor = const_cast<uint8_t*>(data.data());
        source.start = data.data();
        source.size = uint32_t(data.size());
        source.sizeKnown = true;
        if (bmp::BmpDecodeRows(image, &source, target) != noErr) state.SkipWithError("decode failed");
        // Nothing reads the pixels, so the pointer is made to escape and memory is marked as used;
        // otherwise the compiler could treat the stores as dead.
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    });
    SetRate(state);
}
BENCHMARK(BmpDecode24);

// The ceiling of BmpDecode24: a copy of its 32-bit destination.
void BmpDecode24CopyCeiling(benchmark::State& state) {
    benchcopy::CopyBytes(state, size_t(kWidth) * kHeight * 4);
    SetRate(state);
}
BENCHMARK(BmpDecode24CopyCeiling);

void BmpDecodeRle8(benchmark::State& state) {
    const std::vector<uint8_t> data = Rle8();
    // One byte a pixel: the indices are written as they are, with no color table given, so this
    // destination is a quarter the size of the one in BmpDecode24.
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight);
    bmp::BmpImage image{kWidth, kHeight, 8, bmp::BmpRowBytes(kWidth, 8), true, false};
    const bmp::BmpTarget target{pixels.data(), pixels.size(), kWidth, 0, kWidth};
    for (auto _ : state) {
        bmp::BmpSource source;
        source.cursor = const_cast<uint8_t*>(data.data());
        source.start = data.data();
        source.size = uint32_t(data.size());
        source.sizeKnown = true;
        if (bmp::BmpDecodeRLE8(image, &source, target) != noErr) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    SetRate(state);
}
BENCHMARK(BmpDecodeRle8);

// ---- Through the decompressor's requests ----------------------------------------------

// Gives the bytes where they already are.
OSErr LoadInPlace(uint8_t**, int32_t, uintptr_t) { return 0; }

// Prepare once, then one decompress request a frame; range 1 draws through
// a data-load procedure.
void DecompressFrames(benchmark::State& state, int depth, uint32_t compression, const std::vector<uint8_t>& data) {
    RegisterOnce();
    // 24-bit pictures are drawn to 32-bit pixels, while 8-bit ones keep their depth. The row bytes
    // are thus 1920 * 32 / 8 = 7680 or 1920.
    const int outBits = depth == 24 ? 32 : depth;
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * size_t(outBits / 8));
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = FourCharCode("WRLE");
    r.width = kWidth;
    r.height = kHeight;
    r.frameCount = 1;
    r.depth = int16_t(depth);
    r.colorTableId = -1;
    Handle description = nullptr, extension = nullptr;
    HandleFromBytes(&r, &description, sizeof r);
    // The extension holds the compression as a big-endian 32-bit number, so RLE8 gives 0 0 0 1.
    // Only the low byte is filled, which is enough for the values 0 and 1 used here.
    const uint8_t bytes[4] = {0, 0, 0, uint8_t(compression)};
    HandleFromBytes(bytes, &extension, 4);
    ImageDescAddExtension(description, extension, FourCharCode("bmp "));
    HandleFree(extension);
    ComponentInstance codec = ComponentInstance::None;
    ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("WRLE"), &codec);
    // The request keeps pointers to caps, the description and the pixels, so all three must
    // outlive the last request.
    CodecCapabilityRecord caps{};
    DecompressRequestRecord request{};
    request.imageDescription = description;
    request.capabilities = &caps;
    request.destination.baseAddress = pixels.data();
    request.destination.rowBytes = uint32_t(kWidth * outBits / 8);
    request.destination.bounds = {0, 0, kHeight, kWidth};
    request.destination.pixelSize = int16_t(outBits);
    request.destinationRect = request.destination.bounds;
    if (state.range(0) != 0) request.dataLoadProcRecord = {&LoadInPlace, 0};
    if (ComponentSendRequest(codec, CodecRequestPrepareDecompress, &request) != noErr) state.SkipWithError("prepare failed");
    for (auto _ : state) {
        // The data pointer, byte count and flags are set again for each frame, so a request starts
        // from the whole data even if the last one changed the record. Both band flags together
        // make the picture a single band.
        request.data = const_cast<uint8_t*>(data.data());
        request.bytesAvailable = uint32_t(data.size());
        request.changeFlags = kChangeFirstBand | kChangeLastBand;
        if (ComponentSendRequest(codec, CodecRequestDecompressBand, &request) != noErr) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    ComponentClose(codec);
    HandleFree(description);
    SetRate(state);
}

void BmpDecompress24(benchmark::State& state) { DecompressFrames(state, 24, 0, Rows24()); }
BENCHMARK(BmpDecompress24)->Arg(0)->Arg(1);

void BmpDecompressRle8(benchmark::State& state) { DecompressFrames(state, 8, 1, Rle8()); }
BENCHMARK(BmpDecompressRle8)->Arg(0)->Arg(1);

// ---- Whole files through the graphics importer ---------------------------------------------

std::vector<uint8_t> BmpFile(int depth, uint32_t compression, const std::vector<uint8_t>& pixels) {
    const uint32_t colors = depth == 8 ? 256 : 0;
    // Pixels follow a 14-byte file header, a 40-byte info header and four bytes for each color: 54
    // for 24-bit files, 54 + 1024 = 1078 for 8-bit ones.
    const uint32_t offset = 14 + 40 + colors * 4;
    std::vector<uint8_t> f(offset, 0);
    // BMP fields are little-endian: the height 1080, 0x438, is stored as 38 04 00 00. Header
    // fields not written below keep the zeros the vector starts with.
    auto put16 = [&](size_t at, uint32_t v) { f[at] = uint8_t(v); f[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i)); };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, uint32_t(offset + pixels.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, kHeight);
    put16(26, 1);
    put16(28, uint32_t(depth));
    put32(30, compression);
    // Multiplying by 0x010101 copies the index into blue, green and red and leaves the fourth byte
    // 0, which makes a grey ramp: entry 128 is 80 80 80 00.
    for (uint32_t i = 0; i < colors; ++i) put32(54 + 4 * i, i * 0x010101u);
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

void ImportFile(benchmark::State& state, const std::vector<uint8_t>& file) {
    RegisterOnce();
    Handle data = nullptr, ref = nullptr;
    HandleFromBytes(file.data(), &data, Size(file.size()));
    // A handle data reference is itself a handle whose contents are the data handle, so what is
    // stored here is the handle value and not the file's bytes.
    HandleFromBytes(&data, &ref, sizeof data);
    ComponentInstance importer = ComponentInstance::None;
    if (GraphicsImporterOpenForDataRef(ref, kDataRefTypeHandle, &importer, 0) != noErr) state.SkipWithError("open failed");
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    PixelMapRecord map{};
    map.baseAddress = pixels.data();
    map.rowBytes = kWidth * 4;
    map.bounds = {0, 0, kHeight, kWidth};
    map.pixelSize = 32;
    map.pixelFormat = 32;
    GraphicsImporterSetDestination(importer, &map);
    for (auto _ : state) {
        if (GraphicsImporterDraw(importer) != noErr) state.SkipWithError("draw failed");
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    // The importer is closed before the reference and the data it was opened on are freed.
    ComponentClose(importer);
    HandleFree(ref);
    HandleFree(data);
    SetRate(state);
}

void BmpImport24(benchmark::State& state) { ImportFile(state, BmpFile(24, 0, Rows24())); }
BENCHMARK(BmpImport24);

void BmpImportRle8(benchmark::State& state) { ImportFile(state, BmpFile(8, 1, Rle8())); }
BENCHMARK(BmpImportRle8);

}  // namespace
