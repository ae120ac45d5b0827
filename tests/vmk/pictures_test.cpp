// PNG reading and writing, and the pixel conversions between pixel maps and
// pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tools/vmk/png_pixels.h"
#include "tools/vmk/png_io.h"

namespace {

using vmk::PngImage;
using vmk::PngKind;

// Small PNG files of the kinds the encoder turns into 8-bit samples: a 5 x 2
// picture with a 2-bit palette (indices 0 1 2 3 1 / 3 3 2 1 0), a 2 x 1
// picture of 16-bit RGB samples (1234 5678 9ABC, FFFF 0000 8000) and a 3 x 1
// 1-bit grey one (1 0 1).
// Made with Python's zlib and struct, independently of libpng.
const std::vector<uint8_t> kTwoBitPaletted = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x02, 0x03, 0x00, 0x00, 0x00, 0xED, 0x04, 0xFE,
    0xCE, 0x00, 0x00, 0x00, 0x0C, 0x50, 0x4C, 0x54, 0x45, 0x01, 0x02, 0x03, 0x0A, 0x14, 0x1E, 0x64,
    0x6E, 0x78, 0xFA, 0xFB, 0xFC, 0xA7, 0xD5, 0x57, 0xB3, 0x00, 0x00, 0x00, 0x0E, 0x49, 0x44, 0x41,
    0x54, 0x78, 0x9C, 0x63, 0x90, 0x76, 0x60, 0xF8, 0xC9, 0x00, 0x00, 0x03, 0x7F, 0x01, 0x55, 0xC3,
    0x2F, 0x6E, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
const std::vector<uint8_t> kSixteenBitRgb = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x10, 0x02, 0x00, 0x00, 0x00, 0x2B, 0xD0, 0x34,
    0x9E, 0x00, 0x00, 0x00, 0x15, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x10, 0x32, 0x09, 0xAB,
    0x98, 0xB5, 0xE7, 0xFF, 0x7F, 0x06, 0x86, 0x06, 0x06, 0x00, 0x20, 0x9E, 0x04, 0xE9, 0x5A, 0x4F,
    0xD4, 0x79, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
const std::vector<uint8_t> kOneBitGrey = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x33, 0x9B, 0x29,
    0x19, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x58, 0x00, 0x00, 0x00,
    0xA2, 0x00, 0xA1, 0xDC, 0x8D, 0xB1, 0xCC, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE,
    0x42, 0x60, 0x82};

// Gives each test a temporary directory of its own, so fixed names such as p.png cannot clash
// between tests.
class Pictures : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vmk_pictures_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Removes the directory with all its contents; the tests need not delete what they write.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir_ + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is handed to a reader.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::string dir_;
};

// One image object serves all three reads, so each ReadPng has to replace the pixels and kind left
// by the one before.
TEST_F(Pictures, ReadsEveryBitDepthAsEightBitSamples) {
    PngImage image;
    std::string error;
    ASSERT_TRUE(vmk::ReadPng(Write("p.png", kTwoBitPaletted), &image, &error)) << error;
    EXPECT_EQ(image.kind, PngKind::Paletted);
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 2);
    // Palette indices are unpacked to one byte each but not scaled: index 3 stays 3.
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 1, 2, 3, 1, 3, 3, 2, 1, 0}));
    EXPECT_EQ(image.palette, (std::vector<vmk::PaletteEntry>{{1, 2, 3}, {10, 20, 30}, {100, 110, 120}, {250, 251, 252}}));

    ASSERT_TRUE(vmk::ReadPng(Write("r.png", kSixteenBitRgb), &image, &error)) << error;
    EXPECT_EQ(image.kind, PngKind::Rgb);
    // Each expected sample equals the high byte of its 16-bit value: 0x1234 gives 0x12 and 0x8000
    // gives 0x80.
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0x12, 0x56, 0x9A, 0xFF, 0x00, 0x80}));

    ASSERT_TRUE(vmk::ReadPng(Write("g.png", kOneBitGrey), &image, &error)) << error;
    EXPECT_EQ(image.kind, PngKind::Grey);
    // Unlike palette indices, grey samples are stretched to the full range, so a 1 bit becomes
    // 255.
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{255, 0, 255}));
}

