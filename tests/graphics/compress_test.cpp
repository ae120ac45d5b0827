// The Graphics compressor: exact frames for small images, the three output
// modes, previous-frame coding and similarity, and the limits of the
// caller's buffer.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics_harness.h"
#include "platform/imaging.h"
#include "platform/memory.h"

using namespace smc_test;

namespace {

// Paints a 4 x 4 block at block column bx, block row by from 16 indices.
void PutBlock(Image& image, int bx, int by, const uint8_t (&block)[16]) {
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            if (4 * bx + x < image.width && 4 * by + y < image.height) {
                image.at(4 * bx + x, 4 * by + y) = block[4 * y + x];
            }
        }
    }
}

// A two-colour block: a where the pattern bit is 0, b where it is 1, row 0
// in the pattern's top nibble.
void TwoColorBlock(uint8_t (&block)[16], uint8_t a, uint8_t b, uint16_t pattern) {
    for (int i = 0; i < 16; ++i) block[i] = (pattern >> (15 - i)) & 1 ? b : a;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> b;
    for (int v : values) b.push_back(static_cast<uint8_t>(v));
    return b;
}

TEST(GraphicsCompress, OneColourImage) {
    Compressor c;
    CompressOutcome out = c.Compress(Image(4, 4, 0x37));
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(Hex(out.frame), "A0 00 00 06 60 37");
    EXPECT_EQ(out.dataSize, 6u);
    EXPECT_EQ(out.similarity, 0);
}

TEST(GraphicsCompress, EqualTwoColourBlocksBecomeARepeat) {
    Image image(16, 4);
    uint8_t block[16];
    TwoColorBlock(block, 0x11, 0x22, 0x5A3C);
    for (int bx = 0; bx < 4; ++bx) PutBlock(image, bx, 0, block);
    Compressor c;
    CompressOutcome out = c.Compress(image);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(Hex(out.frame), "80 00 00 0A 80 11 22 5A 3C 22");
    EXPECT_EQ(DecodeToIndices(out.frame, 16, 4), image);
}

TEST(GraphicsCompress, AlternatingBlocksBecomeARepeatPair) {
    Image image(16, 4);
    uint8_t a[16];
    uint8_t b[16];
    TwoColorBlock(a, 1, 2, 0x0FF0);
    TwoColorBlock(b, 3, 4, 0xF00F);
    PutBlock(image, 0, 0, a);
    PutBlock(image, 1, 0, b);
    PutBlock(image, 2, 0, a);
    PutBlock(image, 3, 0, b);
    Compressor c;
    CompressOutcome out = c.Compress(image);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(Hex(out.frame), "80 00 00 0F 80 01 02 0F F0 80 04 03 0F F0 40");
    EXPECT_EQ(DecodeToIndices(out.frame, 16, 4), image);
}

// Images of whole blocks, row by row, for the exact-frame cases below.
using BlockPixels = std::array<uint8_t, 16>;
Image BlockImage(int width, const std::vector<std::vector<BlockPixels>>& rows) {
    Image image(width, 4 * int(rows.size()));
    for (size_t by = 0; by < rows.size(); ++by) {
        for (size_t bx = 0; bx < rows[by].size(); ++bx) {
            uint8_t block[16];
            std::memcpy(block, rows[by][bx].data(), 16);
            PutBlock(image, int(bx), int(by), block);
        }
    }
    return image;
}

BlockPixels TwoColors(uint8_t a, uint8_t b, uint16_t pattern) {
    uint8_t block[16];
    TwoColorBlock(block, a, b, pattern);
    BlockPixels out;
    std::memcpy(out.data(), block, 16);
    return out;
}

BlockPixels Flat(uint8_t c) {
    BlockPixels out;
    out.fill(c);
    return out;
}

// Line 0 as given, the other lines all of line 0's first colour.
BlockPixels FirstLine(uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
    BlockPixels out = Flat(p0);
    out[1] = p1;
    out[2] = p2;
    out[3] = p3;
    return out;
}

struct ExactCase {
    const char* what;
    Image image;
    std::string frame;                 // hex, header included
    const Image* previous = nullptr;
    int sourcePadding = 0;
    uint8_t sourcePadByte = 0x77;
};

