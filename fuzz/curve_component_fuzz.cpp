// Arbitrary vector frames through the Curve codec component: decompressed
// by the framework's driver over the base decompressor, into a guarded
// destination of a chosen format, in one band or several, and hit-tested.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/base_codec.h"
#include "host/codec_driver.h"
#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/image_codec.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"
#include "tests/support/opened_component.h"

namespace {

// The first eight bytes choose format, size, band height, depth, hit point and repetition, and the
// rest is the frame. It is drawn through a DecompressSequence, then hit-tested on a codec instance
// opened separately, which happens even if the sequence could not begin. Results are ignored; what
// counts is that the guard bytes around the picture are unchanged at the end.
constexpr OSType kPathType = FourCharCode("path");
constexpr int kGuard = 32;
constexpr uint8_t kGuardByte = 0x5A;

// The size is in bits per pixel; for the plain depths the code is the same number.
struct Format {
    uint32_t code;
    int16_t size;
};
constexpr Format kFormats[] = {{8, 8}, {16, 16}, {FourCharCode("L555"), 16}, {FourCharCode("L565"), 16},
                               {32, 32}, {FourCharCode("BGRA"), 32}, {FourCharCode("ABGR"), 32},
                               {FourCharCode("RGBA"), 32}};

void Register() { testsupport::RequireLibraryComponents(); }

Handle Description(int width, int height, int depth, uint32_t dataSize) {
    return testsupport::MakeImageDescription(kPathType, width, height, depth, dataSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    Register();
    const Format format = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
    const int width = 1 + data[1] % 48, height = 1 + data[2] % 48;
    const int bandLines = data[3] % 6;
    const int depth = (data[4] & 1) ? 32 : 24;
    // Read as signed bytes, so the point ranges from -128 to 127 and is often outside the picture:
    // 0xFF gives -1.
    const int hitH = int8_t(data[5]), hitV = int8_t(data[6]);
    const bool twice = data[7] & 1;
    // The frame in a block of its own size, so that reads past it are caught.
    std::vector<uint8_t> frame(data + 8, data + size);
    if (frame.empty()) return 0;

    // A picture 10 wide at 16 bits uses 20 bytes of each row, and the guards on both sides make
    // rowBytes 20 + 64 = 84.
    const size_t used = (static_cast<size_t>(width) * format.size + 7) / 8;
    const size_t rowBytes = used + 2 * kGuard;
    std::vector<uint8_t> pixels(rowBytes * (height + 2 * kGuard), kGuardByte);
    PixelMapRecord map{};
    // Pixel (0, 0) lies 32 rows down and 32 bytes in, at offset 32 * 84 + 32 = 2720 in that
    // example, so writes before the picture also land in guard bytes.
    map.baseAddress = pixels.data() + kGuard * rowBytes + kGuard;
    map.rowBytes = static_cast<uint32_t>(rowBytes);
    map.bounds = {0, 0, int16_t(height), int16_t(width)};
    map.pixelSize = format.size;
    map.pixelFormat = format.code;

    Handle description = Description(width, height, depth, static_cast<uint32_t>(frame.size()));
    {
        // The band height holds for the sequence only: the scope ends with this block, before the
        // hit test.
        host::BaseCodecBandHeightScope bands(bandLines);
        host::DecompressSequence sequence;
        if (sequence.Begin(description, map) == noErr) {
            sequence.DecompressFrame(frame.data(), static_cast<uint32_t>(frame.size()));
            if (twice) sequence.DecompressFrame(frame.data(), static_cast<uint32_t>(frame.size()));
        }
    }
    ComponentInstance codec = ComponentInstance::None;
    if (ComponentOpenDefaultOut(FourCharCode("imdc"), kPathType, &codec) == noErr) {
        const PointRecord where{int16_t(hitV), int16_t(hitH)};
        // The request takes the point packed in one 32-bit argument; copying the bytes keeps the
        // record's own layout without a pointer cast.
        uint32_t point;
        std::memcpy(&point, &where, sizeof point);
        uint8_t hit = 0;
        ComponentSendRequest(codec, CodecRequestHitTest, description, frame.data(), static_cast<uint32_t>(frame.size()),
                             point, &hit);
        ComponentClose(codec);
    }
    HandleFree(description);

    for (int y = -kGuard; y < height + kGuard; ++y) {
        const uint8_t* row = pixels.data() + static_cast<size_t>(y + kGuard) * rowBytes;
        for (size_t x = 0; x < rowBytes; ++x) {
            // Columns count from the start of the guard, so the picture is bytes 32 to 32 + used -
            // 1 of rows 0 to height - 1.
            const bool inside = y >= 0 && y < height && x >= static_cast<size_t>(kGuard) && x < kGuard + used;
            if (!inside && row[x] != kGuardByte) abort();
        }
    }
    return 0;
}