TEST_F(Pictures, WrittenPicturesReadBack) {
    for (PngKind kind : {PngKind::Grey, PngKind::GreyAlpha, PngKind::Rgb, PngKind::Rgba, PngKind::Paletted}) {
        SCOPED_TRACE(int(kind));
        PngImage image;
        image.width = 3;
        image.height = 2;
        image.kind = kind;
        // Six pixels times the channels of the kind. The step of 37 spreads the samples (0, 37,
        // 74, and so on, wrapping at 256), while the modulus 3 keeps paletted indices inside the
        // three entries set below.
        for (int i = 0; i < 6 * vmk::PngChannels(kind); ++i) image.pixels.push_back(uint8_t(i * 37 % (kind == PngKind::Paletted ? 3 : 256)));
        if (kind == PngKind::Paletted) image.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        std::string error;
        const std::string path = dir_ + "/w.png";
        ASSERT_TRUE(vmk::WritePng(path, image, &error)) << error;
        // A fresh image for each kind, so nothing from an earlier round can make the comparison
        // pass. For the kinds without a palette both palettes must be empty.
        PngImage back;
        ASSERT_TRUE(vmk::ReadPng(path, &back, &error)) << error;
        EXPECT_EQ(back.kind, kind);
        EXPECT_EQ(back.pixels, image.pixels);
        EXPECT_EQ(back.palette, image.palette);
    }
}

