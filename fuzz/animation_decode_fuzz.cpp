// Decodes arbitrary bytes as an Animation frame: through the framework's
// decompression path at a depth, destination format, band height and
// drawing mode chosen by the first bytes, and through every decompress loop
// directly (doubled, masked and dithered ones included); then hit-tests the
// bytes and asks their compressed size. Nothing may be written outside the
// destination.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/raster/animation/animation_handlers.h"
#include "codecs/raster/animation/animation_instance.h"
#include "codecs/raster/animation/animation_loops.h"
#include "host/base_codec.h"
#include "host/codec_driver.h"
#include "host/component_registry.h"
#include "host/current_destination.h"
#include "host/imaging_hooks.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

void Register() { testsupport::RequireLibraryComponents(); }

// Pixels with guard bytes on both sides; a write outside the pixels stops
// the run.
struct Guarded {
    std::vector<uint8_t> storage;
    size_t bytes;
    // Points into storage's own buffer, so a copied Guarded would still point into the original's.
    uint8_t* pixels;
    // With n = 10 the block is 138 bytes: guards at 0 to 63 and 74 to 137, pixels at 64 to 73.
    Guarded(size_t n, uint8_t fill) : storage(n + 2 * kGuardBytes, kGuard), bytes(n) {
        pixels = storage.data() + kGuardBytes;
        std::memset(pixels, fill, n);
    }
    void Check() const {
        for (size_t i = 0; i < kGuardBytes; ++i) {
            if (storage[i] != kGuard || storage[kGuardBytes + bytes + i] != kGuard) std::abort();
        }
    }
};

