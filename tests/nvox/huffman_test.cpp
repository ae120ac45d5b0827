// The six side-information codes and the bit reader, checked against the
// code table built by tools/make_huffman_codes.py and through the tests'
// packet writer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/nvox/music_huffman.h"
#include "packet_writer.h"

namespace nvoxtest {
namespace {

// Wraps the array so that make_unique can hold all the trees in one heap object.
struct Trees {
    MusicHuffmanTree trees[kMusicCodeCount];
};

std::unique_ptr<Trees> BuildTrees() {
    auto t = std::make_unique<Trees>();
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(MusicHuffmanInitCodes(t->trees), 0);
    return t;
}

MusicBitReader ReaderOver(const std::vector<uint8_t>& bytes) {
    MusicBitReader r;
    MusicBitReaderReset(&r, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return r;
}

// Runs the decoder's own code builder on its own frequencies and compares each word with the table
// read from the data file. Length 0 marks a symbol without a word; its bits mean nothing and are
// not compared.
TEST(NvoxHuffman, CodeWordsMatchTheIndependentTable) {
    for (int code = 0; code < kMusicCodeCount; code++) {
        uint32_t frequencies[kMusicCodeSymbols];
        MusicCodeWord words[kMusicCodeSymbols];
        uint8_t order[kMusicCodeSymbols];
        int members = 0;
        MusicCodeFrequencies(code, frequencies);
        ASSERT_EQ(MusicHuffmanBuildCode(frequencies, words, order, &members), 0);
        for (int s = 0; s < kMusicCodeSymbols; s++) {
            const CodeWord& golden = GoldenCodes()[code][s];
            EXPECT_EQ(static_cast<int>(words[s].length), golden.length) << "code " << code << " symbol " << s;
            if (golden.length > 0) {
                EXPECT_EQ(words[s].bits, golden.bits) << "code " << code << " symbol " << s;
            }
        }
    }
}

// Looks only at the golden table; the test above ties the decoder's words to it.
TEST(NvoxHuffman, CodesAreCompleteWithTheExpectedLeavesAndDepths) {
    struct Expect {
        int leaves;
        int longest;
    };
    const Expect expected[kMusicCodeCount] = {{27, 12}, {12, 10}, {28, 13}, {47, 18}, {9, 8}, {9, 6}};
    for (int code = 0; code < kMusicCodeCount; code++) {
        int leaves = 0;
        int longest = 0;
        double kraft = 0;
        for (int s = 0; s < kMusicCodeSymbols; s++) {
            const CodeWord& w = GoldenCodes()[code][s];
            if (w.length == 0) continue;
            leaves++;
            longest = std::max(longest, w.length);
            // A word of n bits fills 2^-n of the code space, so lengths 1, 2 and 2 give 0.5 + 0.25
            // + 0.25 = 1. A sum of 1 means the code space is used up exactly. These powers of two
            // add without rounding in a double, so the comparison can be exact.
            kraft += std::ldexp(1.0, -w.length);
        }
        EXPECT_EQ(leaves, expected[code].leaves) << code;
        EXPECT_EQ(longest, expected[code].longest) << code;
        EXPECT_DOUBLE_EQ(kraft, 1.0) << code;
        // The escape is the rarest symbol: it has one of the longest words.
        EXPECT_EQ(GoldenCodes()[code][0].length, longest) << code;
    }
}

TEST(NvoxHuffman, TreesDecodeEveryValueOfEveryCode) {
    auto trees = BuildTrees();
    for (int code = 0; code < kMusicCodeCount; code++) {
        BitWriter w;
        std::vector<uint32_t> values;
        // All 256 values go into one bit stream before any is read, so a word read at the wrong
        // length also upsets the values after it. Value 255 always takes the escape, as PutValue
        // looks for a word only below 255.
        for (uint32_t v = 0; v < 256; v++) {
            w.PutValue(code, v);   // a word where the value has one, else the escape
            values.push_back(v);
        }
        MusicBitReader r = ReaderOver(w.Bytes());
        for (uint32_t v : values) {
            ASSERT_EQ(MusicHuffmanDecodeSymbol(&r, trees->trees[code], false), v) << "code " << code;
        }
    }
}

TEST(NvoxHuffman, EscapeWithWidthBitsZeroReadsOneBit) {
    auto trees = BuildTrees();
    for (uint32_t bit : {0u, 1u}) {
        BitWriter w;
        // Width 1 is stored as three zero bits, and one value bit must still follow. The 17 after
        // it comes out right only if exactly that one bit was taken.
        w.PutEscape(kMusicCodeAmplitude, bit, 1);
        w.PutValue(kMusicCodeAmplitude, 17);
        MusicBitReader r = ReaderOver(w.Bytes());
        EXPECT_EQ(MusicHuffmanDecodeSymbol(&r, trees->trees[kMusicCodeAmplitude], false), bit);
        EXPECT_EQ(MusicHuffmanDecodeSymbol(&r, trees->trees[kMusicCodeAmplitude], false), 17u);
    }
}

TEST(NvoxHuffman, ValueClassesAddTheirOffsetBits) {
    auto trees = BuildTrees();
    struct Case {
        uint32_t valueClass;
        uint32_t offset;
        uint32_t expected;
    };
    // Class v is followed by v >> 2 offset bits, added to the class's base. Class 5 has base 6 and
    // one bit, so offset 1 gives 7; class 16 has base 60 and four bits, so offset 15 gives 75.
    // Class 64 is the last, with 16 bits.
    const Case cases[] = {
        {0, 0, 0},     {3, 0, 3},       {4, 0, 4},         {4, 1, 5},          {5, 0, 6},
        {5, 1, 7},     {16, 0, 60},     {16, 15, 75},      {63, 0, 229372},    {64, 0, 262140},
        {64, 65535, 262140 + 65535},
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.PutValue(kMusicCodePositionStep, c.valueClass);
        w.Put(c.offset, static_cast<int>(c.valueClass >> 2));
        w.PutValue(kMusicCodePositionStep, 2);   // what follows is read where it should be
        MusicBitReader r = ReaderOver(w.Bytes());
        EXPECT_EQ(MusicHuffmanDecodeSymbol(&r, trees->trees[kMusicCodePositionStep], true), c.expected)
            << "class " << c.valueClass;
        EXPECT_EQ(MusicHuffmanDecodeSymbol(&r, trees->trees[kMusicCodePositionStep], false), 2u);
        // The decoder's base must equal the one the packet writer sums up for itself.
        EXPECT_EQ(MusicValueClassBase(c.valueClass), ValueClassBase(static_cast<int>(c.valueClass)));
    }
}

TEST(NvoxHuffman, ClassBeyondTheTableReadsNoMoreBits) {
    auto trees = BuildTrees();
    // 65 is the first class past the last valid one, 64, and 255 the largest an 8-bit escape can
    // hold. The value 1 follows with no offset bits between, so reading any would spoil it.
    for (uint32_t valueClass : {65u, 200u, 255u}) {
        BitWriter w;
        w.PutEscape(kMusicCodeLevelRun, valueClass, 8);
        w.PutValue(kMusicCodeLevelRun, 1);
        MusicBitReader r = ReaderOver(w.Bytes());
        EXPECT_EQ(MusicHuffmanDecodeSymbol(&r, trees->trees[kMusicCodeLevelRun], true), kMusicValueClassBeyond);
        EXPECT_EQ(MusicHuffmanDecodeSymbol(&r, trees->trees[kMusicCodeLevelRun], false), 1u);
    }
}

TEST(NvoxBitReader, TakesLittleEndianWordsLeastSignificantBitFirst) {
    // As words these are 0x1234 and 0xABCD. The first two reads take 4 and then 23 from the low
    // end of 0x1234; the third joins the 1 left over with the low 12 bits of 0xABCD to give
    // 0xBCD1, which shows that a read may cross words.
    const std::vector<uint8_t> bytes{0x34, 0x12, 0xCD, 0xAB};
    MusicBitReader r = ReaderOver(bytes);
    EXPECT_EQ(MusicReadBits(&r, 4), 0x4u);
    EXPECT_EQ(MusicReadBits(&r, 8), 0x23u);
    EXPECT_EQ(MusicReadBits(&r, 16), 0xBCD1u);
    EXPECT_EQ(MusicReadBits(&r, 4), 0xAu);
    // Past the packet's end only zero bits come.
    EXPECT_EQ(MusicReadBits(&r, 16), 0u);
    EXPECT_EQ(MusicReadBits(&r, 16), 0u);
}

TEST(NvoxBitReader, StopsAtTheGivenLengthEvenInsideAWord) {
    const std::vector<uint8_t> bytes{0xFF, 0xFF, 0xFF, 0xFF};
    MusicBitReader r;
    MusicBitReaderReset(&r, bytes.data(), 3);
    EXPECT_EQ(MusicReadBits(&r, 16), 0xFFFFu);
    EXPECT_EQ(MusicReadBits(&r, 16), 0x00FFu);   // the fourth byte is not the packet's
    // The length of 100 must not make the reader follow the null pointer.
    MusicBitReaderReset(&r, nullptr, 100);
    EXPECT_EQ(MusicReadBits(&r, 16), 0u);
}

TEST(NvoxBitReader, VariableWidthNumbersTakeAWidthFirst) {
    BitWriter w;
    // The three bits hold the width less one, so 0 to 7 stand for widths 1 to 8.
    w.Put(0, 3);   // width 1
    w.Put(1, 1);
    w.Put(7, 3);   // width 8
    w.Put(0xA5, 8);
    MusicBitReader r = ReaderOver(w.Bytes());
    EXPECT_EQ(MusicReadVariableWidth(&r), 1u);
    EXPECT_EQ(MusicReadVariableWidth(&r), 0xA5u);
}

}  // namespace
}  // namespace nvoxtest
