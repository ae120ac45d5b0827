// Span fillers: pixel layouts per format, ramps, blends, the transfer cache
// and the skip-row flags, through whole paths into guarded destinations.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/vector/curve_span.h"
#include "platform/image_codec.h"
#include "tests/curve/curve_test_support.h"

namespace {

using namespace curve_test;

// Draws small shapes into Destination buffers that start at zero and compares the stored pixels
// with expected values, in several tests also checking the guards around the buffer. One ramp test
// instead runs a filler on a SpanContext built by hand, and the blend functions and the transfer
// cache are called directly. The transfer callback raises a file-wide counter, which the cache
// test resets before counting its misses.
const Shape kSpan3 = {{{2, 1}, {5, 1}, {5, 2}, {2, 2}}};   // pixels 2, 3, 4 of row 1

// For pixels narrower than 32 bits the colour repeats the pixel value across the word, so 16-bit
// 0x1234 is given as 0x12341234.
struct LayoutCase {
    uint32_t format;
    int pixelSize;
    uint32_t color;
    std::vector<uint8_t> bytes;   // one pixel as stored
};

TEST(CurveFillers, PixelLayoutPerFormat) {
    // The kPixelFormatL565 cases give their colour as 5-5-5, and it is widened when stored. In
    // 0x0020 green is 1; the added sixth bit makes it 3, so the pixel becomes 0x0060 and is stored
    // low byte first as 60 00.
    const std::vector<LayoutCase> cases = {
        {32, 32, 0x80112233u, {0x80, 0x11, 0x22, 0x33}},
        {kPixelFormatBGRA, 32, 0x80112233u, {0x33, 0x22, 0x11, 0x80}},
        {kPixelFormatABGR, 32, 0x80112233u, {0x80, 0x33, 0x22, 0x11}},
        {kPixelFormatRGBA, 32, 0x80112233u, {0x11, 0x22, 0x33, 0x80}},
        {16, 16, 0x12341234u, {0x12, 0x34}},
        {kPixelFormatL555, 16, 0x12341234u, {0x34, 0x12}},
        {kPixelFormatL565, 16, 0x7FFF7FFFu, {0xFF, 0xFF}},
        {kPixelFormatL565, 16, 0x00200020u, {0x60, 0x00}},
        {8, 8, 0x5A5A5A5Au, {0x5A}},
    };
    for (const LayoutCase& c : cases) {
        Destination dest(8, 4, c.pixelSize, c.format, 0);
        Draw(dest, kSpan3, {.color = c.color});
        const int bytes = c.pixelSize / 8;
        for (int x = 0; x < 8; ++x) {
            for (int b = 0; b < bytes; ++b) {
                const uint8_t expected = (x >= 2 && x < 5) ? c.bytes[b] : 0;
                ASSERT_EQ(dest.Byte(x * bytes + b, 1), expected) << std::hex << c.format << " x " << x;
            }
        }
        EXPECT_TRUE(dest.GuardsIntact());
    }
}

TEST(CurveFillers, PackedIndicesUnderMasks) {
    // 1, 2 and 4 bits: pixels 3..12 of row 0 set, the rest kept.
    for (int size : {1, 2, 4}) {
        Destination dest(40, 2, size, static_cast<uint32_t>(size), 0);
        uint32_t color = 0;
        // Fills the whole word with set pixels: at 2 bits, sixteen rounds of shifting in 3 give
        // 0xFFFFFFFF. At 4 bits the span covers bits 12 to 51, so it also crosses a 32-bit
        // boundary.
        for (int k = 0; k < 32 / size; ++k) color = (color << size) | ((1u << size) - 1);
        Draw(dest, Shape{{{3, 0}, {13, 0}, {13, 1}, {3, 1}}}, {.color = color});
        for (int x = 0; x < 40; ++x) {
            const int bit = x * size;
            const int value = (dest.Byte(bit / 8, 0) >> (8 - size - bit % 8)) & ((1 << size) - 1);
            ASSERT_EQ(value, (x >= 3 && x < 13) ? (1 << size) - 1 : 0) << size << " " << x;
        }
        EXPECT_TRUE(dest.GuardsIntact());
    }
}

// The 32-bit ramp on a hand-made context: leftSpread 2 at coverage 0.75.
TEST(CurveFillers, LeftRampCoverages) {
    std::vector<uint8_t> row(4 * 16, 0);
    SpanContext c{};
    c.pixelSize = c.bitsPerPixel = 32;
    c.pixelsPerWord = 1;
    c.log2BitsPerPixel = 5;
    c.pixelFormat = 32;
    c.rowBytes = static_cast<uint32_t>(row.size());
    c.clipLeft = 0;
    c.clipRight = 16;
    CurveSelectSpanFiller(0, &c, 0xFFFFFFFFu, true, nullptr, 0, 0, row.data());
    ASSERT_NE(c.filler, nullptr);
    c.spanLeft = 6;
    c.spanRight = 9;
    c.leftSpread = 2;
    // 0xC000 is 0.75 in 16.16. The ramp covers the two spread pixels and spanLeft itself in equal
    // steps of 0.75 / 3, so pixels 4, 5 and 6 get 0.25, 0.5 and 0.75 of 255.
    c.leftCoverage = 0xC000;
    c.rightSpread = 0;
    c.filler(&c, 0);
    auto alphaAt = [&](int x) { return row[4 * x]; };
    EXPECT_EQ(alphaAt(3), 0);
    EXPECT_NEAR(alphaAt(4), 64, 1);    // 0.25
    EXPECT_NEAR(alphaAt(5), 128, 1);   // 0.5
    EXPECT_NEAR(alphaAt(6), 191, 1);   // 0.75
    EXPECT_EQ(alphaAt(7), 255);
    EXPECT_EQ(alphaAt(9), 0);
    // No left ramp: the first pixel at full colour, nothing left of it.
    std::fill(row.begin(), row.end(), 0);
    // leftCoverage still holds 0.75 here, yet pixel 6 must come out at 255: with a spread of -1
    // the coverage is not applied.
    c.leftSpread = -1;
    c.filler(&c, 0);
    EXPECT_EQ(alphaAt(5), 0);
    EXPECT_EQ(alphaAt(6), 255);
}

TEST(CurveFillers, Blends) {
    EXPECT_EQ(CurveBlend32(0x10000, 0x00000000u, 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(CurveBlend32(0x8000, 0x00000000u, 0xFF804020u), 0x7F402010u);
    // At half weight the step from 255 to 0 is -127.5, cut to -127, which leaves 128 or 0x80.
    EXPECT_EQ(CurveBlend32(0x8000, 0xFFFFFFFFu, 0x00000000u), 0x80808080u);   // truncation toward zero
    EXPECT_EQ(CurveBlend555(0, 0x8000, 0x1234, 0x7FFF), 0x7FFFu);
    // The first argument is a mask: a half whose bits are set is blended, and one whose bits are
    // clear takes the source whole. Red 31 in the upper half drops to 15, or 0x3C00, while the
    // lower half stays 0x7C00.
    EXPECT_EQ(CurveBlend555(0xFFFF0000u, 0x8000, 0x00000000u, 0x7C007C00u), 0x3C007C00u);
}

uint32_t calls = 0;
uint32_t CountingTransfer(const uint8_t*, uint32_t source, uint32_t destination, uint32_t) {
    ++calls;
    return source ^ destination;
}

TEST(CurveFillers, TransferCacheReplacesItsOldestEntry) {
    uint8_t block[332] = {};
    SpanContext c{};
    c.pixelSize = 32;
    c.colorTransform = block;
    c.transfer = &CountingTransfer;
    calls = 0;
    for (uint32_t d = 0; d < 16; ++d) EXPECT_EQ(CurveTransferCache(&c, 0xFF, d), 0xFFu ^ d);
    EXPECT_EQ(calls, 16u);
    for (uint32_t d = 0; d < 16; ++d) CurveTransferCache(&c, 0xFF, d);
    EXPECT_EQ(calls, 16u);            // all hits
    CurveTransferCache(&c, 0xFF, 16);  // the seventeenth replaces entry 0
    EXPECT_EQ(calls, 17u);
    CurveTransferCache(&c, 0xFF, 1);
    EXPECT_EQ(calls, 17u);
    // Destination 0 was pushed out by 16, so it has to be computed again, while 1 was still a hit.
    CurveTransferCache(&c, 0xFF, 0);
    EXPECT_EQ(calls, 18u);
    // 16 bits: each half separately, the lower one first.
    c.pixelSize = 16;
    EXPECT_EQ(CurveTransferCache(&c, 0x00010002u, 0x00100020u), 0x00110022u);
}

TEST(CurveFillers, SkipOddRowsWritesNothingThere) {
    Destination dest(8, 8, 32, 32, 0);
    Draw(dest, Shape{{{0, 0}, {8, 0}, {8, 8}, {0, 8}}}, {.color = 0xFFFFFFFFu, .skipOddRows = 1});
    for (int y = 0; y < 8; ++y) EXPECT_EQ(dest.Pixel32(3, y), (y & 1) ? 0u : 0xFFFFFFFFu) << y;
}

TEST(CurveFillers, EightBitAntiAliasingBlendsThroughTheTables) {
    // A two-entry device table (black, white) and an inverse table that maps
    // bright colours to 1 and dark ones to 0.
    std::vector<uint8_t> device(8 + 16, 0);
    const uint16_t countMinusOne = 1;
    std::memcpy(device.data() + 6, &countMinusOne, 2);
    const uint16_t white[4] = {1, 0xFFFF, 0xFFFF, 0xFFFF};
    // Entries are 8 bytes long and follow an 8-byte header, so offset 16 is entry 1. Entry 0 stays
    // all zero, which is black.
    std::memcpy(device.data() + 16, white, 8);
    std::vector<uint8_t> translation(12 + 4 * 16384, 0);
    const uint32_t entries = 16384;
    std::memcpy(translation.data() + 8, &entries, 4);
    // The key has 14 bits and key >> 9 keeps the top five, so keys from 8192 up give index 1 and
    // the lower half gives 0.
    for (uint32_t key = 0; key < 16384; ++key) translation[12 + 4 * key] = (key >> 9) >= 16 ? 1 : 0;
    Destination dest(16, 4, 8, 8, 0);
    const std::vector<uint8_t> path = PathBytes({{{2.75, 0}, {9.75, 0}, {9.75, 4}, {2.75, 4}}});
    RenderWorkBuffer* buffer = CurveEnsureRenderBuffer(nullptr, path.data(), path.size(), 3);
    const RectRecord rect = dest.Rect();
    // The record holds plain pointers to the path, the rectangle and both tables, so these locals
    // must stay alive until CurveRenderPath returns.
    PathRenderRecord r{};
    r.workBuffer = buffer;
    r.path = path.data();
    r.fillType = 3;
    r.color = 0x01010101u;
    r.antiAlias = 1;
    r.baseAddress = dest.Base();
    r.destinationRect = &rect;
    r.rowBytes = dest.RowBytes();
    r.pixelSize = 8;
    r.pixelFormat = 8;
    r.translationTable = translation.data();
    r.deviceColorTable = device.data();
    CurveRenderPath(&r, {.pathLength = path.size()});
    CurveFreeRenderBuffer(buffer);
    // A pixel covers [p - 0.5, p + 0.5): the edge at 2.75 leaves pixel 3
    // 0.75 covered (bright), the edge at 9.75 pixel 10 0.25 covered (dark).
    EXPECT_EQ(dest.Byte(3, 1), 1);
    EXPECT_EQ(dest.Byte(5, 1), 1);
    EXPECT_EQ(dest.Byte(9, 1), 1);
    EXPECT_EQ(dest.Byte(10, 1), 0);
    EXPECT_EQ(dest.Byte(2, 1), 0);
    EXPECT_TRUE(dest.GuardsIntact());
}

}  // namespace
