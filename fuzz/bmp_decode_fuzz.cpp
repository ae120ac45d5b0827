// BMP pixel data of any content drawn by the BMP decompressor. The first
// five bytes choose the description and how the frame is drawn:
//   0, 1  width and height (1 to 64);
//   2     depth (bits 0-2: 1, 4, 8, 16, 24, 32, 36 or 40), the 'bmp '
//         extension (bits 3-5: none, or compression 0 to 4), the 'bmp1'
//         extension (bits 6-7: none, top-down, bottom-up);
//   3     bit 0: 5-6-5 masks in 'bmp2', bit 1: another pair of masks, bit
//         2: through a data-load procedure, bit 3: a progress procedure,
//         bits 4-6: the destination rectangle's left edge, bit 7: a byte
//         count of 0 (the description's data size says it instead);
//   4     extra bytes at the end of each destination row (0 to 7).
// The rest is the frame, in a block of exactly its size; the destination
// is a block of exactly its rows.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

constexpr OSType kType = FourCharCode("WRLE");

void RegisterOnce() { testsupport::RequireLibraryComponents(); }

void AddExtension(Handle description, const char (&type)[5], const std::vector<uint8_t>& bytes) {
    Handle data = nullptr;
    if (HandleFromBytes(bytes.data(), &data, Size(bytes.size())) != noErr) return;
    ImageDescAddExtension(description, data, FourCharCode(type));
    HandleFree(data);
}

std::vector<uint8_t> BigEndian(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
    }
    return out;
}

// Gives the bytes where they already are; the end of the frame is -39.
struct InPlace {
    const uint8_t* start;
    size_t size;
    static OSErr Load(uint8_t** cursor, int32_t count, uintptr_t refcon) {
        const auto* self = reinterpret_cast<const InPlace*>(refcon);
        const size_t at = size_t(*cursor - self->start);
        return at + size_t(count) <= self->size ? OSErr(0) : OSErr(-39);
    }
};

OSErr Progress(int16_t, Fixed, uintptr_t) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 6) return 0;
    RegisterOnce();
    static const int kDepths[8] = {1, 4, 8, 16, 24, 32, 36, 40};
    const int width = 1 + input[0] % 64;
    const int height = 1 + input[1] % 64;
    const int depth = kDepths[input[2] & 7];
    const int compression = (input[2] >> 3) & 7;   // 0: none, 1-5: 0-4
    const int rowOrder = input[2] >> 6;            // 0: none, 1: top-down, 2-3: bottom-up
    const uint8_t how = input[3];
    const int left = (how >> 4) & 7;
    const int padding = input[4] & 7;
    std::vector<uint8_t> frame(input + 5, input + size);

    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = kType;
    r.width = int16_t(width);
    r.height = int16_t(height);
    r.frameCount = 1;
    r.depth = int16_t(depth);
    r.colorTableId = -1;
    r.dataSize = uint32_t(frame.size());
    Handle description = nullptr;
    if (HandleFromBytes(&r, &description, sizeof r) != noErr) return 0;
    if (compression != 0) AddExtension(description, "bmp ", BigEndian({uint32_t(compression - 1)}));
    if (rowOrder != 0) AddExtension(description, "bmp1", {uint8_t(rowOrder == 1 ? 0 : 1)});
    if (how & 1) AddExtension(description, "bmp2", BigEndian({0xF800, 0x07E0, 0x001F, 0}));
    if (how & 2) AddExtension(description, "bmp2", BigEndian({0x7C00, 0x03E0, 0x001F, 0}));

    // The destination: the pixel size the codec asks for, the image at `left`.
    const int outBits = depth == 24 ? 32 : depth == 36 ? 4 : depth == 40 ? 8 : depth;
    const int mapWidth = width + left;
    const uint32_t rowBytes = uint32_t((mapWidth * outBits + 7) / 8 + padding);
    std::vector<uint8_t> pixels(size_t(rowBytes) * height);

    ComponentInstance codec = ComponentInstance::None;
    if (ComponentOpenDefaultOut(FourCharCode("imdc"), kType, &codec) == noErr) {
        CodecCapabilityRecord caps{};
        DecompressRequestRecord request{};
        request.imageDescription = description;
        request.capabilities = &caps;
        request.destination.baseAddress = pixels.data();
        request.destination.rowBytes = rowBytes;
        request.destination.bounds = {0, 0, int16_t(height), int16_t(mapWidth)};
        request.destination.pixelSize = int16_t(outBits);
        request.destination.pixelFormat = uint32_t(outBits);
        request.destinationRect = {0, int16_t(left), int16_t(height), int16_t(left + width)};
        uint8_t none = 0;
        request.data = frame.empty() ? &none : frame.data();
        request.bytesAvailable = (how & 0x80) ? 0 : uint32_t(frame.size());
        request.changeFlags = kChangeFirstBand | kChangeLastBand;
        InPlace inPlace{request.data, frame.size()};
        if (how & 4) request.dataLoadProcRecord = {&InPlace::Load, reinterpret_cast<uintptr_t>(&inPlace)};
        if (how & 8) request.progressProcRecord = {&Progress, 0};
        if (ComponentSendRequest(codec, CodecRequestPrepareDecompress, &request) == noErr) {
            const ComponentResult result = ComponentSendRequest(codec, CodecRequestDecompressBand, &request);
            if (result != noErr && result != ErrCodecBadData) __builtin_trap();
        }
        ComponentClose(codec);
    }
    HandleFree(description);
    return 0;
}
