// The BMP decompressor's requests: its table, codec information, prepare,
// the uncompressed row decoders and format comparison.
#include "tests/bmp/bmp_session.h"

namespace bmptest {
namespace {

using CodecRequests = BmpTest;

// Sends the BMP decompressor its component requests one by one and checks the result codes, the
// records it fills in and the pixels it writes. A session holds the open codec along with its
// request and capability records; a description built from DescriptionFields is prepared against a
// picture, and the data is decompressed after that. Decode takes description, picture and data in
// a single call, while the prepare tests keep the steps apart. The comparison tests need a
// prepared description first, because the codec measures another description against it. The
// prepare, decoder-choice and row tables use a new session for each case, so nothing prepared
// earlier can affect the next one.
TEST_F(CodecRequests, AnswersItsVersionAndWhatItCanDo) {
    CodecSession session;
    EXPECT_EQ(ComponentGetVersion(session.Codec()), 0x0002001A);
    struct Case {
        int16_t selector;
        int answer;
    };
    // An answer of 1 means that a handler exists, not that it does any work: CompressedSize, 9 and
    // 10 are claimed here, yet sending them returns ErrCodecUnimplemented.
    const Case cases[] = {
        {ComponentRequestOpen, 1}, {ComponentRequestClose, 1}, {ComponentRequestCanDo, 1},
        {ComponentRequestVersion, 1}, {ComponentRequestRegister, 0}, {ComponentRequestSetTarget, 0},
        {CodecRequestGetInfo, 1}, {CodecRequestPrepareDecompress, 1}, {CodecRequestDecompressBand, 1},
        {CodecRequestStatus, 1}, {CodecRequestCompressedSize, 1}, {CodecRequest9, 1}, {CodecRequest10, 1},
        {CodecRequestFormatEquivalent, 1}, {CodecRequestAdjustQuality, 0}, {CodecRequest52, 0},
        {CodecRequestPrepareBands, 0}, {0x207, 0}, {0x300, 0}, {-16, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ComponentCanDo(session.Codec(), c.selector), c.answer) << c.selector;
}

TEST_F(CodecRequests, RefusesWhatItHasNoHandlerForSinceItHasNoDelegate) {
    CodecSession session;
    // The casts give all the elements one type, which the braced list needs in a range-based for.
    // Several of these selectors, such as SetTarget, 52 and 0x207, are also ones for which can-do
    // answers 0.
    for (int16_t selector : {int16_t(ComponentRequestSetTarget), int16_t(-15), int16_t(-16), int16_t(1),
                             int16_t(CodecRequest14), int16_t(CodecRequest52), int16_t(0x42), int16_t(0x43),
                             int16_t(0x100), int16_t(0x200), int16_t(0x207), int16_t(0x20E), int16_t(0x20F),
                             int16_t(0x300)}) {
        // This is the component-level error for a selector without a handler. It differs from
        // ErrCodecUnimplemented, which a handler itself returns.
        EXPECT_EQ(ComponentSendRequest(session.Codec(), selector, uintptr_t(0), uintptr_t(0)), ErrUnimplementedSelector)
            << selector;
    }
}

TEST_F(CodecRequests, StatusIsZeroAndSizesAreUnimplemented) {
    CodecSession session;
    EXPECT_EQ(CodecStatus(session.Codec(), 7), 0);
    // These three requests reach handlers that refuse them, so the error is the codec's own and
    // not ErrUnimplementedSelector.
    EXPECT_EQ(ComponentSendRequest(session.Codec(), CodecRequestCompressedSize, 0, 0, 0, 0, 0), ErrCodecUnimplemented);
    EXPECT_EQ(ComponentSendRequest(session.Codec(), CodecRequest9, 0, 0, 0, 0, 0), ErrCodecUnimplemented);
    EXPECT_EQ(ComponentSendRequest(session.Codec(), CodecRequest10, 0, 0, 0, 0, 0, 0, 0, 0, 0), ErrCodecUnimplemented);
}

TEST_F(CodecRequests, CodecInformationIsItsResource) {
    CodecSession session;
    EXPECT_EQ(ComponentSendRequest(session.Codec(), CodecRequestGetInfo, static_cast<CodecInfoRecord*>(nullptr)),
              ErrBadParameter);
    CodecInfoRecord info;
    // The record starts out filled with a pattern, so a field the handler failed to write would
    // show up in the comparison of the whole record.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(ComponentSendRequest(session.Codec(), CodecRequestGetInfo, &info), noErr);
    const std::vector<uint8_t> expected = CodecInfoBytes();
    EXPECT_EQ(std::memcmp(&info, expected.data(), sizeof info), 0);
    // The same through the framework's lookup by codec type.
    CodecInfoRecord byType{};
    ASSERT_EQ(CodecGetInfo(&byType, kBmpCodecType, 0), noErr);
    EXPECT_EQ(std::memcmp(&byType, expected.data(), sizeof byType), 0);
}

TEST_F(CodecRequests, OpenFailsCleanlyWithoutMemory) {
    ComponentInstance codec = ComponentInstance::None;
    // The scope has to be in place before the open, so that the first allocation made from here on
    // is the one that fails.
    auto failure = host::AllocationFailureScope::Nth(1);
    EXPECT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), kBmpCodecType, &codec), ErrOutOfMemory);
    // A failed open must not leave the caller with an instance that looks usable.
    EXPECT_EQ(codec, ComponentInstance::None);
}

