// The effects' pixel conversion (the blend blitter's and the transition
// driver's) and the importer's converter, over every 16-bit pixel value and
// every value of every byte of the 32-bit formats, from each effect format
// into each: both widen 5- and 6-bit channels alike and read alpha 255 from
// formats without it. Where they differ is a conversion into the same
// format: the effects copy the pixels as they are, the importer passes them
// through 8-bit channels, which clears the unused top bit of 5-5-5 pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/effect_pixels.h"
#include "host/pixel_convert.h"

namespace {

constexpr PixelFormat kEffectFormats[] = {kPixelDepth16,   kPixelFormatL555, kPixelFormatL565, kPixelDepth32,
                                          kPixelFormatBGRA, kPixelFormatABGR, kPixelFormatRGBA};
constexpr int kPixels = 65536;

int BytesOf(PixelFormat f) { return host::effect_pixels::BytesPerPixel(f); }

// Every pixel value of a two-byte format; for four-byte ones every value of
// the first two bytes together, and every value of each of the others.
std::vector<uint8_t> EveryPixel(PixelFormat format) {
    const int bytes = BytesOf(format);
    std::vector<uint8_t> pixels(size_t(kPixels) * bytes);
    for (uint32_t v = 0; v < kPixels; ++v) {
        uint8_t* p = pixels.data() + size_t(v) * bytes;
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
        if (bytes == 4) {
            p[2] = uint8_t((v >> 8) ^ 0xA5);
            p[3] = uint8_t(v * 37);
        }
    }
    return pixels;
}

// One row of `width` pixels.
PixelMapRecord Map(std::vector<uint8_t>& pixels, PixelFormat format, int width) {
    PixelMapRecord m{};
    m.baseAddress = pixels.data();
    m.rowBytes = uint32_t(width * BytesOf(format));
    m.bounds = {0, 0, 1, int16_t(width)};
    m.pixelSize = int16_t(BytesOf(format) * 8);
    m.pixelFormat = format;
    return m;
}

TEST(PixelConvertersAgree, EveryPixelOfEveryEffectFormatIntoEveryOther) {
    for (PixelFormat from : kEffectFormats) {
        std::vector<uint8_t> source = EveryPixel(from);
        for (PixelFormat to : kEffectFormats) {
            const size_t outBytes = size_t(kPixels) * BytesOf(to);
            std::vector<uint8_t> effects(outBytes, 0xEE), importer(outBytes, 0x11);
            host::effect_pixels::ConvertPixels(source.data(), 0, from, effects.data(), 0, to, kPixels, 1);
            // The pixel map's bounds hold a 16-bit width: convert in rows of 256.
            for (int part = 0; part < kPixels / 256; ++part) {
                std::vector<uint8_t> in(source.begin() + part * 256 * BytesOf(from),
                                        source.begin() + (part + 1) * 256 * BytesOf(from));
                std::vector<uint8_t> out(size_t(256) * BytesOf(to));
                const PixelMapRecord a = Map(in, from, 256), b = Map(out, to, 256);
                ASSERT_EQ(host::ConvertPixelMap(a, b, 256, 1), noErr);
                std::copy(out.begin(), out.end(), importer.begin() + part * 256 * BytesOf(to));
            }
            if (from == to) {
                // The effects copy; the importer clears what 8-bit channels
                // cannot carry: the top bit of 5-5-5 pixels, nothing else.
                EXPECT_EQ(effects, source);
                for (size_t i = 0; i < outBytes; ++i) {
                    const bool topOf555 = (to == kPixelDepth16 && i % 2 == 0) || (to == kPixelFormatL555 && i % 2 == 1);
                    ASSERT_EQ(importer[i], topOf555 ? source[i] & 0x7F : source[i])
                        << "format " << std::hex << to << " byte " << std::dec << i;
                }
                continue;
            }
            for (size_t i = 0; i < outBytes; ++i) {
                ASSERT_EQ(effects[i], importer[i])
                    << std::hex << from << " -> " << to << std::dec << " pixel " << i / BytesOf(to);
            }
        }
    }
}

}  // namespace
