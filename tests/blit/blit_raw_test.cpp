// Raw Blit frames: whole frames and dirty tiles, the overlay, 8-bit indices
// translated into deeper pixels, 'BGRA' repacked as '24BG', and frames or
// masks that do not fit the picture.
#include <functional>
#include <tuple>

#include "host/codec_driver.h"
#include "tests/blit/blit_fixture.h"

namespace {

using namespace blittest;

// Pictures are filled with this before a draw, so bytes the codec leaves alone can be told from
// bytes it wrote as 0.
constexpr uint8_t kUntouched = 0xEE;

// Whether the mask draws pixel (x, y): its tile's bit is set.
bool TileSet(const std::vector<uint32_t>& words, int tileSize, int x, int y) {
    // A word stands for one row of tiles and its top bit for the leftmost tile. With 16-pixel
    // tiles, x = 40 is column 2 and tests bit 29. Rows past the last word count as clean, and the
    // column check keeps the shift from going negative.
    const size_t row = size_t(y / tileSize);
    const int column = x / tileSize;
    return row < words.size() && column < 32 && (words[row] >> (31 - column) & 1) != 0;
}

// Every destination pixel is either the frame's (where drawn) or untouched.
void ExpectCopied(const Picture& picture, const std::vector<uint8_t>& frame, uint32_t frameRowBytes,
                  const std::function<bool(int, int)>& drawn) {
    // Frame and picture pixels are taken to be the same size; only the row lengths may differ. A
    // failed ASSERT leaves this helper alone, skipping the guard check, and the calling test
    // carries on.
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* f = frame.data() + size_t(y) * frameRowBytes + size_t(x) * picture.bytesPerPixel;
            const std::vector<uint8_t> expected =
                drawn(x, y) ? std::vector<uint8_t>(f, f + picture.bytesPerPixel)
                            : std::vector<uint8_t>(size_t(picture.bytesPerPixel), kUntouched);
            ASSERT_EQ(picture.PixelBytes(x, y), expected) << x << "," << y;
        }
    }
    EXPECT_TRUE(picture.GuardsIntact());
}

// A picture, its mask and the expected result. The drawn function is written by hand from the tile
// geometry instead of being computed from the words, so the two can be checked against each other.
struct TileCase {
    const char* name;
    int width, height;
    uint16_t tileSize;
    std::vector<uint32_t> words;
    int tileRows;   // the header's count (-1: one a word)
    std::function<bool(int, int)> drawn;
};

TEST_F(BlitCodec, EightBitFramesCopyTheDirtyTiles) {
    // Reading a word: 0xA8000000 has bits 31, 29 and 27 set, so tile columns 0, 2 and 4 are dirty,
    // which at 16 pixels a tile means x from 0 to 15, 32 to 47 and 64 to 79. In the same way
    // 0x02000000 is column 6, starting at x = 96.
    const std::vector<TileCase> cases = {
        {"TheTwoLeftmostTiles", 100, 20, 16, {0xC0000000u, 0}, -1,
         [](int x, int y) { return x < 32 && y < 16; }},
        // 100 = 6 x 16 + 4: the last tile column is 4 pixels wide.
        {"TheNarrowLastColumn", 100, 20, 16, {0x02000000u, 0x02000000u}, -1, [](int x, int) { return x >= 96; }},
        // 20 = 16 + 4: the last tile row is 4 rows high.
        {"EveryTile", 20, 20, 16, {0xFFFFFFFFu, 0xFFFFFFFFu}, -1, [](int, int) { return true; }},
        {"RunsWithGaps", 80, 16, 16, {0xA8000000u}, -1,
         [](int x, int) { return x < 16 || (x >= 32 && x < 48) || x >= 64; }},
        {"BitsBeyondThePictureAreIgnored", 20, 16, 16, {0x7FFFFFFFu}, -1, [](int x, int) { return x >= 16; }},
        {"TileRowsBeyondThePictureAreIgnored", 20, 20, 16, {0, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFFu}, -1,
         [](int x, int y) { return y >= 16 && x < 16; }},
        {"OnlyTheRowsTheHeaderCounts", 20, 40, 16, {0x80000000u, 0x80000000u, 0x80000000u}, 2,
         [](int x, int y) { return x < 16 && y < 32; }},
        {"BigTiles", 70, 40, 32, {0x40000000u, 0x80000000u}, -1,
         [](int x, int y) { return (y < 32 && x >= 32 && x < 64) || (y >= 32 && x < 32); }},
    };
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture(c.width, c.height, 8);
        picture.Fill(kUntouched);
        SideData mask;
        MakeMask(&mask, c.tileSize, c.words, c.tileRows);
        // The mask lives for one turn of the loop only. The new seed that UseSources gives makes
        // the codec look at the list again instead of keeping the mask of the turn before.
        UseSources({&mask});
        ASSERT_EQ(Prepare(BlitDescription(c.width, c.height, {8}), picture), noErr);
        const auto frame = Pattern(size_t(c.width) * c.height);
        ASSERT_EQ(Draw(frame), noErr);
        // The frame was made with one byte a pixel and no padding, so its rows are exactly the
        // width apart.
        ExpectCopied(picture, frame, uint32_t(c.width), c.drawn);
        // The oracle agrees with the mask words for the rows they name.
        for (int y = 0; y < c.height && c.tileRows < 0; ++y) {
            for (int x = 0; x < c.width; ++x) {
                if (TileSet(c.words, c.tileSize, x, y) != c.drawn(x, y)) ADD_FAILURE() << "oracle at " << x << "," << y;
            }
        }
    }
}

