// Helpers of the image-service tests: a fixture that checks that nothing
// leaks, owned handles, image descriptions, colour tables and destination
// pixel maps.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/current_destination.h"
#include "host/memory_hooks.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace imaging_test {

// Every test gives back every handle and block it took.
class LeakCheckedTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::ResetMemoryHooks();
        handles_ = host::LiveHandleCount();
        pointers_ = host::LivePointerCount();
    }
    void TearDown() override {
        host::ResetMemoryHooks();
        EXPECT_EQ(host::LiveHandleCount(), handles_);
        EXPECT_EQ(host::LivePointerCount(), pointers_);
    }
    int HandlesTaken() const { return host::LiveHandleCount() - handles_; }

private:
    int handles_ = 0;
    int pointers_ = 0;
};

// A handle freed at the end of the scope.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(Handle h) : h_(h) {}
    ~OwnedHandle() { HandleFree(h_); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    Handle get() const { return h_; }
    void reset() {
        HandleFree(h_);
        h_ = nullptr;
    }
    Handle* out() { return &h_; }
    Size size() const { return HandleGetSize(h_); }
    const uint8_t* bytes() const { return *h_; }
    std::vector<uint8_t> contents() const {
        return h_ != nullptr && *h_ != nullptr ? std::vector<uint8_t>(*h_, *h_ + size())
                                               : std::vector<uint8_t>();
    }

private:
    Handle h_ = nullptr;
};

inline uint16_t U16At(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t U32At(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// An 86-byte description of that depth and colour table id.
inline Handle NewDescription(int16_t depth, int16_t colorTableId) {
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = FourCharCode("test");
    r.width = 16;
    r.height = 8;
    r.depth = depth;
    r.colorTableId = colorTableId;
    Handle h = nullptr;
    EXPECT_EQ(HandleFromBytes(&r, &h, sizeof r), noErr);
    return h;
}

// A colour table handle in the in-memory layout.
inline Handle NewTable(const std::vector<RGBColorRecord>& colors, uint32_t seed = 0) {
    Handle h = HandleAllocClear(Size(kColorTableHeaderSize + colors.size() * 8));
    std::memcpy(*h, &seed, 4);
    const uint16_t countMinusOne = uint16_t(colors.size() - 1);
    std::memcpy(*h + 6, &countMinusOne, 2);
    for (size_t i = 0; i < colors.size(); ++i) {
        const uint16_t entry[4] = {uint16_t(i), colors[i].red, colors[i].green, colors[i].blue};
        std::memcpy(*h + 8 + 8 * i, entry, 8);
    }
    return h;
}

struct TableView {
    uint32_t seed;
    std::vector<RGBColorRecord> colors;
};
inline TableView ReadTable(Handle h) {
    TableView v{U32At(*h), {}};
    const size_t count = size_t(U16At(*h + 6)) + 1;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = *h + 8 + 8 * i;
        v.colors.push_back({U16At(e + 2), U16At(e + 4), U16At(e + 6)});
    }
    return v;
}

inline bool operator==(const RGBColorRecord& a, const RGBColorRecord& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A destination pixel map (no pixels) of that format and pixel size.
inline PixelMapRecord Destination(PixelFormat format, int16_t pixelSize, Handle colorTable = nullptr) {
    PixelMapRecord m{};
    m.pixelFormat = format;
    m.pixelSize = pixelSize;
    m.colorTable = colorTable;
    return m;
}

// Entry i of a translation table (4 bytes after the 12-byte header).
inline uint32_t Entry(Handle table, size_t i) { return U32At(*table + kTranslationTableHeaderSize + 4 * i); }
inline uint8_t EntryByte(Handle table, size_t i, int k) {
    return (*table)[kTranslationTableHeaderSize + 4 * i + size_t(k)];
}

}  // namespace imaging_test
