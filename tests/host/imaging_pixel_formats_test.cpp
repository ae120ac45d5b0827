// Tests of row bytes, bits per pixel and the per-depth format lists.
#include <vector>

#include "imaging_test_support.h"

namespace {

// Checks three helpers that decompressors use on pixel formats: the row bytes of a pixel map, the
// bits of a format code, and the list of formats for a depth. Row bytes lose the two top flag bits
// but keep widths such as 40000, and a null map gives 0. The list tests go through Appended, which
// passes one cursor along a series of calls as a codec would.
TEST(PixelMapRowBytes, FlagBitsAreMasked) {
    PixelMapRecord m{};
    m.rowBytes = 1408;
    EXPECT_EQ(PixMapGetRowBytes(&m), 1408u);
    m.rowBytes = 0xC0000000u | 1408;
    EXPECT_EQ(PixMapGetRowBytes(&m), 1408u);
    m.rowBytes = 40000;   // wider than the framework's 14 bits
    EXPECT_EQ(PixMapGetRowBytes(&m), 40000u);
    EXPECT_EQ(PixMapGetRowBytes(nullptr), 0u);
}

TEST(PixelFormatBits, EveryCode) {
    struct Case {
        PixelFormat format;
        uint32_t bits;
    };
    // 0 bits is the answer for a code without a pixel size: 35 lies between the grey codes 34 and
    // 36, and kCodecTypeRaw is a codec type, not a pixel format.
    const std::vector<Case> cases = {
        {1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 16}, {24, 24}, {32, 32},
        {33, 1}, {34, 2}, {36, 4}, {40, 8},
        {kPixelFormatL555, 16}, {kPixelFormatL565, 16}, {kPixelFormatYUVS, 16}, {kPixelFormatYUVU, 16},
        {kPixelFormat24BG, 24}, {kPixelFormatBGRA, 32}, {kPixelFormatABGR, 32}, {kPixelFormatRGBA, 32},
        {0, 0}, {3, 0}, {35, 0}, {64, 0}, {kCodecTypeRaw, 0}, {FourCharCode("junk"), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PixelFormatBitsPerPixel(c.format), c.bits) << std::hex << c.format;
}

std::vector<uint32_t> Appended(std::initializer_list<std::pair<int16_t, PixelFormat>> calls) {
    // The marker fills the whole list, so the entry at the cursor shows whether a call wrote
    // further than it advanced.
    std::vector<uint32_t> list(33, 0xDEADBEEF);   // a codec's 132-byte list
    uint32_t* cursor = list.data();
    for (const auto& [depth, hint] : calls) PixelFormatListAddDepth(depth, &cursor, hint);
    const size_t used = size_t(cursor - list.data());
    EXPECT_EQ(list[used], 0xDEADBEEFu);   // nothing written past the cursor
    list.resize(used);
    return list;
}

TEST(PixelFormatListAddDepth, FormatsOfOneDepthWithTheHintFirst) {
    const uint32_t L555 = kPixelFormatL555, L565 = kPixelFormatL565, BGRA = kPixelFormatBGRA,
                   ABGR = kPixelFormatABGR, RGBA = kPixelFormatRGBA;
    struct Case {
        int16_t depth;
        PixelFormat hint;
        std::vector<uint32_t> list;
    };
    // A hint of the same depth moves to the front and is not listed twice; the others keep their
    // order. Depths 24 and 1 add nothing and leave the cursor where it was.
    const std::vector<Case> cases = {
        {8, 0, {8}},
        {8, 8, {8}},
        {16, 0, {16, L555, L565}},
        {16, L565, {L565, 16, L555}},
        {16, 16, {16, L555, L565}},
        {32, 0, {32, BGRA, ABGR, RGBA}},
        {32, ABGR, {ABGR, 32, BGRA, RGBA}},
        {32, RGBA, {RGBA, 32, BGRA, ABGR}},
        {32, L555, {32, BGRA, ABGR, RGBA}},   // a hint of another depth is ignored
        {24, 0, {}},
        {1, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Appended({{c.depth, c.hint}}), c.list) << c.depth << " " << std::hex << c.hint;
    }
}

TEST(PixelFormatListAddDepth, EightSixteenAndThirtyTwoInTurn) {
    // A codec that draws every format lists depths 8, 16 and 32 in that order.
    EXPECT_EQ(Appended({{8, 0}, {16, 0}, {32, 0}}),
              (std::vector<uint32_t>{8, 16, kPixelFormatL555, kPixelFormatL565, 32, kPixelFormatBGRA,
                                     kPixelFormatABGR, kPixelFormatRGBA}));
    PixelFormatListAddDepth(8, nullptr, 0);   // accepted, does nothing
    // Besides a missing cursor, a cursor that is itself null is accepted, and it must stay null
    // instead of being advanced.
    uint32_t* none = nullptr;
    PixelFormatListAddDepth(8, &none, 0);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