TEST_F(BlitCodec, MaskDataShorterThanItsHeaderDrawsOnlyTheRowsGiven) {
    Picture picture(16, 48, 8);
    picture.Fill(kUntouched);
    SideData mask;
    MakeMask(&mask, 16, {0x80000000u, 0x80000000u, 0x80000000u});
    // The header still counts three tile rows, but 8 bytes hold only two 4-byte words. Rows 0 to
    // 31 are therefore drawn and the third tile row, from y = 32, stays as it was.
    mask.record.dataSize = 8;
    UseSources({&mask});
    ASSERT_EQ(Prepare(BlitDescription(16, 48, {8}), picture), noErr);
    const auto frame = Pattern(16 * 48);
    ASSERT_EQ(Draw(frame), noErr);
    ExpectCopied(picture, frame, 16, [](int, int y) { return y < 32; });
}

// A mask that cannot be used leaves the frame to be copied whole.
TEST_F(BlitCodec, AnUnusableMaskIsIgnored) {
    struct Case {
        const char* name;
        uint16_t tileSize;
        bool noData;
    };
    // The word marks only the leftmost tile. Had the mask been used at 16 pixels a tile, columns
    // 16 to 19 would stay untouched, so a fully copied picture shows that it was set aside.
    for (const Case& c : {Case{"tile size 24", 24, false}, Case{"tile size 0", 0, false},
                          Case{"tile size 8", 8, false}, Case{"no data", 16, true}}) {
        SCOPED_TRACE(c.name);
        Picture picture(20, 9, 8);
        picture.Fill(kUntouched);
        SideData mask;
        MakeMask(&mask, c.tileSize, {0x80000000u});
        // The absence of data is expressed by the pointer value -1 here, not by null, while the
        // rest of the record stays as MakeMask filled it.
        if (c.noData) mask.record.data = reinterpret_cast<uint8_t*>(intptr_t{-1});
        UseSources({&mask});
        ASSERT_EQ(Prepare(BlitDescription(20, 9, {8}), picture), noErr);
        const auto frame = Pattern(20 * 9);
        ASSERT_EQ(Draw(frame), noErr);
        ExpectCopied(picture, frame, 20, [](int, int) { return true; });
    }
}

