// Huffman decoding: the lookup trees built from the code lists, the
// big-value and count1 regions, and the bounds derived for later stages.
#include <gtest/gtest.h>

#include <vector>

#include "audio/mpeg/bit_stream.h"
#include "audio/mpeg/huffman_code_lists.h"
#include "audio/mpeg/huffman_decoder.h"
#include "audio/mpeg/layer3_tables.h"
#include "test_bits.h"

using namespace mp3;
using mp3test::TestBits;

namespace {

// A stream over bits written by the test, with room for over-reads.
struct BitInput {
    // The test's few bits are asked for as a block of 4096 bytes, so a decoder that looks ahead
    // past the last code still reads from the buffer.
    explicit BitInput(const TestBits& bits) : bytes(bits.Bytes(4096)), stream(bytes.data(), 4096, false) {
        stream.Write(bytes.data(), 4096);
    }
    // Has to stay declared before the stream: members are initialised in the order of declaration,
    // and the stream's initialiser uses this vector's data pointer.
    std::vector<uint8_t> bytes;
    CBitStream stream;
};

TEST(HuffmanTrees, EveryCodeOfEveryTableDecodesToItsSymbolWithItsLength) {
    for (int table = 1; table < 34; ++table) {
        const HuffmanCodeList list = HuffmanCodeListFor(table);
        // An empty list marks a table number without codes, and the directory must then hold a
        // null tree.
        if (list.size == 0) {
            EXPECT_EQ(kHuffmanDirectory[table].tree, nullptr) << table;
            continue;
        }
        if (table < 32) {
            EXPECT_EQ(kHuffmanDirectory[table].linbits, kHuffmanLinbits[table]);
        }
        // A quadruple table has one code for each of the 16 patterns of four bits, a pair table
        // one for each (x, y) with both below size.
        const int symbols = list.quadruples ? 16 : list.size * list.size;
        CHuffmanTable selected;
        selected.Select(static_cast<uint32_t>(table));
        CHuffmanBitObj decoder(selected);
        for (int s = 0; s < symbols; ++s) {
            // The code, then bits that must not be taken.
            TestBits bits;
            bits.Put(list.codes[s], list.lengths[s]);
            // Alternating bits follow the code, so taking even one bit too many shows up in the
            // consumed count.
            bits.Put(0x2AAAAu, 19);
            BitInput input(bits);
            const uint32_t symbol = decoder.Decode(input.stream);
            // The lists are indexed x * size + y, while the decoder returns x * 16 + y. In table
            // 2, of size 3, s = 7 is the pair (2, 1) and must decode to 33. For quadruples the
            // index is itself the symbol.
            const uint32_t expected =
                list.quadruples ? static_cast<uint32_t>(s) : static_cast<uint32_t>((s / list.size) * 16 + s % list.size);
            ASSERT_EQ(symbol, expected) << "table " << table << " symbol " << s;
            ASSERT_EQ(input.stream.Consumed(), list.lengths[s]) << "table " << table << " symbol " << s;
        }
    }
}

TEST(HuffmanTrees, CodeListsAreCompletePrefixCodes) {
    // Kraft's sum is exactly 1 and no code is the prefix of another.
    for (int table = 1; table < 34; ++table) {
        const HuffmanCodeList list = HuffmanCodeListFor(table);
        if (list.size == 0) continue;
        const int symbols = list.quadruples ? 16 : list.size * list.size;
        uint64_t kraft = 0;
        // A code of length L covers 2^(32 - L) of the 2^32 possible 32-bit strings. Table 1 has
        // lengths 1, 2, 3 and 3, which add up to 2^31 + 2^30 + 2^29 + 2^29 = 2^32. The full sum
        // does not fit 32 bits, hence the 64-bit type.
        for (int s = 0; s < symbols; ++s) kraft += uint64_t{1} << (32 - list.lengths[s]);
        EXPECT_EQ(kraft, uint64_t{1} << 32) << table;
        for (int a = 0; a < symbols; ++a)
            for (int b = 0; b < symbols; ++b) {
                // Pairs with a longer than b are skipped because a longer code cannot be a prefix.
                // Equal lengths stay in, where the shift is 0 and the test finds duplicate codes.
                if (a == b || list.lengths[a] > list.lengths[b]) continue;
                EXPECT_NE(list.codes[b] >> (list.lengths[b] - list.lengths[a]), list.codes[a])
                    << "table " << table << ": code " << a << " is a prefix of " << b;
            }
    }
}

FrameParams Mpeg1Frame() {
    FrameParams frame;
    frame.channels = 1;
    frame.tableSet = 1;
    frame.sampleRateIndex = 0;
    frame.bands = &kBandTables[frame.BandRow()];
    return frame;
}

struct GranuleRun {
    std::vector<int32_t> values = std::vector<int32_t>(576, 99);
    GranuleInfo granule;
    int consumed = 0;
};

// The granule is taken by value, since decoding fills in its derived bounds, and the changed copy
// goes back in the run. The stream lives only within this call, so its position is saved as a
// plain number.
GranuleRun DecodeBits(const TestBits& bits, GranuleInfo granule, const FrameParams& frame = Mpeg1Frame()) {
    BitInput input(bits);
    GranuleRun run;
    CHuffmanDecoder decoder;
    decoder.DecodeGranule(input.stream, granule, frame, run.values.data());
    run.granule = granule;
    run.consumed = input.stream.Consumed();
    return run;
}

TEST(HuffmanGranule, TableOnePairsWithTheirSigns) {
    struct Case {
        const char* bits;
        int x;
        int y;
    };
    // Code, then the sign bits of the nonzero values.
    const Case cases[] = {{"1", 0, 0}, {"01 0", 1, 0}, {"01 1", -1, 0}, {"001 1", 0, -1}, {"000 0 1", 1, -1}};
    for (const Case& c : cases) {
        TestBits bits;
        bits.Put(c.bits);
        GranuleInfo g;
        g.big_values = 1;
        g.table_select[0] = 1;
        g.region0_count = 15;
        g.region1_count = 7;
        // The length covers exactly the pair and its signs, so no bits remain for the count1
        // region and the lines from 2 on must be zero.
        g.part2_3_length = bits.Count();
        const GranuleRun run = DecodeBits(bits, g);
        EXPECT_EQ(run.values[0], c.x) << c.bits;
        EXPECT_EQ(run.values[1], c.y) << c.bits;
        EXPECT_EQ(run.consumed, bits.Count()) << c.bits;
        for (int i = 2; i < 576; ++i) ASSERT_EQ(run.values[i], 0);
    }
}

TEST(HuffmanGranule, LinbitsExtendFifteen) {
    const HuffmanCodeList list = HuffmanCodeListFor(16);
    // The value 15 in table 16 announces extra bits, which are added to it: 0 gives 15 and 1 gives
    // 16. They come between the code and the sign, and the zero y adds no bits of its own.
    for (uint32_t extra : {0u, 1u}) {
        TestBits bits;
        bits.Put(list.codes[15 * 16 + 0], list.lengths[15 * 16 + 0]);   // (15, 0)
        bits.Put(extra, 1);                                            // table 16: one linbit
        bits.Put(0, 1);                                                // sign: positive
        GranuleInfo g;
        g.big_values = 1;
        g.table_select[0] = 16;
        g.part2_3_length = bits.Count();
        const GranuleRun run = DecodeBits(bits, g);
        EXPECT_EQ(run.values[0], static_cast<int32_t>(15 + extra));
        EXPECT_EQ(run.values[1], 0);
    }
}

TEST(HuffmanGranule, TablesWithoutCodesYieldZerosAndReadNothing) {
    for (int table : {0, 4, 14}) {
        TestBits bits;
        bits.Put("1111 1111");
        GranuleInfo g;
        g.big_values = 10;
        // All three regions get the same table, so the result does not depend on where the region
        // borders fall within the 20 lines.
        g.table_select[0] = g.table_select[1] = g.table_select[2] = table;
        g.part2_3_length = 0;
        const GranuleRun run = DecodeBits(bits, g);
        EXPECT_EQ(run.consumed, 0);
        EXPECT_EQ(run.granule.nonzeroCount, 0);
        for (int i = 0; i < 576; ++i) ASSERT_EQ(run.values[i], 0);
    }
}

TEST(HuffmanGranule, Count1QuadruplesAndTheOverrunIsDropped) {
    // Table B (4-bit codes 15 - vwxy): 0000 = 1111 -> all four set.
    TestBits bits;
    bits.Put("0000 0101");   // quadruple 1,1,1,1 with signs +,-,+,-
    bits.Put("1110");        // quadruple 0,0,0,1 ...
    bits.Put("1");           // ... with its sign, but part2_3_length ends before it
    GranuleInfo g;
    g.count1table_select = 1;
    // Covers the first quadruple with its four signs (8 bits) and the code of the second (4 bits),
    // so the sign of the second would be bit 13.
    g.part2_3_length = 12;
    const GranuleRun run = DecodeBits(bits, g);
    EXPECT_EQ(run.values[0], 1);
    EXPECT_EQ(run.values[1], -1);
    EXPECT_EQ(run.values[2], 1);
    EXPECT_EQ(run.values[3], -1);
    for (int i = 4; i < 576; ++i) ASSERT_EQ(run.values[i], 0) << i;
    EXPECT_EQ(run.consumed, 12);   // back over the overrun, exactly at part2_3_length
    EXPECT_EQ(run.granule.nonzeroCount, 4);
}

TEST(HuffmanGranule, StuffingBitsAfterTheDataAreSkipped) {
    TestBits bits;
    bits.Put("1");             // table A: quadruple 0000
    bits.Put("1111 0000 1");   // stuffing
    GranuleInfo g;
    // One bit of data plus nine of stuffing. Whatever the stuffing decodes to, the stream must end
    // at bit 10, where the next data would begin.
    g.part2_3_length = 10;
    // Count1 keeps decoding while bits remain: 1 -> zeros, over the stuffing.
    const GranuleRun run = DecodeBits(bits, g);
    EXPECT_EQ(run.consumed, 10);
}

TEST(HuffmanGranule, RegionsEndAtBigValues) {
    // big_values 2: four lines, all in region 0 (region 1 starts at line 8).
    const HuffmanCodeList t2 = HuffmanCodeListFor(2);
    TestBits bits;
    bits.Put(t2.codes[2 * 3 + 1], t2.lengths[2 * 3 + 1]);   // (2, 1)
    bits.Put("0 1");
    bits.Put(t2.codes[0 * 3 + 2], t2.lengths[0 * 3 + 2]);   // (0, 2)
    // One sign only, as the x of this pair is zero.
    bits.Put("0");
    GranuleInfo g;
    g.big_values = 2;
    g.table_select[0] = 2;
    g.table_select[1] = 24;   // never reached
    g.table_select[2] = 31;
    g.region0_count = 1;
    g.region1_count = 0;
    g.part2_3_length = bits.Count();
    const GranuleRun run = DecodeBits(bits, g);
    EXPECT_EQ(run.values[0], 2);
    EXPECT_EQ(run.values[1], -1);
    EXPECT_EQ(run.values[2], 0);
    EXPECT_EQ(run.values[3], 2);
    EXPECT_EQ(run.consumed, bits.Count());
}

TEST(HuffmanGranule, RegionCountsBeyondTheLastBoundaryMeanTheEndOfTheSpectrum) {
    // region0_count 15 + region1_count 7 + 2 = 24, past the 23 boundaries:
    // region 1 runs to big_values and region 2 is empty.
    const HuffmanCodeList t1 = HuffmanCodeListFor(1);
    const HuffmanCodeList t5 = HuffmanCodeListFor(5);
    TestBits bits;
    const FrameParams frame = Mpeg1Frame();
    const int region1 = frame.bands->longBounds[16];   // line 162 at 44.1 kHz
    for (int line = 0; line < 576; line += 2) {
        if (line < region1) bits.Put(t1.codes[0], t1.lengths[0]);   // (0, 0)
        else {
            bits.Put(t5.codes[3 * 4 + 3], t5.lengths[3 * 4 + 3]);   // (3, 3)
            bits.Put("00");
        }
    }
    GranuleInfo g;
    g.big_values = 288;
    g.table_select[0] = 1;
    g.table_select[1] = 5;
    g.table_select[2] = 2;
    g.region0_count = 15;
    g.region1_count = 7;
    g.part2_3_length = bits.Count();
    const GranuleRun run = DecodeBits(bits, g, frame);
    EXPECT_EQ(run.consumed, bits.Count());
    EXPECT_EQ(run.values[region1 - 1], 0);
    EXPECT_EQ(run.values[region1], 3);
    EXPECT_EQ(run.values[575], 3);
    EXPECT_EQ(run.granule.nonzeroCount, 576);
    EXPECT_EQ(run.granule.longBandCount, 22);
}

TEST(HuffmanGranule, Mpeg2MixedBlocksStartRegionOneAfterTwoShortWindows) {
    // For MPEG-2 mixed blocks region 1 starts at long[6] + 2 x (short[4] -
    // short[3]): line 48 at 22.05 kHz (decoders that place it at line 36
    // read such a granule differently; the hand-built mixed streams use one
    // table for both regions so that they agree).
    FrameParams frame;
    frame.channels = 1;
    frame.tableSet = 0;
    frame.sampleRateIndex = 0;
    frame.bands = &kBandTables[frame.BandRow()];
    const HuffmanCodeList t1 = HuffmanCodeListFor(1);
    const HuffmanCodeList t2 = HuffmanCodeListFor(2);
    TestBits bits;
    for (int line = 0; line < 60; line += 2) {
        if (line < 48) {
            bits.Put(t1.codes[1 * 2 + 1], t1.lengths[1 * 2 + 1]);   // (1, 1)
            bits.Put("00");
        } else {
            bits.Put(t2.codes[2 * 3 + 2], t2.lengths[2 * 3 + 2]);   // (2, 2)
            bits.Put("00");
        }
    }
    GranuleInfo g;
    g.window_switching_flag = 1;
    g.block_type = 2;
    g.mixed_block_flag = 1;
    g.region0_count = 7;
    // Thirty pairs are the 60 lines written above, 12 of them beyond the start of region 1.
    g.big_values = 30;
    g.table_select[0] = 1;
    g.table_select[1] = 2;
    g.part2_3_length = bits.Count();
    const GranuleRun run = DecodeBits(bits, g, frame);
    EXPECT_EQ(run.consumed, bits.Count());
    EXPECT_EQ(run.values[47], 1);
    EXPECT_EQ(run.values[48], 2);
    EXPECT_EQ(run.values[59], 2);
}

TEST(HuffmanBounds, LongAndShortBandCounts) {
    const FrameParams frame = Mpeg1Frame();
    const BandTable& bands = *frame.bands;
    std::vector<int32_t> values(576, 0);
    GranuleInfo g;
    g.nonzeroCount = 0;
    CHuffmanDecoder::DeriveBounds(g, frame, values.data());
    EXPECT_EQ(g.longOnly, 1);
    EXPECT_EQ(g.longBandCount, 0);
    // One line into band 5, so bands 0 to 5 count and the result is 6. The values are still all
    // zero here, so the long bound has to come from nonzeroCount alone.
    g.nonzeroCount = bands.longBounds[5] + 1;
    CHuffmanDecoder::DeriveBounds(g, frame, values.data());
    EXPECT_EQ(g.longBandCount, 6);

    // Short blocks: band 4 holds data in windows 0 and 2, band 2 in window 1.
    GranuleInfo s;
    s.window_switching_flag = 1;
    s.block_type = 2;
    const int width4 = bands.shortBounds[5] - bands.shortBounds[4];
    // Short-block values are ordered by band, then window, then line: band b starts at 3 *
    // shortBounds[b], and window w follows w band widths later.
    values[3 * bands.shortBounds[4] + 0 * width4] = 1;
    values[3 * bands.shortBounds[4] + 2 * width4 + 1] = 1;
    const int width2 = bands.shortBounds[3] - bands.shortBounds[2];
    values[3 * bands.shortBounds[2] + width2] = 1;
    // The last value set lies at offset 2 * width4 + 1 within band 4, and the count is one more
    // than its line.
    s.nonzeroCount = 3 * bands.shortBounds[4] + 2 * width4 + 2;
    CHuffmanDecoder::DeriveBounds(s, frame, values.data());
    EXPECT_EQ(s.longOnly, 0);
    EXPECT_EQ(s.shortBandCount, 5);
    // Each window's count is its highest band with data plus one: band 4 gives 5 for windows 0 and
    // 2, and band 2 gives 3 for window 1. The shared count is the largest of the three.
    EXPECT_EQ(s.windowBandCount[0], 5);
    EXPECT_EQ(s.windowBandCount[1], 3);
    EXPECT_EQ(s.windowBandCount[2], 5);

    // Mixed blocks whose data ends within long[7] are processed as long.
    GranuleInfo m = s;
    m.mixed_block_flag = 1;
    m.nonzeroCount = bands.longBounds[7];
    std::vector<int32_t> low(576, 0);
    CHuffmanDecoder::DeriveBounds(m, frame, low.data());
    EXPECT_EQ(m.longOnly, 1);
    // One line past the limit turns the granule back into a true mixed one. The limit itself, a
    // count equal to longBounds[7], still counts as long.
    m.nonzeroCount = bands.longBounds[7] + 1;
    CHuffmanDecoder::DeriveBounds(m, frame, low.data());
    EXPECT_EQ(m.longOnly, 0);
}

}  // namespace
