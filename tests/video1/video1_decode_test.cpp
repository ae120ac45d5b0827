// The Video 1 frame decoders on hand-made frames: what each code draws and
// where, the order of the blocks, skips, the end of a frame, and data that
// ends too early.
#include <random>

#include "codecs/raster/video1_decode.h"
#include "tests/video1/video1_support.h"

namespace {

using namespace video1test;

ComponentResult Decode(Picture& picture, const std::vector<uint8_t>& data, size_t size, uint32_t* consumed = nullptr) {
    const MSVideo1Frame frame{picture.Pixels(), int32_t(picture.rowBytes), data.data(), uint32_t(size),
                              MSVideo1PaddedSize(picture.width), MSVideo1PaddedSize(picture.height)};
    return picture.bytesPerPixel == 1 ? MSVideo1Decode8(frame, consumed) : MSVideo1Decode16(frame, consumed);
}

ComponentResult Decode(Picture& picture, const FrameBuilder& frame, uint32_t* consumed = nullptr) {
    return Decode(picture, frame.bytes, frame.bytes.size(), consumed);
}

// The picture's pixels row by row from the top, as numbers.
std::vector<std::vector<uint32_t>> Rows(const Picture& p) {
    std::vector<std::vector<uint32_t>> rows(size_t(p.height), std::vector<uint32_t>(size_t(p.width)));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) rows[size_t(y)][size_t(x)] = p.Value(x, y);
    return rows;
}

using Grid = std::vector<std::vector<uint32_t>>;

struct BlockCase {
    const char* name;
    int pixelSize;
    FrameBuilder frame;
    Grid expected;   // the 4 x 4 block, top row first
};

// One block of a 4 x 4 picture. Bit i of the flags is the pixel in row i / 4
// from the bottom, column i mod 4.
std::vector<BlockCase> BlockCases() {
    return {
        {"TwoColoursFlagOneIsTheBottomLeftPixel", 8, FrameBuilder().Two8(0x0001, 0x11, 0x22),
         {{0x22, 0x22, 0x22, 0x22}, {0x22, 0x22, 0x22, 0x22}, {0x22, 0x22, 0x22, 0x22}, {0x11, 0x22, 0x22, 0x22}}},
        {"TwoColoursByBit", 8, FrameBuilder().Two8(0x4321, 0xAA, 0xBB),
         // rows from the bottom: 0x1, 0x2, 0x3, 0x4 (bit x = column x)
         {{0xBB, 0xBB, 0xAA, 0xBB}, {0xAA, 0xAA, 0xBB, 0xBB}, {0xBB, 0xAA, 0xBB, 0xBB}, {0xAA, 0xBB, 0xBB, 0xBB}}},
        {"ZeroFlagsWithBlocksLeftIsATwoColourCode", 8, FrameBuilder().Two8(0x0000, 0x05, 0x06),
         {{6, 6, 6, 6}, {6, 6, 6, 6}, {6, 6, 6, 6}, {6, 6, 6, 6}}},
        {"OneColour80", 8, FrameBuilder().One8(0x37),
         {{0x37, 0x37, 0x37, 0x37}, {0x37, 0x37, 0x37, 0x37}, {0x37, 0x37, 0x37, 0x37}, {0x37, 0x37, 0x37, 0x37}}},
        {"OneColour8B", 8, FrameBuilder().Flags(0x8B07),
         {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}}},
        {"EightColoursByQuadrant", 8, FrameBuilder().Eight8(0x9021, {1, 2, 3, 4, 5, 6, 7, 8}),
         // bottom-left (1, 2), bottom-right (3, 4), top-left (5, 6), top-right (7, 8);
         // set bits: 0 and 5 (bottom-left), 12 (top-left), 15 (top-right)
         {{5, 6, 8, 7}, {6, 6, 8, 8}, {2, 1, 4, 4}, {1, 2, 4, 4}}},
        {"OneColour16KeepsBit15", 16, FrameBuilder().One16(0x801F),
         {{0x801F, 0x801F, 0x801F, 0x801F}, {0x801F, 0x801F, 0x801F, 0x801F},
          {0x801F, 0x801F, 0x801F, 0x801F}, {0x801F, 0x801F, 0x801F, 0x801F}}},
        {"OneColour16HighFlags", 16, FrameBuilder().One16(0xF00D),
         {{0xF00D, 0xF00D, 0xF00D, 0xF00D}, {0xF00D, 0xF00D, 0xF00D, 0xF00D},
          {0xF00D, 0xF00D, 0xF00D, 0xF00D}, {0xF00D, 0xF00D, 0xF00D, 0xF00D}}},
        {"TwoColours16", 16, FrameBuilder().Two16(0x0001, 0x7C00, 0x03E0),
         {{0x03E0, 0x03E0, 0x03E0, 0x03E0}, {0x03E0, 0x03E0, 0x03E0, 0x03E0},
          {0x03E0, 0x03E0, 0x03E0, 0x03E0}, {0x7C00, 0x03E0, 0x03E0, 0x03E0}}},
        {"EightColours16ChosenByBit15OfTheFirstColour", 16,
         FrameBuilder().Eight16(0x1021, {0x8001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008}),
         {{5, 6, 8, 8}, {6, 6, 8, 8}, {2, 0x8001, 4, 4}, {0x8001, 2, 4, 4}}},
    };
}

