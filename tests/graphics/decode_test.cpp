// The Graphics decoder: the frame format's opcodes and caches, the pixel
// forms of every destination at 1x and 2x, the walk of rows above the first
// drawn line, the data-load path, and bad or truncated frames.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics_harness.h"
#include "host/current_destination.h"
#include "platform/imaging.h"
#include "platform/memory.h"

using namespace smc_test;

namespace {

// The picture test below runs over this list. Each format added here needs a case in ExpectedPixel
// too, kPixelDepth8 aside: its default answers no bytes, and comparing zero bytes passes whatever
// was drawn.
constexpr PixelFormat kAllFormats[] = {kPixelDepth8,     kPixelDepth16,    kPixelFormatL555, kPixelFormatL565,
                                       kPixelDepth32,    kPixelFormatABGR, kPixelFormatBGRA, kPixelFormatRGBA};

// A colour table entry is four 16-bit words after the header: the entry's number, then red, green
// and blue. The number in entry[0] is skipped, and memcpy keeps the read independent of the
// entry's alignment.
RGBColorRecord ColorOf(Handle table, int i) {
    uint16_t entry[4];
    std::memcpy(entry, *table + kColorTableHeaderSize + 8 * i, sizeof entry);
    return {entry[1], entry[2], entry[3]};
}

// Changes the table in place, so every description and destination holding this handle shares the
// change. The tests set their colours before they build a Drawing on the table.
void SetColor(Handle table, int i, RGBColorRecord c) {
    const uint16_t entry[4] = {static_cast<uint16_t>(i), c.red, c.green, c.blue};
    std::memcpy(*table + kColorTableHeaderSize + 8 * i, entry, sizeof entry);
}

// The bytes a destination of that format holds for a colour, worked out
// from the colour itself.
std::vector<uint8_t> ExpectedPixel(PixelFormat format, RGBColorRecord c) {
    // The 16-bit forms keep the top five bits of each channel, cut off and not rounded. {0x1111,
    // 0x2222, 0x3333} gives 2, 4 and 6, so v555 is 0x0800 | 0x0080 | 0x0006 = 0x0886.
    const uint32_t r5 = c.red >> 11, g5 = c.green >> 11, b5 = c.blue >> 11;
    const uint16_t v555 = static_cast<uint16_t>(r5 << 10 | g5 << 5 | b5);
    // The sixth green bit is a copy of the lowest of the five. Green 0x0800 is 1 in five bits and
    // becomes binary 11, which puts 0x0060 in the pixel; a plain shift would give 0x0040.
    const uint16_t v565 = static_cast<uint16_t>(r5 << 11 | ((g5 << 1) | (g5 & 1)) << 5 | b5);
    const uint8_t r = static_cast<uint8_t>(c.red >> 8), g = static_cast<uint8_t>(c.green >> 8),
                  b = static_cast<uint8_t>(c.blue >> 8);
    // The bytes are listed in memory order, so the result does not depend on the byte order of the
    // machine running the tests. kPixelDepth16 has its high byte first, the two L formats their
    // low byte first, and the 32-bit forms carry 0xFF as their fourth component.
    switch (format) {
        case kPixelDepth16: return {static_cast<uint8_t>(v555 >> 8), static_cast<uint8_t>(v555)};
        case kPixelFormatL555: return {static_cast<uint8_t>(v555), static_cast<uint8_t>(v555 >> 8)};
        case kPixelFormatL565: return {static_cast<uint8_t>(v565), static_cast<uint8_t>(v565 >> 8)};
        case kPixelDepth32: return {0xFF, r, g, b};
        case kPixelFormatABGR: return {0xFF, b, g, r};
        case kPixelFormatBGRA: return {b, g, r, 0xFF};
        case kPixelFormatRGBA: return {r, g, b, 0xFF};
        // Eight-bit pixels are indices, not colours, so callers compare those themselves.
        default: return {};
    }
}

// One decoder drawing into one destination of a format and scale, for an
// image of w x h with the given table (the default test table without).
struct Drawing {
    // The destination is rounded up to whole 4 x 4 blocks before scaling, so a partial last block
    // has room: a width of 37 at 2x gives ((37 + 3) & ~3) * 2 = 80 pixels. Without a destination
    // table of its own the destination shares the frame's, and 8-bit pixels then come out as the
    // frame's own indices.
    Drawing(int w, int h, PixelFormat format, int scale = 1, Handle table = nullptr, Handle destinationTable = nullptr)
        : width(w), height(h), frameTable(table != nullptr ? table : DefaultTable()), ownsTable(table == nullptr),
          destination(((w + 3) & ~3) * scale, ((h + 3) & ~3) * scale, format) {
        description = MakeDescription(w, h, 8, frameTable);
        destination.colorTable = destinationTable != nullptr ? destinationTable : frameTable;
        // The result is kept for the tests to assert on, because GoogleTest's ASSERT macros return
        // from the function and cannot be used in a constructor.
        prepared = decoder.Prepare(description, destination, scale == 2 ? kMatrixFlagExact2x : 0);
    }
    // Frees the frame table only if the constructor made it. A table passed in, for the frame or
    // for the destination, stays with the test, which frees it once its Drawings no longer need
    // it.
    ~Drawing() {
        HandleFree(description);
        if (ownsTable) ColorTableFree(frameTable);
    }
    // Draws through the same decoder each time, so the colour sets stored by one frame can still
    // be there for the next. Tests that need a fresh start build a new Drawing.
    ComponentResult Draw(const std::vector<uint8_t>& frame, const DecodeSettings& s = {}) {
        return decoder.DrawFrame(frame, destination, s);
    }
    // Cuts the result back to the image's size, leaving out the columns and rows added by the
    // rounding to blocks.
    Image Indices() const { return destination.Indices(width, height); }

