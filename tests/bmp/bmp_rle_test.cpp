// The BMP decompressor's run-length decoders: RLE8 and RLE4 codes, row
// order, and runs that do not fit.
#include "tests/bmp/bmp_session.h"

namespace bmptest {
namespace {

using Rle8 = BmpTest;
using Rle4 = BmpTest;

// With neither a compression nor a row-order extension, the codec has to fall back to run-length
// bytes starting at the bottom row. The code 0x03 0x41 therefore lands in row 1, since row 0 is
// the top of the picture.
TEST_F(Rle8, ADescriptionWithoutExtensionsIsBottomUpRle8) {
    CodecSession session;
    DescriptionFields fields;   // no 'bmp ', 'bmp1' or 'bmp2'
    fields.width = 4;
    fields.height = 2;
    Picture picture(4, 2, 8);
    // A non-zero fill tells pixels the codes leave alone from pixels set to zero: the fourth pixel
    // of row 1 and all of row 0 must still be 0x07.
    picture.Fill(0x07);
    ASSERT_EQ(session.Decode(fields, picture, {0x03, 0x41, 0x00, 0x00, 0x00, 0x01}), noErr);
    EXPECT_EQ(picture.RowBytes(1, 4), (std::vector<uint8_t>{0x41, 0x41, 0x41, 0x07}));
    EXPECT_EQ(picture.RowBytes(0, 4), (std::vector<uint8_t>{0x07, 0x07, 0x07, 0x07}));
}

TEST_F(Rle8, DecodesEachKindOfCode) {
    struct Case {
        const char* what;
        int bottomUp;
        std::vector<uint8_t> data;
        std::vector<uint8_t> rows;   // three rows of 4 bytes, top row first
    };
    // The picture is not filled here, so zeros in the expected rows are pixels no code drew. In
    // "delta right and up", the run leaves x at 1 and the delta adds 2 across and 1 up, so 0x08
    // falls at x 3 of the middle row. In the padding case, reading the pad byte 0x05 as a code
    // would give a run of five that cannot fit. The last two cases succeed without an
    // end-of-bitmap code, and the run after the picture's end is not drawn.
    const Case cases[] = {
        {"runs and end of line", 1, {0x02, 0x11, 0x02, 0x22, 0x00, 0x00, 0x04, 0x33, 0x00, 0x01},
         {0, 0, 0, 0, 0x33, 0x33, 0x33, 0x33, 0x11, 0x11, 0x22, 0x22}},
        {"top-down", 0, {0x02, 0x11, 0x02, 0x22, 0x00, 0x00, 0x04, 0x33, 0x00, 0x01},
         {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x33, 0x33, 0, 0, 0, 0}},
        {"absolute run of three and its padding", 1, {0x00, 0x03, 0x01, 0x02, 0x03, 0x05, 0x00, 0x01},
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0}},
        {"absolute run of four, no padding", 1, {0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01},
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}},
        {"delta right and up", 1, {0x01, 0x09, 0x00, 0x02, 0x02, 0x01, 0x01, 0x08, 0x00, 0x01},
         {0, 0, 0, 0, 0, 0, 0, 0x08, 0x09, 0, 0, 0}},
        {"delta down in a top-down image", 0, {0x00, 0x02, 0x01, 0x02, 0x02, 0x07, 0x00, 0x01},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07, 0x07, 0}},
        {"delta past the last row ends it", 1, {0x01, 0x09, 0x00, 0x02, 0x00, 0x05, 0x01, 0x08},
         {0, 0, 0, 0, 0, 0, 0, 0, 0x09, 0, 0, 0}},
        {"the last end of line ends it", 1, {0x00, 0x00, 0x00, 0x00, 0x01, 0x05, 0x00, 0x00, 0x01, 0x06},
         {0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CodecSession session;
        DescriptionFields fields = Rle8Fields(4, 3);
        fields.bottomUp = c.bottomUp;
        Picture picture(4, 3, 8);
        // A failed decode stops the whole test, while a pixel mismatch below still lets the
        // remaining cases run.
        ASSERT_EQ(session.Decode(fields, picture, c.data), noErr) << c.what;
        EXPECT_EQ(picture.Copy(), c.rows) << c.what;
    }
}

TEST_F(Rle8, RunsThatDoNotFitTheRowOrTheDataAreBadData) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    // The limit applies to the position reached, not to one run alone: 3 + 2 pixels, or a delta of
    // 3 and then a run of 2, reach 5 in a row of 4.
    const Case cases[] = {
        {"run longer than the row", {0x05, 0x11, 0x00, 0x01}},
        {"runs adding up past the row", {0x03, 0x11, 0x02, 0x22, 0x00, 0x01}},
        {"delta then run past the row", {0x00, 0x02, 0x03, 0x00, 0x02, 0x11, 0x00, 0x01}},
        {"absolute run longer than the row", {0x00, 0x05, 1, 2, 3, 4, 5, 0, 0x00, 0x01}},
        {"no end of bitmap", {0x02, 0x11}},
        {"cut inside a code", {0x02}},
        {"cut inside an absolute run", {0x00, 0x04, 1, 2}},
        {"cut inside a delta", {0x00, 0x02, 0x01}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        CodecSession session;
        Picture picture(4, 2, 8);
        std::vector<uint8_t> data = c.data;
        const uint32_t size = uint32_t(data.size());
        // Preparing is checked apart from decompressing, so the bad-data result below can only
        // come from reading the codes.
        EXPECT_EQ(session.Prepare(Rle8Fields(), picture), noErr);
        // An empty frame's byte count of 0 would mean "not given".
        const uint8_t none = 0;
        // An empty vector's data() may be null, so the empty case passes the address of a real
        // byte with a size of 0.
        EXPECT_EQ(session.Decompress(size != 0 ? data.data() : &none, size), ErrCodecBadData) << c.what;
        EXPECT_TRUE(picture.GuardsIntact()) << c.what;
    }
}

// Decoding is not all or nothing: the bottom row is complete before the run of nine fails in a row
// of 4, and it keeps its pixels. What the top row holds is left unchecked.
TEST_F(Rle8, RowsDrawnBeforeABadRunStay) {
    CodecSession session;
    Picture picture(4, 2, 8);
    EXPECT_EQ(session.Decode(Rle8Fields(), picture, {0x04, 0x11, 0x00, 0x00, 0x09, 0x22}), ErrCodecBadData);
    EXPECT_EQ(picture.RowBytes(1, 4), (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11}));
}