TEST(Video1Decode, EachCodeDrawsItsBlock) {
    for (const BlockCase& c : BlockCases()) {
        SCOPED_TRACE(c.name);
        Picture picture(4, 4, c.pixelSize);
        picture.Fill(0xEE);
        // The frame ends after its one block: no end code is needed.
        uint32_t consumed = 0;
        EXPECT_EQ(Decode(picture, c.frame, &consumed), noErr);
        EXPECT_EQ(consumed, c.frame.bytes.size());
        EXPECT_EQ(Rows(picture), c.expected);
        EXPECT_TRUE(picture.GuardsIntact());
    }
}

TEST(Video1Decode, OneColour16WritesTheFlagBytesInOrder) {
    Picture picture(4, 4, 16);
    ASSERT_EQ(Decode(picture, FrameBuilder().Flags(0x801F)), noErr);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(picture.At(x, y)[0], 0x80);
            EXPECT_EQ(picture.At(x, y)[1], 0x1F);
        }
    }
}

// Fills each 4 x 4 block of the picture with the value its block row and
// column give, top row first.
Grid BlockGrid(const std::vector<std::vector<uint32_t>>& blocks) {
    Grid g;
    for (const auto& blockRow : blocks) {
        for (int y = 0; y < 4; ++y) {
            std::vector<uint32_t> row;
            for (uint32_t v : blockRow) row.insert(row.end(), 4, v);
            g.push_back(row);
        }
    }
    return g;
}

TEST(Video1Decode, BlockRowsRunFromTheBottomUpAndLeftToRight) {
    Picture picture(8, 8, 8);
    ASSERT_EQ(Decode(picture, FrameBuilder().One8(1).One8(2).One8(3).One8(4)), noErr);
    EXPECT_EQ(Rows(picture), BlockGrid({{3, 4}, {1, 2}}));
}

struct SkipCase {
    const char* name;
    int width, height;
    FrameBuilder frame;
    std::vector<std::vector<uint32_t>> blocks;   // 0xEE = left as it was
};

TEST(Video1Decode, Skips) {
    const std::vector<SkipCase> cases = {
        {"SkippingEveryBlockLeavesThePicture", 8, 8, FrameBuilder().Skip(4).End(), {{0xEE, 0xEE}, {0xEE, 0xEE}}},
        {"ASkipCrossesRowEnds", 12, 8, FrameBuilder().One8(1).Skip(3).One8(2).Skip(1),
         {{0xEE, 2, 0xEE}, {1, 0xEE, 0xEE}}},
        {"ASkipOfZeroBlocksMovesNothing", 8, 4, FrameBuilder().Skip(0).One8(1).One8(2), {{1, 2}}},
        // Skips longer than what is left end the frame at the next row end;
        // the code after them is not drawn.
        {"ASkipPastTheFrameEndsItAtTheRowEnd", 8, 8, FrameBuilder().One8(1).Skip(10).One8(9),
         {{0xEE, 0xEE}, {1, 0xEE}}},
        {"ALongSkipCountUsesTheHighFlagBits", 8, 8, FrameBuilder().One8(1).Flags(0x8701).One8(9),
         {{0xEE, 0xEE}, {1, 0xEE}}},
        // A frame whose codes run out early ends at a row end once its block
        // budget is used up.
        {"TheFrameEndsWhenItsBlocksAreDone", 8, 8, FrameBuilder().One8(1).One8(2).One8(3).One8(4).One8(5),
         {{3, 4}, {1, 2}}},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture(c.width, c.height, 8);
        picture.Fill(0xEE);
        EXPECT_EQ(Decode(picture, c.frame), noErr);
        EXPECT_EQ(Rows(picture), BlockGrid(c.blocks));
        EXPECT_TRUE(picture.GuardsIntact());
    }
}