// (For pixels of 8 and 16 bits: a whole frame on a deeper destination
// copies 16-bit pixels, its dirty tiles whole pixels.)
TEST_F(BlitCodec, WithEveryTileDirtyTheMaskedCopyIsTheWholeCopy) {
    for (auto [pixelSize, format] :
         {std::pair<int, PixelFormat>{8, 8}, {16, kPixelFormatL555}, {16, kPixelDepth16}, {16, kPixelFormatL565}}) {
        // A row is 37 + 3 = 40 bytes for 8-bit pixels and 74 + 3 = 77 for 16-bit ones. The odd
        // length puts every second row of 16-bit pixels at an odd offset, and nothing but the
        // frame's size tells the codec about the padding.
        SCOPED_TRACE(format);
        const int width = 37, height = 21;
        // Rows 3 bytes longer than the pixels: rows are the frame's bytes /
        // height apart.
        const auto frame = Pattern((size_t(width) * (pixelSize / 8) + 3) * height);
        Picture whole(width, height, pixelSize, format);
        // An empty list under a new seed drops the mask left from the turn before; without it this
        // draw would not be a whole copy.
        UseSources({});
        ASSERT_EQ(Prepare(BlitDescription(width, height, {format}), whole), noErr);
        ASSERT_EQ(Draw(frame), noErr);
        Picture tiled(width, height, pixelSize, format);
        SideData mask;
        // 37 x 21 pixels take three tile columns and two tile rows, so two full words cover the
        // picture and the surplus bits fall outside it.
        MakeMask(&mask, 16, {0xFFFFFFFFu, 0xFFFFFFFFu});
        UseSources({&mask});
        ASSERT_EQ(Prepare(BlitDescription(width, height, {format}), tiled), noErr);
        ASSERT_EQ(Draw(frame), noErr);
        EXPECT_EQ(tiled.Copy(), whole.Copy());
        // Equal pictures alone would also result from two copies that go wrong in the same way, so
        // one of them is compared with the frame too.
        ExpectCopied(whole, frame, uint32_t(frame.size() / height), [](int, int) { return true; });
    }
}

TEST_F(BlitCodec, TheOverlayShowsTheFrameWhereTheBackIsZero) {
    // 101 = 6 x 16 + 5: the last column's runs end in a 1-byte group.
    const int width = 101, height = 18;
    Picture picture(width, height, 8);
    picture.Fill(kUntouched);
    std::vector<uint8_t> backPixels(size_t(width) * height);
    // Every third back pixel is 0 and the others run from 5 to 11, so zero and non-zero pixels
    // alternate inside the groups of pixels a run is handled in.
    for (size_t i = 0; i < backPixels.size(); ++i) backPixels[i] = i % 3 == 0 ? 0 : uint8_t(5 + i % 7);
    SideData back, mask;
    MakeBack(&back, width, height, 8, backPixels);
    // The first word marks columns 0 and 6, the second column 6 only. That gives one full tile at
    // the top left and the 5-pixel-wide last column over the full height.
    MakeMask(&mask, 16, {0x82000000u, 0x02000000u});
    UseSources({&back, &mask});
    ASSERT_EQ(Prepare(BlitDescription(width, height, {8}), picture), noErr);
    const auto frame = Pattern(size_t(width) * height);
    ASSERT_EQ(Draw(frame), noErr);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool drawn = (x < 16 && y < 16) || x >= 96;
            const size_t i = size_t(y) * width + x;
            // A non-zero back pixel wins over the frame. At (1, 0) the back holds 6 and 6 is
            // expected; at (3, 0) it holds 0, so the frame's byte, 1 + 3 x 13 = 40, shows through.
            const uint8_t expected = !drawn ? kUntouched : backPixels[i] != 0 ? backPixels[i] : frame[i];
            ASSERT_EQ(picture.At(x, y)[0], expected) << x << "," << y;
        }
    }
    EXPECT_TRUE(picture.GuardsIntact());
}

TEST_F(BlitCodec, AnOverlayWithoutAMaskDrawsNothing) {
    Picture picture(16, 16, 8);
    picture.Fill(kUntouched);
    SideData back;
    MakeBack(&back, 16, 16, 8, std::vector<uint8_t>(256, 5));
    UseSources({&back});
    ASSERT_EQ(Prepare(BlitDescription(16, 16, {8}), picture), noErr);
    // The draw still reports success. A back on its own thus differs from having no sources, where
    // the frame is copied whole, and from a mask on its own, where the dirty tiles are copied.
    ASSERT_EQ(Draw(Pattern(256)), noErr);
    EXPECT_EQ(picture.Copy(), std::vector<uint8_t>(256, kUntouched));
}