TEST_F(Rle4, DecodesEachKindOfCode) {
    struct Case {
        const char* what;
        int bottomUp;
        std::vector<uint8_t> data;
        std::vector<uint8_t> rows;   // two rows of 3 bytes (6 pixels), top row first
    };
    // A run starts with its high nibble wherever it begins: after a delta to x 3, 0xAB puts A in
    // the low half of byte 1 and B in the high half of byte 2. Absolute runs are padded to an even
    // number of bytes, not nibbles: five or six pixels take 3 bytes and a pad, three pixels take 2
    // and none.
    const Case cases[] = {
        {"a run alternates the nibbles, high first", 1, {0x05, 0x12, 0x00, 0x01},
         {0, 0, 0, 0x12, 0x12, 0x10}},
        {"end of line moves up", 1, {0x02, 0x34, 0x00, 0x00, 0x03, 0x56, 0x00, 0x01},
         {0x56, 0x50, 0, 0x34, 0, 0}},
        {"top-down", 0, {0x02, 0x34, 0x00, 0x00, 0x03, 0x56, 0x00, 0x01},
         {0x34, 0, 0, 0x56, 0x50, 0}},
        {"absolute run of five nibbles and its padding", 1, {0x00, 0x05, 0x12, 0x34, 0x50, 0x07, 0x00, 0x01},
         {0, 0, 0, 0x12, 0x34, 0x50}},
        {"absolute run of three, no padding", 1, {0x00, 0x03, 0x12, 0x30, 0x00, 0x01},
         {0, 0, 0, 0x12, 0x30, 0}},
        {"absolute run of six and its padding", 1, {0x00, 0x06, 0x12, 0x34, 0x56, 0x09, 0x00, 0x01},
         {0, 0, 0, 0x12, 0x34, 0x56}},
        {"delta within the row", 1, {0x00, 0x02, 0x03, 0x00, 0x02, 0xAB, 0x00, 0x01},
         {0, 0, 0, 0, 0x0A, 0xB0}},
        {"delta up a row", 1, {0x01, 0xF0, 0x00, 0x02, 0x01, 0x01, 0x01, 0xE0, 0x00, 0x01},
         {0, 0xE0, 0, 0xF0, 0, 0}},
        {"delta past the last row ends it", 1, {0x01, 0xF0, 0x00, 0x02, 0x00, 0x02, 0x01, 0xE0},
         {0, 0, 0, 0xF0, 0, 0}},
    };
    for (const Case& c : cases) {
        CodecSession session;
        DescriptionFields fields = Rle4Fields();
        fields.bottomUp = c.bottomUp;
        Picture picture(6, 2, 4);
        ASSERT_EQ(session.Decode(fields, picture, c.data), noErr) << c.what;
        EXPECT_EQ(picture.Copy(), c.rows) << c.what;
    }
}

