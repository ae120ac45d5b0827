// The pixel converter's own rules, beyond each format's layout (which the
// graphics importer's and vmk's tests check format by format): row sizes,
// indices packed into bytes, 4:2:2 pairs, nearest colours, whole pixel maps
// and what a conversion refuses.
#include <gtest/gtest.h>

#include <vector>

#include "host/pixel_convert.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace {

using host::Rgba8;

TEST(PixelConvert, PackedRowBytes) {
    EXPECT_EQ(host::PackedRowBytes(kPixelFormatYUVS, 3), 8u);   // an odd pixel takes a whole pair
    EXPECT_EQ(host::PackedRowBytes(kPixelFormatYUVU, 4), 8u);
    EXPECT_EQ(host::PackedRowBytes(1, 9), 2u);
    EXPECT_EQ(host::PackedRowBytes(36, 3), 2u);
    EXPECT_EQ(host::PackedRowBytes(kPixelFormat24BG, 5), 15u);
    EXPECT_EQ(host::PackedRowBytes(kPixelFormatRGBA, 2), 8u);
    EXPECT_EQ(host::PackedRowBytes(FourCharCode("raw "), 2), 0u);
    EXPECT_EQ(host::PackedRowBytes(32, 0), 0u);
}

TEST(PixelConvert, IndicesKeepTheOtherPixelsOfTheirByte) {
    uint8_t row[2] = {0xFF, 0xFF};
    host::WriteIndex(row, 1, 2, 0);   // bits 5-4 of the first byte
    EXPECT_EQ(row[0], 0xCF);
    host::WriteIndex(row, 3, 4, 0x9);   // low nibble of the second byte
    EXPECT_EQ(row[1], 0xF9);
    EXPECT_EQ(host::ReadIndex(row, 0, 2), 3u);
    EXPECT_EQ(host::ReadIndex(row, 1, 2), 0u);
    EXPECT_EQ(host::ReadIndex(row, 3, 4), 9u);
    EXPECT_EQ(host::ReadIndex(row, 9, 1), 1u);
}

TEST(PixelConvert, IndicesBeyondTheColoursReadBlack) {
    const uint8_t row[] = {0x07};   // indices 0 0 1 3
    Rgba8 out[4];
    host::ReadPixelRow(row, 2, 4, {{10, 20, 30, 255}, {40, 50, 60, 255}}, out);
    EXPECT_EQ(out[0], (Rgba8{10, 20, 30, 255}));
    EXPECT_EQ(out[2], (Rgba8{40, 50, 60, 255}));
    EXPECT_EQ(out[3], (Rgba8{0, 0, 0, 255}));
}

TEST(PixelConvert, NearestColoursTakeTheFirstOfEqualsAndOnlyWhatTheDepthHolds) {
    const std::vector<Rgba8> colours = {{0, 0, 0, 255}, {200, 0, 0, 255}, {0, 0, 200, 255}, {100, 0, 100, 255},
                                        {100, 0, 100, 255}};
    const Rgba8 pixels[] = {{190, 10, 0, 255}, {100, 0, 100, 255}, {100, 0, 100, 0}, {0, 0, 0, 255}};
    uint8_t eight[4] = {};
    host::WritePixelRow(pixels, 4, 8, colours, eight);
    EXPECT_EQ(std::vector<uint8_t>(eight, eight + 4), (std::vector<uint8_t>{1, 3, 3, 0}));
    // Two bits reach only the first four colours.
    const Rgba8 purple[] = {{110, 0, 110, 255}};
    uint8_t two = 0;
    const std::vector<Rgba8> six = {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255},
                                    {110, 0, 110, 255}};
    host::WritePixelRow(purple, 1, 2, six, &two);
    EXPECT_EQ(two, 0);
}