    int width, height;
    Handle frameTable;
    bool ownsTable;
    Destination destination;
    Handle description = nullptr;
    Decoder decoder;
    ComponentResult prepared;
};

// ---- The frame format ---------------------------------------------------------

TEST(GraphicsFormat, UnchangedRunsKeepWhatTheDestinationHolds) {
    // The low nibble of an opcode holds the run length less one: 0x0F is 16 blocks, or 64 pixels.
    // 0x10 takes the length from the next byte, again less one, so 0x10 0xFF is 256 blocks, or
    // 1024 pixels. The third frame covers 16 blocks and then paints the 16 that remain with 0x33.
    struct Case {
        int width;
        std::vector<uint8_t> frame;
        int untouched;   // pixels of each line left as they were
    } cases[] = {
        {1024, FrameBuilder().Add({0x10, 0xFF}).Finish(), 1024},
        {64, FrameBuilder().Add({0x0F}).Finish(), 64},
        {128, FrameBuilder().Add({0x0F, 0x6F, 0x33}).Finish(), 64},
    };
    for (const Case& c : cases) {
        Drawing d(c.width, 4, kPixelDepth8);
        ASSERT_EQ(d.prepared, 0);
        // The fill comes after Prepare and before the draw, with a value that none of the frames
        // paint, so a skipped pixel can be told from a drawn one.
        d.destination.Fill(0x5A);
        ASSERT_EQ(d.Draw(c.frame), 0) << c.width;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < c.width; ++x) {
                ASSERT_EQ(*d.destination.Pixel(x, y), x < c.untouched ? 0x5A : 0x33) << c.width << " " << x;
            }
        }
    }
}

TEST(GraphicsFormat, RepeatsCopyWhatIsLeftOfThem) {
    // Two flat blocks, then two pairs of them; then a block repeated twice.
    Drawing d(40, 4, kPixelDepth8);
    // 0x41 is two pairs and gives 1 2 1 2 after the first two blocks; 0x21 repeats block 3 twice.
    // That makes nine blocks, and 0x00 leaves the tenth unchanged, which is why the check below
    // stops at pixel 36.
    ASSERT_EQ(d.Draw(FrameBuilder().Add({0x60, 1, 0x60, 2, 0x41, 0x60, 3, 0x21, 0x00}).Finish()), 0);
    const uint8_t blocks[] = {1, 2, 1, 2, 1, 2, 3, 3, 3};
    for (int x = 0; x < 36; ++x) EXPECT_EQ(*d.destination.Pixel(x, 3), blocks[x / 4]) << x;
}

