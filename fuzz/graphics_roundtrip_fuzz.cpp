// Fuzzes the Graphics compressor and decompressor together: the input
// becomes an 8-bit image (and a previous frame), which is compressed in one
// of the output modes with some band height, then drawn over the previous
// frame. The picture must come back exactly, the frame must fit the
// maximum size, and nothing may be written outside either buffer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/base_codec.h"
#include "host/component_registry.h"
#include "host/current_destination.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

// The same type selects the compressor, the decompressor and the image description's codec, so the
// three always agree.
constexpr OSType kGraphics = FourCharCode("smc ");
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

// Returns a value only so that it can initialize a function-local static, which makes registration
// run once per process and not once per input.
bool Register() {
    testsupport::RequireLibraryComponents();
    return true;
}

Handle Table() {
    Handle h = HandleAllocClear(kColorTableHeaderSize + 256 * ColorTableOffsets::kEntrySize);
    const uint32_t seed = ColorTableSeedNew();
    std::memcpy(*h, &seed, 4);
    // The table stores its entry count less one, so 255 stands for 256 entries.
    const uint16_t countMinusOne = 255;
    std::memcpy(*h + ColorTableOffsets::kCountMinusOne, &countMinusOne, 2);
    for (int i = 0; i < 256; ++i) {
        // Each entry is its index followed by three 16-bit components. Multiplying by 257 repeats
        // a byte in both halves, so 0x12 becomes 0x1212. The last component wraps modulo 65536:
        // index 37 gives 259 * 257 = 66563, stored as 1027.
        const uint16_t entry[4] = {uint16_t(i), uint16_t(i * 257), uint16_t((255 - i) * 257), uint16_t((i * 7) * 257)};
        std::memcpy(*h + kColorTableHeaderSize + 8 * i, entry, sizeof entry);
    }
    return h;
}

struct Flushed {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// Collects the compressor's output as a seekable stream. A null data pointer moves the write
// position to the absolute offset in count, which may not lie past the bytes already written.
// Otherwise count bytes are written there, overwriting first and growing the stream only as
// needed. With 100 bytes held, a seek to 0 and a write of 4 replaces bytes 0 to 3, and the length
// stays 100.
OSErr Flush(uint8_t* data, int32_t count, uintptr_t refcon) {
    auto* out = reinterpret_cast<Flushed*>(refcon);
    if (count < 0) abort();
    if (data == nullptr) {
        if (size_t(count) > out->bytes.size()) abort();
        out->position = size_t(count);
        return 0;
    }
    if (out->bytes.size() < out->position + size_t(count)) out->bytes.resize(out->position + size_t(count));
    std::memcpy(out->bytes.data() + out->position, data, size_t(count));
    out->position += size_t(count);
    return 0;
}

// Always answers 0, so progress calls never report an error to the compressor.
OSErr Progress(int16_t, Fixed, uintptr_t) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = Register();
    (void)registered;
    if (size < 4) return 0;
    const int width = 1 + data[0] % 40;
    const int height = 1 + data[1] % 40;
    const uint8_t options = data[2];
    // Ranges from 1, a picture of a single value, to 256, which leaves the input bytes unchanged.
    // Small values make repeated colors within a block likely.
    const int colors = 1 + data[3];   // pixels are taken modulo this many values
    const int mode = options % 3;     // one go, progress, flush
    const int bandLines = 4 * ((options >> 2) & 3);   // 0 = one band
    const bool withPrevious = (options & 0x10) != 0;
    // The four option bytes are not part of the picture. What remains may be empty, which is why
    // the loop below tests for size 0 before taking a remainder.
    data += 4;
    size -= 4;

    // The image from the input, repeated as needed; the previous frame from
    // the same bytes shifted, so that parts match and parts don't.
    const size_t pixels = size_t(width) * height;
    std::vector<uint8_t> image(pixels);
    std::vector<uint8_t> previous(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        image[i] = size == 0 ? 0 : uint8_t(data[i % size] % colors);
        // Pixels go in runs of 16 by raster index: 0 to 15 come from input shifted by 7, 16 to 47
        // equal the new image, 48 to 63 are shifted again. If the remaining input is 1 or 7 bytes
        // long, the shift changes nothing and both frames are equal.
        previous[i] = size == 0 ? 0 : ((i / 16) % 3 == 0 ? uint8_t(data[(i + 7) % size] % colors) : image[i]);
    }

