// The compression driver, run with the rectangle-list test codec, and its
// output decoded again through the decompression driver.
#include <memory>

#include "host/codec_driver.h"
#include "host/imaging_hooks.h"
#include "platform/imaging.h"
#include "tests/vmk/driver_fixture.h"

namespace {

using namespace drivertest;

constexpr int kWidth = 8;
constexpr int kHeight = 10;

// Three 32-bit frames: a gradient, then two rows changed, then one more row.
struct Frames {
    Frames() {
        // Green is y * 16, at most 144, so the rows differ; blue is x / 2, so a row is four runs
        // of two equal pixels. The codec stores a run as one rectangle, which the size checks
        // below count on.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) frames[0]->Set(x, y, 0xFF000000u | uint32_t(y * 16) << 8 | uint32_t(x / 2));
        frames[1]->bytes = frames[0]->bytes;
        for (int x = 0; x < kWidth; ++x) {
            // Row 3 becomes one run of 8 pixels and row 7 gets eight different ones: 1 + 8 = 9
            // rectangles in the difference frame.
            frames[1]->Set(x, 3, 0xFFAA0000u);
            frames[1]->Set(x, 7, 0xFF00BB00u + uint32_t(x));
        }
        frames[2]->bytes = frames[1]->bytes;
        frames[2]->Set(5, 9, 0xFF0000CCu);
    }
    // Default member initialisers run before the constructor's body, so the pixel maps exist when
    // the body fills them.
    std::unique_ptr<Pixels> frames[3] = {std::make_unique<Pixels>(kWidth, kHeight, 32),
                                         std::make_unique<Pixels>(kWidth, kHeight, 32),
                                         std::make_unique<Pixels>(kWidth, kHeight, 32)};
    const PixelMapRecord& operator[](int i) const { return frames[i]->map; }
};

// Both qualities are 512, a value the test codec raises to 1024 when asked, so tests can tell a
// requested quality from an adjusted one.
host::CompressOptions Options() {
    host::CompressOptions o;
    o.codecType = testcodec::kType;
    o.depth = 32;
    o.spatialQuality = 512;
    o.temporalQuality = 512;
    return o;
}

using Output = std::vector<host::CompressedFrame>;

// Sources repeat after the third, so a count of 5 compresses frames 0, 1, 2, 0, 1. The first error
// ends the run and is returned: when Begin fails, out keeps what it held, and when a frame fails,
// the entries after it stay as resize left them.
ComponentResult CompressAll(const host::CompressOptions& options, const Frames& frames, Output* out, int count = 3) {
    host::CompressSequence sequence;
    if (ComponentResult r = sequence.Begin(frames[0], options); r != noErr) return r;
    out->resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        if (ComponentResult r = sequence.CompressFrame(frames[i % 3], &(*out)[size_t(i)]); r != noErr) return r;
    }
    return noErr;
}

class CompressDriver : public CodecTest {
protected:
    Frames frames_;
};

TEST_F(CompressDriver, FramesDecodeBackToTheirSources) {
    Output out;
    ASSERT_EQ(CompressAll(Options(), frames_, &out), noErr);
    EXPECT_TRUE(out[0].keyFrame);
    EXPECT_FALSE(out[1].keyFrame);
    EXPECT_FALSE(out[2].keyFrame);
    // A difference frame holds only the rows that changed.
    EXPECT_EQ(out[1].data.size(), testcodec::kHeaderSize + testcodec::kRectSize * (1 + kWidth));
    // Row 9 had runs 0 0 1 1 2 2 3 3; pixel 5 changed splits the third: 5 runs.
    EXPECT_EQ(out[2].data.size(), testcodec::kHeaderSize + testcodec::kRectSize * 5);

    Handle description = nullptr;
    ASSERT_EQ(HandleFromBytes(out[0].description.data(), &description, Size(out[0].description.size())), noErr);
    OwnedHandle owner(description);
    Pixels destination(kWidth, kHeight, 32);
    host::DecompressSequence sequence;
    // The first frame's description opens the sequence for the whole run; the later frames' own
    // descriptions are not needed.
    ASSERT_EQ(sequence.Begin(description, destination.map), noErr);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(sequence.DecompressFrame(out[size_t(i)].data.data(), uint32_t(out[size_t(i)].data.size())), noErr);
        // Frames 1 and 2 carry changed rows only, so they match because the destination still has
        // the rows drawn before. The order of the frames therefore matters.
        EXPECT_EQ(destination.bytes, frames_.frames[i]->bytes);
    }
}