struct Reader {
    const uint8_t* p;
    size_t n;
    // Answers 0 once the bytes run out, so each setting keeps a defined value however few are
    // left.
    uint8_t Byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

constexpr int16_t kDepths[] = {1, 2, 4, 8, 16, 24, 32, 33, 34, 36, 40};
constexpr PixelFormat kFormats[] = {1, 2, 4, 8, 16, 32, kPixelFormatL555, kPixelFormatL565, kPixelFormatBGRA,
                                    kPixelFormatABGR, kPixelFormatRGBA, 40};
constexpr uint16_t kModes[] = {0, 0x40, 0x100, 0x101, 0x102, 0x140};

int16_t PixelSizeOf(PixelFormat f) {
    const uint32_t bits = PixelFormatBitsPerPixel(f);
    return static_cast<int16_t>(bits);
}

void ThroughTheFramework(Reader& in, const uint8_t* frame, size_t size) {
    // The order of these reads is the input format: depth, destination format, width, height,
    // options. Reordering them changes what stored inputs exercise.
    const int16_t depth = kDepths[in.Byte() % std::size(kDepths)];
    const PixelFormat format = kFormats[in.Byte() % std::size(kFormats)];
    const int16_t width = static_cast<int16_t>(1 + in.Byte() % 40);
    const int16_t height = static_cast<int16_t>(1 + in.Byte() % 20);
    // One byte drives several choices, and the mode index shares bits with the others. 0x29 gives
    // scale 2, mode index 20 % 6 = 2 (0x100), quality 0, the mask on, drawn pixels reported and no
    // row padding.
    const uint8_t options = in.Byte();
    const int16_t pixelSize = PixelSizeOf(format);
    const int scale = (options & 1) ? 2 : 1;
    // Bits are rounded up to whole bytes, then 0 to 3 spare bytes are added, which can leave rows
    // unaligned: width 3 at 4 bits, not doubled, takes 2 bytes, and 3 spare ones make a row of 5.
    const uint32_t rowBytes = static_cast<uint32_t>((width * scale * pixelSize + 7) / 8 + (options >> 6));
    Guarded dst(static_cast<size_t>(rowBytes) * height * scale, 0x3C);

    PixelMapRecord map{};
    map.baseAddress = dst.pixels;
    map.rowBytes = rowBytes;
    map.bounds = {0, 0, static_cast<int16_t>(height * scale), static_cast<int16_t>(width * scale)};
    map.pixelSize = pixelSize;
    map.pixelFormat = format == static_cast<PixelFormat>(pixelSize) ? 0 : format;
    Handle table = nullptr;
    if (pixelSize <= 8) host::NewDefaultColorTable(static_cast<int32_t>(format), &table);
    map.colorTable = table;

    std::vector<uint8_t> maskBits(static_cast<size_t>((width + 7) / 8) * height, 0);
    // The mask covers the undoubled picture at one bit a pixel. Five setting bytes are used by
    // now, so at most 11 mask bytes come from the input and the rest are 0. They are read even
    // when the options leave the mask out, which keeps the later reads in place.
    for (auto& b : maskBits) b = in.Byte();
    MaskBitmapRecord mask{maskBits.data(), static_cast<int16_t>((width + 7) / 8), {0, 0, height, width}};

    host::DecompressOptions o;
    if (scale == 2) {
        o.matrix = host::DoubleSizeMatrix();
        o.matrixFlags = kMatrixFlagExact2x;
    }
    o.transferMode = kModes[(options >> 1) % std::size(kModes)];
    o.quality = (options & 0x10) ? 1000 : 0;
    if (options & 0x20) o.mask = &mask;
    o.reportDrawnPixels = (options & 0x28) == 0x28;

    ImageFormatHandle desc = HandleAllocClear(kImageFormatRecordSize);
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = FourCharCode("rle ");
    r.width = width;
    r.height = height;
    r.depth = depth;
    r.colorTableId = -1;
    std::memcpy(*desc, &r, sizeof r);

    host::BaseCodecBandHeightScope bands(in.Byte() % 4);
    host::DecompressSequence seq;
    // Begin may refuse a combination, and arbitrary bytes may fail to decode. Neither stops the
    // run: the results of DecompressFrame are ignored and the guards decide.
    if (seq.Begin(desc, map, o) == noErr) {
        // The same bytes twice: the second frame draws over the first.
        seq.DecompressFrame(frame, static_cast<uint32_t>(size));
        dst.Check();
        seq.DecompressFrame(frame, static_cast<uint32_t>(size));
        dst.Check();
        seq.End();
    }

    // Hit test and compressed size over the same bytes.
    ComponentInstance codec = ComponentInstance::None;
    if (ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("rle "), &codec) == noErr) {
        // Braced initialisers run left to right, so the two bytes are read in a fixed order. The
        // point can lie outside the picture, which is at most 20 lines by 40 pixels.
        PointRecord point{static_cast<int16_t>(in.Byte() % 24), static_cast<int16_t>(in.Byte() % 48)};
        uint32_t word;
        // The request takes the point as one 32-bit word, so its bytes are copied as they lie in
        // memory.
        std::memcpy(&word, &point, sizeof word);
        uint8_t hit = 0;
        uint32_t compressed = 0;
        ComponentSendRequest(codec, CodecRequestHitTest, desc, const_cast<uint8_t*>(frame), static_cast<uint32_t>(size),
                             word, &hit);
        ComponentSendRequest(codec, CodecRequestCompressedSize, desc, const_cast<uint8_t*>(frame),
                             static_cast<uint32_t>(size), static_cast<DataLoadProcRecord*>(nullptr), &compressed);
        ComponentClose(codec);
    }
    HandleFree(desc);
    ColorTableFree(table);
}

