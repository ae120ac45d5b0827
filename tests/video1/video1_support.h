// Test helpers for the Video 1 decompressor: a guarded pixel buffer, a
// builder for hand-made frames, and registration of the component with the
// framework stand-in.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/component_registry.h"
#include "host/memory_hooks.h"
#include "host/standins.h"
#include "platform/image_codec.h"
#include "platform/memory.h"

extern "C" ComponentResult MSVC_CDComponentDispatch(ComponentParameters* params, void* storage);

namespace video1test {

inline constexpr OSType kVideo1Type = FourCharCode("msvc");
inline constexpr uint8_t kGuard = 0xA5;
inline constexpr size_t kGuardBytes = 64;

// Pixels with guard bytes before and after them; bounds start at 0, 0.
struct Picture {
    Picture(int width, int height, int pixelSize, int padding = 0)
        : width(width), height(height), bytesPerPixel(pixelSize / 8),
          rowBytes(uint32_t(width * (pixelSize / 8) + padding)),
          storage(kGuardBytes * 2 + size_t(rowBytes) * height, kGuard) {
        std::memset(Pixels(), 0, size_t(rowBytes) * height);
        map.baseAddress = Pixels();
        map.rowBytes = rowBytes;
        map.bounds = {0, 0, int16_t(height), int16_t(width)};
        map.pixelSize = int16_t(pixelSize);
        map.pixelFormat = uint32_t(pixelSize);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    uint8_t* Pixels() { return storage.data() + kGuardBytes; }
    const uint8_t* Pixels() const { return storage.data() + kGuardBytes; }
    const uint8_t* At(int x, int y) const { return Pixels() + size_t(y) * rowBytes + size_t(x) * bytesPerPixel; }
    // The pixel as a number, most significant byte first.
    uint32_t Value(int x, int y) const {
        uint32_t v = 0;
        for (int i = 0; i < bytesPerPixel; ++i) v = v << 8 | At(x, y)[i];
        return v;
    }
    void Fill(uint8_t byte) { std::memset(Pixels(), byte, size_t(rowBytes) * height); }
    std::vector<uint8_t> Copy() const { return {Pixels(), Pixels() + size_t(rowBytes) * height}; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuardBytes; ++i) {
            if (storage[i] != kGuard || storage[storage.size() - 1 - i] != kGuard) return false;
        }
        return true;
    }

    int width, height, bytesPerPixel;
    uint32_t rowBytes;
    std::vector<uint8_t> storage;
    PixelMapRecord map{};
};

// Hand-made frames, code by code.
struct FrameBuilder {
    std::vector<uint8_t> bytes;

    FrameBuilder& Flags(uint16_t flags) {
        bytes.push_back(uint8_t(flags));
        bytes.push_back(uint8_t(flags >> 8));
        return *this;
    }
    FrameBuilder& Skip(int blocks) { return Flags(uint16_t(0x8400 + blocks)); }
    FrameBuilder& Byte(uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    FrameBuilder& Word(uint16_t w) { return Flags(w); }
    // 8-bit codes.
    FrameBuilder& One8(uint8_t colour) { return Flags(uint16_t(0x8000 | colour)); }
    FrameBuilder& Two8(uint16_t flags, uint8_t a, uint8_t b) { return Flags(flags).Byte(a).Byte(b); }
    FrameBuilder& Eight8(uint16_t flags, const uint8_t (&c)[8]) {
        Flags(flags);
        for (uint8_t v : c) Byte(v);
        return *this;
    }
    // 16-bit codes.
    FrameBuilder& One16(uint16_t colour) { return Flags(colour); }
    FrameBuilder& Two16(uint16_t flags, uint16_t a, uint16_t b) { return Flags(flags).Word(a).Word(b); }
    FrameBuilder& Eight16(uint16_t flags, const uint16_t (&c)[8]) {
        Flags(flags);
        for (uint16_t v : c) Word(v);
        return *this;
    }
    FrameBuilder& End() { return Flags(0); }
};

// An image description handle; the caller frees it.
inline ImageFormatHandle MakeDescription(int width, int height, int depth, OSType type = kVideo1Type) {
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = type;
    r.width = int16_t(width);
    r.height = int16_t(height);
    r.frameCount = 1;
    r.depth = int16_t(depth);
    r.colorTableId = -1;
    Handle h = nullptr;
    HandleFromBytes(&r, &h, sizeof r);
    return h;
}

struct OwnedHandle {
    explicit OwnedHandle(Handle h) : h(h) {}
    ~OwnedHandle() { HandleFree(h); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    Handle h;
};

// The codec information our registration gives the component.
inline std::vector<uint8_t> CodecInfoBytes() {
    std::vector<uint8_t> bytes(sizeof(CodecInfoRecord));
    const char name[] = "Video 1";
    bytes[0] = uint8_t(sizeof name - 1);
    std::memcpy(bytes.data() + 1, name, sizeof name - 1);
    bytes[32] = 3;      // version
    bytes[34] = 0x14;   // revision
    return bytes;
}

// Registers the base stand-in and the Video 1 component; every test leaves
// as many handles, fixed blocks and open instances as it found.
class Video1Test : public ::testing::Test {
protected:
    void SetUp() override {
        host::RegisterStandInComponents();
        host::ComponentRegistration r;
        r.description = {FourCharCode("imdc"), kVideo1Type, FourCharCode("vlmk"), 0, 0};
        r.name = "Video 1 decompressor";
        r.entry = &MSVC_CDComponentDispatch;
        r.resources.push_back({FourCharCode("cdci"), -19067, CodecInfoBytes()});
        component_ = host::RegisterComponent(r);
        ASSERT_NE(component_, Component::None);
        handles_ = host::LiveHandleCount();
        pointers_ = host::LivePointerCount();
        instances_ = host::OpenInstanceCount();
    }
    void TearDown() override {
        host::ClearAllocationFailures();
        EXPECT_EQ(host::LiveHandleCount(), handles_) << "handles leaked";
        EXPECT_EQ(host::LivePointerCount(), pointers_) << "fixed blocks leaked";
        EXPECT_EQ(host::OpenInstanceCount(), instances_) << "instances left open";
        host::UnregisterComponent(component_);
    }

    Component component_ = Component::None;
    int handles_ = 0, pointers_ = 0, instances_ = 0;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

}  // namespace video1test