// ---- Prepare ------------------------------------------------------------------------

using Prepare = BmpTest;

TEST_F(Prepare, AsksForThePixelSizeTheDecoderWrites) {
    struct Case {
        int depth, colorTableId, wanted;
    };
    // A table id other than -1 is itself the wanted size, so depth 4 with id 36 asks for 36. With
    // -1 the depth is used, except that 24 becomes 32 because the decoder writes four-byte ARGB
    // pixels.
    const Case cases[] = {
        {1, -1, 1}, {1, 33, 33}, {4, -1, 4}, {4, 36, 36}, {8, -1, 8}, {8, 40, 40},
        {16, -1, 16}, {24, -1, 32}, {32, -1, 32}, {36, -1, 36}, {40, -1, 40},
    };
    for (const Case& c : cases) {
        CodecSession session;
        Picture picture(8, 3, 32);
        DescriptionFields fields;
        fields.width = 8;
        fields.height = 3;
        fields.depth = c.depth;
        fields.colorTableId = c.colorTableId;
        fields.compression = 0;
        // Set before the prepare so that the check for zero flags below proves prepare clears
        // them; a record that was zero already would prove nothing.
        session.Capabilities().flags = 0xFFFF;
        ASSERT_EQ(session.Prepare(fields, picture), noErr) << c.depth;
        const CodecCapabilityRecord& caps = session.Capabilities();
        EXPECT_EQ(caps.wantedPixelSize, c.wanted) << c.depth << "/" << c.colorTableId;
        // The smallest band and the band step both equal the image height of 3, so the image is
        // always asked for as one whole band.
        EXPECT_EQ(caps.bandMinimum, 3);
        EXPECT_EQ(caps.bandStep, 3);
        EXPECT_EQ(caps.extendWidth, 0);
        EXPECT_EQ(caps.extendHeight, 0);
        EXPECT_EQ(caps.flags, 0u);
    }
}

TEST_F(Prepare, RefusesDescriptionsItCannotDraw) {
    struct Case {
        const char* what;
        int width, height, depth, compression;
    };
    // Depths 33 and 41 are refused although 36 and 40 are accepted, so the indexed depths above 32
    // are single values and not a range. Compression 4 is one past the highest value the other
    // tests use. Zero and negative heights come with compression 1, zero and negative widths with
    // compression 0.
    const Case cases[] = {
        {"depth 2", 4, 2, 2, 0},       {"depth 33", 4, 2, 33, 0},   {"depth 0", 4, 2, 0, 0},
        {"depth 12", 4, 2, 12, 0},     {"depth 41", 4, 2, 41, 0},   {"depth -8", 4, 2, -8, 0},
        {"compression 4", 4, 2, 8, 4}, {"width 0", 0, 2, 8, 0},     {"height 0", 4, 0, 8, 1},
        {"negative width", -4, 2, 8, 0}, {"negative height", 4, -2, 8, 1},
    };
    for (const Case& c : cases) {
        CodecSession session;
        Picture picture(4, 2, 8);
        DescriptionFields fields;
        fields.width = c.width;
        fields.height = c.height;
        fields.depth = c.depth;
        fields.compression = c.compression;
        EXPECT_EQ(session.Prepare(fields, picture), ErrCodecBadData) << c.what;
        // Nothing is drawn from a description prepare refused.
        const std::vector<uint8_t> data(64, 0);
        // Any error will do here; what counts is that the refused prepare left nothing behind that
        // a decompress could run with.
        EXPECT_NE(session.Decompress(data), noErr) << c.what;
    }
}