TEST_F(BlitCodec, ABackThatDoesNotMatchThePictureIsIgnored) {
    struct Case {
        const char* name;
        OSType type;
        int width, height, depth;
        size_t bytes;
    };
    // A type of 0 keeps the one MakeBack wrote. The sizes fit each description except in the last
    // case, where 240 bytes over 16 rows give 15 bytes a row for 16 pixels.
    const Case cases[] = {{"not raw", FourCharCode("blit"), 16, 16, 8, 256}, {"another width", 0, 17, 16, 8, 272},
                          {"another depth", 0, 16, 16, 16, 512}, {"rows too short", 0, 16, 16, 8, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture(16, 16, 8);
        picture.Fill(kUntouched);
        SideData back, mask;
        MakeBack(&back, c.width, c.height, c.depth, std::vector<uint8_t>(c.bytes, 5));
        // The type code sits 4 bytes into the description, after its leading size field.
        if (c.type != 0) std::memcpy(*back.record.description + 4, &c.type, 4);
        // One 16-pixel tile covers the picture, so the tile copy is expected everywhere. A back
        // wrongly accepted would show up as 5s, because it has no zero pixel.
        MakeMask(&mask, 16, {0x80000000u});
        UseSources({&back, &mask});
        ASSERT_EQ(Prepare(BlitDescription(16, 16, {8}), picture), noErr);
        const auto frame = Pattern(256);
        ASSERT_EQ(Draw(frame), noErr);
        // Without a back the tiles are copied.
        ExpectCopied(picture, frame, 16, [](int, int) { return true; });
    }
}

// 8-bit indices drawn deeper: each pixel is the description's colour of its
// index, in the destination's own byte order, the pixels in source order.
struct TranslateCase {
    PixelFormat format;
    int pixelSize;
    // Gives the expected bytes in memory order, so the comparison does not depend on the byte
    // order of the machine running the test.
    std::vector<uint8_t> (*pixel)(const RGBColorRecord&);
};

// Keeps the top five bits of each 16-bit component and stores the high byte first. Full red alone
// is 31 << 10 = 0x7C00, stored as 7C 00.
std::vector<uint8_t> Pixel16(const RGBColorRecord& c) {
    const uint16_t v = uint16_t((c.red >> 11) << 10 | (c.green >> 11) << 5 | c.blue >> 11);
    return {uint8_t(v >> 8), uint8_t(v)};
}
// The same 5-5-5 value as Pixel16 with the low byte first.
std::vector<uint8_t> PixelL555(const RGBColorRecord& c) {
    const auto be = Pixel16(c);
    return {be[1], be[0]};
}
// Green has five significant bits for a six-bit field, and the sixth is a copy of the lowest of
// them, not of the highest: 21 becomes 43, while 16 becomes 32 and not 33. A more usual widening
// would fail the comparison.
std::vector<uint8_t> PixelL565(const RGBColorRecord& c) {
    const uint32_t g5 = c.green >> 11;
    const uint16_t v = uint16_t((c.red >> 11) << 11 | (g5 << 1 | (g5 & 1)) << 5 | c.blue >> 11);
    return {uint8_t(v), uint8_t(v >> 8)};
}
// The high byte of each component is kept, and the first byte is 0xFF whatever the colour.
std::vector<uint8_t> Pixel32(const RGBColorRecord& c) {
    return {0xFF, uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8)};
}
// Pixel32's bytes in reverse, so the 0xFF comes last.
std::vector<uint8_t> PixelBGRA(const RGBColorRecord& c) {
    return {uint8_t(c.blue >> 8), uint8_t(c.green >> 8), uint8_t(c.red >> 8), 0xFF};
}
// As Pixel32, with red and blue exchanged.
std::vector<uint8_t> PixelABGR(const RGBColorRecord& c) {
    return {0xFF, uint8_t(c.blue >> 8), uint8_t(c.green >> 8), uint8_t(c.red >> 8)};
}
std::vector<uint8_t> PixelRGBA(const RGBColorRecord& c) {
    return {uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8), 0xFF};
}

