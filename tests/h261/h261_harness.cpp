// The decompressor registered for the tests and driven through the band
// requests.
#include "h261_harness.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/geometry.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace h261_test {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<uint8_t>& TestCodecInfo() {
    static const std::vector<uint8_t> info = [] {
        std::vector<uint8_t> b(72, 0);
        const char name[] = "H.261";
        // The name is stored with a length byte in front: sizeof counts the closing zero, so 6 - 1
        // = 5, and the text fills bytes 1 to 5.
        b[0] = sizeof name - 1;
        std::memcpy(b.data() + 1, name, sizeof name - 1);
        const uint16_t version = 3, revision = 0x13;
        // Copied as bytes, the fields take the host's byte order and need no alignment of the
        // buffer.
        std::memcpy(&b[32], &version, 2);
        std::memcpy(&b[34], &revision, 2);
        const uint32_t vendor = FourCharCode("vlmk");
        std::memcpy(&b[36], &vendor, 4);
        return b;
    }();
    return info;
}

// Called by every Decoder and every framework test, so it relies on repeated registration
// returning 0. ASSERT_EQ requires a void function and leaves only this one when it fails.
void RegisterComponentsOnce() { ASSERT_EQ(testsupport::RegisterLibraryComponents(), 0); }

// Registration precedes Open, which looks the component up by type and subtype. The result is
// stored for the test to check, because gtest's ASSERT macros cannot be used in a constructor.
Decoder::Decoder() {
    RegisterComponentsOnce();
    openResult_ = codec_.Open(FourCharCode("imdc"), FourCharCode("h261"));
    MatrixSetIdentity(&matrix);
    description_ = HandleAllocClear(kImageFormatRecordSize);
}

// The component is closed before the description is freed, as the request it was given points to
// that handle.
Decoder::~Decoder() {
    codec_.Close();
    HandleFree(description_);
}

// Sends prepare bands, then band setup, stopping at the first if it fails. The request keeps
// pointers to this object's own members, so a copied Decoder would point into the original.
ComponentResult Decoder::Prepare(int width, int height, uint32_t imageDataSize) {
    ImageFormatRecord d{};
    d.recordSize = kImageFormatRecordSize;
    d.codecType = FourCharCode("h261");
    d.width = static_cast<int16_t>(width);
    d.height = static_cast<int16_t>(height);
    d.dataSize = imageDataSize;
    d.depth = 24;
    d.colorTableId = -1;
    std::memcpy(*description_, &d, sizeof d);
    request.imageDescription = description_;
    request.capabilities = &capabilities;
    request.sourceRect = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    request.matrix = &matrix;
    ComponentResult r = ComponentSendRequest(codec_.get(), CodecRequestPrepareBands, &request);
    if (r != 0) return r;
    BandCodecSetupRecord setup{};
    r = ComponentSendRequest(codec_.get(), CodecRequestBandSetup, &setup);
    bandRecordSize = setup.bandRecordSize;
    bandSetupFlag19 = setup.flag19;
    // The codec decides the size of its band record; each successful prepare request leads to a
    // fresh, zeroed one.
    bandRecord_.assign(bandRecordSize, 0);
    return r;
}

// Keeps raw pointers to data and dest, so both must stay alive until DrawBand has run. A negative
// bytesAvailable means the whole of data; any other value, 0 included, is passed on as given.
ComponentResult Decoder::BeginBand(const std::vector<uint8_t>& data, uint32_t frameNumber, Destination& dest,
                                   int64_t bytesAvailable) {
    request.data = const_cast<uint8_t*>(data.data());
    request.bytesAvailable = static_cast<uint32_t>(bytesAvailable < 0 ? data.size() : bytesAvailable);
    request.frameNumber = frameNumber;
    // Both flags are set because the whole picture is sent as one band.
    request.changeFlags = kChangeFirstBand | kChangeLastBand;
    request.destination.baseAddress = dest.First();
    request.destination.rowBytes = static_cast<uint32_t>(dest.rowBytes);
    request.destination.bounds = {0, 0, static_cast<int16_t>(dest.height), static_cast<int16_t>(dest.width)};
    request.destination.pixelSize = static_cast<int16_t>(dest.pixelSize);
    request.destination.pixelFormat = dest.format;
    // Cleared for each picture, so nothing the codec left in the record carries over.
    band = BandDecodeRecord{};
    band.baseAddress = dest.First();
    band.rowBytes = static_cast<uint32_t>(dest.rowBytes);
    band.dataPtr = request.data;
    band.codecBandRecord = bandRecord_.empty() ? nullptr : bandRecord_.data();
    return ComponentSendRequest(codec_.get(), CodecRequestBeginBand, &request, &band, request.changeFlags);
}

ComponentResult Decoder::DrawBand() {
    ComponentResult r = ComponentSendRequest(codec_.get(), CodecRequestDrawBand, &band);
    // End band is sent even when the draw failed and is told the draw's result. Its own result is
    // dropped; the caller gets the draw's.
    ComponentSendRequest(codec_.get(), CodecRequestEndBand, &band, static_cast<int16_t>(r), uint32_t{0});
    return r;
}

ComponentResult Decoder::Draw(const std::vector<uint8_t>& data, uint32_t frameNumber, Destination& dest,
                              int64_t bytesAvailable) {
    ComponentResult r = BeginBand(data, frameNumber, dest, bytesAvailable);
    // When begin band fails, neither draw band nor end band is sent.
    if (r != 0) return r;
    return DrawBand();
}

}  // namespace h261_test