TEST_F(CompressDriver, RequestsOfASequence) {
    Output out;
    ASSERT_EQ(CompressAll(Options(), frames_, &out), noErr);
    // Selector 1 asks for the quality adjustment, 2 for the largest compressed size, 3 comes once
    // more before the frames, and 4 is one band; here a frame is a single band.
    EXPECT_EQ(Selectors(), (std::vector<int16_t>{1, 2, 3, 4, 4, 4}));
    const auto& log = testcodec::Log();
    EXPECT_EQ(log[0].depth, 32);
    EXPECT_TRUE(log[0].temporalPointerGiven);
    EXPECT_EQ(log[1].depth, 32);
    // The largest size assumes no two equal neighbours: one rectangle for each of the 8 * 10
    // pixels, plus the header.
    const uint32_t bufferSize = testcodec::kHeaderSize + testcodec::kRectSize * kWidth * kHeight;
    // Key frame: no previous frame; the others against the frame before.
    EXPECT_EQ(log[3].temporalQuality, 0u);
    EXPECT_FALSE(log[3].previousGiven);
    EXPECT_EQ(log[3].callerFlags, 0);
    EXPECT_EQ(log[3].changeFlags, kChangeFirstBand | kChangeLastBand | kChangeNewSequence);
    for (size_t i = 4; i < 6; ++i) {
        // The codec adjusted the temporal quality to 1024.
        EXPECT_EQ(log[i].temporalQuality, 1024u);
        EXPECT_TRUE(log[i].previousGiven);
        EXPECT_EQ(log[i].callerFlags, kCompressUsePreviousFrame);
        EXPECT_EQ(log[i].changeFlags, kChangeFirstBand | kChangeLastBand);
        // Entries 0 to 2 belong to Begin and entry 3 is frame 0, so entry i is frame i - 3.
        EXPECT_EQ(log[i].frameNumber, i - 3);
    }
    for (size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(log[i].bufferSize, bufferSize);
        EXPECT_FALSE(log[i].flushGiven);
        EXPECT_EQ(log[i].startLine, 0);
        EXPECT_EQ(log[i].stopLine, kHeight);
    }
}

TEST_F(CompressDriver, KeyFrameInterval) {
    struct Case {
        uint32_t interval;
        uint32_t temporal;
        std::vector<bool> keys;
    };
    // An interval n above 0 makes frame i a key frame when i % n is 0: with 3 that is frames 0 and
    // 3. Interval 0 leaves frame 0 as the one key frame.
    const Case cases[] = {
        {0, 512, {true, false, false, false, false}},
        {1, 512, {true, true, true, true, true}},
        {2, 512, {true, false, true, false, true}},
        {3, 512, {true, false, false, true, false}},
        {2, 0, {true, true, true, true, true}},   // no temporal quality: no difference frames
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interval " << c.interval << " temporal " << c.temporal);
        // The log grows across runs; without the reset the bands of earlier cases would be counted
        // in the check of what the codec saw.
        testcodec::Reset();
        host::CompressOptions options = Options();
        options.keyFrameInterval = c.interval;
        options.temporalQuality = c.temporal;
        Output out;
        ASSERT_EQ(CompressAll(options, frames_, &out, 5), noErr);
        std::vector<bool> keys;
        for (const auto& f : out) keys.push_back(f.keyFrame);
        EXPECT_EQ(keys, c.keys);
        // What the codec saw agrees: key frames have no previous frame.
        std::vector<bool> seen;
        for (const auto& s : testcodec::Log())
            if (s.what == CodecRequestCompressBand) seen.push_back(!s.previousGiven && s.temporalQuality == 0);
        EXPECT_EQ(seen, c.keys);
        // The codec's own header says so too.
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].data[2] == 1, c.keys[i]) << i;
    }
}

