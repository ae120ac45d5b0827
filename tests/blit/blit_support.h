// Test helpers for the Blit decompressor: guarded pixel buffers, image
// descriptions with a 'pxfm' extension and a colour table, 'mask' and
// 'back' side data, and registration of the component.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/component_registry.h"
#include "host/memory_hooks.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/support/guarded_picture.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/library_components.h"
#include "tests/support/opened_component.h"

extern "C" ComponentResult Blit_CDComponentDispatch(ComponentParameters* params, void* storage);

namespace blittest {

inline constexpr OSType kBlitType = FourCharCode("blit");
inline constexpr uint8_t kGuard = testsupport::kGuardFill;
inline constexpr size_t kGuardBytes = testsupport::kGuardSize;

// Pixels with guard bytes before and after them; bounds start at 0, 0.
struct Picture : testsupport::GuardedPicture {
    Picture(int width, int height, int pixelSize, PixelFormat format = 0, int padding = 0)
        : GuardedPicture(width, height, pixelSize, format, padding) {}
};

inline Handle HandleOf(const std::vector<uint8_t>& bytes) {
    Handle h = nullptr;
    HandleFromBytes(bytes.data(), &h, Size(bytes.size()));
    return h;
}

inline std::vector<uint8_t> BigEndian(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(w >> shift));
    }
    return out;
}

// An image description; the caller frees it.
inline ImageFormatHandle MakeDescription(int width, int height, int depth, OSType type = kBlitType,
                                         uint32_t dataSize = 0) {
    return testsupport::MakeImageDescription(type, width, height, depth, dataSize);
}

// A Blit description whose 'pxfm' extension holds these big-endian words.
inline ImageFormatHandle BlitDescription(int width, int height, std::initializer_list<uint32_t> pxfm) {
    const PixelFormat first = *pxfm.begin();
    const uint32_t bits = PixelFormatBitsPerPixel(first);
    ImageFormatHandle d = MakeDescription(width, height, bits != 0 ? int(bits) : 32);
    Handle data = HandleOf(BigEndian(pxfm));
    ImageDescAddExtension(d, data, FourCharCode("pxfm"));
    HandleFree(data);
    return d;
}

// A colour table of the given colours (host order), seed 0.
inline Handle MakeColorTable(const std::vector<RGBColorRecord>& colours) {
    std::vector<uint8_t> bytes(kColorTableHeaderSize + colours.size() * 8);
    const uint16_t countMinusOne = uint16_t(colours.size() - 1);
    std::memcpy(bytes.data() + 6, &countMinusOne, 2);
    for (size_t i = 0; i < colours.size(); ++i) {
        const uint16_t entry[4] = {uint16_t(i), colours[i].red, colours[i].green, colours[i].blue};
        std::memcpy(bytes.data() + 8 + i * 8, entry, sizeof entry);
    }
    return HandleOf(bytes);
}

// Colour i of the test palette: every index a different colour.
inline RGBColorRecord PaletteColour(int i) {
    return {uint16_t(i * 257), uint16_t((255 - i) * 257), uint16_t(((i * 7) % 256) * 257)};
}

inline std::vector<RGBColorRecord> TestPalette() {
    std::vector<RGBColorRecord> colours;
    for (int i = 0; i < 256; ++i) colours.push_back(PaletteColour(i));
    return colours;
}

// Side data: the source record and what it points to.
struct SideData {
    SideData() = default;
    SideData(const SideData&) = delete;
    SideData& operator=(const SideData&) = delete;
    ~SideData() { HandleFree(record.description); }

    DecompressSourceRecord record{};
    std::vector<uint8_t> data;
};

// A 'mask': header {u16 tile size, u16 unused, u16 tile rows} and one
// 32-bit word a tile row, host order.
inline void MakeMask(SideData* side, uint16_t tileSize, const std::vector<uint32_t>& words, int tileRows = -1) {
    const uint16_t header[3] = {tileSize, 0, uint16_t(tileRows < 0 ? int(words.size()) : tileRows)};
    std::vector<uint8_t> headerBytes(sizeof header);
    std::memcpy(headerBytes.data(), header, sizeof header);
    side->record.type = FourCharCode("mask");
    side->record.description = HandleOf(headerBytes);
    side->data.resize(words.size() * 4);
    if (!words.empty()) std::memcpy(side->data.data(), words.data(), side->data.size());
    side->record.data = side->data.data();
    side->record.dataSize = uint32_t(side->data.size());
}

// A 'back' of 'raw ' pixels.
inline void MakeBack(SideData* side, int width, int height, int depth, const std::vector<uint8_t>& pixels) {
    side->record.type = FourCharCode("back");
    side->record.description = MakeDescription(width, height, depth, FourCharCode("raw "), uint32_t(pixels.size()));
    side->data = pixels;
    side->record.data = side->data.data();
    side->record.dataSize = uint32_t(side->data.size());
}

// Registers the Blit component through the library's registration data; every test leaves as many handles, fixed
// blocks and open instances as it found.
class BlitTest : public testsupport::LeakCheckedTest {
protected:
    void SetUp() override {
        component_ = testsupport::RegisterLibraryComponent(FourCharCode("imdc"), kBlitType);
        ASSERT_NE(component_, Component::None);
        StartLeakCheck();
    }
    void TearDown() override {
        ExpectNoLeaks();
        host::UnregisterComponent(component_);
    }

    Component component_ = Component::None;
};

}  // namespace blittest