TEST(Video1Decode, FewerThanTwoBytesAreBadData) {
    for (size_t size : {0u, 1u}) {
        Picture picture(4, 4, 16);
        picture.Fill(0x33);
        const std::vector<uint8_t> data = {0x1F, 0x80};
        EXPECT_EQ(Decode(picture, data, size), ErrCodecBadData);
        EXPECT_EQ(picture.Copy(), std::vector<uint8_t>(32, 0x33));
    }
}

TEST(Video1Decode, EmptyGeometryIsBadData) {
    Picture picture(4, 4, 8);
    const std::vector<uint8_t> data = {0x00, 0x80};
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-4, 4}, {6, 4}}) {
        const MSVideo1Frame frame{picture.Pixels(), 4, data.data(), 2, w, h};
        EXPECT_EQ(MSVideo1Decode8(frame), ErrCodecBadData) << w << "x" << h;
    }
}

TEST(Video1Decode, RowBytesWiderThanThePictureLeaveThePaddingAlone) {
    Picture picture(8, 4, 16, /*padding=*/6);
    picture.Fill(0x44);
    ASSERT_EQ(Decode(picture, FrameBuilder().One16(0x8123).One16(0x8856)), noErr);
    for (int y = 0; y < 4; ++y) {
        for (int i = 16; i < 22; ++i) EXPECT_EQ(picture.Pixels()[y * picture.rowBytes + i], 0x44);
        EXPECT_EQ(picture.Value(0, y), 0x8123u);
        EXPECT_EQ(picture.Value(7, y), 0x8856u);
    }
}

// A frame cut short at every length: the code that runs out answers bad
// data, nothing is written outside the picture, and every pixel is either
// what it was or what the whole frame draws there.
TEST(Video1Decode, TruncatedFramesKeepTheBlocksBeforeTheCut) {
    for (int pixelSize : {8, 16}) {
        SCOPED_TRACE(pixelSize);
        FrameBuilder frame;
        if (pixelSize == 8) {
            frame.Two8(0x1234, 1, 2).Eight8(0xA55A, {3, 4, 5, 6, 7, 8, 9, 10}).Skip(2).One8(11).Two8(0x0F0F, 12, 13)
                .Eight8(0xFFFF, {14, 15, 16, 17, 18, 19, 20, 21}).One8(22).One8(23);
        } else {
            frame.Two16(0x1234, 0x0111, 0x0222).Eight16(0x5AA5, {0x8333, 1, 2, 3, 4, 5, 6, 7}).Skip(2).One16(0x8999)
                .Two16(0x0F0F, 0x7000, 0x0007).Eight16(0x7FFF, {0xFFFF, 8, 9, 10, 11, 12, 13, 14}).One16(0xC000).One16(0x8000);
        }
        Picture whole(12, 12, pixelSize);
        whole.Fill(0x5C);
        ASSERT_EQ(Decode(whole, frame), noErr);
        for (size_t size = 0; size < frame.bytes.size(); ++size) {
            SCOPED_TRACE(size);
            Picture cut(12, 12, pixelSize);
            cut.Fill(0x5C);
            EXPECT_EQ(Decode(cut, frame.bytes, size), ErrCodecBadData);
            EXPECT_TRUE(cut.GuardsIntact());
            for (size_t i = 0; i < cut.Copy().size(); ++i) {
                const uint8_t b = cut.Pixels()[i];
                ASSERT_TRUE(b == 0x5C || b == whole.Pixels()[i]) << "byte " << i;
            }
        }
    }
}

// Random codes over pictures of every padded size: the decoder never writes
// outside the padded picture and never reads past the data.
TEST(Video1Decode, RandomCodesStayInsideThePicture) {
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        const int width = 4 * int(1 + random() % 6), height = 4 * int(1 + random() % 6);
        const int pixelSize = round % 2 ? 16 : 8;
        std::vector<uint8_t> data(random() % 400);
        for (uint8_t& b : data) b = uint8_t(random());
        Picture picture(width, height, pixelSize);
        // An exact-size copy of the data, so that a read past it is caught
        // by the sanitizers.
        std::vector<uint8_t> exact(data);
        const ComponentResult r = Decode(picture, exact, exact.size());
        EXPECT_TRUE(r == noErr || r == ErrCodecBadData);
        EXPECT_TRUE(picture.GuardsIntact());
    }
}

}  // namespace
