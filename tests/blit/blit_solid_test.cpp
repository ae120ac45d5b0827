// Solid Blit frames: 6 bytes of one colour, filled into the dirty tiles as
// the destination format writes that colour.
#include "host/codec_driver.h"
#include "tests/blit/blit_fixture.h"

namespace {

using namespace blittest;

// Each test prepares a Blit component for a destination picture, sends it a 6-byte solid-colour
// frame and compares the picture's bytes with the pixel worked out by hand for that format. A mask
// in the side data picks the tiles to fill, so the same pictures also show that pixels outside
// those tiles keep this background byte. The tests cover the direct-colour layouts, an indexed
// destination, a missing mask and a change of colour or destination between draws. The last one
// takes the same path through the driver's decompress call instead of separate prepare and draw
// steps.
constexpr uint8_t kUntouched = 0xEE;

// The three components are copied as 16-bit words in host order, red first, with no header before
// them.
std::vector<uint8_t> SolidFrame(const RGBColorRecord& c) {
    std::vector<uint8_t> bytes(6);
    const uint16_t words[3] = {c.red, c.green, c.blue};
    std::memcpy(bytes.data(), words, sizeof words);
    return bytes;
}

// The components differ from one another, so swapped channels show up. Cut to 5 bits they are 30,
// 17 and 2, which pack to 0x7A22; with 6 bits of green (34) they pack to 0xF442.
constexpr RGBColorRecord kColour{0xF000, 0x8800, 0x1000};

struct FillCase {
    const char* name;
    PixelFormat format;
    int pixelSize;
    std::vector<uint8_t> pixel;   // the colour's pixel in that format
};

// 21 x 18 with 16-pixel tiles: the right column is 5 pixels wide and the
// bottom row 2 high, so the runs end in byte counts that are no multiple of 4.
bool Drawn(int x, int y) { return (y < 16 && x >= 16) || (y >= 16 && x < 16); }

TEST_F(BlitCodec, SolidFramesFillTheDirtyTilesWithTheDestinationsPixel) {
    // The 16 and L555 rows hold the same value, 0x7A22, in opposite byte orders. Only the plain 32
    // row expects 0xFF in its alpha byte; the other 32-bit formats expect 0 there.
    const FillCase cases[] = {
        {"16", kPixelDepth16, 16, {0x7A, 0x22}},
        {"L555", kPixelFormatL555, 16, {0x22, 0x7A}},
        {"L565", kPixelFormatL565, 16, {0x42, 0xF4}},
        {"32", kPixelDepth32, 32, {0xFF, 0xF0, 0x88, 0x10}},
        {"BGRA", kPixelFormatBGRA, 32, {0x10, 0x88, 0xF0, 0x00}},
        {"ABGR", kPixelFormatABGR, 32, {0x00, 0x10, 0x88, 0xF0}},
        {"RGBA", kPixelFormatRGBA, 32, {0xF0, 0x88, 0x10, 0x00}},
        // Whole B, G, R pixels, not a 4-byte pattern laid over 3-byte ones.
        {"24BG", kPixelFormat24BG, 24, {0x10, 0x88, 0xF0}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture(21, 18, c.pixelSize, c.format);
        picture.Fill(kUntouched);
        SideData mask;
        // Bit 31 of a word is the leftmost tile. 0x40000000 therefore marks the second tile of the
        // top row, and 0x80000000 the first tile of the bottom row, the same two areas Drawn
        // describes.
        MakeMask(&mask, 16, {0x40000000u, 0x80000000u});
        UseSources({&mask});
        ASSERT_EQ(Prepare(BlitDescription(21, 18, {c.format}), picture), noErr);
        ASSERT_EQ(Draw(SolidFrame(kColour)), noErr);
        for (int y = 0; y < 18; ++y) {
            for (int x = 0; x < 21; ++x) {
                const std::vector<uint8_t> expected =
                    Drawn(x, y) ? c.pixel : std::vector<uint8_t>(size_t(c.pixelSize / 8), kUntouched);
                ASSERT_EQ(picture.PixelBytes(x, y), expected) << x << "," << y;
            }
        }
        EXPECT_TRUE(picture.GuardsIntact());
    }
}

TEST_F(BlitCodec, SolidFramesInto8BitsFillTheNearestIndex) {
    std::vector<RGBColorRecord> colours(16, RGBColorRecord{0, 0, 0});
    // Every entry of the ramp has zero green, so once index 9 is replaced it is the sole exact
    // match. Index 15 comes near with red 0xF000 and blue 0x0FFF, but its green is 0x8800 away.
    for (int i = 0; i < 16; ++i) colours[size_t(i)] = {uint16_t(i * 0x1000), 0, uint16_t(0xFFFF - i * 0x1000)};
    colours[9] = kColour;
    Handle table = MakeColorTable(colours);
    Picture picture(21, 18, 8);
    picture.map.colorTable = table;
    picture.Fill(kUntouched);
    SideData mask;
    MakeMask(&mask, 16, {0x40000000u, 0x80000000u});
    UseSources({&mask});
    ASSERT_EQ(Prepare(BlitDescription(21, 18, {8}), picture), noErr);
    ASSERT_EQ(Draw(SolidFrame(kColour)), noErr);
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 21; ++x) ASSERT_EQ(picture.At(x, y)[0], Drawn(x, y) ? 9 : kUntouched) << x << "," << y;
    }
    EXPECT_TRUE(picture.GuardsIntact());
    // The picture's map still refers to the table, so it is released after the last draw.
    HandleFree(table);
}