TEST_F(Rle4, KeepsThePixelsTheCodesSkip) {
    CodecSession session;
    Picture picture(6, 2, 4);
    picture.Fill(0x99);
    // Two pixels at x 2-3 of the bottom row, then a delta up a row that keeps x at 4.
    ASSERT_EQ(session.Decode(Rle4Fields(), picture, {0x00, 0x02, 0x02, 0x00, 0x02, 0x12, 0x00, 0x02, 0x00, 0x01,
                                                   0x01, 0x30, 0x00, 0x01}),
              noErr);
    EXPECT_EQ(picture.RowBytes(1, 3), (std::vector<uint8_t>{0x99, 0x12, 0x99}));
    // Pixel 4 is the high nibble of byte 2, so writing 3 there must preserve the 9 beside it,
    // giving 0x39.
    EXPECT_EQ(picture.RowBytes(0, 3), (std::vector<uint8_t>{0x99, 0x99, 0x39}));
}

// Three pixels fill one and a half bytes. The spare nibble lies outside the width, so it becomes 0
// despite the 0xFF fill, unlike skipped pixels inside the row, which are kept. The third byte is
// row padding and must stay 0xFF.
TEST_F(Rle4, AnOddWidthLeavesTheLastLowNibbleZero) {
    CodecSession session;
    DescriptionFields fields = Rle4Fields(3, 1);
    Picture picture(3, 1, 4, 1);
    picture.Fill(0xFF);
    ASSERT_EQ(session.Decode(fields, picture, {0x03, 0x12, 0x00, 0x01}), noErr);
    EXPECT_EQ(picture.RowBytes(0, 3), (std::vector<uint8_t>{0x12, 0x10, 0xFF}));
}

TEST_F(Rle4, RunsThatDoNotFitTheRowOrTheDataAreBadData) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    // In the last case all five nibbles are present in 3 bytes, yet the data is still refused
    // because the pad byte is part of the run.
    const Case cases[] = {
        {"run longer than the row", {0x07, 0x11, 0x00, 0x01}},
        {"absolute run longer than the row", {0x00, 0x07, 0x12, 0x34, 0x56, 0x70, 0x00, 0x01}},
        {"delta then run past the row", {0x00, 0x02, 0x05, 0x00, 0x02, 0x11, 0x00, 0x01}},
        {"no end of bitmap", {0x02, 0x11}},
        {"cut inside an absolute run", {0x00, 0x05, 0x12}},
        {"cut before the padding", {0x00, 0x05, 0x12, 0x34, 0x50}},
    };
    for (const Case& c : cases) {
        CodecSession session;
        Picture picture(6, 2, 4);
        EXPECT_EQ(session.Decode(Rle4Fields(), picture, c.data), ErrCodecBadData) << c.what;
        EXPECT_TRUE(picture.GuardsIntact()) << c.what;
    }
}

// The failure scope opens after Prepare, so only allocations made while decompressing are counted.
// The number 2 depends on their order and must change with it. The codes are valid, and the
// fixture's leak check also requires the first block to be released on this path.
TEST_F(Rle4, ItsLineBufferFollowsTheMemoryServices) {
    CodecSession session;
    Picture picture(6, 2, 4);
    ASSERT_EQ(session.Prepare(Rle4Fields(), picture), noErr);
    const std::vector<uint8_t> data = {0x02, 0x11, 0x00, 0x01};
    // The refill buffer is the first block, the line buffer the second.
    auto failure = host::AllocationFailureScope::Nth(2);
    EXPECT_EQ(session.Decompress(data), ErrOutOfMemory);
}

}  // namespace
}  // namespace bmptest