TEST_F(Prepare, NeedsItsRecords) {
    CodecSession session;
    EXPECT_EQ(ComponentSendRequest(session.Codec(), CodecRequestPrepareDecompress,
                                   static_cast<DecompressRequestRecord*>(nullptr)),
              ErrBadParameter);
    Picture picture(4, 2, 8);
    DescriptionFields fields;
    ASSERT_EQ(session.Prepare(fields, picture), noErr);
    // The same request has just been prepared successfully, so the missing capability record is
    // the only thing left that can cause the error.
    session.Request().capabilities = nullptr;
    EXPECT_EQ(ComponentSendRequest(session.Codec(), CodecRequestPrepareDecompress, &session.Request()), ErrBadParameter);
}

// ---- Decoder choice ---------------------------------------------------------------------

TEST_F(Prepare, ChoosesTheDecoderByDepthAndCompression) {
    struct Case {
        int depth, compression;   // compression -1: no 'bmp ' extension
        ComponentResult result;
    };
    // Depth 1 decodes with every compression listed. Depth 4 takes 0, 2 or no extension, and depth
    // 8 takes 0, 1 or no extension; each refuses the other's run-length code as well as 3. The
    // depths from 16 up decode with all the values tried here.
    const Case cases[] = {
        {1, -1, noErr}, {1, 0, noErr}, {1, 1, noErr}, {1, 2, noErr}, {1, 3, noErr},
        {4, 0, noErr}, {4, 2, noErr}, {4, -1, noErr}, {4, 1, ErrCodecBadData}, {4, 3, ErrCodecBadData},
        {8, 0, noErr}, {8, 1, noErr}, {8, -1, noErr}, {8, 2, ErrCodecBadData}, {8, 3, ErrCodecBadData},
        {16, 0, noErr}, {16, 1, noErr}, {16, 3, noErr}, {24, 0, noErr}, {24, 2, noErr}, {32, 0, noErr},
        {32, 1, noErr}, {36, 0, noErr}, {40, 1, noErr},
    };
    for (const Case& c : cases) {
        CodecSession session;
        DescriptionFields fields;
        fields.depth = c.depth;
        fields.compression = c.compression;
        // The picture must have the pixel size the decoder writes: 24-bit data comes out as 32-bit
        // pixels, while 36 and 40 are written as 4-bit and 8-bit indices. A picture of the wrong
        // size would make the guard check meaningless.
        const int outBits = c.depth == 24 ? 32 : c.depth == 36 ? 4 : c.depth == 40 ? 8 : c.depth;
        Picture picture(fields.width, fields.height, outBits);
        // Zero bytes are whole rows to the row decoders and end-of-line
        // codes to the run-length ones.
        const std::vector<uint8_t> data(64, 0);
        EXPECT_EQ(session.Decode(fields, picture, data), c.result) << c.depth << "/" << c.compression;
        // Checked for the refused combinations too, since an error must not come with stray
        // writes.
        EXPECT_TRUE(picture.GuardsIntact());
    }
}

// ---- Row decoders -------------------------------------------------------------------------

using Rows = BmpTest;