TEST_F(CompressDriver, FlushedOutputEqualsBufferedOutput) {
    Output buffered, flushed, flushedSmall;
    ASSERT_EQ(CompressAll(Options(), frames_, &buffered), noErr);
    host::CompressOptions options = Options();
    // With a flush procedure the buffer may be smaller than the largest compressed size, because
    // the codec can hand out its output in pieces. The frames must still be the same byte for
    // byte.
    options.throughFlush = true;
    ASSERT_EQ(CompressAll(options, frames_, &flushed), noErr);
    // A buffer of one row's worst case: the codec hands out every row.
    options.bufferSize = testcodec::kRectSize * kWidth;
    testcodec::Reset();
    ASSERT_EQ(CompressAll(options, frames_, &flushedSmall), noErr);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(flushed[i].data, buffered[i].data) << i;
        EXPECT_EQ(flushedSmall[i].data, buffered[i].data) << i;
        // The description includes the data size, so equal descriptions show that the flushed
        // pieces were added up to the same total.
        EXPECT_EQ(flushedSmall[i].description, buffered[i].description) << i;
    }
    for (const auto& s : testcodec::Log()) {
        if (s.what == CodecRequestCompressBand) {
            EXPECT_TRUE(s.flushGiven);
            EXPECT_EQ(s.bufferSize, testcodec::kRectSize * kWidth);
        }
    }
    // A buffer too small even for one row fails through the codec.
    options.bufferSize = testcodec::kRectSize * kWidth - 1;
    EXPECT_EQ(CompressAll(options, frames_, &flushedSmall), ErrCodecDataProcFailed);
}

TEST_F(CompressDriver, BandsRespectTheCodecsMinimumAndStep) {
    testcodec::Config().bandMinimum = 2;
    testcodec::Config().bandStep = 2;
    host::CompressOptions options = Options();
    options.bandLines = 3;   // raised to 4 by the step
    for (bool flush : {false, true}) {
        SCOPED_TRACE(flush);
        // Only the log is cleared, which keeps the band settings made above for both passes.
        testcodec::Log().clear();
        options.throughFlush = flush;
        Output banded, whole;
        ASSERT_EQ(CompressAll(options, frames_, &banded, 2), noErr);
        struct Band {
            int32_t start, stop;
            uint32_t flags;
        };
        std::vector<Band> bands;
        for (const auto& s : testcodec::Log())
            if (s.what == CodecRequestCompressBand) bands.push_back({s.startLine, s.stopLine, s.changeFlags});
        // Ten lines in bands of 4 give 0-4, 4-8 and a last band of 2. The first and last bits mark
        // a band's place in its frame, while the new-sequence bit stays on for the three bands of
        // frame 0.
        const std::vector<Band> expected = {
            {0, 4, kChangeFirstBand | kChangeNewSequence}, {4, 8, kChangeNewSequence},
            {8, 10, kChangeLastBand | kChangeNewSequence}, {0, 4, kChangeFirstBand},
            {4, 8, 0},                                     {8, 10, kChangeLastBand}};
        ASSERT_EQ(bands.size(), expected.size());
        for (size_t i = 0; i < bands.size(); ++i) {
            EXPECT_EQ(bands[i].start, expected[i].start) << i;
            EXPECT_EQ(bands[i].stop, expected[i].stop) << i;
            EXPECT_EQ(bands[i].flags, expected[i].flags) << i;
        }
        host::CompressOptions one = options;
        // The bands must join up to the same bytes as a run with bandLines 0; a row lost or stored
        // twice at a band edge would show here.
        one.bandLines = 0;
        ASSERT_EQ(CompressAll(one, frames_, &whole, 2), noErr);
        EXPECT_EQ(banded[0].data, whole[0].data);
        EXPECT_EQ(banded[1].data, whole[1].data);
    }
}