void ExpectExactFrames(const std::vector<ExactCase>& cases) {
    for (const ExactCase& k : cases) {
        CompressSettings s;
        s.previous = k.previous;
        s.sourcePadding = k.sourcePadding;
        s.sourcePadByte = k.sourcePadByte;
        Compressor c;
        CompressOutcome out = c.Compress(k.image, s);
        ASSERT_EQ(out.result, 0) << k.what;
        EXPECT_EQ(Hex(out.frame), k.frame) << k.what;
        EXPECT_EQ(DecodeToIndices(out.frame, k.image.width, k.image.height, {}, k.previous), k.image) << k.what;
    }
}

// Two-colour blocks of four different sets, lines 0-1 of the first colour
// and lines 2-3 of the second (codes 00 FF).
const BlockPixels kX = TwoColors(1, 2, 0x00FF);
const BlockPixels kY = TwoColors(3, 4, 0x00FF);
const BlockPixels kZ = TwoColors(5, 6, 0x00FF);
const BlockPixels kW = TwoColors(7, 8, 0x00FF);

TEST(GraphicsCompress, RepeatPairsAreNotTakenWhereTheRulesExcludeThem) {
    const Image differs16(16, 4, 0xEE);
    const Image differs16x6(24, 4, 0xEE);
    // Previous frame: the first two blocks as the source, the others not.
    const Image firstTwoKept = BlockImage(20, {{kX, kY, Flat(0xEE), Flat(0xEE), Flat(0xEE)}});
    // Blocks 0 and 1 (A, B) come back as blocks 2 and 3.
    const BlockPixels a = TwoColors(1, 2, 0x0FF0);
    const BlockPixels b = TwoColors(3, 4, 0xF00F);
    // Columns 0-1 of colour 3 and 2-3 of colour 9; the 2-pixel last column
    // of the image below holds its left half, and colour 9 lies beyond.
    const BlockPixels halfNine = TwoColors(3, 9, 0x3333);
    Image partial = BlockImage(14, {{kX, halfNine, kX, Flat(3)}});
    std::vector<ExactCase> cases = {
        // The second block of a row: the two before would reach into the row above.
        {"second block of a row", BlockImage(12, {{kX, kY, kZ}, {kW, kZ, kW}}),
         "A0 00 00 20 80 01 02 00 FF 80 03 04 00 FF 80 05 06 00 FF 80 07 08 00 FF 90 02 00 FF 90 03 00 FF"},
        // The last block of a row: its pair would take a block beyond the
        // row, here source padding that looks like the block before.
        {"last block of a row", BlockImage(12, {{kX, Flat(9), kX}}), "A0 00 00 0F 80 01 02 00 FF 60 09 90 00 00 FF",
         nullptr, 4, 9},
        // The second-to-last before a partial last column: the pair would
        // swallow that column, whose pixels beyond the image match.
        {"second-to-last before a partial column", partial, "A0 00 00 14 80 01 02 00 FF 80 03 09 33 33 90 00 00 FF 60 03",
         nullptr, 2, 9},
        // Coding against a previous frame, a pending run of one block other
        // than a pair keeps the pair from being taken...
        {"after a one-block run, against a previous frame", BlockImage(16, {{a, b, a, b}}),
         "E0 00 00 16 80 01 02 0F F0 80 04 03 0F F0 90 00 0F F0 90 01 0F F0", &differs16},
        // ... but not a run of two.
        {"after a two-block run, against a previous frame",
         BlockImage(16, {{kX, TwoColors(1, 2, 0x3333), kX, TwoColors(1, 2, 0x3333)}}), "C0 00 00 0C 81 01 02 00 FF 33 33 40",
         &differs16},
        // Without a previous frame the pair is taken after one block.
        {"after a one-block run, no previous frame", BlockImage(16, {{a, b, a, b}}),
         "80 00 00 0F 80 01 02 0F F0 80 04 03 0F F0 40"},
        // A pending run of one pair is not held back: the next pair joins it.
        {"a second pair joins a run of one, against a previous frame",
         BlockImage(24, {{kX, TwoColors(1, 2, 0x3333), kX, TwoColors(1, 2, 0x3333), kX, TwoColors(1, 2, 0x3333)}}),
         "C0 00 00 0C 81 01 02 00 FF 33 33 41", &differs16x6},
        // A pair needs both: the block equal to the one two back, and the
        // next block equal to the one before it.
        {"the next block differs", BlockImage(16, {{kX, kY, kX, kZ}}),
         "A0 00 00 17 80 01 02 00 FF 80 03 04 00 FF 90 00 00 FF 80 05 06 00 FF"},
        {"the block differs from the one two back", BlockImage(16, {{kX, kY, kZ, kY}}),
         "A0 00 00 17 80 01 02 00 FF 80 03 04 00 FF 80 05 06 00 FF 90 01 00 FF"},
        // Pairs are looked for only after a run of another kind than unchanged.
        {"no pair right after unchanged blocks", BlockImage(20, {{kX, kY, kX, kY, kZ}}),
         "60 00 00 14 01 80 01 02 00 FF 80 03 04 00 FF 80 05 06 00 FF", &firstTwoKept},
    };
    ExpectExactFrames(cases);
}

