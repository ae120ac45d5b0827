// A BMP frame as the framework draws it: the data-load procedure and the
// refill buffer, the white pre-fill, progress and completion, the
// destination's bounds, and frames cut short at every byte.
#include "tests/bmp/bmp_session.h"

#include "host/imaging_hooks.h"

namespace bmptest {
namespace {

using DataLoad = BmpTest;
using Prefill = BmpTest;
using Reporting = BmpTest;
using Destination = BmpTest;
using Truncation = BmpTest;

// Every pixel of a w x h picture of 8 bits as RLE8 runs of one byte, row by
// row, and the bytes they draw, top row first.
std::vector<uint8_t> Rle8Picture(int w, int h, std::vector<uint8_t>* drawn) {
    // Run-length data starts with the bottom row, so data row r lands in row h - 1 - r of the
    // drawn bytes. A row takes 2 * w bytes of runs plus a two-byte marker: a 40 x 30 picture needs
    // 82 * 30 = 2460 bytes.
    std::vector<uint8_t> data;
    drawn->assign(size_t(w) * h, 0);
    for (int r = 0; r < h; ++r) {
        for (int x = 0; x < w; ++x) {
            // The value wraps modulo 256: in a 40 x 30 picture the last pixel is 29 * 7 + 39 * 3 +
            // 1 = 321, stored as 65. Neighbours in a row differ by 3 and in a column by 7, so a
            // pixel drawn one place off shows in the comparison.
            const uint8_t v = uint8_t(r * 7 + x * 3 + 1);
            data.push_back(1);
            data.push_back(v);
            (*drawn)[size_t(h - 1 - r) * w + x] = v;
        }
        // The last row ends with the end of the bitmap.
        data.push_back(0);
        // After the zero escape byte, 0 ends the row and 1 ends the bitmap.
        data.push_back(r + 1 < h ? 0 : 1);
    }
    return data;
}

// Decodes the same rows twice, once through the load procedure and once straight from memory, and
// compares the two pictures. The count list has one entry per request, so three equal entries mean
// three requests of one row.
TEST_F(DataLoad, RowsArriveOneRowAtATime) {
    for (int depth : {8, 24}) {
        CodecSession session;
        DescriptionFields fields;
        fields.width = 3;
        fields.height = 3;
        fields.depth = depth;
        fields.compression = 0;
        // Rows are padded to four bytes: three 8-bit pixels take 3 bytes and become 4, three
        // 24-bit pixels take 9 and become 12.
        const uint32_t rowBytes = depth == 8 ? 4 : 12;
        std::vector<uint8_t> truth(rowBytes * 3);
        for (size_t i = 0; i < truth.size(); ++i) truth[i] = uint8_t(i + 1);
        ArrivingData arriving(truth);
        // 24-bit rows are drawn into a 32-bit picture, while 8-bit rows keep their pixel size.
        Picture withLoad(3, 3, depth == 8 ? 8 : 32), fromMemory(3, 3, depth == 8 ? 8 : 32);
        ASSERT_EQ(session.Prepare(fields, withLoad), noErr);
        session.Request().dataLoadProcRecord = arriving.Record();
        ASSERT_EQ(session.Decompress(arriving.buffer), noErr) << depth;
        EXPECT_EQ(arriving.counts, (std::vector<int32_t>{int32_t(rowBytes), int32_t(rowBytes), int32_t(rowBytes)}));
        CodecSession plain;
        ASSERT_EQ(plain.Decode(fields, fromMemory, truth), noErr);
        EXPECT_EQ(withLoad.Copy(), fromMemory.Copy()) << depth;
    }
}

TEST_F(DataLoad, RunLengthDataArrivesThroughTheRefillBuffer) {
    std::vector<uint8_t> drawn;
    // Long enough for three refills, the last one short.
    const std::vector<uint8_t> truth = Rle8Picture(40, 30, &drawn);
    // The count check below depends on this: with 2048 bytes or fewer, two refills would be enough
    // and the third would not be asked for.
    ASSERT_GT(truth.size(), 2048u);
    CodecSession session;
    Picture picture(40, 30, 8);
    ArrivingData arriving(truth);
    ASSERT_EQ(session.Prepare(Rle8Fields(40, 30), picture), noErr);
    session.Request().dataLoadProcRecord = arriving.Record();
    ASSERT_EQ(session.Decompress(arriving.buffer), noErr);
    EXPECT_EQ(picture.Copy(), drawn);
    // The last request still asks for a full 1024 bytes, although only 2460 - 2048 = 412 are left.
    // The procedure is told the buffer size, not the remainder.
    EXPECT_EQ(arriving.counts, (std::vector<int32_t>{1024, 1024, 1024}));
}

TEST_F(DataLoad, TheRefillStopsAtTheEndOfTheData) {
    // Each frame sits in a block of exactly its size, so a refill that
    // copied a whole buffer would read past it.
    for (const std::vector<uint8_t>& frame : {std::vector<uint8_t>{0x02, 0x33, 0x00, 0x01},
                                              std::vector<uint8_t>{0x02, 0x33}}) {
        CodecSession session;
        Picture picture(4, 2, 8);
        ArrivingData arriving(frame);
        ASSERT_EQ(session.Prepare(Rle8Fields(), picture), noErr);
        session.Request().dataLoadProcRecord = arriving.Record();
        // The four-byte frame is a run of two pixels and the end of the bitmap. The two-byte one
        // stops after the run, and data that runs out before the end marker is bad data.
        const ComponentResult expected = frame.size() == 4 ? noErr : ErrCodecBadData;
        EXPECT_EQ(session.Decompress(arriving.buffer), expected);
        // Row 1 is the bottom row of the two, where the first run goes. The run is drawn in both
        // cases, so an error for the missing end marker does not take back pixels already written.
        EXPECT_EQ(picture.RowBytes(1, 2), (std::vector<uint8_t>{0x33, 0x33}));
    }
}

TEST_F(DataLoad, TheProceduresFailuresEndTheDecode) {
    struct Case {
        const char* what;
        bool runLength;
        // Counted from zero: 1 fails the second call, 0 the first.
        int failAt;
        OSErr failWith;
        ComponentResult result;
    };
    // A failure code comes back from the decode unchanged, with one exception: -39, the end of the
    // data, is no error for uncompressed rows whose size is known. In that case the bytes are in
    // the buffer already, so the decode can go on and succeed.
    const Case cases[] = {
        {"rows: a failure on the second row", false, 1, -123, -123},
        {"rows: end of data counts as success when the size is known", false, 0, -39, noErr},
        {"runs: a failure on the first refill", true, 0, -124, -124},
    };
    for (const Case& c : cases) {
        CodecSession session;
        Picture picture(4, 2, 8);
        DescriptionFields fields = c.runLength ? Rle8Fields() : DescriptionFields{};
        if (!c.runLength) fields.compression = 0;
        // For runs, four pixels of value 1 and the end of the bitmap; for rows, two unpadded rows
        // of four bytes.
        std::vector<uint8_t> frame = c.runLength ? std::vector<uint8_t>{0x04, 0x01, 0x00, 0x01}
                                                 : std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8};
        ArrivingData arriving(frame);
        arriving.buffer = frame;   // everything is there already
        arriving.failAt = c.failAt;
        arriving.failWith = c.failWith;
        ASSERT_EQ(session.Prepare(fields, picture), noErr);
        session.Request().dataLoadProcRecord = arriving.Record();
        EXPECT_EQ(session.Decompress(arriving.buffer), c.result) << c.what;
    }
}

// A procedure that moves the cursor off the data on one call: the row it
// was to give is not there.
struct StrayCursor {
    int calls = 0;
    int strayOn = 0;
    // Large enough for a row of the test, so reading at the strayed cursor would stay inside this
    // object. Its zeros also differ from the nonzero pixels of the real data.
    uint8_t elsewhere[64] = {};
    // The refcon carries the address of the StrayCursor itself, so the object must outlive the
    // decode. Success is returned on the stray call too: the moved cursor is the sole sign that
    // something is wrong.
    static OSErr Load(uint8_t** cursor, int32_t, uintptr_t refcon) {
        auto* self = reinterpret_cast<StrayCursor*>(refcon);
        // The old value of calls is compared, so strayOn counts from zero, while calls afterwards
        // holds the number of calls made.
        if (self->calls++ == self->strayOn) *cursor = self->elsewhere;
        return 0;
    }
};

TEST_F(DataLoad, TheFirstTwentyFourBitRowThatIsNotThereEndsTheDecode) {
    CodecSession session;
    DescriptionFields fields;
    fields.width = 1;
    fields.height = 3;
    fields.depth = 24;
    fields.compression = 0;
    // Three rows of one pixel: three colour bytes and one byte of padding up to four.
    std::vector<uint8_t> data = {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0};
    StrayCursor stray;
    stray.strayOn = 1;
    Picture picture(1, 3, 32);
    ASSERT_EQ(session.Prepare(fields, picture), noErr);
    session.Request().dataLoadProcRecord = {&StrayCursor::Load, reinterpret_cast<uintptr_t>(&stray)};
    EXPECT_EQ(session.Decompress(data), ErrCodecBadData);
    // The cursor strays on the second call and the decode ends there, so the third row is not
    // requested.
    EXPECT_EQ(stray.calls, 2);
    // The first row of the data is the bottom one, y 2, and was drawn before the failure, with its
    // top byte set to 0xFF. The row at y 1 was due next and keeps the picture's initial zero.
    EXPECT_EQ(picture.Value(0, 2), 0xFF010101u);
    EXPECT_EQ(picture.Value(0, 1), 0u);
}

TEST_F(DataLoad, AnUnknownSizeComesFromTheDescriptionOrNowhere) {
    const std::vector<uint8_t> frame = {1, 2, 3, 4, 5, 6, 7, 8};
    // The description's size stands in when the call gives none: 8 is exactly the two rows of four
    // bytes. With 0 in both places no size is known, and the frame is refused.
    for (uint32_t dataSize : {8u, 0u}) {
        CodecSession session;
        DescriptionFields fields;
        fields.compression = 0;
        fields.dataSize = dataSize;
        Picture picture(4, 2, 8);
        ASSERT_EQ(session.Prepare(fields, picture), noErr);
        // A byte count of 0: the count is not given.
        const ComponentResult r = session.Decompress(frame.data(), 0);
        EXPECT_EQ(r, dataSize != 0 ? noErr : ErrCodecBadData) << dataSize;
    }
}

TEST_F(DataLoad, TheRefillBufferLivesForOneFrame) {
    CodecSession session;
    Picture picture(4, 2, 8);
    // Taken before the frame starts, so the difference below counts pointers left alive by the
    // decoder.
    const int before = host::LivePointerCount();
    ASSERT_EQ(session.Prepare(Rle8Fields(), picture), noErr);
    const std::vector<uint8_t> frame = {0x02, 0x33, 0x00, 0x01};
    // The first band without the last: the frame stays open, and with it the one buffer counted
    // below.
    ASSERT_EQ(session.Decompress(frame.data(), 4, kChangeFirstBand), noErr);
    EXPECT_EQ(host::LivePointerCount(), before + 1);
    // A new first band while the earlier frame was never closed. The count must return to its
    // starting value, which would fail if the buffer of the open frame were lost when the new one
    // begins.
    ASSERT_EQ(session.Decompress(frame.data(), 4, kChangeFirstBand | kChangeLastBand), noErr);
    EXPECT_EQ(host::LivePointerCount(), before);
    // A band that is not the first of a frame has no data after the last band.
    EXPECT_EQ(session.Decompress(frame.data(), 4, kChangeLastBand), ErrCodecBadData);
}

TEST_F(DataLoad, WithoutARefillBufferNothingIsDrawn) {
    CodecSession session;
    Picture picture(4, 2, 8);
    ProgressLog progress;
    ASSERT_EQ(session.Prepare(Rle8Fields(), picture), noErr);
    session.Request().progressProcRecord = progress.Record();
    host::StartFrameCompletionLog();
    const std::vector<uint8_t> frame = {0x02, 0x33, 0x00, 0x01};
    {
        // Makes the first allocation inside the inner block fail. The scope ends with the block,
        // so the checks after it run with allocation working again.
        auto failure = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(session.Decompress(frame), ErrOutOfMemory);
    }
    host::StopFrameCompletionLog();
    // A frame that fails this early reports no completion, yet its progress calls still come as a
    // start and end pair.
    EXPECT_TRUE(host::TakeFrameCompletionLog().empty());
    EXPECT_EQ(progress.messages, (std::vector<int16_t>{kProgressStart, kProgressEnd}));
    EXPECT_EQ(picture.Row(1)[0], 0);
}

// ---- The white pre-fill ----------------------------------------------------------------

TEST_F(Prefill, RunLengthImagesDrawnThroughProceduresStartWhite) {
    // White stands at entries 2 and 3, and the expected fill is 2, so the first match is the one
    // used. Entry 0 is black, which lets an untouched picture of zeros be told from a filled one.
    const std::vector<RGBColorRecord> palette = {{0, 0, 0}, {0xFFFF, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFF}};
    struct Case {
        const char* what;
        int compression;   // -1: no 'bmp ' extension
        bool dataLoad, progress;
        uint8_t expected;
    };
    // The fill needs both a run-length compression given by the extension and at least one of the
    // two procedures. Each of the last three cases lacks one of these conditions and leaves the
    // picture at zero.
    const Case cases[] = {
        {"with a data-load procedure", 1, true, false, 2},
        {"with a progress procedure", 1, false, true, 2},
        {"from memory without procedures", 1, false, false, 0},
        {"without the compression extension", -1, true, true, 0},
        {"uncompressed", 0, true, true, 0},
    };
    for (const Case& c : cases) {
        CodecSession session;
        DescriptionFields fields = Rle8Fields();
        fields.compression = c.compression;
        fields.palette = palette;
        Picture picture(4, 2, 8);
        // End of bitmap at once (or, uncompressed, zero pixels).
        std::vector<uint8_t> frame = c.compression == 0 ? std::vector<uint8_t>(8, 0) : std::vector<uint8_t>{0x00, 0x01};
        ArrivingData arriving(frame);
        arriving.buffer = frame;
        ProgressLog progress;
        ASSERT_EQ(session.Prepare(fields, picture), noErr);
        if (c.dataLoad) session.Request().dataLoadProcRecord = arriving.Record();
        if (c.progress) session.Request().progressProcRecord = progress.Record();
        ASSERT_EQ(session.Decompress(arriving.buffer), noErr) << c.what;
        // The frame draws nothing, or just zeros, so a value of 2 in the eight pixels can come
        // only from the fill.
        EXPECT_EQ(picture.Copy(), std::vector<uint8_t>(8, c.expected)) << c.what;
    }
}

TEST_F(Prefill, FourBitRowsAreWhiteInBothNibblesAndOnlyInTheImage) {
    CodecSession session;
    DescriptionFields fields = Rle4Fields(4, 2);
    fields.palette = {{0, 0, 0}, {0, 0, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFF}};
    Picture picture(8, 3, 4);   // rows of 4 bytes; the image covers 2 of them in 2 rows
    // A background that is neither the white index 2 nor zero, so bytes the fill must not touch
    // can be recognised.
    picture.Fill(0x44);
    ProgressLog progress;
    ASSERT_EQ(session.Prepare(fields, picture), noErr);
    // The order is top, left, bottom, right. Three pixels of 4 bits need one and a half bytes, and
    // the fill covers two whole bytes: 0x22 holds the white index 2 in both nibbles.
    session.Request().destinationRect = {0, 0, 2, 3};
    session.Request().progressProcRecord = progress.Record();
    ASSERT_EQ(session.Decompress(std::vector<uint8_t>{0x00, 0x01}), noErr);
    EXPECT_EQ(picture.RowBytes(0, 4), (std::vector<uint8_t>{0x22, 0x22, 0x44, 0x44}));
    EXPECT_EQ(picture.RowBytes(1, 4), (std::vector<uint8_t>{0x22, 0x22, 0x44, 0x44}));
    EXPECT_EQ(picture.RowBytes(2, 4), (std::vector<uint8_t>{0x44, 0x44, 0x44, 0x44}));
}

// ---- Progress, completion, the request's data -----------------------------------------

TEST_F(Reporting, ProgressBracketsTheFrameAndCompletionGetsItsResult) {
    // The second frame starts with a run of nine pixels, too long for a picture four pixels wide.
    // Its result is not fixed here: the test asks that the completion carry whatever Decompress
    // returned.
    for (const std::vector<uint8_t>& frame : {std::vector<uint8_t>{0x02, 0x33, 0x00, 0x01},
                                              std::vector<uint8_t>{0x09, 0x33, 0x00, 0x01}}) {
        CodecSession session;
        Picture picture(4, 2, 8);
        ProgressLog progress;
        ASSERT_EQ(session.Prepare(Rle8Fields(), picture), noErr);
        session.Request().sequence = 77;
        session.Request().progressProcRecord = progress.Record();
        host::StartFrameCompletionLog();
        const ComponentResult r = session.Decompress(frame);
        host::StopFrameCompletionLog();
        const auto log = host::TakeFrameCompletionLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].sequence, 77u);
        EXPECT_EQ(log[0].result, r);
        EXPECT_EQ(log[0].flags, 3);
        EXPECT_EQ(progress.messages, (std::vector<int16_t>{kProgressStart, kProgressEnd}));
        // Decoding moves through the data, but the request must end with its pointer at the start
        // of the frame again.
        EXPECT_EQ(session.Request().data, frame.data());
    }
}

