// Blit frames with their side data, all chosen by the input: the picture's
// size, the source and destination formats, the destination's row padding
// and rectangle, a 'mask' (header and words), a 'back' (description and
// pixels) and the frame itself (raw or solid), drawn once or twice. The
// requests go straight to the component, so formats the framework's driver
// would refuse reach it too. Every buffer is exactly as large as its
// description says, so the sanitizer catches any access outside it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/component_registry.h"
#include "host/current_destination.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"
#include "tests/support/opened_component.h"

namespace {

// Each run turns the input into one DecompressRequestRecord, opens the codec and sends it a
// prepare request, and only when that succeeds one or two band requests. The input is consumed in
// a fixed order: picture and destination, then side data, then the frame, which may take all that
// is left. The request holds bare pointers to local buffers and records, so these must outlive the
// component; the description handles are freed only after it is closed.
constexpr OSType kBlitType = FourCharCode("blit");

constexpr PixelFormat kDestinationFormats[] = {
    kPixelDepth8,     kPixelDepth16,    kPixelFormatL555, kPixelFormatL565, kPixelFormat24BG, kPixelDepth24,
    kPixelDepth32,    kPixelFormatBGRA, kPixelFormatABGR, kPixelFormatRGBA, kPixelFormatYUVS, kPixelDepth4};
constexpr PixelFormat kSourceFormats[] = {
    kPixelDepth8,     kPixelDepthGrey8, kPixelDepth16,    kPixelFormatL555, kPixelFormatL565, kPixelDepth32,
    kPixelFormatBGRA, kPixelFormatABGR, kPixelFormatRGBA, kPixelFormat24BG, kPixelDepth1,     0x12345678};
constexpr uint16_t kTileSizes[] = {0, 8, 16, 24, 32, 48, 64, 0xFFF0};

// Traps by itself, so the check also works in builds where assert is disabled.
void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// The result of the open call is not looked at: codec starts as None, and the caller sends
// requests only if it has become something else.
ComponentInstance OpenCodec() {
    testsupport::RequireLibraryComponents();
    ComponentInstance codec = ComponentInstance::None;
    ComponentOpenDefaultOut(FourCharCode("imdc"), kBlitType, &codec);
    return codec;
}

Handle HandleOf(const void* bytes, size_t size) {
    Handle h = nullptr;
    HandleFromBytes(bytes, &h, Size(size));
    return h;
}

ImageFormatHandle Description(OSType type, int width, int height, int depth, uint32_t dataSize) {
    return testsupport::MakeImageDescription(type, width, height, depth, dataSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    FuzzedDataProvider in(input, size);
    // Zero and -1 are allowed for the description and rectangle, while the map sizes below are
    // raised to at least 1.
    const int width = in.ConsumeIntegralInRange(-1, 70);
    const int height = in.ConsumeIntegralInRange(-1, 70);
    const PixelFormat destinationFormat = in.PickValueInArray(kDestinationFormats);
    const PixelFormat sourceFormat = in.PickValueInArray(kSourceFormats);
    const bool rawCode = in.ConsumeBool();
    const int padding = in.ConsumeIntegralInRange(0, 7);
    const int top = in.ConsumeIntegralInRange(-1, 3);
    const int left = in.ConsumeIntegralInRange(-1, 3);
    const int mapWidth = std::max(width, 1) + in.ConsumeIntegralInRange(0, 3);
    const int mapHeight = std::max(height, 1) + in.ConsumeIntegralInRange(0, 3);

    // The destination: exactly its rows.
    const int pixelSize = int(PixelFormatBitsPerPixel(destinationFormat));
    // Padding is in bytes, so rows may end off a pixel boundary: 10 pixels of 16 bits with padding
    // 3 give 10 * 16 / 8 + 3 = 23 bytes.
    const uint32_t rowBytes = uint32_t(mapWidth * pixelSize / 8 + padding);
    std::vector<uint8_t> pixels(size_t(rowBytes) * mapHeight);
    DecompressRequestRecord request{};
    CodecCapabilityRecord caps{};
    request.capabilities = &caps;
    request.destination.baseAddress = pixels.data();
    request.destination.rowBytes = rowBytes;
    request.destination.bounds = {0, 0, int16_t(mapHeight), int16_t(mapWidth)};
    request.destination.pixelSize = int16_t(pixelSize);
    request.destination.pixelFormat = destinationFormat == kPixelDepth24 ? 0 : destinationFormat;
    // The rectangle may stick out of the map on any side. With width 10, a map 10 wide and left 3,
    // it ends at 13; with left -1 it starts before the first column.
    request.destinationRect = {int16_t(top), int16_t(left), int16_t(top + height), int16_t(left + width)};

    ImageFormatHandle description = Description(kBlitType, width, height, 8, 0);
    {
        uint8_t code[8];
        const uint32_t words[2] = {rawCode ? FourCharCode("raw ") : sourceFormat, sourceFormat};
        // Writes the words high byte first on any host: byte 0 is words[0] >> 24, byte 5 is
        // words[1] >> 16. Raw code is 'raw ' followed by the source format; otherwise the first
        // four bytes, the format alone, are used.
        for (int i = 0; i < 8; ++i) code[i] = uint8_t(words[i / 4] >> (24 - 8 * (i % 4)));
        Handle data = HandleOf(code, rawCode ? 8 : 4);
        ImageDescAddExtension(description, data, FourCharCode("pxfm"));
        HandleFree(data);
    }

    // The side data.
    DecompressSourceRecord mask{}, back{};
    // Declared outside the blocks that fill them, because the records keep pointers into them
    // until the last band request.
    std::vector<uint8_t> maskWords, backPixels;
    DecompressSourceRecord* list = nullptr;
    if (in.ConsumeBool()) {
        const uint16_t header[3] = {in.PickValueInArray(kTileSizes), 0, in.ConsumeIntegralInRange<uint16_t>(0, 8)};
        mask.type = FourCharCode("mask");
        mask.description = HandleOf(header, in.ConsumeBool() ? sizeof header : 4);
        // The provider returns fewer bytes than asked when the input runs out, so the size is
        // taken from the vector and not from the number drawn.
        maskWords = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 40));
        mask.data = maskWords.empty() ? nullptr : maskWords.data();
        mask.dataSize = uint32_t(maskWords.size());
        list = &mask;
    }
    if (in.ConsumeBool()) {
        const int backWidth = in.ConsumeBool() ? width : in.ConsumeIntegralInRange(0, 70);
        const int backDepth = in.ConsumeBool() ? pixelSize : 8;
        backPixels = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 6000));
        // The described size never exceeds the buffer: 600 bytes may be described as 200, but not
        // as 601.
        const uint32_t described = in.ConsumeBool() ? uint32_t(backPixels.size())
                                                    : in.ConsumeIntegralInRange<uint32_t>(0, uint32_t(backPixels.size()));
        back.type = FourCharCode("back");
        back.description = Description(FourCharCode("raw "), backWidth, height, backDepth, described);
        back.data = backPixels.empty() ? nullptr : backPixels.data();
        // With 0 here, the size in the description is the only length given for these pixels.
        back.dataSize = in.ConsumeBool() ? 0 : uint32_t(backPixels.size());
        // Goes in front of the mask if there is one, so the list is back, mask, or either alone,
        // or empty.
        back.next = list;
        list = &back;
    }
    request.sources = list;
    request.sourceChangeSeed = in.ConsumeIntegral<uint16_t>();
    request.changeFlags = in.ConsumeIntegral<uint32_t>();
    const bool twice = in.ConsumeBool();
    const bool solid = in.ConsumeBool();
    std::vector<uint8_t> frame = solid ? in.ConsumeBytes<uint8_t>(6) : in.ConsumeRemainingBytes<uint8_t>();
    // Keeps the data pointer non-null and the byte count at least 1 when the input has run out.
    if (frame.empty()) frame.push_back(0);

    const ComponentInstance codec = OpenCodec();
    if (codec != ComponentInstance::None) {
        host::CurrentDestinationScope current(&request.destination);
        request.imageDescription = description;
        if (ComponentSendRequest(codec, CodecRequestPrepareDecompress, &request) == noErr) {
            for (int n = 0; n < (twice ? 2 : 1); ++n) {
                request.data = frame.data();
                request.bytesAvailable = uint32_t(frame.size());
                const ComponentResult r = ComponentSendRequest(codec, CodecRequestDecompressBand, &request);
                // Bad input may be refused, but only with one of these results; any other value
                // stops the run. The result of the prepare request is not held to this list.
                Check(r == noErr || r == ErrCodecBadData || r == ErrBadParameter ||
                      r == ErrCodecUnsupportedDestination || r == ErrOutOfMemory);
                request.sourceChangeSeed = uint16_t(request.sourceChangeSeed + n);
            }
        }
        ComponentClose(codec);
    }
    HandleFree(mask.description);
    HandleFree(back.description);
    HandleFree(description);
    return 0;
}