TEST(GraphicsFormat, RunsGoOnIntoTheNextBlockRow) {
    // Blocks follow each other across the frame: a run that reaches its
    // row's end goes on in the next row, and repeats copy the blocks before
    // them in that order, from the row above too. Each frame is drawn whole,
    // in 4-line bands, and with its first block row walked without drawing
    // (0x5A: left as it was).
    struct Case {
        // Repeats copy pixels out of the destination, not remembered colours. With the first row
        // walked only, a repeat that reaches back into it therefore brings down the 0x5A fill: in
        // "repeat at a row's start" the expected 2, 2 becomes 0x5A, 0x5A. Runs that carry their
        // own colours draw the same either way.
        const char* what;
        int width;
        std::vector<uint8_t> frame;
        std::vector<int> blocks;          // colour of each block, row by row
        std::vector<int> blocksBelowRow0; // ... when the first row is not drawn
    } cases[] = {
        {"counted one-colour run", 8, FrameBuilder().Add({0x70, 0x03, 7}).Finish(), {7, 7, 7, 7}, {7, 7}},
        {"unchanged run", 8, FrameBuilder().Add({0x60, 1, 0x01, 0x60, 2}).Finish(), {1, 0x5A, 0x5A, 2}, {0x5A, 2}},
        {"repeat at a row's start", 8, FrameBuilder().Add({0x60, 1, 0x60, 2, 0x21}).Finish(), {1, 2, 2, 2},
         {0x5A, 0x5A}},
        {"repeat pair at a row's start", 12, FrameBuilder().Add({0x60, 1, 0x60, 2, 0x60, 3, 0x40, 0x60, 4}).Finish(),
         {1, 2, 3, 2, 3, 4}, {0x5A, 0x5A, 4}},
        {"repeat pairs split by the row's end", 12, FrameBuilder().Add({0x60, 1, 0x60, 2, 0x41}).Finish(),
         {1, 2, 1, 2, 1, 2}, {0x5A, 0x5A, 0x5A}},
        {"two-colour run", 8, FrameBuilder().Add({0x82, 3, 4, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0x60, 6}).Finish(),
         {4, 3, 4, 6}, {4, 6}},
        {"sixteen-colour run", 4,
         FrameBuilder().Add({0x60, 1, 0xE1}).Repeat(8, 16).Repeat(9, 16).Finish(), {1, 8, 9}, {8, 9}},
        {"one block a row: pair from two rows up", 4,
         FrameBuilder().Add({0x60, 1, 0x60, 2, 0x40}).Finish(), {1, 2, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        const int columns = c.width / 4;
        // The height follows from the block list: six blocks in a 12-pixel width are two rows of
        // three, so 8 lines. The list must fill whole rows, since the division drops a remainder.
        const int height = int(c.blocks.size()) / columns * 4;
        for (const int bandLines : {0, 4}) {
            Drawing d(c.width, height, kPixelDepth8);
            ASSERT_EQ(d.prepared, 0);
            d.destination.Fill(0x5A);
            DecodeSettings s;
            s.bandLines = bandLines;
            ASSERT_EQ(d.Draw(c.frame, s), 0) << c.what;
            for (size_t b = 0; b < c.blocks.size(); ++b) {
                // Modulo, division and multiplication bind equally and go left to right: block 4
                // of a three-column frame is at x = 4 % 3 * 4 = 4 and y = 4 / 3 * 4 = 4. The first
                // and the last pixel of each block are checked, which catches a block drawn only
                // in part.
                const int x = int(b) % columns * 4, y = int(b) / columns * 4;
                EXPECT_EQ(*d.destination.Pixel(x, y), c.blocks[b]) << c.what << " block " << b;
                EXPECT_EQ(*d.destination.Pixel(x + 3, y + 3), c.blocks[b]) << c.what << " block " << b;
            }
        }
        // An empty list marks a case with no expectation for the walked first row.
        if (c.blocksBelowRow0.empty()) continue;
        // A new Drawing is needed here: the one above already holds the first row's pixels, and
        // repeats would copy those instead of the fill.
        Drawing d(c.width, height, kPixelDepth8);
        d.destination.Fill(0x5A);
        DecodeSettings s;
        s.firstLine = 4;
        ASSERT_EQ(d.Draw(c.frame, s), 0) << c.what;
        for (size_t b = 0; b < c.blocksBelowRow0.size(); ++b) {
            const int x = int(b) % columns * 4, y = 4 + int(b) / columns * 4;
            EXPECT_EQ(*d.destination.Pixel(x + 3, y + 3), c.blocksBelowRow0[b]) << c.what << " below, block " << b;
        }
    }
}

// 0xE3 and 0xF3 both announce four blocks of sixteen raw indices. The 64 values, 1 to 190 in steps
// of 3, are all different, so a misplaced byte shows. Each block's bytes come together, line by
// line: byte 15 is the first block's last pixel and byte 16 starts the second block.
TEST(GraphicsFormat, SixteenColourRunsIgnoreBitFour) {
    std::vector<uint8_t> indices;
    for (int i = 0; i < 64; ++i) indices.push_back(static_cast<uint8_t>(i * 3 + 1));
    Image drawn[2];
    for (int variant = 0; variant < 2; ++variant) {
        Drawing d(16, 4, kPixelDepth8);
        FrameBuilder f;
        f.Add({variant ? 0xF3 : 0xE3});
        for (uint8_t v : indices) f.Add({v});
        ASSERT_EQ(d.Draw(f.Finish()), 0);
        drawn[variant] = d.Indices();
    }
    EXPECT_EQ(drawn[0], drawn[1]);
    EXPECT_EQ(drawn[0].at(4, 0), indices[16]);   // second block, row 0, pixel 0
    EXPECT_EQ(drawn[0].at(3, 3), indices[15]);
}

TEST(GraphicsFormat, PerBlockCodesFollowTheirBitOrder) {
    Drawing d(12, 4, kPixelDepth8);
    FrameBuilder f;
    f.Add({0x80, 0x11, 0x22, 0x5A, 0x3C});                          // rows 0101 1010 0011 1100
    f.Add({0xA0, 0x31, 0x32, 0x33, 0x34, 0x1B, 0xE4, 0x00, 0xFF});  // rows 0123, 3210, 0000, 3333
    f.Add({0xC0, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0xB6, 0xD4, 0xB6, 0xD9, 0xB6, 0xD2});
    ASSERT_EQ(d.Draw(f.Finish()), 0);
    const Image expected = [] {
        Image e(12, 4);
        const uint16_t two = 0x5A3C;
        const uint8_t four[4][4] = {{0x31, 0x32, 0x33, 0x34}, {0x34, 0x33, 0x32, 0x31}, {0x31, 0x31, 0x31, 0x31},
                                    {0x34, 0x34, 0x34, 0x34}};
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                e.at(x, y) = (two >> (15 - 4 * y - x)) & 1 ? 0x22 : 0x11;
                e.at(4 + x, y) = four[y][x];
                e.at(8 + x, y) = y < 3 ? 0x45 : 0x42;   // rows 0-2 at position 5, row 3 at 2
            }
        }
        return e;
    }();
    EXPECT_EQ(d.Indices(), expected);
}

