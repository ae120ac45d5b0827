// Test helpers for the BMP decompressor and the BMP graphics importer: a
// guarded pixel buffer, image descriptions with the BMP extensions, a
// builder for BMP files, and the registration of both components (and the
// framework's stand-ins) with the framework.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/component_registry.h"
#include "host/memory_hooks.h"
#include "host/standins.h"
#include "platform/graphics_import.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/support/guarded_picture.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/library_components.h"
#include "tests/support/opened_component.h"
#include "tests/support/test_files.h"

extern "C" ComponentResult BMP_CDComponentDispatch(ComponentParameters* params, void* storage);
extern "C" ComponentResult ImportBMPComponentDispatch(ComponentParameters* params, void* storage);

namespace bmptest {

inline constexpr OSType kBmpCodecType = FourCharCode("WRLE");
inline constexpr OSType kBmpImporterSubType = FourCharCode("BMP ");
inline constexpr uint8_t kGuard = testsupport::kGuardFill;
inline constexpr size_t kGuardBytes = testsupport::kGuardSize;

// Pixels with guard bytes before and after them; bounds start at 0, 0.
struct Picture : testsupport::GuardedPicture {
    Picture(int width, int height, int pixelSize, int padding = 0)
        : GuardedPicture(width, height, pixelSize, 0, padding) {}
};

using testsupport::OwnedHandle;

inline std::vector<uint8_t> BigEndian32(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
    }
    return out;
}

// An image description of the BMP codec type with the extensions asked for;
// the caller frees it.
struct DescriptionFields {
    int width = 4;
    int height = 2;
    int depth = 8;
    int colorTableId = -1;
    int compression = -1;        // the 'bmp ' extension; -1 = none
    int bottomUp = -1;           // the 'bmp1' extension; -1 = none
    std::vector<uint32_t> masks; // the 'bmp2' extension; empty = none
    uint32_t dataSize = 0;
    std::vector<RGBColorRecord> palette;   // attached colour table; empty = none
};