// ---- The destination ---------------------------------------------------------------------

TEST_F(Destination, ImagesTallerThanTheDestinationStopAtItsLastRow) {
    struct Case {
        const char* what;
        DescriptionFields fields;
        std::vector<uint8_t> frame;
    };
    DescriptionFields rows;
    rows.width = 4;
    rows.height = 3;
    rows.compression = 0;
    DescriptionFields topDown = rows;
    // The first data row is now the top one, so the row that does not fit comes last instead of
    // first.
    topDown.bottomUp = 0;
    const Case cases[] = {
        {"bottom-up rows", rows, std::vector<uint8_t>(12, 0x11)},
        {"top-down rows", topDown, std::vector<uint8_t>(12, 0x11)},
        {"runs", Rle8Fields(4, 3), {0x04, 0x11, 0x00, 0x00, 0x04, 0x11, 0x00, 0x00, 0x04, 0x11, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        CodecSession session;
        Picture picture(4, 2, 8);   // a row short
        ASSERT_EQ(session.Prepare(c.fields, picture), noErr);
        // The rectangle begins inside the picture and ends one row below it. Unlike rows that are
        // too wide, rows that are missing below are an error.
        session.Request().destinationRect = {0, 0, 3, 4};
        EXPECT_EQ(session.Decompress(c.frame), ErrCodecBadData) << c.what;
        EXPECT_TRUE(picture.GuardsIntact()) << c.what;
    }
}

TEST_F(Destination, RowsAreCutAtTheDestinationsRightEdge) {
    struct Case {
        const char* what;
        int depth;
        int left;   // of the destination rectangle
    };
    // With left at 4 and a picture 6 pixels wide, two of the image's four pixels fit and the rest
    // are dropped without an error. In the 1-bit case the rows are padded to 32 bits, far more
    // than the four pixels across the destination.
    const Case cases[] = {{"8 bits", 8, 4}, {"16 bits", 16, 4}, {"32 bits", 32, 5}, {"24 bits", 24, 5}, {"1 bit", 1, 0}};
    for (const Case& c : cases) {
        CodecSession session;
        DescriptionFields fields;
        fields.width = 4;
        fields.height = 2;
        fields.depth = c.depth;
        fields.compression = 0;
        const int outBits = c.depth == 24 ? 32 : c.depth;
        // Two pixels of room right of the rectangle's left edge, and rows
        // with no padding; for 1 bit, a destination narrower than the
        // image's padded rows.
        const int width = c.depth == 1 ? 4 : c.left + 2;
        Picture picture(width, 2, outBits);
        // The frame is all zeros, so a pixel written left of the rectangle would replace 0x5A and
        // show up.
        picture.Fill(0x5A);
        ASSERT_EQ(session.Prepare(fields, picture), noErr);
        session.Request().destinationRect = {0, int16_t(c.left), 2, int16_t(c.left + 4)};
        // More than any case needs: the largest, 32 bits, takes 4 * 4 * 2 = 32 bytes. An error
        // could therefore not come from missing data.
        const std::vector<uint8_t> frame(64, 0);
        EXPECT_EQ(session.Decompress(frame), noErr) << c.what;
        EXPECT_TRUE(picture.GuardsIntact()) << c.what;
        // The left part of every row is untouched.
        const size_t leftBytes = size_t(c.left * outBits / 8);
        // For 24 bits the untouched part is 5 pixels of 32 bits, 20 bytes; for 1 bit it is empty
        // and the comparison holds trivially.
        for (int y = 0; y < 2; ++y) {
            EXPECT_EQ(picture.RowBytes(y, leftBytes), std::vector<uint8_t>(leftBytes, 0x5A)) << c.what;
        }
    }
}

TEST_F(Destination, RunsAreCutAtTheDestinationsRightEdge) {
    CodecSession session;
    Picture picture(6, 2, 8);
    ASSERT_EQ(session.Prepare(Rle8Fields(4, 2), picture), noErr);
    // Columns 3 to 7 of a picture 6 wide. Runs are stricter than uncompressed rows here: a run
    // that crosses the right edge is bad data instead of being shortened.
    session.Request().destinationRect = {0, 3, 2, 7};
    // Three pixels fit right of x 3, four do not.
    EXPECT_EQ(session.Decompress(std::vector<uint8_t>{0x03, 0x11, 0x00, 0x01}), noErr);
    EXPECT_EQ(session.Decompress(std::vector<uint8_t>{0x04, 0x11, 0x00, 0x01}), ErrCodecBadData);
    EXPECT_TRUE(picture.GuardsIntact());
    EXPECT_EQ(picture.Row(0)[0], 0);
}

TEST_F(Destination, AnotherPixelSizeOrNoPixelsIsRefused) {
    CodecSession session;
    Picture picture(4, 2, 16);
    DescriptionFields fields;
    fields.compression = 0;
    ASSERT_EQ(session.Prepare(fields, picture), noErr);
    EXPECT_EQ(session.Decompress(std::vector<uint8_t>(8, 0)), ErrCodecUnsupportedDestination);
    session.Request().destination.baseAddress = nullptr;
    // The pixel size is still the wrong one, so this answer also shows that the missing base
    // address is noticed before the pixel size.
    EXPECT_EQ(session.Decompress(std::vector<uint8_t>(8, 0)), ErrBadParameter);
    EXPECT_TRUE(picture.GuardsIntact());
}

TEST_F(Destination, ARectangleOutsideTheBoundsIsRefused) {
    // In turn: above the top, left of the left edge, starting at the first row below, and starting
    // at the first column to the right. The corner itself lies outside in each case, so nothing is
    // drawn, not even the part that would overlap.
    for (RectRecord rect : {RectRecord{-1, 0, 1, 4}, RectRecord{0, -1, 2, 3}, RectRecord{2, 0, 4, 4},
                            RectRecord{0, 4, 2, 8}}) {
        CodecSession session;
        Picture picture(4, 2, 8);
        DescriptionFields fields;
        fields.compression = 0;
        ASSERT_EQ(session.Prepare(fields, picture), noErr);
        session.Request().destinationRect = rect;
        EXPECT_EQ(session.Decompress(std::vector<uint8_t>(8, 1)), ErrCodecBadData);
        EXPECT_TRUE(picture.GuardsIntact());
        EXPECT_EQ(picture.Copy(), std::vector<uint8_t>(8, 0));
    }
}

// ---- Frames cut short at every byte ---------------------------------------------------------

TEST_F(Truncation, EveryShortFrameIsBadDataAndStaysInsideItsBuffers) {
    // Rle8Picture needs somewhere to put the expected bytes; this test does not look at them.
    std::vector<uint8_t> drawn;
    struct Case {
        const char* what;
        DescriptionFields fields;
        int pixelSize;
        std::vector<uint8_t> frame;
    };
    // Three pixels of 3 bytes are padded to 12, so three rows take the 36 bytes of the frame
    // below.
    DescriptionFields rows24;
    rows24.width = 3;
    rows24.height = 3;
    rows24.depth = 24;
    rows24.compression = 0;
    // The copy keeps the 3 x 3 size: 6 bytes a row, padded to 8, make 24 in the frame.
    DescriptionFields rows16 = rows24;
    rows16.depth = 16;
    rows16.compression = 3;
    rows16.masks = {0xF800, 0x07E0, 0x001F, 0};
    // The RLE4 frame passes through each kind of code: a run of three, a move by one pixel, the
    // end of a row, five literal pixels in three bytes with a padding byte, and the end of the
    // bitmap. Cutting it at each length therefore stops inside each of them.
    const Case cases[] = {
        {"RLE8", Rle8Fields(5, 4), 8, Rle8Picture(5, 4, &drawn)},
        {"RLE4", Rle4Fields(5, 2), 4, {0x03, 0x12, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x00, 0x01}},
        {"24-bit rows", rows24, 32, std::vector<uint8_t>(36, 0x42)},
        {"16-bit rows", rows16, 16, std::vector<uint8_t>(24, 0x42)},
    };
    for (const Case& c : cases) {
        // Length 0 is left out because a count of 0 means that no count is given. The longest cut
        // lacks a single byte: in RLE8 the pixels are then complete and just the end marker is
        // broken, which must still be an error.
        for (size_t length = 1; length < c.frame.size(); ++length) {
            CodecSession session;
            Picture picture(c.fields.width, c.fields.height, c.pixelSize);
            ASSERT_EQ(session.Prepare(c.fields, picture), noErr);
            // The cut frame in a block of exactly its size.
            std::vector<uint8_t> cut(c.frame.begin(), c.frame.begin() + std::ptrdiff_t(length));
            EXPECT_EQ(session.Decompress(cut), ErrCodecBadData) << c.what << " cut at " << length;
            EXPECT_TRUE(picture.GuardsIntact()) << c.what;
            // The same through a data-load procedure.
            ArrivingData arriving(cut);
            // The same session decodes the frame again, so a failed decode must leave it usable.
            session.Request().dataLoadProcRecord = arriving.Record();
            EXPECT_EQ(session.Decompress(arriving.buffer), ErrCodecBadData) << c.what << " cut at " << length;
            EXPECT_TRUE(picture.GuardsIntact()) << c.what;
        }
    }
}

}  // namespace
}  // namespace bmptest