TEST_F(BlitCodec, EightBitIndicesAreTranslatedInTheDestinationsByteOrder) {
    const TranslateCase cases[] = {
        {kPixelDepth16, 16, Pixel16},     {kPixelFormatL555, 16, PixelL555}, {kPixelFormatL565, 16, PixelL565},
        {kPixelDepth32, 32, Pixel32},     {kPixelFormatBGRA, 32, PixelBGRA}, {kPixelFormatABGR, 32, PixelABGR},
        {kPixelFormatRGBA, 32, PixelRGBA},
    };
    const int width = 35, height = 19;   // odd widths: runs that end on an unpaired index
    for (const TranslateCase& c : cases) {
        // Indices are translated with and without a mask. That sets them apart from deeper
        // sources, whose whole frames are copied as 16-bit pixels.
        for (bool masked : {true, false}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.format << (masked ? " masked" : " whole"));
            Picture picture(width, height, c.pixelSize, c.format);
            picture.Fill(kUntouched);
            SideData mask;
            // Column 1 in the first tile row, columns 0 and 2 in the second. Column 2 is only 3
            // pixels wide, since 35 = 2 x 16 + 3.
            MakeMask(&mask, 16, {0x40000000u, 0xA0000000u});
            UseSources(masked ? std::initializer_list<SideData*>{&mask} : std::initializer_list<SideData*>{});
            ImageFormatHandle description = BlitDescription(width, height, {8});
            Handle table = MakeColorTable(TestPalette());
            // The colours belong to the description, so the table has to be attached before the
            // description goes to Prepare and Draw.
            ASSERT_EQ(ImageDescSetColorTable(description, table), noErr);
            HandleFree(table);
            ASSERT_EQ(Prepare(description, picture), noErr);
            const auto frame = Pattern(size_t(width) * height, 3);
            ASSERT_EQ(Draw(frame), noErr);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const bool drawn = !masked || (y < 16 && x >= 16 && x < 32) || (y >= 16 && (x < 16 || x >= 32));
                    const std::vector<uint8_t> expected =
                        drawn ? c.pixel(PaletteColour(frame[size_t(y) * width + x]))
                              : std::vector<uint8_t>(size_t(c.pixelSize / 8), kUntouched);
                    ASSERT_EQ(picture.PixelBytes(x, y), expected) << x << "," << y;
                }
            }
            EXPECT_TRUE(picture.GuardsIntact());
        }
    }
}

