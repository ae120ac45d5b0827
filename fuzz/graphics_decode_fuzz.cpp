// Fuzzes the Graphics decompressor with arbitrary frames: the first bytes
// choose the image size, the destination format and scale, the band height,
// the first drawn line and whether data comes through a data-load
// procedure; the rest is one or two frames drawn in turn (split where the
// fifth byte says, or with 0 where the first frame's header says). Every band request
// must answer 0 or an error, and nothing may be written outside the
// destination.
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

constexpr OSType kGraphics = FourCharCode("smc ");
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

constexpr PixelFormat kFormats[8] = {8, 16, kPixelFormatL555, kPixelFormatL565, 32,
                                     kPixelFormatABGR, kPixelFormatBGRA, kPixelFormatRGBA};

bool Register() {
    testsupport::RequireLibraryComponents();
    return true;
}

Handle Table(bool reversed) {
    Handle h = HandleAllocClear(kColorTableHeaderSize + 256 * ColorTableOffsets::kEntrySize);
    const uint32_t seed = ColorTableSeedNew();
    std::memcpy(*h, &seed, 4);
    const uint16_t countMinusOne = 255;
    std::memcpy(*h + ColorTableOffsets::kCountMinusOne, &countMinusOne, 2);
    for (int i = 0; i < 256; ++i) {
        const int c = reversed ? 255 - i : i;
        const uint16_t entry[4] = {uint16_t(i), uint16_t(c * 257), uint16_t((255 - c) * 257), uint16_t((c * 7) * 257)};
        std::memcpy(*h + kColorTableHeaderSize + 8 * i, entry, sizeof entry);
    }
    return h;
}

// A data-load procedure over a frame held in memory with room after it, as
// the framework's buffers have: it makes the bytes readable when they lie in
// the buffer and fails otherwise (or at a chosen call).
struct LoadBuffer {
    const uint8_t* begin;
    const uint8_t* end;
};
int g_loadCalls = 0;
int g_failLoadAt = 0;

