// Pixels for codec tests: a destination or source of width x height pixels
// with guard bytes before and after it, so a test can tell that nothing was
// written outside. Bounds start at 0, 0; the pixel map describes it.
#pragma once

#include <cstring>
#include <vector>

#include "platform/image_codec.h"

namespace testsupport {

inline constexpr uint8_t kGuardFill = 0xA5;
inline constexpr size_t kGuardSize = 64;

struct GuardedPicture {
    // format 0 = given by the pixel size; padding = extra bytes a row.
    GuardedPicture(int width, int height, int pixelSize, PixelFormat format, int padding)
        : width(width), height(height), pixelSize(pixelSize), bytesPerPixel(pixelSize / 8),
          rowBytes(uint32_t((width * pixelSize + 7) / 8 + padding)),
          storage(kGuardSize * 2 + size_t(rowBytes) * height, kGuardFill) {
        std::memset(Pixels(), 0, size_t(rowBytes) * height);
        map.baseAddress = Pixels();
        map.rowBytes = rowBytes;
        map.bounds = {0, 0, int16_t(height), int16_t(width)};
        map.pixelSize = int16_t(pixelSize);
        map.pixelFormat = format != 0 ? format : uint32_t(pixelSize);
    }
    GuardedPicture(const GuardedPicture&) = delete;
    GuardedPicture& operator=(const GuardedPicture&) = delete;

    uint8_t* Pixels() { return storage.data() + kGuardSize; }
    const uint8_t* Pixels() const { return storage.data() + kGuardSize; }
    const uint8_t* Row(int y) const { return Pixels() + size_t(y) * rowBytes; }
    std::vector<uint8_t> RowBytes(int y, size_t count) const { return {Row(y), Row(y) + count}; }
    const uint8_t* At(int x, int y) const { return Row(y) + size_t(x) * bytesPerPixel; }
    std::vector<uint8_t> PixelBytes(int x, int y) const { return {At(x, y), At(x, y) + bytesPerPixel}; }
    // The pixel value at x, y: the index for 1-8 bits, the bytes as a
    // big-endian number for 16 bits and more.
    uint32_t Value(int x, int y) const {
        const uint8_t* r = Row(y);
        if (pixelSize < 8) {
            const int bit = x * pixelSize;
            return (r[bit / 8] >> (8 - pixelSize - bit % 8)) & ((1u << pixelSize) - 1);
        }
        uint32_t v = 0;
        for (int i = 0; i < bytesPerPixel; ++i) v = v << 8 | r[size_t(x) * bytesPerPixel + i];
        return v;
    }
    void Fill(uint8_t byte) { std::memset(Pixels(), byte, size_t(rowBytes) * height); }
    std::vector<uint8_t> Copy() const { return {Pixels(), Pixels() + size_t(rowBytes) * height}; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuardSize; ++i) {
            if (storage[i] != kGuardFill || storage[storage.size() - 1 - i] != kGuardFill) return false;
        }
        return true;
    }

    int width, height, pixelSize, bytesPerPixel;
    uint32_t rowBytes;
    std::vector<uint8_t> storage;
    PixelMapRecord map{};
};

}  // namespace testsupport
