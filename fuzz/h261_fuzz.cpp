// Feeds arbitrary pictures to the H.261 decompressor at both picture sizes,
// through the band requests as the base decompressor sends them: the first
// picture of the input as one frame, the rest as the next frame predicted
// from it. The data sits in blocks of exactly its size and the destination
// has guard bytes around it, so any read or write outside either is caught.
//
// The first input byte chooses: bit 0 CIF, bit 1 32-bit output (else
// 'yuvs'), bit 2 no data size given (the image description's size bounds
// the reads), bit 3 a destination smaller than the picture, bits 4-7 where
// the second frame starts (in sixteenths of the input).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/geometry.h"
#include "platform/image_codec.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

ComponentInstance Open() {
    testsupport::RequireLibraryComponents();
    ComponentInstance c = ComponentInstance::None;
    Check(ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("h261"), &c) == 0);
    return c;
}

bool Acceptable(ComponentResult r) { return r == 0 || r == -1 || r == ErrCodecBadData; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2) return 0;
    // One instance stays open so that the shared tables are built once; each
    // input gets a fresh instance of its own, so no state carries over.
    static ComponentInstance keeper = Open();
    (void)keeper;
    const uint8_t mode = input[0];
    const bool cif = (mode & 1) != 0;
    const bool argb = (mode & 2) != 0;
    const bool sizeNotGiven = (mode & 4) != 0;
    const bool smaller = (mode & 8) != 0;
    const uint8_t* data = input + 1;
    const size_t dataSize = size - 1;
    const size_t split = dataSize * (mode >> 4) / 16;

    const int16_t width = static_cast<int16_t>(cif ? (smaller ? 300 : 352) : (smaller ? 170 : 176));
    const int16_t height = static_cast<int16_t>(cif ? (smaller ? 250 : 288) : (smaller ? 130 : 144));

    ComponentInstance c = Open();
    Handle description = HandleAllocClear(kImageFormatRecordSize);
    Check(description != nullptr);
    ImageFormatRecord d{};
    d.recordSize = kImageFormatRecordSize;
    d.codecType = FourCharCode("h261");
    d.width = width;
    d.height = height;
    d.depth = 24;
    std::memcpy(*description, &d, sizeof d);

    CodecCapabilityRecord caps{};
    TransformMatrix matrix;
    MatrixSetIdentity(&matrix);
    DecompressRequestRecord request{};
    request.imageDescription = description;
    request.capabilities = &caps;
    request.sourceRect = {0, 0, height, width};
    request.matrix = &matrix;
    Check(ComponentSendRequest(c, CodecRequestPrepareBands, &request) == 0);
    BandCodecSetupRecord setup{};
    Check(ComponentSendRequest(c, CodecRequestBandSetup, &setup) == 0);
    std::vector<uint8_t> bandRecord(setup.bandRecordSize);

    const int destWidth = width + caps.extendWidth, destHeight = height + caps.extendHeight;
    const int bytesPerPixel = argb ? 4 : 2;
    const int rowBytes = destWidth * bytesPerPixel;
    std::vector<uint8_t> dest(2 * kGuardBytes + static_cast<size_t>(rowBytes) * destHeight, kGuard);

    const size_t starts[2] = {0, split};
    const size_t ends[2] = {split, dataSize};
    for (int frame = 0; frame < 2; ++frame) {
        const size_t n = ends[frame] - starts[frame];
        if (n == 0) continue;
        auto picture = std::make_unique<uint8_t[]>(n);
        std::memcpy(picture.get(), data + starts[frame], n);
        uint32_t described = static_cast<uint32_t>(n);
        std::memcpy(*description + ImageFormatOffsets::kDataSize, &described, sizeof described);

        request.data = picture.get();
        request.bytesAvailable = sizeNotGiven ? 0 : static_cast<uint32_t>(n);
        request.frameNumber = static_cast<uint32_t>(frame + 1);
        request.destination.baseAddress = dest.data() + kGuardBytes;
        request.destination.rowBytes = static_cast<uint32_t>(rowBytes);
        request.destination.bounds = {0, 0, static_cast<int16_t>(destHeight), static_cast<int16_t>(destWidth)};
        request.destination.pixelSize = static_cast<int16_t>(argb ? 32 : 16);
        request.destination.pixelFormat = argb ? 0 : kPixelFormatYUVS;
        BandDecodeRecord band{};
        band.baseAddress = dest.data() + kGuardBytes;
        band.rowBytes = static_cast<uint32_t>(rowBytes);
        band.dataPtr = picture.get();
        band.codecBandRecord = bandRecord.data();
        Check(ComponentSendRequest(c, CodecRequestBeginBand, &request, &band, uint32_t{1}) == 0);
        ComponentResult r = ComponentSendRequest(c, CodecRequestDrawBand, &band);
        Check(Acceptable(r));
        for (size_t i = 0; i < kGuardBytes; ++i) Check(dest[i] == kGuard && dest[dest.size() - 1 - i] == kGuard);
    }
    Check(ComponentClose(c) == 0);
    HandleFree(description);
    return 0;
}