    ComponentInstance compressor = ComponentInstance::None;
    ComponentInstance decompressor = ComponentInstance::None;
    if (ComponentOpenDefaultOut(FourCharCode("imco"), kGraphics, &compressor) != 0) abort();
    if (ComponentOpenDefaultOut(FourCharCode("imdc"), kGraphics, &decompressor) != 0) abort();
    Handle table = Table();
    Handle description = HandleAllocClear(kImageFormatRecordSize);
    ImageFormatRecord record{};
    record.recordSize = kImageFormatRecordSize;
    record.codecType = kGraphics;
    record.width = int16_t(width);
    record.height = int16_t(height);
    record.depth = 8;
    std::memcpy(*description, &record, sizeof record);
    ImageDescSetColorTable(description, table);

    // Compression.
    RectRecord rect{0, 0, int16_t(height), int16_t(width)};
    uint32_t maxSize = 0;
    // This answer serves twice: as the buffer size when not flushing, and as the limit on the
    // finished frame in every mode.
    if (ComponentSendRequest(compressor, CodecRequestMaxCompressedSize, static_cast<PixelMapRecord*>(nullptr), &rect,
                             int16_t{8}, uint32_t{0}, &maxSize) != 0) {
        abort();
    }
    // Starts from the 16 pixels of each 4x4 block in one row of blocks, plus a few bytes. Width 39
    // gives 10 blocks, so 160 + 0 + 1 + 1 = 162. Flush mode gets only this much, plus 0 to 49
    // bytes from the top option bits, so that a frame of several block rows may have to leave the
    // buffer in pieces.
    const uint32_t room = 16 * uint32_t((width + 3) / 4) + uint32_t((width + 3) / 4) / 16 + 1 + ((width & 3) == 3);
    const uint32_t bufferSize = mode == 2 ? room + (options >> 5) * 7 : maxSize;
    std::vector<uint8_t> buffer(bufferSize + kGuard, kGuardByte);
    CodecCapabilityRecord capabilities{};
    CompressRequestRecord request{};
    request.imageDescription = description;
    request.data = buffer.data();
    request.bufferSize = bufferSize;
    request.capabilities = &capabilities;
    // The map points into the vector's own storage, with rows packed at exactly width bytes, so
    // the vector must not be resized while the request is in use.
    auto map = [&](std::vector<uint8_t>& p) {
        PixelMapRecord m{};
        m.baseAddress = p.data();
        m.rowBytes = uint32_t(width);
        m.bounds = rect;
        m.pixelSize = 8;
        return m;
    };
    request.source = map(image);
    // The previous frame given here must be the one painted into the destination before decoding,
    // since parts coded as unchanged keep whatever the destination holds.
    if (withPrevious) {
        request.previous = map(previous);
        request.temporalQuality = 1024;
    }
    Flushed flushed;
    if (mode == 2) request.flushProcRecord = {Flush, reinterpret_cast<uintptr_t>(&flushed)};
    if (mode == 1) request.progressProcRecord = {Progress, 0};
    if (ComponentSendRequest(compressor, CodecRequestPrepareCompress, &request) != 0) abort();
    const int band = bandLines > 0 ? bandLines : height;
    for (int first = 0; first < height; first += band) {
        const int stop = std::min(first + band, height);
        request.startLine = first;
        request.stopLine = stop;
        // Bit 1 marks the first band, bit 2 the last, and 4 is set on each. Height 10 in bands of
        // 4 gives 5, 4 and 6; a single band gives 7.
        request.changeFlags = (first == 0 ? 1u : 0u) | (stop == height ? 2u : 0u) | 4u;
        if (ComponentSendRequest(compressor, CodecRequestCompressBand, &request) != 0) abort();
    }
    for (size_t i = bufferSize; i < buffer.size(); ++i) {
        if (buffer[i] != kGuardByte) abort();
    }
    uint32_t frameSize;
    std::memcpy(&frameSize, *description + ImageFormatOffsets::kDataSize, 4);
    // Must come before the copy below: without flushing, the buffer is maxSize bytes plus the
    // guard, so this keeps the copied range inside it.
    if (frameSize > maxSize) abort();
    std::vector<uint8_t> frame =
        mode == 2 ? flushed.bytes : std::vector<uint8_t>(buffer.begin(), buffer.begin() + frameSize);
    // Matters in flush mode, where the length collected by Flush is independent of the size
    // recorded in the description. In the other modes the two are equal by construction.
    if (frame.size() != frameSize) abort();
    // Bytes 1 to 3 of the frame hold its whole length, high byte first: 00 01 2C means 300.
    if (((uint32_t{frame[1]} << 16) | (uint32_t{frame[2]} << 8) | frame[3]) != frameSize) abort();