TEST_F(BlitCodec, GreyIndicesAreTranslatedThroughTheGreyTable) {
    Picture picture(4, 1, 32);
    UseSources({});
    ImageFormatHandle description = BlitDescription(4, 1, {kPixelDepthGrey8});
    int16_t greyId = 40;
    // The id is put straight into the description's colour table field in place of attaching a
    // table, which makes the codec use the grey one.
    std::memcpy(*description + ImageFormatOffsets::kColorTableId, &greyId, 2);
    ASSERT_EQ(Prepare(description, picture), noErr);
    ASSERT_EQ(Draw({0, 85, 170, 255}), noErr);
    // The grey table runs from white at index 0 to black.
    EXPECT_EQ(picture.PixelBytes(0, 0), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    // The grey level is 255 minus the index: index 85 gives 170 in all three components, behind
    // the leading 0xFF.
    EXPECT_EQ(picture.PixelBytes(1, 0), (std::vector<uint8_t>{0xFF, 170, 170, 170}));
    EXPECT_EQ(picture.PixelBytes(3, 0), (std::vector<uint8_t>{0xFF, 0, 0, 0}));
}

TEST_F(BlitCodec, ATranslationThatCannotBeMadeIsTheDrawsError) {
    Picture picture(8, 8, 16);
    picture.Fill(kUntouched);
    UseSources({});
    ASSERT_EQ(Prepare(BlitDescription(8, 8, {8}), picture), noErr);
    {
        // Prepare has already succeeded, so the allocation that fails belongs to the draw: the
        // translation is set up there and not earlier.
        auto failure = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(Draw(Pattern(64)), ErrOutOfMemory);
    }
    EXPECT_EQ(picture.Copy(), std::vector<uint8_t>(128, kUntouched));
    // The same request succeeds once memory is available, without another Prepare, so the failed
    // attempt must not be remembered.
    EXPECT_EQ(Draw(Pattern(64)), noErr);
    EXPECT_NE(picture.Copy(), std::vector<uint8_t>(128, kUntouched));
}

// Dirty tiles of 'BGRA' pixels are repacked as '24BG' (a whole frame
// copies as 16-bit pixels).
TEST_F(BlitCodec, BgraIsRepackedAs24BG) {
    const int width = 20, height = 18;
    Picture picture(width, height, 24, kPixelFormat24BG);
    picture.Fill(kUntouched);
    SideData mask;
    // Column 1 in the first tile row, which is 4 pixels wide here, and column 0 in the second,
    // which is 2 rows high.
    MakeMask(&mask, 16, {0x40000000u, 0x80000000u});
    UseSources({&mask});
    ASSERT_EQ(Prepare(BlitDescription(width, height, {kPixelFormatBGRA}), picture), noErr);
    EXPECT_EQ(Announced(), std::vector<PixelFormat>{kPixelFormat24BG});
    const auto frame = Pattern(size_t(width) * height * 4);
    ASSERT_EQ(Draw(frame), noErr);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool drawn = (y < 16 && x >= 16) || (y >= 16 && x < 16);
            // Source pixels are 4 bytes and destination pixels 3. The first three bytes keep their
            // order and the fourth is dropped, which is why ExpectCopied, with its single pixel
            // size, does not serve here.
            const uint8_t* s = frame.data() + (size_t(y) * width + x) * 4;
            const std::vector<uint8_t> expected =
                drawn ? std::vector<uint8_t>{s[0], s[1], s[2]} : std::vector<uint8_t>(3, kUntouched);
            ASSERT_EQ(picture.PixelBytes(x, y), expected) << x << "," << y;
        }
    }
    EXPECT_TRUE(picture.GuardsIntact());
}

// Whole frames of pixels on destinations deeper than 8 bits are copied as
// 16-bit pixels whatever the formats: each row gets the first width x 2
// bytes of its frame row, the rest of the row is left as it was.
TEST_F(BlitCodec, WholeDeepFramesCopyAsSixteenBitPixels) {
    const int width = 13, height = 4;
    for (auto [source, destination, size] : {std::tuple<PixelFormat, PixelFormat, int>{kPixelFormatL555, 16, 16},
                                            {kPixelFormatL565, kPixelFormatL555, 16}, {16, 16, 16},
                                            {kPixelFormatABGR, kPixelFormat24BG, 24},
                                            {kPixelFormatBGRA, kPixelFormat24BG, 24}, {24, 24, 24},
                                            {kPixelDepth32, kPixelFormatBGRA, 32}, {kPixelDepth32, 32, 32},
                                            {kPixelFormatL555, 32, 32}}) {
        SCOPED_TRACE(testing::Message() << std::hex << source << " -> " << destination);
        Picture picture(width, height, size, destination);
        picture.Fill(kUntouched);
        UseSources({});
        ASSERT_EQ(Prepare(BlitDescription(width, height, {source}), picture), noErr);
        // Frame rows of width x 4 bytes, whatever the source's own size.
        const uint32_t frameRowBytes = width * 4;
        const auto frame = Pattern(size_t(frameRowBytes) * height);
        EXPECT_EQ(Draw(frame), noErr);
        for (int y = 0; y < height; ++y) {
            // The first 13 x 2 = 26 bytes of a 52-byte frame row are expected. The resize then
            // adds the untouched rest: nothing for 16-bit destinations, 13 bytes for 24-bit ones
            // and 26 for 32-bit ones.
            std::vector<uint8_t> expected(frame.begin() + y * frameRowBytes, frame.begin() + y * frameRowBytes + width * 2);
            expected.resize(size_t(width) * (size / 8), kUntouched);
            ASSERT_EQ(picture.RowBytes(y, expected.size()), expected) << "row " << y;
        }
        EXPECT_TRUE(picture.GuardsIntact());
    }
}