TEST(GraphicsCompress, RunsFollowTheirLengthAndJoiningRules) {
    // Previous frame: block 0 as the source, block 1 not.
    Image previous = BlockImage(8, {{kX, Flat(0xEE)}});
    // Seventeen two-colour blocks of one set, each coded differently.
    std::vector<BlockPixels> setBlocks;
    std::string setFrame = "A0 00 00 2B 8F 01 02";
    for (int k = 0; k < 17; ++k) {
        setBlocks.push_back(TwoColors(1, 2, static_cast<uint16_t>(k + 1)));
        char code[8];
        std::snprintf(code, sizeof code, " 00 %02X", k + 1);
        if (k == 16) setFrame += " 90 00";
        setFrame += code;
    }
    // Seventeen blocks of sixteen colours each.
    std::vector<BlockPixels> sixteen;
    std::vector<uint8_t> sixteenFrame = {0xA0, 0x00, 0x01, 0x16, 0xEF};
    for (int k = 0; k < 17; ++k) {
        BlockPixels block;
        for (int i = 0; i < 16; ++i) block[size_t(i)] = static_cast<uint8_t>(16 * k + i);
        sixteen.push_back(block);
        if (k == 16) sixteenFrame.push_back(0xE0);
        sixteenFrame.insert(sixteenFrame.end(), block.begin(), block.end());
    }
    std::vector<BlockPixels> repeats(258, kX);
    // A set run of two blocks, then 257 pairs of them.
    std::vector<BlockPixels> pairs;
    for (int k = 0; k < 258; ++k) {
        pairs.push_back(kX);
        pairs.push_back(TwoColors(1, 2, 0x3333));
    }
    std::vector<ExactCase> cases = {
        {"one colour: 256 blocks a run", Image(1028, 4, 5), "A0 00 00 09 70 FF 05 60 05"},
        {"repeats: 256 blocks a run, after a set", BlockImage(1032, {repeats}),
         "80 00 00 0C 80 01 02 00 FF 30 FF 20"},
        {"repeat pairs: 256 pairs a run", BlockImage(2064, {pairs}), "80 00 00 0E 81 01 02 00 FF 33 33 50 FF 40"},
        {"no repeat right after unchanged blocks", BlockImage(8, {{kX, kX}}), "60 00 00 0A 00 80 01 02 00 FF", &previous},
        // A block row starts with no run pending: its first block is no
        // repeat of the row above's last one.
        {"no repeat at the start of a block row", BlockImage(4, {{kX}, {kX}}), "A0 00 00 0D 80 01 02 00 FF 90 00 00 FF"},
        {"one colour: another colour starts a run", BlockImage(8, {{Flat(5), Flat(6)}}), "A0 00 00 08 60 05 60 06"},
        {"colour sets: 16 blocks a run", BlockImage(68, {setBlocks}), setFrame},
        {"sixteen colours: 16 blocks a run", BlockImage(68, {sixteen}), Hex(sixteenFrame)},
        // {1,2,3} and {1,2,4} share one four-colour set; {1,5,6} would make
        // it five colours and starts a new one (its unused fourth byte 0).
        {"colour sets join up to their size",
         BlockImage(12, {{FirstLine(1, 2, 3, 1), FirstLine(1, 2, 4, 1), FirstLine(1, 5, 6, 1)}}),
         "A0 00 00 1A A1 01 02 03 04 18 00 00 00 1C 00 00 00 A0 01 05 06 00 18 00 00 00"},
        {"a partial last column starts a run", Image(6, 4, 9), "A0 00 00 08 60 09 60 09"},
    };
    ExpectExactFrames(cases);
}