TEST_F(Pictures, BadFilesAreRefusedWithAReason) {
    PngImage image;
    std::string error;
    EXPECT_FALSE(vmk::ReadPng(dir_ + "/none.png", &image, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    EXPECT_FALSE(vmk::ReadPng(Write("t.png", {'G', 'I', 'F', '8', '9', 'a', 0, 0}), &image, &error));
    EXPECT_NE(error.find("not a PNG file"), std::string::npos);
    // The closing IEND chunk takes 12 bytes, so dropping 30 also cuts into what comes before it.
    std::vector<uint8_t> cut(kTwoBitPaletted.begin(), kTwoBitPaletted.end() - 30);
    EXPECT_FALSE(vmk::ReadPng(Write("c.png", cut), &image, &error));
    EXPECT_NE(error.find("invalid PNG"), std::string::npos) << error;
    // A read that fails must not leave pixels behind that a caller could take for a picture.
    EXPECT_TRUE(image.pixels.empty());
    // A header that claims a picture far larger than the data.
    std::vector<uint8_t> huge = kOneBitGrey;
    // The width is a big-endian number at offset 16, after the 8-byte signature and the chunk's
    // length and type. Only its two upper bytes change, so the original 3 remains at the low end.
    huge[16] = huge[17] = 0x7F;   // width 0x7F7F0003
    EXPECT_FALSE(vmk::ReadPng(Write("h.png", huge), &image, &error));
    // A default image, with no size or pixels set, must be refused by the writer too.
    PngImage empty;
    EXPECT_FALSE(vmk::WritePng(dir_ + "/e.png", empty, &error));
}

// Two pixels of each destination format and the colours they stand for.
struct DirectCase {
    PixelFormat format;
    // One row without padding, so the size of this vector is also the row length passed to
    // PixelsToPng.
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> expected;   // R, G, B (and A for the formats with alpha)
};

TEST(PixelsToPng, DirectFormats) {
    // The 16-bit cases differ in byte order: 16 reads 0x42, 0x10 as 0x4210, and L555 stores the
    // same value as 0x10, 0x42. Its three 5-bit fields are all 16, which widens to 132 (16 * 8 +
    // 16 / 4). In L565 green has 6 bits, so 0x0410 holds green 32, which becomes 130, and blue 16,
    // which becomes 132. In the YUV cases the two pixels share one pair of colour samples, and
    // YUVU holds these with the top bit flipped.
    const DirectCase cases[] = {
        {16, {0x7C, 0x00, 0x42, 0x10}, {255, 0, 0, 132, 132, 132}},
        {kPixelFormatL555, {0x10, 0x42, 0x1F, 0x00}, {132, 132, 132, 0, 0, 255}},
        {kPixelFormatL565, {0x00, 0xF8, 0x10, 0x04}, {255, 0, 0, 0, 130, 132}},
        {24, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {kPixelFormat24BG, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {32, {9, 1, 2, 3, 0, 4, 5, 6}, {1, 2, 3, 9, 4, 5, 6, 0}},
        {kPixelFormatBGRA, {3, 2, 1, 9, 6, 5, 4, 0}, {1, 2, 3, 9, 4, 5, 6, 0}},
        {kPixelFormatABGR, {9, 3, 2, 1, 0, 6, 5, 4}, {1, 2, 3, 9, 4, 5, 6, 0}},
        {kPixelFormatRGBA, {1, 2, 3, 9, 4, 5, 6, 0}, {1, 2, 3, 9, 4, 5, 6, 0}},
        // BT.601 video range: Y 235 is white, 16 black; (81, 90, 240) is red.
        {kPixelFormatYUVS, {235, 128, 16, 128}, {255, 255, 255, 0, 0, 0}},
        {kPixelFormatYUVS, {81, 90, 81, 240}, {255, 0, 0, 255, 0, 0}},
        {kPixelFormatYUVU, {81, 90 ^ 0x80, 81, 240 ^ 0x80}, {255, 0, 0, 255, 0, 0}},
    };
    for (const DirectCase& c : cases) {
        SCOPED_TRACE(vmk::PixelFormatName(c.format));
        const PngImage image = vmk::PixelsToPng(c.bytes.data(), uint32_t(c.bytes.size()), c.format, 2, 1, {});
        EXPECT_EQ(image.pixels, c.expected);
        // Two pixels give 8 expected values with alpha and 6 without, so the length of the list
        // tells which kind is due.
        EXPECT_EQ(image.kind, c.expected.size() == 8 ? PngKind::Rgba : PngKind::Rgb);
    }
}

TEST(PixelsToPng, IndexedAndGreyFormats) {
    // Four 2-bit pixels in one byte, leftmost in the highest bits: 0, 1, 2, 3.
    const uint8_t twoBit[] = {0b00011011};
    PngImage image = vmk::PixelsToPng(twoBit, 1, 2, 4, 1, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    EXPECT_EQ(image.kind, PngKind::Paletted);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 1, 2, 3}));
    // The palette covers every index the depth holds.
    EXPECT_EQ(image.palette, (std::vector<vmk::PaletteEntry>{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {0, 0, 0}}));
    // Grey: white at index 0.
    image = vmk::PixelsToPng(twoBit, 1, 34, 4, 1, {});
    EXPECT_EQ(image.kind, PngKind::Grey);
    // Two-bit grey runs downward in steps of 85: 255 - 1 * 85 = 170 and 255 - 2 * 85 = 85.
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{255, 170, 85, 0}));
    // The pixels are 0, 15 and 7, high half of each byte first; with a width of 3 the last half
    // byte is unused. Four-bit steps are 17, so 7 gives 255 - 119 = 136.
    const uint8_t fourBit[] = {0x0F, 0x70};
    image = vmk::PixelsToPng(fourBit, 2, 36, 3, 1, {});
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{255, 0, 255 - 7 * 17}));
}

