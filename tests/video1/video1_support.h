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
#include "tests/support/guarded_picture.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/library_components.h"
#include "tests/support/opened_component.h"
#include "tests/support/test_files.h"

extern "C" ComponentResult MSVC_CDComponentDispatch(ComponentParameters* params, void* storage);

namespace video1test {

inline constexpr OSType kVideo1Type = FourCharCode("msvc");
inline constexpr uint8_t kGuard = testsupport::kGuardFill;
inline constexpr size_t kGuardBytes = testsupport::kGuardSize;

// Pixels with guard bytes before and after them; bounds start at 0, 0.
struct Picture : testsupport::GuardedPicture {
    Picture(int width, int height, int pixelSize, int padding = 0)
        : GuardedPicture(width, height, pixelSize, 0, padding) {}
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
    return testsupport::MakeImageDescription(type, width, height, depth);
}

using testsupport::OwnedHandle;

// The codec information the library's registration gives the component.
inline std::vector<uint8_t> CodecInfoBytes() { return testsupport::CodecInfoBytes("Video 1", 3, 0x14); }

// Registers the stand-ins and the Video 1 component through the library's
// registration data; every test leaves
// as many handles, fixed blocks and open instances as it found.
class Video1Test : public testsupport::LeakCheckedTest {
protected:
    void SetUp() override {
        component_ = testsupport::RegisterLibraryComponent(FourCharCode("imdc"), kVideo1Type);
        ASSERT_NE(component_, Component::None);
        StartLeakCheck();
    }
    void TearDown() override {
        ExpectNoLeaks();
        host::UnregisterComponent(component_);
    }

    Component component_ = Component::None;
};

using testsupport::ReadFile;

}  // namespace video1test
