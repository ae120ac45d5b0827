// What the Animation codec's tests share: registering the codec with the
// stand-in framework, image descriptions, destination pixel maps with guard
// bytes around them, fixture files, and instances for driving the loops
// directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/raster/animation/animation_instance.h"
#include "codecs/raster/animation/animation_loops.h"
#include "platform/image_codec.h"
#include "tests/support/opened_component.h"

extern "C" ComponentResult RLE_CDComponentDispatch(ComponentParameters* params, void* storage);

namespace rle_test {

// Registers the framework's stand-ins and the library's components this
// program holds (the codec as 'imdc'/'rle ' and 'imco'/'rle ') through the
// library's registration data, once per process.
void RegisterAnimation();
// The 72 bytes of the codec information the library registers.
std::vector<uint8_t> CodecInfoBytes();

// An image description of the codec type 'rle ' (host byte order).
ImageFormatHandle MakeDescription(int16_t width, int16_t height, int16_t depth, int16_t colorTableId = -1);

std::vector<uint8_t> ReadFile(const std::string& path);
std::string DataPath(const std::string& relative);

// Pixels with guard bytes before and after; the pixel map covers the
// pixels only.
class GuardedPixels {
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xA5;

    GuardedPixels(int32_t width, int32_t height, int16_t pixelSize, PixelFormat format = 0, uint32_t rowBytes = 0,
                  uint8_t fill = 0);
    PixelMapRecord& Map() { return map_; }
    uint8_t* Row(int32_t y) { return map_.baseAddress + static_cast<size_t>(y) * map_.rowBytes; }
    uint8_t* Pixels() { return map_.baseAddress; }
    size_t Bytes() const { return bytes_; }
    uint32_t RowBytes() const { return map_.rowBytes; }
    bool GuardsIntact() const;
    // The pixels, rows top-down, each row width x bytes per pixel with no
    // padding (pixel sizes of 8 bits or more).
    std::vector<uint8_t> Packed() const;

private:
    std::vector<uint8_t> storage_;
    size_t bytes_;
    int32_t width_;
    PixelMapRecord map_{};
};

// An instance record set up for calling a decompress loop directly: the
// constant tables, the image size and depth, a destination and the line
// range to draw.
RleInstance LoopInstance(int16_t width, int16_t height, int16_t depth, uint8_t* pixels, int32_t rowBytes,
                         uint32_t lineWidthBits);

// A frame: the image chunk's word (size and the given top bits), the header
// (none when startLine < 0) and the lines; auxiliary chunks go before.
std::vector<uint8_t> MakeFrame(const std::vector<uint8_t>& lines, int startLine = -1, int lineCount = 0,
                               uint32_t topBits = 0);
std::vector<uint8_t> AuxiliaryChunk(OSType type, const std::vector<uint8_t>& data);

// Opens the registered decompressor (or compressor) and closes it at the end.
class OpenCodec {
public:
    explicit OpenCodec(OSType type = FourCharCode("imdc"));
    ~OpenCodec();
    OpenCodec(const OpenCodec&) = delete;
    OpenCodec& operator=(const OpenCodec&) = delete;
    ComponentInstance Get() const { return codec_.get(); }
    RleInstance* Storage() const;

private:
    testsupport::OpenedComponent codec_;
};

// Runs a loop over the bytes: answers how many it consumed.
size_t RunLoop(const RleLoop* loop, RleInstance* instance, const std::vector<uint8_t>& lines,
               uint16_t skipOnly = 0);

}  // namespace rle_test
