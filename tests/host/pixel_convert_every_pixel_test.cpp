// The pixel converter over every 16-bit pixel value and every value of every
// byte of the 24- and 32-bit formats, from each direct format into each,
// against the rules written out here: 5- and 6-bit channels widened by
// repeating their top bits and written from their top bits, alpha 255 read
// from formats without it. Both ways in: pixel maps (the graphics importer,
// vmk) and plain rows (the effects' sources in the blend blitter and the
// transition driver). They differ in one thing only, which each caller's
// pictures show: rows of the same format are copied as they stand, pixel
// maps pass through 8-bit channels, which clears the unused top bit of
// 5-5-5 pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/pixel_convert.h"
#include "platform/imaging.h"

namespace {

using host::Rgba8;

constexpr PixelFormat kDirectFormats[] = {kPixelDepth16,   kPixelFormatL555, kPixelFormatL565, kPixelDepth24,
                                          kPixelFormat24BG, kPixelDepth32,    kPixelFormatBGRA, kPixelFormatABGR,
                                          kPixelFormatRGBA};
constexpr int kPixels = 65536;

int BytesOf(PixelFormat f) { return int(PixelFormatBitsPerPixel(f) / 8); }

uint8_t Widen5(uint32_t c) { return uint8_t(c << 3 | c >> 2); }
uint8_t Widen6(uint32_t c) { return uint8_t(c << 2 | c >> 4); }

Rgba8 Expected(PixelFormat f, const uint8_t* p) {
    const uint32_t be = uint32_t(p[0]) << 8 | p[1], le = uint32_t(p[1]) << 8 | p[0];
    switch (f) {
        case kPixelDepth16: return {Widen5(be >> 10 & 31), Widen5(be >> 5 & 31), Widen5(be & 31), 255};
        case kPixelFormatL555: return {Widen5(le >> 10 & 31), Widen5(le >> 5 & 31), Widen5(le & 31), 255};
        case kPixelFormatL565: return {Widen5(le >> 11), Widen6(le >> 5 & 63), Widen5(le & 31), 255};
        case kPixelDepth24: return {p[0], p[1], p[2], 255};
        case kPixelFormat24BG: return {p[2], p[1], p[0], 255};
        case kPixelDepth32: return {p[1], p[2], p[3], p[0]};
        case kPixelFormatBGRA: return {p[2], p[1], p[0], p[3]};
        case kPixelFormatABGR: return {p[3], p[2], p[1], p[0]};
        default: return {p[0], p[1], p[2], p[3]};   // 'RGBA'
    }
}

void Put(PixelFormat f, const Rgba8& c, uint8_t* p) {
    const uint32_t v555 = uint32_t(c.r >> 3) << 10 | uint32_t(c.g >> 3) << 5 | uint32_t(c.b >> 3);
    const uint32_t v565 = uint32_t(c.r >> 3) << 11 | uint32_t(c.g >> 2) << 5 | uint32_t(c.b >> 3);
    switch (f) {
        case kPixelDepth16: p[0] = uint8_t(v555 >> 8), p[1] = uint8_t(v555); break;
        case kPixelFormatL555: p[0] = uint8_t(v555), p[1] = uint8_t(v555 >> 8); break;
        case kPixelFormatL565: p[0] = uint8_t(v565), p[1] = uint8_t(v565 >> 8); break;
        case kPixelDepth24: p[0] = c.r, p[1] = c.g, p[2] = c.b; break;
        case kPixelFormat24BG: p[0] = c.b, p[1] = c.g, p[2] = c.r; break;
        case kPixelDepth32: p[0] = c.a, p[1] = c.r, p[2] = c.g, p[3] = c.b; break;
        case kPixelFormatBGRA: p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a; break;
        case kPixelFormatABGR: p[0] = c.a, p[1] = c.b, p[2] = c.g, p[3] = c.r; break;
        default: p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a; break;
    }
}

// Every pixel value of a two-byte format; for wider ones every value of the
// first two bytes together, and every value of each of the others.
std::vector<uint8_t> EveryPixel(PixelFormat format) {
    const int bytes = BytesOf(format);
    std::vector<uint8_t> pixels(size_t(kPixels) * bytes);
    for (uint32_t v = 0; v < kPixels; ++v) {
        uint8_t* p = pixels.data() + size_t(v) * bytes;
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
        if (bytes >= 3) p[2] = uint8_t((v >> 8) ^ 0xA5);
        if (bytes == 4) p[3] = uint8_t(v * 37);
    }
    return pixels;
}

// One row of `width` pixels.
PixelMapRecord Map(uint8_t* pixels, PixelFormat format, int width) {
    PixelMapRecord m{};
    m.baseAddress = pixels;
    m.rowBytes = uint32_t(width * BytesOf(format));
    m.bounds = {0, 0, 1, int16_t(width)};
    m.pixelSize = int16_t(BytesOf(format) * 8);
    m.pixelFormat = format;
    return m;
}

// Through pixel maps, whose bounds hold a 16-bit width: 256 rows of 256.
std::vector<uint8_t> ThroughPixelMaps(std::vector<uint8_t>& source, PixelFormat from, PixelFormat to) {
    std::vector<uint8_t> out(size_t(kPixels) * BytesOf(to), 0x11);
    PixelMapRecord a = Map(source.data(), from, 256), b = Map(out.data(), to, 256);
    a.bounds.bottom = b.bounds.bottom = 256;
    EXPECT_EQ(host::ConvertPixelMap(a, b, 256, 256), noErr);
    return out;
}

TEST(PixelConvertEveryPixel, EveryDirectFormatIntoEveryOther) {
    for (PixelFormat from : kDirectFormats) {
        std::vector<uint8_t> source = EveryPixel(from);
        for (PixelFormat to : kDirectFormats) {
            const int outBytes = BytesOf(to);
            std::vector<uint8_t> expected(size_t(kPixels) * outBytes);
            for (int i = 0; i < kPixels; ++i) {
                Put(to, Expected(from, source.data() + size_t(i) * BytesOf(from)), expected.data() + size_t(i) * outBytes);
            }
            // Plain rows, in one row and in rows of an odd width with
            // padding between them.
            std::vector<uint8_t> rows(expected.size(), 0xEE);
            host::ConvertDirectPixels(source.data(), 0, from, rows.data(), 0, to, kPixels, 1);
            const std::vector<uint8_t>& rowsExpected = from == to ? source : expected;
            ASSERT_EQ(rows, rowsExpected) << std::hex << from << " -> " << to;
            constexpr int kWidth = 257, kHeight = kPixels / kWidth;
            std::vector<uint8_t> padded(size_t(kHeight) * (kWidth * outBytes + 3), 0xEE);
            host::ConvertDirectPixels(source.data(), kWidth * BytesOf(from), from, padded.data(), kWidth * outBytes + 3, to,
                                      kWidth, kHeight);
            for (int y = 0; y < kHeight; ++y) {
                const uint8_t* row = padded.data() + size_t(y) * (kWidth * outBytes + 3);
                ASSERT_TRUE(std::equal(row, row + kWidth * outBytes, rowsExpected.begin() + size_t(y) * kWidth * outBytes))
                    << std::hex << from << " -> " << to << std::dec << " row " << y;
                ASSERT_EQ(row[kWidth * outBytes], 0xEE);   // the padding is left alone
            }
            // Pixel maps, the same format included.
            ASSERT_EQ(ThroughPixelMaps(source, from, to), expected) << std::hex << from << " -> " << to;
        }
    }
}

TEST(PixelConvertEveryPixel, SameFormatPixelMapsClearOnlyTheTopBitOf555) {
    for (PixelFormat f : kDirectFormats) {
        std::vector<uint8_t> source = EveryPixel(f);
        const std::vector<uint8_t> out = ThroughPixelMaps(source, f, f);
        for (size_t i = 0; i < out.size(); ++i) {
            const bool top = (f == kPixelDepth16 && i % 2 == 0) || (f == kPixelFormatL555 && i % 2 == 1);
            ASSERT_EQ(out[i], top ? source[i] & 0x7F : source[i]) << std::hex << f << std::dec << " byte " << i;
        }
    }
}

}  // namespace
