// Drives the H.261 decompressor through the framework's component services
// as the base image decompressor would: prepare bands, band setup, then
// begin band and draw band per picture, into a destination with guard bytes
// around it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image_codec.h"
#include "tests/support/opened_component.h"

namespace h261_test {

// Registers the library's components this program holds (the decompressor,
// 'imdc'/'h261') through the library's registration data, and the
// framework's stand-in components, once per test program.
void RegisterComponentsOnce();
// The codec information the library registers for the decompressor.
const std::vector<uint8_t>& TestCodecInfo();

struct Destination {
    Destination(int width, int height, int pixelSize, PixelFormat format, int extraRowBytes = 0);
    int width, height, pixelSize;
    PixelFormat format;
    int rowBytes;
    static constexpr size_t kGuard = 64;
    std::vector<uint8_t> buffer;   // guard, rows, guard
    uint8_t* First() { return buffer.data() + kGuard; }
    const uint8_t* Row(int y) const { return buffer.data() + kGuard + static_cast<size_t>(y) * rowBytes; }
    bool GuardsIntact() const;
    void Fill(uint8_t value);
};

// Planes read back from a 'yuvs' or 'yuvu' destination (chroma from the
// even rows).
struct Planes {
    int width = 0, height = 0;
    std::vector<uint8_t> y, cb, cr;
};
Planes PlanesFromPacked(const Destination& d, bool signedChroma = false);

class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    ComponentInstance instance() const { return codec_.get(); }
    OSErr openResult() const { return openResult_; }

    // Requests 0x200 and 0x201 for an image of this size.
    ComponentResult Prepare(int width, int height, uint32_t imageDataSize = 0);
    // Requests 0x202 and 0x203 (and 0x204); bytesAvailable < 0 gives the data's size.
    ComponentResult Draw(const std::vector<uint8_t>& data, uint32_t frameNumber, Destination& destination,
                         int64_t bytesAvailable = -1);
    // Begin band alone (the draw is then up to the caller).
    ComponentResult BeginBand(const std::vector<uint8_t>& data, uint32_t frameNumber, Destination& destination,
                              int64_t bytesAvailable = -1);
    ComponentResult DrawBand();

    CodecCapabilityRecord capabilities{};
    DecompressRequestRecord request{};
    BandDecodeRecord band{};
    TransformMatrix matrix{};
    uint32_t bandRecordSize = 0;
    uint8_t bandSetupFlag19 = 0;

private:
    testsupport::OpenedComponent codec_;
    OSErr openResult_ = 0;
    Handle description_ = nullptr;
    std::vector<uint8_t> bandRecord_;
};

// PSNR in dB of two equal-sized planes (99 when they are equal), and the
// largest difference.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace h261_test