TEST(PngToPixels, ByImageDepth) {
    struct Case {
        PngImage image;
        int depth;
        std::vector<uint8_t> expected;   // the first row's bytes, padding included
        // Not always the depth asked for: depth 24 yields 32-bit pixels, and the grey depths 36
        // and 40 yield 4 and 8 bits.
        int pixelSize;
    };
    auto picture = [](PngKind kind, int width, std::vector<uint8_t> pixels) {
        PngImage p;
        p.width = width;
        p.height = 1;
        p.kind = kind;
        p.pixels = std::move(pixels);
        // Sixteen entries cover every index used in these cases, up to 15.
        if (kind == PngKind::Paletted) p.palette.resize(16);
        return p;
    };
    // Rows come out padded to 4 bytes here, even when 5 one-bit pixels need only one. For depth 16
    // the colour 8, 16, 24 shrinks to 1, 2, 3 in 5 bits each, packed as 0x0443. Depth 32 keeps the
    // alpha of 4, while depth 24 puts 255 in its place. Grey depths are inverted: 136 at depth 36
    // becomes (255 - 136) / 17 = 7.
    const Case cases[] = {
        {picture(PngKind::Rgb, 2, {255, 0, 0, 8, 16, 24}), 16, {0x7C, 0x00, 0x04, 0x43}, 16},
        {picture(PngKind::Rgba, 1, {1, 2, 3, 4}), 32, {4, 1, 2, 3}, 32},
        {picture(PngKind::Rgba, 1, {1, 2, 3, 4}), 24, {255, 1, 2, 3}, 32},
        {picture(PngKind::Grey, 1, {7}), 32, {255, 7, 7, 7}, 32},
        {picture(PngKind::Paletted, 3, {1, 15, 3}), 4, {0x1F, 0x30, 0, 0}, 4},
        {picture(PngKind::Paletted, 5, {1, 0, 1, 1, 0}), 1, {0b10110000, 0, 0, 0}, 1},
        {picture(PngKind::Grey, 3, {255, 0, 136}), 36, {0x0F, 0x70, 0, 0}, 4},
        {picture(PngKind::Grey, 2, {0, 255}), 40, {255, 0, 0, 0}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        vmk::SourcePixels out;
        std::string error;
        ASSERT_TRUE(vmk::PngToPixels(c.image, c.depth, &out, &error)) << error;
        EXPECT_EQ(out.pixelSize, c.pixelSize);
        // Holds because each picture is one row high, so the row length equals the whole buffer.
        EXPECT_EQ(out.rowBytes, c.expected.size());
        EXPECT_EQ(out.bytes, c.expected);
    }
    vmk::SourcePixels out;
    std::string error;
    // Index 4 is inside the 16-entry palette but does not fit in 2 bits, whose highest value is 3.
    EXPECT_FALSE(vmk::PngToPixels(picture(PngKind::Paletted, 1, {4}), 2, &out, &error));
    // Colour pixels are not matched to an indexed depth, and the next check shows that grey with
    // alpha is not flattened to a grey depth.
    EXPECT_FALSE(vmk::PngToPixels(picture(PngKind::Rgb, 1, {1, 2, 3}), 8, &out, &error));
    EXPECT_FALSE(vmk::PngToPixels(picture(PngKind::GreyAlpha, 1, {1, 2}), 40, &out, &error));
}

// A format is given as a four-character code, bare or in single quotes, or as a decimal depth.
// PixelFormatName writes codes with the quotes, a form the parser takes back.
TEST(PixelFormatNames, ParseAndName) {
    PixelFormat f = 0;
    EXPECT_TRUE(vmk::ParsePixelFormat("L555", &f));
    EXPECT_EQ(f, kPixelFormatL555);
    EXPECT_TRUE(vmk::ParsePixelFormat("'BGRA'", &f));
    EXPECT_EQ(f, kPixelFormatBGRA);
    EXPECT_TRUE(vmk::ParsePixelFormat("40", &f));
    EXPECT_EQ(f, 40u);
    // Among the refused: 35, which lies between the grey depths 34 and 36, codes of three
    // characters with or without quotes, and l555, because case counts.
    for (const char* bad : {"35", "0", "xyz", "'L55'", "l555", ""}) EXPECT_FALSE(vmk::ParsePixelFormat(bad, &f)) << bad;
    EXPECT_EQ(vmk::PixelFormatName(kPixelFormatL555), "'L555'");
    EXPECT_EQ(vmk::PixelFormatName(32), "32");
}

}  // namespace