TEST(GraphicsFormat, CachesWrapAfter256Sets) {
    // 257 new two-colour sets, one block each, then a cached set naming slot
    // 0: the newest set, stored there by the 257th.
    const int columns = 16;
    // 16 x 17 is 272 blocks: the 257 new sets, one block of slot 0 and 14 of slot 1. The new sets
    // fill the first 16 rows and one block of the last, so the cached blocks start at column 1 of
    // row 16.
    const int rows = 17;
    Drawing d(4 * columns, 4 * rows, kPixelDepth8);
    FrameBuilder f;
    for (int i = 0; i < 257; ++i) {
        // The multiplier is odd, so the first 256 values of a are all different. Sets 0 and 256
        // both get a = 0 and differ only in their second colour, 0xAA against 0x55. That is why
        // the check on slot 0 reads position 1: position 0 could not tell the old set from the new
        // one.
        const uint8_t a = static_cast<uint8_t>(i * 7);
        f.Add({0x80, a, a ^ (i >= 256 ? 0x55 : 0xAA), 0x0F, 0x0F});
    }
    f.Add({0x90, 0x00, 0xFF, 0xFF});   // every pixel at position 1
    f.Add({0x9D, 0x01});               // 14 blocks of slot 1, codes all 0
    // Two code bytes for each of the 14 blocks.
    f.Repeat(0, 28);
    ASSERT_EQ(d.Draw(f.Finish()), 0);
    EXPECT_EQ(*d.destination.Pixel(4 * 1, 4 * 16), (256 * 7 & 255) ^ 0x55);
    EXPECT_EQ(*d.destination.Pixel(4 * 2, 4 * 16), 7);   // slot 1 still holds the second set
}

TEST(GraphicsFormat, ANewSetStoresColoursItsRunDoesNotUse) {
    Drawing d(8, 4, kPixelDepth8);
    // Four colours stored, only positions 0-2 used; then the cached set uses 3.
    ASSERT_EQ(d.Draw(FrameBuilder().Add({0xA0, 5, 6, 7, 8, 0x18, 0x61, 0x86, 0x18, 0xB0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})
                         .Finish()),
              0);
    EXPECT_EQ(*d.destination.Pixel(4, 0), 8);
    EXPECT_EQ(*d.destination.Pixel(1, 1), 7);
}

TEST(GraphicsFormat, CountersCarryOverUnlessTheFlagsResetOrAreAllClear) {
    // A flags byte of 0 is what encoders that use no flags write, and they
    // start every frame's sets afresh.
    for (uint8_t secondFlags : {uint8_t{0x20}, uint8_t{0x80}, uint8_t{0x40}, uint8_t{0x00}}) {
        Drawing d(12, 4, kPixelDepth8);
        // Stores {1, 2} in slot 0 and leaves the other two blocks unchanged. Every flags value
        // gets a Drawing of its own, so no sets are left over from the round before.
        ASSERT_EQ(d.Draw(FrameBuilder(0x80).Add({0x80, 1, 2, 0xFF, 0xFF, 0x01}).Finish()), 0);
        // A new set, then slot 0 and slot 1 by reference.
        FrameBuilder second(secondFlags);
        second.Add({0x80, 3, 4, 0xFF, 0xFF, 0x90, 0, 0xFF, 0xFF, 0x90, 1, 0xFF, 0xFF});
        ASSERT_EQ(d.Draw(second.Finish()), 0);
        if (secondFlags == 0x20) {
            EXPECT_EQ(*d.destination.Pixel(4, 0), 2);   // slot 0 kept the first frame's set
            EXPECT_EQ(*d.destination.Pixel(8, 0), 4);   // the new set went to slot 1
        } else {
            // After a reset the new set {3, 4} replaces {1, 2} in slot 0, so the reference to slot
            // 0 draws 4. This frame stores nothing in slot 1, so the third block is left out of
            // the check.
            EXPECT_EQ(*d.destination.Pixel(4, 0), 4);   // counters back at 0: the new set is slot 0
        }
    }
}

