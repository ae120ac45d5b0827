// Compresses a random picture and a changed second picture with the
// Animation compressor (key frame, then a frame against the first) at a
// quality, band height and output mode chosen by the first bytes, and
// decodes both back through the framework. At the lossless quality the
// decoded pictures must equal the sources; at any quality decoding must
// succeed and stay inside the destination.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/base_codec.h"
#include "host/codec_driver.h"
#include "host/component_registry.h"
#include "host/imaging_hooks.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

void Register() { testsupport::RequireLibraryComponents(); }

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

constexpr int16_t kDepths[] = {1, 2, 4, 8, 16, 24, 32, 33, 34, 36, 40};

// map.baseAddress points into pixels. Moving a Picture keeps that buffer, but a copy's map would
// still describe the original's pixels.
struct Picture {
    std::vector<uint8_t> pixels;
    PixelMapRecord map{};
};

Picture MakePicture(int16_t width, int16_t height, int16_t pixelSize, PixelFormat format, Handle table) {
    Picture p;
    // Rows are padded to a multiple of 4 bytes: width 5 at 16 bits is 10 bytes, rounded up to 12.
    const uint32_t rowBytes = static_cast<uint32_t>(((width * pixelSize + 7) / 8 + 3) & ~3);
    // The last 64 bytes keep 0xA5 after the memset below and form the guard that is checked after
    // each decoded frame.
    p.pixels.assign(static_cast<size_t>(rowBytes) * height + 64, 0xA5);
    p.map.baseAddress = p.pixels.data();
    p.map.rowBytes = rowBytes;
    p.map.bounds = {0, 0, height, width};
    p.map.pixelSize = pixelSize;
    p.map.pixelFormat = format;
    p.map.colorTable = table;
    std::memset(p.pixels.data(), 0, static_cast<size_t>(rowBytes) * height);
    return p;
}

bool SamePixels(const Picture& a, const Picture& b, int16_t width, int16_t height, int16_t depth) {
    const int16_t pixelSize = a.map.pixelSize;
    const size_t bits = static_cast<size_t>(width) * pixelSize;
    for (int y = 0; y < height; ++y) {
        const uint8_t* ra = a.map.baseAddress + static_cast<size_t>(y) * a.map.rowBytes;
        const uint8_t* rb = b.map.baseAddress + static_cast<size_t>(y) * b.map.rowBytes;
        for (size_t i = 0; i < (bits + 7) / 8; ++i) {
            // In a row's partial last byte only the leading bits count: 5 pixels at 1 bit give
            // 0xFF00 >> 5, cut to 0xF8. Row padding is not compared.
            uint8_t mask = i == bits / 8 ? static_cast<uint8_t>(0xFF00 >> (bits % 8)) : 0xFF;
            // The top bit of a 16-bit pixel, and the first byte of a 24-bit one stored in 32 bits,
            // carry no colour and may differ.
            if (depth == 16 && i % 2 == 0) mask &= 0x7F;
            if (depth == 24 && i % 4 == 0) continue;
            if ((ra[i] & mask) != (rb[i] & mask)) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Register();
    if (size < 8) return 0;
    Reader in{data, 8};
    const int16_t depth = kDepths[in.Byte() % std::size(kDepths)];
    const int16_t width = static_cast<int16_t>(1 + in.Byte() % 64);
    const int16_t height = static_cast<int16_t>(1 + in.Byte() % 16);
    const uint8_t quality = in.Byte();
    const uint8_t mode = in.Byte();
    const bool lossless = quality >= 128;
    // Depths above 32 are stored at depth - 32 bits, so 40 takes 8; depth 24 takes 32 bits a
    // pixel.
    const int16_t pixelSize = depth > 32 ? static_cast<int16_t>(depth - 32) : depth == 24 ? int16_t{32} : depth;
    const PixelFormat format = depth > 32 ? static_cast<PixelFormat>(depth) : 0;
    Handle table = nullptr;
    if (pixelSize <= 8) host::NewDefaultColorTable(depth, &table);

    Picture first = MakePicture(width, height, pixelSize, format, table);
    Picture second = MakePicture(width, height, pixelSize, format, table);
    const size_t bytes = static_cast<size_t>(first.map.rowBytes) * height;
    Reader pixels{data + 8, size - 8};
    for (size_t i = 0; i < bytes; ++i) {
        // Repeat bytes now and then so that runs occur.
        const uint8_t b = pixels.Byte();
        // A set 0x80 bit repeats the byte before, and a set 0x40 bit makes the second picture
        // equal the first there. With b = 0x85 the first repeats, and the second gets 0x85 * 3 cut
        // to a byte, 0x8F.
        first.pixels[i] = (b & 0x80) && i > 0 ? first.pixels[i - 1] : b;
        second.pixels[i] = (b & 0x40) ? first.pixels[i] : static_cast<uint8_t>(b * 3);
    }

    host::CompressOptions options;
    options.codecType = FourCharCode("rle ");
    options.depth = depth;
    // Below 128 the spatial quality runs from 0 to 1016 and the temporal from 1 to 509, so neither
    // reaches the lossless 1024.
    options.spatialQuality = lossless ? 1024 : static_cast<uint32_t>(quality) * 8;
    options.temporalQuality = lossless ? 1024 : static_cast<uint32_t>(quality) * 4 + 1;
    options.keyFrameInterval = 0;
    options.colorTable = table;
    options.bandLines = mode % 4;
    options.throughFlush = (mode & 4) != 0;
    host::CompressSequence compress;
    // Each combination of settings chosen above has to be accepted, so a refusal stops the run.
    if (compress.Begin(first.map, options) != noErr) std::abort();
    Picture destination = MakePicture(width, height, pixelSize, format, table);
    ImageFormatHandle desc = HandleAllocClear(kImageFormatRecordSize);
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = FourCharCode("rle ");
    r.width = width;
    r.height = height;
    r.depth = depth;
    // The same id the default table was made with, or -1 when there is no table.
    r.colorTableId = static_cast<int16_t>(table != nullptr ? depth : -1);
    std::memcpy(*desc, &r, sizeof r);
    host::DecompressSequence decompress;
    if (decompress.Begin(desc, destination.map) != noErr) std::abort();
    // The order matters: the second frame is coded against the first, so it has to be drawn over
    // the destination the first one left.
    for (Picture* source : {&first, &second}) {
        host::CompressedFrame frame;
        if (compress.CompressFrame(source->map, &frame) != noErr) std::abort();
        if (decompress.DecompressFrame(frame.data.data(), static_cast<uint32_t>(frame.data.size())) != noErr) std::abort();
        // bytes was worked out from first, and holds for destination because the three pictures
        // are made with the same layout.
        for (size_t i = bytes; i < destination.pixels.size(); ++i) {
            if (destination.pixels[i] != 0xA5) std::abort();
        }
        if (lossless && !SamePixels(*source, destination, width, height, depth)) std::abort();
    }
    decompress.End();
    compress.End();
    HandleFree(desc);
    ColorTableFree(table);
    return 0;
}