// A frame whose rows are shorter than width 16-bit pixels is refused.
TEST_F(BlitCodec, WholeDeepFramesNeedTwoBytesAPixel) {
    Picture picture(16, 4, 32, kPixelFormatBGRA);
    picture.Fill(kUntouched);
    UseSources({});
    ASSERT_EQ(Prepare(BlitDescription(16, 4, {kPixelDepth32}), picture), noErr);
    // 124 bytes over 4 rows are 31 a row, one short of the 32 that 16 pixels need at two bytes
    // each. The destination's own 64 bytes a row play no part in the check.
    EXPECT_EQ(Draw(Pattern(16 * 4 * 2 - 4)), ErrCodecBadData);
    EXPECT_EQ(picture.Copy(), std::vector<uint8_t>(picture.Copy().size(), kUntouched));
}

// With a mask, only the copies of one format and the conversions draw.
TEST_F(BlitCodec, MaskedFormatsItDoesNotConvertDrawNothing) {
    // Without a mask, whole frames of such deeper pairs are copied as 16-bit pixels. Under a mask
    // they leave the picture alone, even where both sides have 16-bit or 32-bit pixels in
    // different layouts.
    for (auto [source, destination, size] : {std::tuple<PixelFormat, PixelFormat, int>{kPixelFormatL555, 16, 16},
                                            {kPixelFormatABGR, kPixelFormat24BG, 24}, {8, kPixelFormat24BG, 24},
                                            {kPixelDepth32, kPixelFormatBGRA, 32}}) {
        SCOPED_TRACE(testing::Message() << std::hex << source << " -> " << destination);
        Picture picture(16, 4, size, destination);
        picture.Fill(kUntouched);
        SideData mask;
        MakeMask(&mask, 16, {0x80000000u});
        UseSources({&mask});
        ASSERT_EQ(Prepare(BlitDescription(16, 4, {source}), picture), noErr);
        // Four bytes a pixel are enough for any source in the list, so the empty result cannot
        // come from a short frame. The draw reports success although it writes nothing.
        EXPECT_EQ(Draw(Pattern(16 * 4 * 4)), noErr);
        EXPECT_EQ(picture.Copy(), std::vector<uint8_t>(picture.Copy().size(), kUntouched));
    }
}

// A frame must hold the rows the drawing reads.
TEST_F(BlitCodec, AFrameTooShortForItsPictureIsBadData) {
    struct Case {
        PixelFormat format;
        int pixelSize;
        size_t bytes;
        bool masked;
    };
    // The row length is the frame's bytes divided by the 8 rows, rounded down, so one missing byte
    // shortens them all: 127 gives 15 where 16 are needed, 255 gives 31 for 32, 504 gives 63 for
    // 64, and 7 gives 0.
    const Case cases[] = {{8, 8, 16 * 8 - 1, false}, {8, 8, 16 * 8 - 1, true}, {kPixelFormatL555, 16, 16 * 8 * 2 - 1, false},
                          {8, 16, 16 * 8 - 1, false}, {kPixelDepth32, 32, 16 * 8 * 4 - 8, true}, {8, 8, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " " << std::dec << c.bytes);
        // The destination has the source's format except for 8-bit indices on a 16-bit picture,
        // the case that goes through the translation.
        Picture picture(16, 8, c.pixelSize, c.format == 8 && c.pixelSize == 16 ? 16 : c.format);
        picture.Fill(kUntouched);
        SideData mask;
        MakeMask(&mask, 16, {0x80000000u});
        UseSources(c.masked ? std::initializer_list<SideData*>{&mask} : std::initializer_list<SideData*>{});
        ASSERT_EQ(Prepare(BlitDescription(16, 8, {c.format}), picture), noErr);
        // An exact-size frame, so that a read past it is caught.
        EXPECT_EQ(Draw(Pattern(c.bytes)), ErrCodecBadData);
        // The refusal must come before the first pixel is written: rows that could still have been
        // read are not drawn either.
        EXPECT_EQ(picture.Copy(), std::vector<uint8_t>(picture.Copy().size(), kUntouched));
    }
}