TEST(GraphicsFormat, AnExtraChunkIsPassedOver) {
    Drawing d(4, 4, kPixelDepth8);
    // Flag bit 0x10 announces the chunk. Its big-endian length counts the four length bytes too,
    // so 8 means four more bytes to pass over. If they were read as opcodes, 0xEE would start a
    // run of 15 blocks in a one-block frame and fail.
    ASSERT_EQ(d.Draw(FrameBuilder(0x90).Add({0, 0, 0, 8, 0xEE, 0xEE, 0xEE, 0xEE, 0x60, 0x21}).Finish()), 0);
    EXPECT_EQ(*d.destination.Pixel(3, 3), 0x21);
}

// ---- Pixel forms ------------------------------------------------------------------

TEST(GraphicsPixels, OneColourInEveryFormat) {
    Handle table = DefaultTable();
    // The three channels differ, so any swap of bytes or components changes the result.
    SetColor(table, 7, {0x1111, 0x2222, 0x3333});
    SetColor(table, 8, {0, 0x0800, 0});           // 5-5-5 0x0020
    SetColor(table, 9, {0xFFFF, 0xFFFF, 0xFFFF});  // 5-5-5 0x7FFF
    struct Case {
        PixelFormat format;
        uint8_t index;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {kPixelFormatABGR, 7, {0xFF, 0x33, 0x22, 0x11}}, {kPixelFormatBGRA, 7, {0x33, 0x22, 0x11, 0xFF}},
        {kPixelDepth32, 7, {0xFF, 0x11, 0x22, 0x33}},    {kPixelFormatRGBA, 7, {0x11, 0x22, 0x33, 0xFF}},
        {kPixelDepth16, 7, {0x08, 0x86}},                {kPixelFormatL555, 7, {0x86, 0x08}},
        {kPixelFormatL565, 7, {0x06, 0x11}},             {kPixelFormatL565, 8, {0x60, 0x00}},
        {kPixelFormatL565, 9, {0xFF, 0xFF}},             {kPixelDepth8, 7, {7}},
    };
    // Each case compares as many bytes as it lists: one for 8-bit indices, two for the 16-bit
    // formats and four for the 32-bit ones.
    for (const Case& c : cases) {
        for (int scale : {1, 2}) {
            Drawing d(4, 4, c.format, scale, table);
            ASSERT_EQ(d.prepared, 0);
            ASSERT_EQ(d.Draw(FrameBuilder().Add({0x60, c.index}).Finish()), 0);
            // At 2x the block fills 8 x 8 destination pixels.
            for (int y = 0; y < 4 * scale; ++y) {
                for (int x = 0; x < 4 * scale; ++x) {
                    const uint8_t* p = d.destination.Pixel(x, y);
                    ASSERT_EQ(std::vector<uint8_t>(p, p + c.bytes.size()), c.bytes)
                        << std::hex << c.format << " scale " << scale << " at " << x << "," << y;
                }
            }
            EXPECT_TRUE(d.destination.GuardsIntact());
        }
    }
    ColorTableFree(table);
}