inline ImageFormatHandle MakeDescription(const DescriptionFields& fields) {
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = kBmpCodecType;
    r.width = int16_t(fields.width);
    r.height = int16_t(fields.height);
    r.frameCount = 1;
    r.depth = int16_t(fields.depth);
    r.colorTableId = int16_t(fields.colorTableId);
    r.dataSize = fields.dataSize;
    Handle h = nullptr;
    EXPECT_EQ(HandleFromBytes(&r, &h, sizeof r), noErr);
    auto add = [&](const char (&type)[5], const std::vector<uint8_t>& bytes) {
        OwnedHandle data;
        ASSERT_EQ(HandleFromBytes(bytes.data(), &data.h, Size(bytes.size())), noErr);
        ASSERT_EQ(ImageDescAddExtension(h, data.h, FourCharCode(type)), noErr);
    };
    if (fields.compression >= 0) add("bmp ", BigEndian32({uint32_t(fields.compression)}));
    if (fields.bottomUp >= 0) add("bmp1", {uint8_t(fields.bottomUp)});
    if (!fields.masks.empty()) {
        std::vector<uint8_t> bytes;
        for (uint32_t m : fields.masks) {
            auto b = BigEndian32({m});
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        add("bmp2", bytes);
    }
    if (!fields.palette.empty()) {
        std::vector<uint8_t> table(8 + 8 * fields.palette.size());
        const uint32_t seed = ColorTableSeedNew();
        const uint16_t countMinusOne = uint16_t(fields.palette.size() - 1);
        std::memcpy(table.data(), &seed, 4);
        std::memcpy(table.data() + 6, &countMinusOne, 2);
        for (size_t i = 0; i < fields.palette.size(); ++i) {
            const uint16_t e[4] = {uint16_t(i), fields.palette[i].red, fields.palette[i].green, fields.palette[i].blue};
            std::memcpy(table.data() + 8 + 8 * i, e, 8);
        }
        OwnedHandle t;
        EXPECT_EQ(HandleFromBytes(table.data(), &t.h, Size(table.size())), noErr);
        EXPECT_EQ(ImageDescSetColorTable(h, t.h), noErr);
        // Attaching a table makes the id 0 unless the test asked for another.
        if (fields.colorTableId != -1) std::memcpy(*h + ImageFormatOffsets::kColorTableId, &r.colorTableId, 2);
    }
    return h;
}

// The codec information the library's registration gives the BMP codec.
inline std::vector<uint8_t> CodecInfoBytes() { return testsupport::CodecInfoBytes("BMP", 2, 0x1A); }

inline std::vector<uint8_t> MimeTypeBytes() {
    const char text[] = "image/bmp\0image/x-bmp\0";
    return {text, text + sizeof text - 1};
}

// Registers the stand-ins, the BMP codec and the BMP importer through the
// library's registration data; every test
// leaves as many handles, fixed blocks and open instances as it found.
class BmpTest : public testsupport::LeakCheckedTest {
protected:
    void SetUp() override {
        codec_ = testsupport::RegisterLibraryComponent(FourCharCode("imdc"), kBmpCodecType);
        ASSERT_NE(codec_, Component::None);
        importer_ = testsupport::RegisterLibraryComponent(kGraphicsImporterComponentType, kBmpImporterSubType);
        ASSERT_NE(importer_, Component::None);
        StartLeakCheck();
    }
    void TearDown() override {
        ExpectNoLeaks();
        host::UnregisterComponent(importer_);
        host::UnregisterComponent(codec_);
    }

    Component codec_ = Component::None;
    Component importer_ = Component::None;
};

// A BMP file, header field by header field.
struct BmpFile {
    uint32_t headerSize = 40;
    int32_t width = 4;
    int32_t height = 2;
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    int32_t xPixelsPerMetre = 2835;
    int32_t yPixelsPerMetre = 2835;
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> masks;          // bit fields: inside headers over 40 bytes, else after it
    std::vector<uint8_t> palette;         // as stored
    std::vector<uint8_t> pixels;
    int64_t dataOffset = -1;              // -1: right after the palette
    std::vector<uint8_t> signature = {'B', 'M'};

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> info(headerSize, 0);
        auto put16 = [&](std::vector<uint8_t>& v, size_t at, uint32_t x) {
            if (at + 2 <= v.size()) { v[at] = uint8_t(x); v[at + 1] = uint8_t(x >> 8); }
        };
        auto put32 = [&](std::vector<uint8_t>& v, size_t at, uint32_t x) {
            for (int i = 0; i < 4; ++i) if (at + i < v.size()) v[at + i] = uint8_t(x >> (8 * i));
        };
        put32(info, 0, headerSize);
        if (headerSize == 12) {
            put16(info, 4, uint32_t(width));
            put16(info, 6, uint32_t(height));
            put16(info, 8, 1);
            put16(info, 10, bitCount);
        } else {
            put32(info, 4, uint32_t(width));
            put32(info, 8, uint32_t(height));
            put16(info, 12, 1);
            put16(info, 14, bitCount);
            put32(info, 16, compression);
            put32(info, 24, uint32_t(xPixelsPerMetre));
            put32(info, 28, uint32_t(yPixelsPerMetre));
            put32(info, 32, colorsUsed);
        }
        // Masks lie inside headers longer than 40 bytes and follow shorter ones.
        const bool masksInside = headerSize > 40;
        std::vector<uint8_t> maskBytes(masksInside ? 0 : masks.size() * 4);
        for (size_t i = 0; i < masks.size(); ++i) {
            if (masksInside) {
                put32(info, 40 + 4 * i, masks[i]);
            } else {
                put32(maskBytes, 4 * i, masks[i]);
            }
        }
        const size_t afterPalette = 14 + info.size() + maskBytes.size() + palette.size();
        const uint32_t offset = dataOffset < 0 ? uint32_t(afterPalette) : uint32_t(dataOffset);
        // The whole file is sized first and the parts copied in.
        std::vector<uint8_t> out(afterPalette + pixels.size(), 0);
        out[0] = signature.size() > 0 ? signature[0] : 0;
        out[1] = signature.size() > 1 ? signature[1] : 0;
        put32(out, 2, uint32_t(afterPalette + pixels.size()));
        put32(out, 10, offset);
        auto at = std::copy(info.begin(), info.end(), out.begin() + 14);
        at = std::copy(maskBytes.begin(), maskBytes.end(), at);
        at = std::copy(palette.begin(), palette.end(), at);
        std::copy(pixels.begin(), pixels.end(), at);
        return out;
    }
};

// Palette bytes B, G, R, 0 for each colour (B, G, R for core headers).
inline std::vector<uint8_t> PaletteBytes(const std::vector<std::array<uint8_t, 3>>& rgb, bool core = false) {
    std::vector<uint8_t> out;
    for (const auto& c : rgb) {
        out.push_back(c[2]);
        out.push_back(c[1]);
        out.push_back(c[0]);
        if (!core) out.push_back(0);
    }
    return out;
}

using testsupport::ReadFile;

// A file of the test data.
inline std::string DataPath(const std::string& name) { return testsupport::DataFile(BMP_DATA_DIR, name); }

// An importer opened for a data reference, closed at the end of the scope.
struct OpenImporter {
    ComponentInstance importer = ComponentInstance::None;
    OSErr result = noErr;
    OpenImporter(Handle ref, OSType type) { result = GraphicsImporterOpenForDataRef(ref, type, &importer, 0); }
    ~OpenImporter() {
        if (importer != ComponentInstance::None) ComponentClose(importer);
    }
    OpenImporter(const OpenImporter&) = delete;
    OpenImporter& operator=(const OpenImporter&) = delete;
};

}  // namespace bmptest