TEST_F(BlitCodec, WhiteInto565IsAllOnes) {
    Picture picture(16, 16, 16, kPixelFormatL565);
    SideData mask;
    MakeMask(&mask, 16, {0x80000000u});
    UseSources({&mask});
    ASSERT_EQ(Prepare(BlitDescription(16, 16, {kPixelFormatL565}), picture), noErr);
    ASSERT_EQ(Draw(SolidFrame({0xFFFF, 0xFFFF, 0xFFFF})), noErr);
    // 5-6-5 has no spare bit, so white gives 0xFFFF in each of the 256 pixels: 512 bytes of 0xFF.
    EXPECT_EQ(picture.Copy(), std::vector<uint8_t>(512, 0xFF));
}

TEST_F(BlitCodec, ASolidFrameWithoutAMaskDrawsNothing) {
    Picture picture(16, 16, 32);
    picture.Fill(kUntouched);
    UseSources({});
    ASSERT_EQ(Prepare(BlitDescription(16, 16, {kPixelDepth32}), picture), noErr);
    // The draw still succeeds: without a mask no tile counts as dirty, which is not an error.
    ASSERT_EQ(Draw(SolidFrame(kColour)), noErr);
    EXPECT_EQ(picture.Copy(), std::vector<uint8_t>(1024, kUntouched));
}

// The colour is worked out again when it changes and after every prepare
// (which may have changed the destination).
TEST_F(BlitCodec, TheFillFollowsTheColourAndTheDestination) {
    Picture little(16, 16, 16, kPixelFormatL555);
    SideData mask;
    MakeMask(&mask, 16, {0x80000000u});
    UseSources({&mask});
    ASSERT_EQ(Prepare(BlitDescription(16, 16, {kPixelFormatL555}), little), noErr);
    ASSERT_EQ(Draw(SolidFrame(kColour)), noErr);
    EXPECT_EQ(little.PixelBytes(3, 3), (std::vector<uint8_t>{0x22, 0x7A}));
    // There is no prepare in between, so the new colour alone must replace the fill. Full blue is
    // 0x001F, stored low byte first.
    ASSERT_EQ(Draw(SolidFrame({0, 0, 0xFFFF})), noErr);
    EXPECT_EQ(little.PixelBytes(3, 3), (std::vector<uint8_t>{0x1F, 0x00}));
    Picture big(16, 16, 16, kPixelDepth16);
    ASSERT_EQ(Prepare(BlitDescription(16, 16, {kPixelDepth16}), big), noErr);
    // The colour equals that of the previous draw, so only the prepare can cause a new fill. One
    // kept from the little-endian picture would leave 0x1F, 0x00 here.
    ASSERT_EQ(Draw(SolidFrame({0, 0, 0xFFFF})), noErr);
    EXPECT_EQ(big.PixelBytes(3, 3), (std::vector<uint8_t>{0x00, 0x1F}));
}

TEST_F(BlitTest, TheDriverFillsThroughTheSideDataList) {
    ImageFormatHandle description = BlitDescription(21, 18, {kPixelFormat24BG});
    Picture picture(21, 18, 24, kPixelFormat24BG);
    picture.Fill(kUntouched);
    SideData mask;
    MakeMask(&mask, 16, {0x40000000u, 0x80000000u});
    host::DecompressOptions options;
    options.sources = &mask.record;
    options.sourceChangeSeed = 1;
    const auto frame = SolidFrame(kColour);
    ASSERT_EQ(host::DecompressImage(description, frame.data(), uint32_t(frame.size()), picture.map, options), noErr);
    // Pixel 20 is the last of its row and lies in the narrow right column, where the fill is 5
    // pixels, or 15 bytes, wide.
    EXPECT_EQ(picture.PixelBytes(20, 0), (std::vector<uint8_t>{0x10, 0x88, 0xF0}));
    EXPECT_EQ(picture.PixelBytes(0, 0), (std::vector<uint8_t>(3, kUntouched)));
    EXPECT_TRUE(picture.GuardsIntact());
    HandleFree(description);
}

}  // namespace