// Every destination at 1x and 2x draws the colours of the 8-bit decode.
TEST(GraphicsPixels, EveryFormatAndScaleDrawsTheSamePicture) {
    Compressor c;
    for (int variant = 0; variant < 2; ++variant) {
        // The sizes are 37 x 29 and 45 x 25, which both leave one pixel over in the last column
        // and row of blocks. The clipped blocks are thus drawn in every format and scale.
        const Image image = ManySetsImage(37 + variant * 8, 29 - variant * 4, 40 + variant, variant * 5);
        CompressOutcome out = c.Compress(image);
        ASSERT_EQ(out.result, 0);
        // The frame must first decode to the right indices in 8 bits. A mismatch further down then
        // points to the pixel form or the scaling, not to the compressor.
        ASSERT_EQ(DecodeToIndices(out.frame, image.width, image.height), image);
        for (PixelFormat format : kAllFormats) {
            for (int scale : {1, 2}) {
                Drawing d(image.width, image.height, format, scale);
                ASSERT_EQ(d.prepared, 0);
                ASSERT_EQ(d.Draw(out.frame), 0);
                ASSERT_TRUE(d.destination.GuardsIntact());
                for (int y = 0; y < image.height * scale; ++y) {
                    for (int x = 0; x < image.width * scale; ++x) {
                        // At 2x, destination pixels 2n and 2n + 1 both come from source pixel n,
                        // in each direction.
                        const uint8_t index = image.at(x / scale, y / scale);
                        const std::vector<uint8_t> expected =
                            format == kPixelDepth8 ? std::vector<uint8_t>{index}
                                                   : ExpectedPixel(format, ColorOf(d.frameTable, index));
                        const uint8_t* p = d.destination.Pixel(x, y);
                        ASSERT_EQ(std::vector<uint8_t>(p, p + expected.size()), expected)
                            << std::hex << format << std::dec << " scale " << scale << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(GraphicsPixels, EightBitDestinationsWithAnotherTableTranslate) {
    std::vector<uint8_t> permutation(256);
    // Reversing the order is its own inverse: 255 - (255 - i) is i. The expected value is
    // therefore 255 minus the index whichever way round PermutedTable reads the list.
    for (int i = 0; i < 256; ++i) permutation[size_t(i)] = static_cast<uint8_t>(255 - i);
    Handle destinationTable = PermutedTable(permutation);
    const Image image = ManySetsImage(24, 16, 77, 10);
    Compressor c;
    CompressOutcome out = c.Compress(image);
    ASSERT_EQ(out.result, 0);
    for (int scale : {1, 2}) {
        Drawing d(24, 16, kPixelDepth8, scale, nullptr, destinationTable);
        ASSERT_EQ(d.Draw(out.frame), 0);
        for (int y = 0; y < 16 * scale; ++y) {
            for (int x = 0; x < 24 * scale; ++x) {
                ASSERT_EQ(*d.destination.Pixel(x, y), 255 - image.at(x / scale, y / scale)) << x << "," << y;
            }
        }
    }
    ColorTableFree(destinationTable);
}

// ---- Walking rows without drawing, bands, data loading --------------------------------

TEST(GraphicsBands, RowsAboveTheFirstDrawnLineKeepTheCachesCurrent) {
    const Image image = ManySetsImage(32, 40, 5, 6);
    Compressor c;
    CompressOutcome out = c.Compress(image);
    ASSERT_EQ(out.result, 0);
    // The formats cover one, two and four bytes a pixel. The braces around the first two give the
    // list a single element type, which the loop needs.
    for (PixelFormat format : {PixelFormat{kPixelDepth8}, PixelFormat{kPixelDepth16}, kPixelFormatBGRA}) {
        Drawing whole(32, 40, format);
        ASSERT_EQ(whole.Draw(out.frame), 0);
        // These lines are multiples of 4, so 2, 5 or 9 of the ten block rows are walked without
        // drawing. Sets stored there may be referred to further down; if the walk skipped them,
        // the drawn rows would get wrong colours.
        for (int first : {8, 20, 36}) {
            Drawing part(32, 40, format);
            DecodeSettings s;
            s.firstLine = first;
            ASSERT_EQ(part.Draw(out.frame, s), 0) << first;
            const size_t bytes = size_t(part.destination.rowBytes);
            for (int y = 0; y < 40; ++y) {
                const uint8_t* drawn = part.destination.Pixel(0, y);
                if (y < first) {
                    EXPECT_TRUE(std::all_of(drawn, drawn + bytes, [](uint8_t v) { return v == 0; })) << y;
                } else {
                    // The drawn rows can match exactly because the compressor takes no repeat at a
                    // row's start and no pair at its second block. Nothing below the first drawn
                    // line copies from the blank rows above it, unlike the hand-made frames in
                    // RunsGoOnIntoTheNextBlockRow.
                    EXPECT_EQ(std::memcmp(drawn, whole.destination.Pixel(0, y), bytes), 0) << first << " line " << y;
                }
            }
        }
    }
}

TEST(GraphicsBands, AnyBandSplitDrawsLikeOneBand) {
    const Image image = ManySetsImage(28, 37, 9, 6);
    Compressor c;
    CompressOutcome out = c.Compress(image);
    ASSERT_EQ(out.result, 0);
    for (int scale : {1, 2}) {
        Drawing whole(28, 37, kPixelFormatRGBA, scale);
        ASSERT_EQ(whole.Draw(out.frame), 0);
        // Bands hold whole block rows. The 37 lines make ten of them, so the last band is often
        // shorter, as with 12 lines: 12, 12, 12 and 1. Comparing whole buffers covers the bytes
        // outside the image as well.
        for (int band : {4, 8, 12, 20}) {
            Drawing banded(28, 37, kPixelFormatRGBA, scale);
            DecodeSettings s;
            s.bandLines = band;
            ASSERT_EQ(banded.Draw(out.frame, s), 0);
            EXPECT_EQ(banded.destination.buffer, whole.destination.buffer) << band << " at " << scale;
        }
    }
}

struct LoadLog {
    std::vector<int32_t> counts;
    // Counts calls from 1. The default of -1 matches no call, since the count is already taken
    // when the two are compared.
    int failAt = -1;
    std::vector<std::pair<int16_t, Fixed>> progress;
};

// Logs the request and leaves the data pointer alone, as the whole frame is in memory from the
// start. The log reaches both callbacks through refcon, so it must outlive the draw.
OSErr RecordLoad(uint8_t**, int32_t count, uintptr_t refcon) {
    auto* log = reinterpret_cast<LoadLog*>(refcon);
    log->counts.push_back(count);
    return int(log->counts.size()) == log->failAt ? -1 : 0;
}

OSErr RecordProgress(int16_t message, Fixed fraction, uintptr_t refcon) {
    reinterpret_cast<LoadLog*>(refcon)->progress.emplace_back(message, fraction);
    return 0;
}

TEST(GraphicsBands, DataLoadingAsksForOneBlockRowsWorstCase) {
    const Image image = ManySetsImage(20, 16, 3, 4);   // 5 blocks across, 4 block rows
    Compressor c;
    CompressOutcome out = c.Compress(image);
    ASSERT_EQ(out.result, 0);
    LoadLog log;
    Drawing d(20, 16, kPixelDepth8);
    DecodeSettings s;
    s.dataLoad = {RecordLoad, reinterpret_cast<uintptr_t>(&log)};
    s.progress = {RecordProgress, reinterpret_cast<uintptr_t>(&log)};
    s.firstLine = 8;   // two rows walked, two drawn
    ASSERT_EQ(d.Draw(out.frame, s), 0);
    // One request for each of the four block rows, walked or drawn. Each asks for 17 bytes a
    // block, an opcode and sixteen colours, times 5 blocks, plus 4: 89 bytes.
    EXPECT_EQ(log.counts, std::vector<int32_t>(4, 17 * 5 + 4));
    // Only the two drawn rows are reported, as fractions of the drawn part: 0x8000 is one half and
    // 0x10000 is one.
    const std::vector<std::pair<int16_t, Fixed>> expected = {{1, 0x8000}, {1, 0x10000}};
    EXPECT_EQ(log.progress, expected);
    for (int y = 8; y < 16; ++y) {
        for (int x = 0; x < 20; ++x) EXPECT_EQ(*d.destination.Pixel(x, y), image.at(x, y));
    }

    LoadLog failing;
    // The second row's request fails with -1, and the draw answers the codec's own error code
    // instead of passing that value on.
    failing.failAt = 2;
    Drawing e(20, 16, kPixelDepth8);
    s.dataLoad = {RecordLoad, reinterpret_cast<uintptr_t>(&failing)};
    s.progress = {};
    s.firstLine = 0;
    EXPECT_EQ(e.Draw(out.frame, s), ErrCodecDataProcFailed);
}

// ---- Bad data -------------------------------------------------------------------------

struct BadFrame {
    const char* what;
    int width;
    std::vector<uint8_t> frame;
    ComponentResult result;
    int drawnBefore;   // pixels of line 0 drawn before the stop, colour 9
};

// A run that does not fit is refused before any of its blocks are drawn. In "pairs past the frame"
// the 16 x 8 image has six blocks left and 0x43 asks for eight; the pairs would paint more 9s, so
// a count of exactly 8 pixels shows that none were copied.
TEST(GraphicsBadData, TheWorkerStopsAtEveryGuard) {
    const BadFrame cases[] = {
        {"repeat at the frame's start", 8, FrameBuilder().Add({0x20, 0x60, 9}).Finish(), ErrCodecBadData, 0},
        {"repeat pair at the first block", 12, FrameBuilder().Add({0x40, 0x60, 9}).Finish(), ErrCodecBadData, 0},
        {"repeat pair at the second block", 12, FrameBuilder().Add({0x60, 9, 0x40}).Finish(), ErrCodecBadData, 4},
        {"run past the frame", 8, FrameBuilder().Add({0x60, 9, 0x63, 3}).Finish(), ErrCodecBadData, 4},
        {"counted run past the frame", 8, FrameBuilder().Add({0x10, 0x04}).Finish(), ErrCodecBadData, 0},
        {"pairs past the frame", 16, FrameBuilder().Add({0x61, 9, 0x43}).Finish(), ErrCodecBadData, 8},
        {"one-colour run past the frame", 8, FrameBuilder().Add({0x70, 0x04, 3}).Finish(), ErrCodecBadData, 0},
        {"set codes of carried blocks cut short", 8, FrameBuilder().Add({0x60, 9, 0x82, 1, 2, 0xFF, 0xFF, 0}).Finish(),
         ErrCodecBadData, 4},
        {"no data for the next row", 8, FrameBuilder().Add({0x61, 9}).Finish(), ErrCodecBadData, 8},
        {"set codes cut short", 8, FrameBuilder().Add({0x60, 9, 0x80, 1, 2, 0xFF}).Finish(), ErrCodecBadData, 4},
        {"sixteen colours cut short", 8, FrameBuilder().Add({0x60, 9, 0xE0}).Repeat(1, 15).Finish(), ErrCodecBadData,
         4},
        {"count byte missing", 8, FrameBuilder().Add({0x60, 9, 0x30}).Finish(), ErrCodecBadData, 4},
        {"frame size below the header", 8, {0x80, 0, 0, 3, 0x61, 9}, ErrCodecBadData, 0},
        {"frame size past the data", 8, {0x80, 0, 0, 9, 0x60, 9}, ErrCodecBadData, 4},
        {"chunk length below 4", 8, FrameBuilder(0x90).Add({0, 0, 0, 2, 0x61, 9}).Finish(), ErrCodecBadData, 0},
        {"chunk past the frame", 8, {0x90, 0, 0, 10, 0, 0, 0, 20, 0x61, 9}, ErrCodecGeneric, 0},
    };
    for (const BadFrame& c : cases) {
        Drawing d(c.width, 8, kPixelDepth32);   // two block rows, the second never reached
        ASSERT_EQ(d.prepared, 0);
        d.destination.Fill(0x5A);
        std::vector<uint8_t> frame = c.frame;
        // Two rows of 9s follow in the data for frames that would go on.
        EXPECT_EQ(d.Draw(frame), c.result) << c.what;
        EXPECT_TRUE(d.destination.GuardsIntact()) << c.what;
        const std::vector<uint8_t> nine = ExpectedPixel(kPixelDepth32, ColorOf(d.frameTable, 9));
        for (int x = 0; x < c.width; ++x) {
            const uint8_t* p = d.destination.Pixel(x, 0);
            const bool drawn = std::vector<uint8_t>(p, p + 4) == nine;
            EXPECT_EQ(drawn, x < c.drawnBefore) << c.what << " at " << x;
        }
        // Looks at the first byte of each pixel in the second block row. A drawn pixel has 0xFF
        // there in this format, so 0x5A means it was not touched.
        for (int x = 0; x < c.width; ++x) EXPECT_EQ(*d.destination.Pixel(x, 4), 0x5A) << c.what;
    }
}

TEST(GraphicsBadData, AStoppedWorkerLeavesTheCursorAndLaterBandsDrawNothing) {
    Drawing d(8, 8, kPixelDepth8);
    d.destination.Fill(0x5A);
    // The first block draws 9, then 0x63 asks for four blocks with three left and stops the
    // worker.
    std::vector<uint8_t> frame = FrameBuilder().Add({0x60, 9, 0x63, 3, 0x61, 4}).Finish();
    host::CurrentDestinationScope current(&d.destination.map);
    DecodeSettings s;
    s.bytesAvailable = -1;
    // The bands are driven by hand here, not through Draw, so that the cursor can be looked at
    // between them.
    d.decoder.request.data = frame.data();
    d.decoder.request.bytesAvailable = static_cast<uint32_t>(frame.size());
    ASSERT_EQ(d.decoder.BeginBand(frame.data(), d.destination, 0, 4, kChangeFirstBand | 0x804, s), 0);
    uint8_t* const afterHeader = d.decoder.band.dataPtr;
    EXPECT_EQ(d.decoder.DrawBand(), ErrCodecBadData);
    EXPECT_EQ(d.decoder.band.dataPtr, afterHeader);
    ASSERT_EQ(d.decoder.BeginBand(d.decoder.band.dataPtr, d.destination, 4, 8, kChangeLastBand, s), 0);
    EXPECT_EQ(d.decoder.DrawBand(), ErrCodecBadData);
    EXPECT_EQ(*d.destination.Pixel(0, 0), 9);
    for (int y = 4; y < 8; ++y) EXPECT_EQ(*d.destination.Pixel(0, y), 0x5A);
    // The next frame draws again.
    EXPECT_EQ(d.Draw(FrameBuilder().Add({0x61, 1, 0x61, 2}).Finish()), 0);
    EXPECT_EQ(*d.destination.Pixel(0, 4), 2);
}

TEST(GraphicsBadData, TruncatedFramesAnswerErrorsAndStayInTheDestination) {
    const Image image = ManySetsImage(21, 14, 8, 4);
    Compressor c;
    CompressOutcome out = c.Compress(image);
    ASSERT_EQ(out.result, 0);
    // Every proper prefix is tried, from no bytes at all to a frame that lacks only its last byte.
    // None of them holds the whole picture, so each must give an error.
    for (size_t n = 0; n < out.frame.size(); ++n) {
        std::vector<uint8_t> cut(out.frame.begin(), out.frame.begin() + n);
        for (int way = 0; way < 2; ++way) {
            Drawing d(21, 14, kPixelFormatL565);
            DecodeSettings s;
            // The first way keeps the frame's full size in the header and lets the available byte
            // count end the data. The second writes the cut length into the header's 24-bit
            // big-endian size and sets the count to 0. Below 4 bytes there is no whole header to
            // change, so both ways run alike.
            s.bytesAvailable = int64_t(n);
            if (way == 1 && n >= 4) {
                // The header's own size says where the frame ends.
                cut[1] = static_cast<uint8_t>(n >> 16);
                cut[2] = static_cast<uint8_t>(n >> 8);
                cut[3] = static_cast<uint8_t>(n);
                s.bytesAvailable = 0;
            }
            cut.resize(n + 64, 0xFF);   // bytes past the frame that must not be read
            EXPECT_NE(d.Draw(cut, s), 0) << n;
            EXPECT_TRUE(d.destination.GuardsIntact()) << n;
            // Takes the padding off again, so the second way also starts from the n bytes of the
            // cut frame.
            cut.resize(n);
        }
    }
}

}  // namespace