TEST_F(CompressDriver, TheDescriptionProduced) {
    Output out;
    ASSERT_EQ(CompressAll(Options(), frames_, &out), noErr);
    for (const auto& f : out) {
        // A 32-bit frame has no colour table to attach, so its description is exactly the fixed
        // record and the table id is -1.
        ASSERT_EQ(f.description.size(), size_t(kImageFormatRecordSize));
        ImageFormatRecord r;
        std::memcpy(&r, f.description.data(), sizeof r);
        EXPECT_EQ(r.recordSize, uint32_t(kImageFormatRecordSize));
        EXPECT_EQ(r.codecType, testcodec::kType);
        EXPECT_EQ(r.vendor, FourCharCode("test"));
        EXPECT_EQ(r.width, kWidth);
        EXPECT_EQ(r.height, kHeight);
        EXPECT_EQ(r.depth, 32);
        EXPECT_EQ(r.colorTableId, -1);
        EXPECT_EQ(r.frameCount, 1);
        EXPECT_EQ(r.dataSize, f.data.size());
    }
}

TEST_F(CompressDriver, IndexedFramesCarryTheirColourTable) {
    Handle table = nullptr;
    ASSERT_EQ(host::NewDefaultColorTable(4, &table), noErr);
    OwnedHandle tableOwner(table);
    Pixels source(6, 4, 8);
    // The values run from 0 to 5 + 3 = 8, within the 16 entries of a 4-bit table.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) source.Set(x, y, uint32_t((x + y) % 16));
    host::CompressOptions options = Options();
    options.depth = 8;
    options.colorTable = table;
    host::CompressedFrame frame;
    ASSERT_EQ(host::CompressImage(source.map, options, &frame), noErr);
    ImageFormatRecord r;
    std::memcpy(&r, frame.description.data(), sizeof r);
    // Id 0 goes with a table attached to the description, which is why the description must be
    // longer than the fixed record.
    EXPECT_EQ(r.colorTableId, 0);
    EXPECT_GT(frame.description.size(), size_t(kImageFormatRecordSize));
    Handle description = nullptr;
    ASSERT_EQ(HandleFromBytes(frame.description.data(), &description, Size(frame.description.size())), noErr);
    OwnedHandle owner(description);
    Handle attached = nullptr;
    ASSERT_EQ(ImageDescGetColorTable(description, &attached), noErr);
    OwnedHandle attachedOwner(attached);
    // The sizes have to agree first, since memcmp reads the table's length from both handles.
    ASSERT_EQ(HandleGetSize(attached), HandleGetSize(table));
    // The entries are the table's (the seed may be a new one).
    EXPECT_EQ(std::memcmp(*attached + 4, *table + 4, size_t(HandleGetSize(table) - 4)), 0);
}

TEST_F(CompressDriver, QualityAdjustment) {
    host::CompressSequence sequence;
    ASSERT_EQ(sequence.Begin(frames_[0], Options()), noErr);
    EXPECT_EQ(sequence.SpatialQuality(), 1024u);
    EXPECT_EQ(sequence.TemporalQuality(), 1024u);
    sequence.End();

    testcodec::Reset();
    // A codec that does not answer the adjustment is accepted: the requested 512 stays and Begin
    // goes on. The unanswered request leaves no entry in the log, so the log looks the same as in
    // the next case, where the driver is told not to ask.
    testcodec::Config().answerAdjustQuality = false;
    ASSERT_EQ(sequence.Begin(frames_[0], Options()), noErr);
    EXPECT_EQ(sequence.SpatialQuality(), 512u);
    EXPECT_EQ(Selectors(), (std::vector<int16_t>{2, 3}));
    sequence.End();

    testcodec::Reset();
    host::CompressOptions options = Options();
    options.adjustQuality = false;
    ASSERT_EQ(sequence.Begin(frames_[0], options), noErr);
    EXPECT_EQ(Selectors(), (std::vector<int16_t>{2, 3}));
    sequence.End();

    // Without difference frames no temporal quality is asked about.
    testcodec::Reset();
    options = Options();
    options.temporalQuality = 0;
    ASSERT_EQ(sequence.Begin(frames_[0], options), noErr);
    // Entry 0 is the quality request: spatial quality is still asked about, but with no temporal
    // pointer.
    EXPECT_FALSE(testcodec::Log()[0].temporalPointerGiven);
}

