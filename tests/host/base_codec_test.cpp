// The base image decompressor driving a band codec: its own requests, the
// negotiation of the destination, bands and their records, change flags,
// the per-band record, data-load, progress and completion procedures, and
// errors ending a frame. Padding, doubling and the scratch map are in
// base_codec_scratch_test.cpp.
#include "tests/host/base_codec_test_codec.h"

namespace base_codec_test {
namespace {

constexpr ComponentResult kUnsupported = ErrCodecUnsupportedDestination;

// ---- The component itself -----------------------------------------------------------

int BaseRegistrations() {
    // The count runs over the whole component list and matches type and subtype together. The
    // comparison adds 0 or 1 for each component, so a second registration of the base would give 2
    // rather than pass unnoticed.
    int n = 0;
    for (Component c : host::RegisteredComponents()) {
        const auto& d = host::RegistrationOf(c)->description;
        n += d.componentType == host::kBaseCodecType && d.componentSubType == host::kBaseCodecSubType;
    }
    return n;
}

TEST(BaseComponent, RegistersOnce) {
    host::RegisterStandInComponents();
    host::RegisterStandInComponents();
    host::RegisterBaseCodec();
    EXPECT_EQ(BaseRegistrations(), 1);
}

TEST(BaseComponent, AnswersItsOwnRequestsAndRefusesTheRest) {
    host::RegisterStandInComponents();
    // Taken after registration and before the open, so that it covers just what the instance
    // allocates. The same count after the close shows that opening, answering and refusing
    // requests left no pointer behind.
    const int pointers = host::LivePointerCount();
    ComponentInstance base = ComponentInstance::None;
    ASSERT_EQ(ComponentOpenDefaultOut(host::kBaseCodecType, host::kBaseCodecSubType, &base), 0);
    EXPECT_EQ(static_cast<uint32_t>(ComponentGetVersion(base)), host::kBaseCodecVersion);
    for (int16_t selector : {-1, -2, -3, -4, -6, 5, 6, 7}) EXPECT_EQ(ComponentCanDo(base, selector), 1) << selector;
    // These selectors must be denied by the can-do answer, and several of them are sent for real
    // below. The two answers have to agree, because a caller may ask first or simply send the
    // request and look for the unimplemented error.
    for (int16_t selector : {-7, -5, 0, 4, 8, 14, 25, 52, 53, 0x200, 0x206, 0x207, 0x20E}) {
        EXPECT_EQ(ComponentCanDo(base, selector), 0) << selector;
    }
    EXPECT_EQ(CodecStatus(base, 0x1234), 0);
    // What band codecs pass on to their base and no codec of ours needs.
    for (int16_t selector : {0, 14, 25, 52, 53, 0x200, 0x207, 0x20E, 0x300}) {
        EXPECT_EQ(ComponentSendRequest(base, selector, uintptr_t{0}), ErrUnimplementedSelector) << selector;
    }
    EXPECT_EQ(ComponentClose(base), 0);
    EXPECT_EQ(host::LivePointerCount(), pointers);
}

// With no target the base asks itself for the band requests, which it
// does not answer.
TEST(BaseComponent, WithoutATargetNothingIsDrawn) {
    host::RegisterStandInComponents();
    ComponentInstance base = ComponentInstance::None;
    ASSERT_EQ(ComponentOpenDefaultOut(host::kBaseCodecType, host::kBaseCodecSubType, &base), 0);
    ImageFormatHandle d = MakeDescription(2, 2);
    TestDestination dest({0, 0, 2, 2}, 32);
    std::vector<uint8_t> data = FrameData(1, CountingLines(2));
    DecompressRequestRecord r{};
    r.imageDescription = d;
    r.data = data.data();
    r.stopLine = 2;
    r.destination = dest.Map();
    r.destinationRect = {0, 0, 2, 2};
    EXPECT_EQ(ComponentSendRequest(base, CodecRequestPrepareDecompress, &r), ErrUnimplementedSelector);
    EXPECT_EQ(ComponentSendRequest(base, CodecRequestDecompressBand, &r), ErrUnimplementedSelector);
    // Both requests got as far as the base asking for band work, so the destination is checked as
    // well as the results. The guards catch writes outside the pixels, and pixel (0, 0) must still
    // have the value the destination was created with.
    EXPECT_TRUE(dest.GuardsIntact());
    EXPECT_EQ(dest.Pixel(0, 0), dest.PristinePixel(0, 0));
    ComponentClose(base);
    HandleFree(d);
}

// The codec's answers reach the base through the codec's forwarding.
using BaseThroughCodec = BaseCodecFixture;

TEST_F(BaseThroughCodec, StatusAndCanDoPassThroughToTheBase) {
    OpenCodec();
    EXPECT_EQ(CodecStatus(codec_, 5), 0);
    EXPECT_EQ(ComponentCanDo(codec_, CodecRequestPrepareDecompress), 1);   // the base's
    EXPECT_EQ(ComponentCanDo(codec_, CodecRequestBeginBand), 1);          // the codec's own
    // The codec passes this selector on and the base refuses it, so the refusal must come back
    // through the codec unchanged.
    EXPECT_EQ(ComponentSendRequest(codec_, CodecRequest52, uintptr_t{0}), ErrUnimplementedSelector);
}

// ---- Negotiation -------------------------------------------------------------------------

struct NegotiationCase {
    // Becomes part of the gtest test name, so it must be unique in the table and contain letters
    // and digits without spaces.
    const char* name;
    // The list the codec offers, read up to the first zero. With {8, 0, 32} the 32 lies behind the
    // zero and does not count, so a 32-bit destination is refused.
    std::vector<PixelFormat> formats;
    // A second way to accept a destination, tried beside the list. Zero names no size, so an empty
    // list together with 0 accepts nothing.
    int16_t wantedPixelSize;
    // Zero means that the format is the pixel size itself: 0 with a pixel size of 16 is matched as
    // 16.
    PixelFormat destinationFormat;
    int destinationPixelSize;
    ComponentResult expected;
};

class BaseNegotiation : public BaseCodecFixture, public ::testing::WithParamInterface<NegotiationCase> {};

// The same request is prepared and then decompressed, and both must give the expected result. An
// accepted destination is drawn from the one preparation, while a refused one is negotiated again
// at the frame because no successful preparation is there to reuse.
TEST_P(BaseNegotiation, DestinationAgainstWhatTheCodecNamed) {
    const NegotiationCase& c = GetParam();
    g_config.formats = c.formats;
    g_config.wantedPixelSize = c.wantedPixelSize;
    OpenCodec();
    TestDestination dest({0, 0, 4, 4}, c.destinationPixelSize, c.destinationFormat);
    const std::vector<uint8_t> lines = CountingLines(4);
    const std::vector<uint8_t> data = FrameData(9, lines);
    DecompressRequestRecord r = Request(Description(4, 4), data, dest.Map(), {0, 0, 4, 4}, kChangeNewSequence);
    // Started before the prepare, so that a refused case shows both attempts to prepare the bands,
    // one from each call.
    host::StartRequestLog();
    EXPECT_EQ(Prepare(&r), c.expected);
    EXPECT_EQ(Decompress(&r), c.expected);
    const std::vector<int16_t> requests = BandRequests(host::TakeRequestLog());
    if (c.expected == noErr) {
        ExpectDrawn(dest, {0, 0, 4, 4}, 1, 9, lines);
        // One setup for the two calls: Decompress used what Prepare had already arranged.
        EXPECT_EQ(g_log.setups, 1);
        return;
    }
    // Refused: prepare bands was asked (again for the frame), nothing else.
    EXPECT_EQ(requests, (std::vector<int16_t>{CodecRequestPrepareBands, CodecRequestPrepareBands}));
    EXPECT_EQ(g_log.setups, 0);
    // The empty rectangle stands for no drawn area, so the whole destination must be untouched.
    ExpectDrawn(dest, {0, 0, 0, 0}, 1, 9, lines);
}

const PixelFormat kBGRA = kPixelFormatBGRA;
const PixelFormat kL555 = kPixelFormatL555;

// A plain size and a four-character format are different names even at equal depth: the list {16}
// does not accept L555, and neither does a wanted size of 16. A wanted 40 accepts an 8-bit
// destination. In WantedSizeBesideTheList the list fails but the wanted 32 matches, which shows
// that one of the two is enough.
INSTANTIATE_TEST_SUITE_P(
    BaseCases, BaseNegotiation,
    ::testing::Values(NegotiationCase{"ListNamesTheFormat", {32, kBGRA}, 0, kBGRA, 32, noErr},
                      NegotiationCase{"FormatZeroIsItsPixelSize", {16, kL555}, 0, 0, 16, noErr},
                      NegotiationCase{"ListLacksThePixelSize", {kBGRA}, 0, 0, 32, kUnsupported},
                      NegotiationCase{"SameSizeOtherLayout", {16}, 0, kL555, 16, kUnsupported},
                      NegotiationCase{"WantedSizeMatches", {}, 16, 0, 16, noErr},
                      NegotiationCase{"WantedSizeIsNoFourCharacterFormat", {}, 16, kL555, 16, kUnsupported},
                      NegotiationCase{"GreyWantedIntoIndexed", {}, 40, 0, 8, noErr},
                      NegotiationCase{"WantedSizeBesideTheList", {kPixelFormatYUVS}, 32, 0, 32, noErr},
                      NegotiationCase{"NeitherListNorWanted", {kPixelFormatYUVS}, 32, kBGRA, 32, kUnsupported},
                      NegotiationCase{"NothingNamed", {}, 0, 0, 32, kUnsupported},
                      NegotiationCase{"ListEndsAtZero", {8, 0, 32}, 0, 0, 32, kUnsupported}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Bands -------------------------------------------------------------------------------

using BaseBands = BaseCodecFixture;

TEST_F(BaseBands, OneBandCoversTheFrameAtTheRectangle) {
    OpenCodec();
    TestDestination dest({10, 20, 30, 40}, 32);
    // Rectangles are top, left, bottom, right, so this one is 7 lines by 5 pixels, the size of the
    // image. The destination's bounds start at (10, 20) instead of zero; the first pixel therefore
    // lies 2 rows down and 3 pixels in, and code that ignored the origin would give another
    // address.
    const RectRecord rect{12, 23, 19, 28};
    const std::vector<uint8_t> lines = CountingLines(7);
    const std::vector<uint8_t> data = FrameData(3, lines);
    DecompressRequestRecord r = Request(Description(5, 7), data, dest.Map(), rect, kChangeNewSequence);
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ASSERT_EQ(g_log.bands.size(), 1u);
    const SeenBand& b = g_log.bands[0];
    EXPECT_EQ(b.startLine, 0);
    EXPECT_EQ(b.stopLine, 7);
    EXPECT_EQ(b.baseAddress, dest.Address(23, 12));
    EXPECT_EQ(b.rowBytes, dest.Map().rowBytes);
    // The codec gets the data from its very first byte. The 4 bytes ahead of the line values are
    // for the codec to consume, not the base.
    EXPECT_EQ(b.cursorAtBegin, data.data());
    // Nothing to pad, inside the destination: drawn in place.
    EXPECT_EQ(b.destination.baseAddress, dest.Map().baseAddress);
    // A format field of 0 reaches the codec as the pixel size.
    EXPECT_EQ(g_log.lastPrepare.destination.pixelFormat, 32u);
    EXPECT_EQ(b.destination.pixelFormat, 32u);
    // The pixel size is filled in for the codec but not written back, so the caller's request
    // keeps the 0 it was made with.
    EXPECT_EQ(r.destination.pixelFormat, 0u);
    ExpectDrawn(dest, rect, 1, 3, lines);
}

TEST_F(BaseBands, PartOfTheFrameIsOnlyThoseLines) {
    OpenCodec();
    TestDestination dest({0, 0, 8, 3}, 16);
    const std::vector<uint8_t> lines = CountingLines(8);
    std::vector<uint8_t> data = FrameData(3, lines);
    DecompressRequestRecord r = Request(Description(3, 8), data, dest.Map(), {0, 0, 8, 3}, kChangeNewSequence);
    g_config.formats = {16};
    r.startLine = 2;
    r.stopLine = 5;
    // The codec reads the lines from the cursor: give it lines 2-4.
    data.erase(data.begin() + 4, data.begin() + 6);
    r.data = data.data();
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ASSERT_EQ(g_log.bands.size(), 1u);
    EXPECT_EQ(g_log.bands[0].baseAddress, dest.Address(0, 2));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 3; ++x) {
            // The expected value uses the line's number in the image. Row 2 must show lines[2],
            // although that byte is the first one after the 4 leading bytes in the shortened data.
            const uint32_t want = y >= 2 && y < 5 ? PixelValue(3, lines[y], x, 16) : dest.PristinePixel(x, y);
            EXPECT_EQ(dest.Pixel(x, y), want) << x << ", " << y;
        }
    }
}

// The band height is the codec's minimum plus as many whole steps as fit in the forced height, and
// at least the minimum. With minimum 2, step 3 and forced 7 that is 2 + 3 = 5, since 8 would be
// too much, so 10 lines start bands at 0 and 5. A result taller than the frame gives one band.
struct BandCase {
    int16_t minimum;
    int16_t step;
    // In this table 0 forces nothing and the frame is drawn as one band.
    int forced;
    int16_t height;
    // The first line of each expected band, in order. The stop lines are derived from these, so a
    // band that overlaps its neighbour or leaves a gap fails the test.
    std::vector<int32_t> starts;
};

class BaseForcedBands : public BaseCodecFixture, public ::testing::WithParamInterface<BandCase> {};

TEST_P(BaseForcedBands, HeightsHonourTheCodecsMinimumAndStep) {
    const BandCase& c = GetParam();
    g_config.bandMinimum = c.minimum;
    g_config.bandStep = c.step;
    // The forced height lasts as long as this object does, so it must stay alive until the frame
    // has been decompressed.
    host::BaseCodecBandHeightScope forced(c.forced);
    OpenCodec();
    TestDestination dest({0, 0, c.height, 3}, 32);
    const RectRecord rect{0, 0, c.height, 3};
    const std::vector<uint8_t> lines = CountingLines(c.height);
    const std::vector<uint8_t> data = FrameData(5, lines);
    DecompressRequestRecord r = Request(Description(3, c.height), data, dest.Map(), rect, kChangeNewSequence);
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ASSERT_EQ(g_log.bands.size(), c.starts.size());
    for (size_t k = 0; k < c.starts.size(); ++k) {
        const SeenBand& b = g_log.bands[k];
        // A band ends where the next one starts, and the last one ends at the frame height. For
        // starts {0, 4, 8} and 10 lines the stops are 4, 8 and 10, so the last band may be shorter
        // than the others.
        const int32_t stop = k + 1 < c.starts.size() ? c.starts[k + 1] : c.height;
        EXPECT_EQ(b.startLine, c.starts[k]) << k;
        EXPECT_EQ(b.stopLine, stop) << k;
        EXPECT_EQ(b.baseAddress, dest.Address(0, c.starts[k])) << k;
        // One cursor for the frame: each band starts where the last one left it.
        const uint8_t* expectedCursor = k == 0 ? data.data() : data.data() + 4 + c.starts[k];
        EXPECT_EQ(b.cursorAtBegin, expectedCursor) << k;
    }
    ExpectDrawn(dest, rect, 1, 5, lines);
}

INSTANTIATE_TEST_SUITE_P(BaseHeights, BaseForcedBands,
                         ::testing::Values(BandCase{1, 1, 3, 10, {0, 3, 6, 9}},
                                           BandCase{4, 4, 6, 10, {0, 4, 8}},      // rounded down to a step
                                           BandCase{4, 4, 9, 10, {0, 8}},
                                           BandCase{4, 4, 2, 10, {0, 4, 8}},      // raised to the minimum
                                           BandCase{10, 10, 3, 10, {0}},          // a frame is one band
                                           BandCase{2, 3, 7, 10, {0, 5}},         // minimum plus steps
                                           BandCase{1, 0, 3, 4, {0, 1, 2, 3}},    // no step: the minimum
                                           BandCase{1, 1, 50, 10, {0}},
                                           BandCase{1, 1, 0, 10, {0}}));

// ---- Change flags --------------------------------------------------------------------------

using BaseChangeFlags = BaseCodecFixture;

TEST_F(BaseChangeFlags, WhatChangedGoesWithTheFirstBandOnly) {
    host::BaseCodecBandHeightScope forced(2);
    OpenCodec();
    TestDestination dest({0, 0, 6, 2}, 32);
    TestDestination moved({0, 0, 6, 2}, 32);
    const std::vector<uint8_t> lines = CountingLines(6);
    const std::vector<uint8_t> data = FrameData(1, lines);
    // Collects the flags of the bands logged from index `from` on. The log keeps growing from
    // frame to frame, and 6 lines at height 2 make 3 bands, so the second frame starts at index 3
    // and the third at 6. It also checks that begin and end received the same flags as the band
    // record held.
    auto bandFlags = [&](size_t from) {
        std::vector<uint32_t> flags;
        for (size_t i = from; i < g_log.bands.size(); ++i) {
            EXPECT_EQ(g_log.bands[i].beginFlagsArgument, g_log.bands[i].changeFlags);
            EXPECT_EQ(g_log.bands[i].endFlagsArgument, g_log.bands[i].changeFlags);
            flags.push_back(g_log.bands[i].changeFlags);
        }
        return flags;
    };

    // The caller's own first/last-band bits and a stale drawn-mask bit are
    // replaced by the base's; the first frame adds new sequence and destination.
    DecompressRequestRecord r = Request(Description(2, 6), data, dest.Map(), {0, 0, 6, 2},
                                        kChangeFirstBand | kChangeLastBand | kChangeNewSequence |
                                            kChangeDestinationRect | kChangeReportDrawnPixels | 0x1000 |
                                            kChangeDrawnMaskWritten);
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    // These two bits do not describe a change that a single band could consume, so they reach all
    // three bands. The change bits, in contrast, are gone after the first band.
    const uint32_t kept = kChangeReportDrawnPixels | 0x1000;
    EXPECT_EQ(bandFlags(0),
              (std::vector<uint32_t>{kChangeFirstBand | kChangeNewSequence | kChangeDestinationRect |
                                         kChangeDestination | kept,
                                     kept, kept | kChangeLastBand}));

    // The caller sets both the first and last bits for the whole frame, yet the base must still
    // spread them over the right bands. The destination is the same as before, so no destination
    // change may be added this time.
    r.changeFlags = kChangeMatrix | kChangeFirstBand | kChangeLastBand;
    ASSERT_EQ(Decompress(&r), noErr);
    EXPECT_EQ(bandFlags(3), (std::vector<uint32_t>{kChangeFirstBand | kChangeMatrix, 0, kChangeLastBand}));

    // The destination moved and the caller did not say so: the base does.
    r.destination = moved.Map();
    r.changeFlags = 0;
    ASSERT_EQ(Decompress(&r), noErr);
    // The two destinations have the same bounds and depth and differ in their pixels, so the base
    // has to notice the change from the map itself.
    EXPECT_EQ(bandFlags(6), (std::vector<uint32_t>{kChangeFirstBand | kChangeDestination, 0, kChangeLastBand}));
    ExpectDrawn(moved, {0, 0, 6, 2}, 1, 1, lines);
    // Nobody reported drawn pixels.
    EXPECT_EQ(r.changeFlags & kChangeDrawnMaskWritten, 0u);
}

TEST_F(BaseChangeFlags, AnOnlyBandIsFirstAndLast) {
    OpenCodec();
    TestDestination dest({0, 0, 3, 3}, 32);
    const std::vector<uint8_t> data = FrameData(1, CountingLines(3));
    DecompressRequestRecord r = Request(Description(3, 3), data, dest.Map(), {0, 0, 3, 3}, kChangeColorTable);
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ASSERT_EQ(g_log.bands.size(), 1u);
    // The caller reported nothing but the color table. New sequence and destination are added
    // because this is the first frame the instance draws.
    EXPECT_EQ(g_log.bands[0].changeFlags, kChangeFirstBand | kChangeLastBand | kChangeColorTable |
                                              kChangeNewSequence | kChangeDestination);
}

// ---- The per-band record ---------------------------------------------------------------------

using BaseBandRecord = BaseCodecFixture;

TEST_F(BaseBandRecord, AllocatedZeroedOnceAndKeptAcrossFramesAndPrepares) {
    // The 64 bytes beyond the codec's own structure are never written by it. They are examined at
    // the end to prove that the record was handed over zeroed.
    g_config.bandRecordSize = sizeof(TestBandRecord) + 64;
    // Both depths must be offered, or the later move to the 16-bit destination would be refused
    // instead of prepared again.
    g_config.formats = {32, 16};
    OpenCodec();
    TestDestination dest({0, 0, 6, 2}, 32);
    TestDestination other({0, 0, 6, 2}, 16);
    const std::vector<uint8_t> lines = CountingLines(6);
    const std::vector<uint8_t> data = FrameData(1, lines);
    DecompressRequestRecord r = Request(Description(2, 6), data, dest.Map(), {0, 0, 6, 2}, kChangeNewSequence);
    {
        host::BaseCodecBandHeightScope forced(3);
        ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    }
    {
        host::BaseCodecBandHeightScope forced(2);
        ASSERT_EQ(Decompress(&r), noErr);
    }
    // Another destination: prepared again, the record stays.
    r.destination = other.Map();
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    // Two bands at height 3, three at height 2, and one for the last frame, where no height is
    // forced: 2 + 3 + 1 = 6.
    ASSERT_EQ(g_log.bands.size(), 6u);
    void* record = g_log.bands[0].bandRecord;
    ASSERT_NE(record, nullptr);
    for (const SeenBand& b : g_log.bands) EXPECT_EQ(b.bandRecord, record);
    // The second frame reused the first preparation, so only the explicit prepare for the new
    // depth adds to the count. Setup, where the codec asks for its record size, is not repeated,
    // which is why the record can stay the same.
    EXPECT_EQ(g_log.prepares, 2);
    EXPECT_EQ(g_log.setups, 1);
    // What the codec keeps in it survived every frame.
    const auto* kept = static_cast<const TestBandRecord*>(record);
    // The counters live in the record itself: one begin for each of the 6 bands and one frame for
    // each of the 3 decompressions. A record that was cleared or replaced between frames would
    // show smaller numbers.
    EXPECT_EQ(kept->begins, 6u);
    EXPECT_EQ(kept->frames, 3u);
    // The bytes the codec never wrote are still the zeros it was given.
    const auto* tail = static_cast<const uint8_t*>(record) + sizeof(TestBandRecord);
    EXPECT_TRUE(std::all_of(tail, tail + 64, [](uint8_t b) { return b == 0; }));
    ExpectDrawn(other, {0, 0, 6, 2}, 1, 1, lines);
}

// ---- Data-load and progress procedures ----------------------------------------------------------

struct DataLoadLog {
    std::vector<const uint8_t*> cursors;
    std::vector<int32_t> counts;
    // Call indexes start at 0, so the default of -1 matches no call and every load succeeds.
    int failAt = -1;   // call index that fails
};

// The refcon carries the address of the log, which must therefore outlive the decompression. The
// call is recorded before the result is chosen, so a failing call appears in the log too.
OSErr RecordingDataLoad(uint8_t** cursor, int32_t count, uintptr_t refcon) {
    auto* log = reinterpret_cast<DataLoadLog*>(refcon);
    const int index = static_cast<int>(log->cursors.size());
    log->cursors.push_back(*cursor);
    log->counts.push_back(count);
    return index == log->failAt ? -1 : 0;
}

using BaseProcedures = BaseCodecFixture;

TEST_F(BaseProcedures, DataLoadIsTheCallersAndCalledAsTheCodecAsks) {
    g_config.loadEveryLine = true;
    host::BaseCodecBandHeightScope forced(2);
    OpenCodec();
    TestDestination dest({0, 0, 6, 2}, 32);
    const std::vector<uint8_t> lines = CountingLines(6);
    const std::vector<uint8_t> data = FrameData(2, lines);
    DataLoadLog load;
    DecompressRequestRecord r = Request(Description(2, 6), data, dest.Map(), {0, 0, 6, 2}, kChangeNewSequence);
    r.dataLoadProcRecord = {&RecordingDataLoad, reinterpret_cast<uintptr_t>(&load)};
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    // One call for each of the 6 lines. The base adds none of its own at the band boundaries.
    ASSERT_EQ(load.cursors.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(load.cursors[i], data.data() + 4 + i);
        EXPECT_EQ(load.counts[i], 1);
    }
    for (const SeenBand& b : g_log.bands) {
        EXPECT_EQ(b.dataLoad.dataProc, &RecordingDataLoad);
        EXPECT_EQ(b.dataLoad.dataRefcon, reinterpret_cast<uintptr_t>(&load));
    }
    ExpectDrawn(dest, {0, 0, 6, 2}, 1, 2, lines);
}

TEST_F(BaseProcedures, AFailingDataLoadEndsTheFrame) {
    g_config.loadEveryLine = true;
    host::BaseCodecBandHeightScope forced(2);
    OpenCodec();
    TestDestination dest({0, 0, 6, 2}, 32);
    const std::vector<uint8_t> lines = CountingLines(6);
    const std::vector<uint8_t> data = FrameData(2, lines);
    DataLoadLog load;
    load.failAt = 3;   // line 3, in the second band
    DecompressRequestRecord r = Request(Description(2, 6), data, dest.Map(), {0, 0, 6, 2}, kChangeNewSequence);
    r.dataLoadProcRecord = {&RecordingDataLoad, reinterpret_cast<uintptr_t>(&load)};
    ASSERT_EQ(Prepare(&r), noErr);
    // The caller sees the codec's error for a failed load, not the -1 that the procedure itself
    // returned.
    EXPECT_EQ(Decompress(&r), ErrCodecDataProcFailed);
    ASSERT_EQ(g_log.bands.size(), 2u);
    EXPECT_EQ(g_log.bands[1].endResult, ErrCodecDataProcFailed);
    // Drawing stops is still sent once after the failure, so whatever the codec did at drawing
    // starts can be undone.
    EXPECT_EQ(g_log.stops, 1);
    // Lines 0-2 were drawn, the rest was not.
    for (int y = 0; y < 6; ++y) {
        const uint32_t want = y < 3 ? PixelValue(2, lines[y], 1, 32) : dest.PristinePixel(1, y);
        EXPECT_EQ(dest.Pixel(1, y), want) << y;
    }
}

struct ProgressLog {
    std::vector<int16_t> messages;
    std::vector<Fixed> fractions;
    // Counts all messages, including the start message, which is call 0. The default of -1 stops
    // nothing.
    int stopAt = -1;   // call index answered non-zero
};

// Any message can be answered with a request to stop, as the index is compared whatever the
// message is. A non-zero result means stop.
OSErr RecordingProgress(int16_t message, Fixed fraction, uintptr_t refcon) {
    auto* log = reinterpret_cast<ProgressLog*>(refcon);
    const int index = static_cast<int>(log->messages.size());
    log->messages.push_back(message);
    log->fractions.push_back(fraction);
    return index == log->stopAt ? 1 : 0;
}

TEST_F(BaseProcedures, ProgressStartsAndFinishesAroundTheCodecsReports) {
    host::BaseCodecBandHeightScope forced(2);
    OpenCodec();
    TestDestination dest({0, 0, 6, 2}, 32);
    const std::vector<uint8_t> data = FrameData(2, CountingLines(6));
    ProgressLog progress;
    DecompressRequestRecord r = Request(Description(2, 6), data, dest.Map(), {0, 0, 6, 2}, kChangeNewSequence);
    r.progressProcRecord = {&RecordingProgress, reinterpret_cast<uintptr_t>(&progress)};
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    // The start and end messages frame three updates, one for each band of two lines.
    EXPECT_EQ(progress.messages, (std::vector<int16_t>{kProgressStart, kProgressUpdate, kProgressUpdate,
                                                       kProgressUpdate, kProgressEnd}));
    // Entry 0 belongs to the start message, so entry 1 is the update after the first band: 2 of 6
    // lines. Entry 3 follows the third band and must be exactly one.
    EXPECT_EQ(progress.fractions[1], FixedRatio(2, 6));
    EXPECT_EQ(progress.fractions[3], kFixedOne);
    EXPECT_EQ(g_log.bands[0].progress.progressProc, &RecordingProgress);
}

TEST_F(BaseProcedures, StoppingTheProgressEndsTheFrame) {
    host::BaseCodecBandHeightScope forced(2);
    OpenCodec();
    TestDestination dest({0, 0, 6, 2}, 32);
    const std::vector<uint8_t> data = FrameData(2, CountingLines(6));
    ProgressLog progress;
    DecompressRequestRecord r = Request(Description(2, 6), data, dest.Map(), {0, 0, 6, 2}, kChangeNewSequence);
    r.progressProcRecord = {&RecordingProgress, reinterpret_cast<uintptr_t>(&progress)};
    ASSERT_EQ(Prepare(&r), noErr);

    // The codec is told to stop after its second band.
    progress.stopAt = 2;
    EXPECT_EQ(Decompress(&r), ErrCodecAborted);
    EXPECT_EQ(g_log.bands.size(), 2u);
    // The end message is sent although the caller has asked to stop, so a progress display opened
    // at the start message can be closed.
    EXPECT_EQ(progress.messages.back(), kProgressEnd);
    EXPECT_EQ(g_log.stops, 1);

    // Stopped before it started: nothing reaches the codec.
    progress = {};
    // Must come after the reset, which puts the index back to -1. The object keeps its address, so
    // the refcon already stored in the request still points to the right log.
    progress.stopAt = 0;
    host::StartRequestLog();
    EXPECT_EQ(Decompress(&r), ErrCodecAborted);
    EXPECT_TRUE(BandRequests(host::TakeRequestLog()).empty());
    EXPECT_EQ(progress.messages, (std::vector<int16_t>{kProgressStart, kProgressEnd}));
}

struct CompletionLog {
    int calls = 0;
    // Starts at 1, so a result of 0 can only have been written by the completion call.
    OSErr result = 1;
    int16_t flags = 0;
};

void RecordingCompletion(OSErr result, int16_t flags, uintptr_t refcon) {
    auto* log = reinterpret_cast<CompletionLog*>(refcon);
    ++log->calls;
    log->result = result;
    log->flags = flags;
}

TEST_F(BaseProcedures, EveryFrameIsReportedDoneOnceWithItsResult) {
    OpenCodec();
    TestDestination dest({0, 0, 2, 2}, 32);
    const std::vector<uint8_t> data = FrameData(2, CountingLines(2));
    CompletionLog done;
    DecompressRequestRecord r = Request(Description(2, 2), data, dest.Map(), {0, 0, 2, 2}, kChangeNewSequence);
    r.completionProcRecord = {&RecordingCompletion, reinterpret_cast<uintptr_t>(&done)};
    ASSERT_EQ(Prepare(&r), noErr);
    // Preparing is not a frame, so it must not report completion.
    EXPECT_EQ(done.calls, 0);
    ASSERT_EQ(Decompress(&r), noErr);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.result, 0);
    EXPECT_EQ(done.flags, 3);