    // Decompression over the previous frame into an 8-bit destination with
    // the frame's own table.
    const int destinationWidth = (width + 3) & ~3;
    // Both dimensions are rounded up to whole 4x4 blocks, because blocks at the right and bottom
    // edges may be drawn in full. A 37 by 10 image gets a 40 by 12 destination.
    const int destinationHeight = (height + 3) & ~3;
    std::vector<uint8_t> pixelsOut(2 * kGuard + size_t(destinationWidth) * destinationHeight, kGuardByte);
    uint8_t* first = pixelsOut.data() + kGuard;
    std::memset(first, 0, size_t(destinationWidth) * destinationHeight);
    if (withPrevious) {
        for (int y = 0; y < height; ++y) {
            // Copied row by row because the destination's rows can be wider than the image's.
            std::memcpy(first + size_t(y) * destinationWidth, &previous[size_t(y) * width], size_t(width));
        }
    }
    PixelMapRecord destination{};
    destination.baseAddress = first;
    destination.rowBytes = uint32_t(destinationWidth);
    destination.bounds = {0, 0, int16_t(destinationHeight), int16_t(destinationWidth)};
    destination.pixelSize = 8;
    destination.pixelFormat = 8;
    destination.colorTable = table;
    host::CurrentDestinationScope current(&destination);
    DecompressRequestRecord decompress{};
    CodecCapabilityRecord decodeCapabilities{};
    decompress.imageDescription = description;
    decompress.capabilities = &decodeCapabilities;
    decompress.destination = destination;
    decompress.sourceRect = rect;
    decompress.data = frame.data();
    decompress.bytesAvailable = uint32_t(frame.size());
    if (ComponentSendRequest(decompressor, CodecRequestPrepareBands, &decompress) != 0) abort();
    BandCodecSetupRecord setup{};
    ComponentSendRequest(decompressor, CodecRequestBandSetup, &setup);
    // The decompressor says how large its band record must be, so the setup request has to precede
    // this allocation. The record is shared by all bands of the frame.
    std::vector<uint8_t> bandRecord(setup.bandRecordSize, 0);
    BandDecodeRecord bandRecordHeader{};
    bandRecordHeader.codecBandRecord = bandRecord.data();
    // Set once, before the loop: each band continues reading where drawing the one before left the
    // pointer.
    bandRecordHeader.dataPtr = frame.data();
    // Gives 4, 8, 12 or 16 lines from the top two option bits, while the compressor's band height
    // comes from other bits, so a frame may be drawn in bands unlike those it was compressed in.
    const int decodeBand = 4 * (1 + (options >> 6));
    for (int top = 0; top < height; top += decodeBand) {
        const int stop = std::min(top + decodeBand, height);
        decompress.startLine = top;
        decompress.stopLine = stop;
        decompress.changeFlags = top == 0 ? (1u | 4u | 0x800u) : 0u;
        bandRecordHeader.baseAddress = first + size_t(top) * destinationWidth;
        bandRecordHeader.rowBytes = uint32_t(destinationWidth);
        const ComponentResult begun =
            ComponentSendRequest(decompressor, CodecRequestBeginBand, &decompress, &bandRecordHeader, uint32_t{0});
        if (begun != 0 || ComponentSendRequest(decompressor, CodecRequestDrawBand, &bandRecordHeader) != 0) abort();
    }
    for (int y = 0; y < height; ++y) {
        // Compares only the image's own columns and rows; the padding up to whole blocks has no
        // defined content to match.
        if (std::memcmp(first + size_t(y) * destinationWidth, &image[size_t(y) * width], size_t(width)) != 0) abort();
    }
    // Walks the leading guard forwards and the trailing guard backwards in one pass.
    for (size_t i = 0; i < kGuard; ++i) {
        if (pixelsOut[i] != kGuardByte || pixelsOut[pixelsOut.size() - 1 - i] != kGuardByte) abort();
    }

    ComponentClose(compressor);
    ComponentClose(decompressor);
    HandleFree(description);
    ColorTableFree(table);
    return 0;
}