OSErr Load(uint8_t** cursor, int32_t count, uintptr_t refcon) {
    const auto* buffer = reinterpret_cast<const LoadBuffer*>(refcon);
    if (++g_loadCalls == g_failLoadAt) return -1;
    if (count < 0 || *cursor < buffer->begin || *cursor > buffer->end || buffer->end - *cursor < count) return -1;
    return 0;
}
constexpr size_t kLoadRoom = 17 * 12 + 4;   // one block row's worst case at the widest image

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = Register();
    (void)registered;
    if (size < 5) return 0;
    const int width = 1 + data[0] % 48;
    const int height = 1 + data[1] % 48;
    const uint8_t options = data[2];
    const uint8_t more = data[3];
    // Split 0: the first frame is as long as its header says.
    size_t split = 5 + data[4] % (size - 4);
    if (data[4] == 0 && size >= 9) {
        split = std::min(size, 5 + ((size_t(data[6]) << 16) | (size_t(data[7]) << 8) | data[8]));
    }
    const PixelFormat format = kFormats[options & 7];
    const int scale = (options & 8) ? 2 : 1;
    const int bandLines = 4 * (1 + ((options >> 4) & 3));
    const bool loading = (options & 0x40) != 0;
    const int firstLine = (options & 0x80) ? 4 * (more % ((height + 3) / 4)) : 0;
    g_failLoadAt = (more & 0x70) == 0x70 ? 1 + (more & 7) : 0;
    g_loadCalls = 0;

    ComponentInstance codec = ComponentInstance::None;
    if (ComponentOpenDefaultOut(FourCharCode("imdc"), kGraphics, &codec) != 0) abort();
    Handle frameTable = Table(false);
    Handle destinationTable = Table((more & 0x80) != 0);
    Handle description = HandleAllocClear(kImageFormatRecordSize);
    ImageFormatRecord record{};
    record.recordSize = kImageFormatRecordSize;
    record.codecType = kGraphics;
    record.width = int16_t(width);
    record.height = int16_t(height);
    record.depth = 8;
    std::memcpy(*description, &record, sizeof record);
    ImageDescSetColorTable(description, frameTable);

    const int bytesPerPixel = int(PixelFormatBitsPerPixel(format) / 8);
    const int destinationWidth = ((width + 3) & ~3) * scale;
    const int destinationHeight = ((height + 3) & ~3) * scale;
    const size_t rowBytes = size_t(destinationWidth) * bytesPerPixel;
    std::vector<uint8_t> pixels(2 * kGuard + rowBytes * destinationHeight, kGuardByte);
    PixelMapRecord map{};
    map.baseAddress = pixels.data() + kGuard;
    map.rowBytes = uint32_t(rowBytes);
    map.bounds = {0, 0, int16_t(destinationHeight), int16_t(destinationWidth)};
    map.pixelSize = int16_t(bytesPerPixel * 8);
    map.pixelFormat = format;
    map.colorTable = destinationTable;
    host::CurrentDestinationScope current(&map);

    CodecCapabilityRecord capabilities{};
    DecompressRequestRecord request{};
    request.imageDescription = description;
    request.capabilities = &capabilities;
    request.destination = map;
    request.matrixFlags = scale == 2 ? kMatrixFlagExact2x : 0;
    request.sourceRect = {0, 0, int16_t(height), int16_t(width)};
    ComponentSendRequest(codec, CodecRequestPrepareBands, &request);
    BandCodecSetupRecord setup{};
    ComponentSendRequest(codec, CodecRequestBandSetup, &setup);
    std::vector<uint8_t> bandRecord(setup.bandRecordSize, 0);

    // Two frames: the data before the split and the data after it, each in
    // a buffer of its own size so that reading past it is caught.
    std::vector<uint8_t> frames[2] = {std::vector<uint8_t>(data + 5, data + split),
                                      std::vector<uint8_t>(data + split, data + size)};
    uint32_t changes = kChangeNewSequence | kChangeDestination;
    for (std::vector<uint8_t>& frame : frames) {
        if (frame.empty()) continue;
        const size_t frameSize = frame.size();
        if (loading) frame.resize(frameSize + kLoadRoom, 0);
        LoadBuffer buffer{frame.data(), frame.data() + frame.size()};
        BandDecodeRecord band{};
        band.codecBandRecord = bandRecord.data();
        uint8_t* cursor = frame.data();
        request.data = frame.data();
        request.bytesAvailable = uint32_t(frameSize);
        if (loading) request.dataLoadProcRecord = {Load, reinterpret_cast<uintptr_t>(&buffer)};
        ComponentSendRequest(codec, CodecRequestDrawingStarts);
        for (int first = firstLine; first < height; first += bandLines) {
            const int stop = first + bandLines < height ? first + bandLines : height;
            request.startLine = first;
            request.stopLine = stop;
            request.changeFlags = (first == firstLine ? kChangeFirstBand | changes : 0u) | (stop == height ? 2u : 0u);
            band.baseAddress = map.baseAddress + size_t(first) * scale * rowBytes;
            band.rowBytes = uint32_t(rowBytes);
            band.dataPtr = cursor;
            band.dataLoadProcRecord = request.dataLoadProcRecord;
            ComponentResult r = ComponentSendRequest(codec, CodecRequestBeginBand, &request, &band, uint32_t{0});
            if (r == 0) r = ComponentSendRequest(codec, CodecRequestDrawBand, &band);
            if (r != 0 && r != ErrCodecBadData && r != ErrCodecGeneric && r != ErrCodecDataProcFailed) abort();
            if (r != 0) break;
            cursor = band.dataPtr;
        }
        ComponentSendRequest(codec, CodecRequestDrawingStops);
        changes = 0;
    }
    for (size_t i = 0; i < kGuard; ++i) {
        if (pixels[i] != kGuardByte || pixels[pixels.size() - 1 - i] != kGuardByte) abort();
    }
    ComponentClose(codec);
    HandleFree(description);
    ColorTableFree(frameTable);
    ColorTableFree(destinationTable);
    return 0;
}