TEST(GraphicsCompress, UnchangedFramesAreSkippedWithFullSimilarity) {
    struct Case {
        int width, height;
        std::vector<uint8_t> frame;
    } cases[] = {
        {64, 8, Bytes({0x60, 0, 0, 6, 0x0F, 0x0F})},
        {4, 4, Bytes({0x60, 0, 0, 5, 0x00})},
        {68, 4, Bytes({0x60, 0, 0, 6, 0x10, 0x10})},
        {1200, 4, Bytes({0x60, 0, 0, 8, 0x10, 0xFF, 0x10, 0x2B})},   // 300 blocks: 256 and 44
    };
    for (const Case& k : cases) {
        Image image = RandomImage(k.width, k.height, 7);
        CompressSettings s;
        s.previous = &image;
        Compressor c;
        CompressOutcome out = c.Compress(image, s);
        ASSERT_EQ(out.result, 0);
        EXPECT_EQ(out.frame, k.frame) << k.width;
        EXPECT_EQ(out.similarity, 255 << 16) << k.width;
    }
}

TEST(GraphicsCompress, SimilarityOfFewUnchangedBlocksIsAtLeastOne) {
    Image image = RandomImage(4000, 4, 3);   // 1000 blocks
    Image previous = image;
    for (int x = 4; x < 4000; ++x) previous.at(x, 0) ^= 1;   // only the first block is the same
    CompressSettings s;
    s.previous = &previous;
    Compressor c;
    CompressOutcome out = c.Compress(image, s);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(out.similarity, 1 << 16);
    EXPECT_EQ(out.frame[0], 0x60);
}

TEST(GraphicsCompress, SimilarityOfLargeImagesDoesNotOverflow) {
    // 81920 blocks: skipped x 65536 needs more than 32 bits.
    Image image = RandomImage(1280, 1024, 11, 3);
    Image previous = image;
    for (int y = 0; y < 1024; y += 8) {
        for (int x = 0; x < 1280; ++x) previous.at(x, y) ^= 1;   // every other block row differs
    }
    CompressSettings s;
    s.previous = &image;
    Compressor c;
    EXPECT_EQ(c.Compress(image, s).similarity, 255 << 16);
    s.previous = &previous;
    CompressOutcome half = c.Compress(image, s);
    ASSERT_EQ(half.result, 0);
    EXPECT_EQ(half.similarity, Fixed(32768 * 255));   // 127.5
}

TEST(GraphicsCompress, PartialLastColumnTakesOnlyPixelsInsideTheImage) {
    // Width 6: the second block holds columns 4 and 5; positions 2 and 3 of
    // each line repeat the block's first pixel.
    Image image(6, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) image.at(x, y) = 9;
        image.at(4, y) = 5;
        image.at(5, y) = y & 1 ? 6 : 5;
    }
    CompressSettings s;
    s.sourcePadding = 2;
    s.sourcePadByte = 0x44;
    Compressor c;
    CompressOutcome out = c.Compress(image, s);
    ASSERT_EQ(out.result, 0);
    // 60 09, then the second block: colours 5, 6 with line codes 0000, 0100, 0000, 0100.
    EXPECT_EQ(Hex(out.frame), "A0 00 00 0B 60 09 80 05 06 04 04");
    EXPECT_EQ(DecodeToIndices(out.frame, 6, 4), image);

    // Source columns 6 and 7 lie outside the image: different values there
    // leave the blocks unchanged. The partial column starts a run of its own.
    s.previous = &image;
    s.previousPadByte = 0x55;
    out = c.Compress(image, s);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(Hex(out.frame), "60 00 00 06 00 00");
}

TEST(GraphicsCompress, PartialLastRowPutsItsLineInTheHighestBits) {
    Image image(4, 5, 1);
    image.at(1, 4) = 2;
    image.at(3, 4) = 2;
    Compressor c;
    CompressOutcome out = c.Compress(image);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(Hex(out.frame), "A0 00 00 0B 60 01 80 01 02 50 00");
    EXPECT_EQ(DecodeToIndices(out.frame, 4, 5), image);
}

