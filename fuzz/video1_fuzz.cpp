// Video 1 frames of any content. The first three bytes choose the picture
// (width, height, 8 or 16 bits; bit 7 of the third byte draws a second
// frame over the first); the rest is the frame. Each input is decoded twice:
// by the decoder itself into a block of exactly the padded picture's size,
// and through the framework's decompression path (the base decompressor and
// its padded scratch map) into a destination of exactly the picture's size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/raster/video1_decode.h"
#include "host/codec_driver.h"
#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"
#include "tests/support/opened_component.h"

namespace {

void RegisterOnce() { testsupport::RequireLibraryComponents(); }

ImageFormatHandle Description(int width, int height, int depth) {
    return testsupport::MakeImageDescription(FourCharCode("msvc"), width, height, depth);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 3) return 0;
    RegisterOnce();
    const int width = 1 + input[0] % 70;
    const int height = 1 + input[1] % 70;
    const int depth = input[2] & 1 ? 16 : 8;
    const bool twice = (input[2] & 0x80) != 0;
    // An exact copy of the frame, so that a read past it is caught.
    const std::vector<uint8_t> frame(input + 3, input + size);
    const int bytesPerPixel = depth / 8;

    {
        const int32_t w4 = MSVideo1PaddedSize(width), h4 = MSVideo1PaddedSize(height);
        std::vector<uint8_t> pixels(size_t(w4) * h4 * bytesPerPixel);
        const MSVideo1Frame f{pixels.data(), w4 * bytesPerPixel, frame.data(), uint32_t(frame.size()), w4, h4};
        const ComponentResult r = depth == 8 ? MSVideo1Decode8(f) : MSVideo1Decode16(f);
        if (r != noErr && r != ErrCodecBadData) __builtin_trap();
    }

    ImageFormatHandle description = Description(width, height, depth);
    std::vector<uint8_t> pixels(size_t(width) * height * bytesPerPixel);
    PixelMapRecord map{};
    map.baseAddress = pixels.data();
    map.rowBytes = uint32_t(width * bytesPerPixel);
    map.bounds = {0, 0, int16_t(height), int16_t(width)};
    map.pixelSize = int16_t(depth);
    map.pixelFormat = uint32_t(depth);
    {
        host::DecompressSequence sequence;
        if (sequence.Begin(description, map) == noErr && !frame.empty()) {
            for (int n = 0; n < (twice ? 2 : 1); ++n) {
                const ComponentResult r = sequence.DecompressFrame(frame.data(), uint32_t(frame.size()));
                if (r != noErr && r != ErrCodecBadData) __builtin_trap();
                if (r != noErr) break;
            }
        }
    }
    HandleFree(description);
    return 0;
}