TEST_F(BlitCodec, SourcesAreFoundAgainOnlyWhenTheirSeedChanges) {
    Picture picture(32, 16, 8);
    picture.Fill(kUntouched);
    SideData mask;
    MakeMask(&mask, 16, {0x80000000u});
    // The first draw looks at the sources whatever their seed.
    UseSources({&mask}, 0);
    ASSERT_EQ(Prepare(BlitDescription(32, 16, {8}), picture), noErr);
    auto frame = Pattern(32 * 16);
    ASSERT_EQ(Draw(frame), noErr);
    ExpectCopied(picture, frame, 32, [](int x, int) { return x < 16; });
    // Same seed, no list: the mask found before still applies, with its
    // words as they are now.
    request_.sources = nullptr;
    // Moves the dirty bit from column 0 to column 1 in the memory the codec already knows. The
    // next draw has to follow it, so the words are read at each draw and the mask must outlive the
    // draws that share its seed.
    reinterpret_cast<uint32_t*>(mask.data.data())[0] = 0x40000000u;
    picture.Fill(kUntouched);
    ASSERT_EQ(Draw(frame), noErr);
    ExpectCopied(picture, frame, 32, [](int x, int) { return x >= 16; });
    // A new seed: the list is read again, and it is empty now.
    request_.sourceChangeSeed = 1;
    // Refilled so that pixels left by the previous draw cannot pass for this one's.
    picture.Fill(kUntouched);
    ASSERT_EQ(Draw(frame), noErr);
    ExpectCopied(picture, frame, 32, [](int, int) { return true; });
}

TEST_F(BlitCodec, ALaterSourceOfATypeReplacesAnEarlierOne) {
    Picture picture(32, 16, 8);
    picture.Fill(kUntouched);
    SideData first, second;
    MakeMask(&first, 16, {0x80000000u});
    MakeMask(&second, 16, {0x40000000u});
    // UseSources links the records in the order given, so second comes later in the list. The
    // masks mark opposite halves: merged they would draw the whole picture, and with the first one
    // kept the left half.
    UseSources({&first, &second});
    ASSERT_EQ(Prepare(BlitDescription(32, 16, {8}), picture), noErr);
    const auto frame = Pattern(32 * 16);
    ASSERT_EQ(Draw(frame), noErr);
    ExpectCopied(picture, frame, 32, [](int x, int) { return x >= 16; });
}

// Through the framework's decompression path: the driver checks the
// destination against the format the codec names.
TEST_F(BlitTest, TheDriverDrawsTranslatedFramesAndRefusesFormatsNotNamed) {
    // No fixture owns the description in this test, so it is freed at the end, after both pictures
    // have used it.
    ImageFormatHandle description = BlitDescription(8, 4, {8});
    Handle table = MakeColorTable(TestPalette());
    ASSERT_EQ(ImageDescSetColorTable(description, table), noErr);
    HandleFree(table);
    const auto frame = Pattern(32, 9);
    {
        Picture picture(8, 4, 32);
        ASSERT_EQ(host::DecompressImage(description, frame.data(), uint32_t(frame.size()), picture.map), noErr);
        // Pixel (5, 2) is frame byte 21, whose index is 9 + 21 x 13 + 21 / 7 = 285, or 29 in a
        // byte.
        EXPECT_EQ(picture.PixelBytes(5, 2), Pixel32(PaletteColour(frame[2 * 8 + 5])));
    }
    {
        // For this destination the codec names its 8-bit source format, not kPixelFormatL555, so
        // the driver turns the picture down. The same translation works when the request goes to
        // the codec directly, as the byte order test does.
        Picture picture(8, 4, 16, kPixelFormatL555);
        EXPECT_EQ(host::DecompressImage(description, frame.data(), uint32_t(frame.size()), picture.map),
                  ErrCodecUnsupportedDestination);
        EXPECT_EQ(picture.Copy(), std::vector<uint8_t>(64, 0));
    }
    HandleFree(description);
}

}  // namespace