TEST_F(Rows, CopyIndexedRowsBottomUpByDefault) {
    struct Case {
        int depth;
        std::vector<uint8_t> data;   // two rows of 4 bytes: the bottom row first
        std::vector<uint8_t> top, bottom;   // destination bytes of the image's width
    };
    // Rows in the data are padded to 4 bytes, and only the bytes that carry pixels are compared.
    // At depth 4 a row of four pixels fills two bytes: 0x12, 0x34 come first in the data and so
    // land in the picture's row 1, while 0x56, 0x78 go to row 0.
    const Case cases[] = {
        {1, {0xA0, 0, 0, 0, 0x50, 0, 0, 0}, {0x50}, {0xA0}},
        {4, {0x12, 0x34, 0, 0, 0x56, 0x78, 0, 0}, {0x56, 0x78}, {0x12, 0x34}},
        {8, {1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        CodecSession session;
        DescriptionFields fields;
        fields.depth = c.depth;
        fields.compression = 0;
        Picture picture(4, 2, c.depth);
        ASSERT_EQ(session.Decode(fields, picture, c.data), noErr) << c.depth;
        EXPECT_EQ(picture.RowBytes(0, c.top.size()), c.top) << c.depth;
        EXPECT_EQ(picture.RowBytes(1, c.bottom.size()), c.bottom) << c.depth;
    }
}

TEST_F(Rows, TopDownRowsWhenTheRowOrderSaysSo) {
    CodecSession session;
    DescriptionFields fields;
    fields.compression = 0;
    // Zero turns the order round: the same data as the 8-bit case above now puts its first four
    // bytes in row 0.
    fields.bottomUp = 0;
    Picture picture(4, 2, 8);
    ASSERT_EQ(session.Decode(fields, picture, {1, 2, 3, 4, 5, 6, 7, 8}), noErr);
    EXPECT_EQ(picture.RowBytes(0, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(picture.RowBytes(1, 4), (std::vector<uint8_t>{5, 6, 7, 8}));
}

TEST_F(Rows, TwentyFourBitPixelsBecomeOpaqueArgb) {
    CodecSession session;
    DescriptionFields fields;
    fields.width = 1;
    fields.height = 1;
    fields.depth = 24;
    fields.compression = 0;
    Picture picture(1, 1, 32);
    // The pixel is stored blue, green, red, and the fourth byte only pads the row to 4 bytes. The
    // alpha of 0xFF in the result is added by the decoder, not taken from that padding.
    ASSERT_EQ(session.Decode(fields, picture, {0x10, 0x20, 0x30, 0}), noErr);
    EXPECT_EQ(picture.RowBytes(0, 4), (std::vector<uint8_t>{0xFF, 0x30, 0x20, 0x10}));
}

TEST_F(Rows, ThirtyTwoBitPixelsKeepTheirFourthByteAsAlpha) {
    CodecSession session;
    DescriptionFields fields;
    fields.width = 2;
    fields.height = 1;
    fields.depth = 32;
    fields.compression = 0;
    Picture picture(2, 1, 32);
    // Each pixel's four bytes come out in reverse order, so 0x40 moves from last to first. A
    // 32-bit row needs no padding, and the second pixel follows directly.
    ASSERT_EQ(session.Decode(fields, picture, {0x10, 0x20, 0x30, 0x40, 1, 2, 3, 4}), noErr);
    EXPECT_EQ(picture.RowBytes(0, 8), (std::vector<uint8_t>{0x40, 0x30, 0x20, 0x10, 4, 3, 2, 1}));
}

TEST_F(Rows, SixteenBitPixelsBecomeBigEndianFiveFiveFive) {
    struct Case {
        const char* what;
        int compression;
        std::vector<uint32_t> masks;
        uint16_t in, out;
    };
    // For 5-6-5 input, red and green move down one bit and blue stays: 0xF800 becomes 0x7C00 and
    // 0x07E0 becomes 0x03E0. Green's low bit has to be masked off, not just shifted, because
    // 0x0020 would otherwise turn into 0x0010 and show up as blue. Without masks, or with 5-5-5
    // ones, the value passes through unchanged, bit 15 included in the plain case.
    const Case cases[] = {
        {"plain 5-5-5", 0, {}, 0x7C1F, 0x7C1F},
        {"plain keeps bit 15", 0, {}, 0x8001, 0x8001},
        {"5-6-5 white", 3, {0xF800, 0x07E0, 0x001F, 0}, 0xFFFF, 0x7FFF},
        {"5-6-5 red", 3, {0xF800, 0x07E0, 0x001F, 0}, 0xF800, 0x7C00},
        {"5-6-5 green", 3, {0xF800, 0x07E0, 0x001F, 0}, 0x07E0, 0x03E0},
        {"5-6-5 drops green's low bit", 3, {0xF800, 0x07E0, 0x001F, 0}, 0x0020, 0x0000},
        {"5-6-5 blue", 3, {0xF800, 0x07E0, 0x001F, 0}, 0x001F, 0x001F},
        {"5-5-5 bit fields are plain", 3, {0x7C00, 0x03E0, 0x001F, 0}, 0x7C00, 0x7C00},
        {"bit fields without masks", 3, {}, 0x1234, 0x1234},
    };
    for (const Case& c : cases) {
        CodecSession session;
        DescriptionFields fields;
        fields.width = 1;
        fields.height = 1;
        fields.depth = 16;
        fields.compression = c.compression;
        fields.masks = c.masks;
        Picture picture(1, 1, 16);
        // The sample is stored low byte first, followed by two bytes that pad the one-pixel row to
        // 4.
        ASSERT_EQ(session.Decode(fields, picture, {uint8_t(c.in), uint8_t(c.in >> 8), 0, 0}), noErr) << c.what;
        EXPECT_EQ(picture.Value(0, 0), c.out) << c.what;
    }
}

TEST_F(Rows, TheFirstRowOutsideTheDataEndsTheDecode) {
    for (int depth : {8, 16, 24, 32}) {
        CodecSession session;
        DescriptionFields fields;
        fields.depth = depth;
        fields.compression = 0;
        // Rounds a row of 4 pixels up to whole 32-bit words: 4, 8, 12 and 16 bytes for depths 8,
        // 16, 24 and 32.
        const uint32_t rowBytes = uint32_t(((4 * depth + 31) / 32) * 4);
        Picture picture(4, 2, depth == 24 ? 32 : depth);
        picture.Fill(0x77);
        // One row and a bit: the bottom row is drawn, the top one is not.
        std::vector<uint8_t> data(rowBytes + 1, 0);
        EXPECT_EQ(session.Decode(fields, picture, data), ErrCodecBadData) << depth;
        // Rows already drawn stay in the picture when the decode ends with an error. Zero data is
        // enough to tell them from the 0x77 background: the first byte becomes 0, or the 0xFF
        // alpha at depth 24.
        EXPECT_NE(picture.Row(1)[0], 0x77) << depth;
        EXPECT_EQ(picture.Row(0)[0], 0x77) << depth;
    }
}

// ---- Format comparison ----------------------------------------------------------------------

using FormatEquivalence = BmpTest;

TEST_F(FormatEquivalence, ComparesWhatChangesDecoding) {
    const std::vector<RGBColorRecord> palette = {{0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}};
    DescriptionFields prepared;
    prepared.depth = 16;
    prepared.compression = 3;
    prepared.masks = {0xF800, 0x07E0, 0x001F, 0};
    struct Case {
        const char* what;
        DescriptionFields fields;
        uint8_t equivalent;
    };
    // Starts each case from a copy of the prepared fields, so the change the lambda makes is the
    // only difference the codec can find.
    auto with = [&](auto change) {
        DescriptionFields s = prepared;
        change(s);
        return s;
    };
    // The size is left out of the comparison, so 99 x 7 still counts as equivalent. Stating
    // bottom-up explicitly equals leaving the row order unset, because bottom-up is the default.
    const Case cases[] = {
        {"the same", prepared, 1},
        {"another size", with([](DescriptionFields& s) { s.width = 99; s.height = 7; }), 1},
        {"another depth", with([](DescriptionFields& s) { s.depth = 24; }), 0},
        {"another table id", with([](DescriptionFields& s) { s.colorTableId = 8; }), 0},
        {"plain rows", with([](DescriptionFields& s) { s.compression = 0; s.masks.clear(); }), 0},
        {"5-5-5 masks", with([](DescriptionFields& s) { s.masks = {0x7C00, 0x03E0, 0x001F, 0}; }), 0},
        {"top-down", with([](DescriptionFields& s) { s.bottomUp = 0; }), 0},
        {"bottom-up said", with([](DescriptionFields& s) { s.bottomUp = 1; }), 1},
    };
    for (const Case& c : cases) {
        CodecSession session;
        Picture picture(4, 2, 16);
        // The request compares against what the codec was last prepared with, so this has to come
        // first.
        ASSERT_EQ(session.Prepare(prepared, picture), noErr);
        OwnedHandle other(MakeDescription(c.fields));
        // Neither 0 nor 1, so a handler that returned noErr without writing its answer would fail
        // the check.
        uint8_t equivalent = 0xCC;
        EXPECT_EQ(ComponentSendRequest(session.Codec(), CodecRequestFormatEquivalent, other.h, &equivalent), noErr)
            << c.what;
        EXPECT_EQ(equivalent, c.equivalent) << c.what;
    }
}

TEST_F(FormatEquivalence, TheDefaultCompressionIsRunLength) {
    CodecSession session;
    Picture picture(4, 2, 8);
    DescriptionFields none;
    // No compression is given here, so the codec has to settle on its default before there is
    // anything to compare. For this description that is 1, run-length, and not the plain rows of
    // 0.
    ASSERT_EQ(session.Prepare(none, picture), noErr);
    DescriptionFields rle8 = none;
    rle8.compression = 1;
    DescriptionFields plain = none;
    plain.compression = 0;
    // Both comparisons run against the one prepare above, so a comparison must not disturb the
    // prepared state.
    for (const auto& [fields, expected] : {std::pair{rle8, 1}, std::pair{plain, 0}}) {
        OwnedHandle other(MakeDescription(fields));
        uint8_t equivalent = 0xCC;
        ASSERT_EQ(ComponentSendRequest(session.Codec(), CodecRequestFormatEquivalent, other.h, &equivalent), noErr);
        EXPECT_EQ(equivalent, expected);
    }
}

TEST_F(FormatEquivalence, ComparesTheColoursOfOwnTables) {
    const std::vector<RGBColorRecord> black_white = {{0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}};
    DescriptionFields prepared;
    prepared.depth = 1;
    prepared.compression = 0;
    prepared.palette = black_white;
    struct Case {
        const char* what;
        std::vector<RGBColorRecord> palette;
        uint8_t equivalent;
    };
    // The second case differs only in the lowest bit of one blue component, 0xFFFE against 0xFFFF,
    // so colours are compared at their full 16 bits. In the third the first two colours agree and
    // the count alone makes the difference.
    const Case cases[] = {
        {"the same colours", black_white, 1},
        {"one colour differs", {{0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFE}}, 0},
        {"another count", {{0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}, {1, 2, 3}}, 0},
    };
    for (const Case& c : cases) {
        CodecSession session;
        Picture picture(4, 2, 1);
        // The prepared palette is the reference and stays the same for each case; the description
        // built below carries the other one.
        ASSERT_EQ(session.Prepare(prepared, picture), noErr);
        DescriptionFields fields = prepared;
        fields.palette = c.palette;
        OwnedHandle other(MakeDescription(fields));
        uint8_t equivalent = 0xCC;
        EXPECT_EQ(ComponentSendRequest(session.Codec(), CodecRequestFormatEquivalent, other.h, &equivalent), noErr);
        EXPECT_EQ(equivalent, c.equivalent) << c.what;
    }
}

TEST_F(FormatEquivalence, NeedsItsArguments) {
    CodecSession session;
    Picture picture(4, 2, 8);
    ASSERT_EQ(session.Prepare(DescriptionFields{}, picture), noErr);
    OwnedHandle other(MakeDescription(DescriptionFields{}));
    // With no place to put the answer, the request fails even though the description is valid.
    EXPECT_EQ(ComponentSendRequest(session.Codec(), CodecRequestFormatEquivalent, other.h, static_cast<uint8_t*>(nullptr)),
              ErrBadParameter);
    uint8_t equivalent = 0xCC;
    EXPECT_EQ(ComponentSendRequest(session.Codec(), CodecRequestFormatEquivalent, static_cast<Handle>(nullptr), &equivalent),
              ErrBadParameter);
    // The flag is cleared even though the request fails, so a caller that ignores the error reads
    // "not equivalent" and not the 0xCC it held before.
    EXPECT_EQ(equivalent, 0);
}

}  // namespace
}  // namespace bmptest
