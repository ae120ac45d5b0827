// Shared pieces of the driver and command tests: pixel buffers, image
// descriptions and a fixture that registers the test codec and checks that
// nothing is left open or allocated.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/component_registry.h"
#include "host/memory_hooks.h"
#include "platform/memory.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/opened_component.h"
#include "tests/vmk/test_codec.h"

namespace drivertest {

// A pixel buffer and the pixel map over it, bounds starting at 0, 0.
struct Pixels {
    Pixels(int width, int height, int pixelSize, PixelFormat format = 0, int padding = 0)
        : width(width), height(height), bytesPerPixel(pixelSize / 8),
          rowBytes(static_cast<uint32_t>(width * (pixelSize / 8) + padding)),
          bytes(size_t(rowBytes) * height) {
        map.baseAddress = bytes.data();
        map.rowBytes = rowBytes;
        map.bounds = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        map.pixelSize = static_cast<int16_t>(pixelSize);
        map.pixelFormat = format != 0 ? format : static_cast<PixelFormat>(pixelSize);
    }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;

    uint32_t At(int x, int y) const {
        uint32_t v = 0;
        const uint8_t* p = bytes.data() + size_t(y) * rowBytes + size_t(x) * bytesPerPixel;
        for (int i = 0; i < bytesPerPixel; ++i) v = (v << 8) | p[i];
        return v;
    }
    void Set(int x, int y, uint32_t v) {
        uint8_t* p = bytes.data() + size_t(y) * rowBytes + size_t(x) * bytesPerPixel;
        for (int i = bytesPerPixel - 1; i >= 0; --i, v >>= 8) p[i] = uint8_t(v);
    }
    void Fill(uint32_t v) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Set(x, y, v);
    }

    int width, height, bytesPerPixel;
    uint32_t rowBytes;
    std::vector<uint8_t> bytes;
    PixelMapRecord map{};
};

// An image description handle; the caller frees it with HandleFree.
inline ImageFormatHandle MakeDescription(OSType type, int width, int height, int depth) {
    return testsupport::MakeImageDescription(type, width, height, depth);
}

// Frees a handle when the test body ends.
using testsupport::OwnedHandle;

// Registers the test codec; every test must leave as many handles, fixed
// blocks and open instances as it found.
class CodecTest : public testsupport::LeakCheckedTest {
protected:
    void SetUp() override {
        testcodec::Register();
        StartLeakCheck();
    }
    void TearDown() override {
        ExpectNoLeaks();
        testcodec::Unregister();
    }
};

// Selectors of the logged requests, in order.
inline std::vector<int16_t> Selectors() {
    std::vector<int16_t> out;
    for (const testcodec::Seen& s : testcodec::Log()) out.push_back(s.what);
    return out;
}

}  // namespace drivertest