// Every loop of the table over the bytes as coded lines, with the tables and
// mask runs it reads.
void EveryLoop(Reader& in, const uint8_t* lines, size_t size) {
    // Built on the first input and kept for the whole process, so later inputs do not fill them
    // again.
    static Handle inverse = nullptr, perIndex = nullptr;
    if (inverse == nullptr) {
        inverse = HandleAllocClear(12 + 16384 * 4);
        perIndex = HandleAllocClear(12 + 256 * 4);
        // Entries start after a 12-byte head left at 0. The values are just a varying pattern,
        // since the checks below look at where the loops write and how much they read, not at
        // colours.
        for (int i = 0; i < 16384 * 4; ++i) (*inverse)[12 + i] = static_cast<uint8_t>(i * 31);
        for (int i = 0; i < 256 * 4; ++i) (*perIndex)[12 + i] = static_cast<uint8_t>(i * 7);
    }
    const int16_t width = static_cast<int16_t>(1 + in.Byte() % 70);
    const int16_t height = static_cast<int16_t>(1 + in.Byte() % 12);
    std::vector<uint8_t> maskBits(static_cast<size_t>((width + 7) / 8) * height);
    for (auto& b : maskBits) b = in.Byte();
    MaskBitmapRecord mask{maskBits.data(), static_cast<int16_t>((width + 7) / 8), {0, 0, height, width}};
    // Starts empty and is passed to RleMaskToRuns again for each masked loop, as the runs depend
    // on the source depth.
    Handle runs = HandleAlloc(0);

    const std::span<const RleLoop> families[] = {RleWordAndCopyLoops(), Rle16Loops(), Rle24Loops(), Rle32Loops()};
    for (std::span<const RleLoop> family : families) {
        for (const RleLoop& loop : family) {
            int16_t depth;
            switch (loop.source) {
                case RleSource::Words1: depth = 1; break;
                // Gives 2, 4 or 8: a byte of 5 leaves 5 % 3 = 2, and 2 << 2 is 8.
                case RleSource::Copy: depth = static_cast<int16_t>(2 << (in.Byte() % 3)); break;
                case RleSource::Index8: depth = 8; break;
                case RleSource::Rgb16: depth = 16; break;
                case RleSource::Rgb24: depth = 24; break;
                default: depth = 32; break;
            }
            int16_t pixelSize;
            switch (loop.destination) {
                case RleDestination::Index8: pixelSize = 8; break;
                case RleDestination::Rgb555BigEndian:
                case RleDestination::Rgb555LittleEndian:
                case RleDestination::Rgb565LittleEndian: pixelSize = 16; break;
                case RleDestination::Any: pixelSize = static_cast<int16_t>(1 << (in.Byte() % 6)); break;
                default: pixelSize = 32; break;
            }
            const int scale = loop.doubles ? 2 : 1;
            const uint32_t lineWidthBits = static_cast<uint32_t>(width * scale * pixelSize);
            // There are no spare bytes here, so a write just past the last line meets the guard at
            // once. Width 5 doubled at 16 bits is 160 bits, or 20 bytes.
            const int32_t rowBytes = static_cast<int32_t>((lineWidthBits + 7) / 8);
            Guarded dst(static_cast<size_t>(rowBytes) * height * scale, 0);
            RleInstance instance{};
            RleFillConstantTables(&instance);
            instance.width = width;
            instance.height = height;
            instance.depth = depth;
            instance.unitsPerLine = static_cast<int16_t>(RleUnitsPerLine(width, depth));
            instance.pixels = dst.pixels;
            instance.rowBytes = rowBytes;
            instance.lineWidthBits = lineWidthBits;
            // The start is below height, so at least one line remains: height 12 and a byte of 29
            // give start 5 and 7 lines.
            instance.startLine = static_cast<uint16_t>(in.Byte() % height);
            instance.lineCount = static_cast<uint16_t>(height - instance.startLine);
            instance.translation = loop.source == RleSource::Index8 ? perIndex : inverse;
            if (loop.variant == RleVariant::Masked || loop.variant == RleVariant::MaskedDithered) {
                // If the conversion fails, maskRuns keeps its initial value and the loop still
                // runs.
                if (RleMaskToRuns(&mask, depth, runs) == noErr) instance.maskRuns = runs;
            }
            const uint8_t* cursor = lines;
            loop.run(&instance, &cursor, static_cast<uint32_t>(size), 0);
            if (cursor < lines || cursor > lines + size) std::abort();
            dst.Check();
            // Passing over the lines consumes what drawing them did.
            const uint8_t* skipped = lines;
            loop.run(&instance, &skipped, static_cast<uint32_t>(size), 1);
            if (skipped != cursor) std::abort();
        }
    }
    HandleFree(runs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Register();
    // The first 16 bytes are settings, which leaves a frame of at least 8 bytes.
    if (size < 24) return 0;
    Reader settings{data, 16};
    const uint8_t* frame = data + 16;
    const size_t frameSize = size - 16;
    // The frame in a block of its own size, so that reading past it is seen.
    std::vector<uint8_t> copy(frame, frame + frameSize);
    ThroughTheFramework(settings, copy.data(), copy.size());
    // A second reader from the first byte: both parts take their settings from the same 16 bytes,
    // however many the first one used.
    Reader more{data, 16};
    EveryLoop(more, copy.data(), copy.size());
    return 0;
}