TEST(GraphicsCompress, AFourColourSetIsWidenedInTheOutput) {
    // Block A uses {x, y, z}, a one-colour block follows, then block B uses
    // {x, y, w}: B finds A's slot, adds w and the bytes after A's opcode now
    // carry it.
    const uint8_t x = 10, y = 20, z = 30, w = 40;
    Image image(12, 4);
    const uint8_t a[16] = {x, y, z, x, y, z, x, y, z, x, y, z, x, y, z, x};
    const uint8_t b[16] = {w, x, y, w, x, y, w, x, y, w, x, y, w, x, y, w};
    const uint8_t flat[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    PutBlock(image, 0, 0, a);
    PutBlock(image, 1, 0, flat);
    PutBlock(image, 2, 0, b);
    Compressor c;
    CompressOutcome out = c.Compress(image);
    ASSERT_EQ(out.result, 0);
    // A: positions x0 y1 z2: 0x18 0x61 0x86 0x18; B in the widened set (x, y, z, w):
    // w3 x0 y1 w3 ... = 0xC7 0x1C 0x71 0xC7.
    EXPECT_EQ(Hex(out.frame), "A0 00 00 15 A0 0A 14 1E 28 18 61 86 18 60 07 B0 00 C7 1C 71 C7");
    EXPECT_EQ(DecodeToIndices(out.frame, 12, 4), image);
}

TEST(GraphicsCompress, AFlushedSetIsNotWidened) {
    // The same blocks a row apart, with a buffer that flushes after each row:
    // A's bytes are gone when B is written, so B is a new set in slot 1.
    const uint8_t x = 10, y = 20, z = 30, w = 40;
    Image image(4, 8);
    const uint8_t a[16] = {x, y, z, x, y, z, x, y, z, x, y, z, x, y, z, x};
    const uint8_t b[16] = {w, x, y, w, x, y, w, x, y, w, x, y, w, x, y, w};
    PutBlock(image, 0, 0, a);
    PutBlock(image, 0, 1, b);
    CompressSettings s;
    Compressor c;
    CompressOutcome kept = c.Compress(image, s);
    ASSERT_EQ(kept.result, 0);
    EXPECT_EQ(Hex(kept.frame), "A0 00 00 13 A0 0A 14 1E 28 18 61 86 18 B0 00 C7 1C 71 C7");
    s.mode = OutputMode::Flush;
    s.bufferSize = 18;   // one block row's worst case
    CompressOutcome flushed = c.Compress(image, s);
    ASSERT_EQ(flushed.result, 0);
    EXPECT_EQ(Hex(flushed.frame), "A0 00 00 16 A0 0A 14 1E 00 18 61 86 18 A0 28 0A 14 00 18 61 86 18");
    EXPECT_EQ(DecodeToIndices(kept.frame, 4, 8), image);
    EXPECT_EQ(DecodeToIndices(flushed.frame, 4, 8), image);
}

TEST(GraphicsCompress, FlushModeHandsOutEveryRowWithAMinimalBuffer) {
    Image image = RandomImage(16, 12, 4);
    CompressSettings s;
    s.mode = OutputMode::Flush;
    s.bufferSize = 16 * 4 + 0 + 1;   // one block row's worst case for 4 blocks
    Compressor c;
    CompressOutcome out = c.Compress(image, s);
    ASSERT_EQ(out.result, 0);
    // Header, three rows, then the header again between two position moves.
    ASSERT_EQ(out.flushes.size(), 7u);
    EXPECT_EQ(out.flushes[0], 4);
    EXPECT_EQ(out.flushes[4], -1);
    EXPECT_EQ(out.flushes[5], 4);
    EXPECT_EQ(out.flushes[6], -1 - int32_t(out.dataSize));
    EXPECT_EQ(4 + out.flushes[1] + out.flushes[2] + out.flushes[3], int32_t(out.dataSize));
    EXPECT_EQ(DecodeToIndices(out.frame, 16, 12), image);

    s.bufferSize = 64;
    EXPECT_EQ(c.Compress(image, s).result, ErrCodecDataProcFailed);
}

TEST(GraphicsCompress, ProgressIsReportedRowByRow) {
    Image image = RandomImage(8, 12, 9);
    CompressSettings s;
    s.mode = OutputMode::Progress;
    s.bandLines = 8;
    Compressor c;
    CompressOutcome out = c.Compress(image, s);
    ASSERT_EQ(out.result, 0);
    const std::vector<std::pair<int16_t, Fixed>> expected = {
        {0, 0}, {1, 0x8000}, {1, 0x10000}, {1, 0x10000}, {2, 0},   // first band: two rows
        {0, 0}, {1, 0x10000}, {1, 0x10000}, {2, 0},                 // second band: one row
    };
    EXPECT_EQ(out.progress, expected);
}

TEST(GraphicsCompress, EveryModeAndBandSplitGivesTheSamePicture) {
    for (int variant = 0; variant < 3; ++variant) {
        Image image = ManySetsImage(37 + variant * 4, 29, 100 + variant, variant * 6);
        Image previous = image;
        for (size_t i = 0; i < previous.pixels.size(); i += 7) previous.pixels[i] ^= 3;
        for (const Image* before : {static_cast<const Image*>(nullptr), static_cast<const Image*>(&previous)}) {
            CompressSettings base;
            base.previous = before;
            Compressor c;
            CompressOutcome reference = c.Compress(image, base);
            ASSERT_EQ(reference.result, 0);
            ASSERT_EQ(DecodeToIndices(reference.frame, image.width, image.height, {}, before), image);
            for (OutputMode mode : {OutputMode::OneGo, OutputMode::Progress, OutputMode::Flush}) {
                for (int band : {0, 4, 8, 12}) {
                    for (uint32_t buffer : {0u, 200u, 100000u}) {
                        CompressSettings s = base;
                        s.mode = mode;
                        s.bandLines = band;
                        s.bufferSize = mode == OutputMode::Flush ? buffer : 0;
                        CompressOutcome out = c.Compress(image, s);
                        ASSERT_EQ(out.result, 0);
                        ASSERT_EQ(out.dataSize, out.frame.size());
                        // Bytes only differ where a flush made a set impossible to widen.
                        if (mode != OutputMode::Flush) {
                            EXPECT_EQ(out.frame, reference.frame);
                        }
                        EXPECT_EQ(DecodeToIndices(out.frame, image.width, image.height, {}, before), image)
                            << int(mode) << " band " << band << " buffer " << buffer;
                    }
                }
            }
        }
    }
}

TEST(GraphicsCompress, AThreePixelLastColumnFitsTheMaximumSize) {
    // The first block holds 16 colours, the 3-pixel-wide last one 12: a run
    // each, 17 + 17 bytes and the header.
    Image image(7, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 7; ++x) image.at(x, y) = static_cast<uint8_t>(1 + y * 7 + x);
    }
    CompressSettings s;
    s.bufferSize = 38;   // what the maximum-size request answers
    Compressor c;
    CompressOutcome out = c.Compress(image, s);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(out.frame.size(), 38u);
    EXPECT_EQ(DecodeToIndices(out.frame, 7, 4), image);

    // A buffer too small is refused, with nothing written past it.
    s.bufferSize = 37;
    EXPECT_EQ(c.Compress(image, s).result, ErrBadParameter);

    // Flush mode with exactly one row's worst case.
    s.mode = OutputMode::Flush;
    s.bufferSize = 34;
    out = c.Compress(image, s);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(DecodeToIndices(out.frame, 7, 4), image);
}