TEST_F(CompressDriver, SideDataIsCountedInTheBufferSize) {
    DecompressSourceRecord alpha{};
    alpha.type = FourCharCode("imap");
    alpha.dataSize = 1000;
    host::CompressOptions options = Options();
    options.sources = &alpha;
    const uint32_t plain = testcodec::kHeaderSize + testcodec::kRectSize * kWidth * kHeight;
    host::CompressSequence sequence;
    ASSERT_EQ(sequence.Begin(frames_[0], options), noErr);
    // Request 22 takes the place of 2 when sources are given, and the size it leads to is the
    // plain one plus the 1000 bytes of side data.
    EXPECT_EQ(Selectors(), (std::vector<int16_t>{1, 22, 3}));
    EXPECT_EQ(sequence.MaxCompressedSize(), plain + 1000);
    EXPECT_EQ(sequence.BufferSize(), plain + 1000);
    sequence.End();
    // A compressor without the request is asked for the plain size.
    testcodec::Reset();
    testcodec::Config().answerSizeWithSources = false;
    ASSERT_EQ(sequence.Begin(frames_[0], options), noErr);
    EXPECT_EQ(Selectors(), (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(sequence.MaxCompressedSize(), plain);
}

TEST_F(CompressDriver, SimilarityOfAnUnchangedFrame) {
    host::CompressSequence sequence;
    ASSERT_EQ(sequence.Begin(frames_[0], Options()), noErr);
    host::CompressedFrame first, second;
    ASSERT_EQ(sequence.CompressFrame(frames_[0], &first), noErr);
    ASSERT_EQ(sequence.CompressFrame(frames_[0], &second), noErr);
    EXPECT_EQ(first.similarity, 0);
    // The value has 255 in its upper 16 bits for a frame equal to the one before. The key frame
    // has nothing to be compared with and gets 0.
    EXPECT_EQ(second.similarity, 255 << 16);
    // No row changed, so the difference frame is a header without rectangles.
    EXPECT_EQ(second.data.size(), testcodec::kHeaderSize);
}

TEST_F(CompressDriver, BadSettingsAndSourcesAreRefused) {
    host::CompressSequence sequence;
    host::CompressOptions unknown = Options();
    unknown.codecType = FourCharCode("none");
    EXPECT_EQ(sequence.Begin(frames_[0], unknown), ErrComponentNotFound);
    host::CompressOptions badDepth = Options();
    badDepth.depth = 12;
    EXPECT_EQ(sequence.Begin(frames_[0], badDepth), ErrBadParameter);
    // Without a flush procedure the buffer must hold the codec's maximum.
    host::CompressOptions small = Options();
    small.bufferSize = 100;
    EXPECT_EQ(sequence.Begin(frames_[0], small), ErrBadParameter);
    Pixels offset(kWidth, kHeight, 32);
    offset.map.bounds = {1, 0, kHeight + 1, kWidth};
    EXPECT_EQ(sequence.Begin(offset.map, Options()), ErrBadParameter);
    // The codec refuses a source whose pixels are not of the depth.
    host::CompressOptions sixteen = Options();
    sixteen.depth = 16;
    EXPECT_EQ(sequence.Begin(frames_[0], sixteen), ErrBadParameter);
    // Refused calls to Begin must leave no codec instance open, so the count is back at the
    // fixture's starting value.
    EXPECT_EQ(host::OpenInstanceCount(), instances_);

    ASSERT_EQ(sequence.Begin(frames_[0], Options()), noErr);
    host::CompressedFrame frame;
    Pixels other(kWidth + 1, kHeight, 32);
    EXPECT_EQ(sequence.CompressFrame(other.map, &frame), ErrBadParameter);
    EXPECT_EQ(sequence.CompressFrame(frames_[0], nullptr), ErrBadParameter);
    // Bad arguments to CompressFrame leave the sequence usable, unlike an error from the codec,
    // which ends it.
    EXPECT_TRUE(sequence.Active());
    EXPECT_EQ(sequence.CompressFrame(frames_[0], &frame), noErr);
}

TEST_F(CompressDriver, CodecErrorsEndTheSequence) {
    struct Case {
        int16_t selector;
        int32_t call;
        ComponentResult code;
        bool atBegin;
    };
    // Selectors 1 to 3 are sent by Begin, so their errors come back from Begin. Selector 4 is set
    // to fail on its second call, which lets frame 0 through and stops frame 1.
    for (const Case c : {Case{1, 1, -8960, true}, Case{2, 1, ErrBadParameter, true}, Case{3, 1, ErrBadParameter, true},
                         Case{4, 2, ErrCodecBadData, false}}) {
        SCOPED_TRACE(c.selector);
        testcodec::Reset();
        testcodec::Config().failSelector = c.selector;
        testcodec::Config().failOnCall = c.call;
        testcodec::Config().failCode = c.code;
        host::CompressSequence sequence;
        const ComponentResult begun = sequence.Begin(frames_[0], Options());
        if (c.atBegin) {
            EXPECT_EQ(begun, c.code);
        } else {
            ASSERT_EQ(begun, noErr);
            host::CompressedFrame frame;
            ASSERT_EQ(sequence.CompressFrame(frames_[0], &frame), noErr);
            EXPECT_EQ(sequence.CompressFrame(frames_[1], &frame), c.code);
            // The sequence has ended, so the same call now fails on the driver's own check and not
            // with the codec's code.
            EXPECT_EQ(sequence.CompressFrame(frames_[1], &frame), ErrBadParameter);
        }
        EXPECT_FALSE(sequence.Active());
        EXPECT_EQ(host::OpenInstanceCount(), instances_);
    }
}

TEST_F(CompressDriver, FrameSizeComesFromTheDescription) {
    testcodec::Config().leaveDataSize = true;
    host::CompressedFrame frame;
    // In the buffer, a frame whose size the codec never told is an error.
    EXPECT_EQ(host::CompressImage(frames_[0], Options(), &frame), ErrCodecGeneric);
    // Through the flush procedure the driver has every byte itself.
    host::CompressOptions options = Options();
    options.throughFlush = true;
    ASSERT_EQ(host::CompressImage(frames_[0], options, &frame), noErr);
    // Frame 0 has 10 rows of 4 runs, so 40 rectangles follow the header.
    EXPECT_EQ(frame.data.size(), testcodec::kHeaderSize + testcodec::kRectSize * kHeight * 4);
}

TEST_F(CompressDriver, FailedAllocationsLeaveNothingBehind) {
    bool done = false;
    // Allocation n fails in round n. Once n is beyond the number of allocations a compression
    // makes, the call succeeds and the loop stops; the bound of 20 must stay above that number.
    for (int n = 1; n < 20 && !done; ++n) {
        SCOPED_TRACE(n);
        host::CompressedFrame frame;
        ComponentResult r;
        {
            // The scope closes before the checks, so the failure is meant for the call under test
            // alone.
            auto failure = host::AllocationFailureScope::Nth(n);
            r = host::CompressImage(frames_[0], Options(), &frame);
        }
        if (r == noErr) {
            done = true;
        } else {
            EXPECT_EQ(r, ErrOutOfMemory);
        }
    }
    EXPECT_TRUE(done);
}

struct ProgressLog {
    std::vector<int16_t> messages;
    // The procedure is a plain function, so the log travels through refcon as an integer and must
    // outlive the compression.
    static OSErr Proc(int16_t message, Fixed, uintptr_t refcon) {
        reinterpret_cast<ProgressLog*>(refcon)->messages.push_back(message);
        return 0;
    }
};

TEST_F(CompressDriver, ProgressReachesTheCodec) {
    ProgressLog progress;
    host::CompressOptions options = Options();
    options.progress = {&ProgressLog::Proc, reinterpret_cast<uintptr_t>(&progress)};
    host::CompressedFrame frame;
    ASSERT_EQ(host::CompressImage(frames_[0], options, &frame), noErr);
    // One start, one update for each of the 10 rows and one end make 12 messages.
    ASSERT_EQ(progress.messages.size(), size_t(kHeight + 2));
    EXPECT_EQ(progress.messages.front(), kProgressStart);
    EXPECT_EQ(progress.messages[1], kProgressUpdate);
    EXPECT_EQ(progress.messages.back(), kProgressEnd);
}

}  // namespace