    // The codec counts bands over all frames. The first frame was a single band, number 0, so
    // number 1 is the only band of the next frame.
    g_config.failDrawAtBand = 1;
    g_config.drawError = ErrCodecBadData;
    EXPECT_EQ(Decompress(&r), ErrCodecBadData);
    EXPECT_EQ(done.calls, 2);
    // The completion procedure receives the same error that the caller gets back from Decompress.
    EXPECT_EQ(done.result, ErrCodecBadData);

    // A frame refused before any band is reported too.
    r.startLine = 5;
    EXPECT_EQ(Decompress(&r), ErrBadParameter);
    EXPECT_EQ(done.calls, 3);
    EXPECT_EQ(done.result, ErrBadParameter);
}

// ---- Request order and errors -------------------------------------------------------------------------

using BaseRequestOrder = BaseCodecFixture;

constexpr int16_t kPrep = CodecRequestPrepareBands, kSetup = CodecRequestBandSetup,
                  kBegin = CodecRequestBeginBand, kDraw = CodecRequestDrawBand, kEnd = CodecRequestEndBand,
                  kStarts = CodecRequestDrawingStarts, kStops = CodecRequestDrawingStops;

TEST_F(BaseRequestOrder, PrepareOnceThenBandsBracketedByDrawingStartsAndStops) {
    // Two bands of three lines, enough to show that begin, draw and end repeat for each band while
    // drawing starts and stops are sent once around them all.
    host::BaseCodecBandHeightScope forced(3);
    OpenCodec();
    TestDestination dest({0, 0, 6, 2}, 32);
    const std::vector<uint8_t> data = FrameData(2, CountingLines(6));
    DecompressRequestRecord r = Request(Description(2, 6), data, dest.Map(), {0, 0, 6, 2}, kChangeNewSequence);
    host::StartRequestLog();
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    EXPECT_EQ(BandRequests(host::TakeRequestLog()),
              (std::vector<int16_t>{kPrep, kSetup, kStarts, kBegin, kDraw, kEnd, kBegin, kDraw, kEnd, kStops}));
    host::StartRequestLog();
    // A second frame with the same destination goes straight to drawing starts, with neither a
    // prepare nor a setup in front of it.
    ASSERT_EQ(Decompress(&r), noErr);
    EXPECT_EQ(BandRequests(host::TakeRequestLog()),
              (std::vector<int16_t>{kStarts, kBegin, kDraw, kEnd, kBegin, kDraw, kEnd, kStops}));
    // Prepared again: prepare bands, but band setup only ever once.
    host::StartRequestLog();
    ASSERT_EQ(Prepare(&r), noErr);
    EXPECT_EQ(BandRequests(host::TakeRequestLog()), (std::vector<int16_t>{kPrep}));
    EXPECT_EQ(g_log.prepares, 2);
}

TEST_F(BaseRequestOrder, DecompressWithoutPrepareOrWithANewFormatPreparesFirst) {
    g_config.formats = {32, 16};
    OpenCodec();
    TestDestination dest({0, 0, 3, 2}, 32);
    TestDestination other({0, 0, 3, 2}, 16);
    // An 8-bit destination, which is not among the formats offered above.
    TestDestination refused({0, 0, 3, 2}, 8);
    const std::vector<uint8_t> lines = CountingLines(3);
    const std::vector<uint8_t> data = FrameData(2, lines);
    DecompressRequestRecord r = Request(Description(2, 3), data, dest.Map(), {0, 0, 3, 2}, kChangeNewSequence);
    host::StartRequestLog();
    ASSERT_EQ(Decompress(&r), noErr);
    EXPECT_EQ(BandRequests(host::TakeRequestLog()),
              (std::vector<int16_t>{kPrep, kSetup, kStarts, kBegin, kDraw, kEnd, kStops}));
    // Same format, new pixels: no prepare.
    ASSERT_EQ(Decompress(&r), noErr);
    // Two frames have been drawn, but just the first had to prepare. The destination's format
    // decides this, not the fact that a new frame was requested.
    EXPECT_EQ(g_log.prepares, 1);
    // New pixel size: prepared for it before the frame.
    r.destination = other.Map();
    host::StartRequestLog();
    ASSERT_EQ(Decompress(&r), noErr);
    // The new depth brings a prepare but no setup: the per-band record from the first preparation
    // is still in use.
    EXPECT_EQ(BandRequests(host::TakeRequestLog()),
              (std::vector<int16_t>{kPrep, kStarts, kBegin, kDraw, kEnd, kStops}));
    ExpectDrawn(other, {0, 0, 3, 2}, 1, 2, lines);
    // A format the codec does not draw is refused at the frame.
    r.destination = refused.Map();
    // The refusal comes from the negotiation that the frame starts for the changed depth, so the
    // caller learns of it without having called Prepare.
    EXPECT_EQ(Decompress(&r), ErrCodecUnsupportedDestination);
    ExpectDrawn(refused, {0, 0, 0, 0}, 1, 2, lines);
}

struct ErrorCase {
    const char* name;
    // Band index at which begin fails; -1 means that it does not. Exactly one of the two indexes
    // is set in each case, so the error can come from one place.
    int failBeginAt;
    int failDrawAt;
    ComponentResult error;
    std::vector<int16_t> requests;
};

class BaseCodecErrors : public BaseCodecFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(BaseCodecErrors, EndTheFrameWithTheCodecsErrorAndStillStopDrawing) {
    const ErrorCase& c = GetParam();
    g_config.failBeginAtBand = c.failBeginAt;
    g_config.failDrawAtBand = c.failDrawAt;
    // Both get the same error because the indexes above already decide which of the two requests
    // fails.
    g_config.beginError = g_config.drawError = c.error;
    host::BaseCodecBandHeightScope forced(2);
    OpenCodec();
    TestDestination dest({0, 0, 6, 2}, 32);
    const std::vector<uint8_t> data = FrameData(2, CountingLines(6));
    DecompressRequestRecord r = Request(Description(2, 6), data, dest.Map(), {0, 0, 6, 2}, kChangeNewSequence);
    ASSERT_EQ(Prepare(&r), noErr);
    // Started after the prepare, so the expected lists begin with drawing starts.
    host::StartRequestLog();
    EXPECT_EQ(Decompress(&r), c.error);
    EXPECT_EQ(BandRequests(host::TakeRequestLog()), c.requests);
    // No band may follow the failed one, so it is the last in the log.
    const SeenBand& failed = g_log.bands.back();
    // End band is sent even for a band whose begin failed, and it is told the error. The codec can
    // therefore release there whatever a partly completed begin had set up.
    EXPECT_EQ(failed.endResult, c.error);
    // A failed begin skips the draw request. A failed draw still counts as drawn here, since the
    // codec was asked to draw and then reported the error.
    EXPECT_EQ(failed.drawn, c.failDrawAt >= 0);
    EXPECT_TRUE(dest.GuardsIntact());
}

// Six lines at height 2 make three bands, so index 2 is the last. Every list closes with an end
// for the failed band and one drawing stops; a begin failure differs from a draw failure by the
// missing draw request.
INSTANTIATE_TEST_SUITE_P(
    BaseCases, BaseCodecErrors,
    ::testing::Values(
        ErrorCase{"BeginFailsFirst", 0, -1, ErrBadParameter, {kStarts, kBegin, kEnd, kStops}},
        ErrorCase{"BeginFailsSecond",
                  1,
                  -1,
                  ErrCodecBadData,
                  {kStarts, kBegin, kDraw, kEnd, kBegin, kEnd, kStops}},
        ErrorCase{"DrawFailsFirst", -1, 0, ErrCodecGeneric, {kStarts, kBegin, kDraw, kEnd, kStops}},
        ErrorCase{"DrawFailsLast",
                  -1,
                  2,
                  ErrCodecUnimplemented,
                  {kStarts, kBegin, kDraw, kEnd, kBegin, kDraw, kEnd, kBegin, kDraw, kEnd, kStops}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The band record's destination and the current destination ----------------------------------------

using BaseBandDestination = BaseCodecFixture;

TEST_F(BaseBandDestination, TakenAgainAtDrawWhenTheCodecAsks) {
    g_config.setTakeAtDraw = true;
    host::BaseCodecBandHeightScope forced(2);
    OpenCodec();
    TestDestination dest({0, 0, 4, 3}, 32);
    const std::vector<uint8_t> lines = CountingLines(4);
    const std::vector<uint8_t> data = FrameData(6, lines);
    DecompressRequestRecord r = Request(Description(3, 4), data, dest.Map(), {0, 0, 4, 3}, kChangeNewSequence);
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    for (const SeenBand& b : g_log.bands) {
        EXPECT_EQ(b.baseAddressAtDraw, b.baseAddress);
        EXPECT_EQ(b.rowBytesAtDraw, b.rowBytes);
    }
    ExpectDrawn(dest, {0, 0, 4, 3}, 1, 6, lines);
}

TEST_F(BaseBandDestination, CurrentDestinationIsTheDrawnMapWhileTheCodecRuns) {
    OpenCodec();
    TestDestination dest({0, 0, 2, 2}, 32);
    const PixelMapRecord before{};
    // Installs a known map as the current destination. The base must replace it while the codec
    // runs and put it back afterwards, which the last check tests by its address.
    host::CurrentDestinationScope outer(&before);
    const std::vector<uint8_t> data = FrameData(6, CountingLines(2));
    DecompressRequestRecord r = Request(Description(2, 2), data, dest.Map(), {0, 0, 2, 2}, kChangeNewSequence);
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ASSERT_NE(g_log.currentDestinationAtPrepare, nullptr);
    // The comparison is by pixel address, so the codec may be shown a record other than the
    // caller's as long as it describes the same pixels.
    EXPECT_EQ(g_log.currentDestinationAtPrepare->baseAddress, dest.Map().baseAddress);
    ASSERT_NE(g_log.bands[0].currentDestinationAtDraw, nullptr);
    EXPECT_EQ(g_log.bands[0].currentDestinationAtDraw->baseAddress, dest.Map().baseAddress);
    EXPECT_EQ(host::CurrentDestination(), &before);
}

// ---- Bad requests and memory ---------------------------------------------------------------------------------

struct BadRequestCase {
    const char* name;
    // Damages one aspect of a copy of a valid request, so the expected error can be traced to that
    // change alone.
    void (*spoil)(DecompressRequestRecord*);
    ComponentResult expected;
};

class BaseBadRequests : public BaseCodecFixture, public ::testing::WithParamInterface<BadRequestCase> {};

TEST_P(BaseBadRequests, AreRefusedBeforeAnyBand) {
    OpenCodec();
    TestDestination dest({0, 0, 4, 4}, 32);
    const std::vector<uint8_t> data = FrameData(6, CountingLines(4));
    DecompressRequestRecord good = Request(Description(4, 4), data, dest.Map(), {0, 0, 4, 4}, kChangeNewSequence);
    // The valid request is prepared first. The refusals below must then come from the checks made
    // for the frame itself, not from a preparation that was missing.
    ASSERT_EQ(Prepare(&good), noErr);
    DecompressRequestRecord r = good;
    GetParam().spoil(&r);
    EXPECT_EQ(Decompress(&r), GetParam().expected);
    EXPECT_TRUE(g_log.bands.empty());
    ExpectDrawn(dest, {0, 0, 0, 0}, 1, 6, CountingLines(4));
}

INSTANTIATE_TEST_SUITE_P(
    BaseCases, BaseBadRequests,
    ::testing::Values(
        BadRequestCase{"NegativeStartLine", [](DecompressRequestRecord* r) { r->startLine = -1; }, ErrBadParameter},
        BadRequestCase{"NoLines", [](DecompressRequestRecord* r) { r->startLine = r->stopLine = 2; }, ErrBadParameter},
        BadRequestCase{"LinesPastTheImage", [](DecompressRequestRecord* r) { r->stopLine = 5; }, ErrBadParameter},
        BadRequestCase{"NoDescription", [](DecompressRequestRecord* r) { r->imageDescription = nullptr; },
                       ErrBadParameter},
        BadRequestCase{"EmptyDestinationRect", [](DecompressRequestRecord* r) { r->destinationRect = {2, 2, 2, 4}; },
                       ErrBadParameter},
        BadRequestCase{"NoPixels", [](DecompressRequestRecord* r) { r->destination.baseAddress = nullptr; },
                       ErrBadParameter},
        BadRequestCase{"ShortRows", [](DecompressRequestRecord* r) { r->destination.rowBytes = 15; },
                       ErrBadParameter},
        BadRequestCase{"FormatOfAnotherSize",
                       [](DecompressRequestRecord* r) { r->destination.pixelFormat = kPixelFormatL565; },
                       ErrBadParameter},
        BadRequestCase{"UnknownPixelSize", [](DecompressRequestRecord* r) { r->destination.pixelSize = 12; },
                       ErrCodecUnsupportedDestination},
        BadRequestCase{"RectangleBeyondCoordinates",
                       [](DecompressRequestRecord* r) { r->destinationRect = {32765, 0, 32767, 4}; },
                       ErrBadParameter}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BaseBadRequests, NullRequestAndDegenerateDescriptions) {
    OpenCodec();
    DecompressRequestRecord* none = nullptr;
    EXPECT_EQ(ComponentSendRequest(codec_, CodecRequestDecompressBand, none), ErrBadParameter);
    EXPECT_EQ(ComponentSendRequest(codec_, CodecRequestPrepareDecompress, none), ErrBadParameter);
    TestDestination dest({0, 0, 4, 4}, 32);
    const std::vector<uint8_t> data = FrameData(6, CountingLines(4));
    DecompressRequestRecord r = Request(Description(0, 4), data, dest.Map(), {0, 0, 4, 4}, kChangeNewSequence);
    // An image without width is reported as bad data, while a handle that cannot hold a
    // description is a bad parameter. The codec must be asked in neither case, as the count at the
    // end shows.
    EXPECT_EQ(Prepare(&r), ErrCodecBadData);
    // A handle too short for a description.
    Handle shortOne = HandleAllocClear(40);
    descriptions_.push_back(shortOne);
    r.imageDescription = shortOne;
    EXPECT_EQ(Prepare(&r), ErrBadParameter);
    EXPECT_EQ(g_log.prepares, 0);
}

using BaseMemory = BaseCodecFixture;

TEST_F(BaseMemory, APerBandRecordThatCannotBeHadFailsThePrepareUntilItCan) {
    OpenCodec();
    TestDestination dest({0, 0, 2, 2}, 32);
    const std::vector<uint8_t> lines = CountingLines(2);
    const std::vector<uint8_t> data = FrameData(6, lines);
    DecompressRequestRecord r = Request(Description(2, 2), data, dest.Map(), {0, 0, 2, 2}, kChangeNewSequence);
    {
        // Covers the prepare alone. The destination, the data and the description are created
        // earlier, so the first allocation to fail is one made while preparing.
        auto failure = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(Prepare(&r), ErrOutOfMemory);
    }
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    // The failed prepare had already asked for setup. Because it ended without a record, the next
    // prepare must ask again instead of taking setup as done.
    EXPECT_EQ(g_log.setups, 2);
    ExpectDrawn(dest, {0, 0, 2, 2}, 1, 6, lines);
}

TEST_F(BaseMemory, ABandRecordTooLargeIsRefused) {
    // The size is 16 bytes below 2^31. The prepare has to fail with the out-of-memory error, the
    // same one a failed allocation gives, so the caller handles both alike.
    g_config.bandRecordSize = 0x7FFFFFF0u;
    OpenCodec();
    TestDestination dest({0, 0, 2, 2}, 32);
    const std::vector<uint8_t> data = FrameData(6, CountingLines(2));
    DecompressRequestRecord r = Request(Description(2, 2), data, dest.Map(), {0, 0, 2, 2}, kChangeNewSequence);
    EXPECT_EQ(Prepare(&r), ErrOutOfMemory);
}

}  // namespace
}  // namespace base_codec_test