TEST(GraphicsCompress, AnInstanceThatDecodedAlsoCompresses) {
    // The decoder's caches of an 8-bit destination are smaller than the
    // compressor's; each side keeps its own.
    Handle table = DefaultTable();
    Handle description = MakeDescription(8, 8, 8, table);
    Destination destination(8, 8, kPixelDepth8);
    destination.colorTable = table;
    Decoder decoder;
    ASSERT_EQ(decoder.Prepare(description, destination), 0);
    ASSERT_EQ(decoder.DrawFrame(FrameBuilder().Add({0x61, 1, 0x61, 2}).Finish(), destination), 0);
    const Image image = ManySetsImage(64, 48, 17, 40);
    CompressOutcome out = CompressOn(decoder.instance(), image);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(DecodeToIndices(out.frame, 64, 48), image);
    // And it still draws.
    ASSERT_EQ(decoder.DrawFrame(FrameBuilder().Add({0x61, 3, 0x61, 4}).Finish(), destination), 0);
    EXPECT_EQ(*destination.Pixel(7, 7), 4);
    HandleFree(description);
    ColorTableFree(table);
}

TEST(GraphicsCompress, RefusesBadRequests) {
    Image image = RandomImage(8, 8, 1);
    Compressor c;
    CompressSettings s;
    s.sourcePixelSize = 16;
    EXPECT_EQ(c.Compress(image, s).result, ErrBadParameter);
    // Bands that do not hold whole block rows would break the frame's rows.
    s = {};
    s.bandLines = 6;
    EXPECT_EQ(c.Compress(image, s).result, ErrBadParameter);
    // Empty images.
    EXPECT_EQ(c.Compress(Image(0, 4)).result, ErrBadParameter);
}

TEST(GraphicsCompress, FramesBeyondTwentyFourBitsAreRefused) {
    // 4096 x 4096 of sixteen-colour blocks needs 17 bytes a block: more than
    // a frame's 24-bit size can say.
    Image image(4096, 4096);
    uint32_t v = 1;
    for (uint8_t& p : image.pixels) {
        v = v * 1103515245u + 12345u;
        p = static_cast<uint8_t>(v >> 24);
    }
    Compressor c;
    EXPECT_EQ(c.Compress(image).result, ErrBadParameter);
}

}  // namespace
