/*
 * Shared groundwork for the codec's tests: it builds what a decoder reads (descriptions, frames,
 * auxiliary chunks) and what it writes to (pixels between guard bytes), then gives two ways to run
 * it. OpenCodec goes through the component registry, so it registers the components before opening
 * one. LoopInstance and RunLoop bypass the registry and drive a single loop on a hand-filled
 * instance record. Chunk words are stored big-endian, while the description stays in host order.
 */
#include "tests/animation/animation_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/base_codec.h"
#include "host/component_registry.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"
#include "tests/support/test_files.h"

namespace rle_test {

// The library's own registration data: what it says of the codec (its
// 2x drawing among it) is what these tests see.
std::vector<uint8_t> CodecInfoBytes() {
    return testsupport::LibraryResource(FourCharCode("imdc"), FourCharCode("rle "), FourCharCode("cdci"),
                                        kRleCodecInfoResourceId);
}

// A failed ASSERT returns from this function only, so the calling test still runs on.
void RegisterAnimation() { ASSERT_EQ(testsupport::RegisterLibraryComponents(), 0); }

// The caller owns the handle and releases it with HandleFree. Resolutions are 16.16 fixed point,
// hence the shift by 16.
ImageFormatHandle MakeDescription(int16_t width, int16_t height, int16_t depth, int16_t colorTableId) {
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = FourCharCode("rle ");
    r.vendor = FourCharCode("vlmk");
    r.width = width;
    r.height = height;
    r.horizontalResolution = 72 << 16;
    r.verticalResolution = 72 << 16;
    r.frameCount = 1;
    r.depth = depth;
    r.colorTableId = colorTableId;
    Handle h = HandleAlloc(kImageFormatRecordSize);
    std::memcpy(*h, &r, sizeof r);
    return h;
}

std::vector<uint8_t> ReadFile(const std::string& path) { return testsupport::ReadFile(path); }

std::string DataPath(const std::string& relative) { return testsupport::DataFile(ANIMATION_TEST_DATA, relative); }

GuardedPixels::GuardedPixels(int32_t width, int32_t height, int16_t pixelSize, PixelFormat format,
                             uint32_t rowBytes, uint8_t fill)
    : width_(width) {
    // Zero asks for rows without padding, rounded up to whole bytes: 45 pixels of 1 bit take (45 +
    // 7) / 8 = 6 bytes.
    if (rowBytes == 0) rowBytes = static_cast<uint32_t>((width * pixelSize + 7) / 8);
    bytes_ = static_cast<size_t>(rowBytes) * height;
    // Keep the pixels 4-aligned: the dither pattern depends on addresses.
    storage_.assign(bytes_ + 2 * kGuard, kGuardByte);
    // Only the middle takes the fill, leaving kGuard guard bytes on either side. The map points
    // into storage_, which must not be resized from here on.
    std::memset(storage_.data() + kGuard, fill, bytes_);
    map_.baseAddress = storage_.data() + kGuard;
    map_.rowBytes = rowBytes;
    map_.bounds = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    map_.pixelSize = pixelSize;
    map_.pixelFormat = format;
}

// One index walks both guards; the rear one starts right after the bytes_ pixel bytes.
bool GuardedPixels::GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
        if (storage_[i] != kGuardByte || storage_[kGuard + bytes_ + i] != kGuardByte) return false;
    }
    return true;
}

std::vector<uint8_t> GuardedPixels::Packed() const {
    const size_t rowLength = (static_cast<size_t>(width_) * map_.pixelSize + 7) / 8;
    std::vector<uint8_t> out;
    const int32_t height = map_.bounds.bottom - map_.bounds.top;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = map_.baseAddress + static_cast<size_t>(y) * map_.rowBytes;
        out.insert(out.end(), row, row + rowLength);
    }
    return out;
}

std::vector<uint8_t> MakeFrame(const std::vector<uint8_t>& lines, int startLine, int lineCount, uint32_t topBits) {
    // The frame is sized first and its parts written in place.
    const size_t header = startLine >= 0 ? 14 : 6;
    std::vector<uint8_t> f(header + lines.size(), 0);
    if (startLine >= 0) {
        f[5] = 8;
        f[6] = static_cast<uint8_t>(startLine >> 8);
        f[7] = static_cast<uint8_t>(startLine);
        f[10] = static_cast<uint8_t>(lineCount >> 8);
        f[11] = static_cast<uint8_t>(lineCount);
    }
    std::copy(lines.begin(), lines.end(), f.begin() + static_cast<std::ptrdiff_t>(header));
    // The size counts the chunk word and header too, so three line bytes without a range give 9.
    // topBits must not overlap the size's bits.
    StoreBigEndian32(f.data(), static_cast<uint32_t>(f.size()) | topBits);
    return f;
}

std::vector<uint8_t> AuxiliaryChunk(OSType type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> c(8 + data.size(), 0);
    StoreBigEndian32(c.data(), kRleChunkAuxiliary | static_cast<uint32_t>(8 + data.size()));
    StoreBigEndian32(c.data() + 4, type);
    std::copy(data.begin(), data.end(), c.begin() + 8);
    return c;
}

OpenCodec::OpenCodec(OSType type) {
    RegisterAnimation();
    // EXPECT rather than ASSERT, because a constructor cannot hold ASSERT's return statement.
    EXPECT_EQ(codec_.Open(type, FourCharCode("rle ")), 0);
}

OpenCodec::~OpenCodec() = default;

RleInstance* OpenCodec::Storage() const { return static_cast<RleInstance*>(ComponentGetStorage(codec_.get())); }

RleInstance LoopInstance(int16_t width, int16_t height, int16_t depth, uint8_t* pixels, int32_t rowBytes,
                         uint32_t lineWidthBits) {
    // Zeroed first, so fields not set below are zero apart from what the table fill writes.
    RleInstance in{};
    RleFillConstantTables(&in);
    in.width = width;
    in.height = height;
    in.depth = depth;
    in.unitsPerLine = static_cast<int16_t>(RleUnitsPerLine(width, depth));
    in.pixels = pixels;
    in.rowBytes = rowBytes;
    in.lineWidthBits = lineWidthBits;
    in.startLine = 0;
    in.lineCount = static_cast<uint16_t>(height);
    return in;
}

size_t RunLoop(const RleLoop* loop, RleInstance* instance, const std::vector<uint8_t>& lines, uint16_t skipOnly) {
    const uint8_t* p = lines.data();
    // The loop moves p forward as it reads, so its distance from the start is the count consumed.
    loop->run(instance, &p, static_cast<uint32_t>(lines.size()), skipOnly);
    return static_cast<size_t>(p - lines.data());
}

}  // namespace rle_test