TEST(PixelConvert, FourTwoTwoPairsShareTheirMeanChroma) {
    // Pure red and pure blue share one pair; an odd last pixel pairs with
    // itself.
    const Rgba8 pixels[] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    uint8_t yuvs[8] = {};
    host::WritePixelRow(pixels, 3, kPixelFormatYUVS, {}, yuvs);
    EXPECT_EQ(yuvs[0], 82);   // red's luma
    EXPECT_EQ(yuvs[2], 41);   // blue's luma
    EXPECT_EQ(yuvs[1], (90 + 240 + 1) / 2);
    EXPECT_EQ(yuvs[3], (240 + 110 + 1) / 2);
    EXPECT_EQ(std::vector<uint8_t>(yuvs + 4, yuvs + 8), (std::vector<uint8_t>{235, 128, 235, 128}));
    uint8_t yuvu[8] = {};
    host::WritePixelRow(pixels, 3, kPixelFormatYUVU, {}, yuvu);
    for (int i : {1, 3, 5, 7}) EXPECT_EQ(yuvu[i], yuvs[i] ^ 0x80) << i;
    EXPECT_EQ(yuvu[0], yuvs[0]);
    // Read back, each pixel keeps its own luma.
    Rgba8 back[3];
    host::ReadPixelRow(yuvs, kPixelFormatYUVS, 3, {}, back);
    EXPECT_GT(back[0].r, back[1].r);
    EXPECT_EQ(back[2], (Rgba8{255, 255, 255, 255}));
}

TEST(PixelConvert, WholeMapsThroughTheirTablesOrTheDefaults) {
    // A 2-bit map without a table reads through the default grey ramp; a
    // 32-bit map given by its pixel size alone.
    uint8_t grey[4] = {0x1B, 0x00, 0x00, 0x00};   // indices 0 1 2 3
    PixelMapRecord from{};
    from.baseAddress = grey;
    from.rowBytes = 4;
    from.bounds = {0, 0, 1, 4};
    from.pixelSize = 2;
    from.pixelFormat = 2;
    uint8_t argb[16] = {};
    PixelMapRecord to{};
    to.baseAddress = argb;
    to.rowBytes = 16;
    to.bounds = {5, 5, 6, 9};
    to.pixelSize = 32;
    ASSERT_EQ(host::ConvertPixelMap(from, to, 4, 1), noErr);
    EXPECT_EQ(std::vector<uint8_t>(argb, argb + 16),
              (std::vector<uint8_t>{255, 255, 255, 255, 255, 170, 170, 170, 255, 85, 85, 85, 255, 0, 0, 0}));
    // And back into an 8-bit grey map: the nearest of 256 greys.
    uint8_t eight[4] = {};
    PixelMapRecord greys{};
    greys.baseAddress = eight;
    greys.rowBytes = 4;
    greys.bounds = {0, 0, 1, 4};
    greys.pixelSize = 8;
    greys.pixelFormat = 40;
    ASSERT_EQ(host::ConvertPixelMap(to, greys, 4, 1), noErr);
    EXPECT_EQ(std::vector<uint8_t>(eight, eight + 4), (std::vector<uint8_t>{0, 85, 170, 255}));
}

TEST(PixelConvert, RefusesMapsItCannotFill) {
    uint8_t bytes[64] = {};
    auto map = [&](int16_t pixelSize, PixelFormat format, int width, uint32_t rowBytes) {
        PixelMapRecord m{};
        m.baseAddress = bytes;
        m.rowBytes = rowBytes;
        m.bounds = {0, 0, 2, int16_t(width)};
        m.pixelSize = pixelSize;
        m.pixelFormat = format;
        return m;
    };
    const PixelMapRecord good = map(32, 32, 4, 16);
    PixelMapRecord none = good;
    none.baseAddress = nullptr;
    EXPECT_EQ(host::ConvertPixelMap(good, none, 4, 2), ErrBadParameter);
    EXPECT_EQ(host::ConvertPixelMap(none, good, 4, 2), ErrBadParameter);
    EXPECT_EQ(host::ConvertPixelMap(good, map(32, 32, 3, 16), 4, 2), ErrBadParameter);            // too narrow
    EXPECT_EQ(host::ConvertPixelMap(good, map(32, 32, 4, 16), 4, 3), ErrBadParameter);            // too short
    EXPECT_EQ(host::ConvertPixelMap(good, map(24, 24, 4, 11), 4, 2), ErrBadParameter);            // rows too short
    EXPECT_EQ(host::ConvertPixelMap(good, map(16, kPixelFormatRGBA, 4, 16), 4, 2), ErrBadParameter);
    EXPECT_EQ(host::ConvertPixelMap(good, map(32, FourCharCode("raw "), 4, 16), 4, 2),
              ErrCodecUnsupportedDestination);
    EXPECT_EQ(host::ConvertPixelMap(good, map(3, 0, 4, 16), 4, 2), ErrCodecUnsupportedDestination);
    EXPECT_EQ(host::ConvertPixelMap(good, good, 4, 2), noErr);
}

}  // namespace
